#pragma once

#include <span>
#include <string>

#include "core/run_state.h"

namespace nv {

// One switch of the program's own arguments ("-" or "/", a letter, a value).
// The argument loop, the usage screen and --help all read this table, so a
// new switch is one row here.
struct SwitchInfo {
  char letter;
  // The on/off setting the switch sets, or nullptr for a switch that takes
  // a file name.
  bool RunSettings::*flag;
  // The file name a G or P switch sets, and what then opens it.
  std::string RunSettings::*fileName;
  void (*openFile)(Run& run, const std::string& name);
  // Shown when the switch turns its setting on, and when it turns it from
  // on to off; nullptr: nothing.
  const char* turnedOn;
  const char* turnedOff;
  // Its rows on the usage screen (unused rows nullptr); the blank row after
  // them is the screen's.
  const char* usage[3];
  // True for the switch that starts the usage screen's second page.
  bool startsSecondPage;
  // Its line in --help, after the switch as typed ("-C+", "-GFILE").
  const char* typed;
  const char* help;
};

// Every switch, in the order of the usage screen.
std::span<const SwitchInfo> Switches();

// The switch of `letter` (upper case), or nullptr for a letter no switch has.
const SwitchInfo* FindSwitch(char letter);

// Why a switch token (upper case) cannot be taken: two switches typed as one
// argument, an on/off switch whose value holds "-" or "/" followed by a
// switch letter ("-C-F+", "-S+/L+"). Empty for every other token, whose
// value keeps the usual rule ("-SX" turns S off).
std::string GluedSwitches(const std::string& token);

// The switches' lines for --help.
std::string SwitchHelp();

}  // namespace nv
