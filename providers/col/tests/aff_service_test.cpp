// Service of the built library, bound as the framework binds it.
#include <gtest/gtest.h>

#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "aff_internal.h"
#include "kvzp_dataconv.h"
#include "kvzp_testkit.h"
#include "kvzp_tokens.h"
#include "kvzp_types.h"

using namespace kvzp_test;

namespace {

// One affinity instance of the library over one column.
struct Instance {
  // The library built from this tree, loaded by file name. Start returns -100 when it failed to
  // load.
  ProviderLib lib{"KVZCOLPrvLib.9.1.so"};
  Svci svc;
  // Made only in Start from svc, so operands or fields added to svc after construction still reach
  // Init.
  std::unique_ptr<Blki> blk;

  // Every instance is a hashed mask. The extra integers come after the mask, then an optional
  // literal seed, and the column last.
  explicit Instance(const Col& column, std::initializer_list<std::pair<uint16_t, int32_t>> ints = {},
                    const std::u16string& seed = u"") {
    svc.Int(KVZP_OPR_METHOD, KVZP_METHOD_MASK).Int(KVZP_OPR_COL_MASK, KVZP_COL_MASK_HASH);
    for (const auto& i : ints) svc.Int(i.first, i.second);
    if (!seed.empty()) svc.W(KVZP_OPR_COL_SEED_LITERAL, seed);
    svc.Field(column);
  }
  // Terminates only when Init left a provider block. A block Init never filled would only be
  // refused.
  ~Instance() {
    if (blk != nullptr && blk->block.pProviderBlock != nullptr) lib.Terminate(blk->Get());
  }
  // Must be called before Run, Codes or any use of blk, which is null until then.
  int Start() {
    if (!lib.Loaded()) return -100;
    blk = std::make_unique<Blki>(svc);
    return lib.Init(blk->Get(), svc.Get());
  }
  // array selects the array form of the row set for the same rows.
  int Run(RowSet& rows, uint16_t method = KVZP_METHOD_DEFAULT, bool array = false) {
    return lib.Service(method, blk->Get(), rows.Get(array));
  }
  std::vector<int32_t> Codes() { return ErrorCodes(blk->Get()); }
};

// Every text type, in both row forms, masks the same input to the same text with the space kept.
// The null row is copied as null with 5661, recorded once, and not flagged as an error. The call
// returns -2 because a row carries a status.
TEST(AffService, TextTypesMaskAlikeInEveryForm) {
  struct Case {
    Col col;
    Cell cell;
  };
  const Case cases[] = {
      {Column(u"T", KVZP_DT_CHAR, 11), Cell::Char("Hello World")},
      {Column(u"T", KVZP_DT_VARCHAR_SZ, 40), Cell::VarcharSz("Hello World")},
      {Column(u"T", KVZP_DT_WCHAR, 11), Cell::WChar(u"Hello World")},
      {Column(u"T", KVZP_DT_WVARCHAR_SZ, 40), Cell::WVarcharSz(u"Hello World")},
  };
  for (const Case& c : cases) {
    for (bool array : {false, true}) {
      Instance inst(c.col);
      ASSERT_EQ(inst.Start(), 0);
      RowSet rows;
      rows.Add({c.cell}).Add({Cell::Null(c.cell.dataType)}).Add({c.cell});
      EXPECT_EQ(inst.Run(rows, KVZP_METHOD_MASK, array), -2);
      EXPECT_EQ(rows.Text(0, 0), "Lcxsb Nssng") << c.col.dataType;
      EXPECT_EQ(rows.Text(2, 0), "Lcxsb Nssng") << c.col.dataType;
      EXPECT_EQ(rows.Status(0, 0), 0);
      EXPECT_EQ(rows.Status(1, 0), 5661);
      EXPECT_TRUE(rows.DstNull(1, 0));
      EXPECT_FALSE(rows.HasError(1));
      EXPECT_EQ(inst.Codes(), std::vector<int32_t>{5661});
    }
  }
}

// A masked text converted into its field's code page is written whole or
// not at all: a destination exactly its length in the page (a VARCHAR_SZ's
// terminator included) takes it, one
// byte short fails the cell (1609) with nothing written, as without CP.
TEST(AffService, TextInACodePageIsNeverCut) {
  struct Case {
    int16_t type;
    uint32_t page;
    std::string text;
  };
  std::vector<Case> cases;
  for (int16_t type : {KVZP_DT_CHAR, KVZP_DT_VARCHAR_SZ}) {
    // Plain ASCII goes through several single-byte pages and through 1208.
    for (uint32_t page : {0u, 37u, 500u, 1140u, 1208u}) cases.push_back({type, page, "Hello World"});
    // Accented text is tried only under page 0 and 1208.
    for (uint32_t page : {0u, 1208u}) cases.push_back({type, page, "Z\u00fcrich G\u00e9n\u00e8ve"});
  }
  // Conversion must be set up before KVZPCnvWVarcharSzToVarcharSz, and is torn down after the last
  // case.
  ASSERT_EQ(0, KVZPInitDataConversion());
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << c.type << " CP=" << c.page << " " << c.text);
    Instance inst(Column(u"T", c.type, 40, 0, 0, c.page));
    ASSERT_EQ(inst.Start(), 0);
    // The value in the field's form, through the field's own page.
    FLDI desc{};
    desc.codePage = c.page;
    std::string bytes(64, '\0');
    int32_t length = 0, n = 0;
    const std::u16string wide = U16(c.text);
    // n receives the byte count in the page, which then trims bytes to the value.
    ASSERT_EQ(0, KVZPCnvWVarcharSzToVarcharSz(wide.c_str(), &length, &bytes[0], 64, &n, &desc));
    bytes.resize(static_cast<size_t>(n));
    auto cell = [&]() {
      return c.type == KVZP_DT_CHAR ? Cell::Char(bytes) : Cell::VarcharSz(bytes);
    };
    // A destination of 64 bytes is large enough to learn the masked value's length in the page.
    RowSet wideRoom;
    wideRoom.Add({cell().Dst(64)});
    ASSERT_EQ(inst.Run(wideRoom), 0) << ::testing::PrintToString(inst.Codes());
    const std::string masked = wideRoom.Bytes(0, 0);
    // A VARCHAR_SZ takes its terminator too.
    const int32_t need = static_cast<int32_t>(masked.size()) + (c.type == KVZP_DT_VARCHAR_SZ ? 1 : 0);
    // need must be over 1 so that the short destination still has at least one byte.
    ASSERT_GT(need, 1);
    RowSet rows;
    // Row 0 gets exactly the room needed; row 1 gets one byte less.
    rows.Add({cell().Dst(need)}).Add({cell().Dst(need - 1)});
    EXPECT_EQ(inst.Run(rows), -2);
    EXPECT_EQ(rows.Status(0, 0), 0);
    EXPECT_EQ(::testing::PrintToString(rows.Bytes(0, 0)), ::testing::PrintToString(masked));
    EXPECT_EQ(rows.Status(1, 0), 1609);
    EXPECT_EQ(rows.At(1, 0).dstBytesWritten, 0);
    // The short destination still reads as zeros, so no partial text reached it.
    EXPECT_EQ(std::string(static_cast<size_t>(need - 1), '\0'),
              std::string(static_cast<const char*>(rows.At(1, 0).pDstBuf), static_cast<size_t>(need - 1)));
  }
  KVZPTermDataConversion();
}

TEST(AffService, MasksInPlaceWithoutCopyToDestination) {
  Instance inst(Column(u"T", KVZP_DT_WVARCHAR_SZ, 40));
  ASSERT_EQ(inst.Start(), 0);
  // With bCopyToDest cleared the mask is written over the source, read back with Text(..., false).
  inst.blk->block.bCopyToDest = 0;
  RowSet rows;
  rows.Add({Cell::WVarcharSz(u"Hello World")}).Add({Cell::WVarcharSz(u"   ")});
  EXPECT_EQ(inst.Run(rows), 0);
  EXPECT_EQ(rows.Text(0, 0, false), "Lcxsb Nssng");
  EXPECT_EQ(rows.Text(1, 0, false), "   ");  // blanks are masked like any value
  EXPECT_EQ(rows.Status(1, 0), 0);

  // A fixed-width value without a source length is overwritten by its width.
  for (bool binary : {false, true}) {
    Instance num(Column(u"N", KVZP_DT_INTEGER));
    // Set on svc before Start so that Init sees the binary operand.
    if (binary) num.svc.Int(KVZP_OPR_COL_BINARY, 1);
    ASSERT_EQ(num.Start(), 0);
    num.blk->block.bCopyToDest = 0;
    RowSet ints;
    ints.Add({Cell::Int(123456)});
    // A source length of 0 on a fixed-width type still masks the full integer.
    ints.At(0, 0).srcBytes = 0;
    EXPECT_EQ(num.Run(ints), 0) << binary;
    EXPECT_NE(ints.Text(0, 0, false), "123456") << binary;
  }
}

// Each refusal below ends the call, returns its code and records one error with its tokens. The
// row-level refusal is tied to row 0, meaning no row, and leaves row 0 unprocessed.
TEST(AffService, CallRefusals) {
  Instance inst(Column(u"T", KVZP_DT_CHAR, 10));
  ASSERT_EQ(inst.Start(), 0);
  RowSet rows;
  rows.Add({Cell::Char("abc")});
  // KVZP_METHOD_RANDOM is refused with 5633; its token below shows it as 5127.
  EXPECT_EQ(inst.Run(rows, KVZP_METHOD_RANDOM), 5633);
  RowSet empty;
  EXPECT_EQ(inst.Run(empty), 5658);
  // The rows hold one column, so index 1 points past every row's cells.
  inst.blk->block.source.columnIndex = 1;
  EXPECT_EQ(inst.Run(rows), 5671);
  const std::vector<ErrorRecord> errors = ReadErrors(inst.blk->Get());
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[0].Token(KVZP_TOKID_METHOD), u"5127");
  EXPECT_EQ(errors[1].Token(KVZP_TOKID_ROW_COUNT), u"0");
  EXPECT_EQ(errors[1].Token(KVZP_TOKID_ROWS_LIST), u"NULL");
  EXPECT_EQ(errors[2].Token(KVZP_TOKID_COLINDEX), u"1");
  EXPECT_EQ(errors[2].Token(KVZP_TOKID_ROWDEFINE_COUNT), u"1");
  EXPECT_EQ(errors[2].row, 0);
  EXPECT_FALSE(rows.Processed(0));
}

// VARCHAR, WVARCHAR and dates are refused with 5634 before any row is touched, and the type's name
// is given as a token.
TEST(AffService, UnservedTypesAreRefusedBeforeAnyRow) {
  for (const Col& col : {Column(u"V", KVZP_DT_VARCHAR, 10), Column(u"W", KVZP_DT_WVARCHAR, 10),
                         Column(u"D", KVZP_DT_ODBC_DATE)}) {
    Instance inst(col);
    ASSERT_EQ(inst.Start(), 0);
    RowSet rows;
    rows.Add({Cell::Varchar("abc")});
    EXPECT_EQ(inst.Run(rows), 5634);
    EXPECT_FALSE(rows.Processed(0));
    const std::vector<ErrorRecord> errors = ReadErrors(inst.blk->Get());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(Utf8(errors[0].Token(KVZP_TOKID_DATATYPE)), DataTypeName(col.dataType));
  }
  // Under a binary rule the type is met row by row; the call ends there.
  Instance bin(Column(u"C", KVZP_DT_CHAR, 4), {{KVZP_OPR_COL_BINARY, 1}});
  ASSERT_EQ(bin.Start(), 0);
  RowSet rows;
  rows.Add({Cell::Char("abcd")}).Add({Cell::Char("efgh")});
  EXPECT_EQ(bin.Run(rows), 5634);
  const std::vector<ErrorRecord> errors = ReadErrors(bin.blk->Get());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].row, 1);
  EXPECT_FALSE(rows.Processed(1));
}

TEST(AffService, RowEvents) {
  Instance inst(Column(u"T", KVZP_DT_CHAR, 10));
  ASSERT_EQ(inst.Start(), 0);
  RowSet rows;
  // The comments give each row's 0-based index and the case it covers.
  rows.Add({Cell::Char("abc")})                  // 0 masked
      .Add({Cell::Char("")})                      // 1 zero length: copied through
      .Add({Cell::Char("   ")})                   // 2 blanks: copied through
      .Add({Cell::Char("abc").Dst(2)})            // 3 destination too small
      .Add({Cell::Char("xyz")})                   // 4 already processed
      .Add({Cell::Char("abc")});                  // 5 destination missing
  DP_ROWSET_DEF* set = rows.Get();
  DP_ROW_DEF* row4 = set->pRowDefine->pNext->pNext->pNext->pNext;
  // The row list is linked, so the fifth row is reached through four pNext steps.
  row4->bProcessed = 1;
  rows.At(5, 0).pDstBuf = nullptr;
  EXPECT_EQ(inst.lib.Service(KVZP_METHOD_MASK, inst.blk->Get(), set), -2);
  EXPECT_EQ(rows.Status(0, 0), 0);
  // Zero length is copied through with 74; blanks with 5663, unchanged.
  EXPECT_EQ(rows.Status(1, 0), 74);
  EXPECT_EQ(rows.Status(2, 0), 5663);
  EXPECT_EQ(rows.Text(2, 0), "   ");
  EXPECT_EQ(rows.Status(3, 0), 1609);
  EXPECT_TRUE(rows.HasError(3));
  // An already processed row is skipped with nothing written.
  EXPECT_EQ(rows.At(4, 0).dstBytesWritten, 0);
  EXPECT_EQ(rows.Status(5, 0), 5660);
  EXPECT_TRUE(rows.HasError(5));
  // currentRow ends at the last row's 0-based index.
  EXPECT_EQ(set->currentRow, 5);
  const std::vector<ErrorRecord> errors = ReadErrors(inst.blk->Get());
  std::vector<std::pair<int32_t, int32_t>> got;
  for (const ErrorRecord& e : errors) got.emplace_back(e.code, e.row);
  // Error rows count from 1: the blank row at index 1 is reported as 2. The masked row and the
  // skipped row add no record.
  EXPECT_EQ(got, (std::vector<std::pair<int32_t, int32_t>>{{74, 2}, {5663, 3}, {1609, 4}, {5660, 6}}));
}

TEST(AffService, MissingCellFlagsItsRow) {
  Instance inst(Column(u"T", KVZP_DT_CHAR, 10));
  // A second field is added before Start, and columnIndex 1 then reads each row's second cell.
  inst.svc.Field(Column(u"U", KVZP_DT_CHAR, 10));
  ASSERT_EQ(inst.Start(), 0);
  inst.blk->block.source.columnIndex = 1;
  RowSet rows;
  rows.Add({Cell::Char("a"), Cell::Char("abc")}).Add({Cell::Char("b")}).Add({Cell::Char("c"), Cell::Char("abc")});
  EXPECT_EQ(inst.Run(rows), -2);
  EXPECT_TRUE(rows.HasError(1));
  // Rows 0 and 2 hold the same value, so their masks match. Row 1 has one cell, is flagged, and is
  // recorded as 5659 on row 2, counted from 1.
  EXPECT_EQ(rows.Text(0, 1), rows.Text(2, 1));
  const std::vector<ErrorRecord> errors = ReadErrors(inst.blk->Get());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].code, 5659);
  EXPECT_EQ(errors[0].row, 2);
}

TEST(AffService, ErrorLimitStopsTheRows) {
  // With the control word at 2, processing stops after the second failing row.
  Instance inst(Column(u"T", KVZP_DT_CHAR, 10), {{KVZP_OPR_CTRL_WORD, 2}});
  ASSERT_EQ(inst.Start(), 0);
  RowSet rows;
  rows.Add({Cell::Null(KVZP_DT_CHAR)}).Add({Cell::Char("a")}).Add({Cell::Null(KVZP_DT_CHAR)}).Add({Cell::Char("b")});
  EXPECT_EQ(inst.Run(rows), -2);
  // The second null row, index 2, is the last processed; row 3 gets nothing.
  EXPECT_TRUE(rows.Processed(2));
  EXPECT_FALSE(rows.Processed(3));
  EXPECT_EQ(rows.At(3, 0).dstBytesWritten, 0);
}

TEST(AffService, WorkTextLimits) {
  Instance inst(Column(u"T", KVZP_DT_WVARCHAR_SZ, 5000));
  ASSERT_EQ(inst.Start(), 0);
  RowSet rows;
  // Both destinations are large, so only the work text limit can refuse. 4096 characters pass as
  // 8192 bytes; 4097 fail with 1609.
  rows.Add({Cell::WVarcharSz(std::u16string(4096, u'a')).Dst(9000)})
      .Add({Cell::WVarcharSz(std::u16string(4097, u'a')).Dst(9000)});
  EXPECT_EQ(inst.Run(rows), -2);
  EXPECT_EQ(rows.Status(0, 0), 0);
  EXPECT_EQ(rows.At(0, 0).dstBytesWritten, 8192);
  EXPECT_EQ(rows.Status(1, 0), 1609);

  // A copy segment that ends beyond the work text ends the call.
  Instance copy(Column(u"T", KVZP_DT_WVARCHAR_SZ, 5000));
  // The segment ends at character 4098, past the 4096-character work text, so the call ends with
  // 5654 rather than -2.
  copy.svc.W(KVZP_OPR_COL_COPY, u"(4000,99)");
  ASSERT_EQ(copy.Start(), 0);
  RowSet one;
  one.Add({Cell::WVarcharSz(u"abc")});
  EXPECT_EQ(copy.Run(one), 5654);
  // A long output length makes the work text longer.
  Instance longer(Column(u"T", KVZP_DT_WVARCHAR_SZ, 6000), {{KVZP_OPR_COL_LENGTH, 5000}});
  ASSERT_EQ(longer.Start(), 0);
  RowSet two;
  two.Add({Cell::WVarcharSz(u"abc").Dst(12000)});
  EXPECT_EQ(longer.Run(two), 0);
  EXPECT_EQ(two.At(0, 0).dstBytesWritten, 10000);
}

// Numbers under the numeric rule come back in their type's range: a masked
// value outside it is masked again until it is inside.
TEST(AffService, NumericRuleStaysInRange) {
  Instance small(Column(u"N", KVZP_DT_SMALLINT));
  ASSERT_EQ(small.Start(), 0);
  RowSet rows;
  // Every SMALLINT value, one per row; the row index is v + 32768.
  for (int v = -32768; v <= 32767; ++v) rows.Add({Cell::SmallInt(static_cast<int16_t>(v))});
  EXPECT_EQ(small.Run(rows), -2);  // 0 is copied through with 75
  std::set<int16_t> positives5;
  for (int v = -32768; v <= 32767; ++v) {
    const size_t r = static_cast<size_t>(v + 32768);
    if (v == 0) {
      EXPECT_EQ(rows.Status(r, 0), 75);
      continue;
    }
    ASSERT_EQ(rows.Status(r, 0), 0) << v;
    int16_t out;
    memcpy(&out, rows.At(r, 0).pDstBuf, 2);
    // The sign is kept for every value with at least two digits.
    if (v <= -10 || v >= 10) {
      ASSERT_EQ(out < 0, v < 0) << v;
    }
    if (v >= 10000) {
      ASSERT_GE(out, 10000) << v;
      positives5.insert(out);
    }
  }
  // 32767 - 10000 + 1 = 22768 distinct outputs for as many inputs, with none at or above 10000
  // repeated.
  EXPECT_EQ(positives5.size(), 32767u - 10000u + 1u);  // one to one within the range

  Instance tiny(Column(u"N", KVZP_DT_TINYINT));
  ASSERT_EQ(tiny.Start(), 0);
  RowSet trows;
  for (int v = -128; v <= 127; ++v) trows.Add({Cell::TinyInt(static_cast<int8_t>(v))});
  // The return code is not checked, since the zero row makes it -2; each other row must succeed.
  tiny.Run(trows);
  for (int v = -128; v <= 127; ++v)
    if (v != 0) {
      ASSERT_EQ(trows.Status(static_cast<size_t>(v + 128), 0), 0) << v;
    }

  // The widest integers, near their limits, and packed decimals.
  Instance ull(Column(u"U", KVZP_DT_U_LONG_LONG));
  ASSERT_EQ(ull.Start(), 0);
  RowSet urows;
  for (uint64_t v : {18446744073709551615ULL, 18000000000000000000ULL, 10000000000000000000ULL, 4294967295ULL})
    urows.Add({Cell::ULongLong(v)});
  EXPECT_EQ(ull.Run(urows), 0);
  // The three 20-digit values stay at 20 digits and 4294967295 stays at 10.
  for (size_t r = 0; r < urows.Rows(); ++r) EXPECT_EQ(urows.Text(r, 0).size(), r < 3 ? 20u : 10u) << r;

  // Precision 7 and scale 2. The text form has a sign and seven digits, eight characters for the
  // negative value.
  Instance pkd(Column(u"P", KVZP_DT_DECIMAL_PKD, 0, 7, 2));
  ASSERT_EQ(pkd.Start(), 0);
  RowSet prows;
  prows.Add({Cell::DecPkd("-12345.67")}).Add({Cell::DecPkd("98765.43")});
  EXPECT_EQ(pkd.Run(prows), 0);
  EXPECT_EQ(prows.Text(0, 0)[0], '-');
  EXPECT_EQ(prows.Text(0, 0).size(), 8u);
  EXPECT_NE(prows.Text(1, 0), "9876543");

  Instance dbl(Column(u"D", KVZP_DT_DOUBLE));
  ASSERT_EQ(dbl.Start(), 0);
  RowSet drows;
  // The largest, the smallest subnormal and a tiny negative double each mask without a status.
  for (double d : {1.7976931348623157e308, -3.5e-300, 123.456, 4.9e-324}) drows.Add({Cell::Double(d)});
  EXPECT_EQ(dbl.Run(drows), 0);
  for (size_t r = 0; r < drows.Rows(); ++r) EXPECT_EQ(drows.Status(r, 0), 0) << r;
}

// The binary rule writes the full 8 bytes of a LONG_LONG. A 7-byte destination fails the row with
// 1609 and flags it.
TEST(AffService, BinaryRuleWritesTheWidth) {
  Instance inst(Column(u"N", KVZP_DT_LONG_LONG), {{KVZP_OPR_COL_BINARY, 1}});
  ASSERT_EQ(inst.Start(), 0);
  RowSet rows;
  rows.Add({Cell::LongLong(123456789012LL)}).Add({Cell::LongLong(5).Dst(7)});
  EXPECT_EQ(inst.Run(rows), -2);
  EXPECT_EQ(rows.Text(0, 0), "-275507000606194190");
  EXPECT_EQ(rows.At(0, 0).dstBytesWritten, 8);
  EXPECT_EQ(rows.Status(1, 0), 1609);
  EXPECT_TRUE(rows.HasError(1));
}

// Checks GetInfo, GetDetails and GetErrorMsg against one started instance.
TEST(AffService, SharedEntryPoints) {
  Instance inst(Column(u"T", KVZP_DT_CHAR, 10));
  ASSERT_EQ(inst.Start(), 0);
  ASSERT_NE(inst.lib.GetInfo, nullptr);
  int16_t index = -1;
  int32_t size = 2;
  // Asked for destination fields, GetInfo returns 0 and sets index to 0.
  EXPECT_EQ(inst.lib.GetInfo(inst.blk->Get(), KVZP_INFO_DEST_FIELDS, &index, &size), 0);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(inst.lib.GetInfo(inst.blk->Get(), KVZP_INFO_DEST_DATATYPE, &index, &size), 63);
  const ProviderDetails details = ReadDetails(inst.lib.GetDetails);
  EXPECT_EQ(details.rc, 0);
  EXPECT_EQ(details.name, u"Affinity");
  EXPECT_EQ(details.description, u"Masking library for unstructured data");
  // GetErrorMsg returns -1 when given zeros and a null buffer.
  EXPECT_EQ(inst.lib.GetErrorMsg(0, 0, nullptr), -1);
}

TEST(AffService, TraceLines) {
  TraceCapture trace;
  // The trace mask is set both as an operand and on the block before the rows run.
  Instance inst(Column(u"T", KVZP_DT_CHAR, 10), {{KVZP_OPR_TRACE_FLAGS, 5}});
  ASSERT_EQ(inst.Start(), 0);
  inst.blk->block.traceMask = 5;
  RowSet rows;
  rows.Add({Cell::Char("abc")}).Add({Cell::Null(KVZP_DT_CHAR)}).Add({Cell::Char("abc").Dst(1)});
  EXPECT_EQ(inst.Run(rows), -2);
  const std::vector<TraceLine> lines = trace.Lines("AFF_SRVPRV");
  // The masked row writes no line. The null row writes an info line and the 1-byte destination an
  // error line, at rows 2 and 3 counted from 1.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].function, "Service");
  EXPECT_EQ(lines[0].type, "I");
  EXPECT_EQ(lines[0].code, 5661);
  EXPECT_EQ(lines[0].row, 2);
  EXPECT_EQ(lines[0].text, "Source buffer is Null");
  EXPECT_EQ(lines[1].type, "E");
  EXPECT_EQ(lines[1].row, 3);
  EXPECT_EQ(lines[1].serviceToken, static_cast<int64_t>(KVZP_FIRST_INSTANCE_HANDLE));
}

}  // namespace
