// Age provider (KVZAGEPrvLib): moves a date or timestamp column by years,
// months, weeks and days, or to a fixed year, and writes it back in the
// destination type and format.
#include <stdlib.h>
#include <string.h>

#include <initializer_list>
#include <string>

#include "age_internal.h"
#include "kvzp_errentry.h"
#include "kvzp_export.h"
#include "kvzp_prvdate.h"
#include "kvzp_prventry.h"
#include "kvzp_prvrows.h"
#include "kvzp_prvtext.h"
#include "kvzp_prvwrite.h"
#include "kvzp_trace.h"
#include "kvzp_types.h"

namespace {

// Component name given to every trace line of this provider.
const char kComponent[] = "AGE_SRVPRV";

// One message token: into the error entry, the trace line, or both.
enum { TO_ENTRY = 1, TO_TRACE = 2, TO_BOTH = 3 };
// value is read by the entry and trace calls; where selects the targets, with TO_BOTH being
// TO_ENTRY and TO_TRACE together.
struct Token {
  const void* value;
  int16_t dataType;
  int32_t tokenId;
  int32_t length;
  int where;
};

// Records one event: an error entry, and a trace line when the trace is on
// and the block's mask admits the type.
void Report(BLKI* blk, int32_t row, int16_t traceType, int32_t code, const char* function, const char* text,
            std::initializer_list<Token> tokens, int32_t traceCode = -1) {
  // Entry tokens are counted first because AddErrorEntry takes the count up front; tokens are
  // added only when the entry was created. At most four tokens reach the trace and any others are
  // dropped. traceCode replaces the code on the trace line only, as Init's first allocation
  // failure passes 0.
  int16_t entryTokens = 0;
  KvzpTraceToken traced[4];
  int16_t tracedCount = 0;
  for (const Token& t : tokens) {
    if ((t.where & TO_ENTRY) != 0) ++entryTokens;
    if ((t.where & TO_TRACE) != 0 && tracedCount < 4)
      traced[tracedCount++] = {t.value, t.dataType, t.tokenId, t.length};
  }
  if (AddErrorEntry(blk, row, code, entryTokens) == 0)
    for (const Token& t : tokens)
      if ((t.where & TO_ENTRY) != 0) AddErrorToken(blk, t.value, t.dataType, t.tokenId, t.length);
  KvzpPrvTrace(blk, row, traceType, traceCode >= 0 ? traceCode : code, kComponent, function, text, traced,
               tracedCount);
}

// Returns an empty string when the field or its wide name is missing, so the name token is not
// null.
const KVZP_WCHAR* ColumnName(const FLDI* field) {
  return field != nullptr && field->pWCName != nullptr ? field->pWCName : u"";
}

// Conversions of the source text types into a timestamp slot, and of a
// timestamp into the destination text types.
KVZP_CONVERT_FN SourceConversion(int16_t dataType) {
  // Returns nullptr for ODBC_DATE and ODBC_TIMESTAMP, which ReadSource copies as records instead
  // of converting them.
  switch (dataType) {
    case KVZP_DT_DATETIME_SZ: return KVZPCnvDateTimeSzToKVZPTS;
    case KVZP_DT_DATETIME_WSZ: return KVZPCnvDateTimeWSzToKVZPTS;
    case KVZP_DT_DATETIME_CHAR: return KVZPCnvDateTimeCharToKVZPTS;
    case KVZP_DT_DATETIME_VARCHAR: return KVZPCnvDateTimeVarcharToKVZPTS;
    case KVZP_DT_DATETIME_WCHAR: return KVZPCnvDateTimeWcharToKVZPTS;
    case KVZP_DT_DATETIME_WVARCHAR: return KVZPCnvDateTimeWVarcharToKVZPTS;
    default: return nullptr;
  }
}

// Returns nullptr for the record types, which WriteResult copies directly.
KVZP_CONVERT_FN DestinationConversion(int16_t dataType) {
  switch (dataType) {
    case KVZP_DT_DATETIME_SZ: return KvzpPrvTSToVarcharSz;
    case KVZP_DT_DATETIME_WSZ: return KvzpPrvTSToWVarcharSzOut;
    case KVZP_DT_DATETIME_CHAR: return KVZPCnvKVZPTSToChar;
    case KVZP_DT_DATETIME_VARCHAR: return KVZPCnvKVZPTSToVarchar;
    case KVZP_DT_DATETIME_WCHAR: return KVZPCnvKVZPTSToWchar;
    case KVZP_DT_DATETIME_WVARCHAR: return KVZPCnvKVZPTSToWVarchar;
    default: return nullptr;
  }
}

bool IsSupportedType(int16_t dataType) {
  return dataType == KVZP_DT_ODBC_DATE || dataType == KVZP_DT_ODBC_TIMESTAMP || AgeIsTextType(dataType);
}

// Slots of the ConvertBlock: to-internal kind and function, back kind and
// function.
const int kToInternalSlot = 1;
const int kBackSlot = 3;

// Parses a format into a new cleared item array (one item per character
// and the end item). 0; allocCode when memory runs out; or the parse's
// code (67). Failures are reported.
int ParseFormat(BLKI* blk, const KVZP_WCHAR* format, FormatCodeItem** items, int32_t* length, int32_t* capacity,
                uint32_t* count, int allocCode, const char* allocText, const char* badText) {
  *length = static_cast<int32_t>(std::char_traits<char16_t>::length(format));
  *capacity = *length + 1;
  *items = static_cast<FormatCodeItem*>(calloc(static_cast<size_t>(*capacity), sizeof(FormatCodeItem)));
  if (*items == nullptr) {
    Report(blk, 0, KVZP_TRC_ERROR, allocCode, "Init", allocText, {});
    return allocCode;
  }
  int32_t kind = 0;
  int rc = KVZPGetFormatCodes(format, *items, &kind);
  if (rc != 0) {
    Report(blk, 0, KVZP_TRC_ERROR, rc, "Init", badText, {});
    return rc;
  }
  // Counts the items before the end marker, stopping at capacity if none is found, then adds one
  // so the count includes the end item.
  uint32_t n = 0;
  while (static_cast<int32_t>(n) < *capacity && (*items)[n].code != KVZP_FMT_END) ++n;
  *count = n + 1;
  return 0;
}

// Detaches the source format codes from the source field's ConvertBlock, but only while they are
// still this block's, so the field is not left holding freed memory. It then frees both code
// arrays, the destination convert block and the block itself. Clearing pProviderBlock makes later
// calls report that no control block exists.
void ReleaseControlBlock(BLKI* blk, AgeControlBlock* cb) {
  if (cb == nullptr) return;
  FLDI* source = blk->source.pField;
  if (source != nullptr && source->pConvertBlock != nullptr &&
      source->pConvertBlock->pFormatItems == cb->pSrcFormatCodes) {
    source->pConvertBlock->pFormatItems = nullptr;
    source->pConvertBlock->iFormatItemCount = 0;
  }
  free(cb->pSrcFormatCodes);
  free(cb->pDstFormatCodes);
  free(cb->dstField.pConvertBlock);
  free(cb);
  blk->pProviderBlock = nullptr;
}

// Every Init failure after the block is attached goes through here, so partial allocations are
// released.
int FailInit(BLKI* blk, AgeControlBlock* cb, int rc) {
  ReleaseControlBlock(blk, cb);
  return rc;
}

}  // namespace

KVZP_PROVIDER_DETAILS(u"Age", u"Age service provider for Aging date values")
KVZP_BUILTIN_PROVIDER_MARK("AGE");

// The column check of Init: installs the source conversion in the source
// field's ConvertBlock and keeps the destination conversion.
int CheckColumn(SRCI* source, BLKI* blk) {
  static const char kFunction[] = "CheckColumn";
  AgeControlBlock* cb = static_cast<AgeControlBlock*>(blk->pProviderBlock);
  FLDI* field = source != nullptr ? source->pField : nullptr;
  if (field == nullptr) {
    Report(blk, 0, KVZP_TRC_ERROR, AGE_RC_NO_FIELD, kFunction, "Null Age Column for Check Column", {});
    return AGE_RC_NO_FIELD;
  }
  if (field->pConvertBlock == nullptr) {
    Report(blk, 0, KVZP_TRC_ERROR, AGE_RC_NO_CONVERT_BLOCK, kFunction, "Null Convert block for Age column", {});
    return AGE_RC_NO_CONVERT_BLOCK;
  }
  // Both messages name the refused type as KVZP_TOKID_SRC_DATATYPE.
  auto refuse = [&](int code, int16_t type) {
    Report(blk, 0, KVZP_TRC_ERROR, code, kFunction, "Datatype not supported",
           {{&type, KVZP_DT_SMALLINT, KVZP_TOKID_SRC_DATATYPE, 0, TO_BOTH},
            {ColumnName(field), KVZP_DT_WVARCHAR_SZ, KVZP_TOKID_COLNAME, 0, TO_BOTH}});
    return code;
  };
  // Slot 1 gets the text-to-timestamp converter, or nullptr for the record types, and slot 3 is
  // cleared; the source is checked and set up before the destination type is examined.
  const int16_t srcType = field->dataType;
  if (!IsSupportedType(srcType)) return refuse(AGE_RC_SRC_TYPE, srcType);
  field->pConvertBlock->pSlot[kToInternalSlot] = reinterpret_cast<void*>(SourceConversion(srcType));
  field->pConvertBlock->pSlot[kBackSlot] = nullptr;
  const int16_t dstType = cb->dstDataType;
  if (!IsSupportedType(dstType)) return refuse(AGE_RC_DST_TYPE, dstType);
  // dstConversion stays nullptr for ODBC_DATE and ODBC_TIMESTAMP.
  cb->dstConversion = DestinationConversion(dstType);
  return 0;
}

KVZP_EXTERN_C KVZP_EXPORT int Init(BLKI* blk, SVCI* def) {
  static const char kFunction[] = "Init";
  // Zeroed allocation: every option absent from the chain stays 0 with its flag clear, and a
  // destination type of 0 means none was given.
  AgeControlBlock* cb = static_cast<AgeControlBlock*>(calloc(1, sizeof(AgeControlBlock)));
  if (cb == nullptr) {
    // The trace line carries code 0 while the error entry carries AGE_RC_CB_ALLOC.
    Report(blk, 0, KVZP_TRC_ERROR, AGE_RC_CB_ALLOC, kFunction, "Mem Alloc failed for Control Block", {}, 0);
    return AGE_RC_CB_ALLOC;
  }
  blk->pProviderBlock = cb;

  // Operands: an integer outside its range fails at once.
  bool srcFormatGiven = false;
  int rc = 0;
  // A false return from the callback ends the walk at the first out-of-range operand, with rc
  // holding its code, so later operands are not read.
  KvzpWalkChain(def != nullptr ? def->pOperands : nullptr, def != nullptr ? def->operandCount : 0,
                [&](OPRI* op, long) {
                  int32_t v = op->iValue;
                  auto check = [&](int32_t lo, int32_t hi, int code, int32_t tokenId, int32_t* field,
                                   uint32_t bit) {
                    // Stores the value and sets its flag only inside the range. For example, a
                    // year step of 1582 fails with AGE_RC_YEARS_RANGE because AGE_YEARS_MAX is
                    // 1581, while a fixed year of 1582 is accepted.
                    if (v < lo || v > hi) {
                      Report(blk, 0, KVZP_TRC_ERROR, code, kFunction, nullptr,
                             {{&v, KVZP_DT_INTEGER, tokenId, 0, TO_BOTH}});
                      rc = code;
                      return false;
                    }
                    *field = v;
                    cb->optionFlags |= bit;
                    return true;
                  };
                  switch (op->operandId) {
                    case KVZP_OPR_AGE_YEAR:
                      return check(AGE_YEARS_MIN, AGE_YEARS_MAX, AGE_RC_YEARS_RANGE, KVZP_TOKID_YEAR, &cb->years,
                                   AGE_OPT_YEARS);
                    case KVZP_OPR_AGE_MONTH:
                      return check(AGE_MONTHS_MIN, AGE_MONTHS_MAX, AGE_RC_MONTHS_RANGE, KVZP_TOKID_MONTH,
                                   &cb->months, AGE_OPT_MONTHS);
                    case KVZP_OPR_AGE_WEEK:
                      return check(AGE_WEEKS_MIN, AGE_WEEKS_MAX, AGE_RC_WEEKS_RANGE, KVZP_TOKID_WEEK, &cb->weeks,
                                   AGE_OPT_WEEKS);
                    case KVZP_OPR_AGE_DAY:
                      return check(AGE_DAYS_MIN, AGE_DAYS_MAX, AGE_RC_DAYS_RANGE, KVZP_TOKID_DAY, &cb->days,
                                   AGE_OPT_DAYS);
                    case KVZP_OPR_AGE_SPECIFIC_YEAR:
                      return check(AGE_FIXED_YEAR_MIN, AGE_FIXED_YEAR_MAX, AGE_RC_FIXED_YEAR_RANGE,
                                   KVZP_TOKID_YEAR, &cb->fixedYear, AGE_OPT_FIXED_YEAR);
                    case KVZP_OPR_AGE_PIVOT:
                      // Pivot passes bit 0, so it sets no option flag and pivotGiven records it
                      // instead; a pivot alone does not count as an ageing step.
                      if (!check(AGE_PIVOT_MIN, AGE_PIVOT_MAX, AGE_RC_PIVOT_RANGE, KVZP_TOKID_CENTURY, &cb->pivot,
                                 0))
                        return false;
                      cb->pivotGiven = 1;
                      return true;
                    // An empty source format still counts as given for the text-type check below,
                    // but is then replaced by the default format.
                    case KVZP_OPR_SRC_DATE_FORMAT:
                      srcFormatGiven = true;
                      cb->pSrcFormatText = op->pWC;
                      return true;
                    case KVZP_OPR_DST_DATE_FORMAT:
                      // An empty destination format is ignored, leaving the fallback chosen after
                      // CheckColumn.
                      if (op->pWC != nullptr && op->pWC[0] != 0) cb->pDstFormatText = op->pWC;
                      return true;
                    case KVZP_OPR_DST_DATATYPE:
                      // Keeps the low 16 bits; 0 means unset and becomes the source type below.
                      cb->dstDataType = static_cast<int16_t>(op->iValue & 0xFFFF);
                      return true;
                    default:
                      return true;
                  }
                });
  if (rc != 0) return FailInit(blk, cb, rc);

  // A zero step counts as not given, so years 0 with no other option fails with AGE_RC_NO_OPTION;
  // a fixed year counts whatever its value, which check has already bounded to 1582 to 3999.
  const bool anyStep = ((cb->optionFlags & AGE_OPT_YEARS) != 0 && cb->years != 0) ||
                       ((cb->optionFlags & AGE_OPT_MONTHS) != 0 && cb->months != 0) ||
                       ((cb->optionFlags & AGE_OPT_DAYS) != 0 && cb->days != 0) ||
                       ((cb->optionFlags & AGE_OPT_WEEKS) != 0 && cb->weeks != 0) ||
                       (cb->optionFlags & AGE_OPT_FIXED_YEAR) != 0;
  if (!anyStep) {
    Report(blk, 0, KVZP_TRC_ERROR, AGE_RC_NO_OPTION, kFunction, "None of the Ageing options supplied", {});
    return FailInit(blk, cb, AGE_RC_NO_OPTION);
  }

  FLDI* source = blk->source.pField;
  if (source == nullptr) {
    Report(blk, 0, KVZP_TRC_ERROR, AGE_RC_NO_FIELD, kFunction, nullptr, {});
    return FailInit(blk, cb, AGE_RC_NO_FIELD);
  }
  int16_t srcType = source->dataType;
  const bool srcIsText = AgeIsTextType(srcType);
  if (srcIsText && !srcFormatGiven) {
    Report(blk, 0, KVZP_TRC_ERROR, AGE_RC_NO_SRC_FORMAT, kFunction, nullptr,
           {{&srcType, KVZP_DT_SMALLINT, KVZP_TOKID_SRC_DATATYPE, 0, TO_BOTH}});
    return FailInit(blk, cb, AGE_RC_NO_SRC_FORMAT);
  }
  // False both when no format operand came and when it was empty; in either case kAgeDefaultFormat
  // is parsed instead.
  const bool srcFormatStored = cb->pSrcFormatText != nullptr && cb->pSrcFormatText[0] != 0;
  if (!srcFormatStored) cb->pSrcFormatText = kAgeDefaultFormat;

  // The destination takes the source type when none was given, and always takes the source's code
  // page and database type.
  if (cb->dstDataType == 0) cb->dstDataType = srcType;
  cb->dstField.codePage = source->codePage;
  cb->dstField.dbmsType = source->dbmsType;

  rc = CheckColumn(&blk->source, blk);
  if (rc != 0) return FailInit(blk, cb, rc);

  // Only a text source has its format parsed. Its codes are placed on the source field's
  // ConvertBlock, with the count set to the capacity rather than the parsed item count.
  if (srcIsText) {
    rc = ParseFormat(blk, cb->pSrcFormatText, &cb->pSrcFormatCodes, &cb->srcFormatLength, &cb->srcFormatCapacity,
                     &cb->srcFormatCodeCount, AGE_RC_SRC_FMT_ALLOC, "Mem Alloc failed for Source Date Format Codes",
                     "Invalid source date format");
    if (rc != 0) return FailInit(blk, cb, rc);
    source->pConvertBlock->pFormatItems = cb->pSrcFormatCodes;
    source->pConvertBlock->iFormatItemCount = cb->srcFormatCapacity;
  }

  // Record destinations need no format or convert block; pSrcFormatText is cleared before
  // returning, as on the text path below.
  if (!AgeIsTextType(cb->dstDataType)) {
    cb->pSrcFormatText = nullptr;
    return 0;
  }

  ConvertBlock* dstBlock = static_cast<ConvertBlock*>(calloc(1, sizeof(ConvertBlock)));
  if (dstBlock == nullptr) {
    Report(blk, 0, KVZP_TRC_ERROR, AGE_RC_DST_CB_ALLOC, kFunction, "Mem Alloc failed for OutField convert block",
           {});
    return FailInit(blk, cb, AGE_RC_DST_CB_ALLOC);
  }
  cb->dstField.pConvertBlock = dstBlock;
  // The destination format falls back to the stored source format, then the default; a text source
  // with %YYYY-%MM-%DD and no destination format is written back as %YYYY-%MM-%DD.
  if (cb->pDstFormatText == nullptr) cb->pDstFormatText = srcFormatStored ? cb->pSrcFormatText : kAgeDefaultFormat;
  rc = ParseFormat(blk, cb->pDstFormatText, &cb->pDstFormatCodes, &cb->dstFormatLength, &cb->dstFormatCapacity,
                   &cb->dstFormatCodeCount, AGE_RC_DST_FMT_ALLOC, "Mem Alloc failed for Destination Date format codes",
                   "Invalid destination date format");
  if (rc != 0) return FailInit(blk, cb, rc);
  dstBlock->pFormatItems = cb->pDstFormatCodes;
  dstBlock->iFormatItemCount = cb->dstFormatCapacity;
  cb->pSrcFormatText = nullptr;
  cb->pDstFormatText = nullptr;
  return 0;
}

// Releasing also detaches the source codes from the field and clears pProviderBlock, so a second
// Terminate reports AGE_RC_NO_CB.
KVZP_EXTERN_C KVZP_EXPORT int Terminate(BLKI* blk) {
  AgeControlBlock* cb = static_cast<AgeControlBlock*>(blk->pProviderBlock);
  if (cb == nullptr) {
    Report(blk, 0, KVZP_TRC_ERROR, AGE_RC_NO_CB, "Terminate", "Provider Control block not found", {});
    return AGE_RC_NO_CB;
  }
  ReleaseControlBlock(blk, cb);
  return 0;
}

KVZP_EXTERN_C KVZP_EXPORT int GetInfo(BLKI* blk, uint16_t request, void* buffer, int32_t* size) {
  static const char kFunction[] = "GetInfo";
  const AgeControlBlock* cb = static_cast<const AgeControlBlock*>(blk->pProviderBlock);
  if (cb == nullptr) {
    Report(blk, 0, KVZP_TRC_ERROR, AGE_RC_NO_CB, kFunction, "Provider Control block not found", {});
    return AGE_RC_NO_CB;
  }
  int16_t answer;
  // Every answer is an int16. Both field requests give the source column index, and the type
  // request gives the resolved destination type.
  switch (request) {
    case KVZP_INFO_SOURCE_FIELDS:
    case KVZP_INFO_DEST_FIELDS:
      answer = blk->source.columnIndex;
      break;
    case KVZP_INFO_DEST_DATATYPE:
      answer = cb->dstDataType;
      break;
    default: {
      int16_t value = static_cast<int16_t>(request);
      Report(blk, 0, KVZP_TRC_INFO, KVZP_INFO_RC_NOT_SUPPORTED, kFunction, "Unsupported Info request",
             {{&value, KVZP_DT_SMALLINT, KVZP_TOKID_INFO_REQUEST, 0, TO_BOTH}});
      return KVZP_INFO_RC_NOT_SUPPORTED;
    }
  }
  // A null buffer with a size pointer is a size query: *size becomes 2 and nothing is copied.
  if (buffer == nullptr && size != nullptr) {
    *size = static_cast<int32_t>(sizeof answer);
    return 0;
  }
  // Otherwise *size must be at least 2; on success it is set to 2 however large the buffer was.
  if (size == nullptr || *size < static_cast<int32_t>(sizeof answer)) {
    int32_t given = size != nullptr ? *size : 0;
    Report(blk, 0, KVZP_TRC_ERROR, KVZP_INFO_RC_BUFFER_SMALL, kFunction, "Buffer too small",
           {{&given, KVZP_DT_INTEGER, KVZP_TOKID_BUFFER_SIZE, 0, TO_BOTH}});
    return KVZP_INFO_RC_BUFFER_SMALL;
  }
  memcpy(buffer, &answer, sizeof answer);
  *size = static_cast<int32_t>(sizeof answer);
  return 0;
}

namespace {

// Bytes of the record of ODBC_DATE and ODBC_TIMESTAMP values; 0 for text.
int32_t RecordBytes(int16_t dataType) {
  if (dataType == KVZP_DT_ODBC_DATE) return static_cast<int32_t>(sizeof(KVZPDate));
  if (dataType == KVZP_DT_ODBC_TIMESTAMP) return static_cast<int32_t>(sizeof(KVZPTS));
  return 0;
}

// Outcome of one row.
struct RowResult {
  int32_t status;  // the cell's status; 0 on success
  bool flagged;    // an error: the row's has-error flag is set
};

// Reads the source cell into the work record. 0, or the cell's status with
// *flagged set for an error; -74 asks for the copy-through.
int32_t ReadSource(BLKI* blk, const AgeControlBlock* cb, DP_FIELD_DATA_DEF* cell, int32_t row, KVZPTS* work,
                   bool* flagged) {
  static const char kFunction[] = "Service";
  FLDI* source = blk->source.pField;
  int16_t type = source->dataType;
  *flagged = true;
  const int32_t need = RecordBytes(type);
  if (need > 0) {
    // A length of 0 is "not given": the record's own size.
    if (cell->srcBytes > 0 && cell->srcBytes < need) {
      Report(blk, row, KVZP_TRC_ERROR, AGE_RC_SRC_CONVERT, kFunction, "Conversion Error",
             {{&type, KVZP_DT_SMALLINT, KVZP_TOKID_DATATYPE, 0, TO_TRACE},
              {&cell->srcBytes, KVZP_DT_INTEGER, KVZP_TOKID_SRCLEN, 0, TO_TRACE}});
      return AGE_RC_SRC_CONVERT;
    }
    memcpy(work, cell->pSrcBuf, static_cast<size_t>(need));
    if (type == KVZP_DT_ODBC_TIMESTAMP && !KvzpPrvTimestampFractionInRange(work)) {
      Report(blk, row, KVZP_TRC_ERROR, AGE_RC_SRC_CONVERT, kFunction, "Conversion Error",
             {{&type, KVZP_DT_SMALLINT, KVZP_TOKID_DATATYPE, 0, TO_TRACE},
              {&cell->srcBytes, KVZP_DT_INTEGER, KVZP_TOKID_SRCLEN, 0, TO_TRACE}});
      return AGE_RC_SRC_CONVERT;
    }
    *flagged = false;
    return 0;
  }

  // Text types. A length prefix must lie within the given length.
  if ((type == KVZP_DT_DATETIME_VARCHAR || type == KVZP_DT_DATETIME_WVARCHAR) && cell->srcBytes > 0) {
    int16_t prefix = 0;
    if (cell->srcBytes >= 2) memcpy(&prefix, cell->pSrcBuf, sizeof prefix);
    if (cell->srcBytes < 2 || prefix < 0 || prefix > cell->srcBytes - 2) {
      Report(blk, row, KVZP_TRC_ERROR, AGE_RC_SRC_CONVERT, kFunction, "Conversion Error",
             {{&type, KVZP_DT_SMALLINT, KVZP_TOKID_DATATYPE, 0, TO_TRACE},
              {&cell->srcBytes, KVZP_DT_INTEGER, KVZP_TOKID_SRCLEN, 0, TO_TRACE}});
      return AGE_RC_SRC_CONVERT;
    }
  }
  KVZP_CONVERT_FN convert =
      reinterpret_cast<KVZP_CONVERT_FN>(source->pConvertBlock->pSlot[kToInternalSlot]);
  int32_t length = cell->srcBytes;
  int32_t written = 0;
  // written of 0 with rc 0 means the conversion produced nothing, which the empty branch below
  // treats as empty text.
  int32_t rc = KvzpPrvToText(convert, type, cell->pSrcBuf, &length, work, KVZP_TS_SLOT_BYTES, &written, source);
  // A text its format does not read whole is invalid, not a date.
  if (rc == 0 && written != 0 && !KvzpPrvDateTextReadsWhole(type, source, cell->pSrcBuf, cell->srcBytes))
    rc = -1;
  if (rc == 0 && written != 0) {
    *flagged = false;
    return 0;
  }
  if (rc == -1) {
    Report(blk, row, KVZP_TRC_ERROR, AGE_RC_SRC_CONVERT, kFunction, "Conversion Error", {});
    return AGE_RC_SRC_CONVERT;
  }
  if ((rc >= 54 && rc <= 59) || rc == KVZP_DCNV_RC_HOUR_VALUE) {
    // The value goes into the caller's error entry only, never the trace.
    Report(blk, row, KVZP_TRC_ERROR, rc, kFunction, "Invalid Source Value",
           {{"Source", KVZP_DT_VARCHAR_SZ, KVZP_TOKID_SRCDST, 0, TO_ENTRY},
            {cell->pSrcBuf, type, KVZP_TOKID_TIMESTAMP, cell->srcBytes, TO_ENTRY},
            {&type, KVZP_DT_SMALLINT, KVZP_TOKID_DATATYPE, 0, TO_TRACE},
            {&cell->srcBytes, KVZP_DT_INTEGER, KVZP_TOKID_SRCLEN, 0, TO_TRACE}});
    return rc;
  }
  // None of these is an error; the negative skipped-empty code tells Service to copy the cell
  // through unchanged.
  if (rc == KVZP_DCNV_RC_EMPTY_SOURCE || rc == 75 || rc == 0) {
    *flagged = false;
    return -KVZP_TYPES_RC_SKIPPED_EMPTY;
  }
  Report(blk, row, KVZP_TRC_ERROR, rc, kFunction, "Conversion Error", {});
  return rc;
}

// Writes the aged record into the cell. 0, or the error code (reported).
int32_t WriteResult(BLKI* blk, const AgeControlBlock* cb, DP_FIELD_DATA_DEF* cell, int32_t row,
                    const KVZPTS* aged) {
  // Writes over the source buffer in place unless the block copies into a separate destination.
  void* target = blk->bCopyToDest ? cell->pDstBuf : cell->pSrcBuf;
  int32_t size = blk->bCopyToDest ? cell->dstBufBytes : cell->srcBytes;
  // Overwriting a record source whose length was not given: its own size.
  if (!blk->bCopyToDest && size <= 0) size = RecordBytes(blk->source.pField->dataType);
  int16_t dstType = cb->dstDataType;
  const int32_t need = RecordBytes(dstType);
  if (need > 0) {
    // A cut record would be a wrong date: refused, nothing written.
    if (size < need) {
      cell->dstBytesWritten = 0;
      Report(blk, row, KVZP_TRC_ERROR, AGE_RC_TRUNCATED, "Service", "Error converting aged data",
             {{&dstType, KVZP_DT_SMALLINT, KVZP_TOKID_DST_DATATYPE, 0, TO_BOTH}});
      return AGE_RC_TRUNCATED;
    }
    memcpy(target, aged, static_cast<size_t>(need));
    // Over the source nothing of the source stays past the record.
    if (!blk->bCopyToDest && size > need)
      memset(static_cast<char*>(target) + need, 0, static_cast<size_t>(size - need));
    cell->dstBytesWritten = need;
    return 0;
  }
  // A text that does not fit leaves the cell whole; over the source
  // nothing of the source stays.
  int32_t rc = KvzpPrvWriteDateText(KvzpPrvTextTarget{dstType, &cb->dstField, target, size, !blk->bCopyToDest}, aged,
                                    &cell->dstBytesWritten);
  if (rc == 0) return 0;
  // Every failed text write is cleared before it is reported; a generic -1 becomes
  // AGE_RC_DST_CONVERT, and other codes pass through as they are.
  KvzpPrvClearFailedWrite(blk, cell);
  if (rc == -1) rc = AGE_RC_DST_CONVERT;
  Report(blk, row, KVZP_TRC_ERROR, rc, "Service", "Error converting aged data",
         {{&dstType, KVZP_DT_SMALLINT, KVZP_TOKID_DST_DATATYPE, 0, TO_BOTH}});
  return rc;
}

}  // namespace

// Checks the block, the row set, the column index against the first row definition, and the method
// before any row is touched; KVZP_METHOD_MASK is handled the same as the default.
KVZP_EXTERN_C KVZP_EXPORT int Service(uint16_t method, BLKI* blk, DP_ROWSET_DEF* rows) {
  static const char kFunction[] = "Service";
  const AgeControlBlock* cb = static_cast<const AgeControlBlock*>(blk->pProviderBlock);
  if (cb == nullptr) {
    Report(blk, 0, KVZP_TRC_ERROR, AGE_RC_NO_CB, kFunction, "Provider Control block not found", {});
    return AGE_RC_NO_CB;
  }
  KvzpPrvRowSetFault empty;
  if (KvzpPrvRowSetEmpty(rows, &empty)) {
    Report(blk, 0, KVZP_TRC_ERROR, AGE_RC_NO_ROWS, kFunction, nullptr,
           {{&empty.count, KVZP_DT_INTEGER, KVZP_TOKID_ROW_COUNT, 0, TO_BOTH},
            {empty.list, KVZP_DT_VARCHAR_SZ, KVZP_TOKID_ROWS_LIST, 0, TO_BOTH}});
    return AGE_RC_NO_ROWS;
  }
  int16_t index = blk->source.columnIndex;
  int16_t firstCount = rows->pRowDefine->fieldCount;
  if (index < 0 || index >= firstCount) {
    Report(blk, 0, KVZP_TRC_ERROR, AGE_RC_SRC_INDEX, kFunction, nullptr,
           {{&index, KVZP_DT_SMALLINT, KVZP_TOKID_COLINDEX, 0, TO_BOTH},
            {&firstCount, KVZP_DT_SMALLINT, KVZP_TOKID_ROWDEFINE_COUNT, 0, TO_BOTH}});
    return AGE_RC_SRC_INDEX;
  }
  if (method != KVZP_METHOD_DEFAULT && method != KVZP_METHOD_MASK) {
    uint16_t m = method;
    Report(blk, 0, KVZP_TRC_ERROR, AGE_RC_BAD_METHOD, kFunction, nullptr,
           {{&m, KVZP_DT_USMALLINT, KVZP_TOKID_METHOD, 0, TO_BOTH}});
    return AGE_RC_BAD_METHOD;
  }

  // The work and aged records live in zeroed, 8-aligned stack slots reused across rows;
  // KVZP_TS_SLOT_BYTES is also the buffer size given to the text conversion.
  alignas(8) unsigned char sourceSlot[KVZP_TS_SLOT_BYTES] = {0};
  alignas(8) unsigned char agedSlot[KVZP_TS_SLOT_BYTES] = {0};
  KVZPTS* work = reinterpret_cast<KVZPTS*>(sourceSlot);
  KVZPTS* aged = reinterpret_cast<KVZPTS*>(agedSlot);
  const FLDI* source = blk->source.pField;
  bool anyStatus = false;

  KvzpWalkChain(rows->pRowDefine, rows->rowCount, [&](DP_ROW_DEF* rowDef, long i) {
    // r is the 1-based row number used in reports, while currentRow is set 0-based.
    const int32_t r = static_cast<int32_t>(i) + 1;
    rows->currentRow = static_cast<int32_t>(i);
    // A row already marked processed is skipped and keeps its earlier status and error flag.
    if (rowDef->bProcessed) return true;
    rowDef->bProcessed = 1;
    // Marks the entry list before this row; the copy-through branch passes the mark to
    // KvzpPrvKeepEntriesSince.
    const KvzpPrvEntryMark mark = KvzpPrvMarkEntries(blk);

    DP_FIELD_DATA_DEF* cell = nullptr;
    // Stops at the cell whose position equals the column index; a row with fewer fields than that
    // leaves cell null.
    KvzpWalkChain(rowDef->pFields, rowDef->fieldCount, [&](DP_FIELD_DATA_DEF* c, long k) {
      if (k == index) {
        cell = c;
        return false;
      }
      return true;
    });

    RowResult result{0, false};
    if (cell == nullptr) {
      Report(blk, r, KVZP_TRC_ERROR, AGE_RC_NO_CELL, kFunction, nullptr,
             {{&index, KVZP_DT_SMALLINT, KVZP_TOKID_COLINDEX, 0, TO_BOTH},
              {ColumnName(source), KVZP_DT_WVARCHAR_SZ, KVZP_TOKID_COLNAME, 0, TO_BOTH}});
      result = {AGE_RC_NO_CELL, true};
    } else if (!KvzpPrvCellWellFormed(source->dataType, cell, blk->bCopyToDest != 0)) {
      // Byte counts that disagree with the type: nothing is read or written.
      Report(blk, r, KVZP_TRC_ERROR, AGE_RC_SRC_CONVERT, kFunction, "Source value length does not fit its data type",
             {});
      KvzpPrvClearFailedWrite(blk, cell);
      result = {AGE_RC_SRC_CONVERT, true};
    } else if (cell->bSrcNull || cell->pSrcBuf == nullptr) {
      if (blk->bCopyToDest) cell->bDstNull = 1;
      Report(blk, r, KVZP_TRC_INFO, AGE_RC_NULL_SOURCE, kFunction, "Null Source Data", {});
      result = {AGE_RC_NULL_SOURCE, false};
    } else {
      bool flagged = false;
      int32_t rc = ReadSource(blk, cb, cell, r, work, &flagged);
      if (rc == -KVZP_TYPES_RC_SKIPPED_EMPTY) {
        const int32_t status = KvzpPrvCopyThrough(blk, cell, rowDef);
        // A truncated copy-through counts as an error; any other copy status leaves the row
        // unflagged, with the copy's result as its status.
        if (status == KVZP_RC_TRUNCATED) {
          // An empty text too long for its destination fails as a longer one does.
          Report(blk, r, KVZP_TRC_ERROR, status, kFunction, "Source does not fit the destination", {});
          result = {status, true};
        } else {
          Report(blk, r, KVZP_TRC_INFO, status, kFunction,
                 "Source is Zero or Zero Length and has                                   been copied to destination",
                 {});
          KvzpPrvKeepEntriesSince(blk, mark);
          result = {status, false};
        }
      } else if (rc != 0) {
        result = {rc, flagged};
      } else if (blk->bCopyToDest && (cell->pDstBuf == nullptr || cell->bDstNull)) {
        Report(blk, r, KVZP_TRC_ERROR, AGE_RC_NULL_DEST, kFunction, "Null Destination buffer", {});
        result = {AGE_RC_NULL_DEST, true};
      } else if ((rc = KVZPValidateDateTime(work, KVZP_DTK_DATETIME)) != 0) {
        Report(blk, r, KVZP_TRC_ERROR, rc, kFunction, "Invalid source date/time value",
               {{"Source", KVZP_DT_VARCHAR_SZ, KVZP_TOKID_SRCDST, 0, TO_BOTH},
                {work, KVZP_DT_ODBC_TIMESTAMP, KVZP_TOKID_TIMESTAMP, 0, TO_ENTRY}});
        result = {rc, true};
      } else if ((rc = AgeStep(cb, work, aged)) != 0 || (rc = KVZPValidateDateTime(aged, KVZP_DTK_DATETIME)) != 0) {
        Report(blk, r, KVZP_TRC_ERROR, rc, kFunction, "Invalid aged date/time value",
               {{"Aged", KVZP_DT_VARCHAR_SZ, KVZP_TOKID_SRCDST, 0, TO_BOTH},
                {aged, KVZP_DT_ODBC_TIMESTAMP, KVZP_TOKID_TIMESTAMP, 0, TO_ENTRY}});
        result = {rc, true};
      } else if ((rc = WriteResult(blk, cb, cell, r, aged)) != 0) {
        result = {rc, true};
      }
    }

    // The status goes into the cell on every path that found one, including 0 on success.
    if (cell != nullptr) cell->status = result.status;
    if (result.status != 0 || result.flagged) {
      anyStatus = true;
      // bHasError follows flagged, so a null or copied-through source has a status but no error
      // flag.
      rowDef->bHasError = result.flagged ? 1 : 0;
      // Stops the walk at the error limit; later rows are left unprocessed, so a later call still
      // reaches them.
      if (KvzpPrvErrorLimitReached(blk)) return false;
    } else {
      rowDef->bHasError = 0;
    }
    return true;
  });
  // -2 means at least one row got a nonzero status or an error flag; the per-row detail is in the
  // cells.
  return anyStatus ? -2 : 0;
}
