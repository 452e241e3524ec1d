// United States: the social security number (area, group, serial), plain
// or in three parts; masking keeps or redraws the area and hands out group
// and serial values in the order of issuance of a high-group table.
#include <stdint.h>
#include <string.h>

#include <mutex>

#include "kvzp_digits.h"
#include "kvzp_trace.h"
#include "kvzp_types.h"
#include "nid_us.h"
#include "nid_internal.h"

namespace kvzp {
namespace nid {

namespace {

constexpr int32_t kInitialBufferBytes = 52;
constexpr int32_t kLastSerial = 9999;
constexpr int32_t kLastOrder = 99;
// Values one hand-out may pass over: the input itself and the excluded
// numbers.
constexpr int32_t kMaxSkips = 3;

// The two process-wide states and their one lock.
std::mutex g_issuanceLock;
SsnIssuance g_maskState;
SsnIssuance g_randomState;

// Next serial, and at the end of a group the group before it in the order
// of issuance; before the first the area has run out.
void AdvanceSerial(SsnAreaRow* row) {
  if (++row->nextSerial <= kLastSerial) return;
  row->nextSerial = 1;
  row->currentGroup = static_cast<int8_t>(SsnOrderGroup(SsnGroupOrder(row->currentGroup) - 1));
}

// The next value of the area, passing over `avoid` and the excluded
// numbers, advanced past; false (the row may have moved) when the area runs
// out first.
bool HandOut(SsnAreaRow* row, int32_t area, int32_t avoid, int32_t* value) {
  for (int32_t i = 0; i <= kMaxSkips; ++i) {
    if (row->currentGroup == 0) return false;
    const int32_t v = area * 1000000 + row->currentGroup * 10000 + row->nextSerial;
    AdvanceSerial(row);
    if (v != avoid && !IsExcludedSsn(v)) {
      *value = v;
      return true;
    }
  }
  return false;
}

// Hands out the next value of area (1-based) when it has one; the row is
// changed only then.
bool TryArea(SsnIssuance* st, int32_t area, int32_t avoid, int32_t* value) {
  SsnAreaRow row = st->rows[area - 1];
  if (!HandOut(&row, area, avoid, value)) return false;
  st->rows[area - 1] = row;
  return true;
}

// The areas the input area may become: its block, its split block, or itself.
int32_t BlockCandidates(const SsnIssuance* st, int32_t a, int16_t* areas) {
  const SsnAreaRow& r = st->rows[a - 1];
  if (r.areasInBlock >= 2) {
    for (int32_t k = 0; k < r.areasInBlock; ++k) areas[k] = static_cast<int16_t>(a - r.blockIndex + k);
    return r.areasInBlock;
  }
  if (r.areasInBlock == 0) {
    for (int32_t i = 0; i < kSsnSplitBlockRows; ++i) {
      if (kSsnSplitBlocks[i].area != a) continue;
      const int32_t start = i - kSsnSplitBlocks[i].index;
      for (int32_t k = 0; k < kSsnSplitBlocks[i].members; ++k) areas[k] = kSsnSplitBlocks[start + k].area;
      return kSsnSplitBlocks[i].members;
    }
  }
  areas[0] = static_cast<int16_t>(a);
  return 1;
}

int32_t MaskValueUS(NidCell& c, const KVZP_WCHAR* t, int32_t length, KVZP_WCHAR* out) {
  KVZP_WCHAR ssn[10];
  int32_t rc = ReadNineCharacters(c, t, length, 6, ssn);
  if (rc != 0) return rc;
  uint32_t value = 0;
  if (ParseDigitsW(ssn, 9, 9, &value) != 0) return Refuse(c, kRcCharacter, ssn, 9, "Invalid source value");
  const int32_t number = static_cast<int32_t>(value);
  int32_t masked = 0;
  rc = MaskSSN(number, &masked, c.flags, c.block->flags);
  if (rc == -1) rc = kRcSourceConversion;
  if (rc != 0) {
    Report(c.block, c.rowNumber, c.rowNumber, rc, KVZP_TRC_ERROR, kUS.maskFunction, "Failed to mask MaskSSN",
           {IntToken(&number, KVZP_TOKID_SRCDATA)});
    return rc;
  }
  WriteNineDigits(masked, c.flags, 5, out);
  return 0;
}

int32_t RandomValueUS(NidCell& c, KVZP_WCHAR* out) {
  int32_t value = 0;
  const int32_t rc = RandomSSN(&value, c.flags);
  if (rc != 0) {
    Report(c.block, c.rowNumber, c.rowNumber, rc, KVZP_TRC_ERROR, kUS.maskFunction, "Failed to mask RandomSSN", {});
    return rc;
  }
  WriteNineDigits(value, c.flags, 5, out);
  return 0;
}

int32_t CheckColumnUS(BLKI* block, FLDI* field, NidControlBlock* control) {
  return CheckNineDigitColumn(kUS, block, field, &control->us);
}

int32_t InitCountryUS(BLKI* block, NidControlBlock* control) {
  int32_t rc = CheckColumnUS(block, block->source.pField, control);
  if (rc != 0) return rc;
  NidCountryBlock& st = control->us;
  st.workingFlags = (st.countryFlags & KVZP_FLAG_US_RANDOM) != 0 ? kSsnMaskArea : 0;
  const bool dist = (st.countryFlags & KVZP_NID_AREATABLE_DIST) != 0;
  const bool xvk = (st.countryFlags & KVZP_NID_AREATABLE_XVK) != 0;
  if (dist && xvk) {
    Report(block, 0, 0, kRcSsnTables, KVZP_TRC_ERROR, kUS.initFunction, nullptr,
           {SmallIntToken(&st.countryFlags, KVZP_TOKID_FLAG)});
    return kRcSsnTables;
  }
  if (dist) st.workingFlags |= kSsnTableDist;
  if (xvk) st.workingFlags |= kSsnTableXvk;
  rc = NineDigitSeparatorFlags(kUS, block, &st, "Invalid separator");
  if (rc != 0) return rc;
  return AllocWorkBuffer(kUS, block, &st, kInitialBufferBytes, 0);
}

int32_t RBPNIDMaskUS(uint16_t method, BLKI* block, DP_ROW_DEF* row, NidControlBlock* control,
                     DP_FIELD_DATA_DEF* cell, int32_t rowNumber) {
  return MaskCell(kUS, method, block, row, control, cell, rowNumber);
}

const int32_t kUSInvalidCodes[] = {kRcSsnArea, kRcSsnAreaNotInUse, kRcSsnGroup, kRcSsnSerial};

}  // namespace

int32_t SsnGroupOrder(int32_t g) {
  if (g <= 0 || g > 99) return 0;
  if (g <= 9) return g % 2 == 1 ? (g + 1) / 2 : g / 2 + 50;
  return g % 2 == 0 ? (g - 8) / 2 + 5 : (g - 9) / 2 + 54;
}

int32_t SsnOrderGroup(int32_t o) {
  if (o <= 0 || o > kLastOrder) return 0;
  if (o <= 5) return 2 * o - 1;
  if (o <= 50) return 2 * o - 2;
  if (o <= 54) return 2 * o - 100;
  return 2 * o - 99;
}

// Numbers never valid: 078-05-1120, 457-55-5462 and 219-09-9999, all made
// public as examples.
bool IsExcludedSsn(int32_t value) { return value == 78051120 || value == 457555462 || value == 219099999; }

void BuildSsnIssuance(SsnIssuance* st, int32_t flags) {
  const SsnHighGroupTable& table = (flags & kSsnTableDist) != 0   ? kSsnTable061101
                                   : (flags & kSsnTableXvk) != 0 ? kSsnTable080102
                                                                 : kSsnTable101010;
  memcpy(st->date, table.date, sizeof st->date);
  memcpy(st->rows, table.rows, sizeof st->rows);
  st->highestArea = 0;
  for (int32_t i = 0; i < kSsnAreas; ++i) {
    SsnAreaRow& row = st->rows[i];
    row.currentGroup = row.highGroup;
    if (row.highGroup > 0) {
      row.highGroup = static_cast<int8_t>(SsnGroupOrder(row.highGroup));
      row.nextSerial = 1;
      st->highestArea = static_cast<int16_t>(i + 1);
    }
  }
  st->built = true;
}

// Masking with the area kept, one-to-one over the area: the group moves one
// place in the order of issuance (group 00, issued never, stays), the
// serial is scrambled. 0 or -1.
int32_t KeptAreaMask(const SsnAreaRow& r, int32_t v, bool validate, int32_t* out) {
  const int32_t a = v / 1000000;
  int32_t o = SsnGroupOrder(v % 1000000 / 10000);
  int16_t start;
  if (a % 2 == 0) {
    if (o > 0 && --o == 0) o = validate ? r.highGroup : kLastOrder;
    start = 3;
  } else {
    if (o > 0 && (++o > kLastOrder || (validate && o > r.highGroup))) o = 1;
    start = 5;
  }
  KVZP_WCHAR digits[5];
  uint32_t serial = 0;
  if (FormatDigitsW(v % 10000, 4, digits) != 0 || ScrambleDigitsW(digits, digits, 4, a, start) != 0 ||
      ParseDigitsW(digits, 4, 4, &serial) != 0)
    return -1;
  *out = a * 1000000 + SsnOrderGroup(o) * 10000 + static_cast<int32_t>(serial);
  return 0;
}

int32_t MaskSSNIn(SsnIssuance* st, int32_t v, int32_t* out, int32_t flags, int32_t providerFlags) {
  if (!st->built) BuildSsnIssuance(st, flags);
  if (v < 0 || v > 999999999) return kRcSsnArea;
  const int32_t a = v / 1000000;
  const int32_t g = v % 1000000 / 10000;
  const int32_t s = v % 10000;
  if (a < 1 || a > st->highestArea) return kRcSsnArea;
  const SsnAreaRow& r = st->rows[a - 1];
  if (r.currentGroup == 0) return kRcSsnAreaNotInUse;
  const bool validate = (providerFlags & KVZP_FLAG_VALIDATE_INPUT) != 0;
  int32_t o = SsnGroupOrder(g);
  if (validate && (o < 1 || o > r.highGroup)) return kRcSsnGroup;
  if (s < 1 || IsExcludedSsn(v)) return kRcSsnSerial;

  if ((flags & kSsnMaskArea) == 0) {
    // An excluded result is masked once more: the excluded number is never
    // an input, so what it gives is no other input's result.
    int32_t result = v;
    for (int32_t i = 0; i <= kMaxSkips; ++i) {
      if (KeptAreaMask(r, result, validate, &result) != 0) return -1;
      if (!IsExcludedSsn(result)) {
        *out = result;
        return 0;
      }
    }
    return -1;
  }

  // A new area of the block: drawn among those that can still hand out a
  // value; the input area always can unless its own value is its last.
  int16_t areas[128];
  int32_t n = BlockCandidates(st, a, areas);
  while (n > 0) {
    int32_t live = 0;
    for (int32_t k = 0; k < n; ++k)
      if (st->rows[areas[k] - 1].currentGroup != 0) areas[live++] = areas[k];
    n = live;
    if (n == 0) break;
    const int32_t k = n >= 2 ? KvzpRand() % n : 0;
    if (TryArea(st, areas[k], v, out)) return 0;
    areas[k] = areas[--n];  // cannot hand out another value
  }
  return kRcSsnAreaNotInUse;
}

int32_t RandomSSNIn(SsnIssuance* st, int32_t* out, int32_t flags) {
  if (!st->built) BuildSsnIssuance(st, flags);
  const int32_t highest = st->highestArea;
  if (highest <= 0) return kRcSsnAreaNotInUse;
  // Draws over all areas up to the highest in use; once they keep missing,
  // the first area from a drawn one on that still hands out a value.
  for (int32_t draw = 0; draw < 64; ++draw) {
    const int32_t k = KvzpRand() % highest;
    if (st->rows[k].currentGroup != 0 && TryArea(st, k + 1, -1, out)) return 0;
  }
  const int32_t from = KvzpRand() % highest;
  for (int32_t i = 0; i < highest; ++i) {
    const int32_t k = (from + i) % highest;
    if (st->rows[k].currentGroup != 0 && TryArea(st, k + 1, -1, out)) return 0;
  }
  return kRcSsnAreaNotInUse;
}

int32_t MaskSSN(int32_t value, int32_t* out, int32_t flags, int32_t providerFlags) {
  std::lock_guard<std::mutex> hold(g_issuanceLock);
  return MaskSSNIn(&g_maskState, value, out, flags, providerFlags);
}

int32_t RandomSSN(int32_t* out, int32_t flags) {
  std::lock_guard<std::mutex> hold(g_issuanceLock);
  return RandomSSNIn(&g_randomState, out, flags);
}

const NidCountry kUS = {
    kCountryUS,
    u"US",
    u"US",
    4553,
    &NidControlBlock::us,
    "InitCountryUS",
    "CheckColumnUS",
    "RBPNIDMaskUS",
    "Conversion block is NULL",
    kUSInvalidCodes,
    4,
    InitCountryUS,
    RBPNIDMaskUS,
    MaskValueUS,
    RandomValueUS,
};

}  // namespace nid
}  // namespace kvzp
