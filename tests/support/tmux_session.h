#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace nv::test {

// A shell in a detached tmux session on a server of its own (tmux -L with a
// name unique to this process and session), with a pane of the given size.
// Commands are typed into the shell as a user would; their exit code is
// written to a file by the shell, so the pane shows only what the command
// and the shell prompt ("$ ") draw. The server is killed when the object
// goes out of scope.
class TmuxSession {
 public:
  // True when tmux can be run; tests skip otherwise.
  static bool Available();

  explicit TmuxSession(int columns = 80, int rows = 25);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Types `command_line` and Enter at the shell prompt; the shell then runs
  // it and records its exit code. Waits for the prompt first.
  void Run(const std::string& command_line);
  // Closes the session, as closing the terminal window would: the shell and
  // the program in the pane get the hang-up.
  void KillSession();
  // Sends tmux key names ("F1", "C-c", "Enter") or, with literal, text.
  void SendKeys(const std::vector<std::string>& keys, bool literal = false);

  // Polls the pane until it shows `text` within a row (blanks at the end of
  // a row count, though Capture drops them); false on timeout.
  bool WaitForText(const std::string& text,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Polls until the command given to Run has ended; its exit code, or none
  // on timeout.
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits until the shell prompt stands at the start of the cursor's row.
  bool WaitForPrompt(std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // The visible pane, one string per row, trailing blanks removed; with
  // escapes, the attributes as tmux shows them (capture-pane -e).
  std::vector<std::string> Capture(bool escapes = false) const;
  // Row `row` (1-based) of Capture().
  std::string Row(int row) const;
  // The pane's cursor position, 1-based.
  int CursorRow() const;
  int CursorColumn() const;

  int rows() const { return rows_; }
  const std::string& dir() const { return dir_; }

 private:
  std::string Tmux(const std::string& args) const;
  std::string Display(const std::string& format) const;

  std::string socket_;
  std::string dir_;  // holds the exit-code file
  int columns_, rows_;
  int runs_ = 0;
};

// Quotes text for the shell: 'text' with embedded quotes escaped.
std::string ShellQuote(const std::string& text);

}  // namespace nv::test
