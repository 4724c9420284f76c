#include "platform/process/escaped_text.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "dos/cp437.h"

namespace nv {

namespace {

void AppendByteEscape(std::string& out, uint8_t b) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\x%02X", b);
  out += buf;
}

// The length of the UTF-8 sequence at the start of `s` and its code point;
// 0 when the bytes there are no valid, shortest-form sequence.
size_t DecodeUtf8(std::string_view s, uint32_t& cp) {
  const auto b0 = static_cast<uint8_t>(s[0]);
  size_t len = 0;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    return 0;
  }
  if (s.size() < len) return 0;
  for (size_t i = 1; i < len; ++i) {
    const auto b = static_cast<uint8_t>(s[i]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (b & 0x3F);
  }
  const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < least[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return 0;
  return len;
}

// Controls, and the format characters that a terminal does not show but
// that change what it shows around them: they reorder a line, join or
// break it, or hide in it (the Unicode format characters, and the two
// separators).
bool IsHiddenControl(uint32_t cp) {
  static constexpr struct {
    uint32_t first, last;
  } kHidden[] = {
      {0x0000, 0x001F},   {0x007F, 0x009F},   {0x00AD, 0x00AD},  // controls, soft hyphen
      {0x061C, 0x061C},   {0x180E, 0x180E},  // Arabic letter mark, Mongolian separator
      {0x200B, 0x200F},                      // zero widths, direction marks
      {0x2028, 0x202E},                      // separators, embeddings, overrides
      {0x2060, 0x206F},                      // joiners, invisible operators, isolates
      {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},  // byte order mark, annotations
      {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F},  // music format, tags
  };
  for (const auto& range : kHidden) {
    if (cp >= range.first && cp <= range.last) return true;
  }
  return false;
}

}  // namespace

std::string NameForListing(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    uint32_t cp = 0;
    size_t len = DecodeUtf8(bytes, cp);
    if (len == 0) {
      AppendByteEscape(out, static_cast<uint8_t>(bytes[0]));
      bytes.remove_prefix(1);
      continue;
    }
    if (cp == '\\') {
      out += "\\\\";
    } else if (cp < 0x80 && IsHiddenControl(cp)) {
      AppendByteEscape(out, static_cast<uint8_t>(cp));
    } else if (IsHiddenControl(cp)) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u{%04X}", static_cast<unsigned>(cp));
      out += buf;
    } else {
      out.append(bytes.substr(0, len));
    }
    bytes.remove_prefix(len);
  }
  return out;
}

namespace {

// A DOS name as it may stand on an image: any byte outside printable ASCII,
// and (in a name, not in a path) the backslash, escaped.
std::string DosTextForListing(std::string_view name, bool isPath) {
  std::string out;
  for (char c : name) {
    const auto b = static_cast<uint8_t>(c);
    if (c == '\\' && !isPath) {
      out += "\\\\";
    } else if (b < 0x20 || b > 0x7E) {
      AppendCp437AsUtf8(out, b);
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string DosNameForListing(std::string_view name) { return DosTextForListing(name, false); }

std::string DosPathForListing(std::string_view path) { return DosTextForListing(path, true); }

std::string TextForOutput(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendTextForOutput(out, text);
  return out;
}

namespace {

bool IsPrintableAscii(char c) {
  return static_cast<uint8_t>(static_cast<uint8_t>(c) - 0x20) < 0x5F;
}

// Where the run of printable ASCII that starts at `from` ends: eight bytes
// at a time are passed over while none of them is below 0x20, 0x7F or above.
size_t PrintableRunEnd(std::string_view text, size_t from) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighBits = 0x8080808080808080ULL;
  size_t end = from;
  while (text.size() - end >= 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + end, 8);
    const uint64_t below = (word - kOnes * 0x20) & ~word;
    const uint64_t del = ((word ^ (kOnes * 0x7F)) - kOnes) & ~(word ^ (kOnes * 0x7F));
    if (((below | del | word) & kHighBits) != 0) break;
    end += 8;
  }
  while (end < text.size() && IsPrintableAscii(text[end])) ++end;
  return end;
}

}  // namespace

void AppendTextForOutput(std::string& out, std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    // A run of printable ASCII goes as it is, in one step.
    const size_t end = PrintableRunEnd(text, i);
    out.append(text.data() + i, end - i);
    if (end == text.size()) break;
    AppendCp437AsUtf8(out, static_cast<uint8_t>(text[end]));
    i = end + 1;
  }
}

}  // namespace nv
