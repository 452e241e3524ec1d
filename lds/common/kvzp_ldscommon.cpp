// The shared Connect operands and the SELECT statement text.
#include "kvzp_ldscommon.h"

#include <string.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "kvzp_hidepasswords.h"
#include "kvzp_wchar.h"

namespace {

bool IsQuote(KVZP_WCHAR c) { return c == u'"' || c == u'\''; }

// True when the name comes in one pair of double quotes with at least one
// unit between them.
bool PreQuoted(const KVZP_WCHAR* name, int32_t units) {
  return units >= 3 && name[0] == u'"' && name[units - 1] == u'"';
}

// Appends the name as one quoted identifier. A name already in double quotes is copied as written
// and never folded. Any other name is wrapped in double quotes, and when foldUpper is set its
// ASCII lower-case letters are raised, so ab becomes "AB". Only a-z change; every other unit is
// copied unchanged.
void AppendName(std::u16string* out, const KVZP_WCHAR* name, int32_t units, bool foldUpper) {
  if (PreQuoted(name, units)) {
    out->append(name, static_cast<size_t>(units));
    return;
  }
  out->push_back(u'"');
  for (int32_t i = 0; i < units; ++i) {
    KVZP_WCHAR c = name[i];
    out->push_back(foldUpper && c >= u'a' && c <= u'z' ? static_cast<KVZP_WCHAR>(c - u'a' + u'A') : c);
  }
  out->push_back(u'"');
}

// Letters and underscore may start an identifier; digits may follow but not lead.
bool IsIdentChar(KVZP_WCHAR c, bool first) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' || (!first && c >= u'0' && c <= u'9');
}

// The length of "fn(" when the name is a call of one function on one name,
// as max(SEQ), else 0.
int32_t CallPrefix(const KVZP_WCHAR* name, int32_t units) {
  int32_t i = 0;
  while (i < units && IsIdentChar(name[i], i == 0)) ++i;
  // The call needs at least one identifier character, then '(', then at least one unit, and a
  // final ')'. For max(SEQ) (8 units) the scan stops at i = 3 on '(', so 4 is returned. For f()
  // the condition i + 2 >= units holds, so an empty argument gives 0 and the whole text is treated
  // as a plain name.
  if (i == 0 || i + 2 >= units || name[i] != u'(' || name[units - 1] != u')') return 0;
  return i + 1;
}

// A select-list entry: a name, or one function applied to a name, whose
// inner name is quoted.
bool AppendColumn(std::u16string* out, const KVZP_WCHAR* name, int32_t units, bool foldUpper) {
  // A null name gives 0, so it takes the plain-name path, and KvzpLdsNameAllowed rejects it there.
  int32_t call = name != nullptr ? CallPrefix(name, units) : 0;
  if (call == 0) {
    return KvzpLdsQuoteName(name, units, foldUpper, out);
  }
  // The inner name lies between the "fn(" prefix and the final ')'. For max(SEQ), inner is SEQ
  // with 8 - 4 - 1 = 3 units.
  const KVZP_WCHAR* inner = name + call;
  int32_t innerUnits = units - call - 1;
  if (!KvzpLdsNameAllowed(inner, innerUnits)) return false;
  // A parenthesis inside the argument is refused, so only one level of call passes.
  for (int32_t i = 0; i < innerUnits; ++i)
    if (inner[i] == u'(' || inner[i] == u')') return false;
  // The function name is copied as written and never folded; only the inner name is quoted. With
  // foldUpper off, max(SEQ) becomes max("SEQ").
  out->append(name, static_cast<size_t>(call));
  AppendName(out, inner, innerUnits, foldUpper);
  out->push_back(u')');
  return true;
}

}  // namespace

// Each operand in the chain overwrites its slot, so when an id repeats the last one wins.
// Operators other than OR give AND. The texts are not copied: each KvzpLdsText points into the
// operand's own wide buffer, so it stays valid only while that chain lives.
void KvzpLdsReadOperands(const OPRI* first, int16_t count, KvzpLdsOperands* out) {
  *out = KvzpLdsOperands{};
  KvzpWalkChain(const_cast<OPRI*>(first), count, [&](OPRI* op, long) {
    KvzpLdsText* text = nullptr;
    switch (op->operandId) {
      case KVZP_OPR_LKP_OPERATOR:
        out->orOperator = op->iValue == KVZP_LKP_OPERATOR_OR;
        return true;
      case KVZP_OPR_LDS_TABLE: text = &out->table; break;
      case KVZP_OPR_LDS_USERNAME: text = &out->user; break;
      case KVZP_OPR_LDS_PASSWORD: text = &out->password; break;
      case KVZP_OPR_LDS_CONNECTION_STRING: text = &out->connection; break;
      case KVZP_OPR_LDS_SCHEMA: text = &out->schema; break;
      default: return true;
    }
    // An operand with no text leaves its slot empty, as reset above.
    if (op->pWC == nullptr) return true;
    int32_t units = 0;
    // The length is counted in UTF-16 units: at most half the byte count, and it stops at the
    // first NUL. A negative or zero byte count gives an empty text.
    int32_t limit = op->wcBytes > 0 ? op->wcBytes / 2 : 0;
    while (units < limit && op->pWC[units] != 0) ++units;
    text->text = op->pWC;
    text->units = units;
    return true;
  });
}

// Both texts are exactly five units long. KvzpLdsBuildSelect appends five units after each search
// column and cuts the last five off, so a text of any other length would break the Where clause.
const KVZP_WCHAR* KvzpLdsOperatorText(bool orOperator) { return orOperator ? u" OR  " : u" AND "; }

// Copies at most maxUnits units and always writes a terminating NUL after them. The destination
// therefore needs room for maxUnits + 1 units. A null source gives an empty string.
uint32_t KvzpLdsCopyText(const KvzpLdsText& from, KVZP_WCHAR* to, uint32_t maxUnits) {
  uint32_t n = 0;
  if (from.text != nullptr)
    for (; n < maxUnits && n < static_cast<uint32_t>(from.units); ++n) to[n] = from.text[n];
  to[n] = 0;
  return n;
}

// Writes schema.table, or just table when schemaUnits is 0, with no quoting, plus a terminating
// NUL. The caller must supply schemaUnits + tableUnits + 2 units of room.
uint32_t KvzpLdsQualifiedName(const KVZP_WCHAR* schema, uint32_t schemaUnits, const KVZP_WCHAR* table,
                              uint32_t tableUnits, KVZP_WCHAR* out) {
  uint32_t n = 0;
  if (schemaUnits != 0) {
    for (uint32_t i = 0; i < schemaUnits; ++i) out[n++] = schema[i];
    out[n++] = u'.';
  }
  for (uint32_t i = 0; i < tableUnits; ++i) out[n++] = table[i];
  out[n] = 0;
  return n;
}

// explicit_bzero is used so that the zeroing of a buffer about to be freed is not removed as a
// dead store.
void KvzpLdsWipe(void* buffer, size_t bytes) {
  if (buffer != nullptr) explicit_bzero(buffer, bytes);
}

namespace {

// One character of UTF-16 (a pair, or a unit) from text[i] in UTF-8; answers
// the units read.
size_t AppendUtf8(const std::u16string& text, size_t i, std::string* out) {
  uint32_t c = text[i];
  size_t units = 1;
  // A high surrogate followed by a low one is joined into one code point. D83D DE00 gives 0x10000
  // + (0x3D << 10) + 0x200 = 0x1F600, which is four UTF-8 bytes. A lone surrogate is passed on as
  // its own value.
  if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
    c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
    units = 2;
  }
  char bytes[4];
  out->append(bytes, static_cast<size_t>(KvzpEncodeUtf8(c, bytes)));
  return units;
}

std::string Utf8Of(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) i += AppendUtf8(text, i, &out);
  return out;
}

// Zeroes the string's characters before clearing it, so clear() leaves no copy of the secret in
// the retained buffer.
template <typename S>
void Wipe(S* text) {
  if (!text->empty()) KvzpLdsWipe(&(*text)[0], text->size() * sizeof (*text)[0]);
  text->clear();
}

template <typename S>
void WipeAll(std::vector<S>* texts) {
  for (S& t : *texts) Wipe(&t);
  texts->clear();
}

// A repeat of the connection text is at least this many characters long
// (or the whole text when shorter).
constexpr size_t kLeastRepeat = 8;

}  // namespace

// Keeps the connection text in four forms, in UTF-16 and UTF-8, each raw and with its passwords
// hidden, plus the separate secrets used by the Hide methods. Any earlier state is wiped first. If
// memory runs out partway, everything is wiped again and false is returned, so a half-built set is
// never kept.
bool KvzpLdsSecrets::Set(const KvzpLdsText& connection, const KvzpLdsText& password) {
  Clear();
  try {
    if (connection.text != nullptr && connection.units > 0) {
      raw_.assign(reinterpret_cast<const char16_t*>(connection.text), static_cast<size_t>(connection.units));
      // shown_ starts as a copy of raw_ and is masked in place, so shown_ and raw_ stay the same
      // length and line up unit for unit.
      shown_ = raw_;
      KvzpHidePasswords(reinterpret_cast<KVZP_WCHAR*>(&shown_[0]), &wide_);
      // The same in UTF-8, with the offsets of both at each character's end.
      marks8_.emplace_back(0, 0);
      for (size_t i = 0; i < raw_.size();) {
        size_t units = AppendUtf8(raw_, i, &raw8_);
        bool hidden = false;
        // A character counts as hidden when masking changed any of its units. Its UTF-8 form is
        // then one '*' per UTF-16 unit, so a hidden é (2 bytes raw) takes 1 byte, and marks8_
        // records (2, 1) for it.
        for (size_t k = i; k < i + units; ++k) hidden = hidden || shown_[k] != raw_[k];
        if (hidden) shown8_.append(units, '*');
        else AppendUtf8(shown_, i, &shown8_);
        i += units;
        marks8_.emplace_back(raw8_.size(), shown8_.size());
      }
    }
    // The password operand is kept as one more secret alongside whatever sits in wide_.
    if (password.text != nullptr && password.units > 0)
      wide_.emplace_back(reinterpret_cast<const char16_t*>(password.text), static_cast<size_t>(password.units));
    // narrow_ holds the UTF-8 form of each entry in wide_, in the same order.
    for (const std::u16string& t : wide_) narrow_.push_back(Utf8Of(t));
  } catch (const std::bad_alloc&) {
    Clear();
    return false;
  }
  return true;
}

// Wipes every text before dropping it. marks8_ holds only offsets, so it is just cleared.
void KvzpLdsSecrets::Clear() {
  Wipe(&raw_);
  Wipe(&shown_);
  Wipe(&raw8_);
  Wipe(&shown8_);
  marks8_.clear();
  WipeAll(&wide_);
  WipeAll(&narrow_);
}

// When memory runs out, the whole text is hidden.
void KvzpLdsSecrets::Hide(KVZP_WCHAR* text) const {
  // With neither a connection text nor any secret there is nothing to hide.
  if (text == nullptr || (raw_.empty() && wide_.empty())) return;
  size_t n = 0;
  while (text[n] != 0) ++n;
  const size_t m = raw_.size();
  // The match must be at least min(raw_.size(), 8) units long. A text of 5 units therefore matches
  // only in full, while a 20-unit text matches on any prefix of 8 or more units.
  const size_t least = m < kLeastRepeat ? m : kLeastRepeat;
  for (size_t i = 0; m > 0 && i + least <= n;) {
    size_t k = 0;
    while (i + k < n && k < m && text[i + k] == raw_[k]) ++k;
    if (k < least) {
      ++i;
      continue;
    }
    for (size_t j = 0; j < k; ++j) text[i + j] = shown_[j];
    i += k;
  }
  try {
    KvzpHideSecrets(text, wide_);
  } catch (const std::bad_alloc&) {
    // Any failure inside KvzpHideSecrets masks every unit of the text, so a secret cannot be left
    // in view.
    for (; *text != 0; ++text) *text = u'*';
  }
}

void KvzpLdsSecrets::Hide(char* text) const {
  // The UTF-8 form works on bytes, but the least repeat is counted in whole characters from
  // marks8_, whose first entry is (0, 0).
  if (text == nullptr || (raw8_.empty() && narrow_.empty())) return;
  size_t n = std::strlen(text);
  const size_t m = raw8_.size();
  const size_t characters = marks8_.empty() ? 0 : marks8_.size() - 1;
  const size_t least = characters < kLeastRepeat ? characters : kLeastRepeat;
  for (size_t i = 0; m > 0 && i < n;) {
    size_t k = 0;
    while (i + k < n && k < m && text[i + k] == raw8_[k]) ++k;
    // Whole characters of the connection text only.
    const auto past = std::upper_bound(marks8_.begin(), marks8_.end(), k,
                                       [](size_t bytes, const std::pair<size_t, size_t>& mark) { return bytes < mark.first; });
    // upper_bound finds the first mark past k matched bytes, so c is the number of whole
    // characters that matched. A match ending in the middle of a multi-byte character is cut back
    // to the last whole one.
    const size_t c = static_cast<size_t>(past - marks8_.begin()) - 1;
    if (c == 0 || c < least) {
      ++i;
      continue;
    }
    const size_t rawBytes = marks8_[c].first, shownBytes = marks8_[c].second;
    // The matched raw bytes are replaced by the shown bytes of the same characters. These can
    // differ in length, so the tail, including its NUL (hence the + 1), is moved to close up, and
    // n follows the new length.
    std::memcpy(text + i, shown8_.data(), shownBytes);
    std::memmove(text + i + shownBytes, text + i + rawBytes, n - i - rawBytes + 1);
    n -= rawBytes - shownBytes;
    i += shownBytes;
  }
  try {
    KvzpHideSecrets(text, narrow_);
  } catch (const std::bad_alloc&) {
    // Any failure inside KvzpHideSecrets masks all n bytes.
    std::memset(text, '*', n);
  }
}

// The column name's length in UTF-16 units, capped at half its byte count and ended by the first
// NUL. A null column or name gives 0.
int32_t KvzpLdsNameUnits(const FLDI* column) {
  if (column == nullptr || column->pWCName == nullptr) return 0;
  int32_t limit = column->wcNameBytes > 0 ? column->wcNameBytes / 2 : 0;
  int32_t units = 0;
  while (units < limit && column->pWCName[units] != 0) ++units;
  return units;
}

bool KvzpLdsNameAllowed(const KVZP_WCHAR* name, int32_t units) {
  if (name == nullptr || units <= 0) return false;
  int32_t from = 0, to = units;
  if (PreQuoted(name, units)) {
    from = 1;
    to = units - 1;
  }
  for (int32_t i = from; i < to; ++i) {
    KVZP_WCHAR c = name[i];
    if (c == 0 || c == u';' || IsQuote(c)) return false;
    if (i + 1 < to) {
      KVZP_WCHAR d = name[i + 1];
      if ((c == u'-' && d == u'-') || (c == u'/' && d == u'*') || (c == u'*' && d == u'/')) return false;
    }
  }
  return true;
}

// Strips one enclosing pair of double quotes and takes 2 off *units. Any other name, null
// included, is returned unchanged.
const KVZP_WCHAR* KvzpLdsBareName(const KVZP_WCHAR* name, int32_t* units) {
  if (name != nullptr && PreQuoted(name, *units)) {
    *units -= 2;
    return name + 1;
  }
  return name;
}

// On success the name is appended to out, already quoted. On refusal out is left untouched.
bool KvzpLdsQuoteName(const KVZP_WCHAR* name, int32_t units, bool foldUpper, std::u16string* out) {
  if (!KvzpLdsNameAllowed(name, units)) return false;
  AppendName(out, name, units, foldUpper);
  return true;
}

// Builds Select <columns> From [schema.]table [Where col<marker><op> ...] into out. A false return
// means a column or name was refused, or there were no columns; out may then hold a partial
// statement. Each search column gets the marker text after its quoted name, and entries are joined
// by op.
bool KvzpLdsBuildSelect(const LFLI* columns, const LFLI* search, const KvzpLdsText& schema,
                        const KvzpLdsText& table, const KVZP_WCHAR* op, const char16_t* marker,
                        std::u16string* out, bool foldUpper,
                        const char16_t* (*wrap)(const void* context, const LFLI* column), const void* context) {
  out->assign(u"Select ");
  bool any = false;
  for (const LFLI* f = columns; f != nullptr; f = f->pNext) {
    int32_t units = KvzpLdsNameUnits(f->pColumn);
    const KVZP_WCHAR* raw = f->pColumn != nullptr ? f->pColumn->pWCName : nullptr;
    // wrap is asked only for plain names, never for fn(name) entries. A form it returns is copied
    // with each '@' replaced by the quoted name; a null form keeps the plain entry.
    const char16_t* form = wrap != nullptr && raw != nullptr && CallPrefix(raw, units) == 0 ? wrap(context, f) : nullptr;
    if (form != nullptr) {
      std::u16string name;
      if (!KvzpLdsQuoteName(f->pColumn != nullptr ? f->pColumn->pWCName : nullptr, units, foldUpper, &name))
        return false;
      for (const char16_t* p = form; *p != 0; ++p) {
        if (*p == u'@')
          out->append(name);
        else
          out->push_back(*p);
      }
      out->push_back(u',');
      any = true;
      continue;
    }
    if (!AppendColumn(out, f->pColumn != nullptr ? f->pColumn->pWCName : nullptr, units, foldUpper)) return false;
    out->push_back(u',');
    any = true;
  }
  // With no columns the statement is refused rather than sent as "Select  From".
  if (!any) return false;
  // Drops the comma after the last column.
  out->pop_back();
  out->append(u" From ");
  if (schema.units > 0) {
    if (!KvzpLdsQuoteName(schema.text, schema.units, foldUpper, out)) return false;
    out->push_back(u'.');
  }
  if (!KvzpLdsQuoteName(table.text, table.units, foldUpper, out)) return false;
  if (search == nullptr) return true;
  out->append(u" Where ");
  for (const LFLI* f = search; f != nullptr; f = f->pNext) {
    int32_t units = KvzpLdsNameUnits(f->pColumn);
    if (!KvzpLdsQuoteName(f->pColumn != nullptr ? f->pColumn->pWCName : nullptr, units, foldUpper, out))
      return false;
    out->append(marker);
    // Every search entry ends with five units of op; the resize below removes the last one, so two
    // entries read a<marker> AND b<marker>.
    out->append(op, 5);
  }
  out->resize(out->size() - 5);
  return true;
}

// Parses [sign]digits[.digits][e[sign]digits], with nothing else allowed, into significant digits
// and a point. The value is 0.digits × 10^point. "12.5" gives digits 125 and point 2, and "0.05"
// gives digits 5 and point -1. Zero gives empty digits and a positive sign. At least one digit
// must appear before the exponent, so "." and "e5" are refused.
bool KvzpLdsParseDecimal(const char* text, size_t bytes, KvzpLdsDecimal* out) {
  size_t i = 0;
  out->negative = false;
  out->digits.clear();
  out->point = 0;
  if (i < bytes && (text[i] == '-' || text[i] == '+')) out->negative = text[i++] == '-';
  int64_t before = -1, count = 0, lead = 0;
  bool leading = true;
  for (; i < bytes; ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      ++count;
      // Leading zeros, including those after the point, are counted in lead and left out of the
      // digits. The point is shifted by lead, so "0.05" ends with point = 1 - 2 = -1.
      if (leading && c == '0') {
        ++lead;
        continue;
      }
      leading = false;
      out->digits.push_back(c);
    } else if (c == '.' && before < 0) {
      // Only the first '.' counts; a second one ends the scan, and the i != bytes check then
      // refuses the text.
      before = count;
    } else {
      break;
    }
  }
  if (count == 0) return false;
  // With no '.', every digit lies before the point.
  if (before < 0) before = count;
  int64_t exponent = 0;
  if (i < bytes && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool minus = false;
    if (i < bytes && (text[i] == '+' || text[i] == '-')) minus = text[i++] == '-';
    if (i >= bytes || text[i] < '0' || text[i] > '9') return false;
    // Beyond 10^15 the exponent stays there: no double and no NUMBER is near.
    constexpr int64_t kMostExponent = 1000000000000000;
    for (; i < bytes && text[i] >= '0' && text[i] <= '9'; ++i)
      if (exponent < kMostExponent) exponent = exponent * 10 + (text[i] - '0');
    if (exponent > kMostExponent) exponent = kMostExponent;
    if (minus) exponent = -exponent;
  }
  if (i != bytes) return false;
  size_t end = out->digits.size();
  while (end > 0 && out->digits[end - 1] == '0') --end;
  out->digits.resize(end);
  if (out->digits.empty()) {
    out->negative = false;
    return true;
  }
  out->point = before - lead + exponent;
  return true;
}

// Converts the double exactly, with no rounding, into the same form KvzpLdsParseDecimal gives, so
// the two can be compared digit for digit. Zero, infinities and NaN all give empty digits.
void KvzpLdsDecimalOfDouble(double x, KvzpLdsDecimal* out) {
  out->negative = false;
  out->digits.clear();
  out->point = 0;
  if (x == 0 || !std::isfinite(x)) return;
  out->negative = x < 0;
  int e = 0;
  // frexp puts |x| as m × 2^e with m in [0.5, 1). Scaling m by 2^53 gives an integer mantissa.
  // Trailing zero bits are then moved into e, so 0.5 becomes mantissa 1 with e = -1.
  const double m = std::frexp(std::fabs(x), &e);
  uint64_t mantissa = static_cast<uint64_t>(std::ldexp(m, 53));
  e -= 53;
  while ((mantissa & 1) == 0) {
    mantissa >>= 1;
    ++e;
  }
  // mantissa * 2^e, in limbs of nine decimal digits, least first.
  constexpr uint32_t kBase = 1000000000u;
  std::vector<uint32_t> limbs;
  // Limbs each hold nine decimal digits, least significant first. Every multiplication carries
  // into new limbs as needed.
  for (uint64_t v = mantissa; v != 0; v /= kBase) limbs.push_back(static_cast<uint32_t>(v % kBase));
  auto times = [&limbs](uint32_t factor) {
    uint64_t carry = 0;
    for (uint32_t& limb : limbs) {
      const uint64_t v = static_cast<uint64_t>(limb) * factor + carry;
      limb = static_cast<uint32_t>(v % kBase);
      carry = v / kBase;
    }
    while (carry != 0) {
      limbs.push_back(static_cast<uint32_t>(carry % kBase));
      carry /= kBase;
    }
  };
  // Below 2^-0 the value is mantissa * 5^-e / 10^-e.
  for (int k = e < 0 ? -e : e; k > 0;) {
    // Factors are applied twelve at a time, so 5^12 and 2^12 both fit the 32-bit factor. For 0.5
    // the loop runs once with factor 5.
    const int step = k < 12 ? k : 12;
    uint32_t factor = 1;
    for (int j = 0; j < step; ++j) factor *= e < 0 ? 5u : 2u;
    times(factor);
    k -= step;
  }
  char part[16];
  // The top limb is written without padding, and every lower limb with exactly nine digits.
  std::snprintf(part, sizeof part, "%u", limbs.back());
  out->digits = part;
  for (size_t i = limbs.size() - 1; i-- > 0;) {
    std::snprintf(part, sizeof part, "%09u", limbs[i]);
    out->digits += part;
  }
  // For a negative e the value was scaled by 10^-e, so the point moves left by that much. For 0.5
  // the digits are 5 and the point is 1 - 1 = 0, matching how "0.5" parses.
  out->point = static_cast<int64_t>(out->digits.size()) + (e < 0 ? e : 0);
  size_t end = out->digits.size();
  while (end > 0 && out->digits[end - 1] == '0') --end;
  out->digits.resize(end);
}

// Both sides come from KvzpLdsParseDecimal or KvzpLdsDecimalOfDouble with trailing zeros dropped,
// so equal values have equal fields. Every zero equals every other zero, whatever its sign or
// point.
bool KvzpLdsSameNumber(const KvzpLdsDecimal& a, const KvzpLdsDecimal& b) {
  if (a.digits.empty() || b.digits.empty()) return a.digits.empty() && b.digits.empty();
  return a.negative == b.negative && a.point == b.point && a.digits == b.digits;
}

namespace {

// 5^k for k from 0 to 27 (the largest below 2^64).
uint64_t PowerOfFive(int k) {
  uint64_t p = 1;
  while (k-- > 0) p *= 5;
  return p;
}

// The double D * 10^k is, D below 2^64 and k from -27 to 27, in integer
// arithmetic: 1 it is *x, 0 no double is it.
int SmallExactDouble(uint64_t digits, int k, bool negative, double* x) {
  // 10^k = 5^k × 2^k, so only the power of five is multiplied in and k becomes the starting power
  // of two. Within the stated ranges the product fits 128 bits.
  unsigned __int128 v = digits;
  int twos = k;  // the power of two of v
  if (k >= 0) {
    v *= PowerOfFive(k);
  } else {
    const uint64_t five = PowerOfFive(-k);
    if (digits % five != 0) return 0;  // a factor of 5 left under the line: no binary fraction
    v = digits / five;
  }
  while ((v & 1) == 0) {
    v >>= 1;
    ++twos;
  }
  // Once its factors of two are removed, the odd part must fit the 53-bit mantissa; otherwise no
  // double holds the value exactly. For 12.5 = 125 × 10^-1, 125 / 5 = 25 with twos = -1, giving 25
  // × 2^-1.
  if (v >= (static_cast<unsigned __int128>(1) << 53)) return 0;
  const double m = std::ldexp(static_cast<double>(static_cast<uint64_t>(v)), twos);
  *x = negative ? -m : m;
  return 1;
}

}  // namespace

// True, with *x set, only when some double equals d exactly. Small cases take the integer path.
// The others are parsed with from_chars, which rounds to nearest, and then accepted only if
// turning the double back into decimal gives the very same digits and point.
bool KvzpLdsExactDouble(const KvzpLdsDecimal& d, double* x) {
  if (d.digits.empty()) {
    *x = 0;
    return true;
  }
  const int64_t count = static_cast<int64_t>(d.digits.size());
  const int64_t k = d.point - count;  // the value is digits * 10^k
  if (count <= 19 && k >= -27 && k <= 27) {
    uint64_t digits = 0;
    for (char c : d.digits) digits = digits * 10 + static_cast<uint64_t>(c - '0');
    return SmallExactDouble(digits, static_cast<int>(k), d.negative, x) == 1;
  }
  // Beyond the doubles (the largest below 10^309, the smallest above
  // 10^-324), or more digits than a double has (767).
  if (d.point > 309 || d.point < -323 || count > 800) return false;
  std::string text = d.negative ? "-" : "";
  text += d.digits;
  text += "e" + std::to_string(k);
  double v = 0;
  const std::from_chars_result r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(v)) return false;
  KvzpLdsDecimal held;
  KvzpLdsDecimalOfDouble(v, &held);
  if (!KvzpLdsSameNumber(d, held)) return false;
  *x = v;
  return true;
}

// NaN and infinities never match.
bool KvzpLdsIsDouble(const KvzpLdsDecimal& d, double x) {
  double v = 0;
  return std::isfinite(x) && KvzpLdsExactDouble(d, &v) && v == x;
}

KvzpLdsKeyNumber KvzpLdsReadKeyNumber(const void* text, int32_t bytes, bool wide, int64_t* integer, double* real,
                                      KvzpLdsKeyForm form) {
  // The key is read either as single bytes or as native-order 16-bit units. memcpy is used for the
  // wide units because the buffer may not be aligned.
  const int32_t units = wide ? bytes / 2 : bytes;
  if (text == nullptr || units <= 0) return KvzpLdsKeyNumber::kText;
  const auto unit = [text, wide](int32_t i) -> uint32_t {
    if (!wide) return static_cast<unsigned char>(static_cast<const char*>(text)[i]);
    uint16_t u = 0;
    std::memcpy(&u, static_cast<const char*>(text) + 2 * static_cast<size_t>(i), 2);
    return u;
  };
  // Number spaces are trimmed from both ends. A key that is empty or all spaces is text.
  int32_t first = 0, last = units;
  while (first < last && KvzpLdsIsNumberSpace(unit(first))) ++first;
  while (last > first && KvzpLdsIsNumberSpace(unit(last - 1))) --last;
  if (first == last) return KvzpLdsKeyNumber::kText;
  // Its characters as ASCII (anything else is no number to any database).
  const size_t n = static_cast<size_t>(last - first);
  // Up to 63 characters fit the stack buffer; longer keys use the heap string.
  char local[64];
  std::string heap;
  char* ascii = local;
  if (n >= sizeof local) {
    heap.resize(n);
    ascii = &heap[0];
  }
  for (size_t i = 0; i < n; ++i) {
    const uint32_t u = unit(first + static_cast<int32_t>(i));
    // A NUL or any non-ASCII unit makes the key text rather than a number.
    if (u == 0 || u > 0x7F) return KvzpLdsKeyNumber::kText;
    ascii[i] = static_cast<char>(u);
  }
  double v = 0;
  if (form != KvzpLdsKeyForm::kDecimal) {
    // The converter's text of a double or float: the value it is the text of.
    const char* begin = ascii[0] == '+' ? ascii + 1 : ascii;
    if (form == KvzpLdsKeyForm::kFloat) {
      float g = 0;
      const std::from_chars_result r = std::from_chars(begin, ascii + n, g);
      if (r.ec != std::errc() || r.ptr != ascii + n) return KvzpLdsKeyNumber::kNotHeld;
      // A float key is read at float precision and then widened, so its double is the float's own
      // value.
      v = g;
    } else {
      const std::from_chars_result r = std::from_chars(begin, ascii + n, v);
      if (r.ec != std::errc() || r.ptr != ascii + n) return KvzpLdsKeyNumber::kNotHeld;
    }
    if (!std::isfinite(v)) return KvzpLdsKeyNumber::kNotHeld;
    // Whole values within the int64 range are reported as integers, so "3.0" and "3" give the same
    // key.
    if (v == std::trunc(v) && v >= -0x1p63 && v < 0x1p63) {
      *integer = static_cast<int64_t>(v);
      return KvzpLdsKeyNumber::kInteger;
    }
    *real = v;
    return KvzpLdsKeyNumber::kDouble;
  }
  // Text that does not parse as a decimal stays text. A zero, in any form such as "-0.00", is the
  // integer 0.
  KvzpLdsDecimal d;
  if (!KvzpLdsParseDecimal(ascii, n, &d)) return KvzpLdsKeyNumber::kText;
  if (d.digits.empty()) {
    *integer = 0;
    return KvzpLdsKeyNumber::kInteger;
  }
  const int64_t count = static_cast<int64_t>(d.digits.size());
  // Only whole numbers whose point lies at or past their last digit, up to 19 digits, are tried as
  // integers. Zeros stand in for the places past the digits, so "12e3" gives 12000.
  if (d.point >= count && d.point <= 19) {  // a whole number of up to 19 digits
    unsigned __int128 w = 0;
    for (int64_t k = 0; k < d.point; ++k) w = w * 10 + static_cast<unsigned>(k < count ? d.digits[static_cast<size_t>(k)] - '0' : 0);
    // The negative limit is one larger, so -9223372036854775808 is held as an integer while
    // 9223372036854775808 is not.
    const unsigned __int128 most = d.negative ? static_cast<unsigned __int128>(INT64_MAX) + 1 : INT64_MAX;
    if (w <= most) {
      *integer = d.negative ? static_cast<int64_t>(0 - static_cast<uint64_t>(w)) : static_cast<int64_t>(w);
      return KvzpLdsKeyNumber::kInteger;
    }
  }
  // Any other number is held only as a double, when it is one exactly.
  if (!KvzpLdsExactDouble(d, &v)) return KvzpLdsKeyNumber::kNotHeld;
  *real = v;
  return KvzpLdsKeyNumber::kDouble;
}

// Writes an exact decimal text of x with a NUL, in at most room bytes including the NUL, and
// returns its length. It returns -1 for a null buffer, room below 10, or a value that is not
// finite. 12.5 gives "12.5", 0.001 gives "0.001", and 1e20 gives its 21 plain digits when they
// fit.
int32_t KvzpLdsExactRealText(double x, char* out, int32_t room) {
  if (out == nullptr || room < 10 || !std::isfinite(x)) return -1;
  KvzpLdsDecimal d;
  KvzpLdsDecimalOfDouble(x, &d);
  std::string t;
  const int64_t count = static_cast<int64_t>(d.digits.size());
  if (d.digits.empty()) {
    t = "0";
  } else {
    const std::string sign = d.negative ? "-" : "";
    // Plain digits where they take no more than the room.
    if (d.point >= count) {
      if (d.point < room) t = sign + d.digits + std::string(static_cast<size_t>(d.point - count), '0');
    } else if (d.point > 0) {
      t = sign + d.digits.substr(0, static_cast<size_t>(d.point)) + "." + d.digits.substr(static_cast<size_t>(d.point));
    } else if (-d.point < room) {
      t = sign + "0." + std::string(static_cast<size_t>(-d.point), '0') + d.digits;
    }
    // When the plain form is too long or was skipped, it falls back to digits E exponent, where
    // the value is digits × 10^(point - count); so 1e20 becomes "1E20".
    if (t.empty() || static_cast<int64_t>(t.size()) + 1 > room)
      t = sign + d.digits + "E" + std::to_string(d.point - count);
  }
  if (static_cast<int64_t>(t.size()) + 1 > room) t = "1E-99999";
  std::memcpy(out, t.data(), t.size());
  out[t.size()] = 0;
  return static_cast<int32_t>(t.size());
}

// True for the integer, floating and decimal field types listed; a null field or any other type is
// not a number field.
bool KvzpLdsIsNumberField(const LFLI* f) {
  if (f->pField == nullptr) return false;
  switch (f->pField->dataType) {
    case KVZP_DT_LONG_LONG: case KVZP_DT_U_LONG_LONG: case KVZP_DT_INTEGER: case KVZP_DT_U_INTEGER:
    case KVZP_DT_SMALLINT: case KVZP_DT_USMALLINT: case KVZP_DT_TINYINT: case KVZP_DT_UTINYINT:
    case KVZP_DT_DOUBLE: case KVZP_DT_FLOAT: case KVZP_DT_DECIMAL_PKD: case KVZP_DT_ORA_VARNUM:
      return true;
    default: return false;
  }
}
