// Entry points of the credit-card provider: Init, Service and Terminate.
#include <stdlib.h>
#include <string.h>

#include "ccn_internal.h"
#include "ccn_trace.h"
#include "kvzp_dataconv.h"
#include "kvzp_errentry.h"
#include "kvzp_export.h"
#include <vector>

#include "kvzp_prvrows.h"
#include "kvzp_prvpacked.h"
#include "kvzp_prvtext.h"
#include "kvzp_prvwrite.h"
#include "kvzp_types.h"

namespace {

const char kComponent[] = "CCN_SRVPRV";
const char kProvider[] = "CCN";

// Conversions of a source column to the internal single-byte text and back.
struct ColumnConversion {
  int16_t dataType;
  KVZP_CONVERT_FN toText;
  KVZP_CONVERT_FN back;
  uintptr_t toKind;
  uintptr_t backKind;
};

const ColumnConversion kConversions[] = {
    {KVZP_DT_CHAR, KVZPCnvCharToVarcharSz, KVZPCnvVarcharSzToChar, 0, 0},
    {KVZP_DT_VARCHAR, KVZPCnvVarcharToVarcharSz, KVZPCnvVarcharSzToVarchar, 0, 0},
    {KVZP_DT_VARCHAR_SZ, KVZPCnvVarcharSzToVarcharSz, KVZPCnvVarcharSzToVarcharSz, 10, 10},
    {KVZP_DT_WCHAR, KVZPCnvWCharToVarcharSz, KVZPCnvVarcharSzToWChar, 0, 0},
    {KVZP_DT_WVARCHAR, KVZPCnvWVarcharToVarcharSz, KVZPCnvVarcharSzToWVarchar, 0, 0},
    {KVZP_DT_WVARCHAR_SZ, KVZPCnvWVarcharSzToVarcharSz, KVZPCnvVarcharSzToWVarcharSz, 105, 15},
    {KVZP_DT_U_LONG_LONG, KVZPCnvULONGLONGToVarcharSz, KVZPCnvVarcharSzToULONGLONG, 0, 0},
    {KVZP_DT_DECIMAL_PKD, KvzpPrvDecPkdToVarcharSz, KvzpPrvVarcharSzToDecPkd, 0, 0},
    {KVZP_DT_ORA_VARNUM, KVZPCnvOraVarnumToVarcharSz_Unsigned, KVZPCnvVarcharSz_UnsignedToOraVarnum, 0, 0},
};

// The ConvertBlock slots: to-internal kind, to-internal conversion, back
// kind, back conversion.
KVZP_CONVERT_FN ToText(const FLDI* field) {
  return reinterpret_cast<KVZP_CONVERT_FN>(field->pConvertBlock->pSlot[1]);
}
KVZP_CONVERT_FN Back(const FLDI* field) { return reinterpret_cast<KVZP_CONVERT_FN>(field->pConvertBlock->pSlot[3]); }

void Record(BLKI* block, int32_t row, int32_t code) { AddErrorEntry(block, row, code, 0); }

// The page of the column's working text: a wide column holds UTF-16
// whatever its code page, read into UTF-8.
const CodePageDesc* TextPage(const FLDI* field) { return IsWideCharType(field->dataType) == 0 ? nullptr : field; }

// What each row of a call needs of its column's type, worked out once.
struct ColumnForm {
  KvzpPrvCellCheck check;    // the cell's byte counts
  const CodePageDesc* page;  // of the working text (TextPage)
  uint32_t codePage;         // its code page, 0 for UTF-8
  int32_t bytesPerChar;      // of working text at most: a UTF-16 unit takes 3
  bool terminated;           // read up to its byte count (KvzpPrvTerminatedSource)
  bool text;                 // written as text (KvzpPrvWriteAscii)
};

ColumnForm FormOf(const FLDI* field, bool toDestination) {
  ColumnForm form;
  form.check = KvzpPrvFieldCellCheck(field, toDestination, true);
  form.page = TextPage(field);
  form.codePage = form.page != nullptr ? field->codePage : 0u;
  form.bytesPerChar = form.page != nullptr ? 1 : 3;
  form.terminated = KvzpPrvTerminatorBytes(field->dataType) > 0;
  form.text = KvzpPrvIsTextType(field->dataType);
  return form;
}

// 106 for the work buffer, recorded with row 0 and the provider's code.
int RecordNoMemory(BLKI* block, const char* function) {
  AddErrorEntry(block, 0, CCN_RC_NO_MEMORY, 1);
  AddErrorToken(block, kProvider, KVZP_DT_VARCHAR_SZ, KVZP_TOKID_PROVIDER, 0);
  CcnTrace(block, KVZP_TRC_ERROR, 0, CCN_RC_NO_MEMORY, function, "Failed to allocate source buffer");
  return CCN_RC_NO_MEMORY;
}

// Makes the work buffer hold at least `bytes` (zeroed when it grows). 0 or
// 106, recorded.
int ReserveWorkBuffer(BLKI* block, CcnControlBlock* ccn, int32_t bytes) {
  if (bytes <= ccn->workBufferSize) return 0;
  void* buffer = ccn->workBuffer;
  if (AllocZeroedBuffer(&buffer, &ccn->workBufferSize, bytes) != 0) {
    ccn->workBuffer = nullptr;
    ccn->workBufferSize = 0;
    return RecordNoMemory(block, "Service");
  }
  ccn->workBuffer = static_cast<char*>(buffer);
  return 0;
}

int CheckColumn(BLKI* block, FLDI* field, CcnControlBlock*) {
  if (field == nullptr || field->pConvertBlock == nullptr) {
    Record(block, 0, CCN_RC_NO_CONVERT_BLOCK);
    CcnTrace(block, KVZP_TRC_ERROR, 0, CCN_RC_NO_CONVERT_BLOCK, "CheckColumn", "Column Convert block is Null");
    return CCN_RC_NO_CONVERT_BLOCK;
  }
  int16_t type = field->dataType;
  for (const ColumnConversion& c : kConversions) {
    if (c.dataType != type) continue;
    if (type == KVZP_DT_DECIMAL_PKD && (field->precision < 13 || field->precision > 254)) {
      int32_t precision = field->precision;
      AddErrorEntry(block, 0, CCN_RC_BAD_PRECISION, 2);
      AddErrorToken(block, &precision, KVZP_DT_INTEGER, KVZP_TOKID_SRCLEN, 0);
      AddErrorToken(block, &type, KVZP_DT_SMALLINT, KVZP_TOKID_SRC_DATATYPE, 0);
      CcnTrace(block, KVZP_TRC_ERROR, 0, CCN_RC_BAD_PRECISION, "CheckColumn", "Column precision error",
               {{&precision, KVZP_DT_INTEGER, KVZP_TOKID_SRCLEN, 0},
                {&type, KVZP_DT_SMALLINT, KVZP_TOKID_SRC_DATATYPE, 0}});
      return CCN_RC_BAD_PRECISION;
    }
    ConvertBlock* cb = field->pConvertBlock;
    if (c.toKind != 0) cb->pSlot[0] = reinterpret_cast<void*>(c.toKind);
    cb->pSlot[1] = reinterpret_cast<void*>(c.toText);
    if (c.backKind != 0) cb->pSlot[2] = reinterpret_cast<void*>(c.backKind);
    cb->pSlot[3] = reinterpret_cast<void*>(c.back);
    return 0;
  }
  AddErrorEntry(block, 0, CCN_RC_BAD_DATATYPE, 2);
  AddErrorToken(block, &type, KVZP_DT_SMALLINT, KVZP_TOKID_SRC_DATATYPE, 0);
  AddErrorToken(block, field->pWCName, KVZP_DT_WVARCHAR_SZ, KVZP_TOKID_COLNAME, 0);
  CcnTrace(block, KVZP_TRC_ERROR, 0, CCN_RC_BAD_DATATYPE, "CheckColumn", "Unsupported column data type",
           {{&type, KVZP_DT_SMALLINT, KVZP_TOKID_SRC_DATATYPE, 0},
            {field->pWCName, KVZP_DT_WVARCHAR_SZ, KVZP_TOKID_COLNAME, 0}});
  return CCN_RC_BAD_DATATYPE;
}

// The digits in the column's code page (EBCDIC ones in code pages 37 and
// 500), through the column's own conversion; ASCII when it gives no ten
// single bytes.
void FindColumnDigits(const FLDI* field, CcnControlBlock* ccn) {
  memcpy(ccn->columnDigits, "0123456789", 10);
  ccn->asciiDigits = true;
  if (TextPage(field) == nullptr) return;
  static const KVZP_WCHAR kDigits[] = u"0123456789";
  char bytes[32] = {};
  int32_t length = 0, written = 0;
  if (KVZPCnvWVarcharSzToVarcharSz(kDigits, &length, bytes, sizeof bytes - 1, &written, field) != 0 ||
      written != 10)
    return;
  memcpy(ccn->columnDigits, bytes, 10);
  ccn->asciiDigits = memcmp(bytes, "0123456789", 10) == 0;
}

// The working text's digits as ASCII digits; a byte that is an ASCII digit
// but no digit of the column's code page stops being one.
void DigitsToAscii(const CcnControlBlock* ccn, char* text, int32_t length) {
  if (ccn->asciiDigits) return;
  for (int32_t i = 0; i < length; ++i) {
    const char* at = static_cast<const char*>(memchr(ccn->columnDigits, text[i], 10));
    if (at != nullptr) text[i] = static_cast<char>('0' + (at - ccn->columnDigits));
    else if (text[i] >= '0' && text[i] <= '9') text[i] = '?';
  }
}

// ASCII digits back into the column's code page.
void DigitsToColumn(const CcnControlBlock* ccn, char* digits, int32_t length) {
  if (ccn->asciiDigits) return;
  for (int32_t i = 0; i < length; ++i)
    if (digits[i] >= '0' && digits[i] <= '9') digits[i] = ccn->columnDigits[digits[i] - '0'];
}

// Reads operand 6501: 0, 4145 or 4146 (recorded).
int ReadFlags(BLKI* block, const SVCI* def, CcnControlBlock* ccn) {
  int rc = 0;
  KvzpWalkChain(def->pOperands, def->operandCount, [&](const OPRI* op, long) {
    if (op->operandId != KVZP_OPR_CCN_FLAGS) return true;
    ccn->flags = static_cast<int16_t>(op->iValue);
    const int16_t both = KVZP_FLAG_CCN_RANDOM | KVZP_FLAG_CCN_ISSUER6;
    if ((ccn->flags & both) == both) {
      AddErrorEntry(block, 0, CCN_RC_FLAGS_TOGETHER, 2);
      AddErrorToken(block, "KVZP_FLAG_CCN_RANDOM", KVZP_DT_VARCHAR_SZ, KVZP_TOKID_FLAG, 0);
      AddErrorToken(block, "KVZP_FLAG_CCN_ISSUER6", KVZP_DT_VARCHAR_SZ, KVZP_TOKID_FLAG, 0);
      CcnTrace(block, KVZP_TRC_ERROR, 0, CCN_RC_FLAGS_TOGETHER, "Init", "Flags Error",
               {{"KVZP_FLAG_CCN_RANDOM", KVZP_DT_VARCHAR_SZ, KVZP_TOKID_FLAG, 0},
                {"KVZP_FLAG_CCN_ISSUER6", KVZP_DT_VARCHAR_SZ, KVZP_TOKID_FLAG, 0}});
      rc = CCN_RC_FLAGS_TOGETHER;
      return false;
    }
    if (ccn->flags != KVZP_FLAG_CCN_RANDOM && ccn->flags != KVZP_FLAG_CCN_ISSUER6) {
      AddErrorEntry(block, 0, CCN_RC_BAD_FLAGS, 1);
      AddErrorToken(block, &ccn->flags, KVZP_DT_SMALLINT, KVZP_TOKID_FLAG, 0);
      CcnTrace(block, KVZP_TRC_ERROR, 0, CCN_RC_BAD_FLAGS, "Init", "Flags Error",
               {{&ccn->flags, KVZP_DT_SMALLINT, KVZP_TOKID_FLAG, 0}});
      rc = CCN_RC_BAD_FLAGS;
      return false;
    }
    return true;
  });
  return rc;
}

void FreeControlBlock(CcnControlBlock* ccn) {
  free(ccn->issuers);
  free(ccn->workBuffer);
  free(ccn);
}

// Copies the source value unchanged to the destination (when the block asks
// for copies), whole: 0, or 1609 when it does not fit (nothing written).
int CopySourceToDestination(const BLKI* block, DP_FIELD_DATA_DEF* cell) {
  return KvzpPrvCopySourceWhole(block, block->source.pField != nullptr ? block->source.pField->dataType : 0, cell);
}

bool Preservable(int rc) {
  return rc == CCN_RC_NOT_NUMERIC || rc == CCN_RC_BAD_LENGTH || rc == CCN_RC_BAD_CHECK_DIGIT ||
         rc == CCN_RC_ISSUER_LENGTH || rc == CCN_RC_ALL_ZEROS;
}

// What became of one row.
enum class RowEnd { Masked, Information, Preserved, Failed };

struct RowContext {
  BLKI* block;
  CcnControlBlock* ccn;
  const ColumnForm* form;
  uint16_t method;
  int32_t rowNumber;  // 1-based
};

// A source value that cannot be read whole as text of its column fails its
// row with 4141, recorded, whatever WHENINVALID asks: only a value read
// whole is kept.
int Unreadable(BLKI* block, int32_t rowNumber) {
  Record(block, rowNumber, CCN_RC_SOURCE_CONVERSION);
  CcnTrace(block, KVZP_TRC_ERROR, rowNumber, CCN_RC_SOURCE_CONVERSION, "Service",
           "Service Provider Source conversion error");
  return CCN_RC_SOURCE_CONVERSION;
}

// The column's conversion of the source value into the work buffer.
int ValueToText(const RowContext& ctx, const DP_FIELD_DATA_DEF* cell, int32_t* srcLength, int32_t* out) {
  const FLDI* field = ctx.block->source.pField;
  CcnControlBlock* ccn = ctx.ccn;
  if (!ctx.form->terminated)
    return ToText(field)(cell->pSrcBuf, srcLength, ccn->workBuffer, ccn->workBufferSize, out, ctx.form->page);
  std::vector<unsigned char> copy;  // a terminated value read up to its byte count
  const void* source = KvzpPrvTerminatedSource(field->dataType, cell->pSrcBuf, cell->srcBytes, &copy);
  return ToText(field)(source, srcLength, ccn->workBuffer, ccn->workBufferSize, out, ctx.form->page);
}

// The source value of a MASK row as trimmed single-byte text in the work
// buffer: 0 with *length set, or with *info set when an information status
// (74, 75, 4143) went to the cell; or an error code, recorded here.
int ReadSource(const RowContext& ctx, DP_FIELD_DATA_DEF* cell, DP_ROW_DEF* row, int32_t* length, bool* info) {
  BLKI* block = ctx.block;
  CcnControlBlock* ccn = ctx.ccn;
  const FLDI* field = block->source.pField;
  int32_t chars = 0;
  ValueCharLength(cell, field, &chars);
  if (field->dataType == KVZP_DT_DECIMAL_PKD && chars < field->precision + 2) chars = field->precision + 2;
  // A UTF-16 unit may take up to three bytes of single-byte text.
  int64_t need = static_cast<int64_t>(chars) * ctx.form->bytesPerChar + 1;
  if (need > INT32_MAX) need = INT32_MAX;
  if (need > ccn->workBufferSize) {
    int rc = ReserveWorkBuffer(block, ccn, static_cast<int32_t>(need));
    if (rc != 0) return rc;
  } else {
    // Only what this row can use: the buffer keeps the size of the longest
    // value seen, which a short row must not pay for.
    memset(ccn->workBuffer, 0, static_cast<size_t>(need));
  }

  if (!KvzpPrvValueReadsWhole(field->dataType, field, cell->pSrcBuf, cell->srcBytes))
    return Unreadable(block, ctx.rowNumber);
  // Nor does a packed decimal with a half-byte out of place.
  if (field->dataType == KVZP_DT_DECIMAL_PKD && !KvzpPrvPackedReadsWhole(cell->pSrcBuf, cell->srcBytes))
    return Unreadable(block, ctx.rowNumber);
  int32_t srcLength = KvzpPrvValueBytes(field->dataType, cell->pSrcBuf, cell->srcBytes);
  int32_t out = 0;
  int rc = ValueToText(ctx, cell, &srcLength, &out);
  if (rc == 30 || rc == 75 || (rc == 0 && out <= 0)) {
    if (KvzpPrvCopyThrough(block, cell, row) == KVZP_RC_TRUNCATED) {
      // An empty text too long for its destination fails as a longer one does.
      Record(block, ctx.rowNumber, KVZP_RC_TRUNCATED);
      CcnTrace(block, KVZP_TRC_ERROR, ctx.rowNumber, KVZP_RC_TRUNCATED, "Service", "Source does not fit the destination");
      return KVZP_RC_TRUNCATED;
    }
    CcnTrace(block, KVZP_TRC_INFO, ctx.rowNumber, cell->status, "Service",
             "Source is Zero or Zero Length and has been copied to destination");
    *info = true;
    return 0;
  }
  if (rc != 0) {
    if (rc == -1) rc = CCN_RC_SOURCE_CONVERSION;
    Record(block, ctx.rowNumber, rc);
    CcnTrace(block, KVZP_TRC_ERROR, ctx.rowNumber, rc, "Service", "Service Provider Source conversion error");
    return rc;
  }
  if (out >= ccn->workBufferSize) out = ccn->workBufferSize - 1;
  ccn->workBuffer[out] = 0;
  rc = TrimSpaces(ccn->workBuffer, &out, 1, 1, ctx.form->codePage, field->dbmsType);
  if (rc == -1) return Unreadable(block, ctx.rowNumber);  // bytes the code page does not hold
  if (rc != 0) {
    Record(block, ctx.rowNumber, rc);
    CcnTrace(block, KVZP_TRC_ERROR, ctx.rowNumber, rc, "Service", "Service Provider Source conversion error");
    return rc;
  }
  ccn->workBuffer[out] = 0;
  DigitsToAscii(ccn, ccn->workBuffer, out);
  if (out == 0) {
    rc = CopySourceToDestination(block, cell);
    if (rc != 0) {
      // A blank value too long for its destination fails as a masked one does.
      Record(block, ctx.rowNumber, rc);
      CcnTrace(block, KVZP_TRC_ERROR, ctx.rowNumber, rc, "Service", "Source does not fit the destination");
      return rc;
    }
    cell->status = CCN_RC_ALL_BLANKS;
    CcnTrace(block, KVZP_TRC_INFO, ctx.rowNumber, CCN_RC_ALL_BLANKS, "Service", "Source is all Spaces");
    *info = true;
    return 0;
  }
  *length = out;
  return 0;
}

// Checks and masks the text in the work buffer into `digits`.
int MaskRow(const RowContext& ctx, int32_t length, char* digits, int32_t* outLength) {
  BLKI* block = ctx.block;
  const char* text = ctx.ccn->workBuffer;
  const bool ignore = (block->flags & KVZP_FLAG_IGNORE_INVALID) != 0;
  char hidden[24];
  // A value kept under IGNORE_INVALID is recorded too: every host tells it
  // by this entry's tokens.
  if (length < CCN_MIN_DIGITS || length > CCN_MAX_DIGITS) {
    HiddenCardText(text, length, hidden);
    AddErrorEntry(block, ctx.rowNumber, CCN_RC_BAD_LENGTH, 2);
    AddErrorToken(block, hidden, KVZP_DT_VARCHAR_SZ, KVZP_TOKID_SRCDATA, 0);
    AddErrorToken(block, &length, KVZP_DT_INTEGER, KVZP_TOKID_SRCLEN, 0);
    CcnTrace(block, KVZP_TRC_ERROR, ctx.rowNumber, CCN_RC_BAD_LENGTH, "Service", nullptr,
             {{&length, KVZP_DT_INTEGER, KVZP_TOKID_SRCLEN, 0}});
    return CCN_RC_BAD_LENGTH;
  }
  bool zeros = true;
  for (int32_t i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') {
      HiddenCardText(text, length, hidden);
      AddErrorEntry(block, ctx.rowNumber, CCN_RC_NOT_NUMERIC, 1);
      AddErrorToken(block, hidden, KVZP_DT_VARCHAR_SZ, KVZP_TOKID_SRCDATA, 0);
      CcnTrace(block, KVZP_TRC_ERROR, ctx.rowNumber, CCN_RC_NOT_NUMERIC, "Service", "Invalid Source Data");
      return CCN_RC_NOT_NUMERIC;
    }
    zeros = zeros && text[i] == '0';
  }
  if (zeros) {
    if (!ignore) Record(block, ctx.rowNumber, CCN_RC_ALL_ZEROS);
    CcnTrace(block, KVZP_TRC_ERROR, ctx.rowNumber, CCN_RC_ALL_ZEROS, "Service", "Source is all Zeros");
    return CCN_RC_ALL_ZEROS;
  }
  int rc = MaskCCN(text, length, digits, outLength, block, ctx.rowNumber - 1);
  if (rc == -1) {
    HiddenCardText(text, length, hidden);
    AddErrorEntry(block, ctx.rowNumber, CCN_RC_MASK_FAILED, 1);
    AddErrorToken(block, hidden, KVZP_DT_VARCHAR_SZ, KVZP_TOKID_SRCDATA, 0);
    CcnTrace(block, KVZP_TRC_ERROR, ctx.rowNumber, CCN_RC_MASK_FAILED, "Service", "Masking failed");
    return CCN_RC_MASK_FAILED;
  }
  return rc;
}

// Writes the number over the source in the column's form, through the one
// write of a value that is not text: a result that does not fit leaves the
// source whole, one that fits leaves nothing of it. 0 or the conversion's
// code.
int WriteOverSource(const RowContext& ctx, DP_FIELD_DATA_DEF* cell, const char* digits, int32_t length,
                    int32_t* written) {
  const FLDI* field = ctx.block->source.pField;
  if (cell->pSrcBuf == nullptr) return -1;
  if (cell->srcBytes <= 0) ValueByteLength(cell, field->dataType);
  const int32_t size = cell->srcBytes > 0 ? cell->srcBytes : 0;
  int32_t inLength = length;
  return KvzpPrvFromTextOverSource(Back(field), digits, &inLength, cell->pSrcBuf, size, 0, written, field, true);
}

// Writes the digits (ASCII) as a text of the column: through the one text
// write, whole or not at all, over the source with nothing of it left.
int WriteText(const BLKI* block, DP_FIELD_DATA_DEF* cell, const char* digits, int32_t length, int32_t* written) {
  const FLDI* field = block->source.pField;
  void* buffer = cell->pDstBuf;
  int32_t room = cell->dstBufBytes;
  if (!block->bCopyToDest) {
    if (cell->pSrcBuf == nullptr) return -1;
    if (cell->srcBytes <= 0) ValueByteLength(cell, field->dataType);
    buffer = cell->pSrcBuf;
    room = cell->srcBytes;
  }
  return KvzpPrvWriteAscii(KvzpPrvTextTarget{field->dataType, field, buffer, room, !block->bCopyToDest}, digits, length,
                           written);
}

// Masks or generates one row's value.
RowEnd ServeRow(const RowContext& ctx, DP_ROW_DEF* row) {
  BLKI* block = ctx.block;
  const int16_t index = block->source.columnIndex;
  DP_FIELD_DATA_DEF* cell = KvzpPrvCellAt(row, index);
  int rc = 0;
  bool recorded = false;
  if (cell == nullptr) {
    int16_t colIndex = index;
    AddErrorEntry(block, ctx.rowNumber, CCN_RC_NO_CELL, 1);
    AddErrorToken(block, &colIndex, KVZP_DT_SMALLINT, KVZP_TOKID_COLINDEX, 0);
    CcnTrace(block, KVZP_TRC_ERROR, ctx.rowNumber, CCN_RC_NO_CELL, "Service", nullptr,
             {{&colIndex, KVZP_DT_SMALLINT, KVZP_TOKID_COLINDEX, 0}});
    row->bHasError = 1;
    return RowEnd::Failed;
  }
  cell->status = 0;
  row->bHasError = 0;
  // Byte counts that disagree with the type: nothing is read or written.
  if (!KvzpPrvCellFits(&ctx.form->check, cell)) {
    Record(block, ctx.rowNumber, CCN_RC_SOURCE_CONVERSION);
    CcnTrace(block, KVZP_TRC_ERROR, ctx.rowNumber, CCN_RC_SOURCE_CONVERSION, "Service",
             "Source value length does not fit its data type");
    KvzpPrvClearFailedWrite(block, cell);
    cell->status = CCN_RC_SOURCE_CONVERSION;
    row->bHasError = 1;
    return RowEnd::Failed;
  }

  const bool random = ctx.method == KVZP_METHOD_RANDOM;
  if (!random && (cell->pSrcBuf == nullptr || cell->bSrcNull)) {
    if (block->bCopyToDest) cell->bDstNull = 1;
    Record(block, ctx.rowNumber, CCN_RC_NULL_SOURCE);
    CcnTrace(block, KVZP_TRC_INFO, ctx.rowNumber, CCN_RC_NULL_SOURCE, "Service", "Service Provider NULL source buffer");
    cell->status = CCN_RC_NULL_SOURCE;
    return RowEnd::Information;
  }

  char digits[CCN_MAX_DIGITS + 1];
  int32_t length = 0;
  if (block->bCopyToDest && cell->pDstBuf == nullptr) {
    rc = CCN_RC_NO_DESTINATION;
    Record(block, ctx.rowNumber, rc);
    CcnTrace(block, KVZP_TRC_ERROR, ctx.rowNumber, rc, "Service", "Service Provider NULL destination buffer");
    recorded = true;
  } else if (ctx.method == KVZP_METHOD_MASK) {
    bool info = false;
    int32_t textLength = 0;
    rc = ReadSource(ctx, cell, row, &textLength, &info);
    if (rc != 0) {
      recorded = true;
    } else if (info) {
      return RowEnd::Information;
    } else {
      rc = MaskRow(ctx, textLength, digits, &length);
      if (rc != 0 && KvzpPrvKeepsInvalid(block, true) && Preservable(rc)) {
        ValueByteLength(cell, block->source.pField->dataType);
        const int copied = CopySourceToDestination(block, cell);
        if (copied == 0) {
          cell->status = rc;
          return RowEnd::Preserved;
        }
        // A kept value too long for its destination fails as a masked one does.
        rc = copied;
        CcnTrace(block, KVZP_TRC_ERROR, ctx.rowNumber, rc, "Service", "Source does not fit the destination");
        recorded = false;
      } else {
        recorded = true;  // by MaskRow and MaskCCN, except a lock code
      }
    }
  } else if (random) {
    rc = RandomCCN(nullptr, 0, digits, &length, block);
    if (rc != 0) CcnTrace(block, KVZP_TRC_ERROR, ctx.rowNumber, rc, "Service", "Random masking failed");
    recorded = true;
  } else {
    cell->status = CCN_RC_INVALID_METHOD;
    row->bHasError = 1;
    return RowEnd::Failed;
  }

  if (rc == 0) {
    const FLDI* field = block->source.pField;
    int32_t written = 0;
    if (ctx.form->text) {
      rc = WriteText(block, cell, digits, length, &written);
    } else if (block->bCopyToDest) {
      DigitsToColumn(ctx.ccn, digits, length);
      int32_t inLength = length;
      rc = Back(field)(digits, &inLength, cell->pDstBuf, cell->dstBufBytes, &written, field);
    } else {
      DigitsToColumn(ctx.ccn, digits, length);
      rc = WriteOverSource(ctx, cell, digits, length, &written);
      if (rc == CCN_RC_NO_MEMORY) {
        cell->status = rc;
        row->bHasError = 1;
        return RowEnd::Failed;
      }
    }
    if (rc == 0) {
      cell->dstBytesWritten = written;
      return RowEnd::Masked;
    }
    if (rc == -1) rc = CCN_RC_DEST_CONVERSION;
    CcnTrace(block, KVZP_TRC_ERROR, ctx.rowNumber, rc, "Service", "Conversion Failure");
    recorded = false;
  }
  if (!recorded) Record(block, ctx.rowNumber, rc);
  KvzpPrvClearFailedWrite(block, cell);
  cell->status = rc;
  row->bHasError = 1;
  return RowEnd::Failed;
}

}  // namespace

void CcnTrace(const BLKI* block, int16_t messageType, int32_t row, int32_t code, const char* function,
              const char* text, std::initializer_list<KvzpTraceToken> tokens) {
  KvzpPrvTrace(block, row, messageType, code, kComponent, function, text, tokens.begin(),
               static_cast<int16_t>(tokens.size()));
}

extern "C" KVZP_EXPORT int Init(BLKI* block, SVCI* def) {
  CcnControlBlock* ccn = static_cast<CcnControlBlock*>(calloc(1, sizeof(CcnControlBlock)));
  if (ccn == nullptr) {
    Record(block, 0, CCN_RC_BLOCK_MEMORY);
    CcnTrace(block, KVZP_TRC_ERROR, 0, CCN_RC_BLOCK_MEMORY, "Init", "Mem Alloc failed for Provider Control Block");
    return CCN_RC_BLOCK_MEMORY;
  }
  int rc = CheckColumn(block, block->source.pField, ccn);
  if (rc == 0) FindColumnDigits(block->source.pField, ccn);
  if (rc == 0) rc = ReadFlags(block, def, ccn);
  if (rc == 0) {
    ccn->issuers = static_cast<IssuerPrefixRow*>(malloc(sizeof kIssuerPrefixTable));
    if (ccn->issuers == nullptr) {
      rc = CCN_RC_TABLE_MEMORY;
      Record(block, 0, rc);
      CcnTrace(block, KVZP_TRC_ERROR, 0, rc, "Init", "Mem Alloc failed for Prefix Table");
    } else {
      memcpy(ccn->issuers, kIssuerPrefixTable, sizeof kIssuerPrefixTable);
    }
  }
  bool locked = false;
  if (rc == 0) {
    rc = KVZPCreateMutex(&ccn->issuerLock);
    locked = rc == 0;
  }
  if (rc == 0) {
    void* buffer = nullptr;
    rc = AllocZeroedBuffer(&buffer, &ccn->workBufferSize, CCN_INITIAL_BUFFER);
    if (rc != 0) rc = RecordNoMemory(block, "Init");
    ccn->workBuffer = static_cast<char*>(buffer);
  }
  if (rc != 0) {
    if (locked) KVZPDestroyMutex(&ccn->issuerLock);
    FreeControlBlock(ccn);
    return rc;
  }
  block->pProviderBlock = ccn;
  return 0;
}

extern "C" KVZP_EXPORT int Service(uint16_t method, BLKI* block, DP_ROWSET_DEF* rows) {
  if (block == nullptr) return CCN_RC_NO_BLOCK;
  CcnControlBlock* ccn = static_cast<CcnControlBlock*>(block->pProviderBlock);
  if (ccn == nullptr) {
    Record(block, 0, CCN_RC_NO_BLOCK);
    CcnTrace(block, KVZP_TRC_ERROR, 0, CCN_RC_NO_BLOCK, "Service", nullptr);
    return CCN_RC_NO_BLOCK;
  }
  KvzpPrvRowSetFault empty;
  if (KvzpPrvRowSetEmpty(rows, &empty)) {
    AddErrorEntry(block, 0, CCN_RC_EMPTY_ROWSET, 2);
    AddErrorToken(block, &empty.count, KVZP_DT_INTEGER, KVZP_TOKID_ROW_COUNT, 0);
    AddErrorToken(block, empty.list, KVZP_DT_VARCHAR_SZ, KVZP_TOKID_ROWS_LIST, 0);
    CcnTrace(block, KVZP_TRC_ERROR, 0, CCN_RC_EMPTY_ROWSET, "Service", nullptr,
             {{&empty.count, KVZP_DT_INTEGER, KVZP_TOKID_ROW_COUNT, 0},
              {empty.list, KVZP_DT_VARCHAR_SZ, KVZP_TOKID_ROWS_LIST, 0}});
    return CCN_RC_EMPTY_ROWSET;
  }
  int16_t index = block->source.columnIndex;
  int16_t fields = rows->pRowDefine->fieldCount;
  if (index < 0 || index >= fields || block->source.pField == nullptr) {
    AddErrorEntry(block, 0, CCN_RC_BAD_COLINDEX, 2);
    AddErrorToken(block, &index, KVZP_DT_SMALLINT, KVZP_TOKID_COLINDEX, 0);
    AddErrorToken(block, &fields, KVZP_DT_SMALLINT, KVZP_TOKID_ROWDEFINE_COUNT, 0);
    CcnTrace(block, KVZP_TRC_ERROR, 0, CCN_RC_BAD_COLINDEX, "Service", nullptr,
             {{&index, KVZP_DT_SMALLINT, KVZP_TOKID_COLINDEX, 0},
              {&fields, KVZP_DT_SMALLINT, KVZP_TOKID_ROWDEFINE_COUNT, 0}});
    return CCN_RC_BAD_COLINDEX;
  }
  uint16_t resolved = method;
  if (!KvzpPrvResolveMethod(method, block, &resolved)) {
    AddErrorEntry(block, 0, CCN_RC_BAD_METHOD, 1);
    AddErrorToken(block, &method, KVZP_DT_USMALLINT, KVZP_TOKID_METHOD, 0);
    CcnTrace(block, KVZP_TRC_ERROR, 0, CCN_RC_BAD_METHOD, "Service", nullptr,
             {{&method, KVZP_DT_USMALLINT, KVZP_TOKID_METHOD, 0}});
    return CCN_RC_BAD_METHOD;
  }

  bool status = false;
  const ColumnForm form = FormOf(block->source.pField, block->bCopyToDest != 0);
  RowContext ctx{block, ccn, &form, resolved, 0};
  KvzpWalkChain(rows->pRowDefine, rows->rowCount, [&](DP_ROW_DEF* row, long i) {
    rows->currentRow = static_cast<int32_t>(i);
    if (row->bProcessed == 1) return true;
    row->bProcessed = 1;
    ctx.rowNumber = static_cast<int32_t>(i) + 1;
    const KvzpPrvEntryMark mark = KvzpPrvMarkEntries(block);
    RowEnd end = ServeRow(ctx, row);
    if (end == RowEnd::Masked) return true;
    status = true;
    if (end == RowEnd::Preserved) {
      KvzpPrvKeepEntriesSince(block, mark);
      return true;
    }
    return !KvzpPrvErrorLimitReached(block);
  });
  return status ? -2 : 0;
}

extern "C" KVZP_EXPORT int Terminate(BLKI* block) {
  if (block == nullptr || block->pProviderBlock == nullptr) return 0;
  CcnControlBlock* ccn = static_cast<CcnControlBlock*>(block->pProviderBlock);
  // The lock goes first: while it cannot be destroyed everything stays, so
  // that a later Terminate finds the block whole.
  int rc = KVZPDestroyMutex(&ccn->issuerLock);
  if (rc != 0) return rc;
  FreeControlBlock(ccn);
  block->pProviderBlock = nullptr;
  return 0;
}
