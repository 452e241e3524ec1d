// The two timestamp text engines (text to record, record to text under a
// parsed format) and the fixed default text of a record.
#include <cstdlib>
#include <cstring>

#include "dcnv_datetime_internal.h"

using namespace kvzp_dt;

namespace {

// Reads a decimal number of at most `maxChars` characters at `p`, stopping
// early at the terminator. An optional minus sign may lead; at least one
// digit must follow, and any other character fails the read.
bool ReadNumber(const KVZP_WCHAR* p, int maxChars, int32_t* value, int* taken) {
  // The loop stops at `maxChars` characters or at the terminator. Any character other than a digit
  // or a leading minus makes the whole read fail, so "12/" read with a width of 3 fails rather
  // than giving 12.
  int i = 0;
  bool negative = false;
  int32_t v = 0;
  int digits = 0;
  for (; i < maxChars && p[i] != 0; ++i) {
    KVZP_WCHAR c = p[i];
    // A minus is accepted only as the first character; a lone "-" still fails below because no
    // digit follows.
    if (c == u'-' && i == 0) {
      negative = true;
    } else if (c >= u'0' && c <= u'9') {
      v = v * 10 + (c - u'0');  // at most 6 digits: no overflow
      ++digits;
    } else {
      return false;
    }
  }
  // `*value` and `*taken` are left untouched on every failed read.
  if (digits == 0) return false;
  *value = negative ? -v : v;
  *taken = i;
  return true;
}

// A number of up to `wide` characters, else of up to `wide` - 1, ... down to
// `narrow` characters.
bool ReadNumberShrinking(const KVZP_WCHAR* p, int wide, int narrow, int32_t* value, int* taken) {
  // Narrows the window until it holds only a number. For example, "5/" with wide 2 fails at width
  // 2 because of the '/', then reads 5 at width 1, with `taken` = 1.
  for (int w = wide; w >= narrow; --w) {
    if (ReadNumber(p, w, value, taken)) return true;
  }
  return false;
}

// Characters that remain before the terminator, at most `limit`.
int Available(const KVZP_WCHAR* p, int limit) {
  // A zero or negative limit gives 0 without reading `p`.
  return limit > 0 ? static_cast<int>(KvzpWideLengthN(p, static_cast<size_t>(limit))) : 0;
}

// Relies on the six fraction codes being consecutive, with F the highest, so width = KVZP_FMT_F -
// code + 1.
int FractionWidth(int32_t code) { return KVZP_FMT_F - code + 1; }  // FFFFFF 6 .. F 1

// Hour of the 12-hour clock with a marker: 12 counts as 0.
uint16_t HourFrom12(int32_t value, bool pm) { return static_cast<uint16_t>(value % 12 + (pm ? 12 : 0)); }

// Marker state while parsing: none until an AM or PM field has matched.
enum Marker { kMarkerNone, kMarkerAM, kMarkerPM };

// Decimal text of v with at least minDigits digits (a minus sign before
// them). Returns the number of characters; buf holds at least 24.
template <typename C>
int FormatNumber(int64_t v, int minDigits, C* buf) {
  // Digits are collected least significant first, padded with zeros up to `minDigits`, then copied
  // out reversed after the sign. For example, -7 with minDigits 2 gives "-07", len 3.
  char digits[24];
  int n = 0;
  // Negating in unsigned arithmetic gives the magnitude without a signed overflow, even for the
  // most negative value.
  uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  do {
    digits[n++] = static_cast<char>('0' + mag % 10);
    mag /= 10;
  } while (mag != 0);
  while (n < minDigits) digits[n++] = '0';
  int len = 0;
  if (v < 0) buf[len++] = static_cast<C>('-');
  while (n > 0) buf[len++] = static_cast<C>(digits[--n]);
  return len;
}

// Bit flags for the record parts a format has printed, collected in `written` and compared with
// RequiredParts.
enum Part : unsigned {
  kYear = 1u << 0,
  kMonth = 1u << 1,
  kDay = 1u << 2,
  kHour = 1u << 3,
  kMinute = 1u << 4,
  kSecond = 1u << 5,
  kFraction = 1u << 6,
  kMarkerPart = 1u << 7,
};

// A kind not listed requires nothing, so KVZPTSToWVarcharSz never stops early for it and prints
// the whole format.
unsigned RequiredParts(int32_t kind) {
  switch (kind) {
    case KVZP_DTK_DATE:
      return kYear | kMonth | kDay;
    case KVZP_DTK_TIME:
      return kHour | kMinute | kSecond | kMarkerPart;
    case KVZP_DTK_DATETIME:
      return kYear | kMonth | kDay | kHour | kMinute | kSecond | kFraction | kMarkerPart;
    default:
      return 0;
  }
}

// Any code not listed, which includes the six fraction codes, counts as a fraction.
unsigned PartOf(int32_t code) {
  switch (code) {
    case KVZP_FMT_YYYY:
    case KVZP_FMT_YY:
      return kYear;
    case KVZP_FMT_MONTH:
    case KVZP_FMT_MMM:
    case KVZP_FMT_MM:
    case KVZP_FMT_M:
      return kMonth;
    case KVZP_FMT_DD:
    case KVZP_FMT_D:
      return kDay;
    case KVZP_FMT_HH24:
    case KVZP_FMT_HH:
      return kHour;
    case KVZP_FMT_MI:
      return kMinute;
    case KVZP_FMT_SS:
      return kSecond;
    case KVZP_FMT_PM:
      return kMarkerPart;
    default:
      return kFraction;
  }
}

// Whether a code prints under a kind.
bool Prints(unsigned part, int32_t kind) {
  // Date parts print under DATE and DATETIME, and fractions only under DATETIME. Hour, minute,
  // second and marker print under TIME and DATETIME.
  if (part & (kYear | kMonth | kDay)) return kind == KVZP_DTK_DATE || kind == KVZP_DTK_DATETIME;
  if (part & kFraction) return kind == KVZP_DTK_DATETIME;
  return kind == KVZP_DTK_TIME || kind == KVZP_DTK_DATETIME;
}

// Writes the default text "DD/MM/YYYY HH:MI:SS:FFFFFF" in either width.
template <typename C>
int32_t DefaultText(const KVZPTS* r, C* dst, int32_t capacity, int32_t* outputLength) {
  // When every field fits its minimum width, the text is 26 characters, so the capacity must be at
  // least 27.
  if (r == nullptr || dst == nullptr || capacity < 1) return -1;
  int32_t pos = 0;
  auto number = [&](int64_t v, int minDigits) {
    C buf[24];
    int len = FormatNumber(v, minDigits, buf);
    if (len > capacity - pos) return false;
    for (int i = 0; i < len; ++i) dst[pos++] = buf[i];
    return true;
  };
  auto sep = [&](char c) {
    if (capacity - pos < 1) return false;
    dst[pos++] = static_cast<C>(c);
    return true;
  };
  // The && chain stops at the first piece that does not fit, and the function then returns -1.
  bool ok = number(r->day, 2) && sep('/') && number(r->month, 2) && sep('/') && number(r->year, 4) && sep(' ') &&
            number(r->hour, 2) && sep(':') && number(r->minute, 2) && sep(':') && number(r->second, 2) &&
            sep(':') && number(static_cast<int32_t>(r->fraction), 6);
  if (!ok || capacity - pos < 1) return -1;  // the terminator needs room too
  dst[pos] = 0;
  if (outputLength != nullptr) *outputLength = pos;
  return 0;
}

// Length of the longest run of literal items before the end item.
int32_t LongestLiteralRun(const FormatCodeItem* items) {
  // Counts consecutive literal items and resets at any other code. For example, literal, literal,
  // field, literal gives 2. The list must end with a KVZP_FMT_END item.
  int32_t longest = 0, run = 0;
  for (const FormatCodeItem* it = items; it->code != KVZP_FMT_END; ++it) {
    run = (it->code == KVZP_FMT_LITERAL) ? run + 1 : 0;
    if (run > longest) longest = run;
  }
  return longest;
}

}  // namespace

extern "C" {

KVZP_EXPORT int32_t KVZPWVarcharSzToTS(const KVZP_WCHAR* text, int32_t length, const FormatCodeItem* items,
                                       int32_t itemCount, KVZPTS* record) {
  // Returns -1 for missing arguments or a non-positive item count, before anything is allocated or
  // the record is touched.
  if (itemCount < 1 || text == nullptr || items == nullptr || record == nullptr) return -1;
  // The pattern buffer holds the longest literal run even when the caller's
  // item count is too small for it.
  int32_t room = LongestLiteralRun(items);
  if (room < itemCount) room = itemCount;
  // The text is read from a terminated copy of at most `length` characters,
  // so that neither the literal search nor a field reads past them.
  const int32_t textLength = Available(text, length);
  // A single zeroed block holds the pattern buffer (room + 1 units), then the text copy
  // (textLength + 1 units). The zero fill supplies both terminators.
  KVZP_WCHAR* pattern = static_cast<KVZP_WCHAR*>(
      calloc(static_cast<size_t>(room) + 1 + static_cast<size_t>(textLength) + 1, sizeof(KVZP_WCHAR)));
  if (pattern == nullptr) return -1;
  KVZP_WCHAR* copy = pattern + room + 1;
  std::memcpy(copy, text, static_cast<size_t>(textLength) * sizeof(KVZP_WCHAR));

  // Fields that the format never sets stay zero.
  std::memset(record, 0, sizeof(*record));
  // `pending` holds a 12-hour hour read before any marker, until a later AM or PM field resolves
  // it.
  bool pending = false;
  int32_t pendingValue = 0;
  Marker marker = kMarkerNone;
  const KVZP_WCHAR* pos = copy;
  const FormatCodeItem* item = items;
  // `remaining` counts down from the caller's length. Only characters taken by fields reduce it;
  // the characters the item search moves past do not.
  int32_t remaining = length;
  int32_t rc = 0;

  while (remaining > 0 && *pos != 0) {
    const KVZP_WCHAR* next = pos;
    // The search can move both `item` and `next`; `pattern` is its scratch buffer. Running out of
    // items ends the parse with rc 0.
    int32_t found = KVZPGetNextCodePosInSourceW(&item, &next, pattern);
    if (found == KVZP_DCNV_RC_END_OF_ITEMS) break;
    if (found != 0 || next == nullptr || *next == 0) {
      rc = KVZP_DCNV_RC_DATE_STRING;
      break;
    }
    pos = next;

    int32_t value = 0;
    int taken = 0;
    const int32_t code = item->code;
    switch (code) {
      case KVZP_FMT_YYYY:
      case KVZP_FMT_YY:
        // Unlike the two-character fields, the year does not shrink its window. YYYY needs four
        // readable characters, or digits up to the terminator. The value is stored as read, and YY
        // is not widened.
        if (!ReadNumber(pos, code == KVZP_FMT_YYYY ? 4 : 2, &value, &taken)) rc = KVZP_DCNV_RC_DATE_STRING;
        else record->year = static_cast<int16_t>(value);
        break;
      case KVZP_FMT_MONTH:
      case KVZP_FMT_MMM: {
        // Starts as an error and is cleared only when one of the twelve names matches. MONTH
        // compares the table's full length, MMM the first three characters.
        rc = KVZP_DCNV_RC_DATE_STRING;
        for (int m = 0; m < 12; ++m) {
          const int n = (code == KVZP_FMT_MONTH) ? MonthNameTable[m].length : 3;
          if (MatchNoCase(pos, MonthNameTable[m].name, n)) {
            record->month = static_cast<uint16_t>(m + 1);
            taken = n;
            rc = 0;
            break;
          }
        }
        break;
      }
      case KVZP_FMT_MM:
      case KVZP_FMT_DD:
      case KVZP_FMT_MI:
      case KVZP_FMT_SS:
      case KVZP_FMT_HH24:
      case KVZP_FMT_HH:
        // Each of these fields reads two characters, or one when the second is not part of a
        // number.
        if (!ReadNumberShrinking(pos, 2, 1, &value, &taken)) {
          rc = KVZP_DCNV_RC_DATE_STRING;
        } else if (code == KVZP_FMT_MM) {
          record->month = static_cast<uint16_t>(value);
        } else if (code == KVZP_FMT_DD) {
          record->day = static_cast<uint16_t>(value);
        } else if (code == KVZP_FMT_MI) {
          record->minute = static_cast<uint16_t>(value);
        } else if (code == KVZP_FMT_SS) {
          record->second = static_cast<uint16_t>(value);
        } else if (code == KVZP_FMT_HH24) {
          // A 24-hour hour must be 0 to 23.
          if (value < 0 || value > 23) rc = KVZP_DCNV_RC_HOUR_VALUE;
          else record->hour = static_cast<uint16_t>(value);
        } else if (value < 1 || value > 12) {
          rc = KVZP_DCNV_RC_HOUR_VALUE;
        } else if (marker == kMarkerNone) {
          pending = true;
          pendingValue = value;
        } else {
          // A marker already read converts the hour now; for example, 12 with AM gives 0, and 3
          // with PM gives 15.
          record->hour = HourFrom12(value, marker == kMarkerPM);
        }
        break;
      case KVZP_FMT_FFFFFF:
      case KVZP_FMT_FFFFF:
      case KVZP_FMT_FFFF:
      case KVZP_FMT_FFF:
      case KVZP_FMT_FF:
      case KVZP_FMT_F: {
        // Scales the digits to the field's width. For example, "5" under FFF gives taken 1, w 3,
        // and a fraction of 5 × 100 = 500.
        const int w = FractionWidth(code);
        if (!ReadNumberShrinking(pos, w, 1, &value, &taken)) {
          rc = KVZP_DCNV_RC_DATE_STRING;
        } else {
          int64_t f = value;
          for (int i = taken; i < w; ++i) f *= 10;
          record->fraction = static_cast<uint32_t>(f);
        }
        break;
      }
      case KVZP_FMT_PM: {
        if (MatchNoCase(pos, u"PM", 2)) {
          marker = kMarkerPM;
        } else if (MatchNoCase(pos, u"AM", 2)) {
          marker = kMarkerAM;
        } else {
          marker = kMarkerNone;
        }
        // A marker that matches neither AM nor PM leaves a pending hour pending.
        if (marker != kMarkerNone && pending) {
          record->hour = HourFrom12(pendingValue, marker == kMarkerPM);
          pending = false;
        }
        // Up to two characters are consumed whether or not a marker matched.
        taken = Available(pos, 2);
        break;
      }
      case KVZP_FMT_SKIP:
        break;
      default:  // M, D and unknown codes cannot be read
        rc = KVZP_DCNV_RC_DATE_STRING;
        break;
    }
    // Stops before advancing, so `pos` stays on the field that failed.
    if (rc != 0) break;
    pos += taken;
    remaining -= taken;
    ++item;
  }

  // An hour never resolved by a marker is kept as read, so 12 stays 12.
  if (rc == 0 && pending) record->hour = static_cast<uint16_t>(pendingValue);
  // Every exit from the loop reaches this line, so the block is freed on all paths after it was
  // allocated.
  free(pattern);
  return rc;
}

KVZP_EXPORT int32_t KVZPTSToWVarcharSz(KVZP_WCHAR* destination, int32_t capacity, const FormatCodeItem* items,
                                       const KVZPTS* record, int32_t kind, int32_t* outputLength) {
  if (destination == nullptr || items == nullptr || record == nullptr || outputLength == nullptr) return -1;
  // From here on, `room` is at least 1 at the top of each iteration, which makes the literal write
  // below in range.
  if (capacity < 1) return KVZP_DCNV_RC_TRUNCATED;  // not even room for the terminator

  const unsigned required = RequiredParts(kind);
  unsigned written = 0;
  // Two blanks unless a 12-hour hour sets AM or PM.
  KVZP_WCHAR marker[2] = {u' ', u' '};
  // Position of the marker field once it has been reserved; -1 means none.
  int32_t slot = -1;
  int32_t pos = 0;
  int32_t room = capacity;

  for (const FormatCodeItem* item = items; item->code != KVZP_FMT_END; ++item) {
    const int32_t code = item->code;
    int32_t width = 0;
    bool printed = false;
    // Codes outside the field range are written as the item's single character.
    if (code < KVZP_FMT_YYYY || code > KVZP_FMT_PM) {
      destination[pos] = item->character;
      width = 1;
    } else {
      const unsigned part = PartOf(code);
      // A field that does not print under `kind` takes no width and is not added to `written`.
      if (Prints(part, kind)) {
        printed = true;
        KVZP_WCHAR text[24];
        int len = 0;
        int minWidth = 2;
        const KVZP_WCHAR* name = nullptr;
        switch (code) {
          case KVZP_FMT_YYYY:
            minWidth = 4;
            len = FormatNumber(record->year, 4, text);
            break;
          case KVZP_FMT_YY:
            len = FormatNumber(record->year % 100, 2, text);
            break;
          case KVZP_FMT_MONTH:
          case KVZP_FMT_MMM:
            if (record->month < 1 || record->month > 12) return KVZP_DCNV_RC_INVALID_MONTH;
            name = MonthNameTable[record->month - 1].name;
            len = (code == KVZP_FMT_MONTH) ? MonthNameTable[record->month - 1].length : 3;
            minWidth = len;
            break;
          case KVZP_FMT_MM:
            len = FormatNumber(record->month, 2, text);
            break;
          case KVZP_FMT_M:
            len = FormatNumber(record->month, 1, text);
            break;
          case KVZP_FMT_DD:
            len = FormatNumber(record->day, 2, text);
            break;
          case KVZP_FMT_D:
            len = FormatNumber(record->day, 1, text);
            break;
          case KVZP_FMT_HH24:
            len = FormatNumber(record->hour, 2, text);
            break;
          case KVZP_FMT_HH: {
            const int h = record->hour;
            // Maps 0 to 12, 13 to 1, and leaves 12 as 12.
            const int h12 = (h == 0) ? 12 : (h <= 12 ? h : h - 12);
            len = FormatNumber(h12, 2, text);
            break;
          }
          case KVZP_FMT_MI:
            len = FormatNumber(record->minute, 2, text);
            break;
          case KVZP_FMT_SS:
            len = FormatNumber(record->second, 2, text);
            break;
          case KVZP_FMT_PM:
            len = 2;
            break;
          default:  // fractions
            // For example, FFF with a fraction of 5 prints "005"; a fraction with more digits
            // prints all of them.
            minWidth = FractionWidth(code);
            len = FormatNumber(static_cast<int32_t>(record->fraction), minWidth, text);
            break;
        }
        // Too little room for the minimum width: nothing is written, but the width is still
        // counted, so the room check below returns truncated.
        if (room < minWidth) {
          width = minWidth;
        } else if (len > room) {
          return -1;
        } else {
          if (code == KVZP_FMT_PM) {
            // The slot reads as blanks until the marker is placed, so a slot
            // given up later holds no stale bytes.
            destination[pos] = u' ';
            destination[pos + 1] = u' ';
            // Only the last marker field printed keeps the slot.
            slot = pos;
          } else {
            const KVZP_WCHAR* src = name != nullptr ? name : text;
            for (int i = 0; i < len; ++i) destination[pos + i] = src[i];
            if (code == KVZP_FMT_HH24) {
              // A 24-hour hour printed after the marker field cancels its placement, so the slot
              // keeps its blanks.
              slot = -1;
            } else if (code == KVZP_FMT_HH) {
              // The marker comes from the record's hour, not from any parsed text.
              const bool pm = record->hour >= 12;
              marker[0] = pm ? u'P' : u'A';
              marker[1] = u'M';
            }
          }
          width = len;
        }
        written |= part;
      }
    }
    pos += width;
    room -= width;
    // An exact fit also counts as truncated, because the terminator needs one more unit.
    if (room <= 0) return KVZP_DCNV_RC_TRUNCATED;
    // Stops right after the item that completes the kind's required parts, so any trailing
    // literals are not written.
    if (printed && required != 0 && (written & required) == required) break;
  }

  destination[pos] = 0;
  // The marker is filled in only for TIME and DATETIME, and only after every field has been
  // placed.
  if (slot >= 0 && (kind == KVZP_DTK_TIME || kind == KVZP_DTK_DATETIME)) {
    destination[slot] = marker[0];
    destination[slot + 1] = marker[1];
  }
  *outputLength = pos;
  return 0;
}

KVZP_EXPORT int32_t KVZPGetStringFromTS(const KVZPTS* record, KVZP_WCHAR* destination, int32_t capacity,
                                        int32_t* outputLength) {
  // Wide-character form of the fixed default text.
  return DefaultText(record, destination, capacity, outputLength);
}

KVZP_EXPORT int32_t KVZPGetStringAFromTS(const KVZPTS* record, char* destination, int32_t capacity,
                                         int32_t* outputLength) {
  // Single-byte form; the digits and separators are ASCII.
  return DefaultText(record, destination, capacity, outputLength);
}

}  // extern "C"
