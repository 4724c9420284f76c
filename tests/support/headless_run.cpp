/*
 * Chains the caller's settings onto a ProgramRun in the work directory and hands back what its Run
 * returns.
 */
#include "support/headless_run.h"

namespace nv::test {

RunResult RunHeadless(const std::string& work, const std::string& launcher,
                      const std::string& options, const std::string& args,
                      const std::string& input) {
  return ProgramRun(work).Program(launcher).Options(options).Args(args).Input(input).Run();
}

}  // namespace nv::test
