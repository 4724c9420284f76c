#include "platform/process/command_tail.h"

namespace nv {

CommandTail::CommandTail(const std::vector<std::string>& words) {
  for (const std::string& word : words) {
    size_t i = 0;
    while (i < word.size()) {
      while (i < word.size() && static_cast<unsigned char>(word[i]) <= 0x20) ++i;
      size_t start = i;
      while (i < word.size() && static_cast<unsigned char>(word[i]) > 0x20) ++i;
      if (i > start) args_.push_back(word.substr(start, i - start));
    }
  }
}

std::string CommandTail::ArgumentText(int i) const {
  if (i < 1 || i > ArgumentCount()) return {};
  return args_[static_cast<size_t>(i - 1)];
}

}  // namespace nv
