// The allocator of the renderer's sample grids: megabytes each, written all over every
// frame. On Linux a grid that mostly fills whole 2 MiB pages is placed on transparent huge
// pages, which spare the address translation misses of 4 KiB pages; elsewhere it is the
// standard allocator.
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
    if (!on_huge_pages(bytes)) return std::allocator<T>{}.allocate(count);
    // Whole huge pages, asked for before the first touch, so that they are huge from the start.
    void* memory = ::operator new (whole_pages(bytes), std::align_val_t{HUGE_PAGE});
    madvise(memory, whole_pages(bytes), MADV_HUGEPAGE);
    return static_cast<T*>(memory);
  }

  void deallocate(T* memory, std::size_t count) {
    if (!on_huge_pages(count * sizeof(T))) {
      std::allocator<T>{}.deallocate(memory, count);
      return;
    }
    ::operator delete (memory, std::align_val_t{HUGE_PAGE});
  }

  static std::size_t whole_pages(std::size_t bytes) { return (bytes + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE; }
  // When rounding up to whole huge pages adds at most a quarter: the sample arrays of a grid
  // at display scale 2 take a little over five pages of the six.
  static bool on_huge_pages(std::size_t bytes) { return whole_pages(bytes) - bytes <= bytes / 4; }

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
