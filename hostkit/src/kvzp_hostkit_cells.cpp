// Host kit: caller blocks, cells and row sets by data type, values to and
// from text, error entries.
#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "kvzp_errentry.h"
#include "kvzp_hidevalues.h"
#include "kvzp_hostkit.h"
#include "kvzp_tokens.h"
#include "kvzp_types.h"
#include "kvzp_utfstring.h"
#include "kvzp_wchar.h"

namespace kvzp_host {

// ---- Text ----

std::u16string U16(const std::string& s) { return KvzpUtf8ToU16(s); }

// Each of these two wrappers hands its whole string to the shared converter, so what a malformed
// byte or a lone surrogate turns into is the converter's rule, as the header states.
std::string Utf8(const std::u16string& s) { return KvzpU16ToUtf8(s); }

// Strict UTF-8 decoding: it rejects instead of substituting, unlike U16. On false, the characters
// decoded before the bad sequence stay appended to out, so a caller that reuses the buffer must
// clear it first, as EncodeText does.
bool AppendUtf16(const char* p, size_t n, std::u16string* out) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n;) {
    uint32_t c = s[i];
    // The lead byte alone fixes the sequence length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3,
    // 11110xxx is 4. A stray continuation byte (10xxxxxx) or 0xF8 and above gives 0 and fails. A
    // sequence that runs past n also fails.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > n) return false;
    if (len > 1) {
      // Keeps only the lead byte's payload bits. For len 2 the mask is 0x7F >> 2 = 0x1F, leaving
      // the five bits after 110.
      c &= 0x7F >> len;
      for (size_t k = 1; k < len; ++k) {
        if ((s[i + k] & 0xC0) != 0x80) return false;
        c = (c << 6) | (s[i + k] & 0x3F);
      }
      // Smallest code point each length may carry. Longer forms of smaller values are rejected: C0
      // 80 decodes to 0, below 0x80, and fails. Values above U+10FFFF and encoded surrogates
      // D800–DFFF fail too.
      static const uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
      if (c < kMin[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    }
    // Above the BMP the code point becomes a surrogate pair. For U+1F600, c - 0x10000 = 0xF600, so
    // the high unit is D800 + 0x3D = D83D and the low unit is DC00 + 0x200 = DE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      out->push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out->push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out->push_back(static_cast<char16_t>(c));
    }
    i += len;
  }
  return true;
}

// A high surrogate followed by a low one is joined into one code point. A surrogate without its
// partner becomes U+FFFD (EF BF BD). The output is never rejected. For example, D83D DE00 joins to
// 0x1F600 and is written as F0 9F 98 80.
void AppendUtf8(const char16_t* u, size_t n, std::string* out) {
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = u[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (u[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out->push_back(static_cast<char>(0xC0 | (c >> 6)));
      out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out->push_back(static_cast<char>(0xE0 | (c >> 12)));
      out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out->push_back(static_cast<char>(0xF0 | (c >> 18)));
      out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
}

// ---- Operands, framework definition ----

DP_INIT_OP_DEF& Operands::Add(uint16_t id) {
  // Nodes live in a deque, so addresses handed out earlier stay valid as more operands are added.
  // Each node starts value-initialised with its header set and pNext null; Link chains them later.
  ops_.emplace_back();
  DP_INIT_OP_DEF& op = ops_.back();
  op = DP_INIT_OP_DEF{};
  KvzpSetHeader(&op.hdr, KVZP_EYE_OPRA);
  op.operandId = id;
  return op;
}

Operands& Operands::Int(uint16_t id, int32_t v) {
  DP_INIT_OP_DEF& op = Add(id);
  op.valueKind = KVZP_OPVAL_INT;
  op.value.iValue = v;
  return *this;
}

Operands& Operands::Flag(uint16_t id) {
  Add(id).valueKind = KVZP_OPVAL_NONE;
  return *this;
}

Operands& Operands::W(uint16_t id, const std::u16string& text) {
  // The text is kept in a deque so that the pointer taken to its first unit survives later W
  // calls. valueBytes counts bytes, two per UTF-16 unit, with no terminator counted.
  texts_.push_back(text);
  wc_.push_back(DP_WC_SS{&texts_.back()[0]});
  DP_INIT_OP_DEF& op = Add(id);
  op.valueKind = KVZP_OPVAL_WSTR;
  op.valueBytes = static_cast<int32_t>(text.size() * 2);
  op.value.pWC = &wc_.back();
  return *this;
}

Operands& Operands::M(uint16_t id, const std::string& text, int32_t codePage) {
  // Same storage rule as W, for multibyte text tagged with the caller's code page. valueBytes is
  // the byte length of the text.
  mtexts_.push_back(text);
  mc_.push_back(DP_MC_SS{0, codePage, &mtexts_.back()[0]});
  DP_INIT_OP_DEF& op = Add(id);
  op.valueKind = KVZP_OPVAL_MBSTR;
  op.valueBytes = static_cast<int32_t>(text.size());
  op.value.pMC = &mc_.back();
  return *this;
}

// Chains each node to the next one. The last node keeps the null pNext it got in Add. Operands
// added after a Link are only chained by calling Link again; Def does this on every call.
void Operands::Link() {
  for (size_t i = 0; i + 1 < ops_.size(); ++i) ops_[i].pNext = &ops_[i + 1];
}

// Re-links and rebuilds the definition on each call, so operands added since an earlier call are
// counted. The pointer returned refers into this object and is only good while it lives.
DP_FRMW_PARAMS_DEF* FrameworkDef::Def() {
  ops.Link();
  def_ = DP_FRMW_PARAMS_DEF{};
  KvzpSetHeader(&def_.hdr, KVZP_EYE_FRPA);
  def_.operandCount = ops.Count();
  def_.pOperands = ops.First();
  return &def_;
}

// ---- Cells ----

namespace {

template <typename T>
std::string BytesOf(const T& v) {
  // Raw object bytes in host byte order and layout; the row sets pass cell values to the framework
  // in this form.
  return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

std::string Prefixed(const std::string& bytes) {
  // Length prefix of the VARCHAR forms: a 16-bit count in host order ahead of the bytes, so "abc"
  // becomes 03 00 'a' 'b' 'c' on a little-endian host.
  int16_t n = static_cast<int16_t>(bytes.size());
  return BytesOf(n) + bytes;
}

// Two bytes per UTF-16 unit in host order, without a terminator; the callers add one where the
// type needs it.
std::string WBytes(const std::u16string& s) { return std::string(reinterpret_cast<const char*>(s.data()), s.size() * 2); }

Cell Make(int16_t type, std::string bytes) {
  Cell c;
  c.dataType = type;
  c.src = std::move(bytes);
  return c;
}

// Two lower-case digits per byte, high nibble first: 0xA5 gives "a5".
std::string Hex(const void* p, int32_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  const unsigned char* b = static_cast<const unsigned char*>(p);
  for (int32_t i = 0; i < n; ++i) {
    out += digits[b[i] >> 4];
    out += digits[b[i] & 15];
  }
  return out;
}

}  // namespace

Cell Cell::Char(const std::string& b) { return Make(KVZP_DT_CHAR, b); }
Cell Cell::Varchar(const std::string& b) { return Make(KVZP_DT_VARCHAR, Prefixed(b)); }
// Terminated single-byte forms get one zero byte; the wide terminated forms below get two.
Cell Cell::VarcharSz(const std::string& b) { return Make(KVZP_DT_VARCHAR_SZ, b + std::string(1, '\0')); }
Cell Cell::WChar(const std::u16string& t) { return Make(KVZP_DT_WCHAR, WBytes(t)); }
// The prefix counts bytes, not units: u"ab" gets prefix 4.
Cell Cell::WVarchar(const std::u16string& t) { return Make(KVZP_DT_WVARCHAR, Prefixed(WBytes(t))); }
Cell Cell::WVarcharSz(const std::u16string& t) { return Make(KVZP_DT_WVARCHAR_SZ, WBytes(t) + std::string(2, '\0')); }
Cell Cell::LongLong(int64_t v) { return Make(KVZP_DT_LONG_LONG, BytesOf(v)); }
Cell Cell::ULongLong(uint64_t v) { return Make(KVZP_DT_U_LONG_LONG, BytesOf(v)); }
Cell Cell::Int(int32_t v) { return Make(KVZP_DT_INTEGER, BytesOf(v)); }
Cell Cell::UInt(uint32_t v) { return Make(KVZP_DT_U_INTEGER, BytesOf(v)); }
Cell Cell::Date(int16_t y, uint16_t m, uint16_t d) { return Make(KVZP_DT_ODBC_DATE, BytesOf(KVZPDate{y, m, d})); }
Cell Cell::Time(uint16_t h, uint16_t mi, uint16_t s) { return Make(KVZP_DT_ODBC_TIME, BytesOf(KVZPTime{h, mi, s})); }
Cell Cell::Timestamp(const KVZPTS& ts) { return Make(KVZP_DT_ODBC_TIMESTAMP, BytesOf(ts)); }
Cell Cell::DatetimeSz(const std::string& t) { return Make(KVZP_DT_DATETIME_SZ, t + std::string(1, '\0')); }
Cell Cell::DatetimeWSz(const std::u16string& t) { return Make(KVZP_DT_DATETIME_WSZ, WBytes(t) + std::string(2, '\0')); }
Cell Cell::Double(double v) { return Make(KVZP_DT_DOUBLE, BytesOf(v)); }
Cell Cell::Float(float v) { return Make(KVZP_DT_FLOAT, BytesOf(v)); }
Cell Cell::SmallInt(int16_t v) { return Make(KVZP_DT_SMALLINT, BytesOf(v)); }
Cell Cell::USmallInt(uint16_t v) { return Make(KVZP_DT_USMALLINT, BytesOf(v)); }
Cell Cell::TinyInt(int8_t v) { return Make(KVZP_DT_TINYINT, BytesOf(v)); }
Cell Cell::UTinyInt(uint8_t v) { return Make(KVZP_DT_UTINYINT, BytesOf(v)); }
Cell Cell::DatetimeChar(const std::string& b) { return Make(KVZP_DT_DATETIME_CHAR, b); }
Cell Cell::DatetimeVarchar(const std::string& b) { return Make(KVZP_DT_DATETIME_VARCHAR, Prefixed(b)); }
Cell Cell::DatetimeWChar(const std::u16string& t) { return Make(KVZP_DT_DATETIME_WCHAR, WBytes(t)); }
Cell Cell::DatetimeWVarchar(const std::u16string& t) { return Make(KVZP_DT_DATETIME_WVARCHAR, Prefixed(WBytes(t))); }
Cell Cell::OraVarnum(const std::string& b) { return Make(KVZP_DT_ORA_VARNUM, b); }
Cell Cell::Raw(int16_t type, const std::string& b) { return Make(type, b); }

Cell Cell::Null(int16_t type) {
  Cell c = Make(type, std::string());
  c.null = true;
  return c;
}

// Lenient: a '-' anywhere makes the value negative, and every other non-digit, the decimal point
// included, is dropped. So the scale is not kept. "-123.45" gives digits 12345, which already has
// an odd count, and packs to 12 34 5D. An even count gets a leading zero so that the sign fills
// the last low nibble: "12" gives 01 2C.
Cell Cell::DecPkd(const std::string& number) {
  bool negative = false;
  std::string digits;
  for (char ch : number) {
    if (ch == '-') negative = true;
    if (ch >= '0' && ch <= '9') digits += ch;
  }
  if (digits.empty()) digits = "0";
  if (digits.size() % 2 == 0) digits.insert(digits.begin(), '0');
  std::string bytes;
  for (size_t i = 0; i + 1 < digits.size(); i += 2)
    bytes += static_cast<char>(((digits[i] - '0') << 4) | (digits[i + 1] - '0'));
  bytes += static_cast<char>(((digits.back() - '0') << 4) | (negative ? 0x0D : 0x0C));
  return Make(KVZP_DT_DECIMAL_PKD, bytes);
}

// Unlike EncodeText, this never fails. Unparsed numbers become 0, date and time parts that sscanf
// does not fill stay 0, and the casts wrap out-of-range values. The timestamp fraction is always
// 0. Types with no case, ORA_VARNUM among them, take the text's bytes as they are.
Cell Cell::FromText(int16_t type, const std::string& t) {
  auto ll = [&] { return strtoll(t.c_str(), nullptr, 10); };
  auto ull = [&] { return strtoull(t.c_str(), nullptr, 10); };
  switch (type) {
    case KVZP_DT_CHAR: return Char(t);
    case KVZP_DT_VARCHAR: return Varchar(t);
    case KVZP_DT_VARCHAR_SZ: return VarcharSz(t);
    case KVZP_DT_WCHAR: return WChar(U16(t));
    case KVZP_DT_WVARCHAR: return WVarchar(U16(t));
    case KVZP_DT_WVARCHAR_SZ: return WVarcharSz(U16(t));
    case KVZP_DT_LONG_LONG: return LongLong(ll());
    case KVZP_DT_U_LONG_LONG: return ULongLong(ull());
    case KVZP_DT_INTEGER: return Int(static_cast<int32_t>(ll()));
    case KVZP_DT_U_INTEGER: return UInt(static_cast<uint32_t>(ull()));
    case KVZP_DT_DECIMAL_PKD: return DecPkd(t);
    case KVZP_DT_ODBC_DATE: {
      int y = 0, m = 0, d = 0;
      sscanf(t.c_str(), "%d-%d-%d", &y, &m, &d);
      return Date(static_cast<int16_t>(y), static_cast<uint16_t>(m), static_cast<uint16_t>(d));
    }
    case KVZP_DT_ODBC_TIME: {
      int h = 0, mi = 0, s = 0;
      sscanf(t.c_str(), "%d:%d:%d", &h, &mi, &s);
      return Time(static_cast<uint16_t>(h), static_cast<uint16_t>(mi), static_cast<uint16_t>(s));
    }
    case KVZP_DT_ODBC_TIMESTAMP: {
      int y = 0, m = 0, d = 0, h = 0, mi = 0, s = 0;
      sscanf(t.c_str(), "%d-%d-%d %d:%d:%d", &y, &m, &d, &h, &mi, &s);
      KVZPTS ts{static_cast<int16_t>(y), static_cast<uint16_t>(m), static_cast<uint16_t>(d),
                static_cast<uint16_t>(h), static_cast<uint16_t>(mi), static_cast<uint16_t>(s), 0};
      return Timestamp(ts);
    }
    case KVZP_DT_DATETIME_SZ: return DatetimeSz(t);
    case KVZP_DT_DATETIME_WSZ: return DatetimeWSz(U16(t));
    case KVZP_DT_DOUBLE: return Double(strtod(t.c_str(), nullptr));
    case KVZP_DT_FLOAT: return Float(strtof(t.c_str(), nullptr));
    case KVZP_DT_SMALLINT: return SmallInt(static_cast<int16_t>(ll()));
    case KVZP_DT_USMALLINT: return USmallInt(static_cast<uint16_t>(ull()));
    case KVZP_DT_TINYINT: return TinyInt(static_cast<int8_t>(ll()));
    case KVZP_DT_UTINYINT: return UTinyInt(static_cast<uint8_t>(ull()));
    case KVZP_DT_DATETIME_CHAR: return DatetimeChar(t);
    case KVZP_DT_DATETIME_VARCHAR: return DatetimeVarchar(t);
    case KVZP_DT_DATETIME_WCHAR: return DatetimeWChar(U16(t));
    case KVZP_DT_DATETIME_WVARCHAR: return DatetimeWVarchar(U16(t));
    default: return Raw(type, t);
  }
}

std::string HexBytes(const std::string& bytes) { return Hex(bytes.data(), static_cast<int32_t>(bytes.size())); }

// Used for display, so it never fails: null or a negative length gives "". A number with fewer
// bytes than its type also gives "", and a type it does not know is shown as hex.
std::string ValueText(int16_t type, const void* p, int32_t n) {
  const char* b = static_cast<const char*>(p);
  if (p == nullptr || n < 0) return std::string();
  // An odd trailing byte is dropped because only whole UTF-16 units are copied.
  auto wide = [](const char* q, size_t bytes) {
    std::u16string s(bytes / 2, u'\0');
    if (!s.empty()) memcpy(&s[0], q, s.size() * 2);
    return Utf8(s);
  };
  // The prefix is clamped to the bytes present. With n = 6 and a prefix of 10 it reads 4 bytes; a
  // negative prefix reads none.
  auto prefix = [&]() -> int32_t {
    if (n < 2) return 0;
    int16_t k = 0;
    memcpy(&k, b, 2);
    return std::max<int32_t>(0, std::min<int32_t>(k, n - 2));
  };
  auto num = [&](auto v) {
    if (static_cast<size_t>(n) < sizeof v) return std::string();
    memcpy(&v, b, sizeof v);
    return std::to_string(v);
  };
  char buf[64];
  switch (type) {
    case KVZP_DT_CHAR:
    case KVZP_DT_DATETIME_CHAR: return std::string(b, static_cast<size_t>(n));
    case KVZP_DT_VARCHAR:
    case KVZP_DT_DATETIME_VARCHAR: return std::string(b + 2, static_cast<size_t>(prefix()));
    case KVZP_DT_VARCHAR_SZ:
    case KVZP_DT_DATETIME_SZ: return std::string(b, strnlen(b, static_cast<size_t>(n)));
    case KVZP_DT_WCHAR:
    case KVZP_DT_DATETIME_WCHAR: return wide(b, static_cast<size_t>(n));
    case KVZP_DT_WVARCHAR:
    case KVZP_DT_DATETIME_WVARCHAR: return wide(b + 2, static_cast<size_t>(prefix()));
    case KVZP_DT_WVARCHAR_SZ:
    case KVZP_DT_DATETIME_WSZ: {
      size_t units = 0;
      while ((units + 1) * 2 <= static_cast<size_t>(n) && (b[units * 2] != 0 || b[units * 2 + 1] != 0)) ++units;
      return wide(b, units * 2);
    }
    case KVZP_DT_LONG_LONG: return num(int64_t{});
    case KVZP_DT_U_LONG_LONG: return num(uint64_t{});
    case KVZP_DT_INTEGER: return num(int32_t{});
    case KVZP_DT_U_INTEGER: return num(uint32_t{});
    case KVZP_DT_SMALLINT: return num(int16_t{});
    case KVZP_DT_USMALLINT: return num(uint16_t{});
    case KVZP_DT_TINYINT: return n > 0 ? std::to_string(static_cast<int8_t>(b[0])) : std::string();
    case KVZP_DT_UTINYINT: return n > 0 ? std::to_string(static_cast<uint8_t>(b[0])) : std::string();
    case KVZP_DT_DOUBLE: {
      double v = 0;
      if (n < 8) return std::string();
      memcpy(&v, b, 8);
      snprintf(buf, sizeof buf, "%.15g", v);
      return buf;
    }
    case KVZP_DT_FLOAT: {
      float v = 0;
      if (n < 4) return std::string();
      memcpy(&v, b, 4);
      snprintf(buf, sizeof buf, "%.7g", static_cast<double>(v));
      return buf;
    }
    // Each byte's high nibble is a digit. The low nibble is a digit too, except in the last byte,
    // where it is the sign (D or B negative). No decimal point is placed. Bytes 12 34 5D give
    // "-12345", and an all-zero value gives "0", never "-0".
    case KVZP_DT_DECIMAL_PKD: {
      std::string digits;
      bool negative = false;
      for (int32_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(b[i]);
        digits += static_cast<char>('0' + (c >> 4));
        if (i + 1 < n)
          digits += static_cast<char>('0' + (c & 15));
        else
          negative = (c & 15) == 0x0D || (c & 15) == 0x0B;
      }
      size_t first = digits.find_first_not_of('0');
      digits = first == std::string::npos ? "0" : digits.substr(first);
      return (negative && digits != "0" ? "-" : "") + digits;
    }
    case KVZP_DT_ODBC_DATE: {
      KVZPDate d{};
      if (static_cast<size_t>(n) < sizeof d) return std::string();
      memcpy(&d, b, sizeof d);
      snprintf(buf, sizeof buf, "%04d-%02u-%02u", d.year, d.month, d.day);
      return buf;
    }
    case KVZP_DT_ODBC_TIME: {
      KVZPTime t{};
      if (static_cast<size_t>(n) < sizeof t) return std::string();
      memcpy(&t, b, sizeof t);
      snprintf(buf, sizeof buf, "%02u:%02u:%02u", t.hour, t.minute, t.second);
      return buf;
    }
    case KVZP_DT_ODBC_TIMESTAMP: {
      KVZPTS t{};
      if (static_cast<size_t>(n) < sizeof t) return std::string();
      memcpy(&t, b, sizeof t);
      snprintf(buf, sizeof buf, "%04d-%02u-%02u %02u:%02u:%02u", t.year, t.month, t.day, t.hour, t.minute, t.second);
      std::string s = buf;
      // The nanosecond fraction is shown only when non-zero, always as nine digits. EncodeText
      // reads that form back.
      if (t.fraction != 0) {
        snprintf(buf, sizeof buf, ".%09u", t.fraction);
        s += buf;
      }
      return s;
    }
    default: return Hex(b, n);
  }
}

// ---- Row sets ----

RowSet& RowSet::Add(const std::vector<Cell>& cells) {
  cells_.push_back(cells);
  rowsData_.emplace_back(cells.size());
  std::vector<DP_FIELD_DATA_DEF>& data = rowsData_.back();
  for (size_t c = 0; c < cells.size(); ++c) {
    const Cell& cell = cells[c];
    DP_FIELD_DATA_DEF& d = data[c];
    d = DP_FIELD_DATA_DEF{};
    KvzpSetHeader(&d.hdr, KVZP_EYE_DATA);
    buffers_.emplace_back(cell.src.size() / 8 + 2, 0);
    memcpy(buffers_.back().data(), cell.src.data(), cell.src.size());
    d.pSrcBuf = buffers_.back().data();
    d.srcBytes = static_cast<int32_t>(cell.src.size());
    d.bSrcNull = cell.null ? 1 : 0;
    // A negative destination size becomes 0, but a buffer is still allocated so that pDstBuf is
    // never null.
    int32_t dst = std::max<int32_t>(cell.dstBytes, 0);
    buffers_.emplace_back(static_cast<size_t>(dst) / 8 + 2, 0);
    d.pDstBuf = buffers_.back().data();
    d.dstBufBytes = dst;
  }
  return *this;
}

// Rebuilds every row entry on each call. Error and processed flags that the framework set in the
// previous entries are reset, so read HasError and Processed before calling Get again, and call
// Get before reading them at all. Field entries and their status are not reset. In array form the
// consumer walks pFields and pRowDefine by their counts, since every next pointer is null.
DP_ROWSET_DEF* RowSet::Get(bool array) {
  rowDefs_.assign(cells_.size(), DP_ROW_DEF{});
  for (size_t r = 0; r < cells_.size(); ++r) {
    DP_ROW_DEF& row = rowDefs_[r];
    KvzpSetHeader(&row.hdr, KVZP_EYE_ROWD);
    std::vector<DP_FIELD_DATA_DEF>& data = rowsData_[r];
    row.fieldCount = static_cast<int16_t>(data.size());
    row.pFields = data.empty() ? nullptr : data.data();
    for (size_t c = 0; c < data.size(); ++c) data[c].pNext = (!array && c + 1 < data.size()) ? &data[c + 1] : nullptr;
    row.pNext = (!array && r + 1 < cells_.size()) ? &rowDefs_[r + 1] : nullptr;
  }
  set_ = DP_ROWSET_DEF{};
  KvzpSetHeader(&set_.hdr, KVZP_EYE_RWST);
  set_.rowCount = static_cast<int32_t>(cells_.size());
  set_.pRowDefine = rowDefs_.empty() ? nullptr : rowDefs_.data();
  return &set_;
}

// The destination is read as far as dstBytesWritten says, clamped to the buffer: 300 written into
// 256 bytes reads 256. When writing over the source, a positive dstBytesWritten gives the length;
// otherwise the source's original length is used.
std::string RowSet::Bytes(size_t row, size_t col, bool copyToDest) {
  DP_FIELD_DATA_DEF& d = At(row, col);
  if (copyToDest)
    return std::string(static_cast<const char*>(d.pDstBuf),
                       static_cast<size_t>(std::max<int32_t>(0, std::min(d.dstBytesWritten, d.dstBufBytes))));
  int32_t n = d.dstBytesWritten > 0 ? d.dstBytesWritten : d.srcBytes;
  return std::string(static_cast<const char*>(d.pSrcBuf), static_cast<size_t>(std::max<int32_t>(0, n)));
}

// Decoded with the data type the cell had when added, whatever the destination holds.
std::string RowSet::Text(size_t row, size_t col, bool copyToDest) {
  std::string b = Bytes(row, col, copyToDest);
  return ValueText(cells_[row][col].dataType, b.data(), static_cast<int32_t>(b.size()));
}

// ---- Values read from text ----

bool IsTextType(int16_t t) {
  switch (t) {
    case KVZP_DT_CHAR: case KVZP_DT_VARCHAR: case KVZP_DT_VARCHAR_SZ: case KVZP_DT_WCHAR:
    case KVZP_DT_WVARCHAR: case KVZP_DT_WVARCHAR_SZ: case KVZP_DT_DATETIME_SZ: case KVZP_DT_DATETIME_WSZ:
    case KVZP_DT_DATETIME_CHAR: case KVZP_DT_DATETIME_VARCHAR: case KVZP_DT_DATETIME_WCHAR:
    case KVZP_DT_DATETIME_WVARCHAR:
      return true;
    default:
      return false;
  }
}

// IsWideCharType answers 0 for a wide type, so the comparison turns that into true.
bool IsWideType(int16_t t) { return IsWideCharType(t) == 0; }

namespace {

bool HasPrefix(int16_t t) {
  return t == KVZP_DT_VARCHAR || t == KVZP_DT_DATETIME_VARCHAR || t == KVZP_DT_WVARCHAR ||
         t == KVZP_DT_DATETIME_WVARCHAR;
}
bool HasTerminator(int16_t t) {
  return t == KVZP_DT_VARCHAR_SZ || t == KVZP_DT_DATETIME_SZ || t == KVZP_DT_WVARCHAR_SZ ||
         t == KVZP_DT_DATETIME_WSZ;
}

template <typename T>
void AppendBytes(std::string* out, const T& v) {
  out->append(reinterpret_cast<const char*>(&v), sizeof v);
}

// strtoll and strtoull would skip leading blanks and take '+', and strtoull would negate a '-'.
// Checking the first character stops all three. The value must use every character and fit
// low..high, compared as long double. For TINYINT, "300" fails the range check and "12x" fails
// because end stops at 'x'.
bool WholeNumber(const std::string& s, bool isSigned, long double low, long double high, long long* sv,
                 unsigned long long* uv) {
  if (s.empty() || s[0] == ' ' || s[0] == '\t' || s[0] == '+') return false;
  char* end = nullptr;
  errno = 0;
  long double v;
  if (isSigned) {
    *sv = strtoll(s.c_str(), &end, 10);
    v = static_cast<long double>(*sv);
  } else {
    if (s[0] == '-') return false;
    *uv = strtoull(s.c_str(), &end, 10);
    v = static_cast<long double>(*uv);
  }
  return errno == 0 && *end == '\0' && v >= low && v <= high;
}

}  // namespace

// The source bytes of a value of the data type, appended to out; false
// (with *why) when the text is not such a value. The reason never holds the
// value itself.
bool EncodeText(int16_t type, int32_t length, const std::string& v, std::string* out, std::u16string* wide,
                 std::string* why) {
  // Length limits are counted in bytes for single-byte types and in UTF-16 units for wide ones.
  // They are checked in order: the field's LEN, then 32767, then the prefix limit. A zero byte
  // inside single-byte text is not looked for here.
  if (IsTextType(type)) {
    size_t units = v.size();
    if (IsWideType(type)) {
      wide->clear();
      if (!AppendUtf16(v.data(), v.size(), wide)) {
        *why = "not valid UTF-8";
        return false;
      }
      units = wide->size();
    }
    if (length > 0 && units > static_cast<size_t>(length)) {
      *why = "value of " + std::to_string(units) + (IsWideType(type) ? " UTF-16 units" : " bytes") +
             " is longer than the field's LEN=" + std::to_string(length);
      return false;
    }
    if (units > 32767) {
      *why = "value is longer than 32767";
      return false;
    }
    // A 16-bit length prefix counts bytes: 16383 UTF-16 units at most.
    if (HasPrefix(type) && IsWideType(type) && units > 16383) {
      *why = "value of " + std::to_string(units) + " UTF-16 units is longer than 16383, the most a " +
             (type == KVZP_DT_WVARCHAR ? "WVARCHAR" : "DATETIME_WVARCHAR") + " holds";
      return false;
    }
    // The prefix is written in bytes: "abc" as WVARCHAR is prefixed 6.
    if (HasPrefix(type)) AppendBytes(out, static_cast<int16_t>(IsWideType(type) ? units * 2 : units));
    if (IsWideType(type)) {
      out->append(reinterpret_cast<const char*>(wide->data()), wide->size() * 2);
      if (HasTerminator(type)) out->append(2, '\0');
    } else {
      out->append(v);
      if (HasTerminator(type)) out->push_back('\0');
    }
    return true;
  }
  long long s = 0;
  unsigned long long u = 0;
  bool ok = true;
  int a = 0, b = 0, c = 0, d = 0, e = 0, g = 0, n = 0;
  switch (type) {
    case KVZP_DT_LONG_LONG:
      if ((ok = WholeNumber(v, true, -9223372036854775807.0L - 1, 9223372036854775807.0L, &s, &u)))
        AppendBytes(out, static_cast<int64_t>(s));
      break;
    case KVZP_DT_U_LONG_LONG:
      if ((ok = WholeNumber(v, false, 0, 18446744073709551615.0L, &s, &u))) AppendBytes(out, static_cast<uint64_t>(u));
      break;
    case KVZP_DT_INTEGER:
      if ((ok = WholeNumber(v, true, -2147483648.0L, 2147483647.0L, &s, &u))) AppendBytes(out, static_cast<int32_t>(s));
      break;
    case KVZP_DT_U_INTEGER:
      if ((ok = WholeNumber(v, false, 0, 4294967295.0L, &s, &u))) AppendBytes(out, static_cast<uint32_t>(u));
      break;
    case KVZP_DT_SMALLINT:
      if ((ok = WholeNumber(v, true, -32768, 32767, &s, &u))) AppendBytes(out, static_cast<int16_t>(s));
      break;
    case KVZP_DT_USMALLINT:
      if ((ok = WholeNumber(v, false, 0, 65535, &s, &u))) AppendBytes(out, static_cast<uint16_t>(u));
      break;
    case KVZP_DT_TINYINT:
      if ((ok = WholeNumber(v, true, -128, 127, &s, &u))) AppendBytes(out, static_cast<int8_t>(s));
      break;
    case KVZP_DT_UTINYINT:
      if ((ok = WholeNumber(v, false, 0, 255, &s, &u))) AppendBytes(out, static_cast<uint8_t>(u));
      break;
    case KVZP_DT_DOUBLE:
    // Underflow sets ERANGE but does not give infinity, so tiny values are accepted. Only overflow
    // to infinity is rejected. FLOAT re-reads the text with strtof, so "1e39", which is within
    // double range but above the float maximum, fails.
    case KVZP_DT_FLOAT: {
      // Every number strtod reads, subnormals included; not one beyond the type's range.
      char* end = nullptr;
      errno = 0;
      double x = strtod(v.c_str(), &end);
      ok = !v.empty() && v[0] != ' ' && v[0] != '\t' && *end == '\0' && !(errno == ERANGE && isinf(x));
      if (ok && type == KVZP_DT_FLOAT) {
        errno = 0;
        float f = strtof(v.c_str(), &end);
        ok = !(errno == ERANGE && isinf(f));
        if (ok) AppendBytes(out, f);
      } else if (ok) {
        AppendBytes(out, x);
      }
      break;
    }
    // An optional '-' and 1 to 31 digits, nothing else: no '+', no point, no blanks. Leading zeros
    // are kept, so "-0042" becomes 00042 and packs to 00 04 2D. Thirty-one digits fill exactly the
    // 16 bytes that FixedBytes gives.
    case KVZP_DT_DECIMAL_PKD: {
      size_t i = !v.empty() && v[0] == '-' ? 1 : 0, digits = 0;
      for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) ++digits;
      ok = digits > 0 && i == v.size() && digits < 32;
      if (ok) {
        std::string ds = v.substr(v[0] == '-' ? 1 : 0);
        if (ds.size() % 2 == 0) ds.insert(ds.begin(), '0');
        for (size_t k = 0; k + 1 < ds.size(); k += 2)
          out->push_back(static_cast<char>(((ds[k] - '0') << 4) | (ds[k + 1] - '0')));
        out->push_back(static_cast<char>(((ds.back() - '0') << 4) | (v[0] == '-' ? 0x0D : 0x0C)));
      }
      break;
    }
    // %n must reach the end, so trailing text fails. Any day from 1 to 31 is accepted with any
    // month from 1 to 12.
    case KVZP_DT_ODBC_DATE:
      ok = sscanf(v.c_str(), "%4d-%2d-%2d%n", &a, &b, &c, &n) == 3 && static_cast<size_t>(n) == v.size() &&
           b >= 1 && b <= 12 && c >= 1 && c <= 31;
      if (ok) AppendBytes(out, KVZPDate{static_cast<int16_t>(a), static_cast<uint16_t>(b), static_cast<uint16_t>(c)});
      break;
    case KVZP_DT_ODBC_TIME:
      ok = sscanf(v.c_str(), "%2d:%2d:%2d%n", &a, &b, &c, &n) == 3 && static_cast<size_t>(n) == v.size() &&
           a >= 0 && a < 24 && b >= 0 && b < 60 && c >= 0 && c < 60;
      if (ok) AppendBytes(out, KVZPTime{static_cast<uint16_t>(a), static_cast<uint16_t>(b), static_cast<uint16_t>(c)});
      break;
    // The fraction is read up to one digit past nine, so ten or more digits fail. It is then
    // scaled to nanoseconds: ".5" has one digit and becomes 500000000. Text after the fraction
    // fails through the at == size check.
    case KVZP_DT_ODBC_TIMESTAMP: {
      // An optional fraction of 1 to 9 digits, as ValueText writes it (9 digits).
      uint32_t fraction = 0;
      ok = sscanf(v.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%n", &a, &b, &c, &d, &e, &g, &n) == 6 && b >= 1 && b <= 12 &&
           c >= 1 && c <= 31 && d >= 0 && d < 24 && e >= 0 && e < 60 && g >= 0 && g < 60;
      size_t at = static_cast<size_t>(n);
      if (ok && at < v.size() && v[at] == '.') {
        size_t digits = 0;
        for (++at; at < v.size() && v[at] >= '0' && v[at] <= '9' && digits < 10; ++at, ++digits)
          fraction = fraction * 10 + static_cast<uint32_t>(v[at] - '0');
        ok = digits >= 1 && digits <= 9;
        for (; ok && digits < 9; ++digits) fraction *= 10;
      }
      ok = ok && at == v.size();
      if (ok)
        AppendBytes(out, KVZPTS{static_cast<int16_t>(a), static_cast<uint16_t>(b), static_cast<uint16_t>(c),
                                static_cast<uint16_t>(d), static_cast<uint16_t>(e), static_cast<uint16_t>(g), fraction});
      break;
    }
    default:
      ok = false;
      break;
  }
  // The reason names only the type. A type with no case, such as ORA_VARNUM, reports "not a value
  // of DT=ORA_VARNUM".
  if (!ok) {
    const char* name = SpecTypeName(type);
    *why = std::string("not a value of DT=") + (name != nullptr ? name : "?");
  }
  return ok;
}

// Codes 11 and 12 return null before DataTypeName is asked; the other names come from the cases
// above or DataTypeName.
const char* SpecTypeName(int16_t type) {
  switch (type) {
    case KVZP_DT_ODBC_DATE: return "DATE";
    case KVZP_DT_ODBC_TIME: return "TIME";
    case KVZP_DT_ODBC_TIMESTAMP: return "TIMESTAMP";
    case KVZP_DT_USMALLINT: return "U_SMALLINT";
    case KVZP_DT_UTINYINT: return "U_TINYINT";
    case 11:
    case 12: return nullptr;  // codes of no data type
    case KVZP_DT_ORA_VARNUM: return "ORA_VARNUM";
    default: return DataTypeName(type);
  }
}

// Any type for which KvzpFixedCellBytes gives 0 or less is counted as 16 bytes, not only packed
// decimal.
int32_t FixedBytes(int16_t type) {
  const int32_t fixed = KvzpFixedCellBytes(type);
  return fixed > 0 ? fixed : 16;  // packed decimal: 31 digits and a sign
}

// The text of a masked value; false when the bytes are not a value of the
// type (a length prefix beyond what was written, a short number).
bool DecodeText(int16_t type, const char* b, int32_t n, std::string* text, int64_t* units) {
  text->clear();
  *units = 0;
  if (IsTextType(type)) {
    int32_t start = 0, bytes = n;
    if (HasPrefix(type)) {
      if (n < 2) return false;
      int16_t k = 0;
      memcpy(&k, b, 2);
      if (k < 0 || k > n - 2) return false;
      start = 2;
      bytes = k;
    }
    if (IsWideType(type)) {
      if (bytes % 2 != 0 && !HasTerminator(type)) return false;
      size_t count = static_cast<size_t>(bytes) / 2;
      std::u16string u(count, u'\0');
      if (count > 0) memcpy(&u[0], b + start, count * 2);
      if (HasTerminator(type)) u.resize(std::char_traits<char16_t>::length(u.c_str()));
      *units = static_cast<int64_t>(u.size());
      AppendUtf8(u.data(), u.size(), text);
    } else {
      size_t len = static_cast<size_t>(bytes);
      if (HasTerminator(type)) len = strnlen(b + start, len);
      text->assign(b + start, len);
      *units = static_cast<int64_t>(len);
    }
    return true;
  }
  // Packed decimal is exempt from the size check and is decoded at whatever length is given.
  if (n < FixedBytes(type) && type != KVZP_DT_DECIMAL_PKD) return false;
  char buf[64];
  switch (type) {
    // The shortest of the two forms that reads back to the same double. 0.1 stays "0.1", but 0.1 +
    // 0.2 prints "0.3" at 15 digits, which does not round-trip, so it becomes
    // "0.30000000000000004".
    case KVZP_DT_DOUBLE: {
      double v;
      memcpy(&v, b, 8);
      snprintf(buf, sizeof buf, "%.15g", v);
      if (strtod(buf, nullptr) != v) snprintf(buf, sizeof buf, "%.17g", v);
      *text = buf;
      return true;
    }
    case KVZP_DT_FLOAT: {
      float v;
      memcpy(&v, b, 4);
      snprintf(buf, sizeof buf, "%.7g", static_cast<double>(v));
      if (strtof(buf, nullptr) != v) snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v));
      *text = buf;
      return true;
    }
    default:
      *text = ValueText(type, b, n);
      return true;
  }
}

// ---- Error entries ----

// ---- Error lists ----

std::u16string ErrorRecord::Token(int32_t id) const {
  for (const auto& t : tokens)
    if (t.first == id) return t.second;
  return std::u16string();
}

// The entry must be non-null. Tokens with id 0 are skipped. The hidden-values object is built
// before the request and lives until return, so it spans the formatter call. Each buffer holds its
// byte size / 2 UTF-16 units. The texts are read up to their first zero unit and converted only
// when the formatter answers 0; otherwise they stay empty.
ErrorRecord DescribeError(ECBD* e, int (*format)(EMSG*), const char16_t* hidden) {
  ErrorRecord r;
  r.code = e->returnCode;
  r.row = e->rowNumber;
  KvzpHiddenValues values(e, hidden);
  for (int16_t t = 0; t < e->tokenCount; ++t)
    if (e->tokens[t].tokenId != 0) r.tokens.emplace_back(e->tokens[t].tokenId, U16z(e->tokens[t].pText));
  std::vector<KVZP_WCHAR> src(KVZP_MSG_SOURCE_BYTES / 2), text(KVZP_MSG_TEXT_BYTES / 2), body(KVZP_MSG_BODY_BYTES / 2);
  KVZP_MSG_BUFFERS_W buffers{KVZP_MSG_SOURCE_BYTES, KVZP_MSG_TEXT_BYTES, KVZP_MSG_BODY_BYTES,
                             src.data(), text.data(), body.data()};
  EMSG request{};
  KvzpSetHeader(&request.hdr, KVZP_EYE_EMSG);
  request.returnCode = static_cast<uint32_t>(e->returnCode);
  request.pEntry = e;
  request.outputForm = KVZP_ENC_UTF16;
  request.pBuffers = &buffers;
  r.formatRc = format(&request);
  if (r.formatRc == 0) {
    r.source = Utf8(src.data());
    r.text = Utf8(text.data());
    r.body = Utf8(body.data());
  }
  return r;
}

}  // namespace kvzp_host
