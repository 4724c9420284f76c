// Which flush rule a mount gets from the facts of its medium.

#include "platform/disk/flush_rule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/disk/medium_facts.h"

namespace nv {
namespace {

// Builds the facts for one row. Left out, the journal is unknown and the device has a write-back
// cache, so a row spells out just what it changes.
MediumFacts Facts(const std::string& kind, const std::string& superOptions,
                  std::optional<bool> ownJournal = std::nullopt,
                  std::optional<bool> writeBack = true) {
  MediumFacts facts;
  facts.fileSystem = kind;
  facts.mountOptions = "rw,relatime";
  facts.superOptions = superOptions;
  facts.ext4OwnJournal = ownJournal;
  facts.writeBackCache = writeBack;
  return facts;
}

TEST(FlushRule, AMountGetsTheJournalsOrderOnlyWhereItFlushesBeforeItCommits) {
  struct Case {
    const char* what;
    MediumFacts facts;
    FlushRule rule;
    bool cacheFlushed;
  };
  // On ext4 the journal's order counts only if the journal is known to be its own and neither
  // async commit nor data=journal is set. Switching barriers off keeps the rule but clears
  // cacheFlushed, unless the device is write-through: "barrier=0" with writeBack false still gives
  // true. Unknown or empty facts fall back to flushing each file.
  const std::vector<Case> cases = {
      {"ext4, own journal", Facts("ext4", "rw,barrier,data=ordered", true),
       FlushRule::kJournalOrders, true},
      {"ext4, no journal", Facts("ext4", "rw,barrier", false), FlushRule::kFlushEachFile, true},
      {"ext4, journal not told", Facts("ext4", "rw,barrier"), FlushRule::kFlushEachFile, true},
      {"ext4, async commit", Facts("ext4", "rw,barrier,journal_async_commit", true),
       FlushRule::kFlushEachFile, true},
      {"ext4, data journaled", Facts("ext4", "rw,data=journal", true), FlushRule::kFlushEachFile,
       true},
      {"ext4, barriers off, write-back cache", Facts("ext4", "rw,nobarrier", true),
       FlushRule::kJournalOrders, false},
      {"ext4, barrier=0, write-through device", Facts("ext4", "rw,barrier=0", true, false),
       FlushRule::kJournalOrders, true},
      {"xfs", Facts("xfs", "rw,attr2,inode64"), FlushRule::kJournalOrders, true},
      {"btrfs, barriers off", Facts("btrfs", "rw,nobarrier,space_cache=v2"),
       FlushRule::kJournalOrders, false},
      {"vfat", Facts("vfat", "rw,fmask=0022"), FlushRule::kFlushEachFile, true},
      {"tmpfs", Facts("tmpfs", "rw", std::nullopt, std::nullopt), FlushRule::kFlushEachFile, true},
      {"nothing told", Facts("", ""), FlushRule::kFlushEachFile, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Durability d = DurabilityOf(c.facts);
    EXPECT_EQ(d.rule, c.rule);
    EXPECT_EQ(d.cacheFlushed, c.cacheFlushed);
    // Every outcome has to carry a reason, the fallback for empty facts included.
    EXPECT_FALSE(d.reason.empty());
  }
}

// An option is a whole item of either list, never a part of one.
TEST(FlushRule, OptionsAreWholeItemsOfEitherList) {
  // The item contains "journal_async_commit" in its middle, so a plain substring search would
  // wrongly find it.
  MediumFacts facts = Facts("ext4", "rw,nojournal_async_commit_x", true);
  EXPECT_FALSE(facts.HasOption("journal_async_commit"));
  // The super options hold no "nobarrier", so the hit below can come from the mount options alone.
  facts.mountOptions = "rw,nobarrier";
  EXPECT_TRUE(facts.HasOption("nobarrier"));
}

// The reader on this machine's temporary directory: whatever it finds, the
// facts it gives lead to a rule with a reason.
TEST(FlushRule, TheTemporaryDirectorysMountIsDescribed) {
  // The result depends on the machine running the test, so the checks ask that fields are filled,
  // not for particular values.
  const MediumFacts facts = DescribeMedium("/tmp");
  EXPECT_FALSE(facts.fileSystem.empty());
  EXPECT_FALSE(facts.mountOptions.empty());
  EXPECT_FALSE(DurabilityOf(facts).reason.empty());
  if (facts.fileSystem == "ext4") {
    // Either answer will do, but on ext4 the reader must have found out whether the journal is its
    // own.
    EXPECT_TRUE(facts.ext4OwnJournal.has_value());
  }
}

}  // namespace
}  // namespace nv
