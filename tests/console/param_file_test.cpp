/*
 * Checks that opening a parameter file reports the outcome on the screen and that the stored name
 * survives only when the file opens.
 */
#include "console/param_file.h"

#include <gtest/gtest.h>

#include "support/test_run.h"

namespace nv {
namespace {

TEST(OpenParamFile, OpensAnExistingFileAndSaysSo) {
  test::TestRun t;
  t.run.Messages = {5, 22, 5};
  t.dir.WriteFile("LIST.PAR", "A");
  t.run.Settings.ParamFileName = "C:\\LIST.PAR";
  OpenParamFile(t.run, "C:\\LIST.PAR");
  EXPECT_EQ(t.Row(6), "Parameter file C:\\LIST.PAR opened.");
  EXPECT_TRUE(t.run.ParamFile.IsOpenForReading());
  EXPECT_EQ(t.run.Settings.ParamFileName, "C:\\LIST.PAR");
}

TEST(OpenParamFile, AMissingOrEmptyNameIsReportedAndForgotten) {
  for (std::string name : {"NONE.PAR", ""}) {
    // A fresh run for each name puts the message on row 6 both times.
    test::TestRun t;
    t.run.Messages = {5, 22, 5};
    // Filled in first, so for NONE.PAR the empty name below shows the call cleared it.
    t.run.Settings.ParamFileName = name;
    OpenParamFile(t.run, name);
    EXPECT_EQ(t.Row(6), "Parameter file " + name + " does not exist!");
    EXPECT_FALSE(t.run.ParamFile.IsOpenForReading());
    EXPECT_EQ(t.run.Settings.ParamFileName, "");
  }
}

}  // namespace
}  // namespace nv
