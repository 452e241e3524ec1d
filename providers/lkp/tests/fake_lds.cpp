// A user-written lookup data source for the tests: every column is a
// VARCHAR_SZ(10); GetData yields rows "R<n>C<k>" up to KVZP_FAKE_LDS_ROWS
// (default 3). Row KVZP_FAKE_LDS_UNREAD_ROW, when set, is answered with its
// values left unread and a return code that says so (6174), the call itself
// succeeding. Built once per left-out entry point (FAKE_OMIT_<name>). Its
// entry points take the X forms, as a user-written library's do.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kvzp_lds.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
[[maybe_unused]] int g_rows = 0;
char g_eyes[16] = {};  // what the calls received: block, operand and column eye-catchers
}  // namespace

FAKE_EXPORT const char* FakeLdsEyes() { return g_eyes; }

#ifdef FAKE_CALLBACK
// Built with FAKE_CALLBACK, GetData first calls the function set here with
// the handle of the instance that connected (the lookup's own).
namespace {
void (*g_callback)(int32_t) = nullptr;
int32_t g_instance = 0;
}  // namespace
FAKE_EXPORT void FakeLdsSetCallback(void (*fn)(int32_t)) { g_callback = fn; }
#endif

#ifndef FAKE_OMIT_ENVINIT
FAKE_EXPORT int KVZPLDSEnvInit() { return 0; }
#endif
#ifndef FAKE_OMIT_CONNECT
FAKE_EXPORT int KVZPLDSConnect(BLKX* block, int32_t* handle, OPRX* operands, int16_t count) {
  memcpy(g_eyes, block->hdr.eyeCatcher, 4);
#ifdef FAKE_CALLBACK
  g_instance = static_cast<int32_t>(block->handle);
#endif
  if (operands != nullptr && count > 0) memcpy(g_eyes + 4, operands->hdr.eyeCatcher, 4);
  *handle = 7;
  return 0;
}
#endif
#ifndef FAKE_OMIT_DISCONNECT
FAKE_EXPORT int KVZPLDSDisconnect(int32_t) { return 0; }
#endif
#ifndef FAKE_OMIT_GETCOLINFO
FAKE_EXPORT int KVZPLDSGetColInfo(int32_t, LFLX* fields, int16_t, void*, int16_t) {
  int32_t position = 1;
  for (LFLX* f = fields; f != nullptr; f = f->pNext) {
    memcpy(g_eyes + 8, f->hdr.eyeCatcher, 4);
    f->pColumn->dataType = KVZP_DT_VARCHAR_SZ;
    f->pColumn->length = 10;
    f->iColumnBytes = 10;
    f->iColumnPosition = position++;
  }
  return 0;
}
#endif
#ifndef FAKE_OMIT_GETDATA
FAKE_EXPORT int KVZPLDSGetData(int32_t, LFLX*, LDRX* row, void*, int16_t, int32_t, uint8_t cont, int* rows) {
#ifdef FAKE_CALLBACK
  if (g_callback != nullptr) g_callback(g_instance);
#endif
  const char* limit = getenv("KVZP_FAKE_LDS_ROWS");
  int most = limit != nullptr ? atoi(limit) : 3;
  if (cont == 0) g_rows = 0;
  if (rows != nullptr) *rows = 0;
  if (g_rows >= most) return KVZP_LDS_RC_END_OF_DATA;
  ++g_rows;
  if (rows != nullptr) *rows = 1;
  const char* unread = getenv("KVZP_FAKE_LDS_UNREAD_ROW");
  row->iReturnCode = unread != nullptr && atoi(unread) == g_rows ? 6174 : 0;
  if (row->iReturnCode != 0) return 0;
  int k = 1;
  for (LFLX* f = row->pFields; f != nullptr; f = f->pNext, ++k) {
    if (f->iBufferBytes >= 8) snprintf(static_cast<char*>(f->pValue), static_cast<size_t>(f->iBufferBytes), "R%dC%d", g_rows, k);
    f->bNull = 0;
  }
  return 0;
}
#endif
#ifndef FAKE_OMIT_CLOSEFETCH
FAKE_EXPORT int KVZPLDSCloseFetch(int32_t) { return 0; }
#endif
#ifndef FAKE_OMIT_GETINFO
FAKE_EXPORT int KVZPLDSGetInfo() { return -1; }
#endif
#ifndef FAKE_OMIT_ENVTERM
FAKE_EXPORT int KVZPLDSEnvTerm() { return 0; }
#endif
