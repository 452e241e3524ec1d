// A user-written provider for the demo: replaces every letter of a CHAR
// value by the next letter of the alphabet and every digit by the next digit,
// keeping the character classes of the value.
//
// The framework calls a user-written provider's entry points through the
// KVZP_PRV_*_X types of kvzp_provider.h: declare them with exactly those
// types (the X forms of the blocks), or the call is undefined.
#include <string.h>

#include <type_traits>

#include "kvzp_provider.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT int Init(BLKX* block, SVCX* serviceDefinition);
EXPORT int Service(uint16_t method, BLKX* block, DP_ROWSET_DEF* rows);
EXPORT int Terminate(BLKX* block);
EXPORT int GetErrorMsg(int reserved1, int reserved2, void* reserved3);

static_assert(std::is_same<decltype(&Init), KVZP_PRV_INIT_X>::value, "Init");
static_assert(std::is_same<decltype(&Service), KVZP_PRV_SERVICE_X>::value, "Service");
static_assert(std::is_same<decltype(&Terminate), KVZP_PRV_TERMINATE_X>::value, "Terminate");
static_assert(std::is_same<decltype(&GetErrorMsg), KVZP_PRV_GETERRORMSG>::value, "GetErrorMsg");

int Init(BLKX*, SVCX*) { return 0; }

int Service(uint16_t, BLKX* b, DP_ROWSET_DEF* rows) {
  DP_ROW_DEF* row = rows->pRowDefine;
  for (int32_t r = 0; r < rows->rowCount && row != nullptr; ++r) {
    DP_ROW_DEF* cur = row;
    row = row->pNext != nullptr ? row->pNext : row + 1;
    if (cur->bProcessed) continue;
    rows->currentRow = r;
    DP_FIELD_DATA_DEF* cell = cur->pFields;
    for (int16_t c = 0; c < cur->fieldCount && cell != nullptr; ++c) {
      DP_FIELD_DATA_DEF* cc = cell;
      cell = cell->pNext != nullptr ? cell->pNext : cell + 1;
      if (cc->bSrcNull) {
        cc->bDstNull = 1;
        continue;
      }
      char* dst = static_cast<char*>(b->bCopyToDest ? cc->pDstBuf : cc->pSrcBuf);
      int32_t n = b->bCopyToDest && cc->srcBytes > cc->dstBufBytes ? cc->dstBufBytes : cc->srcBytes;
      const char* src = static_cast<const char*>(cc->pSrcBuf);
      for (int32_t i = 0; i < n; ++i) {
        char ch = src[i];
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>('a' + (ch - 'a' + 1) % 26);
        else if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>('A' + (ch - 'A' + 1) % 26);
        else if (ch >= '0' && ch <= '9') ch = static_cast<char>('0' + (ch - '0' + 1) % 10);
        dst[i] = ch;
      }
      cc->dstBytesWritten = n;
      cc->status = 0;
    }
    cur->bProcessed = 1;
  }
  return 0;
}

int Terminate(BLKX*) { return 0; }
int GetErrorMsg(int, int, void*) { return -1; }
