// The random lookup: the whole table read into its cache at Init, and a
// row drawn from it per row.
#include "lkp_internal.h"

int KVZPRandomLookupInit(LookupControlBlock* c, BLKI* block) {
  LookupCache* cache = c->pRandomCache;
  const LdsEntryPoints& lds = LkpLds(c);
  LDRI row{};
  KvzpSetHeader(&row.hdr, KVZP_EYE_LDRI);
  row.iRowCount = 1;
  row.pFields = c->pReplaceFields;
  LDRX rowX{};
  KvzpSetHeader(&rowX.hdr, KVZP_EYE_LDRX);
  rowX.iRowCount = 1;
  rowX.pFields = c->pReplaceFieldsX;
  for (;;) {
    LkpErrorMark mark = LkpMarkErrors(block);
    int rc = c->bUserLibrary ? LdsGetData(c, static_cast<LFLX*>(nullptr), &rowX, 1)
                             : LdsGetData(c, static_cast<LFLI*>(nullptr), &row, 1);
    if (rc == KVZP_LDS_RC_END_OF_DATA || rc == 6166) break;
    // A value the source could not read fails the load: a row is drawn
    // only as the table holds it.
    if (rc == 0) rc = c->bUserLibrary ? rowX.iReturnCode : row.iReturnCode;
    if (rc != 0) {
      LkpReportLds(c, block, 0, rc, "KVZPRandomLookupInit", "Error reading the lookup table", mark, false);
      return rc;
    }
    rc = WriteToCache(&row, cache, 0);
    if (rc != 0) {
      LkpReport(block, 0, rc, "KVZPRandomLookupInit", "Error WriteToCache");
      return rc;
    }
    if (c->iRandomLimit > 0 && cache->iRowsStored >= static_cast<uint32_t>(c->iRandomLimit)) {
      lds.CloseFetch(static_cast<int32_t>(c->iConnection));
      break;
    }
  }
  cache->bEndOfData = 1;
  if (cache->bSpilling) {
    int rc = WriteToCache(&row, cache, 0);
    if (rc != 0) {
      LkpReport(block, 0, rc, "KVZPRandomLookupInit", "Error WriteToCache");
      return rc;
    }
  }
  // No row to draw from: refused here rather than divided by later.
  if (cache->iRowsStored == 0) return LKP_RC_RANGE;
  c->pRandomFile = cache->pFile;
  c->iRandomLimit = static_cast<int32_t>(cache->iRowsStored);
  return 0;
}
