#pragma once

#include <string>

namespace nv {

// A real number as ConsoleWriteReal writes it: rounded half away from zero
// to `decimals` places (0 to 64) from the exact value of the double, right
// aligned in at least `width` characters; "NAN", "INF" and "-INF" for the
// values that have no digits.
std::string FormatReal(double value, int width, int decimals);

}  // namespace nv
