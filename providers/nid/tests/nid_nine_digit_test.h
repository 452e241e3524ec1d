// Helpers of the tests of the nine-digit identifiers (Canada, the United
// States): runs of cells of any column type through one instance, and the
// forms of their outputs.
#ifndef KVZP_NID_NINE_DIGIT_TEST_H
#define KVZP_NID_NINE_DIGIT_TEST_H

#include <string>
#include <utility>
#include <vector>

#include "nid_test_instance.h"

namespace nid_test {

// One Service call of the instance over rows of the cells, one a row; the
// outputs as text (numbers in decimal), empty when unwritten.
inline std::vector<Outcome> RunCells(Instance& inst, const std::vector<Cell>& cells,
                                     uint16_t method = KVZP_METHOD_MASK) {
  RowSet rows;
  for (const Cell& c : cells) rows.Add({c});
  inst.Run(rows.Get(), method);
  std::vector<Outcome> out;
  for (size_t i = 0; i < cells.size(); ++i) {
    const bool written = rows.At(i, 0).dstBytesWritten > 0;
    out.push_back({rows.Status(i, 0), rows.HasError(i), written ? rows.Text(i, 0) : std::string(), written});
  }
  return out;
}

// The same through a new instance of the country with the operands (id,
// value), the provider flags and the column type (packed decimals of
// precision 11).
inline std::vector<Outcome> RunCountryCells(const std::u16string& country, int16_t dataType,
                                            const std::vector<std::pair<uint16_t, int32_t>>& operands,
                                            int16_t blockFlags, const std::vector<Cell>& cells, uint16_t method) {
  Instance inst(dataType, country);
  for (const auto& op : operands) inst.Operand(op.first, op.second);
  inst.Block().flags = blockFlags;
  if (dataType == KVZP_DT_DECIMAL_PKD) inst.Field().precision = 11;
  if (inst.Start() != 0) return {};
  return RunCells(inst, cells, method);
}

inline std::vector<Cell> TextCells(const std::vector<std::string>& values) {
  std::vector<Cell> cells;
  for (const std::string& v : values) cells.push_back(Cell::VarcharSz(v));
  return cells;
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
