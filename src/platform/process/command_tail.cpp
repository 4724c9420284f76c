/*
 * Turns argument numbers counted from 1 into vector positions from 0.
 */
#include "platform/process/command_tail.h"

namespace nv {

std::string CommandTail::ArgumentText(int i) const {
  if (i < 1 || i > ArgumentCount()) return {};
  return args_[static_cast<size_t>(i - 1)];
}

}  // namespace nv
