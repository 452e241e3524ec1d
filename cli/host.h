// The fields of a masking run and what the run holds for all its threads.
#ifndef KVZP_MASK_HOST_H
#define KVZP_MASK_HOST_H

#include <cstdint>
#include <string>
#include <vector>

#include "kvzp_cnvbound.h"
#include "kvzp_hostkit.h"
#include "kvzp_settle.h"
#include "kvzp_types.h"

namespace kvzp_mask {

using kvzp_host::DecodeText;
using kvzp_host::EncodeText;
using kvzp_host::ErrorRecord;
using kvzp_host::FixedBytes;

inline bool IsText(int16_t t) { return kvzp_host::IsTextType(t); }
inline bool IsWide(int16_t t) { return kvzp_host::IsWideType(t); }
inline bool Supported(int16_t t) { return t >= KVZP_DT_CHAR && t <= KVZP_DT_DATETIME_WVARCHAR && t != 11 && t != 12; }

// How a cell holds single-byte UTF-8 text of a type (as EncodeText lays it
// out), so that values go in and out of cells without copies; kNone for
// wide text, numbers and text in another code page.
enum class Layout : uint8_t { kNone, kBare, kPrefixed, kTerminated };
Layout PlainLayout(int16_t dataType, bool converts);

struct Field {
  std::string name;
  int16_t dataType = KVZP_DT_CHAR;
  int32_t length = 0;
  int32_t precision = 0;  // of DECIMAL_PKD: the most digits of a value (0: as many as the type holds)
  bool writes = true;  // the provider writes the column (GetInfo 3586)
  bool reads = true;   // the provider reads it (3585 or 3586)
  int column = -1;     // input column, -1 when the header does not name it
  int64_t full = 0;    // destination bytes that hold any value of LEN
  int64_t room = 0;    // destination bytes of each cell; 0: by its value, at least `least` (SetRoom)
  int64_t least = 0;
  bool capped = false;  // what the provider's own operands write was capped at the cell limit (SetRoom)
  int32_t align = 8;   // of its buffers: 1 single-byte text, 2 UTF-16, a number's size up to 8
  uint32_t codePage = 0;  // of single-byte text (0: UTF-8)
  uint8_t dbmsType = 0;
  bool converts = false;  // single-byte text in a code page other than UTF-8
  KvzpCnvBound bound{3, 0, 1};  // its converter's (UTF-8 without a code page)
  uint8_t blank = KVZP_UTF8_BLANK;  // of its single-byte text
  Layout layout = Layout::kNone;
};

struct Host {
  std::vector<Field> fields;
  int32_t handle = 0;
  std::vector<int32_t> handles;  // one instance per masking thread
  bool swap = false;   // the provider moves values between rows
  size_t batchRows = 1000;
  char delimiter = ',';
  const char16_t* hidden = nullptr;  // what provider messages show for a value
  std::vector<std::string> where;    // message prefix by input
  bool roomGuessed = false;          // a provider the host cannot bound (Writes::len): its cells' room is a guess
  const char* limit = nullptr;       // Writes::limit
  int64_t limitUnits = 0;            // Writes::limitUnits
  bool allWritten = false;           // every input column is one the provider writes
  bool failed = false;  // some cell or line failed
};

// Destination bytes for any value of the field's LEN, its length prefix or
// terminator, and a unit more, so that a longer value shows (64-bit: LEN may
// be near 2^31). LEN counts bytes of single-byte text (in the field's code
// page) and UTF-16 units of wide text; a text field without LEN holds 32767.
int64_t FullBytes(const Field& f);

// The longest text value a cell takes: bytes of single-byte text, UTF-16
// units of wide text.
constexpr int32_t kMostUnits = 32767;

// Destination bytes of cells of a fixed room a default batch holds at most.
constexpr int64_t kBatchRoomBytes = 1 << 20;

// Destination bytes at least of a text cell sized by its value.
constexpr int64_t kRoomAtLeast = 256;

// What a provider can write into a text cell, from its own operands
// (WrittenRoom).
struct Writes {
  bool len = false;       // anything its field holds (a provider the host cannot bound)
  bool byValue = true;    // a value of about its source's length: four times its bytes and 64 more (ByValueBytes)
  bool fillsLen = false;  // up to its field's LEN in characters, at most kFillsLenMost
  int64_t units = 0;      // up to this many characters (UTF-16 units) whatever the value
  // A lookup: a value as its table holds it, which may be longer than its
  // column's declared size (SQLite does not enforce it): the field's whole
  // room in every cell, at most what kMostUnits take.
  bool whole = false;
  // What the provider itself takes at most, as the README names it: a
  // refusal of a longer value (UJX2688E) names it where no LEN could be the
  // cause: the refusing field holds limitUnits characters, or, with
  // limitUnits 0 (a limit on what the provider reads), it is a field the
  // provider does not write.
  const char* limit = nullptr;
  int64_t limitUnits = 0;
};

// The most characters a provider filling its field's LEN writes.
constexpr int64_t kFillsLenMost = 4096;

// Destination bytes of `units` characters in the field's form: two bytes a
// unit wide, three in UTF-8 (a unit of a pair is two of its four bytes),
// what its converter writes at most in a code page (its largest character,
// shift and escape sequences), and a length prefix or terminator.
int64_t UnitBytes(const Field& f, int64_t units);

// Destination bytes of the longest value a cell holds (kMostUnits), as
// FullBytes gives them for that LEN.
int64_t CellLimitBytes(const Field& f);

// Why a masked value longer than a cell holds is refused, naming the limit.
const char* CellLimitText(const Field& f);

// Sets the field's full, room and least. A cell gets room by what its
// provider can write there, never more than its LEN holds (`full`): four
// times its value's bytes and 64 more (byValue), at least the bytes of the
// characters the provider can write whatever the value (units, fillsLen),
// or, when the provider announces the destination bytes of its column
// (`announced`, a user-written library that answers it), what those take.
// A lookup's field (whole) gets its whole room in every cell. A field of
// a provider the host cannot bound (len) that the provider writes gets what
// its LEN holds in every cell; without a LEN, or with one beyond any value,
// it is sized by value and at least 256 bytes.
void SetRoom(Field* f, int64_t announced, const Writes& writes);

std::string Upper(std::string s);

// Whether a number's text has more significant digits than `precision`.
bool MoreDigits(const std::string& text, int32_t precision);

// Whether a number's text has more significant digits than the field's
// PRECISION holds (a DECIMAL_PKD field with one).
inline bool OverPrecision(const Field& f, const std::string& text) {
  return f.dataType == KVZP_DT_DECIMAL_PKD && f.precision > 0 && MoreDigits(text, f.precision);
}

std::string FormattedText(const ErrorRecord& e);

void PrintFrameworkMessage(const char* what, int rc);

}  // namespace kvzp_mask

#endif
