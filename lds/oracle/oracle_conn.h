// COracleConn: one OCI connection of the Oracle lookup data source, with the
// description of its lookup table and the bind and define slots of its one
// statement. Failures return -1 with the reason in GetLastErrorCode().
#ifndef KVZP_ORACLE_CONN_H
#define KVZP_ORACLE_CONN_H

#include <cstdint>

#include "kvzp_ctrlblk.h"
#include "kvzp_ldscommon.h"
#include "kvzp_oci.h"

enum {
  ORA_RC_USER_NO_MEMORY = 8181,
  ORA_RC_PASSWORD_NO_MEMORY = 8182,
  ORA_RC_CONNSTR_NO_MEMORY = 8183,
  ORA_RC_SCHEMA_NO_MEMORY = 8184,
  ORA_RC_TABLE_NO_MEMORY = 8185,
  ORA_RC_QUALIFIED_NO_MEMORY = 8186,
  ORA_RC_COLUMNS_NO_MEMORY = 8187,
  ORA_RC_COLNAME_NO_MEMORY = 8188,
  ORA_RC_NAMECONV_NO_MEMORY = 8189,
  ORA_RC_COLUMN_NOT_FOUND = 8190,
  ORA_RC_STMT_NO_MEMORY = 8191,
  ORA_RC_BINDS_NO_MEMORY = 8192,
  ORA_RC_DEFINES_NO_MEMORY = 8193,
  ORA_RC_NO_MORE_ROWS = 8195,
  ORA_RC_ENTRY_NO_MEMORY = 8196,
  ORA_RC_CONN_NO_MEMORY = 8197,
  ORA_RC_LIST_EMPTY = 8198,
  ORA_RC_HANDLE_NOT_FOUND = 8199,
  ORA_RC_STMT_TEXT_NO_MEMORY = 8200,
  ORA_RC_COLNAME_CONVERT = 8201,
  ORA_RC_FIELD_LIST_NULL = 8203,
  ORA_RC_ENV = 8205,
  ORA_RC_ERROR_HANDLE = 8206,
  ORA_RC_SERVER_HANDLE = 8207,
  ORA_RC_SVCCTX_HANDLE = 8208,
  ORA_RC_SESSION_HANDLE = 8209,
  ORA_RC_STMT_HANDLE = 8210,
  ORA_RC_ATTACH = 8211,
  ORA_RC_SET_SERVER = 8212,
  ORA_RC_SET_USER = 8213,
  ORA_RC_SET_PASSWORD = 8214,
  ORA_RC_SESSION_BEGIN = 8215,
  ORA_RC_GET_CHARSET = 8216,
  ORA_RC_SET_SESSION = 8217,
  ORA_RC_SESSION_END = 8218,
  ORA_RC_PREPARE = 8219,
  ORA_RC_BIND = 8220,
  ORA_RC_DEFINE = 8221,
  ORA_RC_BIND_DATETIME = 8222,
  ORA_RC_BIND_CSFORM = 8224,
  ORA_RC_BIND_CSID = 8225,
  ORA_RC_DEFINE_CSFORM = 8226,
  ORA_RC_DEFINE_CSID = 8227,
  ORA_RC_EXECUTE = 8228,
  ORA_RC_FETCH = 8229,
  ORA_RC_DESCRIBE_HANDLE = 8230,
  ORA_RC_DESCRIBE = 8231,
  ORA_RC_OBJECT_PARAM = 8232,
  ORA_RC_COLUMN_COUNT = 8233,
  ORA_RC_COLUMN_LIST = 8234,
  ORA_RC_COLUMN_PARAM = 8235,
  ORA_RC_COLUMN_NAME = 8236,
  ORA_RC_COLUMN_CHARSET = 8237,
  ORA_RC_COLUMN_TYPE = 8238,
  ORA_RC_COLUMN_CHARLEN = 8239,
  ORA_RC_BIND_DESCRIPTOR = 8240,
  ORA_RC_DEFINE_DESCRIPTOR = 8241,
  ORA_RC_COLUMN_NULLABLE = 8242,
  ORA_RC_COLUMN_SIZE = 8243,
  ORA_RC_COLUMN_PRECISION = 8244,
  ORA_RC_COLUMN_SCALE = 8245,
  ORA_RC_READ_DATE = 8247,
  ORA_RC_READ_TIME = 8248,
  ORA_RC_READ_TIMESTAMP = 8249
};

constexpr uint16_t kOraUtf16 = 1000;
constexpr uint16_t kOraAl16Utf16 = 2000;

struct OracleColumnInfo {
  int16_t dataType;
  uint16_t oracleType;
  int16_t externalType;
  uint8_t nullable;
  uint32_t length;
  uint32_t dataSize;
  int32_t precision;
  int32_t scale;
  int32_t position;
  uint16_t charsetId;
  unsigned char* name;
  int32_t nameLength;
};

struct OracleBindSlot {
  OCIBind* bind;
  int16_t indicator;
  int64_t number;  // a NUMBER key bound as the integer it is
  double real;     // or as the double it is
  OCIDateTime* dateTime;
  uint32_t descriptorType;
};

struct OracleDefineSlot {
  OCIDefine* define;
  int16_t indicator;
  uint16_t returnedLength;
  OCIDateTime* dateTime;
  uint32_t descriptorType;
};

// An owned byte buffer: size allocated, length used.
struct OraBuffer {
  unsigned char* data = nullptr;
  int32_t size = 0;
  int32_t length = 0;
};

// The data type a column gets from its Oracle type and character set.
int16_t MapColumnType(uint16_t oracleType, uint16_t charsetId);
// The code page a character set id converts with (0 for the UTF forms).
uint32_t OraCodePage(uint16_t charsetId);
// How an Oracle NUMBER is read for a provider field of a data type: the
// column's data type, external type and bytes (false: as the NUMBER itself,
// data type 101, external type 2, nothing written). A text, integer,
// packed or VARNUM field reads it as its text, DOUBLE and FLOAT as a binary
// double.
bool NumberReadAs(int16_t fieldType, int16_t* dataType, int16_t* externalType, int32_t* bytes);

class COracleConn {
 public:
  COracleConn() = default;
  ~COracleConn();
  COracleConn(const COracleConn&) = delete;
  COracleConn& operator=(const COracleConn&) = delete;

  int Connect(const KVZP_WCHAR* user, int32_t userBytes, const KVZP_WCHAR* password, int32_t passwordBytes,
              const KVZP_WCHAR* connection, int32_t connectionBytes, const KVZP_WCHAR* schema, int32_t schemaBytes,
              const KVZP_WCHAR* table, int32_t tableBytes);
  int PrepareQuery(const KVZP_WCHAR* text, int32_t bytes);
  int GetColumnInfo(const KVZP_WCHAR* name, int32_t bytes, OracleColumnInfo** out);
  // dataType: the data type the caller's node gives the column (0: the
  // column's own); a NUMBER column is bound and defined by it, so a column
  // that serves as key and as result in two types reads right in both.
  // A key of a NUMBER column is bound as the 64-bit integer it is, where it
  // is one; a key the database cannot hold exactly (it keeps an integer
  // beyond 64 bits as a double) is bound as NULL, which equals no row's
  // value.
  int BindSearchValue(int32_t position, void* value, int32_t bytes, uint8_t isNull, int32_t column,
                      int16_t dataType = 0);
  // numberField: the value goes into a number field. A column read as text
  // (a NUMBER, or a VARCHAR2 holding numbers) is then defined as a
  // terminated text (SQLT_STR): the same digits from Oracle; the project's
  // OCI layer gives a real SQLite keeps there by its exact value in that
  // form, as the ODBC source reads it for a number field.
  int DefineColumn(int32_t position, void* buffer, int32_t bytes, int32_t column, int16_t dataType = 0,
                   bool numberField = false);
  int ExecuteQuery();
  int FetchRow();
  void GetColumnResult(int32_t column, uint16_t* returnedLength, uint8_t* isNull) const;
  // True when the last fetch cut the column's value to its buffer.
  bool Truncated(int32_t column) const;
  int GetDateValue(int32_t column, KVZPDate* out);
  int GetTimeValue(int32_t column, KVZPTime* out);
  int GetTimestampValue(int32_t column, KVZPTS* out);
  int FetchErrorMessage(int32_t status, uint32_t messageNumber, bool skip);
  uint32_t GetLastErrorCode() const { return lastMessage_; }
  void SetControlBlock(BLKI* block) { block_ = block; }
  // What the Oracle messages must not show (false: no memory).
  bool SetSecrets(const KvzpLdsText& connection, const KvzpLdsText& password) {
    return secrets_.Set(connection, password);
  }

  uint16_t CharsetId() const { return charset_; }
  const OraBuffer& QualifiedName() const { return qualified_; }

 private:
  // Copies (1000) or converts a UTF-16 text into a session buffer.
  int ToSession(const KVZP_WCHAR* text, int32_t bytes, OraBuffer* out, uint32_t noMemory, const char* convTrace,
                bool terminate);
  void FreeHandles();
  void EndSession();
  void ReleaseColumns();
  // Adds an error entry m with one token (column name or index) before the
  // report of a failing call.
  void AddColumnToken(uint32_t m, const OracleColumnInfo* column, int32_t index);
  OracleColumnInfo* Column(int32_t position);
  // National form and UTF-16 on a bind or define (formCode, formCode + 1).
  int SetNational(void* handle, uint32_t type, const OracleColumnInfo* c, int32_t column, uint32_t formCode);
  int Describe();
  int Fail(sword status, uint32_t m) {
    FetchErrorMessage(status, m, false);
    return -1;
  }
  int FailQuiet(uint32_t m) {
    FetchErrorMessage(0, m, true);
    return -1;
  }

  OCIEnv* env_ = nullptr;
  OCIServer* server_ = nullptr;
  OCIError* err_ = nullptr;
  OCISession* session_ = nullptr;
  OCISvcCtx* svc_ = nullptr;
  OCIStmt* stmt_ = nullptr;
  OracleBindSlot* binds_ = nullptr;
  OracleDefineSlot* defines_ = nullptr;
  OraBuffer user_, password_, connection_, table_, schema_, qualified_, statement_;
  OraBuffer separator_;
  uint16_t charset_ = kOraUtf16;
  uint16_t ncharset_ = kOraUtf16;
  int16_t sessionBegun_ = 0;
  uint32_t lastMessage_ = 0;
  char errorText_[1025] = {};
  KvzpLdsSecrets secrets_;
  int32_t columnCount_ = 0;
  OracleColumnInfo* columns_ = nullptr;
  BLKI* block_ = nullptr;
};

#endif
