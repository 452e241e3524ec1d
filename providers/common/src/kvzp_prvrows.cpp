// The character types' text conversions.
#include "kvzp_prvrows.h"

#include <stdint.h>

#include "kvzp_dataconv.h"
#include "kvzp_types.h"

namespace {

struct TextConversion {
  int16_t dataType;
  uint8_t toCode;
  KVZP_CONVERT_FN toText;
  uint8_t fromCode;
  KVZP_CONVERT_FN fromText;
};

const TextConversion kTextConversions[] = {
    {KVZP_DT_CHAR, 11, KVZPCnvCharToWVarcharSz, 101, KVZPCnvWVarcharSzToChar},
    {KVZP_DT_VARCHAR, 12, KVZPCnvVarcharToWVarcharSz, 102, KVZPCnvWVarcharSzToVarchar},
    {KVZP_DT_VARCHAR_SZ, 15, KVZPCnvVarcharSzToWVarcharSz, 105, KVZPCnvWVarcharSzToVarcharSz},
    {KVZP_DT_WCHAR, 13, KVZPCnvWCharToWVarcharSz, 103, KVZPCnvWVarcharSzToWChar},
    {KVZP_DT_WVARCHAR, 14, KVZPCnvWVarcharToWVarcharSz, 104, KVZPCnvWVarcharSzToWVarchar},
    {KVZP_DT_WVARCHAR_SZ, 10, KVZPCnvWVarcharSzToWVarcharSz, 10, KVZPCnvWVarcharSzToWVarcharSzOut},
};

}  // namespace

bool KvzpPrvFillTextConversion(ConvertBlock* block, int16_t dataType) {
  for (const TextConversion& c : kTextConversions) {
    if (c.dataType != dataType) continue;
    block->pSlot[0] = reinterpret_cast<void*>(static_cast<uintptr_t>(c.toCode));
    block->pSlot[1] = reinterpret_cast<void*>(c.toText);
    block->pSlot[2] = reinterpret_cast<void*>(static_cast<uintptr_t>(c.fromCode));
    block->pSlot[3] = reinterpret_cast<void*>(c.fromText);
    return true;
  }
  return false;
}
