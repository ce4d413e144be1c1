#include "fix/index/veto_rules.h"

#include <gtest/gtest.h>

#include "fix_index_fixture.h"

namespace brevant::model {
inline void PrintTo(const DefaultKey& key, std::ostream* out) {
  *out << key.path.get().filename().native() << ":" << key.start;
}
}  // namespace brevant::model

namespace brevant::fix::veto_rules_test {
namespace {

namespace fs = std::filesystem;
using testing::CheckedTree;

model::DefaultKey key_at(const fs::path& file, const std::string& text, std::string_view what, size_t after = 0) {
  auto start = static_cast<uint32_t>(text.find(what, after));
  return model::DefaultKey{file, start, start + static_cast<uint32_t>(what.size())};
}

// Keeping a positional default keeps the later positional ones, not the
// earlier ones; keeping a field default of a dataclass keeps the positional
// field defaults of its subclasses, but not the other way round.
TEST(VetoRules, LaterPositionalDefaultsAndSubclassFieldsStay) {
  CheckedTree tree;
  const std::string base_text =
      R"py(from dataclasses import dataclass, field
@dataclass
class Base:
    x: int = 1
    y: int = 2
def f(a=3, b=4, *, k=6):
    pass
@dataclass
class Sub(Base):
    z: int = 5
)py";
  const fs::path base = tree.add("base.py", base_text);
  FixIndex built = tree.build();
  ASSERT_TRUE(built.has_targets());
  const std::vector<VetoRule> rules = build_veto_rules(built.index);

  const model::DefaultKey x = key_at(base, base_text, " = 1"), y = key_at(base, base_text, " = 2");
  const model::DefaultKey a = key_at(base, base_text, "=3"), b = key_at(base, base_text, "=4");
  const model::DefaultKey z = key_at(base, base_text, " = 5");
  const model::DefaultKey k = key_at(base, base_text, "=6");
  struct Case {
    std::set<model::DefaultKey> kept;
    std::set<model::DefaultKey> closed;
  };
  for (const Case& c :
       {Case{{a}, {a, b}}, Case{{b}, {b}}, Case{{k}, {k}}, Case{{x}, {x, y, z}}, Case{{z}, {z}}, Case{{}, {}}}) {
    std::set<model::DefaultKey> vetoed = c.kept;
    close_vetoes(rules, vetoed);
    EXPECT_EQ(vetoed, c.closed);
  }
}

}  // namespace
}  // namespace brevant::fix::veto_rules_test
