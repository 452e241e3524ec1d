// E-mail provider: the control block, the message numbers and the address
// routines that Init and Service share.
#ifndef KVZP_EML_INTERNAL_H
#define KVZP_EML_INTERNAL_H

#include <stdint.h>

#include <initializer_list>

#include "kvzp_ctrlblk.h"
#include "kvzp_dataconv.h"
#include "kvzp_hashclient.h"
#include "kvzp_prventry.h"
#include "kvzp_trace.h"

namespace kvzp {
namespace eml {

constexpr char kComponent[] = "EML_SRVPRV";

// Operand values.
constexpr int32_t kOprFlagFirstChar = 1;
constexpr int32_t kOprFlagLower = 2;
constexpr int32_t kOprFlagUpper = 4;
constexpr int32_t kOprFlagHash = 8;
constexpr int32_t kSepDot = 4;
constexpr int32_t kSepUnderscore = 32;
constexpr int32_t kHashDomainRegistered = 6567;
constexpr int32_t kHashDomainUnregistered = 6568;

// Option flags of the control block.
enum : uint32_t {
  kOptFirstChar = 0x01,
  kOptUpper = 0x02,
  kOptLower = 0x04,
  kOptLiteralDomain = 0x08,
  kOptPrefix = 0x10,
  kOptNameColumns = 0x20,
  kOptHash = 0x40,
  kOptName1Null = 0x80,  // per row, in Service's copy only
};

enum : uint32_t { kDomainNone = 0, kDomainKeep = 1, kDomainRegistered = 2, kDomainUnregistered = 3 };
enum : uint8_t { kSeedNone = 0, kSeedText = 1, kSeedKeyed = 16 };

// Message numbers.
enum : int32_t {
  kRcBadMethodForRow = 11,
  kRcNoConvertBlock = 26,
  kRcNoMemory = 106,
  kRcTooLong = 1609,  // an address or local part that does not fit the work areas
  kRcControlBlockMemory = 5376,
  kRcFlags = 5378,
  kRcNoControlBlock = 5379,
  kRcEmptyRowSet = 5380,
  kRcNoCell = 5381,
  kRcPrefixWithNames = 5382,
  kRcName1Index = 5383,
  kRcName2Index = 5384,
  kRcPrefixLength = 5387,
  kRcDomainLength = 5388,
  kRcSeedLength = 5389,
  kRcBadMethod = 5391,
  kRcDataType = 5392,
  kRcColumnIndex = 5393,
  kRcNoDestination = 5416,
  kRcNullSource = 5417,
  kRcAllBlanks = 5418,
  kRcNoAt = 5419,
  kRcSourceConversion = 5420,
  kRcSequence = 5421,
  kRcSourceDomainLength = 5422,
  kRcDestConversion = 5423,
  kRcNoDot = 5424,
  kRcName1Field = 5425,
  kRcName1Cell = 5426,
  kRcName2Cell = 5427,
  kRcColumnName = 5428,
  kRcName1Missing = 5429,
  kRcName2Missing = 5430,
  kRcTwoAts = 5431,
  kRcSecondSeed = 5432,
  kRcUtf8 = 5433,
  kRcSeedNumber = 5434,
  kRcBindingMemory = 5435,
  kRcKeyedWithoutSha = 5436,
  kRcRandomHash = 5437,
  kRcRandomDomainMode = 5438,
  kRcRandomLiteralDomain = 5439,
  kRcRandomSeed = 5440,
  kRcRandomAlgorithm = 5441,
};

// Sizes of the fixed areas, in UTF-16 units with the terminator.
constexpr int32_t kSeedUnits = 32;
constexpr int32_t kPrefixUnits = 513;
constexpr int32_t kDomainUnits = 259;
constexpr int32_t kMaxDomain = 256;
constexpr int32_t kAddressUnits = 776;  // the address work area
constexpr int32_t kUtf8Bytes = 4645;    // a hashed text in UTF-8
constexpr int32_t kSourceBufferBytes = 1550;
constexpr int32_t kNameBufferBytes = 514;
constexpr int32_t kMaxLocalPart = 17;

struct EmlControlBlock {
  KVZP_WCHAR separator;
  int16_t name1Index;
  int16_t name2Index;
  uint32_t domainMode;
  int32_t prefixLength;
  uint32_t sequence;
  int32_t seedLength;
  uint32_t options;
  int32_t domainLength;
  FLDI* name1Field;
  FLDI* name2Field;
  KVZP_CONVERT_FN name1Convert;
  KVZP_CONVERT_FN name2Convert;
  KVZP_WCHAR seed[kSeedUnits];
  KVZP_WCHAR prefix[kPrefixUnits];
  KVZP_WCHAR domain[kDomainUnits];
  KVZP_WCHAR* source;
  int32_t sourceBytes;
  KVZP_WCHAR* name1;
  int32_t name1Bytes;
  KVZP_WCHAR* name2;
  int32_t name2Bytes;
  uint8_t seedKind;
  uint32_t algorithm;
  int32_t hashHandle;
  HashLibraryFunctions* hash;
};

// The webmail domains; random addresses take any row, the registered mode
// of the hash method only the first kRegisteredRows.
struct WebmailDomain {
  KVZP_WCHAR name[20];
  int16_t length;
};
constexpr int kWebmailRows = 7;
constexpr int kRegisteredRows = 6;
extern const WebmailDomain kWebmailDomainTable[kWebmailRows];

// One token of an error entry and its trace line.
using Token = KvzpTraceToken;
Token SmallIntToken(const int16_t* value, int32_t tokenId);
Token IntToken(const int32_t* value, int32_t tokenId);
Token WideTextToken(const KVZP_WCHAR* text, int32_t tokenId);
Token TextToken(const char* text, int32_t tokenId);

// Adds an error entry with the tokens; with a function name also writes the
// trace line (row 0) of the given type and text.
void Report(BLKI* block, int32_t row, int32_t code, const char* function, const char* text,
            std::initializer_list<Token> tokens, int16_t traceType = KVZP_TRC_ERROR);

// Fills the field's ConvertBlock for the character types 1-6. 0, 26 or 5392.
int32_t CheckEmailColumn(BLKI* block, FLDI* field);
KVZP_CONVERT_FN ToText(const FLDI* field);
KVZP_CONVERT_FN FromText(const FLDI* field);

// The 0-based index of the field whose name is the text (a name in double
// quotes as written, else without regard to case), or -1.
int32_t FindColumn(const SVCI* definition, const KVZP_WCHAR* text, int32_t length);

// The built-in hash: h = h * 33 + c over the units.
uint32_t HashWideChars(const KVZP_WCHAR* text, int32_t count, uint32_t start);
void SumCharsMod17(const KVZP_WCHAR* text, int32_t count, uint16_t* sum);
void ReverseWideChars(KVZP_WCHAR* text, int32_t count);
// Writes the new local part (at most 17 units; the output holds 18); *number in,
// the length out. 0.
int32_t MakeLocalPart(uint32_t h1, uint32_t h2, KVZP_WCHAR* output, int32_t* number);

// A bounded writer over a UTF-16 area; Put fails once the text would not
// leave room for the terminator.
struct AddressWriter {
  KVZP_WCHAR* out;
  int32_t capacity;  // units, terminator included
  int32_t length;
  bool Put(const KVZP_WCHAR* text, int32_t count);
  bool Put(KVZP_WCHAR c) { return Put(&c, 1); }
};

// The user part and "@" domain (built and random addresses). 0, 5421 or 1609.
int32_t BuildEmailAddress(EmlControlBlock* control, const KVZP_WCHAR* domain, int32_t domainLength,
                          const KVZP_WCHAR* name1, int32_t name1Length, const KVZP_WCHAR* name2,
                          int32_t name2Length, uint32_t options, KVZP_WCHAR* output, int32_t* outputLength);
int32_t RandomEmailAddress(EmlControlBlock* control, const KVZP_WCHAR* name1, int32_t name1Length,
                           const KVZP_WCHAR* name2, int32_t name2Length, uint32_t options, KVZP_WCHAR* output,
                           int32_t* outputLength);
// The hashed address of a source with one "@". 0, 5424, 5433, 1609 or a
// code of the hash module.
int32_t HashEmailAddress(EmlControlBlock* control, const KVZP_WCHAR* source, int32_t sourceLength,
                         KVZP_WCHAR* output, int32_t* outputLength);

}  // namespace eml
}  // namespace kvzp

#endif
