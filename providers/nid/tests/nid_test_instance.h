// One provider instance driven through its entry points (those linked into
// the test, or those of the built library), on the test kit's blocks: a
// single source column and a literal switch.
#ifndef KVZP_NID_TEST_INSTANCE_H
#define KVZP_NID_TEST_INSTANCE_H

#include <stdio.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kvzp_errentry.h"
#include "kvzp_testkit.h"

namespace nid_test {

using namespace kvzp_test;

struct EntryPoints {
  int (*init)(BLKI*, SVCI*);
  int (*service)(uint16_t, BLKI*, DP_ROWSET_DEF*);
  int (*terminate)(BLKI*);
};
// The entry points linked into the test (nid_linked.cpp).
EntryPoints Linked();
inline EntryPoints Of(const ProviderLib& lib) { return {lib.Init, lib.Service, lib.Terminate}; }

class Instance {
 public:
  explicit Instance(int16_t dataType = KVZP_DT_VARCHAR_SZ, std::u16string country = u"ES",
                    EntryPoints entry = Linked())
      : entry_(entry), country_(std::move(country)) {
    svc_.Field(Column(u"NID_COL", dataType, 40));
  }
  ~Instance() {
    if (started_) entry_.terminate(&Block());
  }
  // Operands go in before the block is first used.
  Instance& Operand(uint16_t id, int32_t value) {
    svc_.Int(id, value);
    return *this;
  }
  BLKI& Block() {
    if (!blk_) {
      blk_ = std::make_unique<Blki>(svc_);
      blk_->block.switchPart.switchKind = KVZP_OPR_SWITCH_LITERAL;
      blk_->block.switchPart.pWCText = &country_[0];
    }
    return blk_->block;
  }
  FLDI& Field() {
    Block();
    return *blk_->FieldEntry(0);
  }
  int Start() {
    BLKI& b = Block();
    const int rc = entry_.init(&b, svc_.Get());
    started_ = rc == 0;
    return rc;
  }
  int Run(DP_ROWSET_DEF* rows, uint16_t method = KVZP_METHOD_MASK) { return entry_.service(method, &Block(), rows); }
  int Stop() {
    started_ = false;
    return entry_.terminate(&Block());
  }
  std::vector<int32_t> Codes() { return ErrorCodes(&Block()); }
  std::vector<ErrorRecord> Errors() { return ReadErrors(&Block()); }
  void ClearErrors() {
    BLKI& b = Block();
    FreeErrorMessageBlock(b.pErrors);
    b.pErrors = static_cast<ErrorMessageBlock*>(calloc(1, sizeof(ErrorMessageBlock)));
  }

 private:
  EntryPoints entry_;
  std::u16string country_;
  Svci svc_;
  std::unique_ptr<Blki> blk_;
  bool started_ = false;
};

// One cell after Service.
struct Outcome {
  int32_t status;
  bool rowError;
  std::string out;  // the destination's bytes
  bool written;
};

// Runs each value in a row of its own through one new instance of the
// country (VARCHAR_SZ column) with the operands and BLKI flags given; the
// Service answer goes to *rc when asked for.
inline std::vector<Outcome> RunValues(const std::u16string& country,
                                      const std::vector<std::pair<uint16_t, int32_t>>& operands,
                                      int16_t blockFlags, const std::vector<std::string>& values,
                                      uint16_t method = KVZP_METHOD_MASK, int* rc = nullptr) {
  Instance inst(KVZP_DT_VARCHAR_SZ, country);
  for (const auto& op : operands) inst.Operand(op.first, op.second);
  inst.Block().flags = blockFlags;
  std::vector<Outcome> out;
  if (inst.Start() != 0) return out;
  RowSet rows;
  for (const std::string& v : values) rows.Add({Cell::VarcharSz(v)});
  const int answer = inst.Run(rows.Get(), method);
  if (rc != nullptr) *rc = answer;
  for (size_t i = 0; i < values.size(); ++i)
    out.push_back({rows.Status(i, 0), rows.HasError(i), rows.Bytes(i, 0), rows.At(i, 0).dstBytesWritten > 0});
  return out;
}

// Runs the Python check script (given the values file as its argument) on
// the values, one a line, with /usr/bin/python3: its exit status, and its
// output in *output.
inline int RunPythonCheck(const std::string& script, const std::vector<std::string>& values, std::string* output) {
  TempDir dir;
  std::string text;
  for (const std::string& v : values) text += v + "\n";
  WriteFile(dir.File("values.txt"), text);
  WriteFile(dir.File("check.py"), script);
  const std::string command = "/usr/bin/python3 " + dir.File("check.py") + " " + dir.File("values.txt") + " 2>&1";
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return -1;
  char buf[256];
  while (fgets(buf, sizeof buf, p) != nullptr) *output += buf;
  return pclose(p);
}

}  // namespace nid_test

#endif
