// Text in a single-byte field's code page, to and from the UTF-8 of the CSV
// (kvzp_codepage_text.h over the field's code page).
#ifndef KVZP_MASK_CODEPAGE_H
#define KVZP_MASK_CODEPAGE_H

#include <string>

#include "host.h"
#include "kvzp_codepage_text.h"

namespace kvzp_mask {

inline kvzp_host::CodePage PageOf(const Field& f) {
  kvzp_host::CodePage page;
  page.codePage = f.codePage;
  page.dbmsType = f.dbmsType;
  return page;
}

inline bool HoldsFieldText(const Field& f, std::string* why) {
  return kvzp_host::HoldsFieldText(PageOf(f), f.dataType, why);
}

inline bool ToCodePage(const Field& f, const std::string& utf8, std::string* out, std::u16string* wide,
                       std::u16string* check, std::string* why) {
  return kvzp_host::ToCodePage(PageOf(f), utf8, out, wide, check, why);
}

inline bool FromCodePage(const Field& f, const std::string& bytes, std::string* utf8, std::u16string* wide,
                         std::string* check) {
  return kvzp_host::FromCodePage(PageOf(f), bytes, utf8, wide, check);
}

}  // namespace kvzp_mask

#endif
