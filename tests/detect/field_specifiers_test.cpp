// Field specifier calls: which calls are `field(...)` / `Field(...)`, the
// default, wording and literal text they give a field, and the text that
// removing the default deletes.
#include "detect/field_specifiers.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "model/known_symbols.h"
#include "model/name_sets.h"
#include "python/parser.h"

namespace brevant::detect {
namespace {

// The last statement of `text` must be `x: <annotation> = <value>`. Shows the
// field's default as "wording|literal|text after the removal", or "none".
std::string shown_default(const std::string& text) {
  auto parsed = python::parse_module(text);
  if (!parsed) return "does not parse: " + parsed.error().message;
  // Both name tables are built from the snippet's own body, so its imports and assignments decide
  // what a call means. With `field = make_field` at module level, `field(default=1)` is an
  // ordinary call and its whole value counts as the default.
  model::KnownSymbols known;
  model::collect_known_symbols(known, parsed->body);
  model::NameSet bound = model::bound_names(parsed->body);
  // `back()` needs a non-empty body, so a source must hold at least one statement. Only the last
  // one is examined; the lines before it just set up names.
  const auto* assign = python::dyn_cast<python::AnnAssign>(parsed->body.back());
  if (assign == nullptr || assign->value == nullptr) return "no annotated assignment";
  // The annotation's end offset is passed because a plain default is removed from there on. In `x:
  // int = 5` the annotation ends at 6 and the value at 10, so ` = 5` goes and `x: int` is left
  // without a trailing blank.
  std::optional<FieldDefault> d = field_default(*assign->value, assign->annotation->range.end, text, known, bound);
  if (!d) return "none";
  std::string after = text;
  // The offsets index the original text, so they are applied to an unchanged copy. `erase` takes a
  // length as its second argument, hence the subtraction.
  after.erase(d->removal_start, d->removal_end - d->removal_start);
  // The search starts before the closing line break, so it finds the break in front of the last
  // line. In one-line text `rfind` returns `npos`, and adding 1 wraps to 0, which selects the
  // whole text. The view points into `after`, which must stay alive until the result is formatted.
  std::string_view last = std::string_view(after).substr(after.rfind('\n', after.size() - 2) + 1);
  if (last.ends_with('\n')) last.remove_suffix(1);
  return fmt::format("{}|{}|{}", d->wording, d->literal_text.value_or("-"), last);
}

TEST(FieldSpecifiers, DefaultsWordingsAndRemovals) {
  struct Case {
    const char* source;
    const char* expected;
  };
  // The rows fix which separators leave with the argument. A first argument takes the comma and
  // blank after it, a last one takes the comma before it, and a sole argument takes its trailing
  // comma but not the blanks behind that comma. If a positional default and `default=` are both
  // present, the positional one is used. `list` as a factory gives the literal `[]` only while the
  // module does not rebind `list`.
  const Case cases[] = {
      {"x: int = 5", "default|5|x: int"},
      {"x: int = -1", "default|-1|x: int"},
      {"x: int = compute()", "default|-|x: int"},
      {"from dataclasses import field\nx: list = field(default_factory=list)", "default factory|[]|x: list = field()"},
      {R"py(from dataclasses import field
list = make
x: list = field(default_factory=list))py",
       "default factory|-|x: list = field()"},
      {"from dataclasses import field\nx: list = field(default_factory=lambda: [])",
       "default factory|-|x: list = field()"},
      {"from dataclasses import field\nx: int = field(default=1, init=False)", "default|1|x: int = field(init=False)"},
      {"from pydantic import Field\nx: int = Field(alias='y', default=1)", "default|1|x: int = Field(alias='y')"},
      {"from pydantic import Field\nx: int = Field(1)", "default|1|x: int = Field()"},
      {"from pydantic import Field\nx: int = Field(1, description='d')", "default|1|x: int = Field(description='d')"},
      {"from dataclasses import field\nx: int = field(default=1,)", "default|1|x: int = field()"},
      {"from dataclasses import field\nx: int = field(default=1 ,  )", "default|1|x: int = field(  )"},
      {"from dataclasses import field\nx: int = field(1, default=2)", "default|1|x: int = field(default=2)"},
      {"from dataclasses import field\nx: int = field(**opts, default=3)", "default|3|x: int = field(**opts)"},
      {"from pydantic import Field\nx: int = Field(None)", "default|None|x: int = Field()"},
      {"from pydantic import Field\nx: int = Field(...)", "none"},
      {"from pydantic import Field\nx: int = Field(default=...)", "none"},
      {"from dataclasses import field, MISSING\nx: int = field(default=MISSING)", "none"},
      {"import dataclasses\nx: int = dataclasses.field(default=dataclasses.MISSING)", "none"},
      {"from dataclasses import field\nx: int = field()", "none"},
      {"from pydantic import Field\nx: int = Field(description='d')", "none"},
      // `field` bound at module level but not from dataclasses: the call is a plain default
      {"field = make_field\nx: int = field(default=1)", "default|-|x: int"},
      {"x: int = pydantic.Field(1)", "default|1|x: int = pydantic.Field()"},
      {"import pydantic\nx: int = pydantic.Field(1)", "default|1|x: int = pydantic.Field()"},
      {"import attrs as pydantic\nx: int = pydantic.Field(1)", "default|-|x: int"},
      {"from dataclasses import field as f\nx: int = f(default=1)", "default|1|x: int = f()"},
      {"x: int = a.b.Field(1)", "default|-|x: int"},
  };
  // The table omits the final line break, so it is added here; `shown_default` strips it again
  // before the comparison.
  for (const Case& c : cases) EXPECT_EQ(shown_default(std::string(c.source) + "\n"), c.expected) << c.source;
}

TEST(FieldSpecifiers, Aliases) {
  struct Case {
    const char* call;
    bool alias;
  };
  // An alias set to `None` counts as no alias, while a value that is not a literal, such as
  // `name`, counts as one. The dataclasses `field` gives false even when it is passed `alias='a'`,
  // so the keyword alone does not decide.
  const Case cases[] = {
      {"Field(alias=None)", false},
      {"Field(alias='a')", true},
      {"Field(validation_alias=name)", true},
      {"Field(alias=None, validation_alias='v')", true},
      {"Field(default=1)", false},
      {"field(alias='a')", false},
  };
  for (const Case& c : cases) {
    // Both imports are present in each snippet, so `Field` and `field` resolve to their own
    // libraries and the rows differ in the call alone.
    std::string text = fmt::format(R"py(from pydantic import Field
from dataclasses import field
x = {}
)py",
                                   c.call);
    auto parsed = python::parse_module(text);
    ASSERT_TRUE(parsed.has_value()) << c.call;
    model::KnownSymbols known;
    model::collect_known_symbols(known, parsed->body);
    model::NameSet bound = model::bound_names(parsed->body);
    // The call is the value of `x = ...` without an annotation, so the node is an `Assign` here
    // and not the `AnnAssign` that `shown_default` looks for.
    const auto* assign = python::dyn_cast<python::Assign>(parsed->body.back());
    ASSERT_NE(assign, nullptr);
    EXPECT_EQ(has_field_alias(*assign->value, known, bound), c.alias) << c.call;
  }
}

TEST(FieldSpecifiers, ArgumentRemovalRange) {
  // The argument `a` covers offsets 2 to 3, the comma sits at 4 and the text is 9 long. Taking the
  // comma therefore ends the removal at 5, and the line break at 5 stays.
  const std::string text = "f(a ,\n  )";
  // the only argument: a comma separated from it by blanks and line breaks goes with it
  EXPECT_EQ(argument_removal_range(2, 3, std::nullopt, std::nullopt, 9, text), std::make_pair(2u, 5u));
  // a comment before the comma: only the argument itself
  const std::string commented = "f(a # c\n, )";
  // The comma is at offset 8, but the scan from 3 meets `#` at 4 first. Going on to the comma
  // would delete the comment, so the range stops at the argument's end.
  EXPECT_EQ(argument_removal_range(2, 3, std::nullopt, std::nullopt, 10, commented), std::make_pair(2u, 3u));
  // offsets past the end are clamped
  EXPECT_EQ(argument_removal_range(2, 99, std::nullopt, std::nullopt, 99, text), std::make_pair(2u, 9u));
}

}  // namespace
}  // namespace brevant::detect
