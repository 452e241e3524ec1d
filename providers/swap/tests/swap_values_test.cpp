// Values through the three built swap libraries: in place every column
// keeps its values (none cut, lost or doubled) whatever the buffers hold,
// and a value of length 0 is read as no bytes at all.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kvzp_swap.h"
#include "kvzp_testkit.h"
#include "swap_testutil.h"

using namespace kvzp_test;
using namespace swap_test;

namespace {

struct Provider {
  const char* library;
  const char* code;
};
const Provider kProviders[] = {{"KVZDSWAPPrvLib.9.1.so", "DSWAP"},
                               {"KVZDDSWAPPrvLib.9.1.so", "DDSWAP"},
                               {"KVZCDSWAPPrvLib.9.1.so", "CDSWAP"}};

// An instance of a built swap library over columns A, B (swapped) and K
// (CHAR, the CDSWAP control column; DDSWAP windows of 4 rows).
struct Instance {
  Svci svc;
  std::unique_ptr<Blki> blk;
  ProviderLib& lib;
  int initRc = -1;
  Instance(ProviderLib& l, const std::string& code, const std::vector<int16_t>& types, bool locked, int32_t seed,
           const std::u16string& swapCols = u"1,2", int32_t precision = 0)
      : lib(l) {
    std::vector<std::u16string> names = {u"A", u"B", u"K"};
    names.resize(types.size());
    for (size_t i = 0; i < types.size(); ++i)
      svc.Field(Column(names[i], types[i], 12, types[i] == KVZP_DT_DECIMAL_PKD ? precision : 0));
    svc.Int(KVZP_OPR_METHOD, KVZP_METHOD_MASK).W(KVZP_OPR_DS_SWAP_COLS, swapCols).Int(KVZP_OPR_DS_SEED, seed);
    svc.W(KVZP_OPR_DS_LOCKED, locked ? u"TRUE" : u"FALSE");
    if (code == "DDSWAP") svc.Int(KVZP_OPR_DS_SIZE, 4);
    if (code == "CDSWAP") svc.Int(KVZP_OPR_DS_CONTROL, 3).W(KVZP_OPR_DS_CLASSIFIER, u"IDENTITY");
    blk.reset(new Blki(svc));
    initRc = lib.Init(blk->Get(), svc.Get());
  }
  ~Instance() {
    if (initRc == 0) lib.Terminate(blk->Get());
  }
  int Run(RowSet& rows, bool copyToDest) {
    blk->block.bCopyToDest = copyToDest ? 1 : 0;
    return lib.Service(KVZP_METHOD_DEFAULT, blk->Get(), rows.Get());
  }
};

// A value of the type from its text ("<null>": a null cell).
Cell Make(int16_t type, const std::string& text) {
  if (text == "<null>") return Cell::Null(type);
  switch (type) {
    case KVZP_DT_VARCHAR: return Cell::Varchar(text);
    case KVZP_DT_VARCHAR_SZ: return Cell::VarcharSz(text);
    case KVZP_DT_WVARCHAR: return Cell::WVarchar(std::u16string(text.begin(), text.end()));
    case KVZP_DT_WVARCHAR_SZ: return Cell::WVarcharSz(std::u16string(text.begin(), text.end()));
    default: return Cell::Char(text);
  }
}

TEST(SwapInPlace, ReportedCycleKeepsEveryValue) {
  // Seed 7 on six rows: the values of different lengths share one cycle.
  ProviderLib lib(kProviders[0].library);
  ASSERT_TRUE(lib.Loaded()) << lib.LoadError();
  const std::vector<std::string> names = {"Al", "Christopher", "Bo", "Maximiliane", "Eve", "Jo"};
  for (int16_t type : {KVZP_DT_VARCHAR, KVZP_DT_VARCHAR_SZ, KVZP_DT_WVARCHAR, KVZP_DT_WVARCHAR_SZ}) {
    SCOPED_TRACE(testing::Message() << "type " << type);
    Instance inst(lib, "DSWAP", {type}, false, 7, u"1");
    ASSERT_EQ(0, inst.initRc);
    RowSet rows;
    Table table;
    for (const std::string& n : names) {
      rows.Add({Make(type, n)});
      table.push_back({n});
    }
    EXPECT_EQ(-2, inst.Run(rows, false));
    ExpectMultisetsKept(rows, table, false);
    // Rows swap among the rows whose buffers hold each other's values; the
    // one value of its length stays, and its row says so.
    for (size_t r = 0; r < names.size(); ++r) {
      if (names[r] == "Eve") {
        EXPECT_EQ("Eve", Out(rows, r, 0, false));
        EXPECT_EQ(SWAP_RC_BAD_DESTINATION, rows.Status(r, 0));
        EXPECT_TRUE(rows.HasError(r));
      } else {
        EXPECT_NE(names[r], Out(rows, r, 0, false)) << "row " << r;
        EXPECT_EQ(names[r].size(), Out(rows, r, 0, false).size()) << "row " << r;
        EXPECT_EQ(0, rows.Status(r, 0));
        EXPECT_FALSE(rows.HasError(r));
      }
    }
  }
}

// Random rows: texts of random lengths and nulls (with a buffer of some
// room, with none, or with none at all) in two variable-length columns.
TEST(SwapInPlace, PropertyEveryColumnKeepsItsValues) {
  const int16_t kinds[] = {KVZP_DT_VARCHAR, KVZP_DT_VARCHAR_SZ, KVZP_DT_WVARCHAR, KVZP_DT_WVARCHAR_SZ, KVZP_DT_CHAR};
  std::mt19937 gen(20261213);
  for (const Provider& p : kProviders) {
    ProviderLib lib(p.library);
    ASSERT_TRUE(lib.Loaded()) << lib.LoadError();
    for (int round = 0; round < 60; ++round) {
      const int16_t typeA = kinds[gen() % 5], typeB = kinds[gen() % 5];
      const bool locked = gen() % 2 == 0;
      const int n = 1 + static_cast<int>(gen() % 13);
      const int maxLength = 1 + static_cast<int>(gen() % 6);
      SCOPED_TRACE(testing::Message() << p.code << " round " << round << " types " << typeA << "," << typeB
                                      << " locked " << locked << " rows " << n);
      Instance inst(lib, p.code, {typeA, typeB, KVZP_DT_CHAR}, locked, static_cast<int32_t>(gen() % 1000));
      ASSERT_EQ(0, inst.initRc);
      RowSet rows;
      Table table;
      std::vector<int> nullRoom;  // per cell: -2 not null, -1 no buffer, else the room
      for (int r = 0; r < n; ++r) {
        std::vector<std::string> texts;
        std::vector<Cell> cells;
        for (int16_t type : {typeA, typeB}) {
          std::string text;
          if (gen() % 5 == 0) {
            text = "<null>";
            nullRoom.push_back(static_cast<int>(gen() % 18) - 1);
          } else {
            // CHAR values are never empty here: an empty one is read back
            // by its buffer's size (see the zero-length test).
            const size_t length = (type == KVZP_DT_CHAR ? 1 : 0) + gen() % static_cast<unsigned>(maxLength);
            for (size_t i = 0; i < length; ++i) text += static_cast<char>('a' + gen() % 26);
            nullRoom.push_back(-2);
          }
          texts.push_back(text);
          cells.push_back(Make(type, text));
        }
        texts.push_back(std::string(1, static_cast<char>('p' + gen() % 3)));
        cells.push_back(Cell::Char(texts.back()));
        table.push_back(texts);
        rows.Add(cells);
      }
      rows.Get();
      for (int r = 0; r < n; ++r)
        for (int c = 0; c < 2; ++c) {
          const int room = nullRoom[static_cast<size_t>(r * 2 + c)];
          DP_FIELD_DATA_DEF& d = rows.At(static_cast<size_t>(r), static_cast<size_t>(c));
          if (room == -1) d.pSrcBuf = nullptr;
          if (room >= 0) d.srcBytes = std::min(room, 16);  // the null cell's buffer has 16 bytes
        }
      const int rc = inst.Run(rows, false);
      ExpectMultisetsKept(rows, table, false);
      bool flagged = false;
      for (int r = 0; r < n; ++r)
        for (size_t c = 0; c < 3; ++c) {
          const int32_t status = rows.Status(static_cast<size_t>(r), c);
          ASSERT_TRUE(status == 0 || status == SWAP_RC_BAD_DESTINATION);
          if (status != 0) {
            // A value that could not move stays whole in its row.
            EXPECT_EQ(table[static_cast<size_t>(r)][c], Out(rows, static_cast<size_t>(r), c, false));
            EXPECT_TRUE(rows.HasError(static_cast<size_t>(r)));
            flagged = true;
          }
        }
      EXPECT_EQ(flagged ? -2 : 0, rc);
    }
  }
}

// Two pages, the second one unreadable.
class GuardedPage {
 public:
  GuardedPage() {
    size_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* p = mmap(nullptr, 2 * size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    base_ = static_cast<char*>(p);
    if (mprotect(base_ + size_, size_, PROT_NONE) != 0) {
      munmap(base_, 2 * size_);
      base_ = nullptr;
    }
  }
  ~GuardedPage() {
    if (base_ != nullptr) munmap(base_, 2 * size_);
  }
  bool Ready() const { return base_ != nullptr; }
  // Where a value of `bytes` bytes ends right at the unreadable page.
  char* End(size_t bytes) { return base_ + size_ - bytes; }

 private:
  char* base_ = nullptr;
  size_t size_ = 0;
};

TEST(SwapZeroLength, ValueOfNoBytesBeforeAProtectedPage) {
  GuardedPage page;
  ASSERT_TRUE(page.Ready());
  for (const Provider& p : kProviders) {
    for (bool copyToDest : {true, false}) {
      SCOPED_TRACE(testing::Message() << p.code << " copy " << copyToDest);
      ProviderLib lib(p.library);
      ASSERT_TRUE(lib.Loaded()) << lib.LoadError();
      // CHAR(12) columns: A swapped, B not, K the control column.
      Instance inst(lib, p.code, {KVZP_DT_CHAR, KVZP_DT_CHAR, KVZP_DT_CHAR}, false, 7, u"1");
      ASSERT_EQ(0, inst.initRc);
      RowSet rows;
      rows.Add({Cell::Char("abcdefghijkl"), Cell::Char("mnopqrstuvwx"), Cell::Char("k")});
      rows.Add({Cell::Char("ABCDEFGHIJKL"), Cell::Char("MNOPQRSTUVWX"), Cell::Char("k")});
      rows.Add({Cell::Char(""), Cell::Char(""), Cell::Char("")});
      rows.Get();
      // Row 3's values have no bytes and sit right before the guard page.
      for (size_t c = 0; c < 3; ++c) {
        rows.At(2, c).pSrcBuf = page.End(0);
        rows.At(2, c).srcBytes = 0;
      }
      const int rc = inst.Run(rows, copyToDest);
      if (!copyToDest) {
        // In place nothing is read or written beyond the empty values.
        EXPECT_TRUE(rc == 0 || rc == -2);
        EXPECT_EQ((std::vector<std::string>{"mnopqrstuvwx", "MNOPQRSTUVWX", ""}), OutColumn(rows, 1, false));
        EXPECT_EQ((std::vector<std::string>{"", "ABCDEFGHIJKL", "abcdefghijkl"}), Sorted(OutColumn(rows, 0, false)));
        continue;
      }
      EXPECT_EQ(0, rc);
      // The empty value of the column not swapped comes out empty.
      EXPECT_EQ(0, rows.At(2, 1).dstBytesWritten);
      EXPECT_EQ(0, rows.At(2, 1).bDstNull);
      EXPECT_EQ("", rows.Bytes(2, 1));
      EXPECT_EQ("MNOPQRSTUVWX", rows.Bytes(1, 1));
      // The swapped column keeps its three values, the empty one included.
      std::vector<std::string> column;
      for (size_t r = 0; r < 3; ++r) column.push_back(rows.Bytes(r, 0));
      EXPECT_EQ((std::vector<std::string>{"", "ABCDEFGHIJKL", "abcdefghijkl"}), Sorted(column));
    }
  }
}

// A fixed-width value whose source length is not given (0) has the size of
// its type in the C interface (a KVZPDate 6 bytes, a KVZPTime 6, a KVZPTS
// 16, the integer and float widths): it moves whole, copied or in place, and
// nothing before or after it is read or written. Each value ends right at
// an unreadable page.
TEST(SwapZeroLength, FixedWidthValuesWithoutALengthMoveWhole) {
  KVZPTS t1{2001, 2, 3, 4, 5, 6, 7}, t2{2002, 3, 4, 5, 6, 7, 8}, t3{2003, 4, 5, 6, 7, 8, 9};
  struct Case {
    int16_t type;
    std::vector<Cell> values;
    size_t width;
  } cases[] = {
      {KVZP_DT_INTEGER, {Cell::Int(1111), Cell::Int(2222), Cell::Int(3333)}, 4},
      {KVZP_DT_SMALLINT, {Cell::SmallInt(11), Cell::SmallInt(22), Cell::SmallInt(33)}, 2},
      {KVZP_DT_DOUBLE, {Cell::Double(1.5), Cell::Double(2.5), Cell::Double(3.5)}, 8},
      {KVZP_DT_ODBC_DATE, {Cell::Date(2001, 2, 3), Cell::Date(2002, 3, 4), Cell::Date(2003, 4, 5)}, 6},
      {KVZP_DT_ODBC_TIME, {Cell::Time(1, 2, 3), Cell::Time(4, 5, 6), Cell::Time(7, 8, 9)}, 6},
      {KVZP_DT_ODBC_TIMESTAMP, {Cell::Timestamp(t1), Cell::Timestamp(t2), Cell::Timestamp(t3)}, 16},
  };
  for (const Provider& p : kProviders) {
    ProviderLib lib(p.library);
    ASSERT_TRUE(lib.Loaded()) << lib.LoadError();
    for (const Case& c : cases) {
      for (bool copyToDest : {true, false}) {
        SCOPED_TRACE(testing::Message() << p.code << " type " << c.type << " copy " << copyToDest);
        Instance inst(lib, p.code, {c.type, KVZP_DT_CHAR, KVZP_DT_CHAR}, false, 7, u"1");
        ASSERT_EQ(0, inst.initRc);
        GuardedPage pages[3];
        RowSet rows;
        std::vector<std::string> before;
        for (const Cell& v : c.values) {
          rows.Add({v, Cell::Char("b"), Cell::Char("k")});
          before.push_back(v.src.substr(0, c.width));
        }
        rows.Get();
        for (size_t r = 0; r < before.size(); ++r) {
          ASSERT_TRUE(pages[r].Ready());
          char* at = pages[r].End(before[r].size());
          memcpy(at, before[r].data(), before[r].size());
          rows.At(r, 0).pSrcBuf = at;
          rows.At(r, 0).srcBytes = 0;
        }
        EXPECT_EQ(0, inst.Run(rows, copyToDest));
        std::vector<std::string> after;
        for (size_t r = 0; r < before.size(); ++r) {
          const DP_FIELD_DATA_DEF& d = rows.At(r, 0);
          EXPECT_EQ(0, d.status);
          EXPECT_EQ(0, copyToDest ? d.bDstNull : d.bSrcNull);
          ASSERT_GE(d.dstBytesWritten, 0);
          after.push_back(std::string(static_cast<const char*>(copyToDest ? d.pDstBuf : d.pSrcBuf),
                                      static_cast<size_t>(d.dstBytesWritten)));
          EXPECT_NE(before[r], after.back()) << "row " << r << " kept its value";
        }
        EXPECT_EQ(Sorted(before), Sorted(after));
      }
    }
  }
}

// A copied value longer than its destination fails the cell: nothing of it
// is written, never a cut value. One that fits is written whole.
TEST(SwapZeroLength, ADestinationSmallerThanTheValueFailsTheCell) {
  KVZPTS t1{2001, 2, 3, 4, 5, 6, 7}, t2{2002, 3, 4, 5, 6, 7, 8};
  const struct {
    int16_t type;
    Cell a, b;
    int32_t room;
    bool fits;
  } cases[] = {
      {KVZP_DT_ODBC_TIMESTAMP, Cell::Timestamp(t1), Cell::Timestamp(t2), 8, false},
      {KVZP_DT_ODBC_DATE, Cell::Date(2001, 2, 3), Cell::Date(2002, 3, 4), 8, true},
      {KVZP_DT_DOUBLE, Cell::Double(1.5), Cell::Double(2.5), 4, false},
      {KVZP_DT_VARCHAR_SZ, Cell::VarcharSz("abcdefgh"), Cell::VarcharSz("ABCDEFGH"), 8, false},
      {KVZP_DT_CHAR, Cell::Char(std::string("abc\0\0\0\0\0", 8)), Cell::Char(std::string("ABC\0\0\0\0\0", 8)), 4,
       true},  // zero padding is no part of the value
  };
  ProviderLib lib("KVZDSWAPPrvLib.9.1.so");
  ASSERT_TRUE(lib.Loaded()) << lib.LoadError();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    Instance inst(lib, "DSWAP", {c.type, KVZP_DT_CHAR}, false, 7, u"1");
    ASSERT_EQ(0, inst.initRc);
    RowSet rows;
    Cell a = c.a, b = c.b;
    rows.Add({a.Dst(c.room), Cell::Char("x")});
    rows.Add({b.Dst(c.room), Cell::Char("y")});
    rows.Get();
    if (c.type != KVZP_DT_CHAR && c.type != KVZP_DT_VARCHAR_SZ)
      for (size_t r = 0; r < 2; ++r) rows.At(r, 0).srcBytes = 0;
    const int rc = inst.Run(rows, true);
    EXPECT_EQ(c.fits ? 0 : -2, rc);
    for (size_t r = 0; r < 2; ++r) {
      const DP_FIELD_DATA_DEF& d = rows.At(r, 0);
      if (c.fits) {
        EXPECT_EQ(0, d.status);
        EXPECT_EQ((r == 0 ? c.b : c.a).src.substr(0, static_cast<size_t>(d.dstBytesWritten)),
                  std::string(static_cast<const char*>(d.pDstBuf), static_cast<size_t>(d.dstBytesWritten)));
        continue;
      }
      EXPECT_EQ(SWAP_RC_BAD_DESTINATION, d.status);
      EXPECT_EQ(1, d.bDstNull);
      EXPECT_EQ(0, d.dstBytesWritten);
      EXPECT_EQ(std::string(static_cast<size_t>(c.room), '\0'),
                std::string(static_cast<const char*>(d.pDstBuf), static_cast<size_t>(c.room)));
      EXPECT_TRUE(rows.HasError(r));
    }
  }
}


// A fixed-width text given with more bytes than its field's width moves
// whole (its zero padding aside): it is never cut to the width.
TEST(SwapZeroLength, AFixedWidthTextLongerThanItsFieldMovesWhole) {
  ProviderLib lib("KVZDSWAPPrvLib.9.1.so");
  ASSERT_TRUE(lib.Loaded()) << lib.LoadError();
  const std::string longer("Bartholomew Smythe\0\0\0\0\0\0", 24);  // past the width of 12
  const std::string shorter("Ann\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 24);
  for (int32_t room : {30, 10}) {
    SCOPED_TRACE(room);
    Instance inst(lib, "DSWAP", {KVZP_DT_CHAR, KVZP_DT_CHAR}, false, 7, u"1");
    ASSERT_EQ(0, inst.initRc);
    RowSet rows;
    rows.Add({Cell::Char(longer).Dst(room), Cell::Char("x")});
    rows.Add({Cell::Char(shorter).Dst(room), Cell::Char("y")});
    rows.Get();
    inst.Run(rows, true);
    const DP_FIELD_DATA_DEF& got = rows.At(1, 0);  // two rows always trade their values
    if (room == 30) {
      ASSERT_EQ(0, got.status);
      EXPECT_EQ("Bartholomew Smythe",
                std::string(static_cast<const char*>(got.pDstBuf), strnlen(static_cast<const char*>(got.pDstBuf),
                                                                          static_cast<size_t>(got.dstBytesWritten))));
    } else {
      EXPECT_EQ(SWAP_RC_BAD_DESTINATION, got.status);
      EXPECT_EQ(1, got.bDstNull);
      EXPECT_TRUE(rows.HasError(1));
    }
  }
}

// A packed decimal or an Oracle number that is not a value of its field
// (more digits than PRECISION, a bad sign, a length byte past its count)
// fails its row, copying and in place; the valid values go whole among the
// other rows, none of them cut and none of them the invalid one.
TEST(SwapFixedValues, AValueNotOfItsFieldFailsAndNoneIsCut) {
  // Valid values of one size, so that in place any row holds any of them.
  const std::string b("\x12\x3c", 2), c("\x04\x5c", 2), d("\x00\x6c", 2), e("\x00\x7d", 2);  // 123, 45, 6, -7
  const std::string v1("\x02\xc1\x08", 3), v2("\x02\xc2\x0a", 3), v3("\x02\xc1\x0b", 3);  // 7, 900, 10
  const struct {
    const char* name;
    int16_t type;
    int32_t precision;
    std::string bad;
    int32_t count;
    std::vector<std::string> valid;
  } cases[] = {
      {"five digits at PRECISION=3", KVZP_DT_DECIMAL_PKD, 3, "\x12\x34\x5c", 3, {b, c, d, e}},
      {"a digit for its sign", KVZP_DT_DECIMAL_PKD, 3, "\x12\x34", 2, {b, c, d, e}},
      {"a sign for a digit", KVZP_DT_DECIMAL_PKD, 0, "\xc2\x3c", 2, {b, c, d, e}},
      {"a count of 0", KVZP_DT_DECIMAL_PKD, 3, "\x12\x3c", 0, {b, c, d, e}},
      {"a short Oracle number", KVZP_DT_ORA_VARNUM, 0, std::string("\x04\xc3\x02\x18", 4), 4, {v1, v2, v3, v1}},
      {"an Oracle number of count 0", KVZP_DT_ORA_VARNUM, 0, v2, 0, {v1, v2, v3, v1}},
      {"an Oracle number whose length byte is 0", KVZP_DT_ORA_VARNUM, 0, std::string("\x00\xc1\x08", 3), 3,
       {v1, v2, v3, v1}},
  };
  for (const Provider& p : kProviders) {
    ProviderLib lib(p.library);
    ASSERT_TRUE(lib.Loaded()) << lib.LoadError();
    for (const auto& k : cases)
      for (bool copy : {true, false}) {
        SCOPED_TRACE(testing::Message() << p.code << ", " << k.name << (copy ? ", copying" : ", in place"));
        Instance inst(lib, p.code, {k.type, KVZP_DT_CHAR, KVZP_DT_CHAR}, false, 7, u"1", k.precision);
        ASSERT_EQ(0, inst.initRc);
        RowSet rows;
        rows.Add({Cell::Raw(k.type, k.bad).Dst(32), Cell::Char("x").Dst(4), Cell::Char("k").Dst(4)});
        for (const std::string& v : k.valid)
          rows.Add({Cell::Raw(k.type, v).Dst(32), Cell::Char("x").Dst(4), Cell::Char("k").Dst(4)});
        rows.Get();
        rows.At(0, 0).srcBytes = k.count;
        EXPECT_EQ(-2, inst.Run(rows, copy));
        EXPECT_NE(0, rows.Status(0, 0));
        EXPECT_TRUE(rows.HasError(0));
        if (copy) {
          EXPECT_EQ(1, rows.At(0, 0).bDstNull);
        }
        std::vector<std::string> got;
        for (size_t r = 1; r < rows.Rows(); ++r) {
          const DP_FIELD_DATA_DEF& cell = rows.At(r, 0);
          EXPECT_EQ(0, cell.status) << "row " << r;
          const void* out = copy ? cell.pDstBuf : cell.pSrcBuf;
          const int32_t n = copy ? cell.dstBytesWritten : cell.srcBytes;
          got.emplace_back(static_cast<const char*>(out), static_cast<size_t>(n > 0 ? n : 0));
        }
        EXPECT_EQ(Sorted(k.valid), Sorted(got));
      }
  }
}

}  // namespace
