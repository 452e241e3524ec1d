// The ORA-20100 texts of every catalogue message that names a value of the
// data: the value shows as "<value>", never in clear.
#include <gtest/gtest.h>

#include <string>

#include "kvzp_value_messages.h"
#include "oraudf_internal.h"

namespace {

// Each catalogue record gets a message entry whose value token holds the secret, and the entry is
// then formatted. The secret's digits must be absent and the placeholder present.
TEST(OracleErrorText, EveryMessageWithAValueTokenHidesTheValue) {
  const std::u16string secret = u"S3CR3T-666123456";
  int checked = 0;
  for (int32_t i = 0; i < kvzpCatalogueCount; ++i) {
    const KVZP_CATALOGUE_RECORD& r = kvzpCatalogueRecords[i];
    if (r.returnCode >= 7039 && r.returnCode <= 7188) continue;  // the parser's and generator's lists
    kvzp_test::ValueMessageEntry built;
    // Records for which the helper builds no entry are skipped and are not counted.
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
  // More than 20 records must have been checked, so a loop that skipped nearly every record fails
  // here.
  EXPECT_GT(checked, 20);
}

// A value the provider could not convert (-1) is named by what its field
// holds: a number is not called text.
TEST(OracleErrorText, AValueNotConvertedIsNamedByItsFieldsType) {
  const struct {
    int16_t type;
    const char* says;
  } cases[] = {
      {KVZP_DT_CHAR, "not valid text in its character set"},
      {KVZP_DT_WCHAR, "not valid text in its character set"},
      {KVZP_DT_DECIMAL_PKD, "the number could not be converted: it is not a valid DECIMAL_PKD value"},
      {KVZP_DT_INTEGER, "the number could not be converted: it is not a valid INTEGER value"},
      {KVZP_DT_ODBC_DATE, "the date or time could not be converted"},
  };
  for (const auto& c : cases) {
    // One field of the case's type, one cell whose status of -1 marks a value the provider could
    // not convert, and one processed row hold everything SettleRow reads for the destination.
    DP_FIELD_DEF field{};
    field.dataType = c.type;
    DP_SVC_DEF svc{};
    svc.pFields = &field;
    svc.fieldCount = 1;
    DP_FIELD_DATA_DEF cell{};
    cell.status = -1;
    DP_ROW_DEF row{};
    row.bProcessed = 1;
    row.fieldCount = 1;
    row.pFields = &cell;
    oraudf::CellNode node{};
    node.cell = &cell;
    char buffer[oraudf::kErrorBufferBytes] = {};
    oraudf::MaskCall call{};
    call.serviceRequest = &svc;
    call.row = &row;
    call.destinationField = &field;
    call.destinationNode = &node;
    call.errorBuffer = buffer;
    call.errorBufferBytes = sizeof buffer;
    // SettleRow settles the row as failed, fills the error buffer and flags the message as ready.
    EXPECT_EQ(oraudf::SettleRow(&call, 0), oraudf::kRcSettled) << c.type;
    EXPECT_EQ(call.messageReady, 1) << c.type;
    const std::string message(buffer);
    // The text must start with the generic prefix and the status, then carry the wording chosen
    // for the field's type.
    EXPECT_EQ(message.find("KVZP0000: Error -1: "), 0u) << message;
    EXPECT_NE(message.find(c.says), std::string::npos) << c.type << ": " << message;
  }
}

}  // namespace
