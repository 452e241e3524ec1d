// The frame: Init, Service and Terminate around the cells, with Spain as
// the country.
#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "nid_internal.h"
#include "nid_test_blocks.h"

using nid_test::Instance;
using nid_test::Rows;
using nid_test::TokenText;

namespace {

// ---- Choice of country ----

TEST(NidSwitch, TwoCharactersWithoutRegardToCaseSelectTheCountry) {
  struct Case {
    const char16_t* text;  // null: no text
    int16_t kind;
    int32_t rc;
    uint32_t bit;  // 0: nothing selected
  } cases[] = {
      {u"ES", KVZP_OPR_SWITCH_LITERAL, 0, 8},       {u"es", KVZP_OPR_SWITCH_LITERAL, 0, 8},
      {u"eS", KVZP_OPR_SWITCH_LITERAL, 0, 8},       {u"Espana", KVZP_OPR_SWITCH_LITERAL, 0, 8},
      {u"France", KVZP_OPR_SWITCH_LITERAL, 0, 1},   {u"fR", KVZP_OPR_SWITCH_LITERAL, 0, 1},
      {u"UK", KVZP_OPR_SWITCH_LITERAL, 0, 4},       {u"it", KVZP_OPR_SWITCH_LITERAL, 0, 2},
      {u"US", KVZP_OPR_SWITCH_LITERAL, 0, 16},      {u"ca", KVZP_OPR_SWITCH_LITERAL, 0, 32},
      {u"GB", KVZP_OPR_SWITCH_LITERAL, -1, 0},      {u"E", KVZP_OPR_SWITCH_LITERAL, -1, 0},
      {u"", KVZP_OPR_SWITCH_LITERAL, -1, 0},        {nullptr, KVZP_OPR_SWITCH_LITERAL, -1, 0},
      {u"ES", KVZP_OPR_SWITCH_COLINDEX, 0, 0},      {u"ES", KVZP_OPR_SWITCH_COLNAME, 0, 0},
      {u"ES", KVZP_OPR_SWITCH_NA, 0, 0},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(i);
    // A one-character text is read through a buffer of exactly that size.
    std::unique_ptr<KVZP_WCHAR[]> text;
    if (c.text != nullptr) {
      size_t n = std::char_traits<char16_t>::length(c.text);
      text.reset(new KVZP_WCHAR[n + 1]);
      memcpy(text.get(), c.text, (n + 1) * 2);
    }
    SWTI sw{};
    sw.switchKind = c.kind;
    sw.pWCText = text.get();
    uint32_t bit = 99;
    bool found = false;
    EXPECT_EQ(kvzp::nid::CountryFromSwitch(&sw, &bit, &found), c.rc);
    EXPECT_EQ(found, c.bit != 0);
    EXPECT_EQ(bit, c.bit != 0 ? c.bit : 99u);
  }
}

TEST(NidInit, FailuresReportInTheirOrderAndLeaveNoBlock) {
  struct Case {
    const char16_t* country;
    int16_t kind;
    int16_t dataType;
    bool convertBlock;
    int rc;
    std::vector<int32_t> codes;
  } cases[] = {
      {u"GB", KVZP_OPR_SWITCH_LITERAL, KVZP_DT_CHAR, true, 4409, {4409}},
      {u"ES", KVZP_OPR_SWITCH_COLINDEX, KVZP_DT_CHAR, true, 4353, {4353}},
      {u"ES", KVZP_OPR_SWITCH_LITERAL, KVZP_DT_INTEGER, true, 4353, {4354, 4478, 4353}},
      {u"ES", KVZP_OPR_SWITCH_LITERAL, KVZP_DT_CHAR, false, 4353, {26, 4478, 4353}},
      {u"FR", KVZP_OPR_SWITCH_LITERAL, KVZP_DT_CHAR, true, 4353, {4453, 4353}},  // France is not built yet
  };
  for (const Case& c : cases) {
    Instance inst(c.dataType, c.country);
    inst.blk.switchPart.switchKind = c.kind;
    if (!c.convertBlock) inst.field.pConvertBlock = nullptr;
    EXPECT_EQ(inst.Start(), c.rc);
    EXPECT_EQ(inst.Codes(), c.codes);
    EXPECT_EQ(inst.blk.pProviderBlock, nullptr);
  }
  Instance inst(KVZP_DT_INTEGER);
  inst.Start();
  const ECBD* e = inst.blk.pErrors->pFirst;
  EXPECT_EQ(TokenText(e, KVZP_TOKID_SRC_DATATYPE), u"9");
  EXPECT_EQ(TokenText(e, KVZP_TOKID_COLNAME), u"NID_COL");
  EXPECT_EQ(TokenText(e, KVZP_TOKID_COUNTRY), u"Spain");
}

TEST(NidInit, OperandsReachTheirCountryBlocks) {
  Instance inst;
  inst.Operand(KVZP_OPR_NID_ES_SEP, 0x10000 | KVZP_NID_SEP_DASH)  // the low 16 bits count
      .Operand(KVZP_OPR_NID_ES_FORMAT, 3)
      .Operand(KVZP_OPR_NID_UK_FLAGS, 2)
      .Operand(KVZP_OPR_NID_US_SEP, 16)
      .Operand(4106, 77);
  ASSERT_EQ(inst.Start(), 0);
  auto* control = static_cast<kvzp::nid::NidControlBlock*>(inst.blk.pProviderBlock);
  EXPECT_EQ(control->countryBits, 8u);
  EXPECT_EQ(control->spain.separator, KVZP_NID_SEP_DASH);
  EXPECT_EQ(control->spain.format, 3);
  EXPECT_EQ(control->spain.workingFlags, 4);
  EXPECT_EQ(control->spain.workBufferBytes, 32);
  EXPECT_EQ(control->uk.countryFlags, 2);
  EXPECT_EQ(control->us.separator, 16);
  EXPECT_EQ(control->us.workBuffer, nullptr);
}

// ---- Service: the call as a whole ----

TEST(NidService, FailuresOfTheWholeCallTouchNoRow) {
  Instance inst;
  ASSERT_EQ(inst.Start(), 0);
  DP_ROWSET_DEF empty{};
  EXPECT_EQ(Service(KVZP_METHOD_MASK, &inst.blk, &empty), 4358);
  EXPECT_EQ(TokenText(inst.Last(), KVZP_TOKID_ROWS_LIST), u"NULL");
  EXPECT_EQ(TokenText(inst.Last(), KVZP_TOKID_ROW_COUNT), u"0");

  Rows rows;
  rows.Add("1234567L");
  DP_ROWSET_DEF* set = rows.Set();
  set->rowCount = 0;
  EXPECT_EQ(Service(KVZP_METHOD_MASK, &inst.blk, set), 4358);
  EXPECT_EQ(TokenText(inst.Last(), KVZP_TOKID_ROWS_LIST), u"NOT NULL");
  set->rowCount = 1;

  inst.blk.source.columnIndex = 1;
  EXPECT_EQ(Service(KVZP_METHOD_MASK, &inst.blk, set), 4363);
  EXPECT_EQ(TokenText(inst.Last(), KVZP_TOKID_COLINDEX), u"1");
  EXPECT_EQ(TokenText(inst.Last(), KVZP_TOKID_ROWDEFINE_COUNT), u"1");
  inst.blk.source.columnIndex = 0;

  EXPECT_EQ(Service(5125, &inst.blk, set), 4357);
  EXPECT_EQ(TokenText(inst.Last(), KVZP_TOKID_METHOD), u"5125");
  EXPECT_EQ(rows.rows[0].bProcessed, 0);
  EXPECT_EQ(rows.cells[0].dstBytesWritten, 0);
}

TEST(NidService, TerminateLeavesNothingBehind) {
  Instance inst;
  ASSERT_EQ(inst.Start(), 0);
  EXPECT_EQ(Terminate(&inst.blk), 0);
  EXPECT_EQ(inst.blk.pProviderBlock, nullptr);
  EXPECT_EQ(Terminate(&inst.blk), 0);
  inst.started = false;
  Rows rows;
  rows.Add("1234567L");
  EXPECT_EQ(Service(KVZP_METHOD_MASK, &inst.blk, rows.Set()), 4355);
  EXPECT_EQ(rows.rows[0].bProcessed, 0);
}

TEST(NidService, ASwitchChangedAfterInitStopsAtTheRow) {
  Instance inst;
  ASSERT_EQ(inst.Start(), 0);
  Rows rows;
  rows.Add("");
  rows.Add("1234567L");
  rows.Add("1234567L");
  std::u16string gb = u"GB";
  inst.blk.switchPart.pWCText = &gb[0];
  EXPECT_EQ(Service(KVZP_METHOD_MASK, &inst.blk, rows.Set()), 4409);
  EXPECT_EQ(inst.Codes(), (std::vector<int32_t>{4409}));
  EXPECT_EQ(inst.blk.pErrors->pFirst->rowNumber, 1);
  EXPECT_EQ(rows.rows[2].bProcessed, 0);

  // A country that did not start passes its rows over, and says so.
  inst.ClearErrors();
  std::u16string fr = u"FR";
  inst.blk.switchPart.pWCText = &fr[0];
  Rows more;
  more.Add("1234567L");
  EXPECT_EQ(Service(KVZP_METHOD_MASK, &inst.blk, more.Set()), -2);
  EXPECT_EQ(inst.Codes(), (std::vector<int32_t>{4364}));
  EXPECT_EQ(TokenText(inst.Last(), KVZP_TOKID_COUNTRY), u"France");
  EXPECT_EQ(more.rows[0].bProcessed, 1);
  EXPECT_EQ(more.rows[0].bHasError, 1);
  EXPECT_EQ(more.cells[0].dstBytesWritten, 0);
}

// ---- Service: cells ----

TEST(NidCells, StatusAndFlagTable) {
  struct Case {
    const char* name;
    uint8_t copyToDest;
    int32_t status;
    uint8_t rowError;
    uint8_t dstNull;
    std::string dst;  // what the destination holds afterwards
  } cases[] = {
      {"null", 1, 4408, 0, 1, ""},          {"null", 0, 4408, 0, 0, ""},
      {"empty", 1, 74, 0, 0, ""},           {"blank", 1, 4403, 0, 0, std::string("   \0", 4)},
      {"no destination", 1, 4402, 1, 0, ""}, {"valid", 1, 0, 0, 0, "2044628C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.copyToDest ? " copy" : " in place"));
    Instance inst;
    inst.blk.bCopyToDest = c.copyToDest;
    ASSERT_EQ(inst.Start(), 0);
    Rows rows;
    const std::string name = c.name;
    DP_FIELD_DATA_DEF& cell = rows.Add(name == "blank" ? "   " : name == "empty" ? "" : "1234567L");
    if (name == "blank") cell.srcBytes = 4;
    if (name == "null") cell.bSrcNull = 1;
    if (name == "no destination") cell.pDstBuf = nullptr;
    EXPECT_EQ(Service(KVZP_METHOD_DEFAULT, &inst.blk, rows.Set()), c.status == 0 ? 0 : -2);
    EXPECT_EQ(cell.status, c.status);
    EXPECT_EQ(rows.rows[0].bHasError, c.rowError);
    EXPECT_EQ(rows.rows[0].bProcessed, 1);
    EXPECT_EQ(cell.bDstNull, c.dstNull);
    if (cell.pDstBuf != nullptr) {
      EXPECT_EQ(rows.Dst(0), c.dst);
    }
    if (c.status != 0) {
      ASSERT_EQ(inst.Codes(), (std::vector<int32_t>{c.status}));
      EXPECT_EQ(inst.Last()->rowNumber, 1);
    }
  }
}

TEST(NidCells, NullSourceIsNoErrorWhenGenerating) {
  Instance inst;
  inst.blk.method = KVZP_METHOD_RANDOM;
  ASSERT_EQ(inst.Start(), 0);
  Rows rows;
  DP_FIELD_DATA_DEF& cell = rows.Add("");
  cell.bSrcNull = 1;
  cell.pSrcBuf = nullptr;
  EXPECT_EQ(Service(KVZP_METHOD_DEFAULT, &inst.blk, rows.Set()), 0);
  EXPECT_EQ(cell.status, 0);
  EXPECT_TRUE(cell.dstBytesWritten == 8 || cell.dstBytesWritten == 9) << cell.dstBytesWritten;
  EXPECT_TRUE(inst.Codes().empty());
}

TEST(NidCells, KeepTheSourceRuleAcrossCopyToDestination) {
  struct Case {
    int16_t flags;
    uint8_t copyToDest;
    uint8_t rowError;
    const char* dst;  // null: destination untouched
  } cases[] = {
      {KVZP_FLAG_IGNORE_INVALID, 1, 0, "12345678Z"},
      {KVZP_FLAG_IGNORE_INVALID, 0, 0, nullptr},
      {0, 1, 1, nullptr},
      {0, 0, 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.flags) + " " + std::to_string(c.copyToDest));
    Instance inst;
    inst.blk.flags = c.flags;
    inst.blk.bCopyToDest = c.copyToDest;
    ASSERT_EQ(inst.Start(), 0);
    Rows rows;
    DP_FIELD_DATA_DEF& cell = rows.Add("12345678Z", 10);
    EXPECT_EQ(Service(KVZP_METHOD_MASK, &inst.blk, rows.Set()), -2);
    EXPECT_EQ(cell.status, 4406);
    EXPECT_EQ(rows.rows[0].bHasError, c.rowError);
    EXPECT_EQ(rows.Src(0), "12345678Z");
    if (c.dst != nullptr) {
      EXPECT_EQ(std::string(static_cast<char*>(cell.pDstBuf)), c.dst);
      EXPECT_EQ(cell.dstBytesWritten, 10);
    } else {
      EXPECT_EQ(static_cast<char*>(cell.pDstBuf)[0], '#');
    }
  }
  // A failure that is no invalid value is never covered by the source.
  Instance inst;
  inst.blk.flags = KVZP_FLAG_IGNORE_INVALID;
  ASSERT_EQ(inst.Start(), 0);
  Rows rows;
  DP_FIELD_DATA_DEF& cell = rows.Add("1234567L", -1, 5);
  EXPECT_EQ(Service(KVZP_METHOD_MASK, &inst.blk, rows.Set()), -2);
  EXPECT_EQ(cell.status, 1609);
  EXPECT_EQ(rows.rows[0].bHasError, 1);
  EXPECT_EQ(inst.Codes(), (std::vector<int32_t>{1609}));
  EXPECT_EQ(TokenText(inst.Last(), KVZP_TOKID_COUNTRY), u"Spain");
}

TEST(NidCells, ACutCopyOfTheSourceKeepsItsForm) {
  Instance inst;
  inst.blk.flags = KVZP_FLAG_IGNORE_INVALID;
  ASSERT_EQ(inst.Start(), 0);
  Rows rows;
  DP_FIELD_DATA_DEF& cut = rows.Add("12345678Z", 0, 5);      // length settled from the text
  DP_FIELD_DATA_DEF& open = rows.Add("12345678Z", 9, 12);    // given without its terminator
  EXPECT_EQ(Service(KVZP_METHOD_MASK, &inst.blk, rows.Set()), -2);
  EXPECT_EQ(cut.status, 4406);
  EXPECT_EQ(cut.dstBytesWritten, 5);
  EXPECT_EQ(std::string(static_cast<char*>(cut.pDstBuf), 5), std::string("1234\0", 5));
  EXPECT_EQ(open.dstBytesWritten, 9);
  EXPECT_EQ(std::string(static_cast<char*>(open.pDstBuf)), "12345678Z");

  Instance wide(KVZP_DT_WVARCHAR_SZ);
  wide.blk.flags = KVZP_FLAG_IGNORE_INVALID;
  ASSERT_EQ(wide.Start(), 0);
  Rows wrows;
  DP_FIELD_DATA_DEF& w = wrows.AddWide(u"12345678Z", 0, 8);
  EXPECT_EQ(Service(KVZP_METHOD_MASK, &wide.blk, wrows.Set()), -2);
  EXPECT_EQ(w.status, 4406);
  EXPECT_EQ(std::u16string(static_cast<char16_t*>(w.pDstBuf)), u"123");

  Instance prefixed(KVZP_DT_VARCHAR);
  prefixed.blk.flags = KVZP_FLAG_IGNORE_INVALID;
  ASSERT_EQ(prefixed.Start(), 0);
  Rows prows;
  DP_FIELD_DATA_DEF& v = prows.Add(std::string("\x09\x00", 2) + "12345678Z", 0, 6);
  EXPECT_EQ(Service(KVZP_METHOD_MASK, &prefixed.blk, prows.Set()), -2);
  EXPECT_EQ(v.status, 4406);
  int16_t prefix;
  memcpy(&prefix, v.pDstBuf, 2);
  EXPECT_EQ(prefix, 4);
}

TEST(NidCells, EveryTextTypeRoundTrips) {
  struct Case {
    int16_t type;
    std::string source;
    std::string expected;
  } cases[] = {
      {KVZP_DT_CHAR, "1234567L  ", "2044628C"},
      {KVZP_DT_VARCHAR, std::string("\x08\x00", 2) + "1234567L", std::string("\x08\x00", 2) + "2044628C"},
      {KVZP_DT_VARCHAR_SZ, "1234567L", "2044628C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Instance inst(c.type);
    ASSERT_EQ(inst.Start(), 0);
    Rows rows;
    rows.Add(c.source);
    EXPECT_EQ(Service(KVZP_METHOD_MASK, &inst.blk, rows.Set()), 0);
    EXPECT_EQ(rows.Dst(0), c.expected);
  }
  struct WideCase {
    int16_t type;
    std::u16string source;
    std::u16string expected;
  } wide[] = {
      {KVZP_DT_WCHAR, u"X1234567L ", u"X2044628C"},
      {KVZP_DT_WVARCHAR, std::u16string(1, char16_t(22)) + u"X-1234567-L", std::u16string(1, char16_t(22)) + u"X-2044628-C"},
      {KVZP_DT_WVARCHAR_SZ, u"1234567 L", u"2044628 C"},
  };
  for (const WideCase& c : wide) {
    SCOPED_TRACE(c.type);
    Instance inst(c.type);
    ASSERT_EQ(inst.Start(), 0);
    Rows rows;
    rows.AddWide(c.source);
    EXPECT_EQ(Service(KVZP_METHOD_MASK, &inst.blk, rows.Set()), 0);
    std::string dst = rows.Dst(0);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(dst.data()), dst.size() / 2), c.expected);
  }
}

TEST(NidCells, InPlaceMaskingOverwritesTheSource) {
  Instance inst;
  inst.blk.bCopyToDest = 0;
  ASSERT_EQ(inst.Start(), 0);
  Rows rows;
  rows.Add("X-1234567-L", 0);
  EXPECT_EQ(Service(KVZP_METHOD_MASK, &inst.blk, rows.Set()), 0);
  EXPECT_EQ(rows.Src(0), "X-2044628-C");
  EXPECT_EQ(static_cast<char*>(rows.cells[0].pDstBuf)[0], '#');
}

TEST(NidCells, LongValuesGrowTheWorkBuffer) {
  Instance inst(KVZP_DT_CHAR);
  ASSERT_EQ(inst.Start(), 0);
  Rows rows;
  rows.Add("1234567L" + std::string(300, ' '));
  rows.Add(std::string(5000, '7'));
  rows.Add(" X1234567L ");
  EXPECT_EQ(Service(KVZP_METHOD_MASK, &inst.blk, rows.Set()), -2);
  EXPECT_EQ(rows.Dst(0), "2044628C");
  EXPECT_EQ(rows.cells[1].status, 4405);
  EXPECT_EQ(TokenText(inst.Last(), KVZP_TOKID_SRCLEN), u"5000");
  EXPECT_EQ(TokenText(inst.Last(), KVZP_TOKID_SRCDATA).size(), 5000u);
  EXPECT_EQ(rows.Dst(2), "X2044628C");
  auto* control = static_cast<kvzp::nid::NidControlBlock*>(inst.blk.pProviderBlock);
  EXPECT_EQ(control->spain.workBufferBytes, 10002);
}

TEST(NidCells, ErrorLimitStopsTakingUpRows) {
  Instance inst;
  inst.blk.errorLimit = 3;
  ASSERT_EQ(inst.Start(), 0);
  Rows rows;
  for (int i = 0; i < 4; ++i) rows.Add("bad");
  EXPECT_EQ(Service(KVZP_METHOD_MASK, &inst.blk, rows.Set()), -2);
  EXPECT_EQ(inst.Codes(), (std::vector<int32_t>{4405, 4405, 4405}));
  EXPECT_EQ(rows.rows[2].bProcessed, 1);
  EXPECT_EQ(rows.rows[3].bProcessed, 0);
  EXPECT_EQ(rows.set.currentRow, 2);
}

TEST(NidCells, ProcessedRowsAreSkippedAndDoNotCount) {
  Instance inst;
  ASSERT_EQ(inst.Start(), 0);
  Rows rows;
  rows.Add("bad");
  rows.Add("1234567L");
  rows.Add("bad");
  rows.rows[0].bProcessed = 1;
  rows.rows[2].bProcessed = 1;
  EXPECT_EQ(Service(KVZP_METHOD_MASK, &inst.blk, rows.Set()), 0);
  EXPECT_EQ(rows.cells[0].status, 0);
  EXPECT_EQ(rows.cells[0].dstBytesWritten, 0);
  EXPECT_EQ(rows.Dst(1), "2044628C");
  EXPECT_TRUE(inst.Codes().empty());
  EXPECT_EQ(rows.set.currentRow, 2);
}

TEST(NidCells, TheCellWalkStopsAtEachRowsFieldCount) {
  Instance inst;
  inst.blk.source.columnIndex = 1;
  ASSERT_EQ(inst.Start(), 0);
  // Row 1 has two cells in an array; row 2 declares one cell, allocated on
  // its own, so reading a second one would run past it.
  std::string a = "1234567L", b = "X1234567L";
  char dst1[16] = {}, dst2[16] = {};
  DP_FIELD_DATA_DEF first[2] = {};
  first[1].pSrcBuf = &a[0];
  first[1].srcBytes = 8;
  first[1].pDstBuf = dst1;
  first[1].dstBufBytes = sizeof dst1;
  auto lone = std::make_unique<DP_FIELD_DATA_DEF>();
  lone->pSrcBuf = &b[0];
  lone->srcBytes = 9;
  lone->pDstBuf = dst2;
  lone->dstBufBytes = sizeof dst2;
  DP_ROW_DEF rowArray[2] = {};
  rowArray[0].fieldCount = 2;
  rowArray[0].pFields = first;
  rowArray[1].fieldCount = 1;
  rowArray[1].pFields = lone.get();
  DP_ROWSET_DEF set{};
  set.rowCount = 2;
  set.pRowDefine = rowArray;
  EXPECT_EQ(Service(KVZP_METHOD_MASK, &inst.blk, &set), -2);
  EXPECT_STREQ(dst1, "2044628C");
  EXPECT_EQ(rowArray[1].bHasError, 1);
  EXPECT_EQ(rowArray[1].bProcessed, 1);
  EXPECT_EQ(inst.Codes(), (std::vector<int32_t>{4356}));
  EXPECT_EQ(inst.Last()->rowNumber, 2);
  EXPECT_EQ(TokenText(inst.Last(), KVZP_TOKID_COLINDEX), u"1");
}

}  // namespace
