// What a native host needs around the framework (namespace kvzp_host):
//
// kvzp_hostkit_cells (no framework): the caller's blocks (operands, a
// framework definition), cells and row sets by data type, values to and from
// their text, error entries described through a formatter.
//   RowSet rows;
//   rows.Add({Cell::FromText(KVZP_DT_CHAR, "4111111111111111"), Cell::Null(KVZP_DT_INTEGER)});
//   Provider_Service(handle, KVZP_METHOD_DEFAULT, nullptr, rows.Get());
//   rows.Text(0, 0); rows.Status(0, 0); rows.HasError(0);
//
// kvzp_hostkit (adds the parser, the generator and the framework): an
// instance started from a specification text, its errors drained.
//   SpecInstance instance;
//   if (instance.Start(U16("PRO=CCN, FLDDEF1=(NAME=C, DT=VARCHAR, LEN=19)")) != 0)
//     for (const ErrorRecord& e : instance.errors) ... e.text ...
//   ... Provider_Service(instance.handle, ...); DrainErrors(instance.handle) ...
#ifndef KVZP_HOSTKIT_H
#define KVZP_HOSTKIT_H

#include <cstdint>
#include <deque>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "kvzp_ctrlblk.h"
#include "kvzp_kvpair.h"

namespace kvzp_host {

// ---- Text ----

// UTF-8 to UTF-16 (surrogate pairs above U+FFFF; a malformed byte gives U+FFFD).
std::u16string U16(const std::string& s);
// UTF-16 to UTF-8 (a lone surrogate gives '?').
std::string Utf8(const std::u16string& s);
// A terminated UTF-16 text (null: empty).
inline std::u16string U16z(const char16_t* s) { return s != nullptr ? std::u16string(s) : std::u16string(); }

// ---- Caller blocks (what hosts pass to the framework) ----

// Operands of a service or framework definition (DP_INIT_OP_DEF chain).
class Operands {
 public:
  Operands& Int(uint16_t id, int32_t v);
  Operands& Flag(uint16_t id);
  Operands& W(uint16_t id, const std::u16string& text);
  Operands& M(uint16_t id, const std::string& text, int32_t codePage = 0);
  DP_INIT_OP_DEF* First() { return ops_.empty() ? nullptr : &ops_[0]; }
  int16_t Count() const { return static_cast<int16_t>(ops_.size()); }
  // Links the nodes (a deque keeps them apart in memory).
  void Link();

 private:
  DP_INIT_OP_DEF& Add(uint16_t id);
  std::deque<DP_INIT_OP_DEF> ops_;
  std::deque<std::u16string> texts_;
  std::deque<DP_WC_SS> wc_;
  std::deque<std::string> mtexts_;
  std::deque<DP_MC_SS> mc_;
};

// A framework definition (DP_FRMW_PARAMS_DEF) with its operands.
class FrameworkDef {
 public:
  DP_FRMW_PARAMS_DEF* Def();
  Operands ops;

 private:
  DP_FRMW_PARAMS_DEF def_{};
};

// ---- Columns, cells and row sets ----

// One column: name and attributes as the field entry carries them.
struct Col {
  std::u16string name;
  int16_t dataType = KVZP_DT_CHAR;
  int32_t length = 0;
  int32_t precision = 0;
  int16_t scale = 0;
  uint32_t codePage = 0;
  uint8_t dbmsType = 0;
};
inline Col Column(std::u16string name, int16_t dataType, int32_t length = 0, int32_t precision = 0,
                  int16_t scale = 0, uint32_t codePage = 0) {
  return Col{std::move(name), dataType, length, precision, scale, codePage, 0};
}

// One cell value of a given data type. Every factory fixes the source
// bytes; Dst sets the destination buffer size (default 256 bytes).
class Cell {
 public:
  static Cell Char(const std::string& bytes);          // 1
  static Cell Varchar(const std::string& bytes);       // 2: 16-bit byte count, bytes
  static Cell VarcharSz(const std::string& bytes);     // 3: terminated
  static Cell WChar(const std::u16string& text);       // 4
  static Cell WVarchar(const std::u16string& text);    // 5: 16-bit byte count, units
  static Cell WVarcharSz(const std::u16string& text);  // 6: terminated
  static Cell LongLong(int64_t v);                     // 7
  static Cell ULongLong(uint64_t v);                   // 8
  static Cell Int(int32_t v);                          // 9
  static Cell UInt(uint32_t v);                        // 10
  static Cell DecPkd(const std::string& digits);       // 13: "-123.45" -> packed, sign nibble C/D
  static Cell Date(int16_t y, uint16_t m, uint16_t d); // 14: KVZPDate
  static Cell Time(uint16_t h, uint16_t mi, uint16_t s);  // 15: KVZPTime
  static Cell Timestamp(const KVZPTS& ts);             // 16: KVZPTS
  static Cell DatetimeSz(const std::string& text);     // 17
  static Cell DatetimeWSz(const std::u16string& text); // 18
  static Cell Double(double v);                        // 19
  static Cell Float(float v);                          // 20
  static Cell SmallInt(int16_t v);                     // 21
  static Cell USmallInt(uint16_t v);                   // 22
  static Cell TinyInt(int8_t v);                       // 23
  static Cell UTinyInt(uint8_t v);                     // 24
  static Cell DatetimeChar(const std::string& bytes);     // 25
  static Cell DatetimeVarchar(const std::string& bytes);  // 26
  static Cell DatetimeWChar(const std::u16string& text);  // 27
  static Cell DatetimeWVarchar(const std::u16string& text);  // 28
  static Cell OraVarnum(const std::string& bytes);     // 101: the VARNUM bytes
  static Cell Raw(int16_t dataType, const std::string& bytes);
  static Cell Null(int16_t dataType);
  // A cell of the data type from its text form (numbers in decimal, dates as
  // YYYY-MM-DD, times HH:MM:SS, timestamps "YYYY-MM-DD HH:MM:SS").
  static Cell FromText(int16_t dataType, const std::string& text);

  Cell& Dst(int32_t bytes) {
    dstBytes = bytes;
    return *this;
  }
  int16_t dataType = KVZP_DT_CHAR;
  std::string src;  // source bytes
  bool null = false;
  int32_t dstBytes = 256;
};

// Row sets in the framework's form, linked or as arrays.
class RowSet {
 public:
  RowSet() = default;
  RowSet(const RowSet&) = delete;
  RowSet& operator=(const RowSet&) = delete;
  RowSet& Add(const std::vector<Cell>& cells);
  // The row set; array form leaves every next pointer null.
  DP_ROWSET_DEF* Get(bool array = false);
  size_t Rows() const { return cells_.size(); }

  DP_FIELD_DATA_DEF& At(size_t row, size_t col) { return rowsData_[row][col]; }
  int32_t Status(size_t row, size_t col) { return At(row, col).status; }
  bool DstNull(size_t row, size_t col) { return At(row, col).bDstNull != 0; }
  bool HasError(size_t row) const { return rowDefs_[row].bHasError != 0; }
  bool Processed(size_t row) const { return rowDefs_[row].bProcessed != 0; }
  // The bytes written to the destination, or (copyToDest false) the source
  // buffer as it is now, by the byte count of the cell's data type.
  std::string Bytes(size_t row, size_t col, bool copyToDest = true);
  // The output as text (UTF-8): character types decoded, numbers in decimal.
  std::string Text(size_t row, size_t col, bool copyToDest = true);

 private:
  std::vector<std::vector<Cell>> cells_;
  std::deque<std::vector<DP_FIELD_DATA_DEF>> rowsData_;
  std::deque<std::vector<uint64_t>> buffers_;  // 8-byte aligned storage
  std::vector<DP_ROW_DEF> rowDefs_;
  DP_ROWSET_DEF set_{};
};

// The text of a cell value's bytes as the data type reads (see RowSet::Text).
std::string ValueText(int16_t dataType, const void* bytes, int32_t length);
// Bytes as lower-case hex digits, two a byte ("" for none).
std::string HexBytes(const std::string& bytes);

// ---- Values read from text, strictly (for hosts that take text input) ----

bool IsTextType(int16_t dataType);
bool IsWideType(int16_t dataType);
// The bytes a value of a type that is not text takes (packed decimal: 16).
int32_t FixedBytes(int16_t dataType);
// A data type as the specification language writes it (DT=TIME, U_SMALLINT);
// null for a code that is no data type.
const char* SpecTypeName(int16_t dataType);
// UTF-8 to UTF-16 appended to out; false when the text is not UTF-8.
bool AppendUtf16(const char* text, size_t bytes, std::u16string* out);
// UTF-16 to UTF-8 appended to out (a lone surrogate gives U+FFFD).
void AppendUtf8(const char16_t* units, size_t count, std::string* out);
// Appends the source bytes of a value of the data type read from its text;
// false with *why when the text is not such a value (or longer than LEN,
// when LEN is above 0, or than its length can count: 32767 units, 16383 of
// wide text with a length prefix). The reason never repeats the value. `wide` is
// scratch space.
bool EncodeText(int16_t dataType, int32_t length, const std::string& text, std::string* out, std::u16string* wide,
                std::string* why);
// The text of a value's bytes and its length in characters (bytes for the
// single-byte types, UTF-16 units for the wide ones); false when the bytes
// are not a value of the type (a length prefix beyond them, too few bytes).
bool DecodeText(int16_t dataType, const char* bytes, int32_t length, std::string* text, int64_t* units);

// ---- Error entries ----

struct ErrorRecord {
  int32_t code = 0;
  int32_t row = 0;
  std::vector<std::pair<int32_t, std::u16string>> tokens;  // id, text
  std::string source, text, body;  // formatted from the catalogue (UTF-8); empty without a record
  int formatRc = 0;                // the formatter's answer (7189: no catalogue record)
  // The text of the first token with this id ("" when none).
  std::u16string Token(int32_t id) const;
};

// Code, row, tokens and (through the formatter given) the texts of an entry.
// With `hidden` set, the tokens that carry a value (source or destination
// data) are formatted as that text instead.
ErrorRecord DescribeError(ECBD* entry, int (*format)(EMSG*), const char16_t* hidden = nullptr);

// ---- Framework side (kvzp_hostkit) ----

// The entries of a framework instance's list (Provider_GetError); the list is emptied.
std::vector<ErrorRecord> DrainErrors(int32_t handle, const char16_t* hidden = nullptr);
// The formatted text of a framework return code ("" when there is none).
std::string FrameworkMessage(int rc);

// The two passes of the parser over one text, as a host runs them.
class ParsedSpec {
 public:
  ParsedSpec();
  ~ParsedSpec();
  ParsedSpec(const ParsedSpec&) = delete;
  ParsedSpec& operator=(const ParsedSpec&) = delete;
  // 0, or the parser's answer of the failing pass. form 'W' or 'M'.
  int Parse(const std::u16string& text, char form = 'W');
  struct Item {
    int32_t keyId;
    std::u16string key;
    int32_t valueType;
    std::u16string value;
    bool operator==(const Item& o) const {
      return keyId == o.keyId && key == o.key && valueType == o.valueType && value == o.value;
    }
  };
  std::vector<Item> Items() const;
  Params* Get();

 private:
  struct Impl;
  Impl* impl_;
};

inline void PrintTo(const ParsedSpec::Item& i, std::ostream* os) {
  *os << "{" << i.keyId << ", \"" << Utf8(i.key) << "\", " << i.valueType << ", \"" << Utf8(i.value) << "\"}";
}

// A provider instance made from a specification text, as a host makes it:
// parser, generator, Provider_Init (the parser, the generator and the
// framework already started). Ends the instance when it goes.
class SpecInstance {
 public:
  SpecInstance() = default;
  ~SpecInstance() { Term(); }
  SpecInstance(const SpecInstance&) = delete;
  SpecInstance& operator=(const SpecInstance&) = delete;
  // 0, or the failing step's answer with its entries, formatted, in errors.
  // A libDir is passed to Provider_Init as the service's provider directory.
  int Start(const std::u16string& spec, bool allowSecond = false, const std::string& libDir = "");
  // Provider_Term's answer (0 when no instance runs).
  int Term();
  int parseRc = -1, generateRc = -1, initRc = -1;
  int32_t handle = 0;
  bool started = false;
  bool overSource = false;  // set before Start: the instance writes over the source (bCopyToDest 0)
  int16_t errorLimit = 0;   // set before Start: above 0, the service's error limit (operand 4115)
  bool copyToDest = true;
  std::string code;
  std::vector<Col> fields;
  std::vector<std::pair<uint16_t, std::u16string>> operands;  // id and value as text
  std::vector<ErrorRecord> errors;
};

}  // namespace kvzp_host

#endif
