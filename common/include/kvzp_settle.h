// What a host hands back for one cell of a column the provider writes,
// after a Service call: the provider's value, NULL, a failure, or the
// source value that the provider kept at the user's request. One rule for
// every host (command line, Java, Oracle). Inline, C++ only: no library
// exports it.
//
// The rule, in order:
//  1. a row the provider did not take up, or flagged as failed: failed;
//  2. a cell status:
//     - on a NULL source: NULL when the status says no more than that the
//       source was NULL, or that it was passed through or kept as it came
//       (a NULL stays NULL); any other code: failed;
//     - a kept code (KvzpIsKeptCode): kept, unless the provider also set its
//       NULL or the cell has no source buffer (failed); the host returns the
//       cell's own source value;
//     - an empty value copied through (74, 75, 255): only when the source is
//       empty, or a value of a type that is not text (a number 0 is written
//       as itself), else failed;
//     - a value of blanks copied through: only when the source is text of
//       blanks (the field's own blank) or empty, else failed;
//     - any other code: failed;
//  3. the provider's NULL: NULL;
//  4. nothing written: NULL for a NULL source, else failed;
//  5. a written count beyond the destination: failed;
//  6. else the value the provider wrote.
// A host may refuse a value on grounds of its own on top of this (a value
// longer than its field, bytes that are not of the type).
#ifndef KVZP_SETTLE_H
#define KVZP_SETTLE_H

#include <stdint.h>
#include <string.h>

#include "kvzp_ctrlblk.h"

enum KvzpSettled : uint8_t {
  KVZP_SETTLED_VALUE = 0,   // the value the provider wrote
  KVZP_SETTLED_NULL = 1,    // NULL
  KVZP_SETTLED_FAILED = 2,  // a failure: NULL, reported as an error
  KVZP_SETTLED_KEPT = 3,    // the source value, kept as the user asked
};

// What a source value is, as far as the rule needs to know.
enum KvzpSourceKind : uint8_t {
  KVZP_SOURCE_NULL = 0,
  KVZP_SOURCE_EMPTY = 1,  // no character (no bytes, a terminated form ending at once, a length prefix of 0)
  KVZP_SOURCE_BLANK = 2,  // text of blanks only
  KVZP_SOURCE_VALUE = 3,  // any other text (also every value of a type the rule cannot read)
  KVZP_SOURCE_NUMBER = 4,  // a value of a type that is not text (a number, a date): no empty or blank form
};

// The blank of single-byte text in a code page (0: UTF-8), as one byte:
// 0x20 in UTF-8 and the ASCII-based pages, 0x40 in EBCDIC. 0 when the page
// has no one-byte blank or cannot be converted to: no text is blanks then.
// Calls the data conversion library (kvzp_common, kvzp_settle.cpp).
uint8_t KvzpCodePageBlank(uint32_t codePage, uint8_t dbmsType);

// The blank of single-byte text in UTF-8.
constexpr uint8_t KVZP_UTF8_BLANK = 0x20;

// The codes with which a provider states that it copied an invalid source
// value unchanged because the user asked it to (WHENINVALID=PRESERVE, the
// provider flag KVZP_FLAG_IGNORE_INVALID), with the row not failed.
inline bool KvzpIsKeptCode(int32_t status) {
  switch (status) {
    // credit-card numbers: not numeric, bad length, check digit, issuer length, all zeros
    case 4136: case 4137: case 4138: case 4139: case 4148:
    // national identifiers: conversion, length, separator, character; the catalogue's
    // "copied to destination unchanged"
    case 4400: case 4404: case 4405: case 4406: case 4407:
    // France, Spain, Italy, United Kingdom, United States, Canada
    case 4454: case 4455: case 4456: case 4457: case 4458:
    case 4479:
    case 4504: case 4505: case 4506: case 4507: case 4508: case 4509: case 4510: case 4511:
    case 4530: case 4531: case 4532:
    case 4554: case 4555: case 4556: case 4557:
    case 4579:
    // e-mail addresses: the catalogue's "copied to destination unchanged", no "@",
    // conversion, domain length, no dot, two "@"
    case 5390: case 5419: case 5420: case 5422: case 5424: case 5431:
      return true;
    default:
      return false;
  }
}

// An empty source value copied through as it is (the codes of
// CopyThroughValue by data type).
inline bool KvzpIsEmptyCopiedCode(int32_t status) { return status == 74 || status == 75 || status == 255; }

// A source value of blanks only copied through as it is (credit-card
// numbers, national identifiers, e-mail addresses, affinity).
inline bool KvzpIsBlankCopiedCode(int32_t status) {
  return status == 4143 || status == 4403 || status == 5418 || status == 5663;
}

// The information that the source was NULL and the destination is NULL
// (credit-card numbers, national identifiers, e-mail addresses, affinity,
// age, the Oracle functions): no failure.
inline bool KvzpIsNullSourceCode(int32_t status) {
  switch (status) {
    case 4144: case 4408: case 5417: case 5661: case 6672: case 7227:
      return true;
    default:
      return false;
  }
}

namespace kvzp_settle_detail {

inline uint16_t Unit16(const unsigned char* p) {
  uint16_t u;
  memcpy(&u, p, 2);
  return u;
}

// Blanks only (at least one) over n bytes of single-byte text up to its
// first zero, or of UTF-16 text up to its first zero unit; the bytes after
// a zero must be zero as well. `blank` is the single-byte text's blank
// (0: none); UTF-16 text's is U+0020.
inline KvzpSourceKind TextKind(const unsigned char* p, int32_t n, bool wide, uint8_t blank) {
  const int32_t step = wide ? 2 : 1;
  const uint16_t space = wide ? 0x20 : blank;
  int32_t spaces = 0;
  bool ended = false;
  for (int32_t i = 0; i + step <= n; i += step) {
    const uint16_t u = wide ? Unit16(p + i) : p[i];
    if (u == 0) {
      ended = true;
    } else if (ended || u != space) {
      return KVZP_SOURCE_VALUE;
    } else {
      ++spaces;
    }
  }
  return spaces > 0 ? KVZP_SOURCE_BLANK : KVZP_SOURCE_EMPTY;
}

// The types that are not text: numbers, dates and times.
inline bool IsNumberType(int16_t dataType) {
  switch (dataType) {
    case KVZP_DT_LONG_LONG: case KVZP_DT_U_LONG_LONG: case KVZP_DT_INTEGER: case KVZP_DT_U_INTEGER:
    case KVZP_DT_DECIMAL_PKD: case KVZP_DT_ODBC_DATE: case KVZP_DT_ODBC_TIME: case KVZP_DT_ODBC_TIMESTAMP:
    case KVZP_DT_DOUBLE: case KVZP_DT_FLOAT: case KVZP_DT_SMALLINT: case KVZP_DT_USMALLINT:
    case KVZP_DT_TINYINT: case KVZP_DT_UTINYINT: case KVZP_DT_ORA_VARNUM:
      return true;
    default:
      return false;
  }
}

}  // namespace kvzp_settle_detail

// What the cell's source value is, read by the field's data type. `blank`
// is the blank of the field's single-byte text (KvzpCodePageBlank of its
// code page; KVZP_UTF8_BLANK for UTF-8).
inline KvzpSourceKind KvzpSourceKindOf(const DP_FIELD_DATA_DEF& cell, int16_t dataType, uint8_t blank) {
  using kvzp_settle_detail::TextKind;
  using kvzp_settle_detail::Unit16;
  if (cell.bSrcNull != 0) return KVZP_SOURCE_NULL;
  if (cell.pSrcBuf == nullptr) return KVZP_SOURCE_EMPTY;
  // A number or a date has no empty form; without a length it has its type's size.
  if (kvzp_settle_detail::IsNumberType(dataType)) return KVZP_SOURCE_NUMBER;
  if (cell.srcBytes <= 0) return KVZP_SOURCE_EMPTY;
  const auto* p = static_cast<const unsigned char*>(cell.pSrcBuf);
  const int32_t n = cell.srcBytes;
  switch (dataType) {
    case KVZP_DT_CHAR:
    case KVZP_DT_DATETIME_CHAR:
      return TextKind(p, n, false, blank);
    case KVZP_DT_WCHAR:
    case KVZP_DT_DATETIME_WCHAR:
      return TextKind(p, n, true, blank);
    case KVZP_DT_VARCHAR:
    case KVZP_DT_WVARCHAR:
    case KVZP_DT_DATETIME_VARCHAR:
    case KVZP_DT_DATETIME_WVARCHAR: {
      if (n < 2) return KVZP_SOURCE_EMPTY;
      const auto length = static_cast<int16_t>(Unit16(p));
      if (length <= 0) return KVZP_SOURCE_EMPTY;
      if (length > n - 2) return KVZP_SOURCE_VALUE;
      const bool wide = dataType == KVZP_DT_WVARCHAR || dataType == KVZP_DT_DATETIME_WVARCHAR;
      const KvzpSourceKind kind = TextKind(p + 2, length, wide, blank);
      return kind == KVZP_SOURCE_EMPTY ? KVZP_SOURCE_VALUE : kind;  // zero units inside a length
    }
    case KVZP_DT_VARCHAR_SZ:
    case KVZP_DT_DATETIME_SZ: {
      const size_t length = strnlen(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
      if (length == 0) return KVZP_SOURCE_EMPTY;
      return TextKind(p, static_cast<int32_t>(length), false, blank);
    }
    case KVZP_DT_WVARCHAR_SZ:
    case KVZP_DT_DATETIME_WSZ: {
      int32_t units = 0;
      while (2 * units + 2 <= n && Unit16(p + 2 * units) != 0) ++units;
      if (units == 0) return KVZP_SOURCE_EMPTY;
      return TextKind(p, 2 * units, true, blank);
    }
    default:
      return KVZP_SOURCE_VALUE;  // a type the rule cannot read
  }
}

// The rule (above) over the row's flags, the cell and what its source is.
inline KvzpSettled KvzpSettle(const DP_ROW_DEF& row, const DP_FIELD_DATA_DEF& cell, KvzpSourceKind source) {
  if (row.bProcessed == 0 || row.bHasError != 0) return KVZP_SETTLED_FAILED;
  if (cell.status != 0) {
    if (source == KVZP_SOURCE_NULL) {
      const bool quiet = KvzpIsNullSourceCode(cell.status) || KvzpIsKeptCode(cell.status) ||
                         KvzpIsEmptyCopiedCode(cell.status) || KvzpIsBlankCopiedCode(cell.status);
      return quiet ? KVZP_SETTLED_NULL : KVZP_SETTLED_FAILED;
    }
    if (KvzpIsKeptCode(cell.status))
      return cell.bDstNull != 0 || cell.pSrcBuf == nullptr ? KVZP_SETTLED_FAILED : KVZP_SETTLED_KEPT;
    if (KvzpIsEmptyCopiedCode(cell.status)) {
      if (source != KVZP_SOURCE_EMPTY && source != KVZP_SOURCE_NUMBER) return KVZP_SETTLED_FAILED;
    } else if (KvzpIsBlankCopiedCode(cell.status)) {
      if (source != KVZP_SOURCE_BLANK && source != KVZP_SOURCE_EMPTY) return KVZP_SETTLED_FAILED;
    } else {
      return KVZP_SETTLED_FAILED;
    }
  }
  if (cell.bDstNull != 0) return KVZP_SETTLED_NULL;
  if (cell.dstBytesWritten < 0) return source == KVZP_SOURCE_NULL ? KVZP_SETTLED_NULL : KVZP_SETTLED_FAILED;
  if (cell.dstBytesWritten > cell.dstBufBytes) return KVZP_SETTLED_FAILED;
  return KVZP_SETTLED_VALUE;
}

inline KvzpSettled KvzpSettle(const DP_ROW_DEF& row, const DP_FIELD_DATA_DEF& cell, int16_t dataType, uint8_t blank) {
  return KvzpSettle(row, cell, KvzpSourceKindOf(cell, dataType, blank));
}

#endif
