// France: the INSEE number, its commune table and its routines.
#ifndef KVZP_NID_FR_H
#define KVZP_NID_FR_H

#include <stdint.h>

#include "nid_internal.h"

namespace kvzp {
namespace nid {

extern const NidCountry kFrance;

// Department numbers: the two digits, 20 for "2A" and 0 for "2B".
constexpr int32_t kDepartmentRows = 98;
constexpr int32_t kDepartment2A = 20;
constexpr int32_t kDepartment2B = 0;

// One department: the highest commune number in use and the numbers below
// it that are not, ascending (-1 alone when all are in use).
struct CommuneRow {
  int16_t highest;
  const int16_t* notInUse;
  int16_t count;
};
extern const CommuneRow kCommuneExclusionTable[kDepartmentRows];

// Units of a plain number (15) with its terminator, and of one with a
// separator before the key.
constexpr int32_t kInseeUnits = 16;
constexpr int32_t kInseeSeparatedUnits = 17;

// Working flags.
enum : int32_t {
  kFrMaskSex = 0x2,
  kFrMaskYear = 0x4,
  kFrMaskMonth = 0x8,
  kFrMaskDepartment = 0x10,
  kFrMaskCommune = 0x20,
  kFrWriteNone = 0x40,
  kFrWriteDash = 0x80,
  kFrWriteSpace = 0x100,
  kFrSource2A = 0x400,
  kFrSource2B = 0x800,
};

// Whether the commune number is in use in the department (0 to 97).
bool IsCommuneInUse(int32_t department, int32_t commune);
// The key of the 13 leading characters (department letters read as 0):
// 0 with *key, or 4404.
int32_t InseeKey(const KVZP_WCHAR* number, int32_t* key);
// The masked form of a checked 15-character number, 15 characters and a
// terminator into out (kInseeUnits). 0, 4454, 4457 or 4404.
int32_t MaskINSEE(const KVZP_WCHAR* source, int32_t flags, KVZP_WCHAR* out);
// A new valid number into out (kInseeUnits). 0 or 4404.
int32_t RandomINSEE(KVZP_WCHAR* out);

}  // namespace nid
}  // namespace kvzp

#endif
