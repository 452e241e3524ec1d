// Single-byte text in a field's code page, to and from UTF-8: how a host
// hands a provider text in the code page the field names and reads its
// result back. No framework: kvzp_hostkit_cells.
#ifndef KVZP_CODEPAGE_TEXT_H
#define KVZP_CODEPAGE_TEXT_H

#include <cstdint>
#include <string>

#include "kvzp_ctrlblk.h"

namespace kvzp_host {

// A code page as the data conversions take it (0: UTF-8) with its
// database type.
struct CodePage {
  uint32_t codePage = 0;
  uint8_t dbmsType = 0;
};

// The code page of a field definition.
CodePage FieldCodePage(const DP_FIELD_DEF& field);

// Whether single-byte text can be given in the code page: a byte encoding
// that holds each ASCII letter, digit and blank as one byte (not UTF-16 or
// UTF-32, which hold them in two or four with zero bytes). False with the
// reason in *why.
bool HoldsSingleByteText(const CodePage& page, std::string* why);

// Whether values of a field of the data type can be given in the code page:
// single-byte text (HoldsSingleByteText) and, for a terminated form
// (VARCHAR_SZ, DATETIME_SZ), text without a zero byte inside it, which a
// page such as SCSU writes. False with the reason in *why.
bool HoldsFieldText(const CodePage& page, int16_t dataType, std::string* why);

// UTF-8 text in the code page. A character the code page cannot hold (the
// converters put a substitute in its place) fails it: the bytes must read
// back as the same text. `wide` and `check` are scratch space.
bool ToCodePage(const CodePage& page, const std::string& utf8, std::string* out, std::u16string* wide,
                std::u16string* check, std::string* why);

// Bytes in the code page as UTF-8 (and as UTF-16 in *wide); false when they
// are not text of the code page. `check` is scratch space.
bool FromCodePage(const CodePage& page, const std::string& bytes, std::string* utf8, std::u16string* wide,
                  std::string* check);

// Whether a host hands a field of the data type and code page its values
// converted: single-byte text in a code page other than UTF-8.
bool ConvertsText(int16_t dataType, uint32_t codePage);

// The first of `count` fields of a chain whose values a host converts into
// a code page that cannot take its values (HoldsFieldText): its
// position, with "field NAME: " and the reason in *why; -1 when there is
// none.
int UnfitTextField(const DP_FIELD_DEF* fields, int32_t count, std::string* why);

}  // namespace kvzp_host

#endif
