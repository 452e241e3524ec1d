// Affinity provider: the text and numeric rules (MaskText) and the binary
// rules (MixNibbles).
#include <string.h>

#include "aff_internal.h"
#include "kvzp_wchar.h"

namespace {

// Running state of one pass over a value; it starts afresh for every value.
struct PassState {
  int d, l, r3, r4, c;
  bool first, numeric, lead;
  int32_t exponent;  // -1: none
};

const uint8_t kIdentity[4] = {0, 1, 2, 3};

inline bool IsDigit(KVZP_WCHAR c) { return c >= u'0' && c <= u'9'; }
inline bool IsUpper(KVZP_WCHAR c) { return c >= u'A' && c <= u'Z'; }
inline KVZP_WCHAR Lower(KVZP_WCHAR c) { return IsUpper(c) ? static_cast<KVZP_WCHAR>(c + 32) : c; }
inline KVZP_WCHAR Upper(KVZP_WCHAR c) { return (c >= u'a' && c <= u'z') ? static_cast<KVZP_WCHAR>(c - 32) : c; }
inline KVZP_WCHAR InCase(KVZP_WCHAR letter, bool upper) { return upper ? Upper(letter) : letter; }

// Drops the members of the remove set (upper-casing first under the case
// switch) and, with the right-trim switch, a closing run of spaces.
int32_t RemovePass(const AffControlBlock* cb, KVZP_WCHAR* w, int32_t n) {
  int32_t out = 0;
  int32_t run = -1;  // write position where the open run of spaces began
  bool kept = false;
  for (int32_t i = 0; i < n; ++i) {
    KVZP_WCHAR c = w[i];
    if (c > 126) {
      w[out++] = c;
      run = -1;
      kept = true;
      continue;
    }
    if (cb->flags & AFF_FLAG_UPPER) c = Upper(c);
    if (c == u' ') {
      if (run < 0) run = out;
    } else {
      run = -1;
    }
    const bool member = c >= 32 && (cb->removeSet[(c - 32) / 8] & (0x80 >> ((c - 32) % 8))) != 0;
    if (!member) {
      w[out++] = c;
      kept = true;
    }
  }
  if (!kept) {
    w[0] = 0;
    return 0;
  }
  if ((cb->flags & AFF_FLAG_RTRIM) && run >= 0) out = run;
  w[out] = 0;
  return out;
}

void ApplyLength(KVZP_WCHAR* w, int32_t* n, int32_t length) {
  if (*n > length) {
    *n = length;
  } else if (*n > 0) {
    for (int32_t k = *n; k < length; ++k) w[k] = w[k % *n];
    *n = length;
  }
  w[*n] = 0;
}

// The order in which a chunk of three or four characters is written back:
// kept up to the first such chunk of a number, else the next permutation row.
const uint8_t* ChunkOrder(const AffControlBlock* cb, PassState& st, int s) {
  if (st.numeric && st.first) return kIdentity;
  if (s == 4) {
    const uint8_t* row = AffPermutations[st.r4];
    st.r4 = (st.r4 + cb->fourStep) % 24;
    return row;
  }
  const uint8_t* row = AffPermutations[st.r3];
  st.r3 = (st.r3 + cb->threeStep) % 6;
  return row;
}

void MaskDigits(const AffControlBlock* cb, PassState& st, KVZP_WCHAR* chunk, int s) {
  const KVZP_WCHAR* T = cb->digitTable;
  const bool nf = st.numeric && st.first;
  int u[4];
  for (int k = 0; k < s; ++k) u[k] = chunk[k] - u'0';
  if (s == 1) {
    chunk[0] = T[(st.d + 9 - u[0]) % 10];
    st.d = (st.d + cb->digitStep + st.c) % 10;
    return;
  }
  if (s == 2) {
    int i0 = (st.d + 9 - u[0]) % 10;
    if (nf && T[i0] == u'0') i0 = (st.d + 9) % 10;
    st.d = (st.d + cb->digitStep + st.c + 1) % 10;
    const int i1 = (st.d + 9 - u[1]) % 10;
    st.d = (st.d + cb->digitStep + st.c) % 10;
    chunk[0] = nf ? T[i0] : T[i1];
    chunk[1] = nf ? T[i1] : T[i0];
    return;
  }
  const uint8_t* R = ChunkOrder(cb, st, s);
  for (int k = 0; k < s; ++k) {
    int i = (st.d + 9 - u[k]) % 10;
    if (k == 0 && nf && T[i] == u'0') i = (st.d + 9) % 10;
    st.d = (st.d + cb->digitStep + k) % 10;
    chunk[R[k]] = T[i];
  }
  st.d = (st.d + cb->digitStep + st.c) % 10;
  st.c = (st.c + 1) % 3;
  st.first = false;
}

void MaskLetters(const AffControlBlock* cb, PassState& st, KVZP_WCHAR* chunk, int s) {
  const KVZP_WCHAR* A = cb->letterTable;
  int x[4];
  bool upper[4];
  for (int k = 0; k < s; ++k) {
    x[k] = AffLetterPosition(chunk[k]);
    upper[k] = IsUpper(chunk[k]);
  }
  if (s == 1) {
    chunk[0] = InCase(A[(st.l + 25 - x[0]) % 26], upper[0]);
    st.l = (st.l + cb->letterStep + st.c) % 26;
    return;
  }
  if (s == 2) {
    chunk[0] = InCase(A[(st.l + 25 - x[1]) % 26], upper[0]);
    st.l = (st.l + cb->letterStep + st.c + 1) % 26;
    chunk[1] = InCase(A[(st.l + 25 - x[0]) % 26], upper[1]);
    st.l = (st.l + cb->letterStep + st.c) % 26;
    return;
  }
  const uint8_t* R = ChunkOrder(cb, st, s);
  for (int k = 0; k < s; ++k) {
    const int i = (st.l + 25 - x[k]) % 26;
    st.l = (st.l + cb->letterStep + k) % 26;
    chunk[R[k]] = InCase(A[i], upper[R[k]]);
  }
  st.l = (st.l + cb->letterStep + st.c) % 26;
  st.c = (st.c + 1) % 3;
  st.first = false;
}

// One pass over the n characters of w. False when the numeric rule meets
// a character that is not part of a number: the caller starts again under
// the text rule.
bool MaskPass(const AffControlBlock* cb, KVZP_WCHAR* w, int32_t n, bool numeric) {
  PassState st{cb->digitKey, cb->letterKey, cb->threeRow, cb->fourRow, 0, true, numeric, numeric, -1};
  const AffCopySegment* seg = cb->pSegments;
  const int segCount = seg != nullptr ? cb->segmentCount : 0;
  int si = 0;
  int32_t p = 0;
  for (;;) {
    // Copy segments keep their characters or take their literal.
    while (si < segCount && p == seg[si].start) {
      const AffCopySegment& sg = seg[si];
      if (sg.literal != nullptr && sg.literalLength > 0)
        for (int32_t k = 0; k < sg.length && p + k < n; ++k) w[p + k] = sg.literal[k % sg.literalLength];
      const int64_t next = static_cast<int64_t>(p) + sg.length;
      if (next >= n) {
        p = n;
        break;
      }
      p = static_cast<int32_t>(next);
      ++si;
    }
    const int64_t limit = si < segCount ? seg[si].start : INT64_MAX;
    int t = 0, D = 0, L = 0;
    while (t < 4 && p + t < limit) {
      const int32_t at = p + t;
      const KVZP_WCHAR ch = at < n ? w[at] : 0;
      if (st.lead && ch == u'0' && at != n - 1) {
        if (L > 0) break;  // a letter chunk holds letters only
        ++t;
        continue;
      }
      if (IsDigit(ch)) {
        st.lead = false;
        if (t != D) break;
        ++D;
        ++t;
        continue;
      }
      const KVZP_WCHAR lc = Lower(ch);
      if (lc >= 97 && lc - 97 <= 72) {
        if (st.numeric && !(lc == u'e' && L == 0 && st.exponent < 0)) return false;
        if (AffLetterPosition(ch) < 26) {
          if (t != L) break;
          if (st.numeric) st.exponent = p;
          ++L;
          ++t;
          continue;
        }
      }
      if (D > 0 || L > 0 || ch == 0) break;
      ++t;
    }
    if (D > 0) MaskDigits(cb, st, w + p, D);
    else if (L > 0) MaskLetters(cb, st, w + p, L);
    p += t;
    if (p >= n || t == 0) break;
  }
  if (st.numeric && st.exponent >= 0) w[st.exponent] = IsUpper(w[st.exponent]) ? u'E' : u'e';
  return true;
}

inline uint64_t RotateLeft(uint64_t v, int by, int width) {
  const uint64_t mask = LowBitsMask(width);
  v &= mask;
  return ((v << by) | (v >> (width - by))) & mask;
}
inline uint64_t RotateRight(uint64_t v, int by, int width) { return RotateLeft(v, width - by, width); }

}  // namespace

uint64_t LowBitsMask(int n) { return n >= 64 ? ~0ULL : ((1ULL << n) - 1); }

uint64_t MixNibbles(uint64_t v, int width, int i, int t, const AffControlBlock* cb) {
  const bool scaled = (cb->flags & AFF_FLAG_SCALED) != 0;
  const uint64_t mask = LowBitsMask(width);
  const uint8_t* N = cb->nibbleTable;
  for (int j = 0; j < width / 4; ++j) {
    const int x = static_cast<int>(v & 0xF);
    if (!(scaled && j >= 2 && x == 0)) {
      const int k = (i + x) % 16;
      uint64_t nib = N[k];
      if (scaled && j >= 2 && nib == 0) nib = N[i];
      v = (v & ~0xFULL) | nib;
      i = (k + t + j) % 16;
    }
    const uint64_t low = v & mask;
    v = (v & ~mask) | (((low >> 4) | ((low & 0xF) << (width - 4))) & mask);
  }
  return v;
}

void MaskBinary(AffControlBlock* cb) {
  const bool scaled = (cb->flags & AFF_FLAG_SCALED) != 0;
  const int t = cb->digitStep;
  uint64_t v = cb->binaryValue;
  int width = 0, start = cb->digitKey;
  bool isSigned = false;
  switch (cb->dataType) {
    case KVZP_DT_LONG_LONG: isSigned = true; [[fallthrough]];
    case KVZP_DT_U_LONG_LONG: width = 64; break;
    case KVZP_DT_INTEGER: isSigned = true; [[fallthrough]];
    case KVZP_DT_U_INTEGER: width = 32; start += 4; break;
    case KVZP_DT_SMALLINT: isSigned = true; [[fallthrough]];
    case KVZP_DT_USMALLINT: width = 16; start += 2; break;
    case KVZP_DT_TINYINT: isSigned = true; [[fallthrough]];
    case KVZP_DT_UTINYINT: width = 8; start += 1; break;
    case KVZP_DT_DOUBLE: {
      if (((v >> 52) & 0x7FF) == 0x7FF) return;  // infinity or NaN
      if (!scaled) {
        uint64_t f = v >> 52;
        do f = MixNibbles(f, 12, start, t, cb); while ((f & 0x7FF) == 0x7FF);
        v = (f << 52) | (v & LowBitsMask(52));
      }
      cb->binaryValue = MixNibbles(v, 52, start, t, cb);
      return;
    }
    case KVZP_DT_FLOAT: {
      v &= 0xFFFFFFFFULL;
      if (((v >> 23) & 0xFF) == 0xFF) return;
      uint64_t u = RotateLeft(v, 9, 32);  // exponent in bits 0-7, sign in bit 8
      if (!scaled) {
        uint64_t g = u & 0x1FF;
        do g = MixNibbles(g, 8, start, t, cb); while ((g & 0xFF) == 0xFF);
        u = (u & ~0xFFULL) | (g & 0xFF);
      }
      u = RotateRight(u, 8, 32);  // exponent in bits 24-31, fraction 1-23, sign 0
      u = MixNibbles(u, 24, start, t, cb);
      cb->binaryValue = RotateRight(u, 1, 32);
      return;
    }
    default:
      return;
  }
  const uint64_t mask = LowBitsMask(width);
  v &= mask;
  if (!scaled) {
    cb->binaryValue = MixNibbles(v, width, start, t, cb);
    return;
  }
  // Scaled: the sign bit is rotated into the lowest nibble and the mix is
  // walked until that bit is back to what it was, so the sign stays and the
  // mapping stays one to one. A negative value is mixed in its complement,
  // where a small magnitude has high zero nibbles too.
  const bool negative = isSigned && (v >> (width - 1)) != 0;
  uint64_t u = RotateLeft(v, 1, width);
  if (negative) u = ~u & mask;
  const uint64_t sign = u & 1;
  do u = MixNibbles(u, width, start, t, cb); while ((u & 1) != sign);
  if (negative) u = ~u & mask;
  cb->binaryValue = RotateRight(u, 1, width);
}

int MaskText(AffControlBlock* cb, int32_t* bytesOut) {
  if (cb->flags & AFF_FLAG_BINARY) {
    MaskBinary(cb);
    if (bytesOut != nullptr) *bytesOut = 0;
    return 0;
  }
  KVZP_WCHAR* w = cb->pWork;
  const int32_t capacity = cb->workBytes / 2;
  bool numeric = (cb->flags & AFF_FLAG_NUMERIC) != 0;
  int32_t n = 0;
  for (;;) {
    n = static_cast<int32_t>(KvzpWideLengthN(w, static_cast<size_t>(capacity - 1)));
    w[n] = 0;
    if (cb->flags & AFF_FLAG_REMOVE) {
      n = RemovePass(cb, w, n);
      if (n == 0) break;
    }
    if (cb->textLength > 0 && cb->textLength < capacity) ApplyLength(w, &n, cb->textLength);
    if (MaskPass(cb, w, n, numeric)) break;
    numeric = false;  // not a number: mask as text from here
  }
  if (bytesOut != nullptr) *bytesOut = 2 * n;
  return 0;
}
