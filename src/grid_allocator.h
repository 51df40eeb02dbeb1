// The allocator of the renderer's sample grids: megabytes each, written all over every
// frame. On Linux a grid of 2 MiB or more is placed on transparent huge pages, which spare
// the address translation misses of 4 KiB pages (about a fifth of a frame at display
// scale 2); elsewhere it is the standard allocator.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <vector>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace zindle {

#ifdef __linux__

template <class T>
struct HugePageAllocator {
  using value_type = T;
  static constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;

  HugePageAllocator() = default;
  template <class U>
  HugePageAllocator(const HugePageAllocator<U>&) {}

  T* allocate(std::size_t count) {
    const std::size_t bytes = count * sizeof(T);
    if (bytes < HUGE_PAGE) return std::allocator<T>{}.allocate(count);
    // Asked before the first touch, so that the pages are huge from the start.
    void* memory = ::operator new(bytes, std::align_val_t{HUGE_PAGE});
    madvise(memory, bytes, MADV_HUGEPAGE);
    return static_cast<T*>(memory);
  }

  void deallocate(T* memory, std::size_t count) {
    if (count * sizeof(T) < HUGE_PAGE) {
      std::allocator<T>{}.deallocate(memory, count);
      return;
    }
    ::operator delete(memory, std::align_val_t{HUGE_PAGE});
  }

  template <class U>
  friend bool operator==(const HugePageAllocator&, const HugePageAllocator<U>&) {
    return true;
  }
};

template <class T>
using GridAllocator = HugePageAllocator<T>;

#else

template <class T>
using GridAllocator = std::allocator<T>;

#endif

template <class T>
using GridVector = std::vector<T, GridAllocator<T>>;

}  // namespace zindle
