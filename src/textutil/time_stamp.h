#pragma once

#include <string>
#include <string_view>

#include "platform/process/clock.h"

namespace nv {

// MM/DD/YYYY.
std::string DateStamp(const Clock& clock);
// HH:MM AM or HH:MM PM, 12-hour clock.
std::string TimeStamp(const Clock& clock);
// Every blank made a "0".
std::string SpacesToZeros(std::string_view text);

}  // namespace nv
