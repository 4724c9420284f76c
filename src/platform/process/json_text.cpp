#include "platform/process/json_text.h"

#include "dos/cp437.h"

namespace nv {

namespace {

void AppendEscaped(std::string& out, unsigned char c) {
  static const char kHex[] = "0123456789abcdef";
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      break;
  }
  out += "\\u00";
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

// The length of the well-formed UTF-8 sequence at the start of `s` (no
// overlong forms, no surrogates, nothing above U+10FFFF); 0 when there is
// none.
size_t Utf8Length(std::string_view s) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  size_t n;
  // The range allowed for the second byte. Some lead bytes narrow it: E0 80 would be an overlong
  // form, ED A0 a surrogate, F4 90 a value above U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // Must come before the bytes behind the first are read, since a sequence may be cut off by the
  // end of the text.
  if (s.size() < n) return 0;
  if (b(1) < lo || b(1) > hi) return 0;
  for (size_t i = 2; i < n; ++i)
    if (b(i) < 0x80 || b(i) > 0xBF) return 0;
  return n;
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text, TextBytes bytes) {
  out += '"';
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') {
      AppendEscaped(out, c);
      ++i;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else if (bytes == TextBytes::kDos) {
      AppendCp437AsUtf8(out, c);
      ++i;
    } else if (size_t n = Utf8Length(text.substr(i)); n > 0) {
      out.append(text.substr(i, n));
      i += n;
    } else {
      out += "\xEF\xBF\xBD";  // U+FFFD
      // Only one byte is skipped, so a valid character right behind a bad byte is still found.
      ++i;
    }
  }
  out += '"';
}

void JsonObject::Key(std::string_view key) {
  // The text starts as "{", so a length of 1 means no member yet and no comma.
  if (text_.size() > 1) text_ += ',';
  AppendJsonString(text_, key, TextBytes::kHost);
  text_ += ':';
}

JsonObject& JsonObject::Text(std::string_view key, std::string_view value, TextBytes bytes) {
  Key(key);
  AppendJsonString(text_, value, bytes);
  return *this;
}

JsonObject& JsonObject::Number(std::string_view key, int64_t value) {
  Key(key);
  text_ += std::to_string(value);
  return *this;
}

JsonObject& JsonObject::Bool(std::string_view key, bool value) {
  Key(key);
  text_ += value ? "true" : "false";
  return *this;
}

JsonObject& JsonObject::Null(std::string_view key) {
  Key(key);
  text_ += "null";
  return *this;
}

JsonObject& JsonObject::Raw(std::string_view key, std::string_view json) {
  Key(key);
  // Goes in unchecked and unescaped; the caller must pass one complete JSON value.
  text_ += json;
  return *this;
}

JsonObject& JsonObject::OptionalText(std::string_view key, const std::optional<std::string>& value,
                                     TextBytes bytes) {
  return value ? Text(key, *value, bytes) : Null(key);
}

JsonObject& JsonObject::OptionalNumber(std::string_view key, std::optional<int64_t> value) {
  return value ? Number(key, *value) : Null(key);
}

JsonObject& JsonObject::OptionalBool(std::string_view key, std::optional<bool> value) {
  return value ? Bool(key, *value) : Null(key);
}

}  // namespace nv
