/*
 * Turns bytes from a terminal, a pipe or a script into key codes. Keyboard pulls bytes through
 * Fill, which feeds them to the decoder and tracks whether the input has ended; KeyWaiting and
 * WaitForKey then settle sequences left unfinished. DiscardKeys reads the source directly, so what
 * it drops never reaches the decoder.
 */
#include "platform/terminal/keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/terminal/fatal_signals.h"

namespace nv {

ByteSource::Status ScriptedBytes::Read(uint8_t* buf, size_t capacity, size_t& got,
                                       int /*timeout_ms*/) {
  got = 0;
  if (pos_ >= bytes_.size()) return Status::kEnd;
  got = std::min(capacity, bytes_.size() - pos_);
  std::memcpy(buf, bytes_.data() + pos_, got);
  pos_ += got;
  return Status::kData;
}

ByteSource::Status FdBytes::End() {
  // ended_ latches: the hang-up is noted once, and later reads return kEnd without polling.
  if (terminal_ && !ended_) FatalSignals::NoteHangup();
  ended_ = true;
  return Status::kEnd;
}

ByteSource::Status FdBytes::Read(uint8_t* buf, size_t capacity, size_t& got, int timeout_ms) {
  got = 0;
  if (ended_) return Status::kEnd;
  pollfd p{fd_, POLLIN, 0};
  int r = poll(&p, 1, timeout_ms);
  if (r < 0) {
    if (errno == EINTR) return Status::kInterrupted;
    return End();
  }
  if (r == 0) return Status::kTimeout;
  // No such descriptor: there is no input at all.
  if (p.revents & POLLNVAL) return End();
  // Reached on POLLHUP too, so bytes sent before a hang-up are still delivered before the end is
  // reported.
  ssize_t n = read(fd_, buf, capacity);
  if (n > 0) {
    got = static_cast<size_t>(n);
    return Status::kData;
  }
  if (n < 0 && errno == EINTR) return Status::kInterrupted;
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Status::kTimeout;
  // End of file, or the terminal has hung up.
  return End();
}

ByteSource::Status Keyboard::Fill(int timeout_ms) {
  uint8_t buf[256];
  size_t got = 0;
  ByteSource::Status st = source_.Read(buf, sizeof buf, got, timeout_ms);
  for (size_t i = 0; i < got; ++i) decoder_.Feed(buf[i]);
  // An end is not final: a ScriptedBytes that gets more through Append yields data again.
  if (st == ByteSource::Status::kData) ended_ = false;
  if (st == ByteSource::Status::kEnd) ended_ = true;
  return st;
}

bool Keyboard::KeyWaiting() {
  if (decoder_.HasKey()) return true;
  ByteSource::Status st = Fill(0);
  if (!decoder_.HasKey() && decoder_.Pending()) {
    // Half a sequence: give the rest a moment before taking it as typed.
    if (st != ByteSource::Status::kEnd) st = Fill(kLoneEscMs);
    // After kData or kInterrupted the sequence stays pending, since its remaining bytes may still
    // come.
    if (!decoder_.HasKey() && decoder_.Pending() &&
        (st == ByteSource::Status::kTimeout || st == ByteSource::Status::kEnd)) {
      decoder_.Timeout();
    }
  }
  return decoder_.HasKey();
}

int Keyboard::ReadKey() {
  int st = WaitForKey();
  // The negative results cannot be mistaken for keys, whose codes are never below 0. F1 takes two
  // calls: 0, then 59.
  return st == 0 ? decoder_.PopKey() : st;
}

int Keyboard::WaitForKey() {
  for (;;) {
    if (decoder_.HasKey()) return 0;
    // A lone Esc makes no key at first, so the next pass waits 50 ms; the timeout then turns it
    // into 27.
    ByteSource::Status st = Fill(decoder_.Pending() ? kLoneEscMs : -1);
    switch (st) {
      case ByteSource::Status::kData:
        break;
      case ByteSource::Status::kTimeout:
        if (decoder_.Pending()) decoder_.Timeout();
        break;
      case ByteSource::Status::kEnd:
        // Flushing may yield no key; the next pass then meets kEnd with nothing pending and
        // returns kEnded.
        if (decoder_.Pending()) {
          decoder_.Timeout();
          break;
        }
        return kEnded;
      case ByteSource::Status::kInterrupted:
        return kInterrupted;
    }
  }
}

void Keyboard::DiscardKeys() {
  decoder_.DiscardKeys();
  uint8_t buf[256];
  // Empty what has already arrived; bounded so a flood cannot hold us here.
  for (int i = 0; i < 64; ++i) {
    // At most 64 reads of 256 bytes, 16384 in all.
    size_t got = 0;
    ByteSource::Status st = source_.Read(buf, sizeof buf, got, 0);
    if (st == ByteSource::Status::kEnd) ended_ = true;
    if (st != ByteSource::Status::kData) break;
  }
}

}  // namespace nv
