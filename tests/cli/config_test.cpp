// The [tool.brevant] table: typed reading, every error text, and per-file pattern compilation.
#include "settings/config.h"

#include <gtest/gtest.h>
#include <toml++/toml.h>

#include "cli/config_read.h"

namespace brevant::cli {
namespace {

// Reads the value under tool.brevant of a document.
Result<settings::Config> read(const std::string& document) {
  toml::table doc = toml::parse(document);
  // Indexing passes through missing keys without failing and node() is then null, so a document
  // has to define tool.brevant before the value is dereferenced below. It also has to be
  // well-formed TOML, since the subject here is the meaning of the table and not its syntax.
  const toml::node* value = doc["tool"]["brevant"].node();
  EXPECT_NE(value, nullptr) << document;
  return read_config(*value);
}

// Each case pairs a document with the complete error text, closing newline included. A message
// says what was wrong and may add an `in` line with the dotted path to the key, spelled as the
// document spells it. Unknown and duplicate fields get no such line, and neither do elements of
// the array form, which have no key.
TEST(ReadConfig, ReportsEveryKindOfBadTable) {
  // Lists both spellings of the four keys, so adding a key to the table changes this text as well.
  const std::string unknown_tail =
      ", expected one of `private-only`, `private_only`, `respect-reexports`, `respect_reexports`, "
      "`per-file-enforcement`, `per_file_enforcement`, `field-base-classes`, `field_base_classes`\n";
  // The first error in key order is the one returned. With zzz = 1 and private-only = 1,
  // private-only sorts first and its type error wins; with aaa in place of zzz, the unknown field
  // wins. As - sorts before _, the kebab form of a key is read before the underscore form, so a
  // duplicate is reported under the underscore name whichever was written first.
  const std::pair<std::string, std::string> cases[] = {
      {"[tool.brevant]\nprivate-only = \"yes\"",
       "invalid type: string \"yes\", expected a boolean\nin `private-only`\n"},
      {"[tool.brevant]\nrespect_reexports = 1.5",
       "invalid type: floating point `1.5`, expected a boolean\nin `respect_reexports`\n"},
      {"[tool.brevant]\nrespect_reexports = 2.0",
       "invalid type: floating point `2.0`, expected a boolean\nin `respect_reexports`\n"},
      {"[tool.brevant]\nprivate-only = 1979-05-27",
       "invalid type: string \"1979-05-27\", expected a boolean\nin `private-only`\n"},
      {"[tool.brevant]\nprivate-only = [1]", "invalid type: sequence, expected a boolean\nin `private-only`\n"},
      {"[tool.brevant]\nprivate-only = {}", "invalid type: map, expected a boolean\nin `private-only`\n"},
      // The integer 1 is no boolean, however a TOML library might convert it.
      {"[tool.brevant]\nprivate-only = 1", "invalid type: integer `1`, expected a boolean\nin `private-only`\n"},
      // Both forms of one key.
      {"[tool.brevant]\nprivate-only = true\nprivate_only = false", "duplicate field `private_only`\n"},
      {"[tool.brevant]\nper_file_enforcement = {}\nper-file-enforcement = {}",
       "duplicate field `per_file_enforcement`\n"},
      // The kebab form is read first, so its bad value wins over the duplicate.
      {"[tool.brevant]\nprivate_only = true\nprivate-only = 3",
       "invalid type: integer `3`, expected a boolean\nin `private-only`\n"},
      // Keys are case-sensitive and read in byte order, not as written.
      {"[tool.brevant]\nPrivate-Only = true", "unknown field `Private-Only`" + unknown_tail},
      {"[tool.brevant]\nprivate-only = 1\naaa = 1", "unknown field `aaa`" + unknown_tail},
      {"[tool.brevant]\nzzz = 1\nprivate-only = 1",
       "invalid type: integer `1`, expected a boolean\nin `private-only`\n"},
      // per-file-enforcement and its values.
      {"[tool.brevant]\nper-file-enforcement = 3",
       "invalid type: integer `3`, expected a map\nin `per-file-enforcement`\n"},
      {"[tool.brevant.per-file-enforcement]\n\"tests/*\" = \"None\"",
       "unknown variant `None`, expected one of `all`, `private`, `none`\nin `per-file-enforcement.tests/*`\n"},
      {"[tool.brevant.per_file_enforcement]\na = 2",
       "invalid type: integer `2`, expected a string, one of `all`, `private`, `none`\nin `per_file_enforcement.a`\n"},
      {"[tool.brevant.per-file-enforcement]\na = [\"none\"]",
       "invalid type: sequence, expected a string, one of `all`, `private`, `none`\nin `per-file-enforcement.a`\n"},
      {"[tool.brevant.per-file-enforcement]\na = {}",
       "wanted exactly 1 element, found 0 elements\nin `per-file-enforcement.a`\n"},
      {"[tool.brevant.per-file-enforcement]\na = { all = {}, none = {} }",
       "wanted exactly 1 element, more than 1 element\nin `per-file-enforcement.a`\n"},
      {"[tool.brevant.per-file-enforcement]\na = { nope = {} }",
       "unknown variant `nope`, expected one of `all`, `private`, `none`\nin `per-file-enforcement.a`\n"},
      {"[tool.brevant.per-file-enforcement]\na = { none = { x = 1 } }",
       "expected empty table\nin `per-file-enforcement.a`\n"},
      {"[tool.brevant.per-file-enforcement]\na = { none = [1] }",
       "expected empty array\nin `per-file-enforcement.a`\n"},
      {"[tool.brevant.per-file-enforcement]\na = { none = 1 }",
       "expected table, found integer\nin `per-file-enforcement.a`\n"},
      {"[tool.brevant.per-file-enforcement]\na = { none = 1979-05-27 }",
       "expected table, found datetime\nin `per-file-enforcement.a`\n"},
      // field-base-classes: an element's error names only the key.
      {"[tool.brevant]\nfield-base-classes = \"x\"",
       "invalid type: string \"x\", expected a sequence\nin `field-base-classes`\n"},
      {"[tool.brevant]\nfield-base-classes = [\"a\", true]",
       "invalid type: boolean `true`, expected a string\nin `field-base-classes`\n"},
      // The whole value, and its array form.
      {"tool.brevant = 5", "invalid type: integer `5`, expected struct Config\n"},
      {"tool.brevant = \"x\"", "invalid type: string \"x\", expected struct Config\n"},
      {"tool.brevant = [true, 1]", "invalid type: integer `1`, expected a boolean\n"},
      {"tool.brevant = [true, false, { a = \"bad\" }]",
       "unknown variant `bad`, expected one of `all`, `private`, `none`\n"},
      {"tool.brevant = [true, false, {}, [], 5]", "invalid length 5, expected fewer elements in array\n"},
  };
  for (const auto& [document, message] : cases) {
    auto config = read(document);
    // A document that is accepted by mistake stops the test here, before error() is read.
    ASSERT_FALSE(config.has_value()) << document;
    EXPECT_EQ(config.error(), message) << document;
  }
}

TEST(ReadConfig, ReadsValuesAndDefaults) {
  // An empty table is valid and gives the defaults: both switches off, no patterns, and one base
  // class.
  auto empty = read("[tool.brevant]\n");
  ASSERT_TRUE(empty.has_value());
  EXPECT_FALSE(empty->private_only);
  EXPECT_FALSE(empty->respect_reexports);
  EXPECT_TRUE(empty->per_file_enforcement.empty());
  EXPECT_EQ(empty->field_base_classes, std::vector<std::string>{"pydantic.BaseModel"});

  // Mixes both key spellings and both ways to write a mode: a plain string, or a table with the
  // mode as its one key and an empty table or array as content. So { none = {} } reads as None and
  // { private = [] } as Private. The leading ! stays part of the key here and comes off only when
  // the pattern is compiled.
  auto full = read(
      "[tool.brevant]\nprivate_only = true\nrespect-reexports = true\nfield_base_classes = []\n"
      "[tool.brevant.per-file-enforcement]\n\"tests/**\" = \"none\"\n\"!src/**\" = \"private\"\n"
      "a = { none = {} }\nb = { private = [] }\n");
  ASSERT_TRUE(full.has_value()) << full.error();
  EXPECT_TRUE(full->private_only);
  EXPECT_TRUE(full->respect_reexports);
  EXPECT_TRUE(full->field_base_classes.empty());  // an explicit empty list is not the default
  EXPECT_EQ(full->per_file_enforcement,
            (std::map<std::string, settings::Enforcement>{{"!src/**", settings::Enforcement::Private},
                                                          {"a", settings::Enforcement::None},
                                                          {"b", settings::Enforcement::Private},
                                                          {"tests/**", settings::Enforcement::None}}));

  // An array gives the fields by position, private_only first, and those missing at the end take
  // their defaults. The error cases above show the other places: the second takes a boolean, the
  // third a map of patterns, and a fifth element is one too many.
  auto array = read("tool.brevant = [true]");
  ASSERT_TRUE(array.has_value());
  EXPECT_TRUE(array->private_only);
  EXPECT_EQ(array->field_base_classes, std::vector<std::string>{"pydantic.BaseModel"});
}

TEST(FieldBaseClasses, KeepsNamesAndCollectsLastComponents) {
  // names keeps the input as given, with order and repeats, while last_components is a set of what
  // follows the last dot. app.models.Base adds Base once, Plain has no dot and counts whole, and
  // pkg. ends in a dot and so adds the empty string.
  settings::FieldBaseClasses bases =
      settings::make_field_base_classes({"app.models.Base", "app.models.Base", "Plain", "pkg."});
  EXPECT_EQ(bases.names, (std::vector<std::string>{"app.models.Base", "app.models.Base", "Plain", "pkg."}));
  EXPECT_EQ(bases.last_components, (std::set<std::string>{"", "Base", "Plain"}));
}

TEST(CompileEnforcementPattern, NegationSpecificityAndErrors) {
  struct Case {
    const char* key;
    bool negated;
    const char* text;
    uint64_t specificity;
  };
  const Case ok[] = {
      {"!src/**", true, "src/**", 4},
      {"tests/**", false, "tests/**", 6},
      {"!!x", true, "!x", 2},
      {"\xC3\xA9*.py", false, "\xC3\xA9*.py", 4},  // characters, not bytes
      {"[ab]{c,d}?", false, "[ab]{c,d}?", 5},
  };
  for (const auto& c : ok) {
    auto p = settings::compile_enforcement_pattern(c.key, settings::Enforcement::Private);
    ASSERT_TRUE(p.has_value()) << c.key;
    EXPECT_EQ(p->negated, c.negated) << c.key;
    EXPECT_EQ(p->text, c.text);
    EXPECT_EQ(p->specificity, c.specificity) << c.key;
    EXPECT_EQ(p->mode, settings::Enforcement::Private);
  }
  // Emptiness is judged after the ! has been removed, so an empty key and a lone ! end in the same
  // error.
  EXPECT_EQ(settings::compile_enforcement_pattern("", settings::Enforcement::All).error(),
            "per-file enforcement pattern must not be empty");
  EXPECT_EQ(settings::compile_enforcement_pattern("!", settings::Enforcement::All).error(),
            "per-file enforcement pattern must not be empty");
  // The message quotes the pattern without its !, so it differs from the key in the configuration.
  EXPECT_EQ(settings::compile_enforcement_pattern("![ab", settings::Enforcement::All).error(),
            "invalid per-file enforcement pattern `[ab`: unclosed character class; missing ']'");
}

}  // namespace
}  // namespace brevant::cli
