// The Oracle procedures called as Oracle's agent calls them (through the
// external-procedure test host) with the real providers behind them.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <sqlite3.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kvzp_extproc_host.h"
#include "kvzp_hidepasswords.h"
#include "kvzp_instmgr.h"
#include "kvzp_oraclass.h"
#include "kvzp_oraprocs.h"
#include "kvzp_provider.h"
#include "kvzp_testkit.h"
#include "oraudf_internal.h"

namespace {

using kvzp_test::ExtProcAgent;
using kvzp_test::ExtProcCall;
using kvzp_test::LibDir;
using kvzp_test::ScopedEnv;
using kvzp_test::SpecResult;
using kvzp_test::SpecRunner;

using TextFn = KVZP_ORA_TEXT_PROC*;
using NumFn = KVZP_ORA_NUMBER_PROC*;
using DoubleFn = KVZP_ORA_DOUBLE_PROC*;
using DateFn = KVZP_ORA_DATE_PROC*;
using TsFn = KVZP_ORA_TIMESTAMP_PROC*;
using Str2Fn = KVZP_ORA_TEXT2_PROC*;
using Str3Fn = KVZP_ORA_TEXT3_PROC*;
using Str6Fn = KVZP_ORA_TEXT6_PROC*;
using Str2IntFn = KVZP_ORA_TEXT2_INT_PROC*;
using CharNumFn = KVZP_ORA_TEXT_NUMBER_PROC*;
using UdfFn = KVZP_ORA_UDF_PROC*;

// Oracle's text arguments are not const; the procedures only read them.
char* In(const char* text) { return const_cast<char*>(text); }
// The std::string overload points at the string's own bytes, so the string must outlive the call.
// The length goes in its own argument, which lets values holding zero bytes reach the procedures
// whole.
char* In(const std::string& text) { return const_cast<char*>(text.data()); }

// The instance cache is keyed by these exact bytes. Every call in a test that passes this text
// reaches one instance, and a copy with one more blank reaches another.
const std::string kAff = "PROVIDER=AFF, METHOD=HASH, SEED=\"ACME\", FLDDEF1=(NAME=TXT, DT=VARCHAR, LEN=60)";
// The same masking over a wide field, for national text passed to VrennMaskNStr1 as AL16UTF16.
const std::string kAffWide = "PROVIDER=AFF, METHOD=HASH, SEED=\"ACME\", FLDDEF1=(NAME=TXT, DT=WVARCHAR_SZ, LEN=60)";
const std::string kNid = "PROVIDER=NID, SWITCH=ES, FLDDEF1=(NAME=\"DNI\", DT=CHAR, LEN=11)";
// Ages a DATE one month and one day forward; DatesAreAgedAndComeBackAtMidnight traces the bytes.
const std::string kAgeDate = "PROVIDER=AGE, MON=1, DAY=+1, FLDDEF1=(NAME=BIRTH, DT=DATE)";
// Uses the short option name PRO and a quoted YEAR over a TIMESTAMP field.
const std::string kAgeTs = "PRO=AGE, YEAR=\"2023\", FLDDEF1=(NAME=TS, DT=TIMESTAMP)";
// Hashes INTEGER field A into INTEGER field OUT. A framework row therefore needs an OUT cell too,
// which the tests fill with "0".
const std::string kHashInt =
    "PROVIDER=HASH, SRC=\"A\", DSTFLD=OUT, HASHMAX=30000, FLDDEF1=(NAME=A, DT=INTEGER), FLDDEF2=(NAME=OUT, DT=INTEGER)";
// Two CHAR sources are hashed into one INTEGER. The wrapper tests feed A and B in argument order.
const std::string kHashTwo =
    "PROVIDER=HASH, SRC=\"A,B\", DSTFLD=OUT, HASHMAX=30000, FLDDEF1=(NAME=A, DT=CHAR, LEN=4), "
    "FLDDEF2=(NAME=B, DT=CHAR, LEN=4), FLDDEF3=(NAME=OUT, DT=INTEGER)";

// What a text procedure gave back.
struct Answer {
  // Stays true when the procedure returned no pointer or set the result indicator to -1, and value
  // is then left empty.
  bool null = true;
  std::string value;
  // The Oracle error number the call raised, or 0 when it raised none. The procedures raise 20100
  // for their own failures.
  int error = 0;
  std::string message;
};

// Loads the agent library and the wrapper library through the external-procedure test host for
// each test, and resolves the six typed procedures. The helpers call these procedures as the agent
// would and read back the value, the indicator and any raised error.
class OracleUdf : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    // An ASSERT in SetUp ends the test when a library cannot be loaded, with the host's reason in
    // the message.
    ASSERT_TRUE(agent_.Load(LibDir() + "/KVZPORAUdf.9.1.so", &why)) << why;
    ASSERT_TRUE(wrappers_.Load(LibDir() + "/ujxoraudf.9.1.so", &why)) << why;
    str1_ = agent_.Resolve<TextFn>("VrennMaskStr1");
    nstr1_ = agent_.Resolve<TextFn>("VrennMaskNStr1");
    num1_ = agent_.Resolve<NumFn>("VrennMaskNum1");
    double1_ = agent_.Resolve<DoubleFn>("VrennMaskDouble1");
    date1_ = agent_.Resolve<DateFn>("VrennMaskDate1");
    ts1_ = agent_.Resolve<TsFn>("VrennMaskTS1");
    // Each typed procedure must resolve in the agent library. Wrapper entry points are resolved by
    // the tests that use them.
    ASSERT_TRUE(str1_ && nstr1_ && num1_ && double1_ && date1_ && ts1_);
  }

  // Expected values straight from the framework, before any procedure runs.
  static std::vector<std::string> Expected(const std::string& spec, const std::vector<std::vector<std::string>>& rows) {
    // Runs the specification over the rows through the framework alone. A failing stage prints the
    // parse, generate, init and service codes and the first error text. An empty vector comes back
    // when there is no row, so callers assert the size before indexing.
    SpecRunner run;
    SpecResult r = run.Run(kvzp_test::U16(spec), rows);
    EXPECT_TRUE(r.Ok()) << r.parseRc << " " << r.generateRc << " " << r.initRc << " " << r.serviceRc << " "
                        << (r.errors.empty() ? std::string() : r.errors[0].text);
    return r.rows.empty() ? std::vector<std::string>() : r.rows[0];
  }

  // Calls a text procedure with the value and the specification, each with its own character set
  // and form 1; ind of -1 passes a NULL value. By default both texts go as charset 873.
  Answer Text(TextFn fn, const std::string& value, const std::string& spec, int16_t ind = 0, int32_t charset = 873,
              int32_t specCharset = 873) {
    ExtProcCall call(agent_);
    // These sentinels, 7 and -1, show whether the procedure wrote the result indicator and the
    // length at all.
    int16_t rind = 7;
    int32_t rlen = -1;
    char* out = fn(call.Context(), In(value), ind, static_cast<int32_t>(value.size()), charset, 1, In(spec), 0,
                   static_cast<int32_t>(spec.size()), specCharset, 1, &rind, &rlen);
    Answer a;
    // A result counts as NULL when no pointer comes back or the indicator is -1. Only otherwise is
    // the length used.
    a.null = out == nullptr || rind == -1;
    // The result is read to its length, rlen bytes from out, and never up to a terminator.
    if (!a.null) a.value.assign(out, static_cast<size_t>(rlen));
    // The error is read only when the host saw one raised, so error stays 0 otherwise.
    if (call.Raised()) {
      a.error = call.ErrorNumber();
      a.message = call.ErrorText();
    }
    return a;
  }

  // A NUMBER from its decimal text, and back.
  OCINumber Number(const std::string& text) {
    // The number is zeroed first, so a failed conversion still leaves a defined value while the
    // EXPECT reports the text.
    OCINumber n;
    std::memset(&n, 0, sizeof n);
    // The 3-byte format "TM9" reads and writes the shortest decimal text. Number and NumberText
    // therefore round-trip the strings the tests compare.
    EXPECT_EQ(OCINumberFromText(agent_.Error(), reinterpret_cast<const OraText*>(text.data()),
                                static_cast<ub4>(text.size()), reinterpret_cast<const OraText*>("TM9"), 3, nullptr, 0,
                                &n),
              OCI_SUCCESS)
        << text;
    return n;
  }
  std::string NumberText(const OCINumber* n) {
    char text[100] = {};
    // One byte of the buffer is held back. OCINumberToText sets size to the bytes it wrote, and
    // that bounds the returned string.
    ub4 size = sizeof text - 1;
    if (OCINumberToText(agent_.Error(), n, reinterpret_cast<const OraText*>("TM9"), 3, nullptr, 0, &size,
                        reinterpret_cast<OraText*>(text)) != OCI_SUCCESS) {
      // "?" never equals an expected number, so a failed conversion shows up as a mismatch.
      return "?";
    }
    return std::string(text, size);
  }

  // Asks the instance manager whether a specification text is cached. The key is the text's exact
  // bytes and length, and keyText points into spec, so spec must live through the call.
  // KVZPInstFind returns 0 when it finds the text and fills instanceHandle; a result of 0 here
  // means no instance.
  static uint32_t CachedHandle(const std::string& spec) {
    InstanceKey key;
    std::memset(&key, 0, sizeof key);
    key.keyLength = static_cast<int32_t>(spec.size());
    key.keyText = spec.data();
    return KVZPInstFind(&key) == 0 ? key.instanceHandle : 0;
  }

  // Members are built in declaration order. KVZPLIBL and KVZPERRL therefore point at the library
  // directory before either agent exists, and they are restored only after both agents are
  // destroyed.
  ScopedEnv libs_{"KVZPLIBL", LibDir()};
  ScopedEnv messages_{"KVZPERRL", LibDir()};
  // agent_ hosts the typed procedures and wrappers_ hosts the wrapper library. A wrapper call
  // needs a call context taken from wrappers_.
  ExtProcAgent agent_;
  ExtProcAgent wrappers_;
  TextFn str1_ = nullptr, nstr1_ = nullptr;
  NumFn num1_ = nullptr;
  DoubleFn double1_ = nullptr;
  DateFn date1_ = nullptr;
  TsFn ts1_ = nullptr;
};

TEST_F(OracleUdf, TextsAreMaskedAndTheInstanceIsCachedOncePerText) {
  Answer a = Text(str1_, "Hello World", kAff);
  ASSERT_EQ(a.error, 0) << a.message;
  EXPECT_EQ(a.value, "Yzhby Xagrt");
  // The first call prepares and caches the instance for kAff. Handles are expected to start at
  // 0x10000001.
  uint32_t handle = CachedHandle(kAff);
  EXPECT_GE(handle, 0x10000001u);
  // A longer value goes through the same instance. The expected output keeps the dots and the '@'
  // and changes the letters.
  a = Text(str1_, "John.Smith@example.com", kAff);
  EXPECT_EQ(a.value, "Vfan.Zxfug@tgvqfnw.ntm");
  EXPECT_EQ(CachedHandle(kAff), handle);  // found, not prepared again
  // A shorter value after a longer one leaves nothing of it behind.
  EXPECT_EQ(Text(str1_, "Hello", kAff).value, "Yzhby");
  // Other bytes are another instance.
  std::string other = kAff + " ";
  // One trailing blank makes a different key, so a second instance is prepared and cached under
  // its own handle. The masked result is the same.
  EXPECT_EQ(Text(str1_, "Hello World", other).value, "Yzhby Xagrt");
  EXPECT_NE(CachedHandle(other), handle);
  EXPECT_NE(CachedHandle(other), 0u);
}

TEST_F(OracleUdf, NationalIdentifiersAreMasked) {
  Answer a = Text(str1_, "1234567L", kNid);
  ASSERT_EQ(a.error, 0) << a.message;
  EXPECT_EQ(a.value, "2044628C");
}

// WHENINVALID=PRESERVE: an invalid value comes back as it came; without it
// the call raises its error.
TEST_F(OracleUdf, AValueKeptAsAskedIsReturned) {
  // Each value is invalid for its provider: a card number whose check digit fails, an ID that
  // VALIDATE=Y rejects, and an address without '@'.
  const struct {
    const char* spec;
    const char* value;
  } cases[] = {
      {"PROVIDER=CCN, WHENINVALID=PRESERVE, FLDDEF1=(NAME=V, DT=VARCHAR_SZ, LEN=20)", "4111111111111112"},
      {"PROVIDER=NID, SWITCH=ES, VALIDATE=Y, WHENINVALID=PRESERVE, FLDDEF1=(NAME=V, DT=CHAR, LEN=11)", "1234567A"},
      {"PROVIDER=EML, WHENINVALID=PRESERVE, FLDDEF1=(NAME=V, DT=VARCHAR_SZ, LEN=40)", "noat"},
  };
  for (const auto& c : cases) {
    Answer a = Text(str1_, c.value, c.spec);
    EXPECT_EQ(a.error, 0) << c.spec << ": " << a.message;
    EXPECT_EQ(a.value, c.value) << c.spec;
    std::string strict = c.spec;
    // Erasing the 22 characters of " WHENINVALID=PRESERVE," turns "PROVIDER=CCN,
    // WHENINVALID=PRESERVE, FLDDEF1" into "PROVIDER=CCN, FLDDEF1". The strict text differs only by
    // that option and is cached as an instance of its own.
    strict.erase(strict.find(" WHENINVALID=PRESERVE,"), 22);
    a = Text(str1_, c.value, strict);
    // Without the option, the invalid value fails the call: 20100 is raised and the result is
    // NULL, never the clear value.
    EXPECT_EQ(a.error, 20100) << strict;
    EXPECT_TRUE(a.null) << strict;
  }
}

// Single-byte text of a field with a code page goes to the provider in that
// code page and comes back in the value's character set: masked as
// kvzp_mask masks the same values (its output for them), never handed back
// in clear, through the typed procedure and the wrapper.
TEST_F(OracleUdf, AFieldWithACodePageIsMaskedInThatCodePage) {
  // The wrapper library's single-text entry point, called beside VrennMaskStr1 with the same
  // arguments.
  auto char1 = wrappers_.Resolve<TextFn>("VrennMaskChar1");
  ASSERT_NE(char1, nullptr);
  const std::string aff = "PROVIDER=AFF, METHOD=HASH, SEED=\"K\", ";
  const std::string ccn = "PROVIDER=CCN, ";
  const std::string eml = "PROVIDER=EML, ";
  const std::string preserve = "WHENINVALID=PRESERVE, ";
  const std::string card = "4111111111111111";
  // result holds the exact bytes expected back. says defaults to empty, and find of an empty
  // string returns 0, so the message check passes for cases that raise nothing.
  const struct {
    std::string head, value;
    bool raises;
    std::string result;
    std::string says = "";  // in the message raised
  } cases[] = {
      {aff, "Alice Smith", false, "Xhboq Hriam"},
      {aff, card, false, "1736890626341496"},
      {aff,
       "Zo\xC3\xAB \xC3\x98"
       "deg\xC3\xA5rd",
       false, "Lv\xC3\xAB \xC3\x98pkq\xC3\xA5pb"},
      {aff, "   ", false, "   "},  // blanks, passed through as blanks
      {aff, "\xE2\x82\xACuro", true, "", "Error 22: the value could not be converted: a character that code page"},
      {ccn, card, false, "4111128769021319"},
      {ccn, "   ", false, "   "},
      {ccn, "4111111111111112", true, ""},
      {ccn + preserve, card, false, "4111128769021319"},
      {ccn + preserve, "4111111111111112", false, "4111111111111112"},  // kept as asked
      {eml, "jane@corp.example.com", false, "email1@corp.example.com"},
      {eml, "   ", false, "   "},
      {eml + preserve, "jane@corp.example.com", false, "email1@corp.example.com"},
      {eml + preserve, "jane.corp.example.com", false, "jane.corp.example.com"},
  };
  // 2 code pages × 2 text types × 14 cases × 2 procedures give 112 calls, each with its own field
  // definition text.
  for (const char* page : {"37", "500"}) {
    for (const char* type : {"CHAR", "VARCHAR_SZ"}) {
      for (const auto& c : cases) {
        const std::string spec = c.head + "FLDDEF1=(NAME=V, DT=" + type + ", LEN=40, CP=" + page + ")";
        for (TextFn fn : {str1_, char1}) {
          // An instance of each procedure's own (EML numbers the addresses it makes).
          Answer a = Text(fn, c.value, fn == char1 ? spec + " " : spec);
          const std::string what = spec + " \"" + c.value + "\"" + (fn == char1 ? " (wrapper)" : "");
          // A case that raises must come back NULL with an empty value. A case that does not raise
          // must give exactly the listed bytes.
          EXPECT_EQ(a.error, c.raises ? 20100 : 0) << what << ": " << a.message;
          EXPECT_EQ(a.null, c.raises) << what;
          EXPECT_EQ(a.value, c.result) << what;
          EXPECT_NE(a.message.find(c.says), std::string::npos) << what << ": " << a.message;
        }
      }
    }
  }
  // A masked value longer than its field fails, in a code page too: never cut.
  for (const char* type : {"CHAR", "VARCHAR_SZ"}) {
    Answer a = Text(str1_, "a@b.co", eml + "FLDDEF1=(NAME=V, DT=" + type + ", LEN=8, CP=37)");
    EXPECT_EQ(a.error, 20100) << type << ": " << a.value;
    EXPECT_TRUE(a.null) << type;
    EXPECT_NE(a.message.find("does not fit"), std::string::npos) << type << ": " << a.message;
  }
  // A code page that cannot hold single-byte text is refused at the start.
  Answer wide =
      Text(str1_, "Alice", "PROVIDER=AFF, METHOD=HASH, SEED=\"K\", FLDDEF1=(NAME=W, DT=CHAR, LEN=9, CP=1200)");
  // CP=1200 is refused before any value is masked, and the message names field W and the code
  // page.
  EXPECT_EQ(wide.error, 20100);
  EXPECT_TRUE(wide.null);
  EXPECT_NE(wide.message.find("field W: code page 1200"), std::string::npos) << wide.message;
}

// The agent keeps one instance per specification text: a call's answer is
// that of the value alone, whatever values of other lengths came before.
TEST_F(OracleUdf, AnAnswerDoesNotDependOnEarlierCallsOfTheSpecification) {
  auto char1 = wrappers_.Resolve<TextFn>("VrennMaskChar1");
  ASSERT_NE(char1, nullptr);
  const std::string aff = "PROVIDER=AFF, METHOD=HASH, SEED=\"K\", ";
  // Eight field shapes: short and long, fixed and varying, with a code page and without, plus one
  // wide field. Each is tried under both heads and through both procedures.
  const char* fields[] = {
      "FLDDEF1=(NAME=V, DT=VARCHAR_SZ, LEN=6, CP=37)",  "FLDDEF1=(NAME=V, DT=VARCHAR_SZ, LEN=6, CP=1252)",
      "FLDDEF1=(NAME=V, DT=CHAR, LEN=6, CP=37)",        "FLDDEF1=(NAME=V, DT=VARCHAR_SZ, LEN=20, CP=37)",
      "FLDDEF1=(NAME=V, DT=CHAR, LEN=20, CP=1252)",     "FLDDEF1=(NAME=V, DT=VARCHAR_SZ, LEN=6)",
      "FLDDEF1=(NAME=V, DT=CHAR, LEN=6)",               "FLDDEF1=(NAME=V, DT=WVARCHAR_SZ, LEN=6)",
  };
  // The second head adds a LEN option of its own in front of the field definitions.
  const std::string heads[] = {aff, aff + "LEN=12, "};
  const std::vector<std::string> values = {"ab", "abcdef", "abcdefg", "abcdefghi", "abcdefghijklmnopqrst",
                                           "abcdefghijklmnopqrstuvwxy", "Zo\xC3\xAB"};
  // Grown, then shrunk, then shuffled.
  std::vector<size_t> order;
  // The calls on the shared instance follow this order: indices 0 to 6 (growing lengths), then 6
  // to 0 (shrinking), then a fixed shuffle with index 3 twice. That makes 22 calls in all.
  for (size_t i = 0; i < values.size(); ++i) order.push_back(i);
  for (size_t i = values.size(); i-- > 0;) order.push_back(i);
  for (size_t i : {3, 0, 5, 1, 4, 2, 6, 3}) order.push_back(i);
  int instance = 0;
  for (const std::string& head : heads) {
    for (const char* field : fields) {
      for (TextFn fn : {str1_, char1}) {
        const std::string spec = head + field;
        // Each value alone: an instance of its own (a specification text of its own).
        std::vector<Answer> alone;
        // ++instance % 97 + 1 gives each reference call between 1 and 97 trailing blanks, so it
        // never runs on the shared instance below.
        for (const std::string& v : values) alone.push_back(Text(fn, v, spec + std::string(++instance % 97 + 1, ' ')));
        // The shared text gets between 100 and 196 blanks, a range the reference calls never
        // reach, so only the ordered calls build up its history.
        const std::string shared = spec + std::string(++instance % 97 + 100, ' ');
        for (size_t k = 0; k < order.size(); ++k) {
          const size_t i = order[k];
          Answer a = Text(fn, values[i], shared);
          const std::string what = spec + (fn == char1 ? " (wrapper)" : "") + ": \"" + values[i] + "\" as call " +
                                   std::to_string(k);
          // The error, NULL-ness, bytes and message must all equal what the value gave on an
          // instance of its own.
          EXPECT_EQ(a.error, alone[i].error) << what << ": " << a.message;
          EXPECT_EQ(a.null, alone[i].null) << what;
          EXPECT_EQ(a.value, alone[i].value) << what;
          EXPECT_EQ(a.message, alone[i].message) << what;
        }
      }
    }
  }
}

// SCSU puts zero bytes inside text: a value or a result holding one is
// text of its field, read to its length, as it is without the code page.
TEST_F(OracleUdf, ScsuTextHoldingZeroBytesIsMaskedAsWithoutACodePage) {
  const struct {
    std::string spec, value;
  } cases[] = {
      {"PROVIDER=AGE, YEAR=-2, SRCDF=\"%YYYY-%MM-%DD\", DSTDF=\"%YYYY\xE4\xB8\x80%MM\", "
       "FLDDEF1=(NAME=V, DT=DATETIME_CHAR, LEN=40{CP})",
       "1970-01-15"},
      {"PROVIDER=AGE, YEAR=-2, SRCDF=\"%YYYY-%MM-%DD\", DSTDF=\"%YYYY\xE4\xB8\x80%MM\", "
       "FLDDEF1=(NAME=V, DT=DATETIME_VARCHAR, LEN=40{CP})",
       "2000-02-29"},
      {"PROVIDER=AFF, METHOD=HASH, SEED=\"K\", FLDDEF1=(NAME=V, DT=CHAR, LEN=60{CP})", "A\xE4\xB8\x80" "B"},
      {"PROVIDER=HASH, SRC=\"V\", DSTFLD=H, SEED=\"2718\", HASHMAX=999999, FLDDEF1=(NAME=V, DT=VARCHAR, "
       "LEN=60{CP}), FLDDEF2=(NAME=H, DT=VARCHAR_SZ, LEN=10)",
       "Zo\xC3\xAB \xE4\xB8\x80\xE4\xBA\x8C x"},
  };
  for (const auto& c : cases) {
    std::string plain = c.spec;
    // The reference text drops the {CP} placeholder. The code-page texts replace it, so every
    // other option stays byte for byte the same.
    plain.replace(plain.find("{CP}"), 4, "");
    // The reference masks the value with the field holding UTF-8. Both code pages below must give
    // the same bytes back.
    const Answer want = Text(str1_, c.value, plain);
    ASSERT_EQ(want.error, 0) << plain << ": " << want.message;
    for (const char* page : {", CP=1212", ", CP=1213"}) {
      std::string spec = c.spec;
      spec.replace(spec.find("{CP}"), 4, page);
      const Answer a = Text(str1_, c.value, spec);
      EXPECT_EQ(a.error, 0) << spec << ": " << a.message;
      EXPECT_EQ(a.value, want.value) << spec;
    }
  }
}

// UTF-8 text in an Oracle character set (Latin letters, the euro sign):
// what a database in that character set passes; false for a character the
// set does not hold.
bool HeldInCharset(const std::string& utf8, int32_t charset, std::string* out) {
  // out is cleared first, so a false return leaves only the bytes of the characters before the one
  // the set cannot hold.
  out->clear();
  // Sets 873 and 871 take UTF-8 as it stands, so every text is held there.
  if (charset == 873 || charset == 871) {
    *out = utf8;
    return true;
  }
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    // The lead byte gives the count of continuation bytes: none below 0x80, one below 0xE0,
    // otherwise two. Four-byte sequences are not handled, and the texts passed here contain none.
    const int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : 2;
    uint32_t cp = extra == 0 ? c : extra == 1 ? c & 0x1F : c & 0x0F;
    // For "\xC3\xAB": 0xC3 & 0x1F = 0x03, then (0x03 << 6) | (0xAB & 0x3F) = 0xEB. The character
    // is U+00EB and becomes the single byte 0xEB. The euro sign's three bytes decode to 0x20AC.
    for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += static_cast<size_t>(extra) + 1;
    // Of the single-byte sets handled, only 46 and 178 hold the euro sign, each at its own byte.
    if (cp == 0x20AC && (charset == 46 || charset == 178)) {
      *out += charset == 46 ? '\xA4' : '\x80';
    } else if (cp < 0x80 || (cp >= 0xA0 && cp < 0x100 && charset != 1)) {
      *out += static_cast<char>(cp);
    } else {
      // A character from 0x80 to 0x9F, anything above 0xFF, and any Latin-1 letter in set 1 are
      // not held.
      return false;
    }
  }
  return true;
}

// The same mapping as HeldInCharset, for texts the test expects every set to hold. A character
// outside the set is reported as a test failure and dropped, instead of returning false.
std::string InCharset(const std::string& utf8, int32_t charset) {
  if (charset == 873 || charset == 871) return utf8;
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    const int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : 2;
    uint32_t cp = extra == 0 ? c : extra == 1 ? c & 0x1F : c & 0x0F;
    for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += static_cast<size_t>(extra) + 1;
    if (cp == 0x20AC && (charset == 46 || charset == 178)) {
      out += charset == 46 ? '\xA4' : '\x80';
    } else if (cp < 0x80 || (cp >= 0xA0 && cp < 0x100 && charset != 1)) {
      out += static_cast<char>(cp);
    } else {
      ADD_FAILURE() << "U+" << std::hex << cp << " in " << std::dec << charset;
    }
  }
  return out;
}

// A database whose character set is not UTF-8 passes its texts (value and
// specification) in that character set: a value for a field with a code
// page is converted into it, masked as the same text from an AL32UTF8
// database, and comes back in the caller's character set. A character set
// these functions do not know is named.
TEST_F(OracleUdf, TextsOfTheUsualCharacterSetsAreMaskedInTheFieldsCodePage) {
  auto char1 = wrappers_.Resolve<TextFn>("VrennMaskChar1");
  auto udf = agent_.Resolve<UdfFn>("VrennMaskUDF");
  ASSERT_TRUE(char1 && udf);
  // Latin letters from U+00A0 to U+00FF: every non-UTF-8 set used here holds them except set 1.
  // Outside UTF-8, the euro sign fits only 46 and 178.
  const std::string latin = "Zo\xC3\xAB \xC3\x98" "deg\xC3\xA5rd";
  const std::string euro = "\xE2\x82\xACuro";
  const struct {
    int32_t charset;
    const char* page;
    std::string value;  // UTF-8, passed in the character set
    std::string says;   // in the message raised; empty: masked
    bool raw = false;   // the value's bytes as they stand
  } cases[] = {
      {1, "37", "Alice Smith", ""},
      {31, "37", "Alice Smith", ""},
      {178, "37", "Alice Smith", ""},
      {31, "37", latin, ""},
      {46, "37", latin, ""},
      {178, "37", latin, ""},
      {871, "37", latin, ""},
      {873, "37", latin, ""},
      {31, "500", latin, ""},
      {46, "923", euro, ""},
      {178, "923", euro, ""},
      {178, "37", euro, "Error 22: the value could not be converted: a character that code page 37 cannot hold"},
      {1, "37", "Zo\xEB", "Error -1: the value could not be converted: it is not valid text in its character set", true},
      {9999, "37", "Alice", "Error 1610: the value could not be converted: Oracle character set 9999 is not one"},
  };
  for (const auto& c : cases) {
    const std::string spec =
        "PROVIDER=AFF, METHOD=HASH, SEED=\"K\", FLDDEF1=(NAME=V, DT=VARCHAR_SZ, LEN=40, CP=" + std::string(c.page) + ")";
    // raw passes the bytes as written. "Zo\xEB" in set 1 holds a byte that set does not allow, so
    // the value cannot be converted.
    const std::string value = c.raw ? c.value : InCharset(c.value, c.charset);
    // The specification comes in the database's character set too, where it has one.
    const int32_t specCharset = c.charset == 9999 ? 873 : c.charset;
    const std::string what = spec + " in " + std::to_string(c.charset) + " \"" + c.value + "\"";
    std::string expected;
    if (c.says.empty()) {
      // An instance of its own: each character set's call prepares one from its text.
      Answer reference = Text(str1_, c.value, spec + " ");
      ASSERT_EQ(reference.error, 0) << what << ": " << reference.message;
      ASSERT_NE(reference.value, c.value) << what;
      expected = InCharset(reference.value, c.charset);
    }
    // VrennMaskStr1, VrennMaskNStr1 and the wrapper each take the value in the caller's set. A
    // failing case must raise 20100, come back NULL and empty, and carry the listed text.
    for (TextFn fn : {str1_, nstr1_, char1}) {
      Answer a = Text(fn, value, spec, 0, c.charset, specCharset);
      EXPECT_EQ(a.error, c.says.empty() ? 0 : 20100) << what << ": " << a.message;
      EXPECT_EQ(a.null, !c.says.empty()) << what;
      EXPECT_EQ(a.value, expected) << what;
      EXPECT_NE(a.message.find(c.says), std::string::npos) << what << ": " << a.message;
    }
    if (!c.says.empty()) continue;
    // The generic procedure names the result's character set as Oracle's.
    COracleString in(const_cast<char*>(value.data()), 0, static_cast<int32_t>(value.size()), c.charset, 1);
    COracleString text(const_cast<char*>(spec.data()), 0, static_cast<int32_t>(spec.size()), specCharset, 1);
    COracleData* args[] = {&in, &text};
    COracleString result(nullptr, 0, 0, 0, 0);
    ExtProcCall call(agent_);
    // The procedure returns 0 on success. The context's error text is printed if it does not.
    ASSERT_EQ(udf(call.Context(), args, 2, &result, 1), 0) << what << ": " << call.ErrorText();
    void* data = nullptr;
    int16_t ind = -1;
    int32_t length = 0, id = 0, form = 0;
    ASSERT_EQ(result.GetString(&data, &ind, &length, &id, &form), 0) << what;
    ASSERT_EQ(ind, 0) << what << ": " << call.ErrorText();
    EXPECT_EQ(std::string(static_cast<const char*>(data), static_cast<size_t>(length)), expected) << what;
    // The result is labelled with the caller's set, except that 873 is labelled 871.
    EXPECT_EQ(id, c.charset == 873 ? 871 : c.charset) << what;
  }
  // A specification in a character set these functions do not know is named too.
  for (TextFn fn : {str1_, char1}) {
    // Both the value and the specification come in 9999. The specification's conversion is the one
    // that fails, and it is named.
    Answer a = Text(fn, "Alice", "PROVIDER=AFF, METHOD=HASH, SEED=\"K\", FLDDEF1=(NAME=V, DT=VARCHAR_SZ, LEN=40)", 0,
                    9999, 9999);
    EXPECT_TRUE(a.null);
    EXPECT_NE(a.message.find("Error 1610: the specification could not be converted: Oracle character set 9999"),
              std::string::npos)
        << a.message;
  }
  // A number's specification in those character sets, packed through its text.
  const std::string packed = "PROVIDER=AFF, METHOD=HASH, SEED=\"1\", FLDDEF1=(NAME=V, DT=DECIMAL_PKD, PRECISION=9)";
  std::string spec = packed;
  // The packed specification's text is passed in each of six sets. Each must pack -12345 into the
  // 9-digit field and mask it to the same -80327.
  for (int32_t charset : {873, 871, 1, 31, 46, 178}) {
    OCINumber number = Number("-12345");
    ExtProcCall call(agent_);
    int16_t rind = 7;
    spec += " ";  // an instance each
    OCINumber* out = num1_(call.Context(), &number, 0, In(spec), 0, static_cast<int32_t>(spec.size()), charset, 1, &rind);
    ASSERT_NE(out, nullptr) << charset << ": " << call.ErrorText();
    EXPECT_EQ(NumberText(out), "-80327") << charset;
  }
}

// A number 0, which the provider passes through (75), is the value 0.
TEST_F(OracleUdf, ANumberZeroPassedThroughIsZero) {
  // Native signed, unsigned and packed fields of several precisions. Each must give back a
  // non-NULL 0 with nothing raised.
  for (const char* spec : {"PROVIDER=NID, SWITCH=US, FLDDEF1=(NAME=SSN, DT=INTEGER)",
                           "PROVIDER=CCN, FLDDEF1=(NAME=CARD, DT=U_LONG_LONG)",
                           "PROVIDER=AFF, METHOD=REP, FLDDEF1=(NAME=AMOUNT, DT=INTEGER)",
                           "PROVIDER=AFF, METHOD=HASH, SEED=\"1\", FLDDEF1=(NAME=V, DT=DECIMAL_PKD, PRECISION=9)",
                           "PROVIDER=AFF, METHOD=REP, FLDDEF1=(NAME=V, DT=DECIMAL_PKD, PRECISION=10)",
                           "PROVIDER=CCN, FLDDEF1=(NAME=CARD, DT=DECIMAL_PKD, PRECISION=19)",
                           "PROVIDER=NID, SWITCH=US, FLDDEF1=(NAME=SSN, DT=DECIMAL_PKD, PRECISION=11)"}) {
    const std::string text = spec;
    int32_t in = 0;
    OCINumber number;
    ASSERT_EQ(OCINumberFromInt(agent_.Error(), &in, 4, OCI_NUMBER_SIGNED, &number), OCI_SUCCESS);
    ExtProcCall call(agent_);
    // rind starts at -1, so the check below proves the procedure set it to 0.
    int16_t rind = -1;
    OCINumber* out =
        num1_(call.Context(), &number, 0, In(text.data()), 0, static_cast<int32_t>(text.size()), 873, 1, &rind);
    ASSERT_NE(out, nullptr) << spec << ": " << call.ErrorText();
    EXPECT_EQ(rind, 0) << spec;
    EXPECT_EQ(call.ErrorNumber(), 0) << spec << ": " << call.ErrorText();
    int32_t back = -1;
    ASSERT_EQ(OCINumberToInt(agent_.Error(), out, 4, OCI_NUMBER_SIGNED, &back), OCI_SUCCESS);
    EXPECT_EQ(back, 0) << spec;
  }
}

// A packed decimal of the number's digits right-aligned in `bytes` bytes:
// leading zero digits, the sign last.
std::string RightAlignedPacked(const std::string& number, size_t bytes) {
  // A leading '-' sets the sign nibble. Every other character must be a decimal digit.
  const bool negative = !number.empty() && number[0] == '-';
  const std::string digits = number.substr(negative ? 1 : 0);
  // 2*bytes-1 nibbles hold digits, and one more holds the sign. The leading zero nibbles fill
  // whatever the digits leave, so digits.size() must not exceed 2*bytes-1. Example: "-12345" in 5
  // bytes gives 4 zero nibbles, then 1 2 3 4 5, then 0x0D, i.e. bytes 00 00 12 34 5D.
  std::string halves(2 * bytes - 1 - digits.size(), 0);
  for (char d : digits) halves += static_cast<char>(d - '0');
  // The last nibble is the sign: 0x0C for a positive number, 0x0D for a negative one.
  halves += static_cast<char>(negative ? 0x0D : 0x0C);
  std::string packed;
  // Each pair of nibbles becomes one byte, high nibble first. There are 2*bytes nibbles, so i + 1
  // always stays in range.
  for (size_t i = 0; i < halves.size(); i += 2) packed += static_cast<char>((halves[i] << 4) | halves[i + 1]);
  return packed;
}

// A NUMBER for a DECIMAL_PKD field masks as the same number does through
// the framework in a packed value of the field's size, whatever its count
// of digits; one of more digits than the field's PRECISION fails.
TEST_F(OracleUdf, PackedNumbersMaskAsTheirRightAlignedFieldValue) {
  auto charNum = wrappers_.Resolve<CharNumFn>("VrennMaskCharNum");
  ASSERT_TRUE(charNum);
  const std::string aff = "PROVIDER=AFF, METHOD=HASH, SEED=\"1\", FLDDEF1=(NAME=V, DT=DECIMAL_PKD, PRECISION=9)";
  const std::string affEven = "PROVIDER=AFF, METHOD=HASH, SEED=\"1\", FLDDEF1=(NAME=V, DT=DECIMAL_PKD, PRECISION=10)";
  const std::string affWide = "PROVIDER=AFF, METHOD=HASH, SEED=\"1\", FLDDEF1=(NAME=V, DT=DECIMAL_PKD)";
  const std::string rep = "PROVIDER=AFF, METHOD=REP, FLDDEF1=(NAME=V, DT=DECIMAL_PKD, PRECISION=9)";
  const std::string ccn = "PROVIDER=CCN, FLDDEF1=(NAME=CARD, DT=DECIMAL_PKD, PRECISION=19)";
  const std::string ccnWide = "PROVIDER=CCN, FLDDEF1=(NAME=CARD, DT=DECIMAL_PKD, PRECISION=38)";
  const std::string aff38 = "PROVIDER=AFF, METHOD=HASH, SEED=\"1\", FLDDEF1=(NAME=V, DT=DECIMAL_PKD, PRECISION=38)";
  const std::string rep38 = "PROVIDER=AFF, METHOD=REP, FLDDEF1=(NAME=V, DT=DECIMAL_PKD, PRECISION=38)";
  const std::string long38 = "41111111111111119876543210987654321098";  // as many digits as a NUMBER holds
  const std::string nid = "PROVIDER=NID, SWITCH=US, FLDDEF1=(NAME=SSN, DT=DECIMAL_PKD, PRECISION=11)";
  const std::string hash =
      "PROVIDER=HASH, SRC=\"A,B\", DSTFLD=OUT, HASHMAX=30000, FLDDEF1=(NAME=A, DT=CHAR, LEN=4), "
      "FLDDEF2=(NAME=B, DT=DECIMAL_PKD, PRECISION=9), FLDDEF3=(NAME=OUT, DT=DECIMAL_PKD, PRECISION=9)";
  // spec refers to one of the strings above, which all live for the whole test. bytes is the
  // packed size for the field: (precision + 2) / 2, so PRECISION=9 takes 5 bytes, 10 and 11 take
  // 6, 19 takes 10 and 38 takes 20. With no PRECISION the field takes 16 bytes.
  const struct Case {
    bool charNum;  // else VrennMaskNum1
    const std::string& spec;
    size_t bytes;  // of the packed field
    std::string number;
    bool tooLong;
  } cases[] = {
      {false, aff, 5, "7", false},
      {false, aff, 5, "12345", false},
      {false, aff, 5, "12345678", false},
      {false, aff, 5, "123456789", false},
      {false, aff, 5, "-5", false},
      {false, aff, 5, "-12345", false},
      {false, aff, 5, "1234567890", true},
      {false, aff, 5, "-1234567890", true},
      {false, affEven, 6, "12345", false},
      {false, affEven, 6, "1234567890", false},
      {false, affEven, 6, "12345678901", true},  // fits the bytes, not the precision
      {false, affWide, 16, "12345", false},
      {false, affWide, 16, "1234567890123456789012345678901", false},
      {false, affWide, 16, "12345678901234567890123456789012", true},
      {false, rep, 5, "12345", false},
      {false, rep, 5, "-5", false},
      {false, ccn, 10, "4111111111111111", false},
      {false, ccnWide, 20, "4111111111111111", false},
      {false, aff38, 20, "123456789012345678901234567890123", false},
      {false, aff38, 20, long38, false},
      {false, aff38, 20, "-" + long38, false},
      {false, aff38, 20, long38 + "7", true},
      {false, rep38, 20, long38, false},
      {false, rep38, 20, "-" + long38, false},
      {false, nid, 6, "536225891", false},
      {true, hash, 5, "42", false},
      {true, hash, 5, "-12345", false},
      {true, hash, 5, "123456789", false},
      {true, hash, 5, "1234567890", true},
  };
  // What the framework makes of each value, before any procedure runs.
  std::vector<std::string> expected;
  // All expected values are computed first, through the framework, before any procedure runs. A
  // too-long case keeps an empty placeholder so the indices still line up with cases.
  for (const Case& c : cases) {
    if (c.tooLong) {
      expected.emplace_back();
      continue;
    }
    kvzp_test::RowSet rows;
    const kvzp_test::Cell packed = kvzp_test::Cell::Raw(KVZP_DT_DECIMAL_PKD, RightAlignedPacked(c.number, c.bytes));
    // For VrennMaskCharNum the row is A ("abcd"), B (the packed number) and OUT preset to a packed
    // zero. The result is read from OUT, column 2.
    if (c.charNum) {
      rows.Add({kvzp_test::Cell::Char("abcd"), packed,
                kvzp_test::Cell::Raw(KVZP_DT_DECIMAL_PKD, RightAlignedPacked("0", c.bytes))});
    } else {
      rows.Add({packed});
    }
    SpecRunner run;
    SpecResult r = run.Run(kvzp_test::U16(c.spec), rows);
    // Both the whole run and the status of the cell read must be 0. Otherwise the expectation for
    // that case means nothing.
    EXPECT_TRUE(r.Ok() && rows.Status(0, c.charNum ? 2 : 0) == 0) << c.spec << " " << c.number;
    expected.push_back(rows.Text(0, c.charNum ? 2 : 0));
  }
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const Case& c = cases[i];
    const std::string what = c.spec + " " + c.number;
    OCINumber number = Number(c.number);
    // The wrapper entry point gets its call context from the wrapper library's host, and the typed
    // procedure gets one from the agent's.
    ExtProcCall call(c.charNum ? wrappers_ : agent_);
    int16_t rind = 7;
    OCINumber* out =
        c.charNum ? charNum(call.Context(), In("abcd"), 0, 4, 873, 1, &number, 0, In(c.spec), 0,
                            static_cast<int32_t>(c.spec.size()), 873, 1, &rind)
                  : num1_(call.Context(), &number, 0, In(c.spec), 0, static_cast<int32_t>(c.spec.size()), 873, 1, &rind);
    // A number with more digits than the field holds (its PRECISION, or 31 for the 16-byte
    // default) raises 20100, and the result is NULL.
    if (c.tooLong) {
      EXPECT_EQ(out, nullptr) << what;
      EXPECT_EQ(rind, -1) << what;
      EXPECT_EQ(call.ErrorNumber(), 20100) << what;
      EXPECT_NE(call.ErrorText().find("more digits than its DECIMAL_PKD field holds"), std::string::npos)
          << what << ": " << call.ErrorText();
      continue;
    }
    EXPECT_NE(out, nullptr) << what << ": " << call.ErrorText();
    if (out == nullptr) continue;
    EXPECT_EQ(rind, 0) << what;
    EXPECT_EQ(NumberText(out), expected[i]) << what;
    // The HASH wrapper returns OUT rather than its input, so only the single-field cases compare
    // against the clear number.
    if (!c.charNum) {
      EXPECT_NE(NumberText(out), c.number) << what;  // masked, not handed back
    }
  }
}

// A packed field of more digits than a NUMBER holds (38) is refused when
// its instance starts, named, wherever it stands.
TEST_F(OracleUdf, APackedFieldOfMoreDigitsThanANumberHoldsIsRefusedAtStart) {
  const struct {
    std::string spec, says;
  } cases[] = {
      {"PROVIDER=AFF, METHOD=HASH, SEED=\"1\", FLDDEF1=(NAME=V, DT=DECIMAL_PKD, PRECISION=39)",
       "KVZP0000: field V: DECIMAL_PKD with PRECISION=39: an Oracle NUMBER holds at most 38 digits"},
      {"PROVIDER=CCN, FLDDEF1=(NAME=CARD, DT=DECIMAL_PKD, PRECISION=40)", "field CARD: DECIMAL_PKD with PRECISION=40"},
      {"PROVIDER=HASH, SRC=\"A\", DSTFLD=OUT, HASHMAX=30000, FLDDEF1=(NAME=A, DT=DECIMAL_PKD, PRECISION=9), "
       "FLDDEF2=(NAME=OUT, DT=DECIMAL_PKD, PRECISION=40)",
       "field OUT: DECIMAL_PKD with PRECISION=40"},
  };
  for (const auto& c : cases) {
    // A valid 38-digit number: the refusal comes from the specification, not from the value.
    OCINumber number = Number("-41111111111111119876543210987654321098");
    for (int attempt = 0; attempt < 2; ++attempt) {  // not cached: refused again
      ExtProcCall call(agent_);
      int16_t rind = 7;
      // The instance refuses to start. The procedure returns no number, sets the indicator to -1,
      // and the message names the field and its precision.
      EXPECT_EQ(num1_(call.Context(), &number, 0, In(c.spec), 0, static_cast<int32_t>(c.spec.size()), 873, 1, &rind),
                nullptr)
          << c.spec;
      EXPECT_EQ(rind, -1) << c.spec;
      EXPECT_EQ(call.ErrorNumber(), 20100) << c.spec;
      EXPECT_NE(call.ErrorText().find(c.says), std::string::npos) << c.spec << ": " << call.ErrorText();
    }
    // After two refusals, the text still has no cached instance.
    EXPECT_EQ(CachedHandle(c.spec), 0u) << c.spec;
  }
}

TEST_F(OracleUdf, ATypedProcedureFeedsItsValueToEverySource) {
  const std::string spec = "PROVIDER=HASH, SRC=\"A,B\", DSTFLD=OUT, HASHMAX=30000, FLDDEF1=(NAME=A, DT=CHAR, LEN=4), "
                           "FLDDEF2=(NAME=B, DT=CHAR, LEN=4), FLDDEF3=(NAME=OUT, DT=CHAR, LEN=10)";
  // The framework's row feeds "ab" to both A and B, with OUT preset to "0". A single-value
  // procedure matches column 2 only if it feeds its value to every source.
  std::vector<std::string> expected = Expected(spec, {{"ab", "ab", "0"}});
  ASSERT_EQ(expected.size(), 3u);
  Answer a = Text(str1_, "ab", spec);
  ASSERT_EQ(a.error, 0) << a.message;
  EXPECT_EQ(a.value, expected[2]);
}

TEST_F(OracleUdf, NullValuesAndNullSpecifications) {
  // A NULL value (indicator -1) under a valid specification gives a NULL result and raises
  // nothing.
  Answer a = Text(str1_, "", kAff, -1);
  EXPECT_EQ(a.error, 0) << a.message;
  EXPECT_TRUE(a.null);
  ExtProcCall call(agent_);
  int16_t rind = 0;
  int32_t rlen = 5;
  // A null specification pointer with indicator -1 raises 20100 with the fixed message. It also
  // sets the result NULL and resets rlen from 5 to 0.
  EXPECT_EQ(str1_(call.Context(), In("x"), 0, 1, 873, 1, nullptr, -1, 0, 873, 1, &rind, &rlen), nullptr);
  EXPECT_EQ(rind, -1);
  EXPECT_EQ(rlen, 0);
  EXPECT_EQ(call.ErrorNumber(), 20100);
  EXPECT_EQ(call.ErrorText(), "KVZP0000: Parameter string is null");
}

TEST_F(OracleUdf, ABadSpecificationRaisesItsMessageOnEveryCallAndIsNotCached) {
  // The definition lacks its closing parenthesis, so the parser rejects the text.
  const std::string bad = "PROVIDER=AFF, FLDDEF1=(NAME=TXT, DT=VARCHAR, LEN=60";
  for (int i = 0; i < 2; ++i) {
    Answer a = Text(str1_, "abc", bad);
    EXPECT_EQ(a.error, 20100);
    EXPECT_TRUE(a.null);
    // The parser's message, with its id.
    EXPECT_NE(a.message.find("E: "), std::string::npos) << a.message;
    EXPECT_EQ(a.message.find("VrennMask returned error"), std::string::npos) << a.message;
  }
  // A failed parse leaves nothing cached. Every call therefore parses again and raises again.
  EXPECT_EQ(CachedHandle(bad), 0u);
  // The cache's lock is free again.
  EXPECT_EQ(Text(str1_, "Hello World", kAff).value, "Yzhby Xagrt");
  // A provider that refuses its options: the instance's own message.
  Answer refused = Text(str1_, "abc", "PROVIDER=HASH, SRC=\"A\", DSTFLD=OUT, FLDDEF1=(NAME=A, DT=CHAR, LEN=4), "
                                      "FLDDEF2=(NAME=OUT, DT=CHAR, LEN=10)");
  EXPECT_EQ(refused.error, 20100);
  EXPECT_NE(refused.message.find("not supported for calculating maximum hash value"), std::string::npos)
      << refused.message;
}

// A field definition given a second name: refused at start with the names,
// the value never handed back in clear.
TEST_F(OracleUdf, AFieldDefinitionGivenTwoNamesIsRefused) {
  // Both ways of naming FLDDEF1 twice must be refused: a repeated definition, and two names inside
  // one definition.
  for (const std::string fields : {"FLDDEF1=(NAME=A, DT=VARCHAR, LEN=20), FLDDEF1=(NAME=B, DT=VARCHAR, LEN=20)",
                                   "FLDDEF1=(NAME=A, NAME=B, DT=VARCHAR, LEN=20)"}) {
    const std::string spec = "PROVIDER=CCN, " + fields;
    Answer a = Text(str1_, "4111111111111111", spec);
    EXPECT_EQ(a.error, 20100) << fields;
    EXPECT_TRUE(a.null) << fields;
    EXPECT_NE(a.message.find("UJX2970E: Field definition FLDDEF1 is given two names, A and B"), std::string::npos)
        << a.message;
    // The card number must not appear in the message.
    EXPECT_EQ(a.message.find("4111111111111111"), std::string::npos) << a.message;
    EXPECT_EQ(CachedHandle(spec), 0u);
  }
}

// Every column a specification names is masked or the call refused: a
// one-column provider given two sources, the source given twice with other
// columns, and text left unread after the last option; the value never
// handed back in clear.
TEST_F(OracleUdf, ASpecificationLeavingANamedColumnUnmaskedIsRefused) {
  // Two fields, A and B. Each refused case would leave one named column unmasked.
  const std::string fields = ", FLDDEF1=(NAME=A, DT=VARCHAR, LEN=20), FLDDEF2=(NAME=B, DT=VARCHAR, LEN=20)";
  const struct {
    std::string spec;
    std::string says;
  } refused[] = {
      {"PROVIDER=CCN, SRC=\"A,B\"" + fields,
       "UJX1202E: Provider CCN masks one source column, and its source list names A, B"},
      {"PROVIDER=CCN, SRC=\"A\", SOURCE=\"B\"" + fields, "UJX3079E: Option SOURCE is given twice, naming A and B"},
      {"PROVIDER=CCN, FLDDEF1=(NAME=A, DT=VARCHAR, LEN=20) SRC=\"A\"",
       "UJX3054E: The syntax is invalid starting at character position: 52"},
  };
  for (const auto& r : refused) {
    Answer a = Text(str1_, "4111111111111111", r.spec);
    EXPECT_EQ(a.error, 20100) << r.spec;
    EXPECT_TRUE(a.null) << r.spec;
    EXPECT_NE(a.message.find(r.says), std::string::npos) << a.message;
    EXPECT_EQ(a.message.find("4111111111111111"), std::string::npos) << a.message;
    EXPECT_EQ(CachedHandle(r.spec), 0u);
  }
  // The same column twice: masked as with the option given once.
  Answer once = Text(str1_, "4111111111111111", "PROVIDER=CCN, SRC=\"A\"" + fields);
  Answer twice = Text(str1_, "4111111111111111", "PROVIDER=CCN, SRC=\"A\", SRC=\" a \"" + fields);
  EXPECT_EQ(once.error, 0) << once.message;
  EXPECT_NE(once.value, "4111111111111111");
  EXPECT_EQ(twice.error, 0) << twice.message;
  EXPECT_EQ(twice.value, once.value);
}

TEST_F(OracleUdf, NationalTextStaysInOraclesOrder) {
  std::u16string in = u"Hello World";
  std::string be;
  // Builds AL16UTF16 in big-endian order, high byte first, as Oracle passes national text.
  for (char16_t c : in) {
    be += static_cast<char>(c >> 8);
    be += static_cast<char>(c & 0xFF);
  }
  const std::string original = be;
  ExtProcCall call(agent_);
  int16_t rind = 0;
  int32_t rlen = 0;
  // Charset 2000 with form 2 marks the value as national text. The specification comes in 873.
  char* out = nstr1_(call.Context(), &be[0], 0, static_cast<int32_t>(be.size()), 2000, 2, In(kAffWide), 0,
                     static_cast<int32_t>(kAffWide.size()), 873, 1, &rind, &rlen);
  ASSERT_NE(out, nullptr) << call.ErrorText();
  EXPECT_EQ(be, original);  // Oracle's own buffer is left as it was
  auto bigEndian = [](const char* text, int32_t bytes) {
    std::u16string t;
    // Decodes big-endian units. An odd trailing byte is ignored.
    for (int32_t i = 0; i + 1 < bytes; i += 2) {
      t += static_cast<char16_t>((static_cast<unsigned char>(text[i]) << 8) | static_cast<unsigned char>(text[i + 1]));
    }
    return t;
  };
  EXPECT_EQ(bigEndian(out, rlen), u"Yzhby Xagrt");
  // A specification in AL16UTF16 is parsed as UTF-8 and cached under its own bytes.
  std::string wideSpec;
  // A zero byte before each ASCII byte gives the same specification as AL16UTF16 bytes, twice as
  // long.
  for (char c : kAffWide) {
    wideSpec += '\0';
    wideSpec += c;
  }
  ExtProcCall again(agent_);
  out = nstr1_(again.Context(), &be[0], 0, static_cast<int32_t>(be.size()), 2000, 2, In(wideSpec), 0,
               static_cast<int32_t>(wideSpec.size()), 2000, 2, &rind, &rlen);
  ASSERT_NE(out, nullptr) << again.ErrorText();
  EXPECT_EQ(bigEndian(out, rlen), u"Yzhby Xagrt");
  // The wide text is a cache key of its own, so its handle differs from that of the UTF-8 text.
  EXPECT_NE(CachedHandle(wideSpec), 0u);
  EXPECT_NE(CachedHandle(wideSpec), CachedHandle(kAffWide));
  // AL16UTF16 text for a CHAR field is refused.
  Answer a = Text(nstr1_, be, kAff, 0, 2000);
  EXPECT_EQ(a.error, 20100);
  EXPECT_NE(a.message.find("Only wide character data type is supported"), std::string::npos) << a.message;
}

TEST_F(OracleUdf, NumbersAreHashedThroughOciNumbers) {
  std::vector<std::string> expected = Expected(kHashInt, {{"1234", "0"}});
  ASSERT_EQ(expected.size(), 2u);
  int32_t in = 1234;
  OCINumber number;
  // 1234 becomes an OCINumber through OCI. The result is converted back to an int and compared
  // with the framework's OUT text.
  ASSERT_EQ(OCINumberFromInt(agent_.Error(), &in, 4, OCI_NUMBER_SIGNED, &number), OCI_SUCCESS);
  {
    ExtProcCall call(agent_);
    int16_t rind = 0;
    OCINumber* out =
        num1_(call.Context(), &number, 0, In(kHashInt), 0, static_cast<int32_t>(kHashInt.size()), 873, 1, &rind);
    ASSERT_NE(out, nullptr) << call.ErrorText();
    EXPECT_EQ(rind, 0);
    int32_t masked = 0;
    ASSERT_EQ(OCINumberToInt(agent_.Error(), out, 4, OCI_NUMBER_SIGNED, &masked), OCI_SUCCESS);
    EXPECT_EQ(std::to_string(masked), expected[1]);
  }
  // A NUMBER the field's width cannot hold: Oracle's own text.
  const std::string tiny =
      "PROVIDER=HASH, SRC=\"A\", DSTFLD=OUT, HASHMAX=100, FLDDEF1=(NAME=A, DT=TINYINT), FLDDEF2=(NAME=OUT, DT=TINYINT)";
  in = 300;
  OCINumberFromInt(agent_.Error(), &in, 4, OCI_NUMBER_SIGNED, &number);
  ExtProcCall call(agent_);
  int16_t rind = 0;
  EXPECT_EQ(num1_(call.Context(), &number, 0, In(tiny), 0, static_cast<int32_t>(tiny.size()), 873, 1, &rind), nullptr);
  EXPECT_EQ(rind, -1);
  EXPECT_EQ(call.ErrorNumber(), 20100);
  // The message is Oracle's own overflow text, passed on unchanged.
  EXPECT_EQ(call.ErrorText(), "ORA-22053: overflow error");
}

TEST_F(OracleUdf, DoublesAreHashed) {
  const std::string spec =
      "PROVIDER=HASH, SRC=\"D\", DSTFLD=OUT, HASHMAX=1000, FLDDEF1=(NAME=D, DT=DOUBLE), FLDDEF2=(NAME=OUT, DT=DOUBLE)";
  std::vector<std::string> expected = Expected(spec, {{"2.5", "0"}});
  ASSERT_EQ(expected.size(), 2u);
  double in = 2.5;
  ExtProcCall call(agent_);
  int16_t rind = 0;
  double* out = double1_(call.Context(), &in, 0, In(spec), 0, static_cast<int32_t>(spec.size()), 873, 1, &rind);
  ASSERT_NE(out, nullptr) << call.ErrorText();
  // The double must equal the framework's text parsed back by stod, exactly.
  EXPECT_EQ(*out, std::stod(expected[1]));
}

TEST_F(OracleUdf, DatesAreAgedAndComeBackAtMidnight) {
  unsigned char date[7] = {120, 123, 3, 31, 11, 12, 13};  // 2023-03-31 10:11:12
  ExtProcCall call(agent_);
  int16_t rind = 0;
  // DATE bytes are century+100, year+100, month, day, hour+1, minute+1 and second+1. So 120,123 is
  // 2023 and 11,12,13 is 10:11:12.
  unsigned char* out =
      date1_(call.Context(), date, 0, In(kAgeDate), 0, static_cast<int32_t>(kAgeDate.size()), 873, 1, &rind);
  ASSERT_NE(out, nullptr) << call.ErrorText();
  // One month on gives 31 April, which rolls to 1 May, and one day more gives 2 May. Time bytes
  // 1,1,1 are 00:00:00.
  EXPECT_EQ(std::vector<int>(out, out + 7), (std::vector<int>{120, 123, 5, 2, 1, 1, 1}));  // April 31 + 1 day
  // Years 1999 and 2100 go both ways.
  unsigned char y1999[7] = {119, 199, 12, 31, 1, 1, 1};
  ExtProcCall second(agent_);
  out = date1_(second.Context(), y1999, 0, In(kAgeDate), 0, static_cast<int32_t>(kAgeDate.size()), 873, 1, &rind);
  ASSERT_NE(out, nullptr);
  // 1999-12-31 goes one month on to 31 January 2000, then one day on to 1 February. The century
  // byte moves from 119 to 120.
  EXPECT_EQ(std::vector<int>(out, out + 4), (std::vector<int>{120, 100, 2, 1}));  // 2000-02-01
  ExtProcCall third(agent_);
  // A NULL date (indicator -1) returns no pointer, sets the indicator to -1 and raises nothing.
  EXPECT_EQ(date1_(third.Context(), y1999, -1, In(kAgeDate), 0, static_cast<int32_t>(kAgeDate.size()), 873, 1, &rind),
            nullptr);
  EXPECT_EQ(rind, -1);
  EXPECT_FALSE(third.Raised()) << third.ErrorText();
}

TEST_F(OracleUdf, TimestampsAreAgedWithoutTheirFraction) {
  OCIDateTime* in = nullptr;
  ASSERT_EQ(OCIDescriptorAlloc(agent_.Env(), reinterpret_cast<dvoid**>(&in), OCI_DTYPE_TIMESTAMP, 0, nullptr),
            OCI_SUCCESS);
  // The input is 2024-02-29 10:11:12 with a fraction of 500. The aged result must keep the time
  // and have a fraction of 0.
  ASSERT_EQ(OCIDateTimeConstruct(agent_.Env(), agent_.Error(), in, 2024, 2, 29, 10, 11, 12, 500, nullptr, 0),
            OCI_SUCCESS);
  ExtProcCall call(agent_);
  int16_t rind = 0;
  OCIDateTime* out = ts1_(call.Context(), in, 0, In(kAgeTs), 0, static_cast<int32_t>(kAgeTs.size()), 873, 1, &rind);
  ASSERT_NE(out, nullptr) << call.ErrorText();
  sb2 y;
  ub1 mo, d, h, mi, s;
  ub4 fs;
  OCIDateTimeGetDate(agent_.Env(), agent_.Error(), out, &y, &mo, &d);
  OCIDateTimeGetTime(agent_.Env(), agent_.Error(), out, &h, &mi, &s, &fs);
  // 2023 has no 29 February, and the test expects 2023-02-28.
  EXPECT_EQ(y * 10000 + mo * 100 + d, 20230228);
  EXPECT_EQ(h * 10000 + mi * 100 + s, 101112);
  EXPECT_EQ(fs, 0u);
  // The result descriptor is freed here along with the input.
  OCIDescriptorFree(out, OCI_DTYPE_TIMESTAMP);
  OCIDescriptorFree(in, OCI_DTYPE_TIMESTAMP);
}

TEST_F(OracleUdf, WrappersFeedTheirValuesInOrder) {
  std::vector<std::string> expected = Expected(kHashTwo, {{"abcd", "wxyz", "0"}});
  ASSERT_EQ(expected.size(), 3u);
  auto str2Int = wrappers_.Resolve<Str2IntFn>("VrennMaskStr2Int");
  auto str3 = wrappers_.Resolve<Str3Fn>("VrennMaskStr3");
  auto char1 = wrappers_.Resolve<TextFn>("VrennMaskChar1");
  ASSERT_TRUE(str2Int && str3 && char1);
  {
    ExtProcCall call(wrappers_);
    int16_t rind = 0;
    // VrennMaskStr2Int feeds its two texts to A and B in that order and returns the integer OUT.
    int32_t* out = str2Int(call.Context(), In("abcd"), 0, 4, 873, 1, In("wxyz"), 0, 4, 873, 1, In(kHashTwo), 0,
                           static_cast<int32_t>(kHashTwo.size()), 873, 1, &rind);
    ASSERT_NE(out, nullptr) << call.ErrorText();
    EXPECT_EQ(std::to_string(*out), expected[2]);
  }
  {
    ExtProcCall call(wrappers_);
    int16_t rind = 0;
    int32_t rlen = 0;
    // Three texts for the two sources of kHashTwo are refused with the argument-count message: no
    // pointer and indicator -1.
    EXPECT_EQ(str3(call.Context(), In("a"), 0, 1, 873, 1, In("b"), 0, 1, 873, 1, In("c"), 0, 1, 873, 1, In(kHashTwo), 0,
                   static_cast<int32_t>(kHashTwo.size()), 873, 1, &rind, &rlen),
              nullptr);
    EXPECT_EQ(rind, -1);
    EXPECT_NE(call.ErrorText().find("The UDF argument count exceeds the field count."), std::string::npos)
        << call.ErrorText();
  }
  Answer a = Text(char1, "Hello World", kAff);
  EXPECT_EQ(a.value, "Yzhby Xagrt");
}

// A destination whose type the procedure's result cannot carry raises
// ORA-20100 and comes back NULL: never "not NULL" without a value.
TEST_F(OracleUdf, ADestinationTheResultCannotCarryRaisesAndIsNull) {
  auto char1 = wrappers_.Resolve<TextFn>("VrennMaskChar1");
  auto str3 = wrappers_.Resolve<Str3Fn>("VrennMaskStr3");
  auto str2Int = wrappers_.Resolve<Str2IntFn>("VrennMaskStr2Int");
  auto charNum = wrappers_.Resolve<CharNumFn>("VrennMaskCharNum");
  auto ts1 = wrappers_.Resolve<TsFn>("VrennMaskTS1");
  ASSERT_TRUE(char1 && str3 && str2Int && charNum && ts1);
  const std::string text = "DT=CHAR, LEN=4";
  // HASH over the given source fields into OUT.
  auto spec = [](const std::vector<std::string>& sources, const std::string& out) {
    std::string names, fields;
    // Sources are named A, B, C and so on, in order, each with its definition. OUT is added as the
    // last field with the destination's definition.
    for (size_t i = 0; i < sources.size(); ++i) {
      const std::string name(1, static_cast<char>('A' + i));
      names += (i == 0 ? "" : ",") + name;
      fields += ", FLDDEF" + std::to_string(i + 1) + "=(NAME=" + name + ", " + sources[i] + ")";
    }
    // Example: spec({"DT=CHAR, LEN=4"}, "DT=INTEGER") yields SRC="A", FLDDEF1=(NAME=A, DT=CHAR,
    // LEN=4) and FLDDEF2=(NAME=OUT, DT=INTEGER) after the HASH options.
    return "PROVIDER=HASH, SRC=\"" + names + "\", DSTFLD=OUT, HASHMAX=100" + fields + ", FLDDEF" +
           std::to_string(sources.size() + 1) + "=(NAME=OUT, " + out + ")";
  };
  int32_t fortyTwo = 42;
  OCINumber number;
  ASSERT_EQ(OCINumberFromInt(wrappers_.Error(), &fortyTwo, 4, OCI_NUMBER_SIGNED, &number), OCI_SUCCESS);
  OCIDateTime* ts = nullptr;
  ASSERT_EQ(OCIDescriptorAlloc(wrappers_.Env(), reinterpret_cast<dvoid**>(&ts), OCI_DTYPE_TIMESTAMP, 0, nullptr),
            OCI_SUCCESS);
  ASSERT_EQ(OCIDateTimeConstruct(wrappers_.Env(), wrappers_.Error(), ts, 2024, 2, 29, 10, 11, 12, 0, nullptr, 0),
            OCI_SUCCESS);

  const std::string mismatch = "The data class data type does not match";
  const std::string unsupported = "Unsupported data type specified";
  // kTs1 is the wrapper library's VrennMaskTS1 and kTypedTs1 is the agent's. Each is resolved from
  // its own host.
  enum Proc { kChar1, kStr3, kStr2Int, kCharNum, kTs1, kTypedTs1 };
  const struct Case {
    Proc proc;
    const char* destination;
    const std::string& message;
  } cases[] = {
      {kChar1, "DT=INTEGER", mismatch},
      {kChar1, "DT=DOUBLE", mismatch},
      {kChar1, "DT=DECIMAL_PKD, LEN=5, PRE=9, SCA=0", unsupported},
      {kStr3, "DT=SMALLINT", mismatch},
      {kStr2Int, "DT=CHAR, LEN=10", mismatch},
      {kStr2Int, "DT=WCHAR, LEN=10", mismatch},
      {kStr2Int, "DT=SMALLINT", mismatch},
      {kStr2Int, "DT=TINYINT", mismatch},
      {kStr2Int, "DT=DOUBLE", mismatch},
      {kStr2Int, "DT=DECIMAL_PKD, LEN=5, PRE=9, SCA=0", unsupported},
      {kCharNum, "DT=CHAR, LEN=10", unsupported},
      {kTs1, "DT=CHAR, LEN=10", unsupported},
      {kTs1, "DT=INTEGER", unsupported},
      {kTypedTs1, "DT=CHAR, LEN=10", unsupported},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh context from the host that owns its procedure.
    ExtProcCall call(c.proc == kTypedTs1 ? agent_ : wrappers_);
    int16_t rind = 0;  // as if "not NULL" were already set
    int32_t rlen = 5;
    const void* out = nullptr;
    std::string s;
    switch (c.proc) {
      case kChar1:
        s = spec({text}, c.destination);
        out = char1(call.Context(), In("abcd"), 0, 4, 873, 1, In(s), 0, static_cast<int32_t>(s.size()), 873, 1, &rind,
                    &rlen);
        break;
      case kStr3:
        s = spec({text, text, text}, c.destination);
        out = str3(call.Context(), In("a"), 0, 1, 873, 1, In("b"), 0, 1, 873, 1, In("c"), 0, 1, 873, 1, In(s), 0,
                   static_cast<int32_t>(s.size()), 873, 1, &rind, &rlen);
        break;
      case kStr2Int:
        s = spec({text, text}, c.destination);
        out = str2Int(call.Context(), In("abcd"), 0, 4, 873, 1, In("wxyz"), 0, 4, 873, 1, In(s), 0,
                      static_cast<int32_t>(s.size()), 873, 1, &rind);
        break;
      case kCharNum:
        s = spec({text, "DT=INTEGER"}, c.destination);
        out = charNum(call.Context(), In("abcd"), 0, 4, 873, 1, &number, 0, In(s), 0, static_cast<int32_t>(s.size()),
                      873, 1, &rind);
        break;
      case kTs1:
      case kTypedTs1:
        s = spec({"DT=TIMESTAMP"}, c.destination);
        out = (c.proc == kTs1 ? ts1 : ts1_)(call.Context(), ts, 0, In(s), 0, static_cast<int32_t>(s.size()), 873, 1,
                                            &rind);
        break;
    }
    const std::string what = std::to_string(c.proc) + " " + c.destination;
    // Every case must return no pointer, turn the preset indicator of 0 into -1, and raise 20100
    // with the listed text.
    EXPECT_EQ(out, nullptr) << what;
    EXPECT_EQ(rind, -1) << what;
    EXPECT_EQ(call.ErrorNumber(), 20100) << what;
    EXPECT_NE(call.ErrorText().find(c.message), std::string::npos) << what << ": " << call.ErrorText();
  }
  OCIDescriptorFree(ts, OCI_DTYPE_TIMESTAMP);
}

TEST_F(OracleUdf, WrappersOfSeveralTextsNumbersAndTimestamps) {
  // WHENMIXED=-9 over six CHAR sources. A later block feeds only two of them.
  const std::string six =
      "PROVIDER=HASH, SRC=\"A,B,C,D,E,F\", DSTFLD=OUT, HASHMAX=30000, WHENMIXED=-9, FLDDEF1=(NAME=A, DT=CHAR, LEN=4), "
      "FLDDEF2=(NAME=B, DT=CHAR, LEN=4), FLDDEF3=(NAME=C, DT=CHAR, LEN=4), FLDDEF4=(NAME=D, DT=CHAR, LEN=4), "
      "FLDDEF5=(NAME=E, DT=CHAR, LEN=4), FLDDEF6=(NAME=F, DT=CHAR, LEN=4), FLDDEF7=(NAME=OUT, DT=CHAR, LEN=10)";
  std::vector<std::string> expected = Expected(six, {{"a", "b", "c", "d", "e", "f", "0"}});
  ASSERT_EQ(expected.size(), 7u);
  auto str6 = wrappers_.Resolve<Str6Fn>("VrennMaskStr6");
  auto str2 = wrappers_.Resolve<Str2Fn>("VrennMaskStr2");
  auto charNum = wrappers_.Resolve<CharNumFn>("VrennMaskCharNum");
  auto ts1 = wrappers_.Resolve<TsFn>("VrennMaskTS1");
  ASSERT_TRUE(str6 && str2 && charNum && ts1);
  ASSERT_NE(ts1, ts1_);  // the wrapper library's own
  {
    ExtProcCall call(wrappers_);
    int16_t rind = 0;
    int32_t rlen = 0;
    char* out = str6(call.Context(), In("a"), 0, 1, 873, 1, In("b"), 0, 1, 873, 1, In("c"), 0, 1, 873, 1, In("d"), 0, 1,
                     873, 1, In("e"), 0, 1, 873, 1, In("f"), 0, 1, 873, 1, In(six), 0, static_cast<int32_t>(six.size()),
                     873, 1, &rind, &rlen);
    ASSERT_NE(out, nullptr) << call.ErrorText();
    EXPECT_EQ(std::string(out, static_cast<size_t>(rlen)), expected[6]);
  }
  {
    // Two of six: the others are NULL.
    kvzp_test::RowSet rows;
    // This is the framework's form of passing two of six: C to F are NULL CHAR cells, and OUT is
    // preset to "0".
    rows.Add({kvzp_test::Cell::Char("a"), kvzp_test::Cell::Char("b"), kvzp_test::Cell::Null(KVZP_DT_CHAR),
              kvzp_test::Cell::Null(KVZP_DT_CHAR), kvzp_test::Cell::Null(KVZP_DT_CHAR),
              kvzp_test::Cell::Null(KVZP_DT_CHAR), kvzp_test::Cell::Char("0")});
    SpecRunner run;
    ASSERT_TRUE(run.Run(kvzp_test::U16(six), rows).Ok());
    ExtProcCall call(wrappers_);
    int16_t rind = 0;
    int32_t rlen = 0;
    char* out = str2(call.Context(), In("a"), 0, 1, 873, 1, In("b"), 0, 1, 873, 1, In(six), 0,
                     static_cast<int32_t>(six.size()), 873, 1, &rind, &rlen);
    ASSERT_NE(out, nullptr) << call.ErrorText();
    // The wrapper's OUT must equal column 6 of that row, so sources not passed are NULL.
    EXPECT_EQ(std::string(out, static_cast<size_t>(rlen)), rows.Text(0, 6));
  }
  {
    const std::string mixed =
        "PROVIDER=HASH, SRC=\"A,B\", DSTFLD=OUT, HASHMAX=30000, FLDDEF1=(NAME=A, DT=CHAR, LEN=4), "
        "FLDDEF2=(NAME=B, DT=INTEGER), FLDDEF3=(NAME=OUT, DT=INTEGER)";
    std::vector<std::string> want = Expected(mixed, {{"abcd", "42", "0"}});
    ASSERT_EQ(want.size(), 3u);
    int32_t fortyTwo = 42;
    OCINumber number;
    ASSERT_EQ(OCINumberFromInt(wrappers_.Error(), &fortyTwo, 4, OCI_NUMBER_SIGNED, &number), OCI_SUCCESS);
    ExtProcCall call(wrappers_);
    int16_t rind = 0;
    // VrennMaskCharNum feeds text to A and a NUMBER to INTEGER B, and returns OUT as a NUMBER.
    OCINumber* out = charNum(call.Context(), In("abcd"), 0, 4, 873, 1, &number, 0, In(mixed), 0,
                             static_cast<int32_t>(mixed.size()), 873, 1, &rind);
    ASSERT_NE(out, nullptr) << call.ErrorText();
    int32_t masked = 0;
    ASSERT_EQ(OCINumberToInt(wrappers_.Error(), out, 4, OCI_NUMBER_SIGNED, &masked), OCI_SUCCESS);
    EXPECT_EQ(std::to_string(masked), want[2]);
  }
  OCIDateTime* in = nullptr;
  OCIDescriptorAlloc(wrappers_.Env(), reinterpret_cast<dvoid**>(&in), OCI_DTYPE_TIMESTAMP, 0, nullptr);
  ASSERT_EQ(OCIDateTimeConstruct(wrappers_.Env(), wrappers_.Error(), in, 2024, 2, 29, 10, 11, 12, 0, nullptr, 0),
            OCI_SUCCESS);
  ExtProcCall call(wrappers_);
  int16_t rind = 0;
  // The wrapper library's timestamp procedure must age 2024-02-29 to 2023-02-28, as the agent's
  // does.
  OCIDateTime* out = ts1(call.Context(), in, 0, In(kAgeTs), 0, static_cast<int32_t>(kAgeTs.size()), 873, 1, &rind);
  ASSERT_NE(out, nullptr) << call.ErrorText();
  sb2 y;
  ub1 mo, d;
  OCIDateTimeGetDate(wrappers_.Env(), wrappers_.Error(), out, &y, &mo, &d);
  EXPECT_EQ(y * 10000 + mo * 100 + d, 20230228);
}

TEST_F(OracleUdf, AValueNotPassedIsNullNotTheLastCallsValue) {
  auto char1 = wrappers_.Resolve<TextFn>("VrennMaskChar1");
  auto str2Int = wrappers_.Resolve<Str2IntFn>("VrennMaskStr2Int");
  ASSERT_TRUE(char1 && str2Int);
  // The first call feeds both sources; the second only the first.
  const std::string spec =
      "PROVIDER=HASH, SRC=\"A,B\", DSTFLD=OUT, HASHMAX=30000, WHENNULL=-7, WHENMIXED=-9, "
      "FLDDEF1=(NAME=A, DT=CHAR, LEN=4), FLDDEF2=(NAME=B, DT=CHAR, LEN=4), FLDDEF3=(NAME=OUT, DT=CHAR, LEN=10)";
  {
    ExtProcCall call(wrappers_);
    int16_t rind = 0;
    int32_t* out = str2Int(call.Context(), In("abcd"), 0, 4, 873, 1, In("wxyz"), 0, 4, 873, 1, In(spec), 0,
                           static_cast<int32_t>(spec.size()), 873, 1, &rind);
    EXPECT_EQ(out, nullptr);  // a CHAR result is no integer
    EXPECT_EQ(rind, -1);
  }
  // VrennMaskChar1 passes only A. B must be NULL, not the "wxyz" fed by the call before.
  Answer one = Text(char1, "abcd", spec);
  ASSERT_EQ(one.error, 0) << one.message;
  kvzp_test::RowSet rows;
  rows.Add({kvzp_test::Cell::Char("abcd"), kvzp_test::Cell::Null(KVZP_DT_CHAR), kvzp_test::Cell::Char("0")});
  SpecRunner run;
  ASSERT_TRUE(run.Run(kvzp_test::U16(spec), rows).Ok());
  // The framework row with B as NULL gives the expected OUT in column 2.
  EXPECT_EQ(one.value, rows.Text(0, 2));
}

TEST_F(OracleUdf, ThreadsMaskingThroughOneSpecificationAgreeWithOneThread) {
  std::vector<std::string> values;
  for (int i = 0; i < 40; ++i) values.push_back("Value number " + std::to_string(i * 7919));
  std::vector<std::string> single;
  // The single-threaded results come first, and every thread compares against them.
  for (const std::string& v : values) single.push_back(Text(str1_, v, kAff).value);
  std::vector<std::vector<std::string>> results(8);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([this, t, &values, &results] {
      for (int round = 0; round < 5; ++round) {
        for (size_t i = 0; i < values.size(); ++i) {
          // Each thread starts 5*t values further on. For t=3 and i=0, k is 15, so threads work on
          // different values at the same moment.
          size_t k = (i + static_cast<size_t>(t) * 5) % values.size();
          Answer a = Text(str1_, values[k], kAff);
          // Only the first of 5 rounds is kept, as "k:value". Any error adds an extra line, which
          // breaks the size check below.
          if (round == 0) results[t].push_back(std::to_string(k) + ":" + a.value);
          if (a.error != 0) results[t].push_back("error " + a.message);
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) {
    // Each thread must hold exactly 40 entries, and each masked value must match the
    // single-threaded one for its index.
    ASSERT_EQ(results[t].size(), values.size()) << results[t].back();
    for (const std::string& r : results[t]) {
      size_t colon = r.find(':');
      size_t k = std::stoul(r.substr(0, colon));
      EXPECT_EQ(r.substr(colon + 1), single[k]);
    }
  }
}

TEST_F(OracleUdf, NativeNumbersAreReadAtTheirOwnSize) {
  const std::string spec =
      "PROVIDER=HASH, SRC=\"A\", DSTFLD=OUT, HASHMAX=30000, FLDDEF1=(NAME=A, DT=INTEGER), FLDDEF2=(NAME=OUT, DT=INTEGER)";
  std::vector<std::string> expected = Expected(spec, {{"-5", "0"}});
  ASSERT_EQ(expected.size(), 2u);
  auto udf = agent_.Resolve<UdfFn>("VrennMaskUDF");
  ASSERT_NE(udf, nullptr);
  int8_t tiny = -5;  // one byte for a four-byte field
  // An 8-bit value tagged ORA_TINYINT must be read at one byte and widened. It then gives the same
  // hash as -5 does through the framework.
  COracleNumber value(&tiny, 0, ORA_TINYINT);
  COracleString text(const_cast<char*>(spec.data()), 0, static_cast<int32_t>(spec.size()), 873, 1);
  COracleData* args[] = {&value, &text};
  // The result is an INTEGER object with no data. The procedure fills it, and GetInt reads it
  // back.
  COracleNumber result(nullptr, 0, ORA_INTEGER);
  ExtProcCall call(agent_);
  ASSERT_EQ(udf(call.Context(), args, 2, &result, 1), 0) << call.ErrorText();
  void* out = nullptr;
  int16_t ind = -1;
  ASSERT_EQ(result.GetInt(&out, &ind), 0);
  EXPECT_EQ(ind, 0);
  EXPECT_EQ(std::to_string(*static_cast<int32_t*>(out)), expected[1]);
  // A value the field cannot hold is refused.
  int64_t big = int64_t{1} << 40;
  // 2^40 does not fit the 4-byte INTEGER field. The UDF still returns 0, but it marks the result
  // NULL and leaves the message in the context.
  COracleNumber tooBig(&big, 0, ORA_LONG_LONG);
  args[0] = &tooBig;
  ExtProcCall second(agent_);
  EXPECT_EQ(udf(second.Context(), args, 2, &result, 1), 0);
  EXPECT_EQ(result.GetIndicator(), -1);
  EXPECT_NE(second.ErrorText().find("Unsupported data type specified"), std::string::npos) << second.ErrorText();
}

TEST_F(OracleUdf, EachStringArgumentsCharacterSetDecidesItsEncoding) {
  const std::string spec =
      "PROVIDER=HASH, SRC=\"A,B\", DSTFLD=OUT, HASHMAX=30000, FLDDEF1=(NAME=A, DT=WCHAR, LEN=4), "
      "FLDDEF2=(NAME=B, DT=WCHAR, LEN=4), FLDDEF3=(NAME=OUT, DT=INTEGER)";
  auto udf = agent_.Resolve<UdfFn>("VrennMaskUDF");
  ASSERT_NE(udf, nullptr);
  char wide[] = {0, 'a', 0, 'b'};  // AL16UTF16
  char narrow[] = "ab";            // a single-byte character set
  // Each argument carries its own character set: the first is AL16UTF16 (2000, form 2) and the
  // second a single-byte set, both for WCHAR fields.
  COracleString first(wide, 0, 4, 2000, 2);
  COracleString second(narrow, 0, 2, 178, 1);
  COracleString text(const_cast<char*>(spec.data()), 0, static_cast<int32_t>(spec.size()), 873, 1);
  COracleData* args[] = {&first, &second, &text};
  COracleNumber result(nullptr, 0, ORA_INTEGER);
  ExtProcCall call(agent_);
  EXPECT_EQ(udf(call.Context(), args, 3, &result, 1), 0);
  // The narrow argument is refused for its wide field, so the result is NULL with the wide-only
  // message.
  EXPECT_EQ(result.GetIndicator(), -1);
  EXPECT_NE(call.ErrorText().find("Only wide character data type is supported"), std::string::npos)
      << call.ErrorText();
  EXPECT_EQ(wide[1], 'a');  // the caller's text is not swapped
}

TEST_F(OracleUdf, ContextFailuresRaiseMessages) {
  ExtProcCall call(agent_);
  // The environment and call memory both fail, so even the error message cannot be allocated and
  // the fixed text is raised.
  call.Fail(KVZPOCISIM_FAIL_GETENV | KVZPOCISIM_FAIL_CALLMEM);
  int16_t rind = 0;
  int32_t rlen = 0;
  EXPECT_EQ(str1_(call.Context(), In("x"), 0, 1, 873, 1, In(kAff), 0, static_cast<int32_t>(kAff.size()), 873, 1, &rind,
                  &rlen),
            nullptr);
  EXPECT_EQ(call.ErrorText(), "KVZP0000: Failed to allocate memory for error message");
  ExtProcCall envOnly(agent_);
  // With only the environment failing, the message about the environment itself can be raised.
  envOnly.Fail(KVZPOCISIM_FAIL_GETENV);
  EXPECT_EQ(str1_(envOnly.Context(), In("x"), 0, 1, 873, 1, In(kAff), 0, static_cast<int32_t>(kAff.size()), 873, 1,
                  &rind, &rlen),
            nullptr);
  EXPECT_NE(envOnly.ErrorText().find("Failed to get the OCI environment."), std::string::npos) << envOnly.ErrorText();
}

// ---- Lookups and the fail-closed rule ----

// A VARCHAR2, NVARCHAR2 or CHAR value holding CHR(0), first or inside, is
// refused with its code: never cut at the zero and masked in part.
TEST_F(OracleUdf, AValueHoldingAZeroCharacterIsRefused) {
  // Widens ASCII to AL16UTF16 by putting a zero high byte before each byte.
  auto wide = [](const std::string& text) {
    std::string be;
    for (char c : text) {
      be += '\0';
      be += c;
    }
    return be;
  };
  auto char1 = wrappers_.Resolve<TextFn>("VrennMaskChar1");
  ASSERT_NE(char1, nullptr);
  // Six-byte values with CHR(0) first and in the middle. Each goes through VrennMaskStr1 and the
  // wrapper, and, widened, through VrennMaskNStr1.
  for (const std::string& value : {std::string("\0Hello", 6), std::string("Hel\0lo", 6)}) {
    const std::string shown = value[0] == 0 ? "first" : "inside";
    Answer narrow = Text(str1_, value, kAff);
    EXPECT_EQ(narrow.error, 20100) << shown;
    EXPECT_TRUE(narrow.null) << shown;
    // The narrow message must carry the code 22 and name the zero character.
    EXPECT_NE(narrow.message.find("22"), std::string::npos) << shown << ": " << narrow.message;
    EXPECT_NE(narrow.message.find("zero character"), std::string::npos) << shown << ": " << narrow.message;
    Answer fixed = Text(char1, value, kAff);
    EXPECT_EQ(fixed.error, 20100) << shown << ": " << fixed.value;
    EXPECT_TRUE(fixed.null) << shown;
    EXPECT_NE(fixed.message.find("zero character"), std::string::npos) << shown << ": " << fixed.message;
    Answer national = Text(nstr1_, wide(value), kAffWide, 0, 2000);
    EXPECT_EQ(national.error, 20100) << shown;
    EXPECT_TRUE(national.null) << shown;
    EXPECT_NE(national.message.find("zero character"), std::string::npos) << shown << ": " << national.message;
  }
  // The instance goes on with the next value.
  EXPECT_EQ(Text(str1_, "Hello World", kAff).value, "Yzhby Xagrt");
}

// A text argument is as long as Oracle says: a length of 0 is an empty
// text, never read up to a zero byte (here one lies after the text, so the
// text would be masked if it were read).
TEST_F(OracleUdf, ATextOfLengthZeroIsEmpty) {
  auto char1 = wrappers_.Resolve<TextFn>("VrennMaskChar1");
  ASSERT_NE(char1, nullptr);
  // Six bytes, "Hello" and its terminator, copied into a buffer of exactly that size. A procedure
  // that read up to a zero byte would see "Hello".
  const std::string held("Hello", 6);
  for (TextFn fn : {str1_, char1}) {
    std::unique_ptr<char[]> value(new char[held.size()]);
    std::memcpy(value.get(), held.data(), held.size());
    ExtProcCall call(agent_);
    int16_t rind = 7;
    int32_t rlen = -1;
    // Length 0 with a valid pointer: the answer must be NULL or of length 0.
    char* out = fn(call.Context(), value.get(), 0, 0, 873, 1, In(kAff), 0, static_cast<int32_t>(kAff.size()), 873, 1,
                   &rind, &rlen);
    const bool null = out == nullptr || rind == -1;
    // The failure message prints whatever came back, clamped to 0 bytes when rlen is negative.
    EXPECT_TRUE(null || rlen == 0) << std::string(out, static_cast<size_t>(rlen > 0 ? rlen : 0));
  }
}

// A swap moves values between the rows of a set; each call is one row, so
// a swap provider is refused when its instance would start.
TEST_F(OracleUdf, SwapProvidersAreRefusedAtStart) {
  auto char1 = wrappers_.Resolve<TextFn>("VrennMaskChar1");
  ASSERT_NE(char1, nullptr);
  const std::string fields = ", FLDDEF1=(NAME=V, DT=VARCHAR_SZ, LEN=12), FLDDEF2=(NAME=G, DT=CHAR, LEN=1)";
  // Swap providers, named through PROVIDER or through LIB in several spellings and letter cases.
  // Each must be refused.
  for (const std::string head :
       {"PROVIDER=DS, SWAP_FIELD=\"V\", SEED=7", "PROVIDER=DDS, SWAP_FIELD=\"V\", SIZE=3, SEED=9",
        "PROVIDER=CDS, SFLD=\"V\", CTL=\"2\", CLASS=\"IDENTITY\", SEED=3", "LIB=DSWAP", "LIB=dswap", "LIBRARY=Dswap",
        "LIB=cdswap", "LIB=DDSwap"}) {
    const std::string spec = head + fields;
    for (TextFn fn : {str1_, char1}) {
      // A short value and a long one, neither of which may come back in clear.
      for (const std::string value : {"Bartholomew", "BartholomewXYZXYZXYZXYZ"}) {
        Answer a = Text(fn, value, spec);
        EXPECT_EQ(a.error, 20100) << spec << ": " << a.value;
        EXPECT_TRUE(a.null) << spec << ": " << a.value;
        EXPECT_EQ(a.value.find("Bartholo"), std::string::npos) << spec;
        EXPECT_NE(a.message.find("a set of rows"), std::string::npos) << spec << ": " << a.message;
        EXPECT_NE(a.message.find("one row"), std::string::npos) << spec << ": " << a.message;
      }
    }
    // The refused text is left uncached.
    EXPECT_EQ(CachedHandle(spec), 0u) << spec;
  }
}

// The typed text procedures return text only: a destination of another
// type raises 7280 (a native number, which a text result cannot carry) or
// 7282 (a type with no text form), never its raw bytes. A text value for a
// source field that is not text is refused likewise.
TEST_F(OracleUdf, TypedTextProceduresRaiseForADestinationThatIsNotText) {
  auto wide = [](const std::string& text) {
    std::string be;
    for (char c : text) {
      be += '\0';
      be += c;
    }
    return be;
  };
  const std::string mismatch = "The data class data type does not match";
  const std::string unsupported = "Unsupported data type specified";
  // Builds HASH from field A into OUT with the given definitions.
  auto hashInto = [](const std::string& source, const std::string& out) {
    return "PROVIDER=HASH, SRC=\"A\", DSTFLD=OUT, HASHMAX=100, FLDDEF1=(NAME=A, " + source + "), FLDDEF2=(NAME=OUT, " +
           out + ")";
  };
  const struct Case {
    std::string spec;
    bool wideSource;
    const std::string& message;
  } cases[] = {
      {hashInto("DT=CHAR, LEN=8", "DT=INTEGER"), false, mismatch},
      {hashInto("DT=CHAR, LEN=8", "DT=SMALLINT"), false, mismatch},
      {hashInto("DT=CHAR, LEN=8", "DT=DOUBLE"), false, mismatch},
      {hashInto("DT=CHAR, LEN=8", "DT=LONG_LONG"), false, unsupported},
      {hashInto("DT=CHAR, LEN=8", "DT=DECIMAL_PKD, LEN=5, PRE=9, SCA=0"), false, unsupported},
      {hashInto("DT=WCHAR, LEN=8", "DT=INTEGER"), true, mismatch},
      {hashInto("DT=WCHAR, LEN=8", "DT=DECIMAL_PKD, LEN=5, PRE=9, SCA=0"), true, unsupported},
      {"PROVIDER=NID, SWITCH=US, FLDDEF1=(NAME=SSN, DT=INTEGER)", false, mismatch},
      {"PROVIDER=HASH, SRC=\"A\", DSTFLD=OUT, HASHMAX=100, FLDDEF1=(NAME=A, DT=DOUBLE), FLDDEF2=(NAME=OUT, DT=DOUBLE)",
       false, mismatch},
  };
  for (const Case& c : cases) {
    for (TextFn fn : {str1_, nstr1_}) {
      const bool national = fn == nstr1_;
      if (c.wideSource && !national) continue;  // VARCHAR2 text fills no wide field
      const std::string value = "12345";
      // A wide source gets AL16UTF16 bytes in 2000. The other cases pass "12345" in the default
      // set.
      Answer a = c.wideSource ? Text(fn, wide(value), c.spec, 0, 2000) : Text(fn, value, c.spec);
      const std::string what = std::string(national ? "NStr1 " : "Str1 ") + c.spec;
      // The size of any bytes that came back is printed, so a raw native result would show.
      EXPECT_EQ(a.error, 20100) << what << ": " << a.value.size() << " bytes back";
      EXPECT_TRUE(a.null) << what;
      EXPECT_TRUE(a.value.empty()) << what;
      EXPECT_NE(a.message.find(c.message), std::string::npos) << what << ": " << a.message;
    }
  }
  // A NULL value stays a NULL result, without an error.
  Answer n = Text(str1_, "", hashInto("DT=CHAR, LEN=8", "DT=INTEGER") + ", WHENNULL=-7", -1);
  EXPECT_TRUE(n.null);
}

// AFF over text it cannot read (ill-formed UTF-8, a lone surrogate) raises
// a message with its text, not a bare number.
TEST_F(OracleUdf, AnAffValueItCannotReadRaisesAMessageWithText) {
  // The unit D800 followed by 'a': a high surrogate with no low one.
  const std::string lone = std::string("\xD8\x00", 2) + std::string("\x00" "a", 2);
  const struct {
    bool national;
    std::string value;
    const std::string* spec;
    int32_t charset;
    const char* text;  // AFF's own message for a lone surrogate (its code 22)
  } cases[] = {
      {false, "Hel\xC3\x28lo", &kAff, 873, "not valid text"},
      {false, "Hel\xC0\xAFlo", &kAff, 873, "not valid text"},
      {true, lone, &kAffWide, 2000, "unpaired surrogate"},
  };
  for (const auto& c : cases) {
    // Each case picks the national or the plain procedure, with its specification and character
    // set.
    Answer a = Text(c.national ? nstr1_ : str1_, c.value, *c.spec, 0, c.charset);
    EXPECT_EQ(a.error, 20100);
    EXPECT_TRUE(a.null);
    EXPECT_EQ(a.message.find("error error"), std::string::npos) << a.message;
    EXPECT_NE(a.message.find(c.text), std::string::npos) << a.message;
  }
}

// A message that names a value of the data shows "<value>" in its place.
TEST_F(OracleUdf, ErrorTextsHideTheValuesOfTheData) {
  struct Case {
    std::string spec, value, clear, around;
  } cases[] = {
      {"PROVIDER=NID, SWITCH=US, FLDDEF1=(NAME=\"SSN\", DT=CHAR, LEN=11)", "666-12-3456", "666123456",
       "National ID"},
      {"PROVIDER=AGE, YR=1, SRCDF=\"%YYYY-%MM-%DD\", FLDDEF1=(NAME=D, DT=DATETIME_CHAR, LEN=10)", "1961-13-45",
       "1961-13-45", "timestamp value"},
  };
  for (const Case& c : cases) {
    Answer a = Text(str1_, c.value, c.spec);
    EXPECT_EQ(a.error, 20100) << a.value;
    EXPECT_NE(a.message.find(c.around), std::string::npos) << a.message;
    // Neither the value nor its digits without dashes may appear, and the placeholder must.
    EXPECT_EQ(a.message.find(c.clear), std::string::npos) << a.message;
    EXPECT_EQ(a.message.find(c.value), std::string::npos) << a.message;
    EXPECT_NE(a.message.find("<value>"), std::string::npos) << a.message;
  }
}

// A lookup table read through the Oracle data source (the OCI layer over
// SQLite), and specifications over it.
class OracleLookup : public OracleUdf {
 protected:
  // Runs the base SetUp, then writes the lookup tables into a fresh SQLite file. NAMES has three
  // keys, TOWNS has six rows with non-ASCII keys and replacements, and ONE has a single row.
  void SetUp() override {
    OracleUdf::SetUp();
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(path_.c_str(), &db));
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(db,
                                      "CREATE TABLE NAMES (KEYNAME VARCHAR2(10), FIRST VARCHAR2(20));"
                                      "INSERT INTO NAMES VALUES ('K1', 'Eve'), ('K2', 'Maximilianus'), ('K3', 'Ada');"
                                      "CREATE TABLE TOWNS (SEQ INTEGER, V VARCHAR2(8), D VARCHAR2(30));"
                                      "INSERT INTO TOWNS VALUES (1, 'AB1', 'Z\xC3\xBCrich'), (2, 'CF3', 'Gen\xC3\xA8ve'),"
                                      " (3, 'AS1', 'Basel'), (4, 'GR1', '\xCE\xA9mega'), (5, 'Z\xC3\x9C" "1', 'Gen\xC3\xA8ve'),"
                                      " (6, 'EU1', '\xE2\x82\xACuro');"
                                      "CREATE TABLE ONE (SEQ INTEGER, V VARCHAR2(8), D VARCHAR2(30));"
                                      "INSERT INTO ONE VALUES (1, 'AB1', 'Z\xC3\xBCrich');",
                                      nullptr, nullptr, nullptr));
    // The file is closed before any procedure opens it through the OCI layer.
    sqlite3_close(db);
  }

  // Builds a lookup specification over NAMES: the head, the ORACLE library with CONN set to the
  // file, and the fields KEYNAME and FIRST. FIRST is typed and sized from the arguments.
  std::string Spec(const std::string& head, int firstLength = 20, const std::string& firstType = "VARCHAR_SZ") const {
    return head + ", ID=NAMES, LIB=ORACLE, CONN=\"" + path_ +
           "\", USER=scott, PASS=tiger, FLDDEF1=(NAME=KEYNAME, DT=VARCHAR_SZ, LEN=10), "
           "FLDDEF2=(NAME=FIRST, DT=" +
           firstType + ", LEN=" + std::to_string(firstLength) + ")";
  }
  std::string Plain(int firstLength = 20, const std::string& firstType = "VARCHAR_SZ") const {
    return Spec("PROVIDER=LKP, SEARCH=\"KEYNAME\", REPLACE=\"FIRST\"", firstLength, firstType);
  }

  // Reads the error count of the instance cached for spec, or -1 if the call leaves it unset. The
  // handle is cast to int32 for the provider call.
  static int16_t Entries(const std::string& spec) {
    int16_t count = -1;
    uint32_t largest = 0;
    EXPECT_EQ(0, Provider_GetErrorCount(static_cast<int32_t>(CachedHandle(spec)), &count, &largest));
    return count;
  }

  // dir_ is declared before path_, so the directory exists when path_ is built from it.
  kvzp_test::TempDir dir_;
  std::string path_ = dir_.File("names.db");
};

TEST_F(OracleLookup, AKeyNotInTheTableRaisesTheRowsError) {
  const std::string spec = Plain();
  Answer found = Text(str1_, "K1", spec);
  ASSERT_EQ(found.error, 0) << found.message;
  EXPECT_EQ(found.value, "Eve");
  // K9 is not a key in NAMES. The row fails, and the call raises the lookup's message.
  Answer missing = Text(str1_, "K9", spec);
  EXPECT_EQ(missing.error, 20100);
  EXPECT_TRUE(missing.null);
  // The row's own message (the lookup's "no such row").
  EXPECT_NE(missing.message.find("No row of the lookup table"), std::string::npos) << missing.message;
  // The instance goes on answering after the failed row.
  EXPECT_EQ(Text(str1_, "K3", spec).value, "Ada");
}

// A specification that the provider refuses at its start: the message of
// the provider's own entry, with its tokens.
TEST_F(OracleLookup, AFailedStartNamesTheTokensOfItsMessage) {
  // The ID holds a semicolon. The start fails, and its message must show that text itself rather
  // than a token placeholder.
  const std::string spec = "PROVIDER=LKP, SEARCH=\"KEYNAME\", REPLACE=\"FIRST\", ID=\"NA;MES\", LIB=ORACLE, CONN=\"" +
                           path_ + "\", USER=scott, PASS=tiger, FLDDEF1=(NAME=KEYNAME, DT=VARCHAR_SZ, LEN=10), "
                           "FLDDEF2=(NAME=FIRST, DT=VARCHAR_SZ, LEN=20)";
  Answer a = Text(str1_, "K1", spec);
  EXPECT_EQ(a.error, 20100);
  EXPECT_EQ(a.message.find("UNKNOWN TOKEN"), std::string::npos) << a.message;
  EXPECT_NE(a.message.find("NA;MES"), std::string::npos) << a.message;
}

TEST_F(OracleLookup, ARandomLookupNeedsNoSearchField) {
  // RAN_LKP picks a FIRST at random from the three rows, with no SEARCH given.
  const std::string spec = Spec("PROVIDER=RAN_LKP, REP=\"FIRST\"");
  for (int i = 0; i < 3; ++i) {
    Answer a = Text(str1_, "anything", spec);
    ASSERT_EQ(a.error, 0) << a.message;
    EXPECT_TRUE(a.value == "Eve" || a.value == "Maximilianus" || a.value == "Ada") << a.value;
  }
  // Also through the generic procedure, whose value feeds no field.
  auto char1 = wrappers_.Resolve<TextFn>("VrennMaskChar1");
  ASSERT_NE(char1, nullptr);
  Answer a = Text(char1, "anything", spec);
  ASSERT_EQ(a.error, 0) << a.message;
  EXPECT_TRUE(a.value == "Eve" || a.value == "Maximilianus" || a.value == "Ada") << a.value;
}

TEST_F(OracleLookup, TheErrorListIsEmptiedAfterEveryCall) {
  const std::string spec = "PROVIDER=CCN, FLDDEF1=(NAME=CARD, DT=VARCHAR_SZ, LEN=20)";
  for (int i = 0; i < 3; ++i) {
    // A NULL value under CCN gives NULL and raises nothing. The instance's error list must be
    // empty after each call.
    Answer a = Text(str1_, "", spec, -1);  // NULL: recorded, nothing raised
    EXPECT_EQ(a.error, 0) << a.message;
    EXPECT_TRUE(a.null);
    EXPECT_EQ(Entries(spec), 0) << i;
  }
  // The next real error reports its own entry.
  Answer bad = Text(str1_, "4111111111111112", spec);
  EXPECT_EQ(bad.error, 20100);
  // 4111111111111112 fails the check digit. Its message is raised, and the list is emptied again.
  EXPECT_NE(bad.message.find("Check digit"), std::string::npos) << bad.message;
  EXPECT_EQ(Entries(spec), 0);
  // A lookup failure on another instance must carry its own message, not the card's.
  Answer missing = Text(str1_, "K9", Plain());
  EXPECT_EQ(missing.error, 20100);
  EXPECT_EQ(missing.message.find("Check digit"), std::string::npos) << missing.message;
}

// Keys as every other provider takes them through the same procedures: a
// value holding CHR(0) is refused even where no field reads it, a NULL key
// gives a NULL result, an empty key is refused in every text type.
TEST_F(OracleLookup, ZeroNullAndEmptyKeysAreAnsweredAsForEveryProvider) {
  auto char1 = wrappers_.Resolve<TextFn>("VrennMaskChar1");
  ASSERT_NE(char1, nullptr);
  const std::string random = Spec("PROVIDER=RAN_LKP, REP=\"FIRST\"");
  // "K\0x" holds a zero byte inside a key that RAN_LKP never reads, and it is still refused with
  // code 22.
  const std::string zero("K\0x", 3);
  for (TextFn fn : {str1_, char1}) {
    Answer a = Text(fn, zero, random);
    EXPECT_EQ(a.error, 20100) << a.value;
    EXPECT_TRUE(a.null) << a.value;
    EXPECT_NE(a.message.find("Error 22"), std::string::npos) << a.message;
  }
  // The same key in AL16UTF16 bytes: K, a zero unit, then x.
  Answer wideZero = Text(nstr1_, std::string("\0K\0\0\0x", 6), random, 0, 2000);
  EXPECT_EQ(wideZero.error, 20100) << wideZero.value;
  EXPECT_NE(wideZero.message.find("Error 22"), std::string::npos) << wideZero.message;
  EXPECT_EQ(Text(str1_, "K1", random).error, 0);

  for (TextFn fn : {str1_, char1}) {
    // A NULL key gives NULL and raises nothing.
    Answer a = Text(fn, "", Plain(), -1);
    EXPECT_EQ(a.error, 0) << a.message;
    EXPECT_TRUE(a.null) << a.value;
  }

  const std::string wideKey = "PROVIDER=LKP, SEARCH=\"KEYNAME\", REPLACE=\"FIRST\", ID=NAMES, LIB=ORACLE, CONN=\"" +
                              path_ + "\", USER=scott, PASS=tiger, FLDDEF1=(NAME=KEYNAME, DT=WVARCHAR_SZ, LEN=10), "
                              "FLDDEF2=(NAME=FIRST, DT=WVARCHAR_SZ, LEN=20)";
  const struct {
    bool national;
    std::string spec;
    int32_t charset;
  } empties[] = {
      {false, Plain(), 873},
      {false, Plain(20, "CHAR"), 873},
      {true, wideKey, 2000},
  };
  for (const auto& e : empties) {
    // An empty key, as opposed to a NULL one, is refused with UJX0024E in VARCHAR, CHAR and wide
    // form.
    Answer a = Text(e.national ? nstr1_ : str1_, std::string(), e.spec, 0, e.charset);
    EXPECT_EQ(a.error, 20100) << e.spec << ": " << a.value.size() << " bytes back";
    EXPECT_TRUE(a.null) << e.spec;
    EXPECT_NE(a.message.find("UJX0024E"), std::string::npos) << e.spec << ": " << a.message;
  }
}

// A data source that cannot be reached: the message names the data source
// and the table and carries the client's diagnostic; no password shows.
TEST_F(OracleLookup, AFailedConnectionNamesTheSourceTableAndDiagnostic) {
  // A file in a directory that does not exist, so the ORACLE data source cannot open it.
  const std::string missing = dir_.File("no_such_dir/none.db");
  // The path shows as the hider shows it: a temporary folder's name may
  // look like a secret or hold the password.
  std::u16string shownPath = kvzp_test::U16(missing);
  std::vector<std::u16string> secrets;
  // The expected path is the one the hider produces: first its password rule, then the PASS value
  // hidden as a secret.
  KvzpHidePasswords(&shownPath[0], &secrets);
  secrets.push_back(u"Tiger-S3cret");
  KvzpHideSecrets(&shownPath[0], secrets);
  const std::string fields =
      ", FLDDEF1=(NAME=KEYNAME, DT=VARCHAR_SZ, LEN=10), FLDDEF2=(NAME=FIRST, DT=VARCHAR_SZ, LEN=20)";
  // Passwords show as one asterisk per character hidden. Tig3rPW gives 7, the quoted "Tig3r@PW"
  // gives 10 with its quotes, and "Tig3rPW}" gives 8 where the brace runs into the password.
  const struct {
    std::string spec, source, diagnostic;
  } cases[] = {
      {"PROVIDER=LKP, SEARCH=\"KEYNAME\", REPLACE=\"FIRST\", ID=NAMES, LIB=ORACLE, CONN=\"" + missing +
           "\", USER=scott, PASS=Tiger-S3cret" + fields,
       kvzp_test::Utf8(shownPath), "ORA-"},
      {"PROVIDER=LKP, SEARCH=\"KEYNAME\", REPLACE=\"FIRST\", ID=NAMES, LIB=RDQLUW, "
       "CONN=NO_SUCH_DSN, USER=scott, PASS=Tiger-S3cret" + fields,
       "NO_SUCH_DSN", "SQLSTATE IM002"},
      // A password written into the connection text.
      {"PROVIDER=LKP, SEARCH=\"KEYNAME\", REPLACE=\"FIRST\", ID=NAMES, LIB=ORACLE, CONN=\"scott/Tig3rPW@db\"" + fields,
       "scott/*******@db", "ORA-"},
      {"PROVIDER=LKP, SEARCH=\"KEYNAME\", REPLACE=\"FIRST\", ID=NAMES, LIB=ORACLE, CONN=\"scott/Tig3rPW\"" + fields,
       "scott/*******", "ORA-"},
      // Oracle's quoted password, '@' in it.
      {"PROVIDER=LKP, SEARCH=\"KEYNAME\", REPLACE=\"FIRST\", ID=NAMES, LIB=ORACLE, CONN=\"scott/\\\"Tig3r@PW\\\"\"" +
           fields,
       "scott/**********", "ORA-"},
      // A part wrapped whole in quotes or braces, as copied from a shell.
      {"PROVIDER=LKP, SEARCH=\"KEYNAME\", REPLACE=\"FIRST\", ID=NAMES, LIB=ORACLE, CONN=\"'scott/Tig3rPW@db'\"" + fields,
       "'scott/*******@db'", "ORA-"},
      {"PROVIDER=LKP, SEARCH=\"KEYNAME\", REPLACE=\"FIRST\", ID=NAMES, LIB=ORACLE, CONN=\"{scott/Tig3rPW}@db\"" + fields,
       "{scott/********@db", "ORA-"},
      // Read both ways in doubt: an '@' that a '(' opening no group follows
      // is the password's; a user in quotes holding a '/'. A path shows.
      {"PROVIDER=LKP, SEARCH=\"KEYNAME\", REPLACE=\"FIRST\", ID=NAMES, LIB=ORACLE, CONN=\"scott/P@(Tig3rPW\"" + fields,
       "scott/**********", "ORA-"},
      {"PROVIDER=LKP, SEARCH=\"KEYNAME\", REPLACE=\"FIRST\", ID=NAMES, LIB=ORACLE, "
       "CONN=\"DSN=KVZPNONE;\\\"sc/\\\"x/\\\"P@ss;Tig3rPW\\\"\"" + fields,
       "DSN=KVZPNONE;\"sc/****************\"", "ORA-"},
      {"PROVIDER=LKP, SEARCH=\"KEYNAME\", REPLACE=\"FIRST\", ID=NAMES, LIB=ORACLE, "
       "CONN=\"DSN=x;Database=/data/my towns (2).db\"" + fields,
       "DSN=x;Database=/data/my towns (2).db", "ORA-"},
      // A harmless key's value that starts with '/' is read for passwords
      // too: a service's last part, an Oracle quote (';' in it), a password
      // key after white space, '@(' in a user's password. Paths show.
      {"PROVIDER=LKP, SEARCH=\"KEYNAME\", REPLACE=\"FIRST\", ID=NAMES, LIB=ORACLE, "
       "CONN=\"DSN=KVZPNONE;DBQ=//dbhost:1521/ORCL/Tig3rPW\"" + fields,
       "DSN=KVZPNONE;DBQ=//dbhost:1521/ORCL/*******", "ORA-"},
      {"PROVIDER=LKP, SEARCH=\"KEYNAME\", REPLACE=\"FIRST\", ID=NAMES, LIB=ORACLE, "
       "CONN=\"DSN=KVZPNONE;Database=/\\\"Tig3rPW\\\"\"" + fields,
       "DSN=KVZPNONE;Database=/*********", "ORA-"},
      {"PROVIDER=LKP, SEARCH=\"KEYNAME\", REPLACE=\"FIRST\", ID=NAMES, LIB=ORACLE, "
       "CONN=\"DSN=KVZPNONE;HOST=/tmp password=Tig3rPW dbname=towns\"" + fields,
       "DSN=KVZPNONE;HOST=/tmp password=********************", "ORA-"},
      {"PROVIDER=LKP, SEARCH=\"KEYNAME\", REPLACE=\"FIRST\", ID=NAMES, LIB=ORACLE, "
       "CONN=\"DSN=KVZPNONE;Database=/\\\"Tig3r;PW\\\"@orcl;PORT=1\"" + fields,
       "DSN=KVZPNONE;Database=/**********************", "ORA-"},
      {"PROVIDER=LKP, SEARCH=\"KEYNAME\", REPLACE=\"FIRST\", ID=NAMES, LIB=ORACLE, "
       "CONN=\"DSN=KVZPNONE;UID=scott/P@(Tig3rPW@orcl\"" + fields,
       "DSN=KVZPNONE;UID=scott/***************", "ORA-"},
      {"PROVIDER=LKP, SEARCH=\"KEYNAME\", REPLACE=\"FIRST\", ID=NAMES, LIB=ORACLE, "
       "CONN=\"DSN=KVZPNONE;DBQ=/data/town's.db;SERVER=/srv\"" + fields,
       "DSN=KVZPNONE;DBQ=/data/town's.db;SERVER=/srv", "ORA-"},
      {"PROVIDER=LKP, SEARCH=\"KEYNAME\", REPLACE=\"FIRST\", ID=NAMES, LIB=ORACLE, "
       "CONN=\"DSN=x;Database=/towns.db\"" + fields,
       "DSN=x;Database=/towns.db", "ORA-"},
      {"PROVIDER=LKP, SEARCH=\"KEYNAME\", REPLACE=\"FIRST\", ID=NAMES, LIB=RDQLUW, "
       "CONN=\"DSN=NO_SUCH_DSN;HOST=/tmp password=Tig3rPW dbname=towns\"" + fields,
       "DSN=NO_SUCH_DSN;HOST=/tmp password=********************", "SQLSTATE "},
      {"PROVIDER=LKP, SEARCH=\"KEYNAME\", REPLACE=\"FIRST\", ID=NAMES, LIB=RDQLUW, "
       "CONN=\"DSN=NO_SUCH_DSN;Database=/\\\"Tig3r;PW\\\"@orcl;PORT=1\"" + fields,
       "DSN=NO_SUCH_DSN;Database=/**********************", "SQLSTATE "},
      {"PROVIDER=LKP, SEARCH=\"KEYNAME\", REPLACE=\"FIRST\", ID=NAMES, LIB=RDQLUW, "
       "CONN=\"DSN=NO_SUCH_DSN;PWD=Tig3rPW\"" + fields,
       "DSN=NO_SUCH_DSN;PWD=*******", "SQLSTATE IM0"},
      {"PROVIDER=LKP, SEARCH=\"KEYNAME\", REPLACE=\"FIRST\", ID=NAMES, LIB=RDQLUW, "
       "CONN=\"DSN=NO_SUCH_DSN;AccessToken=Tig3rPW;x/Tig3rPW@Tig3rPW\"" + fields,
       "DSN=NO_SUCH_DSN;AccessToken=*******;x/*******@*******", "SQLSTATE "},
  };
  // The ODBC driver manager stays loaded after the failed start unloads the
  // data source, as in a long-lived agent: its caches stay reachable.
  ASSERT_NE(dlopen("libodbc.so.2", RTLD_NOW | RTLD_NODELETE), nullptr) << dlerror();
  for (const auto& c : cases) {
    Answer a = Text(str1_, "K1", c.spec);
    EXPECT_EQ(a.error, 20100) << c.spec;
    EXPECT_TRUE(a.null) << c.spec;
    // The message must carry UJX0445E, the data source as shown, the table NAMES and the client's
    // diagnostic.
    EXPECT_NE(a.message.find("UJX0445E"), std::string::npos) << a.message;
    EXPECT_NE(a.message.find(c.source), std::string::npos) << a.message;
    EXPECT_NE(a.message.find("NAMES"), std::string::npos) << a.message;
    EXPECT_NE(a.message.find(c.diagnostic), std::string::npos) << a.message;
    // The data source's own name may hold anything (a temporary folder's).
    std::string rest = a.message;
    // Every copy of the shown source is cut out first, since that text may hold anything. The rest
    // must hold no piece of a password.
    for (size_t at; (at = rest.find(c.source)) != std::string::npos;) rest.erase(at, c.source.size());
    for (const char* secret : {"Tiger", "S3cret", "Tig3r"})
      EXPECT_EQ(rest.find(secret), std::string::npos) << a.message;
  }
}

// Every failure kind through a procedure: an error or NULL, never the clear
// value, never a value cut short.
TEST_F(OracleLookup, NoFailureKindHandsBackTheClearValue) {
  struct Case {
    const char* name;
    std::string value;
    std::string spec;
    bool raises;
    std::string result;  // when nothing is raised
  } cases[] = {
      {"row failure without a cell status", "K9", Plain(), true, ""},
      {"row failure", "4111111111111112", "PROVIDER=CCN, FLDDEF1=(NAME=CARD, DT=VARCHAR_SZ, LEN=20)", true, ""},
      {"cell failure (a value longer than its field)", "K2", Plain(5, "WCHAR"), true, ""},
      {"shorter value", "K1", Plain(), false, "Eve"},
  };
  for (const Case& c : cases) {
    Answer a = Text(str1_, c.value, c.spec);
    EXPECT_EQ(a.error, c.raises ? 20100 : 0) << c.name << ": " << a.message;
    if (c.raises) {
      EXPECT_TRUE(a.null) << c.name << ": " << a.value;
    } else {
      EXPECT_EQ(a.value, c.result) << c.name;
    }
    // The clear value must never appear in what came back.
    EXPECT_EQ(a.value.find(c.value), std::string::npos) << c.name;
    // "Maxi" would be the start of Maximilianus cut down to a 5-character field, so it must not
    // appear.
    EXPECT_EQ(a.value.find("Maxi"), std::string::npos) << c.name;
  }
}

// Which procedure a row of the text tables below goes through.
enum class Via { kStr1, kNStr1, kChar1, kUdf };
// Names each route in failure messages; kUdf falls to the default.
const char* ViaName(Via v) {
  switch (v) {
    case Via::kStr1: return "VrennMaskStr1";
    case Via::kNStr1: return "VrennMaskNStr1";
    case Via::kChar1: return "VrennMaskChar1";
    default: return "VrennMaskUDF";
  }
}

// UTF-8 text as AL16UTF16 (big-endian) bytes.
std::string Al16(const std::string& utf8) {
  std::string out;
  for (char16_t unit : kvzp_test::U16(utf8)) {
    out += static_cast<char>(unit >> 8);
    out += static_cast<char>(unit & 0xFF);
  }
  return out;
}

// Adds the generic procedure as a route, and a builder of lookup specifications over the tables
// made by OracleLookup.
class OracleText : public OracleLookup {
 protected:
  // A text through a procedure; for the generic procedure the result object
  // names the character set asked (0: the caller's) and *resultId gives the
  // one the result is labelled with.
  Answer Through(Via via, const std::string& value, int32_t charset, const std::string& spec, int32_t asked = 0,
                 int32_t* resultId = nullptr) {
    // The typed routes take the specification in 873, so only the value's character set varies.
    if (via == Via::kStr1) return Text(str1_, value, spec, 0, charset, 873);
    if (via == Via::kNStr1) return Text(nstr1_, value, spec, 0, charset, 873);
    // The wrapper procedure is resolved again on each call.
    if (via == Via::kChar1) return Text(wrappers_.Resolve<TextFn>("VrennMaskChar1"), value, spec, 0, charset, 873);
    auto udf = agent_.Resolve<UdfFn>("VrennMaskUDF");
    COracleString in(const_cast<char*>(value.data()), 0, static_cast<int32_t>(value.size()), charset, 1);
    COracleString text(const_cast<char*>(spec.data()), 0, static_cast<int32_t>(spec.size()), 873, 1);
    COracleData* args[] = {&in, &text};
    // asked of 0 leaves the result's character set to the caller's. 2000 asks for AL16UTF16, which
    // goes with form 2.
    COracleString result(nullptr, 0, 0, asked, asked == 2000 ? 2 : 0);
    ExtProcCall call(agent_);
    // The return code is not checked here. A failure shows through the raised error and the NULL
    // result.
    udf(call.Context(), args, 2, &result, 1);
    Answer a;
    void* data = nullptr;
    int16_t ind = -1;
    int32_t length = 0, id = 0, form = 0;
    result.GetString(&data, &ind, &length, &id, &form);
    // The result is NULL when it has no data or its indicator is -1. The label is read either way.
    a.null = data == nullptr || ind == -1;
    if (!a.null) a.value.assign(static_cast<const char*>(data), static_cast<size_t>(length));
    if (resultId != nullptr) *resultId = id;
    if (call.Raised()) {
      a.error = call.ErrorNumber();
      a.message = call.ErrorText();
    }
    return a;
  }

  // Builds a specification over a table: V is searched and D replaced, each with the given
  // definition.
  std::string Lookup(const std::string& table, const std::string& head, const std::string& search,
                     const std::string& replace) const {
    return head + ", ID=" + table + ", LIB=ORACLE, CONN=\"" + path_ + "\", USER=scott, PASS=tiger, FLDDEF1=(NAME=V, " +
           search + "), FLDDEF2=(NAME=D, " + replace + ")";
  }
};

// A VARCHAR2 result is text in the caller's character set and an NVARCHAR2
// result text of its national character set (AL16UTF16 in big-endian order),
// whatever the type of the destination field: a wide replacement into a
// VARCHAR2 result, a narrow one into an NVARCHAR2 result.
TEST_F(OracleText, AResultIsTextOfItsSqlTypeWhateverTheDestinationsType) {
  // The UTF-8 replacement for key AB1 in TOWNS.
  const std::string zurich = "Z\xC3\xBCrich";
  const std::string lkp = "PROVIDER=LKP, SEARCH=\"V\", REPLACE=\"D\"";
  const struct {
    Via via;
    int32_t charset;     // of the key
    const char* search;  // its field
    const char* replace;
    std::string key;  // UTF-8
    int32_t asked;    // the generic procedure's result object
    std::string expected;  // bytes; empty: raises `says`
    const char* says;
    int32_t label;  // the generic procedure's result character set
  } rows[] = {
      // VARCHAR2 results of a wide destination, in 873 and in 31.
      {Via::kStr1, 873, "DT=VARCHAR_SZ, LEN=8", "DT=WCHAR, LEN=6", "AB1", 0, zurich, "", 0},
      {Via::kStr1, 873, "DT=VARCHAR_SZ, LEN=8", "DT=WVARCHAR_SZ, LEN=6", "AB1", 0, zurich, "", 0},
      {Via::kStr1, 873, "DT=VARCHAR_SZ, LEN=8", "DT=WVARCHAR, LEN=6", "AB1", 0, zurich, "", 0},
      {Via::kStr1, 31, "DT=VARCHAR_SZ, LEN=8", "DT=WVARCHAR_SZ, LEN=6", "AB1", 0, "Z\xFCrich", "", 0},
      {Via::kStr1, 31, "DT=VARCHAR_SZ, LEN=8", "DT=WCHAR, LEN=6", "GR1", 0, "",
       "Error 22: the masked value could not be converted: a character that code page 819 cannot hold", 0},
      {Via::kChar1, 873, "DT=VARCHAR_SZ, LEN=8", "DT=WCHAR, LEN=6", "AB1", 0, zurich, "", 0},
      {Via::kChar1, 873, "DT=VARCHAR_SZ, LEN=8", "DT=WVARCHAR_SZ, LEN=6", "AB1", 0, zurich, "", 0},
      {Via::kChar1, 873, "DT=VARCHAR_SZ, LEN=8", "DT=WVARCHAR, LEN=6", "AB1", 0, zurich, "", 0},
      {Via::kChar1, 178, "DT=VARCHAR_SZ, LEN=8", "DT=WVARCHAR, LEN=6", "EU1", 0, "\x80uro", "", 0},
      {Via::kChar1, 1, "DT=VARCHAR_SZ, LEN=8", "DT=WCHAR, LEN=6", "AB1", 0, "",
       "Error 22: the masked value could not be converted: a character that code page 367 cannot hold", 0},
      {Via::kUdf, 873, "DT=VARCHAR_SZ, LEN=8", "DT=WCHAR, LEN=6", "AB1", 0, zurich, "", 871},
      {Via::kUdf, 873, "DT=VARCHAR_SZ, LEN=8", "DT=WVARCHAR_SZ, LEN=6", "AB1", 0, zurich, "", 871},
      {Via::kUdf, 46, "DT=VARCHAR_SZ, LEN=8", "DT=WVARCHAR, LEN=6", "AB1", 0, "Z\xFCrich", "", 46},
      // The generic procedure asked for AL16UTF16: big-endian, labelled so.
      {Via::kUdf, 873, "DT=VARCHAR_SZ, LEN=8", "DT=WCHAR, LEN=6", "AB1", 2000, Al16(zurich), "", 2000},
      {Via::kUdf, 873, "DT=VARCHAR_SZ, LEN=8", "DT=WVARCHAR_SZ, LEN=6", "AB1", 2000, Al16(zurich), "", 2000},
      {Via::kUdf, 873, "DT=VARCHAR_SZ, LEN=8", "DT=WVARCHAR, LEN=6", "AB1", 2000, Al16(zurich), "", 2000},
      {Via::kUdf, 873, "DT=VARCHAR_SZ, LEN=8", "DT=VARCHAR_SZ, LEN=7", "AB1", 2000, Al16(zurich), "", 2000},
      {Via::kUdf, 873, "DT=VARCHAR_SZ, LEN=8", "DT=CHAR, LEN=6, CP=37", "AB1", 2000, Al16(zurich), "", 2000},
      // NVARCHAR2: AL16UTF16 keys give AL16UTF16 whatever the destination.
      {Via::kNStr1, 2000, "DT=WVARCHAR_SZ, LEN=8", "DT=WCHAR, LEN=6", "AB1", 0, Al16(zurich), "", 0},
      {Via::kNStr1, 2000, "DT=WVARCHAR_SZ, LEN=8", "DT=WVARCHAR_SZ, LEN=6", "AB1", 0, Al16(zurich), "", 0},
      {Via::kNStr1, 2000, "DT=WVARCHAR_SZ, LEN=8", "DT=WVARCHAR, LEN=6", "AB1", 0, Al16(zurich), "", 0},
      {Via::kNStr1, 2000, "DT=WVARCHAR_SZ, LEN=8", "DT=CHAR, LEN=7", "AB1", 0, Al16(zurich), "", 0},
      {Via::kNStr1, 2000, "DT=WVARCHAR_SZ, LEN=8", "DT=VARCHAR_SZ, LEN=7", "AB1", 0, Al16(zurich), "", 0},
      {Via::kNStr1, 2000, "DT=WVARCHAR_SZ, LEN=8", "DT=VARCHAR_SZ, LEN=6, CP=37", "AB1", 0, Al16(zurich), "", 0},
      // A national character set of UTF8 gives UTF-8.
      {Via::kNStr1, 871, "DT=VARCHAR_SZ, LEN=8", "DT=WVARCHAR_SZ, LEN=6", "AB1", 0, zurich, "", 0},
  };
  for (const auto& r : rows) {
    const std::string spec = Lookup("TOWNS", lkp, r.search, r.replace);
    // Keys go as AL16UTF16 for 2000 and are otherwise converted into the caller's set.
    const std::string key = r.charset == 2000 ? Al16(r.key) : InCharset(r.key, r.charset);
    const std::string what = std::string(ViaName(r.via)) + " in " + std::to_string(r.charset) + " " + r.replace +
                             " asked " + std::to_string(r.asked) + " key " + r.key;
    int32_t id = -1;
    Answer a = Through(r.via, key, r.charset, spec, r.asked, &id);
    // An empty expected value marks a case that raises, and its message must carry says.
    if (r.expected.empty()) {
      EXPECT_EQ(a.error, 20100) << what;
      EXPECT_TRUE(a.null) << what << ": " << a.value.size() << " bytes";
      EXPECT_NE(a.message.find(r.says), std::string::npos) << what << ": " << a.message;
      continue;
    }
    EXPECT_EQ(a.error, 0) << what << ": " << a.message;
    EXPECT_FALSE(a.null) << what;
    EXPECT_EQ(a.value, r.expected) << what;
    // Only the generic procedure reports the label it gives the result.
    if (r.via == Via::kUdf) {
      EXPECT_EQ(id, r.label) << what;
    }
  }
}

// Without a code page a field holds UTF-8, and the caller's text is its
// own character set: a key converted into the field and the replacement
// back, so that text the set holds works with and without a code page; a
// character the set cannot hold raises a message.
TEST_F(OracleText, LookupsAnswerInTheCallersCharacterSetWithAndWithoutACodePage) {
  const std::string lkp = "PROVIDER=LKP, SEARCH=\"V\", REPLACE=\"D\"";
  const struct {
    const char* search;
    const char* replace;
  } fields[] = {
      {"DT=VARCHAR_SZ, LEN=8", "DT=VARCHAR_SZ, LEN=30"},
      {"DT=CHAR, LEN=4", "DT=VARCHAR_SZ, LEN=30"},
      {"DT=VARCHAR_SZ, LEN=8, CP=37", "DT=VARCHAR_SZ, LEN=30, CP=37"},
      {"DT=VARCHAR_SZ, LEN=8", "DT=VARCHAR_SZ, LEN=30, CP=37"},
      {"DT=VARCHAR_SZ, LEN=8, CP=1140", "DT=VARCHAR_SZ, LEN=30, CP=1140"},
  };
  const struct {
    std::string key, replacement;  // UTF-8
    bool ebcdic37;  // held by code page 37
  } keys[] = {
      {"AB1", "Z\xC3\xBCrich", true},
      {"AS1", "Basel", true},
      {"Z\xC3\x9C" "1", "Gen\xC3\xA8ve", true},  // a key not ASCII, found
      {"EU1", "\xE2\x82\xACuro", false},
      {"GR1", "\xCE\xA9mega", false},
  };
  for (const auto& f : fields) {
    const std::string spec = Lookup("TOWNS", lkp, f.search, f.replace);
    // page37 and page1140 mark replacement fields whose code page leaves some of the keys out.
    const bool page37 = std::string(f.replace).find("CP=37") != std::string::npos;
    const bool page1140 = std::string(f.replace).find("CP=1140") != std::string::npos;
    for (const auto& k : keys) {
      if (page37 && !k.ebcdic37) continue;  // refused by the lookup, as in every host
      // GR1 is skipped for code page 1140.
      if (page1140 && k.key == "GR1") continue;
      for (int32_t charset : {1, 31, 46, 178, 873}) {
        std::string key, expected;
        // A key the caller's set cannot pass is skipped. A replacement the set cannot hold must
        // raise instead of coming back.
        if (!HeldInCharset(k.key, charset, &key)) continue;  // the caller cannot pass it
        const bool held = HeldInCharset(k.replacement, charset, &expected);
        for (Via via : {Via::kStr1, Via::kChar1}) {
          const std::string what = std::string(ViaName(via)) + " in " + std::to_string(charset) + " " + f.search +
                                   " / " + f.replace + " key " + k.key;
          Answer a = Through(via, key, charset, spec);
          if (held) {
            EXPECT_EQ(a.error, 0) << what << ": " << a.message;
            EXPECT_EQ(a.value, expected) << what;
          } else {
            EXPECT_EQ(a.error, 20100) << what;
            EXPECT_TRUE(a.null) << what;
            EXPECT_NE(a.message.find("the masked value could not be converted: a character that code page"),
                      std::string::npos)
                << what << ": " << a.message;
            EXPECT_NE(a.message.find("cannot hold"), std::string::npos) << what << ": " << a.message;
          }
        }
      }
    }
  }
  // A value going in that the field's code page cannot hold is refused too.
  Answer a = Through(Via::kStr1, "Z\xDC" "1", 31, Lookup("TOWNS", lkp, "DT=VARCHAR_SZ, LEN=8, CP=367", "DT=VARCHAR_SZ, LEN=30"));
  EXPECT_EQ(a.error, 20100);
  EXPECT_NE(a.message.find("code page 367 cannot hold"), std::string::npos) << a.message;
  // A character set without a converter is named, also without a code page.
  a = Through(Via::kStr1, "AB1", 9999, Lookup("TOWNS", lkp, "DT=VARCHAR_SZ, LEN=8", "DT=VARCHAR_SZ, LEN=30"));
  EXPECT_EQ(a.error, 20100);
  EXPECT_NE(a.message.find("Oracle character set 9999 is not one"), std::string::npos) << a.message;
}

// A replacement that fills its LEN in the field's code page and is longer
// in UTF-8 comes back whole; one byte more than LEN raises a message: it is
// never cut with success.
TEST_F(OracleText, AValueFillingItsLengthInItsCodePageComesBackWhole) {
  const struct {
    const char* name;
    const char* head;
  } providers[] = {
      {"LKP", "PROVIDER=LKP, SEARCH=\"V\", REPLACE=\"D\""},
      {"HASH_LKP", "PROVIDER=HASH_LKP, SEARCH=\"V\", REPLACE=\"D\", HASHFLD=SEQ, SEED=\"42\""},
      {"RAN_LKP", "PROVIDER=RAN_LKP, REPLACE=\"D\""},
  };
  const struct {
    const char* search;
    const char* replace;
  } pages[] = {
      {", CP=37", ", CP=37"}, {", CP=1252", ", CP=1252"}, {", CP=1140", ", CP=1140"}, {"", ", CP=37"},
      {", CP=37", ", CP=1252"},
  };
  const std::string zurich = "Z\xC3\xBCrich";  // 6 bytes in each page, 7 in UTF-8
  for (const auto& p : providers) {
    for (const auto& page : pages) {
      for (const char* type : {"CHAR", "VARCHAR_SZ"}) {
        // LEN=6 holds Zürich exactly in each code page. LEN=5 is one byte short and must raise
        // 1609 or 5927.
        for (int len : {6, 5}) {
          const std::string spec = Lookup("ONE", p.head, std::string("DT=VARCHAR_SZ, LEN=8") + page.search,
                                          std::string("DT=") + type + ", LEN=" + std::to_string(len) + page.replace);
          for (Via via : {Via::kStr1, Via::kNStr1, Via::kChar1}) {
            const std::string what = std::string(ViaName(via)) + " " + spec;
            // Key AB1, passed in 873 through each text procedure.
            Answer a = Through(via, "AB1", 873, spec);
            if (len == 6) {
              EXPECT_EQ(a.error, 0) << what << ": " << a.message;
              EXPECT_EQ(a.value, zurich) << what;
            } else {
              EXPECT_EQ(a.error, 20100) << what << ": " << a.value;
              EXPECT_TRUE(a.null) << what;
              EXPECT_TRUE(a.message.find("1609") != std::string::npos || a.message.find("5927") != std::string::npos)
                  << what << ": " << a.message;
            }
          }
        }
      }
    }
  }
}

// AL16UTF16 text of an odd number of bytes is ill-formed: both entry points
// raise, with and without a code page, never masking the whole units and
// dropping the stray byte; the same text without that byte is masked.
TEST_F(OracleText, NationalTextOfAnOddNumberOfBytesRaises) {
  const std::string lkp = "PROVIDER=LKP, SEARCH=\"V\", REPLACE=\"D\"";
  // Each row runs with no code page and with each of three code pages on the wide field.
  for (const char* cp : {"", ", CP=37", ", CP=1208", ", CP=5348"}) {
    const struct {
      std::string spec;
      std::string value;  // AL16UTF16 bytes, the last one stray
    } rows[] = {
        {"PROVIDER=AFF, METHOD=HASH, SEED=\"ACME\", FLDDEF1=(NAME=TXT, DT=WVARCHAR_SZ, LEN=60" + std::string(cp) + ")",
         std::string("\x00\x41\x00\x6c\x00", 5)},
        {"PROVIDER=AFF, METHOD=HASH, SEED=\"ACME\", FLDDEF1=(NAME=TXT, DT=WVARCHAR_SZ, LEN=60" + std::string(cp) + ")",
         std::string("\x41", 1)},
        {Lookup("TOWNS", lkp, "DT=WVARCHAR_SZ, LEN=8", std::string("DT=VARCHAR_SZ, LEN=30") + cp),
         Al16("AB1") + std::string("\x00", 1)},
        {"PROVIDER=CCN, FLDDEF1=(NAME=CARD, DT=WVARCHAR_SZ, LEN=20" + std::string(cp) + ")",
         Al16("4111111111111111") + std::string("\x31", 1)},
        // A value that no field reads is checked all the same (a table of
        // one row: every page here holds its value).
        {Lookup("ONE", "PROVIDER=RAN_LKP, REPLACE=\"D\"", "DT=WVARCHAR_SZ, LEN=8",
                std::string("DT=VARCHAR_SZ, LEN=30") + cp),
         Al16("AB1") + std::string("\x00", 1)},
    };
    for (const auto& r : rows) {
      for (Via via : {Via::kNStr1, Via::kUdf}) {
        const std::string what = std::string(ViaName(via)) + " " + std::to_string(r.value.size()) + " bytes " + r.spec;
        // The value goes in as 2000 through the national and the generic procedures, and both must
        // raise for the odd length.
        Answer a = Through(via, r.value, 2000, r.spec);
        EXPECT_EQ(a.error, 20100) << what << ": " << a.value.size() << " bytes back";
        EXPECT_TRUE(a.null) << what;
        EXPECT_NE(a.message.find("odd number of bytes"), std::string::npos) << what << ": " << a.message;
        // A one-byte value has no whole unit left. Longer values, with the stray byte dropped,
        // must mask.
        if (r.value.size() < 2) continue;
        Answer whole = Through(via, r.value.substr(0, r.value.size() - 1), 2000, r.spec);
        EXPECT_EQ(whole.error, 0) << what << ": " << whole.message;
        EXPECT_FALSE(whole.null) << what;
      }
    }
  }
}

// The rule over every failure kind, on a row left as a provider leaves it.
TEST(OracleSettle, EveryFailureKindIsAnErrorOrNull) {
  using oraudf::Settled;
  // processed, rowError, srcNull and dstNull set the row and cell flags; status and written set
  // the cell's outcome; settled is the class expected. The defaults give a CHAR field with no code
  // page over a 10-byte source.
  struct Case {
    const char* name;
    uint8_t processed, rowError, srcNull, dstNull;
    int32_t status;
    int32_t written;
    Settled settled;
    int16_t type = KVZP_DT_CHAR;
    uint32_t codePage = 0;
    std::string source = "4111111111";
  } cases[] = {
      {"row failure without a cell status", 1, 1, 0, 0, 0, -1, Settled::kFailed},
      {"row failure with a value written", 1, 1, 0, 0, 0, 5, Settled::kFailed},
      {"cell failure", 1, 0, 0, 0, 1609, 10, Settled::kFailed},
      {"cell failure without an entry", 1, 0, 0, 0, 4242, 10, Settled::kFailed},
      {"row never reached (error limit)", 0, 0, 0, 0, 0, -1, Settled::kFailed},
      {"nothing written", 1, 0, 0, 0, 0, -1, Settled::kFailed},
      {"shorter value", 1, 0, 0, 0, 0, 2, Settled::kValue},
      {"kept as the user asked", 1, 0, 0, 0, 4138, 16, Settled::kKept},
      {"passed through as empty, not empty", 1, 0, 0, 0, 74, 10, Settled::kFailed},
      {"NULL stays NULL", 1, 0, 1, 0, 0, -1, Settled::kNull},
      {"NULL written for a NULL", 1, 0, 1, 1, 7227, -1, Settled::kNull},
      {"NULL written with a status for a value", 1, 0, 0, 1, 7227, -1, Settled::kFailed},
      {"a failure on a NULL", 1, 0, 1, 0, 5927, 0, Settled::kFailed},
      {"an integer 0 passed through", 1, 0, 0, 0, 75, 4, Settled::kValue, KVZP_DT_INTEGER, 0, std::string(4, '\0')},
      {"an unsigned 0 passed through", 1, 0, 0, 0, 75, 8, Settled::kValue, KVZP_DT_U_LONG_LONG, 0,
       std::string(8, '\0')},
      {"EBCDIC blanks passed through", 1, 0, 0, 0, 4143, 3, Settled::kValue, KVZP_DT_CHAR, 37, "\x40\x40\x40"},
      {"ASCII blanks in EBCDIC passed through", 1, 0, 0, 0, 4143, 3, Settled::kFailed, KVZP_DT_CHAR, 37, "   "},
  };
  for (Case& c : cases) {
    DP_ROW_DEF row{};
    row.bProcessed = c.processed;
    row.bHasError = c.rowError;
    DP_FIELD_DATA_DEF dst{};
    dst.bSrcNull = c.srcNull;
    // A NULL source has no buffer and 0 bytes.
    dst.pSrcBuf = c.srcNull ? nullptr : &c.source[0];
    dst.srcBytes = c.srcNull ? 0 : static_cast<int32_t>(c.source.size());
    dst.bDstNull = c.dstNull;
    dst.status = c.status;
    // Every case has a 20-byte destination buffer. written is -1 where nothing was written.
    dst.dstBufBytes = 20;
    dst.dstBytesWritten = c.written;
    DP_FIELD_DEF field{};
    field.dataType = c.type;
    field.codePage = c.codePage;
    // SettleDestination classes the row, cell and field as the provider left them: a value, kept,
    // NULL or failed.
    EXPECT_EQ(static_cast<int>(c.settled), static_cast<int>(oraudf::SettleDestination(row, dst, field))) << c.name;
  }
}

}  // namespace
