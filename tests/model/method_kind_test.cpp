// Method kinds from decorators, seeing through imports from builtins.
#include "model/method_kind.h"

#include <gtest/gtest.h>

#include "model/known_symbols.h"
#include "model_test_util.h"

namespace brevant::model {
namespace {

// One snippet and the kind its method should get. Imports or assignments that affect the decorator
// names come before the class.
struct Case {
  const char* source;  // the last statement is `class C` whose first statement is the method
  MethodKind expected;
};

// Runs each snippet through the same steps: collect the known names, gather the names the module
// binds, then classify the method's decorators.
TEST(MethodKind, FromDecorators) {
  constexpr MethodKind I = MethodKind::Instance;
  constexpr MethodKind C = MethodKind::ClassMethod;
  constexpr MethodKind S = MethodKind::StaticMethod;
  // With both decorators stacked, static wins in either order. A decorator counts as a bare name
  // or as one attribute of an imported builtins module: `@b.classmethod` works, but
  // `@b.x.staticmethod`, `@builtins.staticmethod` without the import and the call
  // `@staticmethod()` all stay Instance.
  const Case cases[] = {
      {R"py(class C:
    def f(self): pass
)py",
       I},
      {R"py(class C:
    @staticmethod
    def f(): pass
)py",
       S},
      {R"py(class C:
    @classmethod
    def f(cls): pass
)py",
       C},
      {R"py(class C:
    @classmethod
    @staticmethod
    def f(): pass
)py",
       S},
      {R"py(class C:
    @staticmethod
    @classmethod
    def f(): pass
)py",
       S},
      {R"py(from builtins import staticmethod as sm
class C:
    @sm
    def f(): pass
)py",
       S},
      {R"py(import builtins as b
class C:
    @b.classmethod
    def f(cls): pass
)py",
       C},
      {R"py(class C:
    @builtins.staticmethod
    def f(): pass
)py",
       I},
      {R"py(staticmethod = wrap
class C:
    @staticmethod
    def f(): pass
)py",
       I},
      {R"py(from builtins import staticmethod
class C:
    @staticmethod
    def f(): pass
)py",
       S},
      {R"py(from mylib import staticmethod
class C:
    @staticmethod
    def f(): pass
)py",
       I},
      {R"py(classmethod = wrap
class C:
    @classmethod
    @functools.wraps(g)
    def f(): pass
)py",
       I},
      {R"py(class C:
    @property
    def f(self): pass
)py",
       I},
      {R"py(class C:
    @functools.wraps(f)
    def f(self): pass
)py",
       I},
      {R"py(class C:
    @staticmethod()
    def f(self): pass
)py",
       I},
      {R"py(import builtins as b
class C:
    @b.x.staticmethod
    def f(self): pass
)py",
       I},
      {R"py(from builtins import classmethod as cm
class C:
    @cm
    def f(cls): pass
)py",
       C},
  };
  for (const Case& c : cases) {
    auto module = testing::parse(c.source);
    KnownSymbols known;
    collect_known_symbols(known, module.body);
    // Needed beside known because `staticmethod = wrap` is no import. A name bound by importing it
    // from builtins still counts, while the same name from mylib does not.
    const NameSet shadowed = bound_names(module.body);
    // The references point into module, which lives until the end of the row. The cast needs the
    // class to be the last statement.
    const auto& cls = python::cast<python::ClassDef>(*module.body.back());
    const auto& def = python::cast<python::FunctionDef>(*cls.body.front());
    EXPECT_EQ(method_kind(def.decorator_list, known, shadowed), c.expected) << c.source;
  }
}

TEST(MethodKind, EmptyShadowedSetTrustsTheBareName) {
  auto module = testing::parse(R"py(class C:
    @staticmethod
    def f(): pass
)py");
  // There is no import here, so the class is the first statement.
  const auto& def = python::cast<python::FunctionDef>(*python::cast<python::ClassDef>(*module.body[0]).body[0]);
  // An empty table and no bound names leave the bare name as the builtin. Adding that name to the
  // set, with the table still empty, turns the answer to Instance.
  EXPECT_EQ(method_kind(def.decorator_list, KnownSymbols{}, NameSet{}), MethodKind::StaticMethod);
  EXPECT_EQ(method_kind(def.decorator_list, KnownSymbols{}, NameSet{"staticmethod"}), MethodKind::Instance);
}

}  // namespace
}  // namespace brevant::model
