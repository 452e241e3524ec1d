/*
 * Drives the Oracle value classes directly, with no agent behind them: each object holds a data
 * pointer, an indicator and a type tag, and its getters and setters check that tag. A getter of
 * another kind returns 7280, and in the string case it leaves the caller's indicator as it was. A
 * setter of another family returns 0 and changes nothing. The number and date setters replace the
 * tag with their own.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "kvzp_oraclass.h"

namespace {

TEST(OracleValueClasses, StringsCheckTheirTypeAndKeepAGivenCharacterSet) {
  COracleString empty;
  void* data = nullptr;
  int16_t ind = 5;
  // A default-constructed string refuses both of its own string calls with 7280, and the indicator
  // check below shows that the getter wrote nothing.
  EXPECT_EQ(empty.SetString(nullptr, 0, 0, 0, 0), 7280);
  EXPECT_EQ(empty.GetString(&data, &ind, nullptr, nullptr, nullptr), 7280);
  EXPECT_EQ(ind, 5);
  char text[] = "abc";
  COracleString s(nullptr, 0, 0, 873, 1);
  ASSERT_EQ(s.SetString(text, 0, 3, 0, 0), 0);  // id 0 keeps the id
  int32_t len = 0, id = 0, form = 0;
  ASSERT_EQ(s.GetString(&data, &ind, &len, &id, &form), 0);
  EXPECT_EQ(data, text);
  EXPECT_EQ(len, 3);
  EXPECT_EQ(id, 873);
  EXPECT_EQ(form, 1);
  // Another family's operation answers 0 and changes nothing.
  int32_t v = 7;
  EXPECT_EQ(s.SetInt(&v, 0), 0);
  EXPECT_EQ(s.GetType(), ORA_STRING);
}

TEST(OracleValueClasses, NumbersReplaceTheirTypeAndGettersNeedIt) {
  int32_t v = 42;
  COracleNumber n(&v, 0, ORA_INTEGER);
  void* data = nullptr;
  int16_t ind = 3;
  EXPECT_EQ(n.GetLong(&data, &ind), 0);  // a long is 32 bits
  EXPECT_EQ(data, &v);
  ASSERT_EQ(n.SetLong(&v, -1), 0);
  EXPECT_EQ(n.GetType(), ORA_INTEGER);
  int64_t big = 1;
  COracleNumber l(&big, 0, ORA_LONG_LONG);
  // GetInt on a long-long value is refused, while GetLong and GetString are both accepted for it.
  EXPECT_EQ(l.GetInt(&data, &ind), 7280);
  EXPECT_EQ(l.GetLong(&data, nullptr), 0);  // the indicator is optional
  EXPECT_EQ(l.GetString(&data, &ind, nullptr, nullptr, nullptr), 0);
  double d = 1.5;
  ASSERT_EQ(l.SetDouble(&d, 0), 0);
  EXPECT_EQ(l.GetType(), ORA_DOUBLE);
  EXPECT_EQ(l.GetFloat(&data, &ind), 7280);
}

TEST(OracleValueClasses, DatesAndDescriptorsAreKeptApart) {
  unsigned char date[7] = {120, 100, 1, 1, 1, 1, 1};
  // DateTag builds the 7-byte DATE form, which only GetDate answers. SetDateTime below switches
  // the object to the descriptor form, and after that GetDate is refused.
  COracleDateTime dt(date, 0, COracleDateTime::DateTag{});
  void* out = nullptr;
  int16_t ind = 0;
  EXPECT_EQ(dt.GetDateTime(&out, &ind), 7280);
  ASSERT_EQ(dt.GetDate(&out, &ind), 0);
  EXPECT_EQ(out, date);
  int descriptor = 0;
  ASSERT_EQ(dt.SetDateTime(&descriptor, 0), 0);
  EXPECT_EQ(dt.GetDate(&out, &ind), 7280);
  ASSERT_EQ(dt.GetDateTime(&out, &ind), 0);
  EXPECT_EQ(out, &descriptor);
  COracleDateTime plain;
  EXPECT_EQ(plain.GetType(), ORA_DATETIME);
  COracleData* base = new COracleDateTime(&descriptor, -1);
  EXPECT_EQ(base->GetIndicator(), -1);
  delete base;  // through the virtual destructor
}

}  // namespace
