#pragma once

#include <cstdint>
#include <deque>
#include <string>

namespace nv {

// Turns terminal bytes into PC key codes. A character gives its code; a key
// without one (function and cursor keys) gives 0 followed by its scan code:
// F1-F10 59-68, F11 133, F12 134, Home 71, Up 72, PgUp 73, Left 75, Right 77,
// End 79, Down 80, PgDn 81, Ins 82, Del 83. CSI and SS3 forms and the Linux
// console and rxvt forms are known. Backspace (0x7F) gives 8, Enter 13.
// Bytes may arrive split across reads; an escape sequence that has not been
// completed stays pending until more bytes or a timeout arrive. A sequence
// that names no known key is dropped whole, so none of its bytes turn up as
// typed characters. A line feed (Enter from a pipe) gives 13, and a line feed
// right after a carriage return is dropped, so CR LF gives one Enter.
// Esc followed by a character (the terminal's form of Alt with a key) gives
// 0 and the PC scan code of that Alt key (Alt+Y: 0, 21; Alt+1: 0, 120); a
// key that has no Alt code on a PC gives nothing. A lone Esc gives 27 once
// the short wait has passed.
class KeyDecoder {
 public:
  void Feed(uint8_t byte);
  // The reader waited the short lone-Esc time and nothing more came: what is
  // pending is taken as typed (a lone Esc gives 27).
  void Timeout();
  // True while bytes of an unfinished sequence are held back.
  bool Pending() const { return !pending_.empty(); }

  bool HasKey() const { return !keys_.empty(); }
  int PopKey();
  void DiscardKeys() {
    keys_.clear();
    pending_.clear();
  }

 private:
  // Handles one byte with nothing pending.
  void Plain(uint8_t byte);
  // Looks at pending_ after a byte was added: finishes, drops or waits.
  void Decode();
  // A whole sequence, ESC intro params last, taken from the pending bytes.
  void DecodeComplete(char intro, uint8_t last, const std::string& params);
  void Extended(int scan);
  // Alt with the key that types `c`.
  void Alt(uint8_t c);
  std::string pending_;
  std::deque<int> keys_;
  bool afterCr_ = false;
};

}  // namespace nv
