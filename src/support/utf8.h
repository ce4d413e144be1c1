// UTF-8 handling shared by every subsystem: validation, character counting,
// decoding one character at a time, and lossy conversion for display.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace brevant::support {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// One decoded character: its scalar value and its length in bytes. A byte
// sequence that is not valid UTF-8 decodes as U+FFFD with the length of the
// longest prefix that could have begun a valid sequence (at least 1), which is
// the substitution Unicode recommends for lossy conversion.
struct DecodedChar {
  char32_t value = 0;
  uint32_t length = 0;
  bool valid = false;
};

// Decodes the character that starts at `pos` (which must be < text.size()).
DecodedChar decode_utf8(std::string_view text, size_t pos);

bool is_valid_utf8(std::string_view text);

// Counts characters (Unicode scalar values) of valid UTF-8 text.
size_t count_chars(std::string_view text);

// The byte length of the first `chars` characters of valid UTF-8 text (all of
// it when it has fewer).
size_t prefix_bytes(std::string_view text, size_t chars);

// Appends the UTF-8 encoding of a scalar value.
void append_utf8(std::string& out, char32_t value);

// The text with every invalid sequence replaced by U+FFFD.
std::string to_utf8_lossy(std::string_view text);

// How a path is shown to the user: its bytes, with invalid UTF-8 replaced.
std::string display_path(const std::filesystem::path& path);

// A path's shown form for a run of records on one path: made again only when
// the path changes. `show` makes it (display_path unless told otherwise).
class ShownPath {
 public:
  using Show = std::string (*)(const std::filesystem::path&);
  explicit ShownPath(Show show = display_path) : show_(show) {}
  const std::string& of(const std::filesystem::path& path) {
    if (path_ == nullptr || path_->native() != path.native()) {
      shown_ = show_(path);
      path_ = &path;
    }
    return shown_;
  }

 private:
  Show show_;
  const std::filesystem::path* path_ = nullptr;
  std::string shown_;
};

}  // namespace brevant::support
