#include "dos/long_name_match.h"

#include "dos/ascii_case.h"

namespace nv {

namespace {

// The length in bytes of the character that starts at `at`: a whole UTF-8
// sequence (a lead byte and its continuation bytes), or a single byte where
// the bytes are no such sequence.
size_t CharacterLength(std::string_view text, size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 1;
  if (lead >= 0xF5 || at + length > text.size()) return 1;
  for (size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 1;
  }
  return length;
}

bool MatchField(std::string_view mask, std::string_view field) {
  size_t at = 0;
  for (char m : mask) {
    if (m == '*') return true;
    if (at == field.size()) {
      // Past the end of the name's field only "?" matches: the padding.
      if (m != '?') return false;
      continue;
    }
    if (m == '?') {
      at += CharacterLength(field, at);
    } else if (UpperAscii(m) == UpperAscii(field[at])) {
      ++at;
    } else {
      return false;
    }
  }
  return at == field.size();
}

void SplitAtDot(std::string_view text, size_t dot, std::string_view& name, std::string_view& ext) {
  if (dot == std::string_view::npos) {
    name = text;
    ext = {};
  } else {
    name = text.substr(0, dot);
    ext = text.substr(dot + 1);
  }
}

}  // namespace

bool MatchLongName(std::string_view mask, std::string_view name) {
  std::string_view maskName, maskExt, nameName, nameExt;
  SplitAtDot(mask, mask.find('.'), maskName, maskExt);
  SplitAtDot(name, name.rfind('.'), nameName, nameExt);
  return MatchField(maskName, nameName) && MatchField(maskExt, nameExt);
}

bool MaskTakesAnyLongName(std::string_view mask) {
  size_t dot = mask.find('.');
  return !mask.empty() && mask.front() == '*' && dot != std::string_view::npos &&
         dot + 1 < mask.size() && mask[dot + 1] == '*';
}

}  // namespace nv
