// UTF-8 (sequences of up to six bytes), UTF-16 and UTF-32 codecs.
#include <cstdint>
#include <cstring>

#include "dcnv_internal.h"
#include "kvzp_dataconv.h"

namespace {

constexpr int kOk = KVZP_DCNV_RC_OK;
constexpr int kBadChar = KVZP_DCNV_RC_BAD_CHAR;
constexpr int kTruncated = KVZP_RC_TRUNCATED;

// Bytes of the UTF-8 sequence for a code point; 0 when none can hold it.
DCNV_INLINE int SequenceLength(uint32_t cp) {
  if (cp < 0x80u) return 1;
  if (cp < 0x800u) return 2;
  if (cp < 0x10000u) return 3;
  if (cp < 0x200000u) return 4;
  if (cp < 0x4000000u) return 5;
  if (cp < 0x80000000u) return 6;
  return 0;
}

// Continuation bytes announced by a lead byte; -1 for a byte that is no lead.
DCNV_INLINE int ContinuationCount(uint8_t lead) {
  if (lead < 0x80u) return 0;
  if (lead < 0xC0u) return -1;  // 10xxxxxx
  if (lead < 0xE0u) return 1;
  if (lead < 0xF0u) return 2;
  if (lead < 0xF8u) return 3;
  if (lead < 0xFCu) return 4;
  if (lead < 0xFEu) return 5;
  return -1;  // 0xFE, 0xFF
}

// Writes the len bytes of a code point (len from SequenceLength).
DCNV_INLINE void PutUtf8(uint8_t* out, uint32_t cp, int len) {
  if (len == 1) {
    out[0] = static_cast<uint8_t>(cp);
    return;
  }
  // Lead byte: len high bits set, then a zero bit, then the top bits.
  static const uint8_t kLeadMark[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
  for (int i = len - 1; i > 0; --i) {
    out[i] = static_cast<uint8_t>(0x80u | (cp & 0x3Fu));
    cp >>= 6;
  }
  out[0] = static_cast<uint8_t>(kLeadMark[len] | cp);
}

// What reading one character of UTF-8 gave.
enum class Read { kChar, kEnd, kCut };

// Reads the character at p (p < end), as ConvertFrom8 does: kChar with the
// code point (U+FFFD read as '?') and p moved past it; kEnd for a zero, an
// invalid sequence or an overlong zero (the text ends before it); kCut when
// the source ends inside the sequence.
DCNV_INLINE Read GetUtf8(const uint8_t*& p, const uint8_t* end, uint32_t* cp) {
  const uint8_t lead = p[0];
  if (lead < 0x80u) {
    if (lead == 0) return Read::kEnd;
    *cp = lead;
    ++p;
    return Read::kChar;
  }
  const int cont = ContinuationCount(lead);
  if (cont < 0) {
    // A byte that is no lead byte: its own value.
    *cp = lead;
    ++p;
    return Read::kChar;
  }
  if (end - p - 1 < cont) return Read::kCut;
  static const uint8_t kLeadBits[6] = {0x7F, 0x1F, 0x0F, 0x07, 0x03, 0x01};
  uint32_t c = lead & kLeadBits[cont];
  for (int i = 1; i <= cont; ++i) {
    const uint8_t b = p[i];
    if ((b & 0xC0u) != 0x80u) return Read::kEnd;
    c = (c << 6) | (b & 0x3Fu);
  }
  if (c == 0) return Read::kEnd;
  p += 1 + cont;
  *cp = c == 0xFFFDu ? 0x3Fu : c;
  return Read::kChar;
}

// Reads one code point from a UTF-16 text: 0 done, 22 broken pair. *used
// receives the units taken (1 or 2).
DCNV_INLINE int NextUtf16(const KVZP_WCHAR* src, int32_t remaining, uint32_t* cp, int32_t* used) {
  uint32_t u = src[0];
  *used = 1;
  if (u >= 0xD800u && u <= 0xDBFFu) {
    if (remaining < 2) return kBadChar;
    uint32_t low = src[1];
    if (low < 0xDC00u || low > 0xDFFFu) return kBadChar;
    *cp = (u - 0xD800u) * 1024u + (low - 0xDC00u) + 0x10000u;
    *used = 2;
    return kOk;
  }
  if (u >= 0xDC00u && u <= 0xDFFFu) return kBadChar;
  *cp = u;
  return kOk;
}

DCNV_INLINE uint64_t Load64(const void* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Eight bytes 0x01 to 0x7F: ASCII without a terminator.
DCNV_INLINE bool AsciiWord8(uint64_t w) {
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  constexpr uint64_t kOne = 0x0101010101010101ull;
  return ((w | (w - kOne)) & kHigh) == 0;
}

// Four UTF-16 units 0x0001 to 0x007F.
DCNV_INLINE bool AsciiWord16(uint64_t w) {
  constexpr uint64_t kHigh = 0xFF80FF80FF80FF80ull;
  constexpr uint64_t kOne = 0x0001000100010001ull;
  constexpr uint64_t kSign = 0x8000800080008000ull;
  return ((w & kHigh) | ((w - kOne) & kSign)) == 0;
}

// UTF-8 to UTF-16 state: the source position, the units counted and the
// units really written.
struct Utf8ToUtf16 {
  const uint8_t* p;
  const uint8_t* end;
  int32_t count;
  int32_t stored;
  int status;
};

// Goes on counting what the rest of the text needs, writing nothing.
void CountUtf8Rest(Utf8ToUtf16& s) {
  while (s.p < s.end) {
    uint32_t cp = 0;
    const Read r = GetUtf8(s.p, s.end, &cp);
    if (r == Read::kCut) {
      s.status = kTruncated;
      return;
    }
    if (r == Read::kEnd) return;
    if (cp <= 0xFFFFu) {
      s.count += 1;
    } else if (cp <= 0x10FFFFu) {
      s.count += 2;
    } else {
      s.status = kBadChar;
      return;
    }
  }
}

// Whole 8-byte words of ASCII are widened at once, two- and three-byte
// sequences are read in place, every other character goes through
// GetUtf8. Writing ends at the first character that does not fit; the rest
// is only counted. Unchecked: the destination has room for a unit per byte
// left, which is the most the text can need.
template <bool kChecked>
void Utf8ToUtf16Loop(Utf8ToUtf16& s, KVZP_WCHAR* dst, int32_t capacity) {
  const uint8_t* p = s.p;
  const uint8_t* const end = s.end;
  int32_t count = s.count;
  const uint8_t* wordsFrom = p;  // after a word that was not ASCII, its bytes go one by one
  while (p < end) {
    if (p >= wordsFrom && end - p >= 8 && (!kChecked || capacity - count >= 8)) {
      const uint64_t w = Load64(p);
      if (AsciiWord8(w)) {
        KVZP_WCHAR* out = dst + count;
        for (int k = 0; k < 8; ++k) out[k] = static_cast<KVZP_WCHAR>((w >> (8 * k)) & 0xFFu);
        p += 8;
        count += 8;
        continue;
      }
      wordsFrom = p + 8;
    }
    const uint32_t b = p[0];
    uint32_t cp;
    if (b - 1u < 0x7Fu) {
      cp = b;
      ++p;
    } else if ((b & 0xE0u) == 0xC0u && end - p >= 2 && (p[1] & 0xC0u) == 0x80u) {
      cp = ((b & 0x1Fu) << 6) | (p[1] & 0x3Fu);
      if (cp == 0) break;  // an overlong zero ends the text
      p += 2;
    } else if ((b & 0xF0u) == 0xE0u && end - p >= 3 && (p[1] & 0xC0u) == 0x80u && (p[2] & 0xC0u) == 0x80u) {
      cp = ((b & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
      if (cp == 0) break;
      if (cp == 0xFFFDu) cp = 0x3Fu;
      p += 3;
    } else {
      const Read r = GetUtf8(p, end, &cp);
      if (r != Read::kChar) {
        if (r == Read::kCut) s.status = kTruncated;
        break;
      }
    }
    const int units = cp <= 0xFFFFu ? 1 : (cp <= 0x10FFFFu ? 2 : 0);
    if (units == 0) {
      s.status = kBadChar;
      break;
    }
    if (kChecked && capacity - count < units) {
      s.p = p;
      s.stored = count;
      s.count = count + units;
      s.status = kTruncated;
      CountUtf8Rest(s);
      return;
    }
    if (units == 1) {
      dst[count++] = static_cast<KVZP_WCHAR>(cp);
    } else {
      dst[count] = static_cast<KVZP_WCHAR>(((cp - 0x10000u) >> 10) + 0xD800u);
      dst[count + 1] = static_cast<KVZP_WCHAR>(((cp - 0x10000u) & 0x3FFu) + 0xDC00u);
      count += 2;
    }
  }
  s.p = p;
  s.count = count;
  s.stored = count;
}

void Utf8ToUtf16Write(Utf8ToUtf16& s, KVZP_WCHAR* dst, int32_t capacity) {
  if (capacity - s.count >= s.end - s.p)
    Utf8ToUtf16Loop<false>(s, dst, capacity);
  else
    Utf8ToUtf16Loop<true>(s, dst, capacity);
}

// UTF-16 to UTF-8 state. A text read up to its zero unit has no end.
struct Utf16ToUtf8 {
  const KVZP_WCHAR* p;
  const KVZP_WCHAR* end;  // null: up to the zero unit
  int32_t count;          // bytes the text needs
  int32_t written;        // bytes really written
  int status;
};

// Units left before the end (a terminated text: at least 2 while the
// current unit is not the terminator, which is all a pair needs).
DCNV_INLINE int32_t Remaining(const Utf16ToUtf8& s) {
  if (s.end != nullptr) return static_cast<int32_t>(s.end - s.p);
  return s.p[0] == 0 ? 0 : (s.p[1] == 0 ? 1 : 2);
}

// Reads the next code point; false at the end of the text (its end, a zero
// unit, or a broken pair, which sets 22).
DCNV_INLINE bool NextCodePoint(Utf16ToUtf8& s, uint32_t* cp) {
  if (s.end != nullptr ? s.p >= s.end : false) return false;
  if (s.p[0] == 0) return false;
  int32_t used = 0;
  const int rc = NextUtf16(s.p, Remaining(s), cp, &used);
  if (rc != kOk) {
    s.status = rc;
    return false;
  }
  s.p += used;
  return true;
}

// Counts what the rest of the text needs, writing nothing (counting = false:
// only reads it, for its errors).
void CountUtf16Rest(Utf16ToUtf8& s, bool counting) {
  uint32_t cp = 0;
  while (NextCodePoint(s, &cp)) {
    const int len = SequenceLength(cp);
    if (counting) s.count += len;
  }
}

// Whole words of four ASCII units are narrowed at once (with an explicit
// length only: a terminated text is never read past its zero unit), other
// units below the surrogates are written in place, pairs go through
// NextCodePoint. Unchecked: the destination has room for three bytes per
// unit left, which is the most the text can need.
template <bool kChecked, bool kTerminated>
void Utf16ToUtf8Loop(Utf16ToUtf8& s, uint8_t* dst, int32_t capacity) {
  const KVZP_WCHAR* p = s.p;
  const KVZP_WCHAR* const end = s.end;
  int32_t count = s.count;
  const KVZP_WCHAR* wordsFrom = p;  // after a word that was not ASCII, its units go one by one
  for (;;) {
    if (!kTerminated) {
      if (p >= wordsFrom && end - p >= 4 && (!kChecked || capacity - count >= 4)) {
        const uint64_t w = Load64(p);
        if (AsciiWord16(w)) {
          uint8_t* out = dst + count;
          out[0] = static_cast<uint8_t>(w);
          out[1] = static_cast<uint8_t>(w >> 16);
          out[2] = static_cast<uint8_t>(w >> 32);
          out[3] = static_cast<uint8_t>(w >> 48);
          p += 4;
          count += 4;
          continue;
        }
        wordsFrom = p + 4;
      }
      if (p >= end) break;
    }
    const uint32_t u = p[0];
    if (u - 1u < 0x7Fu) {
      if (kChecked && capacity - count < 1) break;
      dst[count++] = static_cast<uint8_t>(u);
      ++p;
    } else if (u - 0x80u < 0x780u) {
      if (kChecked && capacity - count < 2) break;
      dst[count] = static_cast<uint8_t>(0xC0u | (u >> 6));
      dst[count + 1] = static_cast<uint8_t>(0x80u | (u & 0x3Fu));
      count += 2;
      ++p;
    } else if (u >= 0x800u && (u < 0xD800u || u > 0xDFFFu)) {
      if (kChecked && capacity - count < 3) break;
      dst[count] = static_cast<uint8_t>(0xE0u | (u >> 12));
      dst[count + 1] = static_cast<uint8_t>(0x80u | ((u >> 6) & 0x3Fu));
      dst[count + 2] = static_cast<uint8_t>(0x80u | (u & 0x3Fu));
      count += 3;
      ++p;
    } else {
      // The terminator, or a surrogate.
      s.p = p;
      s.count = count;
      uint32_t cp = 0;
      if (!NextCodePoint(s, &cp)) {
        s.written = count;
        return;
      }
      if (kChecked && capacity - count < 4) {
        s.p = p;
        break;
      }
      PutUtf8(dst + count, cp, 4);
      count += 4;
      p = s.p;
    }
  }
  s.p = p;
  s.count = count;
  s.written = count;
  if (!kTerminated && p >= end) return;
  // The character at p does not fit: a 1609, and the count goes on to what
  // the whole text needs.
  s.status = kTruncated;
  CountUtf16Rest(s, true);
}

void Utf16ToUtf8Write(Utf16ToUtf8& s, uint8_t* dst, int32_t capacity) {
  if (s.end == nullptr) {
    Utf16ToUtf8Loop<true, true>(s, dst, capacity);
  } else if (static_cast<int64_t>(capacity) - s.count >= 3 * static_cast<int64_t>(s.end - s.p)) {
    Utf16ToUtf8Loop<false, false>(s, dst, capacity);
  } else {
    Utf16ToUtf8Loop<true, false>(s, dst, capacity);
  }
}

// The UTF-16 to UTF-8 core over a prepared state.
int RunUtf16ToUtf8(Utf16ToUtf8& s, char* destination, int32_t destinationBytes, int32_t* needed,
                   int32_t* written) {
  if (destination != nullptr)
    Utf16ToUtf8Write(s, reinterpret_cast<uint8_t*>(destination), destinationBytes);
  else
    CountUtf16Rest(s, false);  // nothing is counted without a destination
  if (needed != nullptr) *needed = s.count;
  if (written != nullptr) *written = s.written;
  return s.status;
}

}  // namespace

extern "C" {

KVZP_EXPORT int ConvertTo8(char** outputPosition, int32_t room, uint32_t codePoint, int* status,
                           int* count) {
  if (outputPosition == nullptr || *outputPosition == nullptr) return 1;
  int len = SequenceLength(codePoint);
  if (len == 0) {
    if (status != nullptr) *status = kBadChar;
    return 0;
  }
  if (count != nullptr) *count += len;
  if (room < len) {
    if (status != nullptr) *status = kTruncated;
    return 0;
  }
  PutUtf8(reinterpret_cast<uint8_t*>(*outputPosition), codePoint, len);
  *outputPosition += len;
  return 1;
}

KVZP_EXPORT int ConvertFrom8(uint32_t* codePoint, const char** readPosition, int32_t bytesAvailable,
                             int* status, int* bytesUsed) {
  uint32_t cpDummy = 0;
  int usedDummy = 0;
  int statusDummy = 0;
  if (codePoint == nullptr) codePoint = &cpDummy;
  if (bytesUsed == nullptr) bytesUsed = &usedDummy;
  if (status == nullptr) status = &statusDummy;
  *codePoint = 0;
  *bytesUsed = 0;
  if (readPosition == nullptr || *readPosition == nullptr || bytesAvailable < 1) {
    // Nothing to read: the text ends before a character.
    *status = kTruncated;
    return 0;
  }
  const auto* p = reinterpret_cast<const uint8_t*>(*readPosition);
  uint8_t lead = p[0];
  *readPosition += 1;
  if (lead == 0) return 1;
  int cont = ContinuationCount(lead);
  if (cont <= 0) {
    // ASCII, or a byte that is no lead byte: its own value.
    *codePoint = lead;
    *bytesUsed = 1;
    return 1;
  }
  if (bytesAvailable - 1 < cont) {
    *status = kTruncated;
    *bytesUsed = 1 + cont;
    return 0;
  }
  static const uint8_t kLeadBits[6] = {0x7F, 0x1F, 0x0F, 0x07, 0x03, 0x01};
  uint32_t cp = lead & kLeadBits[cont];
  for (int i = 1; i <= cont; ++i) {
    uint8_t b = p[i];
    if ((b & 0xC0u) != 0x80u) {
      // Invalid sequence: report the lead byte, resume right after it.
      *codePoint = lead;
      *bytesUsed = -1;
      return 1;
    }
    cp = (cp << 6) | (b & 0x3Fu);
  }
  *readPosition += cont;
  if (cp == 0xFFFDu) cp = 0x3Fu;
  *codePoint = cp;
  *bytesUsed = 1 + cont;
  return 1;
}

KVZP_EXPORT int Convert16To8(char* destination, int32_t destinationSize, const KVZP_WCHAR* source,
                             int32_t sourceLength, int32_t* outputLength) {
  return DcnvUtf16ToUtf8(destination, destinationSize, source, sourceLength, outputLength, nullptr);
}

KVZP_EXPORT int Convert32To8(char* destination, int32_t destinationSize, const uint32_t* source,
                             int32_t sourceLength, int32_t* outputLength) {
  int status = kOk;
  int count = 0;
  auto* out = reinterpret_cast<uint8_t*>(destination);
  if (source == nullptr) sourceLength = 0;
  for (int32_t i = 0; i < sourceLength; ++i) {
    uint32_t cp = source[i];
    if (cp == 0) break;
    const int len = SequenceLength(cp);
    if (len == 0) {
      status = kBadChar;  // skipped; the text goes on
      continue;
    }
    if (out == nullptr) continue;  // nothing is counted without a destination
    if (destinationSize - count < len) {
      status = kTruncated;
    } else {
      PutUtf8(out, cp, len);
      out += len;
    }
    count += len;
  }
  if (outputLength != nullptr) *outputLength = count;
  return status;
}

KVZP_EXPORT int Convert8To16(KVZP_WCHAR* destination, int32_t destinationSize, const char* source,
                             int32_t sourceLength, int32_t* outputLength) {
  return DcnvUtf8ToUtf16(destination, destinationSize, source, sourceLength, outputLength, nullptr);
}
KVZP_EXPORT int Convert8To32(uint32_t* destination, int32_t destinationSize, const char* source,
                             int32_t sourceLength, int32_t* outputLength) {
  int status = kOk;
  int32_t count = 0;
  if (source == nullptr || sourceLength < 0) sourceLength = 0;
  const auto* p = reinterpret_cast<const uint8_t*>(source);
  const uint8_t* end = p + sourceLength;
  while (p < end) {
    uint32_t cp = 0;
    const Read r = GetUtf8(p, end, &cp);
    if (r != Read::kChar) {
      if (r == Read::kCut) status = kTruncated;
      break;
    }
    if (destination != nullptr && destinationSize - count < 1) {
      status = kTruncated;
    } else if (destination != nullptr) {
      destination[count] = cp;
    }
    ++count;
  }
  if (outputLength != nullptr) *outputLength = count;
  return status;
}

KVZP_EXPORT int Convert16To32(const KVZP_WCHAR* source, int32_t sourceLength, uint32_t* destination,
                              int32_t destinationSize, int32_t* outputLength) {
  int status = kOk;
  int32_t count = 0;
  if (source == nullptr) sourceLength = 0;
  for (int32_t i = 0; i < sourceLength;) {
    if (source[i] == 0) break;
    uint32_t cp = 0;
    int32_t used = 0;
    status = NextUtf16(source + i, sourceLength - i, &cp, &used);
    if (status != kOk) break;
    if (destination != nullptr) {
      if (count >= destinationSize) {
        status = kTruncated;
        break;
      }
      destination[count] = cp;
    }
    ++count;
    i += used;
  }
  if (destination != nullptr && count < destinationSize) destination[count] = 0;
  if (outputLength != nullptr) *outputLength = count;
  return status;
}

KVZP_EXPORT int Convert32To16(const uint32_t* source, int32_t sourceLength, KVZP_WCHAR* destination,
                              int32_t destinationSize, int32_t* outputLength) {
  int status = kOk;
  int32_t count = 0;
  if (source == nullptr) sourceLength = 0;
  for (int32_t i = 0; i < sourceLength; ++i) {
    uint32_t cp = source[i];
    if (cp == 0) break;
    if ((cp >= 0xD800u && cp <= 0xDFFFu) || cp > 0x10FFFFu) {
      status = kBadChar;
      break;
    }
    if (cp <= 0xFFFFu) {
      if (destination != nullptr) {
        if (destinationSize - count < 1) {
          status = kTruncated;
          break;
        }
        destination[count] = static_cast<KVZP_WCHAR>(cp);
      }
      count += 1;
    } else {
      if (destination != nullptr) {
        if (destinationSize - count < 2) {
          status = kTruncated;
          break;
        }
        destination[count] = static_cast<KVZP_WCHAR>(((cp - 0x10000u) >> 10) + 0xD800u);
        destination[count + 1] = static_cast<KVZP_WCHAR>(((cp - 0x10000u) & 0x3FFu) + 0xDC00u);
      }
      count += 2;
    }
  }
  if (destination != nullptr && count < destinationSize) destination[count] = 0;
  if (outputLength != nullptr) *outputLength = count;
  return status;
}

}  // extern "C"

int DcnvUtf16ToUtf8(char* destination, int32_t destinationBytes, const KVZP_WCHAR* source,
                    int32_t sourceUnits, int32_t* needed, int32_t* written) {
  if (source == nullptr || sourceUnits < 0) sourceUnits = 0;
  static const KVZP_WCHAR kNone[1] = {0};
  Utf16ToUtf8 s{source != nullptr ? source : kNone, nullptr, 0, 0, kOk};
  s.end = s.p + sourceUnits;
  return RunUtf16ToUtf8(s, destination, destinationBytes, needed, written);
}

int DcnvUtf16SzToUtf8(char* destination, int32_t destinationBytes, const KVZP_WCHAR* source, int32_t* needed,
                      int32_t* written, int32_t* sourceUnits) {
  Utf16ToUtf8 s{source, nullptr, 0, 0, kOk};
  const int rc = RunUtf16ToUtf8(s, destination, destinationBytes, needed, written);
  // A stop at a broken pair leaves the rest of the text to measure.
  const KVZP_WCHAR* p = s.p;
  while (*p != 0) ++p;
  if (sourceUnits != nullptr) *sourceUnits = static_cast<int32_t>(p - source);
  return rc;
}

int DcnvUtf8ToUtf16(KVZP_WCHAR* destination, int32_t destinationUnits, const char* source,
                    int32_t sourceBytes, int32_t* needed, int32_t* written) {
  if (source == nullptr || sourceBytes < 0) sourceBytes = 0;
  const auto* p = reinterpret_cast<const uint8_t*>(source);
  Utf8ToUtf16 s{p, p + sourceBytes, 0, 0, kOk};
  if (destination != nullptr)
    Utf8ToUtf16Write(s, destination, destinationUnits);
  else
    CountUtf8Rest(s);
  if (needed != nullptr) *needed = s.count;
  if (written != nullptr) *written = destination != nullptr ? s.stored : 0;
  return s.status;
}
