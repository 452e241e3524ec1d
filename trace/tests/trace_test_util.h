// Shared fixture of the trace tests: a fresh directory as TMPDIR, the trace
// variables unset, and the trace ended afterwards.
#ifndef KVZP_TRACE_TEST_UTIL_H
#define KVZP_TRACE_TEST_UTIL_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "kvzp_trace.h"

namespace kvzp_trace_test {

namespace fs = std::filesystem;

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// Sets an environment variable for the life of the object.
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
  ~ScopedEnv() {
    if (had_)
      setenv(name_.c_str(), old_.c_str(), 1);
    else
      unsetenv(name_.c_str());
  }

 private:
  std::string name_, old_;
  bool had_ = false;
};

// The timestamp of header and lines, e.g. 05/Mar/2013 14:02:07.
inline const std::regex& TimestampPattern() {
  static const std::regex re(
      "[0-3][0-9]/(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)/[0-9]{4} [0-2][0-9]:[0-5][0-9]:[0-6][0-9]");
  return re;
}

// The text with every timestamp replaced by "<TS>".
inline std::string MaskTimes(const std::string& text) {
  return std::regex_replace(text, TimestampPattern(), "<TS>");
}

inline const std::string& ExpectedHeader() {
  static const std::string h =
      "\xEF\xBB\xBF"
      "TRACE START\n"
      "<TS>,          Vrenn Masking Providers Diagnostic Trace,    KVZPVersion=9.1.0.6,    KVZPBuild=0611\n"
      "\n"
      "Timestamp,ThID,CompID,SvcTkn,Func,Row,MsgType,MsgCode,Tokens,UserText\n";
  return h;
}

class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kvzptrcXXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    ASSERT_NE(mkdtemp(buf.data()), nullptr);
    dir_ = buf.data();
    tmpdir_.reset(new ScopedEnv("TMPDIR", dir_.c_str()));
    trcl_.reset(new ScopedEnv("KVZPTRCL", nullptr));
    trcname_.reset(new ScopedEnv("KVZPTRCNAME", nullptr));
    pid_ = std::to_string(getpid());
  }

  void TearDown() override {
    KVZPTraceTerm();
    tmpdir_.reset();
    trcl_.reset();
    trcname_.reset();
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, ec);
    fs::remove_all(dir_, ec);
  }

  std::string Generated(int n) const { return "KVZP" + pid_ + "_" + std::to_string(n) + ".trc"; }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // The user's own directory under the temporary directory, where files of
  // the default directory go.
  std::string OwnDir() const { return dir_ + "/kvzp-" + std::to_string(geteuid()); }
  std::string OwnPath(const std::string& name) const { return OwnDir() + "/" + name; }

  // Starts the trace with a single-byte directory and name (null: not given).
  int InitWith(const char* dir, const char* name, int32_t maxNumber = 0) {
    return KVZPTraceInit(nullptr, 0, dir, dir ? static_cast<int32_t>(strlen(dir)) : 0, nullptr, 0, name,
                         name ? static_cast<int32_t>(strlen(name)) : 0, maxNumber);
  }

  std::string CurrentPath() const {
    const TraceAnchorBlock* a = GetTraceAncBlk();
    return a->pszTracePath != nullptr ? a->pszTracePath : "";
  }

  std::string dir_, pid_;
  std::unique_ptr<ScopedEnv> tmpdir_, trcl_, trcname_;
};

}  // namespace kvzp_trace_test

#endif
