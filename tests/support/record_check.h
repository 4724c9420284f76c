#pragma once

#include <string>

namespace nv::test {

// What is wrong with the run record at `record` (see check_record.py): each
// line valid against the shipped JSON Schema, run, entries, end in order,
// the end's counts those of the entries and, after a normal end, its totals
// those of the final status line of the --screen file `screen` (when
// given). Empty when all holds.
std::string RecordProblems(const std::string& record, const std::string& screen = "");

}  // namespace nv::test
