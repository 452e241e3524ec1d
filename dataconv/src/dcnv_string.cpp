// Conversions between the six text forms (Char, Varchar, VarcharSz and
// their UTF-16 W forms) under the fit rules of each member.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "dcnv_internal.h"
#include "kvzp_dataconv.h"

namespace {

// Short local names for the return codes the exported functions hand back; kTruncated comes from
// the shared KVZP_RC_ set, the others from the KVZP_DCNV_RC_ set.
constexpr int kOk = KVZP_DCNV_RC_OK;
constexpr int kFailed = KVZP_DCNV_RC_FAILED;
constexpr int kEmpty = KVZP_DCNV_RC_EMPTY_SOURCE;
constexpr int kTruncated = KVZP_RC_TRUNCATED;
constexpr int kNoMemory = KVZP_DCNV_RC_NO_MEMORY;

// Varchar forms start with a two-byte length prefix and the text follows at this offset; the
// prefix counts bytes in both forms, so W readers halve it to get units and W writers store units
// * 2.
constexpr int32_t kPrefixBytes = 2;
// Destination capacities for Varchar outputs are clamped to this value (to half of it, in units,
// for WVarchar) so that the value written into the prefix stays within 16 signed bits.
constexpr int32_t kMaxPrefix = 32767;  // a length prefix is a signed 16-bit value

// If any of the three pointers is null, the caller returns kFailed before reading or writing
// anything; each exported function checks sourceLength for itself, and only where it needs it.
bool MissingArgument(const void* source, const void* destination, const int32_t* outputLength) {
  return source == nullptr || destination == nullptr || outputLength == nullptr;
}

// A negative destinationSize counts as no room at all, so the sizes later passed to memcpy can
// never be negative.
int32_t NonNegative(int32_t size) { return size < 0 ? 0 : size; }

// Reports the consumed source length only when the caller passed a non-null pointer holding zero;
// a nonzero *sourceLength is left as given. E.g. *sourceLength 0 and a 5-byte Varchar gives 7.
void StoreSourceLength(int32_t* sourceLength, int32_t value) {
  if (sourceLength != nullptr && *sourceLength == 0) *sourceLength = value;
}

// memcpy reads the prefix without assuming the source is 2-byte aligned. The value is
// sign-extended, so a prefix with its high bit set comes out negative, and callers then return
// kEmpty.
int32_t ReadPrefix(const void* text) {
  int16_t prefix;
  std::memcpy(&prefix, text, sizeof prefix);
  return prefix;
}

void WritePrefix(void* text, int32_t value) {
  // The value is narrowed to 16 bits, so anything above 32767 would wrap; callers clamp their
  // capacities to kMaxPrefix before writing.
  int16_t prefix = static_cast<int16_t>(value);
  std::memcpy(text, &prefix, sizeof prefix);
}

// Length up to the first zero byte, so an Sz source must be terminated.
int32_t ByteLength(const void* text) { return static_cast<int32_t>(std::strlen(static_cast<const char*>(text))); }
// Length in UTF-16 code units up to the terminator, counted by the shared helper.
int32_t UnitLength(const void* text) { return DcnvWideLength(static_cast<const KVZP_WCHAR*>(text)); }

// Byte-offset views of the opaque buffers. Units also takes its offset in bytes, so the 2-byte
// prefix is skipped the same way for W forms.
const char* Bytes(const void* p, int32_t offset = 0) { return static_cast<const char*>(p) + offset; }
char* Bytes(void* p, int32_t offset = 0) { return static_cast<char*>(p) + offset; }
const KVZP_WCHAR* Units(const void* p, int32_t byteOffset = 0) {
  return reinterpret_cast<const KVZP_WCHAR*>(static_cast<const char*>(p) + byteOffset);
}
KVZP_WCHAR* Units(void* p, int32_t byteOffset = 0) {
  return reinterpret_cast<KVZP_WCHAR*>(static_cast<char*>(p) + byteOffset);
}

// Terminated copy; a source as long as the capacity or longer is cut
// without terminator.
int CopyTerminated(const char* src, int32_t m, char* dst, int32_t capacity, int32_t* copied) {
  // The source fits only when m < capacity, which leaves a byte for '\0'. E.g. m 5, capacity 6
  // gives 5 bytes plus '\0' and kOk; capacity 5 gives 5 bytes, no terminator, and kTruncated.
  if (m < capacity) {
    std::memcpy(dst, src, static_cast<size_t>(m));
    dst[m] = '\0';
    *copied = m;
    return kOk;
  }
  // On a cut, *copied is the capacity; a capacity of 0 copies nothing and still returns
  // kTruncated.
  std::memcpy(dst, src, static_cast<size_t>(capacity));
  *copied = capacity;
  return kTruncated;
}

// Terminated copy of UTF-16 units; a source of exactly the capacity loses
// its last unit to the terminator. With stopAtZero a zero unit ends the copy and the
// rest of the copied span is zero-filled.
int CopyUnitsTerminated(const KVZP_WCHAR* src, int32_t m, KVZP_WCHAR* dst, int32_t capacity, bool stopAtZero) {
  // n is the number of units moved into dst, never more than capacity.
  int32_t n = m < capacity ? m : capacity;
  // For fixed WChar fields a zero unit inside the span ends the text, and every unit after it
  // within n is zeroed.
  if (stopAtZero) {
    int32_t i = 0;
    for (; i < n && src[i] != 0; ++i) dst[i] = src[i];
    for (; i < n; ++i) dst[i] = 0;
  } else {
    // memmove also copies correctly when src and dst overlap; n counts units, so the byte count is
    // n * 2.
    std::memmove(dst, src, static_cast<size_t>(n) * 2);
  }
  // A longer source is cut at capacity units and gets no terminator.
  if (m > capacity) return kTruncated;
  // A source of exactly the capacity keeps capacity - 1 units. E.g. m 4, capacity 4: units 0 to 2
  // are kept, unit 3 becomes the terminator, and the result is kTruncated.
  if (m == capacity) {
    dst[capacity - 1] = 0;
    return kTruncated;
  }
  dst[m] = 0;
  return kOk;
}

// Single-byte text to a terminated UTF-16 destination.
DCNV_INLINE int ToWideSz(const char* src, int32_t m, void* destination, int32_t destinationSize, int32_t* outputLength,
                         const CodePageDesc* desc) {
  // The capacity is counted in UTF-16 units, and an odd trailing byte goes unused. E.g.
  // destinationSize 9 gives 4 units.
  int32_t capacity = NonNegative(destinationSize) / 2;
  KVZP_WCHAR* dst = Units(destination);
  if (capacity == 0) {
    // No room even for the terminator.
    *outputLength = 0;
    return kTruncated;
  }
  int32_t n = 0;
  // Converts m bytes of src under desc into at most capacity units, with n set to the units
  // produced. *outputLength is set before a nonzero rc is passed back unchanged.
  int rc = DcnvMultibyteToWide(desc, src, m, dst, capacity, &n, nullptr);
  *outputLength = n;
  if (rc != kOk) return rc;
  // When n reaches the capacity there is no room for a terminator, so the last unit gives way to
  // it; *outputLength still reports n.
  if (n >= capacity) {
    dst[capacity - 1] = 0;
    return kTruncated;
  }
  dst[n] = 0;
  return kOk;
}

// Terminated UTF-16 text to a single-byte destination, terminated when room
// is left. *units receives the source's length in code units.
DCNV_INLINE int ToMultibyteSz(const KVZP_WCHAR* src, void* destination, int32_t destinationSize, int32_t* outputLength,
                              const CodePageDesc* desc, int32_t* units) {
  // The capacity is in bytes, and unlike ToWideSz no byte is held back for the terminator.
  int32_t capacity = NonNegative(destinationSize);
  char* dst = Bytes(destination);
  int32_t n = 0;
  *units = 0;
  // An empty source skips the converter. It gives n 0, *units 0 and kOk, plus an empty string when
  // capacity > 0.
  int rc = src[0] != 0 ? DcnvWideSzToMultibyte(desc, src, dst, capacity, &n, nullptr, units) : kOk;
  *outputLength = n;
  if (rc != kOk) return rc;
  // The terminator is written only when a spare byte is left; a text that fills the destination
  // exactly comes back unterminated but still with kOk.
  if (n < capacity) dst[n] = '\0';
  return kOk;
}

// A terminated UTF-16 copy of units in a temporary, then converted as
// KVZPCnvWVarcharSzToVarcharSz does.
int ViaTemporary(const KVZP_WCHAR* units, int32_t m, bool stopAtZero, void* destination, int32_t destinationSize,
                 int32_t* outputLength, const CodePageDesc* desc) {
  // calloc zero-fills the buffer, and its m + 1 units always exceed m, so the copy below fits
  // together with its terminator.
  auto* temp = static_cast<KVZP_WCHAR*>(std::calloc(static_cast<size_t>(m) + 1, sizeof(KVZP_WCHAR)));
  if (temp == nullptr) return kNoMemory;
  // With stopAtZero, a zero unit inside the m units cuts the text there, so the conversion sees
  // only the part before it.
  int rc = CopyUnitsTerminated(units, m, temp, m + 1, stopAtZero);
  if (rc != kOk) {
    *outputLength = 0;
    std::free(temp);
    return rc;
  }
  int32_t measured = 0;
  // The length the conversion measures is not needed here, because callers derive the source
  // length from m instead.
  rc = ToMultibyteSz(temp, destination, destinationSize, outputLength, desc, &measured);
  // The temporary is freed on both paths out once the allocation has succeeded.
  std::free(temp);
  return rc;
}

}  // namespace

extern "C" {

KVZP_EXPORT int KVZPCnvCharToVarcharSz(const void* source, int32_t* sourceLength, void* destination,
                                       int32_t destinationSize, int32_t* outputLength,
                                       const CodePageDesc* codePageDesc) {
  // A Char source is *sourceLength raw bytes, so a missing or non-positive length returns kEmpty.
  // The bytes are copied as they are, and *sourceLength is not updated.
  if (MissingArgument(source, destination, outputLength)) return kFailed;
  if (sourceLength == nullptr || *sourceLength <= 0) return kEmpty;
  return CopyTerminated(Bytes(source), *sourceLength, Bytes(destination), NonNegative(destinationSize), outputLength);
}

KVZP_EXPORT int KVZPCnvCharToWVarcharSz(const void* source, int32_t* sourceLength, void* destination,
                                        int32_t destinationSize, int32_t* outputLength,
                                        const CodePageDesc* codePageDesc) {
  if (MissingArgument(source, destination, outputLength)) return kFailed;
  if (sourceLength == nullptr || *sourceLength <= 0) return kEmpty;
  // The Char bytes are converted under codePageDesc into a terminated UTF-16 destination, and
  // *outputLength counts units.
  return ToWideSz(Bytes(source), *sourceLength, destination, destinationSize, outputLength, codePageDesc);
}

KVZP_EXPORT int KVZPCnvWCharToVarcharSz(const void* source, int32_t* sourceLength, void* destination,
                                        int32_t destinationSize, int32_t* outputLength,
                                        const CodePageDesc* codePageDesc) {
  if (MissingArgument(source, destination, outputLength)) return kFailed;
  // A WChar length is given in bytes and halved to units, so a 1-byte length also returns kEmpty.
  if (sourceLength == nullptr || *sourceLength / 2 <= 0) return kEmpty;
  return ViaTemporary(Units(source), *sourceLength / 2, true, destination, destinationSize, outputLength, codePageDesc);
}

// Copies the units unconverted. E.g. sourceLength 10, destinationSize 8: 4 units, no terminator,
// kTruncated, *outputLength 5. With destinationSize 10, unit 5 becomes the terminator.
KVZP_EXPORT int KVZPCnvWCharToWVarcharSz(const void* source, int32_t* sourceLength, void* destination,
                                         int32_t destinationSize, int32_t* outputLength,
                                         const CodePageDesc* codePageDesc) {
  if (MissingArgument(source, destination, outputLength)) return kFailed;
  if (sourceLength == nullptr || *sourceLength / 2 <= 0) return kEmpty;
  int32_t m = *sourceLength / 2;
  *outputLength = m;
  return CopyUnitsTerminated(Units(source), m, Units(destination), NonNegative(destinationSize) / 2, true);
}

KVZP_EXPORT int KVZPCnvVarcharToVarcharSz(const void* source, int32_t* sourceLength, void* destination,
                                          int32_t destinationSize, int32_t* outputLength,
                                          const CodePageDesc* codePageDesc) {
  if (MissingArgument(source, destination, outputLength)) return kFailed;
  int32_t m = ReadPrefix(source);
  // A prefix of zero or less returns kEmpty, and nothing is written.
  if (m <= 0) return kEmpty;
  int32_t capacity = NonNegative(destinationSize);
  char* dst = Bytes(destination);
  int rc = kOk;
  // A text longer than the room gets capacity bytes, no terminator and kTruncated, while
  // *outputLength still gives the full m.
  if (m > capacity) {
    std::memcpy(dst, Bytes(source, kPrefixBytes), static_cast<size_t>(capacity));
    rc = kTruncated;
  } else {
    // Exactly the capacity: all bytes, no terminator, and no error.
    std::memcpy(dst, Bytes(source, kPrefixBytes), static_cast<size_t>(m));
    if (m < capacity) dst[m] = '\0';
  }
  *outputLength = m;
  // The consumed length includes the prefix, so a 5-byte text reports 7.
  StoreSourceLength(sourceLength, m + kPrefixBytes);
  return rc;
}

KVZP_EXPORT int KVZPCnvVarcharToWVarcharSz(const void* source, int32_t* sourceLength, void* destination,
                                           int32_t destinationSize, int32_t* outputLength,
                                           const CodePageDesc* codePageDesc) {
  if (MissingArgument(source, destination, outputLength)) return kFailed;
  int32_t m = ReadPrefix(source);
  if (m <= 0) return kEmpty;
  int rc = ToWideSz(Bytes(source, kPrefixBytes), m, destination, destinationSize, outputLength, codePageDesc);
  // The source length is stored whatever ToWideSz returned.
  StoreSourceLength(sourceLength, m + kPrefixBytes);
  return rc;
}

KVZP_EXPORT int KVZPCnvWVarcharToVarcharSz(const void* source, int32_t* sourceLength, void* destination,
                                           int32_t destinationSize, int32_t* outputLength,
                                           const CodePageDesc* codePageDesc) {
  if (MissingArgument(source, destination, outputLength)) return kFailed;
  // The byte prefix is halved to units, so an odd last byte is dropped and a 1-byte prefix returns
  // kEmpty.
  int32_t m = ReadPrefix(source) / 2;
  if (m <= 0) return kEmpty;
  // Because stopAtZero is false, every one of the m units, zero units included, goes into the
  // temporary.
  int rc =
      ViaTemporary(Units(source, kPrefixBytes), m, false, destination, destinationSize, outputLength, codePageDesc);
  // Running out of memory leaves *sourceLength untouched; every other outcome reports m * 2 plus
  // the prefix.
  if (rc != kNoMemory) StoreSourceLength(sourceLength, m * 2 + kPrefixBytes);
  return rc;
}

KVZP_EXPORT int KVZPCnvWVarcharToWVarcharSz(const void* source, int32_t* sourceLength, void* destination,
                                            int32_t destinationSize, int32_t* outputLength,
                                            const CodePageDesc* codePageDesc) {
  if (MissingArgument(source, destination, outputLength)) return kFailed;
  int32_t m = ReadPrefix(source) / 2;
  if (m <= 0) return kEmpty;
  int rc =
      CopyUnitsTerminated(Units(source, kPrefixBytes), m, Units(destination), NonNegative(destinationSize) / 2, false);
  *outputLength = m;
  StoreSourceLength(sourceLength, m * 2 + kPrefixBytes);
  return rc;
}

KVZP_EXPORT int KVZPCnvVarcharSzToVarcharSz(const void* source, int32_t* sourceLength, void* destination,
                                            int32_t destinationSize, int32_t* outputLength,
                                            const CodePageDesc* codePageDesc) {
  if (MissingArgument(source, destination, outputLength)) return kFailed;
  int32_t copied = 0;
  // An empty source does not return kEmpty here: with room, it yields an empty terminated string
  // and kOk.
  int rc = CopyTerminated(Bytes(source), ByteLength(source), Bytes(destination), NonNegative(destinationSize), &copied);
  *outputLength = copied;
  // After a cut, the reported source length is the bytes copied, not the full strlen.
  StoreSourceLength(sourceLength, copied);
  return rc;
}

KVZP_EXPORT int KVZPCnvVarcharSzToWVarcharSz(const void* source, int32_t* sourceLength, void* destination,
                                             int32_t destinationSize, int32_t* outputLength,
                                             const CodePageDesc* codePageDesc) {
  if (MissingArgument(source, destination, outputLength)) return kFailed;
  int32_t m = ByteLength(source);
  // Unlike the byte-to-byte Sz copy, an empty text returns kEmpty.
  if (m == 0) return kEmpty;
  int rc = ToWideSz(Bytes(source), m, destination, destinationSize, outputLength, codePageDesc);
  StoreSourceLength(sourceLength, m);
  return rc;
}

KVZP_EXPORT int KVZPCnvWVarcharSzToWVarcharSz(const void* source, int32_t* sourceLength, void* destination,
                                              int32_t destinationSize, int32_t* outputLength,
                                              const CodePageDesc* codePageDesc) {
  if (MissingArgument(source, destination, outputLength)) return kFailed;
  int32_t m = UnitLength(source);
  if (m == 0) return kEmpty;
  // A straight unit copy: *outputLength counts units, and sourceLength receives m * 2 bytes,
  // terminator excluded.
  int rc = CopyUnitsTerminated(Units(source), m, Units(destination), NonNegative(destinationSize) / 2, false);
  *outputLength = m;
  StoreSourceLength(sourceLength, m * 2);
  return rc;
}

// As KVZPCnvWVarcharSzToWVarcharSz, with the output length in bytes.
KVZP_EXPORT int KVZPCnvWVarcharSzToWVarcharSzOut(const void* source, int32_t* sourceLength, void* destination,
                                                 int32_t destinationSize, int32_t* outputLength,
                                                 const CodePageDesc* codePageDesc) {
  if (MissingArgument(source, destination, outputLength)) return kFailed;
  int32_t m = UnitLength(source);
  if (m == 0) return kEmpty;
  int rc = CopyUnitsTerminated(Units(source), m, Units(destination), NonNegative(destinationSize) / 2, false);
  *outputLength = m * 2;
  StoreSourceLength(sourceLength, m * 2);
  return rc;
}

KVZP_EXPORT int KVZPCnvVarcharSzToChar(const void* source, int32_t* sourceLength, void* destination,
                                       int32_t destinationSize, int32_t* outputLength,
                                       const CodePageDesc* codePageDesc) {
  if (MissingArgument(source, destination, outputLength)) return kFailed;
  int32_t m = ByteLength(source);
  int32_t capacity = NonNegative(destinationSize);
  // The Char destination gets bytes up to its room, with no terminator and no padding. E.g.
  // "hello" into 3 bytes gives "hel", *outputLength 3 and kTruncated.
  int32_t n = m < capacity ? m : capacity;
  std::memcpy(destination, source, static_cast<size_t>(n));
  *outputLength = n;
  StoreSourceLength(sourceLength, n);
  return m > capacity ? kTruncated : kOk;
}

KVZP_EXPORT int KVZPCnvWVarcharSzToChar(const void* source, int32_t* sourceLength, void* destination,
                                        int32_t destinationSize, int32_t* outputLength,
                                        const CodePageDesc* codePageDesc) {
  if (MissingArgument(source, destination, outputLength)) return kFailed;
  // An empty source returns kOk with a zero output length and leaves *sourceLength untouched.
  if (Units(source)[0] == 0) {
    *outputLength = 0;
    return kOk;
  }
  int32_t n = 0;
  int32_t m = 0;
  // m receives the source units the conversion measured. rc is passed back as it comes, with no
  // terminator added after the bytes.
  int rc = DcnvWideSzToMultibyte(codePageDesc, Units(source), Bytes(destination), NonNegative(destinationSize), &n,
                                 nullptr, &m);
  *outputLength = n;
  StoreSourceLength(sourceLength, m * 2);
  return rc;
}

KVZP_EXPORT int KVZPCnvVarcharSzToWChar(const void* source, int32_t* sourceLength, void* destination,
                                        int32_t destinationSize, int32_t* outputLength,
                                        const CodePageDesc* codePageDesc) {
  if (MissingArgument(source, destination, outputLength)) return kFailed;
  int32_t m = ByteLength(source);
  if (m == 0) return kEmpty;
  int32_t n = 0;
  // The UTF-16 output is unterminated, and *outputLength is in bytes (units * 2).
  int rc = DcnvMultibyteToWide(codePageDesc, Bytes(source), m, Units(destination), NonNegative(destinationSize) / 2, &n,
                               nullptr);
  *outputLength = n * 2;
  StoreSourceLength(sourceLength, m);
  return rc;
}

KVZP_EXPORT int KVZPCnvWVarcharSzToWChar(const void* source, int32_t* sourceLength, void* destination,
                                         int32_t destinationSize, int32_t* outputLength,
                                         const CodePageDesc* codePageDesc) {
  if (MissingArgument(source, destination, outputLength)) return kFailed;
  int32_t m = UnitLength(source);
  if (m == 0) return kEmpty;
  int32_t capacity = NonNegative(destinationSize) / 2;
  int32_t n = m < capacity ? m : capacity;
  // Copies the first n units and no terminator, while *outputLength still gives the full m * 2
  // bytes after a cut.
  std::memcpy(destination, source, static_cast<size_t>(n) * 2);
  *outputLength = m * 2;
  StoreSourceLength(sourceLength, m * 2);
  return m > capacity ? kTruncated : kOk;
}

// destinationSize counts the text only; the destination holds
// destinationSize + 2 bytes.
KVZP_EXPORT int KVZPCnvVarcharSzToVarchar(const void* source, int32_t* sourceLength, void* destination,
                                          int32_t destinationSize, int32_t* outputLength,
                                          const CodePageDesc* codePageDesc) {
  if (MissingArgument(source, destination, outputLength)) return kFailed;
  int32_t m = ByteLength(source);
  int32_t capacity = NonNegative(destinationSize);
  // The clamp keeps the prefix within 16 signed bits, so a longer text is cut at 32767 bytes and
  // returns kTruncated.
  if (capacity > kMaxPrefix) capacity = kMaxPrefix;
  int32_t n = m < capacity ? m : capacity;
  WritePrefix(destination, n);
  std::memcpy(Bytes(destination, kPrefixBytes), source, static_cast<size_t>(n));
  *outputLength = m + kPrefixBytes;
  StoreSourceLength(sourceLength, m);
  return m > capacity ? kTruncated : kOk;
}

KVZP_EXPORT int KVZPCnvWVarcharSzToVarchar(const void* source, int32_t* sourceLength, void* destination,
                                           int32_t destinationSize, int32_t* outputLength,
                                           const CodePageDesc* codePageDesc) {
  if (MissingArgument(source, destination, outputLength)) return kFailed;
  // Below two bytes not even the prefix fits, so nothing is written, and *outputLength and
  // *sourceLength stay as they were.
  if (destinationSize < kPrefixBytes) return kTruncated;
  // An empty source gives prefix 0, an output length of 2 and kOk.
  if (Units(source)[0] == 0) {
    WritePrefix(destination, 0);
    *outputLength = kPrefixBytes;
    return kOk;
  }
  int32_t capacity = destinationSize - kPrefixBytes;
  // limited records the clamp, for the check at the end.
  bool limited = capacity > kMaxPrefix;
  if (limited) capacity = kMaxPrefix;
  int32_t n = 0;
  int32_t written = 0;
  int32_t m = 0;
  int rc =
      DcnvWideSzToMultibyte(codePageDesc, Units(source), Bytes(destination, kPrefixBytes), capacity, &n, &written, &m);
  // The prefix tells what is in the destination; the output length what
  // the conversion reported (with a cut UTF-8 text: what the whole text needs).
  WritePrefix(destination, written);
  *outputLength = n + kPrefixBytes;
  StoreSourceLength(sourceLength, m * 2);
  // At the prefix's limit: the codec reports a cut text itself, the
  // converters only fill the space.
  if (rc == kOk && limited && !DcnvIsUtf8(codePageDesc) && n >= capacity) rc = kTruncated;
  return rc;
}

KVZP_EXPORT int KVZPCnvVarcharSzToWVarchar(const void* source, int32_t* sourceLength, void* destination,
                                           int32_t destinationSize, int32_t* outputLength,
                                           const CodePageDesc* codePageDesc) {
  if (MissingArgument(source, destination, outputLength)) return kFailed;
  if (destinationSize < kPrefixBytes) return kTruncated;
  int32_t m = ByteLength(source);
  // The room after the prefix is counted in units and clamped to 16383, so written * 2 fits the
  // prefix.
  int32_t capacity = (destinationSize - kPrefixBytes) / 2;
  bool limited = capacity > kMaxPrefix / 2;
  if (limited) capacity = kMaxPrefix / 2;
  int32_t n = 0;
  int32_t written = 0;
  int rc = kOk;
  if (m == 0) {
    // An empty text: the converters answer -1 for it, the codec nothing.
    if (!DcnvIsUtf8(codePageDesc)) {
      KVZP_WCHAR none[1];
      // The zero-length call is made only for its rc; n is reset afterwards so the output stays a
      // bare prefix.
      rc = DcnvMultibyteToWide(codePageDesc, Bytes(source), 0, none, 0, &n, nullptr);
      n = 0;
    }
  } else {
    rc = DcnvMultibyteToWide(codePageDesc, Bytes(source), m, Units(destination, kPrefixBytes), capacity, &n, &written);
  }
  // The prefix holds bytes taken from the units written, so an empty source gives prefix 0 and
  // *outputLength 2.
  WritePrefix(destination, written * 2);
  *outputLength = n * 2 + kPrefixBytes;
  StoreSourceLength(sourceLength, m);
  // As in the narrow case, a full destination at the clamp is reported as cut for code pages other
  // than UTF-8.
  if (rc == kOk && limited && !DcnvIsUtf8(codePageDesc) && n >= capacity) rc = kTruncated;
  return rc;
}

KVZP_EXPORT int KVZPCnvWVarcharSzToWVarchar(const void* source, int32_t* sourceLength, void* destination,
                                            int32_t destinationSize, int32_t* outputLength,
                                            const CodePageDesc* codePageDesc) {
  if (MissingArgument(source, destination, outputLength)) return kFailed;
  int32_t m = UnitLength(source);
  // Here an empty source returns kEmpty before the destination size is checked.
  if (m == 0) return kEmpty;
  if (destinationSize < kPrefixBytes) return kTruncated;
  int32_t capacity = (destinationSize - kPrefixBytes) / 2;
  if (capacity > kMaxPrefix / 2) capacity = kMaxPrefix / 2;
  // E.g. m 10 and destinationSize 12 give capacity 5, prefix 10, five units copied, *outputLength
  // 22 and kTruncated.
  int32_t n = m < capacity ? m : capacity;
  WritePrefix(destination, n * 2);
  std::memcpy(Bytes(destination, kPrefixBytes), source, static_cast<size_t>(n) * 2);
  *outputLength = m * 2 + kPrefixBytes;
  StoreSourceLength(sourceLength, m * 2);
  return m > capacity ? kTruncated : kOk;
}

KVZP_EXPORT int KVZPCnvWVarcharSzToVarcharSz(const void* source, int32_t* sourceLength, void* destination,
                                             int32_t destinationSize, int32_t* outputLength,
                                             const CodePageDesc* codePageDesc) {
  if (MissingArgument(source, destination, outputLength)) return kFailed;
  int32_t m = 0;
  // An empty source returns kOk with m 0, so a requested *sourceLength stays 0.
  int rc = ToMultibyteSz(Units(source), destination, destinationSize, outputLength, codePageDesc, &m);
  StoreSourceLength(sourceLength, m * 2);
  return rc;
}

}  // extern "C"
