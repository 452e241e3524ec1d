// What the checks after a clean parse share: the stored texts of an item,
// reading a value as a number, and the one record a failed check leaves.
#ifndef KVZP_PARSER_CHECK_H
#define KVZP_PARSER_CHECK_H

#include <cstdint>

#include "kvzp_ctrlblk.h"
#include "kvzp_kvpair.h"

namespace kvzpcheck {

// A stored text: its units and their count, without the terminator.
struct Text {
  const KVZP_WCHAR* units;
  int32_t length;
};

// The key and value texts of a filled item, up to the terminator and never
// beyond the buffer's size.
Text KeyText(const DP_KVPAIR_DEF& item);
Text ValueText(const DP_KVPAIR_DEF& item);

// Comparisons that fold only a-z and A-Z, whatever the locale.
bool EqualsNoCase(Text text, const char16_t* literal);
bool StartsWithNoCase(Text text, Text prefix);

// How a check reads a value as a number: an optional minus sign and one or
// more decimal digits, nothing else. The digits accumulate in 64 bits, so a
// value beyond the 32-bit range is out of range, never wrapped.
struct NumberRule {
  int32_t maxUnits;  // longest text; with trim, longest after trimming
  bool dropPlus;     // a first "+" is left out (after the length test)
  bool trim;         // blanks and tabs are taken off both ends first
  bool allowMinus;
  int64_t min;
  int64_t max;
};

bool NumberInRange(Text text, const NumberRule& rule);

// The items of one filling pass and the calling thread's error list.
class Checker {
 public:
  Checker(Params* prm, ErrorMessageBlock* list);

  int32_t used() const { return used_; }
  const DP_KVPAIR_DEF& at(int32_t index) const { return prm_->pKeyValueArr[index]; }

  // The item of a key id (its first occurrence), or null.
  const DP_KVPAIR_DEF* Find(int32_t keyId) const;
  bool Has(int32_t keyId) const { return Find(keyId) != nullptr; }
  bool HasWithType(int32_t keyId, int32_t valueType) const;

  // Records the failure (with one text token when given), sets bHasError
  // and answers the number.
  int32_t Fail(int32_t number);
  int32_t Fail(int32_t number, int32_t tokenId, Text token);

 private:
  Params* prm_;
  ErrorMessageBlock* list_;
  int32_t used_;
};

// Every field definition holds DATATYPE and NAME (7145, 7146, 7147), and
// its sizes and code page are numbers that are not negative. 0 or the
// number recorded.
int32_t CheckFieldDefinitions(Checker& c);

// The checks of a built-in provider (its value type 206 to 217). 0 or the
// number recorded.
int32_t CheckProvider(Checker& c, int32_t provider);

}  // namespace kvzpcheck

#endif
