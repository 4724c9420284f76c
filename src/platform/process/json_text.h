#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nv {

// How the bytes of a text are to be read when it goes into JSON, which is
// always UTF-8.
enum class TextBytes {
  kDos,   // DOS names and paths: bytes 0x80 and up are CP437
  kHost,  // host paths and arguments: UTF-8; a byte that is not is U+FFFD
};

// Appends `text` as a JSON string, quotes included. Control characters are
// escaped, so a line of JSON never holds a raw line end or terminal control.
void AppendJsonString(std::string& out, std::string_view text, TextBytes bytes);

// One JSON object built member by member, in the order of the calls.
class JsonObject {
 public:
  JsonObject& Text(std::string_view key, std::string_view value,
                   TextBytes bytes = TextBytes::kHost);
  JsonObject& Number(std::string_view key, int64_t value);
  JsonObject& Bool(std::string_view key, bool value);
  JsonObject& Null(std::string_view key);
  // A value that is already JSON (an object or an array).
  JsonObject& Raw(std::string_view key, std::string_view json);
  JsonObject& OptionalText(std::string_view key, const std::optional<std::string>& value,
                           TextBytes bytes = TextBytes::kHost);
  JsonObject& OptionalNumber(std::string_view key, std::optional<int64_t> value);
  JsonObject& OptionalBool(std::string_view key, std::optional<bool> value);
  // The object, closed.
  std::string Done() const { return text_ + "}"; }

 private:
  void Key(std::string_view key);
  std::string text_ = "{";
};

}  // namespace nv
