// The frame: Init, Service and Terminate around the cells, with Spain as
// the country.
#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "nid_internal.h"
#include "nid_test_instance.h"

using namespace kvzp_test;
using nid_test::Instance;

namespace {
// The token of the newest entry.
std::u16string LastToken(Instance& inst, int32_t id) {
  // Returns a placeholder instead of failing when there is no entry yet.
  std::vector<ErrorRecord> e = inst.Errors();
  return e.empty() ? u"(no entry)" : e.back().Token(id);
}
}  // namespace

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
  // SCOPED_TRACE gets the index because some cases have no text to print.
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(i);
    // A one-character text is read through a buffer of exactly that size.
    std::unique_ptr<KVZP_WCHAR[]> text;
    if (c.text != nullptr) {
      size_t n = std::char_traits<char16_t>::length(c.text);
      // Copies n + 1 units so that the terminator is included.
      text.reset(new KVZP_WCHAR[n + 1]);
      memcpy(text.get(), c.text, (n + 1) * 2);
    }
    SWTI sw{};
    sw.switchKind = c.kind;
    sw.pWCText = text.get();
    // The 99 shows that the bit is left untouched when no country is found.
    uint32_t bit = 99;
    bool found = false;
    // A literal switch is matched on its first two characters regardless of case, so "Espana"
    // picks ES and "France" picks FR. The bits are FR 1, IT 2, UK 4, ES 8, US 16 and CA 32. GB, a
    // single character, empty text and null text return -1. The other switch kinds return 0 and
    // select nothing.
    EXPECT_EQ(kvzp::nid::CountryFromSwitch(&sw, &bit, &found), c.rc);
    EXPECT_EQ(found, c.bit != 0);
    EXPECT_EQ(bit, c.bit != 0 ? c.bit : 99u);
  }
}

// An unknown country stops with 4409 alone. A column-index switch stops with 4353 alone. A wrong
// data type (4354) or a missing convert block (26) is followed by the country's start code (4478
// for Spain, 4453 for France, 4503 for Italy) and then 4353.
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
      {u"FR", KVZP_OPR_SWITCH_LITERAL, KVZP_DT_INTEGER, true, 4353, {4354, 4453, 4353}},
      {u"IT", KVZP_OPR_SWITCH_LITERAL, KVZP_DT_CHAR, false, 4353, {26, 4503, 4353}},
  };
  for (const Case& c : cases) {
    Instance inst(c.dataType, c.country);
    inst.Block().switchPart.switchKind = c.kind;
    if (!c.convertBlock) inst.Field().pConvertBlock = nullptr;
    EXPECT_EQ(inst.Start(), c.rc);
    EXPECT_EQ(inst.Codes(), c.codes);
    // No provider block is left after any failure.
    EXPECT_EQ(inst.Block().pProviderBlock, nullptr);
  }
  // The default country is Spain. The entry names the data type as a number, the column and the
  // country.
  Instance inst(KVZP_DT_INTEGER);
  inst.Start();
  std::vector<ErrorRecord> e = inst.Errors();
  EXPECT_EQ(e[0].Token(KVZP_TOKID_SRC_DATATYPE), u"9");
  EXPECT_EQ(e[0].Token(KVZP_TOKID_COLNAME), u"NID_COL");
  EXPECT_EQ(e[0].Token(KVZP_TOKID_COUNTRY), u"Spain");
}

TEST(NidInit, OperandsReachTheirCountryBlocks) {
  Instance inst;
  // Spain alone is selected, yet the UK and US operands still reach their blocks. Operand 4106
  // does not fail start-up.
  inst.Operand(KVZP_OPR_NID_ES_SEP, 0x10000 | KVZP_NID_SEP_DASH)  // the low 16 bits count
      .Operand(KVZP_OPR_NID_ES_FORMAT, 3)
      .Operand(KVZP_OPR_NID_UK_FLAGS, 2)
      .Operand(KVZP_OPR_NID_US_SEP, 16)
      .Operand(4106, 77);
  ASSERT_EQ(inst.Start(), 0);
  // Spain's work buffer starts at 32 bytes. The unselected US block holds no buffer.
  auto* control = static_cast<kvzp::nid::NidControlBlock*>(inst.Block().pProviderBlock);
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
  // A zeroed rowset has no rows list and a count of 0, so it fails with 4358.
  DP_ROWSET_DEF empty{};
  EXPECT_EQ(inst.Run(&empty), 4358);
  EXPECT_EQ(LastToken(inst, KVZP_TOKID_ROWS_LIST), u"NULL");
  EXPECT_EQ(LastToken(inst, KVZP_TOKID_ROW_COUNT), u"0");

  RowSet rows;
  rows.Add({Cell::VarcharSz("1234567L")});
  DP_ROWSET_DEF* set = rows.Get();
  // A list with a count of 0 fails the same way, but the token says the list is present.
  set->rowCount = 0;
  EXPECT_EQ(inst.Run(set), 4358);
  EXPECT_EQ(LastToken(inst, KVZP_TOKID_ROWS_LIST), u"NOT NULL");
  set->rowCount = 1;

  // Column 1 lies beyond the row's single defined field, which gives 4363.
  inst.Block().source.columnIndex = 1;
  EXPECT_EQ(inst.Run(set), 4363);
  EXPECT_EQ(LastToken(inst, KVZP_TOKID_COLINDEX), u"1");
  EXPECT_EQ(LastToken(inst, KVZP_TOKID_ROWDEFINE_COUNT), u"1");
  inst.Block().source.columnIndex = 0;

  // Method 5125 is refused with 4357 before any row is read.
  EXPECT_EQ(inst.Run(set, 5125), 4357);
  EXPECT_EQ(LastToken(inst, KVZP_TOKID_METHOD), u"5125");
  EXPECT_FALSE(rows.Processed(0));
  EXPECT_EQ(rows.At(0, 0).dstBytesWritten, 0);
}

TEST(NidService, TerminateLeavesNothingBehind) {
  Instance inst;
  ASSERT_EQ(inst.Start(), 0);
  // A second Terminate also returns 0. A Service call after it returns 4355 and processes nothing.
  EXPECT_EQ(inst.Stop(), 0);
  EXPECT_EQ(inst.Block().pProviderBlock, nullptr);
  EXPECT_EQ(inst.Stop(), 0);
  RowSet rows;
  rows.Add({Cell::VarcharSz("1234567L")});
  EXPECT_EQ(inst.Run(rows.Get()), 4355);
  EXPECT_FALSE(rows.Processed(0));
}

TEST(NidService, ASwitchChangedAfterInitStopsAtTheRow) {
  Instance inst;
  ASSERT_EQ(inst.Start(), 0);
  RowSet rows;
  // Row 1 is empty, and rows 2 and 3 hold a valid number.
  rows.Add({Cell::VarcharSz("")}).Add({Cell::VarcharSz("1234567L")}).Add({Cell::VarcharSz("1234567L")});
  std::u16string gb = u"GB";
  inst.Block().switchPart.pWCText = &gb[0];
  // The switch text is read again during Service. GB is unknown, so the call stops at row 1 with
  // 4409 and row 3 is never processed.
  EXPECT_EQ(inst.Run(rows.Get()), 4409);
  EXPECT_EQ(inst.Codes(), (std::vector<int32_t>{4409}));
  EXPECT_EQ(inst.Errors()[0].row, 1);
  EXPECT_FALSE(rows.Processed(2));

  // A country that did not start passes its rows over, and says so.
  inst.ClearErrors();
  std::u16string fr = u"FR";
  inst.Block().switchPart.pWCText = &fr[0];
  RowSet more;
  more.Add({Cell::VarcharSz("1234567L")});
  // FR is known but was not started under this instance. Its row gets 4364, a row error and
  // nothing written, and it is marked processed.
  EXPECT_EQ(inst.Run(more.Get()), -2);
  EXPECT_EQ(inst.Codes(), (std::vector<int32_t>{4364}));
  EXPECT_EQ(LastToken(inst, KVZP_TOKID_COUNTRY), u"France");
  EXPECT_TRUE(more.Processed(0));
  EXPECT_TRUE(more.HasError(0));
  EXPECT_EQ(more.At(0, 0).dstBytesWritten, 0);
}

// ---- Service: cells ----

TEST(NidCells, StatusAndFlagTable) {
  struct Case {
    const char* name;
    uint8_t copyToDest;
    int32_t status;
    bool rowError;
    bool dstNull;
    std::string dst;  // what the destination holds afterwards
  } cases[] = {
      {"null", 1, 4408, false, true, ""},          {"null", 0, 4408, false, false, ""},
      {"empty", 1, 74, false, false, std::string(1, '\0')}, {"blank", 1, 4403, false, false, std::string("   \0", 4)},
      {"no destination", 1, 4402, true, false, ""}, {"valid", 1, 0, false, false, "2044628C"},
  };
  // A null source gives 4408 with no row error, and the destination's null flag is set only when
  // copying. Empty text gives 74 and writes only the terminator. Blanks give 4403. A missing
  // destination gives 4402 with a row error.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.copyToDest ? " copy" : " in place"));
    Instance inst;
    inst.Block().bCopyToDest = c.copyToDest;
    ASSERT_EQ(inst.Start(), 0);
    RowSet rows;
    const std::string name = c.name;
    rows.Add({name == "null"    ? Cell::Null(KVZP_DT_VARCHAR_SZ)
              : name == "blank" ? Cell::VarcharSz("   ")
              : name == "empty" ? Cell::VarcharSz("")
                                : Cell::VarcharSz("1234567L")});
    DP_ROWSET_DEF* set = rows.Get();
    DP_FIELD_DATA_DEF& cell = rows.At(0, 0);
    if (name == "no destination") cell.pDstBuf = nullptr;
    // METHOD_DEFAULT leaves the block's method in force.
    EXPECT_EQ(inst.Run(set, KVZP_METHOD_DEFAULT), c.status == 0 ? 0 : -2);
    EXPECT_EQ(cell.status, c.status);
    EXPECT_EQ(rows.HasError(0), c.rowError);
    EXPECT_TRUE(rows.Processed(0));
    EXPECT_EQ(rows.DstNull(0, 0), c.dstNull);
    if (cell.pDstBuf != nullptr) {
      EXPECT_EQ(rows.Bytes(0, 0), c.dst);
    }
    if (c.status != 0) {
      std::vector<ErrorRecord> e = inst.Errors();
      ASSERT_EQ(e.size(), 1u);
      EXPECT_EQ(e[0].code, c.status);
      // Entries count rows from 1.
      EXPECT_EQ(e[0].row, 1);
    }
  }
}

TEST(NidCells, NullSourceIsNoErrorWhenGenerating) {
  Instance inst;
  inst.Block().method = KVZP_METHOD_RANDOM;
  ASSERT_EQ(inst.Start(), 0);
  RowSet rows;
  rows.Add({Cell::Null(KVZP_DT_VARCHAR_SZ)});
  DP_ROWSET_DEF* set = rows.Get();
  rows.At(0, 0).pSrcBuf = nullptr;
  // With the random method, a null source pointer is no error, and a number of 8 or 9 bytes is
  // written.
  EXPECT_EQ(inst.Run(set, KVZP_METHOD_DEFAULT), 0);
  EXPECT_EQ(rows.Status(0, 0), 0);
  const int32_t written = rows.At(0, 0).dstBytesWritten;
  EXPECT_TRUE(written == 8 || written == 9) << written;
  EXPECT_TRUE(inst.Codes().empty());
}

TEST(NidCells, KeepTheSourceRuleAcrossCopyToDestination) {
  struct Case {
    int16_t flags;
    uint8_t copyToDest;
    bool rowError;
    bool copied;  // the source in the destination; else the destination untouched
  } cases[] = {
      {KVZP_FLAG_IGNORE_INVALID, 1, false, true},
      {KVZP_FLAG_IGNORE_INVALID, 0, false, false},
      {0, 1, true, false},
      {0, 0, true, false},
  };
  // "12345678Z" is refused with 4406 in every case, and the source is never altered. With the
  // ignore flag the row error is cleared, but the source is copied only when copying to a
  // destination. Without the flag the row fails and the destination stays empty.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.flags) + " " + std::to_string(c.copyToDest));
    Instance inst;
    inst.Block().flags = c.flags;
    inst.Block().bCopyToDest = c.copyToDest;
    ASSERT_EQ(inst.Start(), 0);
    RowSet rows;
    rows.Add({Cell::VarcharSz("12345678Z")});
    EXPECT_EQ(inst.Run(rows.Get()), -2);
    EXPECT_EQ(rows.Status(0, 0), 4406);
    EXPECT_EQ(rows.HasError(0), c.rowError);
    EXPECT_EQ(std::string(static_cast<char*>(rows.At(0, 0).pSrcBuf)), "12345678Z");
    if (c.copied) {
      EXPECT_EQ(rows.Bytes(0, 0), std::string("12345678Z\0", 10));
    } else {
      EXPECT_EQ(rows.At(0, 0).dstBytesWritten, 0);
      EXPECT_EQ(static_cast<char*>(rows.At(0, 0).pDstBuf)[0], '\0');
    }
  }
  // A failure that is no invalid value is never covered by the source.
  Instance inst;
  inst.Block().flags = KVZP_FLAG_IGNORE_INVALID;
  ASSERT_EQ(inst.Start(), 0);
  RowSet rows;
  // A 5-byte destination is too small for the masked value, which gives 1609. The ignore flag does
  // not clear that row error.
  rows.Add({Cell::VarcharSz("1234567L").Dst(5)});
  EXPECT_EQ(inst.Run(rows.Get()), -2);
  EXPECT_EQ(rows.Status(0, 0), 1609);
  EXPECT_TRUE(rows.HasError(0));
  EXPECT_EQ(inst.Codes(), (std::vector<int32_t>{1609}));
  EXPECT_EQ(LastToken(inst, KVZP_TOKID_COUNTRY), u"Spain");
}

// A kept value is copied whole in its form, or, too long for its
// destination, fails its cell as a masked value does: never a cut copy.
TEST(NidCells, AKeptCopyIsWholeOrFails) {
  struct Case {
    Cell cell;
    int32_t srcBytes;  // -1: as built
    int32_t status;
    std::string written;  // the destination's bytes counted as written
  } cases[] = {
      {Cell::VarcharSz("12345678Z").Dst(5), 0, 1609, ""},  // its length settled from the text
      {Cell::VarcharSz("12345678Z").Dst(9), -1, 1609, ""},  // no room for the terminator
      {Cell::VarcharSz("12345678Z").Dst(10), -1, 4406, std::string("12345678Z\0", 10)},
      {Cell::VarcharSz("12345678Z").Dst(12), 9, 4406, std::string("12345678Z\0", 10)},  // given without it
      {Cell::WVarcharSz(u"12345678Z").Dst(8), -1, 1609, ""},
      {Cell::WVarcharSz(u"12345678Z").Dst(19), -1, 1609, ""},
      {Cell::WVarcharSz(u"12345678Z").Dst(20), -1, 4406, Cell::WVarcharSz(u"12345678Z").src},
      {Cell::Varchar("12345678Z").Dst(6), -1, 1609, ""},
      {Cell::Varchar("12345678Z").Dst(10), -1, 1609, ""},
      {Cell::Varchar("12345678Z").Dst(11), -1, 4406, Cell::Varchar("12345678Z").src},
      {Cell::Char("12345678Z").Dst(8), -1, 1609, ""},
      {Cell::Char("12345678Z").Dst(9), -1, 4406, "12345678Z"},
  };
  // A kept copy needs room for the whole source plus its terminator. A wide string needs 20 bytes
  // for 9 units plus one. A CHAR cell needs exactly 9 with no terminator. One byte less gives
  // 1609.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cell.dataType) + " in " + std::to_string(c.cell.dstBytes) + " bytes");
    Instance inst(c.cell.dataType);
    inst.Block().flags = KVZP_FLAG_IGNORE_INVALID;
    ASSERT_EQ(inst.Start(), 0);
    RowSet rows;
    rows.Add({c.cell});
    DP_ROWSET_DEF* set = rows.Get();
    // srcBytes of 0 makes the length come from the text. A length of 9 leaves the terminator out,
    // yet the copy still writes it.
    if (c.srcBytes >= 0) rows.At(0, 0).srcBytes = c.srcBytes;
    EXPECT_EQ(inst.Run(set), -2);
    EXPECT_EQ(rows.Status(0, 0), c.status);
    EXPECT_EQ(rows.HasError(0), c.status == 1609);
    EXPECT_EQ(rows.At(0, 0).dstBytesWritten, static_cast<int32_t>(c.written.size()));
    EXPECT_EQ(rows.Bytes(0, 0), c.written);
    if (c.status == 1609) {
      // On failure the destination stays all zero bytes, so no partial copy is left.
      EXPECT_EQ(std::string(static_cast<size_t>(c.cell.dstBytes), '\0'),
                std::string(static_cast<char*>(rows.At(0, 0).pDstBuf), static_cast<size_t>(c.cell.dstBytes)));
      EXPECT_EQ(LastToken(inst, KVZP_TOKID_COUNTRY), u"Spain");
    }
  }
}

TEST(NidCells, EveryTextTypeRoundTrips) {
  struct Case {
    Cell cell;
    std::string expected;
  } cases[] = {
      {Cell::Char("1234567L  "), "2044628C"},
      {Cell::Varchar("1234567L"), "2044628C"},
      {Cell::VarcharSz("1234567L"), "2044628C"},
      {Cell::WChar(u"X1234567L "), "X2044628C"},
      {Cell::WVarchar(u"X-1234567-L"), "X-2044628-C"},
      {Cell::WVarcharSz(u"1234567 L"), "2044628 C"},
  };
  // Each text type masks "1234567L" to "2044628C". Trailing CHAR padding is dropped, and any
  // prefix letter and separators keep their places.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell.dataType);
    Instance inst(c.cell.dataType);
    ASSERT_EQ(inst.Start(), 0);
    RowSet rows;
    rows.Add({c.cell});
    EXPECT_EQ(inst.Run(rows.Get()), 0);
    EXPECT_EQ(rows.Text(0, 0), c.expected);
  }
}

TEST(NidCells, InPlaceMaskingOverwritesTheSource) {
  Instance inst;
  inst.Block().bCopyToDest = 0;
  ASSERT_EQ(inst.Start(), 0);
  RowSet rows;
  rows.Add({Cell::VarcharSz("X-1234567-L")});
  DP_ROWSET_DEF* set = rows.Get();
  // A source length of 0 makes the length come from the text. The result replaces the source, and
  // the destination keeps its first byte zero.
  rows.At(0, 0).srcBytes = 0;
  EXPECT_EQ(inst.Run(set), 0);
  EXPECT_EQ(std::string(static_cast<char*>(rows.At(0, 0).pSrcBuf)), "X-2044628-C");
  EXPECT_EQ(static_cast<char*>(rows.At(0, 0).pDstBuf)[0], '\0');
}

TEST(NidCells, AResultThatDoesNotFitInPlaceLeavesTheSourceWhole) {
  Instance inst(KVZP_DT_CHAR);
  // The DASH separator adds a character. An 8-byte CHAR source cannot hold "2044628-C" and keeps
  // its text with 1609. The 9-byte source with trailing padding takes the result.
  inst.Operand(KVZP_OPR_NID_ES_SEP, KVZP_NID_SEP_DASH);
  inst.Block().bCopyToDest = 0;
  ASSERT_EQ(inst.Start(), 0);
  RowSet rows;
  rows.Add({Cell::Char("1234567L")}).Add({Cell::Char("1234567L ")});
  EXPECT_EQ(inst.Run(rows.Get()), -2);
  EXPECT_EQ(rows.Status(0, 0), 1609);
  EXPECT_TRUE(rows.HasError(0));
  EXPECT_EQ(std::string(static_cast<char*>(rows.At(0, 0).pSrcBuf), 8), "1234567L");
  EXPECT_EQ(rows.Status(1, 0), 0);
  EXPECT_EQ(std::string(static_cast<char*>(rows.At(1, 0).pSrcBuf), 9), "2044628-C");
}

TEST(NidCells, LongValuesGrowTheWorkBuffer) {
  Instance inst(KVZP_DT_CHAR);
  ASSERT_EQ(inst.Start(), 0);
  RowSet rows;
  rows.Add({Cell::Char("1234567L" + std::string(300, ' '))})
      .Add({Cell::Char(std::string(5000, '7'))})
      .Add({Cell::Char(" X1234567L ")});
  // Trailing padding of 300 bytes is trimmed and masks normally. 5000 digits fail on length with
  // the whole value in the entry, and the work buffer grows from 32 to 10002 bytes, which is 2 ×
  // 5000 + 2.
  EXPECT_EQ(inst.Run(rows.Get()), -2);
  EXPECT_EQ(rows.Text(0, 0), "2044628C");
  EXPECT_EQ(rows.Status(1, 0), 4405);
  EXPECT_EQ(LastToken(inst, KVZP_TOKID_SRCLEN), u"5000");
  EXPECT_EQ(LastToken(inst, KVZP_TOKID_SRCDATA).size(), 5000u);
  EXPECT_EQ(rows.Text(2, 0), "X2044628C");
  auto* control = static_cast<kvzp::nid::NidControlBlock*>(inst.Block().pProviderBlock);
  EXPECT_EQ(control->spain.workBufferBytes, 10002);
}

TEST(NidCells, ErrorLimitStopsTakingUpRows) {
  Instance inst;
  // After 3 errors the walk stops: the fourth row is not taken up and currentRow stays at index 2.
  inst.Block().errorLimit = 3;
  ASSERT_EQ(inst.Start(), 0);
  RowSet rows;
  for (int i = 0; i < 4; ++i) rows.Add({Cell::VarcharSz("bad")});
  DP_ROWSET_DEF* set = rows.Get();
  EXPECT_EQ(inst.Run(set), -2);
  EXPECT_EQ(inst.Codes(), (std::vector<int32_t>{4405, 4405, 4405}));
  EXPECT_TRUE(rows.Processed(2));
  EXPECT_FALSE(rows.Processed(3));
  EXPECT_EQ(set->currentRow, 2);
}

TEST(NidCells, ProcessedRowsAreSkippedAndDoNotCount) {
  Instance inst;
  ASSERT_EQ(inst.Start(), 0);
  RowSet rows;
  rows.Add({Cell::VarcharSz("bad")}).Add({Cell::VarcharSz("1234567L")}).Add({Cell::VarcharSz("bad")});
  DP_ROWSET_DEF* set = rows.Get();
  // Rows already processed are passed over. They get no status, no write and no entry, and they do
  // not stop currentRow from reaching the last index.
  set->pRowDefine[0].bProcessed = 1;
  set->pRowDefine[2].bProcessed = 1;
  EXPECT_EQ(inst.Run(set), 0);
  EXPECT_EQ(rows.Status(0, 0), 0);
  EXPECT_EQ(rows.At(0, 0).dstBytesWritten, 0);
  EXPECT_EQ(rows.Text(1, 0), "2044628C");
  EXPECT_TRUE(inst.Codes().empty());
  EXPECT_EQ(set->currentRow, 2);
}

TEST(NidCells, TheCellWalkStopsAtEachRowsFieldCount) {
  Instance inst;
  inst.Block().source.columnIndex = 1;
  ASSERT_EQ(inst.Start(), 0);
  // Row 2 declares one cell, a single linked node: the source column lies
  // beyond it.
  RowSet rows;
  // The first row is masked in column 1. The second row's single cell leaves column 1 missing,
  // which gives 4356 for row 2. This holds in both the linked and the array layout.
  rows.Add({Cell::VarcharSz("?"), Cell::VarcharSz("1234567L")}).Add({Cell::VarcharSz("X1234567L")});
  for (bool array : {false, true}) {
    SCOPED_TRACE(array);
    inst.ClearErrors();
    DP_ROWSET_DEF* set = rows.Get(array);
    EXPECT_EQ(inst.Run(set), -2);
    EXPECT_EQ(rows.Text(0, 1), "2044628C");
    EXPECT_TRUE(rows.HasError(1));
    EXPECT_TRUE(rows.Processed(1));
    std::vector<ErrorRecord> e = inst.Errors();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].code, 4356);
    EXPECT_EQ(e[0].row, 2);
    EXPECT_EQ(e[0].Token(KVZP_TOKID_COLINDEX), u"1");
  }
}

}  // namespace
