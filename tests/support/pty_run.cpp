/*
 * Runs a program on a new pseudo-terminal and collects its output, exit code and running time. The
 * child makes the slave side its terminal and becomes the program; the parent drains the master
 * side first and reaps the child afterwards, so a full terminal buffer cannot block the program.
 */
#include "support/pty_run.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace nv::test {

PtyResult RunOnPty(const std::vector<std::string>& argv, int columns, int rows,
                   const std::vector<std::string>& environment) {
  struct winsize ws {};
  ws.ws_col = static_cast<unsigned short>(columns);
  ws.ws_row = static_cast<unsigned short>(rows);
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) throw std::runtime_error("openpty");
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) {
    close(master);
    // Must come before TIOCSCTTY, which needs a session leader without a controlling terminal.
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    for (int fd = 0; fd <= 2; ++fd) dup2(slave, fd);
    if (slave > 2) close(slave);
    for (const std::string& setting : environment) {
      const size_t eq = setting.find('=');
      const std::string name = setting.substr(0, eq);
      // For "LC_ALL=" eq is 6 and the size 7, so the variable is removed, not set to an empty
      // string.
      if (eq + 1 == setting.size()) {
        unsetenv(name.c_str());
      } else {
        setenv(name.c_str(), setting.c_str() + eq + 1, 1);
      }
    }
    execv(args[0], args.data());
    _exit(127);
  }
  // While the parent held this copy open, the read loop would never see the terminal close.
  close(slave);
  PtyResult result;
  char buf[65536];
  for (;;) {
    ssize_t n = read(master, buf, sizeof buf);
    if (n > 0) {
      result.output.append(buf, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the last holder of the terminal has closed it
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  result.elapsed = std::chrono::steady_clock::now() - start;
  close(master);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace nv::test
