// Integrity of the compiled message catalogue and of KVZPErrMsgs_EN.xml.
// The expected return codes, number texts, severities and sources are worked
// out here from range tables of their own, not from the catalogue data file.
#include <expat.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kvzp_catalogue.h"
#include "kvzp_test_support.h"

namespace {

using u16 = std::u16string;

// An inclusive range of return codes; a range whose first equals its last is a single code.
struct Range {
  int32_t first;
  int32_t last;
};

// Every return code that has a record.
const Range kAllCodes[] = {
    {1, 18},       {20, 20},     {22, 26},     {30, 30},     {45, 51},     {53, 59},     {61, 65},
    {67, 68},      {72, 75},     {77, 80},     {82, 107},    {111, 114},   {1251, 1252}, {1254, 1259}, {1282, 1316},
    {1538, 1539}, {1541, 1545}, {1569, 1571}, {1589, 1593}, {1609, 1617}, {4096, 4097},
    {4101, 4104},  {4106, 4108}, {4116, 4116}, {4136, 4148}, {4352, 4358}, {4360, 4364}, {4400, 4400},
    {4402, 4410},  {4412, 4413}, {4453, 4458}, {4478, 4479}, {4503, 4512}, {4528, 4533}, {4553, 4558},
    {4578, 4579},  {5376, 5376}, {5378, 5384}, {5387, 5393}, {5416, 5431}, {5632, 5636}, {5638, 5642},
    {5644, 5673},  {5888, 5893}, {5897, 5899}, {5901, 5902}, {5907, 5938}, {5988, 6000}, {6002, 6030},
    {6034, 6034},  {6036, 6039},  {6144, 6144},  {6148, 6149}, {6153, 6156}, {6158, 6162}, {6166, 6178}, {6400, 6400}, {6402, 6402},
    {6405, 6413},  {6416, 6422}, {6424, 6424}, {6426, 6445}, {6447, 6449}, {6656, 6680}, {6912, 6920},
    {7014, 7014},  {7039, 7051}, {7055, 7055}, {7089, 7093}, {7095, 7097}, {7099, 7164}, {7189, 7189}, {7199, 7203},
    {7219, 7240},  {7269, 7282}, {7319, 7339}, {7369, 7387}, {8131, 8152}, {8211, 8211},
};

// A component name, and the code ranges whose records must carry that name as their source.
struct SourceRanges {
  const char* source;
  std::vector<Range> ranges;
};

// Each catalogued code is expected to match exactly one entry here. A code in no entry expects an
// empty source, and a code in two entries expects a marker string, so either case fails the
// comparison.
const SourceRanges kSources[] = {
    {"KVZP Provider Manager",
     {{1, 10}, {12, 18}, {20, 20}, {23, 25}, {45, 51}, {53, 59}, {61, 65}, {68, 68}, {73, 75},
      {77, 80}, {82, 107}, {111, 114}}},
    {"KVZP Service Providers", {{11, 11}, {26, 26}}},
    {"KVZP Data Conversion", {{22, 22}, {30, 30}, {67, 67}}},
    {"KVZP Error Manager", {{72, 72}}},
    {"KVZP Error module", {{1251, 1252}, {1254, 1259}}},
    {"KVZP OS Specific Library", {{1282, 1316}}},
    {"KVZP List Manager", {{1538, 1539}, {1541, 1545}}},
    {"KVZP Thread Block Manager", {{1569, 1571}}},
    {"KVZP Env Manager", {{1589, 1593}}},
    {"KVZP Data Conversion Module", {{1609, 1617}}},
    {"KVZP Credit Card Service Provider", {{4096, 4097}, {4101, 4104}, {4106, 4108}, {4116, 4116}, {4136, 4148}}},
    {"KVZP National ID Service Provider", {{4352, 4358}, {4360, 4364}, {4400, 4400}, {4402, 4410}, {4412, 4413}}},
    {"KVZP France National ID Service Provider", {{4453, 4458}}},
    {"KVZP Spain National ID Service Provider", {{4478, 4479}}},
    {"KVZP Italy National ID Service Provider", {{4503, 4512}}},
    {"KVZP UK National ID Service Provider", {{4528, 4533}}},
    {"KVZP US National ID Service Provider", {{4553, 4558}}},
    {"KVZP Canada National ID Service Provider", {{4578, 4579}}},
    {"KVZP Email Service Provider", {{5376, 5376}, {5378, 5384}, {5387, 5393}, {5416, 5431}}},
    {"KVZP Affinity Service Provider", {{5632, 5636}, {5638, 5642}, {5644, 5673}}},
    {"KVZP Lookup Service Provider",
     {{5888, 5893}, {5897, 5899}, {5901, 5902}, {5907, 5938}, {5988, 6000}, {6002, 6030}, {6034, 6034},
      {6036, 6039}}},
    {"KVZP RDQ LDS Library", {{6144, 6144}, {6148, 6149}, {6153, 6156}, {6158, 6162}, {6166, 6178}}},
    {"KVZP HASH Service Provider",
     {{6400, 6400}, {6402, 6402}, {6405, 6413}, {6416, 6422}, {6424, 6424}, {6426, 6445}, {6447, 6449}}},
    {"KVZP AGE Service Provider", {{6656, 6680}}},
    {"KVZP Tracing Module", {{6912, 6920}}},
    {"KVZP ICU Module", {{7014, 7014}}},
    {"KVZP Parameter Generator", {{7039, 7051}, {7055, 7055}}},
    {"KVZP Parser", {{7089, 7093}, {7095, 7097}, {7099, 7164}}},
    {"KVZP Error Handler", {{7189, 7189}}},
    {"KVZP Instance Manager", {{7199, 7203}}},
    {"KVZP User Defined Function", {{7219, 7240}}},
    {"KVZP Oracle User Defined Function", {{7269, 7282}}},
    {"KVZP Tarnel User Defined Function", {{7319, 7339}}},
    {"KVZP Data Swapping Provider", {{7369, 7387}}},
    {"KVZP Hash Library", {{8131, 8152}}},
    {"KVZP Oracle LDS Library", {{8211, 8211}}},
};

// Number text = return code + offset over runs of records.
struct NumberRun {
  // The inclusive codes this run covers.
  Range codes;
  // Added to the code to give the number. Example: run {72,73} with -26 turns code 72 into 46,
  // which is printed as "0046".
  int32_t offset;
};

// Runs are searched in order and the first match wins. Code 7102 falls between {7039,7101} and
// {7103,7387}, so it matches no run; ExpectedNumber handles it through kOddCode instead.
const NumberRun kNumberRuns[] = {
    {{1, 18}, 0},         {{20, 20}, -1},       {{22, 22}, 2675},       {{23, 26}, -3},       {{30, 30}, -6},       {{45, 51}, -20},
    {{53, 59}, -21},      {{61, 65}, -22},      {{67, 68}, -23},      {{72, 73}, -26},      {{74, 75}, 220},
    {{77, 80}, 1091},     {{82, 107}, 1091},    {{111, 114}, 1088},    {{1251, 1252}, 1091}, {{1254, 1259}, 1091}, {{1282, 1307}, -1234},
    {{1308, 1311}, 1091}, {{1312, 1312}, 1095}, {{1313, 1316}, 1090}, {{1538, 1539}, -1464}, {{1541, 1545}, -1465},
    {{1569, 1571}, -1488}, {{1589, 1593}, 1079}, {{1609, 1617}, 1079}, {{4096, 4097}, -4012},
    {{4101, 4104}, -4015}, {{4106, 4108}, -4016}, {{4116, 4116}, -4023}, {{4136, 4138}, -4042},
    {{4139, 4139}, -3849}, {{4140, 4146}, -4043}, {{4147, 4147}, -3856}, {{4148, 4148}, -3855},
    {{4352, 4358}, -4248}, {{4360, 4364}, -4249}, {{4400, 4400}, -4284}, {{4402, 4410}, -4285},
    {{4412, 4412}, -4286}, {{4413, 4413}, -4121}, {{4453, 4458}, -4326}, {{4478, 4479}, -4345},
    {{4503, 4512}, -4368}, {{4528, 4533}, -4383}, {{4553, 4558}, -4402}, {{4578, 4579}, -4421},
    {{5376, 5376}, -5217}, {{5378, 5384}, -5218}, {{5387, 5393}, -5220}, {{5416, 5427}, -5242},
    {{5428, 5431}, -1894}, {{5632, 5636}, -5446}, {{5638, 5642}, -5447}, {{5644, 5671}, -5448},
    {{5672, 5673}, -2934}, {{5888, 6039}, -5591}, {{6144, 6178}, -5591}, {{6400, 6400}, -6176},
    {{6402, 6402}, -6177}, {{6405, 6412}, -6179}, {{6413, 6413}, -6117}, {{6416, 6422}, -6182},
    {{6424, 6424}, -6183}, {{6426, 6445}, -6184}, {{6447, 6449}, -6185}, {{6656, 6680}, -6391},
    {{6912, 6920}, -5872}, {{7014, 7014}, -5872}, {{7039, 7101}, -4085}, {{7103, 7387}, -4085},
    {{8131, 8152}, -3881}, {{8211, 8211}, -3881},
};
// The one record whose number text is no offset of its code.
constexpr int32_t kOddCode = 7102;
// Compared as it stands. It already has more than four digits, so MessageId adds no padding.
constexpr const char* kOddNumber = "30176";

// Codes expected to carry 'W'. ExpectedSeverity checks these before kInformation, so a code listed
// in both would be expected as 'W'.
const Range kWarnings[] = {{1545, 1545}, {1569, 1569}, {5938, 5938}, {6447, 6449}};
// Codes expected to carry 'I'. Every other catalogued code is expected as 'E'.
const Range kInformation[] = {
    {2, 4},       {50, 50},     {62, 63},     {65, 65},     {74, 75},     {95, 95},     {1543, 1543},
    {1570, 1570}, {4116, 4116}, {4143, 4143}, {4361, 4361}, {4400, 4400}, {4403, 4403}, {5390, 5390},
    {5418, 5418}, {5663, 5663}, {6444, 6444}, {6668, 6668}, {7227, 7227}, {8150, 8152},
};

// Names of the message tokens, by id 1..80 (id 55 has no name).
const char* const kTokenNames[81] = {
    nullptr,
    "KVZP_TOKID_DATATYPE", "KVZP_TOKID_PROVIDER", "KVZP_TOKID_METHOD", "KVZP_TOKID_COLNAME",
    "KVZP_TOKID_SRCDATA", "KVZP_TOKID_ROW_COUNT", "KVZP_TOKID_ROWS_LIST", "KVZP_TOKID_COLINDEX",
    "KVZP_TOKID_ROWDEFINE_COUNT", "KVZP_TOKID_MASK", "KVZP_TOKID_YEAR", "KVZP_TOKID_MONTH",
    "KVZP_TOKID_DAY", "KVZP_TOKID_WEEK", "KVZP_TOKID_CENTURY", "KVZP_TOKID_DSTDATA",
    "KVZP_TOKID_SRC_DATATYPE", "KVZP_TOKID_DST_DATATYPE", "KVZP_TOKID_SRCFORMAT", "KVZP_TOKID_OPERAND_LIST",
    "KVZP_TOKID_OPERAND_COUNT", "KVZP_TOKID_COL_LIST", "KVZP_TOKID_COL_COUNT", "KVZP_TOKID_SRC_COLTYPE",
    "KVZP_TOKID_SRC_COLLIST", "KVZP_TOKID_FLAG", "KVZP_TOKID_INFO_REQUEST", "KVZP_TOKID_BUFFER_SIZE",
    "KVZP_TOKID_LIB_NAME", "KVZP_TOKID_PROC_NAME", "KVZP_TOKID_ENV_VARIABLE", "KVZP_TOKID_ENV_VALUE",
    "KVZP_TOKID_TRIMCHAR", "KVZP_TOKID_SEED", "KVZP_TOKID_SRCLEN", "KVZP_TOKID_EXPSRCLEN",
    "KVZP_TOKID_COUNTRY", "KVZP_TOKID_SEP", "KVZP_TOKID_NAME1_COLINDEX", "KVZP_TOKID_NAME2_COLINDEX",
    "KVZP_TOKID_USERPRFX_LEN", "KVZP_TOKID_DOMAIN_LEN", "KVZP_TOKID_HASHSEED_LEN", "KVZP_TOKID_TIMESTAMP",
    "KVZP_TOKID_SRCDST", "KVZP_TOKID_PATH", "KVZP_TOKID_SQLSTATE", "KVZP_TOKID_SQLCODE",
    "KVZP_TOKID_SQLMESSAGE", "KVZP_TOKID_BUF_EXPECTED_LEN", "KVZP_TOKID_ERR_CODE", "KVZP_TOKID_CHAR_POS",
    "KVZP_TOKID_PARMVALUE", "KVZP_TOKID_PARMKEY", nullptr, "KVZP_TOKID_ERR_FILE",
    "KVZP_TOKID_TRC_FILE", "KVZP_TOKID_MAX_TRC_FILE_NUM", "KVZP_TOKID_ICU_DIR", "KVZP_TOKID_ICU_CNV_NAME",
    "KVZP_TOKID_ICU_CODEPAGE", "KVZP_TOKID_ICU_NEAREST_CODEPAGE", "KVZP_TOKID_ICU_MB_MINBYTES",
    "KVZP_TOKID_ICU_MB_MAXBYTES", "KVZP_TOKID_ICU_MB_TYPE", "KVZP_TOKID_ICU_MB_AorE",
    "KVZP_TOKID_ICU_DBMSCODE", "KVZP_TOKID_ICU_ALIAS", "KVZP_TOKID_SP_FILE", "KVZP_TOKID_ERRMSG",
    "KVZP_TOKID_MSG_ID", "KVZP_TOKID_MSG_SRC", "KVZP_TOKID_MSG_TEXT", "KVZP_TOKID_MSG_BODY",
    "KVZP_TOKID_ALGO", "KVZP_TOKID_SERVICE_TOKEN", "KVZP_TOKID_ORA_CHARSET", "KVZP_TOKID_ORA_NCHARSET",
    "KVZP_TOKID_TABLENAME", "KVZP_TOKID_CODEPAGE",
};

// Linear scan over [begin, end); both bounds of each range are inclusive.
bool InRanges(int32_t code, const Range* begin, const Range* end) {
  for (const Range* r = begin; r != end; ++r) {
    if (code >= r->first && code <= r->last) return true;
  }
  return false;
}

// Expands kAllCodes into single codes in table order. The table is written ascending, so this list
// is also the order the compiled catalogue must follow.
std::vector<int32_t> ExpectedCodes() {
  std::vector<int32_t> codes;
  for (const Range& r : kAllCodes) {
    for (int32_t c = r.first; c <= r.last; ++c) codes.push_back(c);
  }
  return codes;
}

std::string ExpectedNumber(int32_t code) {
  // Checked first, so the run table needs no entry for this code.
  if (code == kOddCode) return kOddNumber;
  for (const NumberRun& run : kNumberRuns) {
    if (code >= run.codes.first && code <= run.codes.last) {
      char buf[16];
      // %04d pads to at least four digits. Example: code 1251 lies in run {1251,1252} with offset
      // 1091, giving 2342 and the text "2342".
      std::snprintf(buf, sizeof buf, "%04d", code + run.offset);
      return buf;
    }
  }
  // A code in no run expects an empty text, which no record with a number can match.
  return "";
}

// Only list membership decides the severity; the code is not checked against kAllCodes here.
char ExpectedSeverity(int32_t code) {
  if (InRanges(code, std::begin(kWarnings), std::end(kWarnings))) return 'W';
  if (InRanges(code, std::begin(kInformation), std::end(kInformation))) return 'I';
  return 'E';
}

// Walks every source rather than stopping at the first match, so that a code claimed by two
// sources is caught.
std::string ExpectedSource(int32_t code) {
  std::string found;
  for (const SourceRanges& s : kSources) {
    if (InRanges(code, s.ranges.data(), s.ranges.data() + s.ranges.size())) {
      // A second match returns at once with a text that is never a real source name.
      if (!found.empty()) return "<in two sources>";
      found = s.source;
    }
  }
  return found;
}

// Widens one byte to one UTF-16 unit of the same value. This matches only for single-byte
// characters, which fits the ASCII source names it is used on.
u16 Widen(const char* s) {
  u16 out;
  for (; *s; ++s) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*s)));
  return out;
}

// ASCII rendering for failure messages; other units as \uXXXX.
std::string Narrow(const u16& s) {
  std::string out;
  for (char16_t c : s) {
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
      out += buf;
    }
  }
  return out;
}

// Builds the id as FormatRecord does: prefix, number padded on the left with zeros to four digits,
// and the severity letter. Example: number "1" with 'E' gives "UJX0001E".
std::string MessageId(const KVZP_CATALOGUE_RECORD& r) {
  std::string number = r.numberText;
  if (number.size() < 4) number.insert(0, 4 - number.size(), '0');
  return std::string(KVZP_CATALOGUE_PREFIX) + number + r.severity;
}

bool StartsWithTokenPrefix(const u16& s) {
  static const char prefix[] = "KVZP_TOKID_";
  // A segment shorter than the prefix (eleven units) cannot start with it.
  if (s.size() < sizeof prefix - 1) return false;
  for (size_t i = 0; i + 1 < sizeof prefix; ++i) {
    char16_t c = s[i];
    // Only the segment's letters a to z are folded to upper case; the prefix is already upper
    // case.
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    if (c != static_cast<char16_t>(prefix[i])) return false;
  }
  return true;
}

// Case-insensitive ASCII equality: lengths must match first, then both sides fold a to z before
// each unit is compared.
bool EqualNoCase(const u16& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i];
    char16_t y = static_cast<char16_t>(static_cast<unsigned char>(b[i]));
    if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - u'a' + u'A');
    if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - u'a' + u'A');
    if (x != y) return false;
  }
  return true;
}

const std::vector<const KVZP_CATALOGUE_RECORD*>& AllRecords() {
  // Built once, on the first call, and kept for the rest of the run. It holds pointers into the
  // constant table, so no records are copied.
  static const std::vector<const KVZP_CATALOGUE_RECORD*> records = [] {
    std::vector<const KVZP_CATALOGUE_RECORD*> v;
    for (int32_t i = 0; i < kvzpCatalogueCount; ++i) v.push_back(&kvzpCatalogueRecords[i]);
    return v;
  }();
  return records;
}

// Checks the expected list and the table against the same count, then compares them index by
// index, so a missing, extra or misplaced record is reported with its index.
TEST(CatalogueTable, HoldsExactlyTheCataloguedCodesInAscendingOrder) {
  const std::vector<int32_t> expected = ExpectedCodes();
  // Guards the range table itself, so a mistyped range cannot quietly shift the expectations.
  ASSERT_EQ(expected.size(), 686u);
  ASSERT_EQ(kvzpCatalogueCount, 686);
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(kvzpCatalogueRecords[i].returnCode, expected[i]) << "index " << i;
  }
}

// Each record's number, severity and source must follow the independent range tables. The
// per-severity tallies must also come out at fixed totals that add up to 686.
TEST(CatalogueTable, NumberTextSeverityAndSourceFollowTheRangeTables) {
  std::map<char, int> severities;
  for (const KVZP_CATALOGUE_RECORD* r : AllRecords()) {
    SCOPED_TRACE(r->returnCode);
    ASSERT_NE(r->numberText, nullptr);
    ASSERT_NE(r->source, nullptr);
    EXPECT_EQ(std::string(r->numberText), ExpectedNumber(r->returnCode));
    EXPECT_EQ(r->severity, ExpectedSeverity(r->returnCode));
    EXPECT_EQ(std::string(r->source), ExpectedSource(r->returnCode));
    ++severities[r->severity];
  }
  EXPECT_EQ(severities['E'], 654);
  EXPECT_EQ(severities['I'], 26);
  EXPECT_EQ(severities['W'], 6);
}

// The four texts must exist, the main text must be non-empty and within KVZP_CATALOGUE_MAX_TEXT,
// and every text must be within 512 units.
TEST(CatalogueTable, TextsAreWithinTheirLimitsAndNeverNull) {
  for (const KVZP_CATALOGUE_RECORD* r : AllRecords()) {
    SCOPED_TRACE(r->returnCode);
    ASSERT_NE(r->text, nullptr);
    ASSERT_NE(r->explanation, nullptr);
    ASSERT_NE(r->systemAction, nullptr);
    ASSERT_NE(r->userResponse, nullptr);
    const u16 text(r->text);
    EXPECT_FALSE(text.empty());
    EXPECT_LE(text.size(), static_cast<size_t>(KVZP_CATALOGUE_MAX_TEXT));
    // Every element of the message file holds at most 512 characters.
    for (const KVZP_WCHAR* field : {r->text, r->explanation, r->systemAction, r->userResponse}) {
      EXPECT_LE(u16(field).size(), 512u);
    }
  }
}

// Cuts the text at every '%' and checks each segment that starts with the token prefix. Plain text
// between two placeholders is a segment too, but it is skipped unless it starts with the prefix.
TEST(CatalogueTable, PlaceholdersNameKnownTokens) {
  for (const KVZP_CATALOGUE_RECORD* r : AllRecords()) {
    const u16 text(r->text);
    size_t start = 0;
    // Allowing start to equal size() lets the empty segment after a trailing '%' be examined.
    // After the last segment, start becomes size()+1 and the loop ends.
    while (start <= text.size()) {
      size_t end = text.find(u'%', start);
      if (end == u16::npos) end = text.size();
      const u16 segment = text.substr(start, end - start);
      if (StartsWithTokenPrefix(segment)) {
        bool known = false;
        for (const char* name : kTokenNames) {
          // Index 0 and the unnamed id are null in the name table and are skipped.
          if (name != nullptr && EqualNoCase(segment, name)) known = true;
        }
        EXPECT_TRUE(known) << r->returnCode << ": " << Narrow(segment);
      }
      start = end + 1;
    }
  }
}

// Each catalogued code must find its own record, and every other code from -5 to 8200 must find
// nothing.
TEST(CatalogueLookup, FindsEveryRecordAndNothingElse) {
  const std::vector<int32_t> expected = ExpectedCodes();
  const std::set<int32_t> codes(expected.begin(), expected.end());
  for (int32_t code : expected) {
    const KVZP_CATALOGUE_RECORD* r = KVZPCatalogueFind(code);
    ASSERT_NE(r, nullptr) << code;
    EXPECT_EQ(r->returnCode, code);
  }
  for (int32_t code = -5; code <= 8200; ++code) {
    if (codes.count(code) == 0) {
      EXPECT_EQ(KVZPCatalogueFind(code), nullptr) << code;
    }
  }
  // Extreme values, a value far past the last code, and 30176, the odd number text, which is not
  // itself a return code.
  for (int32_t code : {INT32_MIN, INT32_MIN + 1, 30176, 1 << 20, INT32_MAX}) {
    EXPECT_EQ(KVZPCatalogueFind(code), nullptr) << code;
  }
}

// The first and last indexes of the table, plus codes in gaps between ranges and just past either
// end, which exercise the search bounds.
TEST(CatalogueLookup, FirstAndLastRecordsAreFound) {
  ASSERT_NE(KVZPCatalogueFind(1), nullptr);
  EXPECT_EQ(KVZPCatalogueFind(1), &kvzpCatalogueRecords[0]);
  ASSERT_NE(KVZPCatalogueFind(8211), nullptr);
  EXPECT_EQ(KVZPCatalogueFind(8211), &kvzpCatalogueRecords[kvzpCatalogueCount - 1]);
  for (int32_t code : {0, 19, 31, 1253, 7094, 7098, 7188, 8153}) {
    EXPECT_EQ(KVZPCatalogueFind(code), nullptr) << code;
  }
}

// The expected ids are written out as literals, not computed, so they check MessageId and the run
// tables together. Example: 72 with offset -26 gives "0046", so the id is "UJX0046E".
TEST(CatalogueRecords, MessageIds) {
  const struct {
    int32_t code;
    const char* id;
  } cases[] = {
      {1, "UJX0001E"},    {72, "UJX0046E"},   {1251, "UJX2342E"}, {7102, "UJX30176E"},
      {74, "UJX0294I"},   {1545, "UJX0080W"}, {6915, "UJX1043E"}, {95, "UJX1186I"},
      {7039, "UJX2954E"}, {8142, "UJX4261E"}, {7189, "UJX3104E"}, {5890, "UJX0299E"},
  };
  for (const auto& c : cases) {
    const KVZP_CATALOGUE_RECORD* r = KVZPCatalogueFind(c.code);
    ASSERT_NE(r, nullptr) << c.code;
    EXPECT_EQ(MessageId(*r), c.id) << c.code;
  }
}

// Exact texts of sample records, compared unit by unit.
TEST(CatalogueRecords, TextsAndBodiesAsStored) {
  const KVZP_CATALOGUE_RECORD* r = KVZPCatalogueFind(1);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(u16(r->text), u"Memory allocation for Control Block failed");
  EXPECT_EQ(u16(r->explanation), u"Internal Error! There is not enough memory to allocate.");
  EXPECT_EQ(u16(r->systemAction), u"Provider will exit with an error");
  EXPECT_EQ(u16(r->userResponse), u"Check the memory available for the process");

  // Code 95 is an 'I' record whose explanation is set while its other two parts are empty; this
  // exercises the "may be empty" rule of the header.
  r = KVZPCatalogueFind(95);
  ASSERT_NE(r, nullptr);
  EXPECT_FALSE(u16(r->explanation).empty());
  EXPECT_TRUE(u16(r->systemAction).empty());
  EXPECT_TRUE(u16(r->userResponse).empty());

  // Trailing blanks and quotes belong to the texts.
  const struct {
    // The expected texts keep their trailing blanks, and the 5665 entry holds a real backslash
    // followed by u, not an escape.
    int32_t code;
    const char16_t* text;
  } texts[] = {
      {12, u"Source field %KVZP_TOKID_COLNAME% not found"},
      {47, u"Failed to allocate memory for source field %KVZP_TOKID_COLNAME% "},
      {73, u"Source field index %KVZP_TOKID_COLINDEX% exceeds the field count %KVZP_TOKID_COL_COUNT%. "},
      {6915, u"Failed to create trace file"},
      {7132, u"Incompatible parameters YEAR=n-years and YEAR=\"specific-year\" specified together"},
      {5665, u"Incompatible options LowerCase characters and \\u for TRIM"},
      {7272, u"Failed to convert Oracle Date into UDF internal format"},
  };
  for (const auto& t : texts) {
    r = KVZPCatalogueFind(t.code);
    ASSERT_NE(r, nullptr) << t.code;
    EXPECT_EQ(u16(r->text), u16(t.text)) << t.code;
  }

  r = KVZPCatalogueFind(7281);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(u16(r->systemAction), u"KVZP UDF will return a NULL value to the database for current column");
  r = KVZPCatalogueFind(8150);
  ASSERT_NE(r, nullptr);
  // Code 8150 is an 'I' record with all three body parts empty.
  EXPECT_TRUE(u16(r->explanation).empty() && u16(r->systemAction).empty() && u16(r->userResponse).empty());
}

// ---- The message file ----

const char* const kElements[] = {"retCode", "msgPrefix", "msgNumber", "msgSuffix", "msgText",
                                 "msgSrc", "msgExplanation", "msgSystemAction", "msgUserResponse"};

// The child elements of one record, keyed by element name, with their texts as UTF-8.
struct XmlRecord {
  std::map<std::string, std::string> fields;  // UTF-8
};

// path is the stack of open elements: depth 2 is a record and depth 3 is one of its fields. text
// gathers the character data seen since the last start or end tag.
struct XmlState {
  std::vector<XmlRecord> records;
  std::vector<std::string> path;
  std::string text;
  bool inRecord = false;
  std::string error;
};

// Clears text at every start tag, so character data between tags never leaks into the next field.
void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char**) {
  auto* st = static_cast<XmlState*>(data);
  st->path.push_back(name);
  st->text.clear();
  // Each element at depth 2 opens a new record, whatever its name.
  if (st->path.size() == 2) {
    st->records.emplace_back();
    st->inRecord = true;
  }
}

// Stores the text when a field closes inside a record. A repeated field records an error, but the
// later text still overwrites the earlier one.
void XMLCALL OnEnd(void* data, const XML_Char* name) {
  auto* st = static_cast<XmlState*>(data);
  if (st->path.size() == 3 && st->inRecord) {
    auto& fields = st->records.back().fields;
    if (fields.count(name) != 0) st->error = std::string("element repeated: ") + name;
    fields[name] = st->text;
  }
  // Closing a record stops field capture until the next record opens.
  if (st->path.size() == 2) st->inRecord = false;
  st->path.pop_back();
  st->text.clear();
}

// Expat may split one element's text across several calls, so each piece is appended.
void XMLCALL OnText(void* data, const XML_Char* s, int len) {
  static_cast<XmlState*>(data)->text.append(s, static_cast<size_t>(len));
}

// UTF-8 to UTF-16; the message file is generated, so a bad sequence (read
// as U+FFFD) fails the comparison.
using kvzp_test::U16;

// The message file is loaded and parsed once for the whole suite. A failure to open or parse is
// kept in state_->error, and each test asserts on that first.
class MessageFile : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    state_ = new XmlState;
    FILE* f = std::fopen(KVZP_ERRMSG_XML, "rb");
    if (f == nullptr) {
      state_->error = std::string("cannot open ") + KVZP_ERRMSG_XML;
      return;
    }
    std::string content;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) content.append(buf, n);
    std::fclose(f);

    // The parser is told the input is UTF-8, so the field texts come back as UTF-8.
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(parser, state_);
    XML_SetElementHandler(parser, OnStart, OnEnd);
    XML_SetCharacterDataHandler(parser, OnText);
    if (XML_Parse(parser, content.data(), static_cast<int>(content.size()), 1) == XML_STATUS_ERROR) {
      state_->error = std::string("parse error: ") + XML_ErrorString(XML_GetErrorCode(parser)) + " at line " +
                      std::to_string(XML_GetCurrentLineNumber(parser));
    }
    XML_ParserFree(parser);
  }
  // Frees the shared state once all tests of the suite have run.
  static void TearDownTestSuite() {
    delete state_;
    state_ = nullptr;
  }
  static XmlState* state_;
};

XmlState* MessageFile::state_ = nullptr;

TEST_F(MessageFile, ParsesAndHoldsEveryRecordWithTheTableFields) {
  ASSERT_TRUE(state_->error.empty()) << state_->error;
  // The file must hold exactly as many records as the compiled table.
  ASSERT_EQ(state_->records.size(), static_cast<size_t>(kvzpCatalogueCount));
  std::set<int32_t> seen;
  for (const XmlRecord& x : state_->records) {
    for (const char* e : kElements) {
      ASSERT_EQ(x.fields.count(e), 1u) << "missing element " << e;
    }
    // Besides having all nine elements, a record may hold no element outside that list.
    ASSERT_EQ(x.fields.size(), std::size(kElements));
    const int32_t code = std::stoi(x.fields.at("retCode"));
    // The round trip through std::to_string rejects leading zeros, a plus sign or trailing text.
    // std::stoi throws on text that is not a number, which also fails the test.
    EXPECT_EQ(std::to_string(code), x.fields.at("retCode"));
    // No two records may share a return code.
    EXPECT_TRUE(seen.insert(code).second) << "duplicate " << code;
    const KVZP_CATALOGUE_RECORD* r = KVZPCatalogueFind(code);
    ASSERT_NE(r, nullptr) << code;
    SCOPED_TRACE(code);
    EXPECT_EQ(x.fields.at("msgPrefix"), "UJX");
    EXPECT_EQ(x.fields.at("msgNumber"), r->numberText);
    EXPECT_EQ(x.fields.at("msgSuffix"), std::string(1, r->severity));
    EXPECT_EQ(U16(x.fields.at("msgSrc")), Widen(r->source));
    EXPECT_EQ(U16(x.fields.at("msgText")), u16(r->text));
    EXPECT_EQ(U16(x.fields.at("msgExplanation")), u16(r->explanation));
    EXPECT_EQ(U16(x.fields.at("msgSystemAction")), u16(r->systemAction));
    EXPECT_EQ(U16(x.fields.at("msgUserResponse")), u16(r->userResponse));
  }
  // Together with the count check above, this shows that file and table hold the same 686 codes.
  EXPECT_EQ(seen.size(), 686u);
}

TEST_F(MessageFile, MessageIdsAsTheFrameworkBuildsThem) {
  ASSERT_TRUE(state_->error.empty()) << state_->error;
  // The framework takes prefix, number and suffix as they stand.
  std::map<std::string, std::string> ids;
  for (const XmlRecord& x : state_->records) {
    // Plain concatenation with no padding, so the number texts in the file must already hold their
    // leading zeros.
    ids[x.fields.at("retCode")] = x.fields.at("msgPrefix") + x.fields.at("msgNumber") + x.fields.at("msgSuffix");
  }
  EXPECT_EQ(ids["1"], "UJX0001E");
  EXPECT_EQ(ids["72"], "UJX0046E");
  EXPECT_EQ(ids["1251"], "UJX2342E");
  // The number longer than four digits comes out the same by concatenation as by MessageId.
  EXPECT_EQ(ids["7102"], "UJX30176E");
}

}  // namespace
