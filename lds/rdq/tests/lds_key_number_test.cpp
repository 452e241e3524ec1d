// Keys compared as numbers: the bound form of a key against integers, reals
// and texts stored near 2^53, 2^63 and 2^64 and long fractions, checked
// against exact decimal arithmetic here.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "kvzp_ldscommon.h"

namespace {

// White space around a number: blank, tab, LF, VT, FF and CR.
bool Space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A number's canonical decimal text: sign, digits, point; no exponent, no
// leading or trailing zeros ("" for no number); white space around it aside.
std::string Canonical(const std::string& text) {
  // Leading and trailing white space is trimmed first, so " 12 " and "\t12\r\n" both give "12";
  // only blank, tab, LF, VT, FF and CR count as white space.
  size_t i = 0;
  while (i < text.size() && Space(text[i])) ++i;
  size_t end = text.size();
  while (end > i && Space(text[end - 1])) --end;
  bool negative = false;
  // A '+' is consumed but leaves the sign positive. A '-' is dropped again at the end when every
  // digit is zero, so "-0" gives "0".
  if (i < end && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::string digits;
  long point = -1;
  // Digits are gathered with at most one point, and the point's place is kept as a digit count. A
  // second '.' stops the loop, so "1..2" has text left over and gives "".
  for (; i < end && ((text[i] >= '0' && text[i] <= '9') || (text[i] == '.' && point < 0)); ++i) {
    if (text[i] == '.')
      point = static_cast<long>(digits.size());
    else
      digits.push_back(text[i]);
  }
  // No digit before the exponent ("." or "e5") means the text is no number.
  if (digits.empty()) return "";
  if (point < 0) point = static_cast<long>(digits.size());
  // An exponent moves the point's place by its value: "12e3" has two digits with the point after
  // them, 2 + 3 = 5, and it is written as "12000".
  if (i < end && (text[i] == 'e' || text[i] == 'E')) {
    char* stop = nullptr;
    point += std::strtol(text.c_str() + i + 1, &stop, 10);
    i = static_cast<size_t>(stop - text.c_str());
  }
  // Any character left over makes the text no number: "12abc" and "0x10" stop at a letter.
  if (i != end) return "";
  // Leading zeros are dropped, and the point moves left by as many places. "007.5" has digits
  // "0075" with the point at 3; dropping two zeros gives "75" with the point at 1, which is
  // written as "7.5".
  size_t lead = 0;
  while (lead < digits.size() && digits[lead] == '0') ++lead;
  point -= static_cast<long>(lead);
  digits.erase(0, lead);
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  // All zeros give "0" without a sign, whatever the exponent, so "-0" and "0e99999999999" both
  // give "0".
  if (digits.empty()) return "0";
  const std::string sign = negative ? "-" : "";
  // A point at or before the first digit gets "0." and zeros: digits "25" with the point at -2
  // give "0.0025".
  if (point <= 0) return sign + "0." + std::string(static_cast<size_t>(-point), '0') + digits;
  if (point >= static_cast<long>(digits.size())) return sign + digits + std::string(point - digits.size(), '0');
  return sign + digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
}

// Every digit of a double, by long multiplication by 2 or 5.
std::string Exact(double x) {
  if (x == 0) return "0";
  int e = 0;
  // frexp gives x = m·2^e with m in [0.5, 1), and ldexp(m, 53) is the 53-bit integer significand.
  // That integer is exact in a uint64 for any finite double, subnormals included. For 0.5 the
  // significand is 2^52 and e becomes -53.
  const double m = std::frexp(std::fabs(x), &e);
  std::string digits = std::to_string(static_cast<uint64_t>(std::ldexp(m, 53)));
  e -= 53;
  // The decimal digits are multiplied in place |e| times, by 2 for a positive exponent and by 5
  // for a negative one, with the carry pushed to a new leading digit. Because 2^-k = 5^k·10^-k, a
  // negative exponent is applied afterwards as a decimal "e" exponent. For 0.5: 2^52·5^53 =
  // 5·10^52, then e-53 gives "0.5".
  for (int k = 0; k < std::abs(e); ++k) {
    int carry = 0;
    for (size_t i = digits.size(); i-- > 0;) {
      const int v = (digits[i] - '0') * (e < 0 ? 5 : 2) + carry;
      digits[i] = static_cast<char>('0' + v % 10);
      carry = v / 10;
    }
    if (carry != 0) digits.insert(digits.begin(), static_cast<char>('0' + carry));
  }
  return Canonical((x < 0 ? "-" : "") + digits + (e < 0 ? "e" + std::to_string(e) : ""));
}

// Adds a small integer to a whole number's canonical text.
std::string Plus(const std::string& whole, int d) {
  // The text is read into __int128 because a base of 2^64 plus 3 does not fit in 64 bits. For
  // example, Plus("9007199254740992", -3) gives "9007199254740989".
  __int128 v = 0;
  for (char c : whole) v = v * 10 + (c - '0');
  v += d;
  std::string out;
  do {
    out.insert(out.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  } while (v != 0);
  return out;
}

std::vector<std::string> KeyTexts() {
  std::vector<std::string> keys;
  // The bases are 2^53, 2^63, 2^64 and 2^52, and each gets neighbours from -3 to +3. Those are
  // where doubles stop holding every integer, and where a signed and an unsigned 64-bit integer
  // overflow.
  for (const char* base : {"9007199254740992", "9223372036854775808", "18446744073709551616", "4503599627370496"}) {
    for (int d = -3; d <= 3; ++d) {
      const std::string n = Plus(base, d);
      keys.push_back(n);
      keys.push_back("-" + n);
      // Beside each integer come a negative form, a ".0" form, forms padded with white space, a
      // scientific form and a ".5" fraction. Below 2^52 a double holds halves, so
      // 4503599627370495.5 is a double; from 2^52 up it is not.
      keys.push_back(n + ".0");
      keys.push_back(" " + n + "   ");  // blanks around: a padded key
      keys.push_back("\t" + n + "\r\n");  // any white space around it
      // One digit, then the point, then the rest, with the exponent equal to the digits after the
      // first: "9007199254740989" becomes "9.007199254740989e15".
      keys.push_back(n.substr(0, 1) + "." + n.substr(1) + "e" + std::to_string(n.size() - 1));
      keys.push_back(n + ".5");
    }
  }
  // These add fractions longer than a double holds, an overflow to infinity (1e400), the smallest
  // subnormal, signed zeros, and two texts that are no number.
  for (const char* t : {"1.00000000000000000001", "0.99999999999999999999", "0.5", "12.5", "-0.25", "0.1",
                        "1e19", "1.5e17", "1e400", "4.9406564584124654e-324", "0", "-0", "12", "12abc", "0x10"}) {
    keys.push_back(t);
    for (const char* space : {"\t", "\n", "\v", "\f", "\r"}) {
      keys.push_back(space + std::string(t));
      keys.push_back(std::string(t) + space);
    }
  }
  return keys;
}

// Reads a key that must come out as a 64-bit integer, and returns that integer.
int64_t Whole(const std::string& key) {
  int64_t whole = 0;
  double real = 0;
  EXPECT_EQ(KvzpLdsKeyNumber::kInteger,
            KvzpLdsReadKeyNumber(key.data(), static_cast<int32_t>(key.size()), false, &whole, &real));
  return whole;
}

TEST(LdsKeyNumberTest, KeysAreBoundAsTheExactNumberTheyAre) {
  for (const std::string& key : KeyTexts()) {
    SCOPED_TRACE(key);
    int64_t whole = 0;
    double real = 0;
    const KvzpLdsKeyNumber got =
        KvzpLdsReadKeyNumber(key.data(), static_cast<int32_t>(key.size()), false, &whole, &real);
    // The test's own decimal reading is the reference: "" means the reader must refuse the key as
    // text.
    const std::string value = Canonical(key);
    if (value.empty()) {
      EXPECT_EQ(KvzpLdsKeyNumber::kText, got);
      continue;
    }
    // strtod gives the nearest double. Whether a key is that double exactly is decided by
    // comparing all of that double's digits with the key's canonical text.
    const double nearest = std::strtod(value.c_str(), nullptr);
    const bool integral = value.find('.') == std::string::npos;
    const std::string digits = value[0] == '-' ? value.substr(1) : value;
    // A key counts as an int64 when it is integral and has fewer than 19 digits, or has 19 digits
    // below 2^63. The strings have equal length here, so comparing them as strings compares their
    // values. A negative key may also equal 2^63, which is INT64_MIN's magnitude.
    const bool int64 = integral && (digits.size() < 19 || (digits.size() == 19 && (digits < "9223372036854775808" ||
                                                                                   (value[0] == '-' && digits == "9223372036854775808"))));
    if (int64) {
      ASSERT_EQ(KvzpLdsKeyNumber::kInteger, got);
      EXPECT_EQ(value, Canonical(std::to_string(whole)));
    } else if (std::isfinite(nearest) && Exact(nearest) == value) {
      ASSERT_EQ(KvzpLdsKeyNumber::kDouble, got);
      EXPECT_EQ(nearest, real);
    } else {
      EXPECT_EQ(KvzpLdsKeyNumber::kNotHeld, got);
    }
  }
}

// Bound as read, each key finds in SQLite exactly the stored integers and
// reals whose exact value is its number, never a text.
TEST(LdsKeyNumberTest, BoundKeysFindExactlyTheRowsHoldingTheirNumber) {
  sqlite3* db = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(":memory:", &db));
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, "CREATE TABLE T (ID INTEGER PRIMARY KEY, V NUMERIC)", nullptr, nullptr, nullptr));
  sqlite3_stmt* insert = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(db, "INSERT INTO T (V) VALUES (?)", -1, &insert, nullptr));
  // The table starts empty and ID is an INTEGER PRIMARY KEY, so row ids run from 1 in insert
  // order; stored[i] describes row i + 1.
  std::vector<std::string> stored;  // each row's exact value ("" for a text)
  // Each bind, step and reset lets the one prepared insert run again, and the row's exact value is
  // recorded beside it.
  auto add = [&](auto bind, const std::string& exact) {
    bind();
    ASSERT_EQ(SQLITE_DONE, sqlite3_step(insert));
    sqlite3_reset(insert);
    stored.push_back(exact);
  };
  for (const std::string& key : KeyTexts()) {
    const std::string value = Canonical(key);
    if (value.empty()) continue;
    const double x = std::strtod(value.c_str(), nullptr);
    // Every finite key's nearest double is stored as a real, labelled with its exact digits and
    // not with the key's text.
    if (std::isfinite(x)) add([&] { sqlite3_bind_double(insert, 1, x); }, Exact(x));
    const bool integral = value.find('.') == std::string::npos;
    // Up to 20 characters covers a sign and 19 digits. strtoll sets ERANGE past the int64 range,
    // so 2^64 and its neighbours get no integer row.
    if (integral && value.size() <= 20) {
      errno = 0;
      const long long i = std::strtoll(value.c_str(), nullptr, 10);
      if (errno == 0) add([&] { sqlite3_bind_int64(insert, 1, i); }, Canonical(std::to_string(i)));
    }
  }
  // The single text row has the label "", which no key's canonical value equals. A bound key must
  // therefore never find it.
  add([&] { sqlite3_bind_text(insert, 1, "12abc", -1, SQLITE_STATIC); }, "");
  sqlite3_finalize(insert);
  sqlite3_stmt* find = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(db, "SELECT ID FROM T WHERE V = ? ORDER BY ID", -1, &find, nullptr));
  size_t matches = 0;
  for (const std::string& key : KeyTexts()) {
    const std::string value = Canonical(key);
    if (value.empty()) continue;
    SCOPED_TRACE(key);
    int64_t whole = 0;
    double real = 0;
    // A key the reader cannot hold binds NULL, and V = NULL matches no row. That agrees with its
    // want list, because no stored value equals such a key exactly.
    switch (KvzpLdsReadKeyNumber(key.data(), static_cast<int32_t>(key.size()), false, &whole, &real)) {
      case KvzpLdsKeyNumber::kInteger: sqlite3_bind_int64(find, 1, whole); break;
      case KvzpLdsKeyNumber::kDouble: sqlite3_bind_double(find, 1, real); break;
      default: sqlite3_bind_null(find, 1); break;
    }
    std::vector<int64_t> want, got;
    // Every row holding exactly the key's number is wanted, including duplicates stored for other
    // spellings of the same number.
    for (size_t i = 0; i < stored.size(); ++i)
      if (stored[i] == value) want.push_back(static_cast<int64_t>(i) + 1);
    while (sqlite3_step(find) == SQLITE_ROW) got.push_back(sqlite3_column_int64(find, 0));
    sqlite3_reset(find);
    EXPECT_EQ(want, got);
    matches += got.size();
  }
  // The total checks that the comparison was not passed by finding nothing for every key.
  EXPECT_GT(matches, 100u);
  sqlite3_finalize(find);
  sqlite3_close(db);
}

TEST(LdsKeyNumberTest, DoubleAndFloatKeysAreTheirOwnValue) {
  int64_t whole = 0;
  double real = 0;
  // The float nearest 1.2345679E+08 is 123456792, which it holds exactly.
  const std::string f = "1.2345679E+08";
  ASSERT_EQ(KvzpLdsKeyNumber::kInteger,
            KvzpLdsReadKeyNumber(f.data(), static_cast<int32_t>(f.size()), false, &whole, &real, KvzpLdsKeyForm::kFloat));
  EXPECT_EQ(123456792, whole);
  // In the double form the text is the double it prints. This shortest text of 2^64 reads as that
  // double, although its own decimal value is not 2^64. It is kDouble because 2^64 is past the
  // int64 range.
  const std::string d = "1.8446744073709552E+19";
  ASSERT_EQ(KvzpLdsKeyNumber::kDouble,
            KvzpLdsReadKeyNumber(d.data(), static_cast<int32_t>(d.size()), false, &whole, &real, KvzpLdsKeyForm::kDouble));
  EXPECT_EQ(0x1p64, real);
}

TEST(LdsKeyNumberTest, ARealIsWrittenAsItsExactValue) {
  struct Case {
    double x;
    int32_t room;
    const char* text;
  };
  // room is the size of the output buffer. The 0.1 case needs 57 characters, which fit in 64 but
  // not in 20, so with 20 the written text is "1E-99999".
  const Case cases[] = {{0x1p53, 41, "9007199254740992"},
                        {0x1p63, 41, "9223372036854775808"},
                        {12.5, 41, "12.5"},
                        {0.1, 64, "0.1000000000000000055511151231257827021181583404541015625"},
                        {0.1, 20, "1E-99999"},
                        {1e39, 41, "999999999999999939709166371603178586112"},
                        {-0.25, 41, "-0.25"},
                        {0, 41, "0"}};
  for (const Case& c : cases) {
    char out[64];
    ASSERT_GE(KvzpLdsExactRealText(c.x, out, c.room), 0);
    EXPECT_STREQ(c.text, out);
    // Each written text except the one above must equal the exact value that the long
    // multiplication computes here.
    if (std::string(c.text) != "1E-99999") {
      EXPECT_EQ(Exact(c.x), Canonical(out));
    }
  }
}

// Exponents of any size and texts of any length: a number no double and no
// 64-bit integer is binds as NULL (never a text the database rounds), a
// zero is 0 whatever its exponent, and every digit of a double's value is
// that double however many digits it takes.
TEST(LdsKeyNumberTest, ExponentsOfAnySizeAndTextsOfAnyLength) {
  const std::string zeros(450, '0');
  struct Case {
    std::string key;
    KvzpLdsKeyNumber kind;
    double value;  // of a kInteger or kDouble
  };
  // Exponent and digit counts are chosen far beyond 32 and 64 bits. Zeros of any length must still
  // give 0 or 12, and a full expansion of a double must still read as that double.
  const Case cases[] = {
      {"1e-99999999999999999999", KvzpLdsKeyNumber::kNotHeld, 0},
      {"12e-2147483649", KvzpLdsKeyNumber::kNotHeld, 0},
      {"0.5e-999999999999", KvzpLdsKeyNumber::kNotHeld, 0},
      {"\t0.5e-99999", KvzpLdsKeyNumber::kNotHeld, 0},
      {"1e99999999999", KvzpLdsKeyNumber::kNotHeld, 0},
      {"-1E+2147483648", KvzpLdsKeyNumber::kNotHeld, 0},
      {"1e308", KvzpLdsKeyNumber::kNotHeld, 0},  // 10^308 is no double
      {"0e99999999999", KvzpLdsKeyNumber::kInteger, 0},
      {"-0.000e-99999999999999999999999", KvzpLdsKeyNumber::kInteger, 0},
      {"12e0000000000000000000000000000", KvzpLdsKeyNumber::kInteger, 12},
      {"1200000000000000000000e-20", KvzpLdsKeyNumber::kInteger, 12},
      {"1.25e-1", KvzpLdsKeyNumber::kDouble, 0.125},
      {"1" + zeros, KvzpLdsKeyNumber::kNotHeld, 0},
      {"0." + zeros + "1", KvzpLdsKeyNumber::kNotHeld, 0},
      {zeros + "12" + zeros.substr(0, 10) + "e-10", KvzpLdsKeyNumber::kInteger, 12},
      {"  " + zeros + "12.5" + zeros + "\n", KvzpLdsKeyNumber::kDouble, 12.5},
      {Exact(0x1p1023), KvzpLdsKeyNumber::kDouble, 0x1p1023},            // 308 digits
      {Exact(0x1p-1074), KvzpLdsKeyNumber::kDouble, 0x1p-1074},          // 751 digits, far past the point
      {Exact(0x1p-1074) + "1", KvzpLdsKeyNumber::kNotHeld, 0},          // a digit more: no double
      {"-" + Exact(0x1.fffffffffffffp-1022), KvzpLdsKeyNumber::kDouble, -0x1.fffffffffffffp-1022},
  };
  for (const Case& c : cases) {
    // Keys over 60 characters are traced by their first 30 and their length.
    SCOPED_TRACE(c.key.size() > 60 ? c.key.substr(0, 30) + "... (" + std::to_string(c.key.size()) + ")" : c.key);
    int64_t whole = -1;
    double real = -1;
    ASSERT_EQ(c.kind, KvzpLdsReadKeyNumber(c.key.data(), static_cast<int32_t>(c.key.size()), false, &whole, &real));
    if (c.kind == KvzpLdsKeyNumber::kInteger) {
      EXPECT_EQ(static_cast<int64_t>(c.value), whole);
    } else if (c.kind == KvzpLdsKeyNumber::kDouble) {
      EXPECT_EQ(c.value, real);
    }
    // The same read from UTF-16 units.
    std::u16string wide(c.key.begin(), c.key.end());
    EXPECT_EQ(c.kind, KvzpLdsReadKeyNumber(wide.data(), static_cast<int32_t>(2 * wide.size()), true, &whole, &real));
  }
  // A vertical tab and a form feed around a key count as white space.
  EXPECT_EQ(12, Whole("\v\f 12 \r\n\t"));
}

// The reader refuses only what SQLite does not read as a number either:
// such a key alone may reach the database as text, where no conversion
// turns it into a nearby number. Any other key is read here (and bound as
// its integer, its double or NULL).
TEST(LdsKeyNumberTest, ATextTheReaderRefusesIsNoNumberToSQLite) {
  // These cover malformed signs and exponents, lone points, infinities and NaN, non-ASCII and
  // control bytes, an embedded NUL, and numbers SQLite does read, such as "5.", ".5" and "007".
  std::vector<std::string> texts = {"+-12", "-+12", "1e", "1e+", "e5", ".", "-.", "12abc", "0x10", "1 2", "1_000",
                                    "Inf", "-Inf", "NaN", "1..2", "1.2.3", ".e1", "--1", "", " ", "\t\n",
                                    "\xef\xbc\x91\xef\xbc\x92", "\xc2\xa0" "12", "12\x01", std::string("12\0", 3),
                                    "+.5e-0", "5.", ".5", "-0", "0e99999999999", "1e-99999999999999999999",
                                    "1e99999", "12E+2", "007", "1.00000000000000000001"};
  // Each of the short texts is also tried with white space before, after and on both sides.
  for (const char* space : {" ", "\t", "\n", "\v", "\f", "\r", "\r\n"})
    for (const char* t : {"12", "-0.25", "1e3", "4503599627370496.5", "18446744073709551615", "12abc", "+-12"}) {
      texts.push_back(space + std::string(t));
      texts.push_back(std::string(t) + space);
      texts.push_back(space + std::string(t) + space);
    }
  sqlite3* db = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(":memory:", &db));
  // A NUMERIC column stores text that SQLite reads as a number as an INTEGER or REAL, and keeps
  // any other text as text. typeof then shows which happened.
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, "CREATE TABLE T (V NUMERIC)", nullptr, nullptr, nullptr));
  sqlite3_stmt* insert = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(db, "INSERT INTO T VALUES (?)", -1, &insert, nullptr));
  sqlite3_stmt* kind = nullptr;
  // last_insert_rowid picks the row just inserted, so each text's storage class is read right
  // after its insert.
  ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(db, "SELECT typeof(V) FROM T WHERE rowid = last_insert_rowid()", -1, &kind, nullptr));
  size_t refused = 0;
  for (const std::string& t : texts) {
    SCOPED_TRACE(::testing::PrintToString(t));
    sqlite3_bind_text(insert, 1, t.data(), static_cast<int>(t.size()), SQLITE_STATIC);
    ASSERT_EQ(SQLITE_DONE, sqlite3_step(insert));
    sqlite3_reset(insert);
    ASSERT_EQ(SQLITE_ROW, sqlite3_step(kind));
    const std::string stored = reinterpret_cast<const char*>(sqlite3_column_text(kind, 0));
    sqlite3_reset(kind);
    int64_t whole = 0;
    double real = 0;
    const KvzpLdsKeyNumber got = KvzpLdsReadKeyNumber(t.data(), static_cast<int32_t>(t.size()), false, &whole, &real);
    // The reader must refuse a text exactly when SQLite kept that same text as text.
    EXPECT_EQ(stored == "text", got == KvzpLdsKeyNumber::kText) << stored;
    refused += got == KvzpLdsKeyNumber::kText;
  }
  EXPECT_GT(refused, 20u);
  sqlite3_finalize(kind);
  sqlite3_finalize(insert);
  sqlite3_close(db);
}

}  // namespace
