/*
 * Runs the Python checker through the shell and turns a non-zero status into a message naming the
 * record; 2>&1 puts the checker's error output into that message too.
 */
#include "support/record_check.h"

#include "support/fat_image_tools.h"

namespace nv::test {

std::string RecordProblems(const std::string& record, const std::string& screen) {
  const std::string source = NV_SOURCE_DIR;
  std::string command = "python3 " + Quote(source + "/tests/support/check_record.py") + " " +
                        Quote(source + "/docs/record.schema.json") + " " + Quote(record);
  if (!screen.empty()) command += " " + Quote(screen);
  CommandResult r = RunCommand(command + " 2>&1");
  if (r.status == 0) return "";
  return "record " + record + ": " + (r.out.empty() ? "check failed" : r.out);
}

}  // namespace nv::test
