// Runs every model operation over the Python standard library installed on
// this machine: real code reaches node shapes (null optional children, odd
// targets, nested f-strings) that hand-written snippets miss. Only sanity is
// checked here; the behaviour itself is pinned by the table tests.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "model/known_symbols.h"
#include "model/method_kind.h"
#include "model/name_sets.h"
#include "model/truthiness.h"
#include "python/parser.h"
#include "python/walker.h"

namespace brevant::model {
namespace {

using namespace python;

// Visits every scope, statement and expression once, applying the model.
class Exerciser final : public Visitor {
 public:
  // Both arguments are kept by reference, so the symbols and the name set must outlive the
  // exerciser. The test declares them earlier in the same loop iteration.
  Exerciser(const KnownSymbols& known, const NameSet& module_bound) : known_(known), module_bound_(module_bound) {}

  // The model runs on the statement first and walk_stmt then descends, so a nested function is
  // collected once as part of its parent's body and again when the walk reaches it.
  void visit_stmt(const Stmt& stmt) override {
    // A fresh set for each statement: its contents are not checked, the calls just have to cope
    // with the node.
    NameSet scratch;
    NonlocalNames::visit_stmt(scratch, stmt);
    DeletedNames::visit_stmt(scratch, stmt);
    AssignmentOffsets::visit_stmt(offsets_, stmt);
    if (const auto* def = dyn_cast<FunctionDef>(&stmt)) {
      NameSets names;
      bind_parameter_names(names, *def->args);
      for (const Stmt* inner : def->body) names.visit_stmt(*inner);
      // finish() is called on an rvalue, so names must not be used afterwards. The finished set
      // has to carry its flag and hold no pending declared names.
      NameSets done = std::move(names).finish();
      EXPECT_TRUE(done.finished);
      EXPECT_TRUE(done.declared.empty());
      NameRefs::visit_arguments(scratch, *def->args);
      kinds_ += static_cast<int>(method_kind(def->decorator_list, known_, module_bound_));
    } else if (const auto* cls = dyn_cast<ClassDef>(&stmt)) {
      (void)class_body_names(cls->body);
      NameSet seen;
      NameSet redefined;
      find_redefined_functions(cls->body, seen, redefined);
      for (const std::string& name : redefined) EXPECT_TRUE(seen.contains(name));
    }
    walk_stmt(*this, stmt);
  }

  void visit_expr(const Expr& expr) override {
    // The truth value is used directly as an index, so its enumerators must stay within 0 to 5,
    // the size of counts_.
    ++counts_[static_cast<int>(static_truthiness(expr))];
    if (isa<Lambda>(expr) || isa<NamedExpr>(expr)) {
      NameSets names;
      names.visit_expr(expr);
    }
    walk_expr(*this, expr);
  }

  void visit_pattern(const Pattern& pattern) override {
    NameSets names;
    names.visit_pattern(pattern);
    // A name captured by a pattern counts as an assignment too, so bound must be a subset of
    // assigned.
    for (const std::string& name : names.bound) EXPECT_TRUE(names.assigned.contains(name)) << name;
    walk_pattern(*this, pattern);
  }

  int counts_[6] = {};
  int kinds_ = 0;

 private:
  const KnownSymbols& known_;
  const NameSet& module_bound_;
  AssignmentOffsetMap offsets_;
};

TEST(ModelCorpus, StandardLibrary) {
  const std::filesystem::path root = "/usr/lib/python3.11";
  if (!std::filesystem::is_directory(root)) GTEST_SKIP() << "no standard library at " << root;
  size_t files = 0;
  int seen_truth[6] = {};
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".py") continue;
    // Binary mode hands the parser the file's bytes without newline translation.
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    auto parsed = parse_module(text);
    if (!parsed) continue;  // a few test files are deliberately broken
    // Counted after the parse check, so the final threshold is about parsed files, not files
    // found.
    ++files;

    KnownSymbols known;
    collect_known_symbols(known, parsed->body);
    for (const auto& [name, module] : known.module_imports) EXPECT_TRUE(known.imported.contains(name));
    const NameSet module_bound = bound_names(parsed->body);
    NameSet module_assigned;
    collect_module_bound_names(parsed->body, module_assigned);
    NameSets module_names;
    for (const Stmt* stmt : parsed->body) module_names.visit_stmt(*stmt);
    for (const std::string& name : module_names.rebound)
      EXPECT_TRUE(module_names.bound.contains(name) || module_names.assigned.contains(name));

    // One exerciser per file, which keeps the assignment offsets of one module out of the next.
    Exerciser exerciser(known, module_bound);
    for (const Stmt* stmt : parsed->body) exerciser.visit_stmt(*stmt);
    for (int i = 0; i < 6; ++i) seen_truth[i] += exerciser.counts_[i];

    // Forgetting names alters the map, and the exerciser still refers to known, so a copy is used.
    KnownSymbols copy = known;
    for (const std::string& name : module_bound) forget_known_symbol(copy, name);
  }
  EXPECT_GT(files, 100u);
  // Real code has every kind of truth value.
  for (int i = 0; i < 6; ++i) EXPECT_GT(seen_truth[i], 0) << i;
}

}  // namespace
}  // namespace brevant::model
