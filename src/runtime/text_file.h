#pragma once
// The ordinary buffered text-file layer: assign, open for reading, rewriting or
// appending, byte-level reading and writing, close. A file object carries its
// own 128-byte buffer and four driver entry points (open, transfer, flush,
// close); the ordinary DOS driver is built in, and the shared-mode driver
// plugs in through the same entries.
//
// Appending looks at the last 128 bytes of the file: new text starts at the
// first Ctrl-Z (1Ah) among them, or at the end; the file ends behind the new
// text. Whatever the file's size: its end is found from the end, not through
// 32-bit positions. A transfer that cannot write all its bytes (a full disk) takes the
// text appended since the open back out again, so a log never keeps half a
// line, and the failure stays as the file's I/O error.

#include <cstdint>

#include "runtime/short_string.h"

namespace quorvane {

namespace pc {
class Pc;
}

class TextFile {
 public:
  enum class Mode : uint8_t { kClosed, kInput, kOutput, kInOut };
  using Entry = uint16_t (*)(TextFile& file);
  static constexpr uint16_t kNoHandle = 0xFFFF;
  static constexpr int kBufferSize = 128;
  static constexpr int kNameSize = 256;  // a whole ShortString and its zero

  explicit TextFile(pc::Pc& pc);
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // Binds the object to `name` with the ordinary DOS driver.
  void Assign(const ShortString& name);
  // Each returns the I/O result: 0, or the DOS error code.
  uint16_t Reset();    // open for reading (read only); a device or FIFO is refused (5)
  uint16_t Rewrite();  // create anew
  uint16_t Append();   // open for writing at the end
  // Like Append, but the end is found only when the first text goes out, under
  // an exclusive lock of the whole file that the close gives back: appenders
  // on other nodes queue behind each other instead of finding the same end.
  // When another process keeps the lock for 10 seconds, the text goes out
  // without it (see appendedWithoutLock). A file that gets no text is left as it was.
  uint16_t AppendExclusive();
  // The lock of an exclusive append had (or waited out) and its end found
  // now rather than at its first text, so that what must follow the wait can
  // follow it; the file's I/O result. Still left as it was without text.
  uint16_t PositionAppend();
  // Writes what is buffered and closes; the result is the file's first I/O
  // error, or that of the close.
  uint16_t Close();

  // The next byte, or -1 at the end of the file (or after a read error, see
  // ioError()). Peeking does not consume.
  int ReadByte();
  int PeekByte();
  void Write(const ShortString& text);
  void WriteByte(uint8_t byte);
  void WriteBytes(const void* bytes, int count);

  bool isOpen() const { return mode != Mode::kClosed; }
  // The first failed transfer since the file was opened (0 for none).
  uint16_t ioError() const { return ioError_; }
  pc::Pc& pc() { return pc_; }

  // --- The driver's view of the object ---
  uint16_t handle = kNoHandle;
  Mode mode = Mode::kClosed;
  uint16_t bufferSize = kBufferSize;
  uint16_t bufferPosition = 0;
  uint16_t bufferEnd = 0;
  uint8_t buffer[kBufferSize] = {};
  char name[kNameSize] = {};
  Entry openEntry = nullptr;
  Entry transferEntry = nullptr;
  Entry flushEntry = nullptr;
  Entry closeEntry = nullptr;
  void* userData = nullptr;  // the driver's own
  void SetIoError(uint16_t code) {
    if (!ioError_) ioError_ = code;
  }
  // Since the open: an exclusive append went ahead without its lock, which
  // another process kept past the wait.
  bool appendedWithoutLock = false;

  // The ordinary driver's append in progress.
  struct AppendState {
    bool active = false;
    bool exclusive = false;  // AppendExclusive: lock, then find the end
    bool positioned = false;
    uint16_t tail = 0;     // bytes from where the new text begins to the old end
    uint32_t written = 0;  // bytes of new text so far
  };
  AppendState append;

 private:
  uint16_t Open(Mode requested);
  bool Fill();

  pc::Pc& pc_;
  uint16_t ioError_ = 0;
  bool endReached_ = false;  // a transfer brought nothing: the end of the file
};

}  // namespace quorvane
