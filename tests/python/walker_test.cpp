// The walker's two orders, on the constructs where they differ.
#include "python/walker.h"

#include <string>

#include <gtest/gtest.h>

#include "python/parser.h"

namespace brevant::python {
namespace {

// Spells the names the walk meets, in the order it meets them.
std::string names_in_order(std::string_view text, WalkOrder order) {
  // A visitor local to this function; the inherited constructor takes the walk order. Identifiers
  // stored as plain text, such as the `f` of a `def` or the `k` of `k=b`, are not Name expressions
  // and so never show up in the result.
  struct Names : Visitor {
    using Visitor::Visitor;
    std::string seen;
    void visit_expr(const Expr& e) override {
      // The name is recorded before the descent, so the string follows the order in which the
      // walker calls this hook.
      if (auto* n = dyn_cast<Name>(&e)) seen += std::string(seen.empty() ? "" : " ") + std::string(n->id);
      // Overriding the hook replaces the default descent. Without this call, names nested in a
      // larger expression, such as the arguments of a call, would be missed.
      walk_expr(*this, e);
    }
  } names(order);
  auto parsed = parse_module(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  // EXPECT_TRUE records a failure but carries on, so this return keeps the missing tree from being
  // dereferenced.
  if (!parsed) return {};
  names.visit_body(parsed->body);
  return names.seen;
}

TEST(Walker, SourceAndEvaluationOrders) {
  struct Case {
    const char* source;
    const char* source_order;
    // Rows with equal strings pin the constructs where both orders agree. In the `def` row,
    // evaluation takes both defaults before the annotations: `d d1 d2 A R K Ret body`.
    const char* evaluation_order;
  } cases[] = {
      {"t1 = t2 = v\n", "t1 t2 v", "v t1 t2"},
      {"t += v\n", "t v", "v t"},
      {"t: A = v\n", "t A v", "v t A"},
      {"(t := v)\n", "t v", "v t"},
      {"for t in it: b\n", "t it b", "it t b"},
      {"[e for t in it if c for u in t]\n", "e t it c u t", "it t c t u e"},
      {"{k: v for t in it}\n", "k v t it", "it t k v"},
      {"b if c else o\n", "b c o", "c b o"},
      {R"py(@d
def f(a: A = d1, *r: R, k: K = d2) -> Ret: body
)py",
       "d A d1 R K d2 Ret body", "d d1 d2 A R K Ret body"},
      {"lambda a=d1, *, k=d2: a\n", "d1 d2 a", "d1 d2 a"},
      {"f(a, k=b, *c, **d)\n", "f a b c d", "f a c b d"},
      {R"py(@d
class C(B, metaclass=M): x
)py",
       "d B M x", "d B M x"},
      {"with c as t: b\n", "c t b", "c t b"},
      {R"py(match s:
  case P(x) if g: b
)py",
       "s P g b", "s P g b"},
      {R"py(try: a
except E: b
else: c
finally: d
)py",
       "a E b c d", "a E b c d"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(names_in_order(c.source, WalkOrder::Source), c.source_order) << c.source;
    EXPECT_EQ(names_in_order(c.source, WalkOrder::Evaluation), c.evaluation_order) << c.source;
  }
}

TEST(Walker, OverriddenHookStopsTheDescent) {
  struct SkipFunctions : Visitor {
    int names = 0;
    void visit_stmt(const Stmt& s) override {
      // Not calling walk_stmt prunes the whole statement, including the default value in its
      // parameter list.
      if (s.kind != NodeKind::FunctionDef) walk_stmt(*this, s);
    }
    void visit_expr(const Expr& e) override {
      names += e.kind == NodeKind::Name;
      walk_expr(*this, e);
    }
  } v;
  auto parsed = parse_module(R"py(a = b
def f(x=c):
  return d
)py");
  ASSERT_TRUE(parsed.has_value());
  v.visit_body(parsed->body);
  // Only `a` and `b` count. Entering `f` would add the default `c` and the returned `d`, giving 4.
  EXPECT_EQ(v.names, 2);
}

}  // namespace
}  // namespace brevant::python
