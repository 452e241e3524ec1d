// OCINumber codec, number texts, date-time descriptors and moments of the
// simulated OCI client.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kvzp_dcnv_number.h"
#include "kvzp_types.h"
#include "ocisim_internal.h"

namespace ocisim {

namespace {

// The most decimal digits DecimalToNumber keeps once the mantissa is aligned to an even exponent;
// a longer mantissa is rounded at the next digit.
constexpr size_t kMaxDigits = 40;  // 20 base-100 digits

// Drops leading zeros and lowers the exponent by their count, so the value stays the same: digits
// "0012" at exponent 0 (0.0012) become "12" at exponent -2. Trailing zeros sit after the point and
// go without changing the exponent. An all-zero mantissa becomes the default Decimal, so zero is
// never negative.
void Normalize(Decimal* d) {
  size_t lead = d->digits.find_first_not_of('0');
  if (lead == std::string::npos) {
    *d = Decimal();
    return;
  }
  d->digits.erase(0, lead);
  d->exponent -= static_cast<int>(lead);
  d->digits.erase(d->digits.find_last_not_of('0') + 1);
}

}  // namespace

// Digits are gathered with any leading zeros, and the point only marks how many came before it;
// the exponent is that count plus the E part, and Normalize then trims. Example "12.5E1": digits
// "125", two integer digits, E of 1, exponent 3, so 0.125 x 10^3 = 125. "-.5" gives digits "5",
// exponent 0, negative.
bool ParseDecimal(const std::string& text, Decimal* out) {
  Decimal d;
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) d.negative = text[i++] == '-';
  int intDigits = 0;
  bool point = false, any = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      d.digits += c;
      any = true;
      if (!point) ++intDigits;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  // A sign or point alone, or an empty text, has no digit and fails here.
  if (!any) return false;
  long e = 0;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    bool minus = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) minus = text[i++] == '-';
    if (i >= text.size()) return false;
    for (; i < text.size(); ++i) {
      // Stopping once e passes 100000 keeps the exponent far inside int range before it is cast
      // and added below.
      if (text[i] < '0' || text[i] > '9' || e > 100000) return false;
      e = e * 10 + (text[i] - '0');
    }
    if (minus) e = -e;
  }
  // Catches a second point or any other character, since the digit loop stops at the first
  // character it does not take.
  if (i != text.size()) return false;
  d.exponent = intDigits + static_cast<int>(e);
  Normalize(&d);
  *out = d;
  return true;
}

// Writes the plain form: with no digit before the point when the value is below 1 (digits "5" at
// exponent -2 give ".005"), zeros appended when the exponent reaches past the digits ("12" at
// exponent 4 gives "1200"), otherwise the point placed inside ("125" at exponent 1 gives "1.25").
// Zero is "0".
std::string DecimalToText(const Decimal& d) {
  if (d.digits.empty()) return "0";
  const std::string& g = d.digits;
  int len = static_cast<int>(g.size());
  std::string t = d.negative ? "-" : "";
  if (d.exponent <= 0) {
    t += "." + std::string(static_cast<size_t>(-d.exponent), '0') + g;
  } else if (d.exponent >= len) {
    t += g + std::string(static_cast<size_t>(d.exponent - len), '0');
  } else {
    t += g.substr(0, static_cast<size_t>(d.exponent)) + "." + g.substr(static_cast<size_t>(d.exponent));
  }
  // Past 64 characters the value is written as one digit, the rest after a point, and a signed
  // exponent of at least two digits: digits "1" at exponent 100 give "1E+99".
  if (t.size() <= 64) return t;
  // Too long for the fixed form: scientific, as TM9 does.
  char e[16];
  int x = d.exponent - 1;
  std::snprintf(e, sizeof e, "E%c%02d", x < 0 ? '-' : '+', x < 0 ? -x : x);
  t = d.negative ? "-" : "";
  t += g.substr(0, 1);
  if (len > 1) t += "." + g.substr(1);
  return t + e;
}

// Turns the decimal into base-100 pairs and a count of decimal places, then hands them with the
// sign to ConvertBCDToOraVarNum, whose nonzero answer becomes 1426. Example 12.5: digits "125",
// exponent 2, padded to "1250", pairs 12 and 50, first-pair exponent e = 0, scale 2*(2-1-0) = 2,
// so the pairs read as 1250 x 10^-2.
sb4 DecimalToNumber(const Decimal& in, OCINumber* number) {
  std::memset(number->OCINumberPart, 0, sizeof number->OCINumberPart);
  Decimal d = in;
  // Zero is the one-byte form, length 1 and exponent byte 0x80, the same form NumberToDecimal
  // accepts for zero.
  if (d.digits.empty()) {
    number->OCINumberPart[0] = 1;
    number->OCINumberPart[1] = 0x80;
    return 0;
  }
  // Pairs start at an even decimal exponent.
  if (d.exponent % 2 != 0) {
    // A leading zero keeps the value and makes the exponent even: 5 (digits "5", exponent 1)
    // becomes digits "05", exponent 2.
    d.digits.insert(0, 1, '0');
    d.exponent += 1;
  }
  if (d.digits.size() > kMaxDigits) {
    // Half up on the first digit dropped; a carry through all forty nines leaves the value
    // 10^exponent, written as "01" with the exponent raised by two so it stays even.
    bool up = d.digits[kMaxDigits] >= '5';
    d.digits.resize(kMaxDigits);
    if (up) {
      int k = static_cast<int>(kMaxDigits) - 1;
      while (k >= 0 && d.digits[static_cast<size_t>(k)] == '9') d.digits[static_cast<size_t>(k--)] = '0';
      if (k >= 0) {
        d.digits[static_cast<size_t>(k)]++;
      } else {
        d.digits = "01";
        d.exponent += 2;
      }
    }
    d.digits.erase(d.digits.find_last_not_of('0') + 1);
  }
  // An odd count gets a trailing zero so the last pair is whole.
  if (d.digits.size() % 2 != 0) d.digits += '0';
  int pairs = static_cast<int>(d.digits.size() / 2);
  unsigned char p[kMaxDigits / 2 + 1] = {};
  for (int i = 0; i < pairs; ++i) {
    p[i] = static_cast<unsigned char>((d.digits[2 * static_cast<size_t>(i)] - '0') * 10 +
                                      (d.digits[2 * static_cast<size_t>(i) + 1] - '0'));
  }
  int e = d.exponent / 2 - 1;  // base-100 exponent of the first pair
  // scale counts the decimal places of the pairs read as one integer and is negative when the last
  // pair lies left of the point: 1200 (digits "12", exponent 4) gives one pair, e = 1 and scale
  // 2*(1-1-1) = -2.
  int scale = 2 * (pairs - 1 - e);
  if (scale < -32767) return 1426;  // numeric overflow
  // A scale beyond the short range means the value is too small to keep, so zero is stored rather
  // than an error.
  if (scale > 32767) return DecimalToNumber(Decimal(), number);  // below the smallest number: 0
  if (ConvertBCDToOraVarNum(number->OCINumberPart, p, static_cast<short>(pairs), static_cast<short>(scale),
                            d.negative ? '-' : '+') != 0) {
    return 1426;  // numeric overflow
  }
  return 0;
}

// Reads the length byte, the exponent byte and the base-100 digit bytes back into a Decimal,
// refusing any malformed byte with 22060. Positive numbers have the exponent byte's high bit set,
// base-100 exponent b[1]-193 and digits stored plus one; negative ones use 62-b[1] and 101 minus
// each byte. Example bytes 3, 193, 13, 51: e = 0, pairs 12 and 50, digits "1250", exponent 2,
// which Normalize trims to "125", 12.5.
sb4 NumberToDecimal(const OCINumber* number, Decimal* d) {
  const ub1* b = number->OCINumberPart;
  int len = b[0];
  *d = Decimal();
  if (len < 1 || len > 21) return 22060;
  if (len == 1) return b[1] == 0x80 ? 0 : 22060;
  bool positive = (b[1] & 0x80) != 0;
  int e = positive ? b[1] - 193 : 62 - b[1];
  std::string g;
  for (int i = 2; i <= len; ++i) {
    int v;
    if (positive) {
      v = b[i] - 1;
    } else {
      // A final byte of 102 on a negative number ends the digits and carries no digit itself.
      if (b[i] == 102 && i == len) break;
      v = 101 - b[i];
    }
    if (v < 0 || v > 99) return 22060;
    g += static_cast<char>('0' + v / 10);
    g += static_cast<char>('0' + v % 10);
  }
  if (g.empty()) return 22060;
  d->negative = !positive;
  d->digits = g;
  d->exponent = 2 * (e + 1);
  Normalize(d);
  // A mantissa of only zeros normalizes to nothing and is refused as malformed.
  if (d->digits.empty()) return 22060;
  return 0;
}

// Takes the first exponent digits as the integer part, padding with zeros past the mantissa, then
// rounds the magnitude by the next digit before applying the sign: 2.5 (digits "25", exponent 1)
// gives 3 and -2.5 gives -3; 0.5 (exponent 0) looks at digit 0 and gives 1, and any negative
// exponent gives 0. More than 38 integer digits is refused.
bool DecimalToInteger(const Decimal& d, __int128* value) {
  *value = 0;
  if (d.digits.empty()) return true;
  if (d.exponent > 38) return false;
  __int128 v = 0;
  for (int i = 0; i < d.exponent; ++i) {
    size_t k = static_cast<size_t>(i);
    v = v * 10 + (k < d.digits.size() ? d.digits[k] - '0' : 0);
  }
  char next = d.exponent >= 0 && static_cast<size_t>(d.exponent) < d.digits.size()
                  ? d.digits[static_cast<size_t>(d.exponent)]
                  : '0';
  if (next >= '5') v += 1;
  *value = d.negative ? -v : v;
  return true;
}

// Tries 1, 2, ... significant digits in %e form until the text reads back as the same value,
// compared as float when single, so 0.1 stores as one digit rather than its full binary expansion.
// If no shorter form matches, the last try (9 or 17 digits) is kept. ParseDecimal takes the
// lowercase e and signed exponent printf writes; infinities and NaN give 1426.
sb4 RealToDecimal(double value, bool single, Decimal* d) {
  if (!std::isfinite(value)) return 1426;
  char buf[64];
  for (int p = 1; p <= (single ? 9 : 17); ++p) {
    std::snprintf(buf, sizeof buf, "%.*e", p - 1, value);
    double back = std::strtod(buf, nullptr);
    if (single ? static_cast<float>(back) == static_cast<float>(value) : back == value) break;
  }
  return ParseDecimal(buf, d) ? 0 : 1722;
}

// The field ranges come first, but day numbers up to 31 pass them in every month, so the date is
// then accepted only if converting it to a day count with DateToDays and back with DaysToDate
// gives the same year, month and day.
bool ValidMoment(const Moment& m) {
  if (m.year < 1 || m.year > 9999 || m.month < 1 || m.month > 12 || m.day < 1 || m.day > 31) return false;
  if (m.hour < 0 || m.hour > 23 || m.minute < 0 || m.minute > 59 || m.second < 0 || m.second > 59) return false;
  if (m.fraction > 999999999u) return false;
  KVZPTS t = {};
  t.year = static_cast<int16_t>(m.year);
  t.month = static_cast<uint16_t>(m.month);
  t.day = static_cast<uint16_t>(m.day);
  int32_t n = 0;
  DateToDays(&t, &n);
  KVZPTS back = {};
  if (DaysToDate(&n, &back) != 0) return false;
  return back.year == t.year && back.month == t.month && back.day == t.day;
}

// Reads "YYYY-MM-DD" and, when anything follows, a space or 'T', "HH:MM:SS" and an optional
// fraction; a date alone leaves the time at midnight. %n gives the characters each sscanf consumed
// so the position can advance. The whole text must be used and the result must pass ValidMoment
// before *m is written.
bool ParseMoment(const std::string& text, Moment* m) {
  Moment r;
  char sep = 0;
  int used = 0;
  int n = std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &r.year, &r.month, &r.day, &used);
  if (n != 3) return false;
  size_t i = static_cast<size_t>(used);
  if (i < text.size()) {
    sep = text[i];
    if (sep != ' ' && sep != 'T') return false;
    int more = 0;
    if (std::sscanf(text.c_str() + i + 1, "%2d:%2d:%2d%n", &r.hour, &r.minute, &r.second, &more) != 3) return false;
    i += 1 + static_cast<size_t>(more);
    if (i < text.size() && text[i] == '.') {
      ++i;
      ub4 f = 0;
      int digits = 0;
      // Only the first nine fraction digits count and later ones are skipped; the loop after pads
      // to nanoseconds, so ".5" gives 500000000.
      while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        if (digits < 9) {
          f = f * 10 + static_cast<ub4>(text[i] - '0');
          ++digits;
        }
        ++i;
      }
      while (digits++ < 9) f *= 10;
      r.fraction = f;
    }
    if (i != text.size()) return false;
  }
  if (!ValidMoment(r)) return false;
  *m = r;
  return true;
}

// The fraction is added only when nonzero and then always as nine digits, the form ParseMoment
// reads back.
std::string MomentText(const Moment& m) {
  char buf[48];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", m.year, m.month, m.day, m.hour, m.minute,
                        m.second);
  if (m.fraction != 0) std::snprintf(buf + n, sizeof buf - static_cast<size_t>(n), ".%09u", m.fraction);
  return buf;
}

}  // namespace ocisim

using namespace ocisim;

namespace {

bool ValidError(const OCIError* err) { return IsHandle(err, OCI_HTYPE_ERROR); }

// Number texts are read and written in the character set of the error handle's environment, or as
// UTF-8 bytes when the handle has none.
ub2 ErrorCharset(const OCIError* err) { return err->env != nullptr ? err->env->charset : kAl32Utf8; }

std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

bool IsTextMinimum(const std::string& fmt) { return fmt == "TM" || fmt == "TM9" || fmt == "TME"; }

// "99.999" style models: counts of digits before and after the point.
bool DigitModel(const std::string& fmt, int* intDigits, int* fracDigits) {
  *intDigits = *fracDigits = 0;
  // Both '9' and '0' count as digit places, so "99.999" gives 2 and 3; a sign, a second point or
  // any other character refuses the model.
  bool point = false;
  if (fmt.empty()) return false;
  for (char c : fmt) {
    if (c == '9' || c == '0') {
      ++(point ? *fracDigits : *intDigits);
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return true;
}

// Every DecimalToNumber failure is recorded with its own code under the overflow text.
sword Store(OCIError* err, const Decimal& d, OCINumber* number) {
  sb4 code = DecimalToNumber(d, number);
  if (code != 0) return Fail(err, code, "numeric overflow");
  return OCI_SUCCESS;
}

// A null number and undecodable bytes are told apart by code, 21560 and 22060.
sword Load(OCIError* err, const OCINumber* number, Decimal* d) {
  if (number == nullptr) return Fail(err, 21560, "argument 2 is null, invalid, or out of range");
  sb4 code = NumberToDecimal(number, d);
  if (code != 0) return Fail(err, code, "argument [1] is an invalid or uninitialized number");
  return OCI_SUCCESS;
}

}  // namespace

extern "C" {

// Rounds half away from zero through DecimalToInteger, checks the result in 128 bits against the
// range of the asked width and signedness, then writes it in the platform's byte order. Example:
// 255.5 as a 1-byte unsigned rounds to 256, above 255, so 22053.
KVZP_EXPORT sword OCINumberToInt(OCIError* err, const OCINumber* number, uword rsl_length, uword rsl_flag,
                                 dvoid* rsl) {
  if (!ValidError(err)) return OCI_INVALID_HANDLE;
  ClearError(err);
  if (rsl == nullptr || (rsl_length != 1 && rsl_length != 2 && rsl_length != 4 && rsl_length != 8) ||
      (rsl_flag != OCI_NUMBER_SIGNED && rsl_flag != OCI_NUMBER_UNSIGNED)) {
    return Fail(err, 21560, "argument 3 is null, invalid, or out of range");
  }
  Decimal d;
  if (Load(err, number, &d) != OCI_SUCCESS) return OCI_ERROR;
  __int128 v = 0;
  if (!DecimalToInteger(d, &v)) return Fail(err, 22053, "overflow error");
  unsigned bits = rsl_length * 8;
  __int128 lo, hi;
  if (rsl_flag == OCI_NUMBER_SIGNED) {
    lo = -(static_cast<__int128>(1) << (bits - 1));
    hi = (static_cast<__int128>(1) << (bits - 1)) - 1;
  } else {
    lo = 0;
    hi = (static_cast<__int128>(1) << bits) - 1;
  }
  if (v < lo || v > hi) return Fail(err, 22053, "overflow error");
  // Conversion to uint64_t is modular, so a negative value keeps its two's-complement bits and the
  // narrower copies below hold the right signed result.
  uint64_t u = static_cast<uint64_t>(v);
  switch (rsl_length) {
    case 1: { uint8_t x = static_cast<uint8_t>(u); std::memcpy(rsl, &x, 1); break; }
    case 2: { uint16_t x = static_cast<uint16_t>(u); std::memcpy(rsl, &x, 2); break; }
    case 4: { uint32_t x = static_cast<uint32_t>(u); std::memcpy(rsl, &x, 4); break; }
    default: std::memcpy(rsl, &u, 8); break;
  }
  return OCI_SUCCESS;
}

// Reads an integer of the given width in the platform's order, sign-extended when signed, and
// writes its digits into a Decimal. The magnitude is taken in 128 bits so the most negative 64-bit
// value still negates. Example 1200: digits "1200", exponent 4, trailing zeros dropped to "12".
KVZP_EXPORT sword OCINumberFromInt(OCIError* err, const dvoid* inum, uword inum_length, uword inum_s_flag,
                                   OCINumber* number) {
  if (!ValidError(err)) return OCI_INVALID_HANDLE;
  ClearError(err);
  if (inum == nullptr || number == nullptr ||
      (inum_length != 1 && inum_length != 2 && inum_length != 4 && inum_length != 8) ||
      (inum_s_flag != OCI_NUMBER_SIGNED && inum_s_flag != OCI_NUMBER_UNSIGNED)) {
    return Fail(err, 21560, "argument 3 is null, invalid, or out of range");
  }
  bool sign = inum_s_flag == OCI_NUMBER_SIGNED;
  __int128 v = 0;
  switch (inum_length) {
    case 1: { uint8_t x; std::memcpy(&x, inum, 1); v = sign ? static_cast<__int128>(static_cast<int8_t>(x)) : x; break; }
    case 2: { uint16_t x; std::memcpy(&x, inum, 2); v = sign ? static_cast<__int128>(static_cast<int16_t>(x)) : x; break; }
    case 4: { uint32_t x; std::memcpy(&x, inum, 4); v = sign ? static_cast<__int128>(static_cast<int32_t>(x)) : x; break; }
    default: { uint64_t x; std::memcpy(&x, inum, 8); v = sign ? static_cast<__int128>(static_cast<int64_t>(x)) : x; break; }
  }
  Decimal d;
  d.negative = v < 0;
  unsigned __int128 a = d.negative ? static_cast<unsigned __int128>(-v) : static_cast<unsigned __int128>(v);
  std::string g;
  while (a != 0) {
    g.insert(0, 1, static_cast<char>('0' + static_cast<int>(a % 10)));
    a /= 10;
  }
  if (g.empty()) d.negative = false;
  d.digits = g;
  d.exponent = static_cast<int>(g.size());
  d.digits.erase(d.digits.find_last_not_of('0') + 1);
  if (d.digits.empty()) d = Decimal();
  return Store(err, d, number);
}

// The value goes through its text and strtof or strtod, so the result is the library's rounding of
// the exact decimal; a value beyond the target type's range reads as infinite and is reported as
// 22053.
KVZP_EXPORT sword OCINumberToReal(OCIError* err, const OCINumber* number, uword rsl_length, dvoid* rsl) {
  if (!ValidError(err)) return OCI_INVALID_HANDLE;
  ClearError(err);
  if (rsl == nullptr || (rsl_length != 4 && rsl_length != 8)) {
    return Fail(err, 21560, "argument 3 is null, invalid, or out of range");
  }
  Decimal d;
  if (Load(err, number, &d) != OCI_SUCCESS) return OCI_ERROR;
  std::string t = DecimalToText(d);
  if (rsl_length == 4) {
    float f = std::strtof(t.c_str(), nullptr);
    if (!std::isfinite(f)) return Fail(err, 22053, "overflow error");
    std::memcpy(rsl, &f, 4);
  } else {
    double x = std::strtod(t.c_str(), nullptr);
    if (!std::isfinite(x)) return Fail(err, 22053, "overflow error");
    std::memcpy(rsl, &x, 8);
  }
  return OCI_SUCCESS;
}

// A 4-byte input is widened to double but its digits are chosen as a float's, so 0.1f stores as
// 0.1 rather than the longer decimal of its widened value.
KVZP_EXPORT sword OCINumberFromReal(OCIError* err, const dvoid* rnum, uword rnum_length, OCINumber* number) {
  if (!ValidError(err)) return OCI_INVALID_HANDLE;
  ClearError(err);
  if (rnum == nullptr || number == nullptr || (rnum_length != 4 && rnum_length != 8)) {
    return Fail(err, 21560, "argument 3 is null, invalid, or out of range");
  }
  double x;
  if (rnum_length == 4) {
    float f;
    std::memcpy(&f, rnum, 4);
    x = f;
  } else {
    std::memcpy(&x, rnum, 8);
  }
  Decimal d;
  sb4 code = RealToDecimal(x, rnum_length == 4, &d);
  if (code != 0) return Fail(err, code, "numeric overflow");
  return Store(err, d, number);
}

// Only TM, TM9 and TME are taken, in any letter case, and NLS parameters are refused. *buf_size
// gives the room in bytes on entry and the text's byte length on return; a terminator of one byte,
// or two for UTF-16, is added only when it fits and is not counted.
KVZP_EXPORT sword OCINumberToText(OCIError* err, const OCINumber* number, const OraText* fmt, ub4 fmt_length,
                                  const OraText* nls_params, ub4 nls_p_length, ub4* buf_size, OraText* buf) {
  if (!ValidError(err)) return OCI_INVALID_HANDLE;
  ClearError(err);
  if (buf == nullptr || buf_size == nullptr) return Fail(err, 21560, "argument 7 is null, invalid, or out of range");
  if (nls_params != nullptr || nls_p_length != 0) return Fail(err, 12702, "invalid NLS parameter string used in SQL function");
  ub2 cs = ErrorCharset(err);
  std::string model = Upper(ToUtf8(fmt, fmt_length, cs));
  // Only the text-minimum models are offered.
  if (!IsTextMinimum(model)) return Fail(err, 1481, "invalid number format model");
  Decimal d;
  if (Load(err, number, &d) != OCI_SUCCESS) return OCI_ERROR;
  std::string t = DecimalToText(d);
  // TME wants the scientific form: 12.5 (digits "125", exponent 2) becomes "1.25E+01". Zero stays
  // "0", and text DecimalToText already wrote with an exponent is kept.
  if (model == "TME" && !d.digits.empty() && t.find('E') == std::string::npos) {
    char e[16];
    int x = d.exponent - 1;
    std::snprintf(e, sizeof e, "E%c%02d", x < 0 ? '-' : '+', x < 0 ? -x : x);
    t = std::string(d.negative ? "-" : "") + d.digits.substr(0, 1) +
        (d.digits.size() > 1 ? "." + d.digits.substr(1) : "") + e;
  }
  std::string out = FromUtf8(t, cs);
  if (out.size() > *buf_size) return Fail(err, 22065, "number to text translation for the given format causes overflow");
  std::memcpy(buf, out.data(), out.size());
  size_t zero = IsWide(cs) ? 2 : 1;
  if (out.size() + zero <= *buf_size) std::memset(buf + out.size(), 0, zero);
  *buf_size = static_cast<ub4>(out.size());
  return OCI_SUCCESS;
}

// Leading and trailing spaces are trimmed first. Text-minimum models take anything ParseDecimal
// does, exponents included; digit models take only a sign, digits and one point, within the
// model's counts, where leading zeros of the whole part are not counted but every written fraction
// digit is: "0012.50" fits "99.99", while "123" and "1.505" do not.
KVZP_EXPORT sword OCINumberFromText(OCIError* err, const OraText* str, ub4 str_length, const OraText* fmt,
                                    ub4 fmt_length, const OraText* nls_params, ub4 nls_p_length,
                                    OCINumber* number) {
  if (!ValidError(err)) return OCI_INVALID_HANDLE;
  ClearError(err);
  if (number == nullptr) return Fail(err, 21560, "argument 8 is null, invalid, or out of range");
  if (nls_params != nullptr || nls_p_length != 0) return Fail(err, 12702, "invalid NLS parameter string used in SQL function");
  ub2 cs = ErrorCharset(err);
  std::string model = Upper(ToUtf8(fmt, fmt_length, cs));
  std::string t = ToUtf8(str, str_length, cs);
  size_t a = t.find_first_not_of(' ');
  size_t z = t.find_last_not_of(' ');
  t = a == std::string::npos ? "" : t.substr(a, z - a + 1);
  Decimal d;
  int intDigits = 0, fracDigits = 0;
  if (IsTextMinimum(model)) {
    if (!ParseDecimal(t, &d)) return Fail(err, 1722, "invalid number");
  } else if (DigitModel(model, &intDigits, &fracDigits)) {
    // Digits and a point only; no more digits on either side than the model has.
    std::string body = t;
    if (!body.empty() && (body[0] == '-' || body[0] == '+')) body.erase(0, 1);
    if (body.find_first_not_of("0123456789.") != std::string::npos || !ParseDecimal(t, &d)) {
      return Fail(err, 1722, "invalid number");
    }
    size_t point = body.find('.');
    std::string whole = body.substr(0, point);
    std::string part = point == std::string::npos ? "" : body.substr(point + 1);
    size_t lead = whole.find_first_not_of('0');
    int wholeDigits = lead == std::string::npos ? 0 : static_cast<int>(whole.size() - lead);
    if (wholeDigits > intDigits || static_cast<int>(part.size()) > fracDigits) {
      return Fail(err, 1722, "invalid number");
    }
  } else {
    return Fail(err, 1481, "invalid number format model");
  }
  return Store(err, d, number);
}

// The descriptor must be one IsDateTime knows, and a time-zone text of nonzero length is refused.
// All values pass ValidMoment before any field is written, so a refused call leaves the descriptor
// as it was.
KVZP_EXPORT sword OCIDateTimeConstruct(dvoid* hndl, OCIError* err, OCIDateTime* datetime, sb2 year, ub1 month,
                                       ub1 day, ub1 hour, ub1 min, ub1 sec, ub4 fsec, OraText* timezone,
                                       size_t timezone_length) {
  if (!IsHandle(hndl, OCI_HTYPE_ENV) && !IsHandle(hndl, OCI_HTYPE_SESSION)) return OCI_INVALID_HANDLE;
  if (!ValidError(err)) return OCI_INVALID_HANDLE;
  ClearError(err);
  if (!IsDateTime(datetime)) return Fail(err, 1891, "Datetime/Interval internal error");
  if (timezone != nullptr && timezone_length != 0) return Fail(err, 1857, "not a valid time zone");
  Moment m;
  m.year = year;
  m.month = month;
  m.day = day;
  m.hour = hour;
  m.minute = min;
  m.second = sec;
  m.fraction = fsec;
  if (!ValidMoment(m)) return Fail(err, 1858, "a non-valid date or time was given");
  datetime->year = year;
  datetime->month = month;
  datetime->day = day;
  datetime->hour = hour;
  datetime->minute = min;
  datetime->second = sec;
  datetime->fsec = fsec;
  return OCI_SUCCESS;
}

// Copies the stored fields out as they are; the environment or session handle only has to be
// valid.
KVZP_EXPORT sword OCIDateTimeGetDate(dvoid* hndl, OCIError* err, const OCIDateTime* date, sb2* year, ub1* month,
                                     ub1* day) {
  if (!IsHandle(hndl, OCI_HTYPE_ENV) && !IsHandle(hndl, OCI_HTYPE_SESSION)) return OCI_INVALID_HANDLE;
  if (!ValidError(err)) return OCI_INVALID_HANDLE;
  ClearError(err);
  if (!IsDateTime(date) || year == nullptr || month == nullptr || day == nullptr) {
    return Fail(err, 1891, "Datetime/Interval internal error");
  }
  *year = date->year;
  *month = date->month;
  *day = date->day;
  return OCI_SUCCESS;
}

// Like OCIDateTimeGetDate, copies the time fields and the fraction as stored.
KVZP_EXPORT sword OCIDateTimeGetTime(dvoid* hndl, OCIError* err, OCIDateTime* datetime, ub1* hour, ub1* min,
                                     ub1* sec, ub4* fsec) {
  if (!IsHandle(hndl, OCI_HTYPE_ENV) && !IsHandle(hndl, OCI_HTYPE_SESSION)) return OCI_INVALID_HANDLE;
  if (!ValidError(err)) return OCI_INVALID_HANDLE;
  ClearError(err);
  if (!IsDateTime(datetime) || hour == nullptr || min == nullptr || sec == nullptr || fsec == nullptr) {
    return Fail(err, 1891, "Datetime/Interval internal error");
  }
  *hour = datetime->hour;
  *min = datetime->minute;
  *sec = datetime->second;
  *fsec = datetime->fsec;
  return OCI_SUCCESS;
}

}  // extern "C"
