// The big sample and byte buffers are sized for a megasample at start, and
// a short text uses a few kilobytes of them. Their memory comes zeroed from
// calloc, which takes fresh pages from the system without writing them, and
// an element made without a value is left as calloc gave it: pages the run
// never writes never become resident and cost no time to clear.
//
// The price: an element made without a value is zero only in memory that
// has not held elements before. A vector of this allocator is made at its
// size or grown, never shrunk and grown again in place.
#ifndef DITSMITH_BASE_UNTOUCHED_H_
#define DITSMITH_BASE_UNTOUCHED_H_

#include <cstddef>
#include <cstdlib>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

template <class T>
struct untouched_allocator {
  static_assert(std::is_trivial_v<T>, "elements left unwritten must be zero bytes of a trivial type");
  using value_type = T;

  untouched_allocator() = default;
  template <class U>
  untouched_allocator(const untouched_allocator<U>&) noexcept {}

  // Zeroed memory for n elements; throws std::bad_alloc when there is none.
  T* allocate(std::size_t n) {
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
    void* p = std::calloc(n == 0 ? 1 : n, sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t) noexcept { std::free(p); }

  // An element without a value keeps calloc's zero bytes.
  template <class U>
  void construct(U*) noexcept {}
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }

  template <class U>
  bool operator==(const untouched_allocator<U>&) const noexcept {
    return true;
  }
};

// Samples (inpcm, noisebuf) and encoded bytes (mp3buffer).
using sample_vector = std::vector<short, untouched_allocator<short>>;
using byte_vector = std::vector<unsigned char, untouched_allocator<unsigned char>>;

#endif
