// What the parts of KVZPORAUdf share: the cached masking instance, the
// per-call view of it, the masking road and the value conversions.
#ifndef ORAUDF_INTERNAL_H
#define ORAUDF_INTERNAL_H

#include <cstdint>
#include <mutex>
#include <string>

#include "kvzp_codepage_text.h"
#include "kvzp_ctrlblk.h"
#include "kvzp_oci.h"
#include "kvzp_settle.h"

namespace oraudf {

constexpr int32_t kErrorBufferBytes = 1075;
constexpr int16_t kOracleError = 20100;
constexpr uint8_t kKindUtf16 = 3;  // AL16UTF16 text from Oracle
constexpr uint8_t kKind8Bit = 0;
constexpr uint8_t kKindPaged = 4;  // 8-bit text converted into its field's code page

// Codes of this library.
constexpr int kRcNoEnvironment = 7269;
constexpr int kRcNoUserData = 7270;
constexpr int kRcNumberConversion = 7271;
constexpr int kRcNoNumberMemory = 7275;
constexpr int kRcNoDateMemory = 7276;
constexpr int kRcNeedsWide = 7277;
constexpr int kRcNeedsChar = 7278;
constexpr int kRcTypeMismatch = 7280;
constexpr int kRcNullResult = 7281;
constexpr int kRcUnsupportedType = 7282;
constexpr int kRcNoSpecification = 7224;
constexpr int kRcInvalidType = 7223;
constexpr int kRcNoCellArray = 7225;
constexpr int kRcNoSourceBuffer = 7226;
constexpr int kRcNoDestBuffer = 7228;
constexpr int kRcNoErrorRecord = 7229;
constexpr int kRcBadIndexLength = 7231;
constexpr int kRcNoIndexBuffer = 7232;
constexpr int kRcNoServiceDef = 7233;
constexpr int kRcNoRowSet = 7234;
constexpr int kRcNoRow = 7235;
constexpr int kRcNoInstance = 7236;
constexpr int kRcNoErrorBuffer = 7237;
constexpr int kRcTooManyValues = 7239;
constexpr int kRcNoDestNode = 7241;
constexpr int kRcNoSourceNode = 7242;
constexpr int kRcNoWideCopy = 7244;
constexpr int kRcWideConversion = 7245;
constexpr int kRcNoTextRecord = 7219;
constexpr int kRcNoEntryArray = 7220;
constexpr int kRcNoKeyBuffer = 7221;
constexpr int kRcNoValueBuffer = 7222;
constexpr int kRcUnlockFailed = 108;
constexpr int kRcNoRowMatches = 6030;  // the lookup's "no row matches"

struct CellNode {
  CellNode* next;
  int32_t bytes;  // of the cell's buffer allocated so far
  DP_FIELD_DATA_DEF* cell;
  // The destination's room before any value of a call: its field's own
  // bytes. Each call's room is this and what its own values need.
  int32_t fieldBytes;
};

// One prepared specification, kept by the instance manager for the life of
// the process.
struct MaskInstance {
  int32_t sourceFieldCount;
  int32_t errorBufferBytes;
  char* errorBuffer;
  DP_SVC_DEF* serviceRequest;
  DP_ROWSET_DEF* rowSet;
  DP_FIELD_DEF* destinationField;
  CellNode* destinationNode;
  DP_FIELD_DEF** sourceFields;  // in the order the provider gave
  CellNode* sourceNodes;
  void* user;
  std::mutex* callLock;  // one call at a time works on the row
  bool lookup;           // a lookup provider (LKP, HASH_LKP, RAN_LKP)
};

// The per-call view of an instance (zeroed at the start of every call).
struct MaskCall {
  uint8_t messageReady;
  char dbmsType;
  int32_t sourceFieldCount;
  int32_t specBytes;
  int32_t codePage;
  uint32_t handle;
  int32_t errorBufferBytes;
  DP_SVC_DEF* serviceRequest;
  DP_ROWSET_DEF* rowSet;
  DP_ROW_DEF* row;
  char* errorBuffer;
  const char* specText;
  DP_FIELD_DEF* destinationField;
  CellNode* destinationNode;
  DP_FIELD_DEF** sourceFields;
  CellNode* sourceNodes;
  // Ours: the error buffer of a failed preparation (freed after the raise),
  // and the instance whose call lock this call holds.
  bool ownsErrorBuffer;
  MaskInstance* instance;
  bool lookup;
  // The Oracle character set of the caller's text: that of the 8-bit text
  // value put into the destination's cell (rank 2), else of the first other
  // one (rank 1), else (rank 0) of the specification.
  uint8_t resultRank;
  int32_t resultCharset;
  // The Oracle character set of the specification (UTF8 for AL16UTF16,
  // which is read as UTF-8).
  int32_t specCharset;
};

// The OCI handles of the running call's context (each call takes its own:
// an agent may serve several sessions, each with its own environment).
struct OracleHandles {
  OCIEnv* env;
  OCISvcCtx* svc;
  OCIError* err;
};
const OracleHandles& Handles();

int GetOracleEnvironment(OCIExtProcContext* ctx);
int StartOracleMasking(bool startInstanceManager);
// On 0 the call holds the instance's call lock (EndMaskCall releases it).
int GetMaskInstance(const void* text, int32_t bytes, uint8_t kind, char dbmsType, int32_t codePage, MaskCall* call,
                    void** user);
void EndMaskCall(MaskCall* call);
// Resets the row for a call: flags, and every source cell empty and NULL.
void ResetRow(MaskCall* call);
// A value into a source cell: text of `bytes` bytes, a packed decimal of
// `bytes` bytes (right-aligned in the field), any other type at its size.
int PutValueInCell(DP_FIELD_DEF* field, CellNode* node, const void* value, bool isNull, int32_t bytes,
                   MaskCall* call, uint8_t kind);
// The code page of an 8-bit Oracle text of the character set: UTF-8 for
// AL32UTF8 and UTF8, the code page of the same characters for US7ASCII,
// WE8ISO8859P1, WE8ISO8859P15 and WE8MSWIN1252; any other id is itself the
// code page, with Oracle's database type (only a converter package
// installed for it can serve it).
kvzp_host::CodePage ValuePage(int32_t charsetId);
// A text in an Oracle character set without a converter (one these
// functions do not know): its code with its message, naming the id, ready.
// `what` names the text ("the value").
int UnknownCharset(MaskCall* call, int32_t charsetId, const char* what);
// The database type a specification in the character set is parsed with.
char SpecDbmsType(int32_t charsetId);
// An 8-bit text value in an Oracle character set: into a single-byte text
// field whose code page is another one it goes converted into the field's
// (UTF-8 for a field without one) (a value that is not text of its character set, in a character set
// without a converter, or holding a character the field's code page cannot
// hold, is refused with its message ready); otherwise as PutValueInCell
// puts it.
int PutTextInCell(DP_FIELD_DEF* field, CellNode* node, const void* value, bool isNull, int32_t bytes, MaskCall* call,
                  int32_t charsetId);
// AL16UTF16: UTF-16 in big-endian order.
constexpr int32_t kAl16Utf16 = 2000;
// The Oracle character set of the caller's text (MaskCall::resultRank).
int32_t CallerCharset(const MaskCall* call);
// The destination's text as a text result in the Oracle character set:
// AL16UTF16 in its byte order, or 8-bit text of that set, whatever the
// destination field's text type and code page (a field without one holds
// UTF-8). A character the set cannot hold fails: 0 with *out, or the code
// with its message ready.
int TextResultBytes(MaskCall* call, int32_t charsetId, std::string* out);
// A text value that no field reads is still refused when it holds a zero
// character, as it would be in a field; 0 or the code with its message ready.
int RefuseZeroInUnread(MaskCall* call, const void* value, int32_t bytes, bool wide);
// A text value for a field that is not text is refused (7280).
bool IsTextField(const DP_FIELD_DEF* field);
// An empty text as a lookup's search key is refused as the lookup refuses
// an empty key it converts (30); 0 otherwise.
int RefuseEmptyKey(MaskCall* call, bool isNull, int32_t bytes);
// The code of a failed lookup row whose every search key was NULL: the
// result is NULL, as for every provider given NULL.
bool IsNullKeyMiss(MaskCall* call, int rc);
// A native number of the value's type into a numeric cell of any width.
int PutNativeNumber(DP_FIELD_DEF* field, CellNode* node, int16_t valueType, const void* value, bool isNull,
                    MaskCall* call);
// What the destination of a served row hands back: the rule every host
// shares (kvzp_settle.h) over the cell and its source value of the
// destination field's data type and code page. A kept value is the cell's
// own source.
enum class Settled { kValue, kNull, kFailed, kKept };

inline Settled SettleDestination(const DP_ROW_DEF& row, const DP_FIELD_DATA_DEF& dst, const DP_FIELD_DEF& field) {
  // The blank tells only a value passed through as blanks from another one:
  // the code page is asked only then, not on every call.
  const uint8_t blank = KvzpIsBlankCopiedCode(dst.status) ? KvzpCodePageBlank(field.codePage, field.dbmsType) : 0;
  switch (KvzpSettle(row, dst, field.dataType, blank)) {
    case KVZP_SETTLED_VALUE:
      return Settled::kValue;
    case KVZP_SETTLED_NULL:
      return Settled::kNull;
    case KVZP_SETTLED_KEPT:
      return Settled::kKept;
    case KVZP_SETTLED_FAILED:
      break;
  }
  return Settled::kFailed;
}

// Code of a failure whose message is in the call's buffer already.
constexpr int kRcSettled = -3;

// Serves the instance's row and settles it: 0 with the result in the
// destination (bDstNull set for a NULL result), or the code of the failure
// with its own message ready in the call's buffer. Every entry of the
// instance's error list is read, whatever the outcome.
int ServeRow(MaskCall* call);
// Reads the instance's error list after a Service call that answered
// `served` and settles the row as ServeRow says.
int SettleRow(MaskCall* call, int served);
// Raises ORA-20100 with the call's message for the code (the error exit).
void RaiseMaskError(OCIExtProcContext* ctx, MaskCall* call, int code);
void RaiseFixedText(OCIExtProcContext* ctx, const char* text, size_t bytes);
int FormatMaskError(uint32_t handle, int code, char* buffer, int32_t size, int32_t codePage, ECBD* record);

// AL32UTF8 or UTF8.
bool IsUtf8Charset(int32_t charsetId);
// Most digits of an Oracle NUMBER, and so of a DECIMAL_PKD field's PRECISION.
constexpr int32_t kNumberDigits = 38;

// The field definition at an index of the service's list (a row's cell of
// the same index holds its value); null past the end.
inline DP_FIELD_DEF* FieldAt(DP_SVC_DEF* svc, int index) {
  DP_FIELD_DEF* f = svc->pFields;
  for (int i = 0; i < index && f != nullptr; ++i) f = f->pNext;
  return f;
}

// Bytes of a DECIMAL_PKD field's value: PRECISION digits and the sign, or
// 16 bytes when the field has no precision.
int32_t PackedFieldBytes(const DP_FIELD_DEF* field);

// Conversions between Oracle forms and field values. OraNumberToField
// writes a packed decimal as short as its digits allow (its sign last) and
// gives its length in *written; the other types fill their size.
// The digits' text is in the code page given (the specification's).
int OraNumberToField(OCIError* err, const OCINumber* number, const DP_FIELD_DEF* field,
                     const kvzp_host::CodePage& page, void* destination, int32_t destinationBytes, int32_t* written,
                     char* errorBuffer, int32_t errorBytes, uint8_t* messageReady);
int FieldToOraNumber(OCIError* err, const void* value, int32_t bytes, const DP_FIELD_DEF* field,
                     const kvzp_host::CodePage& page, OCINumber* number, char* errorBuffer, int32_t errorBytes,
                     uint8_t* messageReady);
int OraDateToKvzpDate(const unsigned char* oraDate, KVZPDate* date);
int KvzpDateToOraDate(const KVZPDate* date, unsigned char* oraDate);
int DateTimeToKvzpTs(const OCIDateTime* descriptor, KVZPTS* ts, char* errorBuffer, int32_t errorBytes,
                     uint8_t* messageReady);
int KvzpTsToDateTime(const DP_FIELD_DEF* field, const void* value, OCIDateTime* descriptor, char* errorBuffer,
                     int32_t errorBytes, uint8_t* messageReady);
// Oracle's text of the error on the error handle into the buffer.
void OracleErrorText(char* errorBuffer, int32_t errorBytes);

}  // namespace oraudf

#endif
