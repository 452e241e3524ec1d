// The Java binding's native part without a virtual machine: the parse
// routine, cell values in every text form, the blocks' ownership, and the
// message texts that failing cells receive from a real provider.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "jni_core.h"
#include "kvzp_catalogue.h"
#include "kvzp_retcodes.h"
#include "kvzp_tokens.h"
#include "kvzp_provider.h"
#include "kvzp_testkit.h"
#include "kvzp_value_messages.h"

using namespace kvzp_jni;
using namespace kvzp_test;

namespace {

// The parsed service request of a specification, released with the test.
struct Parsed {
  ServiceBlock* block = NewServiceBlock();
  char code[kProviderCodeBytes] = {};
  int rc = -1;
  explicit Parsed(const std::string& spec) {
    rc = KVZPParseParameters(spec.c_str(), static_cast<int32_t>(spec.size()), 65001, 'N', &block->def, code,
                             sizeof code);
    block->ownsOperands = block->ownsFields = rc == 0;
  }
  ~Parsed() { FreeServiceBlock(block); }
};

TEST(JniParse, GeneratesTheRequestAndTheProviderCode) {
  Parsed p("PROVIDER=NID, SWITCH=ES, FLDDEF1=(NAME=\"DNI\", DT=CHAR, LEN=11)");
  ASSERT_EQ(0, p.rc);
  EXPECT_STREQ("NID", p.code);
  EXPECT_EQ(0, memcmp(p.block->def.hdr.eyeCatcher, "SVCA", 4));
  ASSERT_EQ(1, p.block->def.fieldCount);
  ASSERT_NE(nullptr, p.block->def.pFields);
  std::u16string name;
  ASSERT_TRUE(FieldName(p.block->def.pFields, &name));
  EXPECT_EQ(u"DNI", name);
  EXPECT_EQ(KVZP_DT_CHAR, p.block->def.pFields->dataType);
  EXPECT_GT(p.block->def.operandCount, 0);
}

TEST(JniParse, RefusesBadArgumentsAndBadSpecifications) {
  DP_SVC_DEF svc{};
  char code[16] = {};
  EXPECT_EQ(-1, KVZPParseParameters(nullptr, 5, 65001, 'N', &svc, code, sizeof code));
  EXPECT_EQ(-1, KVZPParseParameters("PRO=CCN", 0, 65001, 'N', &svc, code, sizeof code));
  EXPECT_EQ(-1, KVZPParseParameters("PRO=CCN", 7, 65001, 'N', nullptr, code, sizeof code));
  EXPECT_EQ(-1, KVZPParseParameters("PRO=CCN", 7, 65001, 'N', &svc, code, 0));
  Parsed bad("PROVIDER=CCN, FLDDEF1=(NAME=CARD, DT=CHAR, LEN=16");
  EXPECT_EQ(7148, bad.rc);
}

TEST(JniParse, AUserLibraryNameLongerThanNineBytesFits) {
  Parsed p("LIB=KVZPDemoProviderLibrary.so, FLDDEF1=(NAME=CUSTOMER, DT=CHAR, LEN=32)");
  ASSERT_EQ(0, p.rc);
  EXPECT_STREQ("KVZPDemoProviderLibrary.so", p.code);
}

TEST(JniBlocks, ChainsGoWithTheBlockUntilJavaTakesThemOver) {
  // Run under the sanitizers: every node is freed exactly once.
  Parsed whole("PROVIDER=CCN, FLDDEF1=(NAME=CARD, DT=CHAR, LEN=16), FLDDEF2=(NAME=X, DT=CHAR, LEN=2)");
  ASSERT_EQ(0, whole.rc);
  Parsed taken("PROVIDER=CCN, FLDDEF1=(NAME=CARD, DT=CHAR, LEN=16)");
  ASSERT_EQ(0, taken.rc);
  std::vector<DP_INIT_OP_DEF*> ops;
  for (DP_INIT_OP_DEF* op = taken.block->def.pOperands; op != nullptr; op = op->pNext) ops.push_back(op);
  DP_FIELD_DEF* field = taken.block->def.pFields;
  taken.block->ownsOperands = taken.block->ownsFields = 0;  // as toJava hands them out
  for (DP_INIT_OP_DEF* op : ops) FreeOperand(op);
  FreeFieldDefinition(field);
}

TEST(JniBlocks, OperandAndFieldTextsRoundTrip) {
  auto* op = static_cast<DP_INIT_OP_DEF*>(calloc(1, sizeof(DP_INIT_OP_DEF)));
  const std::u16string name = u"LIBPATH", value = u"/opt/kvzp/lib";
  ASSERT_TRUE(SetOperandName(op, name.data(), static_cast<int32_t>(name.size())));
  ASSERT_TRUE(SetOperandValue(op, value.data(), static_cast<int32_t>(value.size()), 0));
  EXPECT_EQ(16, op->nameBytes);
  EXPECT_EQ(KVZP_OPVAL_WSTR, op->valueKind);
  EXPECT_EQ(28, op->valueBytes);
  std::u16string text;
  ASSERT_TRUE(OperandName(op, &text));
  EXPECT_EQ(name, text);
  ASSERT_TRUE(OperandString(op, &text));
  EXPECT_EQ(value, text);
  // An integer releases the string held before.
  ASSERT_TRUE(SetOperandValue(op, nullptr, 0, 42));
  EXPECT_EQ(KVZP_OPVAL_INT, op->valueKind);
  EXPECT_EQ(42, op->value.iValue);
  EXPECT_FALSE(OperandString(op, &text));
  FreeOperand(op);

  auto* field = static_cast<DP_FIELD_DEF*>(calloc(1, sizeof(DP_FIELD_DEF)));
  ASSERT_TRUE(SetFieldName(field, u"CARD", 4));
  ASSERT_TRUE(SetFieldName(field, u"CARD2", 5));
  ASSERT_TRUE(FieldName(field, &text));
  EXPECT_EQ(u"CARD2", text);
  ASSERT_TRUE(SetFieldName(field, nullptr, 0));
  EXPECT_FALSE(FieldName(field, &text));
  FreeFieldDefinition(field);
}

// ---- Cell values ----

struct Cell {
  CellBlock* block = NewCellBlock();
  ~Cell() { FreeCellBlock(block); }
  int Store(int16_t type, const std::u16string& v, int32_t size) {
    if (!ReserveSource(block, size)) return -100;
    return StoreValue(block, type, v.data(), static_cast<int32_t>(v.size()));
  }
  std::string Bytes() const {
    return std::string(static_cast<const char*>(block->cell.pSrcBuf), static_cast<size_t>(block->cell.srcBytes));
  }
  std::u16string Load(int16_t type) const {
    std::u16string out = u"(none)";
    if (!LoadValue(block, type, &out)) return u"(none)";
    return out;
  }
};

TEST(JniCells, EveryTextFormStoresAndLoads) {
  struct Case {
    int16_t type;
    std::u16string value;
    int32_t size;
    std::string bytes;    // the source buffer
    std::u16string back;  // what Java reads back
  } cases[] = {
      {KVZP_DT_CHAR, u"Zoë", 4, "Zo\xC3\xAB", u"Zoë"},
      {KVZP_DT_CHAR, u"ab", 4, std::string("ab\0\0", 4), u"ab"},
      {KVZP_DT_VARCHAR, u"Zoë", 8, std::string("\x04\x00Zo\xC3\xAB\0\0", 8), u"Zoë"},
      {KVZP_DT_VARCHAR_SZ, u"abc", 4, std::string("abc\0", 4), u"abc"},
      {KVZP_DT_VARCHAR_SZ, u"ab", 5, std::string("ab\0\0\0", 5), u"ab"},
      {KVZP_DT_WCHAR, u"ab", 4, std::string("a\0b\0", 4), u"ab"},
      {KVZP_DT_WVARCHAR, u"ab", 8,
       std::string("\x04\x00"
                   "a\0b\0\0\0",
                   8),
       u"ab"},
      // Ten bytes of WVARCHAR_SZ hold four characters and the terminator.
      {KVZP_DT_WVARCHAR_SZ, u"abcd", 10, std::string("a\0b\0c\0d\0\0\0", 10), u"abcd"},
      {KVZP_DT_DATETIME_SZ, u"2024-01-02", 11, std::string("2024-01-02\0", 11), u"2024-01-02"},
      {KVZP_DT_DATETIME_CHAR, u"2024-01-02", 10, "2024-01-02", u"2024-01-02"},
      {KVZP_DT_DATETIME_WVARCHAR, u"12", 6,
       std::string("\x04\x00"
                   "1\0"
                   "2\0",
                   6),
       u"12"},
  };
  for (const Case& c : cases) {
    Cell cell;
    ASSERT_EQ(0, cell.Store(c.type, c.value, c.size)) << c.type;
    EXPECT_EQ(c.bytes, cell.Bytes()) << c.type << " " << Utf8(c.value);
    EXPECT_EQ(c.back, cell.Load(c.type)) << c.type << " " << Utf8(c.value);
  }
}

// A value that does not fit in its source size is refused, never cut: the
// buffer stays zeroed and the cell remembers the refusal.
TEST(JniCells, AValueLongerThanItsSourceSizeIsRefused) {
  struct Case {
    int16_t type;
    std::u16string value;
    int32_t size;
  } cases[] = {
      {KVZP_DT_CHAR, u"Smithson", 3},
      {KVZP_DT_CHAR, u"Zoë", 3},  // the last character needs two bytes
      {KVZP_DT_VARCHAR, u"abc", 4},
      {KVZP_DT_VARCHAR_SZ, u"abcd", 4},
      {KVZP_DT_WCHAR, u"abc", 4},
      {KVZP_DT_WVARCHAR, u"ab", 5},
      {KVZP_DT_WVARCHAR_SZ, u"abcdefghij", 10},
      {KVZP_DT_DATETIME_CHAR, u"2024-01-02", 8},
      {KVZP_DT_DATETIME_WSZ, u"2024", 8},
      {KVZP_DT_CHAR, u"x", 0},
  };
  for (const Case& c : cases) {
    Cell cell;
    EXPECT_EQ(KVZP_RC_TRUNCATED, cell.Store(c.type, c.value, c.size)) << c.type << " " << Utf8(c.value);
    EXPECT_EQ(std::string(static_cast<size_t>(c.size), '\0'), cell.Bytes()) << c.type << " " << Utf8(c.value);
    EXPECT_EQ(KVZP_RC_TRUNCATED, cell.block->refused) << c.type;
    // The next value that fits clears the refusal.
    ASSERT_EQ(0, cell.Store(c.type, u"", 16));
    EXPECT_EQ(0, cell.block->refused);
  }
}

// A zero unit would end the text wherever it is read (the converter and
// the terminated forms stop there, and so does the read-back), so the value
// is refused instead of going on cut.
TEST(JniCells, AValueWithAZeroUnitIsRefused) {
  const std::u16string value = {u'4', u'1', u'\0', u'1', u'1'};
  const int16_t types[] = {KVZP_DT_CHAR,   KVZP_DT_VARCHAR,   KVZP_DT_VARCHAR_SZ,   KVZP_DT_DATETIME_CHAR,
                           KVZP_DT_WCHAR,  KVZP_DT_WVARCHAR,  KVZP_DT_WVARCHAR_SZ,  KVZP_DT_DATETIME_WSZ};
  for (int16_t type : types) {
    Cell cell;
    EXPECT_EQ(22, cell.Store(type, value, 32)) << type;  // invalid data
    EXPECT_EQ(std::string(32, '\0'), cell.Bytes()) << type;
    EXPECT_EQ(22, cell.block->refused) << type;
  }
}

TEST(JniCells, OtherDataTypesCarryNoText) {
  Cell cell;
  ASSERT_EQ(0, cell.Store(KVZP_DT_INTEGER, u"12", 4));
  EXPECT_EQ(std::string(4, '\0'), cell.Bytes());
  EXPECT_EQ(u"(none)", cell.Load(KVZP_DT_INTEGER));
}

TEST(JniCells, AnUnpairedSurrogateIsRefused) {
  Cell cell;
  const std::u16string bad = {u'a', static_cast<char16_t>(0xD800), u'b'};
  EXPECT_EQ(22, cell.Store(KVZP_DT_VARCHAR_SZ, bad, 8));
  EXPECT_EQ(std::string(8, '\0'), cell.Bytes());
}

TEST(JniCells, ALargerBufferIsKeptAndTheValueLengthCarried) {
  Cell cell;
  ASSERT_EQ(0, cell.Store(KVZP_DT_CHAR, u"abcdefghij", 40));
  void* buffer = cell.block->cell.pSrcBuf;
  ASSERT_EQ(0, cell.Store(KVZP_DT_CHAR, u"xy", 20));
  EXPECT_EQ(buffer, cell.block->cell.pSrcBuf);
  EXPECT_EQ(40, cell.block->capacity);
  EXPECT_EQ(20, cell.block->cell.srcBytes);
  EXPECT_EQ(std::string("xy") + std::string(18, '\0'), cell.Bytes());
  // A masked value that the provider wrote over the buffer comes back.
  memcpy(cell.block->cell.pSrcBuf, "zz", 2);
  EXPECT_EQ(u"zz", cell.Load(KVZP_DT_CHAR));
  ASSERT_EQ(0, cell.Store(KVZP_DT_CHAR, u"", 0));
  EXPECT_EQ(0, cell.block->cell.srcBytes);
  EXPECT_EQ(u"", cell.Load(KVZP_DT_CHAR));
}

TEST(JniCells, ABrokenLengthPrefixStaysInsideTheBuffer) {
  Cell cell;
  ASSERT_EQ(0, cell.Store(KVZP_DT_VARCHAR, u"ab", 6));
  const int16_t huge = 30000, negative = -5;
  memcpy(cell.block->cell.pSrcBuf, &huge, 2);
  EXPECT_EQ(u"ab", cell.Load(KVZP_DT_VARCHAR));
  memcpy(cell.block->cell.pSrcBuf, &negative, 2);
  EXPECT_EQ(u"", cell.Load(KVZP_DT_VARCHAR));
}

// ---- Message texts of failing cells, through the framework ----

class JniErrors : public ::testing::Test {
 protected:
  void SetUp() override {
    Framework fw;
    fw.ops.M(KVZP_OPR_LIBPATH, LibDir()).Flag(KVZP_OPR_RETURN_WARNINGS);
    ASSERT_EQ(0, Provider_FrmwInit(fw.Def()));
  }
  void TearDown() override { Provider_FrmwTerm(); }

  // One VARCHAR_SZ cell per row, linked as the Java objects link them.
  struct Rows {
    std::vector<CellBlock*> cells;
    std::vector<DP_ROW_DEF> rows;
    DP_ROWSET_DEF set{};
    explicit Rows(const std::vector<std::string>& values) : rows(values.size()) {
      for (size_t i = 0; i < values.size(); ++i) {
        CellBlock* c = NewCellBlock();
        ReserveSource(c, 24);
        std::u16string v = U16(values[i]);
        StoreValue(c, KVZP_DT_VARCHAR_SZ, v.data(), static_cast<int32_t>(v.size()));
        cells.push_back(c);
        rows[i].pFields = &c->cell;
        rows[i].fieldCount = 1;
        rows[i].pNext = i + 1 < values.size() ? &rows[i + 1] : nullptr;
      }
      set.rowCount = static_cast<int32_t>(values.size());
      set.pRowDefine = rows.empty() ? nullptr : &rows[0];
    }
    ~Rows() {
      for (CellBlock* c : cells) FreeCellBlock(c);
    }
    std::string Message(size_t row) const {
      const auto* text = reinterpret_cast<const char16_t*>(cells[row]->message);
      return text != nullptr ? Utf8(text) : "(none)";
    }
    // What Java gets back: the provider's value, or the source it kept.
    std::u16string Result(size_t row) const {
      std::u16string v = u"(none)";
      if (cells[row]->outcome == kCellValue) LoadResult(cells[row], KVZP_DT_VARCHAR_SZ, &v);
      if (cells[row]->outcome == kCellKept) LoadValue(cells[row], KVZP_DT_VARCHAR_SZ, &v);
      return v;
    }
  };

  int32_t Start(const std::string& spec) {
    Parsed p(spec);
    EXPECT_EQ(0, p.rc);
    p.block->def.bCopyToDest = 1;  // as the binding starts every instance
    int32_t handle = 0;
    EXPECT_EQ(0, Provider_Init(&handle, p.code, static_cast<int32_t>(strlen(p.code)), &p.block->def, 1));
    return handle;
  }
};

TEST_F(JniErrors, EachFailingCellGetsTheEntryOfItsOwnRow) {
  // Both invalid values are kept, as PRESERVE asks, each with the entry
  // that tells why (4137 with the value hidden and its length, 4138).
  int32_t handle = Start("PROVIDER=CCN, WHENINVALID=PRESERVE, FLDDEF1=(NAME=CARD, DT=VARCHAR_SZ, LEN=20)");
  Rows rows({"4111-1111-1111-1111", "4111111111111112", "4111111111111111"});
  ASSERT_EQ(-2, ServiceRows(handle, nullptr, &rows.set));
  EXPECT_EQ(4137, rows.cells[0]->cell.status);
  EXPECT_EQ(4138, rows.cells[1]->cell.status);
  EXPECT_NE(std::string::npos, rows.Message(0).find("number <value> having length 19")) << rows.Message(0);
  EXPECT_NE(std::string::npos, rows.Message(1).find("Check digit")) << rows.Message(1);
  EXPECT_EQ("(none)", rows.Message(2));
  EXPECT_EQ(u"4111-1111-1111-1111", rows.Result(0));
  EXPECT_EQ(kCellKept, rows.cells[1]->outcome);
  EXPECT_EQ(u"4111111111111112", rows.Result(1));
  EXPECT_EQ(u"4111128769021319", rows.Result(2));
  // Every entry was read.
  int16_t count = -1;
  uint32_t largest = 0;
  ASSERT_EQ(0, Provider_GetErrorCount(handle, &count, &largest));
  EXPECT_EQ(0, count);
  EXPECT_EQ(0, Provider_Term(handle));
}

// WHENINVALID=PRESERVE: the value comes back as it came, with the code that
// tells why and its row not failed; without it the cell fails.
TEST_F(JniErrors, AValueKeptAsAskedComesBackWithItsCode) {
  const struct {
    const char* spec;
    const char* value;
    int32_t code;
  } cases[] = {
      {"PROVIDER=CCN, WHENINVALID=PRESERVE, FLDDEF1=(NAME=V, DT=VARCHAR_SZ, LEN=20)", "4111111111111112", 4138},
      {"PROVIDER=NID, SWITCH=ES, VALIDATE=Y, WHENINVALID=PRESERVE, FLDDEF1=(NAME=V, DT=VARCHAR_SZ, LEN=20)",
       "1234567A", 4479},
      {"PROVIDER=EML, WHENINVALID=PRESERVE, FLDDEF1=(NAME=V, DT=VARCHAR_SZ, LEN=20)", "noat", 5419},
  };
  for (const auto& c : cases) {
    for (bool preserve : {true, false}) {
      std::string spec = c.spec;
      if (!preserve) spec.erase(spec.find(" WHENINVALID=PRESERVE,"), 22);
      int32_t handle = Start(spec);
      Rows rows({c.value});
      ServiceRows(handle, nullptr, &rows.set);
      EXPECT_EQ(c.code, rows.cells[0]->cell.status) << spec;
      EXPECT_EQ(preserve ? kCellKept : kCellFailed, rows.cells[0]->outcome) << spec;
      EXPECT_EQ(preserve ? 0 : 1, rows.rows[0].bHasError) << spec;
      EXPECT_EQ(preserve ? U16(c.value) : u"(none)", rows.Result(0)) << spec;
      EXPECT_EQ(0, Provider_Term(handle));
    }
  }
}

TEST_F(JniErrors, TwoFailingRowsGetTheirOwnMessagesAndAHeldTextStays) {
  int32_t handle = Start("PROVIDER=CCN, FLDDEF1=(NAME=CARD, DT=VARCHAR_SZ, LEN=20)");
  Rows rows({"4111111111111112", "4111111111111111", "4111-1111-1111-1111"});
  ASSERT_EQ(-2, ServiceRows(handle, nullptr, &rows.set));
  EXPECT_EQ(0u, rows.Message(0).find("UJX0096E: ")) << rows.Message(0);
  EXPECT_NE(std::string::npos, rows.Message(0).find("Check digit")) << rows.Message(0);
  EXPECT_EQ("(none)", rows.Message(1));
  EXPECT_NE(std::string::npos, rows.Message(2).find("having length 19")) << rows.Message(2);
  // The next call: the first cell still holds its text and keeps it.
  const std::string held = rows.Message(0);
  ASSERT_EQ(-2, ServiceRows(handle, nullptr, &rows.set));
  EXPECT_EQ(held, rows.Message(0));
  EXPECT_EQ(0, Provider_Term(handle));
}

TEST_F(JniErrors, ARefusedValueFailsItsCellAndNothingOfItComesBack) {
  int32_t handle = Start("PROVIDER=CCN, FLDDEF1=(NAME=CARD, DT=VARCHAR_SZ, LEN=20)");
  Rows rows({"4111111111111111", "4111111111111111-4111111111", "4111111111111112"});
  EXPECT_EQ(KVZP_RC_TRUNCATED, rows.cells[1]->refused);
  ServiceRows(handle, nullptr, &rows.set);
  EXPECT_EQ(u"4111128769021319", rows.Result(0));
  EXPECT_EQ(kCellFailed, rows.cells[1]->outcome);
  EXPECT_EQ(KVZP_RC_TRUNCATED, rows.cells[1]->cell.status);
  EXPECT_EQ(1, rows.rows[1].bHasError);
  EXPECT_NE(std::string::npos, rows.Message(1).find("does not fit")) << rows.Message(1);
  // The refused row is left out of the provider's rows: the entries of the
  // rows after it still reach their own cells.
  EXPECT_EQ(0, rows.rows[1].bProcessed);
  EXPECT_EQ(4138, rows.cells[2]->cell.status);
  EXPECT_NE(std::string::npos, rows.Message(2).find("Check digit")) << rows.Message(2);
  // Every row refused: the provider gets no call.
  Rows refused({"4111111111111111-4111111111"});
  EXPECT_EQ(0, ServiceRows(handle, nullptr, &refused.set));
  EXPECT_EQ(kCellFailed, refused.cells[0]->outcome);
  EXPECT_EQ(KVZP_RC_TRUNCATED, refused.cells[0]->cell.status);
  EXPECT_EQ(0, Provider_Term(handle));
}

// Every message of the catalogue that names a value of the data: the text a
// failing cell receives shows "<value>" for it unless values are asked for.
TEST_F(JniErrors, EveryMessageWithAValueTokenHidesTheValue) {
  const std::u16string secret = u"S3CR3T-666123456";
  int checked = 0;
  for (int32_t i = 0; i < kvzpCatalogueCount; ++i) {
    const KVZP_CATALOGUE_RECORD& r = kvzpCatalogueRecords[i];
    kvzp_test::ValueMessageEntry message;
    if (!message.Build(r, secret)) continue;
    ECBD* entry = message.Get();
    const std::string hidden = Utf8(EntryText(entry, false));
    EXPECT_EQ(std::string::npos, hidden.find("666123456")) << r.returnCode << ": " << hidden;
    EXPECT_NE(std::string::npos, hidden.find("<value>")) << r.returnCode << ": " << hidden;
    const std::string shown = Utf8(EntryText(entry, true));
    EXPECT_NE(std::string::npos, shown.find("666123456")) << r.returnCode << ": " << shown;
    EXPECT_TRUE(message.KeepsItsTexts()) << r.returnCode;
    ++checked;
  }
  EXPECT_GT(checked, 20);
}

// Without returned warnings the service answers 0, and the list is read and
// emptied all the same after every call.
class JniQuiet : public JniErrors {
 protected:
  void SetUp() override {
    Framework fw;
    fw.ops.M(KVZP_OPR_LIBPATH, LibDir());
    ASSERT_EQ(0, Provider_FrmwInit(fw.Def()));
  }
};

TEST_F(JniQuiet, TheErrorListIsEmptiedAfterEveryCall) {
  int32_t handle = Start("PROVIDER=CCN, FLDDEF1=(NAME=CARD, DT=VARCHAR_SZ, LEN=20)");
  for (int call = 0; call < 3; ++call) {
    Rows rows({"4111111111111112", "4111111111111111"});
    ASSERT_EQ(0, ServiceRows(handle, nullptr, &rows.set)) << call;
    int16_t count = -1;
    uint32_t largest = 0;
    ASSERT_EQ(0, Provider_GetErrorCount(handle, &count, &largest));
    EXPECT_EQ(0, count) << call;
    EXPECT_EQ(4138, rows.cells[0]->cell.status);
    EXPECT_NE(std::string::npos, rows.Message(0).find("Check digit")) << rows.Message(0);
    EXPECT_EQ(u"4111128769021319", rows.Result(1));
  }
  EXPECT_EQ(0, Provider_Term(handle));
}

// The rule over every failure kind, on cells left as a provider leaves them:
// whatever the kind, the clear value never comes back.
TEST(JniSettle, NoFailureKindHandsBackTheClearValue) {
  const std::string clear = "4111111111111111";
  struct Case {
    const char* name;
    uint8_t processed, rowError;
    int32_t status;
    const char* written;  // into the destination; null: nothing
    int32_t reported;     // the bytes the provider reported
    CellOutcome outcome;
    const char16_t* value;
  } cases[] = {
      {"row failure without a cell status", 1, 1, 0, nullptr, -1, kCellFailed, nullptr},
      {"row failure with a cell status", 1, 1, 4138, nullptr, -1, kCellFailed, nullptr},
      {"cell failure with a partial value", 1, 0, 1609, "41111", 5, kCellFailed, nullptr},
      {"cell failure with nothing written", 1, 0, 5927, nullptr, -1, kCellFailed, nullptr},
      {"unknown status, the clear value copied", 1, 0, 4242, "4111111111111111", 16, kCellFailed, nullptr},
      {"passed through as empty, the clear value copied", 1, 0, 74, "4111111111111111", 16, kCellFailed, nullptr},
      {"row never reached (error limit)", 0, 0, 0, nullptr, -1, kCellFailed, nullptr},
      {"shorter value", 1, 0, 0, "18", 2, kCellValue, u"18"},
      {"nothing written", 1, 0, 0, nullptr, -1, kCellFailed, nullptr},
      {"masked", 1, 0, 0, "4111128769021319", 16, kCellValue, u"4111128769021319"},
  };
  for (const Case& c : cases) {
    CellBlock* block = NewCellBlock();
    ASSERT_TRUE(ReserveSource(block, 16));
    std::u16string v = U16(clear);
    ASSERT_EQ(0, StoreValue(block, KVZP_DT_CHAR, v.data(), static_cast<int32_t>(v.size())));
    DP_ROW_DEF row{};
    row.pFields = &block->cell;
    row.fieldCount = 1;
    DP_ROWSET_DEF set{};
    set.rowCount = 1;
    set.pRowDefine = &row;
    ASSERT_TRUE(PrepareRows(&set));
    row.bProcessed = c.processed;
    row.bHasError = c.rowError;
    block->cell.status = c.status;
    if (c.written != nullptr) memcpy(block->cell.pDstBuf, c.written, strlen(c.written));
    block->cell.dstBytesWritten = c.reported;
    block->outcome = SettleCell(row, block->cell, block->dataType);
    EXPECT_EQ(c.outcome, block->outcome) << c.name;
    std::u16string out;
    bool loaded = block->outcome == kCellValue && LoadResult(block, KVZP_DT_CHAR, &out);
    EXPECT_EQ(c.value != nullptr, loaded) << c.name;
    if (c.value != nullptr) {
      EXPECT_EQ(c.value, out) << c.name;
    }
    EXPECT_EQ(std::u16string::npos, out.find(u"11111111")) << c.name;
    FreeCellBlock(block);
  }
}

TEST(JniSettle, NullStaysNullAndAKeptValueIsTheSource) {
  DP_ROW_DEF row{};
  row.bProcessed = 1;
  DP_FIELD_DATA_DEF cell{};
  cell.bSrcNull = 1;
  cell.dstBytesWritten = -1;
  EXPECT_EQ(kCellNull, SettleCell(row, cell, KVZP_DT_CHAR));
  cell.status = 4408;  // the provider's word for a NULL source
  cell.bDstNull = 1;
  EXPECT_EQ(kCellNull, SettleCell(row, cell, KVZP_DT_CHAR));
  cell.status = 5927;  // a failure on a NULL source is a failure
  cell.bDstNull = 0;
  EXPECT_EQ(kCellFailed, SettleCell(row, cell, KVZP_DT_CHAR));
  // A number 0 the provider passed through is the value.
  unsigned char zero[8] = {};
  unsigned char written[8] = {};
  cell.bSrcNull = 0;
  cell.pSrcBuf = zero;
  cell.srcBytes = 8;
  cell.pDstBuf = written;
  cell.dstBufBytes = 8;
  cell.dstBytesWritten = 8;
  cell.status = 75;
  EXPECT_EQ(kCellValue, SettleCell(row, cell, KVZP_DT_U_LONG_LONG));
  cell.pDstBuf = nullptr;
  cell.dstBufBytes = 0;
  // A value the provider kept as the user asked (a PRESERVE option): its
  // code, with the row not failed.
  char source[] = "4111111111111112";
  cell.bSrcNull = 0;
  cell.bDstNull = 0;
  cell.pSrcBuf = source;
  cell.srcBytes = 16;
  cell.status = 4138;
  cell.dstBufBytes = 16;
  cell.dstBytesWritten = 16;
  EXPECT_EQ(kCellKept, SettleCell(row, cell, KVZP_DT_CHAR));
  row.bHasError = 1;
  EXPECT_EQ(kCellFailed, SettleCell(row, cell, KVZP_DT_CHAR));
}

}  // namespace
