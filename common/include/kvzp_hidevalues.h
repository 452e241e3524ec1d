// While an error entry is formatted, the tokens that carry a value of the
// data (KvzpTokenCarriesValue) show a placeholder text instead; the entry
// gets its own texts back when the object goes. C++ only, inline.
#ifndef KVZP_HIDEVALUES_H
#define KVZP_HIDEVALUES_H

#include <utility>
#include <vector>

#include "kvzp_ctrlblk.h"
#include "kvzp_tokens.h"

class KvzpHiddenValues {
 public:
  // A null entry or a null placeholder hides nothing.
  KvzpHiddenValues(ECBD* entry, const char16_t* placeholder) : entry_(entry) {
    for (int16_t t = 0; entry != nullptr && placeholder != nullptr && t < entry->tokenCount; ++t) {
      if (!KvzpTokenCarriesValue(entry->tokens[t].tokenId)) continue;
      kept_.emplace_back(t, entry->tokens[t].pText);
      entry->tokens[t].pText = const_cast<KVZP_WCHAR*>(reinterpret_cast<const KVZP_WCHAR*>(placeholder));
    }
  }
  ~KvzpHiddenValues() {
    for (const auto& k : kept_) entry_->tokens[k.first].pText = k.second;
  }
  KvzpHiddenValues(const KvzpHiddenValues&) = delete;
  KvzpHiddenValues& operator=(const KvzpHiddenValues&) = delete;

 private:
  ECBD* entry_;
  std::vector<std::pair<int16_t, KVZP_WCHAR*>> kept_;
};

#endif
