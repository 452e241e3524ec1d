/*
 * Tests the simulated OCI number, integer, real and timestamp conversions against Oracle's results
 * and error codes. The OciNumber fixture owns an OciEnvFixture, and every call reports into its
 * error handle. After a failing call a test reads f.ErrorCode() or f.ErrorText(), so those checks
 * must come straight after the call they judge. FromText parses with a format model (TM9 unless
 * one is given), ToText always prints with TM9, and Bytes exposes the stored form for byte-level
 * checks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "ocisim_test_util.h"

namespace {

class OciNumber : public ::testing::Test {
 protected:
  OciEnvFixture f;
  // No NLS parameters are passed, so only the format model steers parsing. The size is passed, so
  // the text needs no terminator.
  sword FromText(const std::string& text, OCINumber* n, const std::string& fmt = "TM9") {
    return OCINumberFromText(f.err, reinterpret_cast<const OraText*>(text.data()), static_cast<ub4>(text.size()),
                             reinterpret_cast<const OraText*>(fmt.data()), static_cast<ub4>(fmt.size()), nullptr, 0, n);
  }
  std::string ToText(const OCINumber& n) {
    char buf[200] = {};
    ub4 size = sizeof buf;
    // size goes in as the buffer room and comes back as the count written, and the string is built
    // from that count. On failure the error text is returned instead, so a failed EXPECT_EQ shows
    // the reason.
    if (OCINumberToText(f.err, &n, reinterpret_cast<const OraText*>("TM9"), 3, nullptr, 0, &size,
                        reinterpret_cast<OraText*>(buf)) != OCI_SUCCESS)
      return "error " + f.ErrorText();
    return std::string(buf, size);
  }
  std::vector<int> Bytes(const OCINumber& n) {
    // Byte 0 counts the bytes after it, so the copy takes 1 + OCINumberPart[0] entries.
    return std::vector<int>(n.OCINumberPart, n.OCINumberPart + 1 + n.OCINumberPart[0]);
  }
};

// TM9 output drops the zero before a point ("-0.5" gives "-.5"), prints -0 as 0 and switches to E
// notation for 1E125. Input may carry blanks around the number.
TEST_F(OciNumber, TextRoundTripsAtTheEdges) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"0", "0"},
      {"-0", "0"},
      {"1", "1"},
      {"-1", "-1"},
      {"123.45", "123.45"},
      {"-0.5", "-.5"},
      {"0.000001", ".000001"},
      {"12345678901234567890123456789012345678", "12345678901234567890123456789012345678"},
      {"-12345678901234567890123456789012345678", "-12345678901234567890123456789012345678"},
      {"0.12345678901234567890123456789012345678", ".12345678901234567890123456789012345678"},
      {"1E125", "1E+125"},
      {"9.99E125", "9.99E+125"},
      {"-1E-130", "-1E-130"},
      {"1E-130", "1E-130"},
      {"  42  ", "42"},
  };
  for (const Case& c : cases) {
    OCINumber n;
    ASSERT_EQ(FromText(c.in, &n), OCI_SUCCESS) << c.in << " " << f.ErrorText();
    EXPECT_EQ(ToText(n), c.out) << c.in;
  }
}

// The bytes follow base-100 digits. "1234.5" splits into 12, 34, 50, stored plus one as 13, 35, 51
// after exponent 0xC2; "1" has exponent 0xC1. A negative value complements the exponent (0xC1
// becomes 0x3E), stores 101 minus each digit and ends with 102. 1E125 is 10 × 100^62, giving
// exponent 0xC1 + 62 = 0xFF and digit 11. -1E-130 is 100^-65, giving 0xC1 - 65 = 0x80,
// complemented to 0x7F.
TEST_F(OciNumber, BytesFollowTheOracleForm) {
  OCINumber n;
  ASSERT_EQ(FromText("0", &n), OCI_SUCCESS);
  EXPECT_EQ(Bytes(n), (std::vector<int>{1, 0x80}));
  ASSERT_EQ(FromText("1", &n), OCI_SUCCESS);
  EXPECT_EQ(Bytes(n), (std::vector<int>{2, 0xC1, 2}));
  ASSERT_EQ(FromText("-1", &n), OCI_SUCCESS);
  EXPECT_EQ(Bytes(n), (std::vector<int>{3, 0x3E, 100, 102}));
  ASSERT_EQ(FromText("1234.5", &n), OCI_SUCCESS);
  EXPECT_EQ(Bytes(n), (std::vector<int>{4, 0xC2, 13, 35, 51}));
  ASSERT_EQ(FromText("1E125", &n), OCI_SUCCESS);
  EXPECT_EQ(Bytes(n), (std::vector<int>{2, 0xFF, 11}));
  ASSERT_EQ(FromText("-1E-130", &n), OCI_SUCCESS);
  EXPECT_EQ(Bytes(n), (std::vector<int>{3, 0x7F, 100, 102}));
}

TEST_F(OciNumber, BadTextsAndOverflowAreRefusedWithOracleErrors) {
  OCINumber n;
  // 1E126 needs an exponent past 0xFF, so it overflows with 1426 rather than failing to parse.
  EXPECT_EQ(FromText("1E126", &n), OCI_ERROR);
  EXPECT_EQ(f.ErrorCode(), 1426);
  // An empty text, letters, a second point, a bare exponent, a doubled sign and an inner blank
  // each give 1722. Blanks around the number are accepted.
  for (const char* bad : {"", "abc", "1.2.3", "1E", "--1", "1 2"}) {
    EXPECT_EQ(FromText(bad, &n), OCI_ERROR) << bad;
    EXPECT_EQ(f.ErrorCode(), 1722) << bad;
  }
  // An unknown format model gives 1481, and the text starts with the code in "ORA-NNNNN: " form.
  EXPECT_EQ(FromText("1", &n, "XX"), OCI_ERROR);
  EXPECT_EQ(f.ErrorCode(), 1481);
  EXPECT_EQ(f.ErrorText().rfind("ORA-01481: ", 0), 0u);
  // Beyond 40 digits the value is rounded, as the form holds no more.
  ASSERT_EQ(FromText("1234567890123456789012345678901234567890123", &n), OCI_SUCCESS);
  // 43 digits go in and 40 are kept: the trailing 123 rounds down, and the dropped places print as
  // zeros.
  EXPECT_EQ(ToText(n), "1234567890123456789012345678901234567890000");
}

TEST_F(OciNumber, DigitModelsBoundBothSidesOfThePoint) {
  // 32 nines, a point and 30 nines make 63 characters, and each side of the point is bounded
  // separately.
  const std::string model = "99999999999999999999999999999999.999999999999999999999999999999";
  ASSERT_EQ(model.size(), 63u);
  OCINumber n;
  std::string ints32(32, '9'), decs30(30, '1');
  ASSERT_EQ(FromText(ints32 + "." + decs30, &n, model), OCI_SUCCESS) << f.ErrorText();
  ASSERT_EQ(FromText("-" + ints32, &n, model), OCI_SUCCESS);
  EXPECT_EQ(ToText(n), "-" + ints32);
  // A 33-digit integer exceeds the 32 places; the next case has 31 decimals against 30.
  EXPECT_EQ(FromText("1" + ints32, &n, model), OCI_ERROR);
  EXPECT_EQ(f.ErrorCode(), 1722);
  EXPECT_EQ(FromText("0." + decs30 + "1", &n, model), OCI_ERROR);
  EXPECT_EQ(f.ErrorCode(), 1722);
  // The digit model has no exponent, so E notation is refused even for a small value.
  EXPECT_EQ(FromText("1E5", &n, model), OCI_ERROR);
}

// Converts to an OCINumber and back with width sizeof T and the same sign flag. ASSERT here
// returns only from this helper, so the calling test goes on after a failure.
template <typename T>
void IntRoundTrip(OCIError* err, T value, uword flag) {
  OCINumber n;
  ASSERT_EQ(OCINumberFromInt(err, &value, sizeof value, flag, &n), OCI_SUCCESS);
  T back = 0;
  ASSERT_EQ(OCINumberToInt(err, &n, sizeof back, flag, &back), OCI_SUCCESS);
  EXPECT_EQ(back, value);
}

// Each width (1, 2, 4, 8 bytes) is tried at a limit. Unsigned types pass OCI_NUMBER_UNSIGNED so
// they reach their maximum.
TEST_F(OciNumber, IntegersOfEveryWidthRoundTripAtTheirLimits) {
  IntRoundTrip<int8_t>(f.err, INT8_MIN, OCI_NUMBER_SIGNED);
  IntRoundTrip<int8_t>(f.err, INT8_MAX, OCI_NUMBER_SIGNED);
  IntRoundTrip<uint8_t>(f.err, UINT8_MAX, OCI_NUMBER_UNSIGNED);
  IntRoundTrip<int16_t>(f.err, INT16_MIN, OCI_NUMBER_SIGNED);
  IntRoundTrip<uint16_t>(f.err, UINT16_MAX, OCI_NUMBER_UNSIGNED);
  IntRoundTrip<int32_t>(f.err, INT32_MIN, OCI_NUMBER_SIGNED);
  IntRoundTrip<uint32_t>(f.err, UINT32_MAX, OCI_NUMBER_UNSIGNED);
  IntRoundTrip<int64_t>(f.err, INT64_MIN, OCI_NUMBER_SIGNED);
  IntRoundTrip<int64_t>(f.err, INT64_MAX, OCI_NUMBER_SIGNED);
  IntRoundTrip<uint64_t>(f.err, UINT64_MAX, OCI_NUMBER_UNSIGNED);
  IntRoundTrip<int32_t>(f.err, 0, OCI_NUMBER_SIGNED);
}

TEST_F(OciNumber, IntegersOutsideTheWidthOverflowAndFractionsRound) {
  OCINumber n;
  ASSERT_EQ(FromText("300", &n), OCI_SUCCESS);
  int8_t tiny = 0;
  // 300 exceeds one signed byte's 127.
  EXPECT_EQ(OCINumberToInt(f.err, &n, 1, OCI_NUMBER_SIGNED, &tiny), OCI_ERROR);
  EXPECT_EQ(f.ErrorText(), "ORA-22053: overflow error");
  ASSERT_EQ(FromText("-1", &n), OCI_SUCCESS);
  uint32_t u = 0;
  EXPECT_EQ(OCINumberToInt(f.err, &n, 4, OCI_NUMBER_UNSIGNED, &u), OCI_ERROR);
  int32_t i = 0;
  EXPECT_EQ(OCINumberToInt(f.err, &n, 3, OCI_NUMBER_SIGNED, &i), OCI_ERROR);  // no such width
  EXPECT_EQ(f.ErrorCode(), 21560);
  // Halves round away from zero (2.5 to 3, -2.5 to -3). 2.4999 and 0.05 are below a half and round
  // toward zero.
  struct {
    const char* text;
    int32_t rounded;
  } cases[] = {{"2.5", 3}, {"-2.5", -3}, {"2.4999", 2}, {"0.5", 1}, {"0.05", 0}};
  for (auto& c : cases) {
    ASSERT_EQ(FromText(c.text, &n), OCI_SUCCESS);
    ASSERT_EQ(OCINumberToInt(f.err, &n, 4, OCI_NUMBER_SIGNED, &i), OCI_SUCCESS);
    EXPECT_EQ(i, c.rounded) << c.text;
  }
}

TEST_F(OciNumber, RealsTakeTheFewestDigitsThatReadBack) {
  OCINumber n;
  double d = 0.1;
  // The double 0.1 is not exactly 0.1, yet the text is ".1": the shortest digits that read back to
  // the same value are stored.
  ASSERT_EQ(OCINumberFromReal(f.err, &d, 8, &n), OCI_SUCCESS);
  EXPECT_EQ(ToText(n), ".1");
  float fl = 3.14f;
  // Width 4 reads a float, so the shortest digits are found at float precision, giving "3.14".
  ASSERT_EQ(OCINumberFromReal(f.err, &fl, 4, &n), OCI_SUCCESS);
  EXPECT_EQ(ToText(n), "3.14");
  float backf = 0;
  ASSERT_EQ(OCINumberToReal(f.err, &n, 4, &backf), OCI_SUCCESS);
  EXPECT_EQ(backf, 3.14f);
  // Large, tiny and near-limit doubles must read back exactly equal.
  for (double v : {-1.5e100, 123456.789, 5e-100, std::numeric_limits<double>::max() / 1e200}) {
    ASSERT_EQ(OCINumberFromReal(f.err, &v, 8, &n), OCI_SUCCESS) << v;
    double back = 0;
    ASSERT_EQ(OCINumberToReal(f.err, &n, 8, &back), OCI_SUCCESS);
    EXPECT_EQ(back, v);
  }
  double nan = std::nan("");
  EXPECT_EQ(OCINumberFromReal(f.err, &nan, 8, &n), OCI_ERROR);
  ASSERT_EQ(FromText("1E125", &n), OCI_SUCCESS);
  EXPECT_EQ(OCINumberToReal(f.err, &n, 4, &backf), OCI_ERROR);  // beyond a float
}

TEST_F(OciNumber, TextOutputNeedsRoomAndAKnownModel) {
  OCINumber n;
  ASSERT_EQ(FromText("-12345", &n), OCI_SUCCESS);
  char buf[8] = {};
  // "-12345" is 6 bytes, so 5 bytes of room gives 22065; with 6 the call succeeds and size reports
  // 6.
  ub4 size = 5;
  EXPECT_EQ(OCINumberToText(f.err, &n, reinterpret_cast<const OraText*>("TM9"), 3, nullptr, 0, &size,
                            reinterpret_cast<OraText*>(buf)),
            OCI_ERROR);
  EXPECT_EQ(f.ErrorCode(), 22065);
  size = 6;
  ASSERT_EQ(OCINumberToText(f.err, &n, reinterpret_cast<const OraText*>("TM9"), 3, nullptr, 0, &size,
                            reinterpret_cast<OraText*>(buf)),
            OCI_SUCCESS);
  EXPECT_EQ(std::string(buf, size), "-12345");
  size = sizeof buf;
  // The output side refuses the digit model "999" with 1481, although parsing accepted digit
  // models.
  EXPECT_EQ(OCINumberToText(f.err, &n, reinterpret_cast<const OraText*>("999"), 3, nullptr, 0, &size,
                            reinterpret_cast<OraText*>(buf)),
            OCI_ERROR);
  EXPECT_EQ(f.ErrorCode(), 1481);
  OCINumber junk;
  // An all-zero OCINumber has length byte 0, unlike zero itself ({1, 0x80}), and is refused with
  // 22060.
  std::memset(&junk, 0, sizeof junk);
  EXPECT_EQ(OCINumberToText(f.err, &junk, reinterpret_cast<const OraText*>("TM9"), 3, nullptr, 0, &size,
                            reinterpret_cast<OraText*>(buf)),
            OCI_ERROR);
  EXPECT_EQ(f.ErrorCode(), 22060);
  // With no error handle there is nowhere to report, so the call returns OCI_INVALID_HANDLE.
  EXPECT_EQ(OCINumberToText(nullptr, &n, reinterpret_cast<const OraText*>("TM9"), 3, nullptr, 0, &size,
                            reinterpret_cast<OraText*>(buf)),
            OCI_INVALID_HANDLE);
}

TEST_F(OciNumber, DateTimeDescriptorsHoldValidMomentsOnly) {
  OCIDateTime* t = nullptr;
  ASSERT_EQ(OCIDescriptorAlloc(f.env, reinterpret_cast<dvoid**>(&t), OCI_DTYPE_TIMESTAMP, 0, nullptr), OCI_SUCCESS);
  // 2024 is a leap year, so 29 February is valid.
  ASSERT_EQ(OCIDateTimeConstruct(f.env, f.err, t, 2024, 2, 29, 23, 59, 58, 5000, nullptr, 0), OCI_SUCCESS);
  sb2 y = 0;
  ub1 mo = 0, d = 0, h = 0, mi = 0, s = 0;
  ub4 fs = 0;
  ASSERT_EQ(OCIDateTimeGetDate(f.env, f.err, t, &y, &mo, &d), OCI_SUCCESS);
  ASSERT_EQ(OCIDateTimeGetTime(f.env, f.err, t, &h, &mi, &s, &fs), OCI_SUCCESS);
  EXPECT_EQ(y, 2024);
  EXPECT_EQ(mo, 2);
  EXPECT_EQ(d, 29);
  EXPECT_EQ(h, 23);
  EXPECT_EQ(mi, 59);
  EXPECT_EQ(s, 58);
  EXPECT_EQ(fs, 5000u);
  // 2023 has no 29 February, and hour 24 is out of range.
  EXPECT_EQ(OCIDateTimeConstruct(f.env, f.err, t, 2023, 2, 29, 0, 0, 0, 0, nullptr, 0), OCI_ERROR);
  EXPECT_EQ(OCIDateTimeConstruct(f.env, f.err, t, 2023, 1, 1, 24, 0, 0, 0, nullptr, 0), OCI_ERROR);
  ASSERT_EQ(OCIDateTimeGetDate(f.env, f.err, t, &y, &mo, &d), OCI_SUCCESS);
  EXPECT_EQ(y, 2024);  // a refused value changes nothing
  EXPECT_EQ(OCIDescriptorFree(t, OCI_DTYPE_TIMESTAMP), OCI_SUCCESS);
  // 99 is no descriptor type.
  EXPECT_EQ(OCIDescriptorAlloc(f.env, reinterpret_cast<dvoid**>(&t), 99, 0, nullptr), OCI_INVALID_HANDLE);
}

}  // namespace
