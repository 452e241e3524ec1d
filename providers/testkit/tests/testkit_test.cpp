// The test kit itself: cell encodings, chain forms, blocks, spec runs.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

#include "kvzp_hostkit.h"
#include "kvzp_provider.h"
#include "kvzp_testkit.h"
#include "kvzp_value_messages.h"

using namespace kvzp_test;

namespace {

// Each case gives the source byte count and its text. Varchar "xyz" is a 2-byte length plus 3
// bytes, 5 in all; WVarchar "w" plus an emoji is a 2-byte length plus 3 UTF-16 units (a surrogate
// pair), 8 in all. WVarcharSz "sz" is 2 units plus a terminator unit, 6 bytes. DecPkd "-123.45"
// packs 5 digits and a sign into 6 nibbles, 3 bytes, and its text loses the point. OraVarnum reads
// back as hex.
TEST(TestKitCells, EveryDataTypeReadsBackAsItsText) {
  KVZPTS ts{2024, 2, 29, 23, 59, 58, 0};
  struct Case {
    Cell cell;
    std::string text;
    int32_t bytes;
  } cases[] = {
      {Cell::Char("ab c"), "ab c", 4},
      {Cell::Varchar("xyz"), "xyz", 5},
      {Cell::VarcharSz("q"), "q", 2},
      {Cell::WChar(u"\u00E9t\u00E9"), "\xC3\xA9t\xC3\xA9", 6},
      {Cell::WVarchar(u"w\U0001F600"), "w\xF0\x9F\x98\x80", 8},
      {Cell::WVarcharSz(u"sz"), "sz", 6},
      {Cell::LongLong(-9000000000LL), "-9000000000", 8},
      {Cell::ULongLong(18446744073709551615ULL), "18446744073709551615", 8},
      {Cell::Int(-7), "-7", 4},
      {Cell::UInt(4294967295u), "4294967295", 4},
      {Cell::DecPkd("-123.45"), "-12345", 3},
      {Cell::DecPkd("1234"), "1234", 3},
      {Cell::Date(1999, 12, 31), "1999-12-31", 6},
      {Cell::Time(7, 8, 9), "07:08:09", 6},
      {Cell::Timestamp(ts), "2024-02-29 23:59:58", 16},
      {Cell::DatetimeSz("2020-01-01"), "2020-01-01", 11},
      {Cell::DatetimeWSz(u"01.02.2003"), "01.02.2003", 22},
      {Cell::Double(2.5), "2.5", 8},
      {Cell::Float(-0.25f), "-0.25", 4},
      {Cell::SmallInt(-32768), "-32768", 2},
      {Cell::USmallInt(65535), "65535", 2},
      {Cell::TinyInt(-128), "-128", 1},
      {Cell::UTinyInt(255), "255", 1},
      {Cell::DatetimeChar("12:00"), "12:00", 5},
      {Cell::DatetimeVarchar("12:01"), "12:01", 7},
      {Cell::DatetimeWChar(u"12:02"), "12:02", 10},
      {Cell::DatetimeWVarchar(u"12:03"), "12:03", 12},
      {Cell::OraVarnum(std::string("\x02\xc1\x02", 3)), "02c102", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Checks the encoding size, then the text from the bytes, then that the text rebuilds the
    // bytes.
    EXPECT_EQ(c.bytes, static_cast<int32_t>(c.cell.src.size()));
    EXPECT_EQ(c.text, ValueText(c.cell.dataType, c.cell.src.data(), static_cast<int32_t>(c.cell.src.size())));
    Cell again = Cell::FromText(c.cell.dataType, c.text);
    if (c.cell.dataType != KVZP_DT_DECIMAL_PKD && c.cell.dataType != KVZP_DT_ORA_VARNUM) {
      EXPECT_EQ(c.cell.src, again.src) << "text form builds the same bytes";
    }
  }
}

// Runs once in linked form, where rows and cells chain through pNext, and once in array form,
// where they sit side by side and pNext is null. Row two holds a null CHAR and an Int source with
// a 4-byte destination.
TEST(TestKitRows, LinkedAndArrayFormsCarryTheSameCells) {
  for (bool array : {false, true}) {
    RowSet rows;
    rows.Add({Cell::Char("a"), Cell::Int(1)}).Add({Cell::Null(KVZP_DT_CHAR), Cell::Int(2).Dst(4)});
    DP_ROWSET_DEF* set = rows.Get(array);
    EXPECT_EQ(0, memcmp(set->hdr.eyeCatcher, "RWST", 4));
    ASSERT_EQ(2, set->rowCount);
    DP_ROW_DEF* second = array ? set->pRowDefine + 1 : set->pRowDefine->pNext;
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(array, set->pRowDefine->pNext == nullptr);
    DP_FIELD_DATA_DEF* cell = second->pFields;
    EXPECT_EQ(1, cell->bSrcNull);
    DP_FIELD_DATA_DEF* next = array ? cell + 1 : cell->pNext;
    EXPECT_EQ(4, next->dstBufBytes);
    EXPECT_EQ(2, *static_cast<int32_t*>(next->pSrcBuf));
    // A provider writes a destination; the kit reads it by the cell's type.
    memcpy(next->pDstBuf, "\x05\x00\x00\x00", 4);
    next->dstBytesWritten = 4;
    EXPECT_EQ("5", rows.Text(1, 1));
    EXPECT_EQ("2", rows.Text(1, 1, false)) << "the source buffer when masking in place";
  }
}

// The service operands map onto the block: trace flags to traceMask, the control word to
// errorLimit, and source column index 1 to the second field, "B", counting from zero. Only the
// packed decimal field is checked for a convert block.
TEST(TestKitBlocks, BlkiFollowsTheServiceDefinition) {
  Svci svc;
  svc.Int(KVZP_OPR_TRACE_FLAGS, 7).Int(KVZP_OPR_CTRL_WORD, 3).Int(KVZP_OPR_SOURCE_COLINDEX, 1)
      .W(KVZP_OPR_SWITCH_LITERAL, u"US")
      .Field(Column(u"A", KVZP_DT_CHAR, 10))
      .Field(Column(u"B", KVZP_DT_DECIMAL_PKD, 0, 9, 2));
  Blki blk(svc);
  EXPECT_EQ(7, blk.block.traceMask);
  EXPECT_EQ(3, blk.block.errorLimit);
  EXPECT_EQ(1, blk.block.source.columnIndex);
  ASSERT_NE(nullptr, blk.block.source.pField);
  EXPECT_EQ(KVZP_DT_DECIMAL_PKD, blk.block.source.pField->dataType);
  EXPECT_EQ(u"B", std::u16string(blk.block.source.pField->pWCName));
  EXPECT_NE(nullptr, blk.block.pFields->pNext->pConvertBlock);
  // Get(true) builds the array form. "US" is 2 UTF-16 units plus a terminator, 6 bytes.
  SVCI* s = svc.Get(true);
  EXPECT_EQ(nullptr, s->pOperands->pNext) << "array form";
  EXPECT_EQ(4, s->operandCount);
  EXPECT_EQ(u"US", std::u16string(s->pOperands[3].pWC));
  EXPECT_EQ(6, s->pOperands[3].wcBytes);
}

// Each fake exit variant exports init; only "noentry" leaves out get_key.
TEST(TestKitExits, FakeKeyExitsAreBuilt) {
  for (const char* v : {"key", "nokey", "fail", "noentry"}) {
    SCOPED_TRACE(v);
    void* h = dlopen((HashExitDir(v) + "/ujxhashexit.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, h);
    EXPECT_NE(nullptr, dlsym(h, "init"));
    EXPECT_EQ(std::string(v) != "noentry", dlsym(h, "get_key") != nullptr);
    dlclose(h);
  }
}

TEST(TestKitSpecRunner, FromTextToMaskedRowsThroughTheFramework) {
  // The test plug-in of the framework tests stands in for a provider.
  SpecRunner run(KVZP_TEST_PLUGIN_DIR);
  ASSERT_EQ(0, run.StartRc());
  // One VARCHAR field and two text rows; the code and fields come back from the generator.
  SpecResult r = run.Run(u"PROVIDER=CCN, FLDDEF1=(NAME=CARD, DT=VARCHAR, LEN=20)", {{"abc"}, {"xy"}});
  ASSERT_TRUE(r.Ok()) << r.parseRc << "/" << r.generateRc << "/" << r.initRc << "/" << r.serviceRc;
  EXPECT_EQ("CCN", r.code);
  ASSERT_EQ(1u, r.fields.size());
  EXPECT_EQ(KVZP_DT_VARCHAR, r.fields[0].dataType);
  EXPECT_EQ(u"CARD", r.fields[0].name);
  EXPECT_EQ(0, r.termRc);
  ASSERT_EQ(2u, r.rows.size());
  // The plug-in copies the bytes upper-cased (prefix included) for any type.
  EXPECT_EQ("ABC", r.rows[0][0]);
  EXPECT_EQ("XY", r.rows[1][0]);

  // A spec without a field definition fails in the parser, which reports its error codes.
  SpecResult bad = run.Run(u"PROVIDER=CCN", {{"a"}});
  EXPECT_NE(0, bad.parseRc);
  EXPECT_FALSE(bad.parserErrors.empty());
}

// Every catalogue message that names a value of the data, formatted through
// the host kit as kvzp_mask formats it: "<value>" in its place unless the
// values are asked for.
TEST(TestKitErrors, EveryMessageWithAValueTokenHidesTheValue) {
  BenchFramework framework;
  ASSERT_TRUE(framework.Started());
  int checked = 0;
  for (int32_t i = 0; i < kvzpCatalogueCount; ++i) {
    const KVZP_CATALOGUE_RECORD& r = kvzpCatalogueRecords[i];
    if (r.returnCode >= 7039 && r.returnCode <= 7188) continue;  // the parser's and generator's lists
    kvzp_test::ValueMessageEntry built;
    // Records that Build refuses are skipped; more than 20 must still be checked.
    if (!built.Build(r, u"S3CR3T-666123456")) continue;
    // With a replacement text the digits of the value must vanish and "<value>" must appear in
    // their place. Without one they must be shown, and the built entry must keep its texts after
    // formatting.
    kvzp_host::ErrorRecord hidden = kvzp_host::DescribeError(built.Get(), Provider_GetFormattedErrorMsg, u"<value>");
    ASSERT_EQ(0, hidden.formatRc) << r.returnCode;
    EXPECT_EQ(std::string::npos, hidden.text.find("666123456")) << r.returnCode << ": " << hidden.text;
    EXPECT_NE(std::string::npos, hidden.text.find("<value>")) << r.returnCode << ": " << hidden.text;
    EXPECT_TRUE(built.KeepsItsTexts()) << r.returnCode;
    kvzp_host::ErrorRecord shown = kvzp_host::DescribeError(built.Get(), Provider_GetFormattedErrorMsg);
    EXPECT_NE(std::string::npos, shown.text.find("666123456")) << r.returnCode << ": " << shown.text;
    ++checked;
  }
  EXPECT_GT(checked, 20);
}

}  // namespace
