// Data-type tables, cell lengths, pass-through of unmasked cells, day
// numbers and small helpers of the common library.
#include "kvzp_types.h"
#include "kvzp_wchar.h"

#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

namespace {

// Indexed by dataType - 1, so it covers types 1 to 28. The entries for types 11 and 12 hold only
// their number as text.
const char* const kTypeNames[28] = {
    "CHAR",        "VARCHAR",     "VARCHAR_SZ", "WCHAR",         "WVARCHAR",     "WVARCHAR_SZ",
    "LONG_LONG",   "U_LONG_LONG", "INTEGER",    "U_INTEGER",     "11",           "12",
    "DECIMAL_PKD", "ODBC_DATE",   "ODBC_TIME",  "ODBC_TIMESTAMP", "DATETIME_SZ",  "DATETIME_WSZ",
    "DOUBLE",      "FLOAT",       "SMALLINT",   "USMALLINT",     "TINYINT",      "UTINYINT",
    "DATETIME_CHAR", "DATETIME_VARCHAR", "DATETIME_WCHAR", "DATETIME_WVARCHAR",
};

// Copies the leading two bytes in native byte order; memcpy keeps this valid for a buffer with any
// alignment.
int16_t ReadPrefix(const void* value) {
  int16_t prefix;
  std::memcpy(&prefix, value, sizeof(prefix));
  return prefix;
}

// Gregorian rule: 1900 is not a leap year, while 2000 and 2004 are.
bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// ---- Random numbers: one generator for the project, range 0..32767 ----

std::atomic<uint32_t> g_randState{1};
// Set once the state holds a seed, from either SeedOnce or KvzpSeedRand. After that SeedOnce never
// replaces the state, so an explicit seed survives the first KvzpRand call.
std::atomic<bool> g_randSeeded{false};
std::mutex g_randSeedLock;

// The seed comes from the system's random source; the clock and the process
// id only stand in when that cannot be read.
uint32_t EntropySeed() {
  uint32_t seed = 0;
  // getrandom can fail or return fewer bytes. Only a full four-byte read is taken as the seed.
  if (getrandom(&seed, sizeof seed, 0) == static_cast<ssize_t>(sizeof seed)) return seed;
  const uint64_t ticks = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  return static_cast<uint32_t>(std::time(nullptr)) ^ (static_cast<uint32_t>(getpid()) << 16) ^
         static_cast<uint32_t>(ticks) ^ static_cast<uint32_t>(ticks >> 32);
}

// Double-checked: the acquire load skips the lock once seeded. The recheck under the lock stops
// two first callers from both storing a seed.
void SeedOnce() {
  if (g_randSeeded.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> hold(g_randSeedLock);
  if (!g_randSeeded.load(std::memory_order_relaxed)) {
    g_randState.store(EntropySeed(), std::memory_order_relaxed);
    g_randSeeded.store(true, std::memory_order_release);
  }
}

}  // namespace

extern "C" {

// ---- Data-type tables ----

int32_t DataTypeStorageSize(const FLDI* field, int32_t* size) {
  if (field == nullptr) return KVZP_TYPES_RC_NULL_FIELD;
  int32_t bytes;
  // Character types take the field length as bytes. Wide types 4 to 6 take twice that, computed in
  // 64 bits and clamped: length 10 gives 20, and length 0x50000000 gives INT32_MAX instead of
  // wrapping.
  switch (field->dataType) {
    case 1: case 2: case 3:
      bytes = field->length;
      break;
    case 4: case 5: case 6: {
      const int64_t twice = 2 * static_cast<int64_t>(field->length);
      bytes = twice > INT32_MAX ? INT32_MAX : (twice < INT32_MIN ? INT32_MIN : static_cast<int32_t>(twice));
      break;
    }
    case 7: case 8: case 19:
      bytes = 8;
      break;
    case 9: case 10: case 20:
      bytes = 4;
      break;
    case 13: case 14: case 15:
      bytes = 16;
      break;
    case 16:
      bytes = 24;
      break;
    // The wide counterparts 18, 27 and 28 take twice these 50 bytes.
    case 17: case 25: case 26: case 101:
      bytes = 50;
      break;
    case 18: case 27: case 28:
      bytes = 100;
      break;
    case 21: case 22:
      bytes = 2;
      break;
    case 23: case 24:
      bytes = 1;
      break;
    // Types 11 and 12, and any other value, are unsupported, and *size is left untouched.
    default:
      return KVZP_TYPES_RC_UNSUPPORTED;
  }
  // size may be null, so a caller can just check that a type is supported.
  if (size != nullptr) *size = bytes;
  return 0;
}

int32_t DataTypeDisplayWidth(const FLDI* field, int32_t* width) {
  if (field == nullptr) return KVZP_TYPES_RC_NULL_FIELD;
  int32_t w;
  int32_t rc = 0;
  switch (field->dataType) {
    // These lengths depend on the field, so no width is written.
    case 1: case 2: case 3: case 4: case 5: case 6:
      return KVZP_TYPES_RC_NO_LENGTH;
    case 7: case 8:
      w = 21;
      break;
    case 9: case 10:
      w = 11;
      break;
    case 13:
      w = 42;
      break;
    case 14: case 15: case 16:
      w = 50;
      break;
    // The width is still written, but the nonzero return code sets these apart from the
    // fixed-width types.
    case 17: case 18: case 25: case 26: case 27: case 28:
      w = 50;
      rc = KVZP_TYPES_RC_EXTRA_BYTES;
      break;
    case 19: case 20:
      w = 32;
      break;
    case 21: case 22:
      w = 6;
      break;
    case 23: case 24:
      w = 4;
      break;
    case 101:
      w = 51;
      break;
    default:
      return KVZP_TYPES_RC_UNSUPPORTED;
  }
  if (width != nullptr) *width = w;
  return rc;
}

const char* DataTypeName(int16_t dataType) {
  // Type 101 and anything outside 1 to 28 give null.
  return (dataType >= 1 && dataType <= 28) ? kTypeNames[dataType - 1] : nullptr;
}

// Returns 0 for yes and -1 for no, not a boolean. IsSingleByteCharType follows the same
// convention.
int32_t IsWideCharType(int16_t dataType) {
  switch (dataType) {
    case 4: case 5: case 6: case 18: case 27: case 28:
      return 0;
    default:
      return -1;
  }
}

int32_t IsSingleByteCharType(int16_t dataType) {
  switch (dataType) {
    case 1: case 2: case 3: case 17: case 25: case 26:
      return 0;
    default:
      return -1;
  }
}

// ---- Cells ----

int16_t ValueByteLength(DP_FIELD_DATA_DEF* cell, int16_t dataType) {
  if (cell == nullptr) return -1;
  // Fixed-size types always overwrite srcBytes. Length-bearing types compute it only when srcBytes
  // is zero or negative. An existing positive count is kept.
  switch (dataType) {
    case 2: case 5: case 26: case 28:
      if (cell->srcBytes <= 0) {
        if (cell->pSrcBuf == nullptr) return -1;
        const int16_t prefix = ReadPrefix(cell->pSrcBuf);
        if (prefix < 0) return -1;
        // Prefix plus its two bytes: a prefix of 5 gives 7. A negative prefix is rejected.
        cell->srcBytes = prefix + 2;
      }
      return 0;
    case 3: case 17:
      if (cell->srcBytes <= 0) {
        if (cell->pSrcBuf == nullptr) return -1;
        const size_t n = std::strlen(static_cast<const char*>(cell->pSrcBuf));
        // Counts the terminator: "abc" gives 4. A huge string clamps to INT32_MAX.
        cell->srcBytes = n >= static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(n + 1);
      }
      return 0;
    case 6: case 18:
      if (cell->srcBytes <= 0) {
        if (cell->pSrcBuf == nullptr) return -1;
        const size_t n = KvzpWideLength(static_cast<const KVZP_WCHAR*>(cell->pSrcBuf));
        // Two bytes per unit plus a two-byte terminator: 3 units give 8. The bound keeps 2n + 2
        // within int32.
        cell->srcBytes = n >= static_cast<size_t>(INT32_MAX / 2 - 1) ? INT32_MAX : static_cast<int32_t>(2 * n + 2);
      }
      return 0;
    case 7: case 8: case 19:
      cell->srcBytes = 8;
      return 0;
    case 9: case 10: case 20:
      cell->srcBytes = 4;
      return 0;
    case 14: case 15:
      cell->srcBytes = 16;
      return 0;
    case 16:
      cell->srcBytes = 24;
      return 0;
    case 21: case 22:
      cell->srcBytes = 2;
      return 0;
    case 23: case 24:
      cell->srcBytes = 1;
      return 0;
    // Types 1, 4, 13, 25, 27 and 101 keep whatever srcBytes the caller set.
    case 1: case 4: case 13: case 25: case 27: case 101:
      return 0;
    default:
      return -1;
  }
}

int32_t ValueCharLength(const DP_FIELD_DATA_DEF* cell, const FLDI* field, int32_t* length) {
  // The result is in characters or units, not bytes. -1 means the value is absent or null. The
  // return is 0 in every case.
  if (length == nullptr) return 0;
  if (cell == nullptr || field == nullptr || cell->bSrcNull == 1 || cell->pSrcBuf == nullptr) {
    *length = -1;
    return 0;
  }
  // A positive byte count bounds what is read: a prefix it cannot hold
  // gives 0, a prefix or a text never reaches past it.
  const int32_t given = cell->srcBytes;
  switch (field->dataType) {
    case 1: case 25:
      *length = given < 0 ? 0 : given;
      break;
    case 2: case 26: {
      // A count of 1 cannot hold the prefix. Zero or negative means unbounded. For example, count
      // 6 with prefix 10 gives 4.
      const int16_t prefix = given > 0 && given < 2 ? 0 : ReadPrefix(cell->pSrcBuf);
      *length = prefix <= 0 ? 0 : (given > 0 && prefix > given - 2 ? given - 2 : prefix);
      break;
    }
    case 3: case 17: {
      const char* text = static_cast<const char*>(cell->pSrcBuf);
      const size_t n = given > 0 ? strnlen(text, static_cast<size_t>(given)) : std::strlen(text);
      *length = n > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(n);
      break;
    }
    case 4: case 27:
      *length = given < 0 ? 0 : given / 2;
      break;
    case 5: case 28: {
      const int16_t prefix = given > 0 && given < 2 ? 0 : ReadPrefix(cell->pSrcBuf);
      *length = prefix <= 0 ? 0 : (given > 0 && prefix > given - 2 ? given - 2 : prefix) / 2;
      break;
    }
    case 6: case 18: {
      const KVZP_WCHAR* text = static_cast<const KVZP_WCHAR*>(cell->pSrcBuf);
      // A positive byte count bounds the scan to count / 2 units.
      const size_t n = given > 0 ? KvzpWideLengthN(text, static_cast<size_t>(given / 2)) : KvzpWideLength(text);
      *length = n > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(n);
      break;
    }
    default:
      // Other types report their display width. For an unsupported type this leaves *length
      // unchanged.
      DataTypeDisplayWidth(field, length);
      break;
  }
  return 0;
}

void KvzpTokenTextSpan(int16_t dataType, const void* value, int32_t count, size_t* offset, size_t* bytes) {
  *offset = 0;
  *bytes = 0;
  if (value == nullptr) return;
  // A count of zero or less means the value's own terminator or prefix decides its span.
  const size_t given = count > 0 ? static_cast<size_t>(count) : 0;
  switch (dataType) {
    case 1: case 25: case 4: case 27:
      *bytes = dataType == 4 || dataType == 27 ? given / 2 * 2 : given;
      break;
    case 2: case 26: case 5: case 28: {
      if (given == 1) return;  // no room for the prefix
      const int16_t prefix = ReadPrefix(value);
      if (prefix <= 0) return;
      size_t n = static_cast<size_t>(prefix);
      // Count 6 with prefix 10 gives n = 4 text bytes after the two-byte prefix.
      if (given > 0 && n > given - 2) n = given - 2;
      *offset = 2;
      *bytes = dataType == 5 || dataType == 28 ? n / 2 * 2 : n;
      break;
    }
    case 3: case 17: {
      const char* text = static_cast<const char*>(value);
      *bytes = given > 0 ? strnlen(text, given) : std::strlen(text);
      break;
    }
    case 6: case 18: {
      const KVZP_WCHAR* text = static_cast<const KVZP_WCHAR*>(value);
      *bytes = 2 * (given > 0 ? KvzpWideLengthN(text, given / 2) : KvzpWideLength(text));
      break;
    }
    default:
      break;
  }
}

namespace {

// The bytes of a terminated value within `n` bytes, its terminator included
// (`n` for the other types, or when no terminator lies within them).
int32_t TerminatedBytes(int16_t dataType, const void* value, int32_t n) {
  // For "ab", a zero byte, then "cd" with n = 5, the result is 3.
  if (dataType == 3 || dataType == 17) {
    const void* end = std::memchr(value, 0, static_cast<size_t>(n));
    return end != nullptr ? static_cast<int32_t>(static_cast<const char*>(end) - static_cast<const char*>(value)) + 1 : n;
  }
  if (dataType == 6 || dataType == 18) {
    const unsigned char* b = static_cast<const unsigned char*>(value);
    // Only pairs at even offsets are tested. A zero high byte followed by a zero low byte in the
    // next unit is therefore never taken as the terminator.
    for (int32_t i = 0; i + 1 < n; i += 2)
      if (b[i] == 0 && b[i + 1] == 0) return i + 2;
  }
  return n;
}

}  // namespace

// The status depends only on the source type: text types get SKIPPED_EMPTY, numeric and date types
// get SKIPPED_ZERO, and others get -1. The cell status is set whether or not bytes are copied.
int32_t CopyThroughValue(const BLKI* block, DP_FIELD_DATA_DEF* cell, DP_ROW_DEF* row) {
  const FLDI* source = block != nullptr ? block->source.pField : nullptr;
  int32_t status = -1;
  if (source != nullptr) {
    switch (source->dataType) {
      case 1: case 2: case 3: case 4: case 5: case 6:
      case 17: case 18: case 25: case 26: case 27: case 28:
        status = KVZP_TYPES_RC_SKIPPED_EMPTY;
        break;
      case 7: case 8: case 9: case 10: case 13:
      case 19: case 20: case 21: case 22: case 23: case 24: case 101:
        status = KVZP_TYPES_RC_SKIPPED_ZERO;
        break;
      default:
        break;
    }
  }
  if (cell != nullptr) {
    if (block != nullptr && block->bCopyToDest) {
      // Copies at most the smaller of the source size and the destination size. A negative size or
      // a missing buffer writes nothing but still records 0 bytes written.
      int32_t n = cell->srcBytes < cell->dstBufBytes ? cell->srcBytes : cell->dstBufBytes;
      if (n < 0 || cell->pSrcBuf == nullptr || cell->pDstBuf == nullptr) n = 0;
      // A terminated value ends at its terminator: bytes after it are no part of it.
      if (n > 0 && source != nullptr) n = TerminatedBytes(source->dataType, cell->pSrcBuf, n);
      // memmove tolerates source and destination buffers that overlap.
      if (n > 0) std::memmove(cell->pDstBuf, cell->pSrcBuf, static_cast<size_t>(n));
      cell->dstBytesWritten = n;
    }
    cell->status = status;
  }
  // The row error flag is cleared even when there is no block or cell.
  if (row != nullptr) row->bHasError = 0;
  return status;
}

// ---- Day numbers ----

int32_t DaysToDate(const int32_t* dayNumber, KVZPTS* date) {
  if (dayNumber == nullptr || date == nullptr) return -1;
  const int64_t j = *dayNumber;
  if (j < KVZP_FIRST_DAY_NUMBER || j > KVZP_LAST_DAY_NUMBER) {
    date->year = 0;
    // Year 0 flags the failure in the output as well as in the return code.
    return KVZP_TYPES_RC_BAD_DAY_NUMBER;
  }
  // Counts from March: 146097 days per 400 years, 1461 per 4 years, and 153 days per 5 months. The
  // offset 693902 is the one DateToDays subtracts, so the two functions invert each other.
  int64_t t = 4 * (j + 693902) - 1;
  const int64_t c = t / 146097;
  int64_t d = (t - 146097 * c) / 4;
  t = 4 * d + 3;
  const int64_t y = t / 1461;
  d = (t - 1461 * y + 4) / 4;
  t = 5 * d - 3;
  const int64_t m = t / 153;
  const int64_t day = (t - 153 * m + 5) / 5;
  int64_t year = 100 * c + y;
  int64_t month;
  // m values 0 to 9 are March to December. Values 10 and 11 are January and February of the
  // following year.
  if (m < 10) {
    month = m + 3;
  } else {
    month = m - 9;
    year += 1;
  }
  date->year = static_cast<int16_t>(year);
  date->month = static_cast<uint16_t>(month);
  date->day = static_cast<uint16_t>(day);
  return 0;
}

int32_t DateToDays(const KVZPTS* date, int32_t* dayNumber) {
  if (date == nullptr || dayNumber == nullptr) return -1;
  int64_t year = date->year;
  int64_t m;
  // January and February count as months 10 and 11 of the previous year, so a leap day falls at
  // the end of the counted year. Month and day are not range-checked.
  if (date->month > 2) {
    m = date->month - 3;
  } else {
    m = date->month + 9;
    year -= 1;
  }
  const int64_t c = year / 100;
  const int64_t a = year - 100 * c;
  const int64_t j = 146097 * c / 4 + 1461 * a / 4 + (153 * m + 2) / 5 + date->day - 693902;
  *dayNumber = static_cast<int32_t>(j);
  return 0;
}

void FixFebruary29(KVZPTS* date) {
  // 29 February 1900 becomes 28 February; 29 February 2000 is kept.
  if (date != nullptr && date->month == 2 && date->day > 28 && !IsLeap(date->year)) date->day = 28;
}

// ---- Small helpers ----

char* CurrentTimeText(char* buffer, int32_t size) {
  // The format is day/month-abbreviation/year hours:minutes:seconds. snprintf truncates it to
  // size.
  static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // With no room at all, the buffer is returned untouched.
  if (buffer == nullptr || size < 1) return buffer;
  const time_t now = std::time(nullptr);
  struct tm local;
  // If the local time cannot be computed, the result is an empty string.
  if (localtime_r(&now, &local) == nullptr) {
    buffer[0] = 0;
    return buffer;
  }
  snprintf(buffer, static_cast<size_t>(size), "%02d/%s/%d %02d:%02d:%02d", local.tm_mday,
           kMonths[local.tm_mon % 12], local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
  return buffer;
}

// A fixed seed repeats the same sequence. Marking the generator as seeded stops SeedOnce from
// replacing the seed later.
void KvzpSeedRand(uint32_t seed) {
  std::lock_guard<std::mutex> hold(g_randSeedLock);
  g_randState.store(seed, std::memory_order_relaxed);
  g_randSeeded.store(true, std::memory_order_release);
}

// Linear congruential step. The compare-exchange loop gives each concurrent caller its own step,
// and bits 16 to 30 give 0 to 32767.
int32_t KvzpRand(void) {
  SeedOnce();
  uint32_t state = g_randState.load(std::memory_order_relaxed);
  uint32_t next;
  do {
    next = state * 214013u + 2531011u;
  } while (!g_randState.compare_exchange_weak(state, next, std::memory_order_relaxed));
  return static_cast<int32_t>((next >> 16) & 0x7FFFu);
}

int32_t RandomBelow(int32_t n, uint8_t reseed) {
  // Reseeding from the clock uses whole seconds, so calls within the same second restart the same
  // sequence.
  if (reseed == 1) KvzpSeedRand(static_cast<uint32_t>(std::time(nullptr)));
  if (n < 1) return -1;
  return KvzpRand() % n;
}

// *buffer must be null or come from malloc or realloc. If realloc fails, the old block is freed
// and *buffer set to null, so the caller is not left with a stale pointer.
int32_t AllocZeroedBuffer(void** buffer, int32_t* sizeOut, int32_t size) {
  if (size <= 0 || buffer == nullptr) return KVZP_TYPES_RC_BAD_SIZE;
  void* grown = std::realloc(*buffer, static_cast<size_t>(size));
  if (grown == nullptr) {
    std::free(*buffer);
    *buffer = nullptr;
    return KVZP_TYPES_RC_NO_MEMORY;
  }
  std::memset(grown, 0, static_cast<size_t>(size));
  *buffer = grown;
  if (sizeOut != nullptr) *sizeOut = size;
  return 0;
}

uint8_t IsBigEndian(void) {
  const uint32_t one = 1;
  unsigned char first;
  // Reads the byte at the lowest address of the integer 1.
  std::memcpy(&first, &one, 1);
  return first == 1 ? 0 : 1;
}

// Matches case-insensitively and exactly. AFF and COL both give 4, and null or unknown codes give
// 11.
int32_t ProviderCodeFromName(const char* code) {
  static const struct {
    const char* name;
    int32_t number;
  } kCodes[] = {{"CCN", 1}, {"NID", 2},   {"EML", 3},   {"AFF", 4},    {"COL", 4},    {"HASH", 5},
                {"AGE", 6}, {"LKP", 7},   {"DSWAP", 8}, {"DDSWAP", 9}, {"CDSWAP", 10}};
  if (code == nullptr) return 11;
  for (const auto& c : kCodes) {
    size_t i = 0;
    for (; c.name[i] != 0; ++i) {
      char ch = code[i];
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
      if (ch != c.name[i]) break;
    }
    // code must also end here: "hashx" fails because code[4] is not 0. A code shorter than a name
    // stops at its terminator, which differs from the name's character.
    if (c.name[i] == 0 && code[i] == 0) return c.number;
  }
  return 11;
}

}  // extern "C"
