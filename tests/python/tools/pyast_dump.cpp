// pyast-dump: prints our syntax tree of each file as one JSON line in the form
// that pyast_oracle.py prints for CPython's, so pyast_compare.py can diff them.
// With --py313 it parses the grammar of Python 3.13, the oracle's, so that
// what 3.14 added does not count as a difference. With --check it instead verifies the range invariants of tree and
// tokens (tokens increasing and inside the text, parents enclosing children, no node boundary inside a token) and
// prints one line per file that breaks them.
#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "python/literals.h"
#include "python/parser.h"
#include "python/tokenizer.h"
#include "python/walker.h"
#include "support/source_text.h"

using namespace brevant;
using namespace brevant::python;

namespace {

// Parses each file named on the command line and either prints its syntax tree and comments as
// JSON or checks the ranges of its nodes and tokens. main reads the bytes, drops a byte order
// mark, rejects text that is not UTF-8 and may convert it by its declared encoding before parsing.
// Dumper then walks the tree and appends to a shared Json buffer, while Checker walks it through
// the Visitor interface and keeps the first problem. The global g_recoded must be set for the
// current file before dumping, because node offsets are mapped through it.
uint64_t line_of(std::string_view text, uint32_t offset) {
  return brevant::support::line_column(brevant::support::line_starts(text), text, offset).line;
}

// Strict check: besides the byte pattern it refuses truncated sequences, overlong forms,
// surrogates and values above U+10FFFF. Empty text is valid.
bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = s[i];
    // The high bits of the lead byte give the sequence length. A stray continuation byte or a lead
    // byte of 0xF8 and above matches no pattern and yields 0, which fails below.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    uint32_t cp = n == 1 ? c : n == 2 ? c & 0x1f : n == 3 ? c & 0x0f : c & 0x07;
    for (size_t k = 1; k < n; ++k) {
      unsigned char d = s[i + k];
      if ((d & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3f);
    }
    // Each length has a smallest value it may encode. C0 80 decodes to 0, which is below 0x80 and
    // so overlong; F4 90 80 80 decodes to 0x110000 and is too large.
    if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10ffff))) return false;
    // ED A0 80 has a well-formed byte pattern but decodes to U+D800, a surrogate, which UTF-8 does
    // not allow.
    if (cp >= 0xd800 && cp <= 0xdfff) return false;
    i += n;
  }
  return true;
}

// CPython decodes a file by its coding declaration. For a file that is valid
// UTF-8 yet declares another encoding, parse the text CPython sees, and map
// offsets back as the oracle computes them: the raw line start plus the
// column in the decoded line's UTF-8.
struct Recoded {
  std::string text;
  // Line starts of the file's bytes and of the converted text. Entry k of both lists describes the
  // same line, which recode ensures by refusing unequal counts.
  std::vector<uint32_t> raw_starts;
  std::vector<uint32_t> text_starts;
  // Finds the last line start not beyond the offset and moves the column over to the raw line.
  // With raw starts 0 and 10 and text starts 0 and 12, offset 15 is column 3 of the second line
  // and maps to 13.
  uint32_t map(uint32_t offset) const {
    // Both lists begin with 0, so the iterator is past the first entry and subtracting 1 cannot
    // underflow.
    auto it = std::upper_bound(text_starts.begin(), text_starts.end(), offset);
    size_t line = static_cast<size_t>(it - text_starts.begin()) - 1;
    return raw_starts[line] + (offset - text_starts[line]);
  }
};

std::vector<uint32_t> starts_of(std::string_view s) {
  std::vector<uint32_t> starts{0};
  for (uint32_t i = 0; i < s.size(); ++i) {
    // Steps onto the "\n" of a "\r\n" pair so that the pair adds one start. "a\r\nb\rc" gives 0, 3
    // and 5.
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
    if (s[i] == '\n' || s[i] == '\r') starts.push_back(i + 1);
  }
  return starts;
}

// Returns the name in lower case, or an empty string if no declaration is found. A blank line lets
// the search go on, while a line with code before any declaration ends it.
std::string declared_encoding(std::string_view text) {
  for (int line = 0; line < 2 && !text.empty(); ++line) {
    size_t end = text.find_first_of("\r\n");
    std::string_view l = text.substr(0, end);
    size_t i = l.find_first_not_of(" \t\f");
    if (i == std::string_view::npos || l[i] != '#') {
      if (i != std::string_view::npos) return {};
    } else if (size_t c = l.find("coding", i);
               c != std::string_view::npos && c + 6 < l.size() && (l[c + 6] == ':' || l[c + 6] == '=')) {
      size_t b = l.find_first_not_of(" \t", c + 7);
      std::string name;
      // If nothing but blanks follows the sign, b is npos, the loop does not run and the name
      // stays empty.
      while (b < l.size() && (isalnum(static_cast<unsigned char>(l[b])) || l[b] == '-' || l[b] == '_' || l[b] == '.')) {
        name += static_cast<char>(tolower(static_cast<unsigned char>(l[b++])));
      }
      return name;
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return {};
}

// Returns nothing whenever the text should be parsed as it stands: pure ASCII, no declaration or a
// UTF-8 one, an encoding iconv does not know, a failed conversion, or line counts that differ.
std::optional<Recoded> recode(std::string_view text) {
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return {};
  std::string name = declared_encoding(text);
  // Python treats the two characters alike in encoding names, so "latin_1" and "latin-1" meet in
  // one spelling before the comparisons below.
  std::replace(name.begin(), name.end(), '_', '-');
  if (name.empty() || name.starts_with("utf-8") || name == "utf8") return {};
  if (name == "latin-1" || name == "latin1" || name == "l1") name = "ISO-8859-1";
  iconv_t cd = iconv_open("UTF-8", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  Recoded r;
  // Four bytes is the longest UTF-8 form of a character, so single-byte encodings fit. If another
  // encoding needed more room, iconv would fail and the file would be parsed unconverted.
  r.text.resize(text.size() * 4 + 4);
  // iconv takes a non-const pointer for its input but does not write through it.
  char* in = const_cast<char*>(text.data());
  size_t in_left = text.size();
  char* out = r.text.data();
  size_t out_left = r.text.size();
  size_t rc = iconv(cd, &in, &in_left, &out, &out_left);
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1)) return {};
  // iconv has reduced out_left by what it wrote. The two bytes C3 A9 read as Latin-1 become four
  // bytes: the buffer was 12, 8 are left, and 4 remain as text.
  r.text.resize(r.text.size() - out_left);
  r.raw_starts = starts_of(text);
  r.text_starts = starts_of(r.text);
  // map pairs lines by index, so with different counts it could pick the wrong line or read past
  // the end of raw_starts.
  if (r.raw_starts.size() != r.text_starts.size()) return {};
  return r;
}

// Points at the optional local to the current turn of main's loop, so it is valid during that turn
// alone. Null means that offsets are printed unchanged.
const Recoded* g_recoded = nullptr;
uint32_t shown(uint32_t offset) { return g_recoded ? g_recoded->map(offset) : offset; }

// A growing text buffer with just enough JSON knowledge to quote strings and write keys. Braces
// and brackets are appended to out by the callers, who must balance them.
class Json {
 public:
  std::string out;

  // WTF-8 text as a JSON string with every non-ASCII character escaped.
  void str(std::string_view s) {
    out += '"';
    size_t i = 0;
    while (i < s.size()) {
      unsigned char c = s[i];
      uint32_t cp = c;
      size_t n = 1;
      if (c >= 0x80) {
        n = (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
        cp = n == 2 ? c & 0x1f : n == 3 ? c & 0x0f : c & 0x07;
        // The bound on i + k keeps a sequence cut short at the end of the string from reading past
        // it.
        for (size_t k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3f);
      }
      i += n;
      if (cp == '"') {
        out += "\\\"";
      } else if (cp == '\\') {
        out += "\\\\";
      } else if (cp < 0x20 || cp >= 0x7f) {
        if (cp >= 0x10000) {
          uint32_t v = cp - 0x10000;
          // JSON escapes hold 16 bits, so larger values become a surrogate pair. For U+1F600, v is
          // 0xF600, which gives d83d and de00.
          out += fmt::format("\\u{:04x}\\u{:04x}", 0xd800 + (v >> 10), 0xdc00 + (v & 0x3ff));
        } else {
          out += fmt::format("\\u{:04x}", cp);
        }
      } else {
        out += static_cast<char>(cp);
      }
    }
    out += '"';
  }
  // Writes the comma first, so the object must already hold a member. That is why begin starts
  // every node with "_type".
  void key(std::string_view k) {
    out += ", ";
    str(k);
    out += ": ";
  }
};

// Follows Python's repr of an imaginary literal, which drops a zero fraction: 2.0 becomes "2j"
// while 1.5 stays "1.5j".
std::string complex_repr(double imag) {
  std::string s = float_repr(imag);
  if (s.size() > 2 && s.ends_with(".0")) s.resize(s.size() - 2);
  return s + "j";
}

// Turns nodes into JSON objects by recursive descent. Each method appends one complete value, so a
// caller writes a key and then calls the method for its value; begin and end must be paired.
class Dumper {
 public:
  explicit Dumper(Json& j) : j_(j) {}

  // Pass null for positioned when CPython's node has no location, as for arguments, comprehension,
  // withitem, match_case, Module and the operators. The type is then written without a range.
  void begin(std::string_view type, const Node* positioned) {
    j_.out += "{\"_type\": ";
    j_.str(type);
    if (positioned) {
      j_.out += fmt::format(", \"_range\": [{}, {}]", shown(positioned->range.start), shown(positioned->range.end));
    }
  }
  void end() { j_.out += '}'; }
  void null() { j_.out += "null"; }
  // Uses the same wrapped form as integer constants, with the digits as a string.
  void integer(long long v) { j_.out += fmt::format("{{\"int\": \"{}\"}}", v); }
  void ident(const Identifier& id) { j_.str(id.text); }
  void opt_ident(const std::optional<Identifier>& id) {
    if (id) {
      ident(*id);
    } else {
      null();
    }
  }
  void simple(std::string_view type) {
    begin(type, nullptr);
    end();
  }

  // Writes the separator before each element but the first, so an empty list prints as []. The
  // callback must append exactly one value per element.
  template <class T, class F>
  void list_of(std::span<T> items, F each) {
    j_.out += '[';
    bool first = true;
    for (auto& item : items) {
      if (!first) j_.out += ", ";
      first = false;
      each(item);
    }
    j_.out += ']';
  }
  void stmts(List<Stmt> body) {
    list_of(body, [&](const Stmt* s) { stmt(*s); });
  }
  // Passes pointers on, so a null element prints as null, whereas stmts dereferences its elements.
  // CPython has such gaps in Dict keys for ** unpacking and in kw_defaults for a keyword-only
  // parameter without a default.
  void exprs(List<Expr> items) {
    list_of(items, [&](const Expr* e) { expr(e); });
  }
  void ctx(ExprContext c) {
    j_.key("ctx");
    j_.str(c == ExprContext::Load ? "Load" : c == ExprContext::Store ? "Store" : "Del");
  }

  void constant(const ConstantValue& v) {
    switch (v.kind) {
      case ConstantKind::None: j_.out += "{\"const\": \"None\"}"; return;
      case ConstantKind::True: j_.out += "{\"const\": \"True\"}"; return;
      case ConstantKind::False: j_.out += "{\"const\": \"False\"}"; return;
      case ConstantKind::Ellipsis: j_.out += "{\"const\": \"Ellipsis\"}"; return;
      case ConstantKind::Str:
        j_.out += "{\"str\": ";
        j_.str(v.text);
        j_.out += '}';
        return;
      case ConstantKind::Bytes: {
        j_.out += "{\"bytes\": \"";
        // The unsigned type matters: a signed char of 0xff would be formatted as a negative
        // number. The bytes of b"a\n" print as 610a.
        for (unsigned char c : v.text) j_.out += fmt::format("{:02x}", c);
        j_.out += "\"}";
        return;
      }
      case ConstantKind::Int: j_.out += fmt::format("{{\"int\": \"{}\"}}", v.text); return;
      case ConstantKind::Float:
        j_.out += "{\"float\": ";
        j_.str(float_repr(v.number));
        j_.out += '}';
        return;
      case ConstantKind::Complex:
        j_.out += "{\"complex\": ";
        j_.str(complex_repr(v.number));
        j_.out += '}';
        return;
    }
  }

  void type_params(List<TypeParam> params) {
    list_of(params, [&](const TypeParam* p) {
      begin(python_class_name(*p), p);
      if (auto* t = dyn_cast<TypeVar>(p)) {
        j_.key("name");
        ident(t->name);
        j_.key("bound");
        expr(t->bound);
        j_.key("default_value");
        expr(t->default_value);
      } else if (auto* s = dyn_cast<ParamSpec>(p)) {
        j_.key("name");
        ident(s->name);
        j_.key("default_value");
        expr(s->default_value);
      } else {
        // The last alternative is taken for granted, so a new kind of type parameter needs its own
        // branch above.
        auto* v = cast<TypeVarTuple>(p);
        j_.key("name");
        ident(v->name);
        j_.key("default_value");
        expr(v->default_value);
      }
      end();
    });
  }

  void arg(const Arg* a) {
    if (!a) return null();
    begin("arg", a);
    j_.key("arg");
    ident(a->arg);
    j_.key("annotation");
    expr(a->annotation);
    end();
  }
  // Takes a reference because both callers dereference their pointer; a def or lambda without
  // parameters must still have an Arguments node. Absent vararg and kwarg are fine, since arg
  // prints null for them.
  void arguments(const Arguments& a) {
    begin("arguments", nullptr);
    auto args = [&](List<Arg> items) { list_of(items, [&](const Arg* x) { arg(x); }); };
    j_.key("posonlyargs");
    args(a.posonlyargs);
    j_.key("args");
    args(a.args);
    j_.key("vararg");
    arg(a.vararg);
    j_.key("kwonlyargs");
    args(a.kwonlyargs);
    j_.key("kw_defaults");
    exprs(a.kw_defaults);
    j_.key("kwarg");
    arg(a.kwarg);
    j_.key("defaults");
    exprs(a.defaults);
    end();
  }
  void keywords(List<Keyword> items) {
    list_of(items, [&](const Keyword* k) {
      begin("keyword", k);
      j_.key("arg");
      // The name is absent for a ** argument in a call, and null is printed.
      opt_ident(k->arg);
      j_.key("value");
      expr(k->value);
      end();
    });
  }
  void aliases(List<Alias> items) {
    list_of(items, [&](const Alias* a) {
      begin("alias", a);
      j_.key("name");
      ident(a->name);
      j_.key("asname");
      opt_ident(a->asname);
      end();
    });
  }
  void generators(List<Comprehension> items) {
    list_of(items, [&](const Comprehension* c) {
      begin("comprehension", nullptr);
      j_.key("target");
      expr(c->target);
      j_.key("iter");
      expr(c->iter);
      j_.key("ifs");
      exprs(c->ifs);
      j_.key("is_async");
      // CPython stores this flag as the integer 0 or 1, not as a bool, so it is printed as an
      // integer.
      integer(c->is_async ? 1 : 0);
      end();
    });
  }
  void names(std::span<const Identifier> items) {
    list_of(items, [&](const Identifier& id) { ident(id); });
  }

  // begin has written the type and range, so each case adds just the fields. Optional children go
  // straight to expr, which prints null for an absent one.
  void stmt(const Stmt& s) {
    begin(python_class_name(s), &s);
    switch (s.kind) {
      case NodeKind::FunctionDef: {
        auto& f = cast<FunctionDef>(s);
        j_.key("name");
        ident(f.name);
        j_.key("args");
        arguments(*f.args);
        j_.key("body");
        stmts(f.body);
        j_.key("decorator_list");
        exprs(f.decorator_list);
        j_.key("returns");
        expr(f.returns);
        j_.key("type_params");
        type_params(f.type_params);
        break;
      }
      case NodeKind::ClassDef: {
        auto& c = cast<ClassDef>(s);
        j_.key("name");
        ident(c.name);
        j_.key("bases");
        exprs(c.bases);
        j_.key("keywords");
        keywords(c.keywords);
        j_.key("body");
        stmts(c.body);
        j_.key("decorator_list");
        exprs(c.decorator_list);
        j_.key("type_params");
        type_params(c.type_params);
        break;
      }
      case NodeKind::Return:
        j_.key("value");
        expr(cast<Return>(s).value);
        break;
      case NodeKind::Delete:
        j_.key("targets");
        exprs(cast<Delete>(s).targets);
        break;
      case NodeKind::Assign:
        j_.key("targets");
        exprs(cast<Assign>(s).targets);
        j_.key("value");
        expr(cast<Assign>(s).value);
        break;
      case NodeKind::TypeAlias:
        j_.key("name");
        expr(cast<TypeAlias>(s).name);
        j_.key("type_params");
        type_params(cast<TypeAlias>(s).type_params);
        j_.key("value");
        expr(cast<TypeAlias>(s).value);
        break;
      case NodeKind::AugAssign:
        j_.key("target");
        expr(cast<AugAssign>(s).target);
        j_.key("op");
        // An augmented assignment names the plain operator class: += gives Add.
        simple(operator_name(cast<AugAssign>(s).op));
        j_.key("value");
        expr(cast<AugAssign>(s).value);
        break;
      case NodeKind::AnnAssign: {
        auto& a = cast<AnnAssign>(s);
        j_.key("target");
        expr(a.target);
        j_.key("annotation");
        expr(a.annotation);
        j_.key("value");
        expr(a.value);
        j_.key("simple");
        integer(a.simple ? 1 : 0);
        break;
      }
      case NodeKind::For: {
        auto& f = cast<For>(s);
        j_.key("target");
        expr(f.target);
        j_.key("iter");
        expr(f.iter);
        j_.key("body");
        stmts(f.body);
        j_.key("orelse");
        stmts(f.orelse);
        break;
      }
      case NodeKind::While: {
        auto& w = cast<While>(s);
        j_.key("test");
        expr(w.test);
        j_.key("body");
        stmts(w.body);
        j_.key("orelse");
        stmts(w.orelse);
        break;
      }
      case NodeKind::If: {
        auto& i = cast<If>(s);
        j_.key("test");
        expr(i.test);
        j_.key("body");
        stmts(i.body);
        j_.key("orelse");
        stmts(i.orelse);
        break;
      }
      case NodeKind::With: {
        auto& w = cast<With>(s);
        j_.key("items");
        list_of(w.items, [&](const WithItem* item) {
          begin("withitem", nullptr);
          j_.key("context_expr");
          expr(item->context_expr);
          j_.key("optional_vars");
          expr(item->optional_vars);
          end();
        });
        j_.key("body");
        stmts(w.body);
        break;
      }
      case NodeKind::Match: {
        auto& m = cast<Match>(s);
        j_.key("subject");
        expr(m.subject);
        j_.key("cases");
        list_of(m.cases, [&](const MatchCase* c) {
          begin("match_case", nullptr);
          j_.key("pattern");
          // The pattern must be present because pattern dereferences it, while the guard may be
          // null.
          pattern(c->pattern);
          j_.key("guard");
          expr(c->guard);
          j_.key("body");
          stmts(c->body);
          end();
        });
        break;
      }
      case NodeKind::Raise:
        j_.key("exc");
        expr(cast<Raise>(s).exc);
        j_.key("cause");
        expr(cast<Raise>(s).cause);
        break;
      case NodeKind::Try: {
        auto& t = cast<Try>(s);
        j_.key("body");
        stmts(t.body);
        j_.key("handlers");
        list_of(t.handlers, [&](const ExceptHandler* h) {
          begin("ExceptHandler", h);
          j_.key("type");
          expr(h->type);
          j_.key("name");
          opt_ident(h->name);
          j_.key("body");
          stmts(h->body);
          end();
        });
        j_.key("orelse");
        stmts(t.orelse);
        j_.key("finalbody");
        stmts(t.finalbody);
        break;
      }
      case NodeKind::Assert:
        j_.key("test");
        expr(cast<Assert>(s).test);
        j_.key("msg");
        expr(cast<Assert>(s).msg);
        break;
      case NodeKind::Import:
        j_.key("names");
        aliases(cast<Import>(s).names);
        break;
      case NodeKind::ImportFrom:
        j_.key("module");
        opt_ident(cast<ImportFrom>(s).module);
        j_.key("names");
        aliases(cast<ImportFrom>(s).names);
        j_.key("level");
        // Counts the leading dots. In "from . import x" the module is null and the level 1.
        integer(cast<ImportFrom>(s).level);
        break;
      case NodeKind::Global:
        j_.key("names");
        names(cast<Global>(s).names);
        break;
      case NodeKind::Nonlocal:
        j_.key("names");
        names(cast<Nonlocal>(s).names);
        break;
      case NodeKind::ExprStmt:
        j_.key("value");
        expr(cast<ExprStmt>(s).value);
        break;
      // A kind without a case prints its type and range alone, which is all there is for
      // statements without fields, such as pass.
      default: break;
    }
    end();
  }

  static std::string_view operator_name(Operator op) {
    // Indexed by enumerator value, so the names must stay in the order of Operator. The tables for
    // unary and comparison operators further down depend on their enums in the same way.
    static constexpr std::string_view names[] = {"Add",    "Sub",    "Mult",  "MatMult", "Div",    "Mod",     "Pow",
                                                 "LShift", "RShift", "BitOr", "BitXor",  "BitAnd", "FloorDiv"};
    return names[static_cast<int>(op)];
  }

  // Accepts null, so callers need not test optional children such as the value of a bare return.
  void expr(const Expr* e) {
    if (!e) return null();
    begin(python_class_name(*e), e);
    switch (e->kind) {
      case NodeKind::BoolOp:
        j_.key("op");
        simple(cast<BoolOp>(e)->op == BoolOperator::And ? "And" : "Or");
        j_.key("values");
        exprs(cast<BoolOp>(e)->values);
        break;
      case NodeKind::NamedExpr:
        j_.key("target");
        expr(cast<NamedExpr>(e)->target);
        j_.key("value");
        expr(cast<NamedExpr>(e)->value);
        break;
      case NodeKind::BinOp:
        j_.key("left");
        expr(cast<BinOp>(e)->left);
        j_.key("op");
        simple(operator_name(cast<BinOp>(e)->op));
        j_.key("right");
        expr(cast<BinOp>(e)->right);
        break;
      case NodeKind::UnaryOp: {
        static constexpr std::string_view names[] = {"Invert", "Not", "UAdd", "USub"};
        j_.key("op");
        simple(names[static_cast<int>(cast<UnaryOp>(e)->op)]);
        j_.key("operand");
        expr(cast<UnaryOp>(e)->operand);
        break;
      }
      case NodeKind::Lambda:
        j_.key("args");
        arguments(*cast<Lambda>(e)->args);
        j_.key("body");
        expr(cast<Lambda>(e)->body);
        break;
      case NodeKind::IfExp:
        j_.key("test");
        expr(cast<IfExp>(e)->test);
        j_.key("body");
        expr(cast<IfExp>(e)->body);
        j_.key("orelse");
        expr(cast<IfExp>(e)->orelse);
        break;
      case NodeKind::Dict:
        j_.key("keys");
        exprs(cast<Dict>(e)->keys);
        j_.key("values");
        exprs(cast<Dict>(e)->values);
        break;
      case NodeKind::Set:
        j_.key("elts");
        exprs(cast<Set>(e)->elts);
        break;
      case NodeKind::ListComp:
        j_.key("elt");
        expr(cast<ListComp>(e)->elt);
        j_.key("generators");
        generators(cast<ListComp>(e)->generators);
        break;
      case NodeKind::SetComp:
        j_.key("elt");
        expr(cast<SetComp>(e)->elt);
        j_.key("generators");
        generators(cast<SetComp>(e)->generators);
        break;
      case NodeKind::GeneratorExp:
        j_.key("elt");
        expr(cast<GeneratorExp>(e)->elt);
        j_.key("generators");
        generators(cast<GeneratorExp>(e)->generators);
        break;
      case NodeKind::DictComp:
        j_.key("key");
        expr(cast<DictComp>(e)->key);
        j_.key("value");
        expr(cast<DictComp>(e)->value);
        j_.key("generators");
        generators(cast<DictComp>(e)->generators);
        break;
      case NodeKind::Await:
        j_.key("value");
        expr(cast<Await>(e)->value);
        break;
      case NodeKind::Yield:
        j_.key("value");
        expr(cast<Yield>(e)->value);
        break;
      case NodeKind::YieldFrom:
        j_.key("value");
        expr(cast<YieldFrom>(e)->value);
        break;
      case NodeKind::Compare: {
        static constexpr std::string_view names[] = {"Eq",  "NotEq", "Lt",    "LtE", "Gt",
                                                     "GtE", "Is",    "IsNot", "In",  "NotIn"};
        j_.key("left");
        expr(cast<Compare>(e)->left);
        j_.key("ops");
        // ops and comparators run in parallel. For a < b <= c, left is a, ops are Lt and LtE, and
        // comparators are b and c.
        list_of(cast<Compare>(e)->ops, [&](CmpOperator op) { simple(names[static_cast<int>(op)]); });
        j_.key("comparators");
        exprs(cast<Compare>(e)->comparators);
        break;
      }
      case NodeKind::Call:
        j_.key("func");
        expr(cast<Call>(e)->func);
        j_.key("args");
        exprs(cast<Call>(e)->args);
        j_.key("keywords");
        keywords(cast<Call>(e)->keywords);
        break;
      case NodeKind::FormattedValue:
        j_.key("value");
        expr(cast<FormattedValue>(e)->value);
        j_.key("conversion");
        // CPython keeps the conversion as a character code, 114 for !r, and as -1 when there is
        // none.
        integer(cast<FormattedValue>(e)->conversion);
        j_.key("format_spec");
        expr(cast<FormattedValue>(e)->format_spec);
        break;
      case NodeKind::Interpolation:
        j_.key("value");
        expr(cast<Interpolation>(e)->value);
        j_.key("str");
        j_.str(cast<Interpolation>(e)->str);
        j_.key("conversion");
        integer(cast<Interpolation>(e)->conversion);
        j_.key("format_spec");
        expr(cast<Interpolation>(e)->format_spec);
        break;
      case NodeKind::JoinedStr:
        j_.key("values");
        exprs(cast<JoinedStr>(e)->values);
        break;
      case NodeKind::TemplateStr:
        j_.key("values");
        exprs(cast<TemplateStr>(e)->values);
        break;
      case NodeKind::Constant:
        j_.key("value");
        constant(cast<Constant>(e)->value);
        break;
      case NodeKind::Attribute:
        j_.key("value");
        expr(cast<Attribute>(e)->value);
        j_.key("attr");
        ident(cast<Attribute>(e)->attr);
        ctx(cast<Attribute>(e)->ctx);
        break;
      case NodeKind::Subscript:
        j_.key("value");
        expr(cast<Subscript>(e)->value);
        j_.key("slice");
        expr(cast<Subscript>(e)->slice);
        ctx(cast<Subscript>(e)->ctx);
        break;
      case NodeKind::Starred:
        j_.key("value");
        expr(cast<Starred>(e)->value);
        ctx(cast<Starred>(e)->ctx);
        break;
      case NodeKind::Name:
        j_.key("id");
        j_.str(cast<Name>(e)->id);
        ctx(cast<Name>(e)->ctx);
        break;
      case NodeKind::List:
        j_.key("elts");
        // The node class is called ListExpr here because List is the template used for lists of
        // children.
        exprs(cast<ListExpr>(e)->elts);
        ctx(cast<ListExpr>(e)->ctx);
        break;
      case NodeKind::Tuple:
        j_.key("elts");
        exprs(cast<Tuple>(e)->elts);
        ctx(cast<Tuple>(e)->ctx);
        break;
      case NodeKind::Slice:
        // Any of the three parts may be missing and prints as null: a[1:] has a lower bound alone.
        j_.key("lower");
        expr(cast<Slice>(e)->lower);
        j_.key("upper");
        expr(cast<Slice>(e)->upper);
        j_.key("step");
        expr(cast<Slice>(e)->step);
        break;
      default: break;
    }
    end();
  }

  void patterns(List<Pattern> items) {
    list_of(items, [&](const Pattern* p) { pattern(p); });
  }
  // Unlike expr this does not accept null, so a caller with an optional pattern has to test it
  // first, as the MatchAs case does.
  void pattern(const Pattern* p) {
    begin(python_class_name(*p), p);
    switch (p->kind) {
      case NodeKind::MatchValue:
        j_.key("value");
        expr(cast<MatchValue>(p)->value);
        break;
      case NodeKind::MatchSingleton:
        j_.key("value");
        // the oracle prints None as null, True and False as constants
        if (cast<MatchSingleton>(p)->value == ConstantKind::None) {
          null();
        } else {
          // The empty text and the zero are fillers: for True and False constant looks at the kind
          // alone.
          constant(ConstantValue{cast<MatchSingleton>(p)->value, {}, 0});
        }
        break;
      case NodeKind::MatchSequence:
        j_.key("patterns");
        patterns(cast<MatchSequence>(p)->patterns);
        break;
      case NodeKind::MatchMapping:
        j_.key("keys");
        exprs(cast<MatchMapping>(p)->keys);
        j_.key("patterns");
        patterns(cast<MatchMapping>(p)->patterns);
        j_.key("rest");
        opt_ident(cast<MatchMapping>(p)->rest);
        break;
      case NodeKind::MatchClass:
        j_.key("cls");
        expr(cast<MatchClass>(p)->cls);
        j_.key("patterns");
        patterns(cast<MatchClass>(p)->patterns);
        // Attribute names and patterns are parallel lists. For Point(x=0) the first holds x and
        // the second the pattern for 0.
        j_.key("kwd_attrs");
        names(cast<MatchClass>(p)->kwd_attrs);
        j_.key("kwd_patterns");
        patterns(cast<MatchClass>(p)->kwd_patterns);
        break;
      case NodeKind::MatchStar:
        j_.key("name");
        opt_ident(cast<MatchStar>(p)->name);
        break;
      case NodeKind::MatchAs:
        j_.key("pattern");
        // The wildcard _ is a MatchAs with neither pattern nor name, so both print as null.
        if (cast<MatchAs>(p)->pattern) {
          pattern(cast<MatchAs>(p)->pattern);
        } else {
          null();
        }
        j_.key("name");
        opt_ident(cast<MatchAs>(p)->name);
        break;
      case NodeKind::MatchOr:
        j_.key("patterns");
        patterns(cast<MatchOr>(p)->patterns);
        break;
      default: break;
    }
    end();
  }

 private:
  // Shared with main, which writes keys of its own between calls. The buffer must outlive the
  // Dumper.
  Json& j_;
};

// Range invariants, checked over every node the walker reaches.
class Checker : public Visitor {
 public:
  // Keeps a view of the text and a reference to the tokens without copying, so both must outlive
  // the checker.
  Checker(std::string_view text, const std::vector<Token>& tokens) : text_(text), tokens_(tokens) {}
  // Holds the first violation found; empty means that none was.
  std::string problem;

  // Empty tokens and tokens that touch are accepted, so the implied line break at the end of a
  // text passes. Gaps between tokens are not reported.
  void check_tokens() {
    uint32_t last = 0;
    for (const Token& t : tokens_) {
      if (t.range.start > t.range.end || t.range.end > text_.size()) {
        note(fmt::format("token [{}, {}] outside the text", t.range.start, t.range.end));
      } else if (t.range.start < last) {
        note(fmt::format("token [{}, {}] starts before the previous one ends", t.range.start, t.range.end));
      }
      // Taking the maximum keeps the bound from falling. After [0, 10] and a bad [3, 5], a token
      // at 7 is still recognized as overlapping.
      last = std::max(last, t.range.end);
    }
  }

  void visit_stmt(const Stmt& s) override {
    around(s, [&] { walk_stmt(*this, s); });
  }
  void visit_expr(const Expr& e) override {
    around(e, [&] { walk_expr(*this, e); });
  }
  void visit_pattern(const Pattern& p) override {
    around(p, [&] { walk_pattern(*this, p); });
  }
  void visit_arg(const Arg& a) override {
    around(a, [&] { walk_arg(*this, a); });
  }
  void visit_keyword(const Keyword& k) override {
    around(k, [&] { walk_keyword(*this, k); });
  }
  // An alias has no children to walk, but its own range still needs the checks in around.
  void visit_alias(const Alias& a) override {
    around(a, [] {});
  }
  void visit_except_handler(const ExceptHandler& h) override {
    around(h, [&] { walk_except_handler(*this, h); });
  }
  void visit_type_param(const TypeParam& p) override {
    around(p, [&] { walk_type_param(*this, p); });
  }
  // Decorators stand before the definition's range, as CPython places them.
  void visit_decorator(const Expr& d) override {
    std::vector<const Node*> saved;
    // Empties the ancestor stack so that the decorator is checked as a root. With the definition
    // still on it, every decorator would be reported as outside its parent. The second swap brings
    // the ancestors back.
    saved.swap(parents_);
    visit_expr(d);
    parents_.swap(saved);
  }

 private:
  // Checks a node against the innermost ancestor on the stack, then pushes it while its children
  // are walked. The push must come after the parent test, or the node would be compared with
  // itself.
  template <class F>
  void around(const Node& n, F children) {
    if (!parents_.empty() && !parents_.back()->range.contains(n.range)) {
      note(fmt::format("{} [{}, {}] outside its parent {} [{}, {}]", python_class_name(n), n.range.start, n.range.end,
                       python_class_name(*parents_.back()), parents_.back()->range.start, parents_.back()->range.end));
    }
    if (n.range.start > n.range.end || n.range.end > text_.size()) {
      note(fmt::format("{} [{}, {}] outside the text", python_class_name(n), n.range.start, n.range.end));
    }
    inside_token(n, n.range.start);
    inside_token(n, n.range.end);
    parents_.push_back(&n);
    children();
    parents_.pop_back();
  }
  void inside_token(const Node& n, uint32_t offset) {
    // Finds the first token that starts after the offset; the one before it is the last that
    // starts at or before it. The binary search needs the tokens sorted by start.
    auto it = std::upper_bound(tokens_.begin(), tokens_.end(), offset,
                               [](uint32_t o, const Token& t) { return o < t.range.start; });
    if (it == tokens_.begin()) return;
    --it;
    // Both comparisons are strict, so a boundary on either edge of a token is fine: for [4, 9], 4
    // and 9 pass and 6 is reported. Literal pieces of f-strings and t-strings are exempt.
    if (it->range.start < offset && offset < it->range.end && it->kind != TokenKind::FStringMiddle &&
        it->kind != TokenKind::TStringMiddle) {
      note(fmt::format("{} [{}, {}] has a boundary inside the token [{}, {}]", python_class_name(n), n.range.start,
                       n.range.end, it->range.start, it->range.end));
    }
  }
  void note(std::string message) {
    // Later problems are dropped, as one broken range often causes more of them.
    if (problem.empty()) problem = std::move(message);
  }

  std::string_view text_;
  const std::vector<Token>& tokens_;
  std::vector<const Node*> parents_;
};

}  // namespace

int main(int argc, char** argv) {
  bool check = false;
  Grammar grammar = Grammar::Python314;
  int failures = 0;
  for (int i = 1; i < argc; ++i) {
    // Options act from their place onward: in "a.py --check b.py" the first file is dumped and the
    // second checked.
    if (std::strcmp(argv[i], "--check") == 0) {
      check = true;
      continue;
    }
    if (std::strcmp(argv[i], "--py313") == 0) {
      grammar = Grammar::Python313;
      continue;
    }
    std::ifstream in(argv[i], std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that cannot be opened sets the fail bit without the end bit, and that is what this
    // test recognizes.
    if (!in.good() && !in.eof()) {
      std::printf("{\"skip\": \"unreadable\"}\n");
      continue;
    }
    std::string_view text = data;
    // Node and token offsets are therefore counted from the byte after the mark.
    if (text.starts_with("\xef\xbb\xbf")) text.remove_prefix(3);
    if (!valid_utf8(text)) {
      if (!check) std::printf("{\"skip\": \"not UTF-8\"}\n");
      continue;
    }
    // The check works on the file's own UTF-8 reading, so text and tokens share one set of offsets
    // and no conversion is done.
    std::optional<Recoded> recoded = check ? std::nullopt : recode(text);
    g_recoded = recoded ? &*recoded : nullptr;
    std::string_view original = text;
    // The view now refers to the string inside recoded, which has to live until the end of this
    // turn. original still sees the file's bytes.
    if (recoded) text = recoded->text;
    auto parsed = parse_module(text, grammar);
    if (check) {
      // A file with a syntax error has no tree to check; it is passed over and does not count as a
      // failure.
      if (!parsed) continue;
      Checker checker(text, parsed->tokens);
      checker.check_tokens();
      // Starts with no ancestors, so top-level statements are tested against the text but not
      // against a parent.
      checker.visit_body(parsed->body);
      if (!checker.problem.empty()) {
        ++failures;
        std::printf("%s: %s\n", argv[i], checker.problem.c_str());
      }
      continue;
    }
    Json j;
    if (!parsed) {
      j.out = fmt::format("{{\"error\": {{\"line\": {}, \"message\": ", line_of(text, parsed.error().range.start));
      j.str(parsed.error().message);
      // Appended as it is, not through fmt, so these are two real braces: one closes the error
      // object and the other the whole line.
      j.out += "}}";
    } else {
      j.out = "{\"tree\": ";
      Dumper d(j);
      d.begin("Module", nullptr);
      j.key("body");
      d.stmts(parsed->body);
      j.key("type_ignores");
      // CPython's Module has this field, and it stays empty unless type comments are asked for
      // when parsing.
      j.out += "[]";
      d.end();
      j.key("comments");
      j.out += '[';
      bool first = true;
      // The oracle finds comments in the UTF-8 reading of the file, whatever it declares.
      std::vector<Token> raw_tokens;
      if (recoded) raw_tokens = tokenize(original).tokens;
      for (const Token& t : recoded ? raw_tokens : parsed->tokens) {
        if (t.kind != TokenKind::Comment) continue;
        if (!first) j.out += ", ";
        first = false;
        // Not passed through shown: for a converted file these tokens come from the original
        // bytes, so their offsets are already those of the file.
        j.out += fmt::format("[{}, {}]", t.range.start, t.range.end);
      }
      j.out += "]}";
    }
    j.out += '\n';
    std::fwrite(j.out.data(), 1, j.out.size(), stdout);
  }
  // Just violations found by --check make the exit status 1; files that were skipped or do not
  // parse leave it at 0.
  return failures == 0 ? 0 : 1;
}
