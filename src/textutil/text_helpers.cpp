#include "textutil/text_helpers.h"

#include <algorithm>

#include "dos/ascii_case.h"
#include "platform/disk/disk_services.h"
#include "platform/disk/drive.h"

namespace nv {

std::string Bounded(std::string text, size_t capacity) {
  if (text.size() > capacity) text.resize(capacity);
  return text;
}

std::string AddBackslash(std::string_view path) {
  std::string text = Bounded(std::string(path));
  if (!text.empty() && text.back() == '\\') {
    // Shrink every run of backslashes to one, wherever it stands.
    std::string shrunk;
    shrunk.reserve(text.size());
    for (char c : text) {
      if (c == '\\' && !shrunk.empty() && shrunk.back() == '\\') continue;
      shrunk.push_back(c);
    }
    return shrunk;
  }
  text.push_back('\\');
  return Bounded(std::move(text));
}

bool FileExists(DiskServices& disk, std::string_view name) {
  // A name beyond the capacity is never cut into a shorter one that could
  // name a different entry: it names nothing.
  if (name.empty() || name.size() > kTextCapacity) return false;
  std::string pattern(name);
  if (pattern.back() == ':' || pattern.back() == '\\') pattern = AddBackslash(pattern) + "*.*";
  FindRecord record;
  return disk.SearchFirst(pattern, dos_attr::kAll, record) == dos_error::kOk;
}

std::string PluralSuffix(int64_t count, char punctuation) {
  std::string suffix;
  if (count == 0 || count > 1) suffix.push_back('s');
  suffix.push_back(punctuation);
  return suffix;
}

std::string PadText(std::string_view text, int width, PadKind kind) {
  size_t target = static_cast<size_t>(std::clamp(width, 0, static_cast<int>(kTextCapacity)));
  std::string result(BoundedView(text));
  if (result.size() >= target) {
    result.resize(target);
    return result;
  }
  // The pad goes on in one step for each side.
  const size_t pad = target - result.size();
  switch (kind) {
    case PadZerosLeft:
      result.insert(0, pad, '0');
      break;
    case PadBlanksLeft:
      result.insert(0, pad, ' ');
      break;
    case PadCentred: {
      // One blank at a time, at the end while the text is of even length
      // and in front while it is odd: the larger half goes to the end when
      // the text starts even, to the front when it starts odd.
      const size_t larger = (pad + 1) / 2;
      const size_t smaller = pad / 2;
      const bool even = result.size() % 2 == 0;
      result.insert(0, even ? smaller : larger, ' ');
      result.append(even ? larger : smaller, ' ');
      break;
    }
    case PadBlanksRight:
    default:  // a kind the program never passes pads like PadBlanksRight
      result.append(pad, ' ');
      break;
  }
  return result;
}

std::string UpperCaseText(std::string_view text) { return Bounded(UpperAsciiCopy(text)); }

}  // namespace nv
