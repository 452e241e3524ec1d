// United States: the social security number, its high-group tables and the
// process-wide issuance states.
#ifndef KVZP_NID_US_H
#define KVZP_NID_US_H

#include <stdint.h>

#include "nid_ca.h"

namespace kvzp {
namespace nid {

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
