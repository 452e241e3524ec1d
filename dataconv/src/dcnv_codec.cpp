// UTF-8 (sequences of up to six bytes), UTF-16 and UTF-32 codecs.
#include <cstdint>

#include "dcnv_internal.h"
#include "kvzp_dataconv.h"

namespace {

constexpr int kOk = KVZP_DCNV_RC_OK;
constexpr int kBadChar = KVZP_DCNV_RC_BAD_CHAR;
constexpr int kTruncated = KVZP_RC_TRUNCATED;

// Bytes of the UTF-8 sequence for a code point; 0 when none can hold it.
int SequenceLength(uint32_t cp) {
  if (cp < 0x80u) return 1;
  if (cp < 0x800u) return 2;
  if (cp < 0x10000u) return 3;
  if (cp < 0x200000u) return 4;
  if (cp < 0x4000000u) return 5;
  if (cp < 0x80000000u) return 6;
  return 0;
}

// Continuation bytes announced by a lead byte; -1 for a byte that is no lead.
int ContinuationCount(uint8_t lead) {
  if (lead < 0x80u) return 0;
  if (lead < 0xC0u) return -1;  // 10xxxxxx
  if (lead < 0xE0u) return 1;
  if (lead < 0xF0u) return 2;
  if (lead < 0xF8u) return 3;
  if (lead < 0xFCu) return 4;
  if (lead < 0xFEu) return 5;
  return -1;  // 0xFE, 0xFF
}

// Reads one code point from a UTF-16 text: 0 done, 22 broken pair. *used
// receives the units taken (1 or 2).
int NextUtf16(const KVZP_WCHAR* src, int32_t remaining, uint32_t* cp, int32_t* used) {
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
  auto* out = reinterpret_cast<uint8_t*>(*outputPosition);
  if (len == 1) {
    out[0] = static_cast<uint8_t>(codePoint);
  } else {
    // Lead byte: len high bits set, then a zero bit, then the top bits.
    static const uint8_t kLeadMark[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    for (int i = len - 1; i > 0; --i) {
      out[i] = static_cast<uint8_t>(0x80u | (codePoint & 0x3Fu));
      codePoint >>= 6;
    }
    out[0] = static_cast<uint8_t>(kLeadMark[len] | codePoint);
  }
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
    if (*codePoint == 0xFFFDu) *codePoint = 0x3Fu;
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
  char* pos = destination;
  if (source == nullptr) sourceLength = 0;
  for (int32_t i = 0; i < sourceLength; ++i) {
    uint32_t cp = source[i];
    if (cp == 0) break;
    if (cp >= 0x80000000u) {
      status = kBadChar;  // skipped; the text goes on
      continue;
    }
    ConvertTo8(&pos, destinationSize - count, cp, &status, &count);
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
  int32_t usedTotal = 0;
  if (source == nullptr) sourceLength = 0;
  while (sourceLength - usedTotal > 0) {
    const char* pos = source + usedTotal;
    uint32_t cp = 0;
    int used = 0;
    if (ConvertFrom8(&cp, &pos, sourceLength - usedTotal, &status, &used) == 0) break;
    if (used == -1 || cp == 0) break;
    usedTotal += used;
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
  int status = kOk;
  int count = 0;
  char* pos = destination;
  if (source == nullptr) sourceUnits = 0;
  for (int32_t i = 0; i < sourceUnits;) {
    if (source[i] == 0) break;
    if (source[i] < 0x80u) {
      // ASCII: one unit, one byte.
      if (destinationBytes - count >= 1 && destination != nullptr) {
        *pos++ = static_cast<char>(source[i]);
      } else if (destination != nullptr) {
        status = kTruncated;
      }
      if (destination != nullptr) ++count;
      ++i;
      continue;
    }
    uint32_t cp = 0;
    int32_t used = 0;
    int rc = NextUtf16(source + i, sourceUnits - i, &cp, &used);
    if (rc != kOk) {
      status = rc;
      break;
    }
    // A 1609 does not stop the loop: the count goes on to what the whole
    // text needs, nothing more is written.
    ConvertTo8(&pos, destinationBytes - count, cp, &status, &count);
    i += used;
  }
  if (needed != nullptr) *needed = count;
  if (written != nullptr) *written = destination != nullptr ? static_cast<int32_t>(pos - destination) : 0;
  return status;
}

int DcnvUtf8ToUtf16(KVZP_WCHAR* destination, int32_t destinationUnits, const char* source,
                    int32_t sourceBytes, int32_t* needed, int32_t* written) {
  int status = kOk;
  int32_t count = 0;
  int32_t stored = 0;
  int32_t usedTotal = 0;
  if (source == nullptr) sourceBytes = 0;
  while (sourceBytes - usedTotal > 0) {
    const char* pos = source + usedTotal;
    uint8_t first = static_cast<uint8_t>(*pos);
    if (first != 0 && first < 0x80u) {
      // ASCII: one byte, one unit.
      if (destination != nullptr) {
        if (destinationUnits - count < 1) {
          status = kTruncated;
        } else {
          destination[count] = first;
          stored = count + 1;
        }
      }
      ++count;
      ++usedTotal;
      continue;
    }
    uint32_t cp = 0;
    int used = 0;
    if (ConvertFrom8(&cp, &pos, sourceBytes - usedTotal, &status, &used) == 0) break;  // cut sequence
    if (used == -1 || cp == 0) break;  // invalid sequence or terminator: the text ends here
    usedTotal += used;
    KVZP_WCHAR units[2];
    int n = 1;
    if (cp <= 0xFFFFu) {
      units[0] = static_cast<KVZP_WCHAR>(cp);
    } else if (cp <= 0x10FFFFu) {
      units[0] = static_cast<KVZP_WCHAR>(((cp - 0x10000u) >> 10) + 0xD800u);
      units[1] = static_cast<KVZP_WCHAR>(((cp - 0x10000u) & 0x3FFu) + 0xDC00u);
      n = 2;
    } else {
      status = kBadChar;
      break;
    }
    if (destination != nullptr) {
      if (destinationUnits - count < n) {
        status = kTruncated;  // only counted from here on
      } else {
        for (int k = 0; k < n; ++k) destination[count + k] = units[k];
        stored = count + n;
      }
    }
    count += n;
  }
  if (needed != nullptr) *needed = count;
  if (written != nullptr) *written = stored;
  return status;
}
