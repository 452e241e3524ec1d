// Helpers of the tests of the nine-digit identifiers (Canada, the United
// States): runs of cells through one instance, their outputs and forms, and
// python3-stdnum's view of them.
#ifndef KVZP_NID_NINE_DIGIT_TEST_H
#define KVZP_NID_NINE_DIGIT_TEST_H

#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "nid_test_instance.h"

namespace nid_test {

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

inline std::vector<std::string> OutputTexts(const std::vector<CellOutcome>& outcomes) {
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
