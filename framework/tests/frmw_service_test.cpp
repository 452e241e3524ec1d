// Service, termination, error lists, formatted messages, enumeration.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "frmw_fixture.h"
#include "kvzp_errentry.h"
#include "kvzp_provider.h"
#include "kvzp_test_thread.h"
#include "kvzp_tokens.h"

using namespace kvzp_test;

namespace {

// Drives the provider framework's C entry points against test plug-in libraries. It covers
// starting and stopping the framework, handle checks, instance Init, Service and Term, error lists
// per thread and per instance, formatted messages and provider enumeration. Each test starts the
// framework through the fixture's Start with the "full" plug-in folder, and TearDown stops it, so
// instances a test leaves open end with the framework. The later tests run calls from several
// threads. They use the plug-in's own counters (PluginCounters) to spot a Terminate running beside
// a Service call. They use a plug-in callback (ReenterOnce, installed by PluginCallback) to call
// back into the API from inside a plug-in call on the same instance.
const std::string kFull = PluginDir("full");

// The fixture gives each test the same environment: KVZPTRC is set to "0" and KVZPLIBL is removed
// before the test body runs, whatever the runner's shell holds.
class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("KVZPTRC", "0", 1);
    unsetenv("KVZPLIBL");
  }
  // Runs even when the test already stopped the framework; the first test shows that a stop
  // without a start returns 0.
  void TearDown() override { Provider_FrmwTerm(); }
  // Builds a framework definition whose library path is the "full" plug-in folder, with optional
  // flags. The ASSERT here is fatal only for this helper: on failure gtest returns from Start, and
  // the calling test goes on unless it checks.
  void Start(bool warnings = false, bool keep = false) {
    Framework fw;
    fw.ops.M(KVZP_OPR_LIBPATH, kFull);
    if (warnings) fw.ops.Flag(KVZP_OPR_RETURN_WARNINGS);
    if (keep) fw.ops.Flag(KVZP_OPR_KEEP_LIBRARIES);
    ASSERT_EQ(0, Provider_FrmwInit(fw.Def()));
  }
};

// No Start here: every call must fail without touching its outputs, and handle-taking calls give
// 18 even for a handle value that would be valid once the framework runs.
TEST_F(ServiceTest, CallsBeforeTheFrameworkStartsFailCleanly) {
  Rows rows(std::vector<std::vector<std::string>>{{"a"}});
  Service svc;
  int32_t h = 0;
  EXPECT_NE(0, Provider_Init(&h, "NID", 3, svc.Def(), 0));
  // A failed Init leaves the handle at 0, so a caller can tell that no instance exists.
  EXPECT_EQ(0, h);
  EXPECT_EQ(18, Provider_Service(0x10000001, KVZP_METHOD_DEFAULT, nullptr, rows.Set()));
  EXPECT_NE(0, Provider_Term(0x10000001));
  int32_t size = 4;
  EXPECT_EQ(18, Provider_GetInfo(0x10000001, 1, &h, &size));
  EXPECT_EQ(18, Provider_TermErrors(0x10000001));
  // The '#' sentinel shows afterwards whether the message call wrote into the text buffer.
  KVZP_WCHAR text[64] = {u'#', 0};
  // Only the text buffer is given. Sizes are byte counts from sizeof, so 64 KVZP_WCHAR units count
  // as 128 bytes, because KVZP_WCHAR must be char16_t for the u16string comparisons elsewhere to
  // compile.
  KVZP_MSG_BUFFERS_W bufs{0, sizeof text, 0, nullptr, text, nullptr};
  EMSG req{};
  KvzpSetHeader(&req.hdr, KVZP_EYE_EMSG);
  req.returnCode = 12;
  req.pBuffers = &bufs;
  EXPECT_NE(0, Provider_GetFormattedErrorMsg(&req));
  EXPECT_EQ(u'#', text[0]);
  EXPECT_EQ(0, Provider_FrmwTerm()) << "a stop without a start";
}

// Handle checks. Values below 0x10000000 (0x0FFFFFFF, -5 and 0) give 16. 0x10000000, which no Init
// returned, gives 18, as does a handle after its Term. A null row set gives 17.
TEST_F(ServiceTest, HandleTable) {
  Start();
  Rows rows(std::vector<std::vector<std::string>>{{"a"}});
  EXPECT_EQ(16, Provider_Service(0x0FFFFFFF, KVZP_METHOD_DEFAULT, nullptr, rows.Set()));
  EXPECT_EQ(16, Provider_Service(-5, KVZP_METHOD_DEFAULT, nullptr, rows.Set()));
  EXPECT_EQ(18, Provider_Service(0x10000000, KVZP_METHOD_DEFAULT, nullptr, rows.Set()));
  Service svc;
  int32_t h = 0;
  ASSERT_EQ(0, Provider_Init(&h, "NID", 3, svc.Def(), 0));
  EXPECT_EQ(17, Provider_Service(h, KVZP_METHOD_DEFAULT, nullptr, nullptr));
  EXPECT_EQ(0, Provider_Service(h, KVZP_METHOD_DEFAULT, nullptr, rows.Set()));
  // The test plug-in upper-cases each value and marks the row processed; later tests use this to
  // check which rows a call reached.
  EXPECT_EQ("A", rows.Out(0, 0));
  EXPECT_TRUE(rows.Processed(0));
  EXPECT_EQ(16, Provider_Term(0x0FFFFFFF));
  EXPECT_EQ(18, Provider_Term(0x10000000));
  EXPECT_EQ(0, Provider_Term(h));
  // The first Term ended the instance, so a second one finds no instance.
  EXPECT_EQ(18, Provider_Term(h)) << "twice";
  int32_t size = 4;
  EXPECT_EQ(16, Provider_GetInfo(0, 1, &h, &size));
  EXPECT_EQ(18, Provider_GetInfo(h, 1, &h, &size));
}

// Starts and stops the framework twice, once per flag value. The explicit Provider_FrmwTerm at the
// end of each pass lets Start run again; TearDown then stops a stopped framework.
TEST_F(ServiceTest, WarningsReachTheCallerOnlyWhenAsked) {
  for (bool warnings : {false, true}) {
    SCOPED_TRACE(warnings);
    Start(warnings);
    // Pairs of the plug-in's Service code and what the caller should see. A negative code (-2) is
    // passed on only when the warnings flag is set and otherwise becomes 0. A positive code (7)
    // and 0 pass through either way.
    for (auto [serviceRc, expected] : std::vector<std::pair<int, int>>{{-2, warnings ? -2 : 0}, {7, 7}, {0, 0}}) {
      Service svc;
      svc.ops.Int(9002, serviceRc);
      int32_t h = 0;
      ASSERT_EQ(0, Provider_Init(&h, "NID", 3, svc.Def(), 0));
      Rows rows(std::vector<std::vector<std::string>>{{"a"}});
      EXPECT_EQ(expected, Provider_Service(h, KVZP_METHOD_DEFAULT, nullptr, rows.Set()));
      EXPECT_EQ(0, Provider_Term(h));
    }
    ASSERT_EQ(0, Provider_FrmwTerm());
  }
}

// Two instances of AGE share one loaded library. Ending one keeps it loaded; ending the last one
// unloads it.
TEST_F(ServiceTest, LibraryUnloadsWithTheLastInstance) {
  Start();
  Service svc;
  int32_t h1 = 0, h2 = 0;
  ASSERT_EQ(0, Provider_Init(&h1, "AGE", 3, svc.Def(), 0));
  // The last Init argument differs (0 and 1); both instances are checked to share the same library
  // file.
  ASSERT_EQ(0, Provider_Init(&h2, "AGE", 3, svc.Def(), 1));
  const std::string lib = kFull + "/KVZAGEPrvLib.9.1.so";
  EXPECT_EQ(0, Provider_Term(h1));
  EXPECT_TRUE(LibraryLoaded(lib));
  Rows rows(std::vector<std::vector<std::string>>{{"x"}});
  EXPECT_EQ(0, Provider_Service(h2, KVZP_METHOD_DEFAULT, nullptr, rows.Set()));
  EXPECT_EQ(0, Provider_Term(h2));
  // LibraryLoaded checks the exact path, so this holds only if the framework loaded the library
  // from this folder.
  EXPECT_FALSE(LibraryLoaded(lib));
}

// With KEEP_LIBRARIES the library outlives its last instance, and a new Init uses it again. The
// framework stop then returns 1545 instead of 0, and TearDown calls it once more.
TEST_F(ServiceTest, KeepLibrariesHoldsTheLibraryAndRefusesTheLastStop) {
  Start(false, true);
  Service svc;
  int32_t h = 0;
  ASSERT_EQ(0, Provider_Init(&h, "AGE", 3, svc.Def(), 0));
  EXPECT_EQ(0, Provider_Term(h));
  EXPECT_TRUE(LibraryLoaded(kFull + "/KVZAGEPrvLib.9.1.so"));
  ASSERT_EQ(0, Provider_Init(&h, "AGE", 3, svc.Def(), 0)) << "reuses the kept library";
  EXPECT_EQ(0, Provider_Term(h));
  EXPECT_EQ(1545, Provider_FrmwTerm());
}

TEST_F(ServiceTest, FailingTerminateIsRetried) {
  Start();
  Service svc;
  // Operand 9003 set to 1 makes the first Term fail with 5 while the instance stays alive.
  svc.ops.Int(9003, 1);
  int32_t h = 0;
  ASSERT_EQ(0, Provider_Init(&h, "NID", 3, svc.Def(), 0));
  // A failed Term leaves the handle valid: Service still succeeds, the next Term ends it, and only
  // a third Term gives 18.
  EXPECT_EQ(5, Provider_Term(h));
  Rows rows(std::vector<std::vector<std::string>>{{"a"}});
  EXPECT_EQ(0, Provider_Service(h, KVZP_METHOD_DEFAULT, nullptr, rows.Set())) << "still usable";
  EXPECT_EQ(0, Provider_Term(h));
  EXPECT_EQ(18, Provider_Term(h));
}

// Term is accepted from a thread other than the one that called Init.
TEST_F(ServiceTest, TermFromAnotherThread) {
  Start();
  Service svc;
  int32_t h = 0;
  ASSERT_EQ(0, Provider_Init(&h, "NID", 3, svc.Def(), 0));
  int rc = -1;
  // rc is read only after join, so no atomic is needed.
  std::thread([&] { rc = Provider_Term(h); }).join();
  EXPECT_EQ(0, rc);
}

// A failing Init queues its errors on the calling thread's list, read through handle 0. Entries
// are copied out oldest first, and each token's text is placed inside the caller's buffer.
TEST_F(ServiceTest, ErrorListsOldestFirstWithExactBuffers) {
  Start();
  // A field check failure queues one entry with tokens on the thread list.
  Service svc;
  Operands ops;
  // Method, switch and source column are chained on a separate operand list and attached to the
  // definition by hand below; Link must run before Count and First are read.
  ops.Int(KVZP_OPR_METHOD, KVZP_METHOD_MASK).Flag(KVZP_OPR_SWITCH_NA).W(KVZP_OPR_SOURCE_COLNAME, u"street");
  DP_SVC_DEF* def = svc.Def();
  ops.Link();
  def->operandCount = ops.Count();
  def->pOperands = ops.First();
  int32_t h = 0;
  // Init is expected to fail with 12, the field check failure, and still leave its entry on the
  // thread list.
  ASSERT_EQ(12, Provider_Init(&h, "NID", 3, def, 0));
  int16_t count = 0;
  uint32_t largest = 0;
  // GetErrorCount reports how many entries wait and the byte size of the largest one; that size
  // sizes the buffer below.
  ASSERT_EQ(0, Provider_GetErrorCount(0, &count, &largest));
  ASSERT_GE(count, 1);
  // One buffer of exactly the largest size must hold any entry with its token text.
  std::vector<char> buf(largest);
  ECBD* e = reinterpret_cast<ECBD*>(buf.data());
  int16_t popped = 0;
  int last = 0;
  // Pops until a non-zero code; a mismatch in the count below would show entries lost or popped
  // twice.
  while (Provider_GetError(0, e) == 0) {
    ++popped;
    last = e->returnCode;
    if (e->returnCode == 12) {
      ASSERT_EQ(1, e->tokenCount);
      EXPECT_EQ(KVZP_TOKID_COLNAME, e->tokens[0].tokenId);
      // The column name given as "street" comes back upper-cased.
      EXPECT_EQ(std::u16string(u"STREET"), std::u16string(e->tokens[0].pText));
      // The text lives inside the caller's buffer.
      EXPECT_GE(reinterpret_cast<char*>(e->tokens[0].pText), buf.data());
      EXPECT_LT(reinterpret_cast<char*>(e->tokens[0].pText), buf.data() + buf.size());
    }
  }
  EXPECT_EQ(count, popped);
  // The field check entry is queued last, so with oldest-first order it is also the last one
  // popped.
  EXPECT_EQ(12, last);
  // 72 is the answer for a list with nothing left on it; the count then reads 0.
  EXPECT_EQ(72, Provider_GetError(0, e)) << "empty";
  EXPECT_EQ(0, Provider_GetErrorCount(0, &count, &largest));
  EXPECT_EQ(0, count);
}

// Operand 9004 set to 3 makes one Service call queue three entries on the instance's list, with
// codes 40, 41 and 42 for rows 1, 2 and 3.
TEST_F(ServiceTest, InstanceErrorsComeOutOldestFirst) {
  Start();
  Service svc;
  svc.ops.Int(9004, 3);
  int32_t h = 0;
  ASSERT_EQ(0, Provider_Init(&h, "NID", 3, svc.Def(), 0));
  int16_t count = 0;
  uint32_t largest = 0;
  ASSERT_EQ(0, Provider_GetErrorCount(h, &count, &largest));
  // Init alone queues nothing on a new instance's list.
  EXPECT_EQ(0, count) << "an instance starts with an empty list";
  Rows rows(std::vector<std::vector<std::string>>{{"a"}});
  ASSERT_EQ(0, Provider_Service(h, KVZP_METHOD_DEFAULT, nullptr, rows.Set()));
  ASSERT_EQ(0, Provider_GetErrorCount(h, &count, &largest));
  ASSERT_EQ(3, count);
  std::vector<char> buf(largest);
  ECBD* e = reinterpret_cast<ECBD*>(buf.data());
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(0, Provider_GetError(h, e));
    EXPECT_EQ(40 + i, e->returnCode);
    EXPECT_EQ(i + 1, e->rowNumber);
    // The copied entry is unlinked from the list, so pNext is null in the caller's buffer.
    EXPECT_EQ(nullptr, e->pNext);
  }
  EXPECT_EQ(72, Provider_GetError(h, e));
  EXPECT_EQ(0, Provider_Term(h));
  // Once the instance ends, its list goes with it and the handle gives 18.
  EXPECT_EQ(18, Provider_GetErrorCount(h, &count, &largest)) << "ended instance";
}

// A plug-in folder without GetInfo makes GetInfo fail with 62 and queue one entry whose token
// holds the provider code.
TEST_F(ServiceTest, GetErrorNeverWritesPastTheSizeTheCallerWasGiven) {
  Start();
  Service svc;
  svc.ops.M(KVZP_OPR_LIBPATH, PluginDir("nogetinfo"));
  int32_t h = 0;
  ASSERT_EQ(0, Provider_Init(&h, "NID", 3, svc.Def(), 0));
  // size is the byte size of out: three int32_t values, 12 bytes.
  int32_t size = 12;
  int32_t out[3];
  ASSERT_EQ(62, Provider_GetInfo(h, 1, out, &size));
  // The caller has not been told a size: nothing is copied, the entry stays.
  std::vector<char> guess(8);
  // With no size reported to the caller yet, GetError refuses an 8-byte buffer with 64, copies
  // nothing and leaves the entry queued.
  EXPECT_EQ(64, Provider_GetError(h, reinterpret_cast<ECBD*>(guess.data())));
  int16_t count = 0;
  uint32_t largest = 0;
  ASSERT_EQ(0, Provider_GetErrorCount(h, &count, &largest));
  EXPECT_EQ(1, count);
  std::vector<char> exact(largest);  // exactly the size reported
  ECBD* e = reinterpret_cast<ECBD*>(exact.data());
  // After GetErrorCount has reported the size, a buffer of exactly that size is accepted.
  ASSERT_EQ(0, Provider_GetError(h, e));
  EXPECT_EQ(62, e->returnCode);
  EXPECT_EQ(std::u16string(u"NID"), std::u16string(e->tokens[0].pText));
  EXPECT_EQ(72, Provider_GetError(h, e));
  // TermErrors removes the instance's list, so the count after it gives 72 rather than a count of
  // 0.
  EXPECT_EQ(0, Provider_TermErrors(h));
  EXPECT_EQ(72, Provider_GetErrorCount(h, &count, &largest)) << "no list after TermErrors";
  EXPECT_EQ(0, Provider_Term(h));
}

// Handle 0 on a thread that has queued nothing gives 72 for the count. TermErrors(0) here gives
// 16, and 0x10000000 gives 18.
TEST_F(ServiceTest, ThreadHandleWithoutErrors) {
  Start();
  int16_t count = 5;
  uint32_t largest = 0;
  std::thread([&] { EXPECT_EQ(72, Provider_GetErrorCount(0, &count, &largest)); }).join();
  EXPECT_EQ(16, Provider_TermErrors(0));
  EXPECT_EQ(18, Provider_TermErrors(0x10000000));
}

// Message 12 is built from the message file. Without an entry the token spot holds "[UNKNOWN
// TOKEN]"; with an entry it holds the token's text.
TEST_F(ServiceTest, FormattedMessages) {
  Start();
  KVZP_WCHAR src[523], text[1075], body[1587];
  // Three wide buffers: source, text and body, each size in bytes.
  KVZP_MSG_BUFFERS_W bufs{sizeof src, sizeof text, sizeof body, src, text, body};
  EMSG req{};
  KvzpSetHeader(&req.hdr, KVZP_EYE_EMSG);
  req.returnCode = 12;
  req.outputForm = 'W';
  req.pBuffers = &bufs;
  ASSERT_EQ(0, Provider_GetFormattedErrorMsg(&req));
  EXPECT_EQ(std::u16string(u"UJX0012E: Source field [UNKNOWN TOKEN] not found"), std::u16string(text));

  // With an entry carrying the token.
  ErrorMessageBlock list{};
  // A local list gets one entry with code 12 and one column-name token "ZIP". The test frees them
  // itself at the end.
  ASSERT_EQ(0, AddErrorEntryToBlock(&list, 0, 12, 1));
  ASSERT_EQ(0, AddErrorTokenToBlock(&list, u"ZIP", KVZP_DT_WVARCHAR_SZ, KVZP_TOKID_COLNAME, 0));
  req.pEntry = list.pFirst;
  ASSERT_EQ(0, Provider_GetFormattedErrorMsg(&req));
  EXPECT_EQ(std::u16string(u"UJX0012E: Source field ZIP not found"), std::u16string(text));
  EXPECT_FALSE(std::u16string(body).empty());

  // A number the message file lacks: 1258, buffers untouched.
  req.pEntry = nullptr;
  req.returnCode = 31;
  text[0] = u'#';
  text[1] = 0;
  // Code 31 has no message: the call gives 1258, and the sentinel shows the text buffer was left
  // as it was.
  EXPECT_EQ(1258, Provider_GetFormattedErrorMsg(&req));
  EXPECT_EQ(std::u16string(u"#"), std::u16string(text));

  // Small buffers cut and terminate; tiny ones are left alone.
  req.returnCode = 12;
  KVZP_WCHAR small[8];
  // small is 16 bytes, 8 char16_t units. The message is cut to 7 characters plus a terminator,
  // "UJX0012". The body size of 1 comes with a null body pointer and no output.
  KVZP_MSG_BUFFERS_W tiny{0, sizeof small, 1, nullptr, small, nullptr};
  req.pBuffers = &tiny;
  ASSERT_EQ(0, Provider_GetFormattedErrorMsg(&req));
  EXPECT_EQ(std::u16string(u"UJX0012"), std::u16string(small));

  // Multibyte form.
  char msrc[523], mtext[1075], mbody[1587];
  // The multibyte form takes a buffer set of its own type; the request's outputForm 'M' selects
  // it.
  KVZP_MSG_BUFFERS_M mb{0, 0, sizeof msrc, sizeof mtext, sizeof mbody, msrc, mtext, mbody};
  req.outputForm = 'M';
  req.pBuffers = &mb;
  ASSERT_EQ(0, Provider_GetFormattedErrorMsg(&req));
  EXPECT_STREQ("UJX0012E: Source field [UNKNOWN TOKEN] not found", mtext);
  EXPECT_STRNE("", mbody);
  // Small multibyte buffers: each part cut and terminated, nothing past them.
  char mcut[10];
  memset(mcut, '#', sizeof mcut);
  // The text buffer is given as 8 bytes of a 10-byte array. Seven characters and a NUL fill bytes
  // 0 to 7, and byte 8 keeping '#' shows nothing was written past the given size.
  KVZP_MSG_BUFFERS_M small_m{0, 1252, 0, 8, 0, nullptr, mcut, nullptr};
  req.pBuffers = &small_m;
  ASSERT_EQ(0, Provider_GetFormattedErrorMsg(&req));
  EXPECT_STREQ("UJX0012", mcut);
  EXPECT_EQ('#', mcut[8]);

  // A header version of 20 is refused with 96 before any formatting.
  req.hdr.version = 20;
  EXPECT_EQ(96, Provider_GetFormattedErrorMsg(&req));
  // Called with null; the test passes only if this returns.
  FreeErrorMessageBlock(nullptr);
  // list entries are owned by the local list
  ECBD* e = list.pFirst;
  while (e) {
    ECBD* n = e->pNext;
    // Frees at least one token slot per entry, even when tokenCount is 0.
    for (int i = 0; i < (e->tokenCount > 1 ? e->tokenCount : 1); ++i) free(e->tokens[i].pText);
    free(e);
    e = n;
  }
}

// Enumeration reports ten providers in a fixed order, with fixed names, descriptions and attribute
// values.
TEST_F(ServiceTest, EnumerationOrderAndCounts) {
  Start();
  int16_t n = 3;
  // With no request, Enumerate only reports the count: n goes from 3 to 10.
  EXPECT_EQ(0, Provider_Enumerate(nullptr, &n));
  EXPECT_EQ(10, n);
  // A null count pointer is refused with 31, with or without a request.
  EXPECT_EQ(31, Provider_Enumerate(nullptr, nullptr));
  const std::vector<std::u16string> expected = {u"National Identifier", u"Email Address", u"Credit Card", u"Affinity",
                                                u"Hash", u"Age", u"Lookup", u"DSWAP", u"CDSWAP", u"DDSWAP"};
  // Enumerate(k) is the helper that hands in an array of k entries and collects names,
  // descriptions and the raw entries.
  EnumerationResult all = Enumerate(10);
  EXPECT_EQ(0, all.rc);
  EXPECT_EQ(expected, all.names);
  const std::vector<std::u16string> descriptions = {
      u"Masking library for national identifiers",
      u"Masking library for email addresses",
      u"Masking library for credit card numbers",
      u"Masking library for unstructured data",
      u"Hash service provider for generating hash values.",
      u"Age service provider for Aging date values",
      u"Lookup service provider for masking generic fields like Names, Addresses etc.",
      u"Data Swapping service provider",
      u"Class-based Data Swapping service provider",
      u"Distance-based Data Swapping service provider"};
  EXPECT_EQ(descriptions, all.descriptions);
  // Every provider reports the attribute values 0, 1, 0, 1.
  for (const DP_PROVIDER_INFO_DEF& e : all.entries) {
    EXPECT_EQ(0, e.attr1);
    EXPECT_EQ(1, e.attr2);
    EXPECT_EQ(0, e.attr3);
    EXPECT_EQ(1, e.attr4);
  }
  // An array shorter than ten gets only as many entries.
  EXPECT_EQ(std::vector<std::u16string>(expected.begin(), expected.begin() + 4), Enumerate(4).names);
  EXPECT_EQ(std::vector<std::u16string>(expected.begin(), expected.begin() + 1), Enumerate(1).names);
  // A loaded library is asked directly and stays loaded.
  Service svc;
  int32_t h = 0;
  // With EML's library loaded by an instance, the list still matches, and enumeration leaves that
  // library loaded.
  ASSERT_EQ(0, Provider_Init(&h, "EML", 3, svc.Def(), 0));
  EXPECT_EQ(expected, Enumerate(10).names);
  EXPECT_TRUE(LibraryLoaded(kFull + "/KVZEMLPrvLib.9.1.so"));
  EXPECT_EQ(0, Provider_Term(h));
  // Refused requests.
  DP_PROVIDER_LIST_DEF req{};
  // A request with a header but no provider array: a count of 0 gives 46, a null count 31, and
  // version 20 gives 96.
  KvzpSetHeader(&req.hdr, "PLST");
  n = 0;
  EXPECT_EQ(46, Provider_Enumerate(&req, &n));
  n = 10;
  EXPECT_EQ(31, Provider_Enumerate(&req, nullptr));
  req.hdr.version = 20;
  EXPECT_EQ(96, Provider_Enumerate(&req, &n));
}

// Multibyte enumeration with code page 1252 writes NUL-terminated names and descriptions into the
// caller's byte buffers.
TEST_F(ServiceTest, EnumerationInTheMultibyteForm) {
  Start();
  std::vector<DP_PROVIDER_INFO_DEF> entries(10);
  // The buffers are prefilled with 'x', so STREQ passes only if the call wrote a terminator within
  // 51 and 257 bytes.
  std::vector<std::vector<char>> names(10, std::vector<char>(51, 'x')), descs(10, std::vector<char>(257, 'x'));
  std::vector<DP_PROVIDER_INFO_BUFFERS> bufs(10);
  for (int i = 0; i < 10; ++i) {
    bufs[i] = {names[i].data(), descs[i].data()};
    // Byte sizes per entry match the vectors above; the pointers in bufs stay valid because the
    // vectors are not resized afterwards.
    entries[i].nameBufBytes = 51;
    entries[i].descBufBytes = 257;
    entries[i].pBuffers = &bufs[i];
  }
  DP_PROVIDER_LIST_DEF req{};
  KvzpSetHeader(&req.hdr, "PLST");
  req.outputForm = 'M';
  req.codePage = 1252;
  req.pProviders = entries.data();
  int16_t n = 10;
  ASSERT_EQ(0, Provider_Enumerate(&req, &n));
  EXPECT_STREQ("National Identifier", names[0].data());
  EXPECT_STREQ("Masking library for national identifiers", descs[0].data());
  EXPECT_STREQ("Affinity", names[3].data());
  EXPECT_STREQ("Distance-based Data Swapping service provider", descs[9].data());
}
// Eight threads each own an instance and call Service 200 times with 50 rows, while short-lived
// AGE instances start and end on the same threads.
TEST_F(ServiceTest, ParallelServiceWhileInstancesComeAndGo) {
  Start();
  // With 8 threads, 200 calls and 50 rows, up to 80000 rows are checked.
  constexpr int kThreads = 8, kCalls = 200, kRows = 50;
  std::atomic<int> lostRows{0}, failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      Service svc;
      int32_t h = 0;
      // Even t opens HASH with length 4, odd t opens NID with length 3: 4 - t % 2 yields 4 or 3.
      if (Provider_Init(&h, t % 2 ? "NID" : "HASH", 4 - t % 2, svc.Def(), 0) != 0) {
        ++failures;
        return;
      }
      for (int c = 0; c < kCalls; ++c) {
        // All 50 rows of call c hold "ab<c>" and must come back as "AB<c>" and processed; a stale
        // value from another call or thread shows as a mismatch.
        std::vector<std::vector<std::string>> values(kRows, std::vector<std::string>{"ab" + std::to_string(c)});
        Rows rows(values);
        if (Provider_Service(h, KVZP_METHOD_DEFAULT, nullptr, rows.Set()) != 0) ++failures;
        for (int r = 0; r < kRows; ++r)
          if (!rows.Processed(r) || rows.Out(r, 0) != "AB" + std::to_string(c)) ++lostRows;
        // c = 0, 50, 100 and 150 each add one AGE instance that is started and ended at once.
        if (c % 50 == 0) {
          // Short-lived instances on the same thread.
          int32_t extra = 0;
          Service other;
          if (Provider_Init(&extra, "AGE", 3, other.Def(), 1) != 0 || Provider_Term(extra) != 0) ++failures;
        }
      }
      if (Provider_Term(h) != 0) ++failures;
    });
  // The counters are atomic because all threads update them; they are read only after every join.
  for (auto& th : threads) th.join();
  EXPECT_EQ(0, failures.load());
  EXPECT_EQ(0, lostRows.load());
}

// The test plug-in's counters, read from the NID library (held loaded so
// they last from one instance to the next).
class PluginCounters {
 public:
  // Opens the NID test library by the path the framework loads it from, so dlopen returns the same
  // loaded copy. Its counters are then the ones the framework's instances change, and the extra
  // reference keeps the library, with its counters, loaded between instances.
  PluginCounters() : lib_(dlopen((kFull + "/KVZNIDPrvLib.9.1.so").c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (lib_ != nullptr) {
      running_ = reinterpret_cast<int (*)()>(dlsym(lib_, "TestServicesRunning"));
      overlaps_ = reinterpret_cast<int (*)()>(dlsym(lib_, "TestTerminateOverlaps"));
    }
  }
  // Drops the extra reference taken in the constructor.
  ~PluginCounters() {
    if (lib_ != nullptr) dlclose(lib_);
  }
  // Running and Overlaps call through the pointers unchecked, so a test must see Ok() true before
  // calling them.
  bool Ok() const { return running_ != nullptr && overlaps_ != nullptr; }
  int Running() const { return running_(); }
  int Overlaps() const { return overlaps_(); }

 private:
  // Null when dlopen fails; the function pointers then stay null.
  void* lib_;
  int (*running_)() = nullptr;
  int (*overlaps_)() = nullptr;
};

// While one Service call runs in the plug-in, Term on the same handle must wait for it. Term must
// not run the plug-in's Terminate beside it, and the call must finish with its normal result.
TEST_F(ServiceTest, TermWaitsForTheCallsInFlight) {
  Start();
  PluginCounters plugin;
  ASSERT_TRUE(plugin.Ok());
  Service svc;
  // 9006 set to 200000 makes each call sleep, per the comment, and 9007 is set to 1 as the other
  // slow-call tests do.
  svc.ops.Int(9006, 200000).Int(9007, 1);  // each Service call takes 0.2 s
  int32_t h = 0;
  ASSERT_EQ(0, Provider_Init(&h, "NID", 3, svc.Def(), 0));
  Rows rows(std::vector<std::vector<std::string>>{{"a"}});
  std::atomic<int> served{-1};
  // The Service call runs on another thread so this thread can call Term while it is in flight.
  ThreadCall<void> caller([&] { served = Provider_Service(h, KVZP_METHOD_DEFAULT, nullptr, rows.Set()); },
                          "the Service call");
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polls every 100 microseconds, for at most 10 seconds, until the plug-in reports a Service call
  // running; Term is only meaningful after that.
  while (plugin.Running() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  ASSERT_EQ(1, plugin.Running());
  // Returns only after the running call ends; Overlaps counts any Terminate that began while a
  // Service call was running.
  EXPECT_EQ(0, Provider_Term(h));
  EXPECT_EQ(0, plugin.Overlaps()) << "Terminate ran beside a Service call";
  // Get is called before served is read, so the other thread's call has finished.
  caller.Get();
  EXPECT_EQ(0, served.load());
  EXPECT_EQ("A", rows.Out(0, 0));
  // The handle is gone once Term returns, so Service gives 18.
  EXPECT_EQ(18, Provider_Service(h, KVZP_METHOD_DEFAULT, nullptr, rows.Set()));
}

// A built-in instance serves one call at a time: a call that comes while
// another thread's call runs is refused with 113, its rows neither read nor
// written, as are the error calls on the instance; GetInfo waits for the
// call in flight; the call in flight ends as it would alone, and the
// instance then serves again. Another instance of the same provider serves
// meanwhile.
TEST_F(ServiceTest, ACallOnABusyInstanceIsRefusedWhole) {
  // Two NID instances with the same options except speed; only h gets the slow calls.
  Start();
  PluginCounters plugin;
  ASSERT_TRUE(plugin.Ok());
  Service slow;
  slow.ops.Int(9006, 300000).Int(9007, 1);  // each Service call takes 0.3 s
  int32_t h = 0, other = 0;
  // Both Inits pass 1 as the last argument, as the other concurrency tests do.
  ASSERT_EQ(0, Provider_Init(&h, "NID", 3, slow.Def(), 1));
  Service quick;
  ASSERT_EQ(0, Provider_Init(&other, "NID", 3, quick.Def(), 1));
  Rows first(std::vector<std::vector<std::string>>{{"a"}});
  std::atomic<int> served{-1};
  ThreadCall<void> caller([&] { served = Provider_Service(h, KVZP_METHOD_DEFAULT, nullptr, first.Set()); },
                          "the Service call");
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (plugin.Running() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  ASSERT_EQ(1, plugin.Running());
  Rows second(std::vector<std::vector<std::string>>{{"b"}, {"c"}});
  // A second Service call meets the first and is refused; neither of its rows is read or written.
  EXPECT_EQ(KVZP_RC_INSTANCE_BUSY, Provider_Service(h, KVZP_METHOD_DEFAULT, nullptr, second.Set()));
  for (int r = 0; r < 2; ++r) {
    EXPECT_FALSE(second.Processed(r));
    EXPECT_EQ("", second.Out(r, 0));
  }
  // count starts at -1 so the test sees that the refused call wrote nothing.
  int16_t count = -1;
  uint32_t largest = 0;
  EXPECT_EQ(KVZP_RC_INSTANCE_BUSY, Provider_GetErrorCount(h, &count, &largest));
  EXPECT_EQ(-1, count);
  ECBD entry{};
  EXPECT_EQ(KVZP_RC_INSTANCE_BUSY, Provider_GetError(h, &entry));
  EXPECT_EQ(KVZP_RC_INSTANCE_BUSY, Provider_TermErrors(h));
  Rows elsewhere(std::vector<std::vector<std::string>>{{"d"}});
  EXPECT_EQ(0, Provider_Service(other, KVZP_METHOD_DEFAULT, nullptr, elsewhere.Set()));
  EXPECT_EQ("D", elsewhere.Out(0, 0));
  int32_t info[3] = {}, size = sizeof info;
  // GetInfo does not refuse: it waits for the Service call to end, which is why the running count
  // is 0 right after it.
  EXPECT_EQ(0, Provider_GetInfo(h, 1, info, &size));
  EXPECT_EQ(0, plugin.Running()) << "GetInfo ran beside the Service call";
  caller.Get();
  EXPECT_EQ(0, served.load());
  EXPECT_EQ("A", first.Out(0, 0));
  // The refused rows are served normally once the instance is free again.
  EXPECT_EQ(0, Provider_Service(h, KVZP_METHOD_DEFAULT, nullptr, second.Set()));
  EXPECT_EQ("B", second.Out(0, 0));
  EXPECT_EQ("C", second.Out(1, 0));
  EXPECT_EQ(0, Provider_GetErrorCount(h, &count, &largest));
  EXPECT_EQ(0, Provider_Term(h));
  EXPECT_EQ(0, Provider_Term(other));
}

// One instance, one thread calling Service over and over (each call sleeps
// in the provider, so that the other threads' calls meet it), and one or
// two threads making the row's other call meanwhile. A user-written
// provider serves every call as it comes, side by side; a built-in one
// serves one Service call at a time and refuses a second one whole (113).
// GetInfo never makes a Service call fail, nor do the error-list calls; an
// error-list call beside a Service call on a built-in instance may be
// refused, never answered wrongly. Every answered call carries its own
// values.
enum class SideCall { kService, kGetInfo, kGetInfoWithout, kErrors };
// One scenario for the shared-instance test: which provider and folder, which call the side
// threads make, how many side threads, and which refusals are allowed.
struct SharedInstanceRow {
  const char* name;
  const char* code;  // "NID" built-in, "UserPrv.so" user-written
  const char* dir;   // plug-in folder
  SideCall side;
  // Number of side threads, beside the one main thread that calls Service.
  int sideThreads;
  bool serviceRefusals;  // the side threads' Service calls may be refused
  bool errorRefusals;    // the side threads' error-list calls may be refused
};

// Each row runs on a fresh instance. Refusals are allowed only for built-in instances: Service
// beside Service, and error-list calls beside Service.
const SharedInstanceRow kSharedRows[] = {
    {"user-written, Service beside Service", "UserPrv.so", "full", SideCall::kService, 1, false, false},
    {"user-written, three at once", "UserPrv.so", "full", SideCall::kService, 2, false, false},
    {"built-in, Service beside Service", "NID", "full", SideCall::kService, 1, true, false},
    {"user-written, GetInfo beside Service", "UserPrv.so", "full", SideCall::kGetInfo, 1, false, false},
    {"built-in, GetInfo beside Service", "NID", "full", SideCall::kGetInfo, 2, false, false},
    {"user-written without GetInfo: 62 entries beside Service", "UserPrv.so", "nogetinfo", SideCall::kGetInfoWithout,
     2, false, false},
    {"built-in without GetInfo: 62 entries beside Service", "NID", "nogetinfo", SideCall::kGetInfoWithout, 2, false,
     true},
    {"user-written, error reads beside Service", "UserPrv.so", "full", SideCall::kErrors, 2, false, false},
    {"built-in, error reads beside Service", "NID", "full", SideCall::kErrors, 2, false, true},
};

// Runs each scenario row on a new instance and tallies every answer by kind. Then it checks that
// nothing was answered wrongly or with an unexpected code, and that the calls meant to succeed
// did.
TEST_F(ServiceTest, OneInstanceCalledFromSeveralThreads) {
  Start();
  for (const SharedInstanceRow& row : kSharedRows) {
    SCOPED_TRACE(row.name);
    // Any code other than "NID" counts as user-written.
    bool user = std::strcmp(row.code, "NID") != 0;
    Service svc;
    // 9006 gets a much smaller value than in the single-call tests, so the 150 main calls overlap
    // often without the test running long.
    svc.ops.Int(9006, 300).M(KVZP_OPR_LIBPATH, PluginDir(row.dir));
    if (!user) svc.ops.Int(9004, 1);  // each Service call queues one entry (40, row 1)
    int32_t h = 0;
    // The code length is passed from strlen, so "UserPrv.so" passes 10.
    ASSERT_EQ(0, Provider_Init(&h, row.code, static_cast<int32_t>(std::strlen(row.code)), svc.Def(), 1));
    int32_t expectedInfo[3] = {};
    int32_t infoSize = sizeof expectedInfo;
    // GetInfo's answer is fetched once up front; the side threads' answers must match it exactly.
    if (row.side == SideCall::kGetInfo) {
      ASSERT_EQ(0, Provider_GetInfo(h, 1, expectedInfo, &infoSize));
    }
    // The side threads run until the main thread's 150 calls end, and each makes at least 20
    // calls.
    constexpr int kMainCalls = 150;
    std::atomic<bool> mainDone{false};
    std::atomic<int> mainRefused{0}, wrong{0}, sideServed{0}, sideRefused{0}, sideErrorRefused{0},
        sideOther{0}, infoAnswers{0}, entries62{0}, popped62{0}, popped40{0}, lastOther{0};
    // Thread 0 serves; its own values are "m<call>".
    auto serveOwn = [&](const std::string& tag, int call, std::atomic<int>* refused, std::atomic<int>* served) {
      // Each call uses two values unique to its thread and call, so a served call that returns
      // another call's values shows as wrong. A refused call must leave both rows unprocessed and
      // the first output empty. Any other non-zero code is kept in lastOther.
      Rows rows(std::vector<std::vector<std::string>>{{tag + std::to_string(call)}, {tag + "x" + std::to_string(call)}});
      int rc = Provider_Service(h, KVZP_METHOD_DEFAULT, nullptr, rows.Set());
      if (rc == KVZP_RC_INSTANCE_BUSY) {
        ++*refused;
        if (rows.Processed(0) || rows.Processed(1) || rows.Out(0, 0) != "") ++wrong;
      } else if (rc != 0) {
        ++sideOther;
        lastOther = rc;
      } else {
        if (served != nullptr) ++*served;
        std::string up = tag + std::to_string(call), upx = tag + "x" + std::to_string(call);
        for (auto& ch : up) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
        for (auto& ch : upx) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
        if (rows.Out(0, 0) != up || rows.Out(1, 0) != upx || !rows.Processed(0) || !rows.Processed(1)) ++wrong;
      }
    };
    // Takes the entries off the list; each must be one the calls queued.
    auto drain = [&] {
      // Reads the count, then pops at most that many entries. Codes are offset (100000 for
      // GetError) so lastOther shows which call failed.
      int16_t count = -1;
      uint32_t largest = 0;
      int rc = Provider_GetErrorCount(h, &count, &largest);
      if (rc == KVZP_RC_INSTANCE_BUSY) {
        ++sideErrorRefused;
        return;
      }
      if (rc != 0 || count < 0) {
        ++sideOther;
        lastOther = rc;
        return;
      }
      for (int16_t i = 0; i < count; ++i) {
        // Each pop gets a buffer 64 bytes larger than the reported largest size.
        std::vector<char> buf(largest + 64);
        ECBD* entry = reinterpret_cast<ECBD*>(buf.data());
        rc = Provider_GetError(h, entry);
        if (rc == KVZP_RC_INSTANCE_BUSY) {
          ++sideErrorRefused;
          return;
        }
        // With several side threads draining, another reader may empty the list between the count
        // and this pop; 72 then ends the drain without error.
        if (rc == 72) return;  // another reader took the rest
        if (rc != 0) {
          ++sideOther;
          lastOther = 100000 + rc;
          return;
        }
        // Only two kinds of entry may appear: 62 from a failed GetInfo, and 40 for row 1 from a
        // built-in Service call. Anything else counts as wrong.
        if (entry->returnCode == 62) ++popped62;
        else if (entry->returnCode == 40 && entry->rowNumber == 1) ++popped40;
        else ++wrong;
      }
    };
    // mainDone is set after the last call, so the side threads keep calling for the whole of the
    // main thread's run.
    std::thread main([&] {
      for (int c = 0; c < kMainCalls; ++c) serveOwn("m", c, &mainRefused, nullptr);
      mainDone = true;
    });
    std::vector<std::thread> side;
    for (int t = 0; t < row.sideThreads; ++t)
      side.emplace_back([&, t] {
        std::string tag = "s" + std::to_string(t) + "_";
        // A side thread stops only when main is done and it has made at least 20 calls.
        for (int c = 0; !mainDone || c < 20; ++c) {
          switch (row.side) {
            case SideCall::kService:
              serveOwn(tag, c, &sideRefused, &sideServed);
              break;
            case SideCall::kGetInfo: {
              int32_t info[3] = {-1, -1, -1};
              int32_t size = sizeof info;
              int rc = Provider_GetInfo(h, 1, info, &size);
              if (rc != 0) {
                ++sideOther;
                lastOther = 200000 + rc;
              } else if (std::memcmp(info, expectedInfo, sizeof info) != 0) ++wrong;
              else ++infoAnswers;
              break;
            }
            case SideCall::kGetInfoWithout: {
              int32_t info[3] = {};
              int32_t size = sizeof info;
              int rc = Provider_GetInfo(h, 1, info, &size);
              if (rc == 62) {
                ++entries62;
              } else {
                ++sideOther;
                lastOther = 300000 + rc;
              }
              // Drains on every eighth GetInfo call (c = 7, 15, ...), so entries and drains
              // overlap the main thread's calls.
              if (c % 8 == 7) drain();
              break;
            }
            case SideCall::kErrors:
              drain();
              break;
          }
        }
      });
    // Main is joined first so mainDone is set before the side threads are waited on.
    main.join();
    for (auto& th : side) th.join();
    // Whatever the side threads left on the list.
    if (row.side == SideCall::kGetInfoWithout || row.side == SideCall::kErrors) {
      // A last drain, with no other thread left, must empty the list, or some entry was lost or
      // queued twice.
      drain();
      int16_t count = -1;
      uint32_t largest = 0;
      EXPECT_EQ(0, Provider_GetErrorCount(h, &count, &largest));
      EXPECT_EQ(0, count);
    }
    // Only built-in Service-beside-Service rows may refuse the main thread's calls.
    if (!row.serviceRefusals) {
      EXPECT_EQ(0, mainRefused.load()) << "the first thread's Service calls refused";
    }
    EXPECT_EQ(0, wrong.load());
    EXPECT_EQ(0, sideOther.load()) << "the last: " << lastOther.load();
    // On a built-in instance at least one of the colliding Service calls must have been refused.
    // On a user-written one none may be, and side calls must get served.
    if (row.side == SideCall::kService && row.serviceRefusals) {
      EXPECT_GT(mainRefused.load() + sideRefused.load(), 0) << "a built-in instance serves one call at a time";
    } else if (row.side == SideCall::kService) {
      EXPECT_EQ(0, sideRefused.load());
      EXPECT_GT(sideServed.load(), 0);
    }
    if (row.side == SideCall::kGetInfo) {
      EXPECT_GT(infoAnswers.load(), 0);
    }
    if (row.side == SideCall::kGetInfoWithout) {
      EXPECT_EQ(entries62.load(), popped62.load());
    }
    // GetInfo-only rows and user-written rows must never refuse an error-list call.
    if (!row.errorRefusals) {
      EXPECT_EQ(0, sideErrorRefused.load());
    }
    // The main thread's 150 calls are never refused in these rows and each queues exactly one 40
    // entry, so exactly 150 must have been popped.
    if (!user && (row.side == SideCall::kErrors || row.side == SideCall::kGetInfoWithout)) {
      EXPECT_EQ(kMainCalls, popped40.load()) << "one entry for each Service call";
    }
    EXPECT_EQ(0, Provider_Term(h));
  }
}

// What the test plug-in's callback does: one call on the instance, from
// inside the plug-in's Service (1), GetInfo (2) or Terminate (3).
enum class Inner { kGetInfo, kService, kGetErrorCount, kGetError, kTermErrors, kTerm };
// State shared between a test and ReenterOnce. where selects which plug-in call (1 Service, 2
// GetInfo, 3 Terminate) triggers the inner call, and 0 disables it. inner and handle say what to
// call, and rc holds its result.
struct Reentry {
  std::atomic<int> where{0};
  Inner inner = Inner::kGetInfo;
  int32_t handle = 0;
  std::atomic<int> rc{-1};
  // Counts callback invocations; only the first one makes the inner call.
  std::atomic<int> calls{0};
  // Set when an inner Service call's row was processed or written.
  bool innerRowsTouched = false;
};
// A global because the plug-in calls back through a plain function pointer that carries no
// context.
Reentry gReentry;

void ReenterOnce(int where) {
  Reentry& r = gReentry;
  // fetch_add makes only the first matching callback act. A served inner Service call makes the
  // plug-in call back again, and that second callback returns here without recursing.
  if (where != r.where.load() || r.calls.fetch_add(1) != 0) return;
  int32_t h = r.handle;
  int rc = -1;
  switch (r.inner) {
    case Inner::kGetInfo: {
      int32_t info[3] = {}, size = sizeof info;
      rc = Provider_GetInfo(h, 1, info, &size);
      break;
    }
    case Inner::kService: {
      Rows rows(std::vector<std::vector<std::string>>{{"z"}});
      rc = Provider_Service(h, KVZP_METHOD_DEFAULT, nullptr, rows.Set());
      r.innerRowsTouched = rows.Processed(0) || !rows.Out(0, 0).empty();
      break;
    }
    case Inner::kGetErrorCount: {
      int16_t count = 0;
      uint32_t largest = 0;
      rc = Provider_GetErrorCount(h, &count, &largest);
      break;
    }
    case Inner::kGetError: {
      ECBD entry{};
      rc = Provider_GetError(h, &entry);
      break;
    }
    case Inner::kTermErrors:
      rc = Provider_TermErrors(h);
      break;
    case Inner::kTerm:
      rc = Provider_Term(h);
      break;
  }
  // Stored last, after the inner call has returned, so the test reads the final code.
  r.rc = rc;
}

// The test plug-in's callback, set in the NID and the user-written library
// (both held loaded while the test runs).
class PluginCallback {
 public:
  // Installs ReenterOnce in both the NID and the user-written test library. Each library is kept
  // open so the callback stays set across instances.
  PluginCallback() {
    for (const char* file : {"/KVZNIDPrvLib.9.1.so", "/UserPrv.so"}) {
      void* lib = dlopen((kFull + file).c_str(), RTLD_NOW | RTLD_LOCAL);
      auto set = lib != nullptr ? reinterpret_cast<void (*)(void (*)(int))>(dlsym(lib, "TestSetCallback")) : nullptr;
      if (set != nullptr) set(ReenterOnce);
      libs_.push_back({lib, set});
    }
  }
  // Clears each callback before closing the library, so no plug-in keeps a pointer to ReenterOnce
  // after the test.
  ~PluginCallback() {
    for (auto& l : libs_) {
      if (l.second != nullptr) l.second(nullptr);
      if (l.first != nullptr) dlclose(l.first);
    }
  }
  // False if either library or its TestSetCallback export is missing.
  bool Ok() const {
    for (auto& l : libs_)
      if (l.second == nullptr) return false;
    return true;
  }

 private:
  std::vector<std::pair<void*, void (*)(void (*)(int))>> libs_;
};

// A call on an instance from inside a call on it, on the same thread, is
// answered at once: never a wait for the caller's own call. A built-in
// instance refuses it (113) from inside Service, GetInfo and Terminate; a
// user-written one serves it as it serves calls side by side, except
// Provider_Term, and except while the instance is being ended. The outer
// call ends as it would alone.
TEST_F(ServiceTest, ACallFromInsideACallOnTheSameInstanceIsAnsweredAtOnce) {
  // Each case starts an instance, arms the callback and makes one outer call. It then checks the
  // inner call's code, that the outer call still returned 0, and that the instance is still usable
  // or already ended.
  Start();
  PluginCallback plugin;
  ASSERT_TRUE(plugin.Ok());
  // 113 per the comments above.
  constexpr int kBusy = KVZP_RC_INSTANCE_BUSY;
  // Built-in NID refuses every inner call. The user-written provider serves inner calls from
  // inside Service, except Term, and refuses all of them from inside Terminate.
  const struct {
    const char* code;
    int where;  // 1 Service, 2 GetInfo, 3 Terminate
    Inner inner;
    int rc;
  } cases[] = {
      {"NID", 1, Inner::kGetInfo, kBusy},         {"NID", 1, Inner::kService, kBusy},
      {"NID", 1, Inner::kGetErrorCount, kBusy},   {"NID", 1, Inner::kGetError, kBusy},
      {"NID", 1, Inner::kTermErrors, kBusy},      {"NID", 1, Inner::kTerm, kBusy},
      {"NID", 2, Inner::kGetInfo, kBusy},         {"NID", 2, Inner::kService, kBusy},
      {"NID", 2, Inner::kGetErrorCount, kBusy},   {"NID", 2, Inner::kTerm, kBusy},
      {"NID", 3, Inner::kGetInfo, kBusy},         {"NID", 3, Inner::kService, kBusy},
      {"NID", 3, Inner::kTermErrors, kBusy},      {"NID", 3, Inner::kTerm, kBusy},
      {"UserPrv.so", 1, Inner::kGetInfo, 0},      {"UserPrv.so", 1, Inner::kService, 0},
      {"UserPrv.so", 1, Inner::kGetErrorCount, 0},
      {"UserPrv.so", 1, Inner::kTerm, kBusy},     {"UserPrv.so", 2, Inner::kTerm, kBusy},
      {"UserPrv.so", 3, Inner::kGetInfo, kBusy},  {"UserPrv.so", 3, Inner::kService, kBusy},
      {"UserPrv.so", 3, Inner::kGetErrorCount, kBusy},
      {"UserPrv.so", 3, Inner::kTerm, kBusy},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.code) + " from " + std::to_string(c.where) + ", inner call " +
                 std::to_string(static_cast<int>(c.inner)));
    Service svc;
    int32_t h = 0;
    ASSERT_EQ(0, Provider_Init(&h, c.code, static_cast<uint16_t>(strlen(c.code)), svc.Def(), 0));
    // where is set last: the callback checks it first, so the other fields are already in place
    // when it triggers.
    gReentry.inner = c.inner;
    gReentry.handle = h;
    gReentry.rc = -1;
    gReentry.calls = 0;
    gReentry.innerRowsTouched = false;
    gReentry.where = c.where;
    Rows rows(std::vector<std::vector<std::string>>{{"ab"}});
    // CallWithin runs the outer call; which call is chosen by where.
    const int outer = CallWithin([&] {
      if (c.where == 1) return Provider_Service(h, KVZP_METHOD_DEFAULT, nullptr, rows.Set());
      if (c.where == 2) {
        int32_t info[3] = {}, size = sizeof info;
        return Provider_GetInfo(h, 1, info, &size);
      }
      return Provider_Term(h);
    });
    // Disarmed before the follow-up calls below so they do not trigger the callback.
    gReentry.where = 0;
    EXPECT_EQ(0, outer);
    EXPECT_GE(gReentry.calls.load(), 1);  // a served inner Service calls back once more
    EXPECT_EQ(c.rc, gReentry.rc.load());
    // A refused inner Service must not reach its row.
    if (c.inner == Inner::kService && c.rc == kBusy) {
      EXPECT_FALSE(gReentry.innerRowsTouched);
    }
    if (c.where == 1) {
      EXPECT_EQ("AB", rows.Out(0, 0));
    }
    // When the outer call was Term, the instance is gone whatever the inner call did, so a further
    // Term gives 18.
    if (c.where == 3) {
      EXPECT_EQ(18, Provider_Term(h)) << "ended by the outer call";
      continue;
    }
    // The instance serves on, and ends.
    Rows after(std::vector<std::vector<std::string>>{{"cd"}});
    // After the inner call, the instance must still serve normally and end with 0.
    EXPECT_EQ(0, Provider_Service(h, KVZP_METHOD_DEFAULT, nullptr, after.Set()));
    EXPECT_EQ("CD", after.Out(0, 0));
    EXPECT_EQ(0, Provider_Term(h));
  }
}

// Callers keep calling one instance while it is ended (some ends failing
// first) and other instances come and go; run it under ThreadSanitizer too.
TEST_F(ServiceTest, TermRacingTheCallsOfItsHandle) {
  // Thirty rounds. In each, six callers hammer one NID instance while the main thread ends it, and
  // a churn thread keeps starting and ending AGE instances.
  Start();
  PluginCounters plugin;
  ASSERT_TRUE(plugin.Ok());
  // kCallers are the threads sharing each round's instance.
  constexpr int kRounds = 30, kCallers = 6;
  std::atomic<int> unexpected{0}, served{0};
  std::atomic<bool> stop{false};
  // Instances come and go beside, enough to move the handle table.
  std::thread churn([&] {
    // Opens up to 600 instances per pass, then ends all of them. A failed Init or Term counts as
    // unexpected, and stop is checked between Inits so the thread ends promptly.
    Service other;
    std::vector<int32_t> open;
    while (!stop) {
      for (int i = 0; i < 600 && !stop; ++i) {
        int32_t x = 0;
        if (Provider_Init(&x, "AGE", 3, other.Def(), 1) == 0) open.push_back(x);
        else ++unexpected;
      }
      for (int32_t x : open)
        if (Provider_Term(x) != 0) ++unexpected;
      open.clear();
    }
  });
  // Each round builds a new NID instance; rounds 1, 4, 7 and so on also set 9003 so the first Term
  // fails.
  for (int round = 0; round < kRounds; ++round) {
    Service svc;
    svc.ops.Int(9007, 1);
    if (round % 3 == 1) svc.ops.Int(9003, 1);  // the first end fails
    int32_t h = 0;
    // The last argument 1 matches the other shared-instance tests.
    const int initRc = Provider_Init(&h, "NID", 3, svc.Def(), 1);
    EXPECT_EQ(0, initRc);
    if (initRc != 0) break;  // the churn still ends below
    // The main thread waits on calls before ending the instance, so every round's Term meets calls
    // in flight.
    std::atomic<int> calls{0};
    std::vector<std::thread> callers;
    // Thread 0 makes every fourth call GetInfo and thread 1 makes every fourth call GetErrorCount;
    // all other calls are Service on the same two rows.
    for (int t = 0; t < kCallers; ++t)
      callers.emplace_back([&, t] {
        Rows rows(std::vector<std::vector<std::string>>{{"ab"}, {"cd"}});
        for (int c = 0;; ++c) {
          int rc = 0;
          if (t == 0 && c % 4 == 3) {
            int32_t info[3] = {}, size = sizeof info;
            rc = Provider_GetInfo(h, 1, info, &size);
          } else if (t == 1 && c % 4 == 3) {
            int16_t count = -1;
            uint32_t largest = 0;
            rc = Provider_GetErrorCount(h, &count, &largest);
          } else {
            // Processed flags are cleared before each call, so every Service call starts from
            // fresh rows.
            ClearProcessed(rows.Set());
            rc = Provider_Service(h, KVZP_METHOD_DEFAULT, nullptr, rows.Set());
            if (rc == 0 && (rows.Out(0, 0) != "AB" || rows.Out(1, 0) != "CD")) ++unexpected;
            if (rc == 0) ++served;
          }
          // 18 means the instance has ended; each caller stops on the first one.
          if (rc == 18) return;
          // Six callers share the instance: a call meeting another is refused.
          if (rc != 0 && rc != KVZP_RC_INSTANCE_BUSY) ++unexpected;
          // Counted for refused calls too; only the unexpected codes are counted apart.
          ++calls;
        }
      });
    while (calls < 50) std::this_thread::yield();
    // On rounds with 9003 set, the first Term must fail with 5 and leave the instance serving; the
    // next Term ends it.
    if (round % 3 == 1) {
      EXPECT_EQ(5, Provider_Term(h));
    }
    EXPECT_EQ(0, Provider_Term(h));
    // Callers end by themselves once they see 18; the join only waits for that.
    for (auto& c : callers) c.join();
    // The Rows temporary lives until the end of this statement, so Set() stays valid during the
    // call.
    EXPECT_EQ(18, Provider_Service(h, KVZP_METHOD_DEFAULT, nullptr, Rows({{"x"}}).Set()));
  }
  // stop ends the churn thread's loops; its open instances are ended before it returns.
  stop = true;
  churn.join();
  // Overlaps covers all rounds: no Terminate may have run beside a Service call, and at least one
  // Service call must have been served.
  EXPECT_EQ(0, unexpected.load());
  EXPECT_EQ(0, plugin.Overlaps()) << "Terminate ran beside a Service call";
  EXPECT_GT(served.load(), 0);
}

}  // namespace
