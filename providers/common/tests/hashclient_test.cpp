// The hash-module client against a binding of fake module functions: the
// key option it builds, what it traces, and how it passes results on.
#include <gtest/gtest.h>

#include <cstring>

#include "kvzp_hashclient.h"
#include "kvzp_testkit.h"

using namespace kvzp_test;

namespace {

// What the fake mod_hash_init saw.
struct Seen {
  int calls = 0;
  bool hadOption = false;
  DP_INIT_OP_DEF option{};
  std::u16string text;
  int32_t answer = 0;
  int32_t keySource = KVZP_HASH_KEY_NONE;
} g_seen;

int FakeInit(int32_t* handle, DP_INIT_OP_DEF* options, int32_t* keySource) {
  ++g_seen.calls;
  g_seen.hadOption = options != nullptr;
  if (options != nullptr) {
    // The option is copied by value, so checks after the call never read the client's memory,
    // which may be gone by then.
    g_seen.option = *options;
    // The wide text is copied while the pointer is still valid; only a KVZP_OPVAL_WSTR option
    // carries text.
    if (options->valueKind == KVZP_OPVAL_WSTR) g_seen.text = options->value.pWC->pWC;
  }
  // A nonzero answer lets a test make the module fail without touching the other fakes.
  if (g_seen.answer != 0) {
    *handle = 0;
    *keySource = 0;
    return g_seen.answer;
  }
  *handle = 4711;
  *keySource = g_seen.keySource;
  return 0;
}

// The result is the sum of bytes, seed, range and handle, truncated to 32 bits, so a test can see
// every argument arrive. For example, 4 + 0 + 100 + 4711 gives 4815.
int FakeAlgorithm(int32_t handle, const void*, uint64_t bytes, int32_t seed, uint32_t range, int32_t* result) {
  *result = static_cast<int32_t>(bytes + static_cast<uint64_t>(seed) + range + static_cast<uint64_t>(handle));
  return 0;
}

// Only the handle FakeInit hands out terminates; any other handle gets KVZP_HASH_RC_BAD_HANDLE.
int FakeTerm(int32_t handle) { return handle == 4711 ? 0 : KVZP_HASH_RC_BAD_HANDLE; }

// Only ids 8131 to 8152 have messages. The EXPECTs pin the buffer sizes, the 'W' form and the null
// entry the client must pass.
int FakeMessage(EMSG* request) {
  if (request->returnCode < 8131 || request->returnCode > 8152) return KVZP_HASH_RC_NO_MESSAGE;
  auto* b = static_cast<KVZP_MSG_BUFFERS_W*>(request->pBuffers);
  EXPECT_EQ(1046, b->sourceBytes);
  EXPECT_EQ(2150, b->textBytes);
  EXPECT_EQ(3174, b->bodyBytes);
  EXPECT_EQ('W', request->outputForm);
  EXPECT_EQ(nullptr, request->pEntry);
  // The message id is returnCode minus 3881: 8152 gives UJX4271I and 8142 gives UJX4261I.
  std::u16string text = u"UJX" + U16(std::to_string(request->returnCode - 3881)) + u"I: text";
  // Each copy includes its terminator: 17 units plus one, at 2 bytes each.
  memcpy(b->pSource, u"KVZP Hash Library", 18 * 2);
  memcpy(b->pText, text.c_str(), (text.size() + 1) * 2);
  memcpy(b->pBody, u"body", 5 * 2);
  return 0;
}

class HashClient : public ::testing::Test {
 protected:
  void SetUp() override {
    // g_seen is global, so it is reset here to keep one test's answer or key source out of the
    // next.
    g_seen = Seen{};
    fns.init = FakeInit;
    fns.algorithm = FakeAlgorithm;
    fns.term = FakeTerm;
    fns.getMessage = FakeMessage;
  }
  // Value-initialised, so any function not assigned stays null.
  HashLibraryFunctions fns{};
};

// With flag 1 the option is the text HMAC whatever the seed. With flag 0 and a nonzero seed it is
// an integer holding the seed. With flag 0 and seed 0, or flag 2, there is no option.
TEST_F(HashClient, KeyOptionFromFlagAndSeed) {
  struct Case {
    uint8_t hmac;
    uint32_t seed;
    int kind;  // -1: no option
  } cases[] = {{1, 99, KVZP_OPVAL_WSTR}, {1, 0, KVZP_OPVAL_WSTR}, {0, 99, KVZP_OPVAL_INT},
               {0, 0xFFFFFFFFu, KVZP_OPVAL_INT}, {0, 0, -1}, {2, 0, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.hmac) + "/" + std::to_string(c.seed));
    // SetUp runs once per test, so each case resets the fake by hand.
    g_seen = Seen{};
    int32_t handle = 0;
    ASSERT_EQ(0, KVZPHashInit(&fns, KVZP_HASH_ALGO_SHA256, c.seed, c.hmac, &handle));
    EXPECT_EQ(4711, handle);
    ASSERT_EQ(c.kind >= 0, g_seen.hadOption);
    if (c.kind < 0) continue;
    const DP_INIT_OP_DEF& op = g_seen.option;
    EXPECT_EQ(0, memcmp(op.hdr.eyeCatcher, "OPRA", 4));
    EXPECT_EQ(21, op.hdr.version);
    EXPECT_EQ(KVZP_OPR_HASHLIB_SEED, op.operandId);
    EXPECT_EQ(nullptr, op.pNext);
    EXPECT_EQ(c.kind, op.valueKind);
    if (c.kind == KVZP_OPVAL_WSTR) {
      EXPECT_EQ(u"HMAC", g_seen.text) << "only HMAC; the seed is not passed";
      // 10 bytes are the four units of HMAC plus a terminator, at 2 bytes each.
      EXPECT_EQ(10, op.valueBytes);
    } else {
      // The cast makes seed 0xFFFFFFFF compare as -1.
      EXPECT_EQ(static_cast<int32_t>(c.seed), op.value.iValue);
    }
  }
}

TEST_F(HashClient, AnAlgorithmOtherThanSha256Is8281WithAnErrorLine) {
  TraceCapture trace;
  int32_t handle = -1;
  EXPECT_EQ(8281, KVZPHashInit(&fns, KVZP_HASH_ALGO_NATIVE, 0, 0, &handle));
  EXPECT_EQ(0, g_seen.calls) << "the module is not asked";
  std::vector<TraceLine> lines = trace.Lines("KVZPHASHLIB");
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ("E", lines[0].type);
  EXPECT_EQ(8281, lines[0].code);
  EXPECT_EQ("KVZPHashInit", lines[0].function);
  EXPECT_EQ(0, lines[0].serviceToken);
  EXPECT_EQ("ALGO=5150:", lines[0].tokens);
  EXPECT_EQ("Incorrect Hash Algo", lines[0].text);
}

TEST_F(HashClient, SuccessTracesTheHandleAndTheKeySourceMessage) {
  TraceCapture trace;
  g_seen.keySource = KVZP_HASH_KEY_NONE;
  int32_t handle = 0;
  ASSERT_EQ(0, KVZPHashInit(&fns, KVZP_HASH_ALGO_SHA256, 0, 0, &handle));
  std::vector<TraceLine> lines = trace.Lines("KVZPHASHLIB");
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ("Hash library service token", lines[0].text);
  EXPECT_EQ("I", lines[0].type);
  EXPECT_EQ("SERVICE_TOKEN=4711:", lines[0].tokens);
  EXPECT_EQ("KVZPGetMessage", lines[1].function);
  EXPECT_EQ("I", lines[1].type);
  EXPECT_EQ(0, lines[1].code);
  // In information form the tokens end after MSG_TEXT; no MSG_BODY is traced.
  EXPECT_EQ("MSG_ID=8152:MSG_SRC=KVZP Hash Library:MSG_TEXT=UJX4271I: text:", lines[1].tokens);
}

TEST_F(HashClient, AModuleFailureIsPassedOnUntraced) {
  TraceCapture trace;
  g_seen.answer = KVZP_HASH_RC_HMAC_NO_EXIT;
  int32_t handle = 5;
  // The failure code comes back unchanged.
  EXPECT_EQ(KVZP_HASH_RC_HMAC_NO_EXIT, KVZPHashInit(&fns, KVZP_HASH_ALGO_SHA256, 0, 1, &handle));
  EXPECT_TRUE(trace.Lines("KVZPHASHLIB").empty());
}

TEST_F(HashClient, MessagesInErrorFormAndUnknownIds) {
  TraceCapture trace;
  EXPECT_EQ(0, KVZPGetMessage(&fns, 8142, 1));
  // 8153 lies outside the fake's range, so the client answers -1 and traces its own error, code
  // 8146.
  EXPECT_EQ(-1, KVZPGetMessage(&fns, 8153, 0));
  std::vector<TraceLine> lines = trace.Lines("KVZPHASHLIB");
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ("E", lines[0].type);
  // The error form, asked for by the last argument 1, also traces MSG_BODY.
  EXPECT_EQ("MSG_ID=8142:MSG_SRC=KVZP Hash Library:MSG_TEXT=UJX4261I: text:MSG_BODY=body:", lines[0].tokens);
  EXPECT_EQ("E", lines[1].type);
  EXPECT_EQ(8146, lines[1].code);
  EXPECT_EQ("MSG_ID=8153:", lines[1].tokens);
  EXPECT_EQ("The msg_id was not found", lines[1].text);
}

TEST_F(HashClient, AlgorithmAndTermPassArgumentsAndAnswersThrough) {
  int32_t result = 0;
  EXPECT_EQ(0, KVZPHashAlgorithm(&fns, 4711, "abcd", 4, 0, 100, &result));
  EXPECT_EQ(4 + 0 + 100 + 4711, result);
  EXPECT_EQ(0, KVZPHashTerm(&fns, 4711));
  EXPECT_EQ(KVZP_HASH_RC_BAD_HANDLE, KVZPHashTerm(&fns, 1));
}

TEST_F(HashClient, BadArgumentsAreRefusedBeforeTheModule) {
  int32_t result = 123;
  EXPECT_EQ(KVZP_HASH_RC_BAD_LENGTH, KVZPHashAlgorithm(&fns, 4711, "a", 1, 0, 0, &result)) << "range 0";
  // The length argument is checked before the module call, so result keeps 123.
  EXPECT_EQ(KVZP_HASH_RC_BAD_LENGTH, KVZPHashAlgorithm(&fns, 4711, "a", -1, 0, 10, &result)) << "negative length";
  EXPECT_EQ(123, result);
  // A range above 2147483647 reaches the module as its unsigned value.
  ASSERT_EQ(0, KVZPHashAlgorithm(&fns, 4711, "a", 1, 0, -1, &result)) << "range 4294967295";
  // 1 + 4294967295 + 4711 is 2^32 + 4711, which truncates to 4711.
  EXPECT_EQ(static_cast<int32_t>(1 + 0xFFFFFFFFull + 4711), result);
  // With no functions bound, every call answers -1.
  HashLibraryFunctions empty{};
  int32_t handle = 0;
  EXPECT_EQ(-1, KVZPHashInit(&empty, KVZP_HASH_ALGO_SHA256, 0, 0, &handle));
  EXPECT_EQ(-1, KVZPHashAlgorithm(&empty, 1, "a", 1, 0, 10, &result));
  EXPECT_EQ(-1, KVZPHashTerm(&empty, 1));
  EXPECT_EQ(-1, KVZPGetMessage(&empty, 8150, 0));
  EXPECT_EQ(0, KVZPUnloadHashLibrary(nullptr)) << "nothing loaded";
}

}  // namespace
