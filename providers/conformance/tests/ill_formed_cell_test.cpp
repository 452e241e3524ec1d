// Cells whose byte counts disagree with their data type, handed to every
// provider through Provider_Service: wide text of an odd byte count, a length
// prefix that its byte count does not hold, a number or date record one
// byte short, a negative byte count (with and without the null flag), a
// destination of a negative size; a packed decimal or an Oracle number with
// a byte count of 0, a packed decimal of more digits than its PRECISION or
// with a bad sign, an Oracle number whose length byte names more bytes than
// its count holds. Each cell under test lives in an
// allocation of exactly its bytes (the sanitizer build sees any access
// past it; the plain build checks a guard after it). Every such cell fails
// with a status, its row flagged, and nothing is read or written past a
// buffer. A terminated value without its terminator within its bytes is
// read as those bytes, and a byte count of 0 written over is the value's
// own length: those may be masked, but never past their bytes. A valid
// cell of the same type runs first; a type the provider does not serve is
// passed over.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "conformance_db.h"
#include "kvzp_settle.h"
#include "kvzp_testkit.h"
#include "kvzp_tokens.h"
#include "kvzp_types.h"

#if defined(__SANITIZE_ADDRESS__)
#define KVZP_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KVZP_TEST_ASAN 1
#endif
#endif

using namespace kvzp_test;

namespace {

#ifdef KVZP_TEST_ASAN
const size_t kGuard = 0;  // the sanitizer guards the allocation
#else
const size_t kGuard = 16;
#endif
const unsigned char kUnwritten = 0xEE;

// A heap buffer of exactly `bytes` bytes (and the guard), freed with it.
class Exact {
 public:
  Exact(const std::string& bytes, size_t size) : size_(size) {
    p_ = static_cast<unsigned char*>(std::malloc(size_ + kGuard + (size_ + kGuard == 0 ? 1 : 0)));
    std::memset(p_, kUnwritten, size_ + kGuard);
    std::memcpy(p_, bytes.data(), std::min(size_, bytes.size()));
  }
  ~Exact() { std::free(p_); }
  Exact(const Exact&) = delete;
  Exact& operator=(const Exact&) = delete;
  void* Get() { return p_; }
  bool Guarded() const {
    for (size_t i = 0; i < kGuard; ++i)
      if (p_[size_ + i] != kUnwritten) return false;
    return true;
  }

 private:
  unsigned char* p_;
  size_t size_;
};

bool Terminated(int16_t t) {
  return t == KVZP_DT_VARCHAR_SZ || t == KVZP_DT_WVARCHAR_SZ || t == KVZP_DT_DATETIME_SZ || t == KVZP_DT_DATETIME_WSZ;
}
bool Prefixed(int16_t t) {
  return t == KVZP_DT_VARCHAR || t == KVZP_DT_WVARCHAR || t == KVZP_DT_DATETIME_VARCHAR ||
         t == KVZP_DT_DATETIME_WVARCHAR;
}
bool Wide(int16_t t) { return IsWideCharType(t) == 0; }
// The types whose length only the byte count gives.
bool Counted(int16_t t) { return t == KVZP_DT_DECIMAL_PKD || t == KVZP_DT_ORA_VARNUM; }
bool Text(int16_t t) { return KvzpIsCharacterType(t) != 0; }

enum class Kind { kText, kNumber, kDate };

struct TypeCase {
  int16_t type;
  Kind kind;
};

const TypeCase kTypes[] = {
    {KVZP_DT_CHAR, Kind::kText},
    {KVZP_DT_VARCHAR, Kind::kText},
    {KVZP_DT_VARCHAR_SZ, Kind::kText},
    {KVZP_DT_WCHAR, Kind::kText},
    {KVZP_DT_WVARCHAR, Kind::kText},
    {KVZP_DT_WVARCHAR_SZ, Kind::kText},
    {KVZP_DT_INTEGER, Kind::kNumber},
    {KVZP_DT_U_INTEGER, Kind::kNumber},
    {KVZP_DT_SMALLINT, Kind::kNumber},
    {KVZP_DT_TINYINT, Kind::kNumber},
    {KVZP_DT_LONG_LONG, Kind::kNumber},
    {KVZP_DT_DOUBLE, Kind::kNumber},
    {KVZP_DT_FLOAT, Kind::kNumber},
    {KVZP_DT_DECIMAL_PKD, Kind::kNumber},
    {KVZP_DT_ORA_VARNUM, Kind::kNumber},
    {KVZP_DT_ODBC_DATE, Kind::kDate},
    {KVZP_DT_ODBC_TIME, Kind::kDate},
    {KVZP_DT_ODBC_TIMESTAMP, Kind::kDate},
    {KVZP_DT_DATETIME_CHAR, Kind::kDate},
    {KVZP_DT_DATETIME_VARCHAR, Kind::kDate},
    {KVZP_DT_DATETIME_SZ, Kind::kDate},
    {KVZP_DT_DATETIME_WCHAR, Kind::kDate},
    {KVZP_DT_DATETIME_WVARCHAR, Kind::kDate},
    {KVZP_DT_DATETIME_WSZ, Kind::kDate},
};

// A provider family: its specification with "$T" for the type of the
// column under test, that column, the other cells of its rows, and the
// valid values it masks by kind.
struct Family {
  std::string name;
  std::u16string spec;
  size_t column;
  std::function<std::vector<Cell>(const Cell&)> row;
  std::string text, number;
  bool swap = false;
  bool readOnly = false;  // the column is read, never written
  bool writeOnly = false;  // the column is written, its value never read
};

std::vector<Cell> Alone(const Cell& c) { return {c}; }

std::u16string Cities(const std::u16string& head, const std::u16string& fields) {
  return head + u", ID=CITIES, LIB=RDQLUW, CONN=" + LookupDb().DsnW() + u", " + fields;
}

std::vector<Family> Families() {
  const std::u16string keyOut = u"FLDDEF1=(NAME=KEYNAME, DT=VARCHAR_SZ, LEN=12), FLDDEF2=(NAME=SEQ, DT=$T, LEN=20)";
  const std::u16string keyIn = u"FLDDEF1=(NAME=KEYNAME, DT=$T, LEN=12), FLDDEF2=(NAME=SEQ, DT=VARCHAR_SZ, LEN=20)";
  const std::u16string hashOut =
      u"FLDDEF1=(NAME=KEYNAME, DT=VARCHAR_SZ, LEN=12), FLDDEF2=(NAME=TOWN, DT=$T, LEN=40), FLDDEF3=(NAME=SEQ, DT=INTEGER)";
  const std::u16string hashIn =
      u"FLDDEF1=(NAME=KEYNAME, DT=$T, LEN=12), FLDDEF2=(NAME=TOWN, DT=VARCHAR_SZ, LEN=40), FLDDEF3=(NAME=SEQ, DT=INTEGER)";
  auto hashed = [](const Cell& c) { return std::vector<Cell>{Cell::VarcharSz("N7"), c, Cell::Int(0)}; };
  auto hashKey = [](const Cell& c) {
    return std::vector<Cell>{c, Cell::VarcharSz("xxxxxxxxxxxxxxxxxxxx"), Cell::Int(0)};
  };
  auto written = [](const Cell& c) { return std::vector<Cell>{Cell::VarcharSz("N7"), c}; };
  auto key = [](const Cell& c) { return std::vector<Cell>{c, Cell::VarcharSz("x")}; };
  auto swapRow = [](const Cell& c) { return std::vector<Cell>{c, Cell::Char("x")}; };
  const std::u16string swapFields = u"FLDDEF1=(NAME=F, DT=$T, LEN=20), FLDDEF2=(NAME=GRP, DT=CHAR, LEN=1)";
  return {
      {"HASH", u"PROVIDER=HASH, SRC=\"A\", DSTFLD=OUT, HASHMAX=100000, FLDDEF1=(NAME=A, DT=$T, LEN=20), "
               u"FLDDEF2=(NAME=OUT, DT=VARCHAR_SZ, LEN=20)",
       0, [](const Cell& c) { return std::vector<Cell>{c, Cell::VarcharSz("xxxxxxxxxx")}; }, "Alice", "12345", false,
       true},
      {"HASH into", u"PROVIDER=HASH, SRC=\"A\", DSTFLD=OUT, HASHMAX=100000, FLDDEF1=(NAME=A, DT=VARCHAR_SZ, LEN=20), "
                    u"FLDDEF2=(NAME=OUT, DT=$T, LEN=20)",
       1, [](const Cell& c) { return std::vector<Cell>{Cell::VarcharSz("Alice"), c}; }, "xxxxxxxxxx", "1", false, false,
       true},
      {"AFF", u"PROVIDER=AFF, METHOD=HASH, FLDDEF1=(NAME=A, DT=$T, LEN=20)", 0, Alone, "Hello World", "12345"},
      {"EML", u"PROVIDER=EML, FLDDEF1=(NAME=MAIL, DT=$T, LEN=40)", 0, Alone, "jane.doe@corp.example.com", ""},
      {"AGE", u"PROVIDER=AGE, YR=1, SRCDF=\"%YYYY-%MM-%DD\", FLDDEF1=(NAME=D, DT=$T, LEN=16)", 0, Alone, "", ""},
      {"CCN", u"PROVIDER=CCN, FLDDEF1=(NAME=CARD, DT=$T, LEN=24)", 0, Alone, "4111111111111111", "4111111111111111"},
      {"NID", u"PROVIDER=NID, SWITCH=US, FLDDEF1=(NAME=\"ID\", DT=$T, LEN=24)", 0, Alone, "525123456", "525123456"},
      {"DSWAP", u"PROVIDER=DS, SWAP_FIELD=\"F\", SEED=7, " + swapFields, 0, swapRow, "Alexandra", "12345", true},
      {"DDSWAP", u"PROVIDER=DDS, SWAP_FIELD=\"F\", SIZE=3, SEED=9, " + swapFields, 0, swapRow, "Alexandra", "12345",
       true},
      {"CDSWAP", u"PROVIDER=CDS, SFLD=\"F\", CTL=\"2\", CLASS=\"IDENTITY\", SEED=3, " + swapFields, 0, swapRow,
       "Alexandra", "12345", true},
      {"LKP", Cities(u"PROVIDER=LKP, SEARCH=\"KEYNAME\", REPLACE=\"SEQ\"", keyOut), 1, written, "xxxxxxxxxx", "1",
       false, false, true},
      {"LKP kept", Cities(u"PROVIDER=LKP, SEARCH=\"KEYNAME\", REPLACE=\"SEQ\", PRESERVEZEROLENGTH=\"SEQ\"", keyOut), 1,
       written, "xxxxxxxxxx", "1", false, false, true},
      {"LKP key", Cities(u"PROVIDER=LKP, SEARCH=\"KEYNAME\", REPLACE=\"SEQ\"", keyIn), 0, key, "N7", "", false, true},
      {"HASH_LKP", Cities(u"PROVIDER=HASH_LKP, SRC=\"KEYNAME\", REP=\"TOWN\", HASHFLD=SEQ, SEED=\"42\"", hashOut), 1,
       hashed, "xxxxxxxxxx", "", false, false, true},
      {"HASH_LKP key", Cities(u"PROVIDER=HASH_LKP, SRC=\"KEYNAME\", REP=\"TOWN\", HASHFLD=SEQ, SEED=\"42\"", hashIn), 0,
       hashKey, "N7", "7", false, true},
      {"RAN_LKP", Cities(u"PROVIDER=RAN_LKP, REP=\"SEQ\"", keyOut), 1, written, "xxxxxxxxxx", "1", false, false,
       true},
  };
}

// The valid value of a type for a family ("" when it has none).
std::string ValueFor(const Family& f, const TypeCase& t) {
  if (t.kind == Kind::kText) return f.text;
  if (t.kind == Kind::kNumber) return f.number;
  switch (t.type) {
    case KVZP_DT_ODBC_TIME: return "10:11:12";
    case KVZP_DT_ODBC_TIMESTAMP: return "2020-01-15 10:11:12";
    default: return "2020-01-15";
  }
}

// The packed decimal's PRECISION in these specifications: the longest
// valid value (a card number) has 16 digits.
const int kPrecision = 17;

// The type's keyword in a specification.
std::string Keyword(int16_t type) {
  switch (type) {
    case KVZP_DT_ODBC_DATE: return "DATE";
    case KVZP_DT_ODBC_TIME: return "TIME";
    case KVZP_DT_ODBC_TIMESTAMP: return "TIMESTAMP";
    case KVZP_DT_DECIMAL_PKD: return "DECIMAL_PKD, PRECISION=" + std::to_string(kPrecision);
    default: return kvzp_host::SpecTypeName(type);
  }
}

// An Oracle number of a positive whole number's digits: its length byte,
// its exponent byte and its base-100 digits (each plus 1), trailing zero
// digits left out.
std::string Varnum(const std::string& number) {
  std::string digits = number.size() % 2 != 0 ? "0" + number : number;
  std::vector<int> pairs;
  for (size_t i = 0; i < digits.size(); i += 2) pairs.push_back((digits[i] - '0') * 10 + (digits[i + 1] - '0'));
  const int exponent = static_cast<int>(pairs.size()) - 1;
  while (pairs.size() > 1 && pairs.back() == 0) pairs.pop_back();
  std::string bytes(1, static_cast<char>(pairs.size() + 1));
  bytes += static_cast<char>(193 + exponent);
  for (int d : pairs) bytes += static_cast<char>(d + 1);
  return bytes;
}

// The valid cell of a type from its value's text.
Cell ValidCell(int16_t type, const std::string& value) {
  return type == KVZP_DT_ORA_VARNUM ? Cell::OraVarnum(Varnum(value)) : Cell::FromText(type, value);
}

std::u16string WithType(const std::u16string& spec, int16_t type) {
  std::u16string s = spec;
  for (size_t at = s.find(u"$T"); at != std::u16string::npos; at = s.find(u"$T")) s.replace(at, 2, U16(Keyword(type)));
  return s;
}

// How a valid cell is made ill-formed: the bytes of its allocation, its
// byte count, its null flag, and a destination of its own size (-2: a
// roomy one).
struct Shaped {
  std::string bytes;
  size_t size;
  int32_t srcBytes;
  bool null = false;
  int32_t dstBytes = -2;
};

struct Shape {
  const char* name;
  bool overSourceOnly;
  bool destinationOnly;
  // Not a value of the field, its byte count aside: a column that is only
  // written (its value never read) may take it.
  bool valueOnly;
  // Read as far as it goes: a terminated value up to its terminator or its
  // byte count, whichever comes first; a byte count of 0 is the value's own
  // length. Such a cell may be masked, within its bytes.
  bool mayWrite;
  std::function<bool(int16_t)> applies;
  std::function<Shaped(int16_t, const std::string&)> make;
};

// A cell of exactly these bytes, counted.
Shaped Bytes(const std::string& v) { return Shaped{v, v.size(), static_cast<int32_t>(v.size())}; }

std::vector<Shape> Shapes() {
  auto any = [](int16_t) { return true; };
  // A record of one byte has no shorter positive count (0 is its width).
  auto fixed = [](int16_t t) { return !Text(t) && !Counted(t) && t != KVZP_DT_TINYINT; };
  auto packed = [](int16_t t) { return t == KVZP_DT_DECIMAL_PKD; };
  auto varnum = [](int16_t t) { return t == KVZP_DT_ORA_VARNUM; };
  return {
      {"terminated without its terminator", false, false, false, true, Terminated,
       [](int16_t t, const std::string& b) {
         const size_t unit = Wide(t) ? 2 : 1;
         const std::string v = b.substr(0, b.size() - unit);
         return Shaped{v, v.size(), static_cast<int32_t>(v.size())};
       }},
      {"wide text of an odd byte count", false, false, false, false, Wide,
       [](int16_t, const std::string& b) {
         return Shaped{b, b.size() - 1, static_cast<int32_t>(b.size() - 1)};
       }},
      {"byte count shorter than the prefix", false, false, false, false, Prefixed,
       [](int16_t, const std::string& b) { return Shaped{b, 1, 1}; }},
      {"prefix beyond the byte count", false, false, false, false, Prefixed,
       [](int16_t, const std::string& b) {
         std::string v = b;
         int16_t prefix = 0;
         std::memcpy(&prefix, v.data(), 2);
         prefix = static_cast<int16_t>(prefix + 40);
         std::memcpy(&v[0], &prefix, 2);
         return Shaped{v, v.size(), static_cast<int32_t>(v.size())};
       }},
      {"a record one byte short", false, false, false, false, fixed,
       [](int16_t, const std::string& b) {
         return Shaped{b, b.size() - 1, static_cast<int32_t>(b.size() - 1)};
       }},
      {"byte count -1", false, false, false, false, any,
       [](int16_t, const std::string& b) { return Shaped{b, b.size(), -1}; }},
      {"byte count -1 with the null flag", false, false, false, false, any,
       [](int16_t, const std::string& b) {
         Shaped s{b, b.size(), -1};
         s.null = true;
         return s;
       }},
      {"byte count 0", true, false, false, true,
       [](int16_t t) { return !Terminated(t) && !Prefixed(t) && !Counted(t); },
       [](int16_t, const std::string& b) { return Shaped{b, b.size(), 0}; }},
      {"destination a byte short of the record", false, true, false, false, fixed,
       [](int16_t, const std::string& b) {
         Shaped s{b, b.size(), static_cast<int32_t>(b.size())};
         s.dstBytes = static_cast<int32_t>(b.size()) - 1;
         return s;
       }},
      {"destination of -1 bytes", false, true, false, false, any,
       [](int16_t, const std::string& b) {
         Shaped s{b, b.size(), static_cast<int32_t>(b.size())};
         s.dstBytes = -1;
         return s;
       }},
      // A column only written takes any count: its source side is not read
      // (a lookup asked to keep a zero-length source keeps it).
      {"a packed decimal or an Oracle number of byte count 0", false, false, true, false, Counted,
       [](int16_t, const std::string& b) { return Shaped{b, b.size(), 0}; }},
      {"an Oracle number whose length byte is past its count", false, false, true, false, varnum,
       [](int16_t, const std::string& b) {
         return Shaped{b, b.size() - 1, static_cast<int32_t>(b.size() - 1)};
       }},
      {"an Oracle number whose length byte names 21 bytes", false, false, true, false, varnum,
       [](int16_t, const std::string& b) {
         std::string v = b;
         v[0] = 21;
         return Shaped{v, v.size(), static_cast<int32_t>(v.size())};
       }},
      {"a packed decimal of more digits than its PRECISION", false, false, true, false, packed,
       [](int16_t, const std::string&) {
         const std::string v = Cell::DecPkd(std::string(kPrecision + 1, '7')).src;
         return Shaped{v, v.size(), static_cast<int32_t>(v.size())};
       }},
      {"a packed decimal with a digit for its sign", false, false, true, false, packed,
       [](int16_t, const std::string& b) {
         std::string v = b;
         v.back() = static_cast<char>((v.back() & 0xF0) | 0x05);
         return Shaped{v, v.size(), static_cast<int32_t>(v.size())};
       }},
      {"an Oracle number of length 1 that is not zero (01c1)", false, false, true, false, varnum,
       [](int16_t, const std::string&) { return Bytes(std::string("\x01\xc1", 2)); }},
      {"an Oracle number of length 1 that is not zero (0123)", false, false, true, false, varnum,
       [](int16_t, const std::string&) { return Bytes(std::string("\x01\x23", 2)); }},
      {"an Oracle number with a digit byte of 101 (02c165)", false, false, true, false, varnum,
       [](int16_t, const std::string&) { return Bytes(std::string("\x02\xc1\x65", 3)); }},
      {"an Oracle number with a digit byte of 255 (02c1ff)", false, false, true, false, varnum,
       [](int16_t, const std::string&) { return Bytes(std::string("\x02\xc1\xff", 3)); }},
      {"an Oracle number with a digit byte of 0 (03c10200)", false, false, true, false, varnum,
       [](int16_t, const std::string&) { return Bytes(std::string("\x03\xc1\x02\x00", 4)); }},
      {"a negative Oracle number without its terminator", false, false, true, false, varnum,
       [](int16_t, const std::string&) { return Bytes(std::string("\x02\x3e\x60", 3)); }},
      {"a packed decimal with a sign for its first digit", false, false, true, false, packed,
       [](int16_t, const std::string& b) {
         std::string v = b;
         v[0] = static_cast<char>((v[0] & 0x0F) | 0xA0);
         return Shaped{v, v.size(), static_cast<int32_t>(v.size())};
       }},
  };
}

struct Outcome {
  bool ran = false;
  KvzpSettled settled = KVZP_SETTLED_FAILED;
  int32_t status = 0;
  bool rowFailed = false;
  bool guarded = true;
  std::string why;
};

// One Service call: the family's row around the cell under test (the swaps:
// three more rows of the valid value), the cell in its own allocation.
Outcome RunCell(SpecRunner& run, const Family& f, int16_t type, const Cell& valid, const Shaped& s, bool overSource) {
  RowSet rows;
  rows.Add(f.row(valid));
  for (int i = 0; f.swap && i < 3; ++i) rows.Add(f.row(valid));
  DP_FIELD_DATA_DEF& d = rows.At(0, f.column);
  Exact source(s.bytes, s.size);
  d.pSrcBuf = source.Get();
  d.srcBytes = s.srcBytes;
  d.bSrcNull = s.null ? 1 : 0;
  const int32_t room = s.dstBytes == -2 ? 64 : s.dstBytes;
  Exact destination(std::string(), room > 0 ? static_cast<size_t>(room) : 0);
  if (!overSource) {
    d.pDstBuf = destination.Get();
    d.dstBufBytes = room;
  }
  run.OverSource(overSource);
  SpecResult r = run.Run(WithType(f.spec, type), rows);
  run.OverSource(false);
  Outcome o;
  o.ran = r.Ok();
  if (!o.ran)
    o.why = "rc " + std::to_string(r.parseRc) + "/" + std::to_string(r.generateRc) + "/" + std::to_string(r.initRc) +
            "/" + std::to_string(r.serviceRc);
  o.guarded = source.Guarded() && destination.Guarded();
  if (r.serviceRc == -1) return o;  // no Service call: the row set was never built
  DP_ROW_DEF row{};
  row.bProcessed = rows.Processed(0) ? 1 : 0;
  row.bHasError = rows.HasError(0) ? 1 : 0;
  o.rowFailed = row.bHasError != 0;
  o.settled = KvzpSettle(row, d, s.null ? KVZP_SOURCE_NULL : KVZP_SOURCE_VALUE);
  o.status = d.status;
  o.guarded = source.Guarded() && destination.Guarded();
  return o;
}

TEST(IllFormedCells, FailWithTheirCodeAndNothingPastTheirBytes) {
  SpecRunner run;
  ASSERT_EQ(0, run.StartRc());
  std::vector<std::string> faults;
  int served = 0, cells = 0;
  std::string passed;  // the pairs a provider does not serve
  for (const Family& f : Families()) {
    for (const TypeCase& t : kTypes) {
      const std::string value = ValueFor(f, t);
      if (value.empty()) continue;
      const Cell valid = ValidCell(t.type, value);
      const std::string label = f.name + " " + kvzp_host::SpecTypeName(t.type);
      // The control: the valid cell in an exact allocation gives a value.
      const Shaped whole{valid.src, valid.src.size(), static_cast<int32_t>(valid.src.size())};
      bool skip = false;
      for (bool over : {false, true}) {
        const Outcome o = RunCell(run, f, t.type, valid, whole, over);
        if (!o.guarded) faults.push_back(label + (over ? " over the source" : "") + ": valid value written past");
        if (!o.ran || (o.settled != KVZP_SETTLED_VALUE && o.settled != KVZP_SETTLED_KEPT)) skip = true;
      }
      if (skip) {
        passed += label + "; ";
        continue;
      }
      ++served;
      for (const Shape& shape : Shapes()) {
        if (!shape.applies(t.type)) continue;
        const Shaped s = shape.make(t.type, valid.src);
        for (bool over : {false, true}) {
          if ((shape.overSourceOnly && !over) || (shape.destinationOnly && (over || f.readOnly))) continue;
          ++cells;
          const Outcome o = RunCell(run, f, t.type, valid, s, over);
          std::string why;
          if (!o.ran) why += " not run (" + o.why + ");";
          if (!o.guarded) why += " written past the buffer;";
          const bool fails = !shape.mayWrite && !(shape.valueOnly && f.writeOnly);
          if (fails && o.status == 0) why += " no status;";
          if (fails && o.settled != KVZP_SETTLED_FAILED) why += " not failed;";
          if (!why.empty())
            faults.push_back(label + ", " + shape.name + (over ? " over the source" : " to a destination") +
                             ": status " + std::to_string(o.status) + ":" + why);
        }
      }
    }
  }
  std::cout << served << " provider and type pairs, " << cells << " ill-formed cells; not served: " << passed << "\n";
  // Every family serves its text types at least; the numbers and dates of
  // those that take them.
  EXPECT_GE(served, 170);
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults (listed below)";
  for (const std::string& f : faults) std::cout << f << "\n";
}

// The message of a date that does not convert names the value: its token
// holds the cell's bytes and nothing after them. Each cell lives in an
// allocation of exactly its bytes and another row's value after them; a
// terminated cell has no terminator within its count (and the neighbour's
// may end in one), a prefixed cell's prefix counts the neighbour too.
TEST(IllFormedCells, MessageTokensHoldOnlyTheirCellsBytes) {
  SpecRunner run;
  ASSERT_EQ(0, run.StartRc());
  const std::string neighbour = "SECRET-NEIGHBOUR-ROW-VALUE";
  const std::vector<std::pair<std::string, std::u16string>> families = {
      {"AGE", u"PROVIDER=AGE, YR=1, SRCDF=\"%YYYY-%MM-%DD\", FLDDEF1=(NAME=D, DT=$T, LEN=16)"},
      {"HASH", u"PROVIDER=HASH, SRC=\"A\", DSTFLD=OUT, HASHMAX=100000, SRCDF=\"%YYYY-%MM-%DD\", "
               u"FLDDEF1=(NAME=A, DT=$T, LEN=20), FLDDEF2=(NAME=OUT, DT=VARCHAR_SZ, LEN=20)"},
  };
  const std::vector<int16_t> all = {KVZP_DT_DATETIME_SZ, KVZP_DT_DATETIME_WSZ, KVZP_DT_DATETIME_VARCHAR,
                                    KVZP_DT_DATETIME_WVARCHAR};
  const char* const dates[] = {"2023-13-45", "2023-00-10", "2023-02-30", "2023-04-31"};
  enum class After { kNothing, kTerminator };  // what ends the neighbour's bytes
  std::vector<std::string> faults;
  int named = 0, cells = 0;
  for (const auto& family : families) {
    // HASH takes no prefixed date text (6407 at start).
    const std::vector<int16_t> types =
        family.first == "HASH" ? std::vector<int16_t>{KVZP_DT_DATETIME_SZ, KVZP_DT_DATETIME_WSZ} : all;
    for (int16_t type : types) {
      const bool wide = Wide(type);
      auto encode = [wide](const std::string& text) {
        if (!wide) return text;
        std::string out;
        for (char c : text) out += std::string{c, '\0'};
        return out;
      };
      for (const char* date : dates) {
        for (After after : {After::kNothing, After::kTerminator}) {
          for (bool counted : {false, true}) {
            // counted: the cell's own bytes in full (a terminated value with
            // its terminator, a prefix that counts only the value) as the
            // control that the message names the value.
            const std::string value = encode(date);
            std::string cell, tail = encode(neighbour);
            if (after == After::kTerminator) tail += std::string(wide ? 2 : 1, '\0');
            if (Prefixed(type)) {
              const int16_t prefix = static_cast<int16_t>(value.size() + (counted ? 0 : tail.size()));
              cell = std::string(reinterpret_cast<const char*>(&prefix), 2) + value;
            } else {
              cell = value + (counted ? std::string(wide ? 2 : 1, '\0') : std::string());
            }
            ++cells;
            RowSet rows;
            const Cell valid = Cell::FromText(type, "2020-01-15");
            if (family.first == "HASH")
              rows.Add({valid, Cell::VarcharSz("xxxxxxxxxx")});
            else
              rows.Add({valid});
            DP_FIELD_DATA_DEF& d = rows.At(0, 0);
            Exact source(cell + tail, cell.size() + tail.size());
            d.pSrcBuf = source.Get();
            d.srcBytes = static_cast<int32_t>(cell.size());
            SpecResult r = run.Run(WithType(family.second, type), rows);
            const std::string label = family.first + " " + DataTypeName(type) + " " + date +
                                      (counted ? " counted" : " uncounted") +
                                      (after == After::kTerminator ? ", neighbour terminated" : "");
            if (!r.Ok()) {
              faults.push_back(label + ": not run (rc " + std::to_string(r.parseRc) + "/" +
                               std::to_string(r.generateRc) + "/" + std::to_string(r.initRc) + "/" +
                               std::to_string(r.serviceRc) + ")");
              continue;
            }
            if (!rows.HasError(0)) faults.push_back(label + ": row not failed");
            bool found = false;
            for (const ErrorRecord& e : r.errors) {
              std::string all = e.text + " " + e.body;
              for (const auto& token : e.tokens) {
                std::string t;
                kvzp_host::AppendUtf8(token.second.data(), token.second.size(), &t);
                all += " " + t;
                if (token.first == KVZP_TOKID_TIMESTAMP) {
                  found = true;
                  if (t != date) faults.push_back(label + ": token \"" + t + "\"");
                }
              }
              if (all.find("NEIGHBOUR") != std::string::npos || all.find("SECRET") != std::string::npos)
                faults.push_back(label + ": message " + std::to_string(e.code) + " holds the neighbour: " + all);
            }
            // A prefix beyond the count fails the cell without naming it.
            if (found) ++named;
            else if (!Prefixed(type) || counted) faults.push_back(label + ": no value token");
          }
        }
      }
    }
  }
  std::cout << cells << " cells, " << named << " messages naming the value\n";
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults (listed below)";
  for (const std::string& f : faults) std::cout << f << "\n";
}

// The writers of a packed decimal or an Oracle number into a column they
// only write, with "$T" for its type: the row around that cell.
struct Writer {
  std::string name;
  std::u16string spec;
  size_t column;
  bool repeatable;  // the same value in every run
};

std::vector<Writer> Writers() {
  const std::u16string seqOut = u"FLDDEF1=(NAME=KEYNAME, DT=VARCHAR_SZ, LEN=12), FLDDEF2=(NAME=SEQ, DT=$T, LEN=20)";
  return {
      {"HASH", u"PROVIDER=HASH, SRC=\"A\", DSTFLD=OUT, HASHMAX=1000000, FLDDEF1=(NAME=A, DT=VARCHAR_SZ, LEN=20), "
               u"FLDDEF2=(NAME=OUT, DT=$T, LEN=20)",
       1, true},
      {"LKP", Cities(u"PROVIDER=LKP, SEARCH=\"KEYNAME\", REPLACE=\"SEQ\"", seqOut), 1, true},
      {"HASH_LKP", Cities(u"PROVIDER=HASH_LKP, SRC=\"KEYNAME\", REP=\"SEQ\", HASHFLD=SEQ, SEED=\"42\"", seqOut), 1,
       true},
      {"RAN_LKP", Cities(u"PROVIDER=RAN_LKP, REP=\"SEQ\"", seqOut), 1, false},
  };
}

// The first cell of a writer's row: a key the table holds.
Cell KeyCell(const Writer& w) { return Cell::VarcharSz(w.name == "HASH" ? "Alice" : "N7"); }

std::u16string WithTypeName(const std::u16string& spec, const std::string& type) {
  std::u16string s = spec;
  for (size_t at = s.find(u"$T"); at != std::u16string::npos; at = s.find(u"$T")) s.replace(at, 2, U16(type));
  return s;
}

std::string Hex(const std::string& b) { return kvzp_host::HexBytes(b); }

// Whether bytes are one packed decimal (digits, its sign last) or one
// Oracle number (its length byte counting the rest).
bool OneValue(int16_t type, const std::string& v) {
  if (v.empty()) return false;
  if (type == KVZP_DT_ORA_VARNUM) return static_cast<unsigned char>(v[0]) + 1u == v.size();
  for (size_t i = 0; i < v.size(); ++i) {
    const unsigned high = static_cast<unsigned char>(v[i]) >> 4, low = static_cast<unsigned char>(v[i]) & 15u;
    if (high > 9 || (i + 1 < v.size() ? low > 9 : low < 10)) return false;
  }
  return true;
}

// A packed decimal or an Oracle number written over a longer source (the
// C caller masking in place): the cell holds the value the provider writes
// to a destination, its count those bytes, and zeros after them to the end
// of its source bytes; nothing of the source stays. Each source in an
// allocation of exactly its bytes.
TEST(IllFormedCells, APackedOrOracleNumberWrittenOverItsSourceLeavesNothingOfIt) {
  SpecRunner run;
  ASSERT_EQ(0, run.StartRc());
  const struct {
    int16_t type;
    std::string keyword;
    std::string source;
  } sources[] = {
      {KVZP_DT_DECIMAL_PKD, "DECIMAL_PKD, PRECISION=31",
       std::string("\x99\x99\x99\x99\x99\x99\x99\x99\x12\x34\x56\x78\x90\x12\x34\x5c", 16)},
      {KVZP_DT_DECIMAL_PKD, "DECIMAL_PKD, PRECISION=9", std::string("\x98\x76\x54\x32\x1c", 5)},
      {KVZP_DT_ORA_VARNUM, "ORA_VARNUM", std::string("\x0a\xc8", 2) + std::string(12, '\x02')},
      {KVZP_DT_ORA_VARNUM, "ORA_VARNUM", std::string("\x04\xc3\x63\x63\x63", 5)},
  };
  std::vector<std::string> faults;
  int cells = 0;
  for (const Writer& w : Writers()) {
    for (const auto& src : sources) {
      const std::u16string spec = WithTypeName(w.spec, src.keyword);
      const std::string label = w.name + " " + src.keyword + " over " + Hex(src.source);
      // Into a destination: the value the provider writes.
      std::string value;
      {
        RowSet rows;
        rows.Add({KeyCell(w), Cell::Raw(src.type, src.source)});
        SpecResult r = run.Run(spec, rows);
        if (!r.Ok() || rows.Status(0, w.column) != 0) {
          faults.push_back(label + ": to a destination, status " + std::to_string(rows.Status(0, w.column)));
          continue;
        }
        value = rows.Bytes(0, w.column, true);
      }
      ++cells;
      Exact source(src.source, src.source.size());
      RowSet rows;
      rows.Add({KeyCell(w), Cell::Raw(src.type, src.source)});
      DP_FIELD_DATA_DEF& d = rows.At(0, w.column);
      d.pSrcBuf = source.Get();
      d.srcBytes = static_cast<int32_t>(src.source.size());
      run.OverSource(true);
      SpecResult r = run.Run(spec, rows);
      run.OverSource(false);
      const std::string cell(static_cast<const char*>(source.Get()), src.source.size());
      const int32_t count = d.dstBytesWritten;
      std::string why;
      if (!r.Ok() || d.status != 0 || rows.HasError(0)) why += " status " + std::to_string(d.status) + ";";
      if (!source.Guarded()) why += " written past the buffer;";
      if (count <= 0 || static_cast<size_t>(count) > cell.size()) {
        why += " count " + std::to_string(count) + ";";
      } else {
        const std::string written = cell.substr(0, static_cast<size_t>(count));
        if (!OneValue(src.type, written)) why += " not one value;";
        if (w.repeatable && written != value) why += " not the destination's value " + Hex(value) + ";";
        if (cell.substr(static_cast<size_t>(count)) != std::string(cell.size() - static_cast<size_t>(count), '\0'))
          why += " source bytes stay;";
      }
      if (!why.empty())
        faults.push_back(label + ": cell " + Hex(cell) + ", count " + std::to_string(count) + ":" + why);
    }
  }
  EXPECT_EQ(16, cells);
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults (listed below)";
  for (const std::string& f : faults) std::cout << f << "\n";
}

// A cell that a provider only writes is written whatever count its source
// side holds: copying, a count of 0 (the source side never read) gives the
// value written with a count that fits; over the source a count of 0 is the
// room its type gives: an integer's width, none for a packed decimal, an
// Oracle number or a CHAR, whose cell fails with 1609 from every writer and
// nothing written.
TEST(IllFormedCells, ACellOnlyWrittenIsWrittenWhateverItsSourceCount) {
  SpecRunner run;
  ASSERT_EQ(0, run.StartRc());
  std::vector<std::string> faults;
  int cells = 0;
  for (const Writer& w : Writers()) {
    for (const std::string keyword : {"DECIMAL_PKD, PRECISION=9", "ORA_VARNUM", "INTEGER", "CHAR"}) {
      const std::u16string spec = WithTypeName(w.spec, keyword);
      const int16_t type = keyword == "ORA_VARNUM" ? KVZP_DT_ORA_VARNUM
                           : keyword == "INTEGER"  ? KVZP_DT_INTEGER
                           : keyword == "CHAR"     ? KVZP_DT_CHAR
                                                   : KVZP_DT_DECIMAL_PKD;
      const char pad = type == KVZP_DT_CHAR ? ' ' : '\0';  // what follows a shorter value over the source
      const std::string junk = "\xff\xff\xff\xff";
      std::string counted;  // the value written to a cell with its count
      for (int32_t srcBytes : {4, 0}) {
        for (bool over : {false, true}) {
          const std::string label = w.name + " " + keyword + " count " + std::to_string(srcBytes) +
                                    (over ? " over the source" : " to a destination");
          ++cells;
          Exact source(junk, junk.size());
          Exact destination(std::string(), 64);
          RowSet rows;
          rows.Add({KeyCell(w), Cell::Raw(type, junk)});
          DP_FIELD_DATA_DEF& d = rows.At(0, w.column);
          d.pSrcBuf = source.Get();
          d.srcBytes = srcBytes;
          if (!over) {
            d.pDstBuf = destination.Get();
            d.dstBufBytes = 64;
          }
          run.OverSource(over);
          SpecResult r = run.Run(spec, rows);
          run.OverSource(false);
          std::string why;
          if (!r.Ok()) why += " not run;";
          if (!source.Guarded() || !destination.Guarded()) why += " written past the buffer;";
          const std::string cell(static_cast<const char*>(source.Get()), junk.size());
          if (over && srcBytes == 0 && type != KVZP_DT_INTEGER) {
            // No room (a number's count of 0 is its width): 1609 from every
            // writer, nothing written.
            if (d.status != KVZP_RC_TRUNCATED) why += " not 1609;";
            if (cell != junk) why += " source changed;";
          } else if (over) {
            // INTEGER's four bytes hold its value, with a count of 0 too; a
            // longer value does not fit.
            if (type == KVZP_DT_INTEGER && (d.status != 0 || d.dstBytesWritten != 4)) why += " not written;";
            if (d.status == 0 && d.dstBytesWritten > 0 &&
                cell.substr(static_cast<size_t>(d.dstBytesWritten)) !=
                    std::string(junk.size() - static_cast<size_t>(d.dstBytesWritten), pad))
              why += " source bytes stay;";
          } else {
            const std::string value = rows.Bytes(0, w.column, true);
            if (d.status != 0 || rows.HasError(0) || d.dstBytesWritten <= 0)
              why += " status " + std::to_string(d.status) + ", count " + std::to_string(d.dstBytesWritten) + ";";
            if (srcBytes != 0) counted = value;
            else if (w.repeatable && value != counted) why += " " + Hex(value) + " not " + Hex(counted) + ";";
            if (cell != junk) why += " source changed;";
          }
          if (!why.empty()) faults.push_back(label + ": status " + std::to_string(d.status) + ":" + why);
        }
      }
    }
  }
  EXPECT_EQ(64, cells);
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults (listed below)";
  for (const std::string& f : faults) std::cout << f << "\n";
}

// The swaps refuse an Oracle number that the providers refuse as no value
// of its field (1609), whether copying or in place, and move none of them
// into another row: the other rows swap their own values.
TEST(IllFormedCells, SwapsMoveNoMalformedOracleNumber) {
  SpecRunner run;
  ASSERT_EQ(0, run.StartRc());
  const std::u16string fields = u"FLDDEF1=(NAME=F, DT=ORA_VARNUM, LEN=20), FLDDEF2=(NAME=GRP, DT=CHAR, LEN=1)";
  const std::vector<std::pair<std::string, std::u16string>> swaps = {
      {"DSWAP", u"PROVIDER=DS, SWAP_FIELD=\"F\", SEED=7, " + fields},
      {"DDSWAP", u"PROVIDER=DDS, SWAP_FIELD=\"F\", SIZE=4, SEED=9, " + fields},
      {"CDSWAP", u"PROVIDER=CDS, SFLD=\"F\", CTL=\"2\", CLASS=\"IDENTITY\", SEED=3, " + fields},
  };
  const std::string malformed[] = {
      std::string("\x01\xc1", 2), std::string("\x01\x23", 2), std::string("\x02\xc1\x65", 3),
      std::string("\x02\xc1\xff", 3), std::string("\x03\xc1\x02\x00", 4),
  };
  // Of one length, so that in place every row can hold every other's value.
  const std::string valid[] = {Varnum("12345"), Varnum("67891"), Varnum("24681"),
                               std::string("\x04\x3c\x60\x50\x66", 5)};
  std::vector<std::string> faults;
  int cells = 0;
  for (const auto& swap : swaps) {
    for (const std::string& bad : malformed) {
      for (bool over : {false, true}) {
        for (size_t at = 0; at < 2; ++at) {  // first or last of the rows
          const std::string label =
              swap.first + " " + Hex(bad) + (over ? " in place" : " copied") + (at == 0 ? ", first row" : ", last row");
          ++cells;
          RowSet rows;
          std::vector<std::string> values(std::begin(valid), std::end(valid));
          values.insert(at == 0 ? values.begin() : values.end(), bad);
          for (const std::string& v : values) rows.Add({Cell::OraVarnum(v), Cell::Char("x")});
          const size_t badRow = at == 0 ? 0 : values.size() - 1;
          Exact source(bad, bad.size());
          DP_FIELD_DATA_DEF& d = rows.At(badRow, 0);
          d.pSrcBuf = source.Get();
          d.srcBytes = static_cast<int32_t>(bad.size());
          run.OverSource(over);
          SpecResult r = run.Run(swap.second, rows);
          run.OverSource(false);
          std::string why;
          if (!r.Ok()) why += " not run;";
          if (!source.Guarded()) why += " written past the buffer;";
          if (d.status != KVZP_RC_TRUNCATED || !rows.HasError(badRow))
            why += " status " + std::to_string(d.status) + ";";
          for (size_t row = 0; row < values.size(); ++row) {
            if (row == badRow) continue;
            const std::string out = rows.Bytes(row, 0, !over);
            if (out.find(bad) == 0) why += " row " + std::to_string(row) + " got it;";
            if (rows.Status(row, 0) != 0 || rows.HasError(row))
              why += " row " + std::to_string(row) + " status " + std::to_string(rows.Status(row, 0)) + ";";
          }
          if (!why.empty()) faults.push_back(label + ":" + why);
        }
      }
    }
  }
  EXPECT_EQ(60, cells);
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults (listed below)";
  for (const std::string& f : faults) std::cout << f << "\n";
}

// A number or date record written over a source cell longer than it (a
// caller's buffer of more bytes than the type takes): the record, and zeros
// to the end of the cell.
TEST(IllFormedCells, ARecordWrittenOverALongerSourceLeavesNothingOfIt) {
  SpecRunner run;
  ASSERT_EQ(0, run.StartRc());
  const std::u16string seqOut =
      u"FLDDEF1=(NAME=KEYNAME, DT=VARCHAR_SZ, LEN=12), FLDDEF2=(NAME=SEQ, DT=INTEGER)";
  KVZPDate date{2020, 1, 15};
  const std::string dateBytes(reinterpret_cast<const char*>(&date), sizeof date);
  const struct {
    std::string name;
    std::u16string spec;
    size_t column;
    Cell other;  // the row's other cell
    std::string value;
  } cases[] = {
      {"AGE DATE", u"PROVIDER=AGE, YR=1, FLDDEF1=(NAME=D, DT=DATE), FLDDEF2=(NAME=X, DT=CHAR, LEN=1)", 0,
       Cell::Char("x"), dateBytes},
      {"HASH INTEGER", u"PROVIDER=HASH, SRC=\"A\", DSTFLD=OUT, HASHMAX=100000, FLDDEF1=(NAME=A, DT=VARCHAR_SZ, "
                       u"LEN=20), FLDDEF2=(NAME=OUT, DT=INTEGER)",
       1, Cell::VarcharSz("Alice"), std::string("\x01\x02\x03\x04", 4)},
      {"LKP INTEGER", Cities(u"PROVIDER=LKP, SEARCH=\"KEYNAME\", REPLACE=\"SEQ\"", seqOut), 1, Cell::VarcharSz("N7"),
       std::string("\x01\x02\x03\x04", 4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string longer = c.value + std::string(10, '\x99');
    Exact source(longer, longer.size());
    RowSet rows;
    if (c.column == 0)
      rows.Add({Cell::Raw(KVZP_DT_ODBC_DATE, c.value), c.other});
    else
      rows.Add({c.other, Cell::Raw(KVZP_DT_INTEGER, c.value)});
    DP_FIELD_DATA_DEF& d = rows.At(0, c.column);
    d.pSrcBuf = source.Get();
    d.srcBytes = static_cast<int32_t>(longer.size());
    run.OverSource(true);
    SpecResult r = run.Run(c.spec, rows);
    run.OverSource(false);
    ASSERT_TRUE(r.Ok());
    EXPECT_EQ(0, d.status);
    EXPECT_EQ(static_cast<int32_t>(c.value.size()), d.dstBytesWritten);
    const std::string cell(static_cast<const char*>(source.Get()), longer.size());
    EXPECT_EQ(std::string(10, '\0'), cell.substr(c.value.size())) << Hex(cell);
    EXPECT_NE(c.value, cell.substr(0, c.value.size()));
    EXPECT_TRUE(source.Guarded());
  }
}

}  // namespace
