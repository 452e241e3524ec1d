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

// A country with its format and separator operands, and what to set them to.
struct Country {
  std::u16string literal;
  uint16_t formatOperand;
  uint16_t separatorOperand;
};
struct Options {
  int32_t format = 0;
  int32_t separator = 0;
  int16_t blockFlags = 0;
};
inline Options Validating() {
  Options o;
  o.blockFlags = KVZP_FLAG_VALIDATE_INPUT;
  return o;
}

// Runs each value in a row of its own through one new instance of the
// country (VARCHAR_SZ column); the Service answer goes to *rc when asked for.
inline std::vector<Outcome> RunValues(const Country& country, const std::vector<std::string>& values,
                                      Options o = {}, uint16_t method = KVZP_METHOD_MASK, int* rc = nullptr) {
  Instance inst(KVZP_DT_VARCHAR_SZ, country.literal);
  inst.Operand(country.formatOperand, o.format).Operand(country.separatorOperand, o.separator);
  inst.Block().flags = o.blockFlags;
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

inline std::vector<std::string> Outputs(const std::vector<Outcome>& outcomes) {
  std::vector<std::string> out;
  for (const Outcome& x : outcomes) out.push_back(x.out);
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
  const std::string command = "/usr/bin/python3 " + kvzp_test::ShellQuoted(dir.File("check.py")) + " " +
                              kvzp_test::ShellQuoted(dir.File("values.txt")) + " 2>&1";
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return -1;
  char buf[256];
  while (fgets(buf, sizeof buf, p) != nullptr) *output += buf;
  return pclose(p);
}

// Has python-stdnum check every value: `imports` brings the module in and
// `valid` is a Python expression over the value v. 0 when it checked and
// accepted them all; its output (the refused values, the count) in *output.
inline int RunStdnumCheck(const std::string& imports, const std::string& valid,
                          const std::vector<std::string>& values, std::string* output) {
  const int status = RunPythonCheck("import sys\n" + imports + "\n"
                        "values = [line.rstrip('\\n') for line in open(sys.argv[1])]\n"
                        "bad = [v for v in values if not (" + valid + ")]\n"
                        "for v in bad:\n"
                        "    print('refused:', v)\n"
                        "print('checked', len(values))\n"
                        "sys.exit(1 if bad else 0)\n",
                        values, output);
  if (status != 0) return status;
  return output->find("checked " + std::to_string(values.size()) + "\n") != std::string::npos ? 0 : -1;
}

}  // namespace nid_test

#endif
