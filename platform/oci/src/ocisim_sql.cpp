// Statements (prepare with positional binds, bind, define, execute, fetch)
// and the description of a table, over SQLite.
#include <cctype>
#include <cmath>
#include <limits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kvzp_ldscommon.h"
#include "ocisim_internal.h"

using namespace ocisim;

namespace {

// Characters that can continue a placeholder name after ':'.
bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#'; }

// ":name" placeholders become "?n" by their order of appearance, as
// binding by position counts them; quoted texts and comments stay.
std::string RewritePlaceholders(const std::string& sql) {
  // Each ":name" gets the next number in order of appearance, so a name used twice takes two
  // positions: "SELECT :a, ':b', :a -- :c" becomes "SELECT ?1, ':b', ?2 -- :c". Single- and
  // double-quoted runs and "--" comments to the end of the line are copied unchanged.
  std::string out;
  int n = 0;
  size_t i = 0;
  while (i < sql.size()) {
    char c = sql[i];
    if (c == '\'' || c == '"') {
      size_t j = i + 1;
      while (j < sql.size()) {
        if (sql[j] == c) {
          // A doubled quote character is an escaped quote and keeps the run going.
          if (j + 1 < sql.size() && sql[j + 1] == c) {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      // An unterminated quote leaves j at the end, and the copy then runs to the end of the text.
      out.append(sql, i, j + 1 - i);
      i = j + 1;
      continue;
    }
    if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      size_t j = sql.find('\n', i);
      if (j == std::string::npos) j = sql.size();
      out.append(sql, i, j - i);
      i = j;
      continue;
    }
    // A colon not followed by a name character is copied as it is.
    if (c == ':' && i + 1 < sql.size() && IsWordChar(sql[i + 1])) {
      size_t j = i + 1;
      while (j < sql.size() && IsWordChar(sql[j])) ++j;
      out += "?" + std::to_string(++n);
      i = j;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

// A statement can run only when the context has a server with an open database and a session begun
// on that same server.
bool Connected(const OCISvcCtx* svc) {
  return IsHandle(svc, OCI_HTYPE_SVCCTX) && svc->server != nullptr && svc->server->db != nullptr &&
         svc->session != nullptr && svc->session->server == svc->server;
}

// An explicit character-set id wins; otherwise the national form uses the environment's national
// set and any other form its main set.
ub2 TextCharset(const OCIEnv* env, ub1 form, ub2 id) {
  if (id != 0) return id;
  return form == SQLCS_NCHAR ? env->ncharset : env->charset;
}

bool IsText(ub2 dty) { return dty == SQLT_CHR || dty == SQLT_AFC || dty == SQLT_STR; }
bool IsTimestamp(ub2 dty) { return dty == SQLT_TIMESTAMP || dty == SQLT_TIMESTAMP_TZ || dty == SQLT_TIMESTAMP_LTZ; }

// The bind or define of a position, made on first use and then reused.
template <typename T>
T* PlaceSlot(std::map<ub4, std::unique_ptr<T>>* slots, OCIStmt* stmt, ub4 position, dvoid* value, sb4 size, ub2 dty,
             dvoid* ind) {
  // operator[] makes an empty entry on first use of a position; later calls for that position
  // overwrite value, size, type and indicator of the same object, so handles returned earlier stay
  // valid until the statement is prepared again. csform and csid are left as they were.
  std::unique_ptr<T>& slot = (*slots)[position];
  if (!slot) {
    slot.reset(new T());
    slot->env = stmt->env;
  }
  slot->position = position;
  slot->value = value;
  slot->size = size;
  slot->dty = dty;
  slot->ind = static_cast<sb2*>(ind);
  return slot.get();
}

// ---- Oracle DATE bytes ----

void MomentToDate(const Moment& m, ub1* d) {
  // Century and year of century are each stored plus 100 and the time fields plus one: year 1234
  // gives bytes 112 and 134, and hour 0 gives 1.
  d[0] = static_cast<ub1>(m.year / 100 + 100);
  d[1] = static_cast<ub1>(m.year % 100 + 100);
  d[2] = static_cast<ub1>(m.month);
  d[3] = static_cast<ub1>(m.day);
  d[4] = static_cast<ub1>(m.hour + 1);
  d[5] = static_cast<ub1>(m.minute + 1);
  d[6] = static_cast<ub1>(m.second + 1);
}

// The inverse of MomentToDate with no range checks and no fraction; BindOne checks the result with
// ValidMoment.
Moment DateToMoment(const ub1* d) {
  Moment m;
  m.year = (d[0] - 100) * 100 + (d[1] - 100);
  m.month = d[2];
  m.day = d[3];
  m.hour = d[4] - 1;
  m.minute = d[5] - 1;
  m.second = d[6] - 1;
  return m;
}

Moment DateTimeToMoment(const OCIDateTime* t) {
  Moment m;
  m.year = t->year;
  m.month = t->month;
  m.day = t->day;
  m.hour = t->hour;
  m.minute = t->minute;
  m.second = t->second;
  m.fraction = t->fsec;
  return m;
}

// ---- Binds into SQLite ----

sword BindOne(OCIStmt* stmt, const OCIBind* b, OCIError* err) {
  // Positions are the ?n numbers RewritePlaceholders produced, which are SQLite's parameter
  // indexes.
  int idx = static_cast<int>(b->position);
  sqlite3_stmt* st = stmt->st;
  // An indicator of -1 binds NULL without reading the value, so the value pointer may then be
  // null.
  if (b->ind != nullptr && *b->ind == -1) {
    sqlite3_bind_null(st, idx);
    return OCI_SUCCESS;
  }
  if (b->value == nullptr) return Fail(err, 1008, "not all variables bound");
  const ub1* v = static_cast<const ub1*>(b->value);
  switch (b->dty) {
    case SQLT_CHR:
    case SQLT_AFC:
    case SQLT_STR: {
      ub2 cs = TextCharset(stmt->env, b->csform, b->csid);
      // The byte length comes from alen when given, else from the declared size, with a negative
      // size taken as 0.
      size_t bytes = b->alen != nullptr ? *b->alen : static_cast<size_t>(b->size > 0 ? b->size : 0);
      // A null-terminated text ignores alen and is measured up to its terminator within size: one
      // zero byte, or for UTF-16 a zero unit at an even offset.
      if (b->dty == SQLT_STR) {
        size_t limit = static_cast<size_t>(b->size > 0 ? b->size : 0);
        bytes = 0;
        if (IsWide(cs)) {
          while (bytes + 1 < limit && (v[bytes] != 0 || v[bytes + 1] != 0)) bytes += 2;
        } else {
          while (bytes < limit && v[bytes] != 0) ++bytes;
        }
      }
      // Texts reach SQLite as UTF-8 whatever their bound character set, and SQLITE_TRANSIENT makes
      // SQLite copy the temporary string.
      std::string t = ToUtf8(v, bytes, cs);
      sqlite3_bind_text(st, idx, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
      return OCI_SUCCESS;
    }
    case SQLT_INT: {
      int64_t x;
      // Integers are read in the platform's byte order and widened with their sign to 64 bits;
      // other widths are refused.
      switch (b->size) {
        case 1: x = static_cast<sb1>(v[0]); break;
        case 2: { int16_t y; std::memcpy(&y, v, 2); x = y; break; }
        case 4: { int32_t y; std::memcpy(&y, v, 4); x = y; break; }
        case 8: std::memcpy(&x, v, 8); break;
        default: return Fail(err, 932, "inconsistent datatypes: integer of " + std::to_string(b->size) + " bytes");
      }
      sqlite3_bind_int64(st, idx, x);
      return OCI_SUCCESS;
    }
    case SQLT_FLT:
    case SQLT_BFLOAT:
    case SQLT_BDOUBLE: {
      double x;
      // BINARY_FLOAT takes only 4 bytes and BINARY_DOUBLE only 8, while SQLT_FLT takes either.
      if (b->size == 4 && b->dty != SQLT_BDOUBLE) {
        float f;
        std::memcpy(&f, v, 4);
        x = f;
      } else if (b->size == 8 && b->dty != SQLT_BFLOAT) {
        std::memcpy(&x, v, 8);
      } else {
        return Fail(err, 932, "inconsistent datatypes: real of " + std::to_string(b->size) + " bytes");
      }
      sqlite3_bind_double(st, idx, x);
      return OCI_SUCCESS;
    }
    case SQLT_NUM:
    case SQLT_VNU: {
      OCINumber n = {};
      // SQLT_NUM gives the number bytes without the length byte, so the bound size is the length;
      // SQLT_VNU carries its length in the first byte, which must fit within size and the 21-byte
      // limit.
      if (b->dty == SQLT_NUM) {
        if (b->size < 1 || b->size > 21) return Fail(err, 1460, "unimplemented or unreasonable conversion requested");
        n.OCINumberPart[0] = static_cast<ub1>(b->size);
        std::memcpy(n.OCINumberPart + 1, v, static_cast<size_t>(b->size));
      } else {
        if (b->size < 1 || v[0] + 1 > b->size || v[0] > 21) return Fail(err, 1460, "unimplemented or unreasonable conversion requested");
        std::memcpy(n.OCINumberPart, v, static_cast<size_t>(v[0]) + 1);
      }
      Decimal d;
      sb4 code = NumberToDecimal(&n, &d);
      if (code != 0) return Fail(err, code, "invalid number");
      std::string t = DecimalToText(d);
      int64_t x = 0;
      // Whole numbers of at most 18 digits go in as integers: an exponent at or past the digit
      // count means no fraction, and 18 digits always fit int64. 1200 (digits "12", exponent 4)
      // binds 1200, while 12.5 and 10^20 bind as the texts "12.5" and "100000000000000000000".
      if (d.exponent >= static_cast<int>(d.digits.size()) && d.exponent <= 18) {
        x = std::strtoll(t.c_str(), nullptr, 10);
        sqlite3_bind_int64(st, idx, x);
      } else {
        sqlite3_bind_text(st, idx, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
      }
      return OCI_SUCCESS;
    }
    case SQLT_DAT: {
      // Seven DATE bytes are read, turned into "YYYY-MM-DD HH:MM:SS" text and bound as that text.
      if (b->size < 7) return Fail(err, 1460, "unimplemented or unreasonable conversion requested");
      Moment m = DateToMoment(v);
      if (!ValidMoment(m)) return Fail(err, 1858, "a non-numeric character was found where a numeric was expected");
      std::string t = MomentText(m);
      sqlite3_bind_text(st, idx, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
      return OCI_SUCCESS;
    }
    case SQLT_TIMESTAMP:
    case SQLT_TIMESTAMP_TZ:
    case SQLT_TIMESTAMP_LTZ: {
      // For timestamps the bound buffer holds a pointer to a date-time descriptor, and that
      // descriptor's fields are bound as text with any fraction.
      const OCIDateTime* t = *static_cast<OCIDateTime* const*>(b->value);
      if (!IsDateTime(t)) return Fail(err, 1460, "unimplemented or unreasonable conversion requested");
      std::string s = MomentText(DateTimeToMoment(t));
      sqlite3_bind_text(st, idx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
      return OCI_SUCCESS;
    }
    default:
      return Fail(err, 932, "inconsistent datatypes: external type " + std::to_string(b->dty));
  }
}

// ---- Fetched values into defines ----

// The most a real's exact text takes: 767 significant digits and an
// exponent (the plain form of a number far from 1 is longer: it is
// written with the exponent).
constexpr size_t kExactRealRoom = 800;

// Gives a fetched value as a Decimal: integers through their decimal text, reals by the rules
// below, texts trimmed of spaces and parsed, with 1722 for text that is no number and 932 for NULL
// or bytes.
sb4 ColumnDecimal(sqlite3_stmt* st, int col, Decimal* d) {
  switch (sqlite3_column_type(st, col)) {
    case SQLITE_INTEGER:
      return ParseDecimal(std::to_string(sqlite3_column_int64(st, col)), d) ? 0 : 1722;
    case SQLITE_FLOAT: {
      // A whole double from 2^53 up is the integer it holds, every digit of
      // it (its shortest text would be another number), where a NUMBER
      // holds that many digits.
      const double x = sqlite3_column_double(st, col);
      // Example: 2^64 prints as 18446744073709551616, twenty significant digits, and is kept whole
      // rather than as the 17 digits that read back as the same double.
      if (std::isfinite(x) && std::fabs(x) >= 0x1p53 && x == std::trunc(x)) {
        char digits[400];
        const int n = std::snprintf(digits, sizeof digits, "%.0f", x);
        // last moves back over trailing zeros so only significant digits are counted, without the
        // sign: 1e22 prints as 1 and 22 zeros and counts 1 digit. 400 bytes hold the widest whole
        // double, which has 309 digits.
        int last = n - 1;
        while (last > 0 && digits[last] == '0') --last;
        const int first = digits[0] == '-' ? 1 : 0;
        if (n > 0 && last - first + 1 <= 40) return ParseDecimal(digits, d) ? 0 : 1722;
      }
      return RealToDecimal(x, false, d);
    }
    case SQLITE_TEXT: {
      std::string t(reinterpret_cast<const char*>(sqlite3_column_text(st, col)),
                    static_cast<size_t>(sqlite3_column_bytes(st, col)));
      size_t a = t.find_first_not_of(' ');
      size_t z = t.find_last_not_of(' ');
      // An empty or all-blank text is no number.
      if (a == std::string::npos) return 1722;
      return ParseDecimal(t.substr(a, z - a + 1), d) ? 0 : 1722;
    }
    default:
      return 932;
  }
}

// Converts the current row's column at the define's position into the caller's buffer by external
// type and sets indicator, returned length and return code; truncated is only ever set, never
// cleared, so FetchRow gathers it over all defines.
sword WriteDefine(OCIStmt* stmt, OCIDefine* d, OCIError* err, bool* truncated) {
  sqlite3_stmt* st = stmt->st;
  // Define positions are 1-based and SQLite columns 0-based.
  int col = static_cast<int>(d->position) - 1;
  if (col >= sqlite3_column_count(st)) return Fail(err, 1007, "variable not in select list");
  if (d->rcode != nullptr) *d->rcode = 0;
  // Reporting NULL needs an indicator; without one the fetch fails with 1405, and with one the
  // indicator is -1, the length 0 and the return code 1405 while the call still succeeds.
  if (sqlite3_column_type(st, col) == SQLITE_NULL) {
    if (d->ind == nullptr) return Fail(err, 1405, "fetched column value is NULL");
    *d->ind = -1;
    if (d->rlen != nullptr) *d->rlen = 0;
    if (d->rcode != nullptr) *d->rcode = 1405;
    return OCI_SUCCESS;
  }
  // A non-null value clears the indicator, which truncation below may set to a length.
  if (d->ind != nullptr) *d->ind = 0;
  ub1* out = static_cast<ub1*>(d->value);
  if (out == nullptr) return Fail(err, 1007, "variable not in select list");
  // A negative size counts as no room.
  size_t size = static_cast<size_t>(d->size > 0 ? d->size : 0);
  ub2 written = 0;
  if (IsText(d->dty)) {
    ub2 cs = TextCharset(stmt->env, d->csform, d->csid);
    bool wide = IsWide(cs);
    const int type = sqlite3_column_type(st, col);  // before any conversion of the value
    std::string utf8(reinterpret_cast<const char*>(sqlite3_column_text(st, col)),
                     static_cast<size_t>(sqlite3_column_bytes(st, col)));
    // For null-terminated text a real is written with the digits of its binary value from
    // KvzpLdsExactRealText; room, passed as its output limit, is the characters that fit before
    // the terminator plus one, capped at the local buffer. A negative count keeps SQLite's own
    // text.
    if (d->dty == SQLT_STR && type == SQLITE_FLOAT) {
      // A real read as a number's text (the form a number field reads):
      // every digit of its binary value, as a NUMBER's text has every
      // digit of the NUMBER.
      char exact[kExactRealRoom];
      const size_t zero = wide ? 2 : 1;
      // Example: a 10-byte narrow buffer gives most 9 and room 10; a 10-byte UTF-16 buffer gives
      // most 4 and room 5.
      const size_t most = size > zero ? (size - zero) / (wide ? 2 : 1) : 0;
      const int32_t room = static_cast<int32_t>(most + 1 < sizeof exact ? most + 1 : sizeof exact);
      const int32_t n = KvzpLdsExactRealText(sqlite3_column_double(st, col), exact, room);
      if (n >= 0) utf8.assign(exact, static_cast<size_t>(n));
    } else if (d->dty == SQLT_STR && type == SQLITE_BLOB) {
      // Bytes are no number: their SQL form, as SQLite's ODBC driver shows them.
      static const char kHex[] = "0123456789ABCDEF";
      // Bytes become a hex literal, two upper-case digits per byte: bytes 0x01 and 0xAB give
      // X'01AB'.
      std::string literal = "X'";
      for (unsigned char b : utf8) {
        literal += kHex[b >> 4];
        literal += kHex[b & 15];
      }
      utf8 = literal + "'";
    } else if (type == SQLITE_FLOAT) {
      // A whole double from 2^53 up is the number of every digit it holds
      // (as ColumnDecimal reads it), not its 15-digit text.
      const double x = sqlite3_column_double(st, col);
      // Below 1e39 a whole double has at most 39 digits, so ColumnDecimal takes its exact path and
      // the text shows every digit; other reals keep SQLite's text.
      Decimal number;
      if (std::isfinite(x) && std::fabs(x) >= 0x1p53 && std::fabs(x) < 1e39 && x == std::trunc(x) &&
          ColumnDecimal(st, col, &number) == 0)
        utf8 = DecimalToText(number);
    }
    // t is in the define's character set, and every size below counts its bytes.
    std::string t = FromUtf8(utf8, cs);
    // Only SQLT_STR ends with a terminator, one byte or two for UTF-16; room is what is left for
    // the text, made even for UTF-16 so no unit is cut.
    size_t zero = d->dty == SQLT_STR ? (wide ? 2 : 1) : 0;
    size_t room = size >= zero ? size - zero : 0;
    if (wide) room &= ~static_cast<size_t>(1);
    size_t n = t.size();
    // On truncation the indicator gets the full length in bytes (at most 32767), the return code
    // 1406, and only room bytes are copied; FetchRow turns the flag into OCI_SUCCESS_WITH_INFO.
    if (n > room) {
      *truncated = true;
      if (d->ind != nullptr) *d->ind = static_cast<sb2>(n > 32767 ? 32767 : n);
      if (d->rcode != nullptr) *d->rcode = 1406;
      n = room;
    }
    std::memcpy(out, t.data(), n);
    // Fixed-width text is padded with blanks, as UTF-16 units when wide, to the whole buffer, and
    // the returned length is the buffer size (made even when wide): "ab" in 5 bytes gives "ab   "
    // and length 5.
    if (d->dty == SQLT_AFC) {
      for (size_t i = n; i + (wide ? 1 : 0) < size; i += wide ? 2 : 1) {
        if (wide) {
          char16_t blank = u' ';
          std::memcpy(out + i, &blank, 2);
        } else {
          out[i] = ' ';
        }
      }
      n = wide ? (size & ~static_cast<size_t>(1)) : size;
    }
    // n is at most room, so the terminator always lands inside size.
    if (zero != 0) std::memset(out + n, 0, zero);
    written = static_cast<ub2>(n);
  } else if (d->dty == SQLT_INT || d->dty == SQLT_NUM || d->dty == SQLT_VNU) {
    Decimal v;
    sb4 code = ColumnDecimal(st, col, &v);
    if (code != 0) return Fail(err, code, code == 932 ? "inconsistent datatypes" : "invalid number");
    if (d->dty == SQLT_INT) {
      // Integers are written as signed values of 1, 2, 4 or 8 bytes in the platform's order after
      // rounding half away from zero; a value outside the width's signed range, such as 200 into 1
      // byte, gives 1455.
      if (size != 1 && size != 2 && size != 4 && size != 8) return Fail(err, 932, "inconsistent datatypes");
      __int128 x = 0;
      if (!DecimalToInteger(v, &x)) return Fail(err, 1455, "converting column overflows integer datatype");
      __int128 lo = -(static_cast<__int128>(1) << (size * 8 - 1));
      __int128 hi = (static_cast<__int128>(1) << (size * 8 - 1)) - 1;
      if (x < lo || x > hi) return Fail(err, 1455, "converting column overflows integer datatype");
      int64_t y = static_cast<int64_t>(x);
      if (size == 1) { int8_t z = static_cast<int8_t>(y); std::memcpy(out, &z, 1); }
      if (size == 2) { int16_t z = static_cast<int16_t>(y); std::memcpy(out, &z, 2); }
      if (size == 4) { int32_t z = static_cast<int32_t>(y); std::memcpy(out, &z, 4); }
      if (size == 8) std::memcpy(out, &y, 8);
      written = static_cast<ub2>(size);
    } else {
      OCINumber n;
      code = DecimalToNumber(v, &n);
      if (code != 0) return Fail(err, code, "numeric overflow");
      size_t len = n.OCINumberPart[0];
      // SQLT_NUM receives the number bytes without the length byte and SQLT_VNU with it, so each
      // needs that many bytes of room; the returned length counts what was copied.
      if (d->dty == SQLT_NUM) {
        if (size < len) return Fail(err, 1460, "unimplemented or unreasonable conversion requested");
        std::memcpy(out, n.OCINumberPart + 1, len);
        written = static_cast<ub2>(len);
      } else {
        if (size < len + 1) return Fail(err, 1460, "unimplemented or unreasonable conversion requested");
        std::memcpy(out, n.OCINumberPart, len + 1);
        written = static_cast<ub2>(len + 1);
      }
    }
  } else if (d->dty == SQLT_FLT || d->dty == SQLT_BFLOAT || d->dty == SQLT_BDOUBLE) {
    double x;
    int type = sqlite3_column_type(st, col);
    // Integers and reals are read directly as doubles; texts are parsed as decimals and then read
    // by strtod.
    if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) {
      x = sqlite3_column_double(st, col);
    } else {
      Decimal v;
      sb4 code = ColumnDecimal(st, col, &v);
      // NULL never reaches here, so bytes and unparsable texts are the values given NaN instead of
      // an error.
      if ((code == 1722 && type == SQLITE_TEXT) || type == SQLITE_BLOB) {
        // A text that SQLite kept where a number was declared ('Inf', '12abc',
        // ''), or bytes, which no NUMBER holds: read as a binary double reads
        // it, no number.
        x = std::numeric_limits<double>::quiet_NaN();
      } else if (code != 0) {
        return Fail(err, code, code == 932 ? "inconsistent datatypes" : "invalid number");
      } else {
        x = std::strtod(DecimalToText(v).c_str(), nullptr);
      }
    }
    // The same width rules as binding: 4 bytes as float unless BINARY_DOUBLE, 8 bytes as double
    // unless BINARY_FLOAT.
    if (size == 4 && d->dty != SQLT_BDOUBLE) {
      float f = static_cast<float>(x);
      std::memcpy(out, &f, 4);
    } else if (size == 8 && d->dty != SQLT_BFLOAT) {
      std::memcpy(out, &x, 8);
    } else {
      return Fail(err, 932, "inconsistent datatypes");
    }
    written = static_cast<ub2>(size);
  } else if (d->dty == SQLT_DAT || IsTimestamp(d->dty)) {
    // Dates and timestamps are read from the column's text in the form MomentText writes, with 'T'
    // also accepted as separator; other text gives 1861.
    Moment m;
    std::string t(reinterpret_cast<const char*>(sqlite3_column_text(st, col)),
                  static_cast<size_t>(sqlite3_column_bytes(st, col)));
    if (!ParseMoment(t, &m)) return Fail(err, 1861, "literal does not match format string");
    if (d->dty == SQLT_DAT) {
      if (size < 7) return Fail(err, 1460, "unimplemented or unreasonable conversion requested");
      MomentToDate(m, out);
      written = 7;
    } else {
      // As in binding, the buffer holds a pointer to a date-time descriptor, whose fields receive
      // the value; the returned length is the pointer's size.
      OCIDateTime* t2 = *reinterpret_cast<OCIDateTime**>(out);
      if (!IsDateTime(t2)) return Fail(err, 1460, "unimplemented or unreasonable conversion requested");
      t2->year = static_cast<sb2>(m.year);
      t2->month = static_cast<ub1>(m.month);
      t2->day = static_cast<ub1>(m.day);
      t2->hour = static_cast<ub1>(m.hour);
      t2->minute = static_cast<ub1>(m.minute);
      t2->second = static_cast<ub1>(m.second);
      t2->fsec = m.fraction;
      written = static_cast<ub2>(sizeof(OCIDateTime*));
    }
  } else {
    return Fail(err, 932, "inconsistent datatypes: external type " + std::to_string(d->dty));
  }
  if (d->rlen != nullptr) *d->rlen = written;
  return OCI_SUCCESS;
}

// Steps once and fills every define in ascending position, the map's order. After the end of rows,
// or after a cancel, each call records 1403 and answers OCI_NO_DATA without stepping again. A
// define that fails stops the loop, leaving later defines as they were.
sword FetchRow(OCIStmt* stmt, OCIError* err) {
  if (stmt->done) {
    Fail(err, 1403, "no data found");
    return OCI_NO_DATA;
  }
  int rc = sqlite3_step(stmt->st);
  if (rc == SQLITE_DONE) {
    stmt->done = true;
    Fail(err, 1403, "no data found");
    return OCI_NO_DATA;
  }
  // Any other step result is a SQLite error, read from the statement's own connection.
  if (rc != SQLITE_ROW) return FailSqlite(err, sqlite3_db_handle(stmt->st));
  bool truncated = false;
  for (auto& entry : stmt->defines) {
    sword s = WriteDefine(stmt, entry.second.get(), err, &truncated);
    if (s != OCI_SUCCESS) return s;
  }
  // Truncation is recorded on the error handle as 1406, but the row still counts as fetched.
  if (truncated) {
    Fail(err, 1406, "fetched column value was truncated");
    return OCI_SUCCESS_WITH_INFO;
  }
  return OCI_SUCCESS;
}

// ---- Describe ----

std::string Upper(std::string s) {
  // Upper-cases each byte with std::toupper so declared type names match in any case.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Numbers in the parentheses of a declared type: "(10)", "(10,2)", "(20 CHAR)".
void TypeArguments(const std::string& decl, int* first, int* second, bool* charSemantics) {
  *first = -1;
  *second = -1;
  *charSemantics = false;
  // Reads the first number after the first '(', then a CHAR unit or a second number after a comma:
  // "(20 CHAR)" gives 20 and char semantics, "(10,2)" gives 10 and 2, and a type with no
  // parenthesis keeps -1 and -1. Callers pass upper-cased text, so "char" is found too.
  size_t open = decl.find('(');
  if (open == std::string::npos) return;
  const char* p = decl.c_str() + open + 1;
  char* end = nullptr;
  long a = std::strtol(p, &end, 10);
  if (end != p) *first = static_cast<int>(a);
  while (*end == ' ') ++end;
  if (std::strncmp(end, "CHAR", 4) == 0) *charSemantics = true;
  if (*end == ',') {
    p = end + 1;
    long b = std::strtol(p, &end, 10);
    if (end != p) *second = static_cast<int>(b);
  }
}

// Maps a declared column type, by its leading words, to what a described column reports; the tests
// run in order and the first match wins, with anything unmatched described as text.
Column DescribeType(const std::string& declared, ub2 serverCharset) {
  std::string t = Upper(declared);
  Column c;
  int a, b;
  bool chars;
  TypeArguments(t, &a, &b, &chars);
  auto starts = [&t](const char* p) { return t.compare(0, std::strlen(p), p) == 0; };
  auto text = [&](ub2 type, bool national) {
    // Without a length, fixed-width text is 1 character and varying text 4000.
    int n = a > 0 ? a : (type == SQLT_AFC ? 1 : 4000);
    c.type = type;
    c.charsetId = national ? kAl16Utf16 : serverCharset;
    c.charsetForm = national ? SQLCS_NCHAR : SQLCS_IMPLICIT;
    // Text columns report the server's character set unless national, which report AL16UTF16 and
    // the national form.
    c.charUsed = (national || chars) ? 1 : 0;
    c.charSize = static_cast<ub2>(n);
    // Size in bytes: 2 per character for national types, 4 per character under CHAR semantics,
    // else the declared count: VARCHAR2(20 CHAR) gives 80, NVARCHAR2(10) gives 20, VARCHAR2(20)
    // gives 20.
    c.dataSize = static_cast<ub2>(national ? 2 * n : chars ? 4 * n : n);
  };
  if (starts("NVARCHAR")) {
    text(SQLT_CHR, true);
  } else if (starts("NCHAR")) {
    text(SQLT_AFC, true);
  } else if (starts("VARCHAR") || starts("TEXT") || starts("CLOB")) {
    text(SQLT_CHR, false);
  } else if (starts("CHAR")) {
    text(SQLT_AFC, false);
  } else if (starts("NUMBER") || starts("DECIMAL") || starts("NUMERIC")) {
    c.type = SQLT_NUM;
    c.dataSize = 22;
    // NUMBER(10,2) gives precision 10 and scale 2, NUMBER(10) scale 0, and a bare NUMBER precision
    // 0 with scale -127.
    c.precision = static_cast<ub1>(a > 0 ? a : 0);
    c.scale = static_cast<sb1>(a > 0 ? (b >= 0 ? b : 0) : -127);
  } else if (starts("INT") || starts("SMALLINT")) {
    c.type = SQLT_NUM;
    c.dataSize = 22;
    c.precision = 38;
    c.scale = 0;
  } else if (starts("FLOAT") || starts("REAL") || starts("DOUBLE")) {
    // FLOAT, and REAL and DOUBLE PRECISION, which Oracle declares as
    // FLOAT(63) and FLOAT(126): NUMBERs, never text.
    c.type = SQLT_NUM;
    c.dataSize = 22;
    // A scale of -127 with a nonzero precision marks these as floating NUMBERs.
    c.precision = static_cast<ub1>(starts("REAL") ? 63 : 126);
    c.scale = -127;
  } else if (starts("BINARY_FLOAT")) {
    c.type = SQLT_IBFLOAT;
    c.dataSize = 4;
  } else if (starts("BINARY_DOUBLE")) {
    c.type = SQLT_IBDOUBLE;
    c.dataSize = 8;
  } else if (t == "DATE") {
    c.type = SQLT_DAT;
    c.dataSize = 7;
  } else if (starts("TIMESTAMP")) {
    if (t.find("LOCAL TIME ZONE") != std::string::npos) {
      c.type = SQLT_TIMESTAMP_LTZ;
      c.dataSize = 11;
    } else if (t.find("TIME ZONE") != std::string::npos) {
      c.type = SQLT_TIMESTAMP_TZ;
      c.dataSize = 13;
    } else {
      c.type = SQLT_TIMESTAMP;
      c.dataSize = 11;
    }
    // TIMESTAMP(3) gives scale 3 and a TIMESTAMP without digits 6; the zone variants differ only
    // in type and size.
    c.scale = static_cast<sb1>(a >= 0 ? a : 6);
  } else if (starts("INTERVAL YEAR")) {
    c.type = SQLT_INTERVAL_YM;
    c.dataSize = 5;
  } else if (starts("INTERVAL DAY")) {
    c.type = SQLT_INTERVAL_DS;
    c.dataSize = 11;
  } else if (t.find("INT") != std::string::npos) {
    // A name Oracle does not have, which SQLite stores as integers (BIGINT,
    // TINYINT, ...): a NUMBER, as SQLite keeps it, never text it converts.
    c.type = SQLT_NUM;
    c.dataSize = 22;
    c.precision = 38;
    c.scale = 0;
  } else if (t.find("REAL") != std::string::npos || t.find("FLOA") != std::string::npos ||
             t.find("DOUB") != std::string::npos) {
    c.type = SQLT_NUM;  // and as reals
    c.dataSize = 22;
    c.precision = 126;
    c.scale = -127;
  } else {
    text(SQLT_CHR, false);  // anything else reads as text
  }
  return c;
}

}  // namespace

extern "C" {

// Checks handles, connection, cache key, syntax and mode, then converts the text from the
// environment's character set to UTF-8, renumbers its placeholders and prepares it in SQLite. Only
// the first SQL statement of the text is compiled; text of only spaces or comments gives no
// statement, and later calls then report the handle as not prepared.
KVZP_EXPORT sword OCIStmtPrepare2(OCISvcCtx* svchp, OCIStmt** stmtp, OCIError* errhp, const OraText* stmt,
                                  ub4 stmt_len, const OraText* key, ub4 keylen, ub4 language, ub4 mode) {
  if (stmtp == nullptr || !IsHandle(svchp, OCI_HTYPE_SVCCTX) || !IsHandle(errhp, OCI_HTYPE_ERROR)) {
    return OCI_INVALID_HANDLE;
  }
  ClearError(errhp);
  if (!Connected(svchp)) return Fail(errhp, 3114, "not connected to ORACLE");
  if (key != nullptr || keylen != 0) return Fail(errhp, 24431, "statement does not exist in the cache");
  if (language != OCI_NTV_SYNTAX || mode != OCI_DEFAULT) return Fail(errhp, 24315, "illegal attribute type");
  if (stmt == nullptr || stmt_len == 0) return Fail(errhp, 24333, "zero iteration count");
  // A zero inside the given length is no part of any statement.
  bool wide = IsWide(svchp->env->charset);
  // Example: a UTF-16 text of 6 bytes is checked at offsets 0, 2 and 4, each a whole unit.
  for (ub4 i = 0; i + (wide ? 1 : 0) < stmt_len; i += wide ? 2 : 1)
    if (stmt[i] == 0 && (!wide || stmt[i + 1] == 0)) return Fail(errhp, 911, "invalid character");
  std::string sql = RewritePlaceholders(ToUtf8(stmt, stmt_len, svchp->env->charset));
  sqlite3_stmt* st = nullptr;
  // A failed prepare leaves any handle passed in untouched.
  if (sqlite3_prepare_v2(svchp->server->db, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr) != SQLITE_OK) {
    sqlite3_finalize(st);
    return FailSqlite(errhp, svchp->server->db);
  }
  // A statement handle given in is prepared again; otherwise one is made.
  OCIStmt* s = IsHandle(*stmtp, OCI_HTYPE_STMT) ? *stmtp : nullptr;
  // New handles are registered as children of the environment.
  if (s == nullptr) {
    s = new OCIStmt();
    AddChild(svchp->env, s);
  }
  // Re-preparing a handle finalizes its old SQLite statement and drops its binds and defines, so
  // OCIBind and OCIDefine pointers returned for it before no longer point to live objects.
  if (s->st != nullptr) sqlite3_finalize(s->st);
  s->st = st;
  s->svc = svchp;
  s->binds.clear();
  s->defines.clear();
  s->executed = false;
  s->done = false;
  *stmtp = s;
  return OCI_SUCCESS;
}

KVZP_EXPORT sword OCIBindByPos(OCIStmt* stmtp, OCIBind** bindp, OCIError* errhp, ub4 position, dvoid* valuep,
                               sb4 value_sz, ub2 dty, dvoid* indp, ub2* alenp, ub2* rcodep, ub4 maxarr_len,
                               ub4* curelep, ub4 mode) {
  if (bindp == nullptr || !IsHandle(stmtp, OCI_HTYPE_STMT) || !IsHandle(errhp, OCI_HTYPE_ERROR)) {
    return OCI_INVALID_HANDLE;
  }
  ClearError(errhp);
  if (stmtp->st == nullptr) return Fail(errhp, 24337, "statement handle not prepared");
  // Positions are the ?n numbers, so a name used twice in the text needs a bind at each of its
  // positions.
  if (position < 1 || static_cast<int>(position) > sqlite3_bind_parameter_count(stmtp->st)) {
    return Fail(errhp, 1036, "illegal variable name/number");
  }
  // Only single values bind: an array length or current-element pointer is refused, and rcodep and
  // mode are not read.
  if (maxarr_len != 0 || curelep != nullptr) return Fail(errhp, 1484, "arrays can only be bound to PL/SQL statements");
  // Values are read from the caller's buffers at each execute, so those buffers must stay valid
  // until then.
  OCIBind* slot = PlaceSlot(&stmtp->binds, stmtp, position, valuep, value_sz, dty, indp);
  slot->alen = alenp;
  (void)rcodep;
  *bindp = slot;
  return OCI_SUCCESS;
}

KVZP_EXPORT sword OCIDefineByPos(OCIStmt* stmtp, OCIDefine** defnp, OCIError* errhp, ub4 position, dvoid* valuep,
                                 sb4 value_sz, ub2 dty, dvoid* indp, ub2* rlenp, ub2* rcodep, ub4 mode) {
  if (defnp == nullptr || !IsHandle(stmtp, OCI_HTYPE_STMT) || !IsHandle(errhp, OCI_HTYPE_ERROR)) {
    return OCI_INVALID_HANDLE;
  }
  ClearError(errhp);
  if (stmtp->st == nullptr) return Fail(errhp, 24337, "statement handle not prepared");
  // Defines can be made right after prepare, since a prepared SQLite statement already knows its
  // columns.
  if (position < 1 || static_cast<int>(position) > sqlite3_column_count(stmtp->st)) {
    return Fail(errhp, 1007, "variable not in select list");
  }
  OCIDefine* slot = PlaceSlot(&stmtp->defines, stmtp, position, valuep, value_sz, dty, indp);
  slot->rlen = rlenp;
  slot->rcode = rcodep;
  *defnp = slot;
  return OCI_SUCCESS;
}

KVZP_EXPORT sword OCIStmtExecute(OCISvcCtx* svchp, OCIStmt* stmtp, OCIError* errhp, ub4 iters, ub4 rowoff,
                                 const OCISnapshot* snap_in, OCISnapshot* snap_out, ub4 mode) {
  if (!IsHandle(svchp, OCI_HTYPE_SVCCTX) || !IsHandle(stmtp, OCI_HTYPE_STMT) || !IsHandle(errhp, OCI_HTYPE_ERROR)) {
    return OCI_INVALID_HANDLE;
  }
  ClearError(errhp);
  if (!Connected(svchp)) return Fail(errhp, 3114, "not connected to ORACLE");
  if (stmtp->st == nullptr) return Fail(errhp, 24337, "statement handle not prepared");
  if (rowoff != 0 || mode != OCI_DEFAULT) return Fail(errhp, 24315, "illegal attribute type");
  // Reset and clearing the bindings let the same statement run again, with every bind read afresh
  // from the caller's buffers.
  sqlite3_reset(stmtp->st);
  sqlite3_clear_bindings(stmtp->st);
  stmtp->executed = false;
  stmtp->done = false;
  int wanted = sqlite3_bind_parameter_count(stmtp->st);
  for (int i = 1; i <= wanted; ++i) {
    auto b = stmtp->binds.find(static_cast<ub4>(i));
    // Every placeholder needs a bind by the time of execution.
    if (b == stmtp->binds.end()) return Fail(errhp, 1008, "not all variables bound");
    sword s = BindOne(stmtp, b->second.get(), errhp);
    if (s != OCI_SUCCESS) return s;
  }
  // A statement with result columns counts as a query; anything else runs to completion here.
  bool query = sqlite3_column_count(stmtp->st) > 0;
  if (!query) {
    if (iters != 1) return Fail(errhp, 24333, "zero iteration count");
    int rc;
    // Rows a non-query returns are stepped through and dropped.
    while ((rc = sqlite3_step(stmtp->st)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) return FailSqlite(errhp, svchp->server->db);
    stmtp->executed = true;
    stmtp->done = true;
    return OCI_SUCCESS;
  }
  stmtp->executed = true;
  // iters 0 only opens the cursor; 1 also fetches the first row into the defines.
  if (iters == 0) return OCI_SUCCESS;
  if (iters > 1) return Fail(errhp, 24333, "array fetch is not offered");
  return FetchRow(stmtp, errhp);
}

KVZP_EXPORT sword OCIStmtFetch2(OCIStmt* stmtp, OCIError* errhp, ub4 nrows, ub2 orientation, sb4 fetchOffset,
                                ub4 mode) {
  if (!IsHandle(stmtp, OCI_HTYPE_STMT) || !IsHandle(errhp, OCI_HTYPE_ERROR)) return OCI_INVALID_HANDLE;
  ClearError(errhp);
  if (!stmtp->executed) return Fail(errhp, 24338, "statement handle not executed");
  if (orientation != OCI_FETCH_NEXT && orientation != OCI_DEFAULT) {
    return Fail(errhp, 24391, "invalid fetch operation under the current statement mode");
  }
  // nrows 0 resets the statement and marks it done, so later fetches answer OCI_NO_DATA until the
  // next execute.
  if (nrows == 0) {  // cancels the cursor
    sqlite3_reset(stmtp->st);
    stmtp->done = true;
    return OCI_SUCCESS;
  }
  // fetchOffset and mode are not read; each call fetches one row.
  if (nrows != 1) return Fail(errhp, 24333, "array fetch is not offered");
  return FetchRow(stmtp, errhp);
}

KVZP_EXPORT sword OCIDescribeAny(OCISvcCtx* svchp, OCIError* errhp, dvoid* objptr, ub4 objnm_len, ub1 objptr_typ,
                                 ub1 info_level, ub1 objtyp, OCIDescribe* dschp) {
  if (!IsHandle(svchp, OCI_HTYPE_SVCCTX) || !IsHandle(errhp, OCI_HTYPE_ERROR) ||
      !IsHandle(dschp, OCI_HTYPE_DESCRIBE)) {
    return OCI_INVALID_HANDLE;
  }
  ClearError(errhp);
  if (!Connected(svchp)) return Fail(errhp, 3114, "not connected to ORACLE");
  if (objptr_typ != OCI_OTYPE_NAME || objtyp != OCI_PTYPE_TABLE || objptr == nullptr || objnm_len == 0) {
    return Fail(errhp, 24315, "illegal attribute type");
  }
  ub2 envCharset = svchp->env->charset;
  std::string name = ToUtf8(objptr, objnm_len, envCharset);
  std::string schema, table = name;
  size_t dot = name.find('.');
  if (dot != std::string::npos) {
    schema = name.substr(0, dot);
    table = name.substr(dot + 1);
  }
  auto unquote = [](std::string s) {
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
    return s;
  };
  schema = unquote(schema);
  table = unquote(table);
  const char* sql = schema.empty() ? "SELECT name, type, \"notnull\" FROM pragma_table_info(?1)"
                                   : "SELECT name, type, \"notnull\" FROM pragma_table_info(?1, ?2)";
  sqlite3* db = svchp->server->db;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
    sqlite3_finalize(st);
    return FailSqlite(errhp, db);
  }
  // Names are bound as given, with no change of case.
  sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
  if (!schema.empty()) sqlite3_bind_text(st, 2, schema.c_str(), -1, SQLITE_TRANSIENT);
  auto description = std::make_shared<Description>();
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    const char* declared = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
    Column c = DescribeType(declared != nullptr ? declared : "", svchp->server->serverCharset);
    std::string colName(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                        static_cast<size_t>(sqlite3_column_bytes(st, 0)));
    c.name = FromUtf8(colName, envCharset);
    c.nullable = sqlite3_column_int(st, 2) != 0 ? 0 : 1;
    description->columns.push_back(c);
  }
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) return FailSqlite(errhp, db);
  if (description->columns.empty()) return Fail(errhp, 4043, "object " + name + " does not exist");
  // The description is shared, so a replaced one stays alive for any parameter still holding it;
  // on failure the handle keeps what it had.
  dschp->description = description;
  return OCI_SUCCESS;
}

}  // extern "C"
