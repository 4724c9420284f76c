#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/terminal/key_decoder.h"

namespace nv {

// A source of terminal bytes: the terminal, standard input, or a script.
class ByteSource {
 public:
  enum class Status { kData, kTimeout, kEnd, kInterrupted };
  virtual ~ByteSource() = default;
  // Waits at most timeout_ms (negative: without limit) for bytes, and reads
  // what is there into buf. kInterrupted: a signal arrived while waiting.
  virtual Status Read(uint8_t* buf, size_t capacity, size_t& got, int timeout_ms) = 0;
};

// Bytes given up front; after them the input has ended. For tests and for
// scripted keys.
class ScriptedBytes : public ByteSource {
 public:
  explicit ScriptedBytes(std::string bytes) : bytes_(std::move(bytes)) {}
  void Append(const std::string& more) { bytes_ += more; }
  Status Read(uint8_t* buf, size_t capacity, size_t& got, int timeout_ms) override;

 private:
  std::string bytes_;
  size_t pos_ = 0;
};

// Reads from a file descriptor (the terminal or standard input) with poll().
// With `terminal`, the end of the input (end of file, EIO, a hang-up) means
// the terminal has gone away: it is noted as a hang-up (FatalSignals), which
// SIGHUP may not have said yet.
class FdBytes : public ByteSource {
 public:
  explicit FdBytes(int fd, bool terminal = false) : fd_(fd), terminal_(terminal) {}
  Status Read(uint8_t* buf, size_t capacity, size_t& got, int timeout_ms) override;

 private:
  Status End();
  int fd_;
  bool terminal_;
  bool ended_ = false;
};

// PC keyboard on top of a byte source and the decoder.
class Keyboard {
 public:
  static constexpr int kLoneEscMs = 50;
  static constexpr int kEnded = -1;        // the input has ended
  static constexpr int kInterrupted = -2;  // a signal arrived while waiting

  explicit Keyboard(ByteSource& source) : source_(source) {}

  // True while a key code waits; takes none away and never blocks for long
  // (at most the lone-Esc wait when half a sequence has arrived).
  bool KeyWaiting();
  // Waits for a key code; kEnded or kInterrupted instead when none can come.
  int ReadKey();
  // Waits until a key code waits, without taking it: 0, or kEnded or
  // kInterrupted when none can come.
  int WaitForKey();
  // Drops decoded keys and whatever the source already holds.
  void DiscardKeys();
  // True once the source has said its input has ended and no key is left.
  bool InputEnded() const { return ended_ && !decoder_.HasKey(); }

 private:
  // Reads what the source has within timeout_ms into the decoder.
  ByteSource::Status Fill(int timeout_ms);
  ByteSource& source_;
  KeyDecoder decoder_;
  bool ended_ = false;
};

}  // namespace nv
