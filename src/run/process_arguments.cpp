#include "run/process_arguments.h"

#include "console/log_file.h"
#include "console/param_file.h"
#include "run/argument_stream.h"

namespace nv {

// Interim argument loop: takes every token; G and P open the log and the
// parameter file, everything else is taken and left alone for now.
void ProcessArguments(Run& run) {
  while (MoreArguments(run)) {
    std::string token = NextArgument(run);
    if (token.size() < 2 || (token[0] != '-' && token[0] != '/')) continue;
    if (token[1] == 'G') {
      run.Settings.LogFileName = token.substr(2);
      OpenLogFile(run, run.Settings.LogFileName);
    } else if (token[1] == 'P') {
      run.Settings.ParamFileName = token.substr(2);
      OpenParamFile(run, run.Settings.ParamFileName);
    }
  }
}

std::string ModeSummary(const Run&) { return "  "; }

}  // namespace nv
