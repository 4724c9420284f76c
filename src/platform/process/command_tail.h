#pragma once

#include <string>
#include <utility>
#include <vector>

namespace nv {

// The program's command tail: the arguments after the platform options, one
// token for each argument the shell passed, as it stands. The shell has
// already split the command line and taken out its quotes, so a blank inside
// an argument is an ordinary character of it and never splits it again.
class CommandTail {
 public:
  CommandTail() = default;
  explicit CommandTail(std::vector<std::string> words) : args_(std::move(words)) {}
  int ArgumentCount() const { return static_cast<int>(args_.size()); }
  // i from 1 to ArgumentCount(); empty outside.
  std::string ArgumentText(int i) const;

 private:
  std::vector<std::string> args_;
};

}  // namespace nv
