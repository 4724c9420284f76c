#pragma once

#include <string>
#include <vector>

namespace nv {

// What the leading "--" options of the command line ask for.
struct PlatformOptions {
  struct DriveMount {
    int index;         // 0 for A: ... 25 for Z:
    std::string path;  // host directory or FAT image file
  };
  std::vector<DriveMount> drives;  // in command-line order; the last for a letter holds
  std::string screenFile;          // empty: none
  std::vector<std::string> lists;  // --list=X:\PATH: directories to show, in order
  // --list-tree=X:\PATH\MASK: file specifications whose recursive run to
  // preview, in order, after the --list listings
  std::vector<std::string> listTrees;
  bool verify = false;     // --verify: read every overwrite back
  std::string recordFile;  // --record=FILE; empty: none
  // --record-key=FILE: the key of the record's name digests; empty: a
  // random key, discarded at the end of the run
  std::string recordKeyFile;
  // --record-paths=uncleaned: a cleaned entry's record leaves out its path
  bool recordCleanedPaths = true;
  bool help = false;
  bool version = false;
  std::vector<std::string> tail;  // everything after the options
};

// Parses argv[1..]. Platform options are the leading tokens that begin with
// "--"; the first token that does not, or a bare "--" (dropped), ends them.
// Returns false with a one-line reason in `error` for an unknown option, a
// bad drive letter, or arguments after --list or --list-tree (which only
// show).
bool ParsePlatformOptions(int argc, char** argv, PlatformOptions& out, std::string& error);

// The options' lines for --help, from the same table the parser reads.
std::string PlatformOptionsHelp();

}  // namespace nv
