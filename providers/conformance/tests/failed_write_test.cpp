// Writing over the source (bCopyToDest clear): a cell whose write fails
// keeps its source byte for byte, in every provider.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kvzp_testkit.h"

using namespace kvzp_test;

namespace {

struct WriteCase {
  const char* name;
  std::u16string spec;
  std::vector<std::vector<Cell>> rows;
  std::function<void(RowSet&)> adjust;  // changes to the cells after they are built
};

// Builds one row of terminated varchar cells, one per name, in the order given.
std::vector<Cell> Names(std::initializer_list<const char*> names) {
  std::vector<Cell> cells;
  for (const char* n : names) cells.push_back(Cell::VarcharSz(n));
  return cells;
}

// The test expects each case to leave at least one cell with a nonzero status after the run; cells
// that write cleanly are not checked.
std::vector<WriteCase> Cases() {
  // Values of the swapped column in several lengths: a long value does not
  // fit the buffer of a short one.
  std::vector<std::vector<Cell>> swapRows;
  const char* names[] = {"Alexandra", "Al", "Christopher", "Bo", "Maximilian", "Ed", "Josephine", "Ty"};
  // GRP alternates "x" and "y" by even and odd index, so each group holds four of the eight names.
  // QTY holds the row's index.
  for (int i = 0; i < 8; ++i)
    swapRows.push_back({Cell::VarcharSz(names[i]), Cell::Char(i % 2 == 0 ? "x" : "y"), Cell::Int(i)});
  const std::u16string swapFields =
      u"FLDDEF1=(NAME=FIRST, DT=VARCHAR_SZ, LEN=12), FLDDEF2=(NAME=GRP, DT=CHAR, LEN=1), FLDDEF3=(NAME=QTY, "
      u"DT=INTEGER)";
  return {
      {"HASH",
       u"PROVIDER=HASH, SRC=\"A\", DSTFLD=OUT, HASHMAX=1000000000, FLDDEF1=(NAME=A, DT=VARCHAR_SZ, LEN=20), "
       u"FLDDEF2=(NAME=OUT, DT=CHAR, LEN=2)",
       {{Cell::VarcharSz("Alice"), Cell::Char("12")}},
       nullptr},
      {"AFF", u"PROVIDER=AFF, METHOD=HASH, LEN=8, FLDDEF1=(NAME=A, DT=CHAR, LEN=5)", {{Cell::Char("abc")}}, nullptr},
      {"EML",
       u"PROVIDER=EML, PARTS=\"(FIRST, 3)\", SEP=., SRC=\"MAIL\", FLDDEF1=(NAME=MAIL, DT=CHAR, LEN=8), "
       u"FLDDEF2=(NAME=FIRST, DT=CHAR, LEN=20), FLDDEF3=(NAME=LAST, DT=VARCHAR_SZ, LEN=20)",
       {{Cell::Char("x@y.org"), Cell::Char("John"), Cell::VarcharSz("Smith")}},
       nullptr},
      // A terminated card number in a buffer that the caller gives as shorter.
      {"CCN",
       u"PROVIDER=CCN, FLDDEF1=(NAME=CARD, DT=VARCHAR_SZ, LEN=20)",
       {Names({"4111111111111111"})},
       [](RowSet& rows) { rows.At(0, 0).srcBytes = 10; }},
      {"AGE",
       u"PROVIDER=AGE, YR=1, SRCDF=\"%YYYY-%MM-%DD\", DSTDF=\"%YYYY/%MM/%DD %HH24:%MI:%SS\", "
       u"FLDDEF1=(NAME=D, DT=DATETIME_CHAR, LEN=10)",
       {{Cell::DatetimeChar("2020-01-15")}},
       nullptr},
      {"NID",
       u"PROVIDER=NID, SWITCH=FR, FMT=(FR=13X-2X), FLDDEF1=(NAME=\"NIR\", DT=CHAR, LEN=15)",
       {{Cell::Char("184127511542322")}},
       nullptr},
      {"DSWAP", u"PROVIDER=DS, SWAP_FIELD=\"FIRST\", SEED=7, " + swapFields, swapRows, nullptr},
      {"DDSWAP", u"PROVIDER=DDS, SWAP_FIELD=\"FIRST\", SIZE=3, SEED=9, " + swapFields, swapRows, nullptr},
      {"CDSWAP", u"PROVIDER=CDS, SFLD=\"FIRST\", CTL=\"2\", CLASS=\"IDENTITY\", SEED=3, " + swapFields, swapRows,
       nullptr},
  };
}

TEST(FailedWriteOverSource, LeavesTheSourceWhole) {
  SpecRunner run;
  ASSERT_EQ(0, run.StartRc());
  // OverSource stays set for every case because one runner serves all of them. The provider then
  // writes into each cell's pSrcBuf itself, so that buffer is what gets compared.
  run.OverSource(true);
  for (const WriteCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    RowSet rows;
    for (const std::vector<Cell>& row : c.rows) rows.Add(row);
    // adjust runs after the rows are built. It changes the cell the provider sees, not the
    // expected cells in c.rows.
    if (c.adjust) c.adjust(rows);
    SpecResult r = run.Run(c.spec, rows);
    ASSERT_TRUE(r.Ok()) << r.parseRc << " " << r.generateRc << " " << r.initRc << " " << r.serviceRc << " "
                        << ::testing::PrintToString(r.parserErrors);
    // Counts cells with a nonzero status across every row and column. A cell with status 0 may
    // have been rewritten, so it is skipped.
    int failed = 0;
    for (size_t i = 0; i < c.rows.size(); ++i)
      for (size_t k = 0; k < c.rows[i].size(); ++k) {
        const DP_FIELD_DATA_DEF& cell = rows.At(i, k);
        if (cell.status == 0) continue;
        ++failed;
        // The expected bytes are the cell as first built, before adjust. For CCN that is still the
        // whole card number, even though srcBytes was cut to 10, so the bytes past the count must
        // also be unchanged.
        const std::string& before = c.rows[i][k].src;
        EXPECT_EQ(0, std::memcmp(cell.pSrcBuf, before.data(), before.size()))
            << "row " << i << ", column " << k << ", status " << cell.status << ": \""
            << std::string(static_cast<const char*>(cell.pSrcBuf), before.size()) << "\"";
      }
    // A case with no failed cell checked nothing, so it is reported rather than passed.
    EXPECT_GT(failed, 0) << "no write failed";
  }
}

}  // namespace
