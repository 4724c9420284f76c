#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace nv {

// The DOS names of one host directory's entries. A host name, once named,
// keeps its DOS name for the life of the object, whatever happens to its
// siblings; a DOS name, once given, always leads back to the same host name
// until that entry is forgotten (erased). Held compactly: the host names one
// after the other in one buffer, a fixed slot for each entry, and two open
// hash indexes of slot numbers.
class HostNameTable {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  // Names every host name of `current` (the directory's entries now, "."
  // and ".." excluded) that has no DOS name yet. A name that is a valid 8.3
  // name once upper-cased, shared (case-insensitively) by no other current
  // entry and not yet given keeps its upper-case form; every other name gets
  // a hashed alias, in byte order of the host names, so the same directory
  // gives the same names every time. A name tries a few salts of each form,
  // narrowest first, so the work stays in proportion to the names however
  // many share a prefix.
  void Assign(const std::vector<std::string_view>& current);
  // The same for the names of one directory read: `bytes` holds them
  // NUL-terminated one after the other, name i from `at[i]` on. The bytes
  // are taken: a table with no names yet keeps them as its own, so that no
  // name is copied. On return `at[i]` is the slot of name i (kNone if none).
  void Assign(std::string&& bytes, std::vector<uint32_t>& at);

  // The slot of a DOS name or of a host name; kNone when there is none.
  uint32_t SlotOfDos(std::string_view dosName) const;
  uint32_t SlotOfHost(std::string_view hostName) const;
  // The names of a slot. A slot keeps its names after it is forgotten.
  std::string_view DosAt(uint32_t slot) const;
  // The DOS name of a slot as kDosKeyBytes bytes, NUL-padded: comparing
  // these bytes orders the names as comparing the names does.
  static constexpr size_t kDosKeyBytes = 12;
  const char* DosKeyAt(uint32_t slot) const { return slots_[slot].dos; }
  // True when the DOS key `a` orders before `b` (as memcmp of kDosKeyBytes
  // would say), by two integer comparisons.
  static bool DosKeyLess(const char* a, const char* b) {
    uint64_t a8, b8;
    std::memcpy(&a8, a, 8);
    std::memcpy(&b8, b, 8);
    if (a8 != b8) return BigEndian(a8) < BigEndian(b8);
    uint32_t a4, b4;
    std::memcpy(&a4, a + 8, 4);
    std::memcpy(&b4, b + 8, 4);
    return BigEndian(a4) < BigEndian(b4);
  }
  const char* HostAt(uint32_t slot) const { return hostBytes_.data() + slots_[slot].host; }

  // Records a new entry made under `dosName` itself.
  void AddCreated(std::string_view hostName, std::string_view dosName);
  // Lets the entry of a slot go (its host entry is gone): its DOS name is
  // free again.
  void Forget(uint32_t slot);
  // Entries named and not forgotten.
  size_t Live() const { return live_; }
  // True when a new table given only the entries left would give each of
  // them the name it has here: then this table can be let go and made again
  // from the directory, with the same names, when the directory is read
  // again unchanged.
  bool Reproducible() const;

 private:
  // 20 bytes: the names' lengths are where their NULs are, whether a slot
  // is forgotten is kept apart, one bit each, and the DOS name's index hash
  // is worked out from its fixed bytes when it is needed.
  struct Slot {
    uint32_t host;  // offset of the NUL-terminated host name in hostBytes_
    // The host name's index hash, kept so that probing past a slot reads no
    // host name.
    uint32_t hostHash;
    char dos[kDosKeyBytes];  // NUL-padded
  };
  // Gives `host` the name `dos`: the host name is the one at offset `at` in
  // hostBytes_, or, with kNone, appended to it.
  uint32_t Give(std::string_view host, std::string_view dos, uint32_t at = kNone);
  template <typename T>
  static T BigEndian(T v) {
    if constexpr (std::endian::native == std::endian::big) {
      return v;
    } else if constexpr (sizeof v == 8) {
      return __builtin_bswap64(v);
    } else {
      return __builtin_bswap32(v);
    }
  }
  void IndexInsert(std::vector<uint32_t>& index, uint32_t slot, bool byDos);
  // The hash an index files a slot under.
  uint32_t HashOf(uint32_t slot, bool byDos) const;
  // Makes the indexes big enough for `count` entries.
  void Grow(size_t count);

  std::string hostBytes_;
  std::vector<Slot> slots_;
  std::vector<bool> forgotten_;  // one for each slot
  std::vector<uint32_t> byHost_;
  std::vector<uint32_t> byDos_;
  size_t indexed_ = 0;  // live slots in the indexes
  size_t erased_ = 0;   // forgotten slots still in the indexes
  size_t live_ = 0;
};

// The upper-cased host name when it is an 8.3 name DOS can show as it is
// (ASCII letters, digits and ! # $ % & ' ( ) - @ ^ _ { } ~, at most one dot,
// no leading dot); empty otherwise.
std::string PlainDosForm(const std::string& hostName);

// The alias forms, narrowest first. Form 0 keeps up to four cleaned-up
// leading characters, so at most 36^3 names of one prefix and extension get
// a form-0 alias; each wider form keeps one character less and holds 36 times
// as many, down to form 4, "~" and seven hash digits. Form 5 puts hash digits
// into the extension too, for a directory that would need more.
inline constexpr int kAliasForms = 6;

// The alias of a host name for a salt and a form: up to 4 - form cleaned-up
// leading characters, "~" and base-36 hash digits (8 characters in all),
// then a dot and the first three cleaned-up characters of its last
// extension, if any (form 5: three more hash digits).
std::string HashedAlias(const std::string& hostName, uint32_t salt, int form = 0);

}  // namespace nv
