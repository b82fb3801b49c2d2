#pragma once

#include <cstddef>
#include <new>
#include <utility>

namespace sim {

// Allocator of the waveform vectors. Two things make long simulations fast:
// - vector(n) leaves the samples uninitialised (the models write every one),
//   so the first write to each page happens in the worker thread that
//   computes it, and page faults are taken on all cores instead of by one
//   zeroing pass;
// - blocks of 256 KiB or more are aligned for, and advised to use, transparent
//   huge pages, which take one fault per 2 MiB instead of one per 4 KiB.
// First-touch faults dominate the cost of writing fresh memory.
void* allocate_waveform(std::size_t bytes);
void free_waveform(void* p, std::size_t bytes) noexcept;

template <class T>
struct WaveformAllocator {
  using value_type = T;

  WaveformAllocator() = default;
  template <class U>
  WaveformAllocator(const WaveformAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(allocate_waveform(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { free_waveform(p, n * sizeof(T)); }

  // Default-initialisation: nothing is written for a double.
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }

  template <class U>
  bool operator==(const WaveformAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace sim
