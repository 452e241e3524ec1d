// The credit-card provider's own steps: issuer tables, Luhn, MaskCCN in its
// three modes, RandomCCN, Init's options and Terminate.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ccn_internal.h"
#include "kvzp_errentry.h"
#include "kvzp_test_support.h"

namespace {

// Appends the Luhn check digit computed over the whole body, so the result passes LuhnValid; for
// example, "7992739871" gets 3 (see KnownCheckDigits) and becomes "79927398713".
std::string WithCheckDigit(std::string body) {
  body.push_back(static_cast<char>('0' + LuhnCheckDigit(body.data(), static_cast<int32_t>(body.size()))));
  return body;
}

// Recomputes the check digit over all digits but the last and compares it with the last one;
// callers pass a non-empty string of digits.
bool LuhnValid(const std::string& n) {
  return n.back() - '0' == LuhnCheckDigit(n.data(), static_cast<int32_t>(n.size()) - 1);
}

// Narrows each code unit to one char, so only ASCII text comes through unchanged; a null pointer
// or an empty string gives "".
std::string Utf8(const KVZP_WCHAR* w) {
  std::string s;
  for (; w != nullptr && *w != 0; ++w) s.push_back(static_cast<char>(*w));
  return s;
}

// One provider instance over a VARCHAR_SZ column, started through Init.
class Instance {
 public:
  // The flags operand is passed only when flagsOperand is 0 or more; with -1, operandCount is 0,
  // so Init sees no CCN flags at all. Init's return code is stored rather than asserted, so tests
  // can build instances that Init refuses.
  explicit Instance(int flagsOperand = -1, int16_t dataType = KVZP_DT_VARCHAR_SZ, int32_t precision = 0) {
    field_.dataType = dataType;
    field_.length = 32;
    field_.precision = precision;
    field_.pConvertBlock = &convert_;
    field_.pWCName = name_;
    block_.source.pField = &field_;
    block_.source.columnIndex = 0;
    block_.pFields = &field_;
    block_.method = KVZP_METHOD_MASK;
    block_.pErrors = static_cast<ErrorMessageBlock*>(calloc(1, sizeof(ErrorMessageBlock)));
    op_.operandId = KVZP_OPR_CCN_FLAGS;
    op_.valueKind = KVZP_OPVAL_INT;
    op_.iValue = flagsOperand;
    def_.operandCount = flagsOperand >= 0 ? 1 : 0;
    def_.fieldCount = 1;
    def_.pOperands = &op_;
    def_.pFields = &field_;
    // Init runs last because it reads the field, operand and block wired up above; they are
    // members, so their addresses stay valid for the instance's lifetime.
    rc_ = ::Init(&block_, &def_);
  }
  // Terminate runs while the calloc'd error block still exists; the block is freed only
  // afterwards.
  ~Instance() {
    ::Terminate(&block_);
    FreeErrorMessageBlock(block_.pErrors);
  }
  int initRc() const { return rc_; }
  BLKI* block() { return &block_; }
  // Returns null when Init failed (FlagsOperand expects this), so callers must check initRc first.
  CcnControlBlock* ccn() { return static_cast<CcnControlBlock*>(block_.pProviderBlock); }
  const ConvertBlock& convert() const { return convert_; }

  // MaskCCN over a number; the masked number, or "rc=N".
  std::string Mask(const std::string& n) {
    char out[CCN_MAX_DIGITS + 1] = {};
    int32_t length = 0;
    // A refusal comes back as "rc=N", so one EXPECT_EQ can compare both masked numbers and refusal
    // codes.
    int rc = MaskCCN(n.data(), static_cast<int32_t>(n.size()), out, &length, &block_, 0);
    if (rc != 0) return "rc=" + std::to_string(rc);
    EXPECT_EQ(static_cast<int32_t>(n.size()), length);
    EXPECT_EQ(0, out[length]);
    return std::string(out, static_cast<size_t>(length));
  }

  std::string Random() {
    char out[CCN_MAX_DIGITS + 1] = {};
    int32_t length = 0;
    // RandomCCN reads no source (null, length 0); its output must be NUL-terminated at the
    // reported length.
    int rc = RandomCCN(nullptr, 0, out, &length, &block_);
    if (rc != 0) return "rc=" + std::to_string(rc);
    EXPECT_EQ(strlen(out), static_cast<size_t>(length));
    return std::string(out, static_cast<size_t>(length));
  }

  // The error entries as "code:row:token|token..." lines.
  std::vector<std::string> Errors() const {
    std::vector<std::string> out;
    // Walks the linked entry list from pFirst. The first token follows a ':' and later tokens
    // follow '|'; for example, a 4139 entry on row 1 with tokens hidden-number, 15 and 16 becomes
    // "4139:1:***...|15|16".
    for (const ECBD* e = block_.pErrors->pFirst; e != nullptr; e = e->pNext) {
      std::string s = std::to_string(e->returnCode) + ":" + std::to_string(e->rowNumber);
      for (int i = 0; i < e->tokenCount; ++i) s += (i == 0 ? ":" : "|") + Utf8(e->tokens[i].pText);
      out.push_back(s);
    }
    return out;
  }

 private:
  // Five units hold "CARD" and its terminator; the name comes back as the last token of a 4096
  // entry (see ColumnTypes).
  KVZP_WCHAR name_[5] = u"CARD";
  ConvertBlock convert_{};
  FLDI field_{};
  OPRI op_{};
  SVCI def_{};
  BLKI block_{};
  int rc_ = 0;
};

// A valid number of the given length that starts with the prefix, the
// other digits from the generator.
std::string MakeNumber(const std::string& prefix, size_t length, std::mt19937& gen) {
  // Pads the prefix with random digits to length - 1, then appends the check digit; for example,
  // prefix "4" with length 13 gives 12 digits plus 1.
  std::string body = prefix;
  std::uniform_int_distribution<int> digit(0, 9);
  while (body.size() < length - 1) body.push_back(static_cast<char>('0' + digit(gen)));
  return WithCheckDigit(body);
}

// Covers all-zero bodies too: both "0" and fifteen zeros give check digit 0.
TEST(CcnLuhn, KnownCheckDigits) {
  struct Case {
    const char* body;
    int check;
  } cases[] = {{"7992739871", 3}, {"411111111111111", 1}, {"37828224631000", 5},
               {"601111111111111", 7}, {"0", 0}, {"000000000000000", 0}};
  for (const Case& c : cases) EXPECT_EQ(c.check, LuhnCheckDigit(c.body, static_cast<int32_t>(strlen(c.body)))) << c.body;
}

// The expected row depends on the prefix and, for prefix 4, on the length: 13 digits give row 15,
// while 15 and 16 digits both give row 16. -1 means no row matches, as for "9..." and "56...".
TEST(CcnIssuers, RowOfANumber) {
  struct Case {
    const char* number;
    int row;
  } cases[] = {
      {"4000000000006", 15},     {"4000000000000002", 16}, {"400000000000004", 16}, {"37000000000002", 12},
      {"3000000000004", 4},      {"3090000000000000", 14}, {"6011000000000004", 22}, {"9000000000000008", -1},
      {"1800000000000002", 0},   {"5500000000000004", 21}, {"560000000000000", -1},  {"34343434343434", 10},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.row, FindIssuerRow(kIssuerPrefixTable, c.number, static_cast<int32_t>(strlen(c.number)))) << c.number;
}

// Every issuer row and every length it accepts, in the three modes: the
// result passes Luhn, keeps its length and the digits the mode keeps.
TEST(CcnMask, KeepsLengthPrefixAndLuhnForEveryIssuer) {
  // A fixed seed keeps the generated numbers, and so any failure, reproducible.
  std::mt19937 gen(7);
  struct Shape {
    std::string prefix;
    size_t length;
  };
  std::vector<Shape> shapes;
  for (const IssuerPrefixRow& row : kIssuerPrefixTable) {
    std::string prefix(row.prefix, static_cast<size_t>(row.prefixLength));
    // Row 14 ("3") takes only what the rows before it leave: 31, 32, 33, 35, 39.
    if (prefix == "3") prefix = "39";
    shapes.push_back({prefix, static_cast<size_t>(row.cardLength)});
  }
  // Prefix "9" matches no row, so these shapes check that lengths 13 to 16 pass without an issuer
  // length check.
  for (size_t len = 13; len <= 16; ++len) shapes.push_back({"9", len});  // no issuer: any length

  // -1 means no flags operand, which is the default mode.
  for (int flags : {-1, KVZP_FLAG_CCN_ISSUER6, KVZP_FLAG_CCN_RANDOM}) {
    Instance inst(flags);
    ASSERT_EQ(0, inst.initRc());
    // ISSUER6 keeps the first six digits; the other two modes keep four.
    const size_t kept = flags == KVZP_FLAG_CCN_ISSUER6 ? 6 : 4;
    for (const Shape& s : shapes) {
      for (int i = 0; i < 200; ++i) {
        std::string n = MakeNumber(s.prefix, s.length, gen);
        if (n.find_first_not_of('0') == std::string::npos) continue;
        std::string m = inst.Mask(n);
        ASSERT_EQ(n.size(), m.size()) << n << " -> " << m << " flags " << flags;
        EXPECT_TRUE(LuhnValid(m)) << n << " -> " << m;
        EXPECT_EQ(n.substr(0, kept), m.substr(0, kept)) << n << " -> " << m;
        // Masking must not move a number to another issuer row, so the masked number still fits
        // its row's length rule.
        EXPECT_EQ(FindIssuerRow(kIssuerPrefixTable, n.data(), static_cast<int32_t>(n.size())),
                  FindIssuerRow(kIssuerPrefixTable, m.data(), static_cast<int32_t>(m.size())))
            << n << " -> " << m;
        if (flags != KVZP_FLAG_CCN_RANDOM) {
          // Deterministic modes keep the digits between the block and the check digit.
          const size_t end = 6 + (s.length == 16 ? 8 : 4);
          EXPECT_EQ(n.substr(end, s.length - 1 - end), m.substr(end, s.length - 1 - end)) << n << " -> " << m;
        }
      }
    }
    // Valid inputs leave no error entries in any mode.
    EXPECT_TRUE(inst.Errors().empty());
  }
}

TEST(CcnMask, DeterministicAcrossInstances) {
  std::mt19937 gen(11);
  // Two separate instances must give equal results, so masking depends only on the number and the
  // mode, not on instance state.
  Instance a, b;
  Instance a6(KVZP_FLAG_CCN_ISSUER6), b6(KVZP_FLAG_CCN_ISSUER6);
  for (int i = 0; i < 500; ++i) {
    std::string n = MakeNumber(i % 2 ? "4" : "5", 16, gen);
    std::string m = a.Mask(n);
    EXPECT_EQ(m, a.Mask(n));
    EXPECT_EQ(m, b.Mask(n));
    EXPECT_NE(n, m);
    EXPECT_EQ(a6.Mask(n), b6.Mask(n));
  }
  // Pinned results: masked data must not change from release to release.
  const char* pinned[][3] = {{"4111111111111111", "4111128769021319", "4111118769021310"},
                             {"5500000000000004", "5500995634789007", "5500005634789005"},
                             {"378282246310005", "378281519810006", "378282519810004"},
                             {"4222222222222", "4222218567226", "4222228567224"},
                             {"30569309025904", "30569238535908", "30569338535907"},
                             {"6011000990139424", "6011016855360020", "6011006855360021"}};
  // Column 1 is the default mode and column 2 is ISSUER6. For example, 4111... becomes 411112...
  // by default: issuer 4111 is odd, so the pair at 4-5 goes from 11 to 12, while ISSUER6 keeps
  // 411111.
  for (const auto& p : pinned) {
    EXPECT_EQ(p[1], a.Mask(p[0])) << p[0];
    EXPECT_EQ(p[2], a6.Mask(p[0])) << p[0];
  }
}

// Positions 4-5 move by one: up for an odd issuer number (99 wraps to 00),
// down for an even one (00 wraps to 99).
TEST(CcnMask, ShiftedPairWraps) {
  Instance inst;
  struct Case {
    const char* body;
    const char* pair;
  } cases[] = {{"411199123456789", "00"}, {"411100123456789", "01"}, {"411299123456789", "98"},
               {"411200123456789", "99"}};
  // Issuer 4111 is odd: 99 becomes 00 and 00 becomes 01. Issuer 4112 is even: 99 becomes 98 and 00
  // becomes 99.
  for (const Case& c : cases) {
    std::string n = WithCheckDigit(c.body);
    std::string m = inst.Mask(n);
    EXPECT_EQ(c.pair, m.substr(4, 2)) << n << " -> " << m;
  }
  // With ISSUER6 the pair stays.
  Instance six(KVZP_FLAG_CCN_ISSUER6);
  std::string n = WithCheckDigit("411199123456789");
  // ISSUER6 keeps positions 0-5, so the pair at 4-5 does not move.
  EXPECT_EQ("99", six.Mask(n).substr(4, 2));
}

TEST(CcnMask, RefusesWrongIssuerLengthAndCheckDigit) {
  for (int flags : {-1, KVZP_FLAG_CCN_RANDOM}) {
    Instance inst(flags);
    std::string four15 = WithCheckDigit("41234567890123");  // 15 digits starting with 4
    std::string amex14 = WithCheckDigit("3712345678901");   // 14 digits starting with 37
    std::string bad = WithCheckDigit("411111111111111");
    // Raises the check digit by one modulo 10, so the number fails Luhn while its length and
    // issuer stay valid; a check digit of 1 becomes 2, for example.
    bad.back() = static_cast<char>('0' + (bad.back() - '0' + 1) % 10);
    EXPECT_EQ("rc=4139", inst.Mask(four15));
    EXPECT_EQ("rc=4139", inst.Mask(amex14));
    EXPECT_EQ("rc=4138", inst.Mask(bad));
    // The entries show the number but for its last four digits.
    EXPECT_EQ((std::vector<std::string>{"4139:1:***********" + four15.substr(11) + "|15|16",
                                        "4139:1:**********" + amex14.substr(10) + "|14|15",
                                        "4138:1:************" + bad.substr(12)}),
              inst.Errors());
    // No issuer row: no length check.
    EXPECT_EQ(16u, inst.Mask(WithCheckDigit("912345678901234")).size());
  }
}

// The scrambled block maps the 10,000 blocks of 13-digit numbers one to one,
// for both shifts (odd and even issuer numbers) and with ISSUER6.
TEST(CcnMask, ScrambledBlockIsInjectiveFor13Digits) {
  // Head 412345 has odd issuer 4123, 412245 has even issuer 4122, and 900017 has no issuer.
  // Positions 6-9 run through all 10,000 values with the tail "55" fixed, and 10,000 distinct
  // results show the mapping is one to one.
  for (int flags : {-1, KVZP_FLAG_CCN_ISSUER6}) {
    Instance inst(flags);
    for (const char* head : {"412345", "412245", "900017"}) {
      std::set<std::string> seen;
      for (int block = 0; block < 10000; ++block) {
        char digits[5];
        // %04d keeps leading zeros, so each block is always four digits.
        snprintf(digits, sizeof digits, "%04d", block);
        std::string m = inst.Mask(WithCheckDigit(std::string(head) + digits + "55"));
        ASSERT_EQ(13u, m.size()) << m;
        seen.insert(m.substr(6, 4));
      }
      EXPECT_EQ(10000u, seen.size()) << head << " flags " << flags;
    }
  }
}

// The block whose offset pass gives all zeros and the all-zero block stay
// apart in 16-digit numbers too.
TEST(CcnMask, ZeroPassBlockKeepsItsOwnResult) {
  Instance inst;
  // Issuer 4111 is odd: offset 5, digits i get 5 + i added.
  std::string zeroPass = WithCheckDigit("411111" "54321098" "1");
  std::string zeros = WithCheckDigit("411111" "00000000" "1");
  std::string a = inst.Mask(zeroPass), b = inst.Mask(zeros);
  // The zero-pass block must mask to eight zeros, while the all-zero input must mask to something
  // else.
  EXPECT_EQ("00000000", a.substr(6, 8));
  EXPECT_NE(a, b);
}

// In RANDOM mode, positions 6-14 of a 16-digit number hold the issuer's counter padded to nine
// digits; the pair at 4-5 never exceeds 98.
TEST(CcnMask, SequenceValuesPerIssuerAndInstance) {
  Instance inst(KVZP_FLAG_CCN_RANDOM);
  std::mt19937 gen(3);
  for (int i = 1; i <= 3; ++i) {
    std::string m = inst.Mask(MakeNumber("5105", 16, gen));
    EXPECT_EQ("5105", m.substr(0, 4));
    EXPECT_EQ("00000000" + std::to_string(i), m.substr(6, 9));
    EXPECT_LE(m.substr(4, 2), "98");
  }
  // Another issuer counts on its own; an unknown issuer always gets 1.
  EXPECT_EQ("000000001", inst.Mask(MakeNumber("4", 16, gen)).substr(6, 9));
  // A 13-digit number has six counter positions, so the first value reads 000001.
  EXPECT_EQ("000001", inst.Mask(MakeNumber("4", 13, gen)).substr(6, 6));
  for (int i = 0; i < 2; ++i) EXPECT_EQ("000000001", inst.Mask(MakeNumber("9", 16, gen)).substr(6, 9));
  // Refused numbers do not count.
  EXPECT_EQ("rc=4139", inst.Mask(WithCheckDigit("51051234567890")));
  EXPECT_EQ("000000004", inst.Mask(MakeNumber("5105", 16, gen)).substr(6, 9));
  // Another instance starts at 1.
  Instance other(KVZP_FLAG_CCN_RANDOM);
  // Counters live in each instance's copy of the table, so a new instance starts again at 1.
  EXPECT_EQ("000000001", other.Mask(MakeNumber("5105", 16, gen)).substr(6, 9));
}

TEST(CcnMask, SequenceValueThatNoLongerFits) {
  Instance inst(KVZP_FLAG_CCN_RANDOM);
  std::mt19937 gen(5);
  // Row 15 holds 13-digit numbers starting with 4; 999999 is the last value that fits six
  // positions.
  inst.ccn()->issuers[15].counter = 999999;  // 13-digit numbers of 4: six positions
  EXPECT_EQ("999999", inst.Mask(MakeNumber("4", 13, gen)).substr(6, 6));
  // The counter still moves to 1000000, but the value no longer fits, so the call returns -1.
  EXPECT_EQ("rc=-1", inst.Mask(MakeNumber("4", 13, gen)));
  EXPECT_EQ(1000000, inst.ccn()->issuers[15].counter);
  // The lock is free again.
  EXPECT_EQ(0, KVZPLockMutex(&inst.ccn()->issuerLock, 0));
  EXPECT_EQ(0, KVZPUnlockMutex(&inst.ccn()->issuerLock));
}

// Generation draws only from rows 10, 12 and 16-22, and each number has exactly its row's card
// length.
TEST(CcnRandom, LengthsIssuersAndCounters) {
  Instance inst(-1);
  std::map<int, int> rows;
  for (int i = 0; i < 3600; ++i) {
    std::string n = inst.Random();
    ASSERT_TRUE(LuhnValid(n)) << n;
    int row = FindIssuerRow(kIssuerPrefixTable, n.data(), static_cast<int32_t>(n.size()));
    ASSERT_GE(row, 0) << n;
    EXPECT_EQ(kIssuerPrefixTable[row].cardLength, static_cast<int16_t>(n.size())) << n;
    ++rows[row];
  }
  std::set<int> drawn;
  for (auto& r : rows) drawn.insert(r.first);
  EXPECT_EQ((std::set<int>{10, 12, 16, 17, 18, 19, 20, 21, 22}), drawn);
  // Row 16 comes 5 times in 18, row 17 once: far apart over 3,600 draws.
  EXPECT_GT(rows[16], 2 * rows[17]);
  // Each generated number raised its issuer's counter.
  for (auto& r : rows) EXPECT_EQ(1 + r.second, inst.ccn()->issuers[r.first].counter);
}

TEST(CcnRandom, SequenceValueThatNoLongerFits) {
  Instance inst;
  // With every drawable row full, generation fails with -1, and a counter at INT32_MAX is left as
  // it is.
  for (int row : {10, 12, 16, 17, 18, 19, 20, 21, 22}) inst.ccn()->issuers[row].counter = INT32_MAX;
  EXPECT_EQ("rc=-1", inst.Random());
  EXPECT_EQ(INT32_MAX, inst.ccn()->issuers[16].counter);  // never wraps
}

TEST(CcnInit, FlagsOperand) {
  struct Case {
    int operand;
    int rc;
    int16_t flags;
  } cases[] = {{-1, 0, 0}, {1, 0, 1}, {2, 0, 2}, {3, 4145, 0}, {7, 4145, 0}, {0, 4146, 0}, {4, 4146, 0}};
  for (const Case& c : cases) {
    Instance inst(c.operand);
    EXPECT_EQ(c.rc, inst.initRc()) << c.operand;
    if (c.rc == 0) {
      EXPECT_EQ(c.flags, inst.ccn()->flags);
      EXPECT_EQ(CCN_INITIAL_BUFFER, inst.ccn()->workBufferSize);
      // Init copies the issuer table into the instance, so counter changes never reach
      // kIssuerPrefixTable.
      EXPECT_EQ(0, memcmp(kIssuerPrefixTable, inst.ccn()->issuers, sizeof kIssuerPrefixTable));
    } else {
      EXPECT_EQ(nullptr, inst.ccn());
    }
  }
  Instance both(3);
  // The 4145 entry names both flags as one token; the 4146 entry gives the operand's value.
  EXPECT_EQ((std::vector<std::string>{"4145:0:KVZP_FLAG_CCN_RANDOM|KVZP_FLAG_CCN_ISSUER6"}), both.Errors());
  Instance zero(0);
  EXPECT_EQ((std::vector<std::string>{"4146:0:0"}), zero.Errors());
}

TEST(CcnInit, ColumnTypes) {
  for (int16_t type : {1, 2, 3, 4, 5, 6, 8, 101}) {
    Instance inst(-1, type);
    EXPECT_EQ(0, inst.initRc()) << type;
    // Each accepted type fills conversion slots 1 and 3; slots 0 and 2 hold small integers, pinned
    // below per string type.
    EXPECT_NE(nullptr, inst.convert().pSlot[1]);
    EXPECT_NE(nullptr, inst.convert().pSlot[3]);
  }
  Instance sz(-1, KVZP_DT_VARCHAR_SZ), wsz(-1, KVZP_DT_WVARCHAR_SZ);
  EXPECT_EQ(10u, reinterpret_cast<uintptr_t>(sz.convert().pSlot[0]));
  EXPECT_EQ(10u, reinterpret_cast<uintptr_t>(sz.convert().pSlot[2]));
  EXPECT_EQ(105u, reinterpret_cast<uintptr_t>(wsz.convert().pSlot[0]));
  EXPECT_EQ(15u, reinterpret_cast<uintptr_t>(wsz.convert().pSlot[2]));

  // Refused types give 4096 with the type number and the column name as tokens.
  for (int16_t type : {7, 9, 10, 14, 19, 21, 25}) {
    Instance inst(-1, type);
    EXPECT_EQ(4096, inst.initRc()) << type;
    EXPECT_EQ("4096:0:" + std::to_string(type) + "|CARD", inst.Errors().at(0));
  }
  struct Pkd {
    int32_t precision;
    int rc;
  } pkd[] = {{12, 4108}, {13, 0}, {254, 0}, {255, 4108}};
  for (const Pkd& p : pkd) {
    Instance inst(-1, KVZP_DT_DECIMAL_PKD, p.precision);
    EXPECT_EQ(p.rc, inst.initRc()) << p.precision;
  }
  Instance bad(-1, KVZP_DT_DECIMAL_PKD, 12);
  EXPECT_EQ((std::vector<std::string>{"4108:0:12|13"}), bad.Errors());
}

// A lock that cannot be destroyed keeps the whole block; a second Terminate
// then releases it once (a double release shows under the sanitizers).
TEST(CcnTerminate, FailedLockReleaseKeepsTheBlock) {
  Instance inst;
  CcnControlBlock* ccn = inst.ccn();
  std::atomic<int> stage{0};
  // The helper thread holds the issuer lock until stage becomes 2; the main thread waits for stage
  // 1, so the lock is surely held when Terminate runs.
  std::thread holder([&] {
    KVZPLockMutex(&ccn->issuerLock, 0);
    stage = 1;
    while (stage != 2) std::this_thread::yield();
    KVZPUnlockMutex(&ccn->issuerLock);
  });
  while (stage != 1) std::this_thread::yield();
  int rc = Terminate(inst.block());
  // Terminate fails while the lock is held and leaves pProviderBlock, the issuers and the work
  // buffer in place.
  EXPECT_NE(0, rc);
  EXPECT_EQ(ccn, inst.block()->pProviderBlock);
  EXPECT_NE(nullptr, ccn->issuers);
  EXPECT_NE(nullptr, ccn->workBuffer);
  stage = 2;
  holder.join();
  // Once the lock is free, Terminate succeeds and clears pProviderBlock; a further call on the
  // cleared block also returns 0.
  EXPECT_EQ(0, Terminate(inst.block()));
  EXPECT_EQ(nullptr, inst.block()->pProviderBlock);
  EXPECT_EQ(0, Terminate(inst.block()));
}

// An outside Luhn checker (python3-stdnum) accepts what the three modes
// and random generation write.
TEST(CcnOutside, StdnumAcceptsTheOutput) {
  // Masks 20 numbers per issuer row in each mode, adds 100 random ones, and has stdnum's Luhn
  // check count the invalid numbers.
  std::mt19937 gen(13);
  std::vector<std::string> numbers;
  for (int flags : {-1, KVZP_FLAG_CCN_ISSUER6, KVZP_FLAG_CCN_RANDOM}) {
    Instance inst(flags);
    for (const IssuerPrefixRow& row : kIssuerPrefixTable) {
      std::string prefix(row.prefix, static_cast<size_t>(row.prefixLength));
      if (prefix == "3") prefix = "39";
      for (int i = 0; i < 20; ++i) numbers.push_back(inst.Mask(MakeNumber(prefix, static_cast<size_t>(row.cardLength), gen)));
    }
    for (int i = 0; i < 100; ++i) numbers.push_back(inst.Random());
  }
  kvzp_test::TempDir dir;
  const std::string path = dir.File("numbers.txt");
  std::string all;
  for (const std::string& n : numbers) all += n + "\n";
  kvzp_test::WriteFile(path, all);
  // The script prints the invalid count and up to five of the invalid numbers; the path is
  // shell-quoted because it becomes part of the command line.
  std::string command = std::string("/usr/bin/python3 -c 'import sys\nfrom stdnum import luhn\n"
                                    "bad = [n for n in open(sys.argv[1]).read().split() if not luhn.is_valid(n)]\n"
                                    "print(len(bad), *bad[:5])' ") + kvzp_test::ShellQuoted(path);
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(nullptr, p);
  char line[256] = {};
  // Only the first output line is read; a missing line gives "", which fails the last check.
  std::string out = fgets(line, sizeof line, p) != nullptr ? line : "";
  int status = pclose(p);
  // A nonzero exit status means python3 or the stdnum module is missing, so the test stops here.
  ASSERT_EQ(0, status) << "python3-stdnum is needed (Debian package python3-stdnum)";
  EXPECT_EQ("0\n", out) << numbers.size() << " numbers checked";
}

// Only the last four characters stay, and the shown text is capped at 20 characters: 19 characters
// give 15 stars plus 1111, 26 give 16 stars plus 3456, and values up to four characters show
// whole. out holds 20 characters plus the terminator.
TEST(CcnText, HiddenCardNumbers) {
  char out[24];
  struct Case {
    const char* value;
    const char* shown;
  } cases[] = {{"4111111111111111", "************1111"},
               {"4111-1111-1111-1111", "***************1111"},
               {"12345678901234567890123456", "****************3456"},
               {"123", "123"},
               {"", ""}};
  for (const Case& c : cases) {
    HiddenCardText(c.value, static_cast<int32_t>(strlen(c.value)), out);
    EXPECT_STREQ(c.shown, out);
  }
}

}  // namespace
