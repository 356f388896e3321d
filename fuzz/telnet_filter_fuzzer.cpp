// The telnet filter with client input and door output interleaved as the fuzz
// input orders them. Each operation is a byte (its low two bits) and what it
// takes: 0 a count and that many client bytes through Input into a buffer of
// exactly that size; 1 a door byte through EscapeOutput; 2 the replies taken
// as a line takes them; 3 the opening. Asserted throughout: never more data
// out than wire bytes in, replies whole commands within their bound, the
// client never echoing, and no heap memory taken by the filter at all, so
// its memory is its fixed size whatever arrives.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "fuzz/heap_watch.h"
#include "fuzz/reader_harness.h"
#include "host/line/telnet_filter.h"

namespace {

using quorvane::fuzzing::HeapWatch;
using quorvane::host::TelnetFilter;

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "telnet filter: %s\n", what);
  std::abort();
}

void CheckReplies(const TelnetFilter& filter) {
  Require(filter.replySize() <= TelnetFilter::kMaxReplies, "replies past their bound");
  Require(filter.replySize() % 3 == 0, "a reply cut short");
  const uint8_t* replies = filter.replies();
  for (std::size_t i = 0; i < filter.replySize(); i += 3) {
    Require(replies[i] == TelnetFilter::kIac, "a reply not starting with IAC");
    Require(replies[i + 1] >= TelnetFilter::kWill && replies[i + 1] <= TelnetFilter::kDont,
            "a reply that is not WILL, WONT, DO or DONT");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::optional<TelnetFilter> filter;
  {
    const HeapWatch noHeap;
    filter.emplace();
  }
  std::size_t at = 0;
  while (at < size) {
    const uint8_t operation = data[at++];
    switch (operation & 3) {
      case 0: {
        if (at >= size) break;
        std::size_t count = data[at++];
        if (count > size - at) count = size - at;
        const auto out = std::make_unique<uint8_t[]>(count);
        std::size_t produced = 0;
        {
          const HeapWatch noHeap;
          produced = filter->Input(data + at, count, out.get());
        }
        at += count;
        Require(produced <= count, "more data out than bytes in");
        CheckReplies(*filter);
        Require(!filter->TheyWill(TelnetFilter::kEcho), "the client echoes");
        break;
      }
      case 1: {
        if (at >= size) break;
        const uint8_t byte = data[at++];
        uint8_t wire[2] = {};
        std::size_t length = 0;
        {
          const HeapWatch noHeap;
          length = TelnetFilter::EscapeOutput(byte, wire);
        }
        Require(wire[0] == byte, "an output byte changed");
        Require(length == (byte == TelnetFilter::kIac ? 2u : 1u), "FFh not doubled alone");
        Require(length == 1 || wire[1] == TelnetFilter::kIac, "FFh doubled wrong");
        break;
      }
      case 2:
        CheckReplies(*filter);
        filter->ClearReplies();
        Require(filter->replySize() == 0, "replies left after taking them");
        break;
      case 3: {
        const auto opening = std::make_unique<uint8_t[]>(TelnetFilter::kOpeningSize);
        std::size_t length = 0;
        {
          const HeapWatch noHeap;
          length = filter->Opening(opening.get());
        }
        Require(length <= TelnetFilter::kOpeningSize, "opening past its size");
        break;
      }
    }
  }
  return 0;
}
