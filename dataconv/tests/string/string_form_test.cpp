// The string-form conversions: the fit matrix of every member under code
// page 0 (own codec) and an ICU code page (the bridges), and the edges.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dcnv_test_util.h"
#include "kvzp_dataconv.h"

using dcnvtest::Bytes;
using dcnvtest::ExactBuffer;
using dcnvtest::Image;
using dcnvtest::Prefix;
using dcnvtest::Zero16;
using dcnvtest::Zero8;

namespace {

constexpr uint32_t kIcuCodePage = 1252;  // windows-1252 through the converters

// Builds a zero-filled CodePageDesc with only the code page and the dbms type set. The dbms type
// defaults to '*', the value the converting tests use. The tests below show that 'Z', 'O' and '#'
// get no converter, and that the process default page passes 0.
CodePageDesc Desc(uint32_t codePage, uint8_t dbms = '*') {
  CodePageDesc d{};
  d.codePage = codePage;
  d.dbmsType = dbms;
  return d;
}

// Starts the library once before the first test of a derived suite and stops it after the last
// one. Every member call in these suites relies on that order, and a failed start aborts the suite
// setup.
class DataConvStarted : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(KVZPInitDataConversion(), 0); }
  static void TearDownTestSuite() { EXPECT_EQ(KVZPTermDataConversion(), 0); }
};

// ---- The matrix ----

enum class Form { Char, Varchar, VarcharSz, WChar, WVarchar, WVarcharSz };

// One string-form conversion under test: its name for traces, the function, and the forms of its
// source and destination, which drive MakeSource and DestinationSize.
struct Member {
  const char* name;
  KVZP_CONVERT_FN fn;
  Form from;
  Form to;
};

// Holds the 21 members. MemberOf finds an entry by its function pointer, so each function appears
// once, and the matrix test expects exactly four rows per member.
const Member kMembers[] = {
    {"CharToVarcharSz", KVZPCnvCharToVarcharSz, Form::Char, Form::VarcharSz},
    {"CharToWVarcharSz", KVZPCnvCharToWVarcharSz, Form::Char, Form::WVarcharSz},
    {"WCharToVarcharSz", KVZPCnvWCharToVarcharSz, Form::WChar, Form::VarcharSz},
    {"WCharToWVarcharSz", KVZPCnvWCharToWVarcharSz, Form::WChar, Form::WVarcharSz},
    {"VarcharToVarcharSz", KVZPCnvVarcharToVarcharSz, Form::Varchar, Form::VarcharSz},
    {"VarcharToWVarcharSz", KVZPCnvVarcharToWVarcharSz, Form::Varchar, Form::WVarcharSz},
    {"WVarcharToVarcharSz", KVZPCnvWVarcharToVarcharSz, Form::WVarchar, Form::VarcharSz},
    {"WVarcharToWVarcharSz", KVZPCnvWVarcharToWVarcharSz, Form::WVarchar, Form::WVarcharSz},
    {"VarcharSzToVarcharSz", KVZPCnvVarcharSzToVarcharSz, Form::VarcharSz, Form::VarcharSz},
    {"VarcharSzToWVarcharSz", KVZPCnvVarcharSzToWVarcharSz, Form::VarcharSz, Form::WVarcharSz},
    {"WVarcharSzToWVarcharSz", KVZPCnvWVarcharSzToWVarcharSz, Form::WVarcharSz, Form::WVarcharSz},
    {"WVarcharSzToWVarcharSzOut", KVZPCnvWVarcharSzToWVarcharSzOut, Form::WVarcharSz, Form::WVarcharSz},
    {"VarcharSzToChar", KVZPCnvVarcharSzToChar, Form::VarcharSz, Form::Char},
    {"WVarcharSzToChar", KVZPCnvWVarcharSzToChar, Form::WVarcharSz, Form::Char},
    {"VarcharSzToWChar", KVZPCnvVarcharSzToWChar, Form::VarcharSz, Form::WChar},
    {"WVarcharSzToWChar", KVZPCnvWVarcharSzToWChar, Form::WVarcharSz, Form::WChar},
    {"VarcharSzToVarchar", KVZPCnvVarcharSzToVarchar, Form::VarcharSz, Form::Varchar},
    {"WVarcharSzToVarchar", KVZPCnvWVarcharSzToVarchar, Form::WVarcharSz, Form::Varchar},
    {"VarcharSzToWVarchar", KVZPCnvVarcharSzToWVarchar, Form::VarcharSz, Form::WVarchar},
    {"WVarcharSzToWVarchar", KVZPCnvWVarcharSzToWVarchar, Form::WVarcharSz, Form::WVarchar},
    {"WVarcharSzToVarcharSz", KVZPCnvWVarcharSzToVarcharSz, Form::WVarcharSz, Form::VarcharSz},
};

// The source "abc" (or the empty text) in a form, in an exact heap block,
// with the value the caller puts into sourceLength.
struct Source {
  // The complete source image as the member reads it, with its prefix or terminator included.
  std::string bytes;
  // For Char and WChar this is the byte count the member reads, 3 or 6 for "abc". For the other
  // forms it is 0, which asks the member to measure, and the matrix expects the measured length
  // back: for example 5 for a Varchar, a 2-byte prefix plus 3 bytes of text.
  int32_t sourceLength;
};

// Widening each byte into one UTF-16 unit is correct only for ASCII, which holds for "abc" and the
// empty text used here. For "abc" a WVarchar gets the prefix 6, counted in bytes rather than
// units, followed by six bytes of text.
Source MakeSource(Form f, const std::string& text) {
  std::u16string w(text.begin(), text.end());
  switch (f) {
    case Form::Char:
      return {text, static_cast<int32_t>(text.size())};
    case Form::Varchar:
      return {Prefix(static_cast<int16_t>(text.size())) + text, 0};
    case Form::VarcharSz:
      return {text + Zero8(), 0};
    case Form::WChar:
      return {Bytes(w), static_cast<int32_t>(w.size() * 2)};
    case Form::WVarchar:
      return {Prefix(static_cast<int16_t>(w.size() * 2)) + Bytes(w), 0};
    case Form::WVarcharSz:
      return {Bytes(w) + Zero16(), 0};
  }
  // Reached only with a value outside the enum; the source then has no bytes and length 0.
  return {};
}

// kEmpty shares the capacity of kFits but runs with the empty text, so only the source differs.
// kScenarioNames is indexed by these values and must stay in the same order.
enum Scenario { kFits, kExact, kOverflow, kEmpty };
const char* const kScenarioNames[] = {"fits", "exactly fills", "overflows", "empty"};

// destinationSize for "abc": the capacity in the destination's units is
// 5, 3 or 2 characters (fits, exactly fills, overflows), plus the prefix.
int32_t DestinationSize(const Member& m, Scenario s) {
  // Indexed by Scenario, so the order follows the enum. Worked: CharToWVarcharSz with kExact gets
  // 3 * 2 = 6 bytes, and WVarcharSzToWVarchar with kFits gets 5 * 2 + 2 = 12.
  const int32_t chars[] = {5, 3, 2, 5};
  int32_t c = chars[s];
  switch (m.to) {
    case Form::Char:
    case Form::VarcharSz:
      return c;
    case Form::Varchar:
      // Of the two Varchar destinations, WVarcharSzToVarchar counts the prefix in its size
      // (kOverflow gives 2 + 2 = 4). VarcharSzToVarchar gets just 2, and DestinationBlock adds the
      // prefix bytes.
      return m.fn == KVZPCnvVarcharSzToVarchar ? c : c + 2;  // KVZPCnvVarcharSzToVarchar counts the text only
    case Form::WChar:
    case Form::WVarcharSz:
      return c * 2;
    case Form::WVarchar:
      return c * 2 + 2;
  }
  return 0;
}

// Bytes the destination really has (KVZPCnvVarcharSzToVarchar: two more
// than its size).
size_t DestinationBlock(const Member& m, int32_t size) {
  // Sizes the heap block so that the prefix of VarcharSzToVarchar lies inside it: kFits gives size
  // 5 and a 7-byte block.
  return m.fn == KVZPCnvVarcharSzToVarchar ? size + 2 : size;
}

struct Expect {
  int rc;
  // The test seeds outputLength with -7 before each call, so an expected -7 asserts that the
  // member left it alone.
  int32_t out;        // -7: not set
  std::string image;  // bytes written from the start; the rest stays untouched
  int32_t srcLen;     // sourceLength after the call
};

// One member under one scenario, with separate expectations for the own codec and the ICU bridge.
// Rows built with `same` carry one expectation for both paths.
struct Row {
  KVZP_CONVERT_FN fn;
  Scenario s;
  Expect codec;   // code page 0
  Expect bridge;  // the ICU code page
};

const std::string A = "abc";
// Widens an ASCII C string unit by unit and returns the UTF-16 bytes, so W("ab") is four bytes; it
// builds the expected images.
std::string W(const char* s) { return Bytes(std::u16string(s, s + std::strlen(s))); }

const int kTrunc = KVZP_RC_TRUNCATED;
const int kNone = KVZP_DCNV_RC_EMPTY_SOURCE;

std::vector<Row> MatrixRows() {
  auto same = [](KVZP_CONVERT_FN fn, Scenario s, Expect e) { return Row{fn, s, e, e}; };
  std::vector<Row> r;
  // KVZPCnvCharToVarcharSz: terminated copy, cut without terminator.
  r.push_back(same(KVZPCnvCharToVarcharSz, kFits, {0, 3, "abc" + Zero8(), 3}));
  // Three bytes hold "abc" exactly but not the terminator, so the member reports truncation and
  // writes no terminator. VarcharToVarcharSz answers 0 for the same fit.
  r.push_back(same(KVZPCnvCharToVarcharSz, kExact, {kTrunc, 3, "abc", 3}));
  // With 2 bytes only "ab" is copied and out is 2, while sourceLength keeps the given 3.
  r.push_back(same(KVZPCnvCharToVarcharSz, kOverflow, {kTrunc, 2, "ab", 3}));
  // An empty Char source answers kNone, writes nothing and leaves outputLength at -7.
  r.push_back(same(KVZPCnvCharToVarcharSz, kEmpty, {kNone, -7, "", 0}));
  // KVZPCnvCharToWVarcharSz: converted into a terminated UTF-16 destination;
  // the codec reports what the text needs, the bridge fills.
  r.push_back(same(KVZPCnvCharToWVarcharSz, kFits, {0, 3, W("abc") + Zero16(), 3}));
  r.push_back(same(KVZPCnvCharToWVarcharSz, kExact, {kTrunc, 3, W("ab") + Zero16(), 3}));
  // With 4 bytes the codec fills two units with no terminator and reports the 3 units the text
  // needs. The bridge keeps room for the terminator, writes one unit and reports 2.
  r.push_back({KVZPCnvCharToWVarcharSz, kOverflow, {kTrunc, 3, W("ab"), 3}, {kTrunc, 2, W("a") + Zero16(), 3}});
  r.push_back(same(KVZPCnvCharToWVarcharSz, kEmpty, {kNone, -7, "", 0}));
  // KVZPCnvWCharToVarcharSz: KVZPCnvWCharToWVarcharSz, then
  // KVZPCnvWVarcharSzToVarcharSz.
  r.push_back(same(KVZPCnvWCharToVarcharSz, kFits, {0, 3, "abc" + Zero8(), 6}));
  // Unlike CharToVarcharSz, filling all 3 bytes without a terminator answers 0 here.
  r.push_back(same(KVZPCnvWCharToVarcharSz, kExact, {0, 3, "abc", 6}));
  // The bridge cuts to "ab" without a return code and reports the 2 bytes written. The codec
  // reports truncation and the 3 bytes needed.
  r.push_back({KVZPCnvWCharToVarcharSz, kOverflow, {kTrunc, 3, "ab", 6}, {0, 2, "ab", 6}});
  r.push_back(same(KVZPCnvWCharToVarcharSz, kEmpty, {kNone, -7, "", 0}));
  // KVZPCnvWCharToWVarcharSz: terminated copy of units; exactly the capacity
  // loses its last unit to the terminator.
  r.push_back(same(KVZPCnvWCharToWVarcharSz, kFits, {0, 3, W("abc") + Zero16(), 6}));
  // Six bytes hold three units, but one goes to the terminator, so the result is "ab" plus
  // terminator with kTrunc and out 3.
  r.push_back(same(KVZPCnvWCharToWVarcharSz, kExact, {kTrunc, 3, W("ab") + Zero16(), 6}));
  r.push_back(same(KVZPCnvWCharToWVarcharSz, kOverflow, {kTrunc, 3, W("ab"), 6}));
  r.push_back(same(KVZPCnvWCharToWVarcharSz, kEmpty, {kNone, -7, "", 0}));
  // KVZPCnvVarcharToVarcharSz: copy; exactly the capacity gets no terminator.
  r.push_back(same(KVZPCnvVarcharToVarcharSz, kFits, {0, 3, "abc" + Zero8(), 5}));
  // sourceLength comes back as 5, the 2-byte prefix plus 3 text bytes.
  r.push_back(same(KVZPCnvVarcharToVarcharSz, kExact, {0, 3, "abc", 5}));
  r.push_back(same(KVZPCnvVarcharToVarcharSz, kOverflow, {kTrunc, 3, "ab", 5}));
  r.push_back(same(KVZPCnvVarcharToVarcharSz, kEmpty, {kNone, -7, "", 0}));
  // KVZPCnvVarcharToWVarcharSz: as KVZPCnvCharToWVarcharSz.
  r.push_back(same(KVZPCnvVarcharToWVarcharSz, kFits, {0, 3, W("abc") + Zero16(), 5}));
  r.push_back(same(KVZPCnvVarcharToWVarcharSz, kExact, {kTrunc, 3, W("ab") + Zero16(), 5}));
  r.push_back({KVZPCnvVarcharToWVarcharSz, kOverflow, {kTrunc, 3, W("ab"), 5}, {kTrunc, 2, W("a") + Zero16(), 5}});
  r.push_back(same(KVZPCnvVarcharToWVarcharSz, kEmpty, {kNone, -7, "", 0}));
  // KVZPCnvWVarcharToVarcharSz: KVZPCnvWVarcharToWVarcharSz, then
  // KVZPCnvWVarcharSzToVarcharSz.
  r.push_back(same(KVZPCnvWVarcharToVarcharSz, kFits, {0, 3, "abc" + Zero8(), 8}));
  r.push_back(same(KVZPCnvWVarcharToVarcharSz, kExact, {0, 3, "abc", 8}));
  r.push_back({KVZPCnvWVarcharToVarcharSz, kOverflow, {kTrunc, 3, "ab", 8}, {0, 2, "ab", 8}});
  r.push_back(same(KVZPCnvWVarcharToVarcharSz, kEmpty, {kNone, -7, "", 0}));
  // KVZPCnvWVarcharToWVarcharSz: as KVZPCnvWCharToWVarcharSz.
  r.push_back(same(KVZPCnvWVarcharToWVarcharSz, kFits, {0, 3, W("abc") + Zero16(), 8}));
  r.push_back(same(KVZPCnvWVarcharToWVarcharSz, kExact, {kTrunc, 3, W("ab") + Zero16(), 8}));
  r.push_back(same(KVZPCnvWVarcharToWVarcharSz, kOverflow, {kTrunc, 3, W("ab"), 8}));
  r.push_back(same(KVZPCnvWVarcharToWVarcharSz, kEmpty, {kNone, -7, "", 0}));
  // KVZPCnvVarcharSzToVarcharSz: as KVZPCnvCharToVarcharSz, lengths are the
  // bytes copied.
  r.push_back(same(KVZPCnvVarcharSzToVarcharSz, kFits, {0, 3, "abc" + Zero8(), 3}));
  r.push_back(same(KVZPCnvVarcharSzToVarcharSz, kExact, {kTrunc, 3, "abc", 3}));
  // Here the lengths are the bytes copied, so a cut to "ab" makes sourceLength 2, not 3.
  r.push_back(same(KVZPCnvVarcharSzToVarcharSz, kOverflow, {kTrunc, 2, "ab", 2}));
  // Unlike every member above, this one accepts an empty source: it writes a lone terminator and
  // answers 0 with both lengths 0.
  r.push_back(same(KVZPCnvVarcharSzToVarcharSz, kEmpty, {0, 0, Zero8(), 0}));
  // KVZPCnvVarcharSzToWVarcharSz: as KVZPCnvCharToWVarcharSz.
  r.push_back(same(KVZPCnvVarcharSzToWVarcharSz, kFits, {0, 3, W("abc") + Zero16(), 3}));
  r.push_back(same(KVZPCnvVarcharSzToWVarcharSz, kExact, {kTrunc, 3, W("ab") + Zero16(), 3}));
  r.push_back({KVZPCnvVarcharSzToWVarcharSz, kOverflow, {kTrunc, 3, W("ab"), 3}, {kTrunc, 2, W("a") + Zero16(), 3}});
  r.push_back(same(KVZPCnvVarcharSzToWVarcharSz, kEmpty, {kNone, -7, "", 0}));
  // KVZPCnvWVarcharSzToWVarcharSz and KVZPCnvWVarcharSzToWVarcharSzOut: as
  // KVZPCnvWCharToWVarcharSz (the Out form reports bytes).
  r.push_back(same(KVZPCnvWVarcharSzToWVarcharSz, kFits, {0, 3, W("abc") + Zero16(), 6}));
  r.push_back(same(KVZPCnvWVarcharSzToWVarcharSz, kExact, {kTrunc, 3, W("ab") + Zero16(), 6}));
  r.push_back(same(KVZPCnvWVarcharSzToWVarcharSz, kOverflow, {kTrunc, 3, W("ab"), 6}));
  r.push_back(same(KVZPCnvWVarcharSzToWVarcharSz, kEmpty, {kNone, -7, "", 0}));
  // The Out form reports 6, the bytes the whole text needs, in each of the three fits.
  r.push_back(same(KVZPCnvWVarcharSzToWVarcharSzOut, kFits, {0, 6, W("abc") + Zero16(), 6}));
  r.push_back(same(KVZPCnvWVarcharSzToWVarcharSzOut, kExact, {kTrunc, 6, W("ab") + Zero16(), 6}));
  r.push_back(same(KVZPCnvWVarcharSzToWVarcharSzOut, kOverflow, {kTrunc, 6, W("ab"), 6}));
  r.push_back(same(KVZPCnvWVarcharSzToWVarcharSzOut, kEmpty, {kNone, -7, "", 0}));
  // KVZPCnvVarcharSzToChar: plain copy, cut.
  r.push_back(same(KVZPCnvVarcharSzToChar, kFits, {0, 3, "abc", 3}));
  r.push_back(same(KVZPCnvVarcharSzToChar, kExact, {0, 3, "abc", 3}));
  r.push_back(same(KVZPCnvVarcharSzToChar, kOverflow, {kTrunc, 2, "ab", 2}));
  // An empty source copies nothing, with rc 0 and out 0; a Char destination gets no terminator.
  r.push_back(same(KVZPCnvVarcharSzToChar, kEmpty, {0, 0, "", 0}));
  // KVZPCnvWVarcharSzToChar: converted without terminator; the bridge cuts
  // without a code.
  r.push_back(same(KVZPCnvWVarcharSzToChar, kFits, {0, 3, "abc", 6}));
  r.push_back(same(KVZPCnvWVarcharSzToChar, kExact, {0, 3, "abc", 6}));
  r.push_back({KVZPCnvWVarcharSzToChar, kOverflow, {kTrunc, 3, "ab", 6}, {0, 2, "ab", 6}});
  r.push_back(same(KVZPCnvWVarcharSzToChar, kEmpty, {0, 0, "", 0}));
  // KVZPCnvVarcharSzToWChar: as KVZPCnvWVarcharSzToChar, output in bytes.
  r.push_back(same(KVZPCnvVarcharSzToWChar, kFits, {0, 6, W("abc"), 3}));
  r.push_back(same(KVZPCnvVarcharSzToWChar, kExact, {0, 6, W("abc"), 3}));
  // With 4 bytes, the codec writes two units and reports the 6 bytes needed with kTrunc. The
  // bridge writes the same two units, answers 0 and reports 4.
  r.push_back({KVZPCnvVarcharSzToWChar, kOverflow, {kTrunc, 6, W("ab"), 3}, {0, 4, W("ab"), 3}});
  r.push_back(same(KVZPCnvVarcharSzToWChar, kEmpty, {kNone, -7, "", 0}));
  // KVZPCnvWVarcharSzToWChar: as KVZPCnvVarcharSzToChar on units.
  r.push_back(same(KVZPCnvWVarcharSzToWChar, kFits, {0, 6, W("abc"), 6}));
  r.push_back(same(KVZPCnvWVarcharSzToWChar, kExact, {0, 6, W("abc"), 6}));
  r.push_back(same(KVZPCnvWVarcharSzToWChar, kOverflow, {kTrunc, 6, W("ab"), 6}));
  r.push_back(same(KVZPCnvWVarcharSzToWChar, kEmpty, {kNone, -7, "", 0}));
  // KVZPCnvVarcharSzToVarchar: prefixed copy; the size counts the text only.
  r.push_back(same(KVZPCnvVarcharSzToVarchar, kFits, {0, 5, Prefix(3) + "abc", 3}));
  r.push_back(same(KVZPCnvVarcharSzToVarchar, kExact, {0, 5, Prefix(3) + "abc", 3}));
  r.push_back(same(KVZPCnvVarcharSzToVarchar, kOverflow, {kTrunc, 5, Prefix(2) + "ab", 3}));
  // An empty source still gets a zero prefix, and out is 2 for the prefix alone.
  r.push_back(same(KVZPCnvVarcharSzToVarchar, kEmpty, {0, 2, Prefix(0), 0}));
  // KVZPCnvWVarcharSzToVarchar: prefixed conversion; the prefix holds what was
  // written.
  r.push_back(same(KVZPCnvWVarcharSzToVarchar, kFits, {0, 5, Prefix(3) + "abc", 6}));
  r.push_back(same(KVZPCnvWVarcharSzToVarchar, kExact, {0, 5, Prefix(3) + "abc", 6}));
  // The prefix holds the 2 bytes written. The codec's out 5 is what the whole text needs; the
  // bridge's out 4 is the prefix plus what it wrote.
  r.push_back({KVZPCnvWVarcharSzToVarchar, kOverflow, {kTrunc, 5, Prefix(2) + "ab", 6}, {0, 4, Prefix(2) + "ab", 6}});
  r.push_back(same(KVZPCnvWVarcharSzToVarchar, kEmpty, {0, 2, Prefix(0), 0}));
  // KVZPCnvVarcharSzToWVarchar: as KVZPCnvWVarcharSzToVarchar; an empty text
  // fails in the converters.
  r.push_back(same(KVZPCnvVarcharSzToWVarchar, kFits, {0, 8, Prefix(6) + W("abc"), 3}));
  r.push_back(same(KVZPCnvVarcharSzToWVarchar, kExact, {0, 8, Prefix(6) + W("abc"), 3}));
  r.push_back({KVZPCnvVarcharSzToWVarchar, kOverflow, {kTrunc, 8, Prefix(4) + W("ab"), 3}, {0, 6, Prefix(4) + W("ab"), 3}});
  // Under the bridge an empty source answers KVZP_DCNV_RC_FAILED, yet the zero prefix is already
  // written and out is 2.
  r.push_back({KVZPCnvVarcharSzToWVarchar, kEmpty, {0, 2, Prefix(0), 0}, {KVZP_DCNV_RC_FAILED, 2, Prefix(0), 0}});
  // KVZPCnvWVarcharSzToWVarchar: prefixed copy of units.
  r.push_back(same(KVZPCnvWVarcharSzToWVarchar, kFits, {0, 8, Prefix(6) + W("abc"), 6}));
  r.push_back(same(KVZPCnvWVarcharSzToWVarchar, kExact, {0, 8, Prefix(6) + W("abc"), 6}));
  r.push_back(same(KVZPCnvWVarcharSzToWVarchar, kOverflow, {kTrunc, 8, Prefix(4) + W("ab"), 6}));
  // Unlike the other prefixed members, an empty source here gets kNone and nothing is written.
  r.push_back(same(KVZPCnvWVarcharSzToWVarchar, kEmpty, {kNone, -7, "", 0}));
  // KVZPCnvWVarcharSzToVarcharSz: converted, terminated when room is left.
  r.push_back(same(KVZPCnvWVarcharSzToVarcharSz, kFits, {0, 3, "abc" + Zero8(), 6}));
  // Exactly 3 bytes give "abc" without a terminator and rc 0.
  r.push_back(same(KVZPCnvWVarcharSzToVarcharSz, kExact, {0, 3, "abc", 6}));
  r.push_back({KVZPCnvWVarcharSzToVarcharSz, kOverflow, {kTrunc, 3, "ab", 6}, {0, 2, "ab", 6}});
  r.push_back(same(KVZPCnvWVarcharSzToVarcharSz, kEmpty, {0, 0, Zero8(), 0}));
  return r;
}

// A linear lookup by function pointer. An unknown function records a failure and falls back to the
// first member so the loop can go on.
const Member& MemberOf(KVZP_CONVERT_FN fn) {
  for (const Member& m : kMembers)
    if (m.fn == fn) return m;
  ADD_FAILURE() << "not a string-form member";
  return kMembers[0];
}

class StringFormMatrix : public DataConvStarted {};

TEST_F(StringFormMatrix, EveryMemberEveryFitAndCodePage) {
  std::vector<Row> rows = MatrixRows();
  // 21 members times 4 scenarios. A row added or dropped without its siblings fails here, before
  // any call is made.
  ASSERT_EQ(rows.size(), 21u * 4u);
  for (const Row& row : rows) {
    const Member& m = MemberOf(row.fn);
    // Each row runs twice: code page 0 selects the codec expectation and kIcuCodePage selects the
    // bridge one.
    for (uint32_t cp : {0u, kIcuCodePage}) {
      const Expect& e = cp == 0 ? row.codec : row.bridge;
      SCOPED_TRACE(::testing::Message() << m.name << ", " << kScenarioNames[row.s]
                                        << ", code page " << cp);
      Source src = MakeSource(m.from, row.s == kEmpty ? "" : A);
      ExactBuffer in(src.bytes.data(), src.bytes.size());
      int32_t size = DestinationSize(m, row.s);
      // The destination block holds exactly DestinationBlock bytes, and the final check compares
      // every one of them, so bytes the member must not write have to keep their original fill.
      ExactBuffer out(DestinationBlock(m, size));
      int32_t sourceLength = src.sourceLength;
      int32_t outputLength = -7;
      CodePageDesc desc = Desc(cp);
      // sourceLength and outputLength are passed by address: the member may read and update the
      // first, and it sets the second.
      int rc = m.fn(in.data(), &sourceLength, out.data(), size, &outputLength, &desc);
      EXPECT_EQ(rc, e.rc);
      EXPECT_EQ(outputLength, e.out);
      EXPECT_EQ(sourceLength, e.srcLen);
      // Image extends the expected bytes to the full block size, so a byte written past the
      // expected image fails the comparison.
      EXPECT_EQ(out.bytes(), Image(e.image, out.size()));
    }
  }
}

TEST_F(StringFormMatrix, NonZeroSourceLengthIsNeverOverwritten) {
  for (const Member& m : kMembers) {
    // Char and WChar sources take sourceLength as their input length, so only the measuring forms
    // are checked for keeping a nonzero value.
    if (m.from == Form::Char || m.from == Form::WChar) continue;
    SCOPED_TRACE(m.name);
    Source src = MakeSource(m.from, A);
    ExactBuffer in(src.bytes.data(), src.bytes.size());
    ExactBuffer out(64);
    int32_t sourceLength = 99;
    int32_t outputLength = 0;
    // 62 of the 64 bytes leave room for "abc" in every form, so the call tests sourceLength alone:
    // the given 99 must survive even though the text is shorter. The descriptor is null here.
    m.fn(in.data(), &sourceLength, out.data(), 62, &outputLength, nullptr);
    EXPECT_EQ(sourceLength, 99);
    // A null sourceLength is fine too.
    EXPECT_EQ(m.fn(in.data(), nullptr, out.data(), 62, &outputLength, nullptr), 0);
  }
}

TEST_F(StringFormMatrix, MissingArgumentsAnswerMinusOne) {
  for (const Member& m : kMembers) {
    SCOPED_TRACE(m.name);
    Source src = MakeSource(m.from, A);
    int32_t sl = src.sourceLength;
    int32_t out = 0;
    char dst[16];
    // Each of source, destination and outputLength, when missing on its own, answers
    // KVZP_DCNV_RC_FAILED; the descriptor is null in all three calls.
    EXPECT_EQ(m.fn(nullptr, &sl, dst, 16, &out, nullptr), KVZP_DCNV_RC_FAILED);
    EXPECT_EQ(m.fn(src.bytes.data(), &sl, nullptr, 16, &out, nullptr), KVZP_DCNV_RC_FAILED);
    EXPECT_EQ(m.fn(src.bytes.data(), &sl, dst, 16, nullptr, nullptr), KVZP_DCNV_RC_FAILED);
  }
}

TEST_F(StringFormMatrix, NegativeDestinationSizeWritesNothing) {
  for (const Member& m : kMembers) {
    SCOPED_TRACE(m.name);
    Source src = MakeSource(m.from, A);
    ExactBuffer in(src.bytes.data(), src.bytes.size());
    // KVZPCnvVarcharSzToVarchar writes its prefix into the two bytes it always has.
    ExactBuffer out(m.fn == KVZPCnvVarcharSzToVarchar ? 2 : 0);
    int32_t sl = src.sourceLength;
    int32_t outLen = 0;
    // A negative size answers KVZP_RC_TRUNCATED for each member, and the block leaves no room
    // beyond any prefix for a write.
    EXPECT_EQ(m.fn(in.data(), &sl, out.data(), -4, &outLen, nullptr), KVZP_RC_TRUNCATED);
  }
}

// ---- Edges of single members ----

class StringForms : public DataConvStarted {};

TEST_F(StringForms, Utf8CutAtInvalidSequenceIsKept) {
  // The six bytes include the terminator. The lead byte is followed by an ASCII byte instead of a
  // continuation byte.
  ExactBuffer in("ab\xC3\x41z", 6);
  KVZP_WCHAR dst[8];
  int32_t out = 0;
  // The conversion stops before the invalid sequence, answers 0 and reports the two units before
  // it. The terminated "ab" shows that nothing from the sequence or after it was written.
  EXPECT_EQ(KVZPCnvVarcharSzToWVarcharSz(in.data(), nullptr, dst, sizeof dst, &out, nullptr), 0);
  EXPECT_EQ(out, 2);
  EXPECT_EQ(std::u16string(dst), u"ab");
}

TEST_F(StringForms, CodecCodesPassThrough) {
  int32_t out = 0;
  KVZP_WCHAR w[8];
  char b[8];
  // Cut sequence (1609) and a sequence above U+10FFFF (22).
  EXPECT_EQ(KVZPCnvVarcharSzToWVarcharSz("ab\xE2\x82", nullptr, w, sizeof w, &out, nullptr), KVZP_RC_TRUNCATED);
  EXPECT_EQ(KVZPCnvVarcharSzToWVarcharSz("\xF4\x90\x80\x80", nullptr, w, sizeof w, &out, nullptr),
            KVZP_DCNV_RC_BAD_CHAR);
  // Unpaired surrogate.
  const KVZP_WCHAR lone[] = {u'a', 0xD800, 0};
  EXPECT_EQ(KVZPCnvWVarcharSzToVarcharSz(lone, nullptr, b, sizeof b, &out, nullptr), KVZP_DCNV_RC_BAD_CHAR);
  // The "a" before the unpaired surrogate is converted first, so out reports 1 alongside the
  // error.
  EXPECT_EQ(out, 1);
}

TEST_F(StringForms, BridgeConvertsTheCodePage) {
  CodePageDesc d = Desc(kIcuCodePage);
  KVZP_WCHAR w[8];
  int32_t out = 0;
  // With code page 1252 the single byte 0xE9 becomes U+00E9 and converts back to it. Out counts
  // the 5 bytes without the terminator.
  EXPECT_EQ(KVZPCnvVarcharSzToWVarcharSz("caf\xE9!", nullptr, w, sizeof w, &out, &d), 0);
  EXPECT_EQ(std::u16string(w), u"caf\u00E9!");
  char b[8];
  EXPECT_EQ(KVZPCnvWVarcharSzToVarcharSz(u"caf\u00E9!", nullptr, b, sizeof b, &out, &d), 0);
  EXPECT_EQ(std::string(b), "caf\xE9!");
  EXPECT_EQ(out, 5);
  // A character the code page cannot represent.
  EXPECT_EQ(KVZPCnvWVarcharSzToVarcharSz(u"a\u4E2D", nullptr, b, sizeof b, &out, &d), KVZP_DCNV_RC_FAILED);
}

TEST_F(StringForms, NoConverterAnswers1610) {
  KVZP_WCHAR w[8];
  int32_t out = 0;
  // Each of these dbms types, with an otherwise valid code page, makes the member answer
  // KVZP_DCNV_RC_NO_CONVERTER.
  for (CodePageDesc d : {Desc(kIcuCodePage, 'Z'), Desc(kIcuCodePage, 'O'), Desc(kIcuCodePage, '#')}) {
    EXPECT_EQ(KVZPCnvVarcharSzToWVarcharSz("abc", nullptr, w, sizeof w, &out, &d), KVZP_DCNV_RC_NO_CONVERTER);
  }
}

TEST_F(StringForms, ProcessDefaultCodePage) {
  // The process default page with dbms type 0 converts ASCII like the other paths.
  CodePageDesc d = Desc(KVZP_CP_PROCESS_DEFAULT, 0);
  KVZP_WCHAR w[8];
  int32_t out = 0;
  EXPECT_EQ(KVZPCnvVarcharSzToWVarcharSz("abc", nullptr, w, sizeof w, &out, &d), 0);
  EXPECT_EQ(std::u16string(w), u"abc");
}

TEST_F(StringForms, OddDestinationSizeRoundsDownForTheBridge) {
  CodePageDesc d = Desc(kIcuCodePage);
  ExactBuffer out(7);
  int32_t n = 0;
  // The bridge uses 6 of the 7 bytes: three units, "ab" plus terminator, with n 3. The seventh
  // byte stays untouched.
  EXPECT_EQ(KVZPCnvVarcharSzToWVarcharSz("abc", nullptr, out.data(), 7, &n, &d), KVZP_RC_TRUNCATED);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(out.bytes(), Image(W("ab") + Zero16(), 7));
}

TEST_F(StringForms, PrefixFormsNeedRoomForThePrefix) {
  for (KVZP_CONVERT_FN fn : {KVZPCnvWVarcharSzToVarchar, KVZPCnvVarcharSzToWVarchar, KVZPCnvWVarcharSzToWVarchar}) {
    for (uint32_t cp : {0u, kIcuCodePage}) {
      CodePageDesc d = Desc(cp);
      // A 1-byte destination cannot hold the 2-byte prefix, so the member answers truncation
      // without writing. n stays at -7 and the byte keeps its sentinel.
      ExactBuffer out(1);
      int32_t n = -7;
      // VarcharSzToWVarchar reads narrow text; the other two read UTF-16.
      const void* src = fn == KVZPCnvVarcharSzToWVarchar ? static_cast<const void*>("abc")
                                                         : static_cast<const void*>(u"abc");
      EXPECT_EQ(fn(src, nullptr, out.data(), 1, &n, &d), KVZP_RC_TRUNCATED);
      EXPECT_EQ(n, -7);
      EXPECT_EQ(out.data()[0], dcnvtest::kSentinel);
    }
  }
}

TEST_F(StringForms, VarcharFromCutUtf8HoldsWhatWasWritten) {
  // "a" fits, the two-byte e-acute does not: the prefix tells 1, the output
  // length what the whole text needs.
  ExactBuffer out(4);
  int32_t n = 0;
  EXPECT_EQ(KVZPCnvWVarcharSzToVarchar(u"a\u00E9", nullptr, out.data(), 4, &n, nullptr), KVZP_RC_TRUNCATED);
  // The 4 bytes are split as prefix 2, "a" 1 and one byte left over, which is too small for the
  // two-byte character. So n = 2 + 1 + 2 = 5.
  EXPECT_EQ(n, 5);
  EXPECT_EQ(out.bytes(), Image(Prefix(1) + "a", 4));
  // UTF-16: a surrogate pair that does not fit stays out whole.
  ExactBuffer wout(6);
  // Six bytes are the prefix plus two units. After "a" one unit is left, but the four-byte
  // sequence needs a pair, so only "a" is written. The prefix is 2 and n = 2 + 2 + 4 = 8.
  EXPECT_EQ(KVZPCnvVarcharSzToWVarchar("a\xF0\x9F\x98\x80", nullptr, wout.data(), 6, &n, nullptr),
            KVZP_RC_TRUNCATED);
  EXPECT_EQ(n, 8);
  EXPECT_EQ(wout.bytes(), Image(Prefix(2) + W("a"), 6));
}

TEST_F(StringForms, VarcharSzToWVarcharUsesTheWholeSpaceWithEitherPath) {
  for (uint32_t cp : {0u, kIcuCodePage}) {
    CodePageDesc d = Desc(cp);
    ExactBuffer out(8);
    int32_t n = 0;
    // Eight bytes are exactly the prefix and three units. With no terminator to place, both paths
    // answer 0 and fill every byte.
    EXPECT_EQ(KVZPCnvVarcharSzToWVarchar("abc", nullptr, out.data(), 8, &n, &d), 0);
    EXPECT_EQ(out.bytes(), Prefix(6) + W("abc"));
  }
}

TEST_F(StringForms, LongTextsCopyWhole) {
  // Beyond the range of a 16-bit counter.
  std::string text(40000, 'x');
  text[39999] = 'y';
  // The block includes the terminator, and the destination gets one byte more than the text so the
  // terminator fits there too.
  ExactBuffer in(text.c_str(), text.size() + 1);
  ExactBuffer out(text.size() + 1);
  int32_t n = 0;
  int32_t sl = 0;
  // sl 0 asks the member to measure, and both lengths come back as 40000.
  EXPECT_EQ(KVZPCnvVarcharSzToVarcharSz(in.data(), &sl, out.data(), static_cast<int32_t>(out.size()), &n, nullptr), 0);
  EXPECT_EQ(n, 40000);
  EXPECT_EQ(sl, 40000);
  EXPECT_EQ(std::string(out.chars()), text);
  ExactBuffer chars(text.size());
  // The Char destination gets exactly 40000 bytes and no terminator.
  EXPECT_EQ(KVZPCnvVarcharSzToChar(in.data(), nullptr, chars.data(), 40000, &n, nullptr), 0);
  EXPECT_EQ(n, 40000);
  EXPECT_EQ(chars.bytes(), text);
}

TEST_F(StringForms, PrefixNeverExceedsItsRange) {
  std::string text(40000, 'x');
  ExactBuffer in(text.c_str(), text.size() + 1);
  int32_t n = 0;
  {
    // Size 50000 counts the text only, so the block adds 2 bytes for the prefix.
    ExactBuffer out(50000 + 2);
    EXPECT_EQ(KVZPCnvVarcharSzToVarchar(in.data(), nullptr, out.data(), 50000, &n, nullptr), KVZP_RC_TRUNCATED);
    int16_t prefix;
    std::memcpy(&prefix, out.data(), 2);
    // The prefix stops at 32767, the int16_t maximum, even though 40000 bytes of text and 50000 of
    // room are available; the result is reported as truncation.
    EXPECT_EQ(prefix, 32767);
  }
  {
    ExactBuffer out(100000);
    std::u16string wtext(40000, u'x');
    EXPECT_EQ(KVZPCnvWVarcharSzToWVarchar(wtext.c_str(), nullptr, out.data(), 100000, &n, nullptr),
              KVZP_RC_TRUNCATED);
    int16_t prefix;
    std::memcpy(&prefix, out.data(), 2);
    // UTF-16 prefixes stop at 32766, the largest even count in range, which is 16383 whole units.
    EXPECT_EQ(prefix, 32766);
    for (uint32_t cp : {0u, kIcuCodePage}) {
      CodePageDesc d = Desc(cp);
      EXPECT_EQ(KVZPCnvVarcharSzToWVarchar(in.data(), nullptr, out.data(), 100000, &n, &d), KVZP_RC_TRUNCATED);
      std::memcpy(&prefix, out.data(), 2);
      EXPECT_EQ(prefix, 32766) << cp;
      EXPECT_EQ(KVZPCnvWVarcharSzToVarchar(wtext.c_str(), nullptr, out.data(), 100000, &n, &d),
                KVZP_RC_TRUNCATED);
      std::memcpy(&prefix, out.data(), 2);
      // Converting 40000 UTF-16 units to bytes stops at 32767 again, under both paths.
      EXPECT_EQ(prefix, 32767) << cp;
    }
  }
}

TEST_F(StringForms, TextThatExactlyFillsTheLargestPrefixFits) {
  // Code page 0: the codec tells a cut text from one that fits exactly.
  std::u16string wtext(32767, u'x');
  ExactBuffer wsrc(wtext.c_str(), (wtext.size() + 1) * 2);
  std::string text(16383, 'y');
  ExactBuffer src(text.c_str(), text.size() + 1);
  ExactBuffer out(100000);
  int32_t n = 0;
  int16_t prefix = 0;
  EXPECT_EQ(KVZPCnvWVarcharSzToVarchar(wsrc.data(), nullptr, out.data(), 100000, &n, nullptr), 0);
  std::memcpy(&prefix, out.data(), 2);
  // 32767 ASCII units become 32767 bytes, exactly the largest prefix, so the call answers 0 and n
  // is the prefix plus 2.
  EXPECT_EQ(prefix, 32767);
  EXPECT_EQ(n, 32767 + 2);
  EXPECT_EQ(KVZPCnvVarcharSzToWVarchar(src.data(), nullptr, out.data(), 100000, &n, nullptr), 0);
  std::memcpy(&prefix, out.data(), 2);
  // 16383 bytes widen to 32766, the largest UTF-16 prefix, so this call also answers 0.
  EXPECT_EQ(prefix, 32766);
  EXPECT_EQ(n, 32766 + 2);
}

TEST_F(StringForms, WCharSourceStopsAtAZeroUnit) {
  const KVZP_WCHAR src[] = {u'a', 0, u'b', u'c'};
  // sl 8 gives four units, but the zero unit at index 1 ends the text.
  int32_t sl = 8;
  int32_t n = 0;
  ExactBuffer w(10);
  EXPECT_EQ(KVZPCnvWCharToWVarcharSz(src, &sl, w.data(), 10, &n, nullptr), 0);
  EXPECT_EQ(n, 4);
  // outputLength still reports 4, and the 10-byte block comes back as "a" followed by four zero
  // units; neither 'b' nor 'c' is copied.
  EXPECT_EQ(w.bytes(), W("a") + Zero16() + Zero16() + Zero16() + Zero16());
  ExactBuffer b(8);
  EXPECT_EQ(KVZPCnvWCharToVarcharSz(src, &sl, b.data(), 8, &n, nullptr), 0);
  // The narrow conversion stops at the zero unit: out is 1 and the result is "a" plus terminator,
  // with the remaining six bytes untouched.
  EXPECT_EQ(n, 1);
  EXPECT_EQ(b.bytes(), Image("a" + Zero8(), 8));
}

TEST_F(StringForms, OddWideLengthsDropTheHalfUnit) {
  // A length of 1 byte holds no whole unit, so the source counts as empty.
  int32_t sl = 1;
  int32_t n = 0;
  char b[8];
  EXPECT_EQ(KVZPCnvWCharToVarcharSz(u"ab", &sl, b, 8, &n, nullptr), KVZP_DCNV_RC_EMPTY_SOURCE);
  // 3 bytes give one whole unit, so only "a" is converted.
  sl = 3;
  EXPECT_EQ(KVZPCnvWCharToVarcharSz(u"ab", &sl, b, 8, &n, nullptr), 0);
  EXPECT_EQ(std::string(b), "a");
  // The prefix 5 gives two units. srcLen comes back as 6, the prefix plus the 4 bytes used.
  const std::string wv = Prefix(5) + W("ab");
  int32_t srcLen = 0;
  EXPECT_EQ(KVZPCnvWVarcharToVarcharSz(wv.data(), &srcLen, b, 8, &n, nullptr), 0);
  EXPECT_EQ(std::string(b), "ab");
  EXPECT_EQ(srcLen, 6);
}

TEST_F(StringForms, NegativeLengthsAreEmpty) {
  // A negative sourceLength counts as empty, and so does a null one for a Char source, which has
  // no other length.
  int32_t sl = -4;
  int32_t n = 0;
  char b[8];
  EXPECT_EQ(KVZPCnvCharToVarcharSz("abc", &sl, b, 8, &n, nullptr), KVZP_DCNV_RC_EMPTY_SOURCE);
  EXPECT_EQ(KVZPCnvCharToVarcharSz("abc", nullptr, b, 8, &n, nullptr), KVZP_DCNV_RC_EMPTY_SOURCE);
  // A negative prefix makes a Varchar source empty as well.
  const std::string v = Prefix(-3) + "abc";
  EXPECT_EQ(KVZPCnvVarcharToVarcharSz(v.data(), nullptr, b, 8, &n, nullptr), KVZP_DCNV_RC_EMPTY_SOURCE);
}

}  // namespace
