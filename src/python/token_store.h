// The growable array the tokenizer writes its tokens into.
#pragma once
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

namespace brevant::python::detail {

// An array of trivially copyable items whose append is a compare and a store,
// inlined into the tokenizer; only growing leaves that path.
template <class T>
class TokenStore {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  TokenStore() = default;
  TokenStore(const TokenStore&) = delete;
  TokenStore& operator=(const TokenStore&) = delete;
  ~TokenStore() { std::free(begin_); }

  [[gnu::always_inline]] void push_back(const T& item) {
    if (end_ == cap_) [[unlikely]]
      grow(size() + 1);
    ::new (static_cast<void*>(end_)) T(item);
    ++end_;
  }
  void reserve(std::size_t n) {
    if (n > capacity()) grow(n);
  }
  std::size_t size() const { return static_cast<std::size_t>(end_ - begin_); }
  std::size_t capacity() const { return static_cast<std::size_t>(cap_ - begin_); }
  bool empty() const { return end_ == begin_; }
  const T* data() const { return begin_; }
  const T* begin() const { return begin_; }
  const T* end() const { return end_; }

 private:
  [[gnu::noinline, gnu::cold]] void grow(std::size_t at_least) {
    std::size_t n = capacity() * 2;
    if (n < at_least) n = at_least;
    if (n < 64) n = 64;
    const std::size_t used = size();
    void* p = std::realloc(static_cast<void*>(begin_), n * sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    begin_ = static_cast<T*>(p);
    end_ = begin_ + used;
    cap_ = begin_ + n;
  }

  T* begin_ = nullptr;
  T* end_ = nullptr;
  T* cap_ = nullptr;
};

}  // namespace brevant::python::detail
