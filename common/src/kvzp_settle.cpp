// The blank of a code page, for the cell rule of the hosts.
#include "kvzp_settle.h"

#include "kvzp_dataconv.h"

uint8_t KvzpCodePageBlank(uint32_t codePage, uint8_t dbmsType) {
  if (codePage == KVZP_CP_UTF8 || codePage == 1208) return KVZP_UTF8_BLANK;
  if (KVZPInitDataConversion() != 0) return 0;
  CodePageDesc page{};
  page.codePage = codePage;
  page.dbmsType = dbmsType;
  const KVZP_WCHAR blank[2] = {0x20, 0};
  char out[8] = {};
  int32_t length = 0, bytes = 0;
  const int rc = KVZPCnvWVarcharSzToVarcharSz(blank, &length, out, static_cast<int32_t>(sizeof out), &bytes, &page);
  KVZPTermDataConversion();
  if (rc != 0 || bytes != 1) return 0;
  return static_cast<uint8_t>(out[0]);
}
