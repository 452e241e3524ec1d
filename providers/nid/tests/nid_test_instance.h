// One provider instance driven through its entry points (those linked into
// the test, or those of the built library), on the test kit's blocks: a
// single source column and a literal switch.
#ifndef KVZP_NID_TEST_INSTANCE_H
#define KVZP_NID_TEST_INSTANCE_H

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>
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

// Whether /usr/bin/python3 has the python3-stdnum module (such as "ca.sin").
inline bool HasStdnum(const std::string& module) {
  if (access("/usr/bin/python3", X_OK) != 0) return false;
  const std::string command = "/usr/bin/python3 -c 'import stdnum." + module + "' >/dev/null 2>&1";
  return system(command.c_str()) == 0;
}

// The module's is_valid over the values: exit status 0 when it accepts them
// all; the refused values and "checked <count>" in *output.
inline int CheckWithStdnum(const std::string& module, const std::vector<std::string>& values, std::string* output) {
  const size_t dot = module.rfind('.');
  return RunPythonCheck("import sys\n"
                        "from stdnum." + module.substr(0, dot) + " import " + module.substr(dot + 1) + " as m\n"
                        "values = [line.rstrip('\\n') for line in open(sys.argv[1])]\n"
                        "bad = [v for v in values if not m.is_valid(v)]\n"
                        "for v in bad:\n"
                        "    print('refused:', v)\n"
                        "print('checked', len(values))\n"
                        "sys.exit(1 if bad else 0)\n",
                        values, output);
}

// What became of one cell of a row set.
struct CellOutcome {
  int32_t status;
  uint8_t rowError;
  std::string out;  // the destination as text; empty when unwritten
  bool written;
};

// One Service call of the instance over rows of the cells, one a row.
inline std::vector<CellOutcome> RunCells(Instance& inst, const std::vector<Cell>& cells,
                                         uint16_t method = KVZP_METHOD_MASK) {
  RowSet rows;
  for (const Cell& c : cells) rows.Add({c});
  inst.Run(rows.Get(), method);
  std::vector<CellOutcome> out;
  for (size_t i = 0; i < cells.size(); ++i) {
    const bool written = rows.At(i, 0).dstBytesWritten > 0;
    out.push_back({rows.Status(i, 0), static_cast<uint8_t>(rows.HasError(i)), written ? rows.Text(i, 0) : std::string(),
                   written});
  }
  return out;
}

inline std::vector<Cell> TextCells(const std::vector<std::string>& values) {
  std::vector<Cell> cells;
  for (const std::string& v : values) cells.push_back(Cell::VarcharSz(v));
  return cells;
}

inline std::vector<std::string> Outputs(const std::vector<CellOutcome>& outcomes) {
  std::vector<std::string> out;
  for (const CellOutcome& x : outcomes) out.push_back(x.out);
  return out;
}

inline std::string DigitsOf(const std::string& v) {
  std::string d;
  for (char ch : v)
    if (ch >= '0' && ch <= '9') d += ch;
  return d;
}

// The form of a nine-digit number: "plain", or the separator ("-", " ",
// ".") of three parts whose second separator stands at index `second`;
// "invalid" otherwise.
inline std::string NineDigitForm(const std::string& v, size_t second) {
  if (v.size() == 9 && DigitsOf(v) == v) return "plain";
  if (v.size() == 11 && (v[3] == '-' || v[3] == ' ' || v[3] == '.') && v[second] == v[3] &&
      DigitsOf(v) == v.substr(0, 3) + v.substr(4, second - 4) + v.substr(second + 1))
    return std::string(1, v[3]);
  return "invalid";
}

}  // namespace nid_test

#endif
