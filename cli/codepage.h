// Text in a single-byte field's code page, to and from the UTF-8 of the CSV.
#ifndef KVZP_MASK_CODEPAGE_H
#define KVZP_MASK_CODEPAGE_H

#include <string>

#include "host.h"

namespace kvzp_mask {

// Whether single-byte text can be given in the field's code page: a byte
// encoding that holds each ASCII letter, digit and blank as one byte (not
// UTF-16 or UTF-32, which hold them in two or four with zero bytes). False
// with the reason in *why.
bool HoldsSingleByteText(const Field& f, std::string* why);

// A cell's UTF-8 text in the field's code page. A character the code page
// cannot hold (the converters put a substitute in its place) fails it: the
// bytes must read back as the same text.
bool ToCodePage(const Field& f, const std::string& utf8, std::string* out, std::u16string* wide,
                std::u16string* check, std::string* why);

// A provider's bytes in the field's code page as UTF-8; false when they are
// not text of the code page.
bool FromCodePage(const Field& f, const std::string& bytes, std::string* utf8, std::u16string* wide,
                  std::string* check);

}  // namespace kvzp_mask

#endif
