// Tokenizer: operators and brackets, the bracket nesting limit and the
// bracket rules inside f-string replacement fields; the operator texts.
#include <fmt/format.h>

#include "python/lexer.h"
#include "python/tokenizer.h"

namespace brevant::python {
namespace detail {

namespace {

// Operators of two and three characters, as CPython's token table has them.
Op two_char_op(char c1, char c2) {
  // None tells the caller to treat c1 as a token by itself, as for the "-" of "-5". No case here
  // is a bracket, so brackets always reach the depth tracking in operator_or_bracket.
  switch (c1) {
    case '!': return c2 == '=' ? Op::NotEqual : Op::None;
    case '%': return c2 == '=' ? Op::PercentEqual : Op::None;
    case '&': return c2 == '=' ? Op::AmperEqual : Op::None;
    case '*': return c2 == '*' ? Op::DoubleStar : c2 == '=' ? Op::StarEqual : Op::None;
    case '+': return c2 == '=' ? Op::PlusEqual : Op::None;
    case '-': return c2 == '=' ? Op::MinEqual : c2 == '>' ? Op::Arrow : Op::None;
    case '/': return c2 == '/' ? Op::DoubleSlash : c2 == '=' ? Op::SlashEqual : Op::None;
    case ':': return c2 == '=' ? Op::ColonEqual : Op::None;
    // "<>" is CPython's NOTEQUAL token too; only the parser rejects it.
    case '<': return c2 == '<' ? Op::LeftShift : c2 == '=' ? Op::LessEqual : c2 == '>' ? Op::NotEqual : Op::None;
    case '=': return c2 == '=' ? Op::EqEqual : Op::None;
    case '>': return c2 == '=' ? Op::GreaterEqual : c2 == '>' ? Op::RightShift : Op::None;
    case '@': return c2 == '=' ? Op::AtEqual : Op::None;
    case '^': return c2 == '=' ? Op::CircumflexEqual : Op::None;
    case '|': return c2 == '=' ? Op::VBarEqual : Op::None;
    default: return Op::None;
  }
}

// Only the four doubled operators grow by an "=". For "->=" the result is None, so "->" becomes
// the token and "=" is left for the next one.
Op three_char_op(Op two, char c3) {
  if (c3 != '=') return Op::None;
  switch (two) {
    case Op::DoubleStar: return Op::DoubleStarEqual;
    case Op::DoubleSlash: return Op::DoubleSlashEqual;
    case Op::LeftShift: return Op::LeftShiftEqual;
    case Op::RightShift: return Op::RightShiftEqual;
    default: return Op::None;
  }
}

}  // namespace

// Emits one token, trying the longest operator first. The error branches return before emit, some
// of them with level_ already lowered.
void Lexer::operator_or_bracket(uint32_t start) {
  const char c = at(pos_);
  FStringMode* m = modes_.empty() ? nullptr : &modes_.back();
  // This has to run before the two-character match, or the ":=" in f"{x:=5}" would become a walrus
  // instead of a colon and the spec "=5". With expr_start_depth 0, the field's own brace makes
  // curly_depth 1, and 1 - 1 == 0 matches. In f"{(x:=5)}" the parenthesis raises curly_depth to 2,
  // so ":=" stays one operator.
  if (m && m->expr_start_depth >= 0 && c == ':') {
    // A colon at the replacement field's own level starts the format spec.
    if (m->curly_depth - 1 == m->expr_start_depth) {
      m->in_expression = false;
      m->in_format_spec = true;
      ++pos_;
      emit(TokenKind::Op, start, pos_, Op::Colon);
      return;
    }
  }
  if (Op two = two_char_op(c, at(pos_ + 1)); two != Op::None) {
    if (Op three = three_char_op(two, at(pos_ + 2)); three != Op::None) {
      pos_ += 3;
      emit(TokenKind::Op, start, pos_, three);
    } else {
      pos_ += 2;
      emit(TokenKind::Op, start, pos_, two);
    }
    return;
  }
  const char letter = m && m->tstring ? 't' : 'f';
  switch (c) {
    case '(':
    case '[':
    case '{':
      // Testing before the push keeps level_ from ever passing kMaxLevel here.
      if (level_ >= kMaxLevel) {
        fail_at("too many nested parentheses", pos_);
        return;
      }
      // The position is kept so that a mismatch can report the line of the opening bracket.
      brackets_[level_++] = OpenBracket{c, pos_};
      // Despite its name, curly_depth counts all three kinds of bracket, and only those opened in
      // the current string mode, while level_ is shared by the whole lexer.
      if (m) ++m->curly_depth;
      break;
    case ')':
    case ']':
    case '}': {
      // Uses the string's own count, because level_ may be above zero from brackets opened outside
      // the string.
      if (m && m->curly_depth == 0 && c == '}') {
        fail_at(fmt::format("{}-string: single '}}' is not allowed", letter), pos_);
        return;
      }
      // Guards the decrement below, which needs an open bracket to pop.
      if (level_ == 0) {
        fail_at(fmt::format("unmatched '{}'", c), pos_);
        return;
      }
      --level_;
      const char opening = brackets_[level_].c;
      if (!((opening == '(' && c == ')') || (opening == '[' && c == ']') || (opening == '{' && c == '}'))) {
        // The bracket left open is the field's own "{", as in f"{a)}". curly_depth is not lowered
        // yet, hence the - 1: depth 1 against expr_start_depth 0.
        if (m && opening == '{' && m->curly_depth - 1 == m->expr_start_depth) {
          fail_at(fmt::format("{}-string: unmatched '{}'", letter, c), pos_);
          return;
        }
        uint32_t open_line = line_of(brackets_[level_].pos);
        // The line number is added only when the two brackets are on different lines.
        if (open_line != line_of(pos_)) {
          fail_at(fmt::format("closing parenthesis '{}' does not match opening parenthesis '{}' on line {}", c, opening,
                              open_line),
                  pos_);
        } else {
          fail_at(fmt::format("closing parenthesis '{}' does not match opening parenthesis '{}'", c, opening), pos_);
        }
        return;
      }
      if (m) {
        --m->curly_depth;
        // The pair matched on the shared stack, but the opening bracket came from outside this
        // string mode: a ")" at depth 0 gives -1.
        if (m->curly_depth < 0) {
          fail_at(fmt::format("{}-string: unmatched '{}'", letter, c), pos_);
          return;
        }
        // Closing the field takes curly_depth from 1 to 0, equal to expr_start_depth, which then
        // drops to -1 and turns the colon rule off. A dict's "}" inside the field only goes from 2
        // to 1, so the expression continues.
        if (c == '}' && m->curly_depth == m->expr_start_depth) {
          --m->expr_start_depth;
          m->in_expression = false;
          m->in_format_spec = false;
        }
      }
      break;
    }
    default: break;
  }
  // Brackets that passed the checks above join the plain one-character operators here.
  const Op op = one_char_op(c);
  if (op == Op::None) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      fail_at(fmt::format("invalid non-printable character U+{:04X}", static_cast<unsigned>(u)), pos_);
    } else {
      // "$", "?", "`": CPython hands them to the parser, which stops there.
      fail_at("invalid syntax", pos_);
    }
    return;
  }
  ++pos_;
  emit(TokenKind::Op, start, pos_, op);
}

}  // namespace detail

// Gives one fixed spelling per operator, so a NotEqual read from "<>" comes back as "!=".
std::string_view op_text(Op op) {
  switch (op) {
    case Op::None: return "";
    case Op::LPar: return "(";
    case Op::RPar: return ")";
    case Op::LSqb: return "[";
    case Op::RSqb: return "]";
    case Op::LBrace: return "{";
    case Op::RBrace: return "}";
    case Op::Colon: return ":";
    case Op::Comma: return ",";
    case Op::Semi: return ";";
    case Op::Dot: return ".";
    case Op::Ellipsis: return "...";
    case Op::Arrow: return "->";
    case Op::ColonEqual: return ":=";
    case Op::Exclamation: return "!";
    case Op::At: return "@";
    case Op::Plus: return "+";
    case Op::Minus: return "-";
    case Op::Star: return "*";
    case Op::Slash: return "/";
    case Op::DoubleSlash: return "//";
    case Op::Percent: return "%";
    case Op::DoubleStar: return "**";
    case Op::Tilde: return "~";
    case Op::VBar: return "|";
    case Op::Amper: return "&";
    case Op::Circumflex: return "^";
    case Op::LeftShift: return "<<";
    case Op::RightShift: return ">>";
    case Op::Less: return "<";
    case Op::Greater: return ">";
    case Op::Equal: return "=";
    case Op::EqEqual: return "==";
    case Op::NotEqual: return "!=";
    case Op::LessEqual: return "<=";
    case Op::GreaterEqual: return ">=";
    case Op::PlusEqual: return "+=";
    case Op::MinEqual: return "-=";
    case Op::StarEqual: return "*=";
    case Op::SlashEqual: return "/=";
    case Op::DoubleSlashEqual: return "//=";
    case Op::PercentEqual: return "%=";
    case Op::DoubleStarEqual: return "**=";
    case Op::AtEqual: return "@=";
    case Op::VBarEqual: return "|=";
    case Op::AmperEqual: return "&=";
    case Op::CircumflexEqual: return "^=";
    case Op::LeftShiftEqual: return "<<=";
    case Op::RightShiftEqual: return ">>=";
  }
  // The switch has no default, so a compiler can warn about an Op without a case; such a value
  // gets the empty text.
  return "";
}

}  // namespace brevant::python
