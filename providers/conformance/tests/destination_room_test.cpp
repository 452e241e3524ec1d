// The room of a destination cell (bCopyToDest set, no code page), in every
// provider: each value of the table is written first into a large buffer,
// then into buffers of exactly its bytes (a terminated form: with and
// without its terminator) and one byte short. A value that does not fit
// whole fails its cell (never cut with success) with no byte counted as
// written and nothing left in the buffer that reads as a value; a
// terminated form needs room for its terminator. Masked values and values
// copied through as they came (blanks, WHENINVALID=PRESERVE) alike.
#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <functional>
#include <string>
#include <vector>

#include "kvzp_settle.h"
#include "kvzp_testkit.h"
#include "kvzp_types.h"

using namespace kvzp_test;

namespace {

const uint8_t kUnwritten = 0xEE;

bool Terminated(int16_t type) {
  return type == KVZP_DT_VARCHAR_SZ || type == KVZP_DT_WVARCHAR_SZ || type == KVZP_DT_DATETIME_SZ ||
         type == KVZP_DT_DATETIME_WSZ;
}

// A cell of a text type holding ASCII text.
Cell TextCell(int16_t type, const std::string& text) {
  const std::u16string units = U16(text);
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
// The text types AFF serves.
const std::vector<int16_t> kAffText = {KVZP_DT_CHAR, KVZP_DT_VARCHAR_SZ, KVZP_DT_WCHAR, KVZP_DT_WVARCHAR_SZ};
const std::vector<int16_t> kDateText = {KVZP_DT_DATETIME_CHAR,  KVZP_DT_DATETIME_VARCHAR,  KVZP_DT_DATETIME_SZ,
                                        KVZP_DT_DATETIME_WCHAR, KVZP_DT_DATETIME_WVARCHAR, KVZP_DT_DATETIME_WSZ};

// One provider case: its specification with "$T" for the written column's
// type, the cells of a row for that type, the column written and the
// column whose type is $T.
struct RoomCase {
  std::string name;
  std::u16string spec;
  std::vector<int16_t> types;
  std::function<std::vector<Cell>(int16_t)> cells;
  size_t output;
};

std::u16string WithType(const std::u16string& spec, int16_t type) {
  std::u16string s = spec;
  const size_t at = s.find(u"$T");
  if (at != std::u16string::npos) s.replace(at, 2, U16(DataTypeName(type)));
  return s;
}

std::function<std::vector<Cell>(int16_t)> One(const std::string& value) {
  return [value](int16_t type) { return std::vector<Cell>{TextCell(type, value)}; };
}

std::vector<RoomCase> Cases() {
  std::vector<Cell> swapOthers;
  std::vector<RoomCase> cases = {
      {"HASH", u"PROVIDER=HASH, SRC=\"A\", DSTFLD=OUT, HASHMAX=1000000, FLDDEF1=(NAME=A, DT=VARCHAR_SZ, LEN=20), "
               u"FLDDEF2=(NAME=OUT, DT=$T, LEN=20)",
       kText, [](int16_t type) { return std::vector<Cell>{Cell::VarcharSz("Alice"), TextCell(type, "")}; }, 1},
      {"AFF", u"PROVIDER=AFF, METHOD=HASH, FLDDEF1=(NAME=A, DT=$T, LEN=20)", kAffText, One("Hello World"), 0},
      {"AFF blanks", u"PROVIDER=AFF, METHOD=HASH, FLDDEF1=(NAME=A, DT=$T, LEN=20)", kAffText, One("     "), 0},
      {"EML", u"PROVIDER=EML, FLDDEF1=(NAME=MAIL, DT=$T, LEN=40)", kText, One("jane.doe@corp.example.com"), 0},
      {"EML blanks", u"PROVIDER=EML, FLDDEF1=(NAME=MAIL, DT=$T, LEN=40)", kText, One("     "), 0},
      {"EML kept", u"PROVIDER=EML, WHENINVALID=PRESERVE, FLDDEF1=(NAME=MAIL, DT=$T, LEN=40)", kText,
       One("no.address.here"), 0},
      {"CCN", u"PROVIDER=CCN, FLDDEF1=(NAME=CARD, DT=$T, LEN=24)", kText, One("4111111111111111"), 0},
      {"CCN blanks", u"PROVIDER=CCN, FLDDEF1=(NAME=CARD, DT=$T, LEN=24)", kText, One("     "), 0},
      {"CCN kept", u"PROVIDER=CCN, WHENINVALID=PRESERVE, FLDDEF1=(NAME=CARD, DT=$T, LEN=24)", kText,
       One("4111111111111112"), 0},
      {"AGE", u"PROVIDER=AGE, YR=1, SRCDF=\"%YYYY-%MM-%DD\", FLDDEF1=(NAME=D, DT=$T, LEN=16)", kDateText,
       One("2020-01-15"), 0},
      {"AGE DSTDF", u"PROVIDER=AGE, YR=1, SRCDF=\"%YYYY-%MM-%DD\", DSTDF=\"%YYYY/%MM/%DD %HH24:%MI\", "
                    u"FLDDEF1=(NAME=D, DT=$T, LEN=20)",
       kDateText, One("2020-01-15"), 0},
  };
  const struct {
    const char* country;
    const char* value;
    const char* invalid;
  } nids[] = {{"FR", "184127511542322", "x12"}, {"ES", "1234567L", "12345678Z"}, {"IT", "RSSMRA85T10A562S", "ABC"},
              {"UK", "AB123456C", "ZZ123456Z"},  {"US", "525123456", "000-00-0000"}, {"CA", "046454286", "12"}};
  for (const auto& n : nids) {
    const std::u16string fields = U16(std::string(", SWITCH=") + n.country) + u", FLDDEF1=(NAME=\"ID\", DT=$T, LEN=24)";
    cases.push_back({std::string("NID ") + n.country, u"PROVIDER=NID" + fields, kText, One(n.value), 0});
    cases.push_back({std::string("NID blanks ") + n.country, u"PROVIDER=NID" + fields, kText, One("     "), 0});
    cases.push_back({std::string("NID kept ") + n.country, u"PROVIDER=NID, WHENINVALID=PRESERVE" + fields, kText,
                     One(n.invalid), 0});
  }
  // The swaps: every value of the column moves to another row.
  const std::u16string swapFields = u"FLDDEF1=(NAME=FIRST, DT=$T, LEN=12), FLDDEF2=(NAME=GRP, DT=CHAR, LEN=1)";
  auto swapRows = [](int16_t type) {
    return std::vector<Cell>{TextCell(type, "Alexandra"), Cell::Char("x")};
  };
  cases.push_back({"DSWAP", u"PROVIDER=DS, SWAP_FIELD=\"FIRST\", SEED=7, " + swapFields, kText, swapRows, 0});
  cases.push_back({"DDSWAP", u"PROVIDER=DDS, SWAP_FIELD=\"FIRST\", SIZE=3, SEED=9, " + swapFields, kText, swapRows, 0});
  cases.push_back({"CDSWAP", u"PROVIDER=CDS, SFLD=\"FIRST\", CTL=\"2\", CLASS=\"IDENTITY\", SEED=3, " + swapFields,
                   kText, swapRows, 0});
  return cases;
}

struct Written {
  KvzpSettled settled = KVZP_SETTLED_FAILED;
  int32_t status = 0;
  int32_t bytesWritten = 0;
  std::string bytes;   // the destination's bytes as counted
  std::string buffer;  // the whole destination buffer
};

// Runs one row (twice over for the swaps, so that values move) with the
// written cell's destination of `room` bytes (0: the default).
Written RunOne(SpecRunner& run, const RoomCase& c, int16_t type, int32_t room) {
  const bool swap = c.name.find("SWAP") != std::string::npos;
  RowSet rows;
  std::vector<Cell> cells = c.cells(type);
  if (room > 0) cells[c.output].Dst(room);
  rows.Add(cells);
  if (swap) {
    // Other rows hold a shorter value, so that the first row's value goes
    // to a row of its own room.
    for (int i = 0; i < 3; ++i) {
      std::vector<Cell> other = c.cells(type);
      if (room > 0) other[c.output].Dst(room);
      rows.Add(other);
    }
  }
  for (size_t r = 0; r < rows.Rows(); ++r) {
    DP_FIELD_DATA_DEF& d = rows.At(r, c.output);
    memset(d.pDstBuf, kUnwritten, static_cast<size_t>(d.dstBufBytes));
  }
  SpecResult result = run.Run(WithType(c.spec, type), rows);
  EXPECT_TRUE(result.Ok()) << result.parseRc << " " << result.generateRc << " " << result.initRc << " "
                           << result.serviceRc;
  Written w;
  DP_FIELD_DATA_DEF& d = rows.At(0, c.output);
  DP_ROW_DEF row{};
  row.bProcessed = rows.Processed(0) ? 1 : 0;
  row.bHasError = rows.HasError(0) ? 1 : 0;
  w.settled = KvzpSettle(row, d, type, KVZP_UTF8_BLANK);
  w.status = d.status;
  w.bytesWritten = d.dstBytesWritten;
  w.bytes = rows.Bytes(0, c.output);
  w.buffer.assign(static_cast<const char*>(d.pDstBuf), static_cast<size_t>(d.dstBufBytes));
  return w;
}

std::string Hex(const std::string& b) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char ch : b) {
    out.push_back(digits[ch >> 4]);
    out.push_back(digits[ch & 15]);
  }
  return out;
}

TEST(DestinationRoom, AValueFitsWholeOrFailsWithNothingWritten) {
  SpecRunner run;
  ASSERT_EQ(0, run.StartRc());
  std::vector<std::string> faults;
  for (const RoomCase& c : Cases()) {
    for (int16_t type : c.types) {
      const std::string name = c.name + " " + DataTypeName(type);
      const Written whole = RunOne(run, c, type, 0);
      // A kept value is copied to the destination as it came, and must fit
      // there as a masked one does.
      if (whole.settled != KVZP_SETTLED_VALUE && whole.settled != KVZP_SETTLED_KEPT) {
        faults.push_back(name + ": no value at 256 bytes, status " + std::to_string(whole.status));
        continue;
      }
      const int32_t unit = IsWideCharType(type) == 0 ? 2 : 1;
      // The value's bytes in the destination, its terminator not counted.
      int32_t value = whole.bytesWritten;
      if (Terminated(type) && value >= unit && whole.buffer.compare(value - unit, unit, std::string(unit, '\0')) == 0)
        value -= unit;
      if (value <= unit) {
        faults.push_back(name + ": a value of " + std::to_string(value) + " bytes");
        continue;
      }
      const int32_t exact = Terminated(type) ? value + unit : value;
      struct Room {
        const char* name;
        int32_t bytes;
        bool fits;
      } rooms[] = {{"exactly the value", exact, true},
                   {"the value without its terminator", value, !Terminated(type)},
                   {"one byte short", value - 1, false}};
      for (const Room& room : rooms) {
        if (!Terminated(type) && room.bytes == value && room.fits && &room != &rooms[0]) continue;
        const Written w = RunOne(run, c, type, room.bytes);
        std::string why;
        if (w.bytesWritten > room.bytes) why += " counted beyond the buffer;";
        if (room.fits) {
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
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults:\n" << ::testing::PrintToString(faults);
  for (const std::string& f : faults) std::cout << f << "\n";
}

}  // namespace
