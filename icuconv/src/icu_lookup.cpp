// Converter lookup by (code page, database type) with a process-wide cache of
// opened converters and a per-thread cache of their clones.
#include <unicode/uenum.h>
#include <unicode/utrace.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "icu_internal.h"

namespace kvzp_icu {

namespace {

// NameOf's answer when ICU gives no name; entries point at it, so it needs static storage.
const char kUnknownName[] = "Unknown";
// A marker inside the pattern lists, found by strcmp in GetConverterEntry, where it switches the
// walk to kGenericPatterns.
constexpr const char* kGeneric = "+";
constexpr size_t kMaxDbmsTypes = KVZP_ICU_DBTYPES_SIZE - 1;
constexpr size_t kMaxRequestedName = KVZP_ICU_REQNAME_SIZE - 1;

// Each pattern gets the code page through snprintf's %i: page 1252 gives "ibm-1252",
// "windows-1252", then "cp1252".
const char* const kGenericPatterns[] = {"ibm-%i", "windows-%i", "cp%i", nullptr};

const char* const kPatterns2[] = {"rdqxvk-cpid%i", "rdqxvk-cp%i", kGeneric, nullptr};
const char* const kPatternsC[] = {"rdqluw-cpid%i", "rdqluw-cp%i", kGeneric, nullptr};
const char* const kPatternsG[] = {"sqlserver-cpid%i", "sqlserver-cp%i", kGeneric, nullptr};
const char* const kPatternsI[] = {"ondrel-csid%i", "ondrel-cp%i", kGeneric, nullptr};
// The 'O' and 'T' lists hold no kGeneric, so those types never try the generic names.
const char* const kPatternsO[] = {"oracle-csid%i", "oracle-cp%i", nullptr};
const char* const kPatternsS[] = {"sybase-csid%i", "sybase-cp%i", kGeneric, nullptr};
const char* const kPatternsT[] = {"teradata-csid%i", "teradata-cp%i", nullptr};
const char* const kPatternsGeneric[] = {kGeneric, nullptr};

// Double-byte code pages of database type '2': no single-byte characters.
const int32_t kDoubleByte2[] = {300,  301,  834,  835,  837,  927,  941,  947,  951,  971,
                                1351, 1362, 1380, 1382, 1385, 4396, 4930, 4933, 16684};

// An unknown database type gives null, and GetConverterEntry then returns null before looking at
// any cache.
const char* const* PatternsFor(char cDbmsType) {
  switch (cDbmsType) {
    case '2': return kPatterns2;
    case 'C': return kPatternsC;
    case 'G': return kPatternsG;
    case 'I': return kPatternsI;
    case 'O': return kPatternsO;
    case 'S': return kPatternsS;
    case 'T': return kPatternsT;
    case 'M':
    case 'N':
    case '*': return kPatternsGeneric;
    default: return nullptr;
  }
}

bool IsDoubleByte2(int32_t iCodePage) {
  for (int32_t cp : kDoubleByte2)
    if (cp == iCodePage) return true;
  return false;
}

// With a name, an entry matches by ICU's name or by the name it was looked up under, letters
// folded; without one, by code page and database type.
bool EntryMatches(const KVZP_ICU_CONVERTER* e, const char* pszName, int32_t iCodePage,
                  char cDbmsType) {
  if (pszName != nullptr)
    return EqualNoCase(e->pszConverterName, pszName) ||
           (e->szRequestedName[0] != '\0' && EqualNoCase(e->szRequestedName, pszName));
  return KvzpIcuEntryServes(e, iCodePage, cDbmsType) != 0;
}

// The last-used entry is tried first, so repeated lookups of one pair skip the walk; otherwise the
// first match in list order wins.
KVZP_ICU_CONVERTER* FindEntry(KVZP_ICU_CONVERTER* pHead, KVZP_ICU_CONVERTER* pLastUsed,
                              const char* pszName, int32_t iCodePage, char cDbmsType) {
  if (pLastUsed != nullptr && EntryMatches(pLastUsed, pszName, iCodePage, cDbmsType))
    return pLastUsed;
  for (KVZP_ICU_CONVERTER* e = pHead; e != nullptr; e = e->pNext)
    if (EntryMatches(e, pszName, iCodePage, cDbmsType)) return e;
  return nullptr;
}

// Type 0 is never recorded; once 11 types are held, a further one is not added.
void AddDbmsType(KVZP_ICU_CONVERTER* e, char cDbmsType) {
  if (cDbmsType == 0 || strchr(e->szDbmsTypes, cDbmsType) != nullptr) return;
  size_t n = strlen(e->szDbmsTypes);
  if (n < kMaxDbmsTypes) {
    e->szDbmsTypes[n] = cDbmsType;
    e->szDbmsTypes[n + 1] = '\0';
  }
}

// Kept only when it differs from ICU's name, letters folded, and cut to 60 characters; an empty
// field means the entry matches by ICU's name alone.
void SetRequestedName(KVZP_ICU_CONVERTER* e, const char* pszRequested) {
  e->szRequestedName[0] = '\0';
  if (pszRequested == nullptr || pszRequested[0] == '\0' ||
      EqualNoCase(pszRequested, e->pszConverterName))
    return;
  snprintf(e->szRequestedName, sizeof e->szRequestedName, "%.*s",
           static_cast<int>(kMaxRequestedName), pszRequested);
}

const char* NameOf(UConverter* pCnv) {
  UErrorCode status = U_ZERO_ERROR;
  const char* pszName = ucnv_getName(pCnv, &status);
  return (U_FAILURE(status) || pszName == nullptr) ? kUnknownName : pszName;
}

// At most 63 characters and a terminator, as KVZP_ICU_NAME_SIZE promises the caller.
void CopyName(char* pszBuffer, const KVZP_ICU_CONVERTER* e) {
  if (pszBuffer == nullptr) return;
  snprintf(pszBuffer, KVZP_ICU_NAME_SIZE, "%s", e->pszConverterName);
}

// A converter fit for the single-byte texts: it maps the backslash.
bool PassesBackslashTest(UConverter* pCnv) {
  static const UChar kBackslash = 0x5C;
  SetStopMode(pCnv);
  UErrorCode status = U_ZERO_ERROR;
  // With no room, a backslash that maps ends in U_BUFFER_OVERFLOW_ERROR, while the stop callback
  // turns an unmapped one into a failure status.
  ucnv_fromUChars(pCnv, nullptr, 0, &kBackslash, 1, &status);
  // The converter leaves the test with ICU's substitution callbacks, whatever the result.
  SetSubstituteMode(pCnv);
  // The overflow status is the pass case, since no output buffer was given.
  return !U_FAILURE(status) || status == U_BUFFER_OVERFLOW_ERROR;
}

// Gives the entry the library's callbacks in substitute mode and resets both directions before the
// converter goes back to a caller.
void PrepareForCaller(KVZP_ICU_CONVERTER* e) {
  SetEntryCallbacks(e);
  ucnv_reset(e->pConverter);
}

// The tail pointer makes each append constant time; the head is set only when the list is empty.
void AppendEntry(KVZP_ICU_CONVERTER** ppHead, KVZP_ICU_CONVERTER** ppTail, KVZP_ICU_CONVERTER* e) {
  if (*ppTail == nullptr)
    *ppHead = e;
  else
    (*ppTail)->pNext = e;
  *ppTail = e;
}

// Width class and family from ICU's converter type and sizes.
void Classify(KVZP_ICU_CONVERTER* e) {
  UConverter* pCnv = e->pConverter;
  e->ucMinCharSize = static_cast<uint8_t>(ucnv_getMinCharSize(pCnv));
  e->ucMaxCharSize = static_cast<uint8_t>(ucnv_getMaxCharSize(pCnv));
  e->cFamily = 0;
  switch (ucnv_getType(pCnv)) {
    case UCNV_SBCS: e->ucWidthClass = KVZP_ICU_WIDTH_SINGLE; break;
    case UCNV_DBCS: e->ucWidthClass = KVZP_ICU_WIDTH_DOUBLE; break;
    case UCNV_MBCS: e->ucWidthClass = KVZP_ICU_WIDTH_MULTI; break;
    // A stateful EBCDIC converter is EBCDIC family only when its characters can take more than one
    // byte; a single-byte one is classed by the space probe below.
    case UCNV_EBCDIC_STATEFUL:
      if (e->ucMaxCharSize > 1) {
        e->ucWidthClass = KVZP_ICU_WIDTH_MULTI;
        e->cFamily = 'E';
      } else {
        e->ucWidthClass = KVZP_ICU_WIDTH_SINGLE;
      }
      break;
    default:
      if (e->ucMinCharSize == 1 && e->ucMaxCharSize == 1)
        e->ucWidthClass = KVZP_ICU_WIDTH_SINGLE;
      else if (e->ucMinCharSize == 2 && e->ucMaxCharSize == 2)
        e->ucWidthClass = KVZP_ICU_WIDTH_DOUBLE;
      else
        e->ucWidthClass = KVZP_ICU_WIDTH_MULTI;
      break;
  }
  // Single-byte family comes from how a space converts: byte 0x20 gives 'A', 0x40 gives 'E',
  // anything else leaves 0.
  if (e->ucWidthClass == KVZP_ICU_WIDTH_SINGLE) {
    static const UChar kSpace = 0x20;
    char out[257];
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = ucnv_fromUChars(pCnv, out, sizeof out, &kSpace, 1, &status);
    if (U_SUCCESS(status) && n == 1) {
      if (static_cast<unsigned char>(out[0]) == 0x20) e->cFamily = 'A';
      if (static_cast<unsigned char>(out[0]) == 0x40) e->cFamily = 'E';
    }
    // The probe leaves from-Unicode state, so the converter is reset before the entry is used.
    ucnv_reset(pCnv);
  }
}

// New process entry for an opened converter; closes it on failure.
KVZP_ICU_CONVERTER* AddProcessEntry(AnchorBlock* pAnchor, int32_t iCodePage, char cDbmsType,
                                    UConverter* pCnv, const char* pszRequested) {
  if (KVZPEnvLockAnchor() != 0) {
    ucnv_close(pCnv);
    return nullptr;
  }
  const char* pszName = NameOf(pCnv);
  // Code page -1 takes the converter's CCSID; if ICU cannot give one, the converter is closed and
  // no entry is made.
  if (iCodePage == -1) {
    UErrorCode status = U_ZERO_ERROR;
    iCodePage = ucnv_getCCSID(pCnv, &status);
    if (U_FAILURE(status)) {
      KVZPEnvUnlockAnchor();
      ucnv_close(pCnv);
      return nullptr;
    }
  }
  auto* e = static_cast<KVZP_ICU_CONVERTER*>(calloc(1, sizeof(KVZP_ICU_CONVERTER)));
  if (e == nullptr) {
    KVZPEnvUnlockAnchor();
    ucnv_close(pCnv);
    return nullptr;
  }
  // Only 16 bits are kept: a page of 70000 is stored as 4464.
  e->usCodePage = static_cast<uint16_t>(iCodePage);
  e->usNearestCodePage = 0;
  e->pConverter = pCnv;
  // The pointer is ICU's, owned by the converter, so it lives as long as the entry's converter
  // stays open.
  e->pszConverterName = pszName;
  e->szDbmsTypes[0] = cDbmsType;
  SetRequestedName(e, pszRequested);
  Classify(e);
  // The process cache under the anchor block, which every thread searches before opening a
  // converter.
  AppendEntry(&pAnchor->pCnvCacheHead, &pAnchor->pCnvCacheTail, e);
  KVZPEnvUnlockAnchor();
  return e;
}

// The calling thread's clone of a process entry (caller holds the anchor lock).
KVZP_ICU_CONVERTER* AddThreadClone(ThreadBlock* pThread, int32_t iCodePage, char cDbmsType,
                                   const KVZP_ICU_CONVERTER* pProcess, const char* pszRequested) {
  UErrorCode status = U_ZERO_ERROR;
  // Each thread converts with its own clone; the process entry's converter is used only as the
  // clone's source.
  UConverter* pClone = ucnv_clone(pProcess->pConverter, &status);
  if (pClone == nullptr || U_FAILURE(status)) {
    if (pClone != nullptr) ucnv_close(pClone);
    return nullptr;
  }
  auto* e = static_cast<KVZP_ICU_CONVERTER*>(calloc(1, sizeof(KVZP_ICU_CONVERTER)));
  if (e == nullptr) {
    ucnv_close(pClone);
    return nullptr;
  }
  // Code page -1 takes the process entry's page, so the clone matches by the same page.
  e->usCodePage = iCodePage == -1 ? pProcess->usCodePage : static_cast<uint16_t>(iCodePage);
  e->usNearestCodePage = 0;
  e->pConverter = pClone;
  e->pszConverterName = NameOf(pClone);
  SetRequestedName(e, pszRequested);
  e->ucMinCharSize = pProcess->ucMinCharSize;
  e->ucMaxCharSize = pProcess->ucMaxCharSize;
  e->ucWidthClass = pProcess->ucWidthClass;
  e->cFamily = pProcess->cFamily;
  memcpy(e->szDbmsTypes, pProcess->szDbmsTypes, sizeof e->szDbmsTypes);
  // Terminated again so the copied types always form a string, even if the source field was full.
  e->szDbmsTypes[kMaxDbmsTypes] = '\0';
  AddDbmsType(e, cDbmsType);
  AppendEntry(&pThread->pCnvCacheHead, &pThread->pCnvCacheTail, e);
  // The new clone becomes the thread's first candidate in FindEntry.
  pThread->pCnvLastUsed = e;
  PrepareForCaller(e);
  return e;
}

UConverter* OpenConverterByName(const char* pszName, int32_t iCodePage, char cDbmsType) {
  UConverter* pCnv = nullptr;
  UErrorCode status = U_ZERO_ERROR;
  // Code page 0 first tries ICU's default converter; the name is tried only when that fails.
  if (iCodePage == 0) {
    pCnv = ucnv_open(nullptr, &status);
    if (U_FAILURE(status) && pCnv != nullptr) {
      ucnv_close(pCnv);
      pCnv = nullptr;
    }
  }
  if (pCnv == nullptr && pszName != nullptr && pszName[0] != '\0') {
    status = U_ZERO_ERROR;
    pCnv = ucnv_open(pszName, &status);
    if (pCnv == nullptr || U_FAILURE(status)) {
      if (pCnv != nullptr) ucnv_close(pCnv);
      pCnv = nullptr;
      // A name ICU does not know is looked for in the registered packages of the database type,
      // then in those registered for '*'.
      if (cDbmsType != 0) {
        pCnv = OpenFromPackages(pszName, cDbmsType);
        if (pCnv == nullptr && cDbmsType != '*') pCnv = OpenFromPackages(pszName, '*');
      }
    }
  }
  if (pCnv == nullptr) return nullptr;
  // The listed double-byte pages of type '2' skip the backslash test, as they have no single-byte
  // characters.
  if (cDbmsType == '2' && IsDoubleByte2(iCodePage)) return pCnv;
  if (!PassesBackslashTest(pCnv)) {
    ucnv_close(pCnv);
    return nullptr;
  }
  return pCnv;
}

// Only for the database types that are not tied to a database.
UConverter* SearchAllConverters(int32_t iCodePage, char cDbmsType) {
  // Only types 'N' and '*' search every converter.
  if (cDbmsType != 'N' && cDbmsType != '*') return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  UEnumeration* pNames = ucnv_openAllNames(&status);
  if (pNames == nullptr || U_FAILURE(status)) {
    if (pNames != nullptr) uenum_close(pNames);
    return nullptr;
  }
  UConverter* pFound = nullptr;
  uenum_reset(pNames, &status);
  const char* pszName;
  // First pass: every converter ICU lists is opened until one has this page as its CCSID and maps
  // the backslash.
  while (pFound == nullptr && U_SUCCESS(status) &&
         (pszName = uenum_next(pNames, nullptr, &status)) != nullptr) {
    UErrorCode openStatus = U_ZERO_ERROR;
    UConverter* pCnv = ucnv_open(pszName, &openStatus);
    if (pCnv == nullptr) continue;
    UErrorCode ccsidStatus = U_ZERO_ERROR;
    int32_t ccsid = ucnv_getCCSID(pCnv, &ccsidStatus);
    if (U_SUCCESS(openStatus) && U_SUCCESS(ccsidStatus) && ccsid != 0 && ccsid == iCodePage &&
        PassesBackslashTest(pCnv))
      pFound = pCnv;
    else
      ucnv_close(pCnv);
  }
  // Second pass, by name prefix: for page 1252, names starting "ibm-1252", then "windows-1252",
  // then "cp1252".
  for (int i = 0; pFound == nullptr && kGenericPatterns[i] != nullptr; ++i) {
    char prefix[64];
    snprintf(prefix, sizeof prefix, kGenericPatterns[i], iCodePage);
    status = U_ZERO_ERROR;
    uenum_reset(pNames, &status);
    while (pFound == nullptr && U_SUCCESS(status) &&
           (pszName = uenum_next(pNames, nullptr, &status)) != nullptr) {
      if (!StartsWithNoCase(pszName, prefix)) continue;
      UErrorCode openStatus = U_ZERO_ERROR;
      UConverter* pCnv = ucnv_open(pszName, &openStatus);
      if (pCnv == nullptr) continue;
      if (U_SUCCESS(openStatus) && PassesBackslashTest(pCnv))
        pFound = pCnv;
      else
        ucnv_close(pCnv);
    }
  }
  uenum_close(pNames);
  return pFound;
}

// kDone with a null entry means no converter of that name, and the caller goes on; kFailed ends
// the lookup.
enum class AddResult { kFailed, kDone };

// Finds or opens the converter of a name; *ppEntry is the thread entry, or
// null when no converter of that name opens. A converter given is taken over.
AddResult AddConverterByName(AnchorBlock* pAnchor, ThreadBlock* pThread, const char* pszName,
                             int32_t iCodePage, char cDbmsType, UConverter* pCnv,
                             KVZP_ICU_CONVERTER** ppEntry) {
  *ppEntry = nullptr;
  KVZP_ICU_CONVERTER* e =
      FindEntry(pThread->pCnvCacheHead, pThread->pCnvLastUsed, pszName, iCodePage, cDbmsType);
  // A thread entry of this name wins; a converter given in is closed, and the entry also takes the
  // new database type.
  if (e != nullptr) {
    if (pCnv != nullptr) ucnv_close(pCnv);
    pThread->pCnvLastUsed = e;
    AddDbmsType(e, cDbmsType);
    PrepareForCaller(e);
    *ppEntry = e;
    return AddResult::kDone;
  }

  if (KVZPEnvLockAnchor() != 0) {
    if (pCnv != nullptr) ucnv_close(pCnv);
    return AddResult::kFailed;
  }

  KVZP_ICU_CONVERTER* pProcess =
      FindEntry(pAnchor->pCnvCacheHead, nullptr, pszName, iCodePage, cDbmsType);
  // A process entry of this name wins over the given converter, which is closed; the thread gets a
  // clone.
  if (pProcess != nullptr) {
    if (pCnv != nullptr) ucnv_close(pCnv);
    AddDbmsType(pProcess, cDbmsType);
    e = AddThreadClone(pThread, iCodePage, cDbmsType, pProcess, pszName);
    KVZPEnvUnlockAnchor();
    if (e == nullptr) return AddResult::kFailed;
    *ppEntry = e;
    return AddResult::kDone;
  }

  if (pCnv == nullptr) pCnv = OpenConverterByName(pszName, iCodePage, cDbmsType);
  // No converter opens under this name: kDone with a null entry, so the next name is tried.
  if (pCnv == nullptr) {
    KVZPEnvUnlockAnchor();
    return AddResult::kDone;
  }
  pProcess = AddProcessEntry(pAnchor, iCodePage, cDbmsType, pCnv, pszName);
  if (pProcess == nullptr) {
    KVZPEnvUnlockAnchor();
    return AddResult::kFailed;
  }
  // The process converter gets the library's callbacks and a reset before the clone is made from
  // it.
  PrepareForCaller(pProcess);
  e = AddThreadClone(pThread, iCodePage, cDbmsType, pProcess, pszName);
  KVZPEnvUnlockAnchor();
  if (e == nullptr) return AddResult::kFailed;
  *ppEntry = e;
  return AddResult::kDone;
}

UConverter* ReturnEntry(KVZP_ICU_CONVERTER* e, char* pszName, KVZP_ICU_CONVERTER** ppEntry) {
  CopyName(pszName, e);
  *ppEntry = e;
  // Fallback mappings are turned on for every converter this lookup returns.
  ucnv_setFallback(e->pConverter, true);
  return e->pConverter;
}

}  // namespace

UConverter* GetConverterEntry(AnchorBlock* pAnchor, ThreadBlock* pThread, uint32_t uiCodePage, char cDbmsType,
                              char* pszName, KVZP_ICU_CONVERTER** ppEntry) {
  *ppEntry = nullptr;
  if (pAnchor == nullptr || pThread == nullptr) return nullptr;
  // With conversion off, ICU tracing is also turned off and no converter is returned.
  if (pAnchor->bConversionOff) {
    utrace_setLevel(UTRACE_OFF);
    return nullptr;
  }
  // Database type 0 is looked up as '*', in the caches and in the patterns.
  if (cDbmsType == 0) cDbmsType = '*';
  const char* const* patterns = PatternsFor(cDbmsType);
  if (patterns == nullptr) return nullptr;
  const int32_t iCodePage = static_cast<int32_t>(uiCodePage);

  // Order: thread cache, process cache under the anchor lock, names from patterns, then the search
  // over all converters.
  KVZP_ICU_CONVERTER* e =
      FindEntry(pThread->pCnvCacheHead, pThread->pCnvLastUsed, nullptr, iCodePage, cDbmsType);
  if (e != nullptr) {
    pThread->pCnvLastUsed = e;
    PrepareForCaller(e);
    return ReturnEntry(e, pszName, ppEntry);
  }

  if (KVZPEnvLockAnchor() != 0) return nullptr;

  KVZP_ICU_CONVERTER* pProcess =
      FindEntry(pAnchor->pCnvCacheHead, nullptr, nullptr, iCodePage, cDbmsType);
  if (pProcess != nullptr) {
    // The process entry's requested name goes to the clone so that lookups by that name keep
    // matching.
    e = AddThreadClone(pThread, iCodePage, cDbmsType, pProcess, pProcess->szRequestedName);
    KVZPEnvUnlockAnchor();
    return e != nullptr ? ReturnEntry(e, pszName, ppEntry) : nullptr;
  }

  // The database type's own names, then the generic ones where it allows them.
  bool bGeneric = false;
  // The type's patterns are tried in order; at kGeneric the walk moves to kGenericPatterns, whose
  // null end stops it. Type 'C', page 37: "rdqluw-cpid37", "rdqluw-cp37", "ibm-37", "windows-37",
  // "cp37".
  for (const char* const* p = patterns; *p != nullptr;) {
    if (strcmp(*p, kGeneric) == 0) {
      if (bGeneric) break;
      bGeneric = true;
      p = kGenericPatterns;
      continue;
    }
    char name[64];
    snprintf(name, sizeof name, *p, iCodePage);
    // kFailed ends the lookup; a null entry moves on to the next pattern.
    if (AddConverterByName(pAnchor, pThread, name, iCodePage, cDbmsType, nullptr, &e) ==
        AddResult::kFailed) {
      KVZPEnvUnlockAnchor();
      return nullptr;
    }
    if (e != nullptr) {
      KVZPEnvUnlockAnchor();
      return ReturnEntry(e, pszName, ppEntry);
    }
    ++p;
  }

  UConverter* pCnv = SearchAllConverters(iCodePage, cDbmsType);
  if (pCnv != nullptr) {
    UErrorCode status = U_ZERO_ERROR;
    const char* pszFound = ucnv_getName(pCnv, &status);
    if (pszFound == nullptr || U_FAILURE(status)) {
      KVZPEnvUnlockAnchor();
      ucnv_close(pCnv);
      return nullptr;
    }
    // The name belongs to the converter, which the add may close.
    char found[KVZP_ICU_NAME_SIZE];
    // The copy keeps at most 63 characters of ICU's name.
    snprintf(found, sizeof found, "%s", pszFound);
    // The found converter goes to AddConverterByName, which closes it when an entry of that name
    // is already cached.
    if (AddConverterByName(pAnchor, pThread, found, iCodePage, cDbmsType, pCnv, &e) ==
            AddResult::kDone &&
        e != nullptr) {
      KVZPEnvUnlockAnchor();
      return ReturnEntry(e, pszName, ppEntry);
    }
  }
  KVZPEnvUnlockAnchor();
  return nullptr;
}

}  // namespace kvzp_icu

using namespace kvzp_icu;

extern "C" {

UConverter* KVZP_GetICUConverter(AnchorBlock* pAnchor, ThreadBlock* pThread, uint32_t uiCodePage,
                                 char cDbmsType, char* pszName) {
  KVZP_ICU_CONVERTER* e = nullptr;
  UConverter* pCnv = GetConverterEntry(pAnchor, pThread, uiCodePage, cDbmsType, pszName, &e);
  // Handed-out entries fail IsClean, so each later conversion of this library checks the callbacks
  // and resets the converter first.
  if (e != nullptr) e->ucState |= kStateHandedOut;
  return pCnv;
}

KVZP_ICU_CONVERTER* KVZP_GetICUConverterInfo(AnchorBlock* pAnchor, ThreadBlock* pThread,
                                             int32_t iCodePage, char cDbmsType) {
  if (pAnchor == nullptr || pThread == nullptr || pAnchor->bConversionOff) return nullptr;
  // Code page -1 is looked up as 0, and database type 0 as '*'.
  if (iCodePage == -1) iCodePage = 0;
  if (cDbmsType == 0) cDbmsType = '*';
  KVZP_ICU_CONVERTER* e =
      FindEntry(pThread->pCnvCacheHead, pThread->pCnvLastUsed, nullptr, iCodePage, cDbmsType);
  if (e == nullptr) {
    // A miss in the thread cache runs the full lookup; the entry found is not marked as handed
    // out.
    if (GetConverterEntry(pAnchor, pThread, static_cast<uint32_t>(iCodePage), cDbmsType, nullptr, &e) ==
            nullptr ||
        e == nullptr)
      return nullptr;
  }
  pThread->pCnvLastUsed = e;
  // Both directions are reset before the entry is returned, but the clean bits in ucState stay as
  // they were.
  ucnv_reset(e->pConverter);
  return e;
}

}  // extern "C"
