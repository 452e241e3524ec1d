// Packed decimal (DECIMAL_PKD) and Oracle NUMBER in its VARNUM form, to and
// from decimal digit text.
#include <cstdint>
#include <cstring>

#include "dcnv_number_internal.h"
#include "kvzp_dcnv_number.h"

using namespace dcnv_num;

namespace {

// A field given with length 0 is measured up to its sign, within this many bytes.
constexpr int32_t kMaxPackedSearch = 44;
// Units of the single-byte packed intermediates (40 characters and a terminator).
constexpr int32_t kPackedIntermediate = 41;
// Units of the single-byte VARNUM formatter's intermediate.
constexpr int32_t kVarnumIntermediate = 50;
// Longest VARNUM text: a full stop and 168 decimal places (exponent -65 and
// 20 base-100 digits), or 40 digits and 124 zeros.
constexpr int32_t kMaxVarnumText = 200;
// Most decimal digits a VARNUM text may hold (144 base-100 digits).
constexpr int32_t kMaxVarnumTextDigits = 288;
constexpr int32_t kVarnumMaxDigits = 20;
constexpr unsigned char kVarnumZeroExponent = 128;
constexpr unsigned char kVarnumNegativeEnd = 102;

bool IsNegativeSign(unsigned nibble) { return nibble == 0xD || nibble == 0xB; }

// Writes units into a 16-bit destination up to its capacity while counting
// them all; Finish applies the formatters' terminator rule.
class WideOut {
 public:
  WideOut(void* destination, int32_t destinationSize)
      : destination_(destination), capacity_(destinationSize > 0 ? destinationSize / 2 : 0) {}
  void Put(KVZP_WCHAR u) {
    if (count_ < capacity_) PutUnit(destination_, count_, u);
    ++count_;
  }
  int32_t Count() const { return count_; }
  int Finish() {
    if (count_ < capacity_) {
      PutUnit(destination_, count_, 0);
      return kOk;
    }
    if (count_ == capacity_ && count_ > 0) PutUnit(destination_, count_ - 1, 0);
    return kTruncated;
  }

 private:
  void* destination_;
  int32_t capacity_;
  int32_t count_ = 0;
};

// ---- Packed decimal ----

int FormatPacked(const void* source, int32_t* sourceLength, void* destination, int32_t destinationSize,
                 int32_t* outputLength, int32_t* count) {
  *count = 0;
  if (source == nullptr || sourceLength == nullptr || destination == nullptr || outputLength == nullptr) {
    return kFailed;
  }
  const unsigned char* field = static_cast<const unsigned char*>(source);
  int32_t n = *sourceLength;
  bool measured = false;
  if (n < 0) return kFailed;
  if (n == 0) {
    for (int32_t i = 0; i < kMaxPackedSearch; ++i) {
      if ((field[i] & 0x0F) > 9) {
        n = i + 1;
        break;
      }
    }
    if (n == 0) return kFailed;  // no sign: not a packed field
    measured = true;
  }
  *outputLength = 0;
  bool negative = IsNegativeSign(field[n - 1] & 0x0Fu);

  // First pass: the digits to write (leading zeros skipped, up to the first
  // half-byte above 9).
  int32_t halves = 2 * n - 1;
  int32_t first = -1;
  int32_t last = halves;
  for (int32_t k = 0; k < halves; ++k) {
    unsigned half = (k % 2 == 0) ? (field[k / 2] >> 4) : (field[k / 2] & 0x0Fu);
    if (half > 9) {
      last = k;
      break;
    }
    if (first < 0 && half != 0) first = k;
  }
  if (first < 0) return kZeroValue;  // no digit: nothing else happens

  WideOut out(destination, destinationSize);
  if (negative) out.Put(u'-');
  for (int32_t k = first; k < last; ++k) {
    unsigned half = (k % 2 == 0) ? (field[k / 2] >> 4) : (field[k / 2] & 0x0Fu);
    out.Put(static_cast<KVZP_WCHAR>(u'0' + half));
  }
  int rc = out.Finish();
  *count = out.Count();
  *outputLength = out.Count();
  if (measured) *sourceLength = n;
  return rc;
}

// Packs 16-bit text: an optional minus sign, then digits only.
int PackText(const void* source, int32_t* sourceLength, void* destination, int32_t destinationSize,
             int32_t* outputLength) {
  if (source == nullptr || destination == nullptr || outputLength == nullptr) return kFailed;
  int32_t start = GetUnit(source, 0) == u'-' ? 1 : 0;
  int32_t end = start;
  bool nonZero = false;
  for (;; ++end) {
    KVZP_WCHAR c = GetUnit(source, end);
    if (c == 0) break;
    if (c < u'0' || c > u'9') return kNotANumber;
    if (c != u'0') nonZero = true;
    if (end - start >= 2 * INT16_MAX) return kTruncated;  // far beyond any field
  }
  int32_t digits = end - start;
  int32_t n = (digits + 2) / 2;
  if (destinationSize < n) {
    *outputLength = n;
    return kTruncated;
  }
  unsigned char* field = static_cast<unsigned char*>(destination);
  std::memset(field, 0, static_cast<size_t>(n));
  field[n - 1] = (start == 1 && nonZero) ? 0x0D : 0x0C;
  // Digit j goes to half-byte position 2n - 1 - digits + j (the sign is at 2n - 1).
  for (int32_t j = 0; j < digits; ++j) {
    unsigned digit = static_cast<unsigned>(GetUnit(source, start + j) - u'0');
    int32_t position = 2 * n - 1 - digits + j;
    if (position % 2 == 0) {
      field[position / 2] = static_cast<unsigned char>(field[position / 2] | (digit << 4));
    } else {
      field[position / 2] = static_cast<unsigned char>(field[position / 2] | digit);
    }
  }
  *outputLength = n;
  if (sourceLength != nullptr && *sourceLength == 0) *sourceLength = 2 * end;
  return kOk;
}

// ---- VARNUM ----

int FormatVarnum(const void* source, int32_t* sourceLength, void* destination, int32_t destinationSize,
                 int32_t* outputLength, int32_t* count) {
  *count = 0;
  if (source == nullptr || destination == nullptr || outputLength == nullptr) return kFailed;
  const unsigned char* v = static_cast<const unsigned char*>(source);
  *outputLength = 0;
  int32_t length = v[0];
  if (length == 0 || length > 21) return kFailed;  // not a VARNUM
  if (length == 1 && v[1] == kVarnumZeroExponent) {
    WideOut out(destination, destinationSize);
    out.Put(u'0');
    int rc = out.Finish();
    *count = out.Count();
    *outputLength = out.Count();
    return rc;
  }
  if (sourceLength != nullptr) *sourceLength = length + 1;
  if ((v[1] & 0x80) == 0) return kFailed;  // negative number
  if (length == 1) return kFailed;         // no mantissa
  for (int32_t i = 2; i <= length; ++i) {
    if (v[i] < 1 || v[i] > 100) return kFailed;
  }
  int32_t e = static_cast<int32_t>(v[1]) - 193;

  KVZP_WCHAR digits[2 * kVarnumMaxDigits];
  int32_t nd = 0;
  unsigned d0 = v[2] - 1u;
  if (d0 >= 10) digits[nd++] = static_cast<KVZP_WCHAR>(u'0' + d0 / 10);
  digits[nd++] = static_cast<KVZP_WCHAR>(u'0' + d0 % 10);
  for (int32_t i = 3; i <= length; ++i) {
    unsigned d = v[i] - 1u;
    digits[nd++] = static_cast<KVZP_WCHAR>(u'0' + d / 10);
    digits[nd++] = static_cast<KVZP_WCHAR>(u'0' + d % 10);
  }
  int32_t f = 2 * (length - 2) - 2 * e;  // decimal places

  KVZP_WCHAR text[kMaxVarnumText];
  int32_t n = 0;
  if (f <= 0) {
    for (int32_t i = 0; i < nd; ++i) text[n++] = digits[i];
    for (int32_t i = 0; i < -f; ++i) text[n++] = u'0';
  } else if (f < nd) {
    for (int32_t i = 0; i < nd - f; ++i) text[n++] = digits[i];
    text[n++] = u'.';
    for (int32_t i = nd - f; i < nd; ++i) text[n++] = digits[i];
  } else {
    // Below 0.1: the decimal point lies left of the digits.
    text[n++] = u'.';
    for (int32_t i = 0; i < f - nd; ++i) text[n++] = u'0';
    for (int32_t i = 0; i < nd; ++i) text[n++] = digits[i];
  }
  int rc = PlaceWideText(text, n, destination, destinationSize);
  *count = n;
  *outputLength = n;
  return rc;
}

// The encoder behind ConvertBCDToOraVarNum. digits needs room for count + 1
// entries. Writes at most 22 bytes. 0, or -1 for a value beyond the form.
int EncodeVarnum(unsigned char* destination, unsigned char* digits, int32_t count, int32_t scale, char sign) {
  auto zero = [destination]() {
    destination[0] = 1;
    destination[1] = kVarnumZeroExponent;
    return kOk;
  };
  if (count <= 0) return zero();

  // 1. An odd scale: cut the decimal digits into pairs one place further right.
  if (scale % 2 != 0) {
    if (digits[0] >= 10) {
      digits[count] = static_cast<unsigned char>((digits[count - 1] % 10) * 10);
      for (int32_t i = count - 1; i >= 1; --i) {
        digits[i] = static_cast<unsigned char>((digits[i - 1] % 10) * 10 + digits[i] / 10);
      }
      digits[0] = static_cast<unsigned char>(digits[0] / 10);
      ++count;
    } else {
      for (int32_t i = 0; i < count - 1; ++i) {
        digits[i] = static_cast<unsigned char>((digits[i] % 10) * 10 + digits[i + 1] / 10);
      }
      digits[count - 1] = static_cast<unsigned char>((digits[count - 1] % 10) * 10);
    }
    ++scale;
  }
  // 2. Trailing zero digits.
  while (count > 0 && digits[count - 1] == 0) {
    --count;
    scale -= 2;
  }
  // 3. Leading zero digits.
  int32_t first = 0;
  while (first < count && digits[first] == 0) ++first;
  int32_t nd = count - first;
  // 4. Nothing left.
  if (nd <= 0) return zero();
  // 5. At most 20 digits; the rest is cut.
  if (nd > kVarnumMaxDigits) {
    scale -= 2 * (nd - kVarnumMaxDigits);
    nd = kVarnumMaxDigits;
    // The cut may leave zero digits at the end; the form never stores them.
    while (digits[first + nd - 1] == 0) {
      --nd;
      scale -= 2;
    }
  }
  // 7. Exponent of the first digit.
  int32_t e = (nd - 1) - scale / 2;
  bool positive = sign == '+';
  unsigned char exponentByte;
  if (positive) {
    if (e + 65 < 0) return zero();     // too small for the form
    if (e + 65 > 127) return kFailed;  // 10^126 or more
    exponentByte = static_cast<unsigned char>((e + 65) | 0x80);
  } else {
    if (62 - e > 127) return zero();
    if (62 - e < 0) return kFailed;
    exponentByte = static_cast<unsigned char>(62 - e);
  }
  // 6, 8, 9. Encode.
  destination[1] = exponentByte;
  for (int32_t i = 0; i < nd; ++i) {
    unsigned d = digits[first + i];
    destination[2 + i] = static_cast<unsigned char>(positive ? d + 1 : 101 - d);
  }
  int32_t length = nd + 1;
  if (!positive && nd < kVarnumMaxDigits) {
    destination[2 + nd] = kVarnumNegativeEnd;
    ++length;
  }
  destination[0] = static_cast<unsigned char>(length);
  return kOk;
}

// Text to positive VARNUM; unitAt reads the text's units (16-bit or bytes).
template <typename UnitAt>
int ParseVarnum(const void* source, UnitAt unitAt, int32_t* sourceLength, void* destination,
                int32_t destinationSize, int32_t* outputLength) {
  if (destination == nullptr || outputLength == nullptr) return kFailed;
  unsigned char varnum[24] = {1, kVarnumZeroExponent};
  int32_t length = 0;
  if (source != nullptr && unitAt(0) != 0) {
    // Digits and at most one full stop; at most kMaxVarnumTextDigits digits.
    int32_t point = -1;
    int32_t nDigits = 0;
    for (;; ++length) {
      KVZP_WCHAR c = unitAt(length);
      if (c == 0) break;
      if (c == u'.' && point < 0) {
        point = length;
        continue;
      }
      if (c < u'0' || c > u'9') return kNotANumber;
      if (++nDigits > kMaxVarnumTextDigits) return kTruncated;
    }
    if (nDigits == 0) return kNotANumber;
    int32_t places = point < 0 ? 0 : length - point - 1;
    // Pairs from the left, a 0 in front of an odd number of digits.
    unsigned char pairs[kMaxVarnumTextDigits / 2 + 1];
    int32_t nPairs = 0;
    bool high = nDigits % 2 == 0;
    unsigned tens = 0;
    for (int32_t i = 0; i < length; ++i) {
      KVZP_WCHAR c = unitAt(i);
      if (c == u'.') continue;
      unsigned digit = static_cast<unsigned>(c - u'0');
      if (high) {
        tens = digit;
      } else {
        pairs[nPairs++] = static_cast<unsigned char>(tens * 10 + digit);
      }
      high = !high;
    }
    if (EncodeVarnum(varnum, pairs, nPairs, places, '+') != kOk) return kNotANumber;
  }
  if (sourceLength != nullptr) *sourceLength = length;
  int32_t size = varnum[0] + 1;
  if (destinationSize < size) {
    *outputLength = size;
    return kTruncated;
  }
  std::memcpy(destination, varnum, static_cast<size_t>(size));
  *outputLength = size;
  return kOk;
}

}  // namespace

extern "C" {

// ---- Packed decimal ----

KVZP_EXPORT int KVZPCnvDecPkdToWVarcharSz(const void* source, int32_t* sourceLength, void* destination,
                                          int32_t destinationSize, int32_t* outputLength, const CodePageDesc*) {
  int32_t n;
  return FormatPacked(source, sourceLength, destination, destinationSize, outputLength, &n);
}

KVZP_EXPORT int KVZPCnvDecPkdToWVarcharSzOut(const void* source, int32_t* sourceLength, void* destination,
                                             int32_t destinationSize, int32_t* outputLength,
                                             const CodePageDesc*) {
  int32_t n = 0;
  int rc = FormatPacked(source, sourceLength, destination, destinationSize, outputLength, &n);
  if (outputLength != nullptr) *outputLength = 2 * n;
  return rc;
}

KVZP_EXPORT int KVZPCnvDecPkdToVarcharSz(const void* source, int32_t* sourceLength, void* destination,
                                         int32_t destinationSize, int32_t* outputLength,
                                         const CodePageDesc* codePageDesc) {
  if (destination == nullptr || outputLength == nullptr) return kFailed;
  KVZP_WCHAR text[kPackedIntermediate] = {};
  int32_t units = 0;
  int32_t n = 0;
  int rc = FormatPacked(source, sourceLength, text, static_cast<int32_t>(sizeof text), &units, &n);
  if (rc != kOk) return rc;
  int32_t bytes = 0;
  rc = WideDigitsToSingle(text, n, destination, destinationSize, &bytes, codePageDesc);
  *outputLength = bytes;
  return rc;
}

KVZP_EXPORT int KVZPCnvWVarcharSzToDecPkd(const void* source, int32_t* sourceLength, void* destination,
                                          int32_t destinationSize, int32_t* outputLength, const CodePageDesc*) {
  return PackText(source, sourceLength, destination, destinationSize, outputLength);
}

KVZP_EXPORT int KVZPCnvVarcharSzToDecPkd(const void* source, int32_t* sourceLength, void* destination,
                                         int32_t destinationSize, int32_t* outputLength,
                                         const CodePageDesc* codePageDesc) {
  if (source == nullptr || destination == nullptr || outputLength == nullptr) return kFailed;
  KVZP_WCHAR text[kPackedIntermediate] = {};
  int rc = SingleToWideDigits(source, sourceLength, text, kPackedIntermediate, codePageDesc);
  if (rc != kOk) {
    *outputLength = 0;
    return rc;
  }
  return PackText(text, nullptr, destination, destinationSize, outputLength);
}

// ---- VARNUM ----

KVZP_EXPORT int KVZPCnvOraVarnumToWVarcharSz_Unsigned(const void* source, int32_t* sourceLength,
                                                      void* destination, int32_t destinationSize,
                                                      int32_t* outputLength, const CodePageDesc*) {
  int32_t n;
  return FormatVarnum(source, sourceLength, destination, destinationSize, outputLength, &n);
}

KVZP_EXPORT int KVZPCnvOraVarnumToVarcharSz_Unsigned(const void* source, int32_t* sourceLength,
                                                     void* destination, int32_t destinationSize,
                                                     int32_t* outputLength, const CodePageDesc* codePageDesc) {
  if (destination == nullptr || outputLength == nullptr) return kFailed;
  KVZP_WCHAR text[kVarnumIntermediate] = {};
  int32_t units = 0;
  int32_t n = 0;
  int rc = FormatVarnum(source, sourceLength, text, static_cast<int32_t>(sizeof text), &units, &n);
  if (rc != kOk) {
    *outputLength = 0;
    return rc;
  }
  int32_t bytes = 0;
  rc = WideDigitsToSingle(text, n, destination, destinationSize, &bytes, codePageDesc);
  *outputLength = bytes;
  return rc;
}

KVZP_EXPORT int KVZPCnvWVarcharSz_UnsignedToOraVarnum(const void* source, int32_t* sourceLength,
                                                      void* destination, int32_t destinationSize,
                                                      int32_t* outputLength, const CodePageDesc*) {
  auto unitAt = [source](int32_t i) { return GetUnit(source, i); };
  return ParseVarnum(source, unitAt, sourceLength, destination, destinationSize, outputLength);
}

KVZP_EXPORT int KVZPCnvVarcharSz_UnsignedToOraVarnum(const void* source, int32_t* sourceLength,
                                                     void* destination, int32_t destinationSize,
                                                     int32_t* outputLength, const CodePageDesc*) {
  // The bytes are read as ASCII, whatever the code page.
  auto unitAt = [source](int32_t i) {
    return static_cast<KVZP_WCHAR>(static_cast<const unsigned char*>(source)[i]);
  };
  return ParseVarnum(source, unitAt, sourceLength, destination, destinationSize, outputLength);
}

KVZP_EXPORT short ConvertBCDToOraVarNum(unsigned char* destination, unsigned char* digits, short count,
                                        short scale, char sign) {
  if (destination == nullptr || (count > 0 && digits == nullptr)) return kFailed;
  for (int32_t i = 0; i < count; ++i) {
    if (digits[i] > 99) return kFailed;
  }
  return static_cast<short>(EncodeVarnum(destination, digits, count, scale, sign));
}

}  // extern "C"
