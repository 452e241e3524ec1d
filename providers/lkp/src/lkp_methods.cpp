// The plain and hash lookups with the row cache, the hash value of the
// search columns, and the random draw.
#include <cstring>

#include "kvzp_dataconv.h"
#include "kvzp_prvtext.h"
#include "kvzp_types.h"
#include "kvzp_wtext.h"
#include "lkp_internal.h"

namespace {

// Carries the NULL flags of the search values to the X copies, and those of
// the fetched values back.
void NullsToX(LFLI* list, LFLX* xlist) {
  // Walks both lists in step and stops at the end of the shorter one, so a missing X entry leaves
  // the remaining flags uncopied.
  for (; list != nullptr && xlist != nullptr; list = list->pNext, xlist = xlist->pNext) xlist->bNull = list->bNull;
}
// Copies each NULL flag back and resets every value byte count to 0, stopping at the end of the
// shorter list.
void NullsFromX(LFLI* list, LFLX* xlist) {
  for (; list != nullptr && xlist != nullptr; list = list->pNext, xlist = xlist->pNext) {
    list->bNull = xlist->bNull;
    list->iValueBytes = 0;
  }
}

// The lookup of the key fields, through the cache when there is one.
int CachedLookup(LookupControlBlock* c, BLKI* block, uint32_t rowIndex, LFLI* keys, LFLX* keysX,
                 const char* function, const char* blockText) {
  // Reports count rows from 1, so row index 0 is reported as row 1.
  int32_t row = static_cast<int32_t>(rowIndex) + 1;
  // The cache is consulted only when its flag is set and a row cache exists; otherwise every row
  // goes to the data source.
  bool cached = (c->iFlags & KVZP_FLAG_LOOKUP_CACHE) != 0 && c->pRowCache != nullptr;
  LDRI descriptor{};
  KvzpSetHeader(&descriptor.hdr, KVZP_EYE_LDRI);
  descriptor.iRowCount = 1;
  descriptor.pFields = c->pReplaceFields;
  if (cached) {
    int blockNumber = 0, rowNumber = 0;
    // A return of 0 means the key is already cached, so the row is copied from its cached block
    // without calling the data source.
    if (CacheFindKey(keys, c->pRowCache->pKeyTree, &blockNumber, &rowNumber) == 0) {
      CacheBlock* found = nullptr;
      int rc = CacheGetMemBlock(c->pRowCache, blockNumber, &found);
      if (rc != 0) {
        LkpReport(block, row, rc, function, blockText);
        return rc;
      }
      return CacheCopyRow(c->pRowCache, found, blockNumber, rowNumber, &descriptor);
    }
  }
  int rc;
  // The mark taken before the call lets LkpReportLds relate entries that the data source adds
  // during this lookup.
  LkpErrorMark mark = LkpMarkErrors(block);
  // A user library works on the X copies: the key NULL flags go out before the call and the
  // fetched NULL flags come back after it.
  if (c->bUserLibrary) {
    LDRX x{};
    KvzpSetHeader(&x.hdr, KVZP_EYE_LDRX);
    x.iRowCount = 1;
    x.pFields = c->pReplaceFieldsX;
    NullsToX(keys, keysX);
    rc = LdsGetData(c, keysX, &x, 0);
    NullsFromX(c->pReplaceFields, c->pReplaceFieldsX);
    descriptor.iReturnCode = x.iReturnCode;
  } else {
    rc = LdsGetData(c, keys, &descriptor, 0);
  }
  // End of data (no matching row) is not reported here; it is returned so the caller can decide,
  // for example to preserve the source values.
  if (rc != 0 && rc != KVZP_LDS_RC_END_OF_DATA)
    LkpReportLds(c, block, row, rc, function, "Data source lookup failed", mark, false);
  // The call can succeed while the descriptor still carries a failure code; that code becomes the
  // result.
  if (rc == 0 && descriptor.iReturnCode != 0) rc = descriptor.iReturnCode;  // a value that could not be read
  // Only rows that were found and read are written to the cache, so a key that is not found is
  // asked of the data source again each time.
  if (rc != 0 || !cached) return rc;
  uint8_t memoryOnly = (c->iFlags & KVZP_FLAG_LOOKUP_USE_MEM_CACHE_ONLY) != 0 ? 1 : 0;
  rc = WriteToCache(&descriptor, c->pRowCache, memoryOnly);
  if (rc != 0) {
    LkpReport(block, row, rc, function, "Error WriteToCache");
    return rc;
  }
  LookupCache* cache = c->pRowCache;
  // The new key points at the spill block while the cache is spilling, otherwise at the current
  // memory block; its row number is read after WriteToCache has stored the row.
  int32_t current = cache->bSpilling ? cache->spillBlock.iBlockNumber : cache->pCurrentBlock->iBlockNumber;
  rc = CacheAddKey(keys, cache->pKeyTree, current, static_cast<int32_t>(cache->iRowsStored));
  if (rc != 0) LkpReport(block, row, rc, function, "Error CacheAddKey");
  return rc;
}

// True only for at least one unit, all of them spaces, before a terminator or the given count; an
// empty text gives false.
bool AllSpaces(const KVZP_WCHAR* text, int32_t units) {
  int32_t i = 0;
  for (; i < units && text[i] != 0; ++i)
    if (text[i] != u' ') return false;
  return i > 0;
}

}  // namespace

int KVZPLookup(LookupControlBlock* c, BLKI* block, uint32_t rowIndex) {
  return CachedLookup(c, block, rowIndex, c->pSearchFields, c->pSearchFieldsX, "KVZPLookup",
                      "Error getting cache mem block");
}

int KVZPHashLookup(LookupControlBlock* c, BLKI* block, uint32_t rowIndex) {
  return CachedLookup(c, block, rowIndex, &c->hashField, &c->hashFieldX, "KVZPHashLookup", "Error CacheGetMemBlock");
}

// Starting from the seed, h becomes h*5 + byte for each byte up to the first zero byte. For
// example, seed 0 and bytes 65, 66 give 65, then 391; with range 10 that is 391 % 10 + 1 = 2. A
// range of 0 always gives 1.
int NativeHashValue(const uint8_t* bytes, int32_t count, int32_t seed, uint32_t range, int* result) {
  uint32_t h = static_cast<uint32_t>(seed);
  for (int32_t i = 0; i < count && bytes[i] != 0; ++i) h = h * 5u + bytes[i];
  *result = static_cast<int>(range != 0 ? h % range + 1 : 1);
  return 0;
}

int GetHashValue(LookupControlBlock* c, BLKI* block, int* value, uint32_t rowIndex) {
  int32_t row = static_cast<int32_t>(rowIndex) + 1;
  int32_t nulls = 0, blanks = 0, empties = 0, n = c->iSearchCount;
  int32_t used = 0;
  // The buffer is rebuilt for each row and cleared first, so no bytes from a longer earlier value
  // follow the new text.
  memset(c->pHashString, 0, static_cast<size_t>(c->iHashStringBytes) + 6);
  for (LFLI* f = c->pSearchFields; f != nullptr; f = f->pNext) {
    if (f->bNull) {
      ++nulls;
      continue;
    }
    KVZP_WCHAR* text = static_cast<KVZP_WCHAR*>(f->pValue);
    int32_t units = 0;
    while (units < f->iBufferBytes / 2 && text[units] != 0) ++units;
    if (units == 0) {
      ++empties;
      continue;
    }
    // Upper-casing happens in place in the search field's own buffer, not in a copy.
    if ((c->iFlags & KVZP_FLAG_LOOKUP_SRC_UPR) != 0) KvzpPrvUpperCase(text);
    if (c->pTrimChars != nullptr) {
      int32_t length = units;
      // The trimmed text is written into the wide buffer, and its length is counted again below.
      if (StripDelimitersW(text, &length, c->pTrimChars, c->pWideBuffer, c->iWideBufferBytes, 0) != 0) {
        // The value itself stays out of the entry and the trace.
        KvzpTraceToken t[2] = {LkpTextToken(KVZP_TOKID_COLNAME, f->pField->pWCName),
                               LkpTextToken(KVZP_TOKID_TRIMCHAR, c->pTrimChars)};
        LkpReport(block, row, 5930, "GetHashValue", nullptr, t, 2);
        return 5930;
      }
      text = c->pWideBuffer;
      units = 0;
      while (text[units] != 0) ++units;
      if (units == 0) {
        ++empties;
        continue;
      }
    }
    if (AllSpaces(text, units)) {
      ++blanks;
      continue;
    }
    int32_t written = 0;
    int rc = Convert16To8(reinterpret_cast<char*>(c->pHashString) + used, c->iHashStringBytes - used + 1, text,
                          units, &written);
    if (rc != 0) {
      // A converter result of -1 is reported as 5928; any other failure keeps its own code.
      int code = rc == -1 ? 5928 : rc;
      KvzpTraceToken t = LkpTextToken(KVZP_TOKID_COLNAME, f->pField->pWCName);
      LkpReport(block, row, code, "GetHashValue", nullptr, &t, 1);
      return code;
    }
    used += written;
  }
  int fixed = 0;
  bool isFixed = true;
  // A fixed value is chosen when every search value falls into one class. A mix with no text also
  // gets a fixed value: for example, one NULL and one empty value with n = 2 gives
  // iHashMultiMixed. The code 5960 tells the caller that the value is fixed.
  if (nulls == n)
    fixed = n == 1 ? c->iHashSingleNull : c->iHashMultiNull;
  else if (blanks == n)
    fixed = n == 1 ? c->iHashSingleSpaces : c->iHashMultiSpaces;
  else if (empties == n)
    fixed = n == 1 ? c->iHashSingleEmpty : c->iHashMultiEmpty;
  else if (used == 0 && nulls + blanks + empties == n)
    fixed = c->iHashMultiMixed;
  else
    isFixed = false;
  if (isFixed) {
    *value = fixed;
    return 5960;
  }
  // At least one value was text, yet none of its bytes reached the hash string.
  if (used == 0) {
    LkpReport(block, row, 5931, "GetHashValue", nullptr);
    return 5931;
  }
  int rc;
  if (c->iHashAlgorithm == KVZP_HASH_ALGO_SHA256) {
    int32_t result = 0;
    rc = KVZPHashAlgorithm(c->pHashLibrary, static_cast<int32_t>(c->iHashHandle), c->pHashString, used, 0,
                           c->iHashRange, &result);
    *value = result;
  } else {
    rc = NativeHashValue(c->pHashString, used, c->iSeed, static_cast<uint32_t>(c->iHashRange), value);
  }
  if (rc != 0) LkpReport(block, row, rc, "GetHashValue", nullptr);
  return rc;
}

int KVZPRandomLookup(LookupControlBlock* c, BLKI* block, uint32_t rowIndex) {
  int32_t row = static_cast<int32_t>(rowIndex) + 1;
  LookupCache* cache = c->pRandomCache;
  if (cache == nullptr || c->iRandomLimit <= 0) return -1;
  // 30 bits from the project's seeded generator, never negative.
  uint32_t r = static_cast<uint32_t>(KvzpRand()) | (static_cast<uint32_t>(KvzpRand()) << 15);
  // Gives number in 1..iRandomLimit and its block. For example, 100 rows per block and number 250
  // give block 3.
  int32_t number = static_cast<int32_t>(r % static_cast<uint32_t>(c->iRandomLimit)) + 1;
  int32_t blockNumber = (number - 1) / cache->iRowsPerBlock + 1;
  CacheBlock* found = nullptr;
  // Memory blocks are used directly, then the spill block if it already holds this block;
  // otherwise the block is read from the file.
  if (blockNumber <= cache->iMemoryBlocks) {
    found = CacheMemoryBlock(cache, blockNumber);
    if (found == nullptr) return -1;
  } else if (cache->spillBlock.iBlockNumber == blockNumber) {
    found = &cache->spillBlock;
  } else {
    // Each block after the memory blocks is stored as a 4-byte id followed by iBlockBytes of data.
    // For example, 2 memory blocks, block 5 and 1000 bytes per block give (5-2-1)*1004 = 2008.
    off_t offset = static_cast<off_t>(blockNumber - cache->iMemoryBlocks - 1) * (4 + static_cast<off_t>(cache->iBlockBytes));
    int code = 0;
    int32_t id = 0;
    if (c->pRandomFile == nullptr || fseeko(c->pRandomFile, offset, SEEK_SET) != 0)
      code = 6007;
    else if (fread(&id, 4, 1, c->pRandomFile) != 1)
      code = 6008;
    else if (fread(cache->spillBlock.pData, static_cast<size_t>(cache->iBlockBytes), 1, c->pRandomFile) != 1)
      code = 5997;
    if (code != 0) {
      // Marking the spill block -1 stops a partly read block from being matched by a later draw.
      cache->spillBlock.iBlockNumber = -1;
      LkpReport(block, row, code, "KVZPRandomLookup", nullptr);
      return code;
    }
    // The spill block takes the id read from the file, not the computed block number.
    cache->spillBlock.iBlockNumber = id;
    found = &cache->spillBlock;
  }
  LDRI descriptor{};
  descriptor.pFields = c->pReplaceFields;
  return CacheCopyRow(cache, found, blockNumber, number, &descriptor);
}
