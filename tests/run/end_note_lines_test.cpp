#include "run/end_note_lines.h"

#include <gtest/gtest.h>

namespace nv {
namespace {

// One line a note, in order, each thing told once however many passes met
// it; the DOS path's bytes as the screen shows them.
TEST(EndNoteLines, OneLineForEachNoteWithItsDosAndHostPath) {
  EndNotes notes;  // no host lookup: each note's host path is set below
  notes.Add("C:\\OLD\\A.BAK", "File has other links.", true);
  notes.Notes.back().hostPath = "/data/old/a.bak";
  notes.Add("-Q+", "unknown switch -Q; ignored");
  notes.Add("C:\\OLD\\A.BAK", "File has other links.", true);  // the second pass
  notes.Add("C:\\\x90T\x1b.BAK", "directory does not exist");
  notes.Add("", "no answer to \"Stop searching\"");
  EXPECT_EQ(EndNoteLines(notes),
            "norvakel: C:\\OLD\\A.BAK (/data/old/a.bak): File has other links.\n"
            "norvakel: -Q+: unknown switch -Q; ignored\n"
            "norvakel: C:\\\u00C9T\u2190.BAK: directory does not exist\n"
            "norvakel: no answer to \"Stop searching\"\n");
  EXPECT_EQ(EndNoteLines(EndNotes{}), "");
}

}  // namespace
}  // namespace nv
