#include "platform/process/platform_options.h"

#include <string_view>
#include <vector>

#include "dos/ascii_case.h"

namespace nv {

namespace {

// --drive=X:PATH: the last mount of a letter holds; an earlier one is never
// opened.
bool TakeDriveOption(std::string_view arg, PlatformOptions& out, std::string& error) {
  std::string_view value = arg.substr(8);
  if (value.size() < 2 || value[1] != ':') {
    error = "bad drive option '" + std::string(arg) + "': expected --drive=X:PATH";
    return false;
  }
  const char letter = UpperAscii(value[0]);
  if (letter < 'A' || letter > 'Z') {
    error = "bad drive letter '" + std::string(1, value[0]) + "': expected A to Z";
    return false;
  }
  if (value.size() == 2) {
    error = "bad drive option '" + std::string(arg) + "': no path";
    return false;
  }
  const int index = letter - 'A';
  std::erase_if(out.drives, [index](const PlatformOptions::DriveMount& m) { return m.index == index; });
  out.drives.push_back({index, std::string(value.substr(2))});
  return true;
}

}  // namespace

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
    if (arg == "--help") {
      out.help = true;
    } else if (arg == "--version") {
      out.version = true;
    } else if (arg == "--verify") {
      out.verify = true;
    } else if (arg.starts_with("--record=")) {
      out.recordFile = std::string(arg.substr(9));
      if (out.recordFile.empty()) {
        error = "--record needs a file name";
        return false;
      }
    } else if (arg.starts_with("--record-key=")) {
      out.recordKeyFile = std::string(arg.substr(13));
      if (out.recordKeyFile.empty()) {
        error = "--record-key needs a file name";
        return false;
      }
    } else if (arg == "--record-paths=all" || arg == "--record-paths=uncleaned") {
      out.recordCleanedPaths = arg.ends_with("=all");
    } else if (arg.starts_with("--screen=")) {
      out.screenFile = std::string(arg.substr(9));
      if (out.screenFile.empty()) {
        error = "--screen needs a file name";
        return false;
      }
    } else if (arg.starts_with("--list=")) {
      out.lists.emplace_back(arg.substr(7));
      if (out.lists.back().empty()) {
        error = "--list needs a DOS path, e.g. --list='C:\\'";
        return false;
      }
    } else if (arg.starts_with("--list-tree=")) {
      out.listTrees.emplace_back(arg.substr(12));
      if (out.listTrees.back().empty()) {
        error = "--list-tree needs a file specification, e.g. --list-tree='C:\\TEMP\\*.*'";
        return false;
      }
    } else if (arg.starts_with("--drive=")) {
      if (!TakeDriveOption(arg, out, error)) return false;
    } else {
      error = "unknown option '" + std::string(arg) + "' (see --help)";
      return false;
    }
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
