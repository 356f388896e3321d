#pragma once
// Counts every global operator new in the benchmark binary, so a benchmark can
// show that a piece of the session loop allocates nothing.

#include <atomic>
#include <cstddef>

namespace quorvane::bench {

std::size_t AllocationCount();

}  // namespace quorvane::bench
