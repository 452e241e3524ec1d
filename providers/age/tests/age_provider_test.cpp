// The age provider library through its entry points, bound as the
// framework binds it.
#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "dt_helpers.h"
#include "kvzp_errentry.h"
#include "kvzp_testkit.h"
#include "kvzp_tokens.h"

namespace {

using dt_test::Ts;

using kvzp_test::Blki;
using kvzp_test::Cell;
using kvzp_test::Column;
using kvzp_test::ErrorCodes;
using kvzp_test::ErrorRecord;
using kvzp_test::ProviderLib;
using kvzp_test::ReadErrors;
using kvzp_test::RowSet;
using kvzp_test::Svci;
using kvzp_test::TraceCapture;
using kvzp_test::ValueText;

// The shared library that ProviderLib opens for each fixture; SetUp ends the test when it did not
// load.
const char kLibrary[] = "KVZAGEPrvLib.9.1.so";
// Source format for the matrix and GetInfo cases; it reads texts such as "2024-01-31 23:59:58".
const char16_t kIsoFormat[] = u"%YYYY-%MM-%DD %HH24:%MI:%SS";

// A source cell of the type holding the text (text types) or the record.
Cell SourceCell(int16_t type, const std::string& text, const KVZPTS& ts) {
  // Only the wide text types use this copy. The record types ignore the text and build their cell
  // from ts.
  const std::u16string wide = kvzp_test::U16(text);
  switch (type) {
    // A date record keeps only year, month and day, so the time of ts is dropped here. That is why
    // the matrix expects midnight for a date-only source.
    case KVZP_DT_ODBC_DATE: return Cell::Date(ts.year, ts.month, ts.day);
    case KVZP_DT_ODBC_TIMESTAMP: return Cell::Timestamp(ts);
    case KVZP_DT_DATETIME_SZ: return Cell::DatetimeSz(text);
    case KVZP_DT_DATETIME_WSZ: return Cell::DatetimeWSz(wide);
    case KVZP_DT_DATETIME_CHAR: return Cell::DatetimeChar(text);
    case KVZP_DT_DATETIME_VARCHAR: return Cell::DatetimeVarchar(text);
    case KVZP_DT_DATETIME_WCHAR: return Cell::DatetimeWChar(wide);
    // WVARCHAR falls into this branch, and so does any other type number passed in.
    default: return Cell::DatetimeWVarchar(wide);
  }
}

// Empties an instance's error list.
void ClearErrors(BLKI* blk) {
  // A fresh zero-filled block replaces the freed one, so the next ReadErrors or ErrorCodes sees
  // only errors raised after this call.
  FreeErrorMessageBlock(blk->pErrors);
  blk->pErrors = static_cast<ErrorMessageBlock*>(calloc(1, sizeof(ErrorMessageBlock)));
}

// One provider instance on kit blocks.
class AgeTest : public ::testing::Test {
 protected:
  // gtest builds one fixture object per test, so each test gets its own ProviderLib.
  ProviderLib lib{kLibrary};

  // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a library
  // that is not loaded.
  void SetUp() override { ASSERT_TRUE(lib.Loaded()) << lib.LoadError(); }

  // Keeps together the operand list, the block built from it and Init's result for one provider
  // instance.
  struct Instance {
    Svci svc;
    // Held by pointer so it can be built only after svc holds every operand and the column, which
    // Start needs.
    std::unique_ptr<Blki> blk;
    // Stays -1 until Start stores Init's return code.
    int initRc = -1;
    BLKI* Get() { return blk->Get(); }
  };

  // An instance of one column of the type, with the operands given.
  std::unique_ptr<Instance> Start(int16_t type, const std::vector<std::pair<uint16_t, int32_t>>& ints,
                                  const std::vector<std::pair<uint16_t, std::u16string>>& texts = {},
                                  int32_t length = 40) {
    auto in = std::make_unique<Instance>();
    // Integer operands, then text operands, then the one column are added before Blki is built
    // from svc. A later addition would come too late for that block.
    for (const auto& [id, v] : ints) in->svc.Int(id, v);
    for (const auto& [id, t] : texts) in->svc.W(id, t);
    in->svc.Field(Column(u"BIRTH", type, length));
    in->blk = std::make_unique<Blki>(in->svc);
    // Init's return code is stored and not asserted, so tests can check refused initialisations
    // and the error records they leave.
    in->initRc = lib.Init(in->Get(), in->svc.Get());
    return in;
  }
};

TEST_F(AgeTest, DetailsAndErrorMsg) {
  ASSERT_NE(lib.GetDetails, nullptr);
  ASSERT_NE(lib.GetErrorMsg, nullptr);
  // Prefilled with 'x', so a string ending exactly at the expected text shows that the provider
  // wrote its own terminator.
  std::vector<char16_t> name(51, u'x'), desc(257, u'x');
  PRVI p{};
  p.pName = name.data();
  p.pDescription = desc.data();
  // The sizes are in bytes, two per char16_t: 51 × 2 = 102 and 257 × 2 = 514.
  p.nameBufBytes = static_cast<int32_t>(name.size() * 2);
  p.descBufBytes = static_cast<int32_t>(desc.size() * 2);
  EXPECT_EQ(lib.GetDetails(&p), 0);
  EXPECT_EQ(std::u16string(name.data()), u"Age");
  EXPECT_EQ(std::u16string(desc.data()), u"Age service provider for Aging date values");
  // With a null buffer, GetErrorMsg returns -1 here.
  EXPECT_EQ(lib.GetErrorMsg(1, 2, nullptr), -1);
}

TEST_F(AgeTest, OptionRanges) {
  struct RangeCase {
    uint16_t operand;
    int32_t value;
    int rc;
    int32_t tokenId;
  };
  // For each operand, both the last accepted value and the first refused value on each side. For
  // example, a year step takes -2500 through 1581 and refuses 1582 with 6659, while a fixed year
  // takes 1582 through 3999.
  const RangeCase cases[] = {
      {KVZP_OPR_AGE_YEAR, -2500, 0, 0},         {KVZP_OPR_AGE_YEAR, 1581, 0, 0},
      {KVZP_OPR_AGE_YEAR, -2501, 6659, KVZP_TOKID_YEAR}, {KVZP_OPR_AGE_YEAR, 1582, 6659, KVZP_TOKID_YEAR},
      {KVZP_OPR_AGE_MONTH, -30000, 0, 0},       {KVZP_OPR_AGE_MONTH, 30000, 0, 0},
      {KVZP_OPR_AGE_MONTH, 30001, 6660, KVZP_TOKID_MONTH}, {KVZP_OPR_AGE_MONTH, -30001, 6660, KVZP_TOKID_MONTH},
      {KVZP_OPR_AGE_WEEK, -30000, 0, 0},        {KVZP_OPR_AGE_WEEK, 30000, 0, 0},
      {KVZP_OPR_AGE_WEEK, -30001, 6662, KVZP_TOKID_WEEK}, {KVZP_OPR_AGE_WEEK, 30001, 6662, KVZP_TOKID_WEEK},
      {KVZP_OPR_AGE_DAY, -99999, 0, 0},         {KVZP_OPR_AGE_DAY, 99999, 0, 0},
      {KVZP_OPR_AGE_DAY, 100000, 6661, KVZP_TOKID_DAY}, {KVZP_OPR_AGE_DAY, -100000, 6661, KVZP_TOKID_DAY},
      {KVZP_OPR_AGE_SPECIFIC_YEAR, 1582, 0, 0}, {KVZP_OPR_AGE_SPECIFIC_YEAR, 3999, 0, 0},
      {KVZP_OPR_AGE_SPECIFIC_YEAR, 1581, 6663, KVZP_TOKID_YEAR},
      {KVZP_OPR_AGE_SPECIFIC_YEAR, 4000, 6663, KVZP_TOKID_YEAR},
      {KVZP_OPR_AGE_PIVOT, 0, 0, 0},            {KVZP_OPR_AGE_PIVOT, 99, 0, 0},
      {KVZP_OPR_AGE_PIVOT, 100, 6664, KVZP_TOKID_CENTURY}, {KVZP_OPR_AGE_PIVOT, -1, 6664, KVZP_TOKID_CENTURY},
  };
  for (const RangeCase& c : cases) {
    // Labels any failure in this iteration with the operand id and value, e.g. "operand=-2501".
    SCOPED_TRACE(std::to_string(c.operand) + "=" + std::to_string(c.value));
    // A day step keeps the pivot case from failing with 6678.
    std::vector<std::pair<uint16_t, int32_t>> ops = {{c.operand, c.value}};
    // A pivot alone is not an ageing and is refused with 6678 (see NoEffectiveOptionIsRefused).
    // The extra day step leaves only the range check able to fail.
    if (c.operand == KVZP_OPR_AGE_PIVOT) ops.push_back({KVZP_OPR_AGE_DAY, 1});
    auto in = Start(KVZP_DT_ODBC_DATE, ops);
    EXPECT_EQ(in->initRc, c.rc);
    // An accepted instance has a provider block, and Terminate must succeed before the next case
    // builds its own.
    if (c.rc == 0) {
      EXPECT_NE(in->Get()->pProviderBlock, nullptr);
      EXPECT_EQ(lib.Terminate(in->Get()), 0);
      continue;
    }
    // A refused Init leaves no provider block behind.
    EXPECT_EQ(in->Get()->pProviderBlock, nullptr);
    std::vector<ErrorRecord> errors = ReadErrors(in->Get());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, c.rc);
    // Errors raised at Init carry row 0. Errors from the row loop count rows from 1.
    EXPECT_EQ(errors[0].row, 0);
    // The refused value comes back as text both in its token and in the message, e.g. 1582 →
    // "1582".
    EXPECT_EQ(kvzp_test::Utf8(errors[0].Token(c.tokenId)), std::to_string(c.value));
    EXPECT_NE(errors[0].text.find(std::to_string(c.value)), std::string::npos) << errors[0].text;
  }
}

TEST_F(AgeTest, NoEffectiveOptionIsRefused) {
  // Four operand sets, none of which changes a date: nothing, all four steps zero, a pivot alone,
  // and a destination type alone. Each one must fail Init with 6678.
  const std::vector<std::vector<std::pair<uint16_t, int32_t>>> refused = {
      {},
      {{KVZP_OPR_AGE_YEAR, 0}, {KVZP_OPR_AGE_MONTH, 0}, {KVZP_OPR_AGE_WEEK, 0}, {KVZP_OPR_AGE_DAY, 0}},
      {{KVZP_OPR_AGE_PIVOT, 50}},
      {{KVZP_OPR_DST_DATATYPE, KVZP_DT_ODBC_TIMESTAMP}},
  };
  for (const auto& ops : refused) {
    auto in = Start(KVZP_DT_ODBC_DATE, ops);
    EXPECT_EQ(in->initRc, 6678);
    EXPECT_EQ(ErrorCodes(in->Get()), std::vector<int32_t>{6678});
    EXPECT_EQ(in->Get()->pProviderBlock, nullptr);
  }
  // A fixed year alone is an ageing.
  auto in = Start(KVZP_DT_ODBC_DATE, {{KVZP_OPR_AGE_SPECIFIC_YEAR, 2000}});
  EXPECT_EQ(in->initRc, 0);
  EXPECT_EQ(lib.Terminate(in->Get()), 0);
}

TEST_F(AgeTest, TypesAndFormatsAtInit) {
  // A text source needs a format operand; an empty one selects the default.
  auto noFormat = Start(KVZP_DT_DATETIME_VARCHAR, {{KVZP_OPR_AGE_DAY, 1}});
  // A text source without a format operand is refused with 6679, and the error names the source
  // type.
  EXPECT_EQ(noFormat->initRc, 6679);
  std::vector<ErrorRecord> errors = ReadErrors(noFormat->Get());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].Token(KVZP_TOKID_SRC_DATATYPE), u"26");

  // An empty format selects the default "%DD/%MM/%YYYY %HH24:%MI:%SS:%FFFFFF". With no destination
  // format given, the output is written in that same layout.
  auto emptyFormat = Start(KVZP_DT_DATETIME_SZ, {{KVZP_OPR_AGE_DAY, 1}}, {{KVZP_OPR_SRC_DATE_FORMAT, u""}});
  ASSERT_EQ(emptyFormat->initRc, 0);
  RowSet rows;
  rows.Add({Cell::DatetimeSz("14/10/2016 10:30:00:000001")});
  EXPECT_EQ(lib.Service(KVZP_METHOD_DEFAULT, emptyFormat->Get(), rows.Get()), 0);
  // 14/10/2016 plus one day gives 15/10/2016. Time and the six-digit fraction pass through
  // unchanged.
  EXPECT_EQ(rows.Text(0, 0), "15/10/2016 10:30:00:000001");
  EXPECT_EQ(lib.Terminate(emptyFormat->Get()), 0);

  // Formats with an unknown code.
  auto badSource = Start(KVZP_DT_DATETIME_SZ, {{KVZP_OPR_AGE_DAY, 1}}, {{KVZP_OPR_SRC_DATE_FORMAT, u"%YYYY-%Q"}});
  // "%Q" is not a format code, so Init returns 67 and keeps neither a provider block nor parsed
  // format items.
  EXPECT_EQ(badSource->initRc, 67);
  EXPECT_EQ(badSource->Get()->pProviderBlock, nullptr);
  EXPECT_EQ(badSource->blk->Convert(0)->pFormatItems, nullptr);
  // A lone "%" at the end of the destination format is refused the same way, with 67.
  auto badDest = Start(KVZP_DT_ODBC_DATE, {{KVZP_OPR_AGE_DAY, 1}, {KVZP_OPR_DST_DATATYPE, KVZP_DT_DATETIME_SZ}},
                       {{KVZP_OPR_DST_DATE_FORMAT, u"%DD%"}});
  EXPECT_EQ(badDest->initRc, 67);

  // Types outside the supported set, as source and as destination.
  for (int16_t type : {KVZP_DT_ODBC_TIME, KVZP_DT_CHAR, KVZP_DT_INTEGER}) {
    auto in = Start(type, {{KVZP_OPR_AGE_DAY, 1}});
    EXPECT_EQ(in->initRc, 6676);
    errors = ReadErrors(in->Get());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].Token(KVZP_TOKID_SRC_DATATYPE), kvzp_test::U16(std::to_string(type)));
    EXPECT_EQ(errors[0].Token(KVZP_TOKID_COLNAME), u"BIRTH");
  }
  // A destination outside the supported set has its own code, 6677, separate from the source
  // check.
  auto badDstType = Start(KVZP_DT_ODBC_DATE, {{KVZP_OPR_AGE_DAY, 1}, {KVZP_OPR_DST_DATATYPE, KVZP_DT_ODBC_TIME}});
  EXPECT_EQ(badDstType->initRc, 6677);
  errors = ReadErrors(badDstType->Get());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].Token(KVZP_TOKID_SRC_DATATYPE), u"15");

  // A field entry without its ConvertBlock.
  Svci svc;
  // Built by hand so the field entry can lose its ConvertBlock before Init sees it. Init then
  // returns 26.
  svc.Int(KVZP_OPR_AGE_DAY, 1).Field(Column(u"BIRTH", KVZP_DT_ODBC_DATE));
  Blki blk(svc);
  blk.FieldEntry(0)->pConvertBlock = nullptr;
  EXPECT_EQ(lib.Init(blk.Get(), svc.Get()), 26);
}

// Every supported source type into every supported destination type.
TEST_F(AgeTest, TypeAndFormatMatrix) {
  // Eight types against eight types gives 64 instances. Each is built, served and terminated in
  // turn.
  const int16_t types[] = {KVZP_DT_ODBC_DATE,     KVZP_DT_ODBC_TIMESTAMP,   KVZP_DT_DATETIME_SZ,
                           KVZP_DT_DATETIME_WSZ,  KVZP_DT_DATETIME_CHAR,    KVZP_DT_DATETIME_VARCHAR,
                           KVZP_DT_DATETIME_WCHAR, KVZP_DT_DATETIME_WVARCHAR};
  const KVZPTS source = Ts(2024, 1, 31, 23, 59, 58);
  for (int16_t from : types) {
    for (int16_t to : types) {
      SCOPED_TRACE(std::to_string(from) + " -> " + std::to_string(to));
      // A month step and a day step together, so the result relies on AgeStep applying the month
      // before the day. "%MONTH" writes the full month name.
      auto in = Start(from, {{KVZP_OPR_AGE_MONTH, 1}, {KVZP_OPR_AGE_DAY, 1}, {KVZP_OPR_DST_DATATYPE, to}},
                      {{KVZP_OPR_SRC_DATE_FORMAT, kIsoFormat}, {KVZP_OPR_DST_DATE_FORMAT, u"%DD.%MONTH.%YYYY %HH24"}});
      ASSERT_EQ(in->initRc, 0);
      RowSet rows;
      rows.Add({SourceCell(from, "2024-01-31 23:59:58", source)});
      ASSERT_EQ(lib.Service(KVZP_METHOD_MASK, in->Get(), rows.Get()), 0);
      EXPECT_EQ(rows.Status(0, 0), 0);
      // 31 January + 1 month is 31 February, which counts on as 2 March (2024);
      // + 1 day is 3 March.
      const bool dateOnly = from == KVZP_DT_ODBC_DATE;
      // A date record is 6 bytes and a timestamp record 16. The same sizes bound the destinations
      // in ShortRecordDestinations.
      const DP_FIELD_DATA_DEF& cell = rows.At(0, 0);
      std::string out = ValueText(to, cell.pDstBuf, cell.dstBytesWritten);
      if (to == KVZP_DT_ODBC_DATE) {
        EXPECT_EQ(out, "2024-03-03");
        EXPECT_EQ(cell.dstBytesWritten, 6);
      } else if (to == KVZP_DT_ODBC_TIMESTAMP) {
        EXPECT_EQ(out, dateOnly ? "2024-03-03 00:00:00" : "2024-03-03 23:59:58");
        EXPECT_EQ(cell.dstBytesWritten, 16);
      } else {
        EXPECT_EQ(out, dateOnly ? "03.March.2024 00" : "03.March.2024 23");
      }
      EXPECT_EQ(lib.Terminate(in->Get()), 0);
    }
  }
}

TEST_F(AgeTest, DestinationFormatDefaultsToTheSourceFormat) {
  // The destination format is empty here, so the output follows the source format "%DD-%MMM-%YY".
  auto in = Start(KVZP_DT_DATETIME_WCHAR, {{KVZP_OPR_AGE_YEAR, -1}}, {{KVZP_OPR_SRC_DATE_FORMAT, u"%DD-%MMM-%YY"},
                                                                     {KVZP_OPR_DST_DATE_FORMAT, u""}});
  ASSERT_EQ(in->initRc, 0);
  RowSet rows;
  rows.Add({Cell::DatetimeWChar(u"29-Feb-24")});
  EXPECT_EQ(lib.Service(KVZP_METHOD_DEFAULT, in->Get(), rows.Get()), 0);
  // 29 February minus one year falls in a year without that day, so FixFebruary29 moves it to 28.
  EXPECT_EQ(rows.Text(0, 0), "28-Feb-23");
  EXPECT_EQ(lib.Terminate(in->Get()), 0);
}

TEST_F(AgeTest, OverwritesTheSourceWithoutCopyToDest) {
  auto in = Start(KVZP_DT_DATETIME_CHAR, {{KVZP_OPR_AGE_WEEK, -2}}, {{KVZP_OPR_SRC_DATE_FORMAT, u"%YYYY%MM%DD"}});
  ASSERT_EQ(in->initRc, 0);
  // With copy-to-destination off, the aged value is written back over the source cell. Text with
  // false reads that source.
  in->Get()->bCopyToDest = 0;
  RowSet rows;
  rows.Add({Cell::DatetimeChar("20240310")}).Add({Cell::Null(KVZP_DT_DATETIME_CHAR)});
  EXPECT_EQ(lib.Service(KVZP_METHOD_DEFAULT, in->Get(), rows.Get()), -2);
  // 10 March 2024 minus 14 days: 10 days back is 29 February (a leap year), and 4 more gives 25
  // February.
  EXPECT_EQ(rows.Text(0, 0, false), "20240225");
  EXPECT_EQ(rows.Status(1, 0), 6672);
  // A null source gets status 6672. Without a destination copy, no destination null flag is set.
  EXPECT_FALSE(rows.DstNull(1, 0));
  EXPECT_EQ(lib.Terminate(in->Get()), 0);
}

TEST_F(AgeTest, NullEmptyAndInvalidSources) {
  auto in = Start(KVZP_DT_DATETIME_VARCHAR, {{KVZP_OPR_AGE_YEAR, 1}}, {{KVZP_OPR_SRC_DATE_FORMAT, u"%YYYY-%MM-%DD"}});
  ASSERT_EQ(in->initRc, 0);
  RowSet rows;
  // Rows are 0-based in Status and Text, but error records count from 1. Row index 5 is reported
  // as row 6 below.
  rows.Add({Cell::Null(KVZP_DT_DATETIME_VARCHAR)})      // 1: null
      .Add({Cell::DatetimeVarchar("")})                 // 2: empty: copied through
      .Add({Cell::DatetimeVarchar("2023-02-30")})       // 3: no such day
      .Add({Cell::DatetimeVarchar("30.01.2023")})       // 4: not the format
      .Add({Cell::DatetimeVarchar("2024-02-29")})       // 5: fine
      .Add({Cell::Raw(KVZP_DT_DATETIME_VARCHAR, std::string("\x20\x00" "2024", 6))});  // 6: prefix past the value
  EXPECT_EQ(lib.Service(KVZP_METHOD_DEFAULT, in->Get(), rows.Get()), -2);

  EXPECT_EQ(rows.Status(0, 0), 6672);
  // A null source gives a null destination and an error record, but no row error flag.
  EXPECT_TRUE(rows.DstNull(0, 0));
  EXPECT_FALSE(rows.HasError(0));
  EXPECT_EQ(rows.Status(1, 0), 74);
  EXPECT_FALSE(rows.HasError(1));
  // The empty value is copied through. The two bytes written are the empty varchar, and status 74
  // is still recorded.
  EXPECT_EQ(rows.At(1, 0).dstBytesWritten, 2);
  EXPECT_EQ(rows.Status(2, 0), 55);
  EXPECT_TRUE(rows.HasError(2));
  EXPECT_NE(rows.Status(3, 0), 0);
  EXPECT_TRUE(rows.HasError(3));
  EXPECT_EQ(rows.Status(4, 0), 0);
  // 29 February 2024 plus one year is 29 February 2025, which FixFebruary29 turns into 28
  // February.
  EXPECT_EQ(rows.Text(4, 0), "2025-02-28");
  EXPECT_FALSE(rows.HasError(4));
  EXPECT_EQ(rows.Status(5, 0), 6671);
  EXPECT_TRUE(rows.HasError(5));

  std::vector<ErrorRecord> errors = ReadErrors(in->Get());
  // The five records match the five non-zero statuses. Row 5, which was aged, adds none.
  ASSERT_EQ(errors.size(), 5u);
  EXPECT_EQ(errors[0].code, 6672);
  EXPECT_EQ(errors[0].row, 1);
  EXPECT_EQ(errors[1].code, 74);
  EXPECT_EQ(errors[1].row, 2);
  EXPECT_EQ(errors[2].code, 55);
  EXPECT_EQ(errors[2].row, 3);
  // Text that parses to a date that does not exist is a source error, and the text itself comes
  // back in the timestamp token.
  EXPECT_EQ(errors[2].Token(KVZP_TOKID_SRCDST), u"Source");
  EXPECT_EQ(errors[2].Token(KVZP_TOKID_TIMESTAMP), u"2023-02-30");
  EXPECT_EQ(errors[3].row, 4);
  EXPECT_EQ(errors[4].code, 6671);
  EXPECT_EQ(errors[4].row, 6);
  EXPECT_EQ(lib.Terminate(in->Get()), 0);
}

TEST_F(AgeTest, InvalidRecordsAndAgedValues) {
  // A year step of -2000 takes 1900 below year 0. 2100 lands on year 100, which is still valid.
  auto in = Start(KVZP_DT_ODBC_DATE, {{KVZP_OPR_AGE_YEAR, -2000}});
  ASSERT_EQ(in->initRc, 0);
  auto days = Start(KVZP_DT_ODBC_TIMESTAMP, {{KVZP_OPR_AGE_DAY, -1}});
  ASSERT_EQ(days->initRc, 0);
  RowSet rows;
  rows.Add({Cell::Date(2023, 13, 1)})                             // month 13
      .Add({Cell::Date(1900, 5, 5)})                              // year -100
      .Add({Cell::Date(2100, 5, 5)})                              // year 100: fine
      .Add({Cell::Raw(KVZP_DT_ODBC_DATE, std::string("\xE8\x07", 2) + std::string(2, '\0'))});  // 4 bytes
  EXPECT_EQ(lib.Service(KVZP_METHOD_MASK, in->Get(), rows.Get()), -2);
  EXPECT_EQ(rows.Status(0, 0), 56);
  // The step result, year -100, is reported against the aged value (token "Aged"), not the source.
  EXPECT_EQ(rows.Status(1, 0), 54);
  EXPECT_EQ(rows.Status(2, 0), 0);
  EXPECT_EQ(rows.Text(2, 0), "0100-05-05");
  EXPECT_EQ(rows.Status(3, 0), 6671);
  std::vector<ErrorRecord> errors = ReadErrors(in->Get());
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[0].Token(KVZP_TOKID_SRCDST), u"Source");
  EXPECT_EQ(errors[1].Token(KVZP_TOKID_SRCDST), u"Aged");
  EXPECT_NE(errors[1].Token(KVZP_TOKID_TIMESTAMP), u"");

  RowSet first;
  // Noon on 1 January of year 1, minus one day, leaves the range of dates that can be aged, giving
  // status 54.
  first.Add({Cell::Timestamp(Ts(1, 1, 1, 12))})
      .Add({Cell::Timestamp(Ts(2020, 1, 2, 3, 4, 5, 1000000000))})  // a fraction out of range
      .Add({Cell::Timestamp(Ts(2020, 1, 2, 3, 4, 5, 999999999))});
  EXPECT_EQ(lib.Service(KVZP_METHOD_MASK, days->Get(), first.Get()), -2);
  EXPECT_EQ(first.Status(0, 0), 54);
  EXPECT_EQ(first.Status(1, 0), 6671);
  EXPECT_TRUE(first.HasError(1));
  EXPECT_EQ(first.Status(2, 0), 0);
  errors = ReadErrors(days->Get());
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].Token(KVZP_TOKID_SRCDST), u"Aged");
  EXPECT_EQ(errors[1].code, 6671);
  // Counting from 1, the fraction error belongs to the second row.
  EXPECT_EQ(errors[1].row, 2);
  EXPECT_EQ(lib.Terminate(in->Get()), 0);
  EXPECT_EQ(lib.Terminate(days->Get()), 0);
}

// A record destination that cannot hold the record is an error, and
// nothing of it is written.
TEST_F(AgeTest, ShortRecordDestinations) {
  for (int16_t type : {KVZP_DT_ODBC_DATE, KVZP_DT_ODBC_TIMESTAMP}) {
    const int32_t need = type == KVZP_DT_ODBC_DATE ? 6 : 16;
    auto in = Start(type, {{KVZP_OPR_AGE_DAY, 1}});
    ASSERT_EQ(in->initRc, 0);
    RowSet rows;
    const Cell cell = SourceCell(type, "", Ts(2020, 1, 1));
    // One cell per row: the first has a destination two bytes short of a record, the second
    // exactly the record size.
    rows.Add({Cell(cell).Dst(need - 2)}).Add({Cell(cell).Dst(need)});
    // The short buffer is filled with a marker first, so the check can prove that not one byte of
    // the record was written.
    memset(rows.At(0, 0).pDstBuf, 0x5A, static_cast<size_t>(need - 2));
    EXPECT_EQ(lib.Service(KVZP_METHOD_MASK, in->Get(), rows.Get()), -2);
    EXPECT_EQ(rows.Status(0, 0), 1609);
    EXPECT_TRUE(rows.HasError(0));
    EXPECT_EQ(rows.At(0, 0).dstBytesWritten, 0);
    EXPECT_EQ(std::string(static_cast<const char*>(rows.At(0, 0).pDstBuf), static_cast<size_t>(need - 2)),
              std::string(static_cast<size_t>(need - 2), '\x5A'));
    EXPECT_EQ(rows.Status(1, 0), 0);
    EXPECT_EQ(rows.At(1, 0).dstBytesWritten, need);
    std::vector<ErrorRecord> errors = ReadErrors(in->Get());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].Token(KVZP_TOKID_DST_DATATYPE), kvzp_test::U16(std::to_string(type)));
    EXPECT_EQ(lib.Terminate(in->Get()), 0);
  }
  // A text destination too small for the text.
  auto text = Start(KVZP_DT_DATETIME_SZ, {{KVZP_OPR_AGE_DAY, 1}}, {{KVZP_OPR_SRC_DATE_FORMAT, u"%YYYY-%MM-%DD"}});
  ASSERT_EQ(text->initRc, 0);
  RowSet rows;
  // Five bytes cannot hold "2020-01-02", so this text destination fails too.
  rows.Add({Cell::DatetimeSz("2020-01-01").Dst(5)});
  EXPECT_EQ(lib.Service(KVZP_METHOD_MASK, text->Get(), rows.Get()), -2);
  EXPECT_NE(rows.Status(0, 0), 0);
  EXPECT_TRUE(rows.HasError(0));
  EXPECT_EQ(lib.Terminate(text->Get()), 0);
}

TEST_F(AgeTest, ErrorLimitStopsTheRowLoop) {
  // A control word of 1 sets the instance's error limit to 1, so one row error ends the loop.
  auto in = Start(KVZP_DT_ODBC_DATE, {{KVZP_OPR_AGE_DAY, 1}, {KVZP_OPR_CTRL_WORD, 1}});
  ASSERT_EQ(in->initRc, 0);
  ASSERT_EQ(in->Get()->errorLimit, 1);
  RowSet rows;
  rows.Add({Cell::Date(2020, 1, 1)})
      .Add({Cell::Date(2020, 1, 2)})
      .Add({Cell::Date(2020, 2, 30)})
      .Add({Cell::Date(2020, 1, 4)})
      .Add({Cell::Date(2020, 0, 5)});
  DP_ROWSET_DEF* set = rows.Get();
  EXPECT_EQ(lib.Service(KVZP_METHOD_DEFAULT, in->Get(), set), -2);
  // The loop stops after the failing row (index 2, 30 February) and leaves currentRow there. Rows
  // 3 and 4 stay unprocessed for the next call.
  EXPECT_EQ(set->currentRow, 2);
  EXPECT_TRUE(rows.Processed(2));
  EXPECT_FALSE(rows.Processed(3));
  EXPECT_FALSE(rows.Processed(4));
  EXPECT_EQ(ErrorCodes(in->Get()), std::vector<int32_t>{55});

  // The next call goes on with the rows left.
  ClearErrors(in->Get());
  // The second call carries on from currentRow: 4 January becomes 5 January, and month 0 fails
  // with 56 as row 5.
  EXPECT_EQ(lib.Service(KVZP_METHOD_DEFAULT, in->Get(), set), -2);
  EXPECT_EQ(rows.Text(3, 0), "2020-01-05");
  EXPECT_EQ(rows.Status(4, 0), 56);
  std::vector<ErrorRecord> errors = ReadErrors(in->Get());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].row, 5);
  EXPECT_EQ(lib.Terminate(in->Get()), 0);
}

TEST_F(AgeTest, RequestsThatCannotBeServed) {
  auto in = Start(KVZP_DT_ODBC_DATE, {{KVZP_OPR_AGE_DAY, 1}});
  ASSERT_EQ(in->initRc, 0);
  RowSet rows;
  rows.Add({Cell::Date(2020, 1, 1)});
  // A method outside those served is refused before any row is touched.
  EXPECT_EQ(lib.Service(KVZP_METHOD_RANDOM, in->Get(), rows.Get()), 6669);
  EXPECT_FALSE(rows.Processed(0));

  DP_ROWSET_DEF empty{};
  // A rowset with no rows is refused with 6666. Its tokens report the count as "0" and the row
  // list as "NULL".
  EXPECT_EQ(lib.Service(KVZP_METHOD_MASK, in->Get(), &empty), 6666);
  // The rows have one cell each, so column index 1 is out of range and gives 6667. The index is
  // reset afterwards so later calls use column 0.
  in->Get()->source.columnIndex = 1;
  EXPECT_EQ(lib.Service(KVZP_METHOD_MASK, in->Get(), rows.Get()), 6667);
  in->Get()->source.columnIndex = 0;
  std::vector<ErrorRecord> errors = ReadErrors(in->Get());
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[0].Token(KVZP_TOKID_METHOD), u"5127");
  EXPECT_EQ(errors[1].Token(KVZP_TOKID_ROW_COUNT), u"0");
  EXPECT_EQ(errors[1].Token(KVZP_TOKID_ROWS_LIST), u"NULL");
  EXPECT_EQ(errors[2].Token(KVZP_TOKID_COLINDEX), u"1");
  EXPECT_EQ(errors[2].Token(KVZP_TOKID_ROWDEFINE_COUNT), u"1");

  // A row without a cell at the source index, among good rows (array form).
  ClearErrors(in->Get());
  RowSet mixed;
  mixed.Add({Cell::Date(2020, 1, 1)}).Add({}).Add({Cell::Date(2020, 12, 31)});
  // Array form. The empty middle row has no cell at the source index.
  DP_ROWSET_DEF* mixedSet = mixed.Get(true);
  EXPECT_EQ(lib.Service(KVZP_METHOD_MASK, in->Get(), mixedSet), -2);
  EXPECT_EQ(mixed.Text(0, 0), "2020-01-02");
  EXPECT_TRUE(mixed.HasError(1));
  // The empty row does not stop the others: 31 December 2020 plus one day becomes 1 January 2021.
  EXPECT_EQ(mixed.Text(2, 0), "2021-01-01");
  errors = ReadErrors(in->Get());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].code, 6670);
  EXPECT_EQ(errors[0].row, 2);
  EXPECT_EQ(errors[0].Token(KVZP_TOKID_COLNAME), u"BIRTH");

  // Processed rows are passed over.
  EXPECT_EQ(lib.Service(KVZP_METHOD_MASK, in->Get(), mixedSet), 0);
  EXPECT_EQ(mixed.Text(0, 0), "2020-01-02");

  ASSERT_EQ(lib.Terminate(in->Get()), 0);
  // After Terminate, both Service and Terminate on the same block return 6665.
  EXPECT_EQ(lib.Service(KVZP_METHOD_MASK, in->Get(), rows.Get()), 6665);
  EXPECT_EQ(lib.Terminate(in->Get()), 6665);
}

TEST_F(AgeTest, GetInfo) {
  auto in = Start(KVZP_DT_DATETIME_WSZ, {{KVZP_OPR_AGE_DAY, 1}, {KVZP_OPR_DST_DATATYPE, KVZP_DT_ODBC_DATE}},
                  {{KVZP_OPR_SRC_DATE_FORMAT, kIsoFormat}});
  ASSERT_EQ(in->initRc, 0);
  in->Get()->source.columnIndex = 3;
  int32_t size = 0;
  // With a null buffer, only the needed size is returned: 2 bytes for the int16_t answer.
  EXPECT_EQ(lib.GetInfo(in->Get(), KVZP_INFO_SOURCE_FIELDS, nullptr, &size), 0);
  EXPECT_EQ(size, 2);
  int16_t value = -7;
  size = 1;
  // A 1-byte buffer is too small. The call returns 64 and changes neither the value nor the size.
  EXPECT_EQ(lib.GetInfo(in->Get(), KVZP_INFO_SOURCE_FIELDS, &value, &size), 64);
  EXPECT_EQ(value, -7);
  EXPECT_EQ(size, 1);
  // Source and destination fields both answer with the source column index, 3, set just before.
  for (uint16_t request : {KVZP_INFO_SOURCE_FIELDS, KVZP_INFO_DEST_FIELDS}) {
    size = 8;
    EXPECT_EQ(lib.GetInfo(in->Get(), request, &value, &size), 0);
    EXPECT_EQ(value, 3);
    EXPECT_EQ(size, 2);
  }
  EXPECT_EQ(lib.GetInfo(in->Get(), KVZP_INFO_DEST_DATATYPE, &value, &size), 0);
  EXPECT_EQ(value, KVZP_DT_ODBC_DATE);
  // Field description is not a request this provider answers. It returns 63 and names the request
  // in a token.
  EXPECT_EQ(lib.GetInfo(in->Get(), KVZP_INFO_DEST_FIELD_DESC, &value, &size), 63);
  std::vector<ErrorRecord> errors = ReadErrors(in->Get());
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].code, 64);
  EXPECT_EQ(errors[0].Token(KVZP_TOKID_BUFFER_SIZE), u"1");
  EXPECT_EQ(errors[1].code, 63);
  EXPECT_EQ(errors[1].Token(KVZP_TOKID_INFO_REQUEST), u"3588");
  ASSERT_EQ(lib.Terminate(in->Get()), 0);
  EXPECT_EQ(lib.GetInfo(in->Get(), KVZP_INFO_SOURCE_FIELDS, nullptr, &size), 6665);
}

// Trace lines of the row loop carry no source or aged date.
TEST_F(AgeTest, TraceLinesKeepDatesOut) {
  TraceCapture trace;
  auto in = Start(KVZP_DT_DATETIME_SZ, {{KVZP_OPR_AGE_YEAR, -1900}}, {{KVZP_OPR_SRC_DATE_FORMAT, u"%DD/%MM/%YYYY"}});
  ASSERT_EQ(in->initRc, 0);
  // Trace mask 7 includes the information bit. That is why the null row below leaves a line of
  // type "I"; the other rows leave error lines of type "E".
  in->Get()->traceMask = 7;
  RowSet rows;
  // Rows: an impossible day (55), a year step to -377 (54), a null (6672) and a month 13 (56).
  rows.Add({Cell::DatetimeSz("31/04/1987")})
      .Add({Cell::DatetimeSz("17/08/1523")})
      .Add({Cell::Null(KVZP_DT_DATETIME_SZ)})
      .Add({Cell::DatetimeSz("13/13/1961")});
  EXPECT_EQ(lib.Service(KVZP_METHOD_MASK, in->Get(), rows.Get()), -2);
  std::vector<kvzp_test::TraceLine> lines = trace.Lines("AGE_SRVPRV");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].code, 55);
  EXPECT_EQ(lines[0].row, 1);
  EXPECT_EQ(lines[0].type, "E");
  EXPECT_EQ(lines[1].code, 54);
  EXPECT_EQ(lines[2].code, 6672);
  EXPECT_EQ(lines[2].type, "I");
  EXPECT_EQ(lines[3].code, 56);
  for (const auto& line : lines) {
    // Neither the dates nor any part of them, including the aged year "0377", may appear in a
    // trace line.
    for (const char* secret : {"1987", "31/04", "1523", "17/08", "0377", "1961", "13/13"})
      EXPECT_EQ(line.raw.find(secret), std::string::npos) << line.raw;
  }
  // Errors go to the caller with the value.
  std::vector<ErrorRecord> errors = ReadErrors(in->Get());
  ASSERT_EQ(errors.size(), 4u);
  EXPECT_EQ(errors[0].Token(KVZP_TOKID_TIMESTAMP), u"31/04/1987");
  EXPECT_EQ(lib.Terminate(in->Get()), 0);

  // Without the information bit the null source leaves no line.
  auto quiet = Start(KVZP_DT_ODBC_DATE, {{KVZP_OPR_AGE_DAY, 1}});
  ASSERT_EQ(quiet->initRc, 0);
  quiet->Get()->traceMask = 1;
  RowSet nulls;
  nulls.Add({Cell::Null(KVZP_DT_ODBC_DATE)});
  EXPECT_EQ(lib.Service(KVZP_METHOD_MASK, quiet->Get(), nulls.Get()), -2);
  // Still the four lines from before: a null row under mask 1 writes no trace line.
  EXPECT_EQ(trace.Lines("AGE_SRVPRV").size(), 4u);
  EXPECT_EQ(lib.Terminate(quiet->Get()), 0);
}

// Instances keep no shared state: two are served at once on two threads.
TEST_F(AgeTest, InstancesServeInParallel) {
  auto date = Start(KVZP_DT_ODBC_DATE, {{KVZP_OPR_AGE_MONTH, -1}});
  auto text = Start(KVZP_DT_DATETIME_WSZ, {{KVZP_OPR_AGE_DAY, 1}}, {{KVZP_OPR_SRC_DATE_FORMAT, u"%DD/%MM/%YYYY"}});
  ASSERT_EQ(date->initRc, 0);
  ASSERT_EQ(text->initRc, 0);
  const int kRows = 2000;
  RowSet dates, texts;
  for (int i = 0; i < kRows; ++i) {
    // 31 March 2020 minus one month keeps day 31 in February. The clamp then gives 29, since 2020
    // is a leap year.
    dates.Add({Cell::Date(2020, 3, 31)});
    // 28 February 2021 plus one day is 1 March, because 2021 is not a leap year.
    texts.Add({Cell::DatetimeWSz(u"28/02/2021")});
  }
  int dateRc = -1, textRc = -1;
  std::thread a([&] { dateRc = lib.Service(KVZP_METHOD_MASK, date->Get(), dates.Get()); });
  std::thread b([&] { textRc = lib.Service(KVZP_METHOD_MASK, text->Get(), texts.Get()); });
  a.join();
  b.join();
  EXPECT_EQ(dateRc, 0);
  EXPECT_EQ(textRc, 0);
  // Samples every 97th row, 21 in all, from both rowsets after both threads have joined.
  for (int i = 0; i < kRows; i += 97) {
    EXPECT_EQ(dates.Text(i, 0), "2020-02-29");
    EXPECT_EQ(texts.Text(i, 0), "01/03/2021");
  }
  EXPECT_EQ(lib.Terminate(date->Get()), 0);
  EXPECT_EQ(lib.Terminate(text->Get()), 0);
}

}  // namespace
