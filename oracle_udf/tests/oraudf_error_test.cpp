// The ORA-20100 texts of every catalogue message that names a value of the
// data: the value shows as "<value>", never in clear.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "kvzp_catalogue.h"
#include "kvzp_tokens.h"
#include "oraudf_internal.h"

namespace {

TEST(OracleErrorText, EveryMessageWithAValueTokenHidesTheValue) {
  const std::u16string secret = u"S3CR3T-666123456";
  int checked = 0;
  for (int32_t i = 0; i < kvzpCatalogueCount; ++i) {
    const KVZP_CATALOGUE_RECORD& r = kvzpCatalogueRecords[i];
    if (r.returnCode >= 7039 && r.returnCode <= 7188) continue;  // the parser's and generator's lists
    std::vector<std::pair<int32_t, std::u16string>> tokens;
    bool carries = false;
    const std::u16string text(reinterpret_cast<const char16_t*>(r.text));
    for (size_t at = text.find(u"%KVZP_TOKID_"); at != std::u16string::npos; at = text.find(u"%KVZP_TOKID_", at)) {
      size_t end = text.find(u'%', at + 1);
      if (end == std::u16string::npos) break;
      const std::u16string name = text.substr(at + 1, end - at - 1);
      at = end + 1;
      for (int32_t id = KVZP_TOKID_FIRST; id <= KVZP_TOKID_LAST; ++id) {
        const KVZP_WCHAR* known = KvzpTokenName(id);
        if (known == nullptr || name != reinterpret_cast<const char16_t*>(known)) continue;
        const bool value = KvzpTokenCarriesValue(id) != 0;
        carries = carries || value;
        tokens.emplace_back(id, value ? secret : u"x");
      }
    }
    if (!carries) continue;
    std::vector<uint64_t> buffer((KVZP_ECBD_SIZE(tokens.size()) + 7) / 8 + 1, 0);
    auto* entry = reinterpret_cast<ECBD*>(buffer.data());
    std::memcpy(entry->hdr.eyeCatcher, "ECBD", 4);
    entry->hdr.version = 21;
    entry->returnCode = r.returnCode;
    entry->rowNumber = 1;
    entry->tokenCount = static_cast<int16_t>(tokens.size());
    std::vector<std::u16string> texts;
    texts.reserve(tokens.size());
    for (size_t t = 0; t < tokens.size(); ++t) {
      texts.push_back(tokens[t].second);
      entry->tokens[t].tokenId = tokens[t].first;
      entry->tokens[t].pText = reinterpret_cast<KVZP_WCHAR*>(&texts.back()[0]);
    }
    char out[oraudf::kErrorBufferBytes] = {};
    ASSERT_EQ(0, oraudf::FormatMaskError(0, r.returnCode, out, sizeof out, 0, entry)) << r.returnCode;
    const std::string message(out);
    EXPECT_EQ(std::string::npos, message.find("666123456")) << r.returnCode << ": " << message;
    EXPECT_NE(std::string::npos, message.find("<value>")) << r.returnCode << ": " << message;
    for (size_t t = 0; t < tokens.size(); ++t)  // the entry keeps its own texts
      EXPECT_EQ(reinterpret_cast<KVZP_WCHAR*>(&texts[t][0]), entry->tokens[t].pText) << r.returnCode;
    ++checked;
  }
  EXPECT_GT(checked, 20);
}

}  // namespace
