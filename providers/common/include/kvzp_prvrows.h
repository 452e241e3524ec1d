/* Row and column helpers the providers share: the cell of a column in a
 * row, the count of error entries and the error limit, the null test of a cell, and the text
 * conversions of the character types. */
#ifndef KVZP_PRVROWS_H
#define KVZP_PRVROWS_H

#include <stdint.h>

#include "kvzp_ctrlblk.h"
#include "kvzp_dataconv.h"
#include "kvzp_errentry.h"

/* The row's cell at the column index, walking the row's chain up to its
 * field count; null when the index lies outside 0..fieldCount-1. */
inline DP_FIELD_DATA_DEF* KvzpPrvCellAt(DP_ROW_DEF* row, int32_t column) {
  DP_FIELD_DATA_DEF* found = nullptr;
  if (column < 0 || column >= row->fieldCount) return nullptr;
  KvzpWalkChain(row->pFields, row->fieldCount, [&](DP_FIELD_DATA_DEF* cell, long i) {
    if (i < column) return true;
    found = cell;
    return false;
  });
  return found;
}

/* The number of error entries the block holds (0 without a list). */
inline int32_t KvzpPrvErrorCount(const BLKI* block) { return block->pErrors != nullptr ? block->pErrors->count : 0; }

/* Where the block's error list ends now: entries added after it belong to
 * what the provider does next. */
struct KvzpPrvEntryMark {
  const ECBD* last;
};
inline KvzpPrvEntryMark KvzpPrvMarkEntries(const BLKI* block) {
  return KvzpPrvEntryMark{block->pErrors != nullptr ? block->pErrors->pLast : nullptr};
}

/* The entries added since the mark tell of a value that came back as it
 * came: kept as the service asked (WHENINVALID=PRESERVE, the lookups'
 * PRESERVE options) or copied through (blank and empty values). They keep
 * their message and tokens and never count toward the error limit. */
inline void KvzpPrvKeepEntriesSince(BLKI* block, const KvzpPrvEntryMark& mark) {
  KeepErrorEntriesAfter(block->pErrors, mark.last);
}

/* True when the block has an error limit (operand 4115) and the entries
 * that are errors have reached it; kept entries do not count. */
inline bool KvzpPrvErrorLimitReached(const BLKI* block) {
  return block->errorLimit > 0 && CountedErrorEntries(block->pErrors) >= block->errorLimit;
}

/* A cell without a source buffer or marked null. */
inline bool KvzpPrvIsNull(const DP_FIELD_DATA_DEF* cell) { return cell->pSrcBuf == nullptr || cell->bSrcNull != 0; }

/* Whether a value the provider found invalid is kept as it came
 * (WHENINVALID=PRESERVE, KVZP_FLAG_IGNORE_INVALID). Only a value read whole
 * is: one that could not be read (refused by KvzpPrvValueReadsWhole, or
 * whose conversion to text failed) fails its cell and flags its row
 * whatever was asked. */
inline bool KvzpPrvKeepsInvalid(const BLKI* block, bool readWhole) {
  return readWhole && (block->flags & KVZP_FLAG_IGNORE_INVALID) != 0;
}

/* The row-set test at the start of Service: true when there is no set, no
 * row or no row list, with the error entry's two tokens in *fault: the row
 * count (0 without a set) and "NOT NULL" or "NULL" for the row list. */
struct KvzpPrvRowSetFault {
  int32_t count;
  const char* list;
};
inline bool KvzpPrvRowSetEmpty(const DP_ROWSET_DEF* rows, KvzpPrvRowSetFault* fault) {
  if (rows != nullptr && rows->rowCount > 0 && rows->pRowDefine != nullptr) return false;
  fault->count = rows != nullptr ? rows->rowCount : 0;
  fault->list = rows != nullptr && rows->pRowDefine != nullptr ? "NOT NULL" : "NULL";
  return true;
}

/* The Service method of a provider that masks and generates: default
 * stands for the block's method, mask and random for themselves; false for
 * any other method. */
inline bool KvzpPrvResolveMethod(uint16_t method, const BLKI* block, uint16_t* resolved) {
  if (method == KVZP_METHOD_DEFAULT) {
    *resolved = static_cast<uint16_t>(block->method);
    return true;
  }
  *resolved = method;
  return method == KVZP_METHOD_MASK || method == KVZP_METHOD_RANDOM;
}

/* A data type's conversions as a convert block holds them: to-text code and
 * converter, from-text code and converter. */
struct KvzpPrvSlotConversion {
  int16_t dataType;
  uint8_t toCode;
  KVZP_CONVERT_FN toText;
  uint8_t fromCode;
  KVZP_CONVERT_FN fromText;
};

/* Writes the conversions into the block's four slots. */
inline void KvzpPrvFillSlots(ConvertBlock* block, const KvzpPrvSlotConversion& c) {
  block->pSlot[0] = reinterpret_cast<void*>(static_cast<uintptr_t>(c.toCode));
  block->pSlot[1] = reinterpret_cast<void*>(c.toText);
  block->pSlot[2] = reinterpret_cast<void*>(static_cast<uintptr_t>(c.fromCode));
  block->pSlot[3] = reinterpret_cast<void*>(c.fromText);
}

/* The one write of a value of a type other than a text type (those go
 * through KvzpPrvWriteText, kvzp_prvwrite.h): a from-text conversion into
 * a cell's buffer (its own source buffer with bCopyToDest clear,
 * overSource, or its destination) that leaves the buffer byte for byte as
 * it was when the conversion fails: it writes into a copy of the buffer,
 * which goes back only on success. The conversion gets min(capacity,
 * bound) bytes of room (bound 0: the capacity); a caller bounds it only by
 * a size that every result of its holds. Written over the source, the
 * value takes the form the conversion writes (a packed decimal and an
 * Oracle number their shortest) and the rest of the capacity past it is
 * cleared with zeros: nothing of the value the buffer held stays. Single-byte
 * text (also a date-time text) that does not fit the room whole fails with
 * KVZP_DCNV_RC_TRUNCATED, whatever the code page: a converter into a code
 * page only fills the room it gets. The conversion's answer (*outputLength
 * the bytes written), or 1611 when a copy of more than 1024 bytes finds no
 * memory (the buffer untouched). */
int KvzpPrvFromTextOverSource(KVZP_CONVERT_FN convert, const void* text, int32_t* textLength, void* target,
                              int32_t capacity, int32_t bound, int32_t* outputLength, const CodePageDesc* desc,
                              bool overSource);

/* For a character type (CHAR, VARCHAR, VARCHAR_SZ and their wide forms)
 * fills the convert block's slots: to-text code, to-text converter,
 * from-text code, from-text converter; true. false for any other type,
 * the block untouched. */
bool KvzpPrvFillTextConversion(ConvertBlock* block, int16_t dataType);

/* The pair of conversions between a value of the data type and UTF-16 text
 * (to text, from text): the string types, the numbers, the ODBC date, time
 * and timestamp records and the Oracle number. false for any other type. */
bool KvzpPrvValueConversion(int16_t dataType, void** toText, void** fromText);

/* The pair of a date-time text type, between its text and a timestamp
 * record (to record, from record). false for any other type. */
bool KvzpPrvDateTimeConversion(int16_t dataType, void** toRecord, void** fromRecord);

#endif
