#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace nv {

// The DOS names of one host directory's entries. A host name, once named,
// keeps its DOS name for the life of the object, whatever happens to its
// siblings; a DOS name, once given, always leads back to the same host name.
class HostNameTable {
 public:
  // Names every host name of `current` (the directory's entries now, "."
  // and ".." excluded) that has no DOS name yet. A name that is a valid 8.3
  // name once upper-cased, shared (case-insensitively) by no other current
  // entry and not yet given keeps its upper-case form; every other name gets
  // a hashed alias, in byte order of the host names, so the same directory
  // gives the same names every time. A name tries a few salts of each form,
  // narrowest first, so the work stays in proportion to the names however
  // many share a prefix.
  void Assign(const std::vector<std::string>& current);

  // The host name behind a DOS name; nullptr when none was given.
  const std::string* HostOf(const std::string& dosName) const;
  // The DOS name of a host name; nullptr when it has none yet.
  const std::string* DosOf(const std::string& hostName) const;

  // Records a new entry made under `dosName` itself.
  void AddCreated(const std::string& hostName, const std::string& dosName);

 private:
  std::unordered_map<std::string, std::string> hostToDos_;
  std::unordered_map<std::string, std::string> dosToHost_;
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
