// Small helpers shared by the test programs: an environment variable set for
// a scope, UTF-16 <-> UTF-8 for test texts, a temporary directory that
// removes itself, and whole-file reads and writes.
#ifndef KVZP_TEST_SUPPORT_H
#define KVZP_TEST_SUPPORT_H

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "kvzp_utfstring.h"
#include "kvzp_wchar.h"

namespace kvzp_test {

// Sets (or, with a null value, unsets) an environment variable for the life
// of the object; the old state comes back afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value != nullptr)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
  ~ScopedEnv() {
    if (had_)
      setenv(name_.c_str(), old_.c_str(), 1);
    else
      unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_, old_;
  bool had_ = false;
};

// UTF-8 to UTF-16 (surrogate pairs above U+FFFF; a malformed byte gives U+FFFD).
inline std::u16string U16(const std::string& s) { return KvzpUtf8ToU16(s); }

// UTF-16 to UTF-8 (a lone surrogate gives '?').
inline std::string Utf8(const std::u16string& s) { return KvzpU16ToUtf8(s); }

// A word for /bin/sh: single-quoted, so that a path may hold any character.
inline std::string ShellQuoted(const std::string& s) {
  std::string out = "'";
  for (char ch : s) out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return out + "'";
}

// A terminated UTF-16 text (null: empty).
inline std::u16string U16z(const char16_t* s) { return s != nullptr ? std::u16string(s) : std::u16string(); }

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// A fresh directory under TMPDIR (else /tmp), removed with its content when
// the object goes.
class TempDir {
 public:
  explicit TempDir(const char* prefix = "kvzptest") {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + prefix + "XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
    path_ = buf.data();
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  // The path of a name inside the directory.
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace kvzp_test

#endif
