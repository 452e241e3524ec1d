// The HASH provider's control block, its messages and the steps that Init
// and Service share.
#ifndef KVZP_HASH_INTERNAL_H
#define KVZP_HASH_INTERNAL_H

#include <stdint.h>

#include <initializer_list>

#include "kvzp_ctrlblk.h"
#include "kvzp_dataconv.h"
#include "kvzp_export.h"
#include "kvzp_hashclient.h"
#include "kvzp_prventry.h"
#include "kvzp_prvtext.h"

#ifndef KVZP_HASH_FLAG_UPPER
#define KVZP_HASH_FLAG_UPPER 1
#endif

enum {
  HASH_RC_NO_CONVERT_BLOCK = 26,
  HASH_RC_NO_WIDTH = 49,
  HASH_RC_TRUNCATED = 1609,
  HASH_RC_BLOCK_MEMORY = 6400,
  HASH_RC_TRIM_MEMORY = 6402,
  HASH_RC_SOURCE_MEMORY = 6405,
  HASH_RC_NULL_FIELD = 6406,
  HASH_RC_BAD_DATATYPE = 6407,
  HASH_RC_DEST_NOT_FOUND = 6408,
  HASH_RC_DEST_MEMORY = 6409,
  HASH_RC_SEED_NOT_FOUND = 6410,
  HASH_RC_SEED_MEMORY = 6411,
  HASH_RC_MULTIPLE_SEEDS = 6412,
  HASH_RC_DEST_DATATYPE = 6413,
  HASH_RC_NO_DEST = 6416,
  HASH_RC_NO_SEED_FIELD = 6417,
  HASH_RC_NO_SEED_ENVVAR = 6418,
  HASH_RC_NO_CONTROL_BLOCK = 6419,
  HASH_RC_ENVVAR_NAME = 6420,
  HASH_RC_ENVVAR_UNSET = 6421,
  HASH_RC_ENVVAR_VALUE = 6422,
  HASH_RC_BUFFER_MEMORY = 6424,
  HASH_RC_BAD_ROWSET = 6426,
  HASH_RC_FEW_CELLS = 6427,
  HASH_RC_BAD_METHOD = 6428,
  HASH_RC_NO_SOURCE_CELL = 6429,
  HASH_RC_SOURCE_CONVERSION = 6430,
  HASH_RC_SEED_CONVERSION = 6431,
  HASH_RC_NO_SEED_CELL = 6432,
  HASH_RC_NO_DEST_CELL = 6433,
  HASH_RC_JOIN_MEMORY = 6434,
  HASH_RC_JOIN = 6435,
  HASH_RC_TRIM = 6436,
  HASH_RC_NOTHING_TO_HASH = 6437,
  HASH_RC_ALL_SPACES = 6438,
  HASH_RC_NULL_SOURCE_BUFFER = 6439,
  HASH_RC_NULL_DEST_BUFFER = 6440,
  HASH_RC_HASH_TO_TEXT = 6441,
  HASH_RC_TEXT_TO_DEST = 6442,
  HASH_RC_NO_DEFAULT_MAXIMUM = 6443,
  HASH_RC_FORMAT_MEMORY = 6445,
  HASH_RC_MAXIMUM_TOO_LARGE = 6447,
  HASH_RC_TWO_ALGORITHMS = 6450,
  HASH_RC_SEED_WITH_MODULE = 6451,
  HASH_RC_BINDING_MEMORY = 6452,
  HASH_RC_HMAC_WITHOUT_MODULE = 6453
};

// Seed kinds.
enum : uint8_t {
  HASH_SEED_NONE = 0,
  HASH_SEED_LITERAL = 1,
  HASH_SEED_ENVVAR = 2,
  HASH_SEED_RANDOM = 4,
  HASH_SEED_COLUMN = 8,
  HASH_SEED_HMAC = 16
};

// Indexes of the fixed values.
enum {
  HASH_FIXED_SINGLE_NULL,
  HASH_FIXED_SINGLE_BLANK,
  HASH_FIXED_SINGLE_EMPTY,
  HASH_FIXED_ALL_NULL,
  HASH_FIXED_ALL_BLANK,
  HASH_FIXED_ALL_EMPTY,
  HASH_FIXED_MIXED,
  HASH_FIXED_COUNT
};

#define HASH_DATE_FORMAT_UNITS 102 /* 100 characters, terminator, spare */
#define HASH_SEPARATOR_MAX_BYTES 4

struct HashSource {
  int32_t bufferBytes;   // capacity handed to the conversions (the whole buffer)
  uint32_t length;       // characters of the current text
  KVZP_WCHAR* text;      // bufferBytes bytes, terminated
  SRCI* column;          // the control block's source list element
  KvzpPrvCellCheck check;  // of the column's cells, made for each call
  HashSource* next;
};

struct HashColumn {
  int16_t index;  // 0-based position among the block's fields
  FLDI* field;
};

struct HashControlBlock {
  uint32_t dateFormatKind;
  int16_t sourceCount;
  uint8_t seedKind;
  uint16_t separator;
  uint32_t joinSize;
  uint32_t flags;
  uint32_t seed;
  uint32_t algorithm;
  int32_t fixedValues[HASH_FIXED_COUNT];
  int32_t dateCodesRoom;
  int32_t timeCodesRoom;
  int32_t timestampCodesRoom;
  int32_t sourceDateCodesRoom;
  KVZP_WCHAR* trim;
  HashSource* sources;
  HashColumn* destination;
  HashColumn* seedColumn;
  void* dateCodes;
  void* timeCodes;
  void* timestampCodes;
  void* sourceDateCodes;
  uint64_t maximum;
  KVZP_WCHAR sourceDateFormat[HASH_DATE_FORMAT_UNITS];
  int32_t hashHandle;
  HashLibraryFunctions* binding;
  // Work areas sized at Init.
  KVZP_WCHAR* trimWork;  // for removing the trim characters
  int32_t trimWorkBytes;
  char separatorBytes[HASH_SEPARATOR_MAX_BYTES];  // the separator as joined
  int32_t separatorLength;                         // 0: none
};

// Conversion slots of a column's ConvertBlock.
inline KVZP_CONVERT_FN HashToText(const FLDI* field) {
  return reinterpret_cast<KVZP_CONVERT_FN>(field->pConvertBlock->pSlot[1]);
}
inline KVZP_CONVERT_FN HashFromText(const FLDI* field) {
  return reinterpret_cast<KVZP_CONVERT_FN>(field->pConvertBlock->pSlot[3]);
}

// h = seed; h = h * 5 + byte for each byte (32-bit wrap); (h mod maximum) + 1.
inline uint32_t NativeHashFold(const void* data, int32_t length, uint32_t seed, uint32_t maximum) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  uint32_t h = seed;
  for (int32_t i = 0; i < length; ++i) h = h * 5u + p[i];
  return h % maximum + 1u;
}

// The largest value a binary destination holds (0: not a binary integer type).
uint64_t HashBinaryLimit(int16_t dataType);

// Error entry with tokens plus the matching error trace line.
// Tokens of `traceOnly` go to the trace line alone.
void HashRecord(BLKI* block, int32_t row, int32_t code, const char* function, const char* text,
                std::initializer_list<KvzpTraceToken> tokens = {},
                std::initializer_list<KvzpTraceToken> traceOnly = {});
void HashTrace(const BLKI* block, int32_t row, int16_t type, int32_t code, const char* function, const char* text,
               std::initializer_list<KvzpTraceToken> tokens = {});

// Releases everything the control block holds, and the block.
void FreeHashControlBlock(HashControlBlock* hash);

extern "C" {
KVZP_EXPORT int Init(BLKI* block, SVCI* def);
KVZP_EXPORT int Service(uint16_t method, BLKI* block, DP_ROWSET_DEF* rows);
KVZP_EXPORT int Terminate(BLKI* block);
KVZP_EXPORT int GetInfo(BLKI* block, uint16_t request, void* buffer, int32_t* size);
}

#endif
