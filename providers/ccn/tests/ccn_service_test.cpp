// Service of the credit-card provider over row sets: validation, NULL and
// blank values, methods, data types, the error limit, and what entries and
// trace lines show of a card number.
#include <gtest/gtest.h>
#include <string.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ccn_internal.h"
#include "kvzp_dataconv.h"
#include "kvzp_testkit.h"
#include "kvzp_tokens.h"

using namespace kvzp_test;

namespace {

const char kCard[] = "4111111111111111";
const char kMasked[] = "4111128769021319";  // pinned in the core tests

// An unsigned number in Oracle's VARNUM form.
std::string Varnum(const char* digits) {
  unsigned char bytes[22] = {};
  int32_t length = 0, written = 0;
  KVZPCnvVarcharSz_UnsignedToOraVarnum(digits, &length, bytes, sizeof bytes, &written, nullptr);
  return std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(written));
}

bool LuhnValid(const std::string& n) {
  return !n.empty() && n.back() - '0' == LuhnCheckDigit(n.data(), static_cast<int32_t>(n.size()) - 1);
}

// One started instance over one column.
class Ccn {
 public:
  explicit Ccn(Col col = Column(u"CARD", KVZP_DT_VARCHAR_SZ, 40), int32_t ccnFlags = -1, int16_t flags = 0,
               int16_t method = KVZP_METHOD_MASK) {
    svc_.Int(KVZP_OPR_METHOD, method).Int(KVZP_OPR_SOURCE_COLINDEX, 0);
    if (flags != 0) svc_.Int(KVZP_OPR_FLAGS, flags);
    if (ccnFlags >= 0) svc_.Int(KVZP_OPR_CCN_FLAGS, ccnFlags);
    svc_.Field(col);
    blk_ = std::make_unique<Blki>(svc_);
    initRc_ = Init(blk_->Get(), svc_.Get());
  }
  ~Ccn() { Terminate(blk_->Get()); }
  int initRc() const { return initRc_; }
  BLKI* block() { return blk_->Get(); }
  int Run(RowSet& rows, uint16_t method = KVZP_METHOD_DEFAULT) { return ::Service(method, block(), rows.Get()); }
  std::vector<ErrorRecord> Errors() { return ReadErrors(block()); }

 private:
  Svci svc_;
  std::unique_ptr<Blki> blk_;
  int initRc_ = -1;
};

// The validation table, with and without KVZP_FLAG_IGNORE_INVALID.
TEST(CcnService, ValidationTable) {
  struct Case {
    const char* value;
    int32_t status;
    bool entry;   // an error entry also under IGNORE_INVALID
    bool error;   // the row is marked as failed without IGNORE_INVALID
  } cases[] = {
      {"41111111111a1111", 4136, true, true},
      {"411111111111", 4137, true, true},
      {"41111111111111111", 4137, true, true},
      {"4111-1111-1111-1111", 4137, true, true},
      {"4111111111111112", 4138, true, true},
      {"411111111111113", 4139, true, true},  // 15 digits starting with 4
      {"0000000000000000", 4148, false, true},
      {"      ", 4143, false, false},
      {"", 74, false, false},
  };
  for (bool ignore : {false, true}) {
    Ccn ccn(Column(u"CARD", KVZP_DT_VARCHAR_SZ, 40), -1, ignore ? KVZP_FLAG_IGNORE_INVALID : 0);
    ASSERT_EQ(0, ccn.initRc());
    RowSet rows;
    for (const Case& c : cases) rows.Add({Cell::VarcharSz(c.value)});
    rows.Add({Cell::VarcharSz(std::string("  ") + kCard + "   ")});  // blanks are trimmed first
    EXPECT_EQ(-2, ccn.Run(rows));
    std::vector<int32_t> expected;
    for (size_t i = 0; i < std::size(cases); ++i) {
      const Case& c = cases[i];
      SCOPED_TRACE(std::string(c.value) + (ignore ? " ignore" : ""));
      EXPECT_EQ(c.status, rows.Status(i, 0));
      EXPECT_EQ(c.error && !ignore, rows.HasError(i));
      EXPECT_TRUE(rows.Processed(i));
      const bool kept = c.status == 4143 || c.status == 74 || ignore;
      if (kept) {
        EXPECT_EQ(c.value, rows.Text(i, 0));
      }
      if (c.error && (!ignore || c.entry)) expected.push_back(c.status);
    }
    EXPECT_EQ(0, rows.Status(std::size(cases), 0));
    EXPECT_EQ(kMasked, rows.Text(std::size(cases), 0));
    std::vector<int32_t> codes;
    for (const ErrorRecord& e : ccn.Errors()) {
      codes.push_back(e.code);
      // Every token the message names is set, the value hidden but for its last four.
      if (e.code == 4136 || e.code == 4137) {
        EXPECT_EQ(0u, e.Token(KVZP_TOKID_SRCDATA).find(u"****")) << e.code;
      }
      if (e.code == 4137) {
        EXPECT_FALSE(e.Token(KVZP_TOKID_SRCLEN).empty());
      }
    }
    EXPECT_EQ(expected, codes);
  }
}

// Error entries and trace lines show a card number but for its last four
// characters; the catalogue formats them.
TEST(CcnService, CardNumbersStayHidden) {
  TraceCapture trace;
  Ccn ccn;
  ccn.block()->traceMask = 7;
  const std::string badCheck = "4111111111111112", badChar = "4111x11111111111", wrongLength = "411111111111113";
  RowSet rows;
  rows.Add({Cell::VarcharSz(badCheck)}).Add({Cell::VarcharSz(badChar)}).Add({Cell::VarcharSz(wrongLength)});
  rows.Add({Cell::VarcharSz("4111-1111-1111-1111")}).Add({Cell::VarcharSz(kCard)});
  EXPECT_EQ(-2, ccn.Run(rows));
  std::vector<ErrorRecord> errors = ccn.Errors();
  ASSERT_EQ(4u, errors.size());
  EXPECT_EQ(u"************1112", errors[0].Token(KVZP_TOKID_SRCDATA));
  EXPECT_EQ(u"************1111", errors[1].Token(KVZP_TOKID_SRCDATA));
  EXPECT_EQ(u"***********1113", errors[2].Token(KVZP_TOKID_SRCDATA));
  EXPECT_EQ(u"15", errors[2].Token(KVZP_TOKID_SRCLEN));
  EXPECT_EQ(u"16", errors[2].Token(KVZP_TOKID_EXPSRCLEN));
  EXPECT_EQ(u"***************1111", errors[3].Token(KVZP_TOKID_SRCDATA));
  EXPECT_EQ(u"19", errors[3].Token(KVZP_TOKID_SRCLEN));
  EXPECT_EQ("UJX0096E: Row Skipped. Check digit of input Credit Card number ************1112 is invalid",
            errors[0].text);
  EXPECT_EQ(1, errors[0].row);
  EXPECT_EQ(4, errors[3].row);

  std::vector<TraceLine> lines = trace.Lines("CCN_SRVPRV");
  ASSERT_FALSE(lines.empty());
  std::ifstream in(trace.Path());
  std::stringstream all;
  all << in.rdbuf();
  for (const std::string& n : {badCheck, badChar, wrongLength, std::string(kCard), std::string(kMasked)})
    EXPECT_EQ(std::string::npos, all.str().find(n)) << n;
  bool sawCheck = false;
  for (const TraceLine& l : lines) {
    if (l.code == 4138) {
      sawCheck = true;
      EXPECT_EQ("MaskCCN", l.function);
      EXPECT_EQ(1, l.row);
      EXPECT_EQ("E", l.type);
    }
  }
  EXPECT_TRUE(sawCheck);
}

TEST(CcnService, NullSources) {
  for (bool copy : {true, false}) {
    Ccn ccn;
    ccn.block()->bCopyToDest = copy ? 1 : 0;
    RowSet rows;
    rows.Add({Cell::Null(KVZP_DT_VARCHAR_SZ)}).Add({Cell::VarcharSz(kCard)});
    EXPECT_EQ(-2, ccn.Run(rows));
    EXPECT_EQ(4144, rows.Status(0, 0));
    EXPECT_EQ(copy, rows.DstNull(0, 0));
    EXPECT_FALSE(rows.HasError(0));
    EXPECT_EQ(kMasked, rows.Text(1, 0, copy));
    std::vector<int32_t> codes = ErrorCodes(ccn.block());
    EXPECT_EQ(std::vector<int32_t>{4144}, codes);
  }
  // RANDOM does not read the source: a NULL one gets a number too.
  Ccn random(Column(u"CARD", KVZP_DT_VARCHAR_SZ, 40), -1, 0, KVZP_METHOD_RANDOM);
  RowSet rows;
  rows.Add({Cell::Null(KVZP_DT_VARCHAR_SZ)});
  EXPECT_EQ(0, random.Run(rows));
  EXPECT_TRUE(LuhnValid(rows.Text(0, 0)));
}

TEST(CcnService, Methods) {
  Ccn ccn;
  RowSet rows;
  rows.Add({Cell::VarcharSz(kCard)});
  EXPECT_EQ(4104, ccn.Run(rows, 1));
  EXPECT_FALSE(rows.Processed(0));
  EXPECT_EQ(u"1", ccn.Errors().back().Token(KVZP_TOKID_METHOD));
  // The Init-time method, then RANDOM named explicitly, on the same instance.
  EXPECT_EQ(0, ccn.Run(rows, KVZP_METHOD_DEFAULT));
  EXPECT_EQ(kMasked, rows.Text(0, 0));
  RowSet again;
  again.Add({Cell::VarcharSz("not a number")});
  EXPECT_EQ(0, ccn.Run(again, KVZP_METHOD_RANDOM));
  EXPECT_TRUE(LuhnValid(again.Text(0, 0))) << again.Text(0, 0);
  // An instance whose Init-time method is neither: status 11, row failed.
  ccn.block()->method = 0;
  RowSet other;
  other.Add({Cell::VarcharSz(kCard)});
  EXPECT_EQ(-2, ccn.Run(other));
  EXPECT_EQ(11, other.Status(0, 0));
  EXPECT_TRUE(other.HasError(0));
}

TEST(CcnService, WholeCallErrors) {
  Ccn ccn;
  RowSet one;
  one.Add({Cell::VarcharSz(kCard)});
  DP_ROWSET_DEF* set = one.Get();

  DP_ROWSET_DEF empty = *set;
  empty.rowCount = 0;
  EXPECT_EQ(4101, ::Service(KVZP_METHOD_MASK, ccn.block(), &empty));
  ErrorRecord e = ccn.Errors().back();
  EXPECT_EQ(u"0", e.Token(KVZP_TOKID_ROW_COUNT));
  EXPECT_EQ(u"NOT NULL", e.Token(KVZP_TOKID_ROWS_LIST));
  empty.rowCount = 1;
  empty.pRowDefine = nullptr;
  EXPECT_EQ(4101, ::Service(KVZP_METHOD_MASK, ccn.block(), &empty));
  EXPECT_EQ(u"NULL", ccn.Errors().back().Token(KVZP_TOKID_ROWS_LIST));

  for (int16_t index : {1, -1}) {
    ccn.block()->source.columnIndex = index;
    EXPECT_EQ(4107, ccn.Run(one));
    EXPECT_EQ(u"1", ccn.Errors().back().Token(KVZP_TOKID_ROWDEFINE_COUNT));
  }
  ccn.block()->source.columnIndex = 0;

  void* saved = ccn.block()->pProviderBlock;
  ccn.block()->pProviderBlock = nullptr;
  EXPECT_EQ(4103, ccn.Run(one));
  ccn.block()->pProviderBlock = saved;
  EXPECT_FALSE(one.Processed(0));
}

TEST(CcnService, RowErrors) {
  // Two columns, the card in the second: a row with one cell has none there.
  Svci svc;
  svc.Int(KVZP_OPR_METHOD, KVZP_METHOD_MASK).Int(KVZP_OPR_SOURCE_COLINDEX, 1);
  svc.Field(Column(u"NAME", KVZP_DT_CHAR, 8)).Field(Column(u"CARD", KVZP_DT_CHAR, 16));
  Blki blk(svc);
  ASSERT_EQ(0, Init(blk.Get(), svc.Get()));
  RowSet rows;
  rows.Add({Cell::Char("A"), Cell::Char(kCard)});
  rows.Add({Cell::Char("B")});
  rows.Add({Cell::Char("C"), Cell::Char(kCard).Dst(10)});  // too small for 16 characters
  EXPECT_EQ(-2, ::Service(KVZP_METHOD_MASK, blk.Get(), rows.Get()));
  EXPECT_EQ(kMasked, rows.Text(0, 1));
  EXPECT_TRUE(rows.HasError(1));
  EXPECT_EQ(1609, rows.Status(2, 1));
  EXPECT_TRUE(rows.HasError(2));
  std::vector<ErrorRecord> errors = ReadErrors(blk.Get());
  ASSERT_EQ(2u, errors.size());
  EXPECT_EQ(4102, errors[0].code);
  EXPECT_EQ(2, errors[0].row);
  EXPECT_EQ(u"1", errors[0].Token(KVZP_TOKID_COLINDEX));
  EXPECT_EQ(1609, errors[1].code);
  EXPECT_EQ(3, errors[1].row);

  // No destination buffer while copying: 4140.
  RowSet nodst;
  nodst.Add({Cell::Char("D"), Cell::Char(kCard)});
  nodst.At(0, 1).pDstBuf = nullptr;
  EXPECT_EQ(-2, ::Service(KVZP_METHOD_MASK, blk.Get(), nodst.Get()));
  EXPECT_EQ(4140, nodst.Status(0, 1));
  EXPECT_EQ(0, Terminate(blk.Get()));
}

// The error limit stops the row loop after the row that reached it;
// values kept as asked never stop it and their entries (which tell the
// value) never count toward it. nullptr stands for a NULL cell.
TEST(CcnService, ErrorLimit) {
  struct Case {
    bool ignore;
    int16_t limit;
    std::vector<const char*> values;
    size_t processed;  // the rows before this one are processed, the others not
    std::vector<int32_t> codes;
  } cases[] = {
      {false, 2, {"4111111111111112", "12", "4111111111111112", kCard}, 2, {4138, 4137}},
      {true, 2, {"4111111111111112", "12", "4111111111111112", kCard}, 4, {4138, 4137, 4138}},
      {true,
       5,
       {"411111", "4111", "41111111", "4111x11111111111", "41111111111111a1", "b111111111111111", "4111111111111112",
        nullptr, kCard, kCard},
       10,
       {4137, 4137, 4137, 4136, 4136, 4136, 4138, 4144}},
      // Kept values count for nothing; the limit still stops on the others.
      {true, 2, {"12", nullptr, "1x", nullptr, kCard}, 4, {4137, 4144, 4137, 4144}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.ignore) + " " + std::to_string(c.values.size()));
    Ccn ccn(Column(u"CARD", KVZP_DT_VARCHAR_SZ, 40), -1, c.ignore ? KVZP_FLAG_IGNORE_INVALID : 0);
    ccn.block()->errorLimit = c.limit;
    RowSet rows;
    for (const char* v : c.values) rows.Add({v != nullptr ? Cell::VarcharSz(v) : Cell::Null(KVZP_DT_VARCHAR_SZ)});
    EXPECT_EQ(-2, ccn.Run(rows));
    for (size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(i < c.processed, rows.Processed(i)) << i;
    if (c.processed == c.values.size() && c.values.back() == kCard) {
      EXPECT_EQ(kMasked, rows.Text(c.values.size() - 1, 0));
    }
    std::vector<int32_t> codes;
    for (const ErrorRecord& e : ccn.Errors()) {
      codes.push_back(e.code);
      // A kept value's entry keeps its tokens.
      if (e.code == 4136 || e.code == 4137) {
        EXPECT_FALSE(e.Token(KVZP_TOKID_SRCDATA).empty());
      }
    }
    EXPECT_EQ(c.codes, codes);
  }
}

// Every column type the provider takes, written to the destination and
// over the source.
TEST(CcnService, ColumnTypesInAndOut) {
  struct Case {
    Col col;
    Cell cell;
  };
  std::vector<Case> cases = {
      {Column(u"C", KVZP_DT_CHAR, 16), Cell::Char(kCard)},
      {Column(u"C", KVZP_DT_VARCHAR, 20), Cell::Varchar(kCard)},
      {Column(u"C", KVZP_DT_VARCHAR_SZ, 20), Cell::VarcharSz(kCard)},
      {Column(u"C", KVZP_DT_WCHAR, 16), Cell::WChar(u"4111111111111111")},
      {Column(u"C", KVZP_DT_WVARCHAR, 20), Cell::WVarchar(u"4111111111111111")},
      {Column(u"C", KVZP_DT_WVARCHAR_SZ, 20), Cell::WVarcharSz(u"4111111111111111")},
      {Column(u"C", KVZP_DT_U_LONG_LONG), Cell::ULongLong(4111111111111111ull)},
      {Column(u"C", KVZP_DT_DECIMAL_PKD, 0, 16), Cell::DecPkd(kCard)},
      {Column(u"C", KVZP_DT_ORA_VARNUM, 0, 16), Cell::OraVarnum(Varnum(kCard))},
  };
  for (Case& c : cases) {
    for (bool copy : {true, false}) {
      SCOPED_TRACE(std::to_string(c.col.dataType) + (copy ? " copy" : " in place"));
      Ccn ccn(c.col);
      ASSERT_EQ(0, ccn.initRc());
      ccn.block()->bCopyToDest = copy ? 1 : 0;
      RowSet rows;
      rows.Add({c.cell});
      EXPECT_EQ(0, ccn.Run(rows));
      if (c.col.dataType == KVZP_DT_ORA_VARNUM) {
        EXPECT_EQ(Varnum(kMasked), rows.Bytes(0, 0, copy));
      } else {
        EXPECT_EQ(kMasked, rows.Text(0, 0, copy));
      }
      EXPECT_TRUE(ccn.Errors().empty());
    }
  }
  // Zero in a number column is copied through with 75.
  Ccn number(Column(u"C", KVZP_DT_U_LONG_LONG));
  RowSet zero;
  zero.Add({Cell::ULongLong(0)});
  EXPECT_EQ(-2, number.Run(zero));
  EXPECT_EQ(75, zero.Status(0, 0));
}

// A number that does not fit over its source leaves the source whole.
TEST(CcnService, AResultThatDoesNotFitInPlaceLeavesTheSourceWhole) {
  Ccn ccn(Column(u"CARD", KVZP_DT_CHAR, 13), -1, 0, KVZP_METHOD_RANDOM);
  ccn.block()->bCopyToDest = 0;
  RowSet rows;
  rows.Add({Cell::Char("4222222222222")}).Add({Cell::VarcharSz("12")});
  EXPECT_EQ(-2, ccn.Run(rows));
  // Random issuers have 15 or 16 digits.
  EXPECT_EQ(1609, rows.Status(0, 0));
  EXPECT_TRUE(rows.HasError(0));
  EXPECT_EQ("4222222222222", std::string(static_cast<char*>(rows.At(0, 0).pSrcBuf), 13));

  Ccn sz(Column(u"CARD", KVZP_DT_VARCHAR_SZ, 20), -1, 0, KVZP_METHOD_RANDOM);
  sz.block()->bCopyToDest = 0;
  RowSet small;
  small.Add({Cell::VarcharSz("1234")}).Add({Cell::VarcharSz(std::string(19, 'x'))});
  EXPECT_EQ(-2, sz.Run(small));
  EXPECT_EQ(1609, small.Status(0, 0));
  EXPECT_EQ(std::string("1234\0", 5), std::string(static_cast<char*>(small.At(0, 0).pSrcBuf), 5));
  EXPECT_EQ(0, small.Status(1, 0));
  EXPECT_TRUE(LuhnValid(small.Text(1, 0, false)));
}

// A value longer than the work buffer makes it grow; blanks around it go.
TEST(CcnService, LongValues) {
  Ccn ccn(Column(u"CARD", KVZP_DT_WVARCHAR_SZ, 400));
  RowSet rows;
  rows.Add({Cell::WVarcharSz(std::u16string(150, u' ') + u"4111111111111111" + std::u16string(150, u' ')).Dst(1000)});
  rows.Add({Cell::WVarcharSz(u"4111111111111111\u00e9")});  // a character beyond ASCII
  EXPECT_EQ(-2, ccn.Run(rows));
  EXPECT_EQ(kMasked, rows.Text(0, 0));
  EXPECT_EQ(4137, rows.Status(1, 0));  // 18 bytes of single-byte text
}

TEST(CcnService, SequenceAndRandomModes) {
  Ccn seq(Column(u"CARD", KVZP_DT_VARCHAR_SZ, 40), KVZP_FLAG_CCN_RANDOM);
  RowSet rows;
  for (int i = 0; i < 3; ++i) rows.Add({Cell::VarcharSz("5105105105105100")});
  EXPECT_EQ(0, seq.Run(rows));
  for (size_t i = 0; i < 3; ++i) {
    std::string m = rows.Text(i, 0);
    EXPECT_EQ("5105", m.substr(0, 4));
    EXPECT_EQ("00000000" + std::to_string(i + 1), m.substr(6, 9));
    EXPECT_TRUE(LuhnValid(m));
  }
  Ccn random(Column(u"CARD", KVZP_DT_VARCHAR_SZ, 40), -1, 0, KVZP_METHOD_RANDOM);
  RowSet many;
  for (int i = 0; i < 200; ++i) many.Add({Cell::VarcharSz("")});
  EXPECT_EQ(0, random.Run(many));
  for (size_t i = 0; i < 200; ++i) {
    std::string n = many.Text(i, 0);
    int row = FindIssuerRow(kIssuerPrefixTable, n.data(), static_cast<int32_t>(n.size()));
    ASSERT_TRUE(row == 10 || row == 12 || (row >= 16 && row <= 22)) << n;
    EXPECT_EQ(kIssuerPrefixTable[row].cardLength, static_cast<int16_t>(n.size()));
    EXPECT_TRUE(LuhnValid(n)) << n;
  }
}

}  // namespace
