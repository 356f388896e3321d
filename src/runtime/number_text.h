#pragma once
// Numbers as the door's files write them: an optional "+" or "-", then decimal
// digits or "$" and hexadecimal digits, fitting in 32 bits signed.

#include <cstdint>

#include "runtime/short_string.h"

namespace quorvane {

// True when all `length` bytes form one number; `value` gets it (0 otherwise).
bool ParseNumberToken(const uint8_t* bytes, int length, int32_t& value);

// Leading blanks skipped, the whole rest converted; anything else gives 0.
int32_t NumberValue(const ShortString& text);

// A 16-bit field that decides what a caller may do (minutes, security and menu
// levels) takes the nearest value it can hold, never the low 16 bits.
int16_t ClampToInt16(int32_t value);

}  // namespace quorvane
