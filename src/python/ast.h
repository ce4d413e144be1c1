// The Python syntax tree: node kinds and fields as Python's `ast` module has
// them (field names in snake_case exactly as `ast` spells them), every node
// with the byte range CPython gives it, plus what the checker needs beyond
// `ast` (elif clauses, string parts, f-string debug flags, identifier ranges).
//
// Conventions:
// - Nodes live in the Arena of the ParsedModule that produced them; they are
//   plain structs, never freed one by one. Child lists are `List<T>` (spans
//   of pointers into the arena).
// - Optional children are null pointers; `Dict.keys` holds null for `**x`
//   entries and `Arguments.kw_defaults` null for keyword-only parameters
//   without a default, as in `ast`.
// - `async def`, `async for` and `async with` are the kinds FunctionDef, For
//   and With with `is_async` set; `try ... except*` is Try with `is_star`
//   set. Python's class names (AsyncFunctionDef, TryStar ...) come from
//   `python_class_name`.
// - `elif`: the `orelse` of an If holds exactly one If whose `is_elif` is set
//   (CPython's shape); `else: if` gives an If with `is_elif` clear.
// - Identifiers are views into the source text, or into the arena when NFKC
//   normalisation changed them or they are dotted (`import a . b` gives
//   "a.b"); their range is where they are written.
// - Nodes that `ast` gives no position (Arguments, Comprehension, WithItem,
//   MatchCase) still carry a range here: from their first to their last child.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "support/text_range.h"

namespace brevant::python {

enum class NodeKind : uint8_t {
  // statements
  FunctionDef,
  ClassDef,
  Return,
  Delete,
  Assign,
  TypeAlias,
  AugAssign,
  AnnAssign,
  For,
  While,
  If,
  With,
  Match,
  Raise,
  Try,
  Assert,
  Import,
  ImportFrom,
  Global,
  Nonlocal,
  ExprStmt,
  Pass,
  Break,
  Continue,
  // expressions
  BoolOp,
  NamedExpr,
  BinOp,
  UnaryOp,
  Lambda,
  IfExp,
  Dict,
  Set,
  ListComp,
  SetComp,
  DictComp,
  GeneratorExp,
  Await,
  Yield,
  YieldFrom,
  Compare,
  Call,
  FormattedValue,
  Interpolation,
  JoinedStr,
  TemplateStr,
  Constant,
  Attribute,
  Subscript,
  Starred,
  Name,
  List,
  Tuple,
  Slice,
  // patterns
  MatchValue,
  MatchSingleton,
  MatchSequence,
  MatchMapping,
  MatchClass,
  MatchStar,
  MatchAs,
  MatchOr,
  // type parameters
  TypeVar,
  ParamSpec,
  TypeVarTuple,
  // the rest
  Arguments,
  Arg,
  Keyword,
  Alias,
  WithItem,
  MatchCase,
  Comprehension,
  ExceptHandler,
};

enum class ExprContext : uint8_t { Load, Store, Del };
enum class BoolOperator : uint8_t { And, Or };
enum class Operator : uint8_t {
  Add,
  Sub,
  Mult,
  MatMult,
  Div,
  Mod,
  Pow,
  LShift,
  RShift,
  BitOr,
  BitXor,
  BitAnd,
  FloorDiv,
};
enum class UnaryOperator : uint8_t { Invert, Not, UAdd, USub };
enum class CmpOperator : uint8_t { Eq, NotEq, Lt, LtE, Gt, GtE, Is, IsNot, In, NotIn };

template <class T>
using List = std::span<T* const>;

struct Identifier {
  std::string_view text;
  TextRange range;
};

struct Node {
  NodeKind kind;
  TextRange range;
};

struct Stmt : Node {
  static constexpr bool classof(NodeKind k) { return k <= NodeKind::Continue; }
};
struct Expr : Node {
  static constexpr bool classof(NodeKind k) { return k >= NodeKind::BoolOp && k <= NodeKind::Slice; }
};
struct Pattern : Node {
  static constexpr bool classof(NodeKind k) { return k >= NodeKind::MatchValue && k <= NodeKind::MatchOr; }
};
struct TypeParam : Node {
  static constexpr bool classof(NodeKind k) { return k >= NodeKind::TypeVar && k <= NodeKind::TypeVarTuple; }
};

#define BREVANT_NODE(Name)                          \
  static constexpr NodeKind kKind = NodeKind::Name; \
  static constexpr bool classof(NodeKind k) { return k == kKind; }

// ---- pieces without a category ----

struct Arg : Node {
  BREVANT_NODE(Arg)
  Identifier arg;
  Expr* annotation = nullptr;
};

struct Arguments : Node {
  BREVANT_NODE(Arguments)
  List<Arg> posonlyargs;
  List<Arg> args;
  Arg* vararg = nullptr;
  List<Arg> kwonlyargs;
  List<Expr> kw_defaults;  // one per kwonlyarg, null where it has no default
  Arg* kwarg = nullptr;
  List<Expr> defaults;  // for the last len(defaults) of posonlyargs + args
};

struct Keyword : Node {
  BREVANT_NODE(Keyword)
  std::optional<Identifier> arg;  // none for `**value`
  Expr* value = nullptr;
};

struct Alias : Node {
  BREVANT_NODE(Alias)
  Identifier name;  // dotted for `import a.b`; "*" for a star import
  std::optional<Identifier> asname;
};

struct WithItem : Node {
  BREVANT_NODE(WithItem)
  Expr* context_expr = nullptr;
  Expr* optional_vars = nullptr;
};

struct MatchCase : Node {
  BREVANT_NODE(MatchCase)
  Pattern* pattern = nullptr;
  Expr* guard = nullptr;
  List<Stmt> body;
};

struct Comprehension : Node {
  BREVANT_NODE(Comprehension)
  Expr* target = nullptr;
  Expr* iter = nullptr;
  List<Expr> ifs;
  bool is_async = false;
};

struct ExceptHandler : Node {
  BREVANT_NODE(ExceptHandler)
  Expr* type = nullptr;
  std::optional<Identifier> name;
  List<Stmt> body;
};

// ---- type parameters ----

struct TypeVar : TypeParam {
  BREVANT_NODE(TypeVar)
  Identifier name;
  Expr* bound = nullptr;
  Expr* default_value = nullptr;
};
struct ParamSpec : TypeParam {
  BREVANT_NODE(ParamSpec)
  Identifier name;
  Expr* default_value = nullptr;
};
struct TypeVarTuple : TypeParam {
  BREVANT_NODE(TypeVarTuple)
  Identifier name;
  Expr* default_value = nullptr;
};

// ---- statements ----

struct FunctionDef : Stmt {
  BREVANT_NODE(FunctionDef)
  Identifier name;
  Arguments* args = nullptr;
  List<Stmt> body;
  List<Expr> decorator_list;
  Expr* returns = nullptr;
  List<TypeParam> type_params;
  bool is_async = false;
  // Set by the parser when no `nonlocal` statement occurs at any depth of the
  // body, which spares the scope collectors a walk of it; false when unknown.
  bool no_nonlocal_inside = false;
};

struct ClassDef : Stmt {
  BREVANT_NODE(ClassDef)
  Identifier name;
  List<Expr> bases;
  List<Keyword> keywords;
  List<Stmt> body;
  List<Expr> decorator_list;
  List<TypeParam> type_params;
  bool no_nonlocal_inside = false;  // as for FunctionDef
};

struct Return : Stmt {
  BREVANT_NODE(Return)
  Expr* value = nullptr;
};
struct Delete : Stmt {
  BREVANT_NODE(Delete)
  List<Expr> targets;
};
struct Assign : Stmt {
  BREVANT_NODE(Assign)
  List<Expr> targets;
  Expr* value = nullptr;
};
struct TypeAlias : Stmt {
  BREVANT_NODE(TypeAlias)
  Expr* name = nullptr;  // a Name in Store context
  List<TypeParam> type_params;
  Expr* value = nullptr;
};
struct AugAssign : Stmt {
  BREVANT_NODE(AugAssign)
  Expr* target = nullptr;
  Operator op = Operator::Add;
  Expr* value = nullptr;
};
struct AnnAssign : Stmt {
  BREVANT_NODE(AnnAssign)
  Expr* target = nullptr;
  Expr* annotation = nullptr;
  Expr* value = nullptr;
  bool simple = false;  // a plain name target without parentheses
};
struct For : Stmt {
  BREVANT_NODE(For)
  Expr* target = nullptr;
  Expr* iter = nullptr;
  List<Stmt> body;
  List<Stmt> orelse;
  bool is_async = false;
};
struct While : Stmt {
  BREVANT_NODE(While)
  Expr* test = nullptr;
  List<Stmt> body;
  List<Stmt> orelse;
};
struct If : Stmt {
  BREVANT_NODE(If)
  Expr* test = nullptr;
  List<Stmt> body;
  List<Stmt> orelse;
  bool is_elif = false;  // this If is an `elif` clause of the If whose orelse holds it
};
struct With : Stmt {
  BREVANT_NODE(With)
  List<WithItem> items;
  List<Stmt> body;
  bool is_async = false;
};
struct Match : Stmt {
  BREVANT_NODE(Match)
  Expr* subject = nullptr;
  List<MatchCase> cases;
};
struct Raise : Stmt {
  BREVANT_NODE(Raise)
  Expr* exc = nullptr;
  Expr* cause = nullptr;
};
struct Try : Stmt {
  BREVANT_NODE(Try)
  List<Stmt> body;
  List<ExceptHandler> handlers;
  List<Stmt> orelse;
  List<Stmt> finalbody;
  bool is_star = false;  // except*
};
struct Assert : Stmt {
  BREVANT_NODE(Assert)
  Expr* test = nullptr;
  Expr* msg = nullptr;
};
struct Import : Stmt {
  BREVANT_NODE(Import)
  List<Alias> names;
};
struct ImportFrom : Stmt {
  BREVANT_NODE(ImportFrom)
  std::optional<Identifier> module;  // dotted; none for `from . import x`
  List<Alias> names;
  uint32_t level = 0;  // number of leading dots
};
struct Global : Stmt {
  BREVANT_NODE(Global)
  std::span<const Identifier> names;
};
struct Nonlocal : Stmt {
  BREVANT_NODE(Nonlocal)
  std::span<const Identifier> names;
};
// Python's `Expr` statement: an expression on its own line.
struct ExprStmt : Stmt {
  BREVANT_NODE(ExprStmt)
  Expr* value = nullptr;
};
struct Pass : Stmt {
  BREVANT_NODE(Pass)
};
struct Break : Stmt {
  BREVANT_NODE(Break)
};
struct Continue : Stmt {
  BREVANT_NODE(Continue)
};

// ---- expressions ----

struct BoolOp : Expr {
  BREVANT_NODE(BoolOp)
  BoolOperator op = BoolOperator::And;
  List<Expr> values;
};
struct NamedExpr : Expr {
  BREVANT_NODE(NamedExpr)
  Expr* target = nullptr;
  Expr* value = nullptr;
};
struct BinOp : Expr {
  BREVANT_NODE(BinOp)
  Expr* left = nullptr;
  Operator op = Operator::Add;
  Expr* right = nullptr;
};
struct UnaryOp : Expr {
  BREVANT_NODE(UnaryOp)
  UnaryOperator op = UnaryOperator::Not;
  Expr* operand = nullptr;
};
struct Lambda : Expr {
  BREVANT_NODE(Lambda)
  Arguments* args = nullptr;
  Expr* body = nullptr;
};
struct IfExp : Expr {
  BREVANT_NODE(IfExp)
  Expr* test = nullptr;
  Expr* body = nullptr;
  Expr* orelse = nullptr;
};
struct Dict : Expr {
  BREVANT_NODE(Dict)
  List<Expr> keys;  // null for a `**value` entry
  List<Expr> values;
};
struct Set : Expr {
  BREVANT_NODE(Set)
  List<Expr> elts;
};
struct ListComp : Expr {
  BREVANT_NODE(ListComp)
  Expr* elt = nullptr;
  List<Comprehension> generators;
};
struct SetComp : Expr {
  BREVANT_NODE(SetComp)
  Expr* elt = nullptr;
  List<Comprehension> generators;
};
struct DictComp : Expr {
  BREVANT_NODE(DictComp)
  Expr* key = nullptr;
  Expr* value = nullptr;
  List<Comprehension> generators;
};
struct GeneratorExp : Expr {
  BREVANT_NODE(GeneratorExp)
  Expr* elt = nullptr;
  List<Comprehension> generators;
  // False when the expression borrows the parentheses of a call whose sole
  // argument it is: `f(x for x in y)` (its range then spans the call's parentheses).
  bool parenthesized = true;
};
struct Await : Expr {
  BREVANT_NODE(Await)
  Expr* value = nullptr;
};
struct Yield : Expr {
  BREVANT_NODE(Yield)
  Expr* value = nullptr;
};
struct YieldFrom : Expr {
  BREVANT_NODE(YieldFrom)
  Expr* value = nullptr;
};
struct Compare : Expr {
  BREVANT_NODE(Compare)
  Expr* left = nullptr;
  std::span<const CmpOperator> ops;
  List<Expr> comparators;
};
struct Call : Expr {
  BREVANT_NODE(Call)
  Expr* func = nullptr;
  List<Expr> args;
  List<Keyword> keywords;
};
// One replacement field of an f-string. `conversion` is -1 or the character
// code of s, r or a, as in `ast`.
struct FormattedValue : Expr {
  BREVANT_NODE(FormattedValue)
  Expr* value = nullptr;
  int conversion = -1;
  Expr* format_spec = nullptr;  // a JoinedStr
  bool debug = false;           // written with `=`: f"{x=}"
};
// One replacement field of a t-string; `str` is the expression's source text.
struct Interpolation : Expr {
  BREVANT_NODE(Interpolation)
  Expr* value = nullptr;
  std::string_view str;
  int conversion = -1;
  Expr* format_spec = nullptr;
  bool debug = false;
};

enum class StringPartKind : uint8_t { String, Bytes, FString, TString };

// One literal of an implicit concatenation ("a" 'b' f"c"). `value` is the
// decoded text of a String or Bytes part; empty for f- and t-string parts.
struct StringPart {
  TextRange range;
  StringPartKind kind = StringPartKind::String;
  std::string_view value;
};

struct JoinedStr : Expr {
  BREVANT_NODE(JoinedStr)
  List<Expr> values;                  // Constant (str) and FormattedValue, merged as CPython merges them
  std::span<const StringPart> parts;  // empty for a format spec
};
struct TemplateStr : Expr {
  BREVANT_NODE(TemplateStr)
  List<Expr> values;  // Constant (str) and Interpolation
  std::span<const StringPart> parts;
};

enum class ConstantKind : uint8_t { None, True, False, Ellipsis, Str, Bytes, Int, Float, Complex };

struct ConstantValue {
  ConstantKind kind = ConstantKind::None;
  // Str: the decoded text (UTF-8; WTF-8 for lone surrogates). Bytes: the
  // bytes. Int: exact decimal digits, no sign, no leading zeros.
  std::string_view text;
  double number = 0;  // Float: the value; Complex: the imaginary part
};

struct Constant : Expr {
  BREVANT_NODE(Constant)
  ConstantValue value;
  std::span<const StringPart> parts;  // for strings and bytes: every literal written
  bool u_prefix = false;              // Python's `kind == "u"`
};
struct Attribute : Expr {
  BREVANT_NODE(Attribute)
  Expr* value = nullptr;
  Identifier attr;
  ExprContext ctx = ExprContext::Load;
};
struct Subscript : Expr {
  BREVANT_NODE(Subscript)
  Expr* value = nullptr;
  Expr* slice = nullptr;
  ExprContext ctx = ExprContext::Load;
};
struct Starred : Expr {
  BREVANT_NODE(Starred)
  Expr* value = nullptr;
  ExprContext ctx = ExprContext::Load;
};
struct Name : Expr {
  BREVANT_NODE(Name)
  std::string_view id;  // normalised; the node's range is where it is written
  ExprContext ctx = ExprContext::Load;
};
struct ListExpr : Expr {
  BREVANT_NODE(List)
  List<Expr> elts;
  ExprContext ctx = ExprContext::Load;
};
struct Tuple : Expr {
  BREVANT_NODE(Tuple)
  List<Expr> elts;
  ExprContext ctx = ExprContext::Load;
  bool parenthesized = false;  // its range includes its own parentheses
};
struct Slice : Expr {
  BREVANT_NODE(Slice)
  Expr* lower = nullptr;
  Expr* upper = nullptr;
  Expr* step = nullptr;
};

// ---- patterns ----

struct MatchValue : Pattern {
  BREVANT_NODE(MatchValue)
  Expr* value = nullptr;
};
struct MatchSingleton : Pattern {
  BREVANT_NODE(MatchSingleton)
  ConstantKind value = ConstantKind::None;  // None, True or False
};
struct MatchSequence : Pattern {
  BREVANT_NODE(MatchSequence)
  List<Pattern> patterns;
};
struct MatchMapping : Pattern {
  BREVANT_NODE(MatchMapping)
  List<Expr> keys;
  List<Pattern> patterns;
  std::optional<Identifier> rest;
};
struct MatchClass : Pattern {
  BREVANT_NODE(MatchClass)
  Expr* cls = nullptr;
  List<Pattern> patterns;
  std::span<const Identifier> kwd_attrs;
  List<Pattern> kwd_patterns;
};
struct MatchStar : Pattern {
  BREVANT_NODE(MatchStar)
  std::optional<Identifier> name;  // none for `*_`
};
struct MatchAs : Pattern {
  BREVANT_NODE(MatchAs)
  Pattern* pattern = nullptr;
  std::optional<Identifier> name;  // none for `_`
};
struct MatchOr : Pattern {
  BREVANT_NODE(MatchOr)
  List<Pattern> patterns;
};

#undef BREVANT_NODE

// ---- downcasts ----

template <class T>
bool isa(const Node* node) {
  return node != nullptr && T::classof(node->kind);
}
template <class T>
bool isa(const Node& node) {
  return T::classof(node.kind);
}
template <class T>
const T* dyn_cast(const Node* node) {
  return isa<T>(node) ? static_cast<const T*>(node) : nullptr;
}
template <class T>
T* dyn_cast(Node* node) {
  return isa<T>(node) ? static_cast<T*>(node) : nullptr;
}
template <class T>
const T& cast(const Node& node) {
  return static_cast<const T&>(node);
}
template <class T>
const T* cast(const Node* node) {
  return static_cast<const T*>(node);
}

// Python's class name of a node: "AsyncFunctionDef" for an async FunctionDef,
// "TryStar" for an except* Try, "Expr" for ExprStmt, "arguments", "arg" ...
std::string_view python_class_name(const Node& node);

// The dotted spelling of a chain of attribute accesses on a name: `a.b.c`
// gives "a.b.c"; anything whose innermost value is not a name gives none.
std::optional<std::string> dotted_name(const Expr& expr);

}  // namespace brevant::python
