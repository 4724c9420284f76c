#pragma once

// One run of the real binary, described piece by piece and started through
// the shell without a terminal. Every test that runs the program builds its
// command line here, so the drives, the screen file, the input and the
// outputs are arranged the same way everywhere.

#include <string>
#include <vector>

namespace nv::test {

// What a run of the real binary left.
struct RunResult {
  int exit = -1;       // the exit code; -1 when the program did not end normally
  std::string screen;  // the final 80x25 screen ("" without a screen file)
  std::string out;     // standard output (with standard error after ErrIntoOut)
  std::string err;     // standard error (both "" after Streams)
};

class ProgramRun {
 public:
  // The screen file and both outputs go into `work` (screen.txt, out.txt,
  // err.txt), and keys given with Keys into keys.txt there.
  explicit ProgramRun(std::string work);

  // --drive=X:PATH.
  ProgramRun& Drive(char letter, const std::string& hostPath);
  // Shell words before the screen option (--record=..., --verify, drives
  // already quoted), pasted as they stand; drives and options keep the
  // order they are given in.
  ProgramRun& Options(const std::string& words);
  // Shell words after it: switches and file specifications, pasted as they
  // stand, so a DOS path must come quoted.
  ProgramRun& Args(const std::string& words);
  // Standard input holds these bytes (as a terminal sends keys), then ends.
  ProgramRun& Keys(const std::string& bytes);
  // Standard input from this file (default /dev/null); "" leaves it as the
  // caller's.
  ProgramRun& Input(const std::string& path);
  // Shell words before the program: a tracer, a resource limit, setpriv.
  ProgramRun& Launcher(const std::string& words);
  // The program's own shell words, when not the binary under test: another
  // build, or a launcher that ends in the binary.
  ProgramRun& Program(const std::string& words);
  // "NAME=VALUE" in the program's environment; "NAME=" takes NAME out.
  ProgramRun& Env(const std::string& nameValue);
  // No --screen option.
  ProgramRun& NoScreenFile();
  // Standard error into the same file as standard output.
  ProgramRun& ErrIntoOut();
  // The shell redirections of the three standard streams as given ("" for
  // none, as in a terminal), in place of the input and the two files.
  ProgramRun& Streams(const std::string& redirections);

  // The shell command line, without the new session that Run gives it.
  std::string Command() const;
  // Runs the command in a session of its own (setsid -w), so /dev/tty
  // cannot be opened, and reads what it left.
  RunResult Run() const;

  std::string ScreenPath() const { return work_ + "/screen.txt"; }
  std::string OutPath() const { return work_ + "/out.txt"; }
  std::string ErrPath() const { return work_ + "/err.txt"; }

 private:
  std::string work_;
  std::string program_;
  std::string launcher_;
  std::string options_;
  std::string args_;
  std::string input_ = "/dev/null";
  std::vector<std::string> env_;
  bool screen_ = true;
  bool errIntoOut_ = false;
  bool ownStreams_ = false;
  std::string streams_;
};

// The launcher words that run a program as the user nobody (65534).
inline constexpr const char* kAsNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups --";
// Why kAsNobody cannot run a program here (setpriv missing, or the test not
// root); "" when it can.
std::string WhyNotAsNobody();

}  // namespace nv::test
