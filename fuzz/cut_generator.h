#pragma once
// Where a target cuts a stream into pieces: a small xorshift generator
// seeded by one byte of the input, so the same input always cuts the same.

#include <cstdint>

namespace quorvane::fuzzing {

class CutGenerator {
 public:
  explicit CutGenerator(uint8_t seed) : state_(seed * 2654435761u | 1) {}
  uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }

 private:
  uint32_t state_;
};

}  // namespace quorvane::fuzzing
