// Error handler: message formatting from the catalogue and the error lists.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kvzp_errentry.h"
#include "kvzp_errhandler.h"

namespace {

constexpr unsigned char kFill = 0xA5;
constexpr KVZP_WCHAR kFillUnit = 0xA5A5;

// An ECBD with room for its slots; token texts are borrowed.
class Entry {
 public:
  // Builds a zero-filled block of KVZP_ECBD_SIZE(n) bytes, rounded up to whole 8-byte words so the
  // pointer slots are aligned. Slots are filled in the order given. Each text pointer is stored as
  // is and never copied, so the strings must outlive the Entry.
  Entry(int32_t returnCode, std::initializer_list<std::pair<int32_t, const char16_t*>> tokens = {})
      : storage_((KVZP_ECBD_SIZE(tokens.size()) + 7) / 8, 0) {
    ECBD* e = get();
    KvzpSetHeader(&e->hdr, KVZP_EYE_ECBD);
    e->tokenCount = static_cast<int16_t>(tokens.size());
    e->returnCode = returnCode;
    ECBD_TOKEN* slots = e->tokens;
    int i = 0;
    for (const auto& t : tokens) {
      slots[i].tokenId = t.first;
      slots[i].pText = const_cast<KVZP_WCHAR*>(t.second);
      ++i;
    }
  }
  // Points at the start of storage_, so the pointer stays valid only while the Entry lives and is
  // not moved.
  ECBD* get() { return reinterpret_cast<ECBD*>(storage_.data()); }

 private:
  std::vector<uint64_t> storage_;
};

// A UTF-16 buffer of a given byte size, pre-filled so that writes show.
struct WBuffer {
  // Holds bytes/2 units plus one spare, all set to kFillUnit; 20 bytes give 11 units, and zero or
  // negative sizes give one. The spare unit sits past the caller's budget, so a write beyond it
  // stays visible.
  explicit WBuffer(int32_t bytes) : bytes(bytes), units(static_cast<size_t>(bytes > 0 ? bytes : 0) / 2 + 1, kFillUnit) {}
  KVZP_WCHAR* data() { return units.data(); }
  // Reads up to the first zero unit; if every unit is nonzero, the test fails because the callee
  // did not terminate the text.
  std::u16string str() const {
    std::u16string s;
    for (KVZP_WCHAR c : units) {
      if (c == 0) return s;
      s.push_back(c);
    }
    ADD_FAILURE() << "not terminated";
    return s;
  }
  // True only if no unit, including the spare one, differs from the fill.
  bool Untouched() const {
    for (KVZP_WCHAR c : units)
      if (c != kFillUnit) return false;
    return true;
  }
  int32_t bytes;
  std::vector<KVZP_WCHAR> units;
};

struct Formatted {
  int rc;
  std::u16string source, text, body;
};

// Calls GetErrorMsg with 0 as its second argument. The three strings are read only when the call
// returns 0; otherwise they stay empty and only rc is meaningful.
Formatted Format(ECBD* entry, int32_t sourceBytes = KVZP_MSG_SOURCE_BYTES, int32_t textBytes = KVZP_MSG_TEXT_BYTES,
                 int32_t bodyBytes = KVZP_MSG_BODY_BYTES) {
  WBuffer source(sourceBytes), text(textBytes), body(bodyBytes);
  Formatted f;
  f.rc = GetErrorMsg(entry, 0, source.data(), sourceBytes, text.data(), textBytes, body.data(), bodyBytes);
  if (f.rc == 0) {
    f.source = source.str();
    f.text = text.str();
    f.body = body.str();
  }
  return f;
}

// Formats a record with no token slots, so any token place in its text gets the unknown-token
// placeholder.
Formatted Format(int32_t code) {
  Entry e(code);
  return Format(e.get());
}

// Zeroes the whole request first so every field not set here is 0, then stamps the EMSG header
// before filling the fields.
EMSG Request(uint32_t returnCode, ECBD* entry, uint8_t form, void* buffers) {
  EMSG m;
  std::memset(&m, 0, sizeof m);
  KvzpSetHeader(&m.hdr, KVZP_EYE_EMSG);
  m.returnCode = returnCode;
  m.pEntry = entry;
  m.outputForm = form;
  m.pBuffers = buffers;
  return m;
}

// The three UTF-16 buffers of a request.
struct WideRequest {
  WideRequest(int32_t sourceBytes, int32_t textBytes, int32_t bodyBytes)
      : source(sourceBytes), text(textBytes), body(bodyBytes) {
    // The buffer block lists the three sizes first and then the three pointers, in the order the
    // aggregate declares them.
    buffers = {sourceBytes, textBytes, bodyBytes, source.data(), text.data(), body.data()};
  }
  // Builds the request in form 0, the UTF-16 form, then overwrites the header version after
  // KvzpSetHeader so the version check can be driven from each test.
  int Run(uint32_t code, ECBD* entry = nullptr, int16_t version = KVZP_STRUCT_VERSION) {
    EMSG m = Request(code, entry, 0, &buffers);
    m.hdr.version = version;
    return GetFormattedErrorMsg(&m);
  }
  bool Untouched() const { return source.Untouched() && text.Untouched() && body.Untouched(); }
  WBuffer source, text, body;
  KVZP_MSG_BUFFERS_W buffers;
};

// Expected parts of record 1 at full size; the budget tests below cut these at known points.
const std::u16string kMsg1Text = u"UJX0001E: Memory allocation for Control Block failed";
const std::u16string kMsg1Source = u"KVZP Provider Manager";
const std::u16string kMsg1Body =
    u"Internal Error! There is not enough memory to allocate.\nProvider will exit with an error\n"
    u"Check the memory available for the process";

// ---- Message ids and parts ----

TEST(ErrorMsg, MessageIdsPadToFourDigitsAndKeepLongerNumbers) {
  // The shown number is not the code itself (72 shows 0046), and the severity letter differs per
  // record. 7102 gives five digits, so padding only lengthens short numbers.
  const struct {
    int32_t code;
    const char16_t* id;
  } cases[] = {{1, u"UJX0001E: "},    {72, u"UJX0046E: "},    {1251, u"UJX2342E: "}, {7102, u"UJX30176E: "},
               {95, u"UJX1186I: "},   {1545, u"UJX0080W: "},  {6915, u"UJX1043E: "}, {7189, u"UJX3104E: "},
               {8152, u"UJX4271I: "}};
  for (const auto& c : cases) {
    Formatted f = Format(c.code);
    ASSERT_EQ(f.rc, 0) << c.code;
    // Compares only the leading id and its ": " separator, because the rest of each message
    // differs.
    EXPECT_EQ(f.text.substr(0, std::char_traits<char16_t>::length(c.id)), c.id) << c.code;
  }
}

TEST(ErrorMsg, FirstRecordGivesTextSourceAndBody) {
  Formatted f = Format(1);
  ASSERT_EQ(f.rc, 0);
  EXPECT_EQ(f.text, kMsg1Text);
  EXPECT_EQ(f.source, kMsg1Source);
  EXPECT_EQ(f.body, kMsg1Body);
}

TEST(ErrorMsg, EmptySystemActionAndUserResponseLeaveTwoLineFeeds) {
  // Record 95 has empty second and third body lines; the body still joins its three parts with
  // line feeds, so two feeds remain.
  Formatted f = Format(95);
  ASSERT_EQ(f.rc, 0);
  EXPECT_EQ(f.body, u"A field definition has no field name.\n\n");
}

TEST(ErrorMsg, NumbersWithoutRecordAnswer7189AndWriteNothing) {
  // Includes zero, negatives and both int32 limits; none may reach a catalogue record, and every
  // buffer must keep its fill.
  for (int32_t code : {0, 19, 31, 1253, 7094, 7098, 7188, 8153, -1, INT32_MIN, INT32_MAX}) {
    Entry e(code);
    WBuffer source(64), text(64), body(64);
    EXPECT_EQ(GetErrorMsg(e.get(), 0, source.data(), 64, text.data(), 64, body.data(), 64), 7189) << code;
    EXPECT_TRUE(source.Untouched() && text.Untouched() && body.Untouched()) << code;
  }
}

TEST(ErrorMsg, MissingEntryOrBufferIsRefused) {
  WBuffer b(64);
  // A missing entry or a missing buffer of usable size is rejected with -1 before anything is
  // written, so b still holds only the fill.
  EXPECT_EQ(GetErrorMsg(nullptr, 0, b.data(), 64, b.data(), 64, b.data(), 64), -1);
  Entry e(1);
  EXPECT_EQ(GetErrorMsg(e.get(), 0, b.data(), 64, nullptr, 64, b.data(), 64), -1);
  EXPECT_TRUE(b.Untouched());
  // A buffer too small to hold anything may be absent.
  EXPECT_EQ(GetErrorMsg(e.get(), 0, nullptr, 0, b.data(), 64, nullptr, 1), 0);
  EXPECT_EQ(b.str(), kMsg1Text.substr(0, 31));
}

// ---- Tokens ----

TEST(ErrorMsg, TokensAreFilledByName) {
  // The token is matched by id and not by slot position. A slot with another id, or no slot at
  // all, gives the [UNKNOWN TOKEN] placeholder.
  Entry with(12, {{KVZP_TOKID_COLNAME, u"CUSTNAME"}});
  EXPECT_EQ(Format(with.get()).text, u"UJX0012E: Source field CUSTNAME not found");

  Entry without(12, {{KVZP_TOKID_SRCDATA, u"abc"}});
  EXPECT_EQ(Format(without.get()).text, u"UJX0012E: Source field [UNKNOWN TOKEN] not found");

  EXPECT_EQ(Format(12).text, u"UJX0012E: Source field [UNKNOWN TOKEN] not found");
}

TEST(ErrorMsg, SeveralTokensInAnyOrderAndPlainPercentSegments) {
  // The slots are listed in a different order from their places in the message, and the text keeps
  // the spaces around " x ".
  Entry e(6436, {{KVZP_TOKID_COLINDEX, u"3"}, {KVZP_TOKID_COLNAME, u"NAME"}, {KVZP_TOKID_SRCDATA, u" x "}});
  EXPECT_EQ(Format(e.get()).text,
            u"UJX0252E: Row Skipped. Error occurred while trimming characters TRIMCHAR from source value  x  for "
            u"field NAME having index 3");
}

TEST(ErrorMsg, FirstMatchingSlotWinsAndOddSlotsAreHarmless) {
  // Ids 0, -5, 81 and 500 match no place and are skipped. Of the two COLNAME slots, only the first
  // is used.
  Entry e(12, {{0, u"free"},
               {-5, u"negative"},
               {81, u"bound"},
               {500, u"far"},
               {KVZP_TOKID_COLNAME, u"FIRST"},
               {KVZP_TOKID_COLNAME, u"SECOND"}});
  EXPECT_EQ(Format(e.get()).text, u"UJX0012E: Source field FIRST not found");

  Entry noText(12, {{KVZP_TOKID_COLNAME, nullptr}});
  // A matching slot with a null text fills its place with nothing, which leaves two adjacent
  // spaces.
  EXPECT_EQ(Format(noText.get()).text, u"UJX0012E: Source field  not found");
}

// A message naming one token twice takes the entry's slots of that name in
// order; with fewer slots than places, the first slot fills the rest.
TEST(ErrorMsg, ATokenNamedTwiceTakesItsSlotsInOrder) {
  Entry uk(4529, {{KVZP_TOKID_FLAG, u"KVZP_FLAG_UK_FORM_3_PART"}, {KVZP_TOKID_FLAG, u"KVZP_FLAG_UK_FORM_5_PART"}});
  EXPECT_EQ(Format(uk.get()).text,
            u"UJX0146E: Invalid flags KVZP_FLAG_UK_FORM_3_PART and KVZP_FLAG_UK_FORM_5_PART specified for UK "
            u"National ID");
  Entry ccn(4145, {{KVZP_TOKID_FLAG, u"KVZP_FLAG_CCN_RANDOM"}, {KVZP_TOKID_FLAG, u"KVZP_FLAG_CCN_ISSUER6"}});
  EXPECT_NE(Format(ccn.get()).text.find(u"KVZP_FLAG_CCN_RANDOM and KVZP_FLAG_CCN_ISSUER6"), std::u16string::npos);
  Entry one(4529, {{KVZP_TOKID_FLAG, u"F"}});
  // With one FLAG slot for two places, the same text appears at both.
  EXPECT_EQ(Format(one.get()).text, u"UJX0146E: Invalid flags F and F specified for UK National ID");
}

// ---- Budgets ----

TEST(ErrorMsg, TextBudgetIsHalfTheBytesLessOne) {
  const struct {
    int32_t bytes;
    std::u16string text;
  } cases[] = {{2, u""}, {3, u""}, {10, u"UJX0"}, {18, u"UJX0001E"}, {19, u"UJX0001E"}, {20, u"UJX0001E:"},
               {22, u"UJX0001E: "}, {24, u"UJX0001E: M"}, {static_cast<int32_t>(kMsg1Text.size() * 2 + 2), kMsg1Text}};
  for (const auto& c : cases) {
    Formatted f = Format(Entry(1).get(), 64, c.bytes, 64);
    ASSERT_EQ(f.rc, 0) << c.bytes;
    EXPECT_EQ(f.text, c.text) << c.bytes;
  }
}

TEST(ErrorMsg, BuffersBelowTwoBytesAreNotWritten) {
  Entry e(1);
  // Sizes below two bytes have no room for a terminator. Each call still returns 0, and all three
  // buffers keep their fill.
  for (int32_t bytes : {-4, 0, 1}) {
    WBuffer source(8), text(8), body(8);
    EXPECT_EQ(GetErrorMsg(e.get(), 0, source.data(), bytes, text.data(), bytes, body.data(), bytes), 0);
    EXPECT_TRUE(source.Untouched() && text.Untouched() && body.Untouched()) << bytes;
  }
}

TEST(ErrorMsg, SourceAndBodyAreCutToTheirBudgets) {
  const size_t explanation = std::u16string(u"Internal Error! There is not enough memory to allocate.").size();
  const struct {
    int32_t bytes;
    std::u16string body;
  } cases[] = {{2, u""},
               {10, kMsg1Body.substr(0, 4)},
               {static_cast<int32_t>(explanation * 2 + 2), kMsg1Body.substr(0, explanation)},
               {static_cast<int32_t>(explanation * 2 + 4), kMsg1Body.substr(0, explanation + 1)},
               {static_cast<int32_t>(explanation * 2 + 6), kMsg1Body.substr(0, explanation + 2)}};
  for (const auto& c : cases) {
    Formatted f = Format(Entry(1).get(), 12, 64, c.bytes);
    ASSERT_EQ(f.rc, 0);
    // The 12-byte source budget gives 5 characters.
    EXPECT_EQ(f.source, u"KVZP ");
    EXPECT_EQ(f.body, c.body) << c.bytes;
  }
}

TEST(ErrorMsg, TokenTextIsCutAtTheBudget) {
  std::u16string longName(3000, u'n');
  Entry e(12, {{KVZP_TOKID_COLNAME, longName.c_str()}});
  Formatted f = Format(e.get());
  ASSERT_EQ(f.rc, 0);
  EXPECT_EQ(f.text.size(), KVZP_MSG_TEXT_BYTES / 2 - 1u);
  // 23 is the length of "UJX0012E: Source field ", so the token gets whatever the budget leaves
  // after the fixed prefix.
  EXPECT_EQ(f.text, u"UJX0012E: Source field " + longName.substr(0, f.text.size() - 23));
}

// ---- GetFormattedErrorMsg, UTF-16 form ----

TEST(FormattedMsg, VersionTwentyOrBelowAnswers96) {
  // Versions -1, 0 and 20 are refused with 96 before any buffer is touched, while 22 passes. A
  // null request also returns 96.
  for (int16_t version : {-1, 0, 20}) {
    WideRequest r(64, 64, 64);
    EXPECT_EQ(r.Run(1, nullptr, version), 96) << version;
    EXPECT_TRUE(r.Untouched());
  }
  WideRequest r(64, 64, 64);
  EXPECT_EQ(r.Run(1, nullptr, 22), 0);
  EXPECT_EQ(GetFormattedErrorMsg(nullptr), 96);
}

TEST(FormattedMsg, BareNumberFormatsItsMessage) {
  WideRequest r(KVZP_MSG_SOURCE_BYTES, KVZP_MSG_TEXT_BYTES, KVZP_MSG_BODY_BYTES);
  // With no entry, the request's return code picks the record, and token places get the
  // placeholder.
  ASSERT_EQ(r.Run(6915), 0);
  EXPECT_EQ(r.text.str(), u"UJX1043E: Failed to create trace file");
  EXPECT_EQ(r.source.str(), u"KVZP Tracing Module");

  WideRequest t(64, 128, 64);
  ASSERT_EQ(t.Run(12), 0);
  EXPECT_EQ(t.text.str(), u"UJX0012E: Source field [UNKNOWN TOKEN] not found");
}

TEST(FormattedMsg, EntryTakesPrecedenceOverTheReturnCode) {
  Entry e(12, {{KVZP_TOKID_COLNAME, u"ACCT"}});
  WideRequest r(64, 128, 64);
  // The entry's code 12 is used, not the request's code 1.
  ASSERT_EQ(r.Run(1, e.get()), 0);
  EXPECT_EQ(r.text.str(), u"UJX0012E: Source field ACCT not found");
}

TEST(FormattedMsg, NumbersWithoutRecordLeaveBuffersUntouched) {
  // 0xFFFFFFFF is passed unsigned, so a code above INT32_MAX must also miss without writing.
  for (uint32_t code : {0u, 7094u, 8153u, 0xFFFFFFFFu}) {
    WideRequest r(64, 64, 64);
    EXPECT_EQ(r.Run(code), 7189) << code;
    EXPECT_TRUE(r.Untouched()) << code;
  }
}

TEST(FormattedMsg, CallerSizesFromTinyToHuge) {
  const struct {
    int32_t bytes;
    std::u16string text;  // expected; ignored when untouched
    bool untouched;
  } cases[] = {{-8, u"", true},
               {0, u"", true},
               {1, u"", true},
               {2, u"", false},
               {3, u"", false},
               {20, u"UJX0001E:", false},
               {21, u"UJX0001E:", false},
               {KVZP_MSG_TEXT_BYTES, kMsg1Text, false},
               {KVZP_MSG_TEXT_BYTES * 4, kMsg1Text, false},
               {1 << 20, kMsg1Text, false}};
  for (const auto& c : cases) {
    WideRequest r(c.bytes, c.bytes, c.bytes);
    ASSERT_EQ(r.Run(1), 0) << c.bytes;
    if (c.untouched) {
      EXPECT_TRUE(r.Untouched()) << c.bytes;
      continue;
    }
    EXPECT_EQ(r.text.str(), c.text) << c.bytes;
    // Nothing is written behind the terminator.
    for (size_t i = c.text.size() + 1; i < r.text.units.size(); ++i) {
      ASSERT_EQ(r.text.units[i], kFillUnit) << c.bytes << " at " << i;
    }
  }
}

TEST(FormattedMsg, PartSizedBuffersReceiveWholeParts) {
  std::u16string longName(3000, u'q');
  Entry e(12, {{KVZP_TOKID_COLNAME, longName.c_str()}});
  for (int32_t scale : {1, 3}) {
    // Even at three times the part sizes, the text stops at the internal budget of
    // KVZP_MSG_TEXT_BYTES/2 - 1, so a larger caller buffer cannot lengthen a part.
    WideRequest r(KVZP_MSG_SOURCE_BYTES * scale, KVZP_MSG_TEXT_BYTES * scale, KVZP_MSG_BODY_BYTES * scale);
    ASSERT_EQ(r.Run(0, e.get()), 0);
    EXPECT_EQ(r.text.str().size(), KVZP_MSG_TEXT_BYTES / 2 - 1u);  // the internal part's budget
    EXPECT_EQ(r.source.str(), kMsg1Source);
  }
}

TEST(FormattedMsg, MissingBuffersAreRefusedBeforeAnythingIsWritten) {
  // A null buffer block is refused with -1 in both form 0 and form 'M'.
  EMSG none = Request(1, nullptr, 0, nullptr);
  EXPECT_EQ(GetFormattedErrorMsg(&none), -1);
  EMSG noneM = Request(1, nullptr, 'M', nullptr);
  EXPECT_EQ(GetFormattedErrorMsg(&noneM), -1);

  WideRequest r(64, 64, 64);
  // With only the body pointer null, the call fails and source and text keep their fill, so the
  // pointer check runs before any part is written.
  r.buffers.pBody = nullptr;
  EXPECT_EQ(r.Run(1), -1);
  EXPECT_TRUE(r.Untouched());
}

// ---- GetFormattedErrorMsg, 'M' form ----

struct MultiRequest {
  // Each byte buffer has one spare byte past its declared size, filled with kFill, to catch
  // overruns. Non-positive sizes give a single byte.
  MultiRequest(int32_t sourceBytes, int32_t textBytes, int32_t bodyBytes)
      : source(static_cast<size_t>(sourceBytes > 0 ? sourceBytes : 0) + 1, static_cast<char>(kFill)),
        text(static_cast<size_t>(textBytes > 0 ? textBytes : 0) + 1, static_cast<char>(kFill)),
        body(static_cast<size_t>(bodyBytes > 0 ? bodyBytes : 0) + 1, static_cast<char>(kFill)) {
    std::memset(&buffers, 0, sizeof buffers);
    buffers.dbmsType = 0;
    buffers.codePage = 0;  // UTF-8
    buffers.sourceBytes = sourceBytes;
    buffers.textBytes = textBytes;
    buffers.bodyBytes = bodyBytes;
    buffers.pSource = source.data();
    buffers.pText = text.data();
    buffers.pBody = body.data();
  }
  // Uses form 'M' with the header version KvzpSetHeader sets, unlike WideRequest, which can
  // override it.
  int Run(uint32_t code, ECBD* entry = nullptr) {
    EMSG m = Request(code, entry, 'M', &buffers);
    return GetFormattedErrorMsg(&m);
  }
  static bool Untouched(const std::vector<char>& v) {
    for (char c : v)
      if (static_cast<unsigned char>(c) != kFill) return false;
    return true;
  }
  std::vector<char> source, text, body;
  KVZP_MSG_BUFFERS_M buffers;
};

TEST(FormattedMsgM, PartsAreConvertedToTheCodePage) {
  Entry e(12, {{KVZP_TOKID_COLNAME, u"caf\u00e9"}});
  MultiRequest r(128, 128, 256);
  ASSERT_EQ(r.Run(0, e.get()), 0);
  // U+00E9 becomes the two UTF-8 bytes C3 A9 in code page 0.
  EXPECT_STREQ(r.text.data(), "UJX0012E: Source field caf\xc3\xa9 not found");
  EXPECT_STREQ(r.source.data(), "KVZP Provider Manager");
  EXPECT_STREQ(r.body.data(),
               "The source field named in the service definition is not one of the fields defined.\n"
               "Provider will exit with an error\nCheck the name of the source field against the field definitions");
}

TEST(FormattedMsgM, BareNumberAndNumbersWithoutRecord) {
  MultiRequest r(64, 64, 256);
  ASSERT_EQ(r.Run(6915), 0);
  EXPECT_STREQ(r.text.data(), "UJX1043E: Failed to create trace file");

  MultiRequest missing(64, 64, 64);
  // As in the UTF-16 form, a code with no record returns 7189 and leaves every byte buffer as it
  // was.
  EXPECT_EQ(missing.Run(7098), 7189);
  EXPECT_TRUE(MultiRequest::Untouched(missing.source) && MultiRequest::Untouched(missing.text) &&
              MultiRequest::Untouched(missing.body));
}

TEST(FormattedMsgM, SmallBufferIsCutAndTerminatedAndAMissingOneFails) {
  // Text too small for the part: cut and terminated, like the UTF-16 form.
  MultiRequest small(64, 8, 256);
  EXPECT_EQ(small.Run(1), 0);
  EXPECT_STREQ(small.source.data(), "KVZP Provider Manager");
  // 8 bytes hold 7 characters and the terminator.
  EXPECT_STREQ(small.text.data(), "UJX0001");

  MultiRequest absent(64, 64, 256);
  absent.buffers.pText = nullptr;
  // A null text pointer fails with -1 before the body is written.
  EXPECT_EQ(absent.Run(1), -1);
  EXPECT_TRUE(MultiRequest::Untouched(absent.body));
}

TEST(FormattedMsgM, ExactFitIsCutByOneAndTerminated) {
  // A host reads the part as a terminated text: the last byte is always 0.
  const std::string source = "KVZP Provider Manager";
  // The declared size equals the length of the text without its terminator, so the text loses one
  // character to make room for the 0.
  MultiRequest r(static_cast<int32_t>(source.size()), 128, 256);
  ASSERT_EQ(r.Run(1), 0);
  EXPECT_EQ(std::string(r.source.data()), source.substr(0, source.size() - 1));
  // Index size() is the spare byte past the declared size, and it must keep its fill.
  EXPECT_EQ(static_cast<unsigned char>(r.source[source.size()]), kFill) << "nothing past the buffer";
}

// ---- Error lists ----

class ErrorList : public ::testing::Test {
 protected:
  // The block starts all zero (empty list, zero counts), as the list functions expect.
  void SetUp() override { list_ = static_cast<ErrorMessageBlock*>(std::calloc(1, sizeof(ErrorMessageBlock))); }
  void TearDown() override { FreeErrorMessageBlock(list_); }

  // declared lets an entry reserve more slots than tokens are given, leaving the rest unset.
  // Tokens are added after their entry, so they attach to the newest one.
  void Add(int32_t row, int32_t code, std::initializer_list<std::pair<int32_t, const char16_t*>> tokens,
           int16_t declared = -1) {
    int16_t n = declared >= 0 ? declared : static_cast<int16_t>(tokens.size());
    ASSERT_EQ(AddErrorEntryToBlock(list_, row, code, n), 0);
    for (const auto& t : tokens) {
      ASSERT_EQ(AddErrorTokenToBlock(list_, t.second, KVZP_DT_WVARCHAR_SZ, t.first, 0), 0);
    }
  }

  // Pops into a buffer of exactly the largest entry size.
  ECBD* Pop(int* rc) {
    int16_t count = 0;
    uint32_t largest = 0;
    EXPECT_EQ(GetErrorCount(list_, &count, &largest), 0);
    // A buffer of exactly the largest reported size, filled with kFill. If GetError copied more
    // than the reported size, it would write past the buffer.
    auto* buffer = static_cast<unsigned char*>(std::malloc(largest));
    std::memset(buffer, kFill, largest);
    *rc = GetError(list_, reinterpret_cast<ECBD*>(buffer));
    // The buffer is kept until fixture teardown, so the returned ECBD pointer and the token texts
    // inside it stay valid for the whole test.
    owned_.emplace_back(buffer, &std::free);
    return reinterpret_cast<ECBD*>(buffer);
  }

  ErrorMessageBlock* list_ = nullptr;
  // Frees each popped buffer with std::free when the fixture is destroyed.
  std::vector<std::unique_ptr<unsigned char, decltype(&std::free)>> owned_;
};

TEST_F(ErrorList, CountAndLargestSize) {
  int16_t count = -1;
  uint32_t largest = 1;
  ASSERT_EQ(GetErrorCount(list_, &count, &largest), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(largest, 0u);

  Add(1, 12, {{KVZP_TOKID_COLNAME, u"NAME1"}});
  // An entry with zero slots and zero tokens is allowed.
  Add(0, 1, {});
  ASSERT_EQ(GetErrorCount(list_, &count, &largest), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(largest, 64u);  // 48 + 4 + 12
  // Null output pointers are accepted, and the call still succeeds.
  EXPECT_EQ(GetErrorCount(list_, nullptr, nullptr), 0);
}

TEST(ErrorListCount, LowSixteenBitsAndNoList) {
  ErrorMessageBlock list;
  std::memset(&list, 0, sizeof list);
  // count is wider than 16 bits and only its low 16 bits are returned: 0x12345 gives 0x2345.
  // largestSize is passed through unchanged.
  list.count = 0x12345;
  list.largestSize = 0x80000000u;
  int16_t count = 0;
  uint32_t largest = 0;
  ASSERT_EQ(GetErrorCount(&list, &count, &largest), 0);
  EXPECT_EQ(count, 0x2345);
  EXPECT_EQ(largest, 0x80000000u);
  list.count = 0x18000;
  ASSERT_EQ(GetErrorCount(&list, &count, &largest), 0);
  // 0x18000 keeps 0x8000, which reads as INT16_MIN in a signed 16-bit count.
  EXPECT_EQ(count, INT16_MIN);

  count = 7;
  // Without a list, both calls return 72, and count keeps its old value.
  EXPECT_EQ(GetErrorCount(nullptr, &count, &largest), 72);
  EXPECT_EQ(count, 7);
  ECBD buffer;
  EXPECT_EQ(GetError(nullptr, &buffer), 72);
}

TEST_F(ErrorList, EntriesComeOutOldestFirstWithTheirTokens) {
  Add(3, 12, {{KVZP_TOKID_COLNAME, u"FIRSTCOL"}});
  Add(0, 1, {});
  Add(7, 6436,
      {{KVZP_TOKID_SRCDATA, u"a long source value"}, {KVZP_TOKID_COLNAME, u"C"}, {KVZP_TOKID_COLINDEX, u"2"}});
  // Three slots are declared and one token is given, so slots 1 and 2 must come out null and zero.
  Add(9, 12, {{KVZP_TOKID_COLNAME, u"X"}}, 3);  // two slots left free

  const struct {
    int32_t code, row;
    int16_t tokens;
    std::vector<std::u16string> texts;
  } expected[] = {{12, 3, 1, {u"FIRSTCOL"}},
                  {1, 0, 0, {}},
                  {6436, 7, 3, {u"a long source value", u"C", u"2"}},
                  {12, 9, 3, {u"X"}}};
  // Kept to check that popping never lowers the reported largest size.
  uint32_t largestBefore = list_->largestSize;
  int16_t left = 4;
  for (const auto& x : expected) {
    int rc = -99;
    ECBD* e = Pop(&rc);
    ASSERT_EQ(rc, 0);
    // The copy is unlinked from the list, so its pNext is null.
    EXPECT_EQ(e->pNext, nullptr);
    EXPECT_EQ(std::memcmp(e->hdr.eyeCatcher, "ECBD", 4), 0);
    EXPECT_EQ(e->hdr.version, 21);
    EXPECT_EQ(e->returnCode, x.code);
    EXPECT_EQ(e->rowNumber, x.row);
    ASSERT_EQ(e->tokenCount, x.tokens);
    const ECBD_TOKEN* slots = e->tokens;
    const auto* begin = reinterpret_cast<const unsigned char*>(e);
    for (size_t i = 0; i < static_cast<size_t>(x.tokens); ++i) {
      if (i >= x.texts.size()) {
        EXPECT_EQ(slots[i].pText, nullptr);
        EXPECT_EQ(slots[i].tokenId, 0);
        continue;
      }
      ASSERT_NE(slots[i].pText, nullptr);
      const auto* at = reinterpret_cast<const unsigned char*>(slots[i].pText);
      // Each text must lie inside the popped buffer, after the header and slot area and within the
      // reported size. The copy carries its own texts and does not point back into the list.
      EXPECT_GE(at, begin + 32 + 16 * x.tokens);
      EXPECT_LT(at, begin + largestBefore);
      EXPECT_EQ(std::u16string(slots[i].pText), x.texts[i]);
    }
    int16_t count = -1;
    uint32_t largest = 0;
    ASSERT_EQ(GetErrorCount(list_, &count, &largest), 0);
    EXPECT_EQ(count, --left);
    EXPECT_EQ(largest, largestBefore);
  }
  // After the last pop, both ends of the list are cleared.
  EXPECT_EQ(list_->pFirst, nullptr);
  EXPECT_EQ(list_->pLast, nullptr);

  // Empty: 72 and the buffer as it was.
  unsigned char buffer[64];
  std::memset(buffer, kFill, sizeof buffer);
  // An empty list returns 72 and leaves the caller's buffer untouched.
  EXPECT_EQ(GetError(list_, reinterpret_cast<ECBD*>(buffer)), 72);
  for (unsigned char c : buffer) ASSERT_EQ(c, kFill);

  // The list takes new entries after it ran empty.
  Add(0, 72, {});
  int rc = -99;
  EXPECT_EQ(Pop(&rc)->returnCode, 72);
  EXPECT_EQ(rc, 0);
}

TEST_F(ErrorList, PoppedEntryFormatsAfterTheListEntryIsGone) {
  Add(1, 12, {{KVZP_TOKID_COLNAME, u"KEPT"}});
  int rc = -99;
  ECBD* e = Pop(&rc);
  ASSERT_EQ(rc, 0);
  WideRequest r(64, 128, 64);
  // The popped copy formats on its own after the list has released its entry.
  ASSERT_EQ(r.Run(0, e), 0);
  EXPECT_EQ(r.text.str(), u"UJX0012E: Source field KEPT not found");
}

TEST_F(ErrorList, MissingBufferIsRefusedAndTheEntryKept) {
  Add(1, 12, {{KVZP_TOKID_COLNAME, u"NAME"}});
  // A null buffer returns -1 and the entry stays queued.
  EXPECT_EQ(GetError(list_, nullptr), -1);
  EXPECT_EQ(list_->count, 1);
}

TEST(ErrorListGuard, EntryLargerThanTheReportedSizeIsNotCopied) {
  // A list whose size accounting does not cover its entry's text.
  ErrorMessageBlock list;
  std::memset(&list, 0, sizeof list);
  // The entry and its 40-unit text are allocated by hand here, outside the list's Add functions,
  // so the list's size fields can be set to any value.
  auto* entry = static_cast<ECBD*>(std::calloc(1, KVZP_ECBD_SIZE(1)));
  KvzpSetHeader(&entry->hdr, KVZP_EYE_ECBD);
  entry->tokenCount = 1;
  entry->returnCode = 12;
  entry->tokens[0].tokenId = KVZP_TOKID_COLNAME;
  entry->tokens[0].pText = static_cast<KVZP_WCHAR*>(std::calloc(40, sizeof(KVZP_WCHAR)));
  for (int i = 0; i < 39; ++i) entry->tokens[0].pText[i] = u'z';
  list.pFirst = list.pLast = entry;
  list.count = 1;
  list.largestSize = list.newestSize = 64;

  std::vector<unsigned char> buffer(64, kFill);
  // The entry with its 39-character text plus terminator needs more than the reported 64 bytes.
  // GetError returns that reported size and copies nothing, and the entry stays first.
  EXPECT_EQ(GetError(&list, reinterpret_cast<ECBD*>(buffer.data())), 64);
  for (unsigned char c : buffer) ASSERT_EQ(c, kFill);
  EXPECT_EQ(list.count, 1);
  EXPECT_EQ(list.pFirst, entry);

  // With a reported size large enough for the header and the 80-byte text, the same entry is
  // copied out, and the count drops to 0.
  list.largestSize = 48 + 80;  // now it fits
  buffer.assign(128, kFill);
  EXPECT_EQ(GetError(&list, reinterpret_cast<ECBD*>(buffer.data())), 0);
  EXPECT_EQ(list.count, 0);
}

}  // namespace
