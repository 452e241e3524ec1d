// Checks of the field definitions: every definition names its column and
// its data type, and its sizes and code page are not negative.
#include <cstdint>
#include <string>

#include "kvzp_msgnames.h"
#include "kvzp_parser_check.h"
#include "kvzp_parser_internal.h"
#include "kvzp_tokens.h"

// The generated headers define the token names (single letters among them)
// as macros: they come after every other header.
#include "KVZPParser.h"

namespace kvzpcheck {

namespace {

bool IsFieldKey(int32_t keyId) {
  return keyId >= KVZP_PARSER_PARAM_FLDDEF_CODEPAGE && keyId <= KVZP_PARSER_PARAM_FLDDEF_SCALE;
}

// The group name of a field item: its key up to the colon (FLDDEF1 to
// FLDDEF99), the whole key when it has none.
Text GroupName(Text key) {
  int32_t n = 0;
  while (n < key.length && key.units[n] != u':') ++n;
  return {key.units, n};
}

// Whether a key belongs to the group: the same name (letter case aside),
// then the colon or the end, so FLDDEF1 does not take in FLDDEF10.
bool InGroup(Text key, Text group) {
  if (!StartsWithNoCase(key, group)) return false;
  return key.length == group.length || key.units[group.length] == u':';
}

// The sizes and the code page are stored unsigned downstream: a value must
// be a number from 0 to the largest i32, written as the generator reads it.
bool IsUnsignedAttribute(int32_t keyId) {
  return keyId == KVZP_PARSER_PARAM_FLDDEF_CODEPAGE || keyId == KVZP_PARSER_PARAM_FLDDEF_LENGTH ||
         keyId == KVZP_PARSER_PARAM_FLDDEF_PRECISION;
}

const NumberRule kAttributeRule{11, false, false, true, 0, INT32_MAX};

int32_t CheckAttributeValues(Checker& c) {
  for (int32_t i = 1; i < c.used(); ++i) {
    const DP_KVPAIR_DEF& item = c.at(i);
    if (!IsUnsignedAttribute(item.iKeyId)) continue;
    const Text value = ValueText(item);
    if (NumberInRange(value, kAttributeRule)) continue;
    // The token reads as the option was written: FLDDEF1:LEN=-5.
    const Text key = KeyText(item);
    std::u16string shown(key.units, static_cast<size_t>(key.length));
    shown += u'=';
    shown.append(value.units, static_cast<size_t>(value.length));
    return c.Fail(KVZP_MSG_PG_INVALID_PARAMETER_VALUE, KVZP_TOKID_PARMVALUE,
                  {shown.data(), static_cast<int32_t>(shown.size())});
  }
  return 0;
}

}  // namespace

int32_t CheckFieldDefinitions(Checker& c) {
  bool seen = false;
  int32_t i = 1;  // the provider item comes first
  while (i < c.used()) {
    if (!IsFieldKey(c.at(i).iKeyId)) {
      ++i;
      continue;
    }
    seen = true;
    const Text group = GroupName(KeyText(c.at(i)));
    bool hasDataType = false;
    bool hasName = false;
    int32_t j = i;
    do {
      hasDataType = hasDataType || c.at(j).iKeyId == KVZP_PARSER_PARAM_FLDDEF_DATATYPE;
      hasName = hasName || c.at(j).iKeyId == KVZP_PARSER_PARAM_FLDDEF_NAME;
      ++j;
    } while (j < c.used() && InGroup(KeyText(c.at(j)), group));
    if (!hasDataType) return c.Fail(KVZP_MSG_PRS_MANDATORY_PARAMETER_DATATYPE_NOT_FOUND, KVZP_TOKID_PARMKEY, group);
    if (!hasName) return c.Fail(KVZP_MSG_PRS_MANDATORY_PARAMETER_NAME_NOT_FOUND, KVZP_TOKID_PARMKEY, group);
    i = j;
  }
  if (!seen) return c.Fail(KVZP_MSG_PRS_MANDATORY_PARAMETER_FLDDEF_NOT_FOUND);
  return CheckAttributeValues(c);
}

}  // namespace kvzpcheck
