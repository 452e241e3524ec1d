// Binding of the lookup data source: X forms for a user library, load and
// resolve, start and connect, column descriptions and checks, value
// buffers and date-time formats, the hash-sequence column and its range.
#include <cstdlib>
#include <cstring>
#include <string>

#include "kvzp_ctlcopy.h"
#include "kvzp_dataconv.h"
#include "kvzp_dcnv_datetime.h"
#include "kvzp_errentry.h"
#include "kvzp_ldscommon.h"
#include "kvzp_prvrows.h"
#include "kvzp_types.h"
#include "lkp_internal.h"

namespace {

// The fixed formats for ODBC date, time and timestamp fields. Formats parses each one at most once
// per control block and hangs the same code list on both the field's and the column's convert
// block.
constexpr const KVZP_WCHAR kDateFormat[] = u"%YYYY-%MM-%DD";
constexpr const KVZP_WCHAR kTimeFormat[] = u"%HH24.%MI.%SS";
constexpr const KVZP_WCHAR kTimestampFormat[] = u"%YYYY-%MM-%DD-%HH24.%MI.%SS.%FFFFFF";

// kEntryNames and kEntryTexts run in step with the eight slots LoadLibrary fills. Index i gives
// the exported entry point and the text reported when it cannot be resolved, so all three must
// keep the same order.
const char* const kEntryNames[8] = {"KVZPLDSEnvInit",   "KVZPLDSConnect",    "KVZPLDSDisconnect",
                                    "KVZPLDSGetColInfo", "KVZPLDSGetData",    "KVZPLDSCloseFetch",
                                    "KVZPLDSGetInfo",   "KVZPLDSEnvTerm"};
const char* const kEntryTexts[8] = {"Error getting EnvInit procedure",   "Error getting Connect procedure",
                                    "Error getting DisConnect procedure", "Error getting GetColInfo procedure",
                                    "Error getting GetData procedure",    "Error getting CloseFetch procedure",
                                    "Error getting GetInfo procedure",    "Error getting EnvTerm procedure"};

// Counts UTF-16 units up to the terminator, and a null pointer counts as 0. ParseFormat on a null
// format therefore still allocates 2 code slots.
int32_t WideLength(const KVZP_WCHAR* s) {
  int32_t n = 0;
  while (s != nullptr && s[n] != 0) ++n;
  return n;
}

// ---- X forms ----

int FieldToX(BLKX* blkx, const LFLI* f, LFLX* x) {
  // Copies an internal field entry into its external form for a user library. The value pointer is
  // shared rather than copied, so the library's reads land in the internal buffer. The column gets
  // a newly allocated FLDX that x owns. If filling it fails, it is freed and reset to null, so the
  // caller never sees a half-built column.
  KvzpSetHeader(&x->hdr, KVZP_EYE_LFLX);
  x->bNull = f->bNull;
  x->iBufferBytes = f->iBufferBytes;
  x->iReturnCode = f->iReturnCode;
  x->iFieldStorageBytes = f->iFieldStorageBytes;
  x->iColumnBytes = f->iColumnBytes;
  x->iColumnPosition = f->iColumnPosition;
  x->iPreserveFlags = f->iPreserveFlags;
  x->pValue = f->pValue;
  FLDX* fx = blkx != nullptr ? blkx->pFields : nullptr;
  // Finds the field link by walking iFieldIndex steps down blkx's field chain: index 2 gives the
  // third FLDX. A chain that is shorter, or no blkx at all, leaves pField null.
  for (int32_t i = 0; fx != nullptr && i < f->iFieldIndex; ++i) fx = fx->pNext;
  x->pField = fx;
  x->pColumn = static_cast<FLDX*>(calloc(1, sizeof(FLDX)));
  if (x->pColumn == nullptr) return LKP_RC_FLDX_MEMORY;
  KvzpSetHeader(&x->pColumn->hdr, KVZP_EYE_FLDX);
  if (FillFieldX(f->pColumn, x->pColumn) != 0) {
    free(x->pColumn);
    x->pColumn = nullptr;
    return LKP_RC_FLDX_MEMORY;
  }
  return 0;
}

int ListToX(BLKX* blkx, LFLI* list, LFLX** out, int memoryCode) {
  // Builds the X list in the same order as the internal one. Each node is linked in before
  // FieldToX fills it, so when a later step fails the partial list is still reachable from *out.
  // memoryCode lets the search and replacement lists report their own allocation failure.
  LFLX** tail = out;
  for (LFLI* f = list; f != nullptr; f = f->pNext) {
    LFLX* x = static_cast<LFLX*>(calloc(1, sizeof(LFLX)));
    if (x == nullptr) return memoryCode;
    *tail = x;
    tail = &x->pNext;
    int rc = FieldToX(blkx, f, x);
    if (rc != 0) return rc;
  }
  return 0;
}

// The user library's answers back into the internal list.
void CopyBack(LFLI* list, LFLX* xlist) {
  // Walks both lists in step and stops at the shorter one. Only what GetColInfo reports is taken
  // back: the column's type, precision, scale and length, plus position and byte width. Names and
  // value pointers are left untouched.
  for (; list != nullptr && xlist != nullptr; list = list->pNext, xlist = xlist->pNext) {
    if (xlist->pColumn != nullptr) {
      list->pColumn->dataType = xlist->pColumn->dataType;
      list->pColumn->precision = xlist->pColumn->precision;
      list->pColumn->scale = xlist->pColumn->scale;
      list->pColumn->length = xlist->pColumn->length;
    }
    list->iColumnPosition = xlist->iColumnPosition;
    list->iColumnBytes = xlist->iColumnBytes;
  }
}

// Keeps value buffers shared between an LFLI list and its X form.
void ShareBuffers(LFLI* list, LFLX* xlist) {
  for (; list != nullptr && xlist != nullptr; list = list->pNext, xlist = xlist->pNext) {
    // ListToX copied the value pointers before Buffers allocated the buffers. This refresh must
    // run after Buffers, or a user library would read into the old pointers and sizes.
    xlist->pValue = list->pValue;
    xlist->iBufferBytes = list->iBufferBytes;
  }
}

// ---- Names a built-in library writes into its statement ----

int CheckName(BLKI* block, const KVZP_WCHAR* name, int32_t units) {
  // A null name or a non-positive length passes unchecked. A rejected name is copied into a
  // u16string of exactly units characters, so the trace token is terminated even when the source
  // is not.
  if (name == nullptr || units <= 0 || KvzpLdsNameAllowed(name, units)) return 0;
  std::u16string text(name, static_cast<size_t>(units));
  KvzpTraceToken t = LkpTextToken(KVZP_TOKID_COLNAME, text.c_str());
  LkpReport(block, 0, LKP_RC_NAME_NOT_ALLOWED, "Init", "Column name not usable in a statement", &t, 1);
  return LKP_RC_NAME_NOT_ALLOWED;
}

int CheckNames(BLKI* block, const LFLI* list) {
  // Stops at the first rejected name. A field without a column passes a null name and so passes
  // the check.
  for (const LFLI* f = list; f != nullptr; f = f->pNext) {
    int rc = CheckName(block, f->pColumn != nullptr ? f->pColumn->pWCName : nullptr, KvzpLdsNameUnits(f->pColumn));
    if (rc != 0) return rc;
  }
  return 0;
}

// ---- Load, start, connect ----

int LoadLibrary(LookupControlBlock* c, BLKI* block) {
  // Loads the library, then resolves all eight entry points into the user or built-in table,
  // chosen by bUserLibrary. bLibraryLoaded is set before resolving, so the loaded state is
  // recorded even when a later entry point is missing.
  int rc = KVZPLoadLibrary(c->pLibraryName, &c->hLibrary);
  if (rc != 0) {
    KvzpTraceToken t{c->pLibraryName, KVZP_DT_VARCHAR_SZ, KVZP_TOKID_LIB_NAME, 0};
    LkpReport(block, 0, rc, "Init", "Error loading LDS library", &t, 1);
    return rc;
  }
  c->bLibraryLoaded = 1;
  LdsEntryPoints* lds = c->bUserLibrary ? &c->userLds : &c->builtInLds;
  void** slots[8] = {reinterpret_cast<void**>(&lds->EnvInit),    reinterpret_cast<void**>(&lds->Connect),
                     reinterpret_cast<void**>(&lds->Disconnect), reinterpret_cast<void**>(&lds->GetColInfo),
                     reinterpret_cast<void**>(&lds->GetData),    reinterpret_cast<void**>(&lds->CloseFetch),
                     reinterpret_cast<void**>(&lds->GetInfo),    reinterpret_cast<void**>(&lds->EnvTerm)};
  for (int i = 0; i < 8; ++i) {
    rc = KVZPGetProcAddress(c->hLibrary, kEntryNames[i], slots[i]);
    // A lookup that returns 0 but yields a null pointer becomes KVZP_OS_RC_PROC_NOT_FOUND. Success
    // therefore always means a filled slot.
    if (rc != 0 || *slots[i] == nullptr) {
      if (rc == 0) rc = KVZP_OS_RC_PROC_NOT_FOUND;
      KvzpTraceToken t{kEntryNames[i], KVZP_DT_VARCHAR_SZ, KVZP_TOKID_PROC_NAME, 0};
      LkpReport(block, 0, rc, "Init", kEntryTexts[i], &t, 1);
      return rc;
    }
  }
  return 0;
}

int Connect(LookupControlBlock* c, BLKI* block, SVCI* svc) {
  const LdsEntryPoints& lds = LkpLds(c);
  // EnvInit must succeed before connecting, and bEnvStarted records it even if the connect then
  // fails. A built-in library is handed the internal operand chain directly. A user library is
  // handed X copies of every operand.
  int rc = lds.EnvInit();
  if (rc != 0) {
    LkpReport(block, 0, rc, "Init", "Error initializing LDS");
    return rc;
  }
  c->bEnvStarted = 1;
  int32_t handle = 0;
  if (!c->bUserLibrary) {
    // The mark is taken before the call, so LkpReportLds can tell apart the errors the data source
    // adds after this point.
    LkpErrorMark mark = LkpMarkErrors(block);
    rc = LdsConnect(c, block, &handle, svc->pOperands, svc->operandCount);
    if (rc != 0) {
      LkpReportLds(c, block, 0, rc, "Init", "Error connecting LDS Library", mark);
      return rc;
    }
  } else {
    // Copies of every operand, freed as soon as the call returns.
    OPRX* first = nullptr;
    OPRX** tail = &first;
    bool ok = true;
    // Returning false stops the walk at the first allocation or fill failure, and ok records that
    // failure. Appending at the tail keeps the copies in the operands' order.
    KvzpWalkChain(svc->pOperands, svc->operandCount, [&](OPRI* op, long) {
      OPRX* x = static_cast<OPRX*>(calloc(1, sizeof(OPRX)));
      if (x == nullptr || FillOperandX(op, x) != 0) {
        free(x);
        ok = false;
        return false;
      }
      x->pNext = nullptr;
      *tail = x;
      tail = &x->pNext;
      return true;
    });
    if (!ok) {
      FreeList(first);
      LkpReport(block, 0, LKP_RC_OPRX_MEMORY, "Init", "");
      return LKP_RC_OPRX_MEMORY;
    }
    // The copies are freed as soon as LdsConnect returns, so the user library cannot keep pointers
    // into them past the call.
    rc = LdsConnect(c, c->pBlockX, &handle, first, svc->operandCount);
    FreeList(first);
  }
  if (rc != 0) {
    LkpReport(block, 0, rc, "Init", "Error connecting LDS Library");
    return rc;
  }
  // The handle is kept unsigned. HashRange casts it back to int32_t for CloseFetch.
  c->iConnection = static_cast<uint32_t>(handle);
  c->bConnected = 1;
  return 0;
}

int Describe(LookupControlBlock* c, LFLI* list, LFLX* xlist, int16_t count, SVCI* svc) {
  // A built-in library describes the internal list directly, with the operands. A user library
  // fills the X list, and CopyBack brings types and widths back even when rc is nonzero before rc
  // is returned.
  if (!c->bUserLibrary) return LdsGetColInfo(c, list, count, svc->pOperands, svc->operandCount);
  int rc = LdsGetColInfo(c, xlist, count);
  CopyBack(list, xlist);
  return rc;
}

// ---- Column check ----

// A code page tells only single-byte text apart: a number, a date or UTF-16
// text is the same value whatever code page its field names.
bool SameConversionNeeded(const FLDI* field, const FLDI* column) {
  // True when field and column have the same type and need no conversion. VARCHAR, WVARCHAR,
  // packed decimal and ORA_VARNUM always convert. For other types, a code page difference matters
  // only when IsSingleByteCharType returns 0 for the type.
  int16_t t = field->dataType;
  return t == column->dataType && t != KVZP_DT_VARCHAR && t != KVZP_DT_WVARCHAR && t != KVZP_DT_DECIMAL_PKD &&
         t != KVZP_DT_ORA_VARNUM && (field->codePage == column->codePage || IsSingleByteCharType(t) != 0);
}

void ClearConversions(ConvertBlock* cb) {
  // A cleared block converts nothing until SetConversions fills slots 1 and 3 again.
  for (void*& slot : cb->pSlot) slot = nullptr;
}

// The conversions a column's data field asks for, into the field's and the
// column's blocks.
int SetConversions(LFLI* f, const LookupDataField* data) {
  // Slot 1 is the inbound conversion and slot 3 the outbound one. A field gets to/from in that
  // order, and a column gets them swapped. A field type may be a value or a date-time conversion,
  // but a column type must be a value conversion, or LKP_RC_COLUMN_TYPE results.
  void* to = nullptr;
  void* from = nullptr;
  if (data->bConvertField) {
    if (!KvzpPrvValueConversion(f->pField->dataType, &to, &from) &&
        !KvzpPrvDateTimeConversion(f->pField->dataType, &to, &from))
      return LKP_RC_FIELD_TYPE;
    f->pField->pConvertBlock->pSlot[1] = to;
    f->pField->pConvertBlock->pSlot[3] = from;
  }
  if (data->bConvertColumn) {
    if (!KvzpPrvValueConversion(f->pColumn->dataType, &to, &from)) return LKP_RC_COLUMN_TYPE;
    f->pColumn->pConvertBlock->pSlot[1] = from;  // a column's inbound is text to value
    f->pColumn->pConvertBlock->pSlot[3] = to;
  }
  return 0;
}

int CheckColumn(LFLI* list, LookupDataField* data, LookupControlBlock* c, bool search, int32_t* failedIndex,
                FLDI** failedField) {
  // Walks the fields and their data entries in step. failedIndex and failedField are set before
  // any check, so on failure they name the entry that failed. A data list shorter than the field
  // list fails as LKP_RC_COLUMN_NULL.
  for (LFLI* f = list; f != nullptr; f = f->pNext, data = data != nullptr ? data->pNext : nullptr) {
    *failedIndex = f->iFieldIndex;
    *failedField = f->pField;
    if (f->pField == nullptr) return LKP_RC_SOURCE_NULL;
    if (f->pColumn == nullptr) return LKP_RC_COLUMN_NULL;
    if (f->pField->pConvertBlock == nullptr) return 26;
    if (f->pColumn->pConvertBlock == nullptr) return LKP_RC_COLUMN_CONVERT_NULL;
    if (data == nullptr) return LKP_RC_COLUMN_NULL;
    ConvertBlock* fcb = f->pField->pConvertBlock;
    ConvertBlock* ccb = f->pColumn->pConvertBlock;
    data->bConvertField = 1;
    // In a hash lookup the search column is never converted, only the search field. Replacement
    // columns, and search columns without HASH, start with both sides converted.
    data->bConvertColumn = search && (c->iFlags & KVZP_FLAG_LOOKUP_HASH) != 0 ? 0 : 1;
    // Equal types clear both sides. Otherwise a side of type WVARCHAR_SZ alone keeps no
    // conversion, and SetConversions then fills only the sides still flagged.
    if (SameConversionNeeded(f->pField, f->pColumn)) {
      data->bConvertField = data->bConvertColumn = 0;
      ClearConversions(fcb);
      ClearConversions(ccb);
    } else {
      if (f->pField->dataType == KVZP_DT_WVARCHAR_SZ) {
        data->bConvertField = 0;
        ClearConversions(fcb);
      }
      if (f->pColumn->dataType == KVZP_DT_WVARCHAR_SZ) {
        data->bConvertColumn = 0;
        ClearConversions(ccb);
      }
    }
    int rc = SetConversions(f, data);
    if (rc != 0) return rc;
  }
  return 0;
}

int Check(LookupControlBlock* c, BLKI* block, LFLI* list, LookupDataField* data, bool search) {
  // A type failure is reported with the field's name and type as tokens. Every other failure is
  // reported with the field index, and the text says which list failed.
  int32_t index = 0;
  FLDI* field = nullptr;
  int rc = CheckColumn(list, data, c, search, &index, &field);
  if (rc == 0) return 0;
  if (rc == LKP_RC_FIELD_TYPE || rc == LKP_RC_COLUMN_TYPE) {
    int16_t type = field != nullptr ? field->dataType : 0;
    KvzpTraceToken t[2] = {LkpTextToken(KVZP_TOKID_COLNAME, field != nullptr ? field->pWCName : nullptr),
                           {&type, KVZP_DT_SMALLINT, KVZP_TOKID_SRC_DATATYPE, 0}};
    LkpReport(block, 0, rc, "Init", "Data type not supported", t, 2);
  } else {
    KvzpTraceToken t{&index, KVZP_DT_INTEGER, KVZP_TOKID_COLINDEX, 0};
    LkpReport(block, 0, rc, "Init", search ? "Error CheckColumn for search col" : "Error CheckColumn for replacement col",
              &t, 1);
  }
  return rc;
}

// ---- Buffers, widths and formats ----

int ParseFormat(LookupControlBlock* c, const KVZP_WCHAR* format, void** list, int32_t* slots, int32_t* kind) {
  // A list already parsed is reused as it stands: 0 is returned and the kind is left alone. The
  // slot count is the format's length plus 2, so u"%YYYY-%MM-%DD" (13 units) gets 15 items.
  if (*list != nullptr) return 0;
  *slots = WideLength(format) + 2;
  *list = calloc(static_cast<size_t>(*slots), sizeof(FormatCodeItem));
  if (*list == nullptr) return LKP_RC_FORMAT_MEMORY;
  // The kind accumulates over every format this Init parses.
  int32_t k = c->iTimestampFormatKind;
  int rc = KVZPGetFormatCodes(format, static_cast<FormatCodeItem*>(*list), &k);
  c->iTimestampFormatKind = k;
  if (kind != nullptr) *kind = k;
  return rc;
}

void Hang(ConvertBlock* cb, void* list, int32_t slots, bool onlyEmpty) {
  // With onlyEmpty set, a list already hung is kept. Example: a date-time text field first gets
  // the user-format list at 728, and the timestamp Hang at 730 then leaves it there.
  if (cb == nullptr || (onlyEmpty && cb->pFormatItems != nullptr)) return;
  cb->pFormatItems = list;
  cb->iFormatItemCount = slots;
}

int Formats(LookupControlBlock* c, BLKI* block, LFLI* f) {
  ConvertBlock* fcb = f->pField->pConvertBlock;
  ConvertBlock* ccb = f->pColumn->pConvertBlock;
  int rc = 0;
  switch (f->pField->dataType) {
    case KVZP_DT_ODBC_DATE:
      // Date and time lists replace whatever list the blocks held. Timestamp lists are hung only
      // on empty blocks.
      rc = ParseFormat(c, kDateFormat, &c->pDateCodes, &c->iDateCodeSlots, nullptr);
      Hang(fcb, c->pDateCodes, c->iDateCodeSlots, false);
      Hang(ccb, c->pDateCodes, c->iDateCodeSlots, false);
      break;
    case KVZP_DT_ODBC_TIME:
      rc = ParseFormat(c, kTimeFormat, &c->pTimeCodes, &c->iTimeCodeSlots, nullptr);
      Hang(fcb, c->pTimeCodes, c->iTimeCodeSlots, false);
      Hang(ccb, c->pTimeCodes, c->iTimeCodeSlots, false);
      break;
    case KVZP_DT_ODBC_TIMESTAMP:
      rc = ParseFormat(c, kTimestampFormat, &c->pTimestampCodes, &c->iTimestampCodeSlots, nullptr);
      Hang(fcb, c->pTimestampCodes, c->iTimestampCodeSlots, true);
      Hang(ccb, c->pTimestampCodes, c->iTimestampCodeSlots, true);
      break;
    case KVZP_DT_DATETIME_SZ:
    case KVZP_DT_DATETIME_WSZ:
    case KVZP_DT_DATETIME_CHAR:  // every date-time text is read and written in the source format
    case KVZP_DT_DATETIME_VARCHAR:
    case KVZP_DT_DATETIME_WCHAR:
    case KVZP_DT_DATETIME_WVARCHAR:
      // A date-time text field reads and writes in c->pTimestampFormat's codes, while its column
      // gets the fixed timestamp list. The fixed list is parsed only if the user format parsed.
      rc = ParseFormat(c, c->pTimestampFormat, &c->pUserFormatCodes, &c->iUserFormatCodeSlots,
                       &c->iTimestampFormatKind);
      Hang(fcb, c->pUserFormatCodes, c->iUserFormatCodeSlots, false);
      if (rc == 0) rc = ParseFormat(c, kTimestampFormat, &c->pTimestampCodes, &c->iTimestampCodeSlots, nullptr);
      Hang(fcb, c->pTimestampCodes, c->iTimestampCodeSlots, true);
      Hang(ccb, c->pTimestampCodes, c->iTimestampCodeSlots, true);
      break;
    default: break;
  }
  // Only an allocation failure is reported here. Any other rc from KVZPGetFormatCodes goes back to
  // Buffers unreported.
  if (rc == LKP_RC_FORMAT_MEMORY) LkpReport(block, 0, rc, "Init", nullptr);
  return rc;
}

// Bytes that `chars` characters may take: 4 a character in a multibyte
// column (UTF-8), 2 UTF-16 units a character in a wide one.
int64_t CharBytes(int64_t chars, bool wide) { return chars * (wide ? 4 : kLkpMostBytesPerChar); }

// UTF-16 units a value of a text field's length may hold (a byte of
// single-byte text is at most one unit); 0 for a field without a length.
int64_t FieldUnits(const FLDI* field) {
  // CHAR(10) gives 10. A longer length is capped at kLkpMostFieldUnits, and a non-text field or
  // one without a length gives 0.
  if (field == nullptr || !KvzpIsCharacterType(field->dataType) || field->length <= 0) return 0;
  return field->length < kLkpMostFieldUnits ? field->length : kLkpMostFieldUnits;
}

// Keeps a size at or below INT32_MAX - 8, so it always fits in an int32_t.
int32_t Clamp(int64_t bytes) { return bytes < INT32_MAX - 8 ? static_cast<int32_t>(bytes) : INT32_MAX - 8; }

// The value buffer of a text column, terminator included. A key takes as
// many characters as its column, whatever bytes they need; a replacement
// value as many as its column or its field (32,767 units without a length),
// whichever is more, so that a value the table holds beyond its declared
// length (SQLite does not enforce it) is still read whole when its field
// takes it: its own bytes in UTF-8, else at most 3 UTF-8 bytes a byte or a
// UTF-16 unit.
int32_t TextBufferBytes(const LFLI* f, bool search, bool wide) {
  // Example for a wide column: WVARCHAR(20) as a key takes 20 * 4 = 80 bytes plus a 2-byte
  // terminator, 82 in all. As a replacement into a CHAR(100) field, 2 * 100 = 200 exceeds 80,
  // giving 202.
  int64_t room = CharBytes(f->pColumn->length > 0 ? f->pColumn->length : 0, wide);
  // Only a non-wide column takes the driver's reported byte width when that is larger than the
  // character estimate.
  if (!wide && f->iColumnBytes > room) room = f->iColumnBytes;
  if (!search) {
    // A text field without a length holds the most any field holds.
    int64_t units = FieldUnits(f->pField);
    if (units == 0 && f->pField != nullptr && f->pField->dataType >= KVZP_DT_CHAR &&
        f->pField->dataType <= KVZP_DT_WVARCHAR_SZ)
      units = kLkpMostFieldUnits;
    // A UTF-8 field's text is already its own bytes, 1 per unit. Any other code page allows 3
    // UTF-8 bytes a unit.
    const bool utf8 = IsSingleByteCharType(f->pField->dataType) == 0 && f->pField->codePage == KVZP_CP_UTF8;
    const int64_t field = wide ? 2 * units : utf8 ? units : 3 * units;
    if (field > room) room = field;
  }
  // The terminator takes 2 bytes in UTF-16 and 1 otherwise.
  return Clamp(room + (wide ? 2 : 1));
}

int Buffers(LookupControlBlock* c, BLKI* block, LFLI* list, bool search, int32_t* widest, int32_t* searchWidths) {
  // A hash search key gets twice its field length plus 2: CHAR(10) gives 22, and a field without a
  // length counts as 1024. Otherwise the size depends on the column: wide text, other text through
  // TextBufferBytes, or the reported byte width.
  bool hash = (c->iFlags & KVZP_FLAG_LOOKUP_HASH) != 0;
  for (LFLI* f = list; f != nullptr; f = f->pNext) {
    int32_t size;
    if (search && hash)
      size = 2 * (f->pField->length > 0 ? f->pField->length : 1024) + 2;
    else if (IsWideCharType(f->pColumn->dataType) == 0)
      size = TextBufferBytes(f, search, true);
    else if (IsSingleByteCharType(f->pColumn->dataType) == 0)
      size = TextBufferBytes(f, search, false);
    else
      size = f->iColumnBytes;
    // A fixed-width value is read at its own width, whatever octet length
    // the driver reports.
    int32_t storage = 0;
    // A non-text type with a known storage size takes that size instead, for example 8 bytes for
    // an 8-byte integer even if the driver reports more.
    if (!(search && hash) && !KvzpIsCharacterType(f->pColumn->dataType) &&
        DataTypeStorageSize(f->pColumn, &storage) == 0 && storage > 0)
      size = storage;
    if (size > 0) {
      // Any allocation is at least 4 bytes. A size of 0 or less allocates nothing and leaves
      // pValue and iBufferBytes as they were.
      if (size < 4) size = 4;
      f->pValue = calloc(1, static_cast<size_t>(size));
      if (f->pValue == nullptr) {
        LkpReport(block, 0, LKP_RC_BUFFER_MEMORY, "Init", nullptr);
        return LKP_RC_BUFFER_MEMORY;
      }
      f->iBufferBytes = size;
    }
    int32_t width = 0;
    // Search widths are summed into searchWidths, which sizes the hash string. A field without a
    // length counts half its hash buffer, or its column length. A type with extra bytes counts 50
    // plus the timestamp format's characters. A replacement without a length counts its column
    // length plus 1.
    if (search) {
      int32_t r = DataTypeDisplayWidth(f->pField, &width);
      if (r == KVZP_TYPES_RC_NO_LENGTH)
        width = hash ? f->iBufferBytes / 2 : f->pColumn->length;
      else if (r == KVZP_TYPES_RC_EXTRA_BYTES)
        width = 50 + c->iTimestampFormatChars;
      *searchWidths += width;
    } else {
      int32_t r = DataTypeDisplayWidth(f->pColumn, &width);
      if (r == KVZP_TYPES_RC_NO_LENGTH) width = f->pColumn->length + 1;
    }
    // The conversion buffer holds in UTF-16 any text a value buffer holds
    // (a byte is at most one unit) and any key of the field's length.
    int64_t units = f->iBufferBytes;
    // Example: a 22-byte buffer for a CHAR(40) key gives 41 units, so a key of the field's full
    // length fits in the conversion buffer.
    if (search && FieldUnits(f->pField) + 1 > units) units = FieldUnits(f->pField) + 1;
    // A number's text for a number field: up to 40 digits and more (a
    // number too long for the field fails as one, never as a cut text).
    if (!search && LkpIsNumberField(f->pField->dataType) && width < 64) width = 64;
    // widest is the largest width or unit count over both lists. LkpBindDataSource sizes the
    // shared wide buffer from it.
    if (width > *widest) *widest = width;
    if (KvzpIsCharacterType(f->pColumn->dataType) || KvzpIsCharacterType(f->pField->dataType))
      if (units > *widest) *widest = Clamp(units);
    // Format codes are set up per field after its buffer, and the first failure stops the walk.
    int rc = Formats(c, block, f);
    if (rc != 0) return rc;
  }
  return 0;
}

// ---- Hash-sequence column and range ----

int HashField(LookupControlBlock* c, BLKI* block, SVCI* svc) {
  // Builds an internal entry for the hash-sequence column with its field typed INTEGER. Copied
  // names get terminator room: 2 bytes wide, 1 multibyte. The column is described like a
  // replacement column, through the X form for a user library.
  LFLI* h = &c->hashField;
  KvzpSetHeader(&h->hdr, KVZP_EYE_LFLI);
  KvzpTraceToken nameToken = LkpTextToken(KVZP_TOKID_COLNAME, c->pHashFieldNameW);
  h->pColumn = static_cast<FLDI*>(calloc(1, sizeof(FLDI)));
  h->pField = static_cast<FLDI*>(calloc(1, sizeof(FLDI)));
  if (h->pColumn == nullptr || h->pField == nullptr) {
    LkpReport(block, 0, LKP_RC_SEQ_FIELD_MEMORY, "Init", nullptr, &nameToken, 1);
    return LKP_RC_SEQ_FIELD_MEMORY;
  }
  KvzpSetHeader(&h->pColumn->hdr, KVZP_EYE_FLDI);
  KvzpSetHeader(&h->pField->hdr, KVZP_EYE_FLDI);
  h->pField->dataType = KVZP_DT_INTEGER;
  if (c->pHashFieldNameW != nullptr && c->iHashFieldNameWBytes > 0) {
    h->pColumn->pWCName = static_cast<KVZP_WCHAR*>(calloc(1, static_cast<size_t>(c->iHashFieldNameWBytes) + 2));
    if (h->pColumn->pWCName == nullptr) {
      LkpReport(block, 0, LKP_RC_SEQ_NAME_MEMORY, "Init", "Mem Alloc failed for hash seq. col name buf");
      return LKP_RC_SEQ_NAME_MEMORY;
    }
    memcpy(h->pColumn->pWCName, c->pHashFieldNameW, static_cast<size_t>(c->iHashFieldNameWBytes));
    h->pColumn->wcNameBytes = c->iHashFieldNameWBytes;
  }
  if (c->pHashFieldNameM != nullptr && c->iHashFieldNameMBytes > 0) {
    h->pColumn->pMCName = static_cast<char*>(calloc(1, static_cast<size_t>(c->iHashFieldNameMBytes) + 1));
    if (h->pColumn->pMCName == nullptr) {
      LkpReport(block, 0, LKP_RC_SEQ_NAME_MEMORY, "Init", "Mem Alloc failed for hash seq. col name buf");
      return LKP_RC_SEQ_NAME_MEMORY;
    }
    memcpy(h->pColumn->pMCName, c->pHashFieldNameM, static_cast<size_t>(c->iHashFieldNameMBytes));
    h->pColumn->mcNameBytes = c->iHashFieldNameMBytes;
  }
  // Without a wide name there is nothing to describe, so the column is refused before the data
  // source is asked.
  if (h->pColumn->pWCName == nullptr) {  // nothing to describe: refused before the data source is asked
    LkpReport(block, 0, LKP_RC_SEQ_FIELD_MEMORY, "Init", "No hash sequence column named", &nameToken, 1);
    return LKP_RC_SEQ_FIELD_MEMORY;
  }
  int rc;
  LkpErrorMark mark = LkpMarkErrors(block);
  if (c->bUserLibrary) {
    // hashFieldX is built from h, and CopyBack brings the described type and width into h even
    // when rc is nonzero.
    rc = FieldToX(c->pBlockX, h, &c->hashFieldX);
    if (rc != 0) return rc;
    rc = LdsGetColInfo(c, &c->hashFieldX, 1);
    CopyBack(h, &c->hashFieldX);
  } else {
    rc = LdsGetColInfo(c, h, 1, svc->pOperands, svc->operandCount);
  }
  if (rc != 0) {
    LkpReportLds(c, block, 0, rc, "Init", "Error getting Hash Seq col info", mark);
    return rc;
  }
  // The value buffer holds the sequence number at the column's own width.
  int32_t storage = 0;
  FLDI probe{};
  probe.dataType = h->pColumn->dataType;
  probe.length = h->pColumn->length;
  int32_t bytes = h->iColumnBytes;
  // Example: a reported width of 4 for an 8-byte storage type gives 8, and a buffer of 10 once the
  // 2 extra bytes are added.
  if (DataTypeStorageSize(&probe, &storage) == 0 && storage > bytes) bytes = storage;
  h->iBufferBytes = bytes + 2;
  h->pValue = calloc(1, static_cast<size_t>(h->iBufferBytes));
  if (h->pValue == nullptr) {
    KvzpTraceToken t = LkpTextToken(KVZP_TOKID_COLNAME, h->pField->pWCName);
    LkpReport(block, 0, LKP_RC_SEQ_BUFFER_MEMORY, "Init", nullptr, &t, 1);
    return LKP_RC_SEQ_BUFFER_MEMORY;
  }
  h->iValueBytes = h->iColumnBytes;
  // The X form took pValue while it was still null, so it is pointed at the new buffer now.
  c->hashFieldX.pValue = h->pValue;
  c->hashFieldX.iBufferBytes = h->iBufferBytes;
  return 0;
}

// Reads max(<name>) as a one-row fetch through a column entry on the stack. For SEQ the name is
// "max(SEQ)", 8 units, so wcNameBytes is 18 with the terminator. name outlives the call, so
// column.pWCName stays valid.
int HashRange(LookupControlBlock* c, BLKI* block) {
  LFLI* h = &c->hashField;
  int32_t units = WideLength(h->pColumn->pWCName);
  std::u16string name = u"max(" + std::u16string(h->pColumn->pWCName, static_cast<size_t>(units)) + u")";
  FLDI column{};
  KvzpSetHeader(&column.hdr, KVZP_EYE_FLDI);
  column.dataType = KVZP_DT_INTEGER;
  column.pWCName = name.data();
  column.wcNameBytes = static_cast<int32_t>((name.size() + 1) * 2);
  LFLI range{};
  KvzpSetHeader(&range.hdr, KVZP_EYE_LFLI);
  range.iColumnPosition = h->iColumnPosition;
  range.iColumnBytes = 4;
  range.iBufferBytes = 4;
  range.pValue = &c->iHashRange;
  range.pColumn = &column;
  // A sequence column wider than 4 bytes is read into its own width, one
  // read as text (a number column the data source gives whole as its text)
  // as its text.
  int64_t wide = 0;
  KVZP_WCHAR text[64] = {};
  // A text column is read into text, and a LONG_LONG column into wide. Any other type is read as 4
  // bytes straight into iHashRange.
  const bool asText = KvzpIsCharacterType(h->pColumn->dataType);
  if (asText) {
    column.dataType = h->pColumn->dataType;
    column.length = h->pColumn->length;
    // 64 units are 128 bytes. Offering 126 keeps at least one zero unit after the value.
    range.iColumnBytes = range.iBufferBytes = static_cast<int32_t>(sizeof text) - 2;
    range.pValue = text;
  } else if (h->pColumn->dataType == KVZP_DT_LONG_LONG) {
    range.iColumnBytes = range.iBufferBytes = 8;
    range.pValue = &wide;
  }
  int rc;
  LkpErrorMark mark = LkpMarkErrors(block);
  if (c->bUserLibrary) {
    LFLX rx{};
    rc = FieldToX(c->pBlockX, &range, &rx);
    if (rc != 0) return rc;
    LDRX row{};
    KvzpSetHeader(&row.hdr, KVZP_EYE_LDRX);
    row.iRowCount = 1;
    row.pFields = &rx;
    // The X copy shares range's value pointer, so the result lands in the same place. Only the
    // column FieldToX allocated needs freeing.
    rc = LdsGetData(c, static_cast<LFLX*>(nullptr), &row, 0);
    free(rx.pColumn);
  } else {
    LDRI row{};
    KvzpSetHeader(&row.hdr, KVZP_EYE_LDRI);
    row.iRowCount = 1;
    row.pFields = &range;
    rc = LdsGetData(c, static_cast<LFLI*>(nullptr), &row, 0);
  }
  // Text that LkpSequenceText does not accept as a positive whole number leaves the range 0, which
  // then fails below.
  if (asText && rc == 0 && !range.bNull) {
    c->iHashRange = 0;
    if (LkpSequenceText(h->pColumn->dataType, text, sizeof text - 2, &wide)) c->iHashRange = static_cast<int32_t>(wide);
  }
  // An 8-byte value is taken only within 1..INT32_MAX. For example, 5,000,000,000 becomes 0 and so
  // fails with LKP_RC_RANGE.
  if (range.pValue == &wide) c->iHashRange = wide > 0 && wide <= INT32_MAX ? static_cast<int32_t>(wide) : 0;
  // A failed read, a null or a range of 0 or less each set the range to 0 and return LKP_RC_RANGE.
  // A read error is also reported first with its own text.
  if (rc != 0 || range.bNull || c->iHashRange <= 0) {
    if (rc != 0) LkpReportLds(c, block, 0, rc, "Init", "Error reading the hash range", mark, false);
    c->iHashRange = 0;
    LkpReport(block, 0, LKP_RC_RANGE, "Init", nullptr);
    return LKP_RC_RANGE;
  }
  // Once the range is read, the fetch is closed on the connection, and a failure there is an error
  // of its own.
  if (LkpLds(c).CloseFetch(static_cast<int32_t>(c->iConnection)) != 0) {
    LkpReport(block, 0, LKP_RC_CLOSE_FETCH, "Init", nullptr);
    return LKP_RC_CLOSE_FETCH;
  }
  return 0;
}

}  // namespace

// Copies at most 63 units from the value, as UTF-16 when IsWideCharType returns 0, else byte by
// byte. The copy stops at a terminator or after the given bytes. Example: "42  " gives 42 and
// true.
bool LkpSequenceText(int16_t type, const void* value, int32_t bytes, int64_t* number) {
  KVZP_WCHAR text[64] = {};
  const int32_t room = static_cast<int32_t>(sizeof text / 2) - 1;
  if (IsWideCharType(type) == 0) {
    const KVZP_WCHAR* w = static_cast<const KVZP_WCHAR*>(value);
    for (int32_t i = 0; i < bytes / 2 && i < room && w[i] != 0; ++i) text[i] = w[i];
  } else {
    const char* b = static_cast<const char*>(value);
    for (int32_t i = 0; i < bytes && i < room && b[i] != 0; ++i) text[i] = static_cast<unsigned char>(b[i]);
  }
  int32_t units = 0;
  while (text[units] != 0) ++units;
  while (units > 0 && text[units - 1] == u' ') text[--units] = 0;  // a CHAR column's padding
  FLDI whole{};
  whole.dataType = KVZP_DT_LONG_LONG;
  // The text must first fit a LONG_LONG field through LkpNumberIntoField. The digit loop then
  // rejects any character outside 0-9, so "-3" or "1.5" return false.
  if (LkpNumberIntoField(text, room + 1, &whole) != LkpNumberFit::kFits) return false;
  int64_t n = 0;
  for (int32_t i = 0; text[i] != 0; ++i) {
    // n never exceeds 214,748,363 before a step, so the result is at most 2,147,483,639 and fits
    // an int32_t. Zero returns false.
    if (text[i] < u'0' || text[i] > u'9' || n > (INT32_MAX - 9) / 10) return false;
    n = n * 10 + (text[i] - u'0');
  }
  *number = n;
  return n > 0;
}

// A column value's byte count, never above its value buffer. A non-text column, or one without a
// length, counts the whole buffer. Text counts the key-sized buffer, which ignores the field's
// length, with at least 4 bytes.
int32_t LkpColumnValueBytes(const LFLI* f) {
  if (f->pColumn == nullptr || f->pField == nullptr) return f->iBufferBytes;
  const int16_t ct = f->pColumn->dataType;
  if (!KvzpIsCharacterType(ct) || f->pColumn->length <= 0) return f->iBufferBytes;
  int32_t size = f->iBufferBytes;
  if (IsWideCharType(ct) == 0) size = TextBufferBytes(f, true, true);
  else if (IsSingleByteCharType(ct) == 0) size = TextBufferBytes(f, true, false);
  // A number field holds no number whose text is longer than this: a
  // longer value (leading zeros, blanks) is kept whole beside the blocks.
  if (LkpIsNumberField(f->pField->dataType) && IsSingleByteCharType(ct) == 0) {
    const int16_t ft = f->pField->dataType;
    // Every number field counts as integer except double, float, packed decimal and ORA_VARNUM,
    // which take the larger kLkpNumberTextBytes limit.
    const bool integer = ft != KVZP_DT_DOUBLE && ft != KVZP_DT_FLOAT && ft != KVZP_DT_DECIMAL_PKD &&
                         ft != KVZP_DT_ORA_VARNUM;
    const int32_t most = integer ? kLkpIntegerTextBytes : kLkpNumberTextBytes;
    if (size > most) size = most;
  }
  if (size < 4) size = 4;
  return size < f->iBufferBytes ? size : f->iBufferBytes;
}

int LkpBindDataSource(LookupControlBlock* c, BLKI* block, SVCI* svc) {
  // Steps in order: X forms, name checks, load, connect, describe, check, conversions, buffers,
  // the wide buffer, then the hash column, string and range. Each step needs the ones before it:
  // sharing follows allocation, and HashRange reads the column HashField described.
  bool random = block->method == KVZP_METHOD_RANDOM;
  bool hash = (c->iFlags & KVZP_FLAG_LOOKUP_HASH) != 0;
  int rc = 0;
  if (c->bUserLibrary) {
    c->pBlockX = static_cast<BLKX*>(calloc(1, sizeof(BLKX)));
    if (c->pBlockX == nullptr) {
      LkpReport(block, 0, LKP_RC_BLOCKX_MEMORY, "Init", "");
      return LKP_RC_BLOCKX_MEMORY;
    }
    KvzpSetHeader(&c->pBlockX->hdr, KVZP_EYE_BLKX);
    rc = KVZPCnvCtrlBlkFromIToX(block, c->pBlockX);
    if (rc == 0) rc = ListToX(c->pBlockX, c->pSearchFields, &c->pSearchFieldsX, LKP_RC_SEARCHX_MEMORY);
    if (rc == 0) rc = ListToX(c->pBlockX, c->pReplaceFields, &c->pReplaceFieldsX, LKP_RC_REPLACEX_MEMORY);
    if (rc != 0) return rc;
  }
  if (!c->bUserLibrary) {
    // A random lookup has no search fields to check. The hash column's name is measured up to its
    // terminator, within iHashFieldNameWBytes / 2 units.
    rc = CheckNames(block, random ? nullptr : c->pSearchFields);
    if (rc == 0) rc = CheckNames(block, c->pReplaceFields);
    if (rc == 0 && hash && c->pHashFieldNameW != nullptr) {
      int32_t units = 0;
      while (units < c->iHashFieldNameWBytes / 2 && c->pHashFieldNameW[units] != 0) ++units;
      rc = CheckName(block, c->pHashFieldNameW, units);
    }
    if (rc != 0) return rc;
  }
  rc = LoadLibrary(c, block);
  if (rc == 0) rc = Connect(c, block, svc);
  if (rc != 0) return rc;
  // Hash and random lookups describe no search columns, only the replacement columns.
  if (!hash && !random && c->pSearchFields != nullptr) {
    LkpErrorMark mark = LkpMarkErrors(block);
    rc = Describe(c, c->pSearchFields, c->pSearchFieldsX, c->iSearchCount, svc);
    if (rc != 0) {
      LkpReportLds(c, block, 0, rc, "Init", "Error getting search col info", mark, false);
      return rc;
    }
  }
  LkpErrorMark mark = LkpMarkErrors(block);
  rc = Describe(c, c->pReplaceFields, c->pReplaceFieldsX, c->iReplaceCount, svc);
  if (rc != 0) {
    LkpReportLds(c, block, 0, rc, "Init", "Error getting replace col info", mark);
    return rc;
  }
  if (!random) {
    rc = Check(c, block, c->pSearchFields, c->pSearchData, true);
    if (rc != 0) return rc;
  }
  rc = Check(c, block, c->pReplaceFields, c->pReplaceRow->pFields, false);
  if (rc != 0) return rc;
  if (!random) {
    // A field both searched and replaced shares its blocks: the replacement
    // check may have cleared what the search needs (a hash lookup converts
    // the search field only). The search check has found these conversions.
    LookupDataField* d = c->pSearchData;
    // SetConversions' result is not checked here, since the search check already succeeded with
    // these same conversions.
    for (LFLI* f = c->pSearchFields; f != nullptr && d != nullptr; f = f->pNext, d = d->pNext) SetConversions(f, d);
  }
  int32_t widest = 0, searchWidths = 0;
  if (!random) rc = Buffers(c, block, c->pSearchFields, true, &widest, &searchWidths);
  if (rc == 0) rc = Buffers(c, block, c->pReplaceFields, false, &widest, &searchWidths);
  if (rc != 0) return rc;
  ShareBuffers(c->pSearchFields, c->pSearchFieldsX);
  ShareBuffers(c->pReplaceFields, c->pReplaceFieldsX);
  if (widest > 0) {
    // 2 bytes a unit plus a terminator: widest 64 gives 130 bytes, with 2 more allocated. A widest
    // of INT32_MAX / 2 - 4 or more gives 0 and allocates nothing.
    c->iWideBufferBytes = widest < INT32_MAX / 2 - 4 ? 2 * widest + 2 : 0;
    if (c->iWideBufferBytes > 0)
      c->pWideBuffer = static_cast<KVZP_WCHAR*>(calloc(1, static_cast<size_t>(c->iWideBufferBytes) + 2));
    if (c->pWideBuffer == nullptr) {
      LkpReport(block, 0, LKP_RC_WIDE_BUFFER_MEMORY, "Init", nullptr);
      return LKP_RC_WIDE_BUFFER_MEMORY;
    }
  }
  if (!hash) return 0;
  rc = HashField(c, block, svc);
  if (rc != 0) return rc;
  // 6 bytes a character of the summed search widths: widths 10 and 20 give 180 bytes, with 6 more
  // allocated.
  c->iHashStringBytes = 6 * searchWidths;
  c->pHashString = static_cast<uint8_t*>(calloc(1, static_cast<size_t>(c->iHashStringBytes) + 6));
  if (c->pHashString == nullptr) {
    LkpReport(block, 0, LKP_RC_HASH_STRING_MEMORY, "Init", nullptr);
    return LKP_RC_HASH_STRING_MEMORY;
  }
  return HashRange(c, block);
}
