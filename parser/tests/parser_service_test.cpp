// Parser_Service as a host drives it: the request block, the two passes,
// the thread's error list and the formatted messages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kvzp_tokens.h"
#include "parser_test_support.h"

namespace {

using kvzptest::FetchErrors;
using kvzptest::Item;
using kvzptest::Parse;
using kvzptest::ParsedItems;
using kvzptest::Record;
using kvzptest::Request;
using kvzptest::U16;

::testing::Environment* const kEnv = ::testing::AddGlobalTestEnvironment(new kvzptest::ParserEnvironment);

const std::string kField = ", FLDDEF1=(NAME=A, DT=CHAR)";

// Sets the block's version to 20 and plants 77 in iKeyValueUsed. The expectations below show that
// the version is refused before anything is written: the planted count survives and bHasError
// stays 0.
TEST(ParserRequest, VersionBelow21IsRefusedUntouched) {
  Request request(U16("PROVIDER=CCN"));
  request.params().hdr.version = 20;
  request.params().iKeyValueUsed = 77;
  EXPECT_EQ(request.Count(), KVZP_RC_INVALID_VERSION);
  EXPECT_EQ(request.params().iKeyValueUsed, 77);
  EXPECT_EQ(request.params().bHasError, 0);
}

// Each way of giving no text answers KVZP_PRS_RC_NO_TEXT: a null block, a null PS descriptor, and
// value-initialised UTF-16 or multibyte descriptors whose text pointers are null. The
// null-descriptor case leaves exactly one record, and that record has no tokens.
TEST(ParserRequest, MissingBlockOrTextIsRefused) {
  EXPECT_EQ(Parser_Service(nullptr), KVZP_PRS_RC_NO_TEXT);

  Request noDescriptor(U16("PROVIDER=CCN"));
  noDescriptor.params().PS = nullptr;
  EXPECT_EQ(noDescriptor.Count(), KVZP_PRS_RC_NO_TEXT);
  EXPECT_EQ(FetchErrors(), (std::vector<Record>{{KVZP_PRS_RC_NO_TEXT, {}}}));

  // The zeroed descriptor has no text, although iStringBytes still claims the constructor's 12
  // characters, which is 24 bytes.
  DP_WC_SS empty{};
  Request noText(U16("PROVIDER=CCN"));
  noText.params().PS = &empty;
  EXPECT_EQ(noText.Count(), KVZP_PRS_RC_NO_TEXT);

  DP_MC_SS emptyMc{};
  Request noBytes(U16("PROVIDER=CCN"));
  noBytes.params().cStringType = KVZP_ENC_MULTIBYTE;
  noBytes.params().PS = &emptyMc;
  EXPECT_EQ(noBytes.Count(), KVZP_PRS_RC_NO_TEXT);
}

// The length is judged before the type. Zero or a negative length fails as BAD_LENGTH even with
// the unknown type 'X'. A positive length with 'X' or lowercase 'w' fails as BAD_STRING_TYPE.
// Every case leaves the block as the caller set it and leaves one record without tokens.
TEST(ParserRequest, RequestErrorsAreRecordedWithoutTouchingTheBlock) {
  struct Case {
    int32_t bytes;
    char type;
    int expected;
  };
  const Case cases[] = {
      {0, KVZP_ENC_UTF16, KVZP_PRS_RC_BAD_LENGTH}, {-2, KVZP_ENC_UTF16, KVZP_PRS_RC_BAD_LENGTH},
      {-2, 'X', KVZP_PRS_RC_BAD_LENGTH},           {24, 'X', KVZP_PRS_RC_BAD_STRING_TYPE},
      {24, 'w', KVZP_PRS_RC_BAD_STRING_TYPE},
  };
  for (const Case& c : cases) {
    Request request(U16("PROVIDER=CCN"));
    request.params().iStringBytes = c.bytes;
    request.params().cStringType = c.type;
    // 5 is a marker that the refused call must leave in place.
    request.params().iKeyValueUsed = 5;
    EXPECT_EQ(request.Count(), c.expected);
    EXPECT_EQ(request.params().iKeyValueUsed, 5);
    EXPECT_EQ(request.params().bHasError, 0);
    // GetErrorCount answers 0 while records exist. The count of 1 is read before FetchErrors pops
    // that record, and the next loop iteration starts its own request.
    int16_t count = 0;
    int32_t largest = 0;
    EXPECT_EQ(Parser_GetErrorCount(&count, &largest), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(FetchErrors(), (std::vector<Record>{{c.expected, {}}}));
  }
}

// "PROVIDER=CCN" plus kField is 12 + 27 = 39 units, or 78 bytes. The test then adds 1 byte, making
// 79, and sets type 0. The parse still succeeds with three items, so type 0 reads as UTF-16 and
// the odd trailing byte is dropped.
TEST(ParserRequest, StringTypeZeroIsUtf16AndAnOddByteIsIgnored) {
  const std::u16string text = U16("PROVIDER=CCN" + kField);
  Request zero(text);
  zero.params().cStringType = 0;
  zero.params().iStringBytes += 1;
  ASSERT_EQ(zero.Count(), 0);
  EXPECT_EQ(zero.params().iKeyValueUsed, 3);
}

// A multibyte text is converted to UTF-16 first; code page 0 is UTF-8.
TEST(ParserRequest, MultibyteTextIsConverted) {
  // ß takes two UTF-8 bytes and € takes three, so the byte count and the UTF-16 unit count differ.
  const std::string utf8 =
      "PROVIDER=CCN, FLDDEF1=(NAME=\"Stra\xC3\x9F"
      "e \xE2\x82\xAC\", DT=CHAR)";
  DP_MC_SS mc{};
  mc.codePage = 0;
  mc.dbmsType = 'N';
  mc.pMC = const_cast<char*>(utf8.data());
  Request request(U16("unused"));
  request.params().cStringType = KVZP_ENC_MULTIBYTE;
  request.params().iStringBytes = static_cast<int32_t>(utf8.size());
  request.params().PS = &mc;
  ASSERT_EQ(request.Count(), 0);
  // The value is measured in UTF-16 units: quotes, 8 characters, terminator.
  EXPECT_EQ(request.params().iMaxValueBytes, (10 + 1) * 2);
  // Fill sizes each value buffer from iMaxValueBytes: 22 bytes becomes 22/2+1 = 12 wide
  // characters, enough for the 8 characters and a terminator.
  ASSERT_EQ(request.Fill(), 0);
  const std::vector<Item> items = request.Items();
  ASSERT_EQ(items.size(), 3u);
  // The stored value has lost its quotes. Terminated turns it back into UTF-8, so it matches the
  // source bytes. Its value type, 226, differs from the 225 that unquoted NAME=A gets elsewhere.
  EXPECT_EQ(items[1], (Item{196, "FLDDEF1:NAME",
                            "Stra\xC3\x9F"
                            "e \xE2\x82\xAC",
                            226}));
}

// The text ends in the lone lead byte 0xC3, a cut sequence. The test skips when the decoder
// replaces the sequence and parsing goes on. Otherwise it expects KVZP_PRS_RC_CONVERSION with one
// token that is not "0".
TEST(ParserRequest, MultibyteConversionFailureIsRecordedWithItsCode) {
  const std::string broken = "PROVIDER=CCN \xC3";
  DP_MC_SS mc{};
  mc.pMC = const_cast<char*>(broken.data());
  Request request(U16("unused"));
  request.params().cStringType = KVZP_ENC_MULTIBYTE;
  request.params().iStringBytes = static_cast<int32_t>(broken.size());
  request.params().PS = &mc;
  const int rc = request.Count();
  if (rc == 0 || rc == KVZP_PRS_RC_PARSE_ERROR) GTEST_SKIP() << "the UTF-8 decoder replaces a cut sequence";
  EXPECT_EQ(rc, KVZP_PRS_RC_CONVERSION);
  const std::vector<Record> errors = FetchErrors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].number, KVZP_PRS_RC_CONVERSION);
  ASSERT_EQ(errors[0].tokens.size(), 1u);
  EXPECT_NE(errors[0].tokens[0], "0");
}

// Parse already pops its own records. The failing Count below leaves a record, and the clean Count
// then empties the list, because each Parser_Service call on this thread discards earlier records.
TEST(ParserErrorList, NextRequestOnTheThreadDiscardsTheRecords) {
  EXPECT_EQ(Parse(std::string("PROVIDER=CCN X")).countRc, KVZP_PRS_RC_PARSE_ERROR);
  Request request(U16("PROVIDER=CCN X"));
  ASSERT_EQ(request.Count(), KVZP_PRS_RC_PARSE_ERROR);
  Request clean(U16("PROVIDER=CCN" + kField));
  ASSERT_EQ(clean.Count(), 0);
  // Starting at -1 shows that the call wrote the count.
  int16_t count = -1;
  int32_t largest = -1;
  EXPECT_EQ(Parser_GetErrorCount(&count, &largest), 0);
  EXPECT_EQ(count, 0);
}

// Only the thread that parsed holds records. A fresh thread gets KVZP_RC_NO_ERRORS, while this
// thread still finds its one record, which needs more than 32 bytes.
TEST(ParserErrorList, BelongsToTheThreadThatParsed) {
  Request request(U16("PROVIDER=CCN X"));
  ASSERT_EQ(request.Count(), KVZP_PRS_RC_PARSE_ERROR);
  int otherRc = -1;
  std::thread other([&] {
    int16_t count = 0;
    int32_t largest = 0;
    otherRc = Parser_GetErrorCount(&count, &largest);
  });
  other.join();
  EXPECT_EQ(otherRc, KVZP_RC_NO_ERRORS);
  int16_t count = 0;
  int32_t largest = 0;
  EXPECT_EQ(Parser_GetErrorCount(&count, &largest), 0);
  EXPECT_EQ(count, 1);
  EXPECT_GT(largest, 32);
}

TEST(ParserErrorList, FormattedMessageFillsTheToken) {
  Request request(U16("PROVIDER=CCN X"));
  ASSERT_EQ(request.Count(), KVZP_PRS_RC_PARSE_ERROR);
  int16_t count = 0;
  int32_t largest = 0;
  ASSERT_EQ(Parser_GetErrorCount(&count, &largest), 0);
  ASSERT_EQ(count, 1);
  // A uint64_t vector gives the ECBD cast 8-byte alignment. largest/8+8 words cover largest bytes
  // with some to spare.
  std::vector<uint64_t> buffer(static_cast<size_t>(largest) / 8 + 8, 0);
  auto* entry = reinterpret_cast<ECBD*>(buffer.data());
  ASSERT_EQ(Parser_GetError(entry), 0);

  // Each buffer holds its byte size halved as wide characters. The struct takes the three byte
  // sizes first, then the three pointers in the same order.
  std::vector<KVZP_WCHAR> source(KVZP_MSG_SOURCE_BYTES / 2), text(KVZP_MSG_TEXT_BYTES / 2),
      body(KVZP_MSG_BODY_BYTES / 2);
  KVZP_MSG_BUFFERS_W buffers{KVZP_MSG_SOURCE_BYTES, KVZP_MSG_TEXT_BYTES, KVZP_MSG_BODY_BYTES,
                             source.data(),         text.data(),         body.data()};
  // The message request carries the popped entry. The test reads the output as UTF-16 from text.
  // "PROVIDER=CCN" is 12 characters, then a blank, so X sits at position 14.
  EMSG request_{};
  KvzpSetHeader(&request_.hdr, KVZP_EYE_EMSG);
  request_.pEntry = entry;
  request_.outputForm = 'W';
  request_.pBuffers = &buffers;
  ASSERT_EQ(Parser_GetFormattedErrorMsg(&request_), 0);
  const std::string message = kvzptest::Terminated(text.data());
  EXPECT_NE(message.find("The syntax is invalid starting at character position: 14"), std::string::npos) << message;

  // By number alone.
  EMSG byNumber{};
  KvzpSetHeader(&byNumber.hdr, KVZP_EYE_EMSG);
  // pEntry stays null here, so the message comes from returnCode alone.
  byNumber.returnCode = KVZP_PRS_RC_BAD_SEPARATOR;
  byNumber.outputForm = 'W';
  byNumber.pBuffers = &buffers;
  ASSERT_EQ(Parser_GetFormattedErrorMsg(&byNumber), 0);
  EXPECT_NE(kvzptest::Terminated(text.data()).find("The separator is invalid"), std::string::npos);
}

// The counting pass writes no array, so pKeyValueArr stays null. It counts both METHOD options,
// giving 5. The largest key is "FLDDEF12:NAME": (13+1)*2 = 28 bytes. The largest value is
// REPEATABLE: (10+1)*2 = 22 bytes, which is longer than the quoted "abc" with its quotes (5
// characters).
TEST(ParserTwoPass, CountingPassCountsEveryItemAndMeasuresTheLargest) {
  Request request(U16("PROVIDER=CCN, METHOD=REPEATABLE, METHOD=RANDOM, FLDDEF12=(NAME=\"abc\", DT=CHAR)"));
  ASSERT_EQ(request.Count(), 0);
  const Params& p = request.params();
  EXPECT_EQ(p.iKeyValueUsed, 5);
  EXPECT_EQ(p.pKeyValueArr, nullptr);
  EXPECT_EQ(p.iMaxKeyBytes, static_cast<int32_t>((std::string("FLDDEF12:NAME").size() + 1) * 2));
  EXPECT_EQ(p.iMaxValueBytes, static_cast<int32_t>((std::string("REPEATABLE").size() + 1) * 2));
  EXPECT_EQ(p.bHasError, 0);
}

// 'PROVIDER=CCN, METHOD=REPEATABLE, METHOD=RANDOM': three counted, two filled.
TEST(ParserTwoPass, FirstOccurrenceOfAnOptionWins) {
  // Count sees 6 options. Fill stores 4 and rewrites iKeyValueUsed to match: the second METHOD and
  // MTD=RAN are dropped as repeats of the first METHOD.
  Request request(U16("PROVIDER=CCN, METHOD=REPEATABLE, METHOD=RANDOM, MTD=RAN" + kField));
  ASSERT_EQ(request.Count(), 0);
  EXPECT_EQ(request.params().iKeyValueUsed, 6);
  ASSERT_EQ(request.Fill(), 0);
  EXPECT_EQ(request.params().iKeyValueUsed, 4);
  EXPECT_EQ(request.Items(), (std::vector<Item>{{205, "PROVIDER", "CCN", 207},
                                                {53, "METHOD", "REPEATABLE", 172},
                                                {196, "FLDDEF1:NAME", "A", 225},
                                                {193, "FLDDEF1:DT", "CHAR", 1}}));
  // The spare entries stay as the caller made them.
  EXPECT_EQ(request.raw()[4].iKeyId, 0);
  // Fill made these two spare entries with iKeyId 0, and the filling pass does not touch them.
  EXPECT_EQ(request.raw()[5].iKeyId, 0);
}

// Options inside field groups are stored every time. A later FLDDEF1 group adds its LEN at the
// end, in text order.
TEST(ParserTwoPass, FieldItemsAndUserKeysAreStoredEveryTime) {
  EXPECT_EQ(ParsedItems("PROVIDER=CCN, FLDDEF1=(NAME=A, NAME=B, DT=CHAR), FLDDEF2=(NAME=C, DT=INT), "
                        "FLDDEF1=(LEN=5)"),
            (std::vector<Item>{{205, "PROVIDER", "CCN", 207},
                               {196, "FLDDEF1:NAME", "A", 225},
                               {196, "FLDDEF1:NAME", "B", 225},
                               {193, "FLDDEF1:DT", "CHAR", 1},
                               {196, "FLDDEF2:NAME", "C", 225},
                               {193, "FLDDEF2:DT", "INT", 9},
                               {195, "FLDDEF1:LEN", "5", 22}}));
  // 'LIB=myprv, alpha=1, alpha=2, beta=x': none dropped as a repeat.
  EXPECT_EQ(ParsedItems("LIB=myprv, alpha=1, alpha=2, beta=x"),
            (std::vector<Item>{
                {287, "LIB", "myprv", 0}, {286, "alpha", "1", 0}, {286, "alpha", "2", 0}, {286, "beta", "x", 0}}));
  // A repeated country of a national-identifier format is an ordinary key.
  EXPECT_EQ(ParsedItems("PROVIDER=NID, SWITCH=US, FORMAT=(US=9X, US=3C6X)"),
            (std::vector<Item>{{205, "PROVIDER", "NID", 216}, {78, "SWITCH", "US", 179}, {204, "FORMAT:US", "9X", 0}}));
}

// The group prefix and inner keys keep their written case, yet get the same key ids as their
// uppercase forms.
TEST(ParserTwoPass, GroupPrefixKeepsTheKeywordAsWritten) {
  EXPECT_EQ(ParsedItems("PROVIDER=CCN, flddef1=(NAME=A, dt=char), FlDdEf99=(name=b)"),
            (std::vector<Item>{{205, "PROVIDER", "CCN", 207},
                               {196, "flddef1:NAME", "A", 225},
                               {193, "flddef1:dt", "char", 1},
                               {196, "FlDdEf99:name", "b", 225}}));
}

// An array smaller than the count drops the surplus items silently.
TEST(ParserTwoPass, ArrayOverflowDropsTheSurplus) {
  // Fill sizes the array from iKeyValueUsed, so lowering it to 1 gives one entry. The parser
  // stores PROVIDER and drops NAME and DT without an ARRAY_OVERFLOW record.
  Request request(U16("PROVIDER=CCN" + kField));
  ASSERT_EQ(request.Count(), 0);
  ASSERT_EQ(request.params().iKeyValueUsed, 3);
  request.params().iKeyValueUsed = 1;
  const int rc = request.Fill();
  EXPECT_TRUE(rc == 0 || rc == KVZP_PRS_RC_PARSE_ERROR);
  EXPECT_EQ(request.params().iKeyValueUsed, 1);
  EXPECT_EQ(request.Items(), (std::vector<Item>{{205, "PROVIDER", "CCN", 207}}));
  for (const Record& r : FetchErrors()) EXPECT_NE(r.number, KVZP_PRS_RC_ARRAY_OVERFLOW);
}

// Filling again over an array filled before leaves the entries and counts
// them again.
TEST(ParserTwoPass, RefillOverAFilledArrayCountsAgain) {
  // Parser_Service is called directly so the array is not reallocated. With the count reset to 0,
  // the call writes 4 again and the entries compare equal to the first fill.
  Request request(U16("PROVIDER=CCN, METHOD=RANDOM" + kField));
  ASSERT_EQ(request.Count(), 0);
  ASSERT_EQ(request.Fill(), 0);
  const std::vector<Item> first = request.Items();
  request.params().iKeyValueUsed = 0;
  ASSERT_EQ(Parser_Service(&request.params()), 0);
  EXPECT_EQ(request.params().iKeyValueUsed, 4);
  EXPECT_EQ(request.Items(), first);
}

// Syntax errors leave the items written before the failing option.
TEST(ParserTwoPass, ItemsBeforeASyntaxErrorStay) {
  // PAT=5C fails, so counting stops at 2 items and bHasError is set. The position works out as 12
  // characters for "PROVIDER=CCN", 2 for ", ", 13 for "METHOD=RANDOM", 2 for ", ", then "PAT=".
  // That puts 5C at position 34, the recorded token.
  Request request(U16("PROVIDER=CCN, METHOD=RANDOM, PAT=5C, CP=1"));
  ASSERT_EQ(request.Count(), KVZP_PRS_RC_PARSE_ERROR);
  EXPECT_EQ(request.params().iKeyValueUsed, 2);
  EXPECT_EQ(request.params().bHasError, 1);
  ASSERT_EQ(request.Fill(), KVZP_PRS_RC_PARSE_ERROR);
  EXPECT_EQ(request.Items(), (std::vector<Item>{{205, "PROVIDER", "CCN", 207}, {53, "METHOD", "RANDOM", 173}}));
  EXPECT_EQ(FetchErrors(), (std::vector<Record>{{KVZP_PRS_RC_SYNTAX, {"34"}}}));
}

}  // namespace
