// The reader runs nlohmann's SAX parser through a depth-counting wrapper around its own DOM
// builder, so that a deeply nested text is refused at the first level too deep instead of
// being built (or discarded) level by level.
#include "support/json_io.h"

#include <limits>

namespace brevant::support {
namespace {

using DomBuilder = nlohmann::detail::json_sax_dom_parser<Json>;

// A SAX handler for nlohmann's parser: each event goes on to dom_, which builds the value in
// place, and a handler that returns false ends the parse at once. The number, string and binary
// aliases are there because the parser looks them up on its handler type.
class DepthLimitedBuilder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  // With false as the second argument the DOM builder records a parse error instead of throwing
  // it, so failure reaches read_json through return values and failed().
  explicit DepthLimitedBuilder(Json& result) : dom_(result, false) {}

  bool null() { return dom_.null(); }
  bool boolean(bool value) { return dom_.boolean(value); }
  bool number_integer(number_integer_t value) { return dom_.number_integer(value); }
  bool number_unsigned(number_unsigned_t value) { return dom_.number_unsigned(value); }
  bool number_float(number_float_t value, const string_t& text) { return dom_.number_float(value, text); }
  bool string(string_t& value) { return dom_.string(value); }
  bool binary(binary_t& value) { return dom_.binary(value); }
  // enter() runs first, so a container that is too deep never reaches the DOM builder.
  bool start_object(std::size_t size) { return enter() && dom_.start_object(size); }
  bool key(string_t& value) { return dom_.key(value); }
  bool end_object() {
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t size) { return enter() && dom_.start_array(size); }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }
  bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& error) {
    failed_ = true;
    return dom_.parse_error(position, token, error);
  }
  bool failed() const { return failed_ || dom_.is_errored(); }

 private:
  bool enter() {
    // The outermost container is level 1, so level 128 still passes and level 129 is refused. The
    // refused level stays counted, which is harmless as the parse ends there.
    if (++depth_ > kMaxJsonDepth) {
      failed_ = true;
      return false;
    }
    return true;
  }

  DomBuilder dom_;
  int depth_ = 0;
  bool failed_ = false;
};

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

std::string write_json(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

Result<Json> read_json(std::string_view text) {
  Json result;
  DepthLimitedBuilder builder(result);
  // Strict parsing: only white space may follow the value.
  const bool ok = Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json, true);
  // After a failure the result may hold a partly built value, so it is dropped here.
  if (!ok || builder.failed() || result.is_discarded()) return fail("invalid JSON");
  return result;
}

std::optional<int64_t> json_int64(const Json& value) {
  // This must come first: is_number_integer() is true for unsigned numbers too, and
  // 9223372036854775808 would come out negative there.
  if (value.is_number_unsigned()) {
    const auto number = value.get<Json::number_unsigned_t>();
    if (number > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(number);
  }
  if (value.is_number_integer()) return value.get<Json::number_integer_t>();
  return std::nullopt;
}

const Json* json_member(const Json& value, std::string_view name) {
  if (!value.is_object()) return nullptr;
  auto found = value.find(name);
  if (found == value.end()) return nullptr;
  // The pointer refers into the caller's value and lasts only as long as that member does.
  return &*found;
}

std::string utf8_lossy(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    // The length the lead byte announces and the range its first continuation byte must
    // fall in (which excludes overlong forms, surrogates and values beyond U+10FFFF).
    size_t need = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      need = 2;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      need = 3;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    // A stray continuation byte, or a lead that no valid sequence starts with (C0, C1, F5 to FF),
    // is replaced alone.
    if (need == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    size_t taken = 1;
    bool valid = true;
    for (size_t k = 0; k < need; ++k) {
      if (i + taken >= bytes.size()) {
        valid = false;
        break;
      }
      const auto next = static_cast<unsigned char>(bytes[i + taken]);
      const bool in_range = k == 0 ? (next >= low && next <= high) : is_continuation(next);
      if (!in_range) {
        valid = false;
        break;
      }
      ++taken;
    }
    if (valid) {
      out.append(bytes.substr(i, taken));
    } else {
      out += kReplacement;
    }
    // On failure this skips the lead and the continuation bytes accepted so far, but not the byte
    // that broke the sequence, which is read afresh as a lead. E2 82 41 gives one U+FFFD and then
    // "A"; ED A0 80 gives three, as A0 is above 9F.
    i += taken;
  }
  return out;
}

}  // namespace brevant::support
