#include "platform/terminal/key_decoder.h"

#include <cstdlib>

namespace nv {

namespace {

constexpr uint8_t kEsc = 0x1B;
// Longer than any key sequence a terminal sends; a run this long is noise.
constexpr size_t kMaxSequence = 32;

// Scan codes of the keys that have no character code.
constexpr int kF1 = 59, kF11 = 133, kF12 = 134;
constexpr int kHome = 71, kUp = 72, kPgUp = 73, kLeft = 75, kRight = 77;
constexpr int kEnd = 79, kDown = 80, kPgDn = 81, kIns = 82, kDel = 83;
constexpr int kShiftTab = 15;

// The key of a final letter in CSI or SS3 form; 0 for none.
// clang-format off
int ScanOfLetter(char final) {
  switch (final) {
    case 'A': return kUp;
    case 'B': return kDown;
    case 'C': return kRight;
    case 'D': return kLeft;
    case 'H': return kHome;
    case 'F': return kEnd;
    case 'P': return kF1;
    case 'Q': return kF1 + 1;
    case 'R': return kF1 + 2;
    case 'S': return kF1 + 3;
    case 'Z': return kShiftTab;
    default: return 0;
  }
}

// The key of "ESC [ n ~" (and rxvt's "^", "@", "$" endings); 0 for none.
int ScanOfNumber(int n) {
  switch (n) {
    case 1: case 7: return kHome;
    case 2: return kIns;
    case 3: return kDel;
    case 4: case 8: return kEnd;
    case 5: return kPgUp;
    case 6: return kPgDn;
    case 11: case 12: case 13: case 14: case 15: return kF1 + (n - 11);
    case 17: case 18: case 19: case 20: case 21: return kF1 + 5 + (n - 17);
    case 23: return kF11;
    case 24: return kF12;
    default: return 0;
  }
}

// The character of an SS3 keypad key in application mode; -1 for none.
int KeypadChar(char final) {
  if (final >= 'p' && final <= 'y') return '0' + (final - 'p');
  switch (final) {
    case 'M': return 13;
    case 'j': return '*';
    case 'k': return '+';
    case 'l': return ',';
    case 'm': return '-';
    case 'n': return '.';
    case 'o': return '/';
    case 'X': return '=';
    default: return -1;
  }
}
// clang-format on

// The PC scan code of Alt with the key that types `c`; 0 for none. A letter
// gives the same code in either case.
int AltScanOf(uint8_t c) {
  static constexpr const char* kRows[] = {"qwertyuiop[]", "asdfghjkl;'`", "\\zxcvbnm,./"};
  static constexpr int kFirstScan[] = {16, 30, 43};
  if (c >= 'A' && c <= 'Z') c = static_cast<uint8_t>(c - 'A' + 'a');
  for (int row = 0; row < 3; ++row) {
    for (int i = 0; kRows[row][i] != '\0'; ++i) {
      if (kRows[row][i] == c) return kFirstScan[row] + i;
    }
  }
  if (c >= '1' && c <= '9') return 120 + (c - '1');
  switch (c) {
    case '0':
      return 129;
    case '-':
      return 130;
    case '=':
      return 131;
    default:
      return 0;
  }
}

bool IsFinal(uint8_t b) { return b >= 0x40 && b <= 0x7E; }
bool IsParameterOrIntermediate(uint8_t b) { return b >= 0x20 && b <= 0x3F; }

}  // namespace

void KeyDecoder::Extended(int scan) {
  keys_.push_back(0);
  keys_.push_back(scan);
}

void KeyDecoder::Alt(uint8_t c) {
  afterCr_ = false;
  if (int scan = AltScanOf(c); scan != 0) Extended(scan);
}

void KeyDecoder::Feed(uint8_t byte) {
  if (pending_.empty()) {
    Plain(byte);
    return;
  }
  if (byte == kEsc || byte < 0x20 || byte > 0x7E) {
    // A control byte inside a sequence: the sequence was cut off. A lone Esc
    // before it was a typed Esc; anything longer is dropped.
    if (pending_.size() == 1) keys_.push_back(27);
    pending_.clear();
    Plain(byte);
    return;
  }
  pending_ += static_cast<char>(byte);
  Decode();
}

void KeyDecoder::Plain(uint8_t byte) {
  bool was_cr = afterCr_;
  afterCr_ = false;
  switch (byte) {
    case kEsc:
      pending_.assign(1, static_cast<char>(kEsc));
      return;
    case 0:
      return;  // a NUL names no key
    case 0x7F:
      keys_.push_back(8);
      return;
    case 13:
      afterCr_ = true;
      keys_.push_back(13);
      return;
    case 10:
      if (!was_cr) keys_.push_back(13);
      return;
    default:
      keys_.push_back(byte);
      return;
  }
}

void KeyDecoder::Decode() {
  const size_t n = pending_.size();
  if (n < 2) return;
  const char intro = pending_[1];
  if (intro != '[' && intro != 'O') {
    // Esc followed by a character: the terminal's form of Alt with that key.
    Alt(static_cast<uint8_t>(pending_[1]));
    pending_.clear();
    return;
  }
  if (n == 2) return;
  if (n > kMaxSequence) {
    pending_.clear();
    return;
  }
  const uint8_t last = static_cast<uint8_t>(pending_.back());

  if (intro == '[' && pending_[2] == '[') {
    // Linux console: ESC [ [ A .. ESC [ [ E for F1 to F5.
    if (n == 3) return;
    if (last >= 'A' && last <= 'E') Extended(kF1 + (last - 'A'));
    pending_.clear();
    return;
  }

  // Parameters and intermediates until a final byte. rxvt ends modified
  // forms with "$", which would otherwise count as an intermediate.
  bool final = IsFinal(last) || (intro == '[' && last == '$' && n > 3);
  if (!final) {
    if (!IsParameterOrIntermediate(last)) pending_.clear();
    return;
  }
  const std::string params = pending_.substr(2, n - 3);
  pending_.clear();
  DecodeComplete(intro, last, params);
}

void KeyDecoder::DecodeComplete(char intro, uint8_t last, const std::string& params) {
  if (intro == 'O') {
    int scan = ScanOfLetter(static_cast<char>(last));
    if (scan != 0 && last != 'Z') {
      Extended(scan);
      return;
    }
    int c = KeypadChar(static_cast<char>(last));
    if (c >= 0) keys_.push_back(c);
    return;
  }

  if (last == '~' || last == '^' || last == '@' || last == '$') {
    // ESC [ n ~, possibly with ";modifier" after n.
    if (params.empty() || params[0] < '0' || params[0] > '9') return;
    int number = std::atoi(params.c_str());
    int scan = ScanOfNumber(number);
    if (scan != 0) Extended(scan);
    return;
  }
  // A private or unusual parameter ("?", "<", ">") never marks a key.
  if (!params.empty() && (params[0] < '0' || params[0] > ';')) return;
  int scan = ScanOfLetter(static_cast<char>(last));
  if (scan != 0) Extended(scan);
}

void KeyDecoder::Timeout() {
  if (pending_.empty()) return;
  if (pending_.size() == 1) keys_.push_back(27);  // Esc typed alone
  // Esc then "[" or "O" and nothing more: Alt with that key.
  if (pending_.size() == 2) Alt(static_cast<uint8_t>(pending_[1]));
  pending_.clear();
}

int KeyDecoder::PopKey() {
  if (keys_.empty()) return -1;
  int k = keys_.front();
  keys_.pop_front();
  return k;
}

}  // namespace nv
