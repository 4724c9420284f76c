/*
 * Wraps a whole drive for tests, passing arguments, out parameters and statuses through unchanged.
 * A derived drive can record, alter or refuse a single call and reach the real one through Inner.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/disk/drive.h"

namespace nv::test {

// A drive that hands every call to another one, places included: a test's
// drive derives from it and overrides only the calls it changes or watches.
// Like a drive without a name on the medium, it gives none (NameOnMedium).
class PassThroughDrive : public Drive {
 public:
  // Takes ownership; `inner` must not be null, since every call dereferences it.
  explicit PassThroughDrive(std::unique_ptr<Drive> inner) : inner_(std::move(inner)) {}

  Status OpenSnapshot(const DosPath& dir, std::unique_ptr<DirSnapshot>& out,
                      EntryPlace* place) override {
    return inner_->OpenSnapshot(dir, out, place);
  }
  // `place` and `made` go through untouched, so a place made by the inner drive comes back to that
  // same drive in later calls.
  Status Stat(const DosPath& path, DriveEntry& out, EntryPlace* place,
              EntryPlacePtr* made) override {
    return inner_->Stat(path, out, place, made);
  }
  Status SetAttributes(const DosPath& path, uint8_t attr, EntryPlace* place) override {
    return inner_->SetAttributes(path, attr, place);
  }
  // `out` receives the inner drive's own handle. To watch block calls too, a derived drive
  // overrides this and wraps the handle in a PassThroughBlock.
  Status OpenBlock(const DosPath& path, bool forWriting, std::unique_ptr<BlockHandle>& out,
                   EntryPlace* place) override {
    return inner_->OpenBlock(path, forWriting, out, place);
  }
  Status OpenTextForReading(const DosPath& path, std::unique_ptr<TextHandle>& out,
                            EntryPlace* place) override {
    return inner_->OpenTextForReading(path, out, place);
  }
  Status CreateText(const DosPath& path, std::unique_ptr<TextHandle>& out) override {
    return inner_->CreateText(path, out);
  }
  Status EraseFile(const DosPath& path, EraseName name, EntryPlace* place) override {
    return inner_->EraseFile(path, name, place);
  }
  Status RemoveDirectory(const DosPath& path, EraseName name, EntryPlace* place) override {
    return inner_->RemoveDirectory(path, name, place);
  }
  std::optional<EntryIdentity> Identify(const DosPath& path, EntryPlace* place) override {
    return inner_->Identify(path, place);
  }
  // Drive has a default for this call and for Locate, so leaving out either forward would compile
  // and silently give the default's answer in place of the inner drive's.
  std::optional<EntryIdentity> IdentifyBeforeChange(const DosPath& path,
                                                    EntryPlace* place) override {
    return inner_->IdentifyBeforeChange(path, place);
  }
  Status SyncMedium() override { return inner_->SyncMedium(); }
  std::string Describe() const override { return inner_->Describe(); }
  HostLocation Locate(const DosPath& path) override { return inner_->Locate(path); }

 protected:
  Drive& Inner() { return *inner_; }

 private:
  std::unique_ptr<Drive> inner_;
};

}  // namespace nv::test
