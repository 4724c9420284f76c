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

// A directory other than "." and "..".
bool IsSubdirectory(const FindRecord& entry);

// The handler of the subdirectory passes.
void DescendInto(Run& run, const FindRecord& entry, const std::string& dir);

}  // namespace nv
