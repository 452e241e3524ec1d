// The frame every country shares: error entries with their trace lines,
// the column check, the work buffer, and one cell from the source value to
// the written result.
#include <stdint.h>
#include <string.h>

#include "kvzp_dataconv.h"
#include "kvzp_errentry.h"
#include "kvzp_prvrows.h"
#include "kvzp_prvtext.h"
#include "kvzp_prvwrite.h"
#include "kvzp_retcodes.h"
#include "kvzp_trace.h"
#include "kvzp_types.h"
#include "kvzp_wchar.h"
#include "nid_internal.h"

namespace kvzp {
namespace nid {

namespace {

// Provider name carried as a VARCHAR token in the reports of failed buffer allocations.
constexpr char kProviderCode[] = "NID";

// Slot 1 of the convert block holds the converter into text that ReadSource uses. A null block
// gives null, which ReadSource reports as 4404.
KVZP_CONVERT_FN ToText(const ConvertBlock* block) {
  return block != nullptr ? reinterpret_cast<KVZP_CONVERT_FN>(block->pSlot[1]) : nullptr;
}

// Slot 3 holds the converter from text back into the column type that WriteResult uses. Null
// leaves WriteResult at its -1 start, reported as 4410.
KVZP_CONVERT_FN FromText(const ConvertBlock* block) {
  return block != nullptr ? reinterpret_cast<KVZP_CONVERT_FN>(block->pSlot[3]) : nullptr;
}

// Whether a failure code means the value itself was refused, which lets FailCell keep the source.
// Codes 4404 to 4407 count for every country; a country adds its own refusal codes through
// invalidCodes.
bool IsInvalidValueCode(const NidCountry& country, int32_t code) {
  if (code >= kRcSourceConversion && code <= kRcCharacter) return true;
  for (int32_t i = 0; i < country.invalidCodeCount; ++i)
    if (country.invalidCodes[i] == code) return true;
  return false;
}

// The source unchanged into the destination (with bCopyToDest), whole: 0,
// or 1609 when it does not fit (nothing written).
int32_t CopySource(NidCell& c) {
  // Nothing is converted here; the source bytes are handed to KvzpPrvCopySourceWhole under the
  // source field's data type, or 0 when the block has no source field.
  DP_FIELD_DATA_DEF* cell = c.cell;
  const int16_t dataType = c.block->source.pField != nullptr ? c.block->source.pField->dataType : 0;
  ValueByteLength(cell, dataType);
  return KvzpPrvCopySourceWhole(c.block, dataType, cell);
}

// The end of a failed cell: the keep-the-source rule (for a value read
// whole), the row's error flag and the cell's status.
int32_t FailCell(NidCell& c, int32_t code, bool readWhole = true) {
  // Only a refused value is kept, and only when KvzpPrvKeepsInvalid allows it for this read mode.
  // MaskCell passes readWhole false for a value that could not be read, and true otherwise.
  if (IsInvalidValueCode(*c.country, code) && KvzpPrvKeepsInvalid(c.block, readWhole)) {
    const int32_t copied = CopySource(c);
    // On a kept value the cell's reports since the mark stay and the row is not flagged, but the
    // cell's status still carries the refusal code.
    if (copied == 0) {
      KvzpPrvKeepEntriesSince(c.block, c.mark);
      c.row->bHasError = 0;
      c.cell->status = code;
      return code;
    }
    // A kept value too long for its destination fails as a masked one does.
    code = copied;
    Report(c.block, c.rowNumber, c.rowNumber, code, KVZP_TRC_ERROR, c.country->maskFunction,
           "Source does not fit the destination", {CountryToken(*c.country)});
  }
  // Common failure path: the row is flagged, any partial write is cleared, and the status records
  // the code returned to the caller.
  c.row->bHasError = 1;
  KvzpPrvClearFailedWrite(c.block, c.cell);
  c.cell->status = code;
  return code;
}

// Room for any result in any column form (kMaxOutputUnits characters of up
// to four bytes, a length prefix, a terminator).
constexpr int32_t kScratchBytes = 1024;
// 64 units of up to four bytes plus prefix and terminator need 260 bytes, well within 1024.
static_assert(kScratchBytes >= kMaxOutputUnits * 4 + 4, "scratch buffer");

// The three outcomes of ReadSource: text to mask, a cell already finished with its status set, or
// a failure code for FailCell.
enum class Read { kText, kDone, kFailed };

// The source value as trimmed UTF-16 text in the work buffer. kDone when an
// empty or blank value was passed through; kFailed with *code when the value
// could not be read.
Read ReadSource(NidCell& c, int32_t* code, const KVZP_WCHAR** text, int32_t* length) {
  BLKI* block = c.block;
  DP_FIELD_DATA_DEF* cell = c.cell;
  NidCountryBlock* st = c.state;
  const NidCountry& country = *c.country;
  FLDI* field = block->source.pField;
  // A column without a source field gets no converter and is refused here as a source conversion
  // error.
  KVZP_CONVERT_FN toText = field != nullptr ? ToText(field->pConvertBlock) : nullptr;
  if (toText == nullptr) {
    *code = kRcSourceConversion;
    Report(block, c.rowNumber, c.rowNumber, *code, KVZP_TRC_ERROR, country.maskFunction,
           "Error in source conversion", {CountryToken(country)});
    return Read::kFailed;
  }

  // Two bytes per UTF-16 unit plus a terminator. For example, a 15-character value needs 32 bytes.
  // A negative length is clamped, so at least 2 bytes are asked for.
  int32_t n = 0;
  ValueCharLength(cell, field, &n);
  if (n < 0) n = 0;
  const int64_t need = 2 * static_cast<int64_t>(n) + 2;
  // The work buffer lives in the country's block and serves cell after cell. It is grown only when
  // too small; otherwise its first need bytes are zeroed so no units of an earlier, longer value
  // remain within the new value's reach.
  if (st->workBuffer == nullptr || need > st->workBufferBytes) {
    void* buffer = st->workBuffer;
    // A need beyond the 32-bit byte count fails as no memory without an allocation attempt.
    int32_t rc = need > INT32_MAX ? kRcNoMemory
                                  : AllocZeroedBuffer(&buffer, &st->workBufferBytes, static_cast<int32_t>(need));
    // Whatever pointer AllocZeroedBuffer leaves is stored, even on failure. The size is reset when
    // no buffer remains, so the next cell's size test asks again.
    st->workBuffer = static_cast<KVZP_WCHAR*>(buffer);
    if (rc != 0) {
      if (st->workBuffer == nullptr) st->workBufferBytes = 0;
      *code = kRcNoMemory;
      Report(block, 0, c.rowNumber, *code, KVZP_TRC_ERROR, country.maskFunction, "Failed to allocate source buffer",
             {{kProviderCode, KVZP_DT_VARCHAR_SZ, KVZP_TOKID_PROVIDER, 0}, CountryToken(country)});
      return Read::kFailed;
    }
  } else {
    memset(st->workBuffer, 0, static_cast<size_t>(need));
  }

  int32_t sourceLength = cell->srcBytes;
  int32_t count = 0;
  int32_t rc = KvzpPrvToText(toText, field->dataType, cell->pSrcBuf, &sourceLength, st->workBuffer, st->workBufferBytes,
                             &count, field);
  // An empty source and a skipped zero both become empty text and take the pass-through path
  // below.
  if (rc == KVZP_DCNV_RC_EMPTY_SOURCE || rc == KVZP_TYPES_RC_SKIPPED_ZERO) {
    count = 0;
  } else if (rc != 0) {
    *code = rc == -1 ? kRcSourceConversion : rc;
    Report(block, c.rowNumber, c.rowNumber, *code, KVZP_TRC_ERROR, country.maskFunction,
           "Error in source conversion", {CountryToken(country)});
    return Read::kFailed;
  }
  // The text ends at its first zero unit.
  count = static_cast<int32_t>(KvzpWideLengthN(st->workBuffer, count < 0 ? 0 : static_cast<size_t>(count)));

  // Empty text is passed through by KvzpPrvCopyThrough, and its status becomes the cell's status.
  // Only the US adds a trace text to this report.
  if (count == 0) {
    int32_t status = KvzpPrvCopyThrough(block, cell, c.row);
    // Any other status of the pass-through ends the cell as done, with the reports since the mark
    // kept.
    if (status == KVZP_RC_TRUNCATED) {  // an empty text too long for its destination
      *code = status;
      Report(block, c.rowNumber, c.rowNumber, *code, KVZP_TRC_ERROR, country.maskFunction,
             "Source does not fit the destination", {CountryToken(country)});
      return Read::kFailed;
    }
    Report(block, c.rowNumber, c.rowNumber, status, KVZP_TRC_ERROR, country.maskFunction,
           country.bit == kCountryUS ? "Source Length is Zero" : nullptr, {});
    KvzpPrvKeepEntriesSince(block, c.mark);
    cell->status = status;
    return Read::kDone;
  }

  // Spaces are trimmed from the text; a value of spaces only leaves count at 0.
  TrimSpacesW(st->workBuffer, &count, 1, 1);
  // A blank value is copied unchanged and finished with status 4403 and the row unflagged. Only a
  // copy that fails makes it a failed cell.
  if (count == 0) {
    // A blank value too long for its destination fails as a masked one does.
    if (CopySource(c) != 0) {
      *code = KVZP_RC_TRUNCATED;
      Report(block, c.rowNumber, c.rowNumber, *code, KVZP_TRC_ERROR, country.maskFunction,
             "Source does not fit the destination", {CountryToken(country)});
      return Read::kFailed;
    }
    Report(block, c.rowNumber, c.rowNumber, kRcAllBlanks, KVZP_TRC_ERROR, country.maskFunction,
           "Source contains only spaces", {});
    KvzpPrvKeepEntriesSince(block, c.mark);
    cell->status = kRcAllBlanks;
    c.row->bHasError = 0;
    return Read::kDone;
  }
  *text = st->workBuffer;
  *length = count;
  return Read::kText;
}

// The result into the destination, or over the source.
int32_t WriteResult(NidCell& c, const KVZP_WCHAR* out) {
  BLKI* block = c.block;
  DP_FIELD_DATA_DEF* cell = c.cell;
  FLDI* field = block->source.pField;
  KVZP_CONVERT_FN fromText = field != nullptr ? FromText(field->pConvertBlock) : nullptr;
  // Starting at -1 means any path that writes nothing (no converter, no source buffer) is reported
  // as 4410.
  int32_t rc = -1;
  int32_t written = 0;
  int32_t textLength = 0;
  if (fromText == nullptr) {
    // no converter: reported below
  } else if (KvzpPrvIsTextType(field->dataType)) {
    // Whole or not at all; over the source nothing of the source stays.
    if (block->bCopyToDest) {
      // Text columns are written through KvzpPrvWriteText, into the destination buffer or, without
      // bCopyToDest, over the source buffer at its current byte length.
      rc = KvzpPrvWriteText(KvzpPrvTextTarget{field->dataType, field, cell->pDstBuf, cell->dstBufBytes, false}, out,
                            &written);
    } else if (cell->pSrcBuf != nullptr) {
      ValueByteLength(cell, field->dataType);
      rc = KvzpPrvWriteText(KvzpPrvTextTarget{field->dataType, field, cell->pSrcBuf, cell->srcBytes, true}, out,
                            &written);
    }
  } else if (block->bCopyToDest) {
    // Through a copy of the buffer: a result that does not fit leaves the
    // cell whole.
    rc = KvzpPrvFromTextOverSource(fromText, out, &textLength, cell->pDstBuf, cell->dstBufBytes, 0, &written, field,
                                   false);
  } else if (cell->pSrcBuf != nullptr) {
    // The same over the source. Every result fits the scratch room; the
    // rest of the source is cleared.
    ValueByteLength(cell, field->dataType);
    // Over the source the kScratchBytes room is passed, which the static_assert above sizes for
    // any result.
    rc = KvzpPrvFromTextOverSource(fromText, out, &textLength, cell->pSrcBuf, cell->srcBytes, kScratchBytes, &written,
                                   field, true);
  }
  // Only a successful write records its byte count in the cell.
  if (rc == 0) {
    cell->dstBytesWritten = written;
    return 0;
  }
  // The writer's -1 becomes 4410; any other code is kept.
  const int32_t code = rc == -1 ? kRcDestConversion : rc;
  Report(block, c.rowNumber, c.rowNumber, code, KVZP_TRC_ERROR, c.country->maskFunction,
         c.country->bit == kCountryCanada ? "Error in dst conversion" : "Error in dest conversion",
         {CountryToken(*c.country)});
  return code;
}

}  // namespace

// The country's display name as a wide-text token with the country token id.
Token CountryToken(const NidCountry& country) {
  return {country.tokenName, KVZP_DT_WVARCHAR_SZ, KVZP_TOKID_COUNTRY, 0};
}
Token SmallIntToken(const int16_t* value, int32_t tokenId) { return {value, KVZP_DT_SMALLINT, tokenId, 0}; }
Token IntToken(const int32_t* value, int32_t tokenId) { return {value, KVZP_DT_INTEGER, tokenId, 0}; }
Token WideTextToken(const KVZP_WCHAR* text, int32_t tokenId) { return {text, KVZP_DT_WVARCHAR_SZ, tokenId, 0}; }

// A null block produces neither an entry nor a trace line.
void Report(BLKI* block, int32_t entryValue, int32_t traceRow, int32_t code, int16_t traceType,
            const char* function, const char* text, std::initializer_list<Token> tokens) {
  if (block == nullptr) return;
  // The token count is narrowed to 16 bits for AddErrorEntry.
  const int16_t count = static_cast<int16_t>(tokens.size());
  // Tokens are attached only when the entry itself was added.
  if (AddErrorEntry(block, entryValue, code, count) == 0)
    for (const Token& t : tokens) AddErrorToken(block, t.value, t.dataType, t.tokenId, t.length);
  // Trace files outlive the run: the source value stays out of them.
  Token traced[8];
  int16_t n = 0;
  // Up to eight tokens are traced. KVZP_TOKID_SRCDATA tokens are skipped and any beyond the eighth
  // are dropped; the error entry still has all of them.
  for (const Token& t : tokens)
    if (t.tokenId != KVZP_TOKID_SRCDATA && n < 8) traced[n++] = t;
  KvzpPrvTrace(block, traceRow, traceType, code, kComponent, function, text, traced, n);
}

// Start-up check of the source column: a missing field or convert block is 26, and a data type
// KvzpPrvFillTextConversion does not accept is 4354, reported with the type, the column name and
// the country.
int32_t CheckTextColumn(const NidCountry& country, BLKI* block, FLDI* field) {
  if (field == nullptr || field->pConvertBlock == nullptr) {
    Report(block, 0, 0, kRcNoConvertBlock, KVZP_TRC_ERROR, country.checkFunction, country.noConvertBlockText, {});
    return kRcNoConvertBlock;
  }
  if (KvzpPrvFillTextConversion(field->pConvertBlock, field->dataType)) return 0;
  // Empty wide name used in the report when the column has none.
  static const KVZP_WCHAR kNoName[] = {0};
  Report(block, 0, 0, kRcDataType, KVZP_TRC_ERROR, country.checkFunction, "Datatype not supported",
         {SmallIntToken(&field->dataType, KVZP_TOKID_SRC_DATATYPE),
          WideTextToken(field->pWCName != nullptr ? field->pWCName : kNoName, KVZP_TOKID_COLNAME),
          CountryToken(country)});
  return kRcDataType;
}

int32_t ApplySeparatorKind(const NidCountry& country, BLKI* block, NidCountryBlock* state, int32_t noneBit,
                           int32_t dashBit, int32_t spaceBit, const char* traceText, int32_t dotBit) {
  // Case 0 rewrites the stored separator to "as is", so per-cell code such as Italy's asIs test
  // sees that kind afterwards.
  switch (state->separator) {
    case 0:
      state->separator = KVZP_NID_SEP_ASIS;
      return 0;
    case KVZP_NID_SEP_NONE:
      state->workingFlags |= noneBit;
      return 0;
    case KVZP_NID_SEP_ASIS:
      return 0;
    case KVZP_NID_SEP_DASH:
      state->workingFlags |= dashBit;
      return 0;
    case KVZP_NID_SEP_SPACE:
      state->workingFlags |= spaceBit;
      return 0;
    case KVZP_NID_SEP_DOT:
      // A dot with no dot bit falls through to the refusal below, like an unknown kind.
      if (dotBit == 0) break;
      state->workingFlags |= dotBit;
      return 0;
    default:
      break;
  }
  Report(block, 0, 0, kRcBadSeparatorKind, KVZP_TRC_ERROR, country.initFunction, traceText,
         {SmallIntToken(&state->separator, KVZP_TOKID_SEP), CountryToken(country)});
  return kRcBadSeparatorKind;
}

// Same allocation pattern as ReadSource: the stored pointer follows AllocZeroedBuffer, and the
// size is reset when no buffer remains.
int32_t AllocWorkBuffer(const NidCountry& country, BLKI* block, NidCountryBlock* state, int32_t bytes,
                        int32_t traceRow) {
  void* buffer = state->workBuffer;
  int32_t rc = AllocZeroedBuffer(&buffer, &state->workBufferBytes, bytes);
  state->workBuffer = static_cast<KVZP_WCHAR*>(buffer);
  if (rc == 0) return 0;
  if (state->workBuffer == nullptr) state->workBufferBytes = 0;
  Report(block, 0, traceRow, kRcNoMemory, KVZP_TRC_ERROR, country.initFunction, "Failed to allocate source buffer",
         {{kProviderCode, KVZP_DT_VARCHAR_SZ, KVZP_TOKID_PROVIDER, 0}, CountryToken(country)});
  return kRcNoMemory;
}

int32_t Refuse(NidCell& c, int32_t code, const KVZP_WCHAR* text, int32_t length, const char* traceText) {
  const NidCountry& country = *c.country;
  // The text goes in as KVZP_TOKID_SRCDATA, so it reaches the error entry but Report keeps it out
  // of the trace line.
  const Token source = WideTextToken(text, KVZP_TOKID_SRCDATA);
  if (code == kRcLength)
    Report(c.block, c.rowNumber, c.rowNumber, code, KVZP_TRC_ERROR, country.maskFunction, traceText,
           {source, IntToken(&length, KVZP_TOKID_SRCLEN), CountryToken(country)});
  else if (code == kRcSeparator || code == kRcCharacter)
    Report(c.block, c.rowNumber, c.rowNumber, code, KVZP_TRC_ERROR, country.maskFunction, traceText,
           {source, CountryToken(country)});
  else
    Report(c.block, c.rowNumber, c.rowNumber, code, KVZP_TRC_ERROR, country.maskFunction, traceText, {source});
  return code;
}

int32_t MaskCell(const NidCountry& country, uint16_t method, BLKI* block, DP_ROW_DEF* row, NidControlBlock* control,
                 DP_FIELD_DATA_DEF* cell, int32_t rowNumber) {
  // The member pointer country.block selects this country's block inside the control block. The
  // entry mark is taken before any report, so later keep and clear steps concern only this cell's
  // entries.
  NidCell c{&country, block, row, cell, &(control->*country.block), rowNumber, 0, KvzpPrvMarkEntries(block)};
  // Status and row flag are reset for each cell; the paths below set them again.
  cell->status = 0;
  row->bHasError = 0;
  // Per-cell flags start from the country's working flags; maskValue may add bits for this value
  // without touching the shared state.
  c.flags = c.state->workingFlags;

  // Zeroed output of 64 units, the most any country writes.
  KVZP_WCHAR out[kMaxOutputUnits] = {};
  int32_t rc;
  if (method == KVZP_METHOD_MASK) {
    const KVZP_WCHAR* text = nullptr;
    int32_t length = 0;
    switch (ReadSource(c, &rc, &text, &length)) {
      case Read::kDone:
        return 0;
      case Read::kFailed:
        // A value that could not be read fails with readWhole false.
        return FailCell(c, rc, false);
      case Read::kText:
        break;
    }
    rc = country.maskValue(c, text, length, out);
  } else if (method == KVZP_METHOD_RANDOM) {
    // Random values never read the source, so empty and blank handling does not apply.
    rc = country.randomValue(c, out);
  } else {
    // Any method other than mask or random is refused with 11.
    rc = kRcBadMethodForCell;
    Report(block, rowNumber, rowNumber, rc, KVZP_TRC_ERROR, country.maskFunction, nullptr, {});
  }
  // maskValue and randomValue codes are already reported; FailCell only applies the keep rule, the
  // flag and the status.
  if (rc != 0) return FailCell(c, rc);
  rc = WriteResult(c, out);
  // A failed write goes through FailCell too, where the keep rule may copy the source instead.
  return rc == 0 ? 0 : FailCell(c, rc);
}

}  // namespace nid
}  // namespace kvzp
