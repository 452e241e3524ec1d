// Numbers read from a lookup table into number fields: a value goes into
// its field exactly, or the cell fails.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "kvzp_dataconv.h"
#include "kvzp_ldscommon.h"
#include "lkp_internal.h"

namespace {

bool IsDigit(KVZP_WCHAR c) { return c >= u'0' && c <= u'9'; }

// A decimal number: its significant digits (no leading or trailing zeros)
// and where the decimal point stands among them (digits before it; may be
// below 0 or beyond the digits).
struct Decimal {
  bool negative = false;
  bool exponent = false;  // written with an exponent
  std::string digits;  // empty: zero
  int64_t point = 0;
};

// Reads a number's text as the lookup sources and the number converters
// write it: an optional minus sign, digits with at most one full stop (at
// least one digit), an optional exponent (E or e, an optional sign,
// digits). Nothing else, blanks neither.
bool ReadDecimal(const KVZP_WCHAR* text, int32_t units, Decimal* d) {
  int32_t i = 0;
  if (i < units && text[i] == u'-') {
    d->negative = true;
    ++i;
  }
  std::string all;
  int64_t before = -1;
  bool any = false;
  for (; i < units; ++i) {
    KVZP_WCHAR c = text[i];
    if (IsDigit(c)) {
      any = true;
      if (all.size() < 4096) all.push_back(static_cast<char>(c));
      else return false;
    } else if (c == u'.' && before < 0) {
      before = static_cast<int64_t>(all.size());
    } else {
      break;
    }
  }
  if (!any) return false;
  if (before < 0) before = static_cast<int64_t>(all.size());
  int64_t exponent = 0;
  if (i < units && (text[i] == u'E' || text[i] == u'e')) {
    d->exponent = true;
    ++i;
    bool minus = false;
    if (i < units && (text[i] == u'+' || text[i] == u'-')) minus = text[i++] == u'-';
    if (i >= units || !IsDigit(text[i])) return false;
    // An exponent of any size: beyond 10^15 it stays there, far beyond
    // every field.
    for (; i < units && IsDigit(text[i]); ++i)
      if (exponent < 1000000000000000) exponent = exponent * 10 + (text[i] - u'0');
    if (minus) exponent = -exponent;
  }
  if (i != units) return false;
  size_t lead = 0;
  while (lead < all.size() && all[lead] == '0') ++lead;
  size_t end = all.size();
  while (end > lead && all[end - 1] == '0') --end;
  d->digits = all.substr(lead, end - lead);
  d->point = d->digits.empty() ? 0 : before - static_cast<int64_t>(lead) + exponent;
  if (d->digits.empty()) d->negative = false;
  return true;
}

bool IsIntegerType(int16_t t) {
  switch (t) {
    case KVZP_DT_LONG_LONG: case KVZP_DT_U_LONG_LONG: case KVZP_DT_INTEGER: case KVZP_DT_U_INTEGER:
    case KVZP_DT_SMALLINT: case KVZP_DT_USMALLINT: case KVZP_DT_TINYINT: case KVZP_DT_UTINYINT:
      return true;
    default: return false;
  }
}

bool IsUnsigned(int16_t t) {
  return t == KVZP_DT_U_LONG_LONG || t == KVZP_DT_U_INTEGER || t == KVZP_DT_USMALLINT || t == KVZP_DT_UTINYINT;
}

bool Put(const std::string& text, KVZP_WCHAR* out, int32_t room) {
  if (static_cast<int64_t>(text.size()) + 1 > room) return false;
  for (size_t i = 0; i < text.size(); ++i) out[i] = static_cast<KVZP_WCHAR>(text[i]);
  out[text.size()] = 0;
  return true;
}

// The integer's digits: the significant digits and the zeros behind them.
std::string IntegerText(const Decimal& d) {
  if (d.digits.empty()) return "0";
  std::string t = d.negative ? "-" : "";
  t += d.digits;
  t.append(static_cast<size_t>(d.point) - d.digits.size(), '0');
  return t;
}

// The base-100 place of a decimal place: floor(place / 2).
int64_t HalfDown(int64_t place) { return place >= 0 ? place / 2 : -((1 - place) / 2); }

// A DOUBLE or FLOAT value of a column as a double; false for other types
// or a value shorter than its type.
bool FloatingValue(int16_t columnType, const void* value, int32_t bytes, double* v) {
  if (columnType == KVZP_DT_DOUBLE && bytes >= 8) {
    memcpy(v, value, 8);
    return true;
  }
  if (columnType == KVZP_DT_FLOAT && bytes >= 4) {
    float f = 0;
    memcpy(&f, value, 4);
    *v = f;
    return true;
  }
  return false;
}

}  // namespace

bool LkpIsNumberField(int16_t type) {
  return IsIntegerType(type) || type == KVZP_DT_DOUBLE || type == KVZP_DT_FLOAT || type == KVZP_DT_DECIMAL_PKD ||
         type == KVZP_DT_ORA_VARNUM;
}

LkpNumberFit LkpNumberIntoField(KVZP_WCHAR* text, int32_t room, const FLDI* field) {
  const int16_t type = field->dataType;
  int32_t units = 0;
  while (units < room && text[units] != 0) ++units;
  // The common case first: a whole number in its plain form (a minus sign,
  // digits without a leading zero) is what every converter reads as it is.
  {
    const bool minus = units > 0 && text[0] == u'-';
    int32_t i = minus ? 1 : 0;
    const int32_t first = i;
    while (i < units && IsDigit(text[i])) ++i;
    const int32_t digits = i - first;
    if (i == units && digits > 0 && digits <= 20 && (text[first] != u'0' || (digits == 1 && !minus))) {
      const bool zero = text[first] == u'0';
      if (minus && (IsUnsigned(type) || type == KVZP_DT_DECIMAL_PKD || type == KVZP_DT_ORA_VARNUM))
        return LkpNumberFit::kNotExact;
      if (IsIntegerType(type) || type == KVZP_DT_ORA_VARNUM ||
          ((type == KVZP_DT_DOUBLE || type == KVZP_DT_FLOAT) && !zero))
        return LkpNumberFit::kFits;
    }
  }
  Decimal d;
  if (!ReadDecimal(text, units, &d)) return LkpNumberFit::kNotANumber;
  const bool zero = d.digits.empty();
  const bool integral = zero || d.point >= static_cast<int64_t>(d.digits.size());
  if (type == KVZP_DT_DOUBLE || type == KVZP_DT_FLOAT) {
    // The converter rounds to the nearest value of the type; a zero is
    // written plainly, whatever exponent its text had.
    if (zero && !Put("0", text, room)) return LkpNumberFit::kNotExact;
    return LkpNumberFit::kFits;
  }
  if (d.negative && (IsUnsigned(type) || type == KVZP_DT_DECIMAL_PKD || type == KVZP_DT_ORA_VARNUM))
    return LkpNumberFit::kNotExact;
  if (IsIntegerType(type)) {
    // A fraction never; beyond 20 digits no integer field holds it (the
    // converter refuses what its width does not hold).
    if (!integral || d.point > 20) return LkpNumberFit::kNotExact;
    return Put(IntegerText(d), text, room) ? LkpNumberFit::kFits : LkpNumberFit::kNotExact;
  }
  if (type == KVZP_DT_DECIMAL_PKD) {
    // Digits without sign, point or scale: whole numbers the field's bytes hold.
    const int64_t most = field->length > 0      ? 2 * static_cast<int64_t>(field->length) - 1
                         : field->precision > 0 ? field->precision
                                                : 40;
    if (!integral || (!zero && d.point > (most < 40 ? most : 40))) return LkpNumberFit::kNotExact;
    return Put(zero ? "0" : IntegerText(d), text, room) ? LkpNumberFit::kFits : LkpNumberFit::kNotExact;
  }
  if (type == KVZP_DT_ORA_VARNUM) {
    if (zero) return Put("0", text, room) ? LkpNumberFit::kFits : LkpNumberFit::kNotExact;
    // At most 20 base-100 digits (the pairs the digits fall into, counted
    // from the decimal point), exponents of 100 from -65 to 62.
    if (d.point > 126 || d.point < -129) return LkpNumberFit::kNotExact;
    const int64_t first = HalfDown(d.point - 1);
    const int64_t last = HalfDown(d.point - static_cast<int64_t>(d.digits.size()));
    if (first - last + 1 > 20) return LkpNumberFit::kNotExact;
    std::string t;
    if (d.point <= 0) {
      t = "0." + std::string(static_cast<size_t>(-d.point), '0') + d.digits;
    } else if (d.point >= static_cast<int64_t>(d.digits.size())) {
      t = IntegerText(d);
    } else {
      t = d.digits.substr(0, static_cast<size_t>(d.point)) + "." + d.digits.substr(static_cast<size_t>(d.point));
    }
    return Put(t, text, room) ? LkpNumberFit::kFits : LkpNumberFit::kNotExact;
  }
  return LkpNumberFit::kNotANumber;
}

bool LkpExactFloatingText(int16_t columnType, const void* value, int32_t bytes, KVZP_WCHAR* text, int32_t room) {
  double v = 0;
  if (!FloatingValue(columnType, value, bytes, &v) || !std::isfinite(v) || room < 10) return false;
  char digits[48];
  const int32_t n = KvzpLdsExactRealText(v, digits, room < 48 ? room : 48);
  if (n < 0) return false;
  for (int32_t i = 0; i <= n; ++i) text[i] = static_cast<KVZP_WCHAR>(digits[i]);
  return true;
}

LkpFloatingKey LkpFloatingKeyValue(const KVZP_WCHAR* key, int32_t room, int16_t columnType, void* value,
                                   int32_t bytes) {
  const int32_t width = columnType == KVZP_DT_DOUBLE ? 8 : columnType == KVZP_DT_FLOAT ? 4 : 0;
  if (width == 0 || bytes < width) return LkpFloatingKey::kText;
  int32_t units = 0;
  while (units < room && key[units] != 0) ++units;
  int64_t whole = 0;
  double v = 0;
  bool held = true;
  switch (KvzpLdsReadKeyNumber(key, 2 * units, true, &whole, &v)) {
    // A text that is no number (no form SQLite reads as one) equals no
    // value of the column: decided here, never handed to the database.
    case KvzpLdsKeyNumber::kText: return LkpFloatingKey::kNone;
    case KvzpLdsKeyNumber::kNotHeld: return LkpFloatingKey::kNone;
    case KvzpLdsKeyNumber::kInteger:
      v = static_cast<double>(whole);
      held = v != 0x1p63 && static_cast<int64_t>(v) == whole;
      break;
    case KvzpLdsKeyNumber::kDouble: break;
  }
  if (!held) return LkpFloatingKey::kNone;
  if (width == 4) {
    const float g = static_cast<float>(v);
    if (static_cast<double>(g) != v) return LkpFloatingKey::kNone;
    memcpy(value, &g, 4);
  } else {
    memcpy(value, &v, 8);
  }
  return LkpFloatingKey::kValue;
}
