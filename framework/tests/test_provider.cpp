// A provider plug-in for the framework tests. Its behaviour is chosen by
// operands of its service definition:
//   9001 integer: Init's answer      9002 integer: Service's answer
//   9003 integer: how many Terminate calls answer 5 before one answers 0
//   9004 integer: how many error entries each Service call queues (rows 1..n)
//   9005 multibyte text: a file that Terminate creates (to see it was called)
//   9006 integer: microseconds each Service call sleeps
//   9007 integer: not 0 to count Service calls in flight: TestServicesRunning()
//        answers those running in the library, TestTerminateOverlaps() the
//        Terminate calls that came while one on the same block still ran
// Service upper-cases ASCII letters of CHAR cells into the destination.
// TestSetCallback(fn): Service, GetInfo and Terminate call fn(1), fn(2) and
// fn(3) first, so that the test can call the framework from inside them.
// Built with TEST_USER_FORMS the entry points take the X forms (BLKX, SVCX)
// of a user-written provider, else the internal blocks of a built-in one.
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "kvzp_builtinmark.h"
#include "kvzp_ctrlblk.h"
#include "kvzp_errentry.h"
#include "test_provider.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

#ifndef TEST_NAME
#define TEST_NAME u"Test"
#endif
#ifndef TEST_DESC
#define TEST_DESC u"Test provider"
#endif

namespace {

struct State {
  int serviceRc;
  int termFailures;
  int serviceErrors;
  int user;  // 1 when driven with the X forms
  int serviceSleep;
  int countCalls;
  int inService;  // Service calls running (atomic builtins)
  int16_t fieldCount;
  int16_t sourceCount;
  char terminateMarker[256];
};

template <typename Op>
void ReadOperands(Op* op, int16_t count, int* initRc, State* st) {
  for (int16_t i = 0; op != nullptr && i < count; op = op->pNext, ++i) {
    if (op->operandId == 9001) *initRc = op->iValue;
    if (op->operandId == 9002) st->serviceRc = op->iValue;
    if (op->operandId == 9003) st->termFailures = op->iValue;
    if (op->operandId == 9004) st->serviceErrors = op->iValue;
    if (op->operandId == 9006) st->serviceSleep = op->iValue;
    if (op->operandId == 9007) st->countCalls = op->iValue;
    if (op->operandId == 9005 && op->pMC != nullptr)
      snprintf(st->terminateMarker, sizeof st->terminateMarker, "%s", op->pMC);
  }
}

int gTerminateOverlaps = 0;
int gServicesRunning = 0;

}  // namespace

namespace {
void (*gCallback)(int) = nullptr;
void CallBack(int where) {
  if (void (*fn)(int) = __atomic_load_n(&gCallback, __ATOMIC_SEQ_CST)) fn(where);
}
}  // namespace

EXPORT void TestSetCallback(void (*fn)(int)) { __atomic_store_n(&gCallback, fn, __ATOMIC_SEQ_CST); }
EXPORT int TestServicesRunning() { return __atomic_load_n(&gServicesRunning, __ATOMIC_SEQ_CST); }
EXPORT int TestTerminateOverlaps() { return __atomic_load_n(&gTerminateOverlaps, __ATOMIC_SEQ_CST); }

#if defined(TEST_CODE) && !defined(TEST_USER_FORMS) && !defined(TEST_NO_MARK)
// Built as a built-in library: carries the mark of one.
KVZP_BUILTIN_PROVIDER_MARK(TEST_CODE);
#endif

#ifdef TEST_USER_FORMS
using EntryBlock = BLKX;
using EntryDefinition = SVCX;
#else
using EntryBlock = BLKI;
using EntryDefinition = SVCI;
#endif

static int InitAny(void* block, void* def) {
  State* st = static_cast<State*>(calloc(1, sizeof(State)));
  int initRc = 0;
  const KVZP_HEADER* hdr = static_cast<const KVZP_HEADER*>(block);
  if (memcmp(hdr->eyeCatcher, "BLKX", 4) == 0) {
    BLKX* b = static_cast<BLKX*>(block);
    SVCX* s = static_cast<SVCX*>(def);
    st->user = 1;
    ReadOperands(s->pOperands, s->operandCount, &initRc, st);
    st->fieldCount = s->fieldCount;
    st->sourceCount = b->sourceCount;
    b->pProviderBlock = st;
  } else {
    BLKI* b = static_cast<BLKI*>(block);
    SVCI* s = static_cast<SVCI*>(def);
    ReadOperands(s->pOperands, s->operandCount, &initRc, st);
    st->fieldCount = s->fieldCount;
    st->sourceCount = b->sourceCount;
    b->pProviderBlock = st;
    if (initRc != 0) {
      AddErrorEntry(b, 0, initRc, 1);
      AddErrorToken(b, "Init", KVZP_DT_VARCHAR_SZ, 30, 0);
    }
  }
  if (initRc != 0) {
    free(st);
    return initRc;
  }
  return 0;
}

EXPORT int Init(EntryBlock* block, EntryDefinition* def) { return InitAny(block, def); }

static State* StateOf(void* block) {
  const KVZP_HEADER* hdr = static_cast<const KVZP_HEADER*>(block);
  if (memcmp(hdr->eyeCatcher, "BLKX", 4) == 0) return static_cast<State*>(static_cast<BLKX*>(block)->pProviderBlock);
  return static_cast<State*>(static_cast<BLKI*>(block)->pProviderBlock);
}

EXPORT int Service(uint16_t, EntryBlock* block, DP_ROWSET_DEF* rows) {
  State* st = StateOf(block);
  if (st->countCalls) {
    __atomic_add_fetch(&st->inService, 1, __ATOMIC_SEQ_CST);
    __atomic_add_fetch(&gServicesRunning, 1, __ATOMIC_SEQ_CST);
  }
  if (st->serviceSleep > 0) usleep(static_cast<useconds_t>(st->serviceSleep));
  CallBack(1);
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
      int32_t n = cc->srcBytes < cc->dstBufBytes ? cc->srcBytes : cc->dstBufBytes;
      const char* src = static_cast<const char*>(cc->pSrcBuf);
      char* dst = static_cast<char*>(cc->pDstBuf);
      for (int32_t i = 0; i < n; ++i) dst[i] = static_cast<char>(toupper(static_cast<unsigned char>(src[i])));
      cc->dstBytesWritten = n;
      cc->status = 0;
    }
    cur->bProcessed = 1;
  }
  if (!st->user)
    for (int i = 0; i < st->serviceErrors; ++i) AddErrorEntry(reinterpret_cast<BLKI*>(block), i + 1, 40 + i, 0);
  int rc = st->serviceRc;
  if (st->countCalls) {
    __atomic_sub_fetch(&gServicesRunning, 1, __ATOMIC_SEQ_CST);
    __atomic_sub_fetch(&st->inService, 1, __ATOMIC_SEQ_CST);
  }
  return rc;
}

EXPORT int Terminate(EntryBlock* block) {
  CallBack(3);
  State* st = StateOf(block);
  if (__atomic_load_n(&st->inService, __ATOMIC_SEQ_CST) != 0) __atomic_add_fetch(&gTerminateOverlaps, 1, __ATOMIC_SEQ_CST);
  if (st->termFailures > 0) {
    --st->termFailures;
    return 5;
  }
  if (st->terminateMarker[0] != '\0') {
    if (FILE* f = fopen(st->terminateMarker, "w")) fclose(f);
  }
  free(st);
  return 0;
}

#ifndef TEST_NO_GETINFO
// Request 1 answers the source count and the field count seen at Init and
// whether the X forms were used.
EXPORT int GetInfo(EntryBlock* block, uint16_t request, void* buffer, int32_t* size) {
  CallBack(2);
  State* st = StateOf(block);
  if (request == 2 && !st->user) {
    if (size == nullptr || *size < static_cast<int32_t>(sizeof(TestBlockInfo))) return 64;
    const BLKI* b = reinterpret_cast<const BLKI*>(block);
    TestBlockInfo* info = static_cast<TestBlockInfo*>(buffer);
    memset(info, 0, sizeof *info);
    info->switchKind = b->switchPart.switchKind;
    info->switchColumn = b->switchPart.columnIndex;
    for (const FLDI* f = b->pFields; f != nullptr; f = f->pNext)
      if (f->pConvertBlock != nullptr) ++info->convertBlocks;
    info->sourceIndex = b->source.columnIndex;
    info->flags = b->flags;
    info->errorLimit = b->errorLimit;
    info->copyToDest = b->bCopyToDest;
    for (int i = 0; b->switchPart.pWCText != nullptr && i < 31 && b->switchPart.pWCText[i] != 0; ++i)
      info->switchText[i] = b->switchPart.pWCText[i];
    if (b->switchPart.pRawText != nullptr) strncpy(info->switchRaw, b->switchPart.pRawText, 31);
    *size = static_cast<int32_t>(sizeof *info);
    return 0;
  }
  if (request != 1) return 63;
  if (size == nullptr || *size < 12) return 64;
  int32_t* out = static_cast<int32_t*>(buffer);
  out[0] = st->sourceCount;
  out[1] = st->fieldCount;
  out[2] = st->user;
  *size = 12;
  return 0;
}
#endif

#ifndef TEST_NO_GETDETAILS
EXPORT int GetDetails(PRVI* p) {
  p->attr1 = 0;
  p->attr2 = 1;
  p->attr3 = 0;
  p->attr4 = 1;
  static const char16_t name[] = TEST_NAME;
  static const char16_t desc[] = TEST_DESC;
  memcpy(p->pName, name, sizeof name);
  memcpy(p->pDescription, desc, sizeof desc);
  return 0;
}
#endif

EXPORT int GetErrorMsg(int, int, void*) { return -1; }
