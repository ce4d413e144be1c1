// File URIs as the server receives them: only the three characters that would otherwise
// change a URI's meaning are escaped, and decoding takes any %XX escape back.
#include "ty_resolver/file_uri.h"

#include "support/json_io.h"

namespace brevant::ty {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Builds the result in one pass over the old text and never rescans what it inserted, so "%" can
// become "%25" without looping. `from` must not be empty, or the search would never advance.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  size_t start = 0;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, start)) {
    out.append(text, start, at - start);
    out.append(to);
    start = at + from.size();
  }
  out.append(text, start);
  text = std::move(out);
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

// Works on the text alone: empty and "." parts go, while ".." stays, since folding it could name
// another file after a symbolic link. In "/w", "a//./b/" becomes "/w/a/b/". An empty path, or a
// relative one when the current directory can't be read, comes back unchanged.
std::filesystem::path absolute_lexical(const std::filesystem::path& path) {
  const std::string& text = path.native();
  if (text.empty()) return path;
  std::string out;
  if (text.front() == '/') {
    // POSIX gives exactly two leading slashes a meaning of their own.
    out = text.starts_with("//") && !text.starts_with("///") ? "//" : "/";
  } else {
    std::error_code error;
    auto current = std::filesystem::current_path(error);
    if (error) return path;
    out = current.native();
  }
  size_t i = 0;
  while (i < text.size()) {
    size_t end = text.find('/', i);
    if (end == std::string::npos) end = text.size();
    std::string_view part(text.data() + i, end - i);
    i = end + 1;
    if (part.empty() || part == ".") continue;
    if (!out.empty() && out.back() != '/') out.push_back('/');
    out.append(part);
  }
  if (text.back() == '/' && out.back() != '/') out.push_back('/');
  return out;
}

std::string path_to_file_uri(const std::filesystem::path& path) {
  std::string text = support::utf8_lossy(absolute_lexical(path).native());
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  // Drops the extended-length prefix: "//?/C:/x" becomes "C:/x", which then gets the third slash
  // below.
  if (text.starts_with("//?/")) text.erase(0, 4);
  // "%" must go first; otherwise the "%20" made from a space would turn into "%2520".
  replace_all(text, "%", "%25");
  replace_all(text, " ", "%20");
  replace_all(text, "#", "%23");
  return text.starts_with('/') ? "file://" + text : "file:///" + text;
}

std::optional<std::filesystem::path> file_uri_to_path(std::string_view uri) {
  static constexpr std::string_view kScheme = "file://";
  if (!uri.starts_with(kScheme)) return std::nullopt;
  uri.remove_prefix(kScheme.size());
  std::string bytes;
  bytes.reserve(uri.size());
  for (size_t i = 0; i < uri.size(); ++i) {
    // An escape needs two hex digits after it; "%zz" or a cut-off "%4" at the end is kept as it
    // stands.
    if (uri[i] == '%' && i + 2 < uri.size()) {
      const int high = hex_value(uri[i + 1]);
      const int low = hex_value(uri[i + 2]);
      if (high >= 0 && low >= 0) {
        bytes.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    bytes.push_back(uri[i]);
  }
  // Converted only once all bytes are decoded, because a character such as "%C3%A9" spans several
  // escapes.
  std::string text = support::utf8_lossy(bytes);
  // Takes back the slash put before a drive letter: "/C:/x" becomes "C:/x".
  if (text.size() >= 3 && text[0] == '/' && is_ascii_letter(text[1]) && text[2] == ':') text.erase(0, 1);
  return std::filesystem::path(std::move(text));
}

}  // namespace brevant::ty
