#pragma once
// Asserts that a piece of code takes no heap memory: while a HeapWatch lives,
// any allocation on its thread aborts the program. The check needs the
// AddressSanitizer's allocator hooks, so it is made in the fuzzers and in
// sanitizer builds; elsewhere a HeapWatch does nothing.

namespace quorvane::fuzzing {

class HeapWatch {
 public:
  HeapWatch();
  ~HeapWatch();
  HeapWatch(const HeapWatch&) = delete;
  HeapWatch& operator=(const HeapWatch&) = delete;
};

}  // namespace quorvane::fuzzing
