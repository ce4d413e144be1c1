// The recursive-descent parser's internals, shared by the parser_*.cpp files.
#pragma once
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "python/arena.h"
#include "python/ast.h"
#include "python/literals.h"
#include "python/parser.h"
#include "python/parser_token.h"
#include "python/token.h"

namespace brevant::python::detail {

// Deep enough for any real source, shallow enough that even a sanitizer
// build's frames stay far from the end of a worker thread's stack. It bounds
// the parser's recursion and the depth of every tree it builds, so walkers
// that recurse over the tree are safe too.
inline constexpr int kMaxDepth = 3000;

// Thrown inside the parser only; parse_module turns it into its result.
struct ParseFailure {
  SyntaxError error;
};

// Lists under construction live in vectors that the parser reuses (one per
// list open at a time), so that building a list costs no allocation; the
// finished list is copied once into the arena.
template <class T>
struct ScratchPool {
  std::vector<std::unique_ptr<std::vector<T>>> lists;  // each list apart: growing the pool moves none in use
  size_t used = 0;
};
template <class T>
class Scratch;

class Parser {
 public:
  // `significant` is the tokenizer's parser-token list of the same text.
  Parser(std::string_view text, const std::vector<Token>& tokens, std::span<const PTok> significant,
         std::optional<SyntaxError> token_error, Arena& arena, bool python313 = false);

  List<Stmt> parse_file();
  Expr* parse_eval();

 private:
  friend struct DepthGuard;
  template <class T>
  friend class Scratch;
  // ---- tokens ----
  [[gnu::always_inline]] const PTok& tok(size_t ahead = 0) {
    size_t i = pos_ + ahead;
    return i < toks_.size() ? toks_[i] : past_end();
  }
  [[gnu::cold]] const PTok& past_end();
  const PTok& prev() const { return toks_[pos_ - 1]; }
  // Token ranges lie within the text (the tokenizer clamps them).
  std::string_view text_of(const PTok& t) const { return {text_.data() + t.range.start, t.range.length()}; }
  // Only operators carry an Op and only names a Kw, so one compare tells both (never asked for None).
  [[gnu::always_inline]] bool at_op(Op op, size_t ahead = 0) { return tok(ahead).op == op; }
  [[gnu::always_inline]] bool at_kw(Kw kw, size_t ahead = 0) { return tok(ahead).kw == kw; }
  [[gnu::always_inline]] bool at_kind(TokenKind k, size_t ahead = 0) { return tok(ahead).kind == k; }
  [[gnu::always_inline]] bool at_name(size_t ahead = 0) {  // an identifier (soft keywords included)
    const PTok& t = tok(ahead);
    return t.kind == TokenKind::Name && (t.kw == Kw::None || t.kw >= Kw::Match);
  }
  [[gnu::always_inline]] bool accept_op(Op op) {
    if (!at_op(op)) return false;
    ++pos_;
    return true;
  }
  [[gnu::always_inline]] bool accept_kw(Kw kw) {
    if (!at_kw(kw)) return false;
    ++pos_;
    return true;
  }
  void expect_op(Op op);
  void expect_kw(Kw kw);
  Identifier expect_name();
  Identifier identifier(const PTok& t);
  size_t mark() const { return pos_; }
  [[gnu::always_inline]] TextRange range_from(size_t start) const {
    if (pos_ <= start) return {toks_[start].range.start, toks_[start].range.start};
    return {toks_[start].range.start, toks_[pos_ - 1].range.end};
  }
  // End of the last token consumed that is not a line break, indent or dedent:
  // where CPython ends a compound statement (a trailing ";" included).
  uint32_t last_end() const;
  TextRange last_token_range() const { return pos_ > 0 ? toks_[pos_ - 1].range : TextRange{}; }
  uint32_t line_of(uint32_t offset) const;

  template <class T>
  T* node(size_t start) {
    T* n = arena_.make<T>();
    n->kind = T::kKind;
    n->range = range_from(start);
    return n;
  }
  template <class T>
  T* node_at(TextRange range) {
    T* n = arena_.make<T>();
    n->kind = T::kKind;
    n->range = range;
    return n;
  }
  template <class T>
  List<T> list(const std::vector<T*>& items) {
    return arena_.copy_span<T*>(std::span<T* const>(items.data(), items.size()));
  }
  template <class T>
  List<T> list(const Scratch<T*>& items) {
    return arena_.copy_span<T*>(items.span());
  }
  template <class T>
  ScratchPool<T>& scratch_pool() {
    return std::get<ScratchPool<T>>(scratch_);
  }

  // ---- errors ----
  [[noreturn]] void fail(std::string message, TextRange range);
  [[noreturn]] void fail_here(std::string message = "invalid syntax");
  [[noreturn]] void fail_expected(std::string_view what);
  [[noreturn]] void fail_indent(std::string_view what, uint32_t line_offset);
  void set_context(Expr* target, ExprContext ctx, std::string_view verb);
  static std::string_view describe(const Expr* e);
  // Inside brackets, an expression followed directly by another one: CPython's
  // "Perhaps you forgot a comma?" placed at the first of them.
  void missing_comma(const Expr* last);
  int32_t level_at(size_t index) const;

  // ---- statements (parser_stmt.cpp) ----
  List<Stmt> statements_until_dedent();
  void statement(Scratch<Stmt*>& out);
  void simple_statements(Scratch<Stmt*>& out);
  Stmt* simple_statement();
  Stmt* expression_statement();
  Stmt* import_statement();
  Stmt* from_import_statement();
  List<Stmt> block(std::string_view what, uint32_t header_start);
  List<Stmt> else_block();
  Stmt* if_statement(bool is_elif);
  Stmt* while_statement();
  template <class Loop>
  Loop* loop_body(size_t start, uint32_t header, std::string_view what);
  Stmt* for_statement(size_t start, bool is_async);
  Stmt* with_statement(size_t start, bool is_async);
  Stmt* try_statement();
  Stmt* function_def(size_t start, List<Expr> decorators, bool is_async);
  Stmt* class_def(size_t start, List<Expr> decorators);
  Stmt* decorated();
  Stmt* match_statement();
  Stmt* type_alias();
  bool looks_like_match();
  List<TypeParam> type_params();
  void with_items(bool parenthesized, Scratch<WithItem*>& items);

  // ---- expressions (parser_expr.cpp) ----
  Expr* star_expressions();  // a, *b, c  (tuple when a comma appears)
  Expr* star_expression();
  Expr* star_named_expression();
  Expr* starred_bitwise_or();
  Expr* named_expression();
  Expr* expression();
  Expr* disjunction();
  Expr* bitwise_or();
  // The levels below take the expression's first primary when the caller has
  // already parsed it (`first`, which began at token `start`); with nullptr
  // they parse from the current token.
  Expr* disjunction(Expr* first, size_t start);
  Expr* conjunction(Expr* first, size_t start);
  Expr* inversion(Expr* first, size_t start);
  Expr* comparison(Expr* first, size_t start);
  Expr* bitwise_or(Expr* first, size_t start);
  Expr* bitwise_xor(Expr* first, size_t start);
  Expr* bitwise_and(Expr* first, size_t start);
  Expr* shift_expr(Expr* first, size_t start);
  Expr* sum(Expr* first, size_t start);
  Expr* term(Expr* first, size_t start);
  Expr* factor(Expr* first, size_t start);
  Expr* power(Expr* first, size_t start);
  Expr* await_primary(Expr* first, size_t start);
  Expr* primary();
  Expr* atom();
  Expr* paren_atom();
  Expr* list_atom();
  Expr* brace_atom();
  Expr* slices();
  Expr* slice_item();
  Expr* yield_expression();
  Expr* lambda();
  Expr* number(const PTok& t);
  Expr* star_targets();  // for-loop / with / comprehension targets (Store set)
  Expr* star_target();
  List<Comprehension> comprehension_clauses();
  bool at_comprehension() { return at_kw(Kw::For) || (at_kw(Kw::Async) && at_kw(Kw::For, 1)); }
  bool starts_expression(size_t ahead = 0);

  // ---- arguments and parameters (parser_args.cpp) ----
  Expr* call(Expr* func, size_t start);
  void call_arguments(Scratch<Expr*>& args, Scratch<Keyword*>& keywords, Op close);
  Arguments* parameters(Op close, bool annotations);
  Arg* parameter(bool annotations, bool star_annotation);

  // ---- strings (parser_string.cpp) ----
  // The values of one JoinedStr being built: adjacent literal text is merged
  // into one Constant whose range runs from its first piece to its last.
  struct Pieces {
    std::vector<Expr*> values;
    std::string text;
    TextRange range{};
    bool active = false;
  };
  Expr* strings();
  std::string_view string_value(const PTok& t, const StringDelimiters& delims);
  void fstring(Pieces& pieces, bool tstring);
  void replacement_field(Pieces& pieces, bool tstring, bool raw);
  Expr* format_spec(bool tstring, bool raw);
  void add_literal(Pieces& pieces, std::string_view text, TextRange range);
  void flush(Pieces& pieces);

  // ---- patterns (parser_pattern.cpp) ----
  Pattern* patterns();
  Pattern* pattern();
  Pattern* or_pattern();
  Pattern* closed_pattern();
  Pattern* sequence_pattern(Op close);
  Pattern* mapping_pattern();
  Pattern* class_pattern(Expr* cls, size_t start);
  Expr* value_pattern_expr();
  Expr* name_or_attr(Identifier first, size_t start);  // CPython's name_or_attr rule
  Expr* signed_number();
  Identifier capture_name();

  // Source text between two offsets with any comments left out, as CPython
  // keeps the text of an f-string's `=` debug field.
  std::string_view text_without_comments(uint32_t start, uint32_t end);

  std::string_view text_;
  const std::vector<Token>& all_tokens_;
  std::span<const PTok> toks_;
  std::optional<SyntaxError> token_error_;
  Arena& arena_;
  size_t pos_ = 0;
  int depth_ = 0;
  bool python313_ = false;
  size_t nonlocal_statements_ = 0;  // parsed so far: tells a def whose body holds none
  std::tuple<ScratchPool<Expr*>, ScratchPool<Stmt*>, ScratchPool<Keyword*>, ScratchPool<Arg*>, ScratchPool<Alias*>,
             ScratchPool<WithItem*>, ScratchPool<ExceptHandler*>, ScratchPool<Comprehension*>, ScratchPool<CmpOperator>>
      scratch_;
  // Like ast.parse, no check needs the enclosing scope: 'return' outside a
  // function, `await` outside async code and the like are the compiler's.
};

// A list under construction; at most one Scratch of a type is filled at a
// time per nesting level, and they are released in reverse order of creation
// (as locals are), which lets the pool hand them out as a stack.
template <class T>
class Scratch {
 public:
  explicit Scratch(Parser& parser) : pool_(parser.scratch_pool<T>()) {
    if (pool_.used == pool_.lists.size()) pool_.lists.push_back(std::make_unique<std::vector<T>>());
    items_ = pool_.lists[pool_.used++].get();
  }
  Scratch(Parser& parser, T first) : Scratch(parser) { items_->push_back(first); }
  ~Scratch() {
    items_->clear();
    --pool_.used;
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  void push_back(T item) { items_->push_back(item); }
  void pop_back() { items_->pop_back(); }
  void clear() { items_->clear(); }
  T& back() const { return items_->back(); }
  T& operator[](size_t i) const { return (*items_)[i]; }
  size_t size() const { return items_->size(); }
  bool empty() const { return items_->empty(); }
  auto begin() const { return items_->begin(); }
  auto end() const { return items_->end(); }
  std::span<const T> span() const { return {items_->data(), items_->size()}; }

 private:
  ScratchPool<T>& pool_;
  std::vector<T>* items_;
};

// One level of nesting: of brackets and lambdas ("too many nested
// parentheses"), or of operator chains and elif clauses ("too complex").
struct DepthGuard {
  explicit DepthGuard(Parser& p, bool brackets = false) : parser(p) {
    if (++parser.depth_ > kMaxDepth) [[unlikely]]
      too_deep(brackets);
  }
  ~DepthGuard() { parser.depth_ -= levels; }
  // Adds a level for one more link of a chain built in a loop (a.b.c, x + y + z).
  void add() {
    ++levels;
    if (++parser.depth_ > kMaxDepth) [[unlikely]]
      too_deep(false);
  }
  [[noreturn, gnu::cold]] void too_deep(bool brackets);
  Parser& parser;
  int levels = 1;
};

uint32_t line_at(std::string_view text, uint32_t offset);
SyntaxError prefer_token_error(std::string_view text, SyntaxError parser_error,
                               const std::optional<SyntaxError>& token_error);

}  // namespace brevant::python::detail
