#pragma once

#include <string>
#include <vector>

namespace nv {

// The program's command tail: the arguments after the platform options, as
// runs of characters above the blank (an argument that holds blanks gives
// several). There is no quoting.
class CommandTail {
 public:
  CommandTail() = default;
  explicit CommandTail(const std::vector<std::string>& words);
  int ArgumentCount() const { return static_cast<int>(args_.size()); }
  // i from 1 to ArgumentCount(); empty outside.
  std::string ArgumentText(int i) const;

 private:
  std::vector<std::string> args_;
};

}  // namespace nv
