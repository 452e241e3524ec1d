// Helpers of the swap provider tests: instances called directly, the
// output of a row set column by column, and the checks every swap must
// pass (each column keeps its multiset of values, within its group).
#ifndef SWAP_TESTUTIL_H
#define SWAP_TESTUTIL_H

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "kvzp_swap.h"
#include "kvzp_testkit.h"

// A provider's own entry points, in tests built with its code.
extern "C" int Init(BLKI* blk, SVCI* def);
extern "C" int Service(uint16_t method, BLKI* blk, DP_ROWSET_DEF* rows);
extern "C" int Terminate(BLKI* blk);

namespace swap_test {

using kvzp_test::Blki;
using kvzp_test::Cell;
using kvzp_test::Column;
using kvzp_test::RowSet;
using kvzp_test::Svci;

// A cell's output: "<null>" for a null value, else its text.
inline std::string Out(RowSet& rows, size_t row, size_t col, bool copyToDest = true) {
  DP_FIELD_DATA_DEF& d = rows.At(row, col);
  if (copyToDest ? d.bDstNull != 0 : (d.bSrcNull != 0 || d.pSrcBuf == nullptr)) return "<null>";
  return rows.Text(row, col, copyToDest);
}

// The input texts of rows built by Table (null as "<null>").
using Table = std::vector<std::vector<std::string>>;

// Rows of cells of one type per column from texts ("<null>": a null cell).
inline void Fill(RowSet& rows, const std::vector<int16_t>& types, const Table& table) {
  for (const auto& r : table) {
    std::vector<Cell> cells;
    for (size_t c = 0; c < r.size(); ++c)
      cells.push_back(r[c] == "<null>" ? Cell::Null(types[c]) : Cell::FromText(types[c], r[c]));
    rows.Add(cells);
  }
}

inline std::vector<std::string> OutColumn(RowSet& rows, size_t col, bool copyToDest = true,
                                          const std::vector<size_t>& only = {}) {
  std::vector<std::string> out;
  for (size_t r = 0; r < rows.Rows(); ++r)
    if (only.empty() || std::find(only.begin(), only.end(), r) != only.end())
      out.push_back(Out(rows, r, col, copyToDest));
  return out;
}

inline std::vector<std::string> InColumn(const Table& table, size_t col, const std::vector<size_t>& only = {}) {
  std::vector<std::string> in;
  for (size_t r = 0; r < table.size(); ++r)
    if (only.empty() || std::find(only.begin(), only.end(), r) != only.end()) in.push_back(table[r][col]);
  return in;
}

inline std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Every column keeps its multiset of values over the given rows (all rows
// when none are named).
inline void ExpectMultisetsKept(RowSet& rows, const Table& table, bool copyToDest = true,
                                const std::vector<size_t>& only = {}) {
  for (size_t c = 0; c < table[0].size(); ++c)
    EXPECT_EQ(Sorted(InColumn(table, c, only)), Sorted(OutColumn(rows, c, copyToDest, only))) << "column " << c;
}

// The rows whose value in the column changed.
inline std::vector<size_t> Moved(RowSet& rows, const Table& table, size_t col, bool copyToDest = true) {
  std::vector<size_t> moved;
  for (size_t r = 0; r < table.size(); ++r)
    if (Out(rows, r, col, copyToDest) != table[r][col]) moved.push_back(r);
  return moved;
}

// A service definition of named columns of the given types (CHAR columns
// 16 long) with the mask method and these swap fields.
inline void Columns(Svci& svc, const std::vector<std::u16string>& names, const std::vector<int16_t>& types) {
  for (size_t i = 0; i < names.size(); ++i) svc.Field(Column(names[i], types[i], 16));
}

}  // namespace swap_test

#endif
