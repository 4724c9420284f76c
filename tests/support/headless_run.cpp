/*
 * Runs the binary through the shell, detached from the terminal, and collects its exit code, final
 * screen and outputs from files in the work directory.
 */
#include "support/headless_run.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

#include "support/fat_image_tools.h"
#include "support/tmux_session.h"

namespace nv::test {

RunResult RunHeadless(const std::string& work, const std::string& launcher,
                      const std::string& options, const std::string& args,
                      const std::string& input) {
  const std::string screen = work + "/screen.txt";
  const std::string out = work + "/out.txt";
  const std::string err = work + "/err.txt";
  // Launcher, options and args stay unquoted so the shell splits them into words; -w makes setsid
  // wait and pass on the exit status.
  std::string command = "setsid -w " + launcher + " " + options + " " +
                        ShellQuote("--screen=" + screen) + " " + args + " <" + ShellQuote(input) +
                        " >" + ShellQuote(out) + " 2>" + ShellQuote(err);
  // Otherwise a run that writes no screen would return the previous one.
  std::remove(screen.c_str());
  int status = std::system(command.c_str());
  RunResult r;
  r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.screen = ReadBytes(screen);
  r.out = ReadBytes(out);
  r.err = ReadBytes(err);
  return r;
}

}  // namespace nv::test
