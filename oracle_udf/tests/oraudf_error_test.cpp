// The ORA-20100 texts of every catalogue message that names a value of the
// data: the value shows as "<value>", never in clear.
#include <gtest/gtest.h>

#include <string>

#include "kvzp_value_messages.h"
#include "oraudf_internal.h"

namespace {

TEST(OracleErrorText, EveryMessageWithAValueTokenHidesTheValue) {
  const std::u16string secret = u"S3CR3T-666123456";
  int checked = 0;
  for (int32_t i = 0; i < kvzpCatalogueCount; ++i) {
    const KVZP_CATALOGUE_RECORD& r = kvzpCatalogueRecords[i];
    if (r.returnCode >= 7039 && r.returnCode <= 7188) continue;  // the parser's and generator's lists
    kvzp_test::ValueMessageEntry built;
    if (!built.Build(r, secret)) continue;
    ECBD* entry = built.Get();
    char out[oraudf::kErrorBufferBytes] = {};
    ASSERT_EQ(0, oraudf::FormatMaskError(0, r.returnCode, out, sizeof out, 0, entry)) << r.returnCode;
    const std::string message(out);
    EXPECT_EQ(std::string::npos, message.find("666123456")) << r.returnCode << ": " << message;
    EXPECT_NE(std::string::npos, message.find("<value>")) << r.returnCode << ": " << message;
    EXPECT_TRUE(built.KeepsItsTexts()) << r.returnCode;
    ++checked;
  }
  EXPECT_GT(checked, 20);
}

}  // namespace
