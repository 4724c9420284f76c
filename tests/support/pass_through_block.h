/*
 * Wraps a block handle for tests and returns results and out parameters just as the inner handle
 * gave them. Each call is forwarded on its own, so when the inner handle calls one of its own
 * methods, an override in a derived class is not reached.
 */
#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "platform/disk/drive.h"

namespace nv::test {

// A block file that hands every call to another one: a test's block file
// derives from it and overrides only the calls it changes or watches, as a
// test's drive does from PassThroughDrive.
class PassThroughBlock : public BlockHandle {
 public:
  // Takes ownership; `inner` must not be null, since every call dereferences it.
  explicit PassThroughBlock(std::unique_ptr<BlockHandle> inner) : inner_(std::move(inner)) {}

  Status Seek(int64_t position) override { return inner_->Seek(position); }
  Status Write(const uint8_t* data, size_t count, size_t& written) override {
    return inner_->Write(data, count, written);
  }
  Status Truncate() override { return inner_->Truncate(); }
  Status Close() override { return inner_->Close(); }
  bool HasOtherLinks() const override { return inner_->HasOtherLinks(); }
  int64_t LinkCount() const override { return inner_->LinkCount(); }
  // BlockHandle has a default for this call, as for DataOutOfReach, DataReach, LayoutKept and
  // FillSlack. Without these forwards the wrapper would still compile but answer with the default
  // instead of the inner handle's result.
  bool StillTheFileFound() const override { return inner_->StillTheFileFound(); }
  std::optional<EntryIdentity> Identity() const override { return inner_->Identity(); }
  bool DataOutOfReach() const override { return inner_->DataOutOfReach(); }
  ReachLimit DataReach() const override { return inner_->DataReach(); }
  bool LayoutKept() override { return inner_->LayoutKept(); }
  DataRegion NextData(int64_t from) override { return inner_->NextData(from); }
  std::optional<int64_t> CurrentLength() override { return inner_->CurrentLength(); }
  Status Sync() override { return inner_->Sync(); }
  Status FillSlack(uint8_t fill, int64_t& covered) override {
    return inner_->FillSlack(fill, covered);
  }
  FlushRule Rule() const override { return inner_->Rule(); }
  Status WriteOut() override { return inner_->WriteOut(); }
  Status VerifyFill(int64_t length, uint8_t fill, bool& same) override {
    return inner_->VerifyFill(length, fill, same);
  }

 protected:
  // Lets an override do its own work and then pass the call on; ownership stays here.
  BlockHandle& Inner() { return *inner_; }
  const BlockHandle& Inner() const { return *inner_; }

 private:
  std::unique_ptr<BlockHandle> inner_;
};

}  // namespace nv::test
