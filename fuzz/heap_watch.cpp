/*
 * Aborts the program when a thread allocates while its flag is up. The first HeapWatch installs
 * the allocator hooks for the whole process; after that, constructor and destructor just raise and
 * lower the flag of their own thread, which the allocation hook reads.
 */
#include "fuzz/heap_watch.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define QUORVANE_HEAP_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORVANE_HEAP_HOOKS 1
#endif
#endif

#ifdef QUORVANE_HEAP_HOOKS
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                             std::size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace quorvane::fuzzing {
namespace {

thread_local bool watching = false;

#ifdef QUORVANE_HEAP_HOOKS
void OnAllocation(const volatile void*, std::size_t size) {
  if (!watching) return;
  // Lowered before the message, since fprintf may itself allocate and would enter this hook again.
  watching = false;
  std::fprintf(stderr, "heap allocation of %zu bytes where none may be\n", size);
  std::abort();
}

// Releasing memory during a watch is allowed.
void OnRelease(const volatile void*) {}

bool InstallHooks() {
  __sanitizer_install_malloc_and_free_hooks(OnAllocation, OnRelease);
  return true;
}
#else
bool InstallHooks() {
  return false;
}
#endif

}  // namespace

HeapWatch::HeapWatch() {
  static const bool installed = InstallHooks();
  watching = installed;
}

HeapWatch::~HeapWatch() {
  watching = false;
}

}  // namespace quorvane::fuzzing
