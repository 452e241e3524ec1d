// What the test plug-in answers to GetInfo request 2 (built-in blocks only).
#ifndef KVZP_TEST_PROVIDER_H
#define KVZP_TEST_PROVIDER_H

#include <stdint.h>

#include "kvzp_ctrlblk.h"

struct TestBlockInfo {
  int32_t switchKind;
  int32_t switchColumn;
  int32_t convertBlocks;  // field-list entries with a ConvertBlock
  int32_t sourceIndex;    // index of the first source entry
  int32_t flags;
  int32_t errorLimit;
  int32_t copyToDest;
  KVZP_WCHAR switchText[32];  // empty when the switch part has none
  char switchRaw[32];         // empty when the switch part has none
};

#endif
