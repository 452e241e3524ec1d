// Shared state and helpers of the converter library (not exported).
#ifndef KVZP_ICU_INTERNAL_H
#define KVZP_ICU_INTERNAL_H

#include <unicode/ucnv.h>

#include "kvzp_icu.h"
#include "kvzp_os.h"

namespace kvzp_icu {

// Longest directory plus package file name, terminator included.
constexpr size_t kMaxPackagePath = 2048;
// Name buffer given to the directory scans.
constexpr int32_t kScanNameSize = 15;

struct PackageAlias {
  PackageAlias* pNext;
  char* pszAlias;
  char* pszTarget;
};

struct ConverterPackage {
  ConverterPackage* pNext;
  char cDbmsType;
  char* pszPath;  // directory and file name without ".dat"
  PackageAlias* pAliasHead;
  PackageAlias* pAliasTail;
};

struct LibraryState {
  KVZP_MUTEX hPackageLock;
  ConverterPackage* pPackageHead;
  ConverterPackage* pPackageTail;
};

// Process-wide library state.
LibraryState& State();

// Callbacks of a converter: ICU's substitution, or stopping at bad input
// (for a converter that has no entry yet).
void SetSubstituteMode(UConverter* pCnv);
void SetStopMode(UConverter* pCnv);
// The library's callbacks on an entry's converter, set once when it is
// cached: they substitute as ICU's do, except while a conversion of this
// library runs on it.
void SetEntryCallbacks(KVZP_ICU_CONVERTER* pEntry);

// Bits of KVZP_ICU_CONVERTER.ucState.
// The converter went to a caller of KVZP_GetICUConverter, who may set its
// callbacks and leave it in any state: it is checked and reset before each
// conversion.
constexpr uint8_t kStateHandedOut = 1;
// The last conversion in a direction ended without error and flushed, which
// leaves that direction reset.
constexpr uint8_t kStateToUnicodeClean = 2;
constexpr uint8_t kStateFromUnicodeClean = 4;

// KVZP_GetICUConverter for the library's own use: *ppEntry receives the
// thread's cache entry, which is not marked as handed out.
UConverter* GetConverterEntry(AnchorBlock* pAnchor, ThreadBlock* pThread, uint32_t uiCodePage, char cDbmsType,
                              char* pszName, KVZP_ICU_CONVERTER** ppEntry);

// Cache entries.
void FreeCacheList(KVZP_ICU_CONVERTER* pHead);
void ClearThreadCache(ThreadBlock* pThread);

// Converter from the registered packages (under the package lock), or null.
UConverter* OpenFromPackages(const char* pszName, char cDbmsType);

// Comparisons that fold ASCII letters only, whatever the process locale.
bool EqualNoCase(const char* a, const char* b);
bool StartsWithNoCase(const char* pszText, const char* pszPrefix);

}  // namespace kvzp_icu

#endif
