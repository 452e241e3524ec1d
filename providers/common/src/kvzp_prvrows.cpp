// The character types' text conversions.
#include "kvzp_prvrows.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "kvzp_dataconv.h"
#include "kvzp_dcnv_datetime.h"
#include "kvzp_dcnv_number.h"
#include "kvzp_prvpacked.h"
#include "kvzp_prvwrite.h"
#include "kvzp_types.h"
#include "kvzp_wchar.h"

namespace {

// Each row pairs a text type with its converter to wide terminated text and its converter back,
// along with the two numbers KvzpPrvFillSlots receives. For VARCHAR_SZ and WVARCHAR_SZ, the way
// back goes through provider functions rather than the library's.
const KvzpPrvSlotConversion kTextConversions[] = {
    {KVZP_DT_CHAR, 11, KVZPCnvCharToWVarcharSz, 101, KVZPCnvWVarcharSzToChar},
    {KVZP_DT_VARCHAR, 12, KVZPCnvVarcharToWVarcharSz, 102, KVZPCnvWVarcharSzToVarchar},
    {KVZP_DT_VARCHAR_SZ, 15, KVZPCnvVarcharSzToWVarcharSz, 105, KvzpPrvWVarcharSzToVarcharSz},
    {KVZP_DT_WCHAR, 13, KVZPCnvWCharToWVarcharSz, 103, KVZPCnvWVarcharSzToWChar},
    {KVZP_DT_WVARCHAR, 14, KVZPCnvWVarcharToWVarcharSz, 104, KVZPCnvWVarcharSzToWVarchar},
    {KVZP_DT_WVARCHAR_SZ, 10, KVZPCnvWVarcharSzToWVarcharSz, 10, KvzpPrvWVarcharSzToWVarcharSzOut},
};

}  // namespace

namespace {

// The from-text conversions into single-byte text (also a date-time text):
// into a code page they fill the room they get without telling that the
// text went on.
bool WritesSingleByteText(KVZP_CONVERT_FN convert) {
  // Matching is by function address. A converter gets the extra probe byte only when it is passed
  // itself, not through a function that wraps it.
  return convert == KVZPCnvWVarcharSzToChar || convert == KVZPCnvWVarcharSzToVarchar ||
         convert == KVZPCnvWVarcharSzToVarcharSz || convert == KVZPCnvKVZPTSToChar ||
         convert == KVZPCnvKVZPTSToVarchar || convert == KVZPCnvKVZPTSToVarcharSz;
}

// The from-text conversions into a fixed-width text, which pads its room
// itself (with the page's blanks).
bool WritesPaddedText(KVZP_CONVERT_FN convert) {
  // These converters fill their whole room with blanks themselves, so KvzpPrvFromTextOverSource
  // leaves the bytes after their result as they wrote them.
  return convert == KVZPCnvWVarcharSzToChar || convert == KVZPCnvKVZPTSToChar || convert == KVZPCnvWVarcharSzToWChar ||
         convert == KVZPCnvKVZPTSToWchar;
}

}  // namespace

// The text is converted into a scratch copy of the target, and the copy is written back only when
// the conversion succeeds and fits. A failed or oversized conversion therefore leaves the target
// unchanged.
int KvzpPrvFromTextOverSource(KVZP_CONVERT_FN convert, const void* text, int32_t* textLength, void* target,
                              int32_t capacity, int32_t bound, int32_t* outputLength, const CodePageDesc* desc,
                              bool overSource) {
  // The bound is used when it is positive and below the capacity, otherwise the capacity is used.
  // For example, with a capacity of 20: a bound of 8 gives 8, a bound of 0 gives 20, and a bound
  // of 30 gives 20.
  const int32_t room = bound > 0 && bound < capacity ? bound : capacity;
  // Single-byte text gets one byte more than the room: a result that
  // reaches into it did not fit.
  const bool probe = WritesSingleByteText(convert);
  // Without a target, the call goes straight to the converter with that room.
  if (target == nullptr) return convert(text, textLength, target, room, outputLength, desc);
  // No room (a byte count of 0 or below): nothing is written, every
  // result of these types takes bytes.
  if (room <= 0) {
    if (outputLength != nullptr) *outputLength = 0;
    return KVZP_DCNV_RC_TRUNCATED;
  }
  // Text types go through KvzpPrvWriteText, sized by their converter; the
  // other types' results are small, their room is copied whole.
  const int32_t span = room;
  // For example, a room of 8 gives a scratch of 9 for single-byte text. If the converter writes 9
  // bytes, the check below marks it as truncated.
  const int32_t scratch = probe ? span + 1 : span;
  unsigned char local[1024];
  // Scratch space up to 1024 bytes stays on the stack, and larger space comes from the heap and is
  // freed before returning.
  unsigned char* copy = scratch <= static_cast<int32_t>(sizeof local)
                            ? local
                            : static_cast<unsigned char*>(malloc(static_cast<size_t>(scratch)));
  if (copy == nullptr) return KVZP_DCNV_RC_NO_MEMORY;
  // The scratch starts as the target's own bytes, so whatever the converter leaves unwritten is
  // copied back unchanged.
  memcpy(copy, target, static_cast<size_t>(span));
  // The probe byte starts at zero.
  if (scratch > span) copy[span] = 0;
  int32_t written = 0;
  int rc = convert(text, textLength, copy, scratch, &written, desc);
  // A written count above the room means the result reached into the probe byte, so it did not
  // fit.
  if (rc == 0 && written > span) rc = KVZP_DCNV_RC_TRUNCATED;
  if (rc == 0) {
    // Only the room's bytes are copied back, never the probe byte.
    memcpy(target, copy, static_cast<size_t>(span));
    // Over the source the value is what was written: the bytes after it,
    // to the end of the capacity, held the value it replaces.
    if (overSource && written >= 0 && written < capacity && !WritesPaddedText(convert))
      memset(static_cast<unsigned char*>(target) + written, 0, static_cast<size_t>(capacity - written));
  }
  // The written count is reported even when the conversion failed or was truncated.
  if (outputLength != nullptr) *outputLength = written;
  if (copy != local) free(copy);
  return rc;
}

// The first row for the data type fills the block's slots. A type with no row returns false and
// leaves the block untouched.
bool KvzpPrvFillTextConversion(ConvertBlock* block, int16_t dataType) {
  for (const KvzpPrvSlotConversion& c : kTextConversions) {
    if (c.dataType != dataType) continue;
    KvzpPrvFillSlots(block, c);
    return true;
  }
  return false;
}

namespace {

#define KVZP_CNV(f) reinterpret_cast<void*>(f)

// In kValueConversions, `to` converts a value to wide terminated text and `from` converts it back.
// In kDateTimeConversions, `to` converts a date-time text to a timestamp record and `from`
// converts the record back to text.
struct ValueConversion {
  int16_t dataType;
  void* to;
  void* from;
};

// Packed decimal converts through the provider functions that check its half-bytes and its
// precision.
const ValueConversion kValueConversions[] = {
    {KVZP_DT_CHAR, KVZP_CNV(KVZPCnvCharToWVarcharSz), KVZP_CNV(KVZPCnvWVarcharSzToChar)},
    {KVZP_DT_VARCHAR, KVZP_CNV(KVZPCnvVarcharToWVarcharSz), KVZP_CNV(KVZPCnvWVarcharSzToVarchar)},
    {KVZP_DT_VARCHAR_SZ, KVZP_CNV(KVZPCnvVarcharSzToWVarcharSz), KVZP_CNV(KvzpPrvWVarcharSzToVarcharSz)},
    {KVZP_DT_WCHAR, KVZP_CNV(KVZPCnvWCharToWVarcharSz), KVZP_CNV(KVZPCnvWVarcharSzToWChar)},
    {KVZP_DT_WVARCHAR, KVZP_CNV(KVZPCnvWVarcharToWVarcharSz), KVZP_CNV(KVZPCnvWVarcharSzToWVarchar)},
    {KVZP_DT_WVARCHAR_SZ, KVZP_CNV(KVZPCnvWVarcharSzToWVarcharSz), KVZP_CNV(KvzpPrvWVarcharSzToWVarcharSzOut)},
    {KVZP_DT_LONG_LONG, KVZP_CNV(KVZPCnvLongLongToWVarcharSz), KVZP_CNV(KVZPCnvWVarcharSzToLongLong)},
    {KVZP_DT_U_LONG_LONG, KVZP_CNV(KVZPCnvULONGLONGToWVarcharSz), KVZP_CNV(KVZPCnvWVarcharSzToULONGLONG)},
    {KVZP_DT_INTEGER, KVZP_CNV(KVZPCnvIntToWVarcharSz1), KVZP_CNV(KVZPCnvWVarcharSzToInt1)},
    {KVZP_DT_U_INTEGER, KVZP_CNV(KVZPCnvUIntToWVarcharSz), KVZP_CNV(KVZPCnvWVarcharSzToUInt)},
    {KVZP_DT_DECIMAL_PKD, KVZP_CNV(KvzpPrvDecPkdToWVarcharSz), KVZP_CNV(KvzpPrvWVarcharSzToDecPkd)},
    {KVZP_DT_ODBC_DATE, KVZP_CNV(KVZPCnvKVZPDateToWVarcharSz), KVZP_CNV(KVZPCnvDateTimeWSzToKVZPDate)},
    {KVZP_DT_ODBC_TIME, KVZP_CNV(KVZPCnvKVZPTimeToWVarcharSz), KVZP_CNV(KVZPCnvDateTimeWSzToKVZPTime)},
    {KVZP_DT_ODBC_TIMESTAMP, KVZP_CNV(KVZPCnvKVZPTSToWVarcharSz), KVZP_CNV(KVZPCnvDateTimeWSzToKVZPTS)},
    {KVZP_DT_DOUBLE, KVZP_CNV(KVZPCnvDblToWVarcharSz), KVZP_CNV(KVZPCnvWVarcharSzToDbl)},
    {KVZP_DT_FLOAT, KVZP_CNV(KVZPCnvFltToWVarcharSz), KVZP_CNV(KVZPCnvWVarcharSzToFlt)},
    {KVZP_DT_SMALLINT, KVZP_CNV(KVZPCnvSmallIntToWVarcharSz), KVZP_CNV(KVZPCnvWVarcharSzToSmallInt)},
    {KVZP_DT_USMALLINT, KVZP_CNV(KVZPCnvSmallUIntToWVarcharSz), KVZP_CNV(KVZPCnvWVarcharSzToSmallUInt)},
    {KVZP_DT_TINYINT, KVZP_CNV(KVZPCnvTinyIntToWVarcharSz), KVZP_CNV(KVZPCnvWVarcharSzToTinyInt)},
    {KVZP_DT_UTINYINT, KVZP_CNV(KVZPCnvTinyUIntToWVarcharSz), KVZP_CNV(KVZPCnvWVarcharSzToTinyUInt)},
    {KVZP_DT_ORA_VARNUM, KVZP_CNV(KVZPCnvOraVarnumToWVarcharSz_Unsigned),
     KVZP_CNV(KVZPCnvWVarcharSz_UnsignedToOraVarnum)},
};

const ValueConversion kDateTimeConversions[] = {
    {KVZP_DT_DATETIME_SZ, KVZP_CNV(KVZPCnvDateTimeSzToKVZPTS), KVZP_CNV(KvzpPrvTSToVarcharSz)},
    {KVZP_DT_DATETIME_WSZ, KVZP_CNV(KVZPCnvDateTimeWSzToKVZPTS), KVZP_CNV(KvzpPrvTSToWVarcharSzOut)},
    {KVZP_DT_DATETIME_CHAR, KVZP_CNV(KVZPCnvDateTimeCharToKVZPTS), KVZP_CNV(KVZPCnvKVZPTSToChar)},
    {KVZP_DT_DATETIME_VARCHAR, KVZP_CNV(KVZPCnvDateTimeVarcharToKVZPTS), KVZP_CNV(KVZPCnvKVZPTSToVarchar)},
    {KVZP_DT_DATETIME_WCHAR, KVZP_CNV(KVZPCnvDateTimeWcharToKVZPTS), KVZP_CNV(KVZPCnvKVZPTSToWchar)},
    {KVZP_DT_DATETIME_WVARCHAR, KVZP_CNV(KVZPCnvDateTimeWVarcharToKVZPTS), KVZP_CNV(KVZPCnvKVZPTSToWVarchar)},
};

#undef KVZP_CNV

// The search is linear and takes the first matching row. On a miss, both outputs are left as they
// were.
template <size_t N>
bool Find(const ValueConversion (&table)[N], int16_t dataType, void** to, void** from) {
  for (const ValueConversion& c : table) {
    if (c.dataType != dataType) continue;
    *to = c.to;
    *from = c.from;
    return true;
  }
  return false;
}

}  // namespace

// Date-time text types are not found here. They are in kDateTimeConversions, reached through
// KvzpPrvDateTimeConversion.
bool KvzpPrvValueConversion(int16_t dataType, void** toText, void** fromText) {
  return Find(kValueConversions, dataType, toText, fromText);
}

bool KvzpPrvDateTimeConversion(int16_t dataType, void** toRecord, void** fromRecord) {
  return Find(kDateTimeConversions, dataType, toRecord, fromRecord);
}
