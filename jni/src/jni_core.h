// The part of the Java binding that needs no virtual machine: the parse of
// a specification into a service request, the blocks the Java objects own
// (with what they hold), the cell values in Java's UTF-16 form, and the
// message texts of failing cells.
#ifndef KVZP_JNI_CORE_H
#define KVZP_JNI_CORE_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kvzp_ctrlblk.h"
#include "kvzp_settle.h"

namespace kvzp_jni {

// Size of the provider-code buffers: a user library's file name (up to 255
// bytes) with its terminator.
constexpr int32_t kProviderCodeBytes = 256;

// Progress lines of the debug log (printf-like); null when the log is off.
using DebugLog = void (*)(const char* format, ...);

// Parses and generates a specification (8-bit text of `length` bytes in
// the code page and database type given) into `svc`, and writes the
// provider code into `code`. 0, or the code of the step that failed: -1 bad
// arguments, 7219-7222 no memory, or the parser's or generator's answer.
// Starts the parser and the generator on first use; they stay started.
int KVZPParseParameters(const char* text, int32_t length, uint32_t codePage, char dbmsType, DP_SVC_DEF* svc, char* code,
                        int32_t codeBytes, DebugLog log = nullptr);

// ---- The blocks behind the Java objects ----

// A service definition with a note of the chains that its parse generated
// and that no Java object has taken over yet (freed with the block).
struct ServiceBlock {
  DP_SVC_DEF def;
  uint8_t ownsOperands;
  uint8_t ownsFields;
};
ServiceBlock* NewServiceBlock();
// Frees the chains the block still owns (nothing else of them).
void FreeOwnedChains(ServiceBlock* block);
void FreeServiceBlock(ServiceBlock* block);

// One operand or field definition with everything hanging on it.
void FreeOperand(DP_INIT_OP_DEF* op);
void FreeFieldDefinition(DP_FIELD_DEF* field);
// A new UTF-16 text of n units and a terminator; null without memory.
KVZP_WCHAR* NewWideText(const char16_t* units, int32_t n);
// Sets an operand's name (form 'W'); false without memory (name unchanged).
bool SetOperandName(DP_INIT_OP_DEF* op, const char16_t* units, int32_t n);
// Sets a string value (kind 2), or an integer value (kind 1) when units is
// null; false without memory (value unchanged).
bool SetOperandValue(DP_INIT_OP_DEF* op, const char16_t* units, int32_t n, int32_t iValue);
// Sets a field definition's column name (form 'W'), or none when units is
// null; false without memory (name unchanged).
bool SetFieldName(DP_FIELD_DEF* field, const char16_t* units, int32_t n);
// The texts held by an operand or a field definition, as UTF-16.
bool OperandName(const DP_INIT_OP_DEF* op, std::u16string* out);
bool OperandString(const DP_INIT_OP_DEF* op, std::u16string* out);
bool FieldName(const DP_FIELD_DEF* field, std::u16string* out);

// What a cell hands back to Java after a service call.
enum CellOutcome : uint8_t {
  kCellUntouched = 0,  // not a column the provider writes: Java keeps its value
  kCellValue = 1,      // the value the provider wrote into the destination
  kCellNull = 2,       // NULL
  kCellFailed = 3,     // NULL, with the cell's status and its row's error flag
  kCellKept = 4,       // the source value, which the provider kept as the user asked; the status tells why
};

// A cell with the sizes of the buffers it holds (the source buffer may be
// larger than the value's length it carries), the message text of a
// failing cell and what the last service call left in it. The provider
// reads the source and writes the destination; the source is never read
// back as a masked value.
struct CellBlock {
  DP_FIELD_DATA_DEF cell;
  int32_t capacity;
  int32_t dstCapacity;
  KVZP_WCHAR* message;
  uint8_t outcome;
  int32_t refused;  // the code a value was refused with (0: none); the cell then fails
  int16_t dataType;  // of the last value stored
  uint8_t serviced;  // a service call settled the cell since its value was stored
  // A column of single-byte text in a code page other than UTF-8: during a
  // service call the provider reads the value in that code page from
  // `paged` (the cell's UTF-8 source waits in `held`), and its destination
  // holds text of that code page.
  uint8_t converts;
  uint8_t blank;  // of the code page's single-byte text
  uint32_t codePage;
  uint8_t dbmsType;
  void* paged;
  int32_t pagedCapacity;
  void* held;
  // A CHAR-family value longer in UTF-8 than the source size waits whole
  // in `spill` (in the source's form, `spillBytes` bytes; the source
  // buffer stays zeroed) and is refused with 1609 unless its column's code
  // page holds it in the source size (ServiceRows). Null otherwise.
  void* spill;
  int32_t spillBytes;
  int32_t givenStatus;  // the cell's status before such a refusal
};
CellBlock* NewCellBlock();
void FreeCellBlock(CellBlock* block);
// Readies the source buffer for a value of `size` bytes: a buffer at least
// that large is kept, else replaced. The cell carries `size` as its source
// length, the whole buffer is zeroed and no value is refused. false without
// memory.
bool ReserveSource(CellBlock* block, int32_t size);
// Stores a Java value in the cell by the field's data type: the CHAR
// family as UTF-8, the WCHAR family as UTF-16, the VARCHAR forms behind
// their 16-bit byte count, the terminated forms with their terminator.
// Other data types take nothing. 0, or the code the value is refused with
// (recorded in the cell, the buffer left zeroed): 1609 for a value that
// does not fit in the source length, 22 for a text that is not valid UTF-16
// or holds a zero unit. A CHAR-family value longer than the source length
// in UTF-8 is kept whole in `spill` while refused: a column with a code
// page measures it in that page (ServiceRows).
// The cell notes the data type.
int StoreValue(CellBlock* block, int16_t dataType, const char16_t* units, int32_t n);
// What a Field's source is: NULL, a String, or another object.
enum class SourceKind : uint8_t { kNull, kString, kOther };
// Stores a Field's source: a NULL of any data type takes nothing (the cell
// carries the null flag); refuses with 49 (recorded in the cell as
// StoreValue records a refusal) a value of a data type that carries no
// text and a source that is not a String; stores a String with
// StoreValue. The cell notes the data type.
int StoreSource(CellBlock* block, int16_t dataType, SourceKind kind, const char16_t* units, int32_t n);
// The value the source buffer holds, read by the field's data type; false
// for a data type that carries no text or a cell without a buffer.
bool LoadValue(const CellBlock* block, int16_t dataType, std::u16string* out);
// The value the provider wrote into the destination: exactly the bytes it
// reported for the fixed forms, the length it wrote for the others. false
// for a data type that carries no text or a cell without a destination.
bool LoadResult(const CellBlock* block, int16_t dataType, std::u16string* out);
// Frees the cell's message text.
void FreeMessage(CellBlock* block);

// ---- A service call ----

// Readies the rows for a call: every row is masked again without the error
// flag of an earlier call, and every cell
// gets a zeroed destination of its source length, marked as not written
// (dstBytesWritten -1) and not NULL, and counts as failed until the call
// is settled. false without memory.
bool PrepareRows(DP_ROWSET_DEF* rows);

// What a column the provider writes hands back: the rule every host shares
// (kvzp_settle.h) over the cell and its source value of the data type,
// single-byte text read with the blank given.
CellOutcome SettleCell(const DP_ROW_DEF& row, const DP_FIELD_DATA_DEF& cell, int16_t dataType,
                       uint8_t blank = KVZP_UTF8_BLANK);

// After every Service call: takes every entry off the instance's error
// list, fails each row holding a refused value, settles each cell of a
// column the provider writes (every column when the provider cannot tell), gives a failed cell a status (its row's
// entry, else -1) and its row the error flag, fails with 1609 a value
// written into a destination wider than the cell's source length that the
// cell cannot carry back whole (and with -1 the other written cells of its
// row), and gives each failing cell
// the text of its own entry (the one of its row with its status as message
// number, else the next one of its row) unless it holds a text already.
// Tokens that carry a value of the data (KvzpTokenCarriesValue) show as
// "<value>" in the texts unless showValues is set. With rowNumbers, the
// provider saw only some of the rows: its row n is rows' row rowNumbers[n-1].
// A cell kept as the user asked whose row has no entry for it gets the
// catalogue's text of its status. With serviceCode neither 0 nor -2,
// `failure` gets the text of the first entry of that code.
void CheckForError(int32_t handle, DP_ROWSET_DEF* rows, DebugLog log = nullptr, bool showValues = false,
                   const std::vector<int32_t>* rowNumbers = nullptr, int serviceCode = 0,
                   std::u16string* failure = nullptr);

// The bytes a text takes in a cell of the data type (length prefix and
// terminator included); -1 for a data type that carries no text.
int32_t TextBytes(int16_t dataType, const std::u16string& text);

// Whether the provider of a service id moves values between rows (the swap
// providers): a value may then land in a cell smaller than the one it came from.
bool MovesValuesBetweenRows(const std::u16string& serviceId);

// The position of the first column the instance writes whose data type
// carries no text (Java cannot take its value back), with its name; -1
// when there is none. Every column counts as written when the provider
// cannot tell.
int TextlessOutput(int32_t handle, const DP_SVC_DEF* svc, std::u16string* name);

// The text part of an error entry's formatted message, as a failing cell
// receives it (value tokens hidden unless showValues).
std::u16string EntryText(ECBD* entry, bool showValues);

// The catalogue's formatted text (id, ": " and text) of a message number.
std::u16string CatalogueText(int code);

// What a provider instance keeps of its service definition for its
// service calls: the field definitions' data types and code pages (no
// names, no operands) and whether it moves values between rows. Taken
// while the instance starts, so that a definition that threads share is
// read only then. Null without memory.
struct InstanceBlock {
  DP_SVC_DEF def;  // pFields: the copies below, linked
  std::vector<DP_FIELD_DEF> fields;
  bool movesValues;
};
InstanceBlock* NewInstanceBlock(const DP_SVC_DEF* svc, bool movesValues);
void FreeInstanceBlock(InstanceBlock* block);

// Refuses (49) each cell whose data type is not its field definition's,
// and a NULL of a type without text in a column the provider writes (every
// column when it cannot tell, or when it moves values between rows): such
// a value has no form the provider could read or write as its field's.
void RefuseMismatchedCells(int32_t handle, const DP_SVC_DEF* svc, DP_ROWSET_DEF* rows, bool movesValues);

// One call: PrepareRows, RefuseMismatchedCells, Provider_Service with the
// default method over the rows that hold no refused value (none: no call,
// 0), then CheckForError whatever the service answered. With movesValues
// each destination has room past the cell's source length, so that a
// value from a larger cell that does not fit is seen and fails rather than
// coming back cut. The service's code, or kRowsNotReady when the rows
// cannot be readied (every cell then failed). When the service fails with
// a code of its own (neither 0 nor -2), `failure` gets the text of the
// instance's entry of that code, if there is one.
constexpr int kRowsNotReady = INT32_MIN;
int ServiceRows(int32_t handle, DP_SVC_DEF* svc, DP_ROWSET_DEF* rows, DebugLog log = nullptr,
                bool showValues = false, bool movesValues = false, std::u16string* failure = nullptr);

// The formatted text of a failure for an exception: the texts of the
// entries of the lists the failing step writes (the parser's and the
// generator's for a parse, the instance's when a handle is given, else the
// calling thread's, where a failed start leaves them), else the catalogue's
// text for the code; every entry of those lists is read. Empty when there
// is none. Value tokens are hidden as in CheckForError.
enum class ErrorSource { kParse, kFramework };
std::u16string FailureText(ErrorSource source, int code, int32_t handle = 0, bool showValues = false);

}  // namespace kvzp_jni

#endif
