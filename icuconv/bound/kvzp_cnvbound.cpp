// Converter bounds, by the converter's own figures, kept once a page.
#include "kvzp_cnvbound.h"

#include <string.h>

#include <string>
#include <vector>

#include <unicode/ucnv.h>
#include <unicode/uset.h>

#include "kvzp_env.h"
#include "kvzp_icu.h"

namespace {

// Converters that write nothing but their characters: no shift, escape or
// byte-order sequence, and no byte that depends on what came before.
bool WritesCharactersOnly(UConverterType type) {
  switch (type) {
    case UCNV_SBCS: case UCNV_DBCS: case UCNV_MBCS: case UCNV_LATIN_1: case UCNV_UTF8:
    case UCNV_UTF16_BigEndian: case UCNV_UTF16_LittleEndian: case UCNV_UTF32_BigEndian:
    case UCNV_UTF32_LittleEndian: case UCNV_US_ASCII: case UCNV_CESU8:
      return true;
    default:
      return false;
  }
}

// The most UTF-16 units one byte gives. The Unicode encodings and the
// escape-based ones give at most a unit a byte; SCSU and BOCU-1 give a
// supplementary character (two units) for one byte in a run. A table
// converter gives two where a byte sequence maps to a supplementary
// character, and a mapping to several code points gives all its units for
// as little as one byte.
int32_t UnitsPerByte(UConverter* cnv) {
  switch (ucnv_getType(cnv)) {
    case UCNV_UTF8: case UCNV_CESU8: case UCNV_US_ASCII: case UCNV_LATIN_1:
    case UCNV_UTF16: case UCNV_UTF16_BigEndian: case UCNV_UTF16_LittleEndian:
    case UCNV_UTF32: case UCNV_UTF32_BigEndian: case UCNV_UTF32_LittleEndian:
    case UCNV_UTF7: case UCNV_IMAP_MAILBOX: case UCNV_HZ:
      return 1;
    case UCNV_SCSU: case UCNV_BOCU1:
      return 2;
    default:
      break;
  }
  UErrorCode status = U_ZERO_ERROR;
  USet* set = uset_openEmpty();
  if (set == nullptr) return 2;
  ucnv_getUnicodeSet(cnv, set, UCNV_ROUNDTRIP_AND_FALLBACK_SET, &status);
  int32_t most = 2;  // what the converter cannot say: a pair a byte
  if (U_SUCCESS(status)) {
    most = 1;
    const int32_t items = uset_getItemCount(set);
    for (int32_t i = 0; i < items; ++i) {
      UChar32 start = 0, end = 0;
      UChar text[64];
      UErrorCode itemStatus = U_ZERO_ERROR;
      const int32_t length = uset_getItem(set, i, &start, &end, text, 64, &itemStatus);
      if (length == 0 && end >= 0x10000 && most < 2) most = 2;  // a range reaching past the BMP
      if (length > most) most = length;  // a string of code points
    }
  }
  uset_close(set);
  return most;
}

// Whether the converter writes a zero byte inside text without U+0000:
// every BMP character and those of planes 1, 2 and 14 in one run, and, for a
// converter whose bytes depend on what came before, each BMP character
// alone.
bool WritesZeroByte(UConverter* shared, const KvzpCnvBound& bound) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* cnv = ucnv_clone(shared, &status);
  if (U_FAILURE(status) || cnv == nullptr) return false;
  std::u16string run;
  run.reserve(0x10000 + 3 * 0x20000);
  for (char32_t c = 1; c < 0x10000; ++c)
    if (c < 0xD800 || c > 0xDFFF) run.push_back(static_cast<char16_t>(c));
  for (char32_t base : {0x10000u, 0x20000u, 0xE0000u})
    for (char32_t c = base; c < base + 0x10000; ++c) {
      run.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      run.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
  std::string out(static_cast<size_t>(KvzpCnvMostBytes(&bound, static_cast<int64_t>(run.size())) + 16), '\0');
  bool zero = false;
  const int32_t n = ucnv_fromUChars(cnv, &out[0], static_cast<int32_t>(out.size()), run.data(),
                                    static_cast<int32_t>(run.size()), &status);
  if (U_SUCCESS(status) && n > 0 && memchr(out.data(), 0, static_cast<size_t>(n)) != nullptr) zero = true;
  if (!zero && !WritesCharactersOnly(ucnv_getType(cnv))) {
    char bytes[64];
    for (char32_t c = 1; c < 0x10000 && !zero; ++c) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      const UChar unit = static_cast<UChar>(c);
      status = U_ZERO_ERROR;
      const int32_t k = ucnv_fromUChars(cnv, bytes, static_cast<int32_t>(sizeof bytes), &unit, 1, &status);
      if (U_SUCCESS(status) && k > 0 && memchr(bytes, 0, static_cast<size_t>(k)) != nullptr) zero = true;
    }
  }
  ucnv_close(cnv);
  return zero;
}

// The table: open addressing by key, each slot published whole by its key
// word (0 empty, 2 being filled).
struct Slot {
  uint64_t key;
  int32_t bytesPerUnit;
  int32_t fixedBytes;
  int32_t unitsPerByte;
  int32_t zero;  // 0 not yet known, 1 no zero byte, 2 a zero byte
};
constexpr uint32_t kSlots = 256;
Slot g_slots[kSlots];

uint64_t Key(uint32_t codePage, uint8_t dbmsType) {
  return (uint64_t{1} << 40) | (static_cast<uint64_t>(codePage) << 8) | dbmsType;
}

uint32_t Home(uint64_t key) { return static_cast<uint32_t>((key * 0x9E3779B97F4A7C15ull) >> 56) % kSlots; }

Slot* Find(uint64_t key) {
  for (uint32_t i = 0, s = Home(key); i < kSlots; ++i, s = (s + 1) % kSlots) {
    const uint64_t k = __atomic_load_n(&g_slots[s].key, __ATOMIC_ACQUIRE);
    if (k == key) return &g_slots[s];
    if (k == 0) return nullptr;
  }
  return nullptr;
}

void Keep(uint64_t key, const KvzpCnvBound& bound) {
  for (uint32_t i = 0, s = Home(key); i < kSlots; ++i, s = (s + 1) % kSlots) {
    Slot& slot = g_slots[s];
    uint64_t k = __atomic_load_n(&slot.key, __ATOMIC_ACQUIRE);
    if (k == key) return;
    if (k != 0) continue;
    if (!__atomic_compare_exchange_n(&slot.key, &k, uint64_t{2}, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
      if (k == key) return;
      continue;
    }
    slot.bytesPerUnit = bound.bytesPerUnit;
    slot.fixedBytes = bound.fixedBytes;
    slot.unitsPerByte = bound.unitsPerByte;
    __atomic_store_n(&slot.zero, 0, __ATOMIC_RELAXED);
    __atomic_store_n(&slot.key, key, __ATOMIC_RELEASE);
    return;
  }
}

UConverter* Converter(uint32_t codePage, uint8_t dbmsType) {
  AnchorBlock* anchor = nullptr;
  ThreadBlock* thread = nullptr;
  if (KVZPEnvGetAnchorBlock(&anchor) != 0 || KVZPEnvGetThreadBlock(&thread) != 0) return nullptr;
  KVZP_ICU_CONVERTER* entry = KVZP_GetICUConverterInfo(anchor, thread, static_cast<int32_t>(codePage),
                                                       dbmsType != 0 ? static_cast<char>(dbmsType) : '*');
  return entry != nullptr ? entry->pConverter : nullptr;
}

bool Measure(UConverter* cnv, KvzpCnvBound* bound) {
  const int32_t most = ucnv_getMaxCharSize(cnv);
  bound->bytesPerUnit = most > 0 ? most : 1;
  // ICU's own margin for the state a converter saves and resets
  // (UCNV_GET_MAX_BYTES_FOR_STRING): ten characters more.
  bound->fixedBytes = WritesCharactersOnly(ucnv_getType(cnv)) ? 0 : 10 * bound->bytesPerUnit;
  bound->unitsPerByte = UnitsPerByte(cnv);
  return true;
}

}  // namespace

bool KvzpCnvBoundOf(uint32_t codePage, uint8_t dbmsType, KvzpCnvBound* bound) {
  if (codePage == 0) {
    *bound = KvzpCnvBound{3, 0, 1};  // UTF-8: a pair takes 4 bytes, a unit at most 3
    return true;
  }
  const uint64_t key = Key(codePage, dbmsType);
  if (const Slot* slot = Find(key)) {
    *bound = KvzpCnvBound{slot->bytesPerUnit, slot->fixedBytes, slot->unitsPerByte};
    return true;
  }
  UConverter* cnv = Converter(codePage, dbmsType);
  if (cnv == nullptr) return false;
  Measure(cnv, bound);
  Keep(key, *bound);
  return true;
}

bool KvzpCnvWritesZeroByte(uint32_t codePage, uint8_t dbmsType) {
  if (codePage == 0) return false;
  KvzpCnvBound bound{};
  if (!KvzpCnvBoundOf(codePage, dbmsType, &bound)) return false;
  const uint64_t key = Key(codePage, dbmsType);
  Slot* slot = Find(key);
  if (slot != nullptr) {
    const int32_t known = __atomic_load_n(&slot->zero, __ATOMIC_ACQUIRE);
    if (known != 0) return known == 2;
  }
  UConverter* cnv = Converter(codePage, dbmsType);
  if (cnv == nullptr) return false;
  const bool zero = WritesZeroByte(cnv, bound);
  if (slot != nullptr) __atomic_store_n(&slot->zero, zero ? 2 : 1, __ATOMIC_RELEASE);
  return zero;
}
