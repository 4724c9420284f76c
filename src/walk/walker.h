#pragma once

#include <cstdint>
#include <string>

#include "core/run_state.h"

namespace nv {

// Calls handler for every entry of one directory that matches the path's
// name and extension under attr. error: 0 when the search ran to its end,
// else the search's code.
void ScanDirectory(Run& run, const std::string& path, uint8_t attr, const EntryHandler& handler,
                   int& error);

// Calls handler for every entry matching mask under attr in dir and in every
// directory below it, depth-first and pre-order, with the stop question
// open to the user between the entries of the subdirectory passes.
void WalkTree(Run& run, const std::string& dir, const std::string& mask, uint8_t attr,
              const EntryHandler& handler, int& error);

// True when a search of the directory `dir` ended with `code` because the
// directory could not be read (not for "no more files", a bad name or a
// missing path): it is then named on the screen and in the log,
// "Directory cannot be read, not searched:", and noted for the end of the
// run. `dir` may end with "\".
bool ReportUnreadable(Run& run, const std::string& dir, int code);

// A directory other than "." and "..".
bool IsSubdirectory(const FindRecord& entry);

// The handler of the subdirectory passes.
void DescendInto(Run& run, const FindRecord& entry, const std::string& dir);

}  // namespace nv
