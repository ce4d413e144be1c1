// Method kinds from decorators, seeing through imports from builtins.
#include "model/method_kind.h"

#include <gtest/gtest.h>

#include "model/known_symbols.h"
#include "model_test_util.h"

namespace brevant::model {
namespace {

struct Case {
  const char* source;  // the last statement is `class C` whose first statement is the method
  MethodKind expected;
};

TEST(MethodKind, FromDecorators) {
  constexpr MethodKind I = MethodKind::Instance;
  constexpr MethodKind C = MethodKind::ClassMethod;
  constexpr MethodKind S = MethodKind::StaticMethod;
  const Case cases[] = {
      {"class C:\n    def f(self): pass\n", I},
      {"class C:\n    @staticmethod\n    def f(): pass\n", S},
      {"class C:\n    @classmethod\n    def f(cls): pass\n", C},
      {"class C:\n    @classmethod\n    @staticmethod\n    def f(): pass\n", S},
      {"class C:\n    @staticmethod\n    @classmethod\n    def f(): pass\n", S},
      {"from builtins import staticmethod as sm\nclass C:\n    @sm\n    def f(): pass\n", S},
      {"import builtins as b\nclass C:\n    @b.classmethod\n    def f(cls): pass\n", C},
      {"class C:\n    @builtins.staticmethod\n    def f(): pass\n", I},
      {"staticmethod = wrap\nclass C:\n    @staticmethod\n    def f(): pass\n", I},
      {"from builtins import staticmethod\nclass C:\n    @staticmethod\n    def f(): pass\n", S},
      {"from mylib import staticmethod\nclass C:\n    @staticmethod\n    def f(): pass\n", I},
      {"classmethod = wrap\nclass C:\n    @classmethod\n    @functools.wraps(g)\n    def f(): pass\n", I},
      {"class C:\n    @property\n    def f(self): pass\n", I},
      {"class C:\n    @functools.wraps(f)\n    def f(self): pass\n", I},
      {"class C:\n    @staticmethod()\n    def f(self): pass\n", I},
      {"import builtins as b\nclass C:\n    @b.x.staticmethod\n    def f(self): pass\n", I},
      {"from builtins import classmethod as cm\nclass C:\n    @cm\n    def f(cls): pass\n", C},
  };
  for (const Case& c : cases) {
    auto module = testing::parse(c.source);
    KnownSymbols known;
    collect_known_symbols(known, module.body);
    const NameSet shadowed = bound_names(module.body);
    const auto& cls = python::cast<python::ClassDef>(*module.body.back());
    const auto& def = python::cast<python::FunctionDef>(*cls.body.front());
    EXPECT_EQ(method_kind(def.decorator_list, known, shadowed), c.expected) << c.source;
  }
}

TEST(MethodKind, EmptyShadowedSetTrustsTheBareName) {
  auto module = testing::parse("class C:\n    @staticmethod\n    def f(): pass\n");
  const auto& def = python::cast<python::FunctionDef>(*python::cast<python::ClassDef>(*module.body[0]).body[0]);
  EXPECT_EQ(method_kind(def.decorator_list, KnownSymbols{}, NameSet{}), MethodKind::StaticMethod);
  EXPECT_EQ(method_kind(def.decorator_list, KnownSymbols{}, NameSet{"staticmethod"}), MethodKind::Instance);
}

}  // namespace
}  // namespace brevant::model
