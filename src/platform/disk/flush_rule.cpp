#include "platform/disk/flush_rule.h"

namespace nv {

namespace {

// Barriers off: the file system never asks the device to empty its cache.
bool BarriersOff(const MediumFacts& facts) {
  return facts.HasOption("nobarrier") || facts.HasOption("barrier=0");
}

Durability Ordered(const MediumFacts& facts, const std::string& why) {
  Durability d;
  d.rule = FlushRule::kJournalOrders;
  d.reason = why;
  if (BarriersOff(facts)) {
    // The journal still orders the writes, but nothing reaches the medium
    // past the device's cache for sure: flushing each file gains nothing.
    d.cacheFlushed = facts.writeBackCache == false;
    d.reason += "; barriers off";
  }
  return d;
}

Durability EachFile(const MediumFacts& facts, const std::string& why) {
  Durability d;
  d.rule = FlushRule::kFlushEachFile;
  d.reason = why;
  if (BarriersOff(facts)) {
    d.cacheFlushed = facts.writeBackCache == false;
    d.reason += "; barriers off";
  }
  return d;
}

}  // namespace

Durability DurabilityOf(const MediumFacts& facts) {
  const std::string& kind = facts.fileSystem;
  if (kind == "ext4") {
    if (facts.ext4OwnJournal != true) return EachFile(facts, "ext4 without a journal of its own");
    if (facts.HasOption("journal_async_commit"))
      return EachFile(facts, "ext4 with journal_async_commit");
    if (facts.HasOption("data=journal")) return EachFile(facts, "ext4 with data=journal");
    return Ordered(facts, "ext4 with its journal on the same device");
  }
  if (kind == "xfs") return Ordered(facts, "xfs");
  if (kind == "btrfs") return Ordered(facts, "btrfs");
  if (kind.empty()) return EachFile(facts, "a file system that cannot be told");
  return EachFile(facts, kind + ", which keeps no such order");
}

const char* FlushRuleName(FlushRule rule) {
  return rule == FlushRule::kJournalOrders ? "journal-orders" : "flush-each-file";
}

}  // namespace nv
