// The lookup provider's state: the control block, its data fields, the row
// cache and the routines the provider's parts share.
#ifndef KVZP_LKP_INTERNAL_H
#define KVZP_LKP_INTERNAL_H

#include <string>
#include <vector>
#include <stdio.h>

#include <cstdint>

#include "kvzp_ctrlblk.h"
#include "kvzp_hashclient.h"
#include "kvzp_tokens.h"
#include "kvzp_lds.h"
#include "kvzp_os.h"
#include "kvzp_prventry.h"

// Lookup flags (operand 6679).
#define KVZP_FLAG_LOOKUP_CACHE 0x01
#define KVZP_FLAG_LOOKUP_NOCACHE 0x02
#define KVZP_FLAG_LOOKUP_SRC_UPR 0x04
#define KVZP_FLAG_LOOKUP_HASH 0x08
#define KVZP_FLAG_LOOKUP 0x10
#define KVZP_FLAG_LOOKUP_USE_MEM_CACHE_ONLY 0x20

// Library operand (6674) values of the built-in libraries.
#define KVZP_LDS_LIB_RDQLUW 6703
#define KVZP_LDS_LIB_RDQXVK 6704
#define KVZP_LDS_LIB_ORACLE 6705

// Codes of the provider.
enum {
  LKP_RC_NO_CONTROL_BLOCK = 5893,
  LKP_RC_SOURCE_NULL = 5889,
  LKP_RC_COLUMN_NULL = 5888,
  LKP_RC_FIELD_TYPE = 5890,
  LKP_RC_COLUMN_TYPE = 5891,
  LKP_RC_COLUMN_CONVERT_NULL = 5892,
  LKP_RC_FIELD_NOT_FOUND = 5897,
  LKP_RC_LFLI_MEMORY = 5898,
  LKP_RC_LDS_FIELD_MEMORY = 5899,
  LKP_RC_NO_SEARCH = 5901,
  LKP_RC_NO_REPLACE = 5902,
  LKP_RC_LIBNAME_MEMORY = 5907,
  LKP_RC_TRIM_MEMORY = 5908,
  LKP_RC_LIBNAME_CONVERT = 5909,
  LKP_RC_NO_LIBNAME = 5910,
  LKP_RC_BLOCK_NOT_FOUND = 5911,
  LKP_RC_BUFFER_MEMORY = 5912,
  LKP_RC_WIDE_BUFFER_MEMORY = 5918,
  LKP_RC_REPLACE_LIST = 5919,
  LKP_RC_CONVERT_MEMORY = 5920,
  LKP_RC_SEARCH_DATA_MEMORY = 5921,
  LKP_RC_REPLACE_DATA_MEMORY = 5922,
  LKP_RC_ROW_MEMORY = 5923,
  LKP_RC_HASH_STRING_MEMORY = 5929,
  LKP_RC_RANGE = 5932,
  LKP_RC_RANGE_FIELD_MEMORY = 5933,
  LKP_RC_SEQ_FIELD_MEMORY = 5934,
  LKP_RC_CLOSE_FETCH = 5935,
  LKP_RC_SEQ_BUFFER_MEMORY = 5936,
  LKP_RC_FORMAT_MEMORY = 5937,
  LKP_RC_STORAGE_SIZE = 5938,
  LKP_RC_KEY_NOT_FOUND = 5961,
  LKP_RC_CACHE_MEMORY = 5988,
  LKP_RC_CACHE_BLOCK_MEMORY = 5989,
  LKP_RC_CACHE_BUFFER_MEMORY = 5990,
  LKP_RC_PATH_MEMORY = 5991,
  LKP_RC_PATH_CONVERT = 5992,
  LKP_RC_CACHE_CREATE = 5993,
  LKP_RC_READ_BUFFER_MEMORY = 5994,
  LKP_RC_CACHE_WRITE = 5995,
  LKP_RC_RANDOM_OPTIONS = 5996,
  LKP_RC_KEY_BUFFER_MEMORY = 5998,
  LKP_RC_KEY_COPY_MEMORY = 5999,
  LKP_RC_KEY_NODE_MEMORY = 6000,
  LKP_RC_CACHE_READ = 6002,
  LKP_RC_KEY_TREE_MEMORY = 6003,
  LKP_RC_PRESERVE_NULL_LIST = 6004,
  LKP_RC_PRESERVE_BLANK_LIST = 6005,
  LKP_RC_PRESERVE_ZERO_LIST = 6006,
  LKP_RC_CACHE_WRITE_ID = 6009,
  LKP_RC_CACHE_SEEK = 6010,
  LKP_RC_CACHE_READ_ID = 6011,
  LKP_RC_TEMP_PATH = 6012,
  LKP_RC_SEQ_NAME_MEMORY = 6019,
  LKP_RC_RANGE_NAME_MEMORY = 6020,
  LKP_RC_NO_USER_ROW = 6021,
  LKP_RC_USER_BUFFER = 6022,
  LKP_RC_USER_COPY_MEMORY = 6023,
  LKP_RC_BLOCKX_MEMORY = 6024,
  LKP_RC_SEARCHX_MEMORY = 6026,
  LKP_RC_REPLACEX_MEMORY = 6027,
  LKP_RC_FLDX_MEMORY = 6028,
  LKP_RC_OPRX_MEMORY = 6029,
  LKP_RC_SEED_TWICE = 6031,
  LKP_RC_HASHLIB_MEMORY = 6032,
  LKP_RC_HMAC_NEEDS_SHA256 = 6033,
  // Codes without a catalogue record, as 6031 to 6033: the trace line
  // carries the reason.
  LKP_RC_CACHE_SIZE = 6034,   // a cache size that gives no block, or too many
  LKP_RC_ROW_TOO_LONG = 6035,  // a row longer than the largest cache block
  LKP_RC_LDS_CALL_FAILED = 6036,  // names the data source, the table and the diagnostic
  LKP_RC_NAME_NOT_ALLOWED = 6037,  // a table or column name unfit for a statement
  LKP_RC_NO_HASH_FIELD = 6038,     // a hash lookup without HASHFLD
  LKP_RC_SEARCH_REPLACED = 6039    // LKP: a column both searched and replaced
};

constexpr int32_t kLkpBlockBytes = 4096;
// A row longer than a block gets blocks of its own size, up to this.
constexpr int32_t kLkpMostRowBytes = 1 << 20;
// Most bytes one character takes in a column's multibyte encoding (UTF-8).
constexpr int32_t kLkpMostBytesPerChar = 4;
// Most UTF-16 units a field's length counts for the buffers it sizes.
constexpr int32_t kLkpMostFieldUnits = 32767;
// The UTF-8 code page by its number (code page 0 is UTF-8 too).
constexpr int32_t kLkpCodePageUtf8 = 1208;
constexpr const char* kLkpComponent = "LKP_SRVPRV";
// Chunks of the long values kept in memory, and the write buffer of those
// that spill.
constexpr uint32_t kLkpLongChunkBytes = 256 * 1024;
constexpr uint32_t kLkpLongPendingBytes = 64 * 1024;
// Bytes a cache slot gives a number field's value read as single-byte text:
// a sign, 40 digits, a point and an exponent, with the terminator.
constexpr int32_t kLkpNumberTextBytes = 48;
// The same for an integer field: a sign and 20 digits, or the 15-digit
// exponent form SQLite writes of a real, with the terminator.
constexpr int32_t kLkpIntegerTextBytes = 24;

struct LookupDataField {
  uint8_t bConvertField;
  uint8_t bConvertColumn;
  void* pData;
  int32_t iDataBytes;
  DP_FIELD_DATA_DEF* pCell;
  LookupDataField* pNext;
  // Search column: bytes of its value buffer the last key may have left
  // non-zero (the rest is zero), so that a row clears only those.
  int32_t iKeyBytesUsed;
  // Set at the start of each Service call from the field's type, which
  // does not change: how its cells are checked (LkpCellShape), the bytes
  // a fixed-size value needs, and whether the field takes numbers.
  uint8_t iCellShape;
  uint8_t bNumberField;
  uint8_t bExactKey;  // a key compared with a floating column as the number its text tells
  uint8_t bWidenKey;  // a FLOAT key into a DOUBLE column: the float's own value
  uint8_t bNarrowKey;  // a DOUBLE key into a FLOAT column
  uint8_t bFloatDigits;  // a FLOAT key the data source reads from its text as a number
  uint8_t bFloatingColumn;  // a replacement read as a double or a float
  uint8_t bPlainText;  // its value is converted from text, not a date or a number
  uint8_t bTextField;  // its field holds text, not a date or a number
  int32_t iFixedBytes;
};

struct ReplacementRow {
  int32_t iCount;
  LookupDataField* pFields;
  ReplacementRow* pNext;
};

struct CacheBlock {
  int32_t iBlockNumber;
  uint8_t* pData;
  CacheBlock* pNext;
};

// A node of the key tree, a red-black tree: block numbers never need the
// top bit, which holds the node's colour, so a node stays 32 bytes.
struct CacheKeyNode {
  uint8_t* pKey;
  uint32_t iBlock : 31;
  uint32_t bRed : 1;
  uint32_t iRow;
  CacheKeyNode* pLeft;
  CacheKeyNode* pRight;
};
static_assert(sizeof(void*) != 8 || sizeof(CacheKeyNode) == 32, "a key node is 32 bytes");

struct CacheKeyTree {
  int32_t iKeyBytes;
  int32_t iKeyCount;
  uint8_t* pKeyBuffer;
  CacheKeyNode* pRoot;
};

// Values longer than their slot, each a record of its own length (a 4-byte
// length and the bytes, padded to 4) at a position its row's slot keeps in
// units of 4. The first records stay in memory, as many bytes as the
// cache's memory blocks hold (all of them in the memory-only mode); the
// later ones go through a write buffer to an unnamed file of their own.
struct LongValueStore {
  uint64_t iEnd;          // position of the next record
  uint64_t iFileBase;     // position of the file's first byte; iEnd until the store spills
  uint8_t bSpilling;
  int32_t iWriteFailed;   // the code of a file write that failed: no record is written after it
  std::vector<uint8_t*> chunks;  // the memory part, kLkpLongChunkBytes a chunk (the last may be shorter)
  uint64_t iChunkBytes;   // bytes the chunks hold in all
  FILE* pFile;
  uint8_t* pPending;      // records not yet in the file, from iPendingPos
  uint64_t iPendingPos;
  uint32_t iPendingBytes;
};

struct LookupCache {
  uint8_t bSpilling;
  uint8_t bEndOfData;
  int32_t iBlocksNumbered;
  int32_t iMemoryBlocks;
  int32_t iRowsPerBlock;
  int32_t iRowBytes;
  int32_t iBlockBytes;
  int32_t iNextBlockNumber;
  int32_t iRowsInBlock;
  uint32_t iRowsStored;
  CacheBlock* pFirstBlock;
  CacheBlock** pMemoryIndex;  // the memory blocks by number: block n at [n - 1]
  int32_t iMemoryIndexSize;   // slots of pMemoryIndex
  char* pPath;  // its "XXXXXX" become the spill file's random part when it is made
  FILE* pFile;
  int32_t iWriteFailed;  // the code of a spill write that failed: no block is written after it
  CacheBlock* pCurrentBlock;
  uint8_t* pWritePos;
  CacheKeyTree* pKeyTree;
  CacheBlock spillBlock;
  CacheBlock readBlock;
  uint8_t bColumnSlots;  // a value's slot holds what its column declares (LkpColumnValueBytes)
  LongValueStore* pLongValues;  // values longer than their slot, whole (marker -3)
  // Each replacement field's slot bytes, in the order of the fields, kept
  // at creation so that a row's copy does not size them again.
  const LFLI** pSlotFields;
  int32_t* pSlotBytes;
  int32_t iSlotCount;
};

struct LdsEntryPoints {
  KVZPLDS_ENVINIT EnvInit;
  KVZPLDS_CONNECT Connect;
  KVZPLDS_DISCONNECT Disconnect;
  KVZPLDS_GETCOLINFO GetColInfo;
  KVZPLDS_GETDATA GetData;
  KVZPLDS_CLOSEFETCH CloseFetch;
  KVZPLDS_GETINFO GetInfo;
  KVZPLDS_ENVTERM EnvTerm;
};

struct LookupControlBlock {
  uint8_t bUserLibrary;
  uint8_t bNotFoundPreserve;
  uint8_t bUserData;
  int16_t iSearchCount;
  int16_t iReplaceCount;
  uint32_t iConnection;
  int32_t iWideBufferBytes;
  int32_t iHashStringBytes;
  int32_t iReplaceRows;
  int32_t iTimestampFormatChars;
  int32_t iDateCodeSlots, iTimeCodeSlots, iTimestampCodeSlots, iUserFormatCodeSlots;
  int32_t iCacheSizeKB;
  int32_t iCachePathBytes;
  int32_t iSeed;
  int32_t iHashRange;
  int32_t iFlags;
  int32_t iRandomLimit;
  uint8_t cSeedKind;
  uint32_t iHashAlgorithm;
  uint32_t iHashHandle;
  HashLibraryFunctions* pHashLibrary;
  int32_t iHashSingleNull, iHashSingleSpaces, iHashSingleEmpty;
  int32_t iHashMultiNull, iHashMultiSpaces, iHashMultiEmpty, iHashMultiMixed;
  int32_t iTimestampFormatKind;
  KVZP_LIBHANDLE hLibrary;
  char* pLibraryName;
  KVZP_WCHAR* pTrimChars;
  LFLI* pReplaceFields;
  LFLI* pSearchFields;
  LFLI hashField;
  LFLX* pReplaceFieldsX;
  LFLX* pSearchFieldsX;
  LFLX hashFieldX;
  LookupDataField* pSearchData;
  ReplacementRow* pReplaceRow;
  void* pUserData;
  KVZP_WCHAR* pWideBuffer;
  uint8_t* pHashString;
  const KVZP_WCHAR* pHashFieldNameW;
  int32_t iHashFieldNameWBytes;
  const char* pHashFieldNameM;
  int32_t iHashFieldNameMBytes;
  void* pDateCodes;
  void* pTimeCodes;
  void* pTimestampCodes;
  void* pUserFormatCodes;
  const KVZP_WCHAR* pTimestampFormat;
  LookupCache* pRandomCache;
  LookupCache* pRowCache;
  char* pCachePath;
  FILE* pRandomFile;
  LdsEntryPoints builtInLds;
  LdsEntryPoints userLds;
  BLKX* pBlockX;
  // The data source (connection string) and the table, as the error
  // entries of a failed data source call name them.
  KVZP_WCHAR* pSourceName;
  KVZP_WCHAR* pTableName;
  // The texts hidden in pSourceName and the password operand: hidden
  // wherever a data source's diagnostic repeats them.
  std::vector<std::u16string>* pSecrets;
  // What the binding reached, for the clean-up.
  uint8_t bLibraryLoaded, bEnvStarted, bConnected, bHashLoaded, bHashOpen;
};

// ---- Errors and trace (function "Init" unless given) ----

// Adds an error entry (unless entry is false) with the tokens and writes one
// trace line of the message type with the same tokens.
void LkpReport(BLKI* block, int32_t row, int32_t code, const char* function, const char* text,
               const KvzpTraceToken* tokens = nullptr, int16_t count = 0, bool entry = true, int16_t type = 1);
// The token of a terminated UTF-16 text.
inline KvzpTraceToken LkpTextToken(int32_t tokenId, const KVZP_WCHAR* text) {
  return KvzpTraceToken{text != nullptr ? text : u"", KVZP_DT_WVARCHAR_SZ, tokenId, 0};
}

// Where the error list stood before a data source call.
struct LkpErrorMark {
  ECBD* last;
};
LkpErrorMark LkpMarkErrors(BLKI* block);
// Enters a failed data source call: an entry 6036 that names the data
// source, the table, the code and the diagnostic the library left in the
// entries it added since the mark; then (unless entry is false) the code's
// own entry, with the tokens of the library's entry of the same code.
void LkpReportLds(const LookupControlBlock* c, BLKI* block, int32_t row, int32_t code, const char* function,
                  const char* text, const LkpErrorMark& mark, bool entry = true);

// The entry points of the bound library.
inline const LdsEntryPoints& LkpLds(const LookupControlBlock* c) {
  return c->bUserLibrary ? c->userLds : c->builtInLds;
}

// The entry points that take blocks, called through the types the library
// declares: the shipped ones the I forms, a user-written one the X forms.
inline int LdsConnect(const LookupControlBlock* c, BLKI* block, int32_t* handle, OPRI* operands, int16_t count) {
  return reinterpret_cast<KVZPLDS_CONNECT_I>(LkpLds(c).Connect)(block, handle, operands, count);
}
inline int LdsConnect(const LookupControlBlock* c, BLKX* block, int32_t* handle, OPRX* operands, int16_t count) {
  return reinterpret_cast<KVZPLDS_CONNECT_X>(LkpLds(c).Connect)(block, handle, operands, count);
}
inline int LdsGetColInfo(const LookupControlBlock* c, LFLI* fields, int16_t count, OPRI* operands, int16_t operandCount) {
  return reinterpret_cast<KVZPLDS_GETCOLINFO_I>(LkpLds(c).GetColInfo)(static_cast<int32_t>(c->iConnection), fields,
                                                                       count, operands, operandCount);
}
inline int LdsGetColInfo(const LookupControlBlock* c, LFLX* fields, int16_t count) {
  return reinterpret_cast<KVZPLDS_GETCOLINFO_X>(LkpLds(c).GetColInfo)(static_cast<int32_t>(c->iConnection), fields,
                                                                       count, nullptr, 0);
}
inline int LdsGetData(const LookupControlBlock* c, LFLI* search, LDRI* row, uint8_t continueFetch) {
  return reinterpret_cast<KVZPLDS_GETDATA_I>(LkpLds(c).GetData)(static_cast<int32_t>(c->iConnection), search, row,
                                                                 nullptr, 0, 1, continueFetch, nullptr);
}
inline int LdsGetData(const LookupControlBlock* c, LFLX* search, LDRX* row, uint8_t continueFetch) {
  return reinterpret_cast<KVZPLDS_GETDATA_X>(LkpLds(c).GetData)(static_cast<int32_t>(c->iConnection), search, row,
                                                                 nullptr, 0, 1, continueFetch, nullptr);
}

// ---- The entry points ----

int LkpInit(BLKI* block, SVCI* svc);
int LkpService(uint16_t method, BLKI* block, DP_ROWSET_DEF* rows);
int LkpTerminate(BLKI* block);
int LkpGetInfo(BLKI* block, uint16_t request, void* buffer, int32_t* size);

// ---- Parts of Init ----

int LkpBuildColumns(LookupControlBlock* c, BLKI* block, SVCI* svc, const KVZP_WCHAR* replaceList,
                    int32_t replaceBytes, const KVZP_WCHAR* const preserve[3], const int32_t preserveBytes[3]);
int LkpBindDataSource(LookupControlBlock* c, BLKI* block, SVCI* svc);
// Releases everything hung on the block and the block itself; ends the data
// source and the hash module as far as they were started. With the block
// given, failures of the ends are traced (Terminate).
void LkpRelease(LookupControlBlock* c, BLKI* traceBlock = nullptr);
int KVZPRandomLookupInit(LookupControlBlock* c, BLKI* block);

// ---- The lookup methods (row index from 0) ----

int KVZPLookup(LookupControlBlock* c, BLKI* block, uint32_t rowIndex);
int KVZPHashLookup(LookupControlBlock* c, BLKI* block, uint32_t rowIndex);
int KVZPRandomLookup(LookupControlBlock* c, BLKI* block, uint32_t rowIndex);
// 0 (computed), 5960 (a fixed value taken) or a code.
int GetHashValue(LookupControlBlock* c, BLKI* block, int* value, uint32_t rowIndex);
int NativeHashValue(const uint8_t* bytes, int32_t count, int32_t seed, uint32_t range, int* result);

// ---- Numbers into number fields ----

// The integers, DOUBLE, FLOAT, DECIMAL_PKD and ORA_VARNUM.
bool LkpIsNumberField(int16_t type);
enum class LkpNumberFit { kNotANumber, kFits, kNotExact };
// Rewrites a number's UTF-16 text (room units) into the form the field's
// converter reads, when the field holds the number exactly (the floating
// types: its nearest value, as their converters round). kNotExact: a
// fraction, a sign or a size the field cannot hold; kNotANumber: the text
// is no number, left as it was.
LkpNumberFit LkpNumberIntoField(KVZP_WCHAR* text, int32_t room, const FLDI* field);
// The exact value of a DOUBLE or FLOAT column's value as text (false:
// another type, or no finite value): its digits, with an exponent when
// they are many, or a text no integer, packed or VARNUM field takes when
// they do not fit `room` (see KvzpLdsExactRealText).
bool LkpExactFloatingText(int16_t columnType, const void* value, int32_t bytes, KVZP_WCHAR* text, int32_t room);

// A key against a DOUBLE or FLOAT column (`value` its buffer of `bytes`):
// the number a terminated key's text tells, white space around it aside
// (the one reader of both data sources), written as the double or float
// that is exactly that number (kValue); kNone when no value of the
// column's type is, or the text is no number (the key equals no row's
// value); kText when the column is not floating or its buffer is short.
enum class LkpFloatingKey { kText, kNone, kValue };
LkpFloatingKey LkpFloatingKeyValue(const KVZP_WCHAR* key, int32_t room, int16_t columnType, void* value,
                                   int32_t bytes);

// A positive sequence number of at most 31 bits read as the text of a text
// column of the type (its padding blanks ignored); false for anything else.
bool LkpSequenceText(int16_t type, const void* value, int32_t bytes, int64_t* number);

// ---- The row cache ----

// Each value gets a slot of what its column declares; a longer value
// (SQLite does not enforce it) is kept whole beside the blocks.
int LkpCacheCreate(LookupControlBlock* c, LookupCache** out, int32_t memoryBlocks, bool withKey);
// Bytes of a replacement value buffer its column alone needs (a text column
// its declared characters, whatever its field takes), at most iBufferBytes.
int32_t LkpColumnValueBytes(const LFLI* f);
// The bytes a value of f takes in a row of the cache.
inline int32_t LkpSlotBytes(const LookupCache* cache, const LFLI* f) {
  const int32_t n = cache->bColumnSlots ? LkpColumnValueBytes(f) : f->iBufferBytes;
  return n > 0 ? n : 0;
}
int WriteToCache(LDRI* row, LookupCache* cache, uint8_t memoryOnly);
int CacheInitKey(const LFLI* first, CacheKeyTree* tree);
int CacheAddKey(const LFLI* first, CacheKeyTree* tree, int32_t block, int32_t row);
int CacheFindKey(const LFLI* first, CacheKeyTree* tree, int* block, int* row);
int CacheGetMemBlock(LookupCache* cache, int32_t number, CacheBlock** out);
// The memory block of a number, nullptr when no memory block has it.
CacheBlock* CacheMemoryBlock(const LookupCache* cache, int32_t number);
int CacheCopyRow(LookupCache* cache, CacheBlock* block, int32_t blockNumber, int32_t row, LDRI* descriptor);
void FreeKeyTree(CacheKeyNode* node);
// Nodes on the longest path from the root (0 for an empty tree).
int32_t CacheKeyTreeHeight(const CacheKeyNode* node);
// Frees the blocks, the long values and the key tree; closes the spill files
// (they have no name to remove).
void LkpCacheFree(LookupCache* cache, FILE** alsoOpen);
// A new spill file for this process alone, open for reading and writing
// and without a name: made unnamed in the directory of `path` where the
// file system takes it (unless `unnamedFirst` is false), else made at
// `path` (its "XXXXXX.lkp" end taking a random part) and its name removed
// at once. nullptr when it cannot be made, or when a file made by its name
// still has a name after the name was removed (it was renamed or linked in
// that moment: names it then has in the same directory are removed too);
// `path` is left as it came.
FILE* LkpCreateSpillFile(char* path, bool unnamedFirst = true);
// Called, when set, between the making of a spill file by its name and the
// removal of the name (tests only).
extern void (*g_lkpSpillNamedHook)(const char* path);

#endif
