#pragma once

#include <cstdint>
#include <string>

namespace nv {

// The Unicode code point that CP437 byte b stands for on a PC screen
// (0x00-0x1F are the PC's graphic symbols, 0x7F the house).
char32_t Cp437ToUnicode(uint8_t b);

// Writes the UTF-8 form of CP437 byte b (1 to 3 bytes) to out; its length.
// Safe in a signal handler.
int EncodeCp437AsUtf8(uint8_t b, char out[3]);

// Appends the UTF-8 form of CP437 byte b to out.
void AppendCp437AsUtf8(std::string& out, uint8_t b);

}  // namespace nv
