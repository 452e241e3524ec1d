// Date texts read whole by their format and timestamp fractions in range.
#include <gtest/gtest.h>

#include <string>

#include "kvzp_dcnv_datetime.h"
#include "kvzp_prvdate.h"

namespace {

// A field whose convert block holds the items of one format.
struct DateField {
  explicit DateField(const char16_t* format) {
    int32_t kind = 0;
    rc = KVZPGetFormatCodes(format, items, &kind);
    block.pFormatItems = items;
    block.iFormatItemCount = 63;
    field.pConvertBlock = &block;
  }
  bool Reads(int16_t type, const std::string& text) const {
    return KvzpPrvDateTextReadsWhole(type, &field, text.data(), static_cast<int32_t>(text.size()));
  }
  bool Reads(const std::string& text) const { return Reads(KVZP_DT_DATETIME_SZ, text); }
  bool ReadsWide(int16_t type, const std::u16string& text) const {
    return KvzpPrvDateTextReadsWhole(type, &field, text.data(), static_cast<int32_t>(2 * text.size()));
  }
  FormatCodeItem items[64] = {};
  ConvertBlock block{};
  FLDI field{};
  int32_t rc = -1;
};

TEST(PrvDate, DateTextIsReadWholeByItsFormat) {
  const DateField iso(u"%YYYY-%MM-%DD");
  ASSERT_EQ(0, iso.rc);
  EXPECT_TRUE(iso.Reads("1961-07-21"));
  EXPECT_TRUE(iso.Reads(KVZP_DT_DATETIME_CHAR, "1961-07-21      "));  // padding
  EXPECT_TRUE(iso.Reads("1961-7-2"));
  EXPECT_TRUE(iso.Reads("1961-07"));  // ends before its format: the date's own check refuses it
  EXPECT_FALSE(iso.Reads("1961-07-21XXXXX"));
  EXPECT_FALSE(iso.Reads(KVZP_DT_DATETIME_CHAR, "1961-07-21 1"));
  EXPECT_TRUE(iso.Reads(KVZP_DT_DATETIME_CHAR, "1961-07-21" + std::string(300, ' ')));  // beyond the stack area
  EXPECT_FALSE(iso.Reads(KVZP_DT_DATETIME_CHAR, "1961-07-21" + std::string(300, ' ') + "x"));
  // Characters the text reader skips before a literal.
  for (const char* text : {"1961xyz-07-21", "1961-07secret-21", "19610-07-21", "196199999-07-21", "1961-07-021",
                           "x1961-07-21", "1961 -07-21"})
    EXPECT_FALSE(iso.Reads(text)) << text;
  for (int16_t type : {KVZP_DT_DATETIME_CHAR, KVZP_DT_DATETIME_VARCHAR, KVZP_DT_CHAR}) {
    std::string value = "1961-07secret-21";
    if (type == KVZP_DT_DATETIME_VARCHAR) value = std::string("\x10\x00", 2) + value;
    EXPECT_FALSE(iso.Reads(type, value)) << type;
  }
  EXPECT_FALSE(iso.ReadsWide(KVZP_DT_DATETIME_WSZ, u"1961-07secret-21"));
  EXPECT_TRUE(iso.ReadsWide(KVZP_DT_DATETIME_WSZ, u"1961-07-21"));

  // Zero bytes or units that pad a fixed-width cell; a zero elsewhere is no padding.
  EXPECT_TRUE(iso.Reads(KVZP_DT_DATETIME_CHAR, std::string("1961-07-21\0\0\0", 13)));
  EXPECT_TRUE(iso.Reads(KVZP_DT_DATETIME_CHAR, std::string("1961-07-21  \0\0", 14)));
  EXPECT_FALSE(iso.Reads(KVZP_DT_DATETIME_CHAR, std::string("1961-07-21\0x", 12)));
  const std::string prefixed = std::string("\x0b\x00", 2) + std::string("1961-07-21\0", 11);
  EXPECT_FALSE(iso.Reads(KVZP_DT_DATETIME_VARCHAR, prefixed));
  EXPECT_TRUE(iso.ReadsWide(KVZP_DT_DATETIME_WCHAR, std::u16string(u"1961-07-21\0\0", 12)));
  EXPECT_FALSE(iso.ReadsWide(KVZP_DT_DATETIME_WCHAR, std::u16string(u"1961-07-21\0x", 12)));

  // A literal that ends the format stands right after the fields, or the text ends before it.
  const DateField bang(u"%YYYY-%MM-%DD!");
  EXPECT_TRUE(bang.Reads("1961-07-21!"));
  EXPECT_TRUE(bang.Reads("1961-07-21"));
  EXPECT_FALSE(bang.Reads("1961-07-21 Jane Doe 123-45-6789!"));
  EXPECT_FALSE(bang.Reads("1961-07-21!!"));
  const DateField dotted(u"%DD.%MM.%YYYY h");
  EXPECT_TRUE(dotted.Reads("21.07.1961 h"));
  EXPECT_TRUE(dotted.Reads("21.07.1961"));
  EXPECT_FALSE(dotted.Reads("21.07.1961 hx"));
  EXPECT_FALSE(dotted.Reads("21.07.1961x h"));

  // Names, markers and fractions take what the text reader gives them.
  const DateField words(u"%DD %MONTH %YYYY, %HH:%MI %PM, %SS.%FFF");
  EXPECT_TRUE(words.Reads("05 march 2016, 10:30 PM, 05.5"));
  EXPECT_TRUE(words.Reads("05 September 2016, 10:30   , 05.123"));
  EXPECT_FALSE(words.Reads("05 Marchx 2016, 10:30 PM, 05.5"));
  EXPECT_FALSE(words.Reads("05 March 2016, 10:30 XX, 05.5"));
  EXPECT_FALSE(words.Reads("05 March 2016, 10:30 PM, 05.1234"));
  const DateField mmm(u"%DD-%MMM-%YY");
  EXPECT_TRUE(mmm.Reads("05-Mar-16"));
  EXPECT_FALSE(mmm.Reads("05-March-16"));

  // Another type, or a field without items: nothing to tell.
  EXPECT_TRUE(iso.Reads(KVZP_DT_INTEGER, "x"));
  FLDI bare{};
  EXPECT_TRUE(KvzpPrvDateTextReadsWhole(KVZP_DT_DATETIME_SZ, &bare, "1961-07-21x", 11));
}

TEST(PrvDate, TimestampFractionBelowOneBillion) {
  KVZPTS ts{};
  ts.fraction = 999999999;
  EXPECT_TRUE(KvzpPrvTimestampFractionInRange(&ts));
  ts.fraction = 1000000000;
  EXPECT_FALSE(KvzpPrvTimestampFractionInRange(&ts));
  ts.fraction = 0xFFFFFFFFu;
  EXPECT_FALSE(KvzpPrvTimestampFractionInRange(&ts));
}

}  // namespace
