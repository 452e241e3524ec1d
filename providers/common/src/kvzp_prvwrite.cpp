// Destination cells written whole.
#include "kvzp_prvwrite.h"

#include <string.h>

#include "kvzp_dcnv_datetime.h"
#include "kvzp_prvtext.h"
#include "kvzp_retcodes.h"

namespace {

// The answer of a from-text conversion into a terminated form, its output
// length in bytes.
template <KVZP_CONVERT_FN Convert, int16_t DataType>
int Whole(const void* source, int32_t* sourceLength, void* destination, int32_t destinationSize,
          int32_t* outputLength, const CodePageDesc* desc) {
  int rc = Convert(source, sourceLength, destination, destinationSize, outputLength, desc);
  if (outputLength == nullptr) return rc;
  rc = KvzpPrvWholeAnswer(DataType, rc, *outputLength, destinationSize);
  if (rc != 0) *outputLength = 0;
  return rc;
}

int TSToVarcharSz(const void* source, int32_t* sourceLength, void* destination, int32_t destinationSize,
                  int32_t* outputLength, const CodePageDesc* desc) {
  return KVZPCnvKVZPTSToVarcharSz(source, sourceLength, destination, destinationSize, outputLength, desc);
}

int TSToWVarcharSzOut(const void* source, int32_t* sourceLength, void* destination, int32_t destinationSize,
                      int32_t* outputLength, const CodePageDesc* desc) {
  return KVZPCnvKVZPTSToWVarcharSzOut(source, sourceLength, destination, destinationSize, outputLength, desc);
}

int16_t Prefix(const void* value) {
  int16_t prefix = 0;
  memcpy(&prefix, value, sizeof prefix);
  return prefix;
}

}  // namespace

int32_t KvzpPrvTerminatorBytes(int16_t dataType) {
  switch (dataType) {
    case KVZP_DT_VARCHAR_SZ: case KVZP_DT_DATETIME_SZ: return 1;
    case KVZP_DT_WVARCHAR_SZ: case KVZP_DT_DATETIME_WSZ: return 2;
    default: return 0;
  }
}

int KvzpPrvWholeAnswer(int16_t dataType, int rc, int32_t bytes, int32_t room) {
  if (rc != 0) return rc;
  const int32_t terminator = KvzpPrvTerminatorBytes(dataType);
  if (terminator > 0 && static_cast<int64_t>(bytes) + terminator > room) return KVZP_RC_TRUNCATED;
  return rc;
}

int KvzpPrvWVarcharSzToVarcharSz(const void* source, int32_t* sourceLength, void* destination,
                                 int32_t destinationSize, int32_t* outputLength, const CodePageDesc* desc) {
  return Whole<KVZPCnvWVarcharSzToVarcharSz, KVZP_DT_VARCHAR_SZ>(source, sourceLength, destination, destinationSize,
                                                                 outputLength, desc);
}

int KvzpPrvWVarcharSzToWVarcharSzOut(const void* source, int32_t* sourceLength, void* destination,
                                     int32_t destinationSize, int32_t* outputLength, const CodePageDesc* desc) {
  return Whole<KVZPCnvWVarcharSzToWVarcharSzOut, KVZP_DT_WVARCHAR_SZ>(source, sourceLength, destination,
                                                                      destinationSize, outputLength, desc);
}

int KvzpPrvTSToVarcharSz(const void* source, int32_t* sourceLength, void* destination, int32_t destinationSize,
                         int32_t* outputLength, const CodePageDesc* desc) {
  return Whole<TSToVarcharSz, KVZP_DT_DATETIME_SZ>(source, sourceLength, destination, destinationSize, outputLength,
                                                   desc);
}

int KvzpPrvTSToWVarcharSzOut(const void* source, int32_t* sourceLength, void* destination, int32_t destinationSize,
                             int32_t* outputLength, const CodePageDesc* desc) {
  return Whole<TSToWVarcharSzOut, KVZP_DT_DATETIME_WSZ>(source, sourceLength, destination, destinationSize,
                                                        outputLength, desc);
}

void KvzpPrvClearFailedWrite(const BLKI* block, DP_FIELD_DATA_DEF* cell) {
  if (cell == nullptr) return;
  cell->dstBytesWritten = 0;
  if (block != nullptr && block->bCopyToDest && cell->pDstBuf != nullptr && cell->dstBufBytes > 0 &&
      cell->pDstBuf != cell->pSrcBuf)
    memset(cell->pDstBuf, 0, static_cast<size_t>(cell->dstBufBytes));
}

int KvzpPrvCopySourceWhole(const BLKI* block, int16_t dataType, DP_FIELD_DATA_DEF* cell) {
  if (block == nullptr || !block->bCopyToDest || cell == nullptr || cell->pSrcBuf == nullptr ||
      cell->pDstBuf == nullptr)
    return 0;
  const unsigned char* src = static_cast<const unsigned char*>(cell->pSrcBuf);
  const int32_t given = cell->srcBytes > 0 ? cell->srcBytes : 0;
  const int32_t room = cell->dstBufBytes > 0 ? cell->dstBufBytes : 0;
  int32_t need = given;  // the bytes the value takes
  int32_t copy = given;  // the bytes copied from the source when it fits
  int32_t terminator = 0;  // then written after them
  switch (dataType) {
    case KVZP_DT_VARCHAR_SZ:
    case KVZP_DT_DATETIME_SZ: {
      const size_t n = given > 0 ? strnlen(reinterpret_cast<const char*>(src), static_cast<size_t>(given))
                                 : strlen(reinterpret_cast<const char*>(src));
      copy = static_cast<int32_t>(n);
      terminator = 1;
      need = copy + terminator;
      break;
    }
    case KVZP_DT_WVARCHAR_SZ:
    case KVZP_DT_DATETIME_WSZ: {
      int32_t units = 0;
      for (;; ++units) {
        if (given > 0 && 2 * units + 2 > given) break;
        KVZP_WCHAR u;
        memcpy(&u, src + 2 * units, sizeof u);
        if (u == 0) break;
      }
      copy = 2 * units;
      terminator = 2;
      need = copy + terminator;
      break;
    }
    case KVZP_DT_VARCHAR:
    case KVZP_DT_WVARCHAR:
    case KVZP_DT_DATETIME_VARCHAR:
    case KVZP_DT_DATETIME_WVARCHAR: {
      const int16_t prefix = given >= 2 || given == 0 ? Prefix(src) : 0;
      need = copy = 2 + (prefix > 0 ? prefix : 0);
      if (given > 0 && need > given) need = copy = given;
      break;
    }
    default:
      // A fixed form: its zero padding may stay out.
      need = KvzpPrvValueBytes(dataType, src, given);
      copy = given < room ? given : room;
      break;
  }
  if (need > room) {
    KvzpPrvClearFailedWrite(block, cell);
    return KVZP_RC_TRUNCATED;
  }
  if (copy > 0) memmove(cell->pDstBuf, src, static_cast<size_t>(copy));
  if (terminator > 0) memset(static_cast<unsigned char*>(cell->pDstBuf) + copy, 0, static_cast<size_t>(terminator));
  cell->dstBytesWritten = copy + terminator;
  return 0;
}
