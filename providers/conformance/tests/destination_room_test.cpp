// The room of a destination cell (bCopyToDest set), in every provider and
// in code pages of one byte a character, of UTF-8, of escape sequences
// (ISO-2022-JP-1) and of shift-out and shift-in: each value of the table
// is written first into a large buffer, then into buffers of 0, 1 and 2
// bytes, of exactly its bytes (a terminated form: with and without its
// terminator) and one byte short. A value that does not fit whole fails its
// cell (never cut with success) with no byte counted as written and
// nothing left in the buffer that reads as a value; a terminated form needs
// room for its terminator; no byte is written past the buffer (a guard
// after it). Masked values and values copied through as they came (blanks,
// empty values, WHENINVALID=PRESERVE) alike. Written over a longer source,
// a value leaves nothing of the source behind it.
#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <functional>
#include <string>
#include <vector>

#include <unicode/ucnv.h>

#include "conformance_db.h"
#include "kvzp_settle.h"
#include "kvzp_testkit.h"
#include "kvzp_types.h"

using namespace kvzp_test;

namespace {

const uint8_t kUnwritten = 0xEE;
const size_t kGuard = 16;  // bytes after each buffer that nothing may reach

bool Terminated(int16_t type) {
  return type == KVZP_DT_VARCHAR_SZ || type == KVZP_DT_WVARCHAR_SZ || type == KVZP_DT_DATETIME_SZ ||
         type == KVZP_DT_DATETIME_WSZ;
}

bool Wide(int16_t type) { return IsWideCharType(type) == 0; }

// The code pages of the table (0: none) and their blank.
const uint32_t kPages[] = {0, 37, 1208, 5054, 939};
uint8_t Blank(uint32_t page) { return page == 37 || page == 939 ? 0x40 : 0x20; }

// UTF-8 text in a code page (ICU's converter of that number).
std::string InPage(const std::string& text, uint32_t page) {
  if (page == 0) return text;
  const std::string name = page == 1208 ? "UTF-8" : "ibm-" + std::to_string(page);
  std::string out(text.size() * 8 + 16, '\0');
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = ucnv_convert(name.c_str(), "UTF-8", &out[0], static_cast<int32_t>(out.size()), text.data(),
                                 static_cast<int32_t>(text.size()), &status);
  EXPECT_TRUE(U_SUCCESS(status)) << page << " " << u_errorName(status);
  out.resize(U_SUCCESS(status) ? static_cast<size_t>(n) : 0);
  return out;
}

// The text (UTF-8) of `bytes` of a value of the type in the page: without
// a prefix or terminator.
std::string TextOf(int16_t type, const std::string& bytes, uint32_t page) {
  std::string b = bytes;
  if (type == KVZP_DT_VARCHAR || type == KVZP_DT_WVARCHAR) b = b.size() >= 2 ? b.substr(2) : "";
  if (Wide(type)) {
    std::u16string units(b.size() / 2, u'\0');
    memcpy(&units[0], b.data(), units.size() * 2);
    while (!units.empty() && units.back() == 0) units.pop_back();
    return Utf8(units);
  }
  while (!b.empty() && b.back() == '\0') b.pop_back();
  if (page == 0) return b;
  const std::string name = page == 1208 ? "UTF-8" : "ibm-" + std::to_string(page);
  std::string out(b.size() * 4 + 16, '\0');
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = ucnv_convert("UTF-8", name.c_str(), &out[0], static_cast<int32_t>(out.size()), b.data(),
                                 static_cast<int32_t>(b.size()), &status);
  out.resize(U_SUCCESS(status) ? static_cast<size_t>(n) : 0);
  return out;
}

// A cell of a text type holding the text (UTF-8) in the code page.
Cell TextCell(int16_t type, const std::string& utf8, uint32_t page = 0) {
  const std::u16string units = U16(utf8);
  const std::string text = InPage(utf8, page);
  switch (type) {
    case KVZP_DT_CHAR: return Cell::Char(text);
    case KVZP_DT_VARCHAR: return Cell::Varchar(text);
    case KVZP_DT_VARCHAR_SZ: return Cell::VarcharSz(text);
    case KVZP_DT_WCHAR: return Cell::WChar(units);
    case KVZP_DT_WVARCHAR: return Cell::WVarchar(units);
    case KVZP_DT_WVARCHAR_SZ: return Cell::WVarcharSz(units);
    case KVZP_DT_DATETIME_CHAR: return Cell::DatetimeChar(text);
    case KVZP_DT_DATETIME_VARCHAR: return Cell::DatetimeVarchar(text);
    case KVZP_DT_DATETIME_SZ: return Cell::DatetimeSz(text);
    case KVZP_DT_DATETIME_WCHAR: return Cell::DatetimeWChar(units);
    case KVZP_DT_DATETIME_WVARCHAR: return Cell::DatetimeWVarchar(units);
    default: return Cell::DatetimeWSz(units);
  }
}

const std::vector<int16_t> kText = {KVZP_DT_CHAR,  KVZP_DT_VARCHAR,  KVZP_DT_VARCHAR_SZ,
                                    KVZP_DT_WCHAR, KVZP_DT_WVARCHAR, KVZP_DT_WVARCHAR_SZ};
const std::vector<int16_t> kWideText = {KVZP_DT_WCHAR, KVZP_DT_WVARCHAR, KVZP_DT_WVARCHAR_SZ};
// The text types AFF serves.
const std::vector<int16_t> kAffText = {KVZP_DT_CHAR, KVZP_DT_VARCHAR_SZ, KVZP_DT_WCHAR, KVZP_DT_WVARCHAR_SZ};
const std::vector<int16_t> kDateText = {KVZP_DT_DATETIME_CHAR,  KVZP_DT_DATETIME_VARCHAR,  KVZP_DT_DATETIME_SZ,
                                        KVZP_DT_DATETIME_WCHAR, KVZP_DT_DATETIME_WVARCHAR, KVZP_DT_DATETIME_WSZ};

// One provider case: its specification with "$T" for the written column's
// type and "$C" for its code page operand, the cells of a row for that type
// and page, the column written and the column whose type is $T. `pages`:
// the case runs in every code page of the table, else without one only.
struct RoomCase {
  std::string name;
  std::u16string spec;
  std::vector<int16_t> types;
  std::function<std::vector<Cell>(int16_t, uint32_t)> cells;
  size_t output;
  bool pages = false;
  std::vector<uint32_t> only = {};  // the pages it runs in, when not all
  std::string whole = "";            // the text the value reads as, when known
  int32_t wholeRoom = 256;           // the large buffer's bytes
};

std::u16string WithType(const std::u16string& spec, int16_t type, uint32_t page = 0) {
  std::u16string s = spec;
  size_t at = s.find(u"$T");
  if (at != std::u16string::npos) s.replace(at, 2, U16(DataTypeName(type)));
  at = s.find(u"$C");
  if (at != std::u16string::npos) s.replace(at, 2, page != 0 ? U16(", CP=" + std::to_string(page)) : u"");
  return s;
}

std::function<std::vector<Cell>(int16_t, uint32_t)> One(const std::string& value) {
  return [value](int16_t type, uint32_t page) { return std::vector<Cell>{TextCell(type, value, page)}; };
}

// The lookup tables of the table: CITIES (conformance_db.h) and KANJI, one
// row whose value takes 20 UTF-16 units and, in ISO-2022-JP-1, 113 bytes.
std::u16string KanjiLookup() {
  static const bool made = [] {
    SqliteLookupDb& db = LookupDb();
    std::string value;
    for (int i = 0; i < 10; ++i) value += "\xE6\xBC\xA2\xE4\xB8\x82";  // 漢丂
    EXPECT_TRUE(db.Exec("CREATE TABLE KANJI (K VARCHAR(8), D VARCHAR(30))")) << db.LastError();
    EXPECT_TRUE(db.Exec("INSERT INTO KANJI VALUES ('K2', '" + value + "')")) << db.LastError();
    return true;
  }();
  (void)made;
  return u"PROVIDER=LKP, SEARCH=\"K\", REPLACE=\"D\", ID=KANJI, LIB=RDQLUW, CONN=" + LookupDb().DsnW() +
         u", FLDDEF1=(NAME=K, DT=VARCHAR_SZ, LEN=8), FLDDEF2=(NAME=D, DT=$T, LEN=200$C)";
}

std::u16string CitiesTo(const std::u16string& head) {
  return head + u", ID=CITIES, LIB=RDQLUW, CONN=" + LookupDb().DsnW() +
         u", FLDDEF1=(NAME=KEYNAME, DT=VARCHAR_SZ, LEN=12), FLDDEF2=(NAME=TOWN, DT=$T, LEN=40$C), "
         u"FLDDEF3=(NAME=SEQ, DT=INTEGER)";
}

std::vector<RoomCase> Cases() {
  auto keyed = [](const std::string& key) {
    return [key](int16_t type, uint32_t page) {
      return std::vector<Cell>{Cell::VarcharSz(key), TextCell(type, "x", page), Cell::Int(0)};
    };
  };
  std::vector<RoomCase> cases = {
      {"HASH", u"PROVIDER=HASH, SRC=\"A\", DSTFLD=OUT, HASHMAX=1000000, FLDDEF1=(NAME=A, DT=VARCHAR_SZ, LEN=20), "
               u"FLDDEF2=(NAME=OUT, DT=$T, LEN=20$C)",
       kText, [](int16_t type, uint32_t page) { return std::vector<Cell>{Cell::VarcharSz("Alice"), TextCell(type, "", page)}; },
       1, true},
      {"AFF", u"PROVIDER=AFF, METHOD=HASH, FLDDEF1=(NAME=A, DT=$T, LEN=20$C)", kAffText, One("Hello World"), 0, true},
      {"AFF kanji", u"PROVIDER=AFF, METHOD=HASH, FLDDEF1=(NAME=A, DT=$T, LEN=200$C)", kAffText,
       One("\xE6\xBC\xA2\xE4\xB8\x82\xE6\xBC\xA2\xE4\xB8\x82\xE6\xBC\xA2\xE4\xB8\x82" "ab"), 0, true,
       {0, 1208, 5054}},
      {"AFF kanji SO/SI", u"PROVIDER=AFF, METHOD=HASH, FLDDEF1=(NAME=A, DT=$T, LEN=200$C)", kAffText,
       One("\xE6\xBC\xA2\xE5\xAD\x97" "ab" "\xE6\xBC\xA2\xE5\xAD\x97"), 0, true, {939}},
      {"AFF blanks", u"PROVIDER=AFF, METHOD=HASH, FLDDEF1=(NAME=A, DT=$T, LEN=20$C)", kAffText, One("     "), 0, true},
      {"AFF empty", u"PROVIDER=AFF, METHOD=HASH, FLDDEF1=(NAME=A, DT=$T, LEN=20$C)", kAffText, One(""), 0, true},
      {"EML", u"PROVIDER=EML, FLDDEF1=(NAME=MAIL, DT=$T, LEN=40$C)", kText, One("jane.doe@corp.example.com"), 0,
       true},
      {"EML blanks", u"PROVIDER=EML, FLDDEF1=(NAME=MAIL, DT=$T, LEN=40$C)", kText, One("     "), 0},
      {"EML empty", u"PROVIDER=EML, FLDDEF1=(NAME=MAIL, DT=$T, LEN=40$C)", kText, One(""), 0, true},
      {"EML kept", u"PROVIDER=EML, WHENINVALID=PRESERVE, FLDDEF1=(NAME=MAIL, DT=$T, LEN=40$C)", kText,
       One("no.address.here"), 0},
      {"CCN", u"PROVIDER=CCN, FLDDEF1=(NAME=CARD, DT=$T, LEN=24$C)", kText, One("4111111111111111"), 0, true},
      {"CCN UTF-16 page", u"PROVIDER=CCN, FLDDEF1=(NAME=CARD, DT=$T, LEN=24$C)", kWideText, One("4111111111111111"),
       0, true, {1200, 13488}},
      {"CCN blanks", u"PROVIDER=CCN, FLDDEF1=(NAME=CARD, DT=$T, LEN=24$C)", kText, One("     "), 0},
      {"CCN empty", u"PROVIDER=CCN, FLDDEF1=(NAME=CARD, DT=$T, LEN=24$C)", kText, One(""), 0, true},
      {"CCN kept", u"PROVIDER=CCN, WHENINVALID=PRESERVE, FLDDEF1=(NAME=CARD, DT=$T, LEN=24$C)", kText,
       One("4111111111111112"), 0},
      {"AGE", u"PROVIDER=AGE, YR=1, SRCDF=\"%YYYY-%MM-%DD\", FLDDEF1=(NAME=D, DT=$T, LEN=16$C)", kDateText,
       One("2020-01-15"), 0, true},
      {"AGE empty", u"PROVIDER=AGE, YR=1, SRCDF=\"%YYYY-%MM-%DD\", FLDDEF1=(NAME=D, DT=$T, LEN=16$C)", kDateText,
       One(""), 0, true},
      {"AGE DSTDF", u"PROVIDER=AGE, YR=1, SRCDF=\"%YYYY-%MM-%DD\", DSTDF=\"%YYYY/%MM/%DD %HH24:%MI\", "
                    u"FLDDEF1=(NAME=D, DT=$T, LEN=20$C)",
       kDateText, One("2020-01-15"), 0},
      {"LKP", CitiesTo(u"PROVIDER=LKP, SEARCH=\"KEYNAME\", REPLACE=\"TOWN\""), kText, keyed("N7"), 1, true},
      {"HASH_LKP", CitiesTo(u"PROVIDER=HASH_LKP, SRC=\"KEYNAME\", REP=\"TOWN\", HASHFLD=SEQ, SEED=\"42\""), kText,
       keyed("N7"), 1, true},
      {"LKP kanji", KanjiLookup(), kText,
       [](int16_t type, uint32_t page) {
         return std::vector<Cell>{Cell::VarcharSz("K2"), TextCell(type, "x", page)};
       },
       1, true, {0, 1208, 5054},
       [] {
         std::string v;
         for (int i = 0; i < 10; ++i) v += "\xE6\xBC\xA2\xE4\xB8\x82";
         return v;
       }()},
  };
  // CP 5054 values of 100 units and AFF's own LEN over them; SCSU and
  // BOCU-1 runs of supplementary characters (two units a byte).
  std::string kanji100, emoji;
  for (int i = 0; i < 50; ++i) kanji100 += "\xE6\xBC\xA2\xE4\xB8\x82";  // 漢丂
  for (int i = 0; i < 10; ++i) emoji += "\xF0\x9F\x98\x80";           // 😀
  cases.push_back({"AFF kanji 100", u"PROVIDER=AFF, METHOD=HASH, FLDDEF1=(NAME=A, DT=$T, LEN=800$C)", kAffText,
                   One(kanji100), 0, true, {0, 5054}, "", 1024});
  cases.push_back({"AFF LEN=30 kanji", u"PROVIDER=AFF, METHOD=HASH, LEN=30, FLDDEF1=(NAME=A, DT=$T, LEN=600$C)",
                   kAffText, One("\xE6\xBC\xA2\xE4\xB8\x82"), 0, true, {0, 5054}, "", 1024});
  cases.push_back({"AFF emoji SCSU", u"PROVIDER=AFF, METHOD=HASH, FLDDEF1=(NAME=A, DT=$T, LEN=60$C)",
                   {KVZP_DT_CHAR, KVZP_DT_WCHAR, KVZP_DT_WVARCHAR_SZ}, One(emoji), 0, true, {1212, 1213}});
  cases.push_back({"AFF emoji BOCU-1", u"PROVIDER=AFF, METHOD=HASH, FLDDEF1=(NAME=A, DT=$T, LEN=60$C)", kAffText,
                   One(emoji), 0, true, {1214, 1215}});
  const struct {
    const char* country;
    const char* value;
    const char* invalid;
  } nids[] = {{"FR", "184127511542322", "x12"}, {"ES", "1234567L", "12345678Z"}, {"IT", "RSSMRA85T10A562S", "ABC"},
              {"UK", "AB123456C", "ZZ123456Z"},  {"US", "525123456", "000-00-0000"}, {"CA", "046454286", "12"}};
  for (const auto& n : nids) {
    const bool first = std::string(n.country) == "FR";
    const std::u16string fields =
        U16(std::string(", SWITCH=") + n.country) + u", FLDDEF1=(NAME=\"ID\", DT=$T, LEN=24$C)";
    cases.push_back({std::string("NID ") + n.country, u"PROVIDER=NID" + fields, kText, One(n.value), 0, first});
    cases.push_back({std::string("NID blanks ") + n.country, u"PROVIDER=NID" + fields, kText, One("     "), 0});
    cases.push_back({std::string("NID empty ") + n.country, u"PROVIDER=NID" + fields, kText, One(""), 0, first});
    cases.push_back({std::string("NID kept ") + n.country, u"PROVIDER=NID, WHENINVALID=PRESERVE" + fields, kText,
                     One(n.invalid), 0});
  }
  // The swaps: every value of the column moves to another row.
  const std::u16string swapFields = u"FLDDEF1=(NAME=FIRST, DT=$T, LEN=12$C), FLDDEF2=(NAME=GRP, DT=CHAR, LEN=1)";
  auto swapRows = [](int16_t type, uint32_t page) {
    return std::vector<Cell>{TextCell(type, "Alexandra", page), Cell::Char("x")};
  };
  cases.push_back({"DSWAP", u"PROVIDER=DS, SWAP_FIELD=\"FIRST\", SEED=7, " + swapFields, kText, swapRows, 0, true});
  cases.push_back({"DDSWAP", u"PROVIDER=DDS, SWAP_FIELD=\"FIRST\", SIZE=3, SEED=9, " + swapFields, kText, swapRows, 0});
  cases.push_back({"CDSWAP", u"PROVIDER=CDS, SFLD=\"FIRST\", CTL=\"2\", CLASS=\"IDENTITY\", SEED=3, " + swapFields,
                   kText, swapRows, 0});
  return cases;
}

struct Written {
  KvzpSettled settled = KVZP_SETTLED_FAILED;
  int32_t status = 0;
  int32_t bytesWritten = 0;
  std::string buffer;  // the whole written buffer (the destination, or the source written over)
  std::string before;  // a source written over, as it was
  bool guarded = true;  // nothing written past any buffer of the run
};

// Runs one row (twice over for the swaps, so that values move) with the
// written cell's destination of `room` bytes (-1: 256), each buffer
// followed by a guard; over the source (run.OverSource) the source buffers
// get the guard.
Written RunOne(SpecRunner& run, const RoomCase& c, int16_t type, uint32_t page, int32_t room, bool overSource = false) {
  const bool swap = c.name.find("SWAP") != std::string::npos;
  RowSet rows;
  rows.Add(c.cells(type, page));
  // Other rows hold a shorter value, so that the first row's value goes to
  // a row of its own room.
  for (int i = 0; swap && i < 3; ++i) rows.Add(c.cells(type, page));
  std::vector<std::vector<unsigned char>> buffers(rows.Rows());
  for (size_t r = 0; r < rows.Rows(); ++r) {
    DP_FIELD_DATA_DEF& d = rows.At(r, c.output);
    std::vector<unsigned char>& b = buffers[r];
    if (overSource) {
      b.assign(static_cast<size_t>(d.srcBytes) + kGuard, kUnwritten);
      memcpy(b.data(), d.pSrcBuf, static_cast<size_t>(d.srcBytes));
      d.pSrcBuf = b.data();
    } else {
      const int32_t size = room >= 0 ? room : c.wholeRoom;
      b.assign(static_cast<size_t>(size) + kGuard, kUnwritten);
      d.pDstBuf = b.data();
      d.dstBufBytes = size;
    }
  }
  Written w;
  DP_FIELD_DATA_DEF& d = rows.At(0, c.output);
  const int32_t size = overSource ? d.srcBytes : d.dstBufBytes;
  if (overSource) w.before.assign(static_cast<const char*>(d.pSrcBuf), static_cast<size_t>(size));
  run.OverSource(overSource);
  SpecResult result = run.Run(WithType(c.spec, type, page), rows);
  run.OverSource(false);
  EXPECT_TRUE(result.Ok()) << c.name << " " << page << ": " << result.parseRc << " " << result.generateRc << " "
                           << result.initRc << " " << result.serviceRc;
  DP_ROW_DEF row{};
  row.bProcessed = rows.Processed(0) ? 1 : 0;
  row.bHasError = rows.HasError(0) ? 1 : 0;
  w.settled = KvzpSettle(row, d, type, Blank(page));
  w.status = d.status;
  w.bytesWritten = d.dstBytesWritten;
  w.buffer.assign(reinterpret_cast<const char*>(buffers[0].data()), static_cast<size_t>(size));
  for (size_t r = 0; r < rows.Rows(); ++r) {
    const std::vector<unsigned char>& b = buffers[r];
    for (size_t k = b.size() - kGuard; k < b.size(); ++k) w.guarded = w.guarded && b[k] == kUnwritten;
  }
  return w;
}

std::string Hex(const std::string& b) { return kvzp_host::HexBytes(b); }

std::string Name(const RoomCase& c, int16_t type, uint32_t page) {
  return c.name + " " + DataTypeName(type) + (page != 0 ? " CP=" + std::to_string(page) : std::string());
}

std::vector<uint32_t> PagesOf(const RoomCase& c) {
  if (!c.only.empty()) return c.only;
  if (!c.pages) return {0};
  return std::vector<uint32_t>(std::begin(kPages), std::end(kPages));
}

TEST(DestinationRoom, AValueFitsWholeOrFailsWithNothingWritten) {
  SpecRunner run;
  ASSERT_EQ(0, run.StartRc());
  std::vector<std::string> faults;
  for (const RoomCase& c : Cases()) {
    for (uint32_t page : PagesOf(c)) {
      for (int16_t type : c.types) {
        const std::string name = Name(c, type, page);
        const Written whole = RunOne(run, c, type, page, -1);
        if (!whole.guarded) faults.push_back(name + ": written past 256 bytes");
        // A kept value is copied to the destination as it came, and must
        // fit there as a masked one does.
        if (whole.settled != KVZP_SETTLED_VALUE && whole.settled != KVZP_SETTLED_KEPT) {
          faults.push_back(name + ": no value at 256 bytes, status " + std::to_string(whole.status));
          continue;
        }
        if (!c.whole.empty() &&
            TextOf(type, whole.buffer.substr(0, static_cast<size_t>(whole.bytesWritten)), page) != c.whole)
          faults.push_back(name + ": another value at 256 bytes, " + Hex(whole.buffer.substr(0, 160)));
        const int32_t unit = Wide(type) ? 2 : 1;
        // The value's bytes in the destination, its terminator not counted.
        int32_t value = whole.bytesWritten;
        if (Terminated(type) && value >= unit &&
            whole.buffer.compare(static_cast<size_t>(value - unit), static_cast<size_t>(unit), std::string(unit, '\0')) == 0)
          value -= unit;
        const int32_t exact = Terminated(type) ? value + unit : value;
        struct Room {
          const char* name;
          int32_t bytes;
        };
        std::vector<Room> rooms = {{"0 bytes", 0}, {"1 byte", 1}, {"2 bytes", 2}, {"exactly the value", exact}};
        if (Terminated(type)) rooms.push_back({"the value without its terminator", value});
        if (exact > 0) rooms.push_back({"one byte short", exact - 1});
        for (const Room& room : rooms) {
          const bool fits = room.bytes >= exact;
          const Written w = RunOne(run, c, type, page, room.bytes);
          std::string why;
          if (!w.guarded) why += " written past the buffer;";
          if (w.bytesWritten > room.bytes) why += " counted beyond the buffer;";
          if (fits) {
            if (w.settled != whole.settled) why += " no value;";
            if (w.status != whole.status) why += " another status;";
            if (whole.buffer.compare(0, static_cast<size_t>(exact), w.buffer, 0, static_cast<size_t>(exact)) != 0)
              why += " other bytes;";
          } else {
            if (w.settled != KVZP_SETTLED_FAILED) why += " not failed;";
            if (w.bytesWritten != 0) why += " bytes counted as written;";
            // Nothing of the value is left: the buffer untouched or cleared.
            const std::string untouched(w.buffer.size(), static_cast<char>(kUnwritten));
            const std::string cleared(w.buffer.size(), '\0');
            if (w.buffer != untouched && w.buffer != cleared) why += " bytes left in the buffer;";
          }
          if (!why.empty())
            faults.push_back(name + ", " + room.name + " (" + std::to_string(room.bytes) + " bytes): status " +
                             std::to_string(w.status) + ", " + std::to_string(w.bytesWritten) + " written " +
                             Hex(w.buffer) + ":" + why);
        }
      }
    }
  }
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults (listed below)";
  for (const std::string& f : faults) std::cout << f << "\n";
}

// Written over a longer clear source (bCopyToDest 0), a shorter value
// leaves nothing of the source: a fixed-width text is padded with its
// page's blank, any other type cleared past the value; a value that does
// not fit leaves the source as it was. Nothing past the source buffer.
TEST(DestinationRoom, AShorterValueOverItsSourceLeavesNothingOfIt) {
  SpecRunner run;
  ASSERT_EQ(0, run.StartRc());
  const std::string clear = "SecretClearValue12345678901234";
  auto over = [&](const std::string& value) {
    return [value](int16_t type, uint32_t page) { return std::vector<Cell>{TextCell(type, value, page)}; };
  };
  auto keyed = [&](int16_t type, uint32_t page) {
    return std::vector<Cell>{Cell::VarcharSz("N7"), TextCell(type, clear, page), Cell::Int(0)};
  };
  const std::vector<RoomCase> cases = {
      {"HASH", u"PROVIDER=HASH, SRC=\"A\", DSTFLD=OUT, HASHMAX=1000000, FLDDEF1=(NAME=A, DT=VARCHAR_SZ, LEN=20), "
               u"FLDDEF2=(NAME=OUT, DT=$T, LEN=40$C)",
       kText, [&](int16_t type, uint32_t page) { return std::vector<Cell>{Cell::VarcharSz("Alice"), TextCell(type, clear, page)}; },
       1},
      {"LKP", CitiesTo(u"PROVIDER=LKP, SEARCH=\"KEYNAME\", REPLACE=\"TOWN\""), kText, keyed, 1},
      {"HASH_LKP", CitiesTo(u"PROVIDER=HASH_LKP, SRC=\"KEYNAME\", REP=\"TOWN\", HASHFLD=SEQ, SEED=\"42\""), kText,
       keyed, 1},
      {"EML", u"PROVIDER=EML, FLDDEF1=(NAME=MAIL, DT=$T, LEN=60$C)", kText,
       over("jane.doe.with.a.much.longer.name@corp.example.com"), 0},
      {"AFF LEN=5", u"PROVIDER=AFF, METHOD=HASH, LEN=5, FLDDEF1=(NAME=A, DT=$T, LEN=40$C)", kAffText, over(clear), 0},
      {"AGE DSTDF", u"PROVIDER=AGE, YR=1, SRCDF=\"%YYYY-%MM-%DD %HH24:%MI\", DSTDF=\"%YYYY%MM%DD\", "
                    u"FLDDEF1=(NAME=D, DT=$T, LEN=20$C)",
       kDateText, over("2020-01-15 10:30"), 0},
  };
  std::vector<std::string> faults;
  for (const RoomCase& c : cases) {
    for (uint32_t page : {0u, 37u}) {
      for (int16_t type : c.types) {
        const std::string name = Name(c, type, page);
        const Written w = RunOne(run, c, type, page, 0, true);
        std::string why;
        if (!w.guarded) why += " written past the source;";
        if (w.settled != KVZP_SETTLED_VALUE) {
          if (w.buffer != w.before) why += " failed, the source changed;";
        } else {
          // What the value leaves of the buffer: the page's blanks, U+0020
          // units, or zeros.
          const size_t from = static_cast<size_t>(w.bytesWritten);
          std::string rest = w.buffer.substr(from < w.buffer.size() ? from : w.buffer.size());
          std::string want;
          for (size_t k = 0; k < rest.size(); ++k) {
            if (type == KVZP_DT_CHAR || type == KVZP_DT_DATETIME_CHAR)
              want.push_back(static_cast<char>(Blank(page)));
            else if (type == KVZP_DT_WCHAR || type == KVZP_DT_DATETIME_WCHAR)
              want.push_back((from + k) % 2 == 0 && from + k + 1 < w.buffer.size() ? ' ' : '\0');
            else
              want.push_back('\0');
          }
          if (rest != want) why += " the source left past the value;";
          if (w.bytesWritten >= static_cast<int32_t>(w.before.size()) - 1) why += " not shorter than its source;";
        }
        if (!why.empty())
          faults.push_back(name + ": status " + std::to_string(w.status) + ", " + std::to_string(w.bytesWritten) +
                           " written " + Hex(w.buffer) + ":" + why);
      }
    }
  }
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults (listed below)";
  for (const std::string& f : faults) std::cout << f << "\n";
}

}  // namespace
