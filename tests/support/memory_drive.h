#pragma once

// A drive held in memory, for the eraser's and handlers' tests: the same
// steps on every machine, whatever file system the temporary directory
// is on. Directories and files by DOS name; files with holes and link
// counts; a switch between a medium the file system orders (the journal
// keeps a cut behind written-out data) and one where each file must be
// flushed on its own, which selects the eraser's flush branch; hooks for a
// file that grows and for data that appears in a hole. It also keeps what a
// crash would find: a cut of a file whose overwrite had not reached the
// device by its medium's rule is counted (CutsTooSoon).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/disk/drive.h"

namespace nv::test {

class MemoryDrive : public Drive {
 public:
  // One file or directory; a file with several names is one node under
  // each of them.
  struct Node {
    bool directory = false;
    uint8_t attr = dos_attr::kArchive;
    std::string data;
    // Stretches [start, end) that hold no data: read as zeros, passed over
    // by a search for data.
    std::vector<std::pair<int64_t, int64_t>> holes;
    int links = 1;
    uint64_t id = 0;
    std::map<std::string, std::shared_ptr<Node>> children;
    // Written since the medium last took it by its rule.
    bool unsettled = false;
  };

  explicit MemoryDrive(FlushRule rule) : rule_(rule) { root_->directory = true; }

  // Makes the file `path` ("A/B/F.DAT", DOS names) with `data`, and its
  // directories on the way.
  Node& AddFile(const std::string& path, const std::string& data);
  Node& AddDirectory(const std::string& path);
  // A second name for the file at `existing`.
  void AddLink(const std::string& existing, const std::string& path);
  // The node at `path`, or null.
  Node* Find(const std::string& path);

  // Called each time a file is asked for its length, before the answer:
  // another program's growth is played here.
  std::function<void(Node&)> beforeLength;
  // Called each time a file is searched for data from an offset.
  std::function<void(Node&, int64_t)> beforeData;
  // Every block operation, in order: "open", "write N", "write out",
  // "sync", "truncate", "close", "erase NAME", "remove NAME", "sync medium".
  std::vector<std::string> ops;
  // Cuts of a file whose writes had not reached the device by the rule.
  int CutsTooSoon = 0;

  Status OpenSnapshot(const DosPath& dir, std::unique_ptr<DirSnapshot>& out,
                      EntryPlace* place) override;
  Status Stat(const DosPath& path, DriveEntry& out, EntryPlace* place,
              EntryPlacePtr* made) override;
  Status SetAttributes(const DosPath& path, uint8_t attr, EntryPlace* place) override;
  Status OpenBlock(const DosPath& path, bool forWriting, std::unique_ptr<BlockHandle>& out,
                   EntryPlace* place) override;
  Status OpenTextForReading(const DosPath& path, std::unique_ptr<TextHandle>& out,
                            EntryPlace* place) override;
  Status CreateText(const DosPath& path, std::unique_ptr<TextHandle>& out) override;
  Status EraseFile(const DosPath& path, EraseName name, EntryPlace* place) override;
  Status RemoveDirectory(const DosPath& path, EraseName name, EntryPlace* place) override;
  std::optional<EntryIdentity> Identify(const DosPath& path, EntryPlace* place) override;
  Status SyncMedium() override;
  std::string Describe() const override { return "memory"; }

  FlushRule rule() const { return rule_; }

 private:
  class Block;
  // The directory that holds `path`'s last name, or null.
  Node* Parent(const DosPath& path);
  Node* At(const DosPath& path);

  FlushRule rule_;
  std::shared_ptr<Node> root_ = std::make_shared<Node>();
  uint64_t nextId_ = 1;
};

}  // namespace nv::test
