// Date-time texts read whole by their format, and timestamp fractions in
// range.
#include "kvzp_prvdate.h"

#include <string.h>

#include <vector>

#include "kvzp_dataconv.h"
#include "kvzp_dcnv_datetime.h"
#include "kvzp_prvtext.h"
#include "kvzp_wchar.h"

namespace {

// Date texts up to this many units are read on the stack.
constexpr size_t kLocalUnits = 128;
constexpr uint32_t kFractionLimit = 1000000000u;

const struct {
  int length;
  const char16_t* name;
} kMonths[12] = {{7, u"January"},   {8, u"February"}, {5, u"March"},    {5, u"April"},
                 {3, u"May"},       {4, u"June"},     {4, u"July"},     {6, u"August"},
                 {9, u"September"}, {7, u"October"},  {8, u"November"}, {8, u"December"}};

bool FixedWidth(int16_t dataType) {
  return dataType == KVZP_DT_CHAR || dataType == KVZP_DT_WCHAR || dataType == KVZP_DT_DATETIME_CHAR ||
         dataType == KVZP_DT_DATETIME_WCHAR;
}

KVZP_WCHAR Upper(KVZP_WCHAR c) { return c >= u'a' && c <= u'z' ? static_cast<KVZP_WCHAR>(c - 0x20) : c; }

// `count` characters at text[pos] equal `word` without regard to ASCII case.
bool MatchAt(const KVZP_WCHAR* text, int32_t n, int32_t pos, const char16_t* word, int32_t count) {
  if (n - pos < count) return false;
  for (int32_t i = 0; i < count; ++i)
    if (Upper(text[pos + i]) != Upper(word[i])) return false;
  return true;
}

// Characters a number of at most `width` characters takes at text[pos]:
// digits only, at least one (the end of the text ends it early); 0 when
// none. A sign is not part of a date's field, though the text reader
// would take a minus.
int32_t NumberAt(const KVZP_WCHAR* text, int32_t n, int32_t pos, int32_t width) {
  int32_t i = 0;
  while (i < width && pos + i < n && text[pos + i] >= u'0' && text[pos + i] <= u'9') ++i;
  return i == width || pos + i == n ? i : 0;
}

// A number of up to `wide` characters, else of up to one fewer, down to one.
int32_t ShrinkingNumberAt(const KVZP_WCHAR* text, int32_t n, int32_t pos, int32_t wide) {
  for (int32_t w = wide; w >= 1; --w) {
    const int32_t taken = NumberAt(text, n, pos, w);
    if (taken > 0) return taken;
  }
  return 0;
}

// Characters the field of a code item takes at text[pos]; -1 when the
// text there is not such a field.
int32_t FieldAt(int32_t code, const KVZP_WCHAR* text, int32_t n, int32_t pos) {
  int32_t taken = 0;
  switch (code) {
    case KVZP_FMT_YYYY:
      taken = NumberAt(text, n, pos, 4);
      break;
    case KVZP_FMT_YY:
      taken = NumberAt(text, n, pos, 2);
      break;
    case KVZP_FMT_MONTH:
    case KVZP_FMT_MMM:
      for (const auto& month : kMonths) {
        const int32_t length = code == KVZP_FMT_MONTH ? month.length : 3;
        if (MatchAt(text, n, pos, month.name, length)) return length;
      }
      return -1;
    case KVZP_FMT_MM:
    case KVZP_FMT_DD:
    case KVZP_FMT_MI:
    case KVZP_FMT_SS:
    case KVZP_FMT_HH24:
    case KVZP_FMT_HH:
      taken = ShrinkingNumberAt(text, n, pos, 2);
      break;
    case KVZP_FMT_FFFFFF:
    case KVZP_FMT_FFFFF:
    case KVZP_FMT_FFFF:
    case KVZP_FMT_FFF:
    case KVZP_FMT_FF:
    case KVZP_FMT_F:
      taken = ShrinkingNumberAt(text, n, pos, KVZP_FMT_F - code + 1);
      break;
    case KVZP_FMT_PM:
      // The reader takes any two characters here; only a marker (or the
      // blanks a writer leaves without one) is part of a date.
      return MatchAt(text, n, pos, u"AM", 2) || MatchAt(text, n, pos, u"PM", 2) || MatchAt(text, n, pos, u"  ", 2) ? 2
                                                                                                                   : -1;
    case KVZP_FMT_SKIP:
      return 0;
    default:  // M, D and unknown codes are never read
      return -1;
  }
  return taken > 0 ? taken : -1;
}

// Whether the items read all of the text (n characters, padding removed).
bool ItemsReadAll(const FormatCodeItem* items, int32_t itemCount, const KVZP_WCHAR* text, int32_t n) {
  int32_t pos = 0;
  for (int32_t k = 0; k <= itemCount && items[k].code != KVZP_FMT_END; ++k) {
    if (pos == n) return true;  // the text ends before the format: the reader stops there too
    if (items[k].code == KVZP_FMT_LITERAL) {
      if (text[pos] != items[k].character) return false;
      ++pos;
      continue;
    }
    const int32_t taken = FieldAt(items[k].code, text, n, pos);
    if (taken < 0) return false;
    pos += taken;
  }
  return pos == n;
}

// A copy of the UTF-16 units of a wide value (counted forms: as given;
// terminated: up to the zero unit), on the stack when it fits. false for
// another type.
bool WideUnits(int16_t dataType, const void* value, int32_t valueBytes, std::vector<KVZP_WCHAR>* heap,
               KVZP_WCHAR* local, KVZP_WCHAR** text, int32_t* units) {
  const unsigned char* p = nullptr;
  int32_t bytes = 0;
  if (!KvzpPrvWideText(dataType, value, valueBytes, &p, &bytes)) return false;
  const size_t n = bytes > 0 ? static_cast<size_t>(bytes) / 2 : 0;
  if (n > kLocalUnits) {
    heap->assign(n, 0);
    *text = heap->data();
  } else {
    *text = local;
  }
  if (n > 0) memcpy(*text, p, n * sizeof(KVZP_WCHAR));
  *units = static_cast<int32_t>(n);
  return true;
}

}  // namespace

bool KvzpPrvDateTextReadsWhole(int16_t dataType, const CodePageDesc* desc, const void* value, int32_t valueBytes) {
  const ConvertBlock* block = desc != nullptr ? desc->pConvertBlock : nullptr;
  if (value == nullptr || block == nullptr || block->pFormatItems == nullptr || block->iFormatItemCount < 1)
    return true;
  KVZP_WCHAR local[kLocalUnits + 1];
  std::vector<KVZP_WCHAR> heap;
  KVZP_WCHAR* text = local;
  int32_t n = 0;
  const char* narrow = nullptr;
  int32_t length = 0;
  if (WideUnits(dataType, value, valueBytes, &heap, local, &text, &n)) {
    if (FixedWidth(dataType))
      while (n > 0 && text[n - 1] == 0) --n;  // zero units that pad the cell
    for (int32_t i = 0; i < n; ++i)
      if (text[i] == 0) return false;
  } else if (KvzpPrvSingleByteText(dataType, value, valueBytes, &narrow, &length)) {
    if (FixedWidth(dataType))
      while (length > 0 && narrow[length - 1] == 0) --length;  // zero bytes that pad the cell
    if (memchr(narrow, 0, static_cast<size_t>(length)) != nullptr) return false;
    if (length == 0) return true;
    const size_t capacity = static_cast<size_t>(length) + 1;  // a byte gives at most one unit
    if (capacity > kLocalUnits + 1) {
      heap.assign(capacity, 0);
      text = heap.data();
    } else {
      memset(local, 0, capacity * sizeof(KVZP_WCHAR));
    }
    // The bytes as the field's code page reads them.
    int32_t given = length;
    int32_t written = 0;
    if (KVZPCnvCharToWVarcharSz(narrow, &given, text, static_cast<int32_t>(capacity * 2), &written, desc) != 0)
      return false;
    n = static_cast<int32_t>(KvzpWideLengthN(text, capacity));
  } else {
    return true;
  }
  while (n > 0 && text[n - 1] == u' ') --n;
  if (n == 0) return true;
  return ItemsReadAll(static_cast<const FormatCodeItem*>(block->pFormatItems), block->iFormatItemCount, text, n);
}

bool KvzpPrvTimestampFractionInRange(const KVZPTS* record) {
  return record != nullptr && record->fraction < kFractionLimit;
}
