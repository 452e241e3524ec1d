// Oracle value classes (built into both Oracle libraries).
#include "kvzp_oraclass.h"

// The base class answers every operation with 0 and touches nothing.
int COracleData::SetString(void*, int16_t, int32_t, int32_t, int32_t) { return 0; }
int COracleData::SetNumber(void*, int16_t) { return 0; }
int COracleData::SetTinyInt(void*, int16_t) { return 0; }
int COracleData::SetUTinyInt(void*, int16_t) { return 0; }
int COracleData::SetSmallInt(void*, int16_t) { return 0; }
int COracleData::SetUSmallInt(void*, int16_t) { return 0; }
int COracleData::SetInt(void*, int16_t) { return 0; }
int COracleData::SetUInt(void*, int16_t) { return 0; }
int COracleData::SetLong(void*, int16_t) { return 0; }
int COracleData::SetULong(void*, int16_t) { return 0; }
int COracleData::SetFloat(void*, int16_t) { return 0; }
int COracleData::SetDouble(void*, int16_t) { return 0; }
int COracleData::SetDateTime(void*, int16_t) { return 0; }
int COracleData::SetDate(void*, int16_t) { return 0; }
int COracleData::GetString(void**, int16_t*, int32_t*, int32_t*, int32_t*) { return 0; }
int COracleData::GetNumber(void**, int16_t*) { return 0; }
int COracleData::GetTinyInt(void**, int16_t*) { return 0; }
int COracleData::GetUTinyInt(void**, int16_t*) { return 0; }
int COracleData::GetSmallInt(void**, int16_t*) { return 0; }
int COracleData::GetUSmallInt(void**, int16_t*) { return 0; }
int COracleData::GetInt(void**, int16_t*) { return 0; }
int COracleData::GetUInt(void**, int16_t*) { return 0; }
int COracleData::GetLong(void**, int16_t*) { return 0; }
int COracleData::GetULong(void**, int16_t*) { return 0; }
int COracleData::GetFloat(void**, int16_t*) { return 0; }
int COracleData::GetDouble(void**, int16_t*) { return 0; }
int COracleData::GetDateTime(void**, int16_t*) { return 0; }
int COracleData::GetDate(void**, int16_t*) { return 0; }
// The destructor is defaulted and releases nothing; any buffer whose address a derived object
// holds stays owned by its caller.
COracleData::~COracleData() = default;

// ---- Numbers ----

COracleNumber::COracleNumber(void* value, int16_t ind, int16_t valueType) {
  // The constructor keeps the caller's pointer, not a copy of the number it points to, so that
  // buffer must outlive this object for a later Get to be useful.
  type = valueType;
  data = value;
  indicator = ind;
}

// Set overwrites the tag whatever it was before, so one object can switch between number types
// freely; it never fails.
int COracleNumber::Set(int16_t valueType, void* value, int16_t ind) {
  type = valueType;
  data = value;
  indicator = ind;
  return 0;
}

// Get matches the stored tag against either of two tags and, on a mismatch, returns
// kOraTypeMismatch without touching the outputs; an output pointer that is null is skipped rather
// than refused.
int COracleNumber::Get(int16_t wanted, int16_t alsoWanted, void** value, int16_t* ind) {
  if (type != wanted && type != alsoWanted) return kOraTypeMismatch;
  if (value != nullptr) *value = data;
  if (ind != nullptr) *ind = indicator;
  return 0;
}

// Each typed setter only picks the tag for Set, so the value's width is whatever the tag says and
// is never checked against the buffer.
int COracleNumber::SetNumber(void* v, int16_t i) { return Set(ORA_NUMBER, v, i); }
int COracleNumber::SetTinyInt(void* v, int16_t i) { return Set(ORA_TINYINT, v, i); }
int COracleNumber::SetUTinyInt(void* v, int16_t i) { return Set(ORA_UTINYINT, v, i); }
int COracleNumber::SetSmallInt(void* v, int16_t i) { return Set(ORA_SMALLINT, v, i); }
int COracleNumber::SetUSmallInt(void* v, int16_t i) { return Set(ORA_USMALLINT, v, i); }
int COracleNumber::SetInt(void* v, int16_t i) { return Set(ORA_INTEGER, v, i); }
int COracleNumber::SetUInt(void* v, int16_t i) { return Set(ORA_U_INTEGER, v, i); }
// A long is 32 bits here.
int COracleNumber::SetLong(void* v, int16_t i) { return Set(ORA_INTEGER, v, i); }
// SetULong tags the value ORA_U_INTEGER, so GetUInt reads it back as well as GetULong.
int COracleNumber::SetULong(void* v, int16_t i) { return Set(ORA_U_INTEGER, v, i); }
int COracleNumber::SetFloat(void* v, int16_t i) { return Set(ORA_FLOAT, v, i); }
int COracleNumber::SetDouble(void* v, int16_t i) { return Set(ORA_DOUBLE, v, i); }
// Single-type getters pass the same tag twice, so exactly one stored tag matches.
int COracleNumber::GetNumber(void** v, int16_t* i) { return Get(ORA_NUMBER, ORA_NUMBER, v, i); }
int COracleNumber::GetTinyInt(void** v, int16_t* i) { return Get(ORA_TINYINT, ORA_TINYINT, v, i); }
int COracleNumber::GetUTinyInt(void** v, int16_t* i) { return Get(ORA_UTINYINT, ORA_UTINYINT, v, i); }
int COracleNumber::GetSmallInt(void** v, int16_t* i) { return Get(ORA_SMALLINT, ORA_SMALLINT, v, i); }
int COracleNumber::GetUSmallInt(void** v, int16_t* i) { return Get(ORA_USMALLINT, ORA_USMALLINT, v, i); }
int COracleNumber::GetInt(void** v, int16_t* i) { return Get(ORA_INTEGER, ORA_INTEGER, v, i); }
int COracleNumber::GetUInt(void** v, int16_t* i) { return Get(ORA_U_INTEGER, ORA_U_INTEGER, v, i); }
// GetLong also accepts ORA_LONG_LONG; among the setters shown none writes that tag, so only the
// constructor's valueType can produce it.
int COracleNumber::GetLong(void** v, int16_t* i) { return Get(ORA_INTEGER, ORA_LONG_LONG, v, i); }
int COracleNumber::GetULong(void** v, int16_t* i) { return Get(ORA_U_INTEGER, ORA_U_LONG_LONG, v, i); }
int COracleNumber::GetFloat(void** v, int16_t* i) { return Get(ORA_FLOAT, ORA_FLOAT, v, i); }
int COracleNumber::GetDouble(void** v, int16_t* i) { return Get(ORA_DOUBLE, ORA_DOUBLE, v, i); }
COracleNumber::~COracleNumber() = default;

// ---- Strings ----

COracleString::COracleString(void* text, int16_t ind, int32_t len, int32_t csId, int32_t csForm) {
  // The string constructor fixes the tag at ORA_STRING, which SetString and GetString both
  // require.
  type = ORA_STRING;
  data = text;
  indicator = ind;
  length = len;
  charsetId = csId;
  charsetForm = csForm;
}

int COracleString::SetString(void* text, int16_t ind, int32_t len, int32_t csId, int32_t csForm) {
  if (type != ORA_STRING) return kOraTypeMismatch;
  data = text;
  indicator = ind;
  length = len;
  // A zero charset id or form keeps the stored one. For example, SetString(p, 0, 5, 0, 2) replaces
  // the text, indicator and length, keeps charsetId and sets charsetForm to 2.
  if (csId != 0) charsetId = csId;
  if (csForm != 0) charsetForm = csForm;
  return 0;
}

// Each output whose pointer is non-null receives its field; null outputs are skipped, so a caller
// can ask for the length alone.
int COracleString::GetString(void** text, int16_t* ind, int32_t* len, int32_t* csId, int32_t* csForm) {
  if (type != ORA_STRING) return kOraTypeMismatch;
  if (text != nullptr) *text = data;
  if (ind != nullptr) *ind = indicator;
  if (len != nullptr) *len = length;
  if (csId != nullptr) *csId = charsetId;
  if (csForm != nullptr) *csForm = charsetForm;
  return 0;
}

COracleString::~COracleString() = default;

// ---- Date and time ----

COracleDateTime::COracleDateTime(void* descriptor, int16_t ind) {
  type = ORA_DATETIME;
  data = descriptor;
  indicator = ind;
}

// The DateTag overload selects ORA_DATE and stores the pointer in date rather than data, so the
// two forms live in separate members.
COracleDateTime::COracleDateTime(void* oraDate, int16_t ind, DateTag) {
  type = ORA_DATE;
  date = oraDate;
  indicator = ind;
}

int COracleDateTime::SetDateTime(void* descriptor, int16_t ind) {
  type = ORA_DATETIME;
  data = descriptor;
  indicator = ind;
  return 0;
}

// SetDate leaves data untouched and SetDateTime leaves date untouched; only the tag decides which
// one the getters hand back.
int COracleDateTime::SetDate(void* oraDate, int16_t ind) {
  type = ORA_DATE;
  date = oraDate;
  indicator = ind;
  return 0;
}

int COracleDateTime::GetDateTime(void** descriptor, int16_t* ind) {
  // Unlike the number and string getters, a null output pointer fails here, and it is reported
  // with the same code as a wrong tag.
  if (type != ORA_DATETIME || descriptor == nullptr || ind == nullptr) return kOraTypeMismatch;
  *descriptor = data;
  *ind = indicator;
  return 0;
}

int COracleDateTime::GetDate(void** oraDate, int16_t* ind) {
  // An ORA_DATETIME object asked for a date fails here, even though its date member may still hold
  // an older pointer.
  if (type != ORA_DATE || oraDate == nullptr || ind == nullptr) return kOraTypeMismatch;
  *oraDate = date;
  *ind = indicator;
  return 0;
}

COracleDateTime::~COracleDateTime() = default;
