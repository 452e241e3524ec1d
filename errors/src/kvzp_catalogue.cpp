// Lookup in the compiled message catalogue.
#include "kvzp_catalogue.h"

// Binary search over the ascending records; the midpoint form avoids the sum low + high. With an
// empty table, high starts at -1 and null comes back at once.
extern "C" const KVZP_CATALOGUE_RECORD* KVZPCatalogueFind(int32_t returnCode) {
  int32_t low = 0;
  int32_t high = kvzpCatalogueCount - 1;
  while (low <= high) {
    const int32_t middle = low + (high - low) / 2;
    const int32_t code = kvzpCatalogueRecords[middle].returnCode;
    if (code == returnCode) {
      return &kvzpCatalogueRecords[middle];
    }
    if (code < returnCode) {
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return nullptr;
}
