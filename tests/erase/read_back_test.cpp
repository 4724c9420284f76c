// The eraser with --verify: the read-back comes after the overwrite and
// before the cut, and a file whose writes never reached the medium is cut
// and deleted but neither shown at 100% nor counted as cleaned, in the run's
// end notes and in its record.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "erase/eraser_rig.h"
#include "erase/entry_eraser.h"

namespace nv {
namespace {

using test::EraserRig;

// Keeps the records the eraser hands over.
class KeptRecords : public RunRecorder {
 public:
  void RecordEntry(const EntryRecord& entry) override { entries.push_back(entry); }
  std::optional<EntryIdentity> FileIdentity() const override { return std::nullopt; }
  void NoteTotalsShown(int64_t, int64_t) override {}
  void NoteEnd(int64_t, bool) override {}
  std::vector<EntryRecord> entries;
};

constexpr const char* kNoReadBack = "Overwrite did not read back.  Not cleaned, only deleted!";

TEST(EraserReadBack, AFileWhoseWritesWereDroppedIsDeletedButNotCleaned) {
  struct Case {
    bool verify;
    bool dropWrites;
    bool shownDone;  // "100%" on the entry line
    const char* outcome;
    std::optional<bool> verified;
  };
  const Case cases[] = {
      {false, false, true, EntryRecord::kCleaned, std::nullopt},
      {true, false, true, EntryRecord::kCleaned, true},
      {true, true, false, EntryRecord::kDeleted, false},
      // Without the read-back a medium that drops writes goes unnoticed.
      {false, true, true, EntryRecord::kCleaned, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.verify ? "--verify" : "no --verify") +
                 (c.dropWrites ? ", writes dropped" : ""));
    EraserRig rig;
    KeptRecords records;
    rig.run.recorder = &records;
    rig.run.Settings.Clean = true;
    rig.run.Settings.Verify = c.verify;
    rig.blocks.dropWrites = c.dropWrites;
    rig.dir.WriteFile("DATA.BIN", std::string(30000, 'd'));
    EraseEntry(rig.run, "C:\\DATA.BIN", false, "data.bin");
    FinishWaitingFiles(rig.run);

    EXPECT_FALSE(rig.dir.Exists("DATA.BIN"));
    EXPECT_EQ(rig.Row(6).ends_with("100%"), c.shownDone) << rig.Row(6);
    EXPECT_EQ(rig.Row(7), c.verify && c.dropWrites ? kNoReadBack : "");
    EXPECT_EQ(rig.run.Ended.AnyNotCleaned(), c.verify && c.dropWrites);
    // The read-back follows the last write and comes before the cut.
    const auto& ops = rig.blocks.ops;
    const auto verify = std::find(ops.begin(), ops.end(), "verify 30000");
    const auto cut = std::find(ops.begin(), ops.end(), "truncate");
    ASSERT_NE(cut, ops.end());
    if (c.verify) {
      ASSERT_NE(verify, ops.end());
      EXPECT_LT(verify, cut);
      EXPECT_EQ(std::find(verify, ops.end(), "write 16384"), ops.end());
    } else {
      EXPECT_EQ(verify, ops.end());
    }
    ASSERT_EQ(records.entries.size(), 1u);
    const EntryRecord& r = records.entries.front();
    EXPECT_STREQ(r.outcome, c.outcome);
    EXPECT_EQ(r.verified, c.verified);
    EXPECT_EQ(r.bytesWritten, 30000);
    EXPECT_EQ(r.reason, c.verify && c.dropWrites ? kNoReadBack : "");
    EXPECT_EQ(r.sourceName, "data.bin");
  }
}

// Fake mode reads nothing back and writes nothing; its record says so.
TEST(EraserReadBack, FakeModeNeitherWritesNorReadsBack) {
  EraserRig rig;
  KeptRecords records;
  rig.run.recorder = &records;
  rig.run.Settings.Clean = true;
  rig.run.Settings.Verify = true;
  rig.run.Settings.Fake = true;
  rig.dir.WriteFile("DATA.BIN", std::string(30000, 'd'));
  EraseEntry(rig.run, "C:\\DATA.BIN", false);
  FinishWaitingFiles(rig.run);
  EXPECT_EQ(rig.dir.ReadFile("DATA.BIN"), std::string(30000, 'd'));
  for (const std::string& op : rig.blocks.ops) EXPECT_FALSE(op.starts_with("verify")) << op;
  ASSERT_EQ(records.entries.size(), 1u);
  EXPECT_STREQ(records.entries.front().outcome, EntryRecord::kFake);
  EXPECT_EQ(records.entries.front().bytesWritten, 0);
  EXPECT_EQ(records.entries.front().verified, std::nullopt);
}

}  // namespace
}  // namespace nv
