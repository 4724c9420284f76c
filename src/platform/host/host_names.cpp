#include "platform/host/host_names.h"

#include <algorithm>

#include "dos/ascii_case.h"
#include "dos/name_chars.h"

namespace nv {

namespace {

// The characters an alias or a kept name may hold, upper-cased; 0 for one
// that is dropped.
char CleanChar(char c) { return IsDosNameAscii(c) ? UpperAscii(c) : 0; }

uint64_t Fnv1a(const std::string& bytes, uint32_t salt) {
  uint64_t h = 0xcbf29ce484222325ull;
  auto mix = [&h](unsigned char b) {
    h ^= b;
    h *= 0x100000001b3ull;
  };
  for (int i = 0; i < 4; ++i) mix(static_cast<unsigned char>(salt >> (8 * i)));
  for (char c : bytes) mix(static_cast<unsigned char>(c));
  return h;
}

}  // namespace

std::string PlainDosForm(const std::string& hostName) {
  if (hostName.empty() || hostName.front() == '.') return {};
  size_t dot = hostName.find('.');
  size_t nameLen = dot == std::string::npos ? hostName.size() : dot;
  if (nameLen == 0 || nameLen > 8) return {};
  if (dot != std::string::npos) {
    size_t extLen = hostName.size() - dot - 1;
    if (extLen == 0 || extLen > 3 || hostName.find('.', dot + 1) != std::string::npos) return {};
  }
  std::string out;
  for (char c : hostName) {
    if (c == '.') {
      out += c;
      continue;
    }
    char clean = CleanChar(c);
    if (!clean) return {};
    out += clean;
  }
  return out;
}

std::string HashedAlias(const std::string& hostName, uint32_t salt) {
  std::string_view rest(hostName);
  while (!rest.empty() && rest.front() == '.') rest.remove_prefix(1);
  size_t dot = rest.rfind('.');
  std::string_view base = dot == std::string_view::npos ? rest : rest.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view{} : rest.substr(dot + 1);

  std::string prefix;
  for (char c : base) {
    if (prefix.size() == 4) break;
    if (char clean = CleanChar(c); clean && clean != '~') prefix += clean;
  }
  std::string alias = prefix + "~";
  static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  uint64_t h = Fnv1a(hostName, salt);
  while (alias.size() < 8) {
    alias += kDigits[h % 36];
    h /= 36;
  }
  std::string extension;
  for (char c : ext) {
    if (extension.size() == 3) break;
    if (char clean = CleanChar(c)) extension += clean;
  }
  if (!extension.empty()) alias += "." + extension;
  return alias;
}

void HostNameTable::Assign(const std::vector<std::string>& current) {
  std::vector<std::string> fresh;
  std::unordered_map<std::string, int> plainCount;
  for (const std::string& host : current) {
    std::string plain = PlainDosForm(host);
    if (!plain.empty()) ++plainCount[plain];
    if (!hostToDos_.count(host)) fresh.push_back(host);
  }
  if (fresh.empty()) return;
  std::sort(fresh.begin(), fresh.end());

  auto give = [this](const std::string& host, const std::string& dos) {
    hostToDos_.emplace(host, dos);
    dosToHost_.emplace(dos, host);
  };
  // Names that keep their own form go first, so an alias never takes one.
  std::vector<const std::string*> aliased;
  for (const std::string& host : fresh) {
    std::string plain = PlainDosForm(host);
    if (!plain.empty() && plainCount[plain] == 1 && !dosToHost_.count(plain)) {
      give(host, plain);
    } else {
      aliased.push_back(&host);
    }
  }
  for (const std::string* host : aliased) {
    uint32_t salt = 0;
    std::string alias = HashedAlias(*host, salt);
    // A plain name still to be given in this directory is kept free too.
    while (dosToHost_.count(alias) || plainCount.count(alias)) alias = HashedAlias(*host, ++salt);
    give(*host, alias);
  }
}

const std::string* HostNameTable::HostOf(const std::string& dosName) const {
  auto it = dosToHost_.find(dosName);
  return it == dosToHost_.end() ? nullptr : &it->second;
}

const std::string* HostNameTable::DosOf(const std::string& hostName) const {
  auto it = hostToDos_.find(hostName);
  return it == hostToDos_.end() ? nullptr : &it->second;
}

void HostNameTable::AddCreated(const std::string& hostName, const std::string& dosName) {
  hostToDos_.emplace(hostName, dosName);
  dosToHost_.emplace(dosName, hostName);
}

}  // namespace nv
