#include "platform/process/platform_options.h"

#include <string_view>
#include <vector>

#include "dos/ascii_case.h"

namespace nv {

namespace {

// --drive=X:PATH: the last mount of a letter holds; an earlier one is never
// opened.
bool TakeDrive(std::string_view value, PlatformOptions& out, std::string& error) {
  const std::string arg = "--drive=" + std::string(value);
  if (value.size() < 2 || value[1] != ':') {
    error = "bad drive option '" + arg + "': expected --drive=X:PATH";
    return false;
  }
  const char letter = UpperAscii(value[0]);
  if (letter < 'A' || letter > 'Z') {
    error = "bad drive letter '" + std::string(1, value[0]) + "': expected A to Z";
    return false;
  }
  if (value.size() == 2) {
    error = "bad drive option '" + arg + "': no path";
    return false;
  }
  const int index = letter - 'A';
  std::erase_if(out.drives,
                [index](const PlatformOptions::DriveMount& m) { return m.index == index; });
  out.drives.push_back({index, std::string(value.substr(2))});
  return true;
}

// A value that must not be empty, with what to say when it is.
bool TakeText(std::string_view value, std::string& into, const char* whenEmpty,
              std::string& error) {
  into = std::string(value);
  if (into.empty()) error = whenEmpty;
  return !into.empty();
}

bool TakeList(std::string_view value, std::vector<std::string>& into, const char* whenEmpty,
              std::string& error) {
  into.emplace_back();
  return TakeText(value, into.back(), whenEmpty, error);
}

// One option: its name, whether it takes "=VALUE", what it does with the
// value, and its lines in --help.
struct OptionInfo {
  const char* name;
  bool takesValue;
  bool (*take)(std::string_view value, PlatformOptions& out, std::string& error);
  const char* shown;  // as --help shows it
  const char* help[6];
};

constexpr OptionInfo kOptions[] = {
    {"--drive",
     true,
     TakeDrive,
     "--drive=X:PATH",
     {"mount PATH as drive X: (A to Z). PATH is a host directory",
      "or a file holding a FAT12, FAT16 or FAT32 image. Without",
      "--drive=C:..., drive C: is the current directory."}},
    {"--screen",
     true,
     [](std::string_view v, PlatformOptions& out, std::string& error) {
       return TakeText(v, out.screenFile, "--screen needs a file name", error);
     },
     "--screen=FILE",
     {"write the final 80x25 screen to FILE at exit"}},
    {"--record",
     true,
     [](std::string_view v, PlatformOptions& out, std::string& error) {
       return TakeText(v, out.recordFile, "--record needs a file name", error);
     },
     "--record=FILE",
     {"keep a record of the run in FILE (JSON Lines, one object for",
      "the run, one for each entry taken, one for the end), each",
      "line on the disk before the next entry is touched; FILE", "must not exist yet"}},
    {"--record-key",
     true,
     [](std::string_view v, PlatformOptions& out, std::string& error) {
       return TakeText(v, out.recordKeyFile, "--record-key needs a file name", error);
     },
     "--record-key=FILE",
     {"the secret key of the record's name digests (HMAC-SHA-256):",
      "the bytes of FILE; without it a random key, forgotten at", "the end of the run"}},
    {"--record-paths",
     true,
     [](std::string_view v, PlatformOptions& out, std::string& error) {
       if (v != "all" && v != "uncleaned") {
         error = "bad option '--record-paths=" + std::string(v) +
                 "': expected --record-paths=uncleaned or --record-paths=all";
         return false;
       }
       out.recordCleanedPaths = v == "all";
       return true;
     },
     "--record-paths=uncleaned",
     {"leave the DOS path of each cleaned entry out of the record"}},
    {"--verify",
     false,
     [](std::string_view, PlatformOptions& out, std::string&) { return out.verify = true; },
     "--verify",
     {"read every overwritten byte back from the medium before",
      "the cut; a file that does not read back as written is",
      "not counted as cleaned (exit code 6)"}},
    {"--list",
     true,
     [](std::string_view v, PlatformOptions& out, std::string& error) {
       return TakeList(v, out.lists, "--list needs a DOS path, e.g. --list='C:\\'", error);
     },
     "--list='X:\\PATH'",
     {"show the entries of one directory as DOS names with their",
      "attributes, size, date and time, and beside each the host",
      "name (or a FAT image's long name) it stands for; a mask",
      "may end the path. Changes nothing, runs nothing else."}},
    {"--list-tree",
     true,
     [](std::string_view v, PlatformOptions& out, std::string& error) {
       return TakeList(v, out.listTrees,
                       "--list-tree needs a file specification, e.g. --list-tree='C:\\TEMP\\*.*'",
                       error);
     },
     "--list-tree='X:\\PATH\\MASK'",
     {"show every entry that -S+ with this file specification",
      "would delete, in the order it would delete them: the",
      "files as the walk meets them, then the directories the",
      "mask takes in, innermost first; each with its DOS path,",
      "attributes, size, date and time and its host path. Says",
      "what it could not search. Changes nothing, runs nothing else."}},
    {"--help",
     false,
     [](std::string_view, PlatformOptions& out, std::string&) { return out.help = true; },
     "--help",
     {"show this text"}},
    {"--version",
     false,
     [](std::string_view, PlatformOptions& out, std::string&) { return out.version = true; },
     "--version",
     {"show the version"}},
};

// The option that `arg` names, with its value; nullptr for none.
const OptionInfo* FindOption(std::string_view arg, std::string_view& value) {
  for (const OptionInfo& option : kOptions) {
    const std::string_view name = option.name;
    if (!arg.starts_with(name)) continue;
    const std::string_view rest = arg.substr(name.size());
    if (option.takesValue && rest.starts_with('=')) {
      value = rest.substr(1);
      return &option;
    }
    if (!option.takesValue && rest.empty()) return &option;
  }
  return nullptr;
}

// One option's lines in --help: the option, then its text from column 19,
// beside it when it leaves room, else below it.
std::string HelpLines(const char* shown, const char* const* help, size_t count) {
  constexpr size_t kTextColumn = 18;
  std::string text = std::string("  ") + shown;
  if (text.size() + 2 > kTextColumn)
    text += "\n" + std::string(kTextColumn, ' ');
  else
    text.resize(kTextColumn, ' ');
  for (size_t i = 0; i < count && help[i] != nullptr; ++i) {
    if (i > 0) text += std::string(kTextColumn, ' ');
    text += std::string(help[i]) + "\n";
  }
  return text;
}

}  // namespace

std::string PlatformOptionsHelp() {
  std::string text;
  for (const OptionInfo& option : kOptions) {
    if (std::string_view(option.name) == "--help") {
      // The end of the options stands before the two that only show.
      const char* const end[] = {"end of the options; every later token is an argument"};
      text += HelpLines("--", end, 1);
    }
    text += HelpLines(option.shown, option.help, std::size(option.help));
  }
  return text;
}

bool ParsePlatformOptions(int argc, char** argv, PlatformOptions& out, std::string& error) {
  out = PlatformOptions{};
  int i = 1;
  for (; i < argc; ++i) {
    std::string_view arg(argv[i]);
    if (!arg.starts_with("--")) break;
    if (arg == "--") {
      ++i;
      break;
    }
    std::string_view value;
    const OptionInfo* option = FindOption(arg, value);
    if (option == nullptr) {
      error = "unknown option '" + std::string(arg) + "' (see --help)";
      return false;
    }
    if (!option->take(value, out, error)) return false;
  }
  for (; i < argc; ++i) out.tail.emplace_back(argv[i]);
  // A listing changes nothing: it does not run the program on arguments.
  const bool listing = !out.lists.empty() || !out.listTrees.empty();
  if (listing && !out.tail.empty() && !out.help && !out.version) {
    error = std::string(out.lists.empty() ? "--list-tree" : "--list") +
            " takes no arguments after the options (found '" + out.tail.front() + "')";
    return false;
  }
  if (out.recordFile.empty() && (!out.recordKeyFile.empty() || !out.recordCleanedPaths)) {
    error = std::string(out.recordKeyFile.empty() ? "--record-paths" : "--record-key") +
            " is for a record: it needs --record=FILE";
    return false;
  }
  if (listing && !out.recordFile.empty() && !out.help && !out.version) {
    error = std::string("--record is for runs that change the disk; ") +
            (out.lists.empty() ? "--list-tree" : "--list") + " changes nothing";
    return false;
  }
  return true;
}

}  // namespace nv
