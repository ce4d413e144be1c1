// The parser: what the tree keeps beyond Python's ast, ranges the checker
// relies on, syntax errors, deep nesting. The node shapes and ranges of
// ordinary code are checked against CPython by the oracle test instead.
#include "python/parser.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "python/tokenizer.h"
#include "python/walker.h"

namespace brevant::python {
namespace {

using namespace std::literals;

// The range holds byte offsets into the very text that was parsed. The result is a view into that
// text, so the text must outlive it, and a start beyond its end makes substr throw.
std::string_view slice(std::string_view text, TextRange r) { return text.substr(r.start, r.length()); }

// Uses EXPECT because gtest's ASSERT macros return void and cannot stand in a function with a
// result. On a failed parse the test therefore goes on with an empty module, and callers should
// check sizes before they index into it.
ParsedModule parse_ok(std::string_view text) {
  auto parsed = parse_module(text);
  EXPECT_TRUE(parsed.has_value()) << text << "\n-> " << (parsed ? "" : parsed.error().message);
  if (!parsed) return {};
  // Dereferencing the named local gives an lvalue, so without the move this would ask for a copy
  // of the whole module.
  return std::move(*parsed);
}

// Collects every node of one kind, in source order.
template <class T>
std::vector<const T*> all_of(const ParsedModule& m) {
  // Each override tests the node first and then walks its children, so a parent is listed before
  // what it holds. The tests' fixed indexes rely on this. The pointers refer to nodes of the
  // module's own tree, so the module must outlive the list.
  struct Collect : Visitor {
    std::vector<const T*> found;
    void visit_stmt(const Stmt& s) override {
      if (auto* t = dyn_cast<T>(&s)) found.push_back(t);
      // An override replaces the default descent, so without this call nested nodes would be
      // missed, such as an elif, which sits in the orelse of the If before it.
      walk_stmt(*this, s);
    }
    void visit_expr(const Expr& e) override {
      if (auto* t = dyn_cast<T>(&e)) found.push_back(t);
      walk_expr(*this, e);
    }
    void visit_pattern(const Pattern& p) override {
      if (auto* t = dyn_cast<T>(&p)) found.push_back(t);
      walk_pattern(*this, p);
    }
    void visit_keyword(const Keyword& k) override {
      if (auto* t = dyn_cast<T>(&k)) found.push_back(t);
      walk_keyword(*this, k);
    }
    void visit_arg(const Arg& a) override {
      if (auto* t = dyn_cast<T>(&a)) found.push_back(t);
      walk_arg(*this, a);
    }
    void visit_alias(const Alias& a) override {
      // The one override that does not walk further: an alias is tested and left.
      if (auto* t = dyn_cast<T>(&a)) found.push_back(t);
    }
  } collect;
  collect.visit_body(m.body);
  return collect.found;
}

// The parser builds an If node for both spellings, so the flag is what tells them apart. The
// parent comes first in the list: the outer if, then the elif, then the if inside else.
TEST(Parser, ElifIsFlaggedAndElseIfIsNot) {
  auto m = parse_ok(R"py(if a:
  pass
elif b:
  pass
else:
  if c:
    pass
)py");
  auto ifs = all_of<If>(m);
  ASSERT_EQ(ifs.size(), 3u);
  EXPECT_FALSE(ifs[0]->is_elif);
  EXPECT_TRUE(ifs[1]->is_elif);
  EXPECT_EQ(ifs[0]->orelse.size(), 1u);
  // Compares pointers: the elif is the very node held in the first If's orelse, not an equal one
  // elsewhere.
  EXPECT_EQ(ifs[0]->orelse[0], ifs[1]);
  EXPECT_FALSE(ifs[2]->is_elif);  // else: if
  // The elif's range starts at its own keyword, not at its condition.
  EXPECT_EQ(slice(m.text, ifs[1]->range).substr(0, 4), "elif");
}

// The source is a C++ raw string, so the backslashes reach the parser and it is Python's escapes
// that get decoded.
TEST(Parser, ImplicitConcatenationKeepsEachPart) {
  std::string_view text = R"py(x = 'a\n' "b"
y = b'\x00' b'c'
z = 'p' f'{q}'
)py";
  auto m = parse_ok(text);
  auto constants = all_of<Constant>(m);
  // A lower bound is enough: the two joined literals come first, and the test does not care
  // whether the 'p' beside the f-string is listed as a constant too.
  ASSERT_GE(constants.size(), 2u);
  const Constant* s = constants[0];
  EXPECT_EQ(s->value.kind, ConstantKind::Str);
  EXPECT_EQ(s->value.text, "a\nb");
  ASSERT_EQ(s->parts.size(), 2u);
  // A part's range covers the literal as written, quotes and backslash included, while its value
  // is the decoded text: five source characters here, but two in the value.
  EXPECT_EQ(slice(text, s->parts[0].range), "'a\\n'");
  EXPECT_EQ(s->parts[0].value, "a\n");
  EXPECT_EQ(slice(text, s->parts[1].range), "\"b\"");
  const Constant* b = constants[1];
  EXPECT_EQ(b->value.kind, ConstantKind::Bytes);
  // The length is given because the value begins with a NUL, at which a plain C string would end
  // and compare as empty.
  EXPECT_EQ(b->value.text, std::string_view("\0c", 2));
  EXPECT_EQ(b->parts[0].kind, StringPartKind::Bytes);

  // One f-string among the pieces turns the whole concatenation into a JoinedStr, whose parts
  // still record that 'p' was written as a plain string.
  auto joined = all_of<JoinedStr>(m);
  ASSERT_EQ(joined.size(), 1u);
  ASSERT_EQ(joined[0]->parts.size(), 2u);
  EXPECT_EQ(joined[0]->parts[0].kind, StringPartKind::String);
  EXPECT_EQ(joined[0]->parts[1].kind, StringPartKind::FString);
  EXPECT_EQ(slice(text, joined[0]->parts[1].range), "f'{q}'");
}

// The last field reuses the single quote that delimits the f-string, so the tokenizer must not end
// the string at 'b'.
TEST(Parser, FStringDebugConversionAndNestedSpec) {
  std::string_view text = "f'{x=}{y!s:>{w}}{\"a\" if z else 'b'}'\n";
  auto m = parse_ok(text);
  auto values = all_of<FormattedValue>(m);
  ASSERT_EQ(values.size(), 4u);  // x, y, w (inside the format spec), the conditional
  EXPECT_TRUE(values[0]->debug);
  EXPECT_EQ(values[0]->conversion, 'r');  // `=` alone implies repr
  EXPECT_FALSE(values[1]->debug);
  EXPECT_EQ(values[1]->conversion, 's');
  ASSERT_NE(values[1]->format_spec, nullptr);
  // A field's range takes in both braces, the conversion and the nested spec.
  EXPECT_EQ(slice(text, values[1]->range), "{y!s:>{w}}");
}

TEST(Parser, TemplateStringsAndBareExceptTuples) {
  auto m = parse_ok(R"py(t'a{b!r}'
try:
  pass
except A, B:
  pass
)py");
  auto templates = all_of<TemplateStr>(m);
  ASSERT_EQ(templates.size(), 1u);
  // The values are the literal text "a" and then the interpolation, hence index 1 below.
  ASSERT_EQ(templates[0]->values.size(), 2u);
  auto* interp = dyn_cast<Interpolation>(templates[0]->values[1]);
  ASSERT_NE(interp, nullptr);
  // The stored source text is the expression alone, without the !r.
  EXPECT_EQ(interp->str, "b");
  EXPECT_EQ(interp->conversion, 'r');
  auto* t = cast<Try>(m.body[1]);
  // Without parentheses the two types still become one Tuple, so a checker can treat both
  // spellings alike.
  auto* types = dyn_cast<Tuple>(t->handlers[0]->type);
  ASSERT_NE(types, nullptr);
  EXPECT_EQ(types->elts.size(), 2u);
  // Python 3.13's grammar refuses both.
  EXPECT_FALSE(parse_module("t'a{b!r}'\n", Grammar::Python313).has_value());
  EXPECT_FALSE(parse_module(R"py(try:
  pass
except A, B:
  pass
)py",
                            Grammar::Python313)
                   .has_value());
  // The same handler with parentheses passes, which shows that the older grammar refuses the
  // missing parentheses and not the tuple itself.
  EXPECT_TRUE(parse_module(R"py(try:
  pass
except (A, B):
  pass
)py",
                           Grammar::Python313)
                  .has_value());
}

// Both generators' ranges may begin at a parenthesis, so the range cannot tell whose it is; the
// flag does. It is false when the generator borrows the parentheses of a call in which it is the
// sole argument.
TEST(Parser, GeneratorExpressionParentheses) {
  std::string_view text = R"py(f(x for x in y)
g((x for x in y), 1)
)py";
  auto m = parse_ok(text);
  auto gens = all_of<GeneratorExp>(m);
  ASSERT_EQ(gens.size(), 2u);
  EXPECT_FALSE(gens[0]->parenthesized);
  EXPECT_EQ(slice(text, gens[0]->range), "(x for x in y)");  // the call's parentheses
  EXPECT_TRUE(gens[1]->parenthesized);
}

TEST(Parser, IdentifierRanges) {
  std::string_view text =
      R"py(@d
async def fn(a, /, b: int = 1, *c, d, **e) -> R:
  global g1, g2
  return o.attr(k=v)
import os.path as p
from .. mod import (n as m)
class C(B, metaclass=M): pass
)py";
  auto m = parse_ok(text);
  auto* f = cast<FunctionDef>(m.body[0]);
  EXPECT_TRUE(f->is_async);
  // Both kinds of function share the FunctionDef node, and is_async decides which of Python's
  // class names is reported.
  EXPECT_EQ(python_class_name(*f), "AsyncFunctionDef");
  EXPECT_EQ(slice(text, f->name.range), "fn");
  EXPECT_EQ(slice(text, f->range).substr(0, 5), "async");  // decorators stand outside
  EXPECT_EQ(slice(text, f->args->posonlyargs[0]->arg.range), "a");
  // An argument's own range takes in the annotation but stops before the default, while its arg
  // field covers just the name.
  EXPECT_EQ(slice(text, f->args->args[0]->range), "b: int");
  EXPECT_EQ(slice(text, f->args->vararg->arg.range), "c");
  EXPECT_EQ(slice(text, f->args->kwonlyargs[0]->arg.range), "d");
  // kw_defaults runs parallel to kwonlyargs, with a null entry for a parameter that has no
  // default, such as d. Test an entry before following it.
  EXPECT_EQ(f->args->kw_defaults[0], nullptr);
  EXPECT_EQ(slice(text, f->args->kwarg->arg.range), "e");
  auto* g = cast<Global>(f->body[0]);
  ASSERT_EQ(g->names.size(), 2u);
  EXPECT_EQ(slice(text, g->names[1].range), "g2");
  auto attrs = all_of<Attribute>(m);
  EXPECT_EQ(slice(text, attrs[0]->attr.range), "attr");
  auto keywords = all_of<Keyword>(m);
  EXPECT_EQ(slice(text, keywords[0]->arg->range), "k");
  auto* imp = cast<Import>(m.body[1]);
  // A dotted module path is kept as one name, not as a chain of Attribute nodes.
  EXPECT_EQ(imp->names[0]->name.text, "os.path");
  EXPECT_EQ(slice(text, imp->names[0]->asname->range), "p");
  auto* from = cast<ImportFrom>(m.body[2]);
  // The level counts the leading dots, and the blank between them and the module name makes no
  // difference.
  EXPECT_EQ(from->level, 2u);
  EXPECT_EQ(from->module->text, "mod");
  // The alias range leaves out the parentheses around the import list.
  EXPECT_EQ(slice(text, from->names[0]->range), "n as m");
  auto* c = cast<ClassDef>(m.body[3]);
  EXPECT_EQ(slice(text, c->name.range), "C");
  EXPECT_EQ(c->keywords[0]->arg->text, "metaclass");
}

TEST(Parser, NonAsciiIdentifiersAreNormalised) {
  auto m = parse_ok("\xef\xac\x81 = 1\n");  // U+FB01 LATIN SMALL LIGATURE FI
  auto names = all_of<Name>(m);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0]->id, "fi");
  // Ranges count source bytes, not normalised letters: the ligature takes three bytes in UTF-8
  // while its id "fi" has two. Never derive a range's length from the id.
  EXPECT_EQ(names[0]->range, (TextRange{0, 3}));
  // A name is scanned in blocks of sixteen bytes: a ligature in the block where the name
  // ends counts, and so does one in a block it runs past.
  auto blocks = parse_ok(
      "abcdefghijklmnopqrst\xef\xac\x81 = \xef\xac\x81"
      "abcdefghijklmnopqrst\n");
  names = all_of<Name>(blocks);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0]->id, "abcdefghijklmnopqrstfi");
  // Twenty letters and the three-byte ligature make 23 bytes, though the id has 22 letters. The
  // ligature starts at byte 20, in the name's second block of sixteen; in the other name it leads
  // the first block.
  EXPECT_EQ(names[0]->range, (TextRange{0, 23}));
  EXPECT_EQ(names[1]->id, "fiabcdefghijklmnopqrst");
}

// The tokens kept with the tree are gathered from the parser's list and the
// comments and line breaks it skips: the list must come out as tokenize's.
TEST(Parser, KeptTokensAreTheTokenizersStream) {
  // The texts cover empty input, comments with no line break after them, blank lines and comments
  // inside brackets, a dedented comment, a backslash continuation, f-string fields, and all three
  // line ends: \n, \r\n and a lone \r.
  for (std::string_view text : {
           ""sv,
           "# only a comment"sv,
           "\n\n# after blank lines\n"sv,
           "x = 1  # trailing\n# own line\n\ny = 2"sv,
           "def f(\n    a,  # first\n\n    b,\n):\n    if a:\n        return b\n    # dedented comment\n\n"sv,
           "x = [\n  1,\n  2, # two\n]\r\ny = x \\\n  + 1\rz = f'{x!r:>{w}} {y=}' # f\n"sv,
           "class C:\n    pass\n# last"sv,
       }) {
    auto parsed = parse_module(text);
    // gtest evaluates the streamed text only when the assertion fails, so error() is not called on
    // a parsed module.
    ASSERT_TRUE(parsed.has_value()) << text << "\n-> " << parsed.error().message;
    EXPECT_EQ(parsed->tokens, tokenize(text).tokens) << text;
  }
}

TEST(Parser, KeepsEveryTokenAndAcceptsAllLineEnds) {
  // The three statements end with \r\n, a lone \r and the end of the text, while the \n inside the
  // parentheses ends none.
  auto m = parse_ok("x = (1,  # one\n     2)\r\ny = 3\rz = 4");
  int comments = 0;
  for (size_t i = 0; i < m.tokens.size(); ++i) {
    if (m.tokens[i].kind == TokenKind::Comment) ++comments;
    if (i > 0) {
      // Tokens must be in order and must not overlap. Equality is allowed because neighbours such
      // as "(" and "1" touch.
      EXPECT_LE(m.tokens[i - 1].range.end, m.tokens[i].range.start);
    }
  }
  EXPECT_EQ(comments, 1);
  EXPECT_EQ(m.body.size(), 3u);
}

// The tree-only entry keeps the comments, which a debug field's text is
// spelt without, and nothing else of the token list.
TEST(Parser, TreeOnlyParseKeepsTheTreeAndTheComments) {
  // The second comment lies inside a replacement field. The debug text runs from x to the equals
  // sign, and cutting out "# two" leaves x, two blanks, the line break and "=".
  std::string_view text = "x = 1  # one\ny = f'''{x  # two\n=}'''\n";
  auto full = parse_ok(text);
  auto tree = parse_module_tree(text);
  ASSERT_TRUE(tree.has_value()) << tree.error().message;
  const auto strings = [](const ParsedModule& m) {
    std::vector<std::string> out;
    for (const Constant* c : all_of<Constant>(m)) out.push_back(std::string(c->value.text));
    return out;
  };
  EXPECT_EQ(strings(*tree), strings(full));
  // Pins the actual values, as the comparison above would also pass if both entries went wrong in
  // the same way.
  EXPECT_EQ(strings(full), (std::vector<std::string>{"1", "x  \n="}));
  std::vector<TextRange> comments;
  for (const Token& t : full.tokens)
    if (t.kind == TokenKind::Comment) comments.push_back(t.range);
  std::vector<TextRange> kept;
  // Takes every kept token without looking at its kind, so any token other than a comment would
  // break the comparison.
  for (const Token& t : tree->tokens) kept.push_back(t.range);
  EXPECT_EQ(kept, comments);
  EXPECT_EQ(comments.size(), 2u);
}

TEST(Parser, SoftKeywordsStayNames) {
  auto m = parse_ok(
      R"py(match = 1
match(x)
type = 2
case = match
_ = type
match x:
  case [1, *rest] | {'k': _, **kw} if rest:
    pass
  case P(a, b=c) as d:
    pass
type Alias[T: int = str, *Ts, **P] = list[T]
)py");
  EXPECT_EQ(m.body[0]->kind, NodeKind::Assign);
  // The word match followed by a parenthesis could open a match statement too; with no colon and
  // case block after it, this is a plain call.
  EXPECT_EQ(m.body[1]->kind, NodeKind::ExprStmt);
  EXPECT_EQ(m.body[5]->kind, NodeKind::Match);
  auto* alias = dyn_cast<TypeAlias>(m.body[6]);
  ASSERT_NE(alias, nullptr);
  // The three parameters are T, *Ts and **P. T has both a bound, int, and a default, str, and the
  // check below is for the default.
  EXPECT_EQ(alias->type_params.size(), 3u);
  EXPECT_NE(cast<TypeVar>(alias->type_params[0])->default_value, nullptr);
}

// One malformed source, the full message expected for it, and the line, counted from 1, on which
// the error's range must start.
struct ErrorCase {
  const char* source;
  const char* message;
  uint32_t line;
};

class ParserErrors : public testing::TestWithParam<ErrorCase> {};

uint32_t line_of(std::string_view text, uint32_t offset) {
  uint32_t line = 1;
  for (uint32_t i = 0; i < offset && i < text.size(); ++i) line += text[i] == '\n';
  return line;
}

TEST_P(ParserErrors, FirstErrorAsCPythonReportsIt) {
  const ErrorCase& c = GetParam();
  auto parsed = parse_module(c.source);
  ASSERT_FALSE(parsed.has_value()) << c.source;
  EXPECT_EQ(parsed.error().message, c.message) << c.source;
  EXPECT_EQ(line_of(c.source, parsed.error().range.start), c.line) << c.source;
  // The tree-only entry fails alike.
  auto tree = parse_module_tree(c.source);
  ASSERT_FALSE(tree.has_value()) << c.source;
  EXPECT_EQ(tree.error().message, parsed.error().message) << c.source;
  // Compares both ends of the range, whereas the table pins just the line of its start.
  EXPECT_EQ(tree.error().range, parsed.error().range) << c.source;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParserErrors,
    testing::Values(
        ErrorCase{R"py(if x
  pass
)py",
                  "expected ':'", 1},
        ErrorCase{"x = 1\n  y = 2\n", "unexpected indent", 2},
        ErrorCase{R"py(def f():
return 1
)py",
                  "expected an indented block after function definition on line 1", 2},
        ErrorCase{R"py(class C:


pass
)py",
                  "expected an indented block after class definition on line 1", 4},
        ErrorCase{"f() = 1\n", "cannot assign to function call", 1},
        ErrorCase{"del f()\n", "cannot delete function call", 1},
        ErrorCase{"for 1 in x: pass\n", "cannot assign to literal", 1},
        ErrorCase{"(a, b) += 1\n", "'tuple' is an illegal expression for augmented assignment", 1},
        ErrorCase{"a, b: int\n", "only single target (not tuple) can be annotated", 1},
        ErrorCase{"def f(a=1, b): pass\n", "parameter without a default follows parameter with a default", 1},
        ErrorCase{"def f(*): pass\n", "named arguments must follow bare *", 1},
        ErrorCase{"f(a=1, b)\n", "positional argument follows keyword argument", 1},
        ErrorCase{"f(x for x in y, 1)\n", "Generator expression must be parenthesized", 1},
        ErrorCase{"x = 'abc\n", "unterminated string literal (detected at line 1)", 1},
        ErrorCase{"print 'hello'\n", "Missing parentheses in call to 'print'. Did you mean print(...)?", 1},
        ErrorCase{"exec 'code' in ns\n", "Missing parentheses in call to 'exec'. Did you mean exec(...)?", 1},
        ErrorCase{R"py(try:
  pass
except A, B as e:
  pass
)py",
                  "multiple exception types must be parenthesized when using 'as'", 3},
        ErrorCase{R"py(try:
  pass
except A:
  pass
except* B:
  pass
)py",
                  "cannot have both 'except' and 'except*' on the same 'try'", 5},
        ErrorCase{R"py(try:
  pass
x = 1
)py",
                  "expected 'except' or 'finally' block", 3},
        ErrorCase{"x = [1, 2\ny = 3\n", "invalid syntax. Perhaps you forgot a comma?", 1},
        ErrorCase{"d = {'a': 1\n 'b': 2}\n", "invalid syntax. Perhaps you forgot a comma?", 1},
        ErrorCase{"f(a,\n  b.c := 1)\n", "invalid syntax", 2},
        ErrorCase{"f(a,\n  k=)\n", "expected argument value expression", 2}, ErrorCase{"x <> y\n", "invalid syntax", 1},
        ErrorCase{"x = f'{a! r}'\n", "f-string: conversion type must come right after the exclamanation mark", 1},
        ErrorCase{"f(\nx = 1\n", "'(' was never closed", 1},
        ErrorCase{"x = f'{}'\n", "f-string: valid expression required before '}'", 1},
        ErrorCase{"x = 'a' b'c'\n", "cannot mix bytes and nonbytes literals", 1},
        ErrorCase{"a = 1\nb = (1 +\n", "'(' was never closed", 2}));

TEST(Parser, AnErrorAtTheEndNeverLiesInsideACharacter) {
  for (const char* source : {"@\xc2\xb5", "if d\xc3\xa9", "@\xc2\xb5\n", "x = (\xe2\x82\xac"}) {
    std::string_view text(source);
    auto parsed = parse_module(text);
    ASSERT_FALSE(parsed.has_value()) << source;
    // Checks the end as well as the start, since either could be placed by stepping back one byte
    // from the end of the text.
    for (uint32_t offset : {parsed.error().range.start, parsed.error().range.end}) {
      ASSERT_LE(offset, text.size()) << source;
      // An offset may equal the size, where there is no byte to read.
      if (offset < text.size()) {
        // UTF-8 continuation bytes have the top bits 10. In the first source @ is byte 0 and the
        // next character takes bytes 1 and 2, so offset 1 passes and offset 2 would fail.
        EXPECT_NE(static_cast<unsigned char>(text[offset]) & 0xC0, 0x80) << source;
      }
    }
    EXPECT_EQ(line_of(text, parsed.error().range.start), 1u) << source;
  }
}

TEST(Parser, DeepNestingIsAnErrorNotACrash) {
  const size_t n = 100000;
  // Brackets, prefix operators and lambda bodies nest in different ways, so each form must meet a
  // limit of its own or a shared one before the stack runs out.
  for (std::string text : {std::string(n, '(') + std::string(n, ')'), std::string(n, '[') + std::string(n, ']'),
                           std::string(n, '-') + "1", "x = " + std::string(n, '~') + "1",
                           [] {
                             std::string s;
                             for (size_t i = 0; i < 100000; ++i) s += "not ";
                             return s + "x";
                           }(),
                           [] {
                             std::string s;
                             for (size_t i = 0; i < 100000; ++i) s += "lambda: ";
                             return s + "x";
                           }()}) {
    auto parsed = parse_module(text);
    ASSERT_FALSE(parsed.has_value()) << text.substr(0, 20);
    // Either message will do: the test requires a refusal but leaves open which limit is met
    // first.
    EXPECT_TRUE(parsed.error().message == "too many nested parentheses" || parsed.error().message == "too complex")
        << text.substr(0, 20) << ": " << parsed.error().message;
  }
  // Long chains nest the tree as deeply; they are refused before any walker
  // could overflow its stack on them.
  for (std::string_view link : {" + x", ".a", "()", "[0]", " ** 2"}) {
    // Each link wraps what stands before it, or for ** what follows, so the text is flat while the
    // tree gains a level per link.
    std::string text = "x";
    for (size_t i = 0; i < 100000; ++i) text += link;
    auto parsed = parse_module(text);
    ASSERT_FALSE(parsed.has_value()) << link;
    EXPECT_TRUE(parsed.error().message == "too many nested parentheses" || parsed.error().message == "too complex")
        << link << ": " << parsed.error().message;
  }
  std::string elifs = "if a: pass\n";
  // Each elif lies in the orelse of the If before it, so a long ladder is as deep as it is long.
  for (size_t i = 0; i < 100000; ++i) elifs += "elif a: pass\n";
  EXPECT_FALSE(parse_module(elifs).has_value());
  std::string sum = "x";
  for (size_t i = 0; i < 1000; ++i) sum += " + x";
  // Together with the refusals above this brackets the limit: 1000 additions must parse and 100000
  // must not. Lowering a limit too far fails here.
  EXPECT_TRUE(parse_module(sum).has_value());
  // What real code nests stays accepted.
  EXPECT_TRUE(parse_module(std::string(150, '(') + "1" + std::string(150, ')')).has_value());
  EXPECT_TRUE(parse_module(std::string(1000, '-') + "1").has_value());
}

// The flag turns false when a nonlocal stands anywhere inside the definition, however deep: the
// one in m also marks C and deep. A global statement does not count, so after keeps true.
TEST(Parser, KnowsWhichDefinitionsHoldNoNonlocal) {
  const std::string text =
      R"py(def plain():
  x = 1
  def inner():
    return x
def outer():
  x = 1
  def inner():
    nonlocal x
    x = 2
def deep():
  class C:
    def m(self):
      if a:
        for b in c:
          nonlocal y
class K:
  def f(self):
    pass
def after():
  global z
)py";
  auto m = parse_ok(text);
  // The transparent comparator lets contains look up a name without first building a std::string.
  std::map<std::string, bool, std::less<>> none_inside;
  for (const FunctionDef* def : all_of<FunctionDef>(m)) {
    // Two functions are called inner, so the second is filed with an apostrophe. A third of the
    // same name would overwrite that entry, so give new cases other names.
    none_inside[std::string(def->name.text) + (none_inside.contains(def->name.text) ? "'" : "")] =
        def->no_nonlocal_inside;
  }
  for (const ClassDef* def : all_of<ClassDef>(m)) none_inside[std::string(def->name.text)] = def->no_nonlocal_inside;
  const std::map<std::string, bool, std::less<>> expected = {
      {"plain", true}, {"inner", true}, {"outer", false}, {"inner'", false}, {"deep", false},
      {"C", false},    {"m", false},    {"K", true},      {"f", true},       {"after", true}};
  // Comparing whole maps also catches a definition that was missed or listed too often under a new
  // name.
  EXPECT_EQ(none_inside, expected);
}

TEST(ParseExpression, OneExpressionWithBlanksAround) {
  auto e = parse_expression("  list[int] | None\n");
  ASSERT_TRUE(e.has_value()) << e.error().message;
  EXPECT_EQ(e->body->kind, NodeKind::BinOp);
  // The range counts from the start of the kept text, leading blanks included, so it must be cut
  // from e->text and leaves out the blanks on both sides.
  EXPECT_EQ(slice(e->text, e->body->range), "list[int] | None");
  // The whole text must be one expression: trailing words, a statement and empty input are errors.
  EXPECT_FALSE(parse_expression("int x").has_value());
  EXPECT_FALSE(parse_expression("x = 1").has_value());
  EXPECT_FALSE(parse_expression("").has_value());
}

// A name results when the chain of attributes ends in a plain name. A call, a subscript or a
// literal at its root gives nullopt. Parentheses leave no node in the tree, so (a).b reads as a.b.
TEST(DottedName, ChainsOfNamesOnly) {
  struct Case {
    const char* source;
    std::optional<std::string> want;
  } cases[] = {
      {"x", "x"},
      {"os.path.join", "os.path.join"},
      {"(a).b", "a.b"},
      {"a().b", std::nullopt},
      {"a[0].b", std::nullopt},
      {"'s'.join", std::nullopt},
      {"1", std::nullopt},
      {"f()", std::nullopt},
  };
  for (const Case& c : cases) {
    auto e = parse_expression(c.source);
    // Each source must parse, so a nullopt below comes from dotted_name and not from a syntax
    // error.
    ASSERT_TRUE(e.has_value()) << c.source;
    EXPECT_EQ(dotted_name(*e->body), c.want) << c.source;
  }
}

}  // namespace
}  // namespace brevant::python
