// The exported procedures: six typed ones with fixed argument lists and the
// generic VrennMaskUDF over Oracle value objects.
#include <cstring>
#include <string>

#include "kvzp_dataconv.h"
#include "kvzp_export.h"
#include "kvzp_oraclass.h"
#include "kvzp_oraprocs.h"
#include "kvzp_types.h"
#include "kvzp_wtext.h"
#include "oraudf_internal.h"

using namespace oraudf;

namespace {

// One call's view, ended (call lock, error buffer) when the call returns.
struct CallScope {
  MaskCall call;
  CallScope() { std::memset(&call, 0, sizeof call); }
  ~CallScope() { EndMaskCall(&call); }
};

bool IsCharType(int16_t t) { return t == KVZP_DT_CHAR || t == KVZP_DT_DATETIME_CHAR; }
bool IsWideType(int16_t t) { return t == KVZP_DT_WCHAR || t == KVZP_DT_DATETIME_WCHAR; }

// Steps up to the instance of every procedure. A code means the error exit.
int StartCall(OCIExtProcContext* ctx, const char* spec, int32_t specBytes, uint8_t kind, int32_t specCharset,
              MaskCall* call) {
  // A UTF-16 specification is read as UTF-8.
  call->specCharset = kind == kKindUtf16 ? 871 : specCharset;
  call->codePage = static_cast<int32_t>(ValuePage(call->specCharset).codePage);
  int rc = GetOracleEnvironment(ctx);
  if (rc == 0) rc = StartOracleMasking(true);
  if (rc == 0)
    rc = GetMaskInstance(spec, specBytes, kind, SpecDbmsType(call->specCharset), call->codePage, call, nullptr);
  if (rc == 0) ResetRow(call);
  return rc;
}

CellNode* NodeAt(MaskCall* call, int32_t k) {
  CellNode* n = call->sourceNodes;
  for (int32_t i = 0; i < k && n != nullptr; ++i) n = n->next;
  return n;
}

DP_FIELD_DATA_DEF* Destination(MaskCall* call) { return call->destinationNode->cell; }

// Room for a number of any field type: 8 bytes, or a packed decimal of
// the most digits a NUMBER has (38) and its sign.
constexpr size_t kNumberBytes = kNumberDigits / 2 + 1;
static_assert(kNumberBytes >= 8, "a native number fits too");

constexpr char kNullSpec[] = "KVZP0000: Parameter string is null";
constexpr char kNoNumberMemory[] = "KVZP0000: Failed to allocate memory for returning OCI Number";

// A date value goes into the cell as a whole KVZPTS, so that a date and a
// timestamp field both read only what was written.
KVZPTS FromOraDate(const unsigned char* oraDate) {
  KVZPTS ts;
  std::memset(&ts, 0, sizeof ts);
  KVZPDate d;
  OraDateToKvzpDate(oraDate, &d);
  ts.year = d.year;
  ts.month = d.month;
  ts.day = d.day;
  return ts;
}

bool IsDateType(int16_t t) { return t == KVZP_DT_ODBC_DATE || t == KVZP_DT_ODBC_TIMESTAMP; }

// The result in call memory: once the call lock is gone, another call of
// the same specification may write the instance's buffer.
void* CallCopy(OCIExtProcContext* ctx, const void* source, int32_t bytes) {
  void* out = ociepacm(ctx, static_cast<size_t>(bytes > 0 ? bytes : 1));
  if (out != nullptr && bytes > 0) std::memcpy(out, source, static_cast<size_t>(bytes));
  return out;
}


// A new timestamp descriptor holding the destination's date and time.
int NewDateTime(MaskCall* call, DP_FIELD_DATA_DEF* dst, OCIDateTime** out) {
  *out = nullptr;
  // Only a date or a timestamp has a date and time to give.
  if (!IsDateType(call->destinationField->dataType)) return kRcUnsupportedType;
  if (OCIDescriptorAlloc(Handles().env, reinterpret_cast<dvoid**>(out), OCI_DTYPE_TIMESTAMP, 0, nullptr) !=
      OCI_SUCCESS) {
    *out = nullptr;
    OracleErrorText(call->errorBuffer, call->errorBufferBytes);
    call->messageReady = 1;
    return kRcNoDateMemory;
  }
  int rc = KvzpTsToDateTime(call->destinationField, dst->pDstBuf, *out, call->errorBuffer, call->errorBufferBytes,
                            &call->messageReady);
  if (rc != 0) {
    OCIDescriptorFree(*out, OCI_DTYPE_TIMESTAMP);
    *out = nullptr;
  }
  return rc;
}

// An Oracle NUMBER, or NULL, into a source cell of the field's type.
int PutOraNumber(MaskCall* call, DP_FIELD_DEF* field, CellNode* node, const OCINumber* number, bool isNull) {
  unsigned char value[kNumberBytes] = {};
  int32_t written = 0;
  if (!isNull) {
    int rc = OraNumberToField(Handles().err, number, field, ValuePage(call->specCharset), value, sizeof value, &written,
                              call->errorBuffer, call->errorBufferBytes, &call->messageReady);
    if (rc == KVZP_DCNV_RC_NO_CONVERTER) return UnknownCharset(call, call->specCharset, "the number");
    if (rc != 0) return rc;
  }
  return PutValueInCell(field, node, value, isNull, written, call, kKind8Bit);
}

// The destination as an Oracle NUMBER.
int NumberResult(MaskCall* call, DP_FIELD_DATA_DEF* dst, OCINumber* out) {
  int rc = FieldToOraNumber(Handles().err, dst->pDstBuf, dst->dstBytesWritten, call->destinationField,
                            ValuePage(call->specCharset), out, call->errorBuffer, call->errorBufferBytes,
                            &call->messageReady);
  return rc == KVZP_DCNV_RC_NO_CONVERTER ? UnknownCharset(call, call->specCharset, "the masked number") : rc;
}

// A result made by a procedure's own step that has raised its message already.
constexpr int kRaised = -32768;

// The road of a typed procedure: feed(call, k, field, node) puts the value
// into the k-th source cell; make(call, destination cell, &result) turns the
// masked value into the result. Null for a NULL result or a raised error.
template <typename R, typename Feed, typename Make>
R* TypedCall(OCIExtProcContext* ctx, const char* spec, int16_t specInd, int32_t specLength, uint8_t kind,
             int32_t specCharset, int16_t* resultInd, Feed feed, Make make) {
  *resultInd = -1;
  if (specInd == -1) {
    RaiseFixedText(ctx, kNullSpec, sizeof kNullSpec);
    return nullptr;
  }
  CallScope scope;
  MaskCall* call = &scope.call;
  int rc = StartCall(ctx, spec, specLength, kind, specCharset, call);
  for (int32_t k = 0; rc == 0 && k < call->sourceFieldCount; ++k) {
    rc = feed(call, k, call->sourceFields[k], NodeAt(call, k));
  }
  // A value no field reads (a random lookup) is checked all the same.
  if (rc == 0 && call->sourceFieldCount == 0) rc = feed(call, -1, nullptr, nullptr);
  if (rc == 0) rc = ServeRow(call);
  if (IsNullKeyMiss(call, rc)) return nullptr;  // a NULL key: a NULL result
  DP_FIELD_DATA_DEF* dst = rc == 0 ? Destination(call) : nullptr;
  if (dst != nullptr && dst->bDstNull != 0) return nullptr;
  R* out = nullptr;
  if (rc == 0) rc = make(call, dst, &out);
  if (rc == kRaised) return nullptr;
  if (rc != 0) {
    RaiseMaskError(ctx, call, rc);
    return nullptr;
  }
  *resultInd = 0;
  return out;
}

// A text result needs a text destination: a native number's bytes are no
// text (7280, as VrennMaskUDF answers a string result for it), and the
// other types have no text form (7282).
int TextDestination(const DP_FIELD_DEF* field) {
  switch (field->dataType) {
    case KVZP_DT_CHAR: case KVZP_DT_DATETIME_CHAR: case KVZP_DT_WCHAR: case KVZP_DT_DATETIME_WCHAR:
      return 0;
    case KVZP_DT_TINYINT: case KVZP_DT_UTINYINT: case KVZP_DT_SMALLINT: case KVZP_DT_USMALLINT:
    case KVZP_DT_INTEGER: case KVZP_DT_U_INTEGER: case KVZP_DT_FLOAT: case KVZP_DT_DOUBLE:
      return kRcTypeMismatch;
    default:
      return kRcUnsupportedType;
  }
}

// A text result in call memory, in the Oracle character set, with its length.
int TextResult(OCIExtProcContext* ctx, MaskCall* call, int32_t charsetId, char** out, int32_t* resultLength) {
  std::string text;
  int rc = TextResultBytes(call, charsetId, &text);
  if (rc != 0) return rc;
  *out = static_cast<char*>(CallCopy(ctx, text.data(), static_cast<int32_t>(text.size())));
  if (*out == nullptr) return kRcNoDestBuffer;
  *resultLength = static_cast<int32_t>(text.size());
  return 0;
}

}  // namespace

extern "C" {

KVZP_EXPORT char* VrennMaskStr1(OCIExtProcContext* ctx, char* value, int16_t valueInd, int32_t valueLength,
                                int32_t valueCharset, int32_t valueForm, char* spec, int16_t specInd,
                                int32_t specLength, int32_t specCharset, int32_t specForm, int16_t* resultInd,
                                int32_t* resultLength) {
  *resultLength = 0;
  return TypedCall<char>(
      ctx, spec, specInd, specLength, kKind8Bit, specCharset, resultInd,
      [&](MaskCall* call, int32_t, DP_FIELD_DEF* field, CellNode* node) {
        if (field == nullptr) return valueInd == -1 ? 0 : RefuseZeroInUnread(call, value, valueLength, false);
        if (!IsTextField(field)) return kRcTypeMismatch;
        int rc = RefuseEmptyKey(call, valueInd == -1, valueLength);
        if (rc != 0) return rc;
        return PutTextInCell(field, node, value, valueInd == -1, valueLength, call, valueCharset);
      },
      [&](MaskCall* call, DP_FIELD_DATA_DEF*, char** out) {
        int rc = TextDestination(call->destinationField);
        if (rc != 0) return rc;
        // VARCHAR2: text in the value's character set, whatever the destination's type.
        return TextResult(ctx, call, valueCharset, out, resultLength);
      });
}

KVZP_EXPORT char* VrennMaskNStr1(OCIExtProcContext* ctx, char* value, int16_t valueInd, int32_t valueLength,
                                 int32_t valueCharset, int32_t valueForm, char* spec, int16_t specInd,
                                 int32_t specLength, int32_t specCharset, int32_t specForm, int16_t* resultInd,
                                 int32_t* resultLength) {
  *resultLength = 0;
  return TypedCall<char>(
      // Its specification is UTF-16 in AL16UTF16, else read as UTF-8 whatever its character set.
      ctx, spec, specInd, specLength, specCharset == 2000 ? kKindUtf16 : kKind8Bit, 871, resultInd,
      [&](MaskCall* call, int32_t, DP_FIELD_DEF* field, CellNode* node) {
        if (field == nullptr)
          return valueInd == -1 ? 0 : RefuseZeroInUnread(call, value, valueLength, valueCharset == 2000);
        if (!IsTextField(field)) return kRcTypeMismatch;
        int rc = RefuseEmptyKey(call, valueInd == -1, valueLength);
        if (rc != 0) return rc;
        if (valueCharset == 2000) {
          if (!IsWideType(field->dataType)) rc = kRcNeedsWide;
          return rc != 0 ? rc : PutValueInCell(field, node, value, valueInd == -1, valueLength, call, kKindUtf16);
        }
        if (IsUtf8Charset(valueCharset) && !IsCharType(field->dataType)) rc = kRcNeedsChar;
        return rc != 0 ? rc
                       : PutTextInCell(field, node, value, valueInd == -1, valueLength, call, valueCharset);
      },
      [&](MaskCall* call, DP_FIELD_DATA_DEF*, char** out) {
        int rc = TextDestination(call->destinationField);
        if (rc != 0) return rc;
        // NVARCHAR2: text in the national character set the value came in
        // (AL16UTF16 in its byte order, or UTF8), whatever the destination's type.
        return TextResult(ctx, call, valueCharset, out, resultLength);
      });
}

KVZP_EXPORT OCINumber* VrennMaskNum1(OCIExtProcContext* ctx, OCINumber* value, int16_t valueInd, char* spec,
                                     int16_t specInd, int32_t specLength, int32_t specCharset, int32_t specForm,
                                     int16_t* resultInd) {
  return TypedCall<OCINumber>(
      ctx, spec, specInd, specLength, kKind8Bit, specCharset, resultInd,
      [&](MaskCall* call, int32_t, DP_FIELD_DEF* field, CellNode* node) {
        if (field == nullptr) return 0;  // no field reads the value
        return PutOraNumber(call, field, node, value, valueInd == -1);
      },
      [&](MaskCall* call, DP_FIELD_DATA_DEF* dst, OCINumber** out) {
        *out = static_cast<OCINumber*>(ociepacm(ctx, sizeof(OCINumber)));
        if (*out == nullptr) {
          RaiseFixedText(ctx, kNoNumberMemory, sizeof kNoNumberMemory);
          return kRaised;
        }
        return NumberResult(call, dst, *out);
      });
}

KVZP_EXPORT double* VrennMaskDouble1(OCIExtProcContext* ctx, double* value, int16_t valueInd, char* spec,
                                     int16_t specInd, int32_t specLength, int32_t specCharset, int32_t specForm,
                                     int16_t* resultInd) {
  return TypedCall<double>(
      ctx, spec, specInd, specLength, kKind8Bit, specCharset, resultInd,
      [&](MaskCall* call, int32_t, DP_FIELD_DEF* field, CellNode* node) {
        if (field == nullptr) return 0;  // no field reads the value
        return PutNativeNumber(field, node, KVZP_DT_DOUBLE, value, valueInd == -1, call);
      },
      [&](MaskCall* call, DP_FIELD_DATA_DEF* dst, double** out) {
        // Oracle reads eight bytes: only a DOUBLE destination can be returned.
        if (call->destinationField->dataType != KVZP_DT_DOUBLE) return kRcUnsupportedType;
        *out = static_cast<double*>(CallCopy(ctx, dst->pDstBuf, sizeof(double)));
        return *out == nullptr ? kRcNoDestBuffer : 0;
      });
}

KVZP_EXPORT unsigned char* VrennMaskDate1(OCIExtProcContext* ctx, unsigned char* value, int16_t valueInd, char* spec,
                                          int16_t specInd, int32_t specLength, int32_t specCharset, int32_t specForm,
                                          int16_t* resultInd) {
  KVZPTS ts;
  std::memset(&ts, 0, sizeof ts);
  if (valueInd != -1 && value != nullptr) ts = FromOraDate(value);
  return TypedCall<unsigned char>(
      ctx, spec, specInd, specLength, kKind8Bit, specCharset, resultInd,
      [&](MaskCall* call, int32_t, DP_FIELD_DEF* field, CellNode* node) {
        if (field == nullptr) return 0;  // no field reads the value
        return PutValueInCell(field, node, &ts, valueInd == -1, 0, call, kKind8Bit);
      },
      [&](MaskCall* call, DP_FIELD_DATA_DEF* dst, unsigned char** out) {
        if (!IsDateType(call->destinationField->dataType)) return kRcUnsupportedType;
        *out = static_cast<unsigned char*>(ociepacm(ctx, 8));
        if (*out == nullptr) return -1;
        return KvzpDateToOraDate(static_cast<const KVZPDate*>(dst->pDstBuf), *out);
      });
}

KVZP_EXPORT OCIDateTime* VrennMaskTS1(OCIExtProcContext* ctx, OCIDateTime* value, int16_t valueInd, char* spec,
                                      int16_t specInd, int32_t specLength, int32_t specCharset, int32_t specForm,
                                      int16_t* resultInd) {
  KVZPTS ts;
  std::memset(&ts, 0, sizeof ts);
  return TypedCall<OCIDateTime>(
      ctx, spec, specInd, specLength, kKind8Bit, specCharset, resultInd,
      [&](MaskCall* call, int32_t k, DP_FIELD_DEF* field, CellNode* node) {
        if (field == nullptr) return 0;  // no field reads the value
        if (k == 0 && valueInd != -1) {
          int rc = DateTimeToKvzpTs(value, &ts, call->errorBuffer, call->errorBufferBytes, &call->messageReady);
          if (rc != 0) return rc;
        }
        return PutValueInCell(field, node, &ts, valueInd == -1, 0, call, kKind8Bit);
      },
      [&](MaskCall* call, DP_FIELD_DATA_DEF* dst, OCIDateTime** out) {
        return NewDateTime(call, dst, out);
      });
}

KVZP_EXPORT int VrennMaskUDF(OCIExtProcContext* ctx, COracleData** args, int count, COracleData* result, int flag) {
  CallScope scope;
  MaskCall* call = &scope.call;
  auto fail = [&](int code) {
    if (result != nullptr) {
      result->SetIndicator(-1);
      result->SetLength(0);
    }
    RaiseMaskError(ctx, call, code);
    return 0;
  };
  if (args == nullptr || count < 1 || args[count - 1] == nullptr || result == nullptr) return fail(kRcNoSpecification);
  COracleData* spec = args[count - 1];
  if (spec->GetIndicator() == -1) return fail(kRcNoSpecification);
  int32_t specCharset = spec->GetCharsetId();
  uint8_t specKind = specCharset == 2000 ? kKindUtf16 : kKind8Bit;
  // A UTF-16 specification is read as UTF-8.
  call->specCharset = specKind == kKindUtf16 ? 871 : specCharset;
  call->codePage = static_cast<int32_t>(ValuePage(call->specCharset).codePage);
  int rc = GetOracleEnvironment(ctx);
  if (rc == 0) rc = StartOracleMasking(true);
  if (rc != 0) return fail(rc);
  // Only a string object carries a specification.
  if (spec->GetType() != ORA_STRING) return fail(kRcTypeMismatch);
  void* text = nullptr;
  int16_t ind = 0;
  int32_t length = 0;
  rc = spec->GetString(&text, &ind, &length, nullptr, nullptr);
  if (rc == 0 && text == nullptr) rc = kRcNoSpecification;
  if (rc == 0)
    rc = GetMaskInstance(text, length, specKind, SpecDbmsType(call->specCharset), call->codePage, call, nullptr);
  if (rc != 0) return fail(rc);
  // A provider that reads no field (a random lookup) takes the values as
  // the typed procedures give them: feeding nothing.
  if (call->sourceFieldCount > 0 && count - 1 > call->sourceFieldCount) return fail(kRcTooManyValues);
  ResetRow(call);

  CellNode* node = call->sourceNodes;
  const int fed = call->sourceFieldCount > 0 ? count - 1 : 0;
  for (int i = 0; rc == 0 && i < fed; ++i, node = node->next) {
    COracleData* arg = args[i];
    DP_FIELD_DEF* field = call->sourceFields[i];
    if (arg == nullptr) continue;  // no object: the cell stays NULL
    int16_t type = arg->GetType();
    void* data = nullptr;
    int16_t argInd = 0;
    switch (type) {
      case ORA_STRING: {
        int32_t cs = arg->GetCharsetId();
        int32_t bytes = 0, id = 0, form = 0;
        rc = arg->GetString(&data, &argInd, &bytes, &id, &form);
        if (rc != 0) break;
        if (!IsTextField(field)) {
          rc = kRcTypeMismatch;  // text bytes are no number
          break;
        }
        rc = RefuseEmptyKey(call, argInd == -1, bytes);
        if (rc != 0) break;
        if (cs == 2000) {
          if (!IsWideType(field->dataType)) rc = kRcNeedsWide;
          if (rc == 0) rc = PutValueInCell(field, node, data, argInd == -1, bytes, call, kKindUtf16);
          break;
        }
        if (IsUtf8Charset(cs) && !IsCharType(field->dataType)) rc = kRcNeedsChar;
        // Each string's own character set decides.
        if (rc == 0) rc = PutTextInCell(field, node, data, argInd == -1, bytes, call, cs);
        break;
      }
      case ORA_NUMBER: {
        rc = arg->GetNumber(&data, &argInd);
        if (rc == 0) rc = PutOraNumber(call, field, node, static_cast<OCINumber*>(data), argInd == -1);
        break;
      }
      case ORA_TINYINT: case ORA_UTINYINT: case ORA_SMALLINT: case ORA_USMALLINT: case ORA_INTEGER:
      case ORA_U_INTEGER: case ORA_LONG_LONG: case ORA_U_LONG_LONG: case ORA_FLOAT: case ORA_DOUBLE: {
        switch (type) {
          case ORA_TINYINT: rc = arg->GetTinyInt(&data, &argInd); break;
          case ORA_UTINYINT: rc = arg->GetUTinyInt(&data, &argInd); break;
          case ORA_SMALLINT: rc = arg->GetSmallInt(&data, &argInd); break;
          case ORA_USMALLINT: rc = arg->GetUSmallInt(&data, &argInd); break;
          case ORA_INTEGER: rc = arg->GetInt(&data, &argInd); break;
          case ORA_U_INTEGER: rc = arg->GetUInt(&data, &argInd); break;
          case ORA_LONG_LONG: rc = arg->GetLong(&data, &argInd); break;
          case ORA_U_LONG_LONG: rc = arg->GetULong(&data, &argInd); break;
          case ORA_FLOAT: rc = arg->GetFloat(&data, &argInd); break;
          default: rc = arg->GetDouble(&data, &argInd); break;
        }
        if (rc == 0 && argInd != -1 && data == nullptr) argInd = -1;
        if (rc == 0) rc = PutNativeNumber(field, node, type, data, argInd == -1, call);
        break;
      }
      case ORA_DATETIME: {
        rc = arg->GetDateTime(&data, &argInd);
        KVZPTS ts;
        std::memset(&ts, 0, sizeof ts);
        if (rc == 0 && argInd != -1) {
          rc = DateTimeToKvzpTs(static_cast<OCIDateTime*>(data), &ts, call->errorBuffer, call->errorBufferBytes,
                                &call->messageReady);
        }
        if (rc == 0) rc = PutValueInCell(field, node, &ts, argInd == -1, 0, call, kKind8Bit);
        break;
      }
      case ORA_DATE: {
        rc = arg->GetDate(&data, &argInd);
        KVZPTS ts;
        std::memset(&ts, 0, sizeof ts);
        if (rc == 0 && argInd != -1) ts = FromOraDate(static_cast<unsigned char*>(data));
        if (rc == 0) rc = PutValueInCell(field, node, &ts, argInd == -1, 0, call, kKind8Bit);
        break;
      }
      default:
        break;  // another type feeds nothing: the cell stays NULL
    }
  }
  // Texts that no field reads (a random lookup) are checked all the same.
  for (int i = 0; rc == 0 && fed == 0 && i < count - 1; ++i) {
    COracleData* arg = args[i];
    if (arg == nullptr || arg->GetType() != ORA_STRING) continue;
    void* data = nullptr;
    int16_t argInd = 0;
    int32_t bytes = 0, id = 0, form = 0;
    int32_t cs = arg->GetCharsetId();
    if (arg->GetString(&data, &argInd, &bytes, &id, &form) == 0 && argInd != -1)
      rc = RefuseZeroInUnread(call, data, bytes, cs == 2000);
  }
  if (rc == 0) rc = ServeRow(call);
  bool nullKey = IsNullKeyMiss(call, rc);
  if (rc != 0 && !nullKey) return fail(rc);

  DP_FIELD_DATA_DEF* dst = Destination(call);
  if (nullKey || dst->bDstNull != 0) {
    result->SetIndicator(-1);
    result->SetLength(0);
    return kRcNullResult;
  }
  DP_FIELD_DEF* dstField = call->destinationField;
  int16_t dstType = dstField->dataType;
  // The caller reads the result back by the type it gave the object. A
  // setter of another class stores nothing, and one of the right class may
  // store another type: either way the caller would find no value.
  const int16_t asked = result->GetType();
  result->SetIndicator(-1);
  switch (asked) {
    case ORA_NUMBER: {
      OCINumber* out = static_cast<OCINumber*>(ociepacm(ctx, sizeof(OCINumber)));
      if (out == nullptr) return fail(kRcNoNumberMemory);
      rc = NumberResult(call, dst, out);
      if (rc == 0) rc = result->SetNumber(out, 0);
      break;
    }
    case ORA_DATETIME: {
      OCIDateTime* out = nullptr;
      rc = NewDateTime(call, dst, &out);
      if (rc == 0) rc = result->SetDateTime(out, 0);
      if (rc == 0 && result->GetIndicator() != 0) rc = kRcTypeMismatch;  // the descriptor has no taker
      if (rc != 0 && out != nullptr) OCIDescriptorFree(out, OCI_DTYPE_TIMESTAMP);
      break;
    }
    case ORA_DATE: {
      if (!IsDateType(dstType)) return fail(kRcUnsupportedType);
      unsigned char* out = static_cast<unsigned char*>(ociepacm(ctx, 8));
      if (out == nullptr) return fail(kRcNoDateMemory);
      KvzpDateToOraDate(static_cast<const KVZPDate*>(dst->pDstBuf), out);
      rc = result->SetDate(out, 0);
      break;
    }
    default:
      if (IsCharType(dstType) || IsWideType(dstType)) {
        // Text in the character set the result object names (AL16UTF16 for
        // national text), else in the one the call's text came in, whatever
        // the destination's type.
        int32_t id = result->GetCharsetId() != 0 ? result->GetCharsetId() : CallerCharset(call);
        std::string text;
        rc = TextResultBytes(call, id, &text);
        if (rc != 0) return fail(rc);
        if (id != kAl16Utf16 && ValuePage(id).codePage == KVZP_CP_UTF8) id = 871;
        void* out = CallCopy(ctx, text.data(), static_cast<int32_t>(text.size()));
        if (out == nullptr) return fail(kRcNoDestBuffer);
        rc = result->SetString(out, 0, static_cast<int32_t>(text.size()), id, 0);
      } else {
        void* out = CallCopy(ctx, dst->pDstBuf, call->destinationNode->bytes);
        if (out == nullptr) return fail(kRcNoDestBuffer);
        switch (dstType) {
          case KVZP_DT_TINYINT: rc = result->SetTinyInt(out, 0); break;
          case KVZP_DT_UTINYINT: rc = result->SetUTinyInt(out, 0); break;
          case KVZP_DT_SMALLINT: rc = result->SetSmallInt(out, 0); break;
          case KVZP_DT_USMALLINT: rc = result->SetUSmallInt(out, 0); break;
          case KVZP_DT_INTEGER: rc = result->SetInt(out, 0); break;
          case KVZP_DT_U_INTEGER: rc = result->SetUInt(out, 0); break;
          case KVZP_DT_FLOAT: rc = result->SetFloat(out, 0); break;
          case KVZP_DT_DOUBLE: rc = result->SetDouble(out, 0); break;
          // DECIMAL_PKD too: it has no native form.
          default: rc = kRcUnsupportedType; break;
        }
      }
      break;
  }
  if (rc == 0 && (result->GetIndicator() != 0 || (asked != ORA_NONE && result->GetType() != asked))) {
    rc = kRcTypeMismatch;
  }
  if (rc != 0) return fail(rc);
  return 0;
}

}  // extern "C"
