#pragma once

#include <cstdint>
#include <string>

namespace nv {

// The Unicode code point that CP437 byte b stands for on a PC screen
// (0x00-0x1F are the PC's graphic symbols, 0x7F the house).
char32_t Cp437ToUnicode(uint8_t b);

// Appends the UTF-8 form of CP437 byte b to out.
void AppendCp437AsUtf8(std::string& out, uint8_t b);

}  // namespace nv
