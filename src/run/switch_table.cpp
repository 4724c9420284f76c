/*
 * Holds the switches as one constant table and answers lookups on it. FindSwitch scans the rows
 * for a letter, and GluedSwitches uses it twice: for the token's own switch, then for a letter
 * that follows a sign inside the value. SwitchHelp builds its text from the same rows, in table
 * order. Nothing here changes a setting: the rows only carry member pointers and functions for the
 * caller to apply to a run.
 */
#include "run/switch_table.h"

#include "console/log_file.h"
#include "console/param_file.h"

namespace nv {

namespace {

// The values are positional and follow the field order of SwitchInfo. A row has either a flag, or
// a fileName with its openFile; GluedSwitches tells the two kinds apart by the null flag.
constexpr SwitchInfo kSwitches[] = {
    {'C',
     &RunSettings::Confirm,
     nullptr,
     nullptr,
     nullptr,
     nullptr,
     {"    C      Confirms all deletions       Automatic execution",
      "           prior to execution", nullptr},
     false,
     "-C+",
     "ask before deleting, with the count of files and bytes (on at start)"},
    {'F',
     &RunSettings::Fake,
     nullptr,
     nullptr,
     "FAKE MODE activated.  Files WILL NOT be deleted!",
     "FAKE MODE de-activated.  Files WILL be deleted!",
     {"    F      Mirrors execution without   Automatic execution", "           doing anything",
      nullptr},
     false,
     "-F+",
     "fake mode: show every step, change nothing on the disk"},
    {'G',
     nullptr,
     &RunSettings::LogFileName,
     OpenLogFile,
     nullptr,
     nullptr,
     {"    G      Creates a log file that        No log file", "           records execution",
      nullptr},
     false,
     "-GFILE",
     "write every message of the run to the log FILE"},
    {'L',
     &RunSettings::Clean,
     nullptr,
     nullptr,
     nullptr,
     nullptr,
     {"    L      \"Cleans\" file (makes it        No cleaning",
      "           unrecoverable even using", "           UNERASE or UNDELETE)"},
     false,
     "-L+",
     "clean each file first: overwrite it with 0xFE, cut it to 0"},
    {'O',
     &RunSettings::DeleteReadOnly,
     nullptr,
     nullptr,
     nullptr,
     nullptr,
     {"    O     Overrides Read Only byte     No deletion of Read",
      "          (deletes Read Only files)    Only files", nullptr},
     true,
     "-O+",
     "delete read-only files without asking"},
    {'P',
     nullptr,
     &RunSettings::ParamFileName,
     OpenParamFile,
     nullptr,
     nullptr,
     {"    P     Gets parameters for run      You must specify all",
      "          from file you specify        parameters", nullptr},
     false,
     "-PFILE",
     "read further arguments from the parameter FILE"},
    {'S',
     &RunSettings::SearchSubdirs,
     nullptr,
     nullptr,
     nullptr,
     nullptr,
     {"    S     Searches current AND         Searches only current",
      "          subordinate directories      directory", nullptr},
     false,
     "-S+",
     "search the directories below too; remove those the mask takes in"},
};

}  // namespace

std::span<const SwitchInfo> Switches() { return kSwitches; }

// The match is exact, so a lower-case letter finds nothing. The pointer leads into the constant
// table and stays valid for the whole run.
const SwitchInfo* FindSwitch(char letter) {
  for (const SwitchInfo& s : kSwitches)
    if (s.letter == letter) return &s;
  return nullptr;
}

std::string GluedSwitches(const std::string& token) {
  if (token.size() < 3 || (token[0] != '-' && token[0] != '/')) return {};
  const SwitchInfo* info = FindSwitch(token[1]);
  // A file name may itself hold "-" or "/" before a switch letter, as in "-GA-C.LOG", so G and P
  // values pass unchecked.
  if (info == nullptr || info->flag == nullptr) return {};
  const std::string value = token.substr(2);
  // Stops one short of the end, since value[i + 1] is read; the lone sign of "-C-" is thus never
  // tested.
  for (size_t i = 0; i + 1 < value.size(); ++i) {
    // "-S+/L+" has the value "+/L+" and matches at i = 1; "-C-X" passes, as no row has X.
    if ((value[i] == '-' || value[i] == '/') && FindSwitch(value[i + 1]) != nullptr) {
      return token + ": switch " + token[1] + " takes + or - (ON or OFF), not \"" + value +
             "\"; give each switch as its own argument";
    }
  }
  return {};
}

std::string SwitchHelp() {
  constexpr size_t kHelpColumn = 10;
  std::string text;
  for (const SwitchInfo& s : kSwitches) {
    std::string line = std::string("  ") + s.typed;
    // Pads "  -C+" from 5 to 10 characters so the help texts line up. It would also cut a longer
    // form, so `typed` can have at most 7 characters if a blank is to remain.
    line.resize(kHelpColumn, ' ');
    text += line + s.help + "\n";
  }
  return text;
}

}  // namespace nv
