// Converter lookup by (code page, database type) and the two caches.
#include <clocale>
#include <cstring>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "icu_test_support.h"

namespace kvzp_icu_test {
namespace {

// Exercises KVZP_GetICUConverter and KVZP_GetICUConverterInfo, which map a code page and a
// database type letter to a converter held in two caches. One is a process list under anchor_; the
// other is a per-thread list whose entries hold the thread's own clone, plus a last-used pointer.
// The fixture starts the layer, and Get passes the fixture's anchor and thread blocks. The tests
// cover which type letters are accepted, code pages 0 and -1 as the UTF-8 default, the fields an
// entry records, one clone per thread, one entry serving several types, and lookups through
// converter packages and alias files.
class IcuLookupTest : public IcuTest {
 protected:
  void SetUp() override {
    IcuTest::SetUp();
    ASSERT_EQ(0, Start());
  }
  UConverter* Get(uint32_t codePage, char type, char* name = nullptr) {
    return KVZP_GetICUConverter(anchor_, thread_, codePage, type, name);
  }
};

// Returns the name ICU gives the converter, or an empty string when ucnv_getName yields null, so a
// std::string is never built from null.
std::string NameOf(UConverter* cnv) {
  UErrorCode status = U_ZERO_ERROR;
  const char* n = ucnv_getName(cnv, &status);
  return n != nullptr ? n : "";
}

TEST_F(IcuLookupTest, DatabaseTypesOutsideTheListAreRefused) {
  // The accepted letters are '*', 0 and those in "NOISGC2MT". Lowercase forms such as 'n' and 'o'
  // are refused, and code page 0 does not skip the type check.
  for (char type : {'Z', 'A', 'n', 'o', '1', '?', ' '}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(nullptr, Get(1208, type));
    EXPECT_EQ(nullptr, Info(1208, type));
    EXPECT_EQ(nullptr, Get(0, type));
  }
}

TEST_F(IcuLookupTest, TypeZeroIsTheSameAsAny) {
  UConverter* any = Get(1208, '*');
  ASSERT_NE(nullptr, any);
  EXPECT_EQ(any, Get(1208, 0));
  EXPECT_EQ(Info(1208, '*'), Info(1208, 0));
}

TEST_F(IcuLookupTest, CodePageZeroIsTheDefaultConverterForEveryType) {
  // Every accepted letter, including 'O' and 'T', which find nothing generic for 1208, gets UTF-8
  // for code page 0. The name buffer receives the same name ICU reports.
  for (char type : std::string("*NOISGC2MT")) {
    SCOPED_TRACE(type);
    char name[KVZP_ICU_NAME_SIZE] = "";
    UConverter* cnv = Get(0, type, name);
    ASSERT_NE(nullptr, cnv);
    EXPECT_STREQ("UTF-8", name);
    EXPECT_EQ("UTF-8", NameOf(cnv));
  }
}

// -1 is answered by the same default entry as 0, and that entry records code page 0.
TEST_F(IcuLookupTest, CodePageMinusOneInfoIsTheDefaultEntry) {
  KVZP_ICU_CONVERTER* def = Info(-1, 'N');
  ASSERT_NE(nullptr, def);
  EXPECT_EQ(def, Info(0, 'N'));
  EXPECT_EQ(0, def->usCodePage);
  EXPECT_STREQ("UTF-8", def->pszConverterName);
}

TEST_F(IcuLookupTest, TypesWithoutGenericNamesFindNothingElse) {
  // Oracle and Teradata try their own names only.
  EXPECT_EQ(nullptr, Get(1208, 'O'));
  EXPECT_EQ(nullptr, Get(1208, 'T'));
  // The other letters fall back to generic names, so 1208 resolves to UTF-8 for them.
  for (char type : std::string("SGCI2M")) {
    SCOPED_TRACE(type);
    UConverter* cnv = Get(1208, type);
    ASSERT_NE(nullptr, cnv);
    EXPECT_EQ("UTF-8", NameOf(cnv));
  }
}

// Expected fields of one entry: the converter ICU opened, the name that was asked for, the
// smallest and largest byte sizes of a character, the width class and the family letter.
struct EntryCase {
  int32_t codePage;
  const char* converter;
  const char* requested;
  uint8_t minSize, maxSize, widthClass;
  char family;
};

TEST_F(IcuLookupTest, EntryDescribesTheConverter) {
  // 943 has an empty requested name because its converter came from the search, not from the
  // asked-for name. usNearestCodePage is 0 in all five rows.
  const EntryCase cases[] = {
      {1208, "UTF-8", "ibm-1208", 1, 3, KVZP_ICU_WIDTH_MULTI, 0},
      {37, "ibm-37_P100-1995", "ibm-37", 1, 1, KVZP_ICU_WIDTH_SINGLE, 'E'},
      {819, "ISO-8859-1", "ibm-819", 1, 1, KVZP_ICU_WIDTH_SINGLE, 'A'},
      {1252, "ibm-1252_P100-2000", "ibm-1252", 1, 1, KVZP_ICU_WIDTH_SINGLE, 'A'},
      // "ibm-943" opens a table that maps 0x5C to the yen sign; the search of
      // all converters finds one with the backslash.
      {943, "ibm-943_P15A-2003", "", 1, 2, KVZP_ICU_WIDTH_MULTI, 0},
  };
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.codePage);
    KVZP_ICU_CONVERTER* e = Info(c.codePage, 'N');
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(c.codePage, e->usCodePage);
    EXPECT_EQ(0, e->usNearestCodePage);
    EXPECT_STREQ(c.converter, e->pszConverterName);
    EXPECT_STREQ(c.requested, e->szRequestedName);
    EXPECT_EQ(c.minSize, e->ucMinCharSize);
    EXPECT_EQ(c.maxSize, e->ucMaxCharSize);
    EXPECT_EQ(c.widthClass, e->ucWidthClass);
    EXPECT_EQ(c.family, e->cFamily);
    EXPECT_STREQ("N", e->szDbmsTypes);
    // Info also makes the entry the thread's last-used one.
    EXPECT_EQ(e, thread_->pCnvLastUsed);
  }
}

// The 1208 lookup in between moves the last-used pointer away, so the second 37 lookup must be
// found in the thread list itself.
TEST_F(IcuLookupTest, SamePairOnOneThreadGivesTheSameConverter) {
  char name[KVZP_ICU_NAME_SIZE];
  UConverter* first = Get(37, 'N', name);
  ASSERT_NE(nullptr, first);
  EXPECT_STREQ("ibm-37_P100-1995", name);
  Get(1208, 'N');
  EXPECT_EQ(first, Get(37, 'N'));
  EXPECT_EQ(first, Info(37, 'N')->pConverter);
}

// The other thread gets a clone that differs from this thread's, receives the same clone again on
// a second lookup, and sees the same converter name. The process list still holds a single 37
// entry.
TEST_F(IcuLookupTest, AnotherThreadGetsItsOwnClone) {
  UConverter* mine = Get(37, 'N');
  ASSERT_NE(nullptr, mine);
  UConverter* theirs = nullptr;
  UConverter* theirsAgain = nullptr;
  std::string theirName;
  std::thread t([&] {
    ThreadBlock* tb = nullptr;
    ASSERT_EQ(0, KVZPEnvGetThreadBlock(&tb));
    char name[KVZP_ICU_NAME_SIZE] = "";
    theirs = KVZP_GetICUConverter(anchor_, tb, 37, 'N', name);
    theirName = name;
    theirsAgain = KVZP_GetICUConverter(anchor_, tb, 37, 'N', nullptr);
  });
  t.join();
  ASSERT_NE(nullptr, theirs);
  EXPECT_NE(mine, theirs);
  EXPECT_EQ(theirs, theirsAgain);
  EXPECT_EQ("ibm-37_P100-1995", theirName);
  // One process entry serves both threads.
  int processEntries = 0;
  for (KVZP_ICU_CONVERTER* e = anchor_->pCnvCacheHead; e != nullptr; e = e->pNext)
    if (e->usCodePage == 37) ++processEntries;
  EXPECT_EQ(1, processEntries);
}

// Eight threads look up 37 and 819 at once, and each must end with a clone no other thread holds.
// The terminated "AB" counts 3 bytes, so the expected strings carry the zero byte: 0xC1 0xC2 0 for
// 37, and "AB" plus its zero for 819.
TEST_F(IcuLookupTest, ParallelLookupsEachGetAWorkingClone) {
  constexpr int kThreads = 8;
  std::vector<UConverter*> got(kThreads, nullptr);
  std::vector<std::string> text(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      ThreadBlock* tb = nullptr;
      if (KVZPEnvGetThreadBlock(&tb) != 0) return;
      KVZP_ICU_CONVERTER* e = KVZP_GetICUConverterInfo(anchor_, tb, i % 2 ? 37 : 819, 'N');
      if (e == nullptr) return;
      got[i] = e->pConverter;
      char out[8] = {};
      int32_t n = 0;
      if (KVZP_IcuWideToMultibyte(e, u"AB", -1, out, sizeof out, &n) == 0) text[i].assign(out, n);
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    SCOPED_TRACE(i);
    ASSERT_NE(nullptr, got[i]);
    for (int j = 0; j < i; ++j) EXPECT_NE(got[i], got[j]);
    EXPECT_EQ(i % 2 ? std::string("\xC1\xC2", 3) : std::string("AB", 3), text[i]);
  }
}

TEST_F(IcuLookupTest, SecondTypeFoundByNameJoinsTheThreadEntry) {
  // 'C' tries its own names first, then "ibm-1208", which the 'N' entry
  // was made under.
  KVZP_ICU_CONVERTER* n = Info(1208, 'N');
  ASSERT_NE(nullptr, n);
  size_t before = 0;
  for (KVZP_ICU_CONVERTER* e = thread_->pCnvCacheHead; e != nullptr; e = e->pNext) ++before;
  // Found by the name "ibm-1208", type 'C' is added to the 'N' entry, whose types become "NC",
  // instead of creating a new entry, so the list length does not change.
  KVZP_ICU_CONVERTER* c = Info(1208, 'C');
  EXPECT_EQ(n, c);
  EXPECT_STREQ("NC", n->szDbmsTypes);
  size_t after = 0;
  for (KVZP_ICU_CONVERTER* e = thread_->pCnvCacheHead; e != nullptr; e = e->pNext) ++after;
  EXPECT_EQ(before, after);
  // After the 37 lookup moves the last-used pointer away, 'C' still finds the shared entry and
  // makes it last-used again.
  Info(37, 'N');
  EXPECT_EQ(n, Info(1208, 'C'));
  EXPECT_EQ(n, thread_->pCnvLastUsed);
}

// 'M' asks for the generic "ibm-1252" directly, and the entry records that as its requested name.
TEST_F(IcuLookupTest, TypeMDirectlyUsesTheGenericNames) {
  KVZP_ICU_CONVERTER* e = Info(1252, 'M');
  ASSERT_NE(nullptr, e);
  EXPECT_STREQ("ibm-1252", e->szRequestedName);
  EXPECT_STREQ("M", e->szDbmsTypes);
}

TEST_F(IcuLookupTest, CodePagesAboveSixteenBitsNeverHitTheCache) {
  ASSERT_NE(nullptr, Info(1208, 'N'));
  // 66744 would be 1208 when cut to 16 bits; no converter has that number.
  EXPECT_EQ(nullptr, Info(65536 + 1208, 'N'));
}

// Returned converters have fallback on and a substituting callback, so U+4E00, which the 819
// converter refuses in conversions, still succeeds as one byte.
TEST_F(IcuLookupTest, ConverterComesBackSubstitutingWithFallback) {
  UConverter* cnv = Get(819, 'N');
  ASSERT_NE(nullptr, cnv);
  EXPECT_TRUE(ucnv_usesFallback(cnv));
  const UChar han[] = {0x4E00};
  char out[8];
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = ucnv_fromUChars(cnv, out, sizeof out, han, 1, &status);
  EXPECT_TRUE(U_SUCCESS(status));
  EXPECT_EQ(1, n);
}

// The buffer is exactly KVZP_ICU_NAME_SIZE bytes with no zero in it; the call must write a
// terminated name inside it.
TEST_F(IcuLookupTest, NameBufferIsBounded) {
  std::vector<char> name(KVZP_ICU_NAME_SIZE, 'x');
  ASSERT_NE(nullptr, Get(943, 'N', name.data()));
  EXPECT_STREQ("ibm-943_P15A-2003", name.data());
}

// Lookups that reach the converter data packages.
class IcuPackageTest : public IcuTest {
 protected:
  // The "good" package directory is started only when KVZP_ICU_TESTDATA is defined; otherwise this
  // SetUp starts nothing.
  void SetUp() override {
    IcuTest::SetUp();
#ifdef KVZP_ICU_TESTDATA
    ASSERT_EQ(0, Start(PackageDir("good").c_str()));
#endif
  }
};

// No ICU name was asked for, so szRequestedName stays empty. The terminated text gives 'A', two
// package bytes and a zero, for count 4.
TEST_F(IcuPackageTest, ConverterReadFromAPackageConverts) {
  KVZP_REQUIRE_PACKAGES();
  KVZP_ICU_CONVERTER* e = Info(7771, 'O');
  ASSERT_NE(nullptr, e);
  EXPECT_STREQ("oracle-csid7771", e->pszConverterName);
  EXPECT_STREQ("", e->szRequestedName);
  EXPECT_EQ(KVZP_ICU_WIDTH_SINGLE, e->ucWidthClass);
  EXPECT_EQ('A', e->cFamily);

  char bytes[8] = {};
  int32_t n = 0;
  ASSERT_EQ(0, KVZP_IcuWideToMultibyte(e, u"A\u00e9\u20ac", -1, bytes, sizeof bytes, &n));
  EXPECT_EQ(4, n);
  EXPECT_EQ(std::string("A\x80\x81", 4), std::string(bytes, 4));

  char16_t wide[8] = {};
  ASSERT_EQ(0, KVZP_IcuMultibyteToWide(e, "\x81\x80" "A", 3, wide, 8, &n));
  EXPECT_EQ(3, n);
  EXPECT_EQ(std::u16string(u"\u20ac\u00e9A"), std::u16string(wide, 3));
  // 0x82 is not a character of this code page.
  EXPECT_EQ(-1, KVZP_IcuMultibyteToWide(e, "A\x82", 2, wide, 8, &n));
}

// A null converter means the lookup must fail. requested is the alias name the entry records; it
// is empty for 7771 and 7774.
struct PackageCase {
  uint32_t codePage;
  char type;
  const char* converter;  // null: none found
  const char* requested;
};

TEST_F(IcuPackageTest, LookupThroughPackagesAndAliases) {
  KVZP_REQUIRE_PACKAGES();
  // The 7771 package answers only for 'O': 'T', 'S' and 'N' find nothing. 'O' also finds nothing
  // for 7774, although 'N' and 'S' do.
  const PackageCase cases[] = {
      {7771, 'O', "oracle-csid7771", ""},
      // Alias file entry whose target lies in the same package.
      {7772, 'O', "oracle-csid7771", "oracle-csid7772"},
      // Aliases compare without regard to case ("ORACLE-CSID7776" in the file).
      {7776, 'O', "oracle-csid7771", "oracle-csid7776"},
      // Alias whose target is an ordinary ICU converter; aliases are read
      // whatever the package's database type.
      {7773, 'C', "ibm-923_P100-1998", "rdqluw-cpid7773"},
      // A package whose name carries no known type serves every type.
      {7774, 'N', "windows-7774", ""},
      {7774, 'S', "windows-7774", ""},
      {7774, 'O', nullptr, nullptr},
      {7771, 'T', nullptr, nullptr},
      {7771, 'S', nullptr, nullptr},
      {7771, 'N', nullptr, nullptr},
  };
  for (const PackageCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.codePage) + c.type);
    KVZP_ICU_CONVERTER* e = Info(static_cast<int32_t>(c.codePage), c.type);
    if (c.converter == nullptr) {
      EXPECT_EQ(nullptr, e);
      continue;
    }
    ASSERT_NE(nullptr, e);
    EXPECT_STREQ(c.converter, e->pszConverterName);
    EXPECT_STREQ(c.requested, e->szRequestedName);
    EXPECT_EQ(c.codePage, e->usCodePage);
  }
}

// Sets a locale for the life of the object; ok() is false when it is missing.
class ScopedLocale {
 public:
  explicit ScopedLocale(std::initializer_list<const char*> names) {
    // The string setlocale returns may be overwritten by the next setlocale call, so it is copied
    // into old_ before any change.
    const char* old = setlocale(LC_ALL, nullptr);
    if (old != nullptr) old_ = old;
    // Names are tried in order and the first one the C library accepts wins. If none is accepted,
    // ok_ stays false and the locale is left as it was.
    for (const char* name : names)
      if (setlocale(LC_ALL, name) != nullptr) {
        ok_ = true;
        break;
      }
  }
  ~ScopedLocale() { setlocale(LC_ALL, old_.c_str()); }
  bool ok() const { return ok_; }

 private:
  // "C" is what gets restored when the current locale could not be read.
  std::string old_ = "C";
  bool ok_ = false;
};

TEST_F(IcuPackageTest, NamesCompareWithoutRegardToCaseUnderATurkishLocale) {
  KVZP_REQUIRE_PACKAGES();
  // There 'I' and 'i' are no case pair for the C library.
  ScopedLocale turkish({"tr_TR.UTF-8", "tr_TR.utf8", "tr_TR.ISO-8859-9", "tr_TR"});
  if (!turkish.ok()) GTEST_SKIP() << "no Turkish locale installed";
  // The alias file spells this name in capitals, so matching must not follow the locale's case
  // rules.
  KVZP_ICU_CONVERTER* e = Info(7776, 'O');
  ASSERT_NE(nullptr, e);
  EXPECT_STREQ("oracle-csid7771", e->pszConverterName);
}

TEST_F(IcuPackageTest, DoubleByteCodePagesOfTypeTwoSkipTheBackslashTest) {
  KVZP_REQUIRE_PACKAGES();
  // The test converter has no backslash: accepted only as code page 300.
  KVZP_ICU_CONVERTER* e = Info(300, '2');
  ASSERT_NE(nullptr, e);
  EXPECT_STREQ("rdqxvk-cpid300", e->pszConverterName);
  EXPECT_EQ(KVZP_ICU_WIDTH_DOUBLE, e->ucWidthClass);
  EXPECT_EQ(2, e->ucMinCharSize);
  char bytes[8] = {};
  int32_t n = 0;
  ASSERT_EQ(0, KVZP_IcuWideToMultibyte(e, u"\u4e00\u3000", 2, bytes, sizeof bytes, &n));
  EXPECT_EQ(std::string("\x45\x41\x40\x40", 4), std::string(bytes, 4));
  // Through the alias as code page 7775 the backslash test rejects it.
  EXPECT_EQ(nullptr, Info(7775, '2'));
  // Code page 37 under type '2' is tested and passes.
  EXPECT_NE(nullptr, Info(37, '2'));
}

// Package converters are cloned per thread like built-in ones: the other thread gets a different
// converter under the same name.
TEST_F(IcuPackageTest, PackageConverterFromAnotherThread) {
  KVZP_REQUIRE_PACKAGES();
  UConverter* mine = KVZP_GetICUConverter(anchor_, thread_, 7771, 'O', nullptr);
  ASSERT_NE(nullptr, mine);
  UConverter* theirs = nullptr;
  std::string theirName;
  std::thread t([&] {
    ThreadBlock* tb = nullptr;
    ASSERT_EQ(0, KVZPEnvGetThreadBlock(&tb));
    char name[KVZP_ICU_NAME_SIZE] = "";
    theirs = KVZP_GetICUConverter(anchor_, tb, 7771, 'O', name);
    theirName = name;
  });
  t.join();
  EXPECT_NE(nullptr, theirs);
  EXPECT_NE(mine, theirs);
  EXPECT_EQ("oracle-csid7771", theirName);
}

}  // namespace
}  // namespace kvzp_icu_test
