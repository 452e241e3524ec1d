// A user-written provider for the host's fail-closed tests. Field 0 is
// masked by what its value starts with:
//   ROWFAIL  the row is flagged, nothing is written, no cell status
//   CELLFAIL the clear value is copied to the destination, status 4242
//   UNKNOWN  the same with the row not flagged: a status no provider keeps a value with
//   ZEROLEN  the clear value is copied to the destination as an empty value (status 74)
//   NOTHING  status 0, nothing written
//   SHORT    "m" is written over a destination left holding the clear value
//   OVERRUN  the written count is larger than the destination
//   NULLSET  the destination is NULL
//   CLAIM    status 0, the value's length reported written, nothing written
//   STOP     masked, and no later row is worked on (as at an error limit)
//   anything else: "M" and the value's length
// Field 1 is read only (GetInfo names it as a source, not a destination).
// With KVZP_FAULT_WAIT_IN_INIT naming a file, Init makes the file and never
// returns (a start that waits without end), whatever signals come.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <type_traits>

#include "kvzp_provider.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

// The entry points with the types the framework calls them through.
EXPORT int Init(BLKX* block, SVCX* serviceDefinition);
EXPORT int Service(uint16_t method, BLKX* block, DP_ROWSET_DEF* rows);
EXPORT int GetInfo(BLKX* block, uint16_t request, void* buffer, int32_t* size);
EXPORT int Terminate(BLKX* block);
EXPORT int GetErrorMsg(int reserved1, int reserved2, void* reserved3);

static_assert(std::is_same<decltype(&Init), KVZP_PRV_INIT_X>::value, "Init");
static_assert(std::is_same<decltype(&Service), KVZP_PRV_SERVICE_X>::value, "Service");
static_assert(std::is_same<decltype(&GetInfo), KVZP_PRV_GETINFO_X>::value, "GetInfo");
static_assert(std::is_same<decltype(&Terminate), KVZP_PRV_TERMINATE_X>::value, "Terminate");
static_assert(std::is_same<decltype(&GetErrorMsg), KVZP_PRV_GETERRORMSG>::value, "GetErrorMsg");

namespace {

bool Starts(const DP_FIELD_DATA_DEF* c, const char* word) {
  size_t n = strlen(word);
  return c->srcBytes >= static_cast<int32_t>(n) && memcmp(c->pSrcBuf, word, n) == 0;
}

int32_t Put(DP_FIELD_DATA_DEF* c, const char* text, size_t n) {
  if (static_cast<int32_t>(n) > c->dstBufBytes) n = static_cast<size_t>(c->dstBufBytes);
  memcpy(c->pDstBuf, text, n);
  return static_cast<int32_t>(n);
}

}  // namespace

int Init(BLKX*, SVCX*) {
  if (const char* waiting = getenv("KVZP_FAULT_WAIT_IN_INIT")) {
    if (FILE* f = fopen(waiting, "w")) fclose(f);
    for (;;) pause();
  }
  return 0;
}

int Service(uint16_t, BLKX*, DP_ROWSET_DEF* rows) {
  DP_ROW_DEF* row = rows->pRowDefine;
  for (int32_t r = 0; r < rows->rowCount && row != nullptr; ++r) {
    DP_ROW_DEF* cur = row;
    row = row->pNext != nullptr ? row->pNext : row + 1;
    if (cur->bProcessed) continue;
    cur->bProcessed = 1;
    DP_FIELD_DATA_DEF* c = cur->pFields;
    if (c == nullptr || cur->fieldCount < 1) continue;
    if (c->bSrcNull) {
      c->bDstNull = 1;
      continue;
    }
    if (Starts(c, "ROWFAIL")) {
      cur->bHasError = 1;
    } else if (Starts(c, "CELLFAIL")) {
      c->dstBytesWritten = Put(c, static_cast<const char*>(c->pSrcBuf), static_cast<size_t>(c->srcBytes));
      c->status = 4242;
      cur->bHasError = 1;
    } else if (Starts(c, "UNKNOWN")) {
      c->dstBytesWritten = Put(c, static_cast<const char*>(c->pSrcBuf), static_cast<size_t>(c->srcBytes));
      c->status = 4242;
    } else if (Starts(c, "ZEROLEN")) {
      c->dstBytesWritten = Put(c, static_cast<const char*>(c->pSrcBuf), static_cast<size_t>(c->srcBytes));
      c->status = 74;
    } else if (Starts(c, "NOTHING")) {
      c->status = 0;
    } else if (Starts(c, "SHORT")) {
      Put(c, static_cast<const char*>(c->pSrcBuf), static_cast<size_t>(c->srcBytes));
      c->dstBytesWritten = Put(c, "m", 1);
    } else if (Starts(c, "OVERRUN")) {
      Put(c, static_cast<const char*>(c->pSrcBuf), static_cast<size_t>(c->srcBytes));
      c->dstBytesWritten = c->dstBufBytes + 1;
    } else if (Starts(c, "NULLSET")) {
      c->bDstNull = 1;
    } else if (Starts(c, "CLAIM")) {
      c->dstBytesWritten = c->srcBytes < c->dstBufBytes ? c->srcBytes : c->dstBufBytes;
    } else {
      char text[32];
      int n = snprintf(text, sizeof text, "M%d", static_cast<int>(c->srcBytes));
      c->dstBytesWritten = Put(c, text, static_cast<size_t>(n));
      if (Starts(c, "STOP")) return 0;
    }
  }
  return 0;
}

int GetInfo(BLKX*, uint16_t request, void* buffer, int32_t* size) {
  if (request != 3585 && request != 3586) return 63;
  const int16_t sources[2] = {0, 1};
  const int32_t need = request == 3585 ? 4 : 2;
  if (buffer == nullptr) {
    *size = need;
    return 0;
  }
  if (*size < need) return 64;
  memcpy(buffer, sources, static_cast<size_t>(need));
  *size = need;
  return 0;
}

int Terminate(BLKX*) { return 0; }
int GetErrorMsg(int, int, void*) { return -1; }
