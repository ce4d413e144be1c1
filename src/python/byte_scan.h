// The tokenizer's scans for the end of a name, a string's next special byte
// and the end of a comment, sixteen bytes at a time. The text they read ends
// in at least sixteen zero bytes (kBufferPadding), each scan stops at a zero,
// so every block read lies inside it.
#pragma once
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brevant::python::detail {

#if defined(__SSE2__)
namespace scan {

inline __m128i load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i eq(__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); }
// Bytes in [lo, lo + n), unsigned.
inline __m128i in_range(__m128i v, unsigned char lo, unsigned char n) {
  const __m128i shifted = _mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(0x80 - lo)));
  return _mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(0x80 + n - 256)));
}
inline unsigned mask(__m128i v) { return static_cast<unsigned>(_mm_movemask_epi8(v)); }

}  // namespace scan
#endif

// The end of the run of name bytes (ASCII letters, digits, "_" and every byte
// beyond ASCII) from `p`; `high` is set when the run holds a byte beyond ASCII.
inline const char* name_end(const char* p, bool& high) {
#if defined(__SSE2__)
  unsigned highs = 0;
  for (;;) {
    const __m128i v = scan::load(p);
    const __m128i beyond = _mm_cmplt_epi8(v, _mm_setzero_si128());
    const __m128i letter = scan::in_range(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'a', 26);
    const __m128i name =
        _mm_or_si128(_mm_or_si128(letter, beyond), _mm_or_si128(scan::in_range(v, '0', 10), scan::eq(v, '_')));
    const unsigned other = ~scan::mask(name) & 0xFFFF;
    if (other != 0) {
      const unsigned n = static_cast<unsigned>(__builtin_ctz(other));
      highs |= scan::mask(beyond) & ((1u << n) - 1);
      high = highs != 0;
      return p + n;
    }
    highs |= scan::mask(beyond);
    p += 16;
  }
#else
  unsigned char any = 0;
  for (;; ++p) {
    const unsigned c = static_cast<unsigned char>(*p);
    if (!(((c | 0x20) - 'a') < 26 || (c - '0') < 10 || c == '_' || c >= 0x80)) break;
    any |= c;
  }
  high = any >= 0x80;
  return p;
#endif
}

// The first quote, backslash, line break or zero byte from `p` on.
inline const char* string_stop(const char* p) {
#if defined(__SSE2__)
  for (;; p += 16) {
    const __m128i v = scan::load(p);
    const __m128i stop = _mm_or_si128(_mm_or_si128(_mm_or_si128(scan::eq(v, '\''), scan::eq(v, '"')),
                                                   _mm_or_si128(scan::eq(v, '\\'), scan::eq(v, '\n'))),
                                      _mm_or_si128(scan::eq(v, '\r'), _mm_cmpeq_epi8(v, _mm_setzero_si128())));
    if (const unsigned m = scan::mask(stop)) return p + __builtin_ctz(m);
  }
#else
  while (*p != '\'' && *p != '"' && *p != '\\' && *p != '\n' && *p != '\r' && *p != '\0') ++p;
  return p;
#endif
}

// The first line break or zero byte from `p` on.
inline const char* line_end(const char* p) {
#if defined(__SSE2__)
  for (;; p += 16) {
    const __m128i v = scan::load(p);
    const __m128i stop =
        _mm_or_si128(_mm_or_si128(scan::eq(v, '\n'), scan::eq(v, '\r')), _mm_cmpeq_epi8(v, _mm_setzero_si128()));
    if (const unsigned m = scan::mask(stop)) return p + __builtin_ctz(m);
  }
#else
  while (*p != '\n' && *p != '\r' && *p != '\0') ++p;
  return p;
#endif
}

}  // namespace brevant::python::detail
