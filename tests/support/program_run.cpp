/*
 * Collects the pieces of a command line, joins them into one shell command, runs it and reads back
 * the files it left. The setters only store text, apart from Keys, which writes its file at once;
 * Command puts the pieces in their fixed order, and Run adds the session and the cleanup.
 */
#include "support/program_run.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "support/fat_image_tools.h"
#include "support/tmux_session.h"

namespace nv::test {

ProgramRun::ProgramRun(std::string work)
    : work_(std::move(work)), program_(ShellQuote(NV_BINARY)) {}

ProgramRun& ProgramRun::Drive(char letter, const std::string& hostPath) {
  options_ += " " + ShellQuote(std::string("--drive=") + letter + ":" + hostPath);
  return *this;
}

ProgramRun& ProgramRun::Options(const std::string& words) {
  options_ += " " + words;
  return *this;
}

ProgramRun& ProgramRun::Args(const std::string& words) {
  args_ += " " + words;
  return *this;
}

ProgramRun& ProgramRun::Keys(const std::string& bytes) {
  // Keys and Input set the same field, so the later call wins.
  input_ = work_ + "/keys.txt";
  WriteFileBytes(input_, bytes);
  return *this;
}

ProgramRun& ProgramRun::Input(const std::string& path) {
  input_ = path;
  return *this;
}

ProgramRun& ProgramRun::Launcher(const std::string& words) {
  // The trailing space lets Command join the launcher straight to the program.
  if (!words.empty()) launcher_ += words + " ";
  return *this;
}

ProgramRun& ProgramRun::Program(const std::string& words) {
  program_ = words;
  return *this;
}

ProgramRun& ProgramRun::Env(const std::string& nameValue) {
  env_.push_back(nameValue);
  return *this;
}

ProgramRun& ProgramRun::NoScreenFile() {
  screen_ = false;
  return *this;
}

ProgramRun& ProgramRun::ErrIntoOut() {
  errIntoOut_ = true;
  return *this;
}

ProgramRun& ProgramRun::Streams(const std::string& redirections) {
  ownStreams_ = true;
  streams_ = redirections;
  return *this;
}

std::string ProgramRun::Command() const {
  std::string command;
  if (!env_.empty()) {
    command = "env";
    for (const std::string& e : env_) {
      const size_t eq = e.find('=');
      // "LC_ALL=" has nothing after the sign and becomes `-u 'LC_ALL'`; "TERM=xterm" is passed
      // whole. Each item must contain a "=".
      command += eq + 1 == e.size() ? " -u " + ShellQuote(e.substr(0, eq)) : " " + ShellQuote(e);
    }
    command += " ";
  }
  command += launcher_ + program_ + options_;
  if (screen_) command += " " + ShellQuote("--screen=" + ScreenPath());
  command += args_;
  // With own streams, whatever Keys, Input and ErrIntoOut set is left out of the command.
  if (ownStreams_) return streams_.empty() ? command : command + " " + streams_;
  if (!input_.empty()) command += " <" + ShellQuote(input_);
  // `2>&1` must follow the output redirection, or standard error would go to the old standard
  // output.
  command += " >" + ShellQuote(OutPath()) + (errIntoOut_ ? " 2>&1" : " 2>" + ShellQuote(ErrPath()));
  return command;
}

RunResult ProgramRun::Run() const {
  // Old files go first, so a program that ends before writing its screen cannot pass off an
  // earlier run's as its own.
  if (screen_) std::remove(ScreenPath().c_str());
  if (!ownStreams_) std::remove(ErrPath().c_str());
  // `-w` makes setsid wait and hand on the program's exit status.
  const int status = std::system(("setsid -w " + Command()).c_str());
  RunResult r;
  r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (screen_) r.screen = ReadBytes(ScreenPath());
  if (ownStreams_) return r;
  r.out = ReadBytes(OutPath());
  if (!errIntoOut_) r.err = ReadBytes(ErrPath());
  return r;
}

std::string WhyNotAsNobody() {
  if (!HaveTool("setpriv")) return "setpriv is not installed (util-linux)";
  // Runs `true` under the same launcher words, so the identity change itself is tried.
  const int status = std::system((std::string(kAsNobody) + " true >/dev/null 2>&1").c_str());
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return "setpriv cannot take another user's identity (only root can)";
  }
  return "";
}

}  // namespace nv::test
