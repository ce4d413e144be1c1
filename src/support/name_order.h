// The order of names as keys of ordered sets and maps: the order of
// std::less<> on strings (bytes compared as unsigned, then length), with the
// comparison inlined. Most keys are short identifiers that differ early, for
// which calling the library's memcmp costs more than the comparison itself.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace brevant::support {

struct NameLess {
  using is_transparent = void;

  static int compare(std::string_view a, std::string_view b) noexcept {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    const char* p = a.data();
    const char* q = b.data();
    size_t i = 0;
    // Eight bytes at a time, read big-endian so that integer order is byte order.
    for (; i + 8 <= n; i += 8) {
      uint64_t x;
      uint64_t y;
      std::memcpy(&x, p + i, 8);
      std::memcpy(&y, q + i, 8);
      if (x != y) {
        if constexpr (std::endian::native == std::endian::little) {
          x = __builtin_bswap64(x);
          y = __builtin_bswap64(y);
        }
        return x < y ? -1 : 1;
      }
    }
    for (; i < n; ++i) {
      const auto c = static_cast<unsigned char>(p[i]);
      const auto d = static_cast<unsigned char>(q[i]);
      if (c != d) return c < d ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
  }

  bool operator()(std::string_view a, std::string_view b) const noexcept { return compare(a, b) < 0; }
};

// Erases `name` from a set or map ordered by NameLess, found without a copy
// (the heterogeneous erase, which this standard library does not offer yet).
template <class Container>
void erase_name(Container& container, std::string_view name) {
  if (auto found = container.find(name); found != container.end()) container.erase(found);
}

}  // namespace brevant::support
