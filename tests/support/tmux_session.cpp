/*
 * Drives a real shell in tmux through separate tmux commands, each run by popen and naming the
 * same private socket. The constructor starts the server and waits for the prompt; Run then types
 * a command whose exit code the shell writes to a numbered file in dir_. Keys go in through
 * send-keys, and what the pane shows comes back through capture-pane. The waits poll the pane or
 * that file every 20 ms until a deadline, so a test goes on as soon as the result is there.
 */
#include "support/tmux_session.h"

#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace nv::test {

namespace {

// Runs a shell command and gives its standard output.
std::string RunCommand(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) throw std::runtime_error("cannot run: " + command);
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // pclose gives a wait status, not a plain exit code; it is 0 just when the command exited with
  // 0, which is what Available tests.
  int st = pclose(p);
  if (status) *status = st;
  return out;
}

std::atomic<int> session_counter{0};

constexpr auto kPoll = std::chrono::milliseconds(20);

}  // namespace

std::string ShellQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    // A single quote cannot stand inside single quotes, so the string is closed, an escaped quote
    // added and a new string opened: it's becomes 'it'\''s'.
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

bool TmuxSession::Available() {
  int status = 0;
  RunCommand("tmux -V >/dev/null 2>&1", &status);
  return status == 0;
}

TmuxSession::TmuxSession(int columns, int rows) : columns_(columns), rows_(rows) {
  socket_ = "nvtest-" + std::to_string(getpid()) + "-" + std::to_string(session_counter++);
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/nvtmux.XXXXXX";
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
  // A plain shell with a fixed prompt, no rc files, a known terminal type
  // and a UTF-8 locale, as a terminal that shows every character has.
  std::string shell = "env -u TMUX -u LC_ALL -u LC_CTYPE PS1='$ ' ENV= TERM=screen LANG=C.UTF-8 sh";
  // No status line: the pane is the whole window.
  std::ofstream(dir_ + "/tmux.conf") << "set -g status off\n";
  Tmux("-f " + dir_ + "/tmux.conf new-session -d -s main -x " + std::to_string(columns) + " -y " +
       std::to_string(rows) + " " + ShellQuote(shell));
  if (!WaitForPrompt()) throw std::runtime_error("no shell prompt in tmux");
}

TmuxSession::~TmuxSession() {
  Tmux("kill-server");
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::string TmuxSession::Tmux(const std::string& args) const {
  // Without TMUX the client does not take itself for one nested in a session the tests run in.
  // Error text is dropped, so a failed call usually reads as empty output.
  return RunCommand("env -u TMUX tmux -u -L " + socket_ + " " + args + " 2>/dev/null");
}

std::string TmuxSession::Display(const std::string& format) const {
  std::string out = Tmux("display-message -p -t main " + ShellQuote(format));
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

void TmuxSession::Run(const std::string& command_line) {
  WaitForPrompt();
  // A new number for each run keeps WaitForExit from reading the code an earlier command left.
  ++runs_;
  std::string status_file = dir_ + "/status" + std::to_string(runs_);
  SendKeys({command_line + "; echo $? > " + status_file}, true);
  // Enter goes in a call of its own: sent as literal text it would be typed as five letters.
  SendKeys({"Enter"});
}

void TmuxSession::KillSession() { Tmux("kill-session -t main"); }

void TmuxSession::SendKeys(const std::vector<std::string>& keys, bool literal) {
  std::string args = "send-keys -t main";
  if (literal) args += " -l";
  for (const auto& k : keys) {
    args += ' ';
    args += ShellQuote(k);
  }
  Tmux(args);
}

std::vector<std::string> TmuxSession::Capture(bool escapes) const {
  std::string text = Tmux(std::string("capture-pane -p -t main") + (escapes ? " -e" : ""));
  std::vector<std::string> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!escapes) {
      while (!line.empty() && line.back() == ' ') line.pop_back();
    }
    rows.push_back(line);
  }
  while (static_cast<int>(rows.size()) < rows_) rows.emplace_back();
  return rows;
}

std::string TmuxSession::Row(int row) const {
  auto rows = Capture();
  return row >= 1 && row <= static_cast<int>(rows.size()) ? rows[row - 1] : std::string();
}

// tmux counts cells from 0, the callers from 1.
int TmuxSession::CursorRow() const { return std::atoi(Display("#{cursor_y}").c_str()) + 1; }
int TmuxSession::CursorColumn() const { return std::atoi(Display("#{cursor_x}").c_str()) + 1; }

bool TmuxSession::WaitForText(const std::string& text, std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    for (std::string row : Capture()) {
      // A row is columns_ cells wide; tmux drops its trailing blanks, which
      // a text that ends in blanks (a prompt) still counts on.
      size_t cells = 0;
      // Bytes of the form 10xxxxxx continue a UTF-8 character, so counting the others counts
      // characters, each taken as one cell: in 80 columns a row "$" gets 79 blanks and then
      // matches "$ ".
      for (unsigned char c : row) cells += (c & 0xC0) != 0x80;
      if (cells < static_cast<size_t>(columns_)) row.append(columns_ - cells, ' ');
      if (row.find(text) != std::string::npos) return true;
    }
    // The clock is read after the look, so a zero timeout still checks the pane once.
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(kPoll);
  }
}

std::optional<int> TmuxSession::WaitForExit(std::chrono::milliseconds timeout) {
  std::string status_file = dir_ + "/status" + std::to_string(runs_);
  auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    std::ifstream f(status_file);
    std::string code;
    // The shell writes the number and a line end; wait for the whole line.
    if (f && std::getline(f, code) && !f.eof() && !code.empty()) return std::atoi(code.c_str());
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(kPoll);
  }
}

bool TmuxSession::WaitForPrompt(std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int row = CursorRow();
    auto rows = Capture();
    // The prompt "$ " fills columns 1 and 2, which puts the cursor in 3; Capture has cut the
    // blank, leaving "$". Text typed after the prompt changes both.
    if (CursorColumn() == 3 && row >= 1 && row <= static_cast<int>(rows.size()) &&
        rows[row - 1] == "$") {
      return true;
    }
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(kPoll);
  }
}

}  // namespace nv::test
