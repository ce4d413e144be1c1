// Module-wide tables: metaclasses that intercept attribute access, property
// wrappings of methods, and module privacy.
#include "detect/module_tables.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include "python/parser.h"

namespace brevant::detect {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

model::NameSet governed(std::string_view text) {
  auto parsed = python::parse_module(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  if (!parsed) return {};
  return getattribute_metaclass_classes(parsed->body);
}

TEST(ClassFixpoint, FollowsMetaclassesAndBasesInBothDirections) {
  const char* text =
      "class Meta(type):\n"
      "    def __getattribute__(cls, name): pass\n"
      "class Meta2(Meta):\n"
      "    pass\n"
      "class A(metaclass=Meta):\n"
      "    pass\n"
      "class B(A):\n"
      "    pass\n"
      "class C(metaclass=Meta2):\n"
      "    pass\n"
      "class D(Generic[T], B):\n"
      "    pass\n";
  EXPECT_THAT(governed(text), ElementsAre("A", "B", "C", "D"));
}

TEST(ClassFixpoint, OnlyClassesOfThisFileAndTheExactBaseTypeCount) {
  const char* later_module_level =
      "class A(metaclass=M):\n    pass\n"
      "class M(type):\n    def __getattribute__(cls, name): pass\n";
  EXPECT_THAT(governed(later_module_level), IsEmpty());
  const char* later_in_function =
      "def f():\n    class A(metaclass=M):\n        pass\n"
      "class M(type):\n    def __getattribute__(cls, name): pass\n";
  EXPECT_THAT(governed(later_in_function), ElementsAre("f.A"));
  EXPECT_THAT(governed("import builtins\nclass M(builtins.type):\n    def __getattribute__(c, n): pass\n"
                       "class A(metaclass=M):\n    pass\n"),
              IsEmpty());
  EXPECT_THAT(governed("import abc\nclass A(metaclass=abc.ABCMeta):\n    pass\n"), IsEmpty());
  // A metaclass without the method governs nothing.
  EXPECT_THAT(governed("class M(type):\n    pass\nclass A(metaclass=M):\n    pass\n"), IsEmpty());
}

TEST(ClassFixpoint, NestedClassesResolveThroughTheirScope) {
  const char* text =
      "class Outer:\n"
      "    class Meta(type):\n"
      "        def __getattribute__(cls, name): pass\n"
      "    class Inner(metaclass=Meta):\n"
      "        pass\n";
  EXPECT_THAT(governed(text), ElementsAre("Outer.Inner"));
}

std::set<std::pair<std::string, std::string>> property_methods(std::string_view text) {
  auto parsed = python::parse_module(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  if (!parsed) return {};
  return collect_property_methods(parsed->body, collect_property_aliases(parsed->body));
}

TEST(PropertyMethods, OneAttributeArgumentOfAPropertyCall) {
  using Pair = std::pair<std::string, std::string>;
  EXPECT_THAT(property_methods("class K:\n    x = property(C.getter)\n"), ElementsAre(Pair{"C", "getter"}));
  EXPECT_THAT(property_methods("class K:\n    if c:\n        x: int = builtins.property(C.getter)\n"),
              ElementsAre(Pair{"C", "getter"}));
  EXPECT_THAT(property_methods("class K:\n    x = property(getter)\n"), IsEmpty());
  EXPECT_THAT(property_methods("class K:\n    x = property(C.getter, C.setter)\n"), IsEmpty());
  EXPECT_THAT(property_methods("class K:\n    x = property(fget=C.getter)\n"), IsEmpty());
  EXPECT_THAT(property_methods("class K:\n    def f(self):\n        x = property(C.getter)\n"), IsEmpty());
  EXPECT_THAT(property_methods("def f():\n    from anywhere import property as p\n"
                               "class K:\n    class L:\n        x = p(C.g)\n"),
              ElementsAre(Pair{"C", "g"}));
}

TEST(ModulePrivacy, AComponentBelowTheRootDecides) {
  struct Case {
    const char* path;
    bool is_private;
    environment::ReexportInfo reexports = {};
  };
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
    const std::filesystem::path root = std::string(c.path).starts_with("/_proj") ? "/elsewhere" : "/proj";
    EXPECT_EQ(module_is_private(c.path, root, c.reexports), c.is_private) << c.path;
  }
  EXPECT_FALSE(module_is_private("/_proj/pkg/mod.py", "/_proj", {}));
}

}  // namespace
}  // namespace brevant::detect
