// The RDQ lookup data source over the ODBC wide-character call-level
// interface: the connection entry, the SQL type table and the codes.
#ifndef KVZP_RDQ_LDS_H
#define KVZP_RDQ_LDS_H

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kvzp_ldscommon.h"

enum {
  RDQ_RC_TOKEN_NULL = 6144,
  RDQ_RC_ENTRY_NO_MEMORY = 6148,
  RDQ_RC_CONNECT = 6149,
  RDQ_RC_ENV_HANDLE = 6153,
  RDQ_RC_CONN_HANDLE = 6154,
  RDQ_RC_STMT_HANDLE = 6155,
  RDQ_RC_ENV_ATTR = 6156,
  RDQ_RC_LIST_EMPTY = 6158,
  RDQ_RC_TOKEN_NOT_FOUND = 6159,
  RDQ_RC_FIELD_LIST_NULL = 6160,
  RDQ_RC_COLUMNS = 6161,
  RDQ_RC_COLUMN_NOT_FOUND = 6162,
  RDQ_RC_STMT_NO_MEMORY = 6167,
  RDQ_RC_PREPARE = 6168,
  RDQ_RC_BIND = 6169,
  RDQ_RC_TYPE_UNSUPPORTED = 6170,
  RDQ_RC_EXECUTE = 6171,
  RDQ_RC_FIELD_BUFFER = 6172,
  RDQ_RC_CLOSE_CURSOR = 6173,
  RDQ_RC_READ_FIELD = 6174,
  RDQ_RC_TYPES_NO_MEMORY = 6175,
  RDQ_RC_NO_SQL_TYPE = 6176
};

// Texts kept from the operands: at most this many characters each.
constexpr uint32_t kRdqTextUnits = 128;

// The buffer type of a SQL type that DB2-style clients know as a
// double-byte character buffer.
constexpr SQLSMALLINT kRdqCDbChar = -350;

// Characters a number column read as its text takes: a sign, 38 digits
// and a decimal point, or any number text SQLite writes.
constexpr int32_t kRdqNumberTextChars = 40;

struct SqlTypeItem {
  int16_t sqlType;  // 0: free
  int16_t bufferType;
  int32_t columnPosition;
  // A number column read and bound as its text (bound as VARCHAR).
  bool numberText = false;
  // A column without a declared type: a number key is bound as a number.
  bool untyped = false;
  // A column reported as text whose declared type SQLite keeps numbers in
  // (MONEY, STRING): any key that is a number is bound as that number.
  bool numericAffinity = false;
  // How a real the column holds is read (SQLite): kRdqRealAsIs as the
  // driver's text of it (15 digits), else by every digit of its binary
  // value (kRdqRealExact; kRdqRealExactTagged also tags a text with 'T', in
  // a column that may hold a text of a number).
  uint8_t realForm = 0;
};

enum : uint8_t { kRdqRealAsIs = 0, kRdqRealExact = 1, kRdqRealExactTagged = 2 };

struct LdsConnectionEntry {
  uint8_t openFetch = 0;
  int32_t handle = 0;
  uint32_t userLength = 0, passwordLength = 0, connectionLength = 0, tableLength = 0, schemaLength = 0;
  uint32_t qualifiedLength = 0;
  uint32_t connectionInfo[3] = {0, 0, 0};  // information types 2520, 2521, 2519
  bool escapeKnown = false;
  bool sqlite = false;  // the database is SQLite (its functions read a real exactly)
  KVZP_WCHAR escape = 0;  // the driver's search-pattern escape (0: none)
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  LdsConnectionEntry* prev = nullptr;
  LdsConnectionEntry* next = nullptr;
  std::vector<SqlTypeItem> types;
  std::u16string statement;  // empty: none prepared
  std::vector<SQLLEN> indicators;  // one per bound parameter, until executed
  std::vector<int64_t> numbers;    // a key bound as a number (a 64-bit integer or a double's bits)
  BLKI* block = nullptr;
  KVZP_WCHAR op[6] = {};
  KVZP_WCHAR user[kRdqTextUnits + 1] = {};
  KVZP_WCHAR password[kRdqTextUnits + 1] = {};
  KVZP_WCHAR connection[kRdqTextUnits + 1] = {};
  KVZP_WCHAR table[kRdqTextUnits + 1] = {};
  KVZP_WCHAR schema[kRdqTextUnits + 1] = {};
  KVZP_WCHAR qualified[2 * kRdqTextUnits + 2] = {};
  // Hidden in every diagnostic of the client before it is traced or told.
  KvzpLdsSecrets secrets;
};

// 0 or 6170.
int MapSqlTypeToDataType(int16_t sqlType, int16_t* dataType);
// The buffer type, or 6170 for an unknown type.
int MapSqlTypeToBufferType(int16_t sqlType);
// Bytes a value of a fixed-width buffer type takes; 0 for the character types.
int32_t RdqBufferTypeWidth(int16_t bufferType);
// Whether a column of a provider's field is read and bound as its text: the
// integer types (a database may keep any 64-bit integer, or a fraction, in
// a column of any declared width) and the exact decimals, also those a
// driver reports as a floating type or as text under a NUMERIC, DECIMAL or
// NUMBER type name.
bool RdqNumberAsText(int16_t sqlType, const KVZP_WCHAR* typeName);
// Whether SQLite keeps a number given to a column of this declared type as
// a number (its type affinity is not TEXT and not BLOB): it would convert a
// text key to a number to compare them.
bool RdqSqliteKeepsNumbers(const KVZP_WCHAR* typeName);

#endif
