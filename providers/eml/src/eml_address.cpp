// Addresses built from a prefix or name columns, random addresses, hashed
// addresses, and the column checks the entry points share.
#include <string.h>

#include "eml_internal.h"
#include "kvzp_dcnv_number.h"
#include "kvzp_digits.h"
#include "kvzp_errentry.h"
#include "kvzp_prvrows.h"
#include "kvzp_prvtext.h"
#include "kvzp_types.h"
#include "kvzp_wchar.h"
#include "kvzp_wtext.h"

namespace kvzp {
namespace eml {

// Rewrites e-mail addresses three ways: from a fixed prefix or one or two name values plus a
// running sequence number, from the same parts under a random webmail domain, or by hashing the
// source address's local part and domain. BuildEmailAddress and HashEmailAddress write into a
// bounded AddressWriter over the caller's area, so any overflow ends as 1609 rather than a cut
// text. Hashing goes through HashText, which either runs the built-in multiply-by-33 hash or hands
// UTF-8 bytes to the hash module bound in the control block. The column helpers check and fetch
// the text conversions that Init and Service use before reading or writing a cell.
const WebmailDomain kWebmailDomainTable[kWebmailRows] = {
    {u"gmail.com", 9},   {u"yahoo.com", 9},  {u"hotmail.com", 11}, {u"outlook.com", 11},
    {u"icloud.com", 10}, {u"yandex.com", 10}, {u"proton.me", 9},
};

namespace {

// Start value of the built-in hash; it also starts the hash of a text seed, whose result then
// seeds the hash of each value.
constexpr uint32_t kHashStart = 5381;

// H of the hash method: the built-in hash from the seed's start value, or
// the hash module's digest of the UTF-8 text folded to 1..4294967295.
int32_t HashText(EmlControlBlock* control, const KVZP_WCHAR* text, int32_t count, uint32_t* h) {
  // Any algorithm other than SHA256 takes the built-in path, so a text seed changes the start
  // value and the same text gives a different h under a different seed.
  if (control->algorithm != KVZP_HASH_ALGO_SHA256) {
    uint32_t start = kHashStart;
    if (control->seedKind == kSeedText) start = HashWideChars(control->seed, control->seedLength, kHashStart);
    *h = HashWideChars(text, count, start);
    return 0;
  }
  char utf8[kUtf8Bytes];
  int32_t bytes = 0;
  if (count > 0) {
    // An empty text is never converted and hashes as zero bytes; a conversion answering -1 is
    // reported as the UTF-8 code 5433.
    int rc = Convert16To8(utf8, sizeof utf8, text, count, &bytes);
    if (rc == -1) return kRcUtf8;
    if (rc != 0) return rc;
  }
  // A missing binding is reported with the UTF-8 code 5433 too, so callers see one code for any
  // failure before the digest.
  if (control->hash == nullptr || control->hash->algorithm == nullptr) return kRcUtf8;
  // Range -1 is the full unsigned range 1..4294967295.
  int32_t result = 0;
  int rc = KVZPHashAlgorithm(control->hash, control->hashHandle, utf8, bytes, 0, -1, &result);
  if (rc != 0) return rc;
  *h = static_cast<uint32_t>(result);
  return 0;
}

// The local part from the two hashes of a text (the text reversed in place
// through a copy).
int32_t HashPart(EmlControlBlock* control, const KVZP_WCHAR* text, int32_t count, int32_t number,
                 KVZP_WCHAR* out, int32_t* length) {
  // The reversed copy holds at most kAddressUnits units, so a longer text is refused before
  // anything is hashed.
  if (count >= kAddressUnits) return kRcTooLong;
  KVZP_WCHAR reversed[kAddressUnits];
  uint32_t h1 = 0, h2 = 0;
  int32_t rc = HashText(control, text, count, &h1);
  if (rc != 0) return rc;
  memcpy(reversed, text, static_cast<size_t>(count) * sizeof(KVZP_WCHAR));
  ReverseWideChars(reversed, count);
  rc = HashText(control, reversed, count, &h2);
  if (rc != 0) return rc;
  *length = number;
  // The number travels in through *length, which MakeLocalPart then overwrites with the length it
  // wrote.
  return MakeLocalPart(h1, h2, out, length);
}

}  // namespace

// Each token builder records the value's address, not a copy, so the value must outlive the Report
// call that uses it.
Token SmallIntToken(const int16_t* value, int32_t tokenId) { return {value, KVZP_DT_SMALLINT, tokenId, 0}; }
Token IntToken(const int32_t* value, int32_t tokenId) { return {value, KVZP_DT_INTEGER, tokenId, 0}; }
Token WideTextToken(const KVZP_WCHAR* text, int32_t tokenId) { return {text, KVZP_DT_WVARCHAR_SZ, tokenId, 0}; }
Token TextToken(const char* text, int32_t tokenId) { return {text, KVZP_DT_VARCHAR_SZ, tokenId, 0}; }

void Report(BLKI* block, int32_t row, int32_t code, const char* function, const char* text,
            std::initializer_list<Token> tokens, int16_t traceType) {
  // Without a block there is nowhere to record the entry, so nothing is reported or traced.
  if (block == nullptr) return;
  const int16_t count = static_cast<int16_t>(tokens.size());
  // Tokens are attached only when the entry itself was added; the trace line is still written
  // either way.
  if (AddErrorEntry(block, row, code, count) == 0)
    for (const Token& t : tokens) AddErrorToken(block, t.value, t.dataType, t.tokenId, t.length);
  if (function != nullptr) KvzpPrvTrace(block, 0, traceType, code, kComponent, function, text, tokens.begin(), count);
}

int32_t CheckEmailColumn(BLKI* block, FLDI* field) {
  // The conversion block must already exist on the field; this only fills it for the column's
  // type.
  if (field == nullptr || field->pConvertBlock == nullptr) {
    Report(block, 0, kRcNoConvertBlock, nullptr, nullptr, {});
    return kRcNoConvertBlock;
  }
  if (KvzpPrvFillTextConversion(field->pConvertBlock, field->dataType)) return 0;
  // An unnamed column still yields a token, an empty text, so the entry keeps its two tokens.
  static const KVZP_WCHAR kNoName[] = {0};
  Report(block, 0, kRcDataType, nullptr, nullptr,
         {SmallIntToken(&field->dataType, KVZP_TOKID_SRC_DATATYPE),
          WideTextToken(field->pWCName != nullptr ? field->pWCName : kNoName, KVZP_TOKID_COLNAME)});
  return kRcDataType;
}

// Takes the conversion in slot 1 of the field's ConvertBlock; CheckEmailColumn must have filled
// that block first, and a missing field or block gives null.
KVZP_CONVERT_FN ToText(const FLDI* field) {
  return field != nullptr && field->pConvertBlock != nullptr
             ? reinterpret_cast<KVZP_CONVERT_FN>(field->pConvertBlock->pSlot[1])
             : nullptr;
}

// Same as ToText but slot 3; WriteBack treats a null here as 5423.
KVZP_CONVERT_FN FromText(const FLDI* field) {
  return field != nullptr && field->pConvertBlock != nullptr
             ? reinterpret_cast<KVZP_CONVERT_FN>(field->pConvertBlock->pSlot[3])
             : nullptr;
}

int32_t FindColumn(const SVCI* definition, const KVZP_WCHAR* text, int32_t length) {
  if (definition == nullptr || text == nullptr || length <= 0) return -1;
  // Quoting needs at least two units. For the text "Name" with quotes, length 6, the compared name
  // starts after the first quote and is 4 units long.
  const bool quoted = length >= 2 && text[0] == u'"' && text[length - 1] == u'"';
  const KVZP_WCHAR* name = quoted ? text + 1 : text;
  const int32_t units = quoted ? length - 2 : length;
  int32_t found = -1;
  // The walk stops at the first match, so with duplicate names the lowest index wins.
  KvzpWalkChain(definition->pFields, definition->fieldCount, [&](const FLDI* field, long index) {
    const KVZP_WCHAR* column = field->pWCName;
    if (column == nullptr) return true;
    bool same;
    if (quoted)
      same = KvzpWideLength(column) == static_cast<size_t>(units) &&
             memcmp(column, name, static_cast<size_t>(units) * sizeof(KVZP_WCHAR)) == 0;
    else
      same = EqualsNoCaseNW(name, units, column) == 1;
    if (same) found = static_cast<int32_t>(index);
    return !same;
  });
  return found;
}

uint32_t HashWideChars(const KVZP_WCHAR* text, int32_t count, uint32_t start) {
  uint32_t h = start;
  // Arithmetic wraps at 32 bits; for "ab" from start 0 the result is 97*33+98 = 3299.
  for (int32_t i = 0; i < count; ++i) h = h * 33u + text[i];
  return h;
}

void SumCharsMod17(const KVZP_WCHAR* text, int32_t count, uint16_t* sum) {
  uint16_t s = 0;
  // Each unit adds its remainder by 17; for "Ann" that is 14+12+8 = 34, and the sum wraps at 16
  // bits.
  for (int32_t i = 0; i < count; ++i) s = static_cast<uint16_t>(s + text[i] % 17);
  *sum = s;
}

void ReverseWideChars(KVZP_WCHAR* text, int32_t count) {
  // Counts 0 and 1 leave the text as it is.
  for (int32_t i = 0, j = count - 1; i < j; ++i, --j) {
    const KVZP_WCHAR c = text[i];
    text[i] = text[j];
    text[j] = c;
  }
}

int32_t MakeLocalPart(uint32_t h1, uint32_t h2, KVZP_WCHAR* output, int32_t* number) {
  int32_t n = 0;
  char digits[11];
  int32_t count = 0;
  // Digits are gathered lowest first; h1 = 305 stores 5, 0, 3, and h1 = 0 gives no letters at all.
  for (uint32_t v = h1; v != 0; v /= 10) digits[count++] = static_cast<char>(v % 10);
  for (int32_t i = 0; i < count; ++i)
    output[n++] = static_cast<KVZP_WCHAR>(97 + digits[count - 1 - i] + i + i / 2);
  // Each of h2's four bytes gives one letter from 'a' to 'y', taken modulo 25.
  for (int b = 0; b < 4; ++b) output[n++] = static_cast<KVZP_WCHAR>(97 + ((h2 >> (8 * b)) & 0xFF) % 25);
  const int32_t value = *number;
  if (value >= 0 && value <= 9) {
    output[n++] = static_cast<KVZP_WCHAR>(u'0' + value);
  } else if (value >= 10 && value <= 99) {
    FormatDigitsW(value, 2, output + n);
    n += 2;
  } else {
    // Values of 100 and over, and all negatives, keep their last three digits as a magnitude: 1234
    // writes 234 and -5 writes 5, each in three digits.
    const int32_t last = value % 1000;
    FormatDigitsW(last < 0 ? -last : last, 3, output + n);
    n += 3;
  }
  *number = n;
  return 0;
}

bool AddressWriter::Put(const KVZP_WCHAR* text, int32_t count) {
  // Room is kept for the terminator: with capacity 776 the text stops at 775 units, and a failed
  // Put leaves the earlier text as it was.
  if (count < 0 || count > capacity - 1 - length) return false;
  if (count > 0) memcpy(out + length, text, static_cast<size_t>(count) * sizeof(KVZP_WCHAR));
  length += count;
  out[length] = 0;
  return true;
}

int32_t BuildEmailAddress(EmlControlBlock* control, const KVZP_WCHAR* domain, int32_t domainLength,
                          const KVZP_WCHAR* name1, int32_t name1Length, const KVZP_WCHAR* name2,
                          int32_t name2Length, uint32_t options, KVZP_WCHAR* output, int32_t* outputLength) {
  static const KVZP_WCHAR kNoName[] = u"noname";
  AddressWriter w{output, kAddressUnits, 0};
  output[0] = 0;
  bool ok;
  // With name columns but a null first name, the prefix is put with zero units, so the address
  // starts at the separator or the sequence number.
  if ((options & kOptNameColumns) == 0 || (options & kOptName1Null) != 0)
    ok = w.Put(control->prefix, (options & kOptNameColumns) != 0 ? 0 : control->prefixLength);
  else if (name1Length + name2Length == 0)
    ok = w.Put(kNoName, 6);
  else
    ok = w.Put(name1, (options & kOptFirstChar) != 0 && name1Length > 0 ? 1 : name1Length);
  if (ok) {
    if (name2Length == 0) {
      // Unsigned, so that numbers past 2147483647 stay numbers.
      KVZP_WCHAR digits[24] = {};
      // With name2 empty the sequence number follows the first part, so the prefix "email" and
      // sequence 1 give email1.
      const uint64_t value = control->sequence;
      int32_t valueBytes = sizeof value, length = 1;
      const int rc = KVZPCnvULONGLONGToWVarcharSz(&value, &valueBytes, digits, sizeof digits, &length, nullptr);
      if (rc == KVZP_DCNV_RC_ZERO_VALUE) {  // written as an empty text
        digits[0] = u'0';
        length = 1;
      }
      else if (rc != 0)
        return kRcSequence;
      ok = w.Put(digits, length);
      // The counter advances only when its digits fit, so a row that fails on length does not use
      // up a number.
      if (ok) ++control->sequence;
    } else {
      // A zero separator means none; names John and Doe with the dot separator and the first-char
      // option give J.Doe.
      ok = (control->separator == 0 || w.Put(control->separator)) && w.Put(name2, name2Length);
    }
  }
  ok = ok && w.Put(u'@') && w.Put(domain, domainLength);
  if (!ok) return kRcTooLong;
  // Lower case takes precedence; Init refuses both flags together anyway.
  if ((options & kOptLower) != 0)
    KvzpPrvLowerCase(output);
  else if ((options & kOptUpper) != 0)
    KvzpPrvUpperCase(output);
  *outputLength = w.length;
  return 0;
}

int32_t RandomEmailAddress(EmlControlBlock* control, const KVZP_WCHAR* name1, int32_t name1Length,
                           const KVZP_WCHAR* name2, int32_t name2Length, uint32_t options, KVZP_WCHAR* output,
                           int32_t* outputLength) {
  // Any of the seven rows may be chosen here, whereas the registered hash mode stops at the first
  // six.
  const WebmailDomain& row = kWebmailDomainTable[KvzpRand() % kWebmailRows];
  return BuildEmailAddress(control, row.name, row.length, name1, name1Length, name2, name2Length, options, output,
                           outputLength);
}

int32_t HashEmailAddress(EmlControlBlock* control, const KVZP_WCHAR* source, int32_t sourceLength,
                         KVZP_WCHAR* output, int32_t* outputLength) {
  // The whole work area is cleared first, so it is zero-filled even when a code is returned.
  memset(output, 0, kAddressUnits * sizeof(KVZP_WCHAR));
  int32_t at = 0;
  while (at < sourceLength && source[at] != u'@') ++at;
  const KVZP_WCHAR* domain = source + at + 1;
  // With no '@' the domain length is 0, the dot search finds nothing and the result is 5424.
  const int32_t domainLength = at < sourceLength ? sourceLength - at - 1 : 0;
  int32_t dot = 0;
  while (dot < domainLength && domain[dot] != u'.') ++dot;
  if (dot >= domainLength) return kRcNoDot;

  AddressWriter w{output, kAddressUnits, 0};
  KVZP_WCHAR part[kMaxLocalPart + 1];
  uint16_t sum = 0;
  SumCharsMod17(source, at, &sum);
  int32_t localLength = 0;
  // The sum of the local part's units modulo 17 becomes the trailing number of the new local part.
  int32_t rc = HashPart(control, source, at, sum, part, &localLength);
  if (rc != 0) return rc;
  bool ok = w.Put(part, localLength) && w.Put(u'@');
  if (control->domainMode == kDomainRegistered) {
    uint32_t h3 = 0;
    rc = HashText(control, domain, dot, &h3);
    if (rc != 0) return rc;
    // Only the label before the first dot is hashed, and its low byte picks one of the first six
    // rows, which replaces the whole source domain.
    const WebmailDomain& row = kWebmailDomainTable[(h3 & 0xFF) % kRegisteredRows];
    if (!(ok && w.Put(row.name, row.length))) return kRcTooLong;
    *outputLength = w.length;
    return 0;
  }
  if (control->domainMode == kDomainUnregistered) {
    int32_t labelLength = 0;
    // The label is hashed with the new local part's length as its number, so mail.example.com
    // keeps .example.com behind a new first label.
    rc = HashPart(control, domain, dot, localLength, part, &labelLength);
    if (rc != 0) return rc;
    ok = ok && w.Put(part, labelLength);
  } else {
    // The keep mode copies the first label unchanged.
    ok = ok && w.Put(domain, dot);
  }
  ok = ok && w.Put(u'.') && w.Put(domain + dot + 1, domainLength - dot - 1);
  if (!ok) return kRcTooLong;
  // Every hashed address is lower-cased, whatever the source's case.
  KvzpPrvLowerCase(output);
  *outputLength = w.length;
  return 0;
}

}  // namespace eml
}  // namespace kvzp
