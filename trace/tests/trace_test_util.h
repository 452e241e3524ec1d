// Shared fixture of the trace tests: a fresh directory as TMPDIR, the trace
// variables unset, and the trace ended afterwards.
#ifndef KVZP_TRACE_TEST_UTIL_H
#define KVZP_TRACE_TEST_UTIL_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <string>

#include "kvzp_test_support.h"
#include "kvzp_trace.h"

namespace kvzp_trace_test {

namespace fs = std::filesystem;

using kvzp_test::ReadFile;
using kvzp_test::ScopedEnv;
using kvzp_test::WriteFile;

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
    temp_ = std::make_unique<kvzp_test::TempDir>("kvzptrc");
    dir_ = temp_->Path();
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
    temp_.reset();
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

  std::unique_ptr<kvzp_test::TempDir> temp_;
  std::string dir_, pid_;
  std::unique_ptr<ScopedEnv> tmpdir_, trcl_, trcname_;
};

}  // namespace kvzp_trace_test

#endif
