#include "run/process_arguments.h"

#include <string>

#include "console/log_file.h"
#include "console/param_file.h"
#include "console/screen_messages.h"
#include "erase/entry_eraser.h"
#include "erase/match_handlers.h"
#include "platform/disk/dos_path.h"
#include "platform/process/program_exit.h"
#include "run/argument_stream.h"
#include "run/kept_directory.h"
#include "run/switch_table.h"
#include "textutil/number_format.h"
#include "textutil/text_helpers.h"
#include "walk/walker.h"

namespace nv {

namespace {

constexpr uint8_t kEveryEntry = dos_attr::kAll;

// The exit code of two switches typed as one argument, as for a bad option.
constexpr int kGluedSwitchesExit = 2;

// The fake switch as the tokens so far left it, at the right end of row 1.
void ShowFakeIndicator(Run& run) {
  run.console.ConsoleGoTo(screen::kFakeMarkerColumn, screen::kFakeMarkerRow);
  run.console.ConsoleWrite(run.Settings.Fake ? "FAKE MODE" : "         ");
}

// The value a switch carries in its third and fourth characters: "+" and
// anything that begins with "ON" turn it on, everything else off.
bool SwitchValue(const std::string& token) {
  if (token.size() < 3) return false;
  if (token[2] == '+') return true;
  if (token[2] == 'O') return token.size() >= 4 && token[3] == 'N';
  return false;
}

// True for the letters whose switch is on or off.
bool IsOnOffSwitch(char letter) {
  const SwitchInfo* info = FindSwitch(letter);
  return info != nullptr && info->flag != nullptr;
}

// A token that reads as a switch but changes nothing, or less than it
// seems to, is noted for the end of the run. A token that starts with "/"
// and holds another "/" is a Linux path read as a switch.
void NoteOddSwitch(Run& run, const std::string& token) {
  if (token.size() < 2) {
    run.Ended.Add(token, "no switch letter after \"" + token + "\"; ignored");
    return;
  }
  const char letter = token[1];
  const bool known = FindSwitch(letter) != nullptr;
  if (token[0] == '/' && token.find('/', 1) != std::string::npos) {
    const std::string linuxPath =
        " (a Linux path is read as a switch: DOS paths use '\\', as in "
        "'C:\\DIR\\*.*')";
    run.Ended.Add(token, known
                             ? std::string("read as the switch /") + letter + linuxPath
                             : std::string("unknown switch /") + letter + "; ignored" + linuxPath);
  } else if (!known) {
    run.Ended.Add(token, std::string("unknown switch ") + token[0] + letter + "; ignored");
  } else if (IsOnOffSwitch(letter) && token.size() == 2) {
    run.Ended.Add(token, std::string("switch ") + token + " has no value and turns " + letter +
                             " off; write " + token + "+ or " + token + "-");
  }
}

void ApplySwitch(Run& run, const std::string& token) {
  // Two switches in one argument end the run before either is applied: the
  // value rule would read the second as "off" for the first, and a run the
  // user meant to fake could go ahead for real.
  if (std::string glued = GluedSwitches(token); !glued.empty()) {
    ShowMessage(run, Bounded(token + ": two switches in one argument; nothing after it runs"));
    EndWithFailure(kGluedSwitchesExit, std::move(glued));
  }
  NoteOddSwitch(run, token);
  if (token.size() < 2) return;  // a lone "-" or "/"
  const SwitchInfo* info = FindSwitch(token[1]);
  if (info == nullptr) return;  // an unknown letter is ignored; the end of the run names it
  RunSettings& settings = run.Settings;
  if (info->flag != nullptr) {
    const bool value = SwitchValue(token);
    bool& setting = settings.*(info->flag);
    if (setting && !value && info->turnedOff) ShowMessage(run, info->turnedOff);
    setting = value;
    if (setting && info->turnedOn) ShowMessage(run, info->turnedOn);
  } else {
    // The value is not used: the rest of the token is the file's name.
    std::string& name = settings.*(info->fileName);
    name = token.substr(2);
    info->openFile(run, name);
  }
}

// After a counting pass: 'Y' to delete, 'N' when the user declined, 'S'
// when nothing was found and nothing is asked.
char Decide(Run& run, const std::string& token) {
  const PendingTotals& pending = run.Pending;
  if (pending.PendingFiles <= 0) return 'S';
  if (run.Dirs.DirCount() > 0)
    ShowMessage(run, "You have selected to remove " +
                         CountText(static_cast<int64_t>(run.Dirs.DirCount())) + " directories!");
  return AskYesNo(
      run,
      Bounded("About to process " + CountText(pending.PendingFiles) + " files occupying " +
              CountText(pending.PendingBytes) + " byte" + PluralSuffix(pending.PendingBytes, '.')),
      token);
}

// A file specification whose first search found no directory to look in,
// or that can name no entry, is noted for the end of the run: it selected
// nothing, and nothing on the screen says why.
void NoteUnusablePath(Run& run, const std::string& token, int code) {
  if (code == dos_error::kDriveInvalid) {
    const bool lettered =
        token.size() >= 2 && token[1] == ':' && token[0] >= 'A' && token[0] <= 'Z';
    run.Ended.Add(token, lettered ? std::string("drive ") + token[0] +
                                        ": is not mounted (--drive=" + token[0] +
                                        ":PATH mounts it); nothing searched"
                                  : std::string("no valid drive; nothing searched"));
  } else if (code == dos_error::kPathNotFound) {
    ParsedPath parsed;
    const bool parses = ParseDosPath(token, DriveTable::kCurrentDrive, parsed) == 0;
    run.Ended.Add(token, parses ? "directory does not exist; nothing searched"
                                : "no valid DOS path; nothing searched");
  } else if (code == dos_error::kFileNotFound) {
    run.Ended.Add(token, "no valid DOS name or mask (8.3 characters, no blank); nothing selected");
  }
}

void ShowRunTotals(Run& run) { ShowTotalsStatus(run, kSearchingStatus, false); }

// The file specification in its directory and in every directory below it; the
// directories noted on the way are removed last, innermost first.
void ProcessRecursive(Run& run, const std::string& token) {
  SplitParts parts = SplitPath(token);
  std::string mask = parts.name + parts.extension;
  ShowRunTotals(run);

  int walkError = 0;  // the walk's first error; a failed search says nothing on the screen
  char answer = 'Y';
  if (run.Settings.Confirm) {
    run.Pending = PendingTotals{};
    WalkTree(run, parts.directory, mask, kEveryEntry, CountMatch, walkError);
    NoteUnusablePath(run, token, walkError);
    answer = Decide(run, token);
  }
  if (answer == 'Y') {
    WalkTree(run, parts.directory, mask, kEveryEntry, DeleteMatch, walkError);
    if (!run.Settings.Confirm) NoteUnusablePath(run, token, walkError);
    // A failed removal ends the program, so nothing after it is removed;
    // the line on standard error names an entry that keeps the directory.
    for (size_t i = run.Dirs.DirCount(); i > 0; --i) {
      std::string dir = run.Dirs.Entries[i - 1];
      try {
        RemoveNotedDirectory(run, dir, run.Dirs.Identities[i - 1]);
      } catch (ProgramExit& end) {
        if (!end.failure.empty()) {
          const auto keeper =
              EntryThatKeeps(run, dir, parts.directory,
                             [](const std::string&, const FindRecord&) { return true; });
          if (keeper) end.detail = KeptByText(run, *keeper);
        }
        throw;
      }
    }
  } else if (answer != 'S') {
    ShowMessage(run, "Files will not be removed!");
  }
}

// The file specification in its own directory only; no directory is removed.
void ProcessSingle(Run& run, const std::string& token) {
  int scanError = 0;  // a failed search says nothing on the screen
  char answer = 'Y';
  if (run.Settings.Confirm) {
    run.Pending = PendingTotals{};
    ScanDirectory(run, token, kEveryEntry, CountMatch, scanError);
    NoteUnusablePath(run, token, scanError);
    ReportUnreadable(run, SplitPath(token).directory, scanError);
    answer = Decide(run, token);
  }
  if (answer == 'Y') {
    ScanDirectory(run, token, kEveryEntry, DeleteMatch, scanError);
    if (!run.Settings.Confirm) {
      NoteUnusablePath(run, token, scanError);
      ReportUnreadable(run, SplitPath(token).directory, scanError);
    }
  }
}

}  // namespace

std::string ModeSummary(const Run& run) {
  const RunSettings& settings = run.Settings;
  std::string summary = "  ";
  if (settings.Clean) summary += " /Clean mode";
  if (settings.SearchSubdirs) summary += " /Search mode";
  if (settings.Confirm) summary += " /Confirm mode ";
  if (settings.DeleteReadOnly) summary += " /Delete R/O ";
  return summary;
}

void ProcessArguments(Run& run) {
  while (MoreArguments(run)) {
    ShowFakeIndicator(run);
    run.Dirs.Entries.clear();
    run.Dirs.Identities.clear();
    std::string token = NextArgument(run);

    if (!token.empty() && (token[0] == '-' || token[0] == '/')) {
      ApplySwitch(run, token);
      continue;
    }

    ShowMessage(run, Bounded("Processing " + token + " " + ModeSummary(run)));
    if (run.Settings.SearchSubdirs)
      ProcessRecursive(run, token);
    else
      ProcessSingle(run, token);
  }
}

}  // namespace nv
