// The catalogue's messages that name a value of the data, as error entries
// for tests of how hosts hide such values: every token the message text
// names is filled in, the value tokens with a given text, the others "x".
#ifndef KVZP_VALUE_MESSAGES_H
#define KVZP_VALUE_MESSAGES_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kvzp_catalogue.h"
#include "kvzp_ctrlblk.h"
#include "kvzp_tokens.h"

namespace kvzp_test {

class ValueMessageEntry {
 public:
  // False when the record's text names no value token (nothing is built).
  bool Build(const KVZP_CATALOGUE_RECORD& record, const std::u16string& value) {
    std::vector<std::pair<int32_t, std::u16string>> tokens;
    bool carries = false;
    const std::u16string text(reinterpret_cast<const char16_t*>(record.text));
    for (size_t at = text.find(u"%KVZP_TOKID_"); at != std::u16string::npos; at = text.find(u"%KVZP_TOKID_", at)) {
      const size_t end = text.find(u'%', at + 1);
      if (end == std::u16string::npos) break;
      const std::u16string name = text.substr(at + 1, end - at - 1);
      at = end + 1;
      for (int32_t id = KVZP_TOKID_FIRST; id <= KVZP_TOKID_LAST; ++id) {
        const KVZP_WCHAR* known = KvzpTokenName(id);
        if (known == nullptr || name != reinterpret_cast<const char16_t*>(known)) continue;
        const bool isValue = KvzpTokenCarriesValue(id) != 0;
        carries = carries || isValue;
        tokens.emplace_back(id, isValue ? value : u"x");
      }
    }
    if (!carries) return false;
    buffer_.assign((KVZP_ECBD_SIZE(tokens.size()) + 7) / 8 + 1, 0);
    ECBD* entry = Get();
    KvzpSetHeader(&entry->hdr, KVZP_EYE_ECBD);
    entry->returnCode = record.returnCode;
    entry->rowNumber = 1;
    entry->tokenCount = static_cast<int16_t>(tokens.size());
    texts_.clear();
    texts_.reserve(tokens.size());
    for (size_t t = 0; t < tokens.size(); ++t) {
      texts_.push_back(tokens[t].second);
      entry->tokens[t].tokenId = tokens[t].first;
      entry->tokens[t].pText = reinterpret_cast<KVZP_WCHAR*>(&texts_.back()[0]);
    }
    return true;
  }
  ECBD* Get() { return reinterpret_cast<ECBD*>(buffer_.data()); }
  // Whether the entry still points at its own token texts.
  bool KeepsItsTexts() {
    for (size_t t = 0; t < texts_.size(); ++t)
      if (Get()->tokens[t].pText != reinterpret_cast<KVZP_WCHAR*>(&texts_[t][0])) return false;
    return true;
  }

 private:
  std::vector<uint64_t> buffer_;
  std::vector<std::u16string> texts_;
};

}  // namespace kvzp_test

#endif
