#include "run/startup.h"

#include <algorithm>
#include <string>
#include <vector>

#include "console/screen_messages.h"
#include "platform/process/program_exit.h"
#include "run/process_arguments.h"
#include "run/switch_table.h"
#include "run/version.h"

namespace nv {

namespace {

constexpr const char* kTitle = "Norvakel, version " NV_VERSION " - Delete with clean option";
constexpr const char* kNotice1 =
    "Deleted and cleaned files cannot be brought back.  Check before you answer Y.";
constexpr const char* kNotice2 =
    "Free to use and to pass on; it comes with no warranty of any kind.";

constexpr std::string_view kFinishedStatus = "Norvakel finished";

void WriteLine(TextConsole& console, std::string_view text) {
  console.ConsoleWrite(text);
  console.ConsoleNewLine();
}

// Waits for one key code and drops it, sleeping between polls rather than
// spinning. A key without a character code leaves its scan code waiting;
// only the first code is taken.
void PauseForKey(TextConsole& console) {
  while (!console.ConsoleKeyWaiting()) console.ConsoleAwaitKey();
  console.ConsoleReadKey();
}

// The usage screen, in two pages: the first, up to the switch that starts
// the second, stays whole on the screen until a key is pressed. Each
// switch's rows come from the switch table.
constexpr const char* kUsageHead[] = {
    "NORVAKEL deletes selected files and/or directories on a",
    "specified drive.  It can optionally:",
    "",
    "PARAMETER     If Parameter is ON       If Paramter is OFF",
    "--------------------------------------------------------------",
    "",
};

// The usage rows of the switches on one page, each switch followed by a
// blank row.
std::vector<std::string> UsageSwitchRows(bool secondPage) {
  std::vector<std::string> rows;
  bool onSecondPage = false;
  for (const SwitchInfo& s : Switches()) {
    onSecondPage = onSecondPage || s.startsSecondPage;
    if (onSecondPage != secondPage) continue;
    for (const char* row : s.usage)
      if (row != nullptr) rows.emplace_back(row);
    rows.emplace_back();
  }
  return rows;
}

constexpr const char* kUsageSecondPageBottom[] = {
    "          You only specify options to change these settings.",
    "          Parameter settings remain active for current run",
    "          of NORVAKEL unless you change them.",
    "",
    "",
    "FORMAT:  NORVAKEL [Parm] [Parm] [Parm] [\\Path1\\]Fn1.Fx1...",
    "                  [Parm] [Parm] [Parm] [\\Pathn\\Fnn.Fxn]",
    "",
    "EXAMPLE: NORVAKEL  -SON -LON  C:\\ANYFILE.*",
    "",
};

// Without a terminal nobody reads the screen: the usage text goes to the
// standard output as well, and the pause between its pages takes no key.
void WriteUsageToStandardOutput(Run& run) {
  std::string text;
  for (const char* line : {kTitle, kNotice1, kNotice2, ""}) text += std::string(line) + "\n";
  for (const char* line : kUsageHead) text += std::string(line) + "\n";
  for (const std::string& line : UsageSwitchRows(false)) text += line + "\n";
  for (const std::string& line : UsageSwitchRows(true)) text += line + "\n";
  text += "          IMPORTANT: All options except 'C' are OFF by default.\n";
  for (const char* line : kUsageSecondPageBottom) text += std::string(line) + "\n";
  run.disk.WriteStandardOutput(text);
}

void ShowUsage(Run& run) {
  TextConsole& console = run.console;
  for (const char* line : kUsageHead) WriteLine(console, line);
  for (const std::string& line : UsageSwitchRows(false)) WriteLine(console, line);
  console.ConsoleWrite("Press a key to continue");
  if (console.ConsoleHeadless()) {
    WriteUsageToStandardOutput(run);
  } else {
    PauseForKey(console);
  }
  console.ConsoleNewLine();

  for (const std::string& line : UsageSwitchRows(true)) WriteLine(console, line);
  console.ConsoleWrite("          IMPORTANT: All options except ");
  console.ConsoleWriteChar('\'');
  console.ConsoleWriteChar('C');
  console.ConsoleWriteChar('\'');
  WriteLine(console, " are OFF by default.");
  for (const char* line : kUsageSecondPageBottom) WriteLine(console, line);
}

}  // namespace

void StartUp(Run& run) {
  TextConsole& console = run.console;
  console.ConsoleClear();
  WriteLine(console, kTitle);
  WriteLine(console, kNotice1);
  WriteLine(console, kNotice2);
  WriteLine(console, "");

  if (run.args.ArgumentCount() == 0) {
    ShowUsage(run);
    EndProgram(1);
  }

  run.Totals.FilesDeleted = 0;
  run.Totals.BytesDeleted = 0;

  run.Messages.CurrentMessageRow = console.ConsoleRow();
  run.Messages.FirstMessageRow = run.Messages.CurrentMessageRow;
  run.Messages.LastMessageRow = screen::kLastMessageRow;

  // Neither text file is open: no message is mirrored into a log and no
  // parameter file is being read.
  run.LogFile = TextFile{};
  run.ParamFile = TextFile{};
  run.ParamChain = ParamFileChain{};
}

void ShowFinalTotals(Run& run) {
  // The last cleaned files reach the medium before the totals say so.
  run.Flush.BeforeTotals(run.disk, run.recorder);
  ShowTotalsStatus(run, kFinishedStatus, false);
  // The log is open for writing exactly when a name is left; a log on the
  // standard output has no name and is not closed.
  if (!run.Settings.LogFileName.empty() && run.LogFile.IsOpenForWriting())
    run.disk.CloseTextFile(run.LogFile);
}

int64_t NotCleanedNotes(const Run& run) {
  return std::count_if(run.Ended.Notes.begin(), run.Ended.Notes.end(),
                       [](const EndNote& note) { return note.notCleaned; });
}

void RunProgram(Run& run) {
  StartUp(run);
  ProcessArguments(run);
  ShowFinalTotals(run);
  if (run.recorder) {
    run.recorder->NoteEnd(NotCleanedNotes(run), true);
  }
  // A normal end that left a selected file uncleaned, or a directory
  // unsearched, says so in its code.
  EndProgram(run.Ended.AnyNotCleaned() || run.Ended.AnyNotSearched() ? kExitNotCleaned : 0);
}

}  // namespace nv
