#pragma once

#include <string>

#include "platform/disk/medium_facts.h"

namespace nv {

// How a cleaned file's overwrite is made durable before its cut.
enum class FlushRule {
  // The file system's journal flushes the device's cache before it commits
  // a cut, so an overwrite written out to the device and waited for cannot
  // be overtaken by its cut: one sync of the whole file system at most
  // every half second of cleaning, and one at the end, make the run
  // durable.
  kJournalOrders,
  // Nothing orders the cut behind the overwrite: each file is flushed
  // (fdatasync) before its cut.
  kFlushEachFile,
};

// The rule a mount gets, and why, as the run's record and the README show it.
struct Durability {
  FlushRule rule = FlushRule::kFlushEachFile;
  // False where the device's volatile write cache is never flushed
  // (barriers off): then no flush makes a run durable against a power loss.
  bool cacheFlushed = true;
  std::string reason;  // for people: what in the facts gave the rule
};

// The rule for a medium: ext4 with its journal in the file system, without
// journal_async_commit and not data=journal, xfs and btrfs, each with
// barriers on, keep the order; everything else (ext4 without a journal or
// with an external one, vfat, any other kind) is flushed file by file.
Durability DurabilityOf(const MediumFacts& facts);

// "journal-orders" or "flush-each-file".
const char* FlushRuleName(FlushRule rule);

}  // namespace nv
