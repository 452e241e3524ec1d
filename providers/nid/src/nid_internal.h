// National-identifier provider: the control block, the interface each
// country implements, and the per-cell frame that every country shares.
#ifndef KVZP_NID_INTERNAL_H
#define KVZP_NID_INTERNAL_H

#include <stdint.h>

#include <initializer_list>

#include "kvzp_ctrlblk.h"
#include "kvzp_prventry.h"
#include "kvzp_prvrows.h"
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
  KvzpPrvEntryMark mark;  // the error list before this cell's entries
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
// matching trace line (when the trace is on and the mask admits the type),
// which leaves out the source value (KVZP_TOKID_SRCDATA).
void Report(BLKI* block, int32_t entryValue, int32_t traceRow, int32_t code, int16_t traceType,
            const char* function, const char* text, std::initializer_list<Token> tokens);

// ---- Start-up helpers of the countries ----

// CheckColumn<XX> for the six text types: fills the field's ConvertBlock.
// 0, 26 or 4354.
int32_t CheckTextColumn(const NidCountry& country, BLKI* block, FLDI* field);
// The separator operand of a country that writes none, '-' or ' ' (and
// '.' with a dot bit): 0 becomes "as is"; none, dash, space and dot add the
// given working-flag bits; any other kind, the dot without a bit included,
// is refused. 0 or 4360 (reported).
int32_t ApplySeparatorKind(const NidCountry& country, BLKI* block, NidCountryBlock* state, int32_t noneBit,
                           int32_t dashBit, int32_t spaceBit, const char* traceText, int32_t dotBit = 0);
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

}  // namespace nid
}  // namespace kvzp

#endif
