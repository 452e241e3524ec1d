// Italy: the codice fiscale, its municipality list and its routines.
#ifndef KVZP_NID_IT_H
#define KVZP_NID_IT_H

#include <stdint.h>

#include "nid_internal.h"

namespace kvzp {
namespace nid {

extern const NidCountry kItaly;

// Letter-and-number codes that name no municipality (present or suppressed)
// and no foreign state, ascending, each
// terminated.
constexpr int32_t kMunicipalityExclusions = 1925;
extern const char16_t kMunicipalityExclusionList[kMunicipalityExclusions][5];

// Units of the plain code (16) and of the grouped form (19), terminator
// included.
constexpr int32_t kCodeUnits = 17;
constexpr int32_t kGroupedUnits = 20;

// Working flags.
enum : int32_t {
  kItMaskNames = 0x1,
  kItMaskBirth = 0x2,
  kItMaskMunicipality = 0x4,
  kItWriteNone = 0x8,
  kItWriteDash = 0x10,
  kItWriteSpace = 0x20,
  kItDayLetters = 0x80,
  kItYearLetters = 0x100,
  kItNumberLetters = 0x200,
};

// 1 when the letter and the three digits after it name a municipality or a
// foreign state, else 0.
int32_t IsValidMunicipalityCode(const KVZP_WCHAR* code);
// Writes the check character of positions 0-14 into position 15.
void CheckCharCF(KVZP_WCHAR* code);
// The three name letters shifted into out (three letters and a terminator).
int32_t ShiftNameCF(const KVZP_WCHAR* letters, KVZP_WCHAR* out, int16_t shift);
// The masked form of a checked upper-case code into out (kCodeUnits). 0.
int32_t MaskCF(const KVZP_WCHAR* code, KVZP_WCHAR* out, int32_t flags);
// A new valid code into out (kCodeUnits). 0.
int32_t RandomCF(KVZP_WCHAR* out);

}  // namespace nid
}  // namespace kvzp

#endif
