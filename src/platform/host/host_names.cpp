#include "platform/host/host_names.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_set>

#include "dos/ascii_case.h"
#include "dos/name_chars.h"

namespace nv {

namespace {

// The characters an alias or a kept name may hold, upper-cased; 0 for one
// that is dropped.
constexpr char CleanChar(char c) { return IsDosNameAscii(c) ? UpperAscii(c) : 0; }

// CleanChar of every byte.
constexpr std::array<char, 256> kCleanChars = [] {
  std::array<char, 256> table{};
  for (int c = 0; c < 256; ++c) table[c] = CleanChar(static_cast<char>(c));
  return table;
}();

// The one hash of this file, FNV-1a (64 bits) over `bytes`, going on from
// `h`: the aliases' digits and the name indexes both use it.
constexpr uint64_t kFnvOffset = 0xcbf29ce484222325ull;
uint64_t Fnv1a(std::string_view bytes, uint64_t h = kFnvOffset) {
  for (char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ull;
  }
  return h;
}

// The hash a name index files a name under: the low half of its FNV-1a.
uint32_t IndexHash(std::string_view name) { return static_cast<uint32_t>(Fnv1a(name)); }

// The hash the DOS name index files a DOS key (kDosKeyBytes, NUL-padded)
// under: its bytes as two integers, mixed so that every byte moves the low
// bits the index uses (the finishing steps of MurmurHash3's 64-bit mix).
uint32_t DosKeyHash(const char* key) {
  uint64_t head;
  uint32_t tail;
  std::memcpy(&head, key, sizeof head);
  std::memcpy(&tail, key + sizeof head, sizeof tail);
  uint64_t h = head ^ (static_cast<uint64_t>(tail) * 0x9e3779b97f4a7c15ull);
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return static_cast<uint32_t>(h);
}

// The hash of a host name under a salt: the salt's four bytes (low byte
// first), then the name.
uint64_t SaltedHash(std::string_view bytes, uint32_t salt) {
  const char saltBytes[4] = {static_cast<char>(salt), static_cast<char>(salt >> 8),
                             static_cast<char>(salt >> 16), static_cast<char>(salt >> 24)};
  return Fnv1a(bytes, Fnv1a(std::string_view(saltBytes, sizeof saltBytes)));
}

}  // namespace

namespace {

// The plain form of a host name (see PlainDosForm) into `out`, NUL-padded;
// false when it has none.
// One pass over the name: it is read once for every entry of a directory.
bool PlainForm(std::string_view hostName, std::array<char, 12>& out) {
  out.fill('\0');
  const size_t size = hostName.size();
  if (size == 0 || hostName.front() == '.' || size > out.size()) return false;
  size_t dot = std::string_view::npos;
  for (size_t i = 0; i < size; ++i) {
    const char c = hostName[i];
    if (c == '.') {
      if (dot != std::string_view::npos) return false;
      dot = i;
      out[i] = c;
      continue;
    }
    const char clean = kCleanChars[static_cast<unsigned char>(c)];
    if (!clean) return false;
    out[i] = clean;
  }
  if (dot == std::string_view::npos) return size <= 8;
  const size_t extLen = size - dot - 1;
  return dot <= 8 && extLen > 0 && extLen <= 3;
}

}  // namespace

std::string PlainDosForm(const std::string& hostName) {
  std::array<char, 12> form;
  if (!PlainForm(hostName, form)) return {};
  return std::string(form.data(), strnlen(form.data(), form.size()));
}

namespace {

constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Salts tried in one form before a name moves on to the next, wider one.
// A form whose tries all meet taken names is crowded for the rest of the
// assignment, so a directory that fills a form costs a few tries per name,
// never a search through every salt.
constexpr uint32_t kTriesPerForm = 8;

// The form-independent parts of an alias: the cleaned-up leading characters
// (at most four) and extension (at most three).
struct AliasParts {
  std::string prefix;
  std::string extension;
};

AliasParts PartsOf(const std::string& hostName) {
  std::string_view rest(hostName);
  while (!rest.empty() && rest.front() == '.') rest.remove_prefix(1);
  size_t dot = rest.rfind('.');
  std::string_view base = dot == std::string_view::npos ? rest : rest.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view{} : rest.substr(dot + 1);
  AliasParts parts;
  for (char c : base) {
    if (parts.prefix.size() == 4) break;
    if (char clean = CleanChar(c); clean && clean != '~') parts.prefix += clean;
  }
  for (char c : ext) {
    if (parts.extension.size() == 3) break;
    if (char clean = CleanChar(c)) parts.extension += clean;
  }
  return parts;
}

std::string AliasOf(const std::string& hostName, const AliasParts& parts, uint32_t salt, int form) {
  size_t keep = form >= 4 ? 0 : std::min(parts.prefix.size(), static_cast<size_t>(4 - form));
  std::string alias = parts.prefix.substr(0, keep) + "~";
  uint64_t h = SaltedHash(hostName, salt);
  while (alias.size() < 8) {
    alias += kDigits[h % 36];
    h /= 36;
  }
  if (form >= 5) {
    // Seven digits have used 7 * log2(36) < 37 bits of the hash; the rest
    // fills the extension.
    alias += '.';
    for (int i = 0; i < 3; ++i) {
      alias += kDigits[h % 36];
      h /= 36;
    }
  } else if (!parts.extension.empty()) {
    alias += "." + parts.extension;
  }
  return alias;
}

// The set of aliases a form gives names of these parts: its prefix and
// extension. Form 5 has no such limit and no class.
std::string FormClass(const AliasParts& parts, int form) {
  size_t keep = form >= 4 ? 0 : std::min(parts.prefix.size(), static_cast<size_t>(4 - form));
  return parts.prefix.substr(0, keep) + "~." + parts.extension;
}

}  // namespace

std::string HashedAlias(const std::string& hostName, uint32_t salt, int form) {
  return AliasOf(hostName, PartsOf(hostName), salt, form);
}

namespace {

// A DOS name as a fixed key, for sorting and searching the plain forms.
using DosKey = std::array<char, 12>;
DosKey DosKeyOf(std::string_view dos) {
  DosKey k{};
  std::memcpy(k.data(), dos.data(), std::min(dos.size(), k.size()));
  return k;
}

// The first alias of `host` that is not taken: form by form, a form that
// is crowded already passed over, each tried with a few salts, the last
// form with as many as it takes. A form that runs out of salts is crowded.
template <typename Taken>
std::string FirstFreeAlias(const std::string& host, const Taken& taken,
                           std::unordered_set<std::string>& crowded) {
  AliasParts parts = PartsOf(host);
  for (int form = 0; form < kAliasForms; ++form) {
    const bool last = form == kAliasForms - 1;
    std::string cls = last ? std::string() : FormClass(parts, form);
    if (!last && crowded.count(cls)) continue;
    // The first form's salts count from 0, as they always have; each wider
    // form starts its own count.
    for (uint32_t salt = 0; last || salt < kTriesPerForm; ++salt) {
      std::string candidate = AliasOf(host, parts, salt, form);
      if (!taken(candidate)) return candidate;
    }
    crowded.insert(std::move(cls));
  }
  return {};
}

}  // namespace

void HostNameTable::Assign(const std::vector<std::string_view>& current) {
  std::string bytes;
  std::vector<uint32_t> at;
  at.reserve(current.size());
  for (std::string_view name : current) {
    at.push_back(static_cast<uint32_t>(bytes.size()));
    bytes.append(name);
    bytes.push_back('\0');
  }
  Assign(std::move(bytes), at);
}

void HostNameTable::Assign(std::string&& bytes, std::vector<uint32_t>& at) {
  // A table with no names yet keeps the bytes read as its own: each new
  // slot points at its name where it was read. Otherwise the new names are
  // appended, and the bytes read go at the end.
  const bool adopt = hostBytes_.empty();
  std::string read;
  if (adopt) {
    hostBytes_ = std::move(bytes);
  } else {
    read = std::move(bytes);
  }
  const char* base = adopt ? hostBytes_.data() : read.data();
  auto nameAt = [base, &at](size_t i) { return std::string_view(base + at[i]); };
  const size_t count = at.size();

  // The entries without a name yet.
  std::vector<bool> fresh(count);
  size_t freshCount = 0;
  size_t freshBytes = 0;
  for (size_t i = 0; i < count; ++i) {
    const std::string_view name = nameAt(i);
    if (SlotOfHost(name) == kNone) {
      fresh[i] = true;
      ++freshCount;
      freshBytes += name.size() + 1;
    }
  }
  // A directory read again with nothing new costs no name work.
  if (freshCount > 0) {
    // The plain forms of the current entries, sorted: one that stands twice
    // is shared by case twins, and none of them may become an alias. Only
    // the forms that can answer a question below are kept: those of twins,
    // and those holding a "~", as every alias does; the rest are let go
    // before the table grows.
    std::vector<DosKey> plainForms;
    plainForms.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      DosKey form;
      if (PlainForm(nameAt(i), form)) plainForms.push_back(form);
    }
    auto less = [](const DosKey& a, const DosKey& b) { return DosKeyLess(a.data(), b.data()); };
    std::sort(plainForms.begin(), plainForms.end(), less);
    size_t kept = 0;
    for (size_t i = 0; i < plainForms.size();) {
      size_t j = i + 1;
      while (j < plainForms.size() && plainForms[j] == plainForms[i]) ++j;
      const bool tilde = std::memchr(plainForms[i].data(), '~', plainForms[i].size()) != nullptr;
      if (j - i > 1 || tilde) {
        for (; i < j; ++i) plainForms[kept++] = plainForms[i];
      }
      i = j;
    }
    plainForms.resize(kept);
    plainForms.shrink_to_fit();
    // How many current entries have this plain form, for a form that is a
    // twin's or holds a "~"; 0 for any other.
    auto plainCount = [&plainForms, &less](const DosKey& key) {
      auto range = std::equal_range(plainForms.begin(), plainForms.end(), key, less);
      return range.second - range.first;
    };
    slots_.reserve(slots_.size() + freshCount);
    forgotten_.reserve(slots_.size() + freshCount);
    if (!adopt) hostBytes_.reserve(hostBytes_.size() + freshBytes);
    Grow(indexed_ + freshCount);
    auto give = [&](size_t i, std::string_view dos) {
      Give(nameAt(i), dos, adopt ? at[i] : kNone);
    };

    // Names that keep their own form go first, so an alias never takes one.
    // Whether a name keeps its form depends on the other names only, not on
    // the order in which they are given.
    std::vector<uint32_t> aliased;
    for (size_t i = 0; i < count; ++i) {
      if (!fresh[i]) continue;
      DosKey form;
      const bool hasForm = PlainForm(nameAt(i), form);
      const std::string_view plain(form.data(), strnlen(form.data(), form.size()));
      if (hasForm && plainCount(form) < 2 && SlotOfDos(plain) == kNone) {
        give(i, plain);
      } else {
        aliased.push_back(static_cast<uint32_t>(i));
      }
    }
    fresh = std::vector<bool>();
    // A plain name still to be given in this directory is kept free too.
    auto taken = [&](const std::string& alias) {
      return SlotOfDos(alias) != kNone || plainCount(DosKeyOf(alias)) > 0;
    };
    // Aliases go in byte order of the host names, so the same directory
    // gives the same aliases every time.
    std::sort(aliased.begin(), aliased.end(),
              [&nameAt](uint32_t a, uint32_t b) { return nameAt(a) < nameAt(b); });
    std::unordered_set<std::string> crowded;
    for (uint32_t i : aliased) give(i, FirstFreeAlias(std::string(nameAt(i)), taken, crowded));
  }
  for (size_t i = 0; i < count; ++i) at[i] = SlotOfHost(nameAt(i));
}

std::string_view HostNameTable::DosAt(uint32_t slot) const {
  return std::string_view(slots_[slot].dos, strnlen(slots_[slot].dos, kDosKeyBytes));
}

uint32_t HostNameTable::SlotOfDos(std::string_view dosName) const {
  // A slot's DOS name is at most kDosKeyBytes bytes and holds no NUL.
  if (byDos_.empty() || dosName.size() > kDosKeyBytes ||
      dosName.find('\0') != std::string_view::npos)
    return kNone;
  char key[kDosKeyBytes] = {};
  std::memcpy(key, dosName.data(), dosName.size());
  const size_t mask = byDos_.size() - 1;
  for (size_t i = DosKeyHash(key) & mask;; i = (i + 1) & mask) {
    const uint32_t slot = byDos_[i];
    if (slot == kNone) return kNone;
    if (std::memcmp(slots_[slot].dos, key, kDosKeyBytes) == 0 && !forgotten_[slot]) return slot;
  }
}

uint32_t HostNameTable::SlotOfHost(std::string_view hostName) const {
  if (byHost_.empty()) return kNone;
  const size_t mask = byHost_.size() - 1;
  const uint32_t hash = IndexHash(hostName);
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const uint32_t slot = byHost_[i];
    if (slot == kNone) return kNone;
    if (slots_[slot].hostHash == hash && std::string_view(HostAt(slot)) == hostName &&
        !forgotten_[slot])
      return slot;
  }
}

uint32_t HostNameTable::HashOf(uint32_t slot, bool byDos) const {
  return byDos ? DosKeyHash(slots_[slot].dos) : slots_[slot].hostHash;
}

void HostNameTable::IndexInsert(std::vector<uint32_t>& index, uint32_t slot, bool byDos) {
  size_t mask = index.size() - 1;
  size_t i = HashOf(slot, byDos) & mask;
  while (index[i] != kNone) i = (i + 1) & mask;
  index[i] = slot;
}

void HostNameTable::Grow(size_t count) {
  // Live and forgotten slots together fill at most three quarters of the
  // cells, so every search meets an empty one soon.
  if ((count + erased_) * 4 <= byDos_.size() * 3) return;
  size_t want = 16;
  while (want * 3 < count * 4) want *= 2;
  want = std::max(want, byDos_.size());
  byDos_.assign(want, kNone);
  byHost_.assign(want, kNone);
  erased_ = 0;
  for (uint32_t s = 0; s < slots_.size(); ++s) {
    if (forgotten_[s]) continue;
    IndexInsert(byDos_, s, true);
    IndexInsert(byHost_, s, false);
  }
}

uint32_t HostNameTable::Give(std::string_view host, std::string_view dos, uint32_t at) {
  Grow(indexed_ + 1);
  Slot slot{};
  const size_t dosLen = std::min(dos.size(), sizeof slot.dos);
  std::memcpy(slot.dos, dos.data(), dosLen);
  slot.hostHash = IndexHash(host);
  if (at == kNone) {
    slot.host = static_cast<uint32_t>(hostBytes_.size());
    hostBytes_.append(host);
    hostBytes_.push_back('\0');
  } else {
    slot.host = at;
  }
  uint32_t index = static_cast<uint32_t>(slots_.size());
  slots_.push_back(slot);
  forgotten_.push_back(false);
  IndexInsert(byDos_, index, true);
  IndexInsert(byHost_, index, false);
  ++indexed_;
  ++live_;
  return index;
}

void HostNameTable::AddCreated(std::string_view hostName, std::string_view dosName) {
  if (SlotOfHost(hostName) == kNone && SlotOfDos(dosName) == kNone) Give(hostName, dosName);
}

bool HostNameTable::Reproducible() const {
  std::vector<std::string_view> left;
  left.reserve(live_);
  for (uint32_t s = 0; s < slots_.size(); ++s) {
    if (!forgotten_[s]) left.emplace_back(HostAt(s));
  }
  HostNameTable again;
  again.Assign(left);
  for (uint32_t s = 0; s < slots_.size(); ++s) {
    if (forgotten_[s]) continue;
    uint32_t there = again.SlotOfHost(HostAt(s));
    if (there == kNone || again.DosAt(there) != DosAt(s)) return false;
  }
  return true;
}

void HostNameTable::Forget(uint32_t slot) {
  if (slot >= slots_.size() || forgotten_[slot]) return;
  // A forgotten slot stays in the indexes until they are made again: a
  // search passes over it, as over any other name, and an insertion never
  // takes its cell, so entries of one name stay in the order they were given.
  // Taking it out would touch both indexes at random places, for every entry
  // erased.
  ++erased_;
  // The names stay readable for a snapshot that still lists the slot.
  forgotten_[slot] = true;
  --indexed_;
  --live_;
}

}  // namespace nv
