// Parsing Python source into the syntax tree of ast.h, and the token list.
#pragma once
#include <expected>
#include <memory>
#include <string_view>
#include <vector>

#include "python/arena.h"
#include "python/ast.h"
#include "python/token.h"

namespace brevant::python {

// One parsed file. It refers to the text it was parsed from (identifiers and
// undecoded strings are views into it): the caller keeps that text alive and
// unchanged for as long as the module is used. Movable, not copyable.
struct ParsedModule {
  std::string_view text;
  std::unique_ptr<Arena> arena;
  std::vector<Token> tokens;  // every token in text order, comments and non-logical newlines included
  List<Stmt> body;
};

// A parsed expression (the text of a string annotation); same ownership rules.
struct ParsedExpression {
  std::string_view text;
  std::unique_ptr<Arena> arena;
  std::vector<Token> tokens;
  Expr* body = nullptr;
};

// The whole module, or the first syntax error (CPython's wording where it
// has one, and the byte range where CPython places it).
std::expected<ParsedModule, SyntaxError> parse_module(std::string_view text);

// The same tree or error, for callers that read the tree alone: the token
// list keeps only the comments. Lexing skips storing the rest, a token per
// few bytes of source.
std::expected<ParsedModule, SyntaxError> parse_module_tree(std::string_view text);

// The grammar accepted. Python 3.14 is the default; 3.13 refuses what 3.14
// added (`except A, B:` without parentheses, t-strings), which lets our tree
// be compared with a 3.13 interpreter's on any file, Python 2 sources included.
enum class Grammar : uint8_t { Python314, Python313 };
std::expected<ParsedModule, SyntaxError> parse_module(std::string_view text, Grammar grammar);

// One expression as `eval` mode parses it: surrounding blanks and line
// breaks are allowed, anything after the expression is an error.
std::expected<ParsedExpression, SyntaxError> parse_expression(std::string_view text);

}  // namespace brevant::python
