// Source reading goes through POSIX calls rather than iostreams so that the
// exact OS error reaches the message and the size limit is checked before a
// byte is read.
#include "support/source_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <numeric>

#include <fmt/format.h>

#include "support/utf8.h"
#include "support/worker_pool.h"

namespace brevant::support {
namespace {

// Offsets are 32-bit: a text must be shorter than this.
constexpr uint64_t kMaxSourceSize = uint64_t{1} << 32;

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

std::unexpected<std::string> read_failure(const std::filesystem::path& path, std::string_view reason) {
  return fail(fmt::format("could not read {}: {}", display_path(path), reason));
}

template <class View>
std::string join_scope(std::span<const View> scope, std::string_view name, std::string_view separator) {
  std::string out;
  for (const auto& part : scope) {
    out.append(part);
    out.append(separator);
  }
  out.append(name);
  return out;
}

}  // namespace

std::string os_error_text(int error_number) {
  char buffer[256];
  // The GNU strerror_r may return a static string instead of filling the buffer.
  const char* text = strerror_r(error_number, buffer, sizeof buffer);
  return text ? std::string(text) : fmt::format("os error {}", error_number);
}

Result<std::string> read_source(const std::filesystem::path& path) {
  int raw = -1;
  do {
    raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) return read_failure(path, os_error_text(errno));
  FileDescriptor fd(raw);

  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return read_failure(path, os_error_text(errno));
  if (S_ISDIR(info.st_mode)) return read_failure(path, os_error_text(EISDIR));
  if (S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) >= kMaxSourceSize)
    return read_failure(path, "file is too large");

  // Read straight into the string, which is never filled beforehand; the size
  // from fstat is only a hint (a file may change while it is read, and pipes
  // report none).
  std::string text;
  size_t room = S_ISREG(info.st_mode) ? static_cast<size_t>(info.st_size) + 1 : 65536;
  while (true) {
    if (text.size() == room) room *= 2;
    const size_t length = text.size();
    ssize_t got = 0;
    int read_error = 0;
    text.resize_and_overwrite(room, [&](char* data, size_t) noexcept {
      got = ::read(fd.get(), data + length, room - length);
      if (got < 0) read_error = errno;
      return got > 0 ? length + static_cast<size_t>(got) : length;
    });
    if (got < 0) {
      if (read_error == EINTR) continue;
      return read_failure(path, os_error_text(read_error));
    }
    if (got == 0) break;
    if (text.size() >= kMaxSourceSize) return read_failure(path, "file is too large");
  }

  if (!is_valid_utf8(text)) return read_failure(path, "stream did not contain valid UTF-8");
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  return text;
}

LineStarts line_starts(std::string_view text) {
  LineStarts starts;
  starts.reserve(text.size() / 32 + 1);
  starts.push_back(0);
  const char* const begin = text.data();
  const size_t size = text.size();
  if (size == 0) return starts;
  // Almost every file breaks lines with "\n" alone: memchr finds them a vector at a time.
  if (std::memchr(begin, '\r', size) == nullptr) {
    for (const char* at = begin; (at = static_cast<const char*>(std::memchr(at, '\n', size - (at - begin))));) {
      ++at;
      starts.push_back(static_cast<uint64_t>(at - begin));
      if (at == begin + size) break;
    }
    return starts;
  }
  for (size_t i = 0; i < size; ++i) {
    char c = text[i];
    if (c == '\n') {
      starts.push_back(i + 1);
    } else if (c == '\r') {
      if (i + 1 < size && text[i + 1] == '\n') ++i;
      starts.push_back(i + 1);
    }
  }
  return starts;
}

LineColumn line_column(const LineStarts& starts, std::string_view text, uint32_t offset) {
  uint64_t at = std::min<uint64_t>(offset, text.size());
  auto after = std::upper_bound(starts.begin(), starts.end(), at);
  uint64_t line = static_cast<uint64_t>(after - starts.begin());
  if (line == 0) return {1, 1};  // only for a table not built from this text
  uint64_t start = std::min<uint64_t>(starts[line - 1], at);
  uint64_t column = count_chars(text.substr(start, at - start)) + 1;
  return {line, column};
}

std::string qualified_name(std::span<const std::string> scope, std::string_view name) {
  return join_scope(scope, name, ".");
}
std::string qualified_name(std::span<const std::string_view> scope, std::string_view name) {
  return join_scope(scope, name, ".");
}
std::string locals_qualified_name(std::span<const std::string> scope, std::string_view name) {
  return join_scope(scope, name, ".<locals>.");
}
std::string locals_qualified_name(std::span<const std::string_view> scope, std::string_view name) {
  return join_scope(scope, name, ".<locals>.");
}

std::vector<uint32_t> largest_files_first(const std::vector<std::filesystem::path>& files) {
  const std::vector<uintmax_t> sizes = parallel_map_index(files.size(), [&](size_t i) -> uintmax_t {
    struct stat info;
    return ::stat(files[i].c_str(), &info) == 0 ? static_cast<uintmax_t>(info.st_size) : 0;
  });
  std::vector<uint32_t> order(files.size());
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return sizes[a] > sizes[b]; });
  return order;
}

uint64_t text_fingerprint(std::string_view text) { return std::hash<std::string_view>{}(text); }

}  // namespace brevant::support
