// Affinity provider (KVZCOLPrvLib, codes AFF and COL): control block, fixed
// tables and the internal operations shared by Init, Service and the tests.
#ifndef KVZP_AFF_INTERNAL_H
#define KVZP_AFF_INTERNAL_H

#include <stdint.h>

#include <initializer_list>

#include "kvzp_ctrlblk.h"
#include "kvzp_export.h"
#include "kvzp_prventry.h"

// Message numbers.
enum {
  AFF_RC_NO_MEMORY = 5632,
  AFF_RC_BAD_METHOD = 5633,
  AFF_RC_BAD_DATATYPE = 5634,
  AFF_RC_DUP_METHOD = 5635,
  AFF_RC_DUP_MASK = 5636,
  AFF_RC_DUP_SEED = 5638,
  AFF_RC_DUP_COPY = 5639,
  AFF_RC_DUP_LENGTH = 5640,
  AFF_RC_DUP_NUM = 5641,
  AFF_RC_DUP_TRIM = 5642,
  AFF_RC_BAD_SEED = 5644,
  AFF_RC_NO_SEED_VAR = 5645,
  AFF_RC_COPY_PARENS = 5646,
  AFF_RC_COPY_COMMA = 5647,
  AFF_RC_COPY_QUOTES = 5648,
  AFF_RC_COPY_START = 5649,
  AFF_RC_COPY_LENGTH = 5650,
  AFF_RC_COPY_OVERLAP = 5651,
  AFF_RC_COPY_EMPTY_LITERAL = 5652,
  AFF_RC_COPY_LITERAL_CUT = 5653,
  AFF_RC_COPY_TOO_LONG = 5654,
  AFF_RC_UNIQUE_LENGTH = 5655,
  AFF_RC_BAD_MASK = 5656,
  AFF_RC_NO_MASK = 5657,
  AFF_RC_NO_ROWS = 5658,
  AFF_RC_NO_CELL = 5659,
  AFF_RC_NO_DEST = 5660,
  AFF_RC_NULL_SOURCE = 5661,
  AFF_RC_NO_BLOCK = 5662,
  AFF_RC_BLANK = 5663,
  AFF_RC_BAD_TRIM = 5664,
  AFF_RC_TRIM_CASE = 5665,
  AFF_RC_DUP_BINARY = 5666,
  AFF_RC_BINARY_LENGTH = 5667,
  AFF_RC_BINARY_COPY = 5668,
  AFF_RC_BINARY_TRIM = 5669,
  AFF_RC_BINARY_NUM = 5670,
  AFF_RC_BAD_COLINDEX = 5671,
  AFF_RC_SEED_MEMORY = 5672,
  AFF_RC_SEED_CONVERT = 5673,
  AFF_RC_TRUNCATED = 1609
};

// Flags of the control block.
enum : uint8_t {
  AFF_FLAG_UNIQUE = 0x01,
  AFF_FLAG_NUMERIC = 0x02,
  AFF_FLAG_REMOVE = 0x04,
  AFF_FLAG_UPPER = 0x08,
  AFF_FLAG_REMOVE_LOWER = 0x10,
  AFF_FLAG_RTRIM = 0x20,
  AFF_FLAG_BINARY = 0x40,
  AFF_FLAG_SCALED = 0x80
};

// Characters of the work text when no output length asks for more
// (4096 and the terminator).
#define AFF_WORK_CHARS 4097

// One copy segment. A literal is kept once (at most `length` characters)
// and repeated over the segment when it is applied.
struct AffCopySegment {
  const KVZP_WCHAR* literal;  // into the literal buffer, or null
  int32_t start;              // 0-based character position
  int32_t length;             // characters
  int32_t literalLength;      // characters of the literal, 1..length
};

struct AffControlBlock {
  uint64_t binaryValue;
  AffCopySegment* pSegments;
  KVZP_WCHAR* pLiterals;
  KVZP_WCHAR* pWork;
  int32_t workBytes;
  int32_t seedHash;
  int32_t outputLength;  // 0 none, -1 MAX, else characters
  uint16_t threeRow;
  uint16_t threeStep;
  uint16_t fourRow;
  uint16_t fourStep;
  uint16_t digitKey;
  uint16_t digitStep;
  uint16_t letterKey;
  uint16_t letterStep;
  int16_t dataType;
  uint16_t segmentCount;
  uint8_t flags;
  uint8_t removeSet[12];
  KVZP_WCHAR digitTable[10];
  KVZP_WCHAR letterTable[26];
  uint8_t nibbleTable[16];
  int32_t textLength;  // the length MaskText applies: the output length, MAX resolved
};

// ---- Fixed tables (never to change once data has been masked) ----
extern const char AffDigitOrder[10];
extern const char AffAlphabet[26];
extern const uint8_t AffPermutations[24][4];
extern const uint16_t AffRowSteps24[4];
extern const uint16_t AffRowSteps6[2];
extern const uint8_t AffNibbleRows[4];
extern const uint8_t AffNibbleOrder[16];
extern const uint8_t AffLetterIndex[73];
extern const int32_t AffSeedStart;

// Alphabet position 0-25 of an ASCII letter of either case, else 99. Only
// ASCII letters count: in UTF-16 text the codes that are letters in
// single-byte EBCDIC are control and currency characters.
inline int AffLetterPosition(uint32_t c) {
  if (c >= 'A' && c <= 'Z') c += 32;
  return (c >= 'a' && c <= 'z') ? AffLetterIndex[c - 'a'] : 99;
}

// ---- Init side ----
void InitSeedHash(AffControlBlock* cb);
// Folds a terminated single-byte seed text, or the time when text is null.
void HashSeedText(AffControlBlock* cb, const char* text);
void BuildSubstitutionTables(AffControlBlock* cb);
// 0, or the message number of the refusal (recorded on the block).
int ProcessOperands(BLKI* blk, AffControlBlock* cb, const SVCI* svc);
int ProcessCopy(BLKI* blk, AffControlBlock* cb, const KVZP_WCHAR* text, int32_t units);
int ParseRemoveSet(AffControlBlock* cb, const KVZP_WCHAR* text, int32_t units);
// Frees everything the block owns and the block.
void FreeAffControlBlock(AffControlBlock* cb);

// ---- Masking ----
uint64_t LowBitsMask(int n);
uint64_t MixNibbles(uint64_t v, int width, int start, int step, const AffControlBlock* cb);
// Masks the binary work value of the given type in place.
void MaskBinary(AffControlBlock* cb);
// Masks the terminated work text (text and numeric rules), or the binary
// work value under a binary rule; *bytesOut receives the text's bytes.
int MaskText(AffControlBlock* cb, int32_t* bytesOut);

// ---- Events: an error entry and a trace line ----
using AffToken = KvzpTraceToken;
void AffRecord(BLKI* blk, int32_t row, int32_t code, int16_t messageType, const char* function,
               const char* text, std::initializer_list<AffToken> tokens = {});
// A trace line without an error entry.
void AffTrace(const BLKI* blk, int32_t row, int32_t code, int16_t messageType, const char* function,
              const char* text, std::initializer_list<AffToken> tokens = {});

extern "C" {
KVZP_EXPORT int Init(BLKI* blk, SVCI* svc);
KVZP_EXPORT int Service(uint16_t method, BLKI* blk, DP_ROWSET_DEF* rows);
KVZP_EXPORT int Terminate(BLKI* blk);
}

#endif
