/*
 * Keeps a small file system in memory and serves it through the drive and block interfaces, so
 * tests can check both the results and the order of operations. Directories are maps from a name
 * to a shared node, and path calls walk them from the root through At and Parent. OpenBlock hands
 * out a Block that works directly on the node's bytes, holes and link count. Blocks and the drive
 * append to one log, `ops`. A write marks its node unsettled, Sync or WriteOut may settle it, and
 * a Truncate that finds it still unsettled raises CutsTooSoon.
 */
#include "support/memory_drive.h"

#include <algorithm>
#include <sstream>

namespace nv::test {

namespace {

// "A/B/F.DAT" gives three parts. An empty string gives none, which At takes as the root, while a
// leading slash gives an empty first name that would be looked up like any other.
DosPath Split(const std::string& path) {
  DosPath parts;
  std::istringstream in(path);
  for (std::string part; std::getline(in, part, '/');) parts.push_back(part);
  return parts;
}

// A directory reports only the directory attribute and size 0, whatever its node's `attr` and
// `data` hold.
DriveEntry EntryOf(const std::string& name, const MemoryDrive::Node& node) {
  DriveEntry e;
  e.name = name;
  e.attr = node.directory ? dos_attr::kDirectory : node.attr;
  e.size = node.directory ? 0 : static_cast<int64_t>(node.data.size());
  return e;
}

// Takes [from, to) out of the holes: it holds data now.
void Fill(MemoryDrive::Node& node, int64_t from, int64_t to) {
  // The list is rebuilt because one hole may leave two pieces: writing [40, 60) into the hole [0,
  // 100) keeps [0, 40) and [60, 100), and a hole wholly inside the range disappears.
  std::vector<std::pair<int64_t, int64_t>> left;
  for (const auto& [start, end] : node.holes) {
    if (end <= from || start >= to) {
      left.emplace_back(start, end);
      continue;
    }
    if (start < from) left.emplace_back(start, from);
    if (end > to) left.emplace_back(to, end);
  }
  node.holes = std::move(left);
}

}  // namespace

// A file of the drive opened for block access.
class MemoryDrive::Block : public BlockHandle {
 public:
  // The handle shares ownership of the node, so it can still read and write after EraseFile has
  // taken the name away. It holds the drive only by reference, so the drive must outlive it.
  Block(MemoryDrive& drive, std::shared_ptr<Node> node, bool writable)
      : drive_(drive), node_(std::move(node)), writable_(writable) {}

  Status Seek(int64_t position) override {
    position_ = position;
    return dos_error::kOk;
  }
  Status Write(const uint8_t* data, size_t count, size_t& written) override {
    written = 0;
    if (!writable_) return dos_error::kAccessDenied;
    if (count == 0) return dos_error::kOk;
    std::string& bytes = node_->data;
    const auto end = static_cast<size_t>(position_) + count;
    // Writing past the end fills the gap with zeros but adds no hole, so NextData reports that gap
    // as data.
    if (bytes.size() < end) bytes.resize(end, '\0');
    std::copy(data, data + count, bytes.begin() + position_);
    Fill(*node_, position_, static_cast<int64_t>(end));
    node_->unsettled = true;
    written = count;
    position_ = static_cast<int64_t>(end);
    drive_.ops.push_back("write " + std::to_string(count));
    return dos_error::kOk;
  }
  Status Truncate() override {
    if (!writable_) return dos_error::kAccessDenied;
    drive_.ops.push_back("truncate");
    // The check comes before the cut and only counts; the cut is made either way. The mark stays
    // set, so another cut without a settling call in between counts again.
    if (node_->unsettled) ++drive_.CutsTooSoon;
    node_->data.resize(static_cast<size_t>(position_));
    node_->holes.clear();
    return dos_error::kOk;
  }
  Status Close() override {
    drive_.ops.push_back("close");
    return dos_error::kOk;
  }
  bool HasOtherLinks() const override { return node_->links > 1; }
  int64_t LinkCount() const override { return node_->links; }
  std::optional<EntryIdentity> Identity() const override { return EntryIdentity{node_->id, 0, 7}; }
  DataRegion NextData(int64_t from) override {
    // The hook runs before the size and the holes are read, so whatever it changes in the node is
    // already part of this answer.
    if (drive_.beforeData) drive_.beforeData(*node_, from);
    const auto size = static_cast<int64_t>(node_->data.size());
    int64_t at = from;
    // Holes may be listed in any order, so passes repeat until one moves nothing. With holes [10,
    // 20) and [0, 10) and `from` 0, the first pass reaches 10 and the second 20; in a file of 30
    // bytes the answer is then {20, 30}.
    for (bool moved = true; moved;) {
      moved = false;
      for (const auto& [start, end] : node_->holes) {
        if (start <= at && at < end) {
          at = end;
          moved = true;
        }
      }
    }
    if (at >= size) return {kNoMoreData, kNoMoreData};
    int64_t stop = size;
    // The data ends at the nearest hole that starts after `at`, or at the end of the file if there
    // is none.
    for (const auto& [start, end] : node_->holes) {
      if (start > at) stop = std::min(stop, start);
    }
    return {at, stop};
  }
  std::optional<int64_t> CurrentLength() override {
    if (drive_.beforeLength) drive_.beforeLength(*node_);
    return static_cast<int64_t>(node_->data.size());
  }
  Status Sync() override {
    // Settles the node under either rule, unlike WriteOut.
    drive_.ops.push_back("sync");
    node_->unsettled = false;
    return dos_error::kOk;
  }
  FlushRule Rule() const override { return drive_.rule_; }
  // On a medium whose journal orders the cut, the written-out data is what
  // the cut must wait for; elsewhere only a flush will do.
  Status WriteOut() override {
    drive_.ops.push_back("write out");
    if (drive_.rule_ == FlushRule::kJournalOrders) node_->unsettled = false;
    return dos_error::kOk;
  }
  Status VerifyFill(int64_t length, uint8_t fill, bool& same) override {
    // The length is compared first, which keeps the range below inside the data. A file shorter
    // than `length` gives `same` false with kOk: a mismatch is an answer, not a failure.
    same = static_cast<int64_t>(node_->data.size()) >= length &&
           std::all_of(node_->data.begin(), node_->data.begin() + length,
                       [fill](char c) { return static_cast<uint8_t>(c) == fill; });
    return dos_error::kOk;
  }

 private:
  MemoryDrive& drive_;
  std::shared_ptr<Node> node_;
  bool writable_;
  int64_t position_ = 0;
};

// An empty path gives the root. A path that leads on through a file gives null, just like a
// missing name.
MemoryDrive::Node* MemoryDrive::At(const DosPath& path) {
  Node* node = root_.get();
  for (const std::string& part : path) {
    if (!node->directory) return nullptr;
    auto it = node->children.find(part);
    if (it == node->children.end()) return nullptr;
    node = it->second.get();
  }
  return node;
}

MemoryDrive::Node* MemoryDrive::Parent(const DosPath& path) {
  // The root has no parent, and the test must come first because `path.end() - 1` is invalid for
  // an empty path. Callers use a null result to tell kPathNotFound from kFileNotFound.
  if (path.empty()) return nullptr;
  Node* parent = At(DosPath(path.begin(), path.end() - 1));
  return parent && parent->directory ? parent : nullptr;
}

MemoryDrive::Node* MemoryDrive::Find(const std::string& path) { return At(Split(path)); }

MemoryDrive::Node& MemoryDrive::AddDirectory(const std::string& path) {
  Node* node = root_.get();
  for (const std::string& part : Split(path)) {
    // Indexing the map inserts an empty pointer for a missing name, which is then filled; a
    // directory already there is reused with its id. Ids start at 1, so the root alone keeps 0.
    std::shared_ptr<Node>& child = node->children[part];
    if (!child) {
      child = std::make_shared<Node>();
      child->directory = true;
      child->id = nextId_++;
    }
    node = child.get();
  }
  return *node;
}

// The path needs at least one name. For "A/B/F.DAT" the directories come from "A/B"; a bare name
// goes into the root. A name already present gets a fresh node with a new id.
MemoryDrive::Node& MemoryDrive::AddFile(const std::string& path, const std::string& data) {
  DosPath parts = Split(path);
  const std::string name = parts.back();
  parts.pop_back();
  Node& dir = parts.empty() ? *root_ : AddDirectory(path.substr(0, path.rfind('/')));
  auto file = std::make_shared<Node>();
  file->data = data;
  file->id = nextId_++;
  dir.children[name] = file;
  return *file;
}

void MemoryDrive::AddLink(const std::string& existing, const std::string& path) {
  const DosPath from = Split(existing), to = Split(path);
  // Both directories must exist already, and `at` throws when the existing name is missing.
  // Afterwards both names share one node, so data written through one is seen through the other.
  std::shared_ptr<Node> node = Parent(from)->children.at(from.back());
  ++node->links;
  Parent(to)->children[to.back()] = node;
}

Status MemoryDrive::OpenSnapshot(const DosPath& dir, std::unique_ptr<DirSnapshot>& out,
                                 EntryPlace*) {
  Node* node = At(dir);
  if (!node || !node->directory) return dos_error::kPathNotFound;
  auto snapshot = std::make_unique<DirSnapshot>();
  // The root lists no dot entries. Elsewhere both can be built from the same node, since
  // directories differ only by name in an entry.
  if (!dir.empty()) {
    snapshot->entries.push_back(EntryOf(".", *node));
    snapshot->entries.push_back(EntryOf("..", *node));
  }
  // The map keeps the names in ascending order, as searches return them.
  for (const auto& [name, child] : node->children)
    snapshot->entries.push_back(EntryOf(name, *child));
  out = std::move(snapshot);
  return dos_error::kOk;
}

Status MemoryDrive::Stat(const DosPath& path, DriveEntry& out, EntryPlace*, EntryPlacePtr*) {
  if (path.empty()) return dos_error::kPathNotFound;
  // A missing directory on the way is kPathNotFound; a missing last name in an existing directory
  // is kFileNotFound.
  if (!Parent(path)) return dos_error::kPathNotFound;
  Node* node = At(path);
  if (!node) return dos_error::kFileNotFound;
  out = EntryOf(path.back(), *node);
  return dos_error::kOk;
}

Status MemoryDrive::SetAttributes(const DosPath& path, uint8_t attr, EntryPlace*) {
  Node* node = At(path);
  if (!node || path.empty()) return dos_error::kFileNotFound;
  // On a directory the call succeeds and changes nothing.
  if (!node->directory) node->attr = attr;
  return dos_error::kOk;
}

Status MemoryDrive::OpenBlock(const DosPath& path, bool forWriting,
                              std::unique_ptr<BlockHandle>& out, EntryPlace*) {
  Node* parent = Parent(path);
  if (!parent) return dos_error::kPathNotFound;
  auto it = parent->children.find(path.back());
  if (it == parent->children.end()) return dos_error::kFileNotFound;
  if (it->second->directory) return dos_error::kAccessDenied;
  // The read-only attribute blocks opening for writing only. Refused opens return before the log
  // entry, so "open" in `ops` means a handle was given out.
  if (forWriting && (it->second->attr & dos_attr::kReadOnly)) return dos_error::kAccessDenied;
  ops.push_back("open");
  out = std::make_unique<Block>(*this, it->second, forWriting);
  return dos_error::kOk;
}

Status MemoryDrive::OpenTextForReading(const DosPath&, std::unique_ptr<TextHandle>&, EntryPlace*) {
  return dos_error::kAccessDenied;
}

Status MemoryDrive::CreateText(const DosPath&, std::unique_ptr<TextHandle>&) {
  return dos_error::kAccessDenied;
}

Status MemoryDrive::EraseFile(const DosPath& path, EraseName, EntryPlace*) {
  Node* parent = Parent(path);
  if (!parent) return dos_error::kPathNotFound;
  auto it = parent->children.find(path.back());
  if (it == parent->children.end()) return dos_error::kFileNotFound;
  if (it->second->directory) return dos_error::kAccessDenied;
  // The count must drop before the erase, which invalidates `it`. For a file with two names it
  // goes from 2 to 1, and a Block still open then answers false to HasOtherLinks.
  --it->second->links;
  parent->children.erase(it);
  ops.push_back("erase " + path.back());
  return dos_error::kOk;
}

Status MemoryDrive::RemoveDirectory(const DosPath& path, EraseName, EntryPlace*) {
  Node* parent = Parent(path);
  if (!parent) return dos_error::kPathNotFound;
  auto it = parent->children.find(path.back());
  // A missing directory is kPathNotFound here, where EraseFile gives kFileNotFound for a missing
  // file. A file, or a directory that still has children, is kAccessDenied.
  if (it == parent->children.end()) return dos_error::kPathNotFound;
  if (!it->second->directory || !it->second->children.empty()) return dos_error::kAccessDenied;
  parent->children.erase(it);
  ops.push_back("remove " + path.back());
  return dos_error::kOk;
}

std::optional<EntryIdentity> MemoryDrive::Identify(const DosPath& path, EntryPlace*) {
  Node* node = At(path);
  if (!node) return std::nullopt;
  // The same values as Block::Identity, so a path and an open handle on one node agree, as do all
  // names linked to it.
  return EntryIdentity{node->id, 0, 7};
}

Status MemoryDrive::SyncMedium() {
  // Only logged: no node is settled, so a cut that follows this call alone still counts as too
  // soon.
  ops.push_back("sync medium");
  return dos_error::kOk;
}

}  // namespace nv::test
