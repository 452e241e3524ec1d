// Affinity provider: Service, the row loop.
#include <stdlib.h>
#include <string.h>

#include "aff_internal.h"
#include "kvzp_dataconv.h"
#include "kvzp_errentry.h"
#include "kvzp_prvrows.h"
#include "kvzp_prvpacked.h"
#include "kvzp_prvtext.h"
#include "kvzp_prvwrite.h"
#include "kvzp_tokens.h"
#include "kvzp_trace.h"
#include "kvzp_types.h"
#include "kvzp_wchar.h"

namespace {

struct ConvertPair {
  KVZP_CONVERT_FN toText;  // both null for WVARCHAR_SZ: copied unchanged
  KVZP_CONVERT_FN back;
};

// Fills the pair for each of the fifteen types listed and returns false for any other type.
// Service reports that case through TypeToken and stops before touching any row. WVARCHAR_SZ gets
// no functions because Mask copies it straight into the work text.
bool PickPair(int16_t type, ConvertPair* pair) {
  switch (type) {
    case KVZP_DT_CHAR: *pair = {KVZPCnvCharToWVarcharSz, KVZPCnvWVarcharSzToChar}; return true;
    case KVZP_DT_VARCHAR_SZ: *pair = {KVZPCnvVarcharSzToWVarcharSz, KvzpPrvWVarcharSzToVarcharSz}; return true;
    case KVZP_DT_WCHAR: *pair = {KVZPCnvWCharToWVarcharSz, KVZPCnvWVarcharSzToWChar}; return true;
    case KVZP_DT_WVARCHAR_SZ: *pair = {nullptr, nullptr}; return true;
    case KVZP_DT_LONG_LONG: *pair = {KVZPCnvLongLongToWVarcharSz, KVZPCnvWVarcharSzToLongLong}; return true;
    case KVZP_DT_U_LONG_LONG: *pair = {KVZPCnvULONGLONGToWVarcharSz, KVZPCnvWVarcharSzToULONGLONG}; return true;
    case KVZP_DT_INTEGER: *pair = {KVZPCnvIntToWVarcharSz1, KVZPCnvWVarcharSzToInt1}; return true;
    case KVZP_DT_U_INTEGER: *pair = {KVZPCnvUIntToWVarcharSz, KVZPCnvWVarcharSzToUInt}; return true;
    case KVZP_DT_DECIMAL_PKD: *pair = {KvzpPrvDecPkdToWVarcharSz, KvzpPrvWVarcharSzToDecPkd}; return true;
    case KVZP_DT_DOUBLE: *pair = {KVZPCnvDblToWVarcharSz, KVZPCnvWVarcharSzToDbl}; return true;
    case KVZP_DT_FLOAT: *pair = {KVZPCnvFltToWVarcharSz, KVZPCnvWVarcharSzToFlt}; return true;
    case KVZP_DT_SMALLINT: *pair = {KVZPCnvSmallIntToWVarcharSz, KVZPCnvWVarcharSzToSmallInt}; return true;
    case KVZP_DT_USMALLINT: *pair = {KVZPCnvSmallUIntToWVarcharSz, KVZPCnvWVarcharSzToSmallUInt}; return true;
    case KVZP_DT_TINYINT: *pair = {KVZPCnvTinyIntToWVarcharSz, KVZPCnvWVarcharSzToTinyInt}; return true;
    case KVZP_DT_UTINYINT: *pair = {KVZPCnvTinyUIntToWVarcharSz, KVZPCnvWVarcharSzToTinyUInt}; return true;
    default: return false;
  }
}

// Byte width of a fixed-width binary number, and 0 for every other type (text types and packed
// decimal). Under the binary rule, Mask treats a width of 0 as a type it cannot serve and aborts
// the whole call.
int BinaryWidth(int16_t type) {
  switch (type) {
    case KVZP_DT_LONG_LONG: case KVZP_DT_U_LONG_LONG: case KVZP_DT_DOUBLE: return 8;
    case KVZP_DT_INTEGER: case KVZP_DT_U_INTEGER: case KVZP_DT_FLOAT: return 4;
    case KVZP_DT_SMALLINT: case KVZP_DT_USMALLINT: return 2;
    case KVZP_DT_TINYINT: case KVZP_DT_UTINYINT: return 1;
    default: return 0;
  }
}

// Packed decimal counts as numeric here even though it has no binary width, so its range failures
// also start the masking walk in Mask.
bool IsNumericType(int16_t type) { return BinaryWidth(type) != 0 || type == KVZP_DT_DECIMAL_PKD; }

// The form of a number: sign, digits, a point, digits, an exponent.
bool LooksNumeric(const KVZP_WCHAR* w) {
  // Needs a terminated text. "-1.5e+3" passes: the sign, the digits 1 and 5 around the point, then
  // 'e', '+', '3' and the terminator. "1e" fails because no digit follows the exponent letter.
  int i = 0, digits = 0;
  if (w[i] == u'+' || w[i] == u'-') ++i;
  for (; w[i] >= u'0' && w[i] <= u'9'; ++i) ++digits;
  if (w[i] == u'.')
    for (++i; w[i] >= u'0' && w[i] <= u'9'; ++i) ++digits;
  // At least one digit is needed before or after the point, so "." or "-" alone is rejected while
  // "5." and ".5" pass.
  if (digits == 0) return false;
  if (w[i] == u'e' || w[i] == u'E') {
    ++i;
    if (w[i] == u'+' || w[i] == u'-') ++i;
    if (w[i] < u'0' || w[i] > u'9') return false;
    while (w[i] >= u'0' && w[i] <= u'9') ++i;
  }
  // Any character left over, as in "12a", makes the text not numeric, which ends the range walk in
  // Mask.
  return w[i] == 0;
}

// Masking again a number that left its type's range walks the cycle of the
// masking permutation back into the range; this bounds the walk.
const int kMaxRangeWalk = 10000;

// Answers of the number parsers for a value outside the type's range.
bool IsRangeFailure(int rc) {
  return rc == KVZP_DCNV_RC_FAILED || rc == KVZP_DCNV_RC_NOT_A_NUMBER || rc == KVZP_DCNV_RC_FLOAT_RANGE ||
         rc == KVZP_DCNV_RC_DOUBLE_RANGE;
}

// Records the bad-datatype error with the type's name when DataTypeName knows it; otherwise it
// records the raw type number as a smallint token.
void TypeToken(BLKI* blk, int32_t row, int16_t type) {
  const char* name = DataTypeName(type);
  if (name != nullptr)
    AffRecord(blk, row, AFF_RC_BAD_DATATYPE, KVZP_TRC_ERROR, "Service", nullptr,
              {{name, KVZP_DT_VARCHAR_SZ, KVZP_TOKID_DATATYPE, 0}});
  else
    AffRecord(blk, row, AFF_RC_BAD_DATATYPE, KVZP_TRC_ERROR, "Service", nullptr,
              {{&type, KVZP_DT_SMALLINT, KVZP_TOKID_DATATYPE, 0}});
}

// State for masking one cell. Service builds it fresh for each row, calls Mask, then reads
// flagged, abort and kept to set the row's error mark and decide what happens to the recorded
// entries.
struct Cell {
  BLKI* blk;
  AffControlBlock* cb;
  const FLDI* field;
  ConvertPair pair;
  const KvzpPrvCellCheck* check;  // of the column's cells
  DP_ROW_DEF* row;
  DP_FIELD_DATA_DEF* data;
  int32_t rowNumber;
  // Set by Error and by the binary-type abort; Service turns it into the row's bHasError.
  bool flagged = false;
  bool abort = false;  // a binary rule met a type it does not serve
  bool kept = false;   // the value came back as it came (blank or empty)

  // The returned code becomes the cell's status in Service, so every error both flags the row and
  // sets the status.
  int32_t Error(int32_t code, const char* text) {
    AffRecord(blk, rowNumber, code, KVZP_TRC_ERROR, "Service", text);
    flagged = true;
    return code;
  }
  // Records without flagging the row, but a non-zero code still makes Service return -2.
  int32_t Info(int32_t code, const char* text) {
    AffRecord(blk, rowNumber, code, KVZP_TRC_INFO, "Service", text);
    return code;
  }

  // A value that is not read whole: text that cannot be encoded (an
  // unpaired surrogate) fails with the conversions' code and its message.
  int32_t Unreadable() {
    // With no field the type passed is 0. Otherwise the surrogate test decides which of the two
    // codes describes the failure.
    if (KvzpPrvHasUnpairedSurrogate(field != nullptr ? field->dataType : 0, data->pSrcBuf, data->srcBytes))
      return Error(KVZP_DCNV_RC_BAD_CHAR, "Unpaired surrogate in the source value");
    // Any other unreadable value fails with code -1 and no message.
    return Error(-1, nullptr);
  }
  int32_t Mask();
  int32_t CopyBlank();
};

// Reached only when copying to the destination and the value is all blanks: the source is copied
// unchanged rather than masked.
int32_t Cell::CopyBlank() {
  // Whole or not at all: a blank value too long for its destination fails
  // as a masked one does.
  if (KvzpPrvCopySourceWhole(blk, field->dataType, data) != 0) return Error(AFF_RC_TRUNCATED, "Data Truncation");
  // Counted as a masked value is: without its terminator.
  const int32_t terminator = KvzpPrvTerminatorBytes(field->dataType);
  // Skipped when fewer bytes than a terminator were written, so the count never goes negative.
  if (data->dstBytesWritten >= terminator) data->dstBytesWritten -= terminator;
  // When kept is set and nothing was flagged, Service calls KvzpPrvKeepEntriesSince with the mark
  // it took before Mask.
  kept = true;
  return Info(AFF_RC_BLANK, "Blank source value");
}

// Steps in order: check byte counts, handle a null source or null destination, choose where to
// write, then either mask the raw binary value or go through text. The text path converts to the
// work text, takes the empty and blank shortcuts, runs MaskText, and writes the result back as
// text or parses it as a number.
int32_t Cell::Mask() {
  BLKI* const b = blk;
  const bool toDest = b->bCopyToDest != 0;
  // Byte counts that disagree with the type: nothing is read or written.
  if (!KvzpPrvCellFits(check, data)) {
    KvzpPrvClearFailedWrite(b, data);
    return Error(-1, "Invalid value length");
  }
  // A null source is only information, not an error. The destination is marked null only when
  // writing to it.
  if (data->pSrcBuf == nullptr || data->bSrcNull) {
    if (toDest) data->bDstNull = 1;
    return Info(AFF_RC_NULL_SOURCE, "Source buffer is Null");
  }
  if (toDest && data->pDstBuf == nullptr) return Error(AFF_RC_NO_DEST, "Destination buffer is Null");

  const int16_t type = field != nullptr ? field->dataType : 0;
  // When not copying to the destination, the masked value overwrites the source buffer in place.
  void* out = toDest ? data->pDstBuf : data->pSrcBuf;
  int32_t outSize = toDest ? data->dstBufBytes : data->srcBytes;
  // In place with no byte count, the room is taken from the value itself: a VARCHAR_SZ "abc" gives
  // 4 bytes and a WVARCHAR_SZ "abc" gives 8. If the storage size lookup fails the room is 0, so
  // any write truncates.
  if (!toDest && outSize <= 0) {
    // Overwriting a terminated source: its own length is the room there is.
    if (type == KVZP_DT_VARCHAR_SZ)
      outSize = static_cast<int32_t>(strlen(static_cast<const char*>(data->pSrcBuf))) + 1;
    else if (type == KVZP_DT_WVARCHAR_SZ)
      outSize = 2 * (static_cast<int32_t>(KvzpWideLength(static_cast<const KVZP_WCHAR*>(data->pSrcBuf))) + 1);
    else if (DataTypeStorageSize(field, &outSize) != 0)
      outSize = 0;
  }

  // The binary rule masks the value's bytes in cb->binaryValue without any text conversion.
  if (cb->flags & AFF_FLAG_BINARY) {
    const int width = BinaryWidth(type);
    // Setting abort ends the whole Service call, not only this row.
    if (width == 0) {
      TypeToken(b, rowNumber, type);
      flagged = true;
      abort = true;
      return AFF_RC_BAD_DATATYPE;
    }
    // Zeroed first so a narrower value leaves the remaining bytes of binaryValue at zero.
    cb->binaryValue = 0;
    memcpy(&cb->binaryValue, data->pSrcBuf, static_cast<size_t>(width));
    cb->dataType = type;
    // A null byte-count pointer makes MaskText work on binaryValue according to cb->dataType.
    MaskText(cb, nullptr);
    // The room is checked only after masking; on failure the write is cleared.
    if (outSize < width) {
      KvzpPrvClearFailedWrite(b, data);
      return Error(AFF_RC_TRUNCATED, "Data Truncation");
    }
    memcpy(out, &cb->binaryValue, static_cast<size_t>(width));
    data->dstBytesWritten = width;
    return 0;
  }

  // Capacity in wide characters: Service allocates workBytes as twice the character count.
  const int32_t capacity = cb->workBytes / 2;
  int32_t n = 0;
  if (type == KVZP_DT_WVARCHAR_SZ) {
    // Measured once: read whole, then too long for the work text or not.
    if (!KvzpPrvTerminatedWideText(data->pSrcBuf, data->srcBytes, &n)) return Unreadable();
    // One unit must stay free for the terminator: with a capacity of 100, a text of 99 units fits
    // and one of 100 fails.
    if (n > capacity - 1) return Error(AFF_RC_TRUNCATED, nullptr);
    memcpy(cb->pWork, data->pSrcBuf, static_cast<size_t>(n) * 2);
    cb->pWork[n] = 0;
  } else {
    int32_t sourceLength = data->srcBytes;
    int32_t units = 0;
    const int rc =
        KvzpPrvToText(pair.toText, type, data->pSrcBuf, &sourceLength, cb->pWork, cb->workBytes, &units, field);
    // KVZP_DCNV_RC_FAILED from the conversion is handled as an unreadable value, so an unpaired
    // surrogate gets its own code.
    if (rc == KVZP_DCNV_RC_FAILED) return Unreadable();
    // An empty source or a zero value leaves n at 0 and takes the zero-length path below.
    if (rc != 0 && rc != KVZP_DCNV_RC_EMPTY_SOURCE && rc != KVZP_DCNV_RC_ZERO_VALUE) return Error(rc, nullptr);
    // The length is capped at capacity - 1 so the terminator written next stays inside the work
    // buffer.
    if (rc == 0) n = static_cast<int32_t>(KvzpWideLengthN(cb->pWork, static_cast<size_t>(capacity - 1)));
    cb->pWork[n] = 0;
  }

  // The source is copied through unmasked, and any status other than truncation is reported as
  // information.
  if (n == 0) {
    const int32_t status = KvzpPrvCopyThrough(b, data, row);
    // An empty text too long for its destination fails as a longer one does.
    if (status == KVZP_RC_TRUNCATED) return Error(status, "Data Truncation");
    kept = true;
    return Info(status, "Zero Length or Zero source value");
  }
  // Only a value bound for the destination is checked for blanks; in place, an all-blank value is
  // masked like any other.
  if (toDest) {
    bool blank = true;
    // Stops at the first character that is not U+0020, so a tab makes the value non-blank.
    for (int32_t i = 0; i < n && blank; ++i) blank = cb->pWork[i] == u' ';
    if (blank) return CopyBlank();
  }

  int32_t bytes = 0;
  // MaskText masks pWork in place and returns the new byte length. This can differ from 2 * n, for
  // example when the remove, trim or length options apply.
  MaskText(cb, &bytes);
  if (KvzpPrvIsTextType(type)) {
    // Whole or not at all; over the source nothing of the source stays.
    int32_t written = 0;
    // Terminated at the masked length because a shorter masked text leaves old characters behind
    // in the work buffer.
    cb->pWork[bytes / 2] = 0;
    const int rc =
        KvzpPrvWriteText(KvzpPrvTextTarget{type, field, out, outSize, !toDest}, cb->pWork, &written, bytes / 2);
    if (rc != 0) {
      KvzpPrvClearFailedWrite(b, data);
      // Only a WVARCHAR_SZ truncation is mapped to AFF_RC_TRUNCATED; every other failure keeps the
      // writer's code.
      return type == KVZP_DT_WVARCHAR_SZ && rc == KVZP_RC_TRUNCATED ? Error(AFF_RC_TRUNCATED, "Data Truncation")
                                     : Error(rc, "Destination conversion error");
    }
    data->dstBytesWritten = written;
    return 0;
  }
  // Non-text types parse the masked text back into their binary form.
  int32_t written = 0;
  int32_t length = 0;
  // A value that does not fit (also a text a code page would fill the
  // room with) leaves the cell whole.
  auto back = [&]() {
    // Captures by reference, so each retry writes to the same out and outSize and sees the newly
    // masked work text.
    return KvzpPrvFromTextOverSource(pair.back, cb->pWork, &length, out, outSize, 0, &written, field, !toDest);
  };
  int rc = back();
  // Re-masks and re-parses while the parse still fails on range and the text is still numeric, at
  // most kMaxRangeWalk times.
  if (IsRangeFailure(rc) && IsNumericType(type)) {
    for (int k = 0; k < kMaxRangeWalk && IsRangeFailure(rc) && LooksNumeric(cb->pWork); ++k) {
      MaskText(cb, &bytes);
      // Reset between attempts so counts from a failed parse do not carry into the next one.
      length = 0;
      written = 0;
      rc = back();
    }
  }
  // A failure left after the walk, or any other parse failure, clears the write and is reported.
  if (rc != 0) {
    KvzpPrvClearFailedWrite(b, data);
    return Error(rc, "Destination conversion error");
  }
  data->dstBytesWritten = written;
  return 0;
}

}  // namespace

// Returns a specific code for a setup failure or an abort, -2 when any row got a non-zero status
// or an error, and 0 otherwise.
extern "C" int Service(uint16_t method, BLKI* blk, DP_ROWSET_DEF* rows) {
  // Without a block nothing can be recorded, so only the code is returned.
  if (blk == nullptr) return AFF_RC_NO_BLOCK;
  // Only the mask and default methods are served; the rejected value is recorded as a smallint.
  if (method != KVZP_METHOD_MASK && method != KVZP_METHOD_DEFAULT) {
    const int16_t m = static_cast<int16_t>(method);
    AffRecord(blk, 0, AFF_RC_BAD_METHOD, KVZP_TRC_ERROR, "Service", nullptr,
              {{&m, KVZP_DT_SMALLINT, KVZP_TOKID_METHOD, 0}});
    return AFF_RC_BAD_METHOD;
  }
  AffControlBlock* cb = static_cast<AffControlBlock*>(blk->pProviderBlock);
  if (cb == nullptr) {
    AffRecord(blk, 0, AFF_RC_NO_BLOCK, KVZP_TRC_ERROR, "Service", "Provider control block is Null");
    return AFF_RC_NO_BLOCK;
  }
  // Records both the row count and whether the row list was null.
  if (rows == nullptr || rows->rowCount <= 0 || rows->pRowDefine == nullptr) {
    const int32_t count = rows != nullptr ? rows->rowCount : 0;
    const KVZP_WCHAR* chain = rows != nullptr && rows->pRowDefine != nullptr ? u"NOT NULL" : u"NULL";
    AffRecord(blk, 0, AFF_RC_NO_ROWS, KVZP_TRC_ERROR, "Service", nullptr,
              {{&count, KVZP_DT_INTEGER, KVZP_TOKID_ROW_COUNT, 0}, {chain, KVZP_DT_WVARCHAR_SZ, KVZP_TOKID_ROWS_LIST, 0}});
    return AFF_RC_NO_ROWS;
  }
  const int16_t column = blk->source.columnIndex;
  const int16_t fieldCount = rows->pRowDefine->fieldCount;
  // The column is checked against the first row's field count; each later row is checked again
  // when its cell is looked up.
  if (column < 0 || column >= fieldCount) {
    AffRecord(blk, 0, AFF_RC_BAD_COLINDEX, KVZP_TRC_ERROR, "Service", nullptr,
              {{&column, KVZP_DT_SMALLINT, KVZP_TOKID_COLINDEX, 0},
               {&fieldCount, KVZP_DT_SMALLINT, KVZP_TOKID_ROWDEFINE_COUNT, 0}});
    return AFF_RC_BAD_COLINDEX;
  }
  const FLDI* field = blk->source.pField;
  ConvertPair pair{};
  // The conversion pair and the work text are needed only for the text rules; the binary rule
  // skips both.
  if (!(cb->flags & AFF_FLAG_BINARY)) {
    const int16_t type = field != nullptr ? field->dataType : 0;
    if (!PickPair(type, &pair)) {
      TypeToken(blk, 0, type);
      return AFF_RC_BAD_DATATYPE;
    }
    // Allocated on the first call and kept in the control block for later calls.
    if (cb->pWork == nullptr) {
      // Room for outputLength characters plus a terminator when outputLength reaches
      // AFF_WORK_CHARS, otherwise AFF_WORK_CHARS characters.
      const int64_t chars = cb->outputLength >= AFF_WORK_CHARS ? static_cast<int64_t>(cb->outputLength) + 1 : AFF_WORK_CHARS;
      // Refused when the byte size would not fit workBytes as an int32.
      void* work = chars * 2 <= INT32_MAX ? calloc(static_cast<size_t>(chars), sizeof(KVZP_WCHAR)) : nullptr;
      if (work == nullptr) {
        AffRecord(blk, 0, AFF_RC_NO_MEMORY, KVZP_TRC_ERROR, "Service", "Mem Alloc failed for field buffer");
        return AFF_RC_NO_MEMORY;
      }
      cb->pWork = static_cast<KVZP_WCHAR*>(work);
      cb->workBytes = static_cast<int32_t>(chars * 2);
    }
    if (cb->segmentCount > 0) {
      const AffCopySegment& last = cb->pSegments[cb->segmentCount - 1];
      // The end of the last copy segment, start plus length, must fit in the work text. It is
      // summed in 64 bits so it cannot overflow.
      if (static_cast<int64_t>(last.start) + last.length > cb->workBytes / 2) {
        AffRecord(blk, 0, AFF_RC_COPY_TOO_LONG, KVZP_TRC_ERROR, "Service", nullptr);
        return AFF_RC_COPY_TOO_LONG;
      }
    }
  }

  // Computed once for the column and shared by every cell of the call.
  const KvzpPrvCellCheck check = KvzpPrvFieldCellCheck(field, blk->bCopyToDest != 0, true);
  bool information = false;
  DP_ROW_DEF* next = rows->pRowDefine;
  // Rows follow pNext, or else the next array element, and the loop is bounded by rowCount.
  for (int32_t i = 0; i < rows->rowCount && next != nullptr; ++i) {
    DP_ROW_DEF* row = next;
    next = row->pNext != nullptr ? row->pNext : row + 1;
    rows->currentRow = i;
    // Rows already processed are skipped, so calling again on the same rowset does not mask a
    // value twice.
    if (row->bProcessed) continue;
    row->bProcessed = 1;

    // The cell is reached by walking column steps with the same pNext-or-next-element rule.
    DP_FIELD_DATA_DEF* data = column < row->fieldCount ? row->pFields : nullptr;
    for (int16_t k = 0; data != nullptr && k < column; ++k) data = data->pNext != nullptr ? data->pNext : data + 1;
    // A row without the cell is marked in error and the loop goes on to the next row.
    if (data == nullptr) {
      AffRecord(blk, i + 1, AFF_RC_NO_CELL, KVZP_TRC_ERROR, "Service", nullptr,
                {{&column, KVZP_DT_SMALLINT, KVZP_TOKID_COLINDEX, 0}});
      row->bHasError = 1;
      information = true;
    } else {
      data->status = 0;
      row->bHasError = 0;
      // Rows are numbered from 1 in the records, hence i + 1.
      Cell cell{blk, cb, field, pair, &check, row, data, i + 1};
      // The mark is taken before masking so that entries recorded for this cell can be singled out
      // afterwards.
      const KvzpPrvEntryMark mark = KvzpPrvMarkEntries(blk);
      const int32_t status = cell.Mask();
      // An abort returns at once; later rows stay unprocessed.
      if (cell.abort) return status;
      if (cell.kept && !cell.flagged) KvzpPrvKeepEntriesSince(blk, mark);
      data->status = status;
      if (cell.flagged) row->bHasError = 1;
      if (status != 0 || cell.flagged) information = true;
    }
    // Once the error limit is reached the loop stops, and the remaining rows keep bProcessed
    // unset.
    if (KvzpPrvErrorLimitReached(blk)) break;
  }
  return information ? -2 : 0;
}
