#include "console/param_file.h"

#include <algorithm>

#include "console/screen_messages.h"
#include "textutil/text_helpers.h"

namespace nv {

namespace {

// True when `name` reaches a parameter file of the chain being read, under
// whatever form of its path.
bool InChain(Run& run, const std::string& name) {
  const auto& names = run.ParamChain.Names;
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& other) { return run.disk.SameFile(name, other); });
}

}  // namespace

void OpenParamFile(Run& run, const std::string& name) {
  DiskServices& disk = run.disk;
  // The file being read is dropped, its remaining tokens unread, and closed.
  if (run.ParamFile.IsOpenForReading()) disk.CloseTextFile(run.ParamFile);
  disk.BindTextFile(run.ParamFile, name);

  // A P on the command line starts a new chain; one met inside a parameter
  // file goes on with the chain of that file.
  bool fromFile = run.ParamChain.LastTokenFromFile;
  if (!fromFile) run.ParamChain.Names.clear();

  if (!FileExists(disk, name)) {
    ShowMessage(run, "Parameter file " + name + " does not exist!");
    run.Settings.ParamFileName.clear();
    return;
  }
  if (fromFile && InChain(run, name)) {
    // Reading it again would come back here for ever: the chain ends and
    // the command line goes on.
    ShowMessage(run, "Parameter file " + name + " is already being read!");
    run.Settings.ParamFileName.clear();
    return;
  }
  disk.OpenTextForReading(run.ParamFile);
  run.ParamChain.Names.push_back(name);
  ShowMessage(run, "Parameter file " + name + " opened.");
}

}  // namespace nv
