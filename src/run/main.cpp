// The program's entry: platform options, drives, the console on the terminal
// (or in memory with keys from standard input), then the main sequence.

#include <fcntl.h>
#include <sys/random.h>
#include <termios.h>
#include <unistd.h>

#include <langinfo.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "platform/terminal/break_watch.h"
#include "platform/terminal/fatal_signals.h"
#include "platform/terminal/screen_file.h"
#include "platform/process/clock.h"
#include "platform/process/command_tail.h"
#include "platform/listing/dir_listing.h"
#include "platform/disk/disk_services.h"
#include "platform/disk/drive_table.h"
#include "platform/mount/distinct_images.h"
#include "platform/mount/open_drive.h"
#include "platform/terminal/keyboard.h"
#include "platform/process/memory_reserve.h"
#include "platform/process/platform_options.h"
#include "platform/process/program_exit.h"
#include "platform/process/record_file.h"
#include "platform/terminal/screen_model.h"
#include "platform/terminal/screen_std_output.h"
#include "platform/process/std_output.h"
#include "platform/terminal/terminal_display.h"
#include "platform/terminal/text_console.h"
#include "platform/posix/write_all.h"
#include "platform/posix/unique_fd.h"
#include "core/run_state.h"
#include "dos/ascii_case.h"
#include "run/end_note_lines.h"
#include "run/run_record.h"
#include "run/shown_output.h"
#include "run/startup.h"
#include "run/switch_table.h"
#include "run/tree_preview.h"
#include "run/version.h"

namespace {

// The exit code of a bad platform option or drive.
constexpr int kOptionErrorExit = 2;

constexpr const char* kHelpHead =
    "Usage: norvakel [--drive=X:PATH]... [--screen=FILE] [--record=FILE] [--verify]\n"
    "                [--record-key=FILE] [--record-paths=uncleaned] [--] [ARGUMENT]...\n"
    "       norvakel [--drive=X:PATH]... --list='X:\\PATH'...\n"
    "       norvakel [--drive=X:PATH]... --list-tree='X:\\PATH\\MASK'...\n"
    "       norvakel --help\n"
    "       norvakel --version\n"
    "\n"
    "Deletes the files that match DOS file specifications, optionally cleaning\n"
    "them first so that nothing can be brought back.\n"
    "\n"
    "Options (they must come before the program's own arguments):\n";

constexpr const char* kHelpSwitches =
    "\n"
    "The program's own arguments are switches and file specifications, taken\n"
    "from left to right; a switch holds for every file specification after it.\n"
    "+ or ON turns a switch on, - or OFF turns it off; give each switch as its\n"
    "own argument. norvakel without arguments shows its usage screen.\n";

constexpr const char* kHelpTail =
    "\n"
    "Examples:\n"
    "  norvakel --list='C:\\DOCS\\*.DOC'      see the DOS names before selecting\n"
    "  norvakel --list-tree='C:\\TEMP\\*.*'  what -S+ would delete, host paths too\n"
    "  norvakel -F+ -S+ 'C:\\TEMP\\*.*'        show what would go, change nothing\n"
    "  norvakel -C- 'C:\\TEMP\\*.TMP' </dev/null   from a script: no question asked\n"
    "\n"
    "Put DOS paths in single quotes: the shell drops unquoted backslashes and\n"
    "expands an unquoted * itself. Each argument is one token: a blank inside\n"
    "quotes belongs to it, and a DOS name holds no blank. Names are 8.3 names, and\n"
    "a DOS path holds at most 255 characters: a directory deeper than that is not\n"
    "searched, and the run says so and ends with exit code 6.\n";

// --help: the options and the switches from their tables.
std::string HelpText() {
  return kHelpHead + nv::PlatformOptionsHelp() + kHelpSwitches + nv::SwitchHelp() + kHelpTail;
}

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
// nothing the program opens later (a drive image, a log) can take one of
// their numbers and receive what is meant for standard output, or be read as
// key input. open() takes the lowest free number, so going up from 0 fills
// exactly the closed ones. False when /dev/null cannot be opened.
bool OpenStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int opened = open("/dev/null", O_RDWR);
    if (opened != fd) {
      if (opened >= 0) close(opened);
      return false;
    }
  }
  return true;
}

// True when fd is the controlling terminal that `tty` (opened from /dev/tty)
// stands for. The device numbers cannot tell: an fd opened through /dev/tty
// reports the /dev/tty node itself, not the terminal behind it. tcgetsid only
// succeeds on the controlling terminal, and gives its session.
bool SameTerminal(int fd, int tty) {
  if (!isatty(fd)) return false;
  pid_t a = tcgetsid(fd);
  return a != -1 && a == tcgetsid(tty);
}

// A screen file that cannot be written is said on standard error; the exit
// code stays that of the run.
void WriteScreenFile(const std::string& path, const nv::ScreenModel& screen) {
  if (path.empty()) return;
  if (int error = nv::WriteScreenFile(path.c_str(), screen); error != 0) {
    std::fprintf(stderr, "norvakel: cannot write the screen to %s: %s\n", path.c_str(),
                 std::strerror(error));
  }
}

bool LocaleIsUtf8();

// Text for descriptor `fd`: UTF-8, unless it is a terminal and the locale's
// character set is not UTF-8, where each character beyond ASCII becomes "?".
std::string ForTerminal(int fd, std::string text) {
  if (!isatty(fd) || LocaleIsUtf8()) return text;
  std::string out;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80)
      out += c;
    else if ((b & 0xC0) != 0x80)
      out += '?';  // one per character, not per byte
  }
  return out;
}

// Runs the main sequence and tells how it ended; `notes` receives what the
// run was asked for and did not do, however it ended. An allocation that
// fails anywhere ends the run as a failure with code 8 (not enough memory),
// once the run's own records have been let go.
nv::ProgramExit RunToEnd(const nv::PlatformOptions& options, nv::TextConsole& console,
                         nv::DiskServices& disk, nv::CommandTail& tail, nv::Clock& clock,
                         nv::RunRecord* record, nv::EndNotes& notes) {
  try {
    try {
      nv::Run run(console, disk, tail, clock);
      run.Settings.Verify = options.verify;
      run.recorder = record;
      try {
        nv::RunProgram(run);
      } catch (const nv::ProgramExit&) {
        // However the run ends, the record's closing object gets its totals.
        if (record) {
          record->NoteEnd(nv::NotCleanedNotes(run), false);
        }
        notes.Notes = std::move(run.Ended.Notes);
        throw;
      } catch (...) {
        notes.Notes = std::move(run.Ended.Notes);
        throw;
      }
    } catch (const std::bad_alloc&) {
      disk.Fail(nv::dos_error::kNotEnoughMemory, "Allocate", "");
    }
  } catch (nv::ProgramExit& end) {
    return std::move(end);
  }
  return nv::ProgramExit(0);
}

// The end-of-run notes on standard error, after the screen is finished.
void ReportNotes(const nv::EndNotes& notes) {
  const std::string lines = ForTerminal(2, nv::EndNoteLines(notes));
  size_t written = 0;
  if (!lines.empty()) nv::WriteAll(2, lines.data(), lines.size(), written);
}

// A run that ended with a failure says so on standard error too, in one
// line for scripts: the failure message, then the host file it concerns and
// the host's reason, where there are such:
//   norvakel: Runtime error 005 at EraseFile(C:\X.TXT). Host: /d/x.txt: Permission denied
void ReportFailure(const nv::ProgramExit& end) {
  if (end.failure.empty()) return;
  std::string line = "norvakel: " + nv::TextForOutput(end.failure);
  const std::string reason = end.hostError != 0 ? std::strerror(end.hostError) : "";
  if (!end.hostPath.empty()) {
    line += " Host: " + nv::TextForOutput(end.hostPath);
    if (!reason.empty()) line += ": " + reason;
  } else if (!reason.empty()) {
    line += " (" + reason + ")";
  }
  if (!end.detail.empty()) line += "; " + end.detail;
  line = ForTerminal(2, line + '\n');
  size_t written = 0;
  nv::WriteAll(2, line.data(), line.size(), written);
}

// The terminal's name when it cannot address the cursor ("dumb", or unset),
// so the screen cannot be shown on it; empty when it can.
std::string TerminalThatCannotShowTheScreen() {
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') return "TERM is not set";
  if (std::strcmp(term, "dumb") == 0) return "TERM=dumb";
  return {};
}

// True when the locale's character set is UTF-8; the screen is then sent
// in UTF-8, else in ASCII.
bool LocaleIsUtf8() {
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  std::setlocale(LC_CTYPE, "C");
  return codeset != nullptr &&
         (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

// Ctrl-C is watched before the terminal leaves its line mode, so it can
// never kill the program with the terminal in raw mode. A hang-up ends the
// run as Ctrl-C does; the other signals that end the program put the
// terminal back and write the screen file first.
void WatchSignals() {
  nv::BreakWatch::Install();
  nv::FatalSignals::EndRunOnHangup();
  nv::FatalSignals::Install();
  // A closed pipe on standard output is a failed write (reported with its
  // code), not a silent death.
  std::signal(SIGPIPE, SIG_IGN);
}

// The record's closing object: how the run ended.
void EndRecord(nv::RunRecord& record, const std::string& path, const nv::ProgramExit& end) {
  const int error =
      record.WriteEnd({end.code, end.failure, end.hostError, nv::FatalSignals::HangupSeen()});
  if (error != 0) {
    std::fprintf(stderr, "norvakel: cannot write the end of the record %s: %s\n", path.c_str(),
                 std::strerror(error));
  } else {
    // Kept apart from the record, it shows any later change to it.
    std::fprintf(stderr, "norvakel: record %s: SHA-256 %s\n", ForTerminal(2, path).c_str(),
                 record.WholeSha256().c_str());
  }
}

// Runs the main sequence on the console: shown on the terminal, with keys
// from it, when /dev/tty can be opened; else in memory, with keys from
// standard input. The final screen goes to the screen file however the run
// ends, short of SIGKILL. The run's exit code.
int RunOnConsole(const nv::PlatformOptions& options, nv::DriveTable& drives,
                 nv::RunRecord* record) {
  WatchSignals();
  // Outlives the display and the keyboard that borrow it.
  const nv::UniqueFd tty(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
  std::unique_ptr<nv::ByteSource> bytes;
  std::unique_ptr<nv::TerminalDisplay> display;
  if (tty.valid()) {
    // A question that cannot be shown must not be answered blind.
    if (const std::string cannot = TerminalThatCannotShowTheScreen(); !cannot.empty()) {
      std::fprintf(stderr,
                   "norvakel: this terminal cannot show the screen (%s); nothing was done. Run "
                   "it in a terminal that can (TERM=xterm, say), or from a script without a "
                   "terminal and without questions: setsid -w norvakel [OPTION]... -C- -O+ "
                   "ARGUMENT... </dev/null "
                   "(-C- asks for no confirmation, -O+ deletes read-only files without asking; "
                   "with -S+ a key read during the search asks to stop it, so piped answers "
                   "never reach the confirmation). --list-tree='X:\\PATH\\MASK' shows what a "
                   "recursive run would delete, --list='X:\\PATH' what a file specification "
                   "selects.\n",
                   cannot.c_str());
      return kOptionErrorExit;
    }
    display = std::make_unique<nv::TerminalDisplay>(tty.get(), !LocaleIsUtf8());
    bytes = std::make_unique<nv::FdBytes>(tty.get(), /*terminal=*/true);
  } else {
    bytes = std::make_unique<nv::FdBytes>(0);
  }

  nv::ScreenModel screen;
  const nv::ScreenFileOnSignal screenOnSignal(options.screenFile, screen);
  nv::Keyboard keyboard(*bytes);
  nv::TextConsole console(screen, keyboard, display.get());
  console.SetHeadless(!tty.valid());
  nv::FdStdOutput fdOut(1);
  nv::ScreenStdOutput screenOut(console);
  nv::StdOutput& out =
      (tty.valid() && SameTerminal(1, tty.get())) ? static_cast<nv::StdOutput&>(screenOut) : fdOut;
  // The display draws on its own within a frame interval, even while a
  // write or a sync holds the program: no frame is forced before one.
  nv::DiskServices disk(drives, out);
  nv::CommandTail tail(options.tail);
  nv::Clock clock;

  nv::EndNotes notes;
  nv::ProgramExit end = RunToEnd(options, console, disk, tail, clock, record, notes);
  if (display) display->Finish(screen);
  WriteScreenFile(options.screenFile, screen);
  ReportNotes(notes);
  ReportFailure(end);
  if (record) EndRecord(*record, options.recordFile, end);
  return end.code;
}

// Parses the platform options and answers --help and --version. Returns -1
// when the run goes on, else the exit code.
int TakeOptions(int argc, char** argv, nv::PlatformOptions& options) {
  std::string error;
  if (!nv::ParsePlatformOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "norvakel: %s\n", error.c_str());
    return kOptionErrorExit;
  }
  if (options.help) {
    nv::ShownOutput out;
    out.Put(HelpText());
    return out.Finish("--help: cannot write the help text");
  }
  if (options.version) {
    nv::ShownOutput out;
    out.Put("norvakel " NV_VERSION "\n");
    return out.Finish("--version: cannot write the version");
  }
  return -1;
}

// Two switches typed as one argument ("-C-F+") on the command line end the
// run before a drive is opened. Returns -1 when there are none, else the
// exit code, with the reason on standard error.
int RefuseGluedSwitches(const std::vector<std::string>& tail) {
  for (const std::string& argument : tail) {
    if (const std::string glued = nv::GluedSwitches(nv::UpperAsciiCopy(argument)); !glued.empty()) {
      std::fprintf(stderr, "norvakel: %s\n", nv::TextForOutput(glued).c_str());
      return kOptionErrorExit;
    }
  }
  return -1;
}

// Mounts every --drive, and the current directory as C: unless one names
// C:. Returns -1 when every drive is mounted, else the exit code, with the
// reason on standard error. One image file under two letters is refused
// before any drive is opened.
int MountDrives(std::vector<nv::PlatformOptions::DriveMount> mounts, nv::DriveTable& drives) {
  const int current = nv::DriveTable::kCurrentDrive;
  bool haveCurrent = false;
  for (const auto& mount : mounts) haveCurrent = haveCurrent || mount.index == current;
  if (!haveCurrent) mounts.insert(mounts.begin(), {current, "."});
  if (std::string error; !nv::CheckDistinctImages(mounts, error)) {
    std::fprintf(stderr, "norvakel: %s\n", error.c_str());
    return kOptionErrorExit;
  }
  for (const auto& mount : mounts) {
    std::string error;
    std::unique_ptr<nv::Drive> drive;
    try {
      drive = nv::OpenDrive(mount.path, error);
    } catch (const std::bad_alloc&) {
      // An image whose tables do not fit in memory: nothing has been touched.
      std::fprintf(stderr, "norvakel: drive %c: not enough memory to mount %s\n", 'A' + mount.index,
                   mount.path.c_str());
      return nv::dos_error::kNotEnoughMemory;
    }
    if (!drive) {
      std::fprintf(stderr, "norvakel: drive %c: %s\n", 'A' + mount.index, error.c_str());
      return kOptionErrorExit;
    }
    drives.Mount(mount.index, std::move(drive));
  }
  return -1;
}

// The key of the record's name digests: the bytes of `keyFile`, or 32
// random bytes when it is empty. False with the reason in `error`.
bool RecordKey(const std::string& keyFile, std::string& key, std::string& error) {
  if (keyFile.empty()) {
    key.assign(32, '\0');
    if (::getrandom(key.data(), key.size(), 0) != static_cast<ssize_t>(key.size())) {
      error = std::string("--record: no random key: ") + std::strerror(errno);
      return false;
    }
    return true;
  }
  std::ifstream in(keyFile, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  key = bytes.str();
  if (!in || key.empty()) {
    error = "--record-key: cannot read a key from " + keyFile;
    return false;
  }
  return true;
}

// Creates the --record file and writes the run's object, before anything
// on a drive is touched. Returns -1 when the run goes on, else the exit
// code, with the reason on standard error.
int StartRecord(int argc, char** argv, const nv::PlatformOptions& options, nv::RecordFile& file,
                std::unique_ptr<nv::RunRecord>& record) {
  std::string error;
  // The key first: a run that cannot have it leaves no record file behind.
  std::string key;
  if (!RecordKey(options.recordKeyFile, key, error)) {
    std::fprintf(stderr, "norvakel: %s\n", error.c_str());
    return kOptionErrorExit;
  }
  if (!file.Create(options.recordFile, error)) {
    std::fprintf(stderr, "norvakel: %s\n", error.c_str());
    return kOptionErrorExit;
  }
  nv::RunRecord::Start start;
  start.commandLine.assign(argv, argv + argc);
  start.verify = options.verify;
  start.cleanedPaths = options.recordCleanedPaths;
  start.keyFromFile = !options.recordKeyFile.empty();
  start.key = std::move(key);
  // The drives as MountDrives mounted them: C: the current directory unless
  // an option names it, and the last option for a letter.
  std::vector<nv::PlatformOptions::DriveMount> mounts = options.drives;
  const bool haveCurrent = std::any_of(mounts.begin(), mounts.end(), [](const auto& m) {
    return m.index == nv::DriveTable::kCurrentDrive;
  });
  if (!haveCurrent) mounts.insert(mounts.begin(), {nv::DriveTable::kCurrentDrive, "."});
  for (const auto& mount : mounts)
    start.drives.push_back({static_cast<char>('A' + mount.index), mount.path});
  record = std::make_unique<nv::RunRecord>(file);
  if (!record->WriteStart(start, error)) {
    std::fprintf(stderr, "norvakel: %s\n", error.c_str());
    return kOptionErrorExit;
  }
  return -1;
}

// Writes the --list listings to standard output. Returns the exit code.
int ListDirectories(const std::vector<std::string>& paths, nv::DriveTable& drives) {
  nv::ShownOutput out;
  std::string error;
  for (const std::string& path : paths) {
    std::string listing;
    if (!nv::ListDirectory(drives, path, listing, error)) {
      if (const int code = out.Finish("--list: cannot write the listing"); code != 0) return code;
      std::fprintf(stderr, "norvakel: %s\n", error.c_str());
      return kOptionErrorExit;
    }
    out.Put(ForTerminal(1, listing));
  }
  return out.Finish("--list: cannot write the listing");
}

// Keys for a run that must never wait for one: a poll finds none waiting,
// and a read that would wait finds the input ended, which ends the run as
// Ctrl-Break does rather than waiting for ever.
class NoKeys : public nv::ByteSource {
 public:
  Status Read(uint8_t*, size_t, size_t& got, int timeoutMs) override {
    got = 0;
    return timeoutMs < 0 ? Status::kEnd : Status::kTimeout;
  }
};

// Writes the --list-tree previews to standard output: each walks the tree as
// a recursive run would, on a console in memory that reads no keys, so
// nothing asks and nothing is deleted. Returns the exit code.
int PreviewTrees(const std::vector<std::string>& fileSpecs, nv::DriveTable& drives) {
  NoKeys noKeys;
  nv::ScreenModel screen;
  nv::Keyboard keyboard(noKeys);
  nv::TextConsole console(screen, keyboard, nullptr);
  nv::FdStdOutput out(1);
  nv::DiskServices disk(drives, out);
  nv::CommandTail tail;
  nv::Clock clock;
  nv::ShownOutput shown;
  int result = 0;
  for (const std::string& fileSpec : fileSpecs) {
    std::string preview, error;
    int code = 0;
    nv::EndNotes notes;
    try {
      nv::Run run(console, disk, tail, clock);
      code = nv::PreviewTree(run, fileSpec, preview, error);
      notes.Notes = std::move(run.Ended.Notes);
    } catch (nv::ProgramExit& end) {
      if (const int written = shown.Finish("--list-tree: cannot write the listing"); written != 0)
        return written;
      ReportFailure(end);
      return end.code;
    }
    shown.Put(ForTerminal(1, preview));
    if (code == 0 && notes.Notes.empty()) continue;
    // What it could not search, or where the run would stop, after the
    // listing that shows it.
    if (const int written = shown.Finish("--list-tree: cannot write the listing"); written != 0)
      return written;
    ReportNotes(notes);
    if (!error.empty()) std::fprintf(stderr, "norvakel: %s\n", error.c_str());
    result = code;
  }
  if (const int written = shown.Finish("--list-tree: cannot write the listing"); written != 0)
    return written;
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything is opened; without standard descriptors nothing can even
  // be said, so the run ends as after a usage error.
  if (!OpenStandardDescriptors()) return kOptionErrorExit;
  // A file-size limit (ulimit -f) makes a write that goes past it fail with
  // EFBIG, which the program reports as any failed write, instead of
  // killing it on the spot.
  std::signal(SIGXFSZ, SIG_IGN);
  nv::HoldMemoryReserve();
  nv::PlatformOptions options;
  if (int code = TakeOptions(argc, argv, options); code >= 0) return code;
  if (int code = RefuseGluedSwitches(options.tail); code >= 0) return code;
  nv::DriveTable drives;
  if (int code = MountDrives(options.drives, drives); code >= 0) return code;
  if (!options.lists.empty() || !options.listTrees.empty()) {
    if (int code = ListDirectories(options.lists, drives); code != 0) return code;
    return PreviewTrees(options.listTrees, drives);
  }
  nv::RecordFile recordFile;
  std::unique_ptr<nv::RunRecord> record;
  if (!options.recordFile.empty()) {
    if (int code = StartRecord(argc, argv, options, recordFile, record); code >= 0) return code;
  }
  return RunOnConsole(options, drives, record.get());
}
