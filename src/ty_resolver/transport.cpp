// Reading is deliberately forgiving of a bad server and silent: whatever cannot be read as a
// message is dropped, and whatever ends the stream ends the thread; the waiting side turns
// that into "disconnected" once the queued messages are used up.
#include "ty_resolver/transport.h"

#include <array>
#include <limits>

#include <fmt/format.h>

namespace brevant::ty {
namespace {

// Reads the server's output through one fixed buffer: the header byte by byte from it, the
// body in one piece.
class BufferedReader {
 public:
  explicit BufferedReader(int fd) : fd_(fd) {}

  // False at the end of the output or on a read error.
  bool next_byte(char& byte) {
    if (start_ == end_ && !fill()) return false;
    byte = buffer_[start_++];
    return true;
  }

  bool read_exact(std::string& out, size_t count) {
    out.resize(count);
    size_t have = std::min(count, end_ - start_);
    std::copy_n(buffer_.data() + start_, have, out.data());
    start_ += have;
    while (have < count) {
      auto got = support::read_some(fd_, out.data() + have, count - have);
      if (!got || *got == 0) return false;
      have += *got;
    }
    return true;
  }

 private:
  bool fill() {
    auto got = support::read_some(fd_, buffer_.data(), buffer_.size());
    if (!got || *got == 0) return false;
    start_ = 0;
    end_ = *got;
    return true;
  }

  int fd_;
  std::array<char, 8192> buffer_{};
  size_t start_ = 0;
  size_t end_ = 0;
};

// Decodes one UTF-8 character of valid text at `at`.
char32_t decode_at(std::string_view text, size_t at, size_t& length) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) {
    length = 1;
    return lead;
  }
  length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  char32_t value = lead & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) value = (value << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
  return value;
}

// The characters with Unicode's White_Space property, which the header value is trimmed of.
bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode_space(std::string_view text) {
  while (!text.empty()) {
    size_t length = 0;
    if (!is_unicode_space(decode_at(text, 0, length))) break;
    text.remove_prefix(length);
  }
  while (!text.empty()) {
    size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    size_t length = 0;
    if (!is_unicode_space(decode_at(text, start, length))) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

uint64_t parse_unsigned(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return 0;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::string frame_message(const support::Json& message) {
  std::string body = support::write_json(message);
  return fmt::format("Content-Length: {}\r\n\r\n{}", body.size(), body);
}

uint64_t parse_content_length(std::string_view header) {
  static constexpr std::string_view kName = "Content-Length:";
  const std::string text = support::utf8_lossy(header);
  std::string_view rest = text;
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with(kName)) return parse_unsigned(trim_unicode_space(line.substr(kName.size())));
  }
  return 0;
}

void read_messages(support::UniqueFd output, support::Sender<support::Json> sender) {
  BufferedReader reader(output.get());
  std::string header;
  std::string body;
  for (;;) {
    header.clear();
    while (!(header.size() >= 4 && header.ends_with("\r\n\r\n"))) {
      char byte;
      if (header.size() >= kMaxHeaderLength || !reader.next_byte(byte)) return;
      header.push_back(byte);
    }
    const uint64_t length = parse_content_length(header);
    if (length > kMaxContentLength) return;
    if (!reader.read_exact(body, static_cast<size_t>(length))) return;
    auto message = support::read_json(body);
    if (!message) continue;
    if (!sender.send(std::move(*message))) return;
  }
}

}  // namespace brevant::ty
