// The shared provider entry points, bound from a library as the framework
// binds them, and the providers' trace rule.
#include <gtest/gtest.h>

#include "kvzp_errentry.h"
#include "kvzp_prventry.h"
#include "kvzp_testkit.h"
#include "kvzp_trace.h"

using namespace kvzp_test;

namespace {

class SharedEntryPoints : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test needs the sample library loaded and these three entry points bound; otherwise
    // setup fails.
    ASSERT_TRUE(lib.Loaded()) << lib.LoadError();
    ASSERT_NE(nullptr, lib.GetDetails);
    ASSERT_NE(nullptr, lib.GetErrorMsg);
    ASSERT_NE(nullptr, lib.GetInfo);
    // Column requests answer this index.
    blk.block.source.columnIndex = 3;
  }
  ProviderLib lib{"KVZSAMPLEPrvLib.9.1.so", KVZP_SAMPLE_DIR};
  Blki blk;
};

TEST_F(SharedEntryPoints, DetailsWriteTheFourValuesAndBothTexts) {
  // Filling with 0x2A2A shows any unit written past the terminator.
  std::vector<KVZP_WCHAR> name(51, 0x2A2A), desc(257, 0x2A2A);
  PRVI p{};
  // Setting every attribute to 9 shows that each one is overwritten.
  p.attr1 = p.attr2 = 9;
  p.attr3 = p.attr4 = 9;
  p.nameBufBytes = 102;
  p.descBufBytes = 514;
  p.pName = name.data();
  p.pDescription = desc.data();
  EXPECT_EQ(0, lib.GetDetails(&p));
  EXPECT_EQ(0, p.attr1);
  EXPECT_EQ(1, p.attr2);
  EXPECT_EQ(0, p.attr3);
  EXPECT_EQ(1, p.attr4);
  EXPECT_EQ(u"Credit Card", std::u16string(name.data()));
  EXPECT_EQ(u"Masking library for credit card numbers", std::u16string(desc.data()));
  // "Credit Card" is 11 units, so the terminator sits at index 11 and index 12 must keep its fill.
  EXPECT_EQ(0x2A2A, name[12]) << "nothing written past the terminator";
}

TEST_F(SharedEntryPoints, DetailsCutToASmallBufferStayTerminated) {
  KVZP_WCHAR name[4] = {1, 1, 1, 1};
  KVZP_WCHAR desc[1] = {1};
  PRVI p{};
  // 8 bytes hold four units, so the name is cut to "Cre" plus its terminator.
  p.nameBufBytes = sizeof name;
  // One byte holds no whole unit, so the description keeps its 1.
  p.descBufBytes = 1;  // no room for anything
  p.pName = name;
  p.pDescription = desc;
  EXPECT_EQ(0, lib.GetDetails(&p));
  EXPECT_EQ(u"Cre", std::u16string(name));
  EXPECT_EQ(1, desc[0]);
}

TEST_F(SharedEntryPoints, ErrorMsgAnswersMinusOneWhateverItIsGiven) {
  EXPECT_EQ(-1, lib.GetErrorMsg(0, 0, nullptr));
  int x = 0;
  EXPECT_EQ(-1, lib.GetErrorMsg(-5, 77, &x));
}

TEST_F(SharedEntryPoints, ColumnRequestsAnswerTheSourceIndex) {
  for (uint16_t request : {uint16_t{KVZP_INFO_SOURCE_FIELDS}, uint16_t{KVZP_INFO_DEST_FIELDS}}) {
    SCOPED_TRACE(request);
    // A null buffer queries the size, which is set to 2.
    int32_t size = 0;  // a size query sets the size even from below 2
    EXPECT_EQ(0, lib.GetInfo(blk.Get(), request, nullptr, &size));
    EXPECT_EQ(2, size);
    int16_t out[2] = {-1, -1};
    // A 4-byte buffer receives one int16; out[1] keeps -1 and size becomes 2.
    size = sizeof out;
    EXPECT_EQ(0, lib.GetInfo(blk.Get(), request, out, &size));
    EXPECT_EQ(2, size);
    EXPECT_EQ(3, out[0]);
    EXPECT_EQ(-1, out[1]);
  }
  EXPECT_TRUE(ReadErrors(blk.Get()).empty());
}

TEST_F(SharedEntryPoints, ABufferBelowTwoBytesAnswers64AndWritesNothing) {
  int16_t out = 77;
  // Below 2 bytes, or with no size at all, the answer is 64; the buffer and size keep their
  // values.
  int32_t size = 1;
  EXPECT_EQ(64, lib.GetInfo(blk.Get(), KVZP_INFO_SOURCE_FIELDS, &out, &size));
  EXPECT_EQ(1, size);
  EXPECT_EQ(77, out);
  EXPECT_EQ(64, lib.GetInfo(blk.Get(), KVZP_INFO_SOURCE_FIELDS, &out, nullptr));
  EXPECT_TRUE(ReadErrors(blk.Get()).empty()) << "64 leaves no error entry";
}

TEST_F(SharedEntryPoints, OtherRequestsAnswer63WithAnEntryAndAnInformationLine) {
  TraceCapture trace;
  // Bit 4 of the mask enables information lines, so only the first request traces.
  blk.block.traceMask = 4;
  int16_t out = 0;
  int32_t size = 2;
  EXPECT_EQ(63, lib.GetInfo(blk.Get(), KVZP_INFO_DEST_DATATYPE, &out, &size));
  blk.block.traceMask = 1;  // no information bit: no line
  EXPECT_EQ(63, lib.GetInfo(blk.Get(), 9999, &out, &size));
  std::vector<ErrorRecord> errors = ReadErrors(blk.Get());
  ASSERT_EQ(2u, errors.size());
  EXPECT_EQ(63, errors[0].code);
  EXPECT_EQ(0, errors[0].row);
  EXPECT_EQ(u"3587", errors[0].Token(KVZP_TOKID_INFO_REQUEST));
  // Only the text after its first space is compared.
  EXPECT_EQ("Request 3587 not supported by the provider", errors[0].text.substr(errors[0].text.find(' ') + 1));
  EXPECT_EQ(u"9999", errors[1].Token(KVZP_TOKID_INFO_REQUEST));

  std::vector<TraceLine> lines = trace.Lines("CCN_SRVPRV");
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ("GetInfo", lines[0].function);
  EXPECT_EQ("I", lines[0].type);
  EXPECT_EQ(63, lines[0].code);
  EXPECT_EQ(0, lines[0].row);
  // The trace line carries KVZP_FIRST_INSTANCE_HANDLE as its service token.
  EXPECT_EQ(static_cast<int64_t>(KVZP_FIRST_INSTANCE_HANDLE), lines[0].serviceToken);
  EXPECT_EQ("INFO_REQUEST=3587:", lines[0].tokens);
  EXPECT_EQ("Unsupported Info request", lines[0].text);
}

TEST(ProviderTraceRule, TypesByMaskAndTraceState) {
  Blki blk;
  blk.block.traceMask = 1 | 4;
  {
    // With KVZPTRC at 0 and any running trace ended, nothing is wanted, with or without a block.
    ScopedEnv off("KVZPTRC", "0");
    if (KVZPIsTraceInitialized() == 1) KVZPTraceTerm();
    EXPECT_EQ(0, KvzpPrvTraceWanted(blk.Get(), KVZP_TRC_INFO_ALWAYS)) << "trace off: nothing";
    EXPECT_EQ(0, KvzpPrvTraceWanted(nullptr, KVZP_TRC_ERROR));
  }
  TraceCapture trace;
  EXPECT_EQ(1, KvzpPrvTraceWanted(blk.Get(), KVZP_TRC_ERROR));
  // Warnings need their own mask bit, which 1 | 4 does not set.
  EXPECT_EQ(0, KvzpPrvTraceWanted(blk.Get(), KVZP_TRC_WARNING));
  EXPECT_EQ(1, KvzpPrvTraceWanted(blk.Get(), KVZP_TRC_INFO));
  EXPECT_EQ(1, KvzpPrvTraceWanted(blk.Get(), KVZP_TRC_INFO_ALWAYS));
  EXPECT_EQ(1, KvzpPrvTraceWanted(nullptr, KVZP_TRC_WARNING)) << "no block: whenever the trace is on";
  // INFO_ALWAYS ignores the mask, so it is still wanted at mask 0.
  blk.block.traceMask = 0;
  EXPECT_EQ(1, KvzpPrvTraceWanted(blk.Get(), KVZP_TRC_INFO_ALWAYS));

  int32_t col = 7;
  // The integer is read through its pointer; the char token takes the length 2, so "abc" traces as
  // "ab".
  KvzpTraceToken tokens[2] = {{&col, KVZP_DT_INTEGER, KVZP_TOKID_COLINDEX, 0},
                              {"abc", KVZP_DT_CHAR, KVZP_TOKID_COLNAME, 2}};
  EXPECT_EQ(0, KvzpPrvTrace(blk.Get(), 5, KVZP_TRC_INFO_ALWAYS, 42, "X_SRVPRV", "Service", "text, with comma",
                            tokens, 2));
  // At mask 0 the error is not wanted, so no line is written, yet the call still answers 0.
  EXPECT_EQ(0, KvzpPrvTrace(blk.Get(), 5, KVZP_TRC_ERROR, 43, "X_SRVPRV", "Service", "masked out", nullptr, 0));
  std::vector<TraceLine> lines = trace.Lines("X_SRVPRV");
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ(5, lines[0].row);
  EXPECT_EQ(42, lines[0].code);
  EXPECT_EQ("COLINDEX=7:COLNAME=ab:", lines[0].tokens);
  EXPECT_EQ("text, with comma", lines[0].text);
}

}  // namespace
