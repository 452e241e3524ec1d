// Texts, numbers and the error record of the checks after a clean parse.
#include <cstdint>

#include "kvzp_ctrlblk.h"
#include "kvzp_errentry.h"
#include "kvzp_parser_check.h"
#include "kvzp_parser_internal.h"
#include "kvzp_tokens.h"

namespace kvzpcheck {

namespace {

// Counts units up to the first zero but never past bytes/2, so an unterminated 10-byte buffer
// gives at most 5 units. A null buffer or fewer than 2 bytes gives length 0.
Text Stored(const KVZP_WCHAR* buffer, int32_t bytes) {
  if (buffer == nullptr || bytes < 2) return {buffer, 0};
  const int32_t room = bytes / 2;
  int32_t n = 0;
  while (n < room && buffer[n] != 0) ++n;
  return {buffer, n};
}

// Folds only a-z; every other unit, including letters outside ASCII, compares as it stands.
KVZP_WCHAR Upper(KVZP_WCHAR c) { return (c >= u'a' && c <= u'z') ? static_cast<KVZP_WCHAR>(c - (u'a' - u'A')) : c; }

bool IsBlank(KVZP_WCHAR c) { return c == u' ' || c == u'\t'; }

// Magnitudes stop growing here: far beyond any 32-bit value, far below the
// 64-bit limit.
constexpr int64_t kMagnitudeCap = INT64_C(100000000000);

}  // namespace

Text KeyText(const DP_KVPAIR_DEF& item) { return Stored(item.pKey, item.iKeyBytes); }

Text ValueText(const DP_KVPAIR_DEF& item) { return Stored(item.pValue, item.iValueBytes); }

// Walks the literal to its terminator and answers false as soon as the text runs out or a unit
// differs. The final test refuses a longer text, so "UPPERX" does not equal "UPPER".
bool EqualsNoCase(Text text, const char16_t* literal) {
  int32_t n = 0;
  while (literal[n] != 0) {
    if (n >= text.length || Upper(text.units[n]) != Upper(literal[n])) return false;
    ++n;
  }
  return n == text.length;
}

bool StartsWithNoCase(Text text, Text prefix) {
  if (prefix.length > text.length) return false;
  for (int32_t i = 0; i < prefix.length; ++i)
    if (Upper(text.units[i]) != Upper(prefix.units[i])) return false;
  return true;
}

// Order: trim, length test, optional plus, optional minus, digits. The length counts signs, so
// with 11 units "-2147483648" fits exactly.
bool NumberInRange(Text text, const NumberRule& rule) {
  const KVZP_WCHAR* p = text.units;
  int32_t n = text.length;
  if (rule.trim) {
    while (n > 0 && IsBlank(p[0])) {
      ++p;
      --n;
    }
    while (n > 0 && IsBlank(p[n - 1])) --n;
  }
  if (n < 1 || n > rule.maxUnits) return false;
  if (rule.dropPlus && p[0] == u'+') {
    ++p;
    --n;
  }
  bool negative = false;
  if (rule.allowMinus && n > 0 && p[0] == u'-') {
    negative = true;
    ++p;
    --n;
  }
  if (n < 1) return false;  // a sign alone is no number
  int64_t magnitude = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (p[i] < u'0' || p[i] > u'9') return false;
    // At the cap the magnitude stops growing, so a long run of digits cannot overflow and still
    // fails the 32-bit test.
    if (magnitude < kMagnitudeCap) magnitude = magnitude * 10 + (p[i] - u'0');
  }
  const int64_t value = negative ? -magnitude : magnitude;
  if (value < INT32_MIN || value > INT32_MAX) return false;
  return value >= rule.min && value <= rule.max;
}

// Clamps the count of used items to 0..iKeyValueCount, so at() and Find never reach past the array
// for a count that is too large or negative.
Checker::Checker(Params* prm, ErrorMessageBlock* list) : prm_(prm), list_(list), used_(prm->iKeyValueUsed) {
  if (used_ > prm->iKeyValueCount) used_ = prm->iKeyValueCount;
  if (used_ < 0) used_ = 0;
}

// An index from Parser_FindKey is used only inside the used items; anything else, negative answers
// included, reads as absent.
const DP_KVPAIR_DEF* Checker::Find(int32_t keyId) const {
  const int32_t index = Parser_FindKey(prm_, keyId);
  return index >= 0 && index < used_ ? &prm_->pKeyValueArr[index] : nullptr;
}

bool Checker::HasWithType(int32_t keyId, int32_t valueType) const {
  const DP_KVPAIR_DEF* item = Find(keyId);
  return item != nullptr && item->iValueType == valueType;
}

// bHasError is set even when there is no list to record into.
int32_t Checker::Fail(int32_t number) {
  if (list_ != nullptr) AddErrorEntryToBlock(list_, 0, number, 0);
  prm_->bHasError = 1;
  return number;
}

// The token is added only when the entry itself was added (answer 0); its size is given in bytes,
// two per unit.
int32_t Checker::Fail(int32_t number, int32_t tokenId, Text token) {
  if (list_ != nullptr && AddErrorEntryToBlock(list_, 0, number, 1) == 0)
    AddErrorTokenToBlock(list_, token.units, KVZP_DT_WCHAR, tokenId, token.length * 2);
  prm_->bHasError = 1;
  return number;
}

}  // namespace kvzpcheck
