#pragma once

#include <string>

namespace nv::test {

// A fresh directory under $TMPDIR (or /tmp), removed with all it holds when
// the object goes out of scope. Permissions are restored before removal so
// read-only entries do not stop it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + relative
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

  // Writes a file (making its parent directories) with the given bytes.
  void WriteFile(const std::string& relative, const std::string& bytes) const;
  void MakeDir(const std::string& relative) const;
  std::string ReadFile(const std::string& relative) const;
  bool Exists(const std::string& relative) const;

 private:
  std::string path_;
};

}  // namespace nv::test
