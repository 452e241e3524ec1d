// The hash module: digests, keys and where they come from, the fold into a
// range, handle ids, messages and concurrent use.
#include <time.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <cstring>
#include <thread>

#include "hash_test_util.h"

using namespace hash_test;

namespace {

// The SHA-256 of "abc"; several tests compare unkeyed digests against it.
const std::string kAbc = "abc";
const std::string kAbcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(HashDigest, Sha256KnownAnswersWithoutAKey) {
  Module m = Linked();
  int32_t h = 0, source = 0;
  // With no option, init uses no key and reports KVZP_HASH_KEY_NONE as the source.
  ASSERT_EQ(0, m.init(&h, nullptr, &source));
  EXPECT_EQ(KVZP_HASH_KEY_NONE, source);
  const std::pair<std::string, std::string> cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {kAbc, kAbcDigest},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    // Only the first 20 characters go into the trace, because one value is a million bytes long.
    SCOPED_TRACE(c.first.substr(0, 20));
    uint8_t out[40];
    // The buffer holds 40 bytes pre-filled with 0xEE, so any write past the 32-byte digest shows
    // up in out[32].
    memset(out, 0xEE, sizeof out);
    uint64_t length = 0;
    ASSERT_EQ(0, m.digest(h, c.first.data(), c.first.size(), out, &length));
    EXPECT_EQ(32u, length);
    EXPECT_EQ(c.second, Hex(out, 32));
    EXPECT_EQ(0xEE, out[32]) << "nothing past 32 bytes";
  }
  EXPECT_EQ(0, m.term(h));
}

// RFC 4231 test cases 1-4, 6 and 7 (case 5 truncates its output).
TEST(HashDigest, HmacSha256VectorsOfRfc4231ThroughTheKeyExit) {
  // A null key stands for the long key built below.
  struct Case {
    const char* key;
    std::string data;
    const char* mac;
  } cases[] = {
      {"0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"4a656665", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", std::string(50, '\xdd'),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {"0102030405060708090a0b0c0d0e0f10111213141516171819", std::string(50, '\xcd'),
       "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {nullptr, "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {nullptr,
       "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be "
       "hashed before being used by the HMAC algorithm.",
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
  };
  // The exit-keyed cases need a module copy with the fake exit "key" beside it, since the linked
  // module's directory has no exit.
  ModuleCopy copy("key");
  ASSERT_TRUE(copy.Loaded());
  for (const Case& c : cases) {
    // Keys are handed to the fake exit as hex text, two characters per byte.
    std::string key = c.key != nullptr ? c.key : std::string(262, 'a');  // 131 bytes of 0xaa
    SCOPED_TRACE(key.substr(0, 16));
    // Every vector runs under both mask settings of the fake exit, and the digest must come out
    // the same either way.
    for (const char* mask : {"0", "0x5A5A17"}) {
      ScopedEnv k("KVZP_TEST_HASHEXIT_KEY", key);
      ScopedEnv m("KVZP_TEST_HASHEXIT_MASK", mask);
      // The HMAC text with its 8-byte length makes init ask the exit for a key.
      KeyOption hmac = KeyOption::Text(u"HMAC", 8);
      int32_t h = 0, source = 0;
      ASSERT_EQ(0, copy.m.init(&h, hmac.Get(), &source));
      EXPECT_EQ(KVZP_HASH_KEY_FROM_EXIT, source);
      EXPECT_EQ(c.mac, DigestHex(copy.m, h, c.data));
      EXPECT_EQ(c.mac, DigestHex(copy.m, h, c.data)) << "again on the same handle";
      EXPECT_EQ(0, copy.m.term(h));
    }
  }
}

// Compares the module with OpenSSL's HMAC across key lengths around the 64-byte SHA-256 block,
// where longer keys are hashed first. Data lengths sit at padding edges: 55 bytes fit one block
// with padding, while 56 need a second.
TEST(HashDigest, KeyedDigestsAgreeWithOpenSslHmacForManyLengths) {
  ModuleCopy copy("key");
  ASSERT_TRUE(copy.Loaded());
  uint32_t x = 12345;
  // A fixed linear congruential generator, so every run sees the same keys and data; next() >> 24
  // keeps its top byte.
  auto next = [&] { return x = x * 1103515245u + 12345u; };
  for (size_t keyBytes : {1u, 31u, 32u, 63u, 64u, 65u, 127u, 128u, 129u, 200u}) {
    std::string key;
    for (size_t i = 0; i < keyBytes; ++i) key += static_cast<char>(next() >> 24);
    ScopedEnv k("KVZP_TEST_HASHEXIT_KEY", Hex(reinterpret_cast<const uint8_t*>(key.data()), key.size()));
    // Lowercase "hmac" with 10 bytes (four characters plus the terminator) still counts as a
    // request for HMAC, as HmacTextMatching also expects.
    KeyOption hmac = KeyOption::Text(u"hmac", 10);
    int32_t h = 0, source = 0;
    ASSERT_EQ(0, copy.m.init(&h, hmac.Get(), &source));
    // One handle serves every data length for a key, so nothing from one digest may carry into the
    // next.
    for (size_t dataBytes : {0u, 1u, 55u, 56u, 64u, 119u, 300u}) {
      std::string data;
      for (size_t i = 0; i < dataBytes; ++i) data += static_cast<char>(next() >> 24);
      EXPECT_EQ(HmacHex(key, data), DigestHex(copy.m, h, data)) << keyBytes << "/" << dataBytes;
    }
    EXPECT_EQ(0, copy.m.term(h));
  }
}

// The seed's four bytes, in memory order, are the HMAC key.
TEST(HashDigest, ASeedKeysTheDigestWithItsFourLittleEndianBytes) {
  Module m = Linked();
  for (int32_t seed : {0, 1, -2, 0x01020304}) {
    KeyOption option = KeyOption::Seed(seed);
    int32_t h = 0, source = 0;
    ASSERT_EQ(0, m.init(&h, option.Get(), &source));
    EXPECT_EQ(KVZP_HASH_KEY_FROM_SEED, source) << "a seed of 0 is a seed too";
    // Seed 0x01020304 gives the key bytes 04 03 02 01, and -2 gives fe ff ff ff.
    std::string key(reinterpret_cast<const char*>(&seed), 4);  // x86-64 is little-endian
    EXPECT_EQ(HmacHex(key, kAbc), DigestHex(m, h, kAbc));
    EXPECT_EQ(0, m.term(h));
  }
}

// Which key a handle gets: exit variants against the options.
TEST(HashKeys, KeySourceTable) {
  // Each case gives the exit variant copied beside the module and the failure the fake exit is
  // told to simulate. It also gives the option passed to init and the expected return code and key
  // source.
  enum Opt { kNone, kSeed, kHmac };
  struct Case {
    const char* exit;  // "" none
    const char* fail;  // KVZP_TEST_HASHEXIT_FAIL
    Opt option;
    int rc;
    int32_t source;
  } cases[] = {
      {"", nullptr, kNone, 0, KVZP_HASH_KEY_NONE},
      {"", nullptr, kSeed, 0, KVZP_HASH_KEY_FROM_SEED},
      {"", nullptr, kHmac, KVZP_HASH_RC_HMAC_NO_EXIT, 0},
      // The exit's key serves only a request for HMAC.
      {"key", nullptr, kNone, 0, KVZP_HASH_KEY_NONE},
      {"key", nullptr, kSeed, 0, KVZP_HASH_KEY_FROM_SEED},
      {"key", nullptr, kHmac, 0, KVZP_HASH_KEY_FROM_EXIT},
      {"nokey", nullptr, kNone, 0, KVZP_HASH_KEY_NONE},
      {"nokey", nullptr, kSeed, 0, KVZP_HASH_KEY_FROM_SEED},
      {"nokey", nullptr, kHmac, KVZP_HASH_RC_HMAC_NO_KEY, 0},
      {"fail", nullptr, kNone, 0, KVZP_HASH_KEY_NONE},
      {"fail", nullptr, kSeed, 0, KVZP_HASH_KEY_FROM_SEED},
      {"fail", nullptr, kHmac, KVZP_HASH_RC_GET_KEY, 0},
      {"fail", "init", kHmac, KVZP_HASH_RC_EXIT_INIT, 0},
      {"fail", "empty", kHmac, KVZP_HASH_RC_EMPTY_KEY, 0},
      {"noentry", nullptr, kNone, 0, KVZP_HASH_KEY_NONE},
      {"noentry", nullptr, kSeed, 0, KVZP_HASH_KEY_FROM_SEED},
      {"noentry", nullptr, kHmac, KVZP_HASH_RC_NO_GET_KEY, 0},
  };
  // Each case gets a fresh module copy, so no handle or loaded exit carries over between cases.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.exit) + "/" + (c.fail ? c.fail : "") + "/" + std::to_string(c.option));
    ModuleCopy copy(c.exit);
    ASSERT_TRUE(copy.Loaded());
    ScopedEnv fail("KVZP_TEST_HASHEXIT_FAIL", c.fail);
    // Seed 77 is 0x4d, which gives the key "\x4d\0\0\0" expected below.
    KeyOption seed = KeyOption::Seed(77), hmac = KeyOption::Text(u"HMAC", 8);
    DP_INIT_OP_DEF* option = c.option == kSeed ? seed.Get() : c.option == kHmac ? hmac.Get() : nullptr;
    // Starting both outputs at -1 shows that init writes them on failure too: handle 0 and source
    // 0.
    int32_t h = -1, source = -1;
    EXPECT_EQ(c.rc, copy.m.init(&h, option, &source));
    EXPECT_EQ(c.source, source);
    if (c.rc != 0) {
      EXPECT_EQ(0, h);
      // The empty-list code, not KVZP_HASH_RC_BAD_HANDLE, is the answer that shows the handle list
      // is empty after the failed init.
      EXPECT_EQ(KVZP_HASH_RC_NO_HANDLES, copy.m.term(1)) << "no node was added";
      continue;
    }
    // With the "key" variant and no KVZP_TEST_HASHEXIT_KEY set, the test expects the exit to
    // supply the bytes of "key".
    std::string expected = c.source == KVZP_HASH_KEY_NONE ? Sha256Hex(kAbc)
                           : c.source == KVZP_HASH_KEY_FROM_SEED ? HmacHex(std::string("\x4d\0\0\0", 4), kAbc)
                                                                 : HmacHex("key", kAbc);
    EXPECT_EQ(expected, DigestHex(copy.m, h, kAbc));
    EXPECT_EQ(0, copy.m.term(h));
  }
}

TEST(HashKeys, TheExitIsUsedOnceAndItsKeyBufferWiped) {
  ModuleCopy copy("key");
  ASSERT_TRUE(copy.Loaded());
  // The fake exit appends the name of each entry point it runs to this log.
  TempDir logDir;
  ScopedEnv log("KVZP_TEST_HASHEXIT_LOG", logDir.File("exit.log"));
  // Hold the exit so that its buffer can be read after the module unloads it.
  void* exit = dlopen(copy.ExitPath().c_str(), RTLD_NOW | RTLD_LOCAL);
  // This dlopen holds the test's own reference, so the exit stays mapped after the module lets go
  // of it.
  ASSERT_NE(nullptr, exit);
  auto wiped = reinterpret_cast<int (*)()>(dlsym(exit, "fake_exit_key_wiped"));
  ASSERT_NE(nullptr, wiped);
  KeyOption hmac = KeyOption::Text(u"HMAC", 8);
  int32_t h = 0, source = 0;
  ASSERT_EQ(0, copy.m.init(&h, hmac.Get(), &source));
  EXPECT_EQ(1, wiped()) << "the exit's key bytes are zeroed once masked";
  // Init, get_key and term each ran once, in that order, during one mod_hash_init.
  EXPECT_EQ("init\nget_key\nterm\n", ReadFile(logDir.File("exit.log")));
  dlclose(exit);
  // RTLD_NOLOAD returns null only when nothing still holds the library. After the test drops its
  // reference, this shows that the module had released its own.
  EXPECT_EQ(nullptr, dlopen(copy.ExitPath().c_str(), RTLD_NOW | RTLD_NOLOAD)) << "unloaded before init returns";
  EXPECT_EQ(0, copy.m.term(h));

  // Without a request for HMAC the exit is not even loaded.
  ASSERT_EQ(0, copy.m.init(&h, nullptr, &source));
  // The log is unchanged: an init without an option never touched the exit.
  EXPECT_EQ("init\nget_key\nterm\n", ReadFile(logDir.File("exit.log")));
  EXPECT_EQ(0, copy.m.term(h));
}

TEST(HashKeys, TheExitIsNotLookedForOnTheSearchPath) {
  // An exit reachable through LD_LIBRARY_PATH but not beside the module is absent.
  ModuleCopy copy("");
  ASSERT_TRUE(copy.Loaded());
  // Loaded with RTLD_GLOBAL from the exit's build directory, so its symbols are already in the
  // process; init must still report no exit.
  void* elsewhere = dlopen((HashExitDir("key") + "/ujxhashexit.so").c_str(), RTLD_NOW | RTLD_GLOBAL);
  ASSERT_NE(nullptr, elsewhere);
  KeyOption hmac = KeyOption::Text(u"HMAC", 8);
  int32_t h = 0, source = 0;
  EXPECT_EQ(KVZP_HASH_RC_HMAC_NO_EXIT, copy.m.init(&h, hmac.Get(), &source));
  dlclose(elsewhere);
}

// Which text options count as HMAC. Case is ignored and the byte length bounds the text that is
// compared: "HMAC" with 6 bytes reads as "HMA" and does not match, and with 0 bytes nothing
// matches.
TEST(HashKeys, HmacTextMatching) {
  struct Case {
    std::u16string text;
    int32_t bytes;
    bool hmac;
  } cases[] = {{u"HMAC", 8, true},    {u"hmac", 10, true},  {u"HmAc", 8, true},   {u"HMACX", 10, false},
               {u"HMA", 6, false},    {u"HMAC", 6, false},  {u"HMAC", 0, false},  {u"SEED", 8, false}};
  Module m = Linked();
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.text) + "/" + std::to_string(c.bytes));
    KeyOption option = KeyOption::Text(c.text, c.bytes);
    int32_t h = 0, source = 0;
    // No exit beside the linked module: a request for HMAC fails.
    int rc = m.init(&h, option.Get(), &source);
    EXPECT_EQ(c.hmac ? KVZP_HASH_RC_HMAC_NO_EXIT : 0, rc);
    // A text that is not HMAC is no key source at all: init succeeds with an unkeyed handle.
    if (rc == 0) {
      EXPECT_EQ(KVZP_HASH_KEY_NONE, source);
      EXPECT_EQ(0, m.term(h));
    }
  }
  // A negative byte count is refused outright, and both outputs drop from their sentinel 9 to 0.
  KeyOption negative = KeyOption::Text(u"HMAC", -2);
  int32_t h = 9, source = 9;
  EXPECT_EQ(KVZP_HASH_RC_BAD_LENGTH, m.init(&h, negative.Get(), &source));
  EXPECT_EQ(0, h);
  EXPECT_EQ(0, source);
}

// Checks the fold of a digest into 1..range against the same fold computed here.
TEST(HashFold, IntoTheRange) {
  Module m = Linked();
  int32_t h = 0, source = 0;
  ASSERT_EQ(0, m.init(&h, nullptr, &source));
  const std::string value = "4111111111111111";
  // The fold computed apart: h = seed, h = h * 5 + byte, result h % range + 1.
  std::string digest = Unhex(Sha256Hex(value));
  // Range 1 always folds to 1. 0xFFFFFFFF is the largest unsigned range, where f % range + 1 can
  // pass INT32_MAX and is compared after the same cast to int32_t.
  for (uint32_t range : {1u, 10u, 1000003u, 0xFFFFFFFFu}) {
    for (int32_t seed : {0, 7, -1}) {
      // The arithmetic is in uint32_t and wraps; seed -1 starts the fold at 0xFFFFFFFF.
      uint32_t f = static_cast<uint32_t>(seed);
      for (char b : digest) f = f * 5u + static_cast<uint8_t>(b);
      int32_t result = 0;
      ASSERT_EQ(0, m.algorithm(h, value.data(), value.size(), seed, range, &result));
      EXPECT_EQ(static_cast<int32_t>(f % range + 1u), result) << range << "/" << seed;
      if (range == 1) {
        EXPECT_EQ(1, result);
      }
    }
  }
  int32_t result = 55;
  // Range 0 leaves no value in 1..0 to fold into and is refused, and so is an unknown handle.
  // Neither call writes result, which stays 55.
  EXPECT_EQ(KVZP_HASH_RC_BAD_LENGTH, m.algorithm(h, value.data(), value.size(), 0, 0, &result)) << "range 0";
  EXPECT_EQ(KVZP_HASH_RC_BAD_HANDLE, m.algorithm(h + 1000, value.data(), value.size(), 0, 5, &result));
  EXPECT_EQ(55, result);
  EXPECT_EQ(0, m.term(h));
}

TEST(HashHandles, IdsCountOnAndAreDrawnAgainWhenTheListEmpties) {
  ModuleCopy copy("");
  ASSERT_TRUE(copy.Loaded());
  const Module& m = copy.m;
  int32_t source = 0, a = 0, b = 0, c = 0;
  // Ids start from the current time plus a draw, so the check brackets the id between the time
  // before init and the time after plus 5,000,000, compared as unsigned.
  uint32_t before = static_cast<uint32_t>(time(nullptr));
  ASSERT_EQ(0, m.init(&a, nullptr, &source));
  uint32_t after = static_cast<uint32_t>(time(nullptr));
  EXPECT_LE(before, static_cast<uint32_t>(a));
  EXPECT_LT(static_cast<uint32_t>(a), after + 5000000u) << "the time plus a draw below 5,000,000";
  ASSERT_EQ(0, m.init(&b, nullptr, &source));
  // The next handle takes the next id.
  EXPECT_EQ(a + 1, b);
  ASSERT_EQ(0, m.term(b));
  ASSERT_EQ(0, m.init(&c, nullptr, &source));
  EXPECT_EQ(b, c) << "the id of a terminated last handle is given out again";
  // An id missing from a nonempty list gives KVZP_HASH_RC_BAD_HANDLE. Once the list is empty, term
  // and digest both give KVZP_HASH_RC_NO_HANDLES.
  EXPECT_EQ(KVZP_HASH_RC_BAD_HANDLE, m.term(a + 100));
  EXPECT_EQ(0, m.term(a));
  EXPECT_EQ(0, m.term(c));
  EXPECT_EQ(KVZP_HASH_RC_NO_HANDLES, m.term(c)) << "twice: the list is empty";
  uint8_t out[32];
  // Length starts at 7 so that any write by the failing digest would show.
  uint64_t length = 7;
  EXPECT_EQ(KVZP_HASH_RC_NO_HANDLES, m.digest(c, "a", 1, out, &length));
  EXPECT_EQ(7u, length) << "a failed digest leaves the length alone";
}

TEST(HashHandles, BadArgumentsAreRefused) {
  Module m = Linked();
  int32_t h = 0, source = 0;
  ASSERT_EQ(0, m.init(&h, nullptr, &source));
  uint8_t out[32];
  uint64_t length = 0;
  // Null data with a nonzero size is refused, as are a null output and a null length pointer. Null
  // data with size 0 is hashed as the empty value.
  EXPECT_EQ(KVZP_HASH_RC_BAD_LENGTH, m.digest(h, nullptr, 5, out, &length));
  EXPECT_EQ(KVZP_HASH_RC_BAD_LENGTH, m.digest(h, "a", 1, nullptr, &length));
  EXPECT_EQ(KVZP_HASH_RC_BAD_LENGTH, m.digest(h, "a", 1, out, nullptr));
  EXPECT_EQ(0, m.digest(h, nullptr, 0, out, &length)) << "no data at all is the empty value";
  EXPECT_EQ(KVZP_HASH_RC_BAD_LENGTH, m.algorithm(h, "a", 1, 0, 5, nullptr));
  EXPECT_EQ(KVZP_HASH_RC_BAD_LENGTH, m.init(nullptr, nullptr, &source));
  EXPECT_EQ(0, m.term(h));
}

// Message texts: the parts and their cuts.
struct Parts {
  // The three UTF-16 parts read back from one mod_get_message call.
  std::u16string source, text, body;
};

// Calls mod_get_message with buffers of the given byte sizes and output form, then reads each part
// back up to its terminator. The defaults of 1046, 2150 and 3174 bytes fit the 1600-character
// vectors (3200 bytes), so every write stays inside them.
int Message(const Module& m, int32_t id, Parts* parts, int32_t s = 1046, int32_t t = 2150, int32_t b = 3174,
            char form = 'W', bool viaEntry = false) {
  // Pre-filled with 0x2A so that a buffer the module never wrote can be told apart below.
  std::vector<KVZP_WCHAR> src(1600, 0x2A), text(1600, 0x2A), body(1600, 0x2A);
  KVZP_MSG_BUFFERS_W buffers{s, t, b, src.data(), text.data(), body.data()};
  ECBD entry{};
  entry.returnCode = id;
  EMSG request{};
  KvzpSetHeader(&request.hdr, KVZP_EYE_EMSG);
  // With viaEntry the request carries returnCode 1, which is not in the table, so only the entry's
  // id can find the record.
  request.returnCode = viaEntry ? 1 : static_cast<uint32_t>(id);
  request.pEntry = viaEntry ? &entry : nullptr;
  request.outputForm = static_cast<uint8_t>(form);
  request.pBuffers = &buffers;
  int rc = m.message(&request);
  auto part = [](const std::vector<KVZP_WCHAR>& v) {
    std::u16string out;
    for (KVZP_WCHAR c : v) {
      if (c == 0) return out;
      out += c;
    }
    return std::u16string(u"<unterminated>");
  };
  // A part that still starts with 0x2A reads as "<untouched>"; one with no terminator within 1600
  // characters reads as "<unterminated>".
  parts->source = src[0] == 0x2A ? u"<untouched>" : part(src);
  parts->text = text[0] == 0x2A ? u"<untouched>" : part(text);
  parts->body = body[0] == 0x2A ? u"<untouched>" : part(body);
  return rc;
}

TEST(HashMessages, PartsOfARecord) {
  Module m = Linked();
  Parts p;
  ASSERT_EQ(0, Message(m, 8142, &p));
  EXPECT_EQ(u"KVZP Hash Library", p.source);
  EXPECT_EQ(u"UJX4261E: Failed to lock the hash mutex.", p.text);
  EXPECT_EQ(u"Failed to lock the hash mutex due to an internal error.\nHash library will exit with an error.\n", p.body);
  ASSERT_EQ(0, Message(m, 8134, &p, 1046, 2150, 3174, 'W', true)) << "the id of a named entry";
  EXPECT_EQ(u"UJX4253E: The hash exit was not found.", p.text);
  EXPECT_EQ(u"The hash exit could not be loaded.\nHash library will exit with an error.\n"
            u"Check whether the hash exit is present in the installation directory.",
            p.body);
  ASSERT_EQ(0, Message(m, 8150, &p));
  EXPECT_EQ(u"UJX4269I: The hash algorithm will be invoked with the key supplied by the hash exit.", p.text);
  // 8150 is an 'I' record with no explanation or response, so its body is empty and has no
  // error-action line.
  EXPECT_EQ(u"", p.body);
  ASSERT_EQ(0, Message(m, 8131, &p));
  EXPECT_EQ(u"UJX4250E: Failed to get the function pointer for exit method init.", p.text);
  // 8130 and 8153 lie just outside the table's ids. None of these calls writes a buffer, as the
  // untouched text shows.
  for (int32_t id : {8130, 8153, 0, -1}) EXPECT_EQ(KVZP_HASH_RC_NO_MESSAGE, Message(m, id, &p)) << id;
  EXPECT_EQ(u"<untouched>", p.text);
  // Form 'M' returns 0 yet writes nothing.
  EXPECT_EQ(0, Message(m, 8142, &p, 1046, 2150, 3174, 'M'));
  EXPECT_EQ(u"<untouched>", p.source);
  EXPECT_EQ(u"<untouched>", p.body);
}

TEST(HashMessages, SmallBuffersCutAndTerminate) {
  Module m = Linked();
  Parts p;
  // Byte sizes 2, 10 and 12 leave room for 0, 4 and 5 characters before the terminator.
  ASSERT_EQ(0, Message(m, 8142, &p, 2, 10, 12));
  EXPECT_EQ(u"", p.source);
  EXPECT_EQ(u"UJX4", p.text);
  EXPECT_EQ(u"Faile", p.body);
  // 1 and 0 bytes are too small even for the terminator, while 3 bytes round down to room for the
  // terminator alone.
  ASSERT_EQ(0, Message(m, 8142, &p, 1, 0, 3));
  EXPECT_EQ(u"<untouched>", p.source) << "no room for a terminator";
  EXPECT_EQ(u"<untouched>", p.text);
  EXPECT_EQ(u"", p.body);
}

// Three hashers run while a churner keeps creating and ending other handles: two of them share one
// unkeyed handle and the third uses a seeded handle.
TEST(HashThreads, TwoThreadsHashWhileAThirdTerminatesOthers) {
  Module m = Linked();
  int32_t source = 0, keyed = 0, plain = 0;
  KeyOption seed = KeyOption::Seed(99);
  ASSERT_EQ(0, m.init(&keyed, seed.Get(), &source));
  ASSERT_EQ(0, m.init(&plain, nullptr, &source));
  const std::string keyedWant = DigestHex(m, keyed, kAbc);
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0}, churn{0};
  // Each hasher keeps going until the churner has really run beside it.
  auto hasher = [&](int32_t h, const std::string& want) {
    // Each hasher runs at least 3000 rounds, and longer until the churner has finished 10
    // init/term cycles, so the hashing overlaps the churn.
    for (int i = 0; i < 3000 || churn.load() < 10; ++i)
      if (DigestHex(m, h, kAbc) != want) ++wrong;
  };
  std::thread churner([&] {
    while (!stop) {
      int32_t h = 0, s = 0;
      // A different seed each round, so the new handles carry varying keys.
      KeyOption o = KeyOption::Seed(churn);
      if (m.init(&h, o.Get(), &s) != 0 || m.term(h) != 0) ++wrong;
      ++churn;
    }
  });
  std::thread a(hasher, keyed, keyedWant), b(hasher, plain, kAbcDigest);
  // Two threads on one handle: each gets the right digest.
  std::thread c(hasher, plain, kAbcDigest);
  a.join();
  b.join();
  c.join();
  // The churner stops only after all the hashers are done, so it runs for their whole span.
  stop = true;
  churner.join();
  EXPECT_EQ(0, wrong.load());
  EXPECT_GT(churn.load(), 0);
  EXPECT_EQ(0, m.term(keyed));
  EXPECT_EQ(0, m.term(plain));
}

// Handles come and go on several threads (their nodes serve again) while
// digests run on them and on a handle that stays; a digest on an ended
// handle is refused, never answered from another handle's key.
TEST(HashThreads, HandlesEndAndReturnWhileDigestsRun) {
  // Two threads create and end handles while two probers digest on a handle that stays and on the
  // most recently ended one.
  Module m = Linked();
  int32_t stay = 0, source = 0;
  ASSERT_EQ(0, m.init(&stay, nullptr, &source));
  std::atomic<int> wrong{0};
  std::atomic<int32_t> lastEnded{0};
  // Filled before any thread starts and only read afterwards, so the threads share it without a
  // lock.
  std::map<int32_t, std::string> bySeed;  // the digest each seed gives
  for (int32_t seed : {10, 11, 12, 20, 21, 22}) {
    int32_t h = 0;
    KeyOption o = KeyOption::Seed(seed);
    ASSERT_EQ(0, m.init(&h, o.Get(), &source));
    bySeed[seed] = DigestHex(m, h, kAbc);
    ASSERT_EQ(0, m.term(h));
  }
  auto cycler = [&](int32_t seedBase) {
    for (int i = 0; i < 2000; ++i) {
      int32_t h = 0, s = 0;
      KeyOption o = KeyOption::Seed(seedBase + i % 3);
      if (m.init(&h, o.Get(), &s) != 0) {
        ++wrong;
        continue;
      }
      if (DigestHex(m, h, kAbc) != bySeed.at(seedBase + i % 3)) ++wrong;
      if (m.term(h) != 0) ++wrong;
      // Stored only after term, so the prober's id has ended, though it may already be in use
      // again.
      lastEnded = h;
    }
  };
  auto prober = [&] {
    for (int i = 0; i < 4000; ++i) {
      if (DigestHex(m, stay, kAbc) != kAbcDigest) ++wrong;
      int rc = 0;
      // An ended handle (its id may have been given out again: then any
      // answer is that handle's).
      DigestHex(m, lastEnded.load(), kAbc, &rc);
      // A result of 0 is accepted because a reused id answers for its new handle; any other code
      // counts as wrong.
      if (rc != 0 && rc != KVZP_HASH_RC_BAD_HANDLE && rc != KVZP_HASH_RC_NO_HANDLES) ++wrong;
    }
  };
  std::thread a(cycler, 10), b(cycler, 20), c(prober), d(prober);
  a.join();
  b.join();
  c.join();
  d.join();
  EXPECT_EQ(0, wrong.load());
  EXPECT_EQ(0, m.term(stay));
}

// A digest finds its handle without the module lock: it runs while another
// thread holds the lock in mod_hash_init (waiting in the key exit).
TEST(HashThreads, DigestsDoNotWaitForTheModuleLock) {
  // The exit copy is needed because the HMAC init blocks inside the exit's get_key.
  ModuleCopy copy("key");
  ASSERT_TRUE(copy.Loaded());
  int32_t plain = 0, keyed = 0, source = 0;
  ASSERT_EQ(0, copy.m.init(&plain, nullptr, &source));
  KeyOption seed = KeyOption::Seed(7);
  ASSERT_EQ(0, copy.m.init(&keyed, seed.Get(), &source));
  const std::string keyedWant = DigestHex(copy.m, keyed, kAbc);

  TempDir dir("kvzphashwait");
  const std::string release = dir.File("release"), log = dir.File("exit.log");
  // The fake exit waits in get_key until the file named here exists.
  ScopedEnv wait("KVZP_TEST_HASHEXIT_WAIT", release);
  ScopedEnv logEnv("KVZP_TEST_HASHEXIT_LOG", log);
  int32_t held = 0;
  int heldRc = -1;
  std::thread initer([&] {
    KeyOption hmac = KeyOption::Text(u"HMAC", 8);
    heldRc = copy.m.init(&held, hmac.Get(), &source);
  });
  // The exit has been asked for its key: mod_hash_init holds the lock.
  auto inExit = [&] {
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line))
      if (line == "get_key") return true;
    return false;
  };
  // Polls the exit's log for up to about 60 seconds until get_key has been entered.
  for (int i = 0; i < 60000 && !inExit(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(inExit());  // and on: the release below ends the thread

  std::atomic<bool> done{false};
  std::string plainGot, keyedGot;
  std::thread digester([&] {
    plainGot = DigestHex(copy.m, plain, kAbc);
    keyedGot = DigestHex(copy.m, keyed, kAbc);
    done = true;
  });
  // The digests get up to about 20 seconds while the init is still blocked.
  for (int i = 0; i < 20000 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Taken before the release, so it records only whether the digests finished while init was still
  // blocked in the exit.
  const bool ranBeside = done;
  // Creating the release file lets get_key return so the blocked init can finish; both threads
  // then end.
  std::ofstream(release).put('x');
  digester.join();
  initer.join();
  EXPECT_TRUE(ranBeside) << "the digests waited for mod_hash_init";
  EXPECT_EQ(kAbcDigest, plainGot);
  EXPECT_EQ(keyedWant, keyedGot);
  EXPECT_EQ(0, heldRc);
  EXPECT_EQ(0, copy.m.term(held));
  EXPECT_EQ(0, copy.m.term(plain));
  EXPECT_EQ(0, copy.m.term(keyed));
}

}  // namespace
