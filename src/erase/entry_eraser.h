#pragma once

#include <cstdint>
#include <string>

#include "core/run_state.h"
#include "erase/fill_writer.h"

namespace nv {

// Shows, counts, optionally cleans, and deletes one file, or removes one
// directory, with progress on the entry's line of the message area. A
// cleaned file is overwritten, written out to the device (FlushPolicy), cut,
// shown done and deleted before the call returns. With a record of the
// run, the entry's record is on the disk when it returns; `sourceName` is
// the name on the medium the entry stands for (see EntryRecord), when the
// caller knows it.
void EraseEntry(Run& run, const std::string& path, bool isDirectory,
                const std::string& sourceName = {});

// EraseEntry for a file that the caller's search found just now as `found`
// (the deleting pass): the size and attributes the search read are the
// entry's, not asked of the disk again.
void EraseFoundFile(Run& run, const std::string& path, const FindRecord& found,
                    const std::string& sourceName = {});

// EraseEntry for a directory noted in the walk, whose identity then was
// `noted`: a directory that another has taken the place of meanwhile is
// left as it is, with a message.
void RemoveNotedDirectory(Run& run, const std::string& path,
                          const std::optional<EntryIdentity>& noted);

}  // namespace nv
