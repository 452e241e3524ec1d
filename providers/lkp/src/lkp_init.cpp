// Lookup provider Init: operands, checks, cache path, flag defaults, the
// column lists and the data source, the caches and the hash module; and
// the release of all of it.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "kvzp_catalogue.h"
#include "kvzp_ctlcopy.h"
#include "kvzp_dataconv.h"
#include "kvzp_errentry.h"
#include "kvzp_errlist.h"
#include "kvzp_hidepasswords.h"
#include "kvzp_ldscommon.h"
#include "kvzp_prvtext.h"
#include "kvzp_tokens.h"
#include "lkp_internal.h"

namespace {

// Used when no source date format operand is given; InitSteps pairs it with a count of 35 units,
// the length of this text without its terminator.
constexpr const KVZP_WCHAR kDefaultTimestampFormat[] = u"%DD/%MM/%YYYY %HH24:%MI:%SS:%FFFFFF";
constexpr int32_t kTempPathBytes = 2049;
// Upper bound on the row cache's block count; RowCache refuses a cache size that gives more blocks
// than this, or fewer than one.
constexpr int32_t kMaxCacheBlocks = 32767;
// A separator, "KVZP.P%08X.T%08X.XXXXXX.lkp" and a terminator after the directory.
constexpr int32_t kCacheNameRoom = 38;

// Counts units up to the first terminator, never past bytes/2. A byte count of zero or less sets
// no bound beyond a large cap; for example, bytes 10 allows at most 5 units.
int32_t WideUnits(const KVZP_WCHAR* text, int32_t bytes) {
  if (text == nullptr) return 0;
  int32_t limit = bytes > 0 ? bytes / 2 : 0x3FFFFFFF;
  int32_t n = 0;
  while (n < limit && text[n] != 0) ++n;
  return n;
}

// UTF-16 text to a new UTF-8 buffer (3 bytes a unit at most); null on failure.
char* ToUtf8(const KVZP_WCHAR* text, int32_t units) {
  // Each UTF-16 unit needs at most 3 UTF-8 bytes, plus one terminator: 4 units get 13 bytes. Zero
  // units skip the conversion and return the zero-filled buffer, an empty string.
  size_t size = static_cast<size_t>(units) * 3 + 1;
  char* out = static_cast<char*>(calloc(1, size));
  if (out == nullptr) return nullptr;
  // The converter takes the input length in bytes, two for each unit.
  int32_t length = static_cast<int32_t>(units * 2);
  int32_t written = 0;
  if (units > 0 && KVZPCnvWVarcharSzToVarcharSz(text, &length, out, static_cast<int32_t>(size), &written, nullptr) != 0) {
    free(out);
    return nullptr;
  }
  return out;
}

// The column's names point at the control block field's own names, as NewField copies the
// pointers, so only the convert block, the column and the node are freed here.
void FreeField(LFLI* f) {
  free(f->pValue);
  if (f->pColumn != nullptr) free(f->pColumn->pConvertBlock);
  free(f->pColumn);
  free(f);
}

void FreeFieldList(LFLI* f) {
  while (f != nullptr) {
    LFLI* next = f->pNext;
    FreeField(f);
    f = next;
  }
}

// Nodes of this list own only their column and themselves.
void FreeFieldListX(LFLX* f) {
  while (f != nullptr) {
    LFLX* next = f->pNext;
    free(f->pColumn);
    free(f);
    f = next;
  }
}

void FreeDataList(LookupDataField* d) {
  while (d != nullptr) {
    LookupDataField* next = d->pNext;
    free(d->pData);
    free(d);
    d = next;
  }
}

// Operand texts Init uses in place while it runs.
struct InitTexts {
  // These point into the operand chain and are not copies; they stay valid only while the operands
  // do, so SourceNames copies what the control block keeps.
  const KVZP_WCHAR* replace = nullptr;
  int32_t replaceBytes = 0;
  const KVZP_WCHAR* preserve[3] = {nullptr, nullptr, nullptr};
  int32_t preserveBytes[3] = {0, 0, 0};
  const KVZP_WCHAR *table = nullptr, *schema = nullptr, *source = nullptr, *password = nullptr;
  int32_t tableUnits = 0, schemaUnits = 0, sourceUnits = 0, passwordUnits = 0;
};

// The data source and the schema-qualified table the error entries name.
int SourceNames(LookupControlBlock* c, BLKI* block, const InitTexts& t) {
  // One unit more for the source name's terminator; two more for the table name's '.' and
  // terminator. Schema "S" and table "T" take 4 units and become "S.T".
  c->pSourceName = static_cast<KVZP_WCHAR*>(calloc(static_cast<size_t>(t.sourceUnits) + 1, sizeof(KVZP_WCHAR)));
  c->pTableName = static_cast<KVZP_WCHAR*>(
      calloc(static_cast<size_t>(t.schemaUnits) + static_cast<size_t>(t.tableUnits) + 2, sizeof(KVZP_WCHAR)));
  if (c->pSourceName == nullptr || c->pTableName == nullptr) {
    LkpReport(block, 0, LKP_RC_NO_CONTROL_BLOCK, "Init", nullptr);
    return LKP_RC_NO_CONTROL_BLOCK;
  }
  if (t.sourceUnits > 0) memcpy(c->pSourceName, t.source, static_cast<size_t>(t.sourceUnits) * 2);
  // A connection text may carry a password: hidden before the text can
  // reach an entry or a trace line; what was hidden, and the password
  // operand, are hidden in the data source's diagnostics too, and wherever
  // else they stand in the connection text.
  c->pSecrets = new (std::nothrow) std::vector<std::u16string>();
  if (c->pSecrets == nullptr) {
    LkpReport(block, 0, LKP_RC_NO_CONTROL_BLOCK, "Init", nullptr);
    return LKP_RC_NO_CONTROL_BLOCK;
  }
  // A failed allocation inside the vector throws instead of returning null, so it is turned into
  // the same code as the allocations above.
  try {
    KvzpHidePasswords(c->pSourceName, c->pSecrets);
    if (t.passwordUnits > 0) c->pSecrets->emplace_back(t.password, static_cast<size_t>(t.passwordUnits));
    KvzpHideSecrets(c->pSourceName, *c->pSecrets);
  } catch (const std::bad_alloc&) {
    LkpReport(block, 0, LKP_RC_NO_CONTROL_BLOCK, "Init", nullptr);
    return LKP_RC_NO_CONTROL_BLOCK;
  }
  size_t n = 0;
  // Without a schema the table name stands alone, with no leading '.'.
  if (t.schemaUnits > 0) {
    memcpy(c->pTableName, t.schema, static_cast<size_t>(t.schemaUnits) * 2);
    n = static_cast<size_t>(t.schemaUnits);
    c->pTableName[n++] = u'.';
  }
  if (t.tableUnits > 0) memcpy(c->pTableName + n, t.table, static_cast<size_t>(t.tableUnits) * 2);
  // A built-in library writes the names into its statement: a name it
  // could not use there is refused now, by name.
  if (c->bUserLibrary) return 0;
  const KVZP_WCHAR* names[2] = {t.schema, t.table};
  int32_t units[2] = {t.schemaUnits, t.tableUnits};
  for (int i = 0; i < 2; ++i)
    if (units[i] > 0 && !KvzpLdsNameAllowed(names[i], units[i])) {
      std::u16string name(names[i], static_cast<size_t>(units[i]));
      KvzpTraceToken tok = LkpTextToken(KVZP_TOKID_COLNAME, name.c_str());
      LkpReport(block, 0, LKP_RC_NAME_NOT_ALLOWED, "Init", "Table name not usable in a statement", &tok, 1);
      return LKP_RC_NAME_NOT_ALLOWED;
    }
  return 0;
}

// A repeated operand replaces the earlier name, so the old one is freed first; bUserLibrary is
// reset and set again only for a name given as text.
int LibraryName(LookupControlBlock* c, BLKI* block, const OPRI* op) {
  free(c->pLibraryName);
  c->pLibraryName = nullptr;
  c->bUserLibrary = 0;
  const char* builtIn = nullptr;
  // An integer value selects a built-in library by its known file name; any other integer leaves
  // no name, and CheckOperands then refuses the missing name.
  if (op->valueKind == KVZP_OPVAL_INT) {
    if (op->iValue == KVZP_LDS_LIB_RDQLUW || op->iValue == KVZP_LDS_LIB_RDQXVK)
      builtIn = "KVZPLDSRDQLib.9.1.so";
    else if (op->iValue == KVZP_LDS_LIB_ORACLE)
      builtIn = "UJXLDSORALib.9.1.so";
    else
      return 0;  // no name: refused with 5910
  }
  if (builtIn != nullptr) {
    // A built-in data source is ours: loaded by full path from the suite's
    // own folder, never found through a search path.
    char dir[3073];
    int32_t len = 0;
    int rc = KVZPGetLibPath(dir, sizeof dir, &len);
    if (rc != 0) {
      LkpReport(block, 0, rc, "Init", "KVZPGetLibPath() failed.");
      return rc;
    }
    // A separator is added only when the folder text does not end in one. A 6-byte folder without
    // '/' and the 20-byte RDQ name need 6+1+20+1 = 28 bytes.
    const char* slash = len > 0 && dir[len - 1] == '/' ? "" : "/";
    size_t bytes = static_cast<size_t>(len) + strlen(slash) + strlen(builtIn) + 1;
    c->pLibraryName = static_cast<char*>(malloc(bytes));
    if (c->pLibraryName != nullptr) snprintf(c->pLibraryName, bytes, "%.*s%s%s", static_cast<int>(len), dir, slash, builtIn);
    if (c->pLibraryName == nullptr) {
      LkpReport(block, 0, LKP_RC_LIBNAME_MEMORY, "Init", nullptr);
      return LKP_RC_LIBNAME_MEMORY;
    }
    return 0;
  }
  // Set even when no usable text follows, so SourceNames skips its statement-name check for any
  // library given as text.
  c->bUserLibrary = 1;
  // The multibyte text wins when it holds more than a terminator; strndup stops at the first NUL
  // or after mbBytes bytes.
  if (op->pMC != nullptr && op->mbBytes > 1) {
    c->pLibraryName = strndup(op->pMC, static_cast<size_t>(op->mbBytes));
    if (c->pLibraryName == nullptr) {
      LkpReport(block, 0, LKP_RC_LIBNAME_MEMORY, "Init", nullptr);
      return LKP_RC_LIBNAME_MEMORY;
    }
    return 0;
  }
  // Otherwise the wide text is converted to UTF-8; empty wide text leaves no name.
  int32_t units = WideUnits(op->pWC, op->wcBytes);
  if (units < 1) return 0;
  c->pLibraryName = ToUtf8(op->pWC, units);
  if (c->pLibraryName == nullptr) {
    KvzpTraceToken t = LkpTextToken(KVZP_TOKID_LIB_NAME, op->pWC);
    LkpReport(block, 0, LKP_RC_LIBNAME_CONVERT, "Init", nullptr, &t, 1);
    return LKP_RC_LIBNAME_CONVERT;
  }
  return 0;
}

int CacheDirectory(LookupControlBlock* c, BLKI* block, const OPRI* op) {
  // As in LibraryName, the multibyte text is preferred; the wide text is measured only when there
  // is none, and an empty operand keeps any earlier directory.
  const char* mb = op->pMC != nullptr && op->mbBytes > 1 ? op->pMC : nullptr;
  int32_t units = mb == nullptr ? WideUnits(op->pWC, op->wcBytes) : 0;
  if (mb == nullptr && units < 1) return 0;
  free(c->pCachePath);
  // Room for the UTF-8 form, the separator and the file name.
  size_t dirBytes = mb != nullptr ? strnlen(mb, static_cast<size_t>(op->mbBytes)) : static_cast<size_t>(units) * 3;
  // The buffer holds the directory plus kCacheNameRoom, so CachePath can append a separator and
  // the file name in place.
  c->iCachePathBytes = static_cast<int32_t>(dirBytes + kCacheNameRoom);
  c->pCachePath = static_cast<char*>(calloc(1, static_cast<size_t>(c->iCachePathBytes)));
  if (c->pCachePath == nullptr) {
    LkpReport(block, 0, LKP_RC_PATH_MEMORY, "Init", nullptr);
    return LKP_RC_PATH_MEMORY;
  }
  if (mb != nullptr) {
    memcpy(c->pCachePath, mb, dirBytes);
    return 0;
  }
  int32_t length = units * 2, written = 0;
  // The limit leaves only the directory's own room: 4 wide units give a 50-byte buffer and a
  // conversion limit of 13 bytes, 12 for text and one for its terminator.
  if (KVZPCnvWVarcharSzToVarcharSz(op->pWC, &length, c->pCachePath, c->iCachePathBytes - (kCacheNameRoom - 1), &written,
                                   nullptr) != 0) {
    KvzpTraceToken t = LkpTextToken(KVZP_TOKID_PATH, op->pWC);
    LkpReport(block, 0, LKP_RC_PATH_CONVERT, "Init", nullptr, &t, 1);
    return LKP_RC_PATH_CONVERT;
  }
  return 0;
}

// A seed and an HMAC key kind share one slot, so either operand given after one of them, including
// itself, is refused.
int SeedKind(LookupControlBlock* c, BLKI* block, uint8_t kind) {
  if (c->cSeedKind != 0) {
    LkpReport(block, 0, LKP_RC_SEED_TWICE, "Init", nullptr);
    return LKP_RC_SEED_TWICE;
  }
  c->cSeedKind = kind;
  return 0;
}

int ReadOperands(LookupControlBlock* c, BLKI* block, SVCI* svc, InitTexts* texts) {
  int rc = 0;
  // The walk stops at the first operand whose handling fails, and that code is returned. Most
  // operands that appear more than once keep the later value.
  KvzpWalkChain(svc->pOperands, svc->operandCount, [&](OPRI* op, long) {
    switch (op->operandId) {
      case KVZP_OPR_SRC_DATE_FORMAT:
        if (WideUnits(op->pWC, op->wcBytes) > 0) {
          c->pTimestampFormat = op->pWC;
          c->iTimestampFormatChars = WideUnits(op->pWC, op->wcBytes);
        }
        break;
      case KVZP_OPR_HASH_ALGO: c->iHashAlgorithm = static_cast<uint32_t>(op->iValue); break;
      case KVZP_OPR_HASH_HMAC: rc = SeedKind(c, block, 16); break;
      case KVZP_OPR_LDS_LIBRARY: rc = LibraryName(c, block, op); break;
      case KVZP_OPR_LKP_REPLACE:
        texts->replace = op->pWC;
        texts->replaceBytes = op->wcBytes;
        break;
      case KVZP_OPR_LKP_TRIM: {
        int32_t units = WideUnits(op->pWC, op->wcBytes);
        if (units < 1) break;
        // Unlike the other texts, trim characters are copied, because the copy is kept in the
        // control block, upper-cased in place by InitSteps and freed by LkpRelease.
        free(c->pTrimChars);
        c->pTrimChars = static_cast<KVZP_WCHAR*>(calloc(static_cast<size_t>(units) + 1, sizeof(KVZP_WCHAR)));
        if (c->pTrimChars == nullptr) {
          LkpReport(block, 0, LKP_RC_TRIM_MEMORY, "Init", nullptr);
          rc = LKP_RC_TRIM_MEMORY;
          break;
        }
        memcpy(c->pTrimChars, op->pWC, static_cast<size_t>(units) * 2);
        break;
      }
      case KVZP_OPR_LKP_SEED:
        rc = SeedKind(c, block, 1);
        c->iSeed = op->iValue;
        break;
      case KVZP_OPR_LKP_LIMIT: c->iRandomLimit = op->iValue; break;
      case KVZP_OPR_LKP_FLAGS: c->iFlags = op->iValue; break;
      case KVZP_OPR_LKP_HASHFLD:
        c->pHashFieldNameW = op->pWC;
        c->iHashFieldNameWBytes = op->pWC != nullptr ? op->wcBytes : 0;
        c->pHashFieldNameM = op->pMC;
        c->iHashFieldNameMBytes = op->pMC != nullptr ? op->mbBytes : 0;
        break;
      case KVZP_OPR_LKP_CACHE_TEMP_PATH: rc = CacheDirectory(c, block, op); break;
      case KVZP_OPR_LKP_CACHESIZE: c->iCacheSizeKB = op->iValue; break;
      case KVZP_OPR_LKP_PRESERVE_NULL:
      case KVZP_OPR_LKP_PRESERVE_SPACES:
      case KVZP_OPR_LKP_PRESERVE_ZEROLENGTH: {
        // Index 0, 1 and 2 give the null, spaces and zero-length lists; LkpBuildColumns sets
        // preserve flag bit k from list k.
        int i = op->operandId == KVZP_OPR_LKP_PRESERVE_NULL ? 0 : op->operandId == KVZP_OPR_LKP_PRESERVE_SPACES ? 1 : 2;
        texts->preserve[i] = op->pWC;
        texts->preserveBytes[i] = op->wcBytes;
        break;
      }
      case KVZP_OPR_LKP_NOTFOUND_PRESERVE: c->bNotFoundPreserve = 1; break;
      case KVZP_OPR_LKP_SINGLECOL_NULL: c->iHashSingleNull = op->iValue; break;
      case KVZP_OPR_LKP_SINGLECOL_SPACES: c->iHashSingleSpaces = op->iValue; break;
      case KVZP_OPR_LKP_SINGLECOL_ZEROLEN: c->iHashSingleEmpty = op->iValue; break;
      case KVZP_OPR_LKP_MULTICOL_NULL: c->iHashMultiNull = op->iValue; break;
      case KVZP_OPR_LKP_MULTICOL_SPACES: c->iHashMultiSpaces = op->iValue; break;
      case KVZP_OPR_LKP_MULTICOL_ZEROLEN: c->iHashMultiEmpty = op->iValue; break;
      case KVZP_OPR_LKP_MULTICOL_MIXED: c->iHashMultiMixed = op->iValue; break;
      case KVZP_OPR_LDS_TABLE:
      case KVZP_OPR_LDS_SCHEMA:
      case KVZP_OPR_LDS_CONNECTION_STRING: {
        // The three operands share one path: slot and count are picked by the same operand id, so
        // each text stays paired with its own unit count.
        const KVZP_WCHAR** slot = op->operandId == KVZP_OPR_LDS_TABLE    ? &texts->table
                                  : op->operandId == KVZP_OPR_LDS_SCHEMA ? &texts->schema
                                                                         : &texts->source;
        int32_t* units = op->operandId == KVZP_OPR_LDS_TABLE    ? &texts->tableUnits
                         : op->operandId == KVZP_OPR_LDS_SCHEMA ? &texts->schemaUnits
                                                                : &texts->sourceUnits;
        *slot = op->pWC;
        *units = WideUnits(op->pWC, op->wcBytes);
        break;
      }
      case KVZP_OPR_LDS_PASSWORD:
        texts->password = op->pWC;
        texts->passwordUnits = WideUnits(op->pWC, op->wcBytes);
        break;
      case KVZP_OPR_LKP_USER_DATA:
        c->bUserData = 1;
        c->pUserData = op->pOpaque;
        break;
      default: break;
    }
    // Returning false ends the walk.
    return rc == 0;
  });
  return rc;
}

int CheckOperands(LookupControlBlock* c, BLKI* block, const InitTexts& texts) {
  int code = 0;
  // Only the first failing check is reported and returned. The hash field check applies to hash
  // lookups outside the random method, and is satisfied by a wide or a multibyte name.
  if ((c->iFlags & KVZP_FLAG_LOOKUP_HASH) != 0 && c->cSeedKind == 16 && c->iHashAlgorithm != KVZP_HASH_ALGO_SHA256)
    code = LKP_RC_HMAC_NEEDS_SHA256;
  else if (c->pLibraryName == nullptr || c->pLibraryName[0] == 0)
    code = LKP_RC_NO_LIBNAME;
  else if (block->method == KVZP_METHOD_RANDOM && (c->iFlags & 0x3F) != 0)
    code = LKP_RC_RANDOM_OPTIONS;
  else if (block->method != KVZP_METHOD_RANDOM && (block->source.columnIndex < 0 || block->source.pField == nullptr))
    code = LKP_RC_NO_SEARCH;
  else if (texts.replace == nullptr || WideUnits(texts.replace, texts.replaceBytes) < 1)
    code = LKP_RC_NO_REPLACE;
  else if (block->method != KVZP_METHOD_RANDOM && (c->iFlags & KVZP_FLAG_LOOKUP_HASH) != 0 &&
           WideUnits(c->pHashFieldNameW, c->iHashFieldNameWBytes) < 1 &&
           (c->pHashFieldNameM == nullptr || c->iHashFieldNameMBytes < 1 || c->pHashFieldNameM[0] == 0))
    code = LKP_RC_NO_HASH_FIELD;
  if (code != 0) LkpReport(block, 0, code, "Init", nullptr);
  return code;
}

// Directory, separator and "KVZP.P%08X.T%08X.XXXXXX.lkp". A spill file is
// made in the directory without a name; where the file system needs one,
// the six X become a random part (so that no name can be taken before it)
// and the name is removed at once.
int CachePath(LookupControlBlock* c, BLKI* block) {
  // Without a directory operand the KVZPCACHEL environment value is used, and without that the
  // system temporary path.
  if (c->pCachePath == nullptr) {
    const char* env = getenv("KVZPCACHEL");
    char temp[kTempPathBytes] = {};
    if (env == nullptr) {
      // This failure returns its code without an error entry or a trace line.
      if (KVZPGetTempPath(kTempPathBytes, temp) != 0) return LKP_RC_TEMP_PATH;
      env = temp;
    }
    c->iCachePathBytes = static_cast<int32_t>(strlen(env) + kCacheNameRoom);
    c->pCachePath = static_cast<char*>(calloc(1, static_cast<size_t>(c->iCachePathBytes)));
    if (c->pCachePath == nullptr) {
      LkpReport(block, 0, LKP_RC_PATH_MEMORY, "Init", nullptr);
      return LKP_RC_PATH_MEMORY;
    }
    memcpy(c->pCachePath, env, strlen(env));
  }
  size_t n = strlen(c->pCachePath);
  // The separator is written only when the directory does not already end in '/'; the room added
  // by kCacheNameRoom covers it.
  if (n == 0 || c->pCachePath[n - 1] != '/') c->pCachePath[n++] = '/';
  // Process id 0x1A2B and handle 5 give "KVZP.P00001A2B.T00000005.XXXXXX.lkp" after the separator.
  snprintf(c->pCachePath + n, static_cast<size_t>(c->iCachePathBytes) - n, "KVZP.P%08X.T%08X.XXXXXX.lkp",
           static_cast<unsigned>(getpid()), static_cast<unsigned>(block->handle));
  return 0;
}

int RowCache(LookupControlBlock* c, BLKI* block) {
  // A size of 0 takes 8 blocks. The product is formed in 64 bits, so a large size in KB cannot
  // overflow before it is range-checked.
  int64_t blocks = c->iCacheSizeKB == 0 ? 8 : static_cast<int64_t>(c->iCacheSizeKB) * 1024 / kLkpBlockBytes;
  int rc = 0;
  // A nonzero size smaller than one block gives 0 blocks and is refused here, as is a size beyond
  // kMaxCacheBlocks.
  if (blocks < 1 || blocks > kMaxCacheBlocks) {
    int32_t size = c->iCacheSizeKB;
    KvzpTraceToken t{&size, KVZP_DT_INTEGER, KVZP_TOKID_BUFFER_SIZE, 0};
    LkpReport(block, 0, LKP_RC_CACHE_SIZE, "Init", "The cache size gives no 4 KB cache block, or more than 32767", &t,
              1);
    return LKP_RC_CACHE_SIZE;
  }
  rc = LkpCacheCreate(c, &c->pRowCache, static_cast<int32_t>(blocks), true);
  if (rc != 0) {
    int32_t rowBytes = 0;
    // For the report, each replacement column's buffer bytes plus 2 are summed into the row length
    // the cache could not hold.
    for (const LFLI* f = c->pReplaceFields; f != nullptr; f = f->pNext) rowBytes += f->iBufferBytes + 2;
    KvzpTraceToken t{&rowBytes, KVZP_DT_INTEGER, KVZP_TOKID_BUFFER_SIZE, 0};
    // Only a row that is too long gets the length token; a key-buffer failure gets its own text,
    // and other codes are reported with none.
    bool row = rc == LKP_RC_ROW_TOO_LONG;
    const char* text = rc == LKP_RC_KEY_BUFFER_MEMORY ? "Error initializing cache key"
                       : row                         ? "A lookup row is longer than the largest cache block (1 MB)"
                                                     : nullptr;
    LkpReport(block, 0, rc, "Init", text, row ? &t : nullptr, row ? 1 : 0);
  }
  return rc;
}

int RandomCache(LookupControlBlock* c, BLKI* block) {
  // The random method always gets an 8-block cache, whatever the cache size operand says, before
  // the random lookup itself is set up.
  int rc = LkpCacheCreate(c, &c->pRandomCache, 8, false);
  if (rc != 0) {
    LkpReport(block, 0, rc, "Init", nullptr);
    return rc;
  }
  rc = KVZPRandomLookupInit(c, block);
  if (rc != 0) LkpReport(block, 0, rc, "Init", "Error initializing Random Lookup");
  return rc;
}

int HashModule(LookupControlBlock* c, BLKI* block) {
  c->pHashLibrary = static_cast<HashLibraryFunctions*>(calloc(1, sizeof(HashLibraryFunctions)));
  if (c->pHashLibrary == nullptr) {
    LkpReport(block, 0, LKP_RC_HASHLIB_MEMORY, "Init", nullptr);
    return LKP_RC_HASHLIB_MEMORY;
  }
  // A load failure returns without a report here. bHashLoaded and bHashOpen are set only after
  // their steps succeed, so LkpRelease undoes only what was done.
  int rc = KVZPLoadHashLibrary(block, c->pHashLibrary);
  if (rc != 0) return rc;
  c->bHashLoaded = 1;
  int32_t handle = 0;
  // The HMAC seed kind (16) is passed to the hash init as 1, and every other kind as 0.
  rc = KVZPHashInit(c->pHashLibrary, static_cast<int32_t>(c->iHashAlgorithm), static_cast<uint32_t>(c->iSeed),
                    c->cSeedKind == 16 ? 1 : 0, &handle);
  if (rc != 0) {
    LkpReport(block, 0, rc, "Init", nullptr);
    return rc;
  }
  c->iHashHandle = static_cast<uint32_t>(handle);
  c->bHashOpen = 1;
  return 0;
}

int InitSteps(LookupControlBlock* c, BLKI* block, SVCI* svc) {
  InitTexts texts;
  // Operands are read first, so the names, checks and cache path see every operand whatever its
  // place in the chain; the first failure stops the remaining steps.
  int rc = ReadOperands(c, block, svc, &texts);
  if (rc == 0) rc = SourceNames(c, block, texts);
  if (rc == 0) rc = CheckOperands(c, block, texts);
  if (rc == 0) rc = CachePath(c, block);
  if (rc != 0) return rc;
  // 35 is the unit count of kDefaultTimestampFormat.
  if (c->pTimestampFormat == nullptr) {
    c->pTimestampFormat = kDefaultTimestampFormat;
    c->iTimestampFormatChars = 35;
  }
  // For the mask method, plain lookup is the default when neither lookup flag is set, and caching
  // is the default when neither cache flag is set.
  if (block->method == KVZP_METHOD_MASK) {
    if ((c->iFlags & (KVZP_FLAG_LOOKUP_HASH | KVZP_FLAG_LOOKUP)) == 0) c->iFlags |= KVZP_FLAG_LOOKUP;
    if ((c->iFlags & (KVZP_FLAG_LOOKUP_CACHE | KVZP_FLAG_LOOKUP_NOCACHE)) == 0) c->iFlags |= KVZP_FLAG_LOOKUP_CACHE;
  }
  // Upper-cased as the search values are, so that they match.
  if ((c->iFlags & KVZP_FLAG_LOOKUP_SRC_UPR) != 0) KvzpPrvUpperCaseStripSet(c->pTrimChars);
  // The columns are built after the flags and trim characters are final, and before the data
  // source is bound and the caches are made; RowCache's report reads the replacement columns.
  rc = LkpBuildColumns(c, block, svc, texts.replace, texts.replaceBytes, texts.preserve, texts.preserveBytes);
  if (rc == 0) rc = LkpBindDataSource(c, block, svc);
  if (rc == 0 && block->method == KVZP_METHOD_RANDOM) rc = RandomCache(c, block);
  if (rc == 0 && (c->iFlags & KVZP_FLAG_LOOKUP_CACHE) != 0) rc = RowCache(c, block);
  if (rc == 0 && (c->iFlags & KVZP_FLAG_LOOKUP_HASH) != 0 && c->iHashAlgorithm == KVZP_HASH_ALGO_SHA256)
    rc = HashModule(c, block);
  return rc;
}

}  // namespace

namespace {
// The catalogue's text of a data source's code, with the tokens of the
// library's entry of that code (a value of the data shown as "<value>"),
// for a failure that the database client gave no diagnostic for.
std::u16string CodeText(int32_t code, const ECBD* entry) {
  // An unknown code gives a fixed text instead of a catalogue message.
  const KVZP_CATALOGUE_RECORD* record = KVZPCatalogueFind(code);
  if (record == nullptr) return u"no diagnostic from the database client";
  static const char16_t kHidden[] = u"<value>";
  std::vector<std::pair<int16_t, KVZP_WCHAR*>> kept;
  ECBD* tokens = const_cast<ECBD*>(entry);
  // Tokens that carry data values are swapped for "<value>" while the message is filled, so no
  // value from the data reaches the diagnostic; their pointers are kept in order to restore them.
  for (int16_t t = 0; tokens != nullptr && t < tokens->tokenCount; ++t) {
    if (!KvzpTokenCarriesValue(tokens->tokens[t].tokenId)) continue;
    kept.emplace_back(t, tokens->tokens[t].pText);
    tokens->tokens[t].pText = const_cast<KVZP_WCHAR*>(kHidden);
  }
  ECBD bare;
  memset(&bare, 0, sizeof bare);
  bare.returnCode = code;
  // One unit more than the byte size given to the text part, so the zero-filled last unit always
  // ends the string.
  std::vector<KVZP_WCHAR> buffer(KVZP_CATALOGUE_MAX_TEXT + 1, 0);
  KvzpTextPart text(buffer.data(), static_cast<int32_t>(KVZP_CATALOGUE_MAX_TEXT * sizeof(KVZP_WCHAR)));
  KvzpFillMessageTokens(&text, record->text, tokens != nullptr ? tokens : &bare);
  // The entry's tokens are put back as they were before the text is returned.
  for (const auto& k : kept) tokens->tokens[k.first].pText = k.second;
  return std::u16string(reinterpret_cast<const char16_t*>(buffer.data()));
}
}  // namespace

void LkpReport(BLKI* block, int32_t row, int32_t code, const char* function, const char* text,
               const KvzpTraceToken* tokens, int16_t count, bool entry, int16_t type) {
  // An entry and its tokens are added only when asked for and when the entry is created; the trace
  // line is always written.
  if (entry && AddErrorEntry(block, row, code, count) == 0)
    for (int16_t i = 0; i < count; ++i)
      AddErrorToken(block, tokens[i].value, tokens[i].dataType, tokens[i].tokenId, tokens[i].length);
  KvzpPrvTrace(block, row, type, code, kLkpComponent, function, text, tokens, count);
}

LkpErrorMark LkpMarkErrors(BLKI* block) {
  // Records the current last entry; LkpReportLds then looks only at entries added after this mark,
  // or at all entries when there were none.
  return LkpErrorMark{block != nullptr && block->pErrors != nullptr ? block->pErrors->pLast : nullptr};
}

void LkpReportLds(const LookupControlBlock* c, BLKI* block, int32_t row, int32_t code, const char* function,
                  const char* text, const LkpErrorMark& mark, bool entry) {
  if (block == nullptr) return;
  const ECBD* same = nullptr;
  const KVZP_WCHAR *state = nullptr, *message = nullptr, *oracle = nullptr;
  const ErrorMessageBlock* list = block->pErrors;
  for (const ECBD* e = mark.last != nullptr ? mark.last->pNext : (list != nullptr ? list->pFirst : nullptr);
       e != nullptr; e = e->pNext) {
    // The last new entry with the same code is kept; it lets the code's own entry be skipped and
    // gives CodeText its tokens.
    if (e->returnCode == code) same = e;
    for (int16_t i = 0; i < e->tokenCount; ++i) {
      const ECBD_TOKEN& t = e->tokens[i];
      if (t.pText == nullptr) continue;
      // Only the first SQLSTATE, SQL message and error message tokens among the new entries are
      // kept.
      if (t.tokenId == KVZP_TOKID_SQLSTATE && state == nullptr) state = t.pText;
      if (t.tokenId == KVZP_TOKID_SQLMESSAGE && message == nullptr) message = t.pText;
      if (t.tokenId == KVZP_TOKID_ERRMSG && oracle == nullptr) oracle = t.pText;
    }
  }
  // The diagnostic is "SQLSTATE <state>" plus the message when a state is present, else the error
  // message token, else the catalogue text for the code.
  std::u16string diagnostic;
  if (state != nullptr) {
    diagnostic = std::u16string(u"SQLSTATE ") + state;
    if (message != nullptr) diagnostic += std::u16string(u" ") + message;
  } else if (oracle != nullptr) {
    diagnostic = oracle;
  } else {
    diagnostic = CodeText(code, same);
  }
  // A database client may repeat the connection text or the password.
  if (c->pSecrets != nullptr) {
    // Secrets are hidden both in the built diagnostic and, in place, in every entry added since
    // the mark.
    KvzpHideSecrets(&diagnostic[0], *c->pSecrets);
    for (const ECBD* e = mark.last != nullptr ? mark.last->pNext : (list != nullptr ? list->pFirst : nullptr);
         e != nullptr; e = e->pNext)
      for (int16_t i = 0; i < e->tokenCount; ++i)
        if (e->tokens[i].pText != nullptr) KvzpHideSecrets(e->tokens[i].pText, *c->pSecrets);
  }
  int32_t number = code;
  KvzpTraceToken tokens[4] = {LkpTextToken(KVZP_TOKID_PARMVALUE, c->pSourceName),
                              LkpTextToken(KVZP_TOKID_TABLENAME, c->pTableName),
                              {&number, KVZP_DT_INTEGER, KVZP_TOKID_ERR_CODE, 0},
                              LkpTextToken(KVZP_TOKID_ERRMSG, diagnostic.c_str())};
  // One entry names the data source, the table, the code and the diagnostic; the code's own entry
  // follows it.
  LkpReport(block, row, LKP_RC_LDS_CALL_FAILED, function, "Lookup data source call failed", tokens, 4);
  // The code's own entry, unless the library entered it already (once is enough).
  LkpReport(block, row, code, function, text, nullptr, 0, entry && same == nullptr);
}

// Safe to call on a partly built control block: it starts zero-filled, and each flag marks a step
// that was completed, so only those steps are undone.
void LkpRelease(LookupControlBlock* c, BLKI* traceBlock) {
  if (c == nullptr) return;
  free(c->pSourceName);
  free(c->pTableName);
  delete c->pSecrets;
  LkpCacheFree(c->pRandomCache, &c->pRandomFile);
  c->pRandomCache = nullptr;
  c->pRandomFile = nullptr;
  LkpCacheFree(c->pRowCache, nullptr);
  c->pRowCache = nullptr;
  FreeFieldList(c->pReplaceFields);
  FreeFieldList(c->pSearchFields);
  if (c->pReplaceRow != nullptr) FreeDataList(c->pReplaceRow->pFields);
  free(c->pReplaceRow);
  FreeDataList(c->pSearchData);
  free(c->pCachePath);
  free(c->pTrimChars);
  free(c->pWideBuffer);
  free(c->pHashString);
  // Unlike the list columns, the hash field's column owns its names, so they are freed with it.
  if (c->hashField.pColumn != nullptr) {
    free(c->hashField.pColumn->pWCName);
    free(c->hashField.pColumn->pMCName);
    free(c->hashField.pColumn->pConvertBlock);
  }
  free(c->hashField.pColumn);
  free(c->hashField.pField);
  free(c->hashField.pValue);
  free(c->pDateCodes);
  free(c->pTimeCodes);
  free(c->pUserFormatCodes);
  free(c->pTimestampCodes);
  FreeFieldListX(c->pSearchFieldsX);
  FreeFieldListX(c->pReplaceFieldsX);
  free(c->hashFieldX.pColumn);
  if (c->pBlockX != nullptr) FreeCtrlBlkX(c->pBlockX);
  // The disconnect comes before EnvTerm, and both before the library is unloaded, since the entry
  // points belong to that library.
  const LdsEntryPoints& lds = LkpLds(c);
  if (c->bConnected) lds.Disconnect(static_cast<int32_t>(c->iConnection));
  if (c->bEnvStarted) {
    int rc = lds.EnvTerm();
    if (rc != 0 && traceBlock != nullptr) {
      KvzpTraceToken t{c->pLibraryName, KVZP_DT_VARCHAR_SZ, KVZP_TOKID_LIB_NAME, 0};
      // Failures while releasing are traced only, with no error entry, and only when a trace block
      // is given.
      LkpReport(traceBlock, 0, rc, "Terminate", "LDS EnvTerm Failed", &t, 1, false);
    }
  }
  if (c->bLibraryLoaded) {
    int rc = KVZPUnloadLibrary(c->hLibrary);
    if (rc != 0 && traceBlock != nullptr) {
      KvzpTraceToken t{c->pLibraryName, KVZP_DT_VARCHAR_SZ, KVZP_TOKID_LIB_NAME, 0};
      LkpReport(traceBlock, 0, rc, "Terminate", "Failed to UnLoad LIbrary", &t, 1, false);
    }
  }
  free(c->pLibraryName);
  // The hash handle is closed before its library is unloaded.
  if (c->pHashLibrary != nullptr) {
    if (c->bHashOpen) KVZPHashTerm(c->pHashLibrary, static_cast<int32_t>(c->iHashHandle));
    if (c->bHashLoaded) KVZPUnloadHashLibrary(c->pHashLibrary->library);
  }
  free(c->pHashLibrary);
  free(c);
}

int LkpInit(BLKI* block, SVCI* svc) {
  if (block == nullptr || svc == nullptr) return LKP_RC_NO_CONTROL_BLOCK;
  // Zero-filling makes every pointer null and every flag clear, which LkpRelease depends on if a
  // later step fails.
  LookupControlBlock* c = static_cast<LookupControlBlock*>(calloc(1, sizeof(LookupControlBlock)));
  if (c == nullptr) {
    LkpReport(block, 0, LKP_RC_NO_CONTROL_BLOCK, "Init", nullptr);
    return LKP_RC_NO_CONTROL_BLOCK;
  }
  // Defaults for the hash values that stand in for null, spaces, empty and mixed columns; the hash
  // value operands replace them.
  c->iReplaceRows = 1;
  c->iHashSingleNull = -1;
  c->iHashSingleSpaces = -2;
  c->iHashSingleEmpty = -3;
  c->iHashMultiNull = -1;
  c->iHashMultiSpaces = -2;
  c->iHashMultiEmpty = -3;
  c->iHashMultiMixed = -4;
  int rc = InitSteps(c, block, svc);
  if (rc != 0) {
    // On failure everything built so far is freed and the block is left without a provider block.
    LkpRelease(c);
    return rc;
  }
  // Attached only after all steps succeed.
  block->pProviderBlock = c;
  return 0;
}
