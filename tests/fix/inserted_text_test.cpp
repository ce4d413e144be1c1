// Where the text of a removed default is copied into a call, the file must
// still read as before: inside f-string replacement fields, in files of
// another encoding, for names that Python renames inside a class, and in
// decorators that stand in a class body.
#include <gtest/gtest.h>

#include "call_site_harness.h"

namespace brevant::fix::testing::inserted_text_test {
namespace {

// Shared by the five suites below, whose cases give input files, the expected main.py and the
// warnings. The suites pass no name generator, so gtest names the tests by index
// (FormatFields/InsertedText.ProgramReadsAsBefore/0). A case inserted in the middle shifts the
// numbers of those after it, and any filter that uses them.
class InsertedText : public ::testing::TestWithParam<MainCase> {};

TEST_P(InsertedText, ProgramReadsAsBefore) {
  const MainCase& c = GetParam();
  // Just main.py is given an expected text, so a case that also has a lib.py does not spell out
  // here how that file should end up.
  expect_fix(c.files, {{"main.py", c.fixed_main}}, c.warnings, c.runs);
}

// The tail of a warning, after the place and the callee. Cases put it behind a std::string because
// two string literals cannot be joined with +.
constexpr const char* kQuoteReason =
    "the text to insert holds the quote that ends the f-string around the call, which Python before 3.12 rejects";
// For x=1, `{q()=}` prints `q()=1`; with the argument written in, it would print `q(x=1)=1`, so
// even a correct rewrite would change the output.
constexpr const char* kSelfDocumenting =
    "the call is inside an f-string field written with `=`, which prints the call as written";

// The outcome depends on each call's surroundings, not on the function. In own_quote_refused the
// call at 5:10 stays because "a" would end the f-string, while the same call outside the string
// gets x="a" and the definition keeps its default for the first one. In the nested case 'a' fits
// the outer double quotes but clashes with the inner single ones, so every enclosing delimiter
// counts. Inside triple quotes a lone quote or a line break is fine. With `3=` only that text is
// echoed, so a call in its format spec may change.
INSTANTIATE_TEST_SUITE_P(
    FormatFields, InsertedText,
    ::testing::Values(
        MainCase{"own_quote_refused",
                 {{"main.py", R"py(def q(x="a"):
    return x


print(f"{q()}", q())
)py"}},
                 R"py(def q(x="a"):
    return x


print(f"{q()}", q(x="a"))
)py",
                 {std::string("main.py:5:10 q: ") + kQuoteReason}},
        MainCase{"other_quote_rewritten",
                 {{"main.py", R"py(def q(x='a'):
    return x


print(f"{q()}", F"{q()!r:>5}")
)py"}},
                 R"py(def q(x):
    return x


print(f"{q(x='a')}", F"{q(x='a')!r:>5}")
)py",
                 {}},
        MainCase{"backslash_refused",
                 {{"main.py", R"py(def q(x="\t"):
    return x


print(f'{q()!r}')
)py"}},
                 kUnchanged,
                 {"main.py:5:10 q: the text to insert holds a backslash, which Python before 3.12 rejects inside an "
                  "f-string's replacement field"}},
        MainCase{"line_break_refused_in_single_quotes",
                 {{"main.py", R"py(def q(x="""a
b"""):
    return x


print(f'{q()!r}')
)py"}},
                 kUnchanged,
                 {"main.py:6:10 q: the text to insert spans lines, which Python before 3.12 rejects inside a "
                  "single-quoted f-string's replacement field"}},
        MainCase{"triple_quotes_take_line_breaks_and_single_quotes",
                 {{"main.py", R"py(def q(x='''a
b''', y="b"):
    return x, y


print(f"""{q()!r}""")
)py"}},
                 R"py(def q(x, y):
    return x, y


print(f"""{q(x='''a
b''', y="b")!r}""")
)py",
                 {}},
        MainCase{"triple_quote_inside_triple_quotes_refused",
                 {{"main.py", R"py(def q(x="""a"""):
    return x


print(f"""{q()}""")
)py"}},
                 kUnchanged,
                 {std::string("main.py:5:12 q: ") + kQuoteReason}},
        MainCase{"nested_fstring_checks_every_delimiter",
                 {{"main.py", R"py(def q(x='a'):
    return x


def g(v):
    return v * 2


print(f"{f'{g(q())}'}")
)py"}},
                 kUnchanged,
                 {std::string("main.py:9:15 q: ") + kQuoteReason}},
        MainCase{
            "self_documenting_field_refused",
            {{"main.py", R"py(def q(x=1):
    return x


print(f"{q()=}", f"{str(q()) = }")
)py"}},
            kUnchanged,
            {std::string("main.py:5:10 q: ") + kSelfDocumenting, std::string("main.py:5:25 q: ") + kSelfDocumenting}},
        MainCase{"format_spec_of_a_self_documenting_field_rewritten",
                 {{"main.py", R"py(def q(x=4):
    return x


print(f"{3=:>{q()}}|")
)py"}},
                 R"py(def q(x):
    return x


print(f"{3=:>{q(x=4)}}|")
)py",
                 {}}));

// Defaults outside ASCII are written as escaped UTF-8 bytes in ordinary literals, since a raw
// string would keep the backslashes. Copied into a latin-1 file, the two bytes c3 a9 would be read
// as two characters, whereas 'e' is the same byte in both encodings. Python honours a declaration
// on line two only if line one is blank or a comment: the line after `#!` counts, but the one in
// other.py follows an import and does not, so that file is still UTF-8 and draws no warning.
INSTANTIATE_TEST_SUITE_P(
    Encodings, InsertedText,
    ::testing::Values(
        MainCase{"latin1_file_refuses_non_ascii",
                 {{"lib.py", "def q(x=\"\xc3\xa9\xe2\x82\xac\"):\n    return x\n"},
                  {"main.py", R"py(# -*- coding: latin-1 -*-
import lib

print(ascii(lib.q()))
)py"}},
                 kUnchanged,
                 {"main.py:4:13 q: the file declares an encoding other than UTF-8, so the text of the removed default "
                  "cannot be copied into it as written"}},
        MainCase{"declaration_on_the_second_line",
                 {{"lib.py", "def q(x=\"\xc3\xa9\"):\n    return x\n"}, {"main.py", R"py(#!/usr/bin/env python3
# vim: set fileencoding=iso-8859-15 :
import lib

print(ascii(lib.q()))
)py"}},
                 kUnchanged,
                 {"main.py:5:13 q: the file declares an encoding other than UTF-8, so the text of the removed default "
                  "cannot be copied into it as written"}},
        MainCase{"latin1_file_takes_ascii",
                 {{"lib.py", R"py(def q(x='e'):
    return x
)py"},
                  {"main.py", R"py(# -*- coding: latin-1 -*-
import lib

print(ascii(lib.q()))
)py"}},
                 R"py(# -*- coding: latin-1 -*-
import lib

print(ascii(lib.q(x='e')))
)py",
                 {}},
        MainCase{"utf8_spellings_take_non_ascii",
                 {{"lib.py", "def q(x=\"\xc3\xa9\"):\n    return x\n"},
                  {"main.py", R"py(# coding=UTF_8
import lib

print(ascii(lib.q()))
)py"},
                  {"other.py", R"py(import lib
# coding: latin-1
lib.q()
)py"}},
                 "# coding=UTF_8\nimport lib\n\nprint(ascii(lib.q(x=\"\xc3\xa9\")))\n",
                 {}}));

// Inside a class Python turns `__name` into `_Legacy__name`, so a keyword written outside must use
// the long form. Leading underscores of the class name are dropped first (_Hidden gives
// `_Hidden__n`), a name that also ends in two underscores is left alone (`__kind__`), and a class
// named only with underscores changes nothing (`__n`). The class that holds the definition
// decides: a function nested in a method of C takes `_C__k`, and the field E inherits from D keeps
// `_D__secret` beside its own `_E__more`.
INSTANTIATE_TEST_SUITE_P(ClassPrivateNames, InsertedText,
                         ::testing::Values(MainCase{"constructor_parameter",
                                                    {{"main.py", R"py(class Legacy:
    def __init__(self, __name="anon", __kind__="k"):
        self.name = __name + __kind__


class _Hidden:
    def __init__(self, __n=1):
        self.n = __n


class __:
    def __init__(self, __n=2):
        self.n = __n


print(Legacy().name, _Hidden().n, __().n)
)py"}},
                                                    R"py(class Legacy:
    def __init__(self, __name, __kind__):
        self.name = __name + __kind__


class _Hidden:
    def __init__(self, __n):
        self.n = __n


class __:
    def __init__(self, __n):
        self.n = __n


print(Legacy(_Legacy__name="anon", __kind__="k").name, _Hidden(_Hidden__n=1).n, __(__n=2).n)
)py",
                                                    {}},
                                           MainCase{"function_nested_in_a_method",
                                                    {{"main.py", R"py(class C:
    def run(self):
        def inner(__k=3):
            return __k

        return inner()


print(C().run())
)py"}},
                                                    R"py(class C:
    def run(self):
        def inner(__k):
            return __k

        return inner(_C__k=3)


print(C().run())
)py",
                                                    {}},
                                           MainCase{"dataclass_field_and_subclass",
                                                    {{"main.py", R"py(import dataclasses


@dataclasses.dataclass
class D:
    __secret: int = 7


@dataclasses.dataclass
class E(D):
    __more: int = 8


print(D(), E())
)py"}},
                                                    R"py(import dataclasses


@dataclasses.dataclass
class D:
    __secret: int


@dataclasses.dataclass
class E(D):
    __more: int


print(D(_D__secret=7), E(_D__secret=7, _E__more=8))
)py",
                                                    {}}));

// Since `a` is positional-only, the 5 in g(a=5) lands in options and the parameter still takes its
// default, giving (1, {'a': 5}). The value must therefore go in by position and ahead of the
// keywords. Written as a=1 it would repeat a keyword in the first call, and in g() it would go to
// options and leave the parameter unfilled.
INSTANTIATE_TEST_SUITE_P(PositionalOnly, InsertedText,
                         ::testing::Values(MainCase{"keyword_of_the_same_name_reaches_kwargs",
                                                    {{"main.py", R"py(def g(a=1, /, **options):
    return a, options


print(g(a=5), g())
)py"}},
                                                    R"py(def g(a, /, **options):
    return a, options


print(g(1, a=5), g(1))
)py",
                                                    {}}));

// Python itself calls a decorator with just the function, so there is no argument list to extend;
// a lambda takes the function and passes tag="t" along. A lambda's body skips the scope of the
// class around it and looks names up in the module. With the import inside class C, `register`
// would not be found when the lambda runs, so that case keeps the default. With the import at
// module level the lambda finds it.
INSTANTIATE_TEST_SUITE_P(
    ClassBodyDecorators, InsertedText,
    ::testing::Values(
        MainCase{"name_bound_by_the_class_body_refused",
                 {{"lib.py", R"py(def register(fn, tag="t"):
    fn.tag = tag
    return fn
)py"},
                  {"main.py", R"py(class C:
    from lib import register

    @register
    def m(self):
        return 1


print(C.m.tag)
)py"}},
                 kUnchanged,
                 {"main.py:4:6 register: the decorator uses a name that the class body binds, which a lambda in its "
                  "place could not see"}},
        MainCase{"module_name_rewritten",
                 {{"lib.py", R"py(def register(fn, tag="t"):
    fn.tag = tag
    return fn
)py"},
                  {"main.py", R"py(from lib import register


class C:
    @register
    def m(self):
        return 1


print(C.m.tag)
)py"}},
                 R"py(from lib import register


class C:
    @lambda __brevant_decorated: register(__brevant_decorated, tag="t")
    def m(self):
        return 1


print(C.m.tag)
)py",
                 {}}));

}  // namespace
}  // namespace brevant::fix::testing::inserted_text_test
