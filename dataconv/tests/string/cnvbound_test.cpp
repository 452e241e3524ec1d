// The converter bounds every buffer for converted text is sized by, over
// every code page the converter lookup opens (ICU's ibm-N, windows-N and
// cpN names): what a text takes in the page, what its bytes give back, and
// which pages put a zero byte inside text.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <unicode/ucnv.h>

#include "kvzp_cnvbound.h"
#include "kvzp_dataconv.h"
#include "kvzp_env.h"
#include "kvzp_icu.h"

namespace {

class CnvBound : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(KVZPInitDataConversion(), 0); }
  static void TearDownTestSuite() { EXPECT_EQ(KVZPTermDataConversion(), 0); }
};

// The numbers of ICU's converter names the lookup tries.
std::set<uint32_t> LookupPages() {
  std::set<uint32_t> pages;
  for (int32_t i = 0; i < ucnv_countAvailable(); ++i) {
    UErrorCode status = U_ZERO_ERROR;
    const char* name = ucnv_getAvailableName(i);
    const uint16_t n = ucnv_countAliases(name, &status);
    for (uint16_t k = 0; k < n; ++k) {
      status = U_ZERO_ERROR;
      std::string alias = ucnv_getAlias(name, k, &status);
      for (char& c : alias) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      for (const char* prefix : {"ibm-", "windows-", "cp"}) {
        const size_t p = strlen(prefix);
        if (alias.compare(0, p, prefix) != 0 || alias.size() == p || alias.size() > p + 5) continue;
        if (alias.find_first_not_of("0123456789", p) != std::string::npos) continue;
        const unsigned long page = std::stoul(alias.substr(p));
        if (page > 0 && page < 65536) pages.insert(static_cast<uint32_t>(page));
      }
    }
  }
  return pages;
}

// Every BMP character but U+0000 and the surrogates, then every 7th of
// planes 1 and 2.
std::u16string EveryCharacter() {
  std::u16string text;
  for (char32_t c = 1; c < 0x10000; ++c)
    if (c < 0xD800 || c > 0xDFFF) text.push_back(static_cast<char16_t>(c));
  for (char32_t c = 0x10000; c < 0x30000; c += 7) {
    text.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
    text.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
  }
  return text;
}

// The converter the lookup opens for the page, opened anew (ICU's
// substitutes for what it cannot convert); null when there is none.
UConverter* Open(uint32_t page) {
  AnchorBlock* anchor = nullptr;
  ThreadBlock* thread = nullptr;
  char name[KVZP_ICU_NAME_SIZE] = {};
  if (KVZPEnvGetAnchorBlock(&anchor) != 0 || KVZPEnvGetThreadBlock(&thread) != 0 ||
      KVZP_GetICUConverter(anchor, thread, page, '*', name) == nullptr)
    return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  UConverter* cnv = ucnv_open(name, &status);
  return U_SUCCESS(status) ? cnv : nullptr;
}

// The text in the page (a generous buffer): its bytes, or false.
bool Encode(UConverter* cnv, const std::u16string& text, std::string* bytes) {
  if (cnv == nullptr) return false;
  UErrorCode status = U_ZERO_ERROR;
  bytes->assign(text.size() * 12 + 256, '\0');
  const int32_t n = ucnv_fromUChars(cnv, &(*bytes)[0], static_cast<int32_t>(bytes->size()), text.data(),
                                    static_cast<int32_t>(text.size()), &status);
  bytes->resize(U_SUCCESS(status) ? static_cast<size_t>(n) : 0);
  return U_SUCCESS(status);
}

// The units the bytes give in the page (a generous buffer); -1 on failure.
int64_t Decode(UConverter* cnv, const std::string& bytes) {
  if (cnv == nullptr) return -1;
  UErrorCode status = U_ZERO_ERROR;
  std::u16string units(bytes.size() * 8 + 16, u'\0');
  const int32_t n = ucnv_toUChars(cnv, &units[0], static_cast<int32_t>(units.size()), bytes.data(),
                                  static_cast<int32_t>(bytes.size()), &status);
  return U_SUCCESS(status) ? n : -1;
}

TEST_F(CnvBound, EveryPageTheLookupOpensStaysWithinItsBounds) {
  const std::u16string every = EveryCharacter();
  std::u16string emoji;
  for (int i = 0; i < 10; ++i) emoji += u"\U0001F600";
  std::u16string kanji;  // JIS X 0208 and 0212 alternating
  for (int i = 0; i < 50; ++i) kanji += u"\u6F22\u4E02";
  const std::u16string texts[] = {every, emoji, kanji, u"\u4E02", u"A\u4E00B"};
  std::set<uint32_t> zeroPages;
  int opened = 0;
  for (uint32_t page : LookupPages()) {
    KvzpCnvBound bound{};
    if (!KvzpCnvBoundOf(page, 0, &bound)) continue;
    ++opened;
    SCOPED_TRACE(page);
    std::unique_ptr<UConverter, void (*)(UConverter*)> cnv(Open(page), ucnv_close);
    bool zero = false;
    for (const std::u16string& text : texts) {
      std::string bytes;
      ASSERT_TRUE(Encode(cnv.get(), text, &bytes));
      EXPECT_LE(static_cast<int64_t>(bytes.size()), KvzpCnvMostBytes(&bound, static_cast<int64_t>(text.size())))
          << text.size() << " units";
      const int64_t units = Decode(cnv.get(), bytes);
      ASSERT_GE(units, 0);
      EXPECT_LE(units, KvzpCnvMostUnits(&bound, static_cast<int64_t>(bytes.size()))) << bytes.size() << " bytes";
      zero = zero || memchr(bytes.data(), 0, bytes.size()) != nullptr;
    }
    // Every byte alone.
    for (int b = 1; b < 256; ++b)
      EXPECT_LE(Decode(cnv.get(), std::string(1, static_cast<char>(b))), bound.unitsPerByte);
    const bool writesZero = KvzpCnvWritesZeroByte(page, 0);
    if (zero) {
      EXPECT_TRUE(writesZero);
    }
    // A page that holds ASCII as single bytes and puts a zero byte inside
    // text.
    std::string ascii;
    if (writesZero && Encode(cnv.get(), u"Az0 ", &ascii) && ascii.size() == 4 && memchr(ascii.data(), 0, 4) == nullptr)
      zeroPages.insert(page);
  }
  EXPECT_GT(opened, 150);
  EXPECT_EQ((std::set<uint32_t>{1212, 1213}), zeroPages);
}

// The edges by name: the most bytes a unit takes with escapes (5054), SCSU
// and BOCU-1 giving two units a byte, and the pages that can or cannot put
// a zero byte inside text.
TEST_F(CnvBound, Edges) {
  const struct {
    uint32_t page;
    std::u16string text;
    int64_t bytes;  // in the page
    bool zero;      // the page puts zero bytes inside text
  } rows[] = {
      {5054, u"\u4E02", 9, false},
      {1212, u"\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600",
       13, true},
      {1213, u"A\u4E00B", 5, true},
      {1214, u"\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600",
       12, false},
      {1215, u"A\u4E00B", -1, false},
      {65000, u"\U00020000", 8, false},
      {37, u"abc", 3, false},
      {930, u"\u6F22A\u6F22", -1, false},
      {1208, u"\u00E9\u6F22\U00020000", 9, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.page);
    KvzpCnvBound bound{};
    ASSERT_TRUE(KvzpCnvBoundOf(r.page, 0, &bound));
    std::unique_ptr<UConverter, void (*)(UConverter*)> cnv(Open(r.page), ucnv_close);
    std::string bytes;
    ASSERT_TRUE(Encode(cnv.get(), r.text, &bytes));
    if (r.bytes >= 0) {
      EXPECT_EQ(r.bytes, static_cast<int64_t>(bytes.size()));
    }
    EXPECT_LE(static_cast<int64_t>(bytes.size()), KvzpCnvMostBytes(&bound, static_cast<int64_t>(r.text.size())));
    EXPECT_LE(Decode(cnv.get(), bytes), KvzpCnvMostUnits(&bound, static_cast<int64_t>(bytes.size())));
    EXPECT_EQ(r.zero, KvzpCnvWritesZeroByte(r.page, 0));
  }
  KvzpCnvBound none{};
  EXPECT_FALSE(KvzpCnvBoundOf(300, 0, &none));
  EXPECT_FALSE(KvzpCnvWritesZeroByte(300, 0));
}

}  // namespace
