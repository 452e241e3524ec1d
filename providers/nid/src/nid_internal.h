// National-identifier provider: the control block, the interface each
// country implements, and the per-cell frame that every country shares.
#ifndef KVZP_NID_INTERNAL_H
#define KVZP_NID_INTERNAL_H

#include <stdint.h>

#include <initializer_list>

#include "kvzp_ctrlblk.h"
#include "kvzp_prventry.h"
#include "kvzp_tokens.h"

namespace kvzp {
namespace nid {

constexpr char kComponent[] = "NID_SRVPRV";

// Message numbers of the provider.
enum : int32_t {
  kRcBadMethodForCell = 11,
  kRcNoConvertBlock = 26,
  kRcNoMemory = 106,
  kRcControlBlockMemory = 4352,
  kRcNoCountryStarted = 4353,
  kRcDataType = 4354,
  kRcNoControlBlock = 4355,
  kRcNoCell = 4356,
  kRcBadMethod = 4357,
  kRcEmptyRowSet = 4358,
  kRcBadSeparatorKind = 4360,
  kRcBadFormat = 4362,
  kRcColumnIndex = 4363,
  kRcCountryNotStarted = 4364,
  kRcNoDestination = 4402,
  kRcAllBlanks = 4403,
  kRcSourceConversion = 4404,
  kRcLength = 4405,
  kRcSeparator = 4406,
  kRcCharacter = 4407,
  kRcNullSource = 4408,
  kRcUnknownCountry = 4409,
  kRcDestConversion = 4410,
};

// Country bits of NidControlBlock::countryBits.
enum : uint32_t {
  kCountryFrance = 1,
  kCountryItaly = 2,
  kCountryUK = 4,
  kCountrySpain = 8,
  kCountryUS = 16,
  kCountryCanada = 32,
};

struct NidCountryBlock {
  uint8_t padFlag;       // numeric column: shorter values are left-filled with '0'
  int16_t countryFlags;  // UK and US flags operand
  int16_t format;        // parts to mask
  int16_t separator;     // separator kind; 0 becomes KVZP_NID_SEP_ASIS
  int32_t workingFlags;  // the country's own bits, from format and separator
  KVZP_WCHAR* workBuffer;  // the cell's value as terminated UTF-16 text
  int32_t workBufferBytes;
};

struct NidControlBlock {
  uint32_t countryBits;  // countries whose start-up succeeded
  NidCountryBlock spain;
  NidCountryBlock italy;
  NidCountryBlock uk;
  NidCountryBlock france;
  NidCountryBlock us;
  NidCountryBlock canada;
};

// One cell on its way through the frame.
struct NidCell {
  const struct NidCountry* country;
  BLKI* block;
  DP_ROW_DEF* row;
  DP_FIELD_DATA_DEF* cell;
  NidCountryBlock* state;
  int32_t rowNumber;  // 1-based
  int32_t flags;      // the country's working flags, with what this value adds
};

// Longest identifier a country writes, in UTF-16 units, terminator included.
constexpr int32_t kMaxOutputUnits = 64;

// What a country supplies. The frame does the rest: reading, trimming,
// empty and blank values, writing back, the keep-the-source rule.
struct NidCountry {
  uint32_t bit;
  char16_t switchCode[3];         // "ES"
  const char16_t* tokenName;      // text of KVZP_TOKID_COUNTRY
  int32_t startFailure;           // added when InitCountry fails
  NidCountryBlock NidControlBlock::*block;
  const char* initFunction;       // trace names
  const char* checkFunction;
  const char* maskFunction;
  const char* noConvertBlockText;
  const int32_t* invalidCodes;    // beside 4404 to 4407
  int32_t invalidCodeCount;
  int32_t (*initCountry)(BLKI* block, NidControlBlock* control);
  int32_t (*maskCell)(uint16_t method, BLKI* block, DP_ROW_DEF* row, NidControlBlock* control,
                      DP_FIELD_DATA_DEF* cell, int32_t rowNumber);
  // Checks the trimmed text and writes its masked form, terminated, into
  // out (kMaxOutputUnits). 0, or a refusal code already reported.
  int32_t (*maskValue)(NidCell& cell, const KVZP_WCHAR* text, int32_t length, KVZP_WCHAR* out);
  // Writes a new valid identifier, terminated, into out. 0 or a code.
  int32_t (*randomValue)(NidCell& cell, KVZP_WCHAR* out);
};

// The six countries in the order the switch literal is compared.
extern const NidCountry* const kCountries[6];
extern const NidCountry kSpain;
extern const NidCountry kUK;
extern const NidCountry kCanada;
extern const NidCountry kUS;
const NidCountry* CountryByBit(uint32_t bit);

// ---- Reporting ----

using Token = KvzpTraceToken;
Token CountryToken(const NidCountry& country);
Token SmallIntToken(const int16_t* value, int32_t tokenId);
Token IntToken(const int32_t* value, int32_t tokenId);
Token WideTextToken(const KVZP_WCHAR* text, int32_t tokenId);

// Adds an error entry with the tokens to the instance's list and writes the
// matching trace line (when the trace is on and the mask admits the type).
void Report(BLKI* block, int32_t entryValue, int32_t traceRow, int32_t code, int16_t traceType,
            const char* function, const char* text, std::initializer_list<Token> tokens);

// ---- Start-up helpers of the countries ----

// CheckColumn<XX> for the six text types: fills the field's ConvertBlock.
// 0, 26 or 4354.
int32_t CheckTextColumn(const NidCountry& country, BLKI* block, FLDI* field);
// Gives the country's work buffer its initial size. 0 or 106 (reported).
int32_t AllocWorkBuffer(const NidCountry& country, BLKI* block, NidCountryBlock* state, int32_t bytes,
                        int32_t traceRow);

// ---- The per-cell frame ----

// RBPNIDMask<XX>: one cell by the country's rules. 0 or the cell's code.
int32_t MaskCell(const NidCountry& country, uint16_t method, BLKI* block, DP_ROW_DEF* row,
                 NidControlBlock* control, DP_FIELD_DATA_DEF* cell, int32_t rowNumber);
// Reports a refusal of the trimmed text with the tokens its code carries
// (4405: text, length, country; 4406 and 4407: text, country; a country's
// own code: text). Returns the code.
int32_t Refuse(NidCell& cell, int32_t code, const KVZP_WCHAR* text, int32_t length,
               const char* traceText = nullptr);

// ---- Frame routines ----

// The country named by a literal switch: 0 with *bit and *found set, or
// untouched when the switch is no literal; -1 for a literal naming none.
int32_t CountryFromSwitch(const SWTI* switchPart, uint32_t* bit, bool* found);

// Spain.
void ScrambleDNIDigits(const KVZP_WCHAR* digits, int32_t* out);
void RandomDNINumber(int32_t* number);
KVZP_WCHAR DniLetter(int32_t number);

// United Kingdom.
// Index of a two-letter prefix (either case) in the prefix table, or -1.
int32_t NinoPrefixIndex(const KVZP_WCHAR* prefix);
// The prefix at index 0 to 238, terminated.
const char16_t* NinoPrefix(int32_t index);
// Masks a checked plain number of 8 or 9 units into out (10 units).
void MaskNINO(const KVZP_WCHAR* text, int32_t length, KVZP_WCHAR* out, int32_t flags);
// A new plain number with or without suffix, terminated, into out (10 units).
void RandomNINO(KVZP_WCHAR* out);

// Canada, and what the United States shares with it.
enum : int32_t {
  kRcPackedPrecision = 4412,
  kRcSinRegion = 4579,
};
// CheckColumnCA and CheckColumnUS: the text types, and the numeric types
// whose values are left-filled with '0' (pad flag). 0, 26, 4354 or 4412.
int32_t CheckNineDigitColumn(const NidCountry& country, BLKI* block, FLDI* field, NidCountryBlock* state);
// The working flags of a separator kind (0 becomes 2). 0 or 4360 (reported).
int32_t NineDigitSeparatorFlags(const NidCountry& country, BLKI* block, NidCountryBlock* state,
                                const char* traceText);
// The trimmed text as nine characters without separators, the second
// separator at index `second` (0-based). 0, 4405 or 4406 (reported).
int32_t ReadNineCharacters(NidCell& cell, const KVZP_WCHAR* text, int32_t length, int32_t second,
                           KVZP_WCHAR* nine);
// The value as nine digits, with the flags' separator after the third
// digit and after digit `second`, terminated.
void WriteNineDigits(int32_t value, int32_t flags, int32_t second, KVZP_WCHAR* out);
// The Luhn sum modulo 10 of a digit text (0: valid); -1 for a non-digit.
int32_t SINLuhnSum(const KVZP_WCHAR* text, int32_t length);
// 0, 4579 (region digit 8) or 4407 (reported with the row number).
int32_t ValidateSIN(BLKI* block, const KVZP_WCHAR* text, int32_t rowNumber);
void ScrambleSINTail(KVZP_WCHAR* text, int32_t key, int32_t offset);
void ScrambleSINHead(KVZP_WCHAR* text, int32_t key, int32_t offset);
// Head (3 digits) and tail (6 digits) into out (9 digits and a terminator)
// with a valid check digit in place of the tail's last.
void FixSINCheckDigit(const KVZP_WCHAR* head, const KVZP_WCHAR* tail, KVZP_WCHAR* out);
// Repetitions of a scramble that looks for an acceptable value.
constexpr int32_t kSinMaxRepeats = 1000;
// The two searches of MaskSIN. The tail scrambled (key: the first group,
// less 100 above 800) until the middle group and the last group of the
// result are not 000: 0, or 4407. The head scrambled (key: the middle group)
// until it does not begin with 8, is not 000 and the result's last group is
// not 000: 0, or 4579.
int32_t ScrambleSINTailUntilValid(const KVZP_WCHAR* head, KVZP_WCHAR* tail, int32_t key, KVZP_WCHAR* result);
int32_t ScrambleSINHeadUntilValid(KVZP_WCHAR* head, const KVZP_WCHAR* tail, KVZP_WCHAR* result);
// 0, or 4579 when a first group with region digit 8 cannot be masked away
// from it, 4407 when no acceptable tail comes up.
int32_t MaskSIN(int32_t value, int32_t* out, int32_t flags);
void RandomSIN(int32_t* out);

// United States.
enum : int32_t {
  kRcSsnArea = 4554,
  kRcSsnAreaNotInUse = 4555,
  kRcSsnGroup = 4556,
  kRcSsnSerial = 4557,
  kRcSsnTables = 4558,
};
// Working flags of the issuance.
constexpr int32_t kSsnMaskArea = 0x20;
constexpr int32_t kSsnTableDist = 0x40;
constexpr int32_t kSsnTableXvk = 0x80;
constexpr int32_t kSsnAreas = 999;

// A row of a high-group table (area = index + 1) and of an issuance state.
struct SsnAreaRow {
  int8_t areasInBlock;
  int8_t blockIndex;
  int8_t highGroup;     // the table's high group; in a state its order number
  int8_t currentGroup;  // next group handed out; 0: not in use or run out
  int16_t nextSerial;   // next serial handed out, 1 to 9999
};
struct SsnHighGroupTable {
  char16_t date[16];
  SsnAreaRow rows[kSsnAreas];
};
struct SsnSplitBlockRow {
  int8_t members;
  int8_t index;
  int16_t area;
};
extern const SsnHighGroupTable kSsnTable061101;
extern const SsnHighGroupTable kSsnTable080102;
extern const SsnHighGroupTable kSsnTable101010;
constexpr int32_t kSsnSplitBlockRows = 16;
extern const SsnSplitBlockRow kSsnSplitBlocks[kSsnSplitBlockRows];

// What has been handed out of one table.
struct SsnIssuance {
  bool built;
  char16_t date[16];
  SsnAreaRow rows[kSsnAreas];
  int16_t highestArea;
};
// Place of a group in the order of issuance (00: 0), and back.
int32_t SsnGroupOrder(int32_t group);
int32_t SsnOrderGroup(int32_t order);
bool IsExcludedSsn(int32_t value);
// Builds the state from the table the working flags select.
void BuildSsnIssuance(SsnIssuance* state, int32_t flags);
// On one state, without a lock: 0, 4554 to 4557, or -1.
int32_t MaskSSNIn(SsnIssuance* state, int32_t value, int32_t* out, int32_t flags, int32_t providerFlags);
// 0, or 4555 when no area can hand out a number any more.
int32_t RandomSSNIn(SsnIssuance* state, int32_t* out, int32_t flags);
// The same on the process-wide masking and random states, under the lock.
int32_t MaskSSN(int32_t value, int32_t* out, int32_t flags, int32_t providerFlags);
int32_t RandomSSN(int32_t* out, int32_t flags);

}  // namespace nid
}  // namespace kvzp

#endif
