// Affinity provider: Init, its operands, the seed hash, the key tables and
// Terminate.
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>

#include "aff_internal.h"
#include "kvzp_dataconv.h"
#include "kvzp_errentry.h"
#include "kvzp_tokens.h"
#include "kvzp_trace.h"
#include "kvzp_types.h"
#include "kvzp_wchar.h"

namespace {

// Trace texts shared by every operand refusal and every copy refusal respectively.
const char kComponentText[] = "Invalid configuration parameter";
const char kCopyText[] = "Invalid input copy parameter";

// Largest copy-segment end: the work text's size in bytes must stay an i32.
const int64_t kMaxSegmentEnd = INT32_MAX / 2 - 1;

// Characters of an operand's UTF-16 text up to its terminator or its size.
int32_t TextUnits(const OPRI* op) {
  // A null text counts as empty; a positive wcBytes bounds the scan at half its value, otherwise
  // only the terminator ends it.
  if (op->pWC == nullptr) return 0;
  return static_cast<int32_t>(KvzpWideLengthN(op->pWC, op->wcBytes > 0 ? static_cast<size_t>(op->wcBytes / 2) : INT32_MAX));
}

bool IsBlank(KVZP_WCHAR c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v'; }

// An integer scan at *pos (blanks, a sign, digits). On success the value
// (held within +-10^12) is stored and *pos moved past it; otherwise both
// stay as they are.
bool ScanInteger(const KVZP_WCHAR* text, int32_t n, int32_t* pos, int64_t* value) {
  // Only the local index moves until the end, so a failed scan, such as a sign with no digit after
  // it, leaves *pos untouched. Once v reaches 10^12, further digits are consumed but not added, so
  // a long digit run cannot overflow. Example: " -42," from 0 stores -42 and leaves *pos on the
  // comma.
  int32_t i = *pos;
  while (i < n && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < n && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  if (i >= n || text[i] < u'0' || text[i] > u'9') return false;
  int64_t v = 0;
  for (; i < n && text[i] >= u'0' && text[i] <= u'9'; ++i)
    if (v < 1000000000000LL) v = v * 10 + (text[i] - u'0');
  *value = negative ? -v : v;
  *pos = i;
  return true;
}

// Returns -1 when c is absent or from is at or past n.
int32_t Find(const KVZP_WCHAR* text, int32_t n, int32_t from, KVZP_WCHAR c) {
  for (int32_t i = from; i < n; ++i)
    if (text[i] == c) return i;
  return -1;
}

// Returns rc so callers can refuse with a single return; the entry is recorded on row 0.
int CopyRefusal(BLKI* blk, int rc) {
  AffRecord(blk, 0, rc, KVZP_TRC_ERROR, "ProcessCopy", kCopyText);
  return rc;
}

int OperandRefusal(BLKI* blk, int rc, std::initializer_list<AffToken> tokens = {}) {
  AffRecord(blk, 0, rc, KVZP_TRC_ERROR, "ProcessOperands", kComponentText, tokens);
  return rc;
}

// A memory refusal: its own number in the error entry, 5632 on the trace line.
int MemoryRefusal(BLKI* blk, int rc, const char* function, const char* text) {
  // The error entry carries rc (for example 5672 for the seed buffer) with no tokens, while the
  // trace line always reads 5632.
  AddErrorEntry(blk, 0, rc, 0);
  AffTrace(blk, 0, AFF_RC_NO_MEMORY, KVZP_TRC_ERROR, function, text);
  return rc;
}

// Init uses this to turn on the numeric rule for numeric columns that set neither NUM nor BINARY.
bool IsNumericType(int16_t type) {
  switch (type) {
    case KVZP_DT_LONG_LONG: case KVZP_DT_U_LONG_LONG: case KVZP_DT_INTEGER: case KVZP_DT_U_INTEGER:
    case KVZP_DT_DECIMAL_PKD: case KVZP_DT_DOUBLE: case KVZP_DT_FLOAT: case KVZP_DT_SMALLINT:
    case KVZP_DT_USMALLINT: case KVZP_DT_TINYINT: case KVZP_DT_UTINYINT:
      return true;
    default:
      return false;
  }
}

// Folds the seed of operand 6631 (a variable's name) or 6632 (the text).
int ProcessSeedText(BLKI* blk, AffControlBlock* cb, const OPRI* op) {
  const int32_t units = TextUnits(op);
  // Room for any code page: up to four bytes a character.
  const size_t size = static_cast<size_t>(units) * 4 + 1;
  // calloc zero-fills, so with zero units the buffer is already an empty terminated string and the
  // conversion is skipped.
  char* buffer = static_cast<char*>(calloc(size, 1));
  if (buffer == nullptr) return MemoryRefusal(blk, AFF_RC_SEED_MEMORY, "ProcessOperands", "Mem alloc failed for seed string");
  int rc = 0;
  if (units > 0) {
    CodePageDesc desc{};
    desc.codePage = static_cast<uint32_t>(blk->codePage);
    desc.dbmsType = blk->dbmsType;
    int32_t sourceLength = 0;
    int32_t written = 0;
    if (KVZPCnvWVarcharSzToVarcharSz(op->pWC, &sourceLength, buffer, static_cast<int32_t>(size), &written, &desc) != 0) {
      free(buffer);
      return OperandRefusal(blk, AFF_RC_SEED_CONVERT);
    }
  }
  const char* seed = buffer;
  // A quoted seed keeps what lies between the first and the last quote: "ab"cd" yields ab"cd. An
  // opening quote with no other quote is refused with 5644.
  if (buffer[0] == '"') {
    char* last = strrchr(buffer + 1, '"');
    if (last == nullptr) {
      // The token's text is never kept (it shows as hidden).
      rc = OperandRefusal(blk, AFF_RC_BAD_SEED, {{op->pWC, KVZP_DT_WVARCHAR_SZ, KVZP_TOKID_SEED, 0}});
      // 5644 has no trace text of its own.
      free(buffer);
      return rc;
    }
    *last = '\0';
    seed = buffer + 1;
  }
  // For the environment-variable operand, the unquoted text names the variable and its value is
  // hashed; a missing variable is refused with 5645 and leaves the hash unchanged.
  if (op->operandId == KVZP_OPR_COL_SEED_ENVVAR) {
    const char* value = getenv(seed);
    if (value == nullptr) rc = OperandRefusal(blk, AFF_RC_NO_SEED_VAR);
    else HashSeedText(cb, value);
  } else {
    HashSeedText(cb, seed);
  }
  free(buffer);
  return rc;
}

}  // namespace

// Init calls this before the operands, so a seed operand folds into this start value, and with no
// seed operand the tables come from the start value alone.
void InitSeedHash(AffControlBlock* cb) { cb->seedHash = AffSeedStart; }

// A multiply-by-33 fold in unsigned arithmetic, so it wraps modulo 2^32. Digits add 0-9,
// lower-case letters add their position plus 1 and upper-case letters their position plus 27;
// every other character is skipped, so "a-1" and "a1" hash alike. A null text folds in the current
// time instead. Example: "7" gives h*33+7.
void HashSeedText(AffControlBlock* cb, const char* text) {
  uint32_t h = static_cast<uint32_t>(cb->seedHash);
  if (text == nullptr) {
    h = h * 33u + static_cast<uint32_t>(time(nullptr));
  } else {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
      const unsigned c = *p;
      if (c >= '0' && c <= '9') {
        h = h * 33u + (c - '0');
      } else if (c < 128 && AffLetterPosition(c) < 26) {
        const unsigned pos = static_cast<unsigned>(AffLetterPosition(c));
        h = h * 33u + (c >= 'a' ? pos + 1 : pos + 27);
      }
    }
  }
  cb->seedHash = static_cast<int32_t>(h);
}

// Every key is cut from a window of seedHash, and because each step shifts by only one bit,
// neighbouring windows share bits: threeStep uses bit 0, fourStep bits 1-2, threeRow bits 2-4,
// fourRow bits 3-6, and so on.
void BuildSubstitutionTables(AffControlBlock* cb) {
  int32_t h = cb->seedHash;  // each step shifts one bit, keeping the sign
  cb->threeStep = AffRowSteps6[h & 1];
  h >>= 1;
  cb->fourStep = AffRowSteps24[h & 3];
  h >>= 1;
  int v = h & 7;
  // Folds 0-7 onto the six rows of the three-element permutations: 6 becomes 0 and 7 becomes 1.
  cb->threeRow = static_cast<uint16_t>(v >= 6 ? v - 6 : v);
  h >>= 1;
  // threeRow (0-5) plus 0-15 gives 0-20, always a valid row of the 24 permutations.
  cb->fourRow = static_cast<uint16_t>(cb->threeRow + (h & 15));
  h >>= 1;
  v = h & 15;
  // The same folding keeps digitKey in 0-9 (10-15 become 0-5) and letterKey in 0-25 (26-31 become
  // 0-5); digitStep lands in 3-6 and letterStep in 9-16.
  cb->digitKey = static_cast<uint16_t>(v >= 10 ? v - 10 : v);
  h >>= 1;
  v = h & 31;
  cb->letterKey = static_cast<uint16_t>(v >= 26 ? v - 26 : v);
  h >>= 1;
  cb->digitStep = static_cast<uint16_t>((h & 3) + 3);
  h >>= 1;
  cb->letterStep = static_cast<uint16_t>((h & 7) + 9);
  h >>= 1;
  v = h & 3;
  // Selects which group is the swapped pair: digitPair is 0-2 of three groups (3 becomes 0), and
  // letterPair is 0-6 of seven (7 becomes 0).
  const int digitPair = v == 3 ? 0 : v;
  h >>= 1;
  v = h & 7;
  const int letterPair = v == 7 ? 0 : v;

  // Groups of four are reordered by successive permutation rows, the one
  // pair is swapped.
  int r = cb->fourRow;
  // The pair group takes two characters and every other group four, so the digits fill 2+4+4 = 10
  // and the letters 2+6*4 = 26. The row r is shared, so after both fills it has advanced by
  // fourStep eight times, modulo 24.
  auto fill = [&](const char* order, int groups, int pairGroup, KVZP_WCHAR* out) {
    int at = 0;
    for (int g = 0; g < groups; ++g) {
      if (g == pairGroup) {
        out[at] = static_cast<KVZP_WCHAR>(order[at + 1]);
        out[at + 1] = static_cast<KVZP_WCHAR>(order[at]);
        at += 2;
      } else {
        for (int p = 0; p < 4; ++p) out[at + p] = static_cast<KVZP_WCHAR>(order[at + AffPermutations[r][p]]);
        r = (r + cb->fourStep) % 24;
        at += 4;
      }
    }
  };
  fill(AffDigitOrder, 3, digitPair, cb->digitTable);
  fill(AffAlphabet, 7, letterPair, cb->letterTable);

  int k[4];
  // The nibble table reuses r as left by the two fills: each of its four groups is reordered by
  // the permutation row that AffNibbleRows gives for that row's position.
  for (int p = 0; p < 4; ++p) k[p] = AffNibbleRows[AffPermutations[r][p]];
  for (int g = 0; g < 4; ++g)
    for (int p = 0; p < 4; ++p) cb->nibbleTable[4 * g + p] = AffNibbleOrder[4 * g + AffPermutations[k[g]][p]];
}

int ParseRemoveSet(AffControlBlock* cb, const KVZP_WCHAR* text, int32_t n) {
  cb->flags |= AFF_FLAG_REMOVE;
  if (text == nullptr || n < 1 || text[0] != u'(') return AFF_RC_BAD_TRIM;
  int32_t i = 1;
  for (;;) {
    if (i >= n) return AFF_RC_BAD_TRIM;  // no closing parenthesis
    KVZP_WCHAR c = text[i];
    if (c == u')') {
      ++i;
      break;
    }
    if (c == u'\\') {
      if (i + 1 >= n || (text[i + 1] != u')' && text[i + 1] != u'\\')) return AFF_RC_BAD_TRIM;
      c = text[i + 1];
      i += 2;
    } else {
      ++i;
    }
    // Only printable ASCII 32-126 fits the 96-bit set, indexed from 32 with the high bit first:
    // "A" (65) is bit 33, that is byte 4, mask 0x40.
    if (c < 32 || c > 126) return AFF_RC_BAD_TRIM;
    if (c >= u'a' && c <= u'z') cb->flags |= AFF_FLAG_REMOVE_LOWER;
    cb->removeSet[(c - 32) / 8] |= static_cast<uint8_t>(0x80 >> ((c - 32) % 8));
  }
  while (i < n) {
    if (text[i] != u'\\' || i + 1 >= n) return AFF_RC_BAD_TRIM;
    if (text[i + 1] == u'u') {
      if (cb->flags & AFF_FLAG_REMOVE_LOWER) return AFF_RC_TRIM_CASE;
      cb->flags |= AFF_FLAG_UPPER;
    } else if (text[i + 1] == u'r') {
      cb->flags |= AFF_FLAG_RTRIM;
    } else {
      return AFF_RC_BAD_TRIM;
    }
    i += 2;
  }
  return 0;
}

// The counts cover the whole text, literals included. Only the final depth is checked, each group
// needs a comma, and the quotes must pair. One segment is allocated per "(", which is an upper
// bound on the groups stored.
int ProcessCopy(BLKI* blk, AffControlBlock* cb, const KVZP_WCHAR* text, int32_t n) {
  int opens = 0, commas = 0, quotes = 0, depth = 0;
  for (int32_t i = 0; i < n; ++i) {
    switch (text[i]) {
      case u'(': ++opens; ++depth; break;
      case u')': --depth; break;
      case u',': ++commas; break;
      case u'"': ++quotes; break;
      default: break;
    }
  }
  if (depth != 0 || opens == 0) return CopyRefusal(blk, AFF_RC_COPY_PARENS);
  if (commas < opens) return CopyRefusal(blk, AFF_RC_COPY_COMMA);
  if (quotes % 2 != 0) return CopyRefusal(blk, AFF_RC_COPY_QUOTES);

  cb->pSegments = static_cast<AffCopySegment*>(calloc(static_cast<size_t>(opens), sizeof(AffCopySegment)));
  if (cb->pSegments == nullptr)
    return MemoryRefusal(blk, AFF_RC_NO_MEMORY, "ProcessCopy", "Mem Alloc failed for Provider Control Block");

  // Groups nested in one outer pair start at the inner "(".
  int32_t pos = Find(text, n, 0, u'(');
  const int32_t nextOpen = Find(text, n, pos + 1, u'(');
  const int32_t firstComma = Find(text, n, pos + 1, u',');
  // Example: "((1,2),(5,3))" starts at the inner "(" at 1, because it comes before the first
  // comma; this gives segments {0,2} and {4,3}, so count is 2 of the 3 allocated.
  if (nextOpen >= 0 && (firstComma < 0 || nextOpen < firstComma)) pos = nextOpen;

  std::basic_string<int32_t> literalAt;  // position after a literal's opening quote, or -1
  int64_t start = 0, length = 0, previousEnd = 0;
  int count = 0;
  while (pos >= 0 && count < opens) {
    int32_t q = pos + 1;
    ScanInteger(text, n, &q, &start);
    // A failed scan leaves start as it was, which on the first group is 0, so a missing start
    // there is refused here.
    if (start < 1) return CopyRefusal(blk, AFF_RC_COPY_START);
    const int32_t comma = Find(text, n, q, u',');
    const int32_t close = Find(text, n, q, u')');
    if (comma < 0 || (close >= 0 && close < comma)) return CopyRefusal(blk, AFF_RC_COPY_COMMA);
    q = comma + 1;
    ScanInteger(text, n, &q, &length);
    if (length < 1) return CopyRefusal(blk, AFF_RC_COPY_LENGTH);
    // Segments must come in rising order and must not overlap; one may begin exactly where the
    // previous one ended.
    if (start - 1 < previousEnd) return CopyRefusal(blk, AFF_RC_COPY_OVERLAP);
    const int64_t end = start - 1 + length;
    if (end > kMaxSegmentEnd) return CopyRefusal(blk, AFF_RC_COPY_TOO_LONG);
    AffCopySegment& seg = cb->pSegments[count++];
    seg.start = static_cast<int32_t>(start - 1);
    seg.length = static_cast<int32_t>(length);
    const int32_t quote = Find(text, n, q, u'"');
    const int32_t groupEnd = Find(text, n, q, u')');
    // A quote belongs to this group only when it comes before the group's ")"; the stored position
    // is the one just after it.
    literalAt.push_back(quote >= 0 && (groupEnd < 0 || quote < groupEnd) ? quote + 1 : -1);
    previousEnd = end;
    pos = Find(text, n, q, u'(');
  }
  cb->segmentCount = static_cast<uint16_t>(count);
  // With no quotes there is no literal buffer, and every literal stays null because the segments
  // were zero-allocated.
  if (quotes == 0) return 0;

  // The literals point into one copy of the operand's text, each cut to
  // its segment and repeated over it when applied.
  cb->pLiterals = static_cast<KVZP_WCHAR*>(calloc(static_cast<size_t>(n) + 1, sizeof(KVZP_WCHAR)));
  if (cb->pLiterals == nullptr)
    return MemoryRefusal(blk, AFF_RC_NO_MEMORY, "ProcessCopy", "Mem Alloc failed for Literal string");
  memcpy(cb->pLiterals, text, static_cast<size_t>(n) * sizeof(KVZP_WCHAR));
  for (int s = 0; s < count; ++s) {
    const int32_t from = literalAt[static_cast<size_t>(s)];
    if (from < 0) continue;
    AffCopySegment& seg = cb->pSegments[s];
    // An empty literal, or a quote at the very end of the text, is refused; a literal longer than
    // its segment is cut, logged as information and not refused.
    if (from >= n || text[from] == u'"') return CopyRefusal(blk, AFF_RC_COPY_EMPTY_LITERAL);
    int32_t closing = Find(text, n, from, u'"');
    if (closing < 0) closing = n;
    int32_t chars = closing - from;
    if (chars > seg.length) {
      chars = seg.length;
      AddErrorEntry(blk, 0, AFF_RC_COPY_LITERAL_CUT, 0);
      AffTrace(blk, 0, AFF_RC_COPY_LITERAL_CUT, KVZP_TRC_INFO, "ProcessCopy", "copy literal value truncated");
    }
    seg.literal = cb->pLiterals + from;
    seg.literalLength = chars;
  }
  return 0;
}

// Each operand kind is accepted once, and the walk's callback returns false once rc is set.
// Conflicts are caught in either order: LENGTH, COPY, TRIM and NUM refuse under an earlier BINARY,
// while BINARY refuses after any of them, and UNIQUE and LENGTH refuse each other the same way.
// Unlisted operand ids are ignored.
int ProcessOperands(BLKI* blk, AffControlBlock* cb, const SVCI* svc) {
  struct {
    bool method, mask, seed, copy, length, num, trim, binary;
  } seen{};
  int rc = 0;
  if (svc != nullptr) {
    KvzpWalkChain(svc->pOperands, svc->operandCount, [&](OPRI* op, long) {
      const bool binary = (cb->flags & AFF_FLAG_BINARY) != 0;
      switch (op->operandId) {
        case KVZP_OPR_METHOD:
          if (seen.method) { rc = OperandRefusal(blk, AFF_RC_DUP_METHOD); break; }
          seen.method = true;
          if (op->iValue != KVZP_METHOD_MASK && op->iValue != KVZP_METHOD_DEFAULT) {
            const int16_t m = static_cast<int16_t>(op->iValue);
            rc = OperandRefusal(blk, AFF_RC_BAD_METHOD, {{&m, KVZP_DT_SMALLINT, KVZP_TOKID_METHOD, 0}});
          }
          break;
        case KVZP_OPR_COL_MASK:
          if (seen.mask) { rc = OperandRefusal(blk, AFF_RC_DUP_MASK); break; }
          seen.mask = true;
          if (op->iValue == KVZP_COL_MASK_UNIQUE) {
            if (seen.length) rc = OperandRefusal(blk, AFF_RC_UNIQUE_LENGTH);
            else cb->flags |= AFF_FLAG_UNIQUE;
          } else if (op->iValue != KVZP_COL_MASK_HASH) {
            const uint32_t v = static_cast<uint32_t>(op->iValue);
            rc = OperandRefusal(blk, AFF_RC_BAD_MASK, {{&v, KVZP_DT_U_INTEGER, KVZP_TOKID_MASK, 0}});
          }
          break;
        case KVZP_OPR_COL_SEED_ENVVAR:
        case KVZP_OPR_COL_SEED_LITERAL:
        case KVZP_OPR_COL_SEED_RANDOM:
          if (seen.seed) { rc = OperandRefusal(blk, AFF_RC_DUP_SEED); break; }
          seen.seed = true;
          // The random seed operand folds in the current time in place of a text.
          if (op->operandId == KVZP_OPR_COL_SEED_RANDOM) HashSeedText(cb, nullptr);
          else rc = ProcessSeedText(blk, cb, op);
          break;
        case KVZP_OPR_COL_COPY:
          if (seen.copy) { rc = OperandRefusal(blk, AFF_RC_DUP_COPY); break; }
          seen.copy = true;
          if (binary) rc = OperandRefusal(blk, AFF_RC_BINARY_COPY);
          else rc = ProcessCopy(blk, cb, op->pWC, TextUnits(op));
          break;
        case KVZP_OPR_COL_LENGTH:
          if (seen.length) { rc = OperandRefusal(blk, AFF_RC_DUP_LENGTH); break; }
          seen.length = true;
          if (cb->flags & AFF_FLAG_UNIQUE) rc = OperandRefusal(blk, AFF_RC_UNIQUE_LENGTH);
          else if (binary) rc = OperandRefusal(blk, AFF_RC_BINARY_LENGTH);
          else cb->outputLength = op->iValue == KVZP_COL_LENGTH_MAX ? -1 : op->iValue;
          break;
        case KVZP_OPR_COL_NUM:
          if (seen.num) { rc = OperandRefusal(blk, AFF_RC_DUP_NUM); break; }
          seen.num = true;
          if (binary) rc = OperandRefusal(blk, AFF_RC_BINARY_NUM);
          else cb->flags |= AFF_FLAG_NUMERIC;
          break;
        case KVZP_OPR_COL_TRIM:
          if (seen.trim) { rc = OperandRefusal(blk, AFF_RC_DUP_TRIM); break; }
          seen.trim = true;
          if (binary) rc = OperandRefusal(blk, AFF_RC_BINARY_TRIM);
          else if ((rc = ParseRemoveSet(cb, op->pWC, TextUnits(op))) != 0) OperandRefusal(blk, rc);
          break;
        case KVZP_OPR_COL_BINARY:
          if (seen.binary) { rc = OperandRefusal(blk, AFF_RC_DUP_BINARY); break; }
          seen.binary = true;
          if (seen.length) rc = OperandRefusal(blk, AFF_RC_BINARY_LENGTH);
          else if (seen.copy) rc = OperandRefusal(blk, AFF_RC_BINARY_COPY);
          else if (seen.trim) rc = OperandRefusal(blk, AFF_RC_BINARY_TRIM);
          else if (seen.num) rc = OperandRefusal(blk, AFF_RC_BINARY_NUM);
          else cb->flags |= op->iValue == KVZP_COL_BINARY_SCALED ? AFF_FLAG_BINARY | AFF_FLAG_SCALED : AFF_FLAG_BINARY;
          break;
        default:
          break;
      }
      return rc == 0;
    });
  }
  // A MASK operand is required, but it is checked only when nothing was refused earlier.
  if (rc == 0 && !seen.mask) rc = OperandRefusal(blk, AFF_RC_NO_MASK);
  return rc;
}

// Null-safe; this also frees the work buffer and the literal copy that the segments point into.
void FreeAffControlBlock(AffControlBlock* cb) {
  if (cb == nullptr) return;
  free(cb->pWork);
  free(cb->pSegments);
  free(cb->pLiterals);
  free(cb);
}

// Init works in this order: a zeroed block attached to blk, the seed start, the operands (which
// may fold seeds), the numeric default and the output length, and last the tables, which need the
// final seed hash.
extern "C" int Init(BLKI* blk, SVCI* svc) {
  if (blk == nullptr) return AFF_RC_NO_BLOCK;
  AffControlBlock* cb = static_cast<AffControlBlock*>(calloc(1, sizeof(AffControlBlock)));
  if (cb == nullptr) {
    AffRecord(blk, 0, AFF_RC_NO_MEMORY, KVZP_TRC_ERROR, "Init", "Mem Alloc failed for Provider Control Block");
    return AFF_RC_NO_MEMORY;
  }
  blk->pProviderBlock = cb;
  InitSeedHash(cb);
  const int rc = ProcessOperands(blk, cb, svc);
  if (rc != 0) {
    // The framework discards a failed instance without Terminate.
    FreeAffControlBlock(cb);
    blk->pProviderBlock = nullptr;
    return rc;
  }
  const FLDI* field = blk->source.pField;
  // A numeric column gets the numeric rule unless NUM or BINARY already chose one.
  if (field != nullptr && IsNumericType(field->dataType) && !(cb->flags & (AFF_FLAG_NUMERIC | AFF_FLAG_BINARY)))
    cb->flags |= AFF_FLAG_NUMERIC;
  // LEN=MAX fills the column's declared length; a negative length is none.
  if (cb->outputLength > 0) {
    cb->textLength = cb->outputLength;
  } else if (cb->outputLength == -1 && field != nullptr && field->length > 0) {
    // Example: a VARCHAR_SZ of length 21 yields 20 characters, keeping room for the terminator;
    // CHAR and WCHAR keep their length; any other type yields 0, so no length is applied. The
    // result is capped at 4096. With no field, or a length of 0 or less, textLength stays 0.
    int64_t max = field->length;
    if (field->dataType == KVZP_DT_VARCHAR_SZ || field->dataType == KVZP_DT_WVARCHAR_SZ) max -= 1;
    else if (field->dataType != KVZP_DT_CHAR && field->dataType != KVZP_DT_WCHAR) max = 0;
    cb->textLength = static_cast<int32_t>(max < AFF_WORK_CHARS - 1 ? max : AFF_WORK_CHARS - 1);
  }
  BuildSubstitutionTables(cb);
  return 0;
}

extern "C" int Terminate(BLKI* blk) {
  // A null blk, or a block already released, returns 5662; the error is recorded only when blk
  // exists. Clearing the pointer makes a second Terminate return 5662.
  AffControlBlock* cb = blk != nullptr ? static_cast<AffControlBlock*>(blk->pProviderBlock) : nullptr;
  if (cb == nullptr) {
    if (blk != nullptr)
      AffRecord(blk, 0, AFF_RC_NO_BLOCK, KVZP_TRC_ERROR, "Terminate", "Provider control block is Null");
    return AFF_RC_NO_BLOCK;
  }
  FreeAffControlBlock(cb);
  blk->pProviderBlock = nullptr;
  return 0;
}
