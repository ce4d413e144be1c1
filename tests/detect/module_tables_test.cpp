// Module-wide tables: metaclasses that intercept attribute access, property
// wrappings of methods, and module privacy.
#include "detect/module_tables.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "python/parser.h"

namespace brevant::detect {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Parses a snippet and returns the set of class names that `getattribute_metaclass_classes` finds
// in its body, written as dotted paths such as `Outer.Inner`.
model::NameSet governed(std::string_view text) {
  auto parsed = python::parse_module(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  // `parsed` must hold a module before it is dereferenced. The failed expectation above is already
  // recorded, so an `IsEmpty` match on this empty set cannot hide a snippet that does not parse.
  if (!parsed) return {};
  return getattribute_metaclass_classes(parsed->body);
}

// A is governed by Meta directly, B through its base A, C through Meta2, which only inherits the
// method from Meta, and D through B, although `Generic[T]` stands first among its bases. The
// metaclasses themselves are not in the result.
TEST(ClassFixpoint, FollowsMetaclassesAndBasesInBothDirections) {
  const char* text =
      R"py(class Meta(type):
    def __getattribute__(cls, name): pass
class Meta2(Meta):
    pass
class A(metaclass=Meta):
    pass
class B(A):
    pass
class C(metaclass=Meta2):
    pass
class D(Generic[T], B):
    pass
)py";
  EXPECT_THAT(governed(text), ElementsAre("A", "B", "C", "D"));
}

TEST(ClassFixpoint, OnlyClassesOfThisFileAndTheExactBaseTypeCount) {
  // At module level the statement for A runs before M is bound, so a metaclass defined further
  // down does not count.
  const char* later_module_level =
      R"py(class A(metaclass=M):
    pass
class M(type):
    def __getattribute__(cls, name): pass
)py";
  EXPECT_THAT(governed(later_module_level), IsEmpty());
  // The body of `f` runs only when it is called, by which time the module-level M can exist, so
  // here the later definition does count.
  const char* later_in_function =
      R"py(def f():
    class A(metaclass=M):
        pass
class M(type):
    def __getattribute__(cls, name): pass
)py";
  EXPECT_THAT(governed(later_in_function), ElementsAre("f.A"));
  // Only the bare name `type` makes M a metaclass here. The dotted `builtins.type` does not, even
  // though the module is imported.
  EXPECT_THAT(governed(R"py(import builtins
class M(builtins.type):
    def __getattribute__(c, n): pass
class A(metaclass=M):
    pass
)py"),
              IsEmpty());
  EXPECT_THAT(governed(R"py(import abc
class A(metaclass=abc.ABCMeta):
    pass
)py"),
              IsEmpty());
  // A metaclass without the method governs nothing.
  EXPECT_THAT(governed(R"py(class M(type):
    pass
class A(metaclass=M):
    pass
)py"),
              IsEmpty());
}

TEST(ClassFixpoint, NestedClassesResolveThroughTheirScope) {
  const char* text =
      R"py(class Outer:
    class Meta(type):
        def __getattribute__(cls, name): pass
    class Inner(metaclass=Meta):
        pass
)py";
  EXPECT_THAT(governed(text), ElementsAre("Outer.Inner"));
}

// Works in two passes: the aliases of `property` are gathered from the whole body first, then
// handed to the collector. Each resulting pair is the name before the dot and the attribute after
// it, so `property(C.getter)` gives `C`, `getter`.
std::set<std::pair<std::string, std::string>> property_methods(std::string_view text) {
  auto parsed = python::parse_module(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  if (!parsed) return {};
  return collect_property_methods(parsed->body, collect_property_aliases(parsed->body));
}

TEST(PropertyMethods, OneAttributeArgumentOfAPropertyCall) {
  using Pair = std::pair<std::string, std::string>;
  EXPECT_THAT(property_methods(R"py(class K:
    x = property(C.getter)
)py"),
              ElementsAre(Pair{"C", "getter"}));
  // An annotated assignment under an `if` still belongs to the class body, and the dotted
  // `builtins.property` is accepted too.
  EXPECT_THAT(property_methods(R"py(class K:
    if c:
        x: int = builtins.property(C.getter)
)py"),
              ElementsAre(Pair{"C", "getter"}));
  // A bare name gives no class to pair the method with, so nothing is collected.
  EXPECT_THAT(property_methods(R"py(class K:
    x = property(getter)
)py"),
              IsEmpty());
  EXPECT_THAT(property_methods(R"py(class K:
    x = property(C.getter, C.setter)
)py"),
              IsEmpty());
  EXPECT_THAT(property_methods(R"py(class K:
    x = property(fget=C.getter)
)py"),
              IsEmpty());
  // An assignment in a method's body makes a local variable, not a class attribute.
  EXPECT_THAT(property_methods(R"py(class K:
    def f(self):
        x = property(C.getter)
)py"),
              IsEmpty());
  // The alias is imported inside `f` but used in K.L, so aliases hold for the whole module
  // whatever scope binds them.
  EXPECT_THAT(property_methods(R"py(def f():
    from anywhere import property as p
class K:
    class L:
        x = p(C.g)
)py"),
              ElementsAre(Pair{"C", "g"}));
}

TEST(ModulePrivacy, AComponentBelowTheRootDecides) {
  struct Case {
    const char* path;
    bool is_private;
    environment::ReexportInfo reexports = {};
  };
  // A lone `_` is private but `__` is not, and `__x` is private while `__init__` is not. Either
  // re-export flag makes `_impl` public. Listing the name `_impl` clears that component alone, so
  // `_mod.py` beneath it stays private.
  for (const Case& c : {
           Case{"/proj/pkg/_impl/mod.py", true},
           Case{"/proj/pkg/__init__.py", false},
           Case{"/proj/pkg/_mod.pyi", true},
           Case{"/proj/pkg/__/mod.py", false},
           Case{"/proj/_/mod.py", true},
           Case{"/proj/pkg/__x.py", true},
           Case{"/_proj/pkg/mod.py", true},  // not below the root: the whole path counts
           Case{"/proj/_impl/mod.py", false, {{}, true, false}},
           Case{"/proj/_impl/mod.py", false, {{}, false, true}},
           Case{"/proj/_impl/mod.py", false, {{"_impl"}, false, false}},
           Case{"/proj/_impl/_mod.py", true, {{"_impl"}, false, false}},
       }) {
    // The `/_proj` path gets a root that does not contain it, so no leading part is dropped and
    // `_proj` itself decides.
    const std::filesystem::path root = std::string(c.path).starts_with("/_proj") ? "/elsewhere" : "/proj";
    EXPECT_EQ(module_is_private(c.path, root, c.reexports), c.is_private) << c.path;
  }
  // With `/_proj` as the root, only `pkg/mod.py` is judged, and the underscore in the root's own
  // name does not count.
  EXPECT_FALSE(module_is_private("/_proj/pkg/mod.py", "/_proj", {}));
}

}  // namespace
}  // namespace brevant::detect
