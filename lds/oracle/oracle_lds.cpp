// UJXLDSORALib: the lookup data source of Oracle databases, over OCI. The
// exports keep the connection list; each entry owns one COracleConn.
#include <cstring>
#include <new>
#include <string>

#include "kvzp_errentry.h"
#include "kvzp_export.h"
#include "kvzp_ldscommon.h"
#include "kvzp_prventry.h"
#include "kvzp_tokens.h"
#include "kvzp_trace.h"
#include "oracle_conn.h"

namespace {

constexpr const char* kComponent = "ORA_LDS";
// Characters of the schema and of the table the entry keeps.
constexpr uint32_t kOraNameUnits = 32;
// Bytes a number's text may take, its terminator included: a double's
// exact value written with an exponent takes at most 767 digits and 6 more.
constexpr int32_t kNumberTextBytes = 800;

// One entry per open connection, linked into g_list through prev and next and found by handle. It
// owns conn, which is deleted with it on Disconnect or on a failed Connect. An empty statement
// tells StartFetch to build and prepare again. definedFields lets GetData skip redefining when a
// row's field list is the one last defined.
struct LdsConnectionEntry {
  // Set to 1 only after a GetData that continued fetching and did not reach end of data. While it
  // is 0, the next GetData starts the query again.
  uint8_t openFetch = 0;
  int32_t handle = 0;
  // Byte length handed to PrepareQuery: the statement's units times sizeof(KVZP_WCHAR). It is
  // reset to 0 together with the statement.
  int32_t statementBytes = 0;
  int32_t qualifiedLength = 0;
  LdsConnectionEntry* prev = nullptr;
  LdsConnectionEntry* next = nullptr;
  std::u16string statement;  // empty: none prepared
  BLKI* block = nullptr;
  // Connect copies five units into op. The sixth stays zero from the value-initialisation and ends
  // the text.
  KVZP_WCHAR op[6] = {};
  COracleConn* conn = nullptr;
  // Holds up to kOraNameUnits units plus a zero. Connect passes kOraNameUnits as the copy limit,
  // so longer names are cut.
  KVZP_WCHAR schema[kOraNameUnits + 1] = {};
  KVZP_WCHAR table[kOraNameUnits + 1] = {};
  uint32_t schemaLength = 0, tableLength = 0;
  // Room for two names of kOraNameUnits units, the dot and a terminator: 2 × 32 + 2 = 66 units.
  KVZP_WCHAR qualified[2 * kOraNameUnits + 2] = {};
  const LFLI* definedFields = nullptr;  // the fields the result columns are defined into
};

// Shared by every export. Connect takes the lock itself around appending; the other exports go
// through Lookup and Remove.
KvzpLdsList<LdsConnectionEntry> g_list;

bool IsUtf16Session(uint16_t charset) { return charset == kOraUtf16 || charset == kOraAl16Utf16; }

// Error entries are added only when a control block was given. With a null block the code is still
// returned.
void AddEntry(BLKI* block, int32_t code) {
  if (block != nullptr) AddErrorEntry(block, 0, code, 0);
}

// Called on every failure path and by CloseFetch. An empty statement makes the next StartFetch
// rebuild and prepare it, so a failed query is never reused. Clearing definedFields forces the
// next row to be defined again.
void ReleaseStatement(LdsConnectionEntry* e) {
  e->statement.clear();
  e->statement.shrink_to_fit();
  e->statementBytes = 0;
  e->definedFields = nullptr;
}

// Defines the result columns into the buffers of one row's fields.
int DefineRow(LdsConnectionEntry* e, const LFLI* fields) {
  // Column positions count from 1 in list order: the nth field is defined at position n. The first
  // failing define returns its error code.
  int32_t position = 1;
  for (const LFLI* f = fields; f != nullptr; f = f->pNext, ++position)
    if (e->conn->DefineColumn(position, f->pValue, f->iBufferBytes, f->iColumnPosition,
                              f->pColumn != nullptr ? f->pColumn->dataType : 0, KvzpLdsIsNumberField(f)) != 0)
      return static_cast<int>(e->conn->GetLastErrorCode());
  // Recorded only after every define succeeded, so a partly defined list is never taken as already
  // defined.
  e->definedFields = fields;
  return 0;
}

// Builds and prepares the statement when none is kept, binds the search
// values, defines the first row and executes.
int StartFetch(LdsConnectionEntry* e, LFLI* search, LDRI* firstRow) {
  // A kept statement skips building and preparing. Later calls only rebind the search values,
  // redefine the first row and execute.
  if (e->statement.empty()) {
    try {
      KvzpLdsText schema{e->schema, static_cast<int32_t>(e->schemaLength)};
      KvzpLdsText table{e->table, static_cast<int32_t>(e->tableLength)};
      // A false result is reported as ORA_RC_PREPARE with both a trace line and an entry. The
      // trace text names the cause: a quote, semicolon or comment marker in a name.
      if (!KvzpLdsBuildSelect(firstRow->pFields, search, schema, table, e->op, u"=:1", &e->statement, true)) {
        ReleaseStatement(e);
        KvzpPrvTrace(e->block, 0, KVZP_TRC_ERROR, ORA_RC_PREPARE, kComponent, "KVZPLDSGetData",
                     "A table, schema or column name holds a quote, a semicolon or a comment marker", nullptr, 0);
        AddEntry(e->block, ORA_RC_PREPARE);
        return ORA_RC_PREPARE;
      }
    } catch (const std::bad_alloc&) {
      ReleaseStatement(e);
      AddEntry(e->block, ORA_RC_STMT_TEXT_NO_MEMORY);
      return ORA_RC_STMT_TEXT_NO_MEMORY;
    }
    // Example: a statement of 40 units with a 2-byte KVZP_WCHAR gives 80 bytes.
    e->statementBytes = static_cast<int32_t>(e->statement.size() * sizeof(KVZP_WCHAR));
    if (e->conn->PrepareQuery(e->statement.data(), e->statementBytes) != 0) {
      ReleaseStatement(e);
      return static_cast<int>(e->conn->GetLastErrorCode());
    }
  }
  int rc = 0;
  int32_t position = 1;
  // Each search field binds at its 1-based position in list order. Because rc is tested in the
  // loop condition, binding stops at the first failure.
  for (LFLI* f = search; f != nullptr && rc == 0; f = f->pNext, ++position)
    if (e->conn->BindSearchValue(position, f->pValue, f->iValueBytes, f->bNull, f->iColumnPosition,
                                 f->pColumn != nullptr ? f->pColumn->dataType : 0) != 0)
      rc = static_cast<int>(e->conn->GetLastErrorCode());
  // The order is bind, then define the first row, then execute.
  if (rc == 0) rc = DefineRow(e, firstRow->pFields);
  if (rc == 0 && e->conn->ExecuteQuery() != 0) rc = static_cast<int>(e->conn->GetLastErrorCode());
  // Any failure in binding, defining or executing discards the statement, so the next call
  // prepares afresh.
  if (rc != 0) ReleaseStatement(e);
  return rc;
}

// Reads the fetched values of one row into its fields; false when a
// date-time value could not be read.
bool ReadRow(LdsConnectionEntry* e, LDRI* row) {
  // Every return code is cleared first. Only a failing date-time read sets one again.
  row->iReturnCode = 0;
  for (LFLI* f = row->pFields; f != nullptr; f = f->pNext) {
    f->iReturnCode = 0;
    uint16_t length = 0;
    uint8_t isNull = 0;
    e->conn->GetColumnResult(f->iColumnPosition, &length, &isNull);
    f->bNull = isNull;
    // A NULL value reports 0 bytes whatever length came back.
    f->iValueBytes = isNull != 0 ? 0 : length;
    int code = 0;
    // Example: a 20-byte buffer reports 21 bytes, so the caller sees a value too long for it. The
    // INT32_MAX test keeps the +1 from overflowing.
    if (isNull == 0 && e->conn->Truncated(f->iColumnPosition)) {
      // A value longer than its buffer is told as such, never delivered as
      // the part the buffer holds.
      f->iValueBytes = f->iBufferBytes < INT32_MAX ? f->iBufferBytes + 1 : INT32_MAX;
    } else if (isNull == 0 && f->pColumn != nullptr) {
      int16_t type = f->pColumn->dataType;
      // Only the three date-time types need a read into a struct. For any other type need is 0,
      // and the fetched length stands.
      int32_t need = type == KVZP_DT_ODBC_DATE   ? static_cast<int32_t>(sizeof(KVZPDate))
                     : type == KVZP_DT_ODBC_TIME ? static_cast<int32_t>(sizeof(KVZPTime))
                     : type == KVZP_DT_ODBC_TIMESTAMP ? static_cast<int32_t>(sizeof(KVZPTS))
                                                      : 0;
      if (need > 0) {
        int rc;
        // A missing buffer, or one smaller than the struct, counts as a failed read without
        // calling the connection.
        if (f->pValue == nullptr || f->iBufferBytes < need)
          rc = -1;
        else if (type == KVZP_DT_ODBC_DATE)
          rc = e->conn->GetDateValue(f->iColumnPosition, static_cast<KVZPDate*>(f->pValue));
        else if (type == KVZP_DT_ODBC_TIME)
          rc = e->conn->GetTimeValue(f->iColumnPosition, static_cast<KVZPTime*>(f->pValue));
        else
          rc = e->conn->GetTimestampValue(f->iColumnPosition, static_cast<KVZPTS*>(f->pValue));
        // On success the value length becomes the struct size. The tests see 16 bytes for a
        // timestamp field.
        if (rc != 0) code = -1;
        else f->iValueBytes = need;
      }
    }
    // The first failing field marks both itself and the row and stops the read. Later fields of
    // the row are left unread.
    if (code != 0) {
      f->iReturnCode = code;
      row->iReturnCode = code;
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" {

KVZP_EXPORT int KVZPLDSEnvInit(void) { return g_list.EnvInit(); }

// While connections remain, the list answers with KVZP_LDS_RC_CONNECTIONS_OPEN; the tests see 6157
// and the connections stay usable.
KVZP_EXPORT int KVZPLDSEnvTerm(void) { return g_list.EnvTerm(KVZP_LDS_RC_CONNECTIONS_OPEN); }

// Always returns -1.
KVZP_EXPORT int KVZPLDSGetInfo(void) { return -1; }

KVZP_EXPORT int KVZPLDSConnect(BLKI* block, int32_t* handle, OPRI* operands, int16_t operandCount) {
  // A null handle pointer returns 6144 before the lock is taken or anything is allocated.
  if (handle == nullptr) return 6144;
  int rc = g_list.Lock();
  if (rc != 0) return rc;
  // nothrow allocation turns memory failure into a return code instead of an exception crossing
  // the C interface.
  LdsConnectionEntry* e = new (std::nothrow) LdsConnectionEntry();
  if (e == nullptr) {
    AddEntry(block, ORA_RC_ENTRY_NO_MEMORY);
    g_list.Unlock();
    return ORA_RC_ENTRY_NO_MEMORY;
  }
  // The handle is taken and the entry appended while the lock is held, before the connection is
  // made. Every later failure unlinks the entry, so a failed Connect leaves no handle in use.
  e->handle = g_list.NextHandle();
  g_list.Append(e);
  e->block = block;
  e->conn = new (std::nothrow) COracleConn();
  if (e->conn == nullptr) {
    AddEntry(block, ORA_RC_CONN_NO_MEMORY);
    g_list.Unlink(e);
    delete e;
    g_list.Unlock();
    return ORA_RC_CONN_NO_MEMORY;
  }
  // The control block is set before Connect so that connection errors are recorded in it.
  e->conn->SetControlBlock(block);
  KvzpLdsOperands ops;
  KvzpLdsReadOperands(operands, operandCount, &ops);
  std::memcpy(e->op, KvzpLdsOperatorText(ops.orOperator), 5 * sizeof(KVZP_WCHAR));
  e->schemaLength = KvzpLdsCopyText(ops.schema, e->schema, kOraNameUnits);
  e->tableLength = KvzpLdsCopyText(ops.table, e->table, kOraNameUnits);
  // Schema "." table, each whole.
  e->qualifiedLength = static_cast<int32_t>(
      KvzpLdsQualifiedName(e->schema, e->schemaLength, e->table, e->tableLength, e->qualified));

  // A false result from SetSecrets is reported as ORA_RC_CONNSTR_NO_MEMORY. The Connect that
  // follows passes each text's length in bytes, two per unit.
  if (!e->conn->SetSecrets(ops.connection, ops.password)) {
    AddEntry(block, ORA_RC_CONNSTR_NO_MEMORY);
    rc = ORA_RC_CONNSTR_NO_MEMORY;
  } else if (e->conn->Connect(ops.user.text, ops.user.units * 2, ops.password.text, ops.password.units * 2,
                              ops.connection.text, ops.connection.units * 2, e->schema,
                              static_cast<int32_t>(e->schemaLength * 2), e->table,
                              static_cast<int32_t>(e->tableLength * 2)) == 0) {
    *handle = e->handle;
    // Success is the only path where the entry stays in the list.
    g_list.Unlock();
    return 0;
  } else {
    rc = static_cast<int>(e->conn->GetLastErrorCode());
  }
  // Shared cleanup for both failures. A 0 code is mapped to -1 so a failed Connect never reads as
  // success.
  g_list.Unlink(e);
  delete e->conn;
  delete e;
  g_list.Unlock();
  return rc != 0 ? rc : -1;
}

KVZP_EXPORT int KVZPLDSDisconnect(int32_t handle) {
  // Remove finds the entry by handle and unlinks it, then runs the lambda. An empty list and an
  // unknown handle give the two codes passed in (8198 and 8199 in the tests).
  return g_list.Remove(handle, ORA_RC_LIST_EMPTY, ORA_RC_HANDLE_NOT_FOUND, [](LdsConnectionEntry* e) {
    delete e->conn;  // ends the session and frees its handles
    delete e;
  });
}

KVZP_EXPORT int KVZPLDSCloseFetch(int32_t handle) {
  LdsConnectionEntry* e = nullptr;
  int rc = g_list.Lookup(handle, &e, ORA_RC_LIST_EMPTY, ORA_RC_HANDLE_NOT_FOUND);
  if (rc != 0) return rc;
  // Dropping the statement makes the next GetData build, prepare and execute again, even if it
  // asks to continue.
  ReleaseStatement(e);
  e->openFetch = 0;
  return 0;
}

KVZP_EXPORT int KVZPLDSGetData(int32_t handle, LFLI* search, LDRI* firstRow, void* reserved1, int16_t reserved2,
                               int32_t maxRows, uint8_t continueFetch, int* rows) {
  (void)reserved1;
  (void)reserved2;
  // Zeroed first, so every early return reports no rows.
  if (rows != nullptr) *rows = 0;
  LdsConnectionEntry* e = nullptr;
  int rc = g_list.Lookup(handle, &e, ORA_RC_LIST_EMPTY, ORA_RC_HANDLE_NOT_FOUND);
  if (rc != 0) return rc;
  // Checked after the lookup, so an unknown handle is reported ahead of a missing row.
  if (firstRow == nullptr || firstRow->pFields == nullptr) return ORA_RC_FIELD_LIST_NULL;

  // A new query runs when no fetch is open or the caller does not continue. Continuing an open
  // fetch reads further rows of the query already executed.
  if (e->openFetch == 0 || continueFetch == 0) {
    rc = StartFetch(e, search, firstRow);
    if (rc != 0) return rc;
  }
  // At least one row is read. Example: maxRows 0 reads one row; maxRows 3 with two row descriptors
  // stops at the end of the chain after two.
  int32_t limit = maxRows > 1 ? maxRows : 1;
  int32_t count = 0;
  bool endOfData = false, lastFailed = false;
  for (LDRI* row = firstRow; row != nullptr;) {
    // Every row is read into its own buffers.
    if (row->pFields != e->definedFields) {
      rc = DefineRow(e, row->pFields);
      if (rc != 0) {
        ReleaseStatement(e);
        if (rows != nullptr) *rows = count;
        return rc;
      }
    }
    // Buffers are zeroed before each fetch so a shorter value does not trail bytes of an earlier,
    // longer one.
    for (LFLI* f = row->pFields; f != nullptr; f = f->pNext)
      if (f->pValue != nullptr && f->iBufferBytes > 0) std::memset(f->pValue, 0, static_cast<size_t>(f->iBufferBytes));
    // "No more rows" ends the loop as end of data. Any other fetch failure discards the statement
    // and reports the rows read so far.
    if (e->conn->FetchRow() != 0) {
      if (e->conn->GetLastErrorCode() == ORA_RC_NO_MORE_ROWS) {
        endOfData = true;
        break;
      }
      ReleaseStatement(e);
      if (rows != nullptr) *rows = count;
      return static_cast<int>(e->conn->GetLastErrorCode());
    }
    // The row counts whether or not it read fully. lastFailed keeps only the latest row's outcome.
    lastFailed = !ReadRow(e, row);
    ++count;
    if (count >= limit) break;
    row = row->pNext;
  }
  if (rows != nullptr) *rows = count;
  // The fetch stays open only when continuing and not at end of data. End of data returns
  // KVZP_LDS_RC_END_OF_DATA even with rows read; the tests see 6030 with 0 rows.
  e->openFetch = 1;
  if (continueFetch == 0 || endOfData) e->openFetch = 0;
  if (endOfData) return KVZP_LDS_RC_END_OF_DATA;
  return lastFailed ? -1 : 0;
}

KVZP_EXPORT int KVZPLDSGetColInfo(int32_t handle, LFLI* fields, int16_t fieldCount, void* operands,
                                  int16_t operandCount) {
  (void)fieldCount;
  (void)operands;
  (void)operandCount;
  // Checked before the handle lookup, so a null list gives this code even for an unknown handle.
  if (fields == nullptr) return ORA_RC_FIELD_LIST_NULL;
  LdsConnectionEntry* e = nullptr;
  int rc = g_list.Lookup(handle, &e, ORA_RC_LIST_EMPTY, ORA_RC_HANDLE_NOT_FOUND);
  if (rc != 0) return rc;
  for (LFLI* f = fields; f != nullptr; f = f->pNext) {
    // A field with no name, or a name of zero units, is reported as column not found without
    // asking the connection.
    int32_t units = KvzpLdsNameUnits(f->pColumn);
    const KVZP_WCHAR* name = KvzpLdsBareName(f->pColumn != nullptr ? f->pColumn->pWCName : nullptr, &units);
    OracleColumnInfo* c = nullptr;
    // Fields are described in list order. The first failure traces the column name and returns,
    // and fields before it keep their description.
    if (name == nullptr || units <= 0 || e->conn->GetColumnInfo(name, units * 2, &c) != 0) {
      rc = name == nullptr || units <= 0 ? ORA_RC_COLUMN_NOT_FOUND : static_cast<int>(e->conn->GetLastErrorCode());
      KvzpTraceToken token{name, KVZP_DT_WCHAR, KVZP_TOKID_COLNAME, units > 0 ? units * 2 : 0};
      KvzpPrvTrace(e->block, 0, KVZP_TRC_ERROR, rc, kComponent, "KVZPLDSGetColInfo", "Column Not found in rep table",
                   name != nullptr ? &token : nullptr, name != nullptr ? 1 : 0);
      return rc;
    }
    FLDI* col = f->pColumn;
    col->length = static_cast<int32_t>(c->length);
    col->precision = c->precision;
    col->scale = static_cast<int16_t>(c->scale);
    uint16_t cs = c->charsetId;
    // The listed charset ids give code page 0. Any other id is passed through as the code page.
    col->codePage = cs == 873 || cs == 871 || cs == 178 || cs == kOraUtf16 || cs == kOraAl16Utf16 ? 0u : cs;
    col->dbmsType = 'O';
    col->dataType = c->dataType;
    f->iColumnPosition = c->position;
    f->iColumnBytes = static_cast<int32_t>(c->dataSize);
    // NUMBER columns: NumberReadAs picks the data type, external type and byte size from the
    // provider field's type. Its defaults read data type 101 as VARNUM with the column's data
    // size.
    if (c->oracleType == SQLT_NUM) {
      // Otherwise data type 101, read as VARNUM: the form its conversions take.
      int16_t dataType = 101, external = SQLT_VNU;
      int32_t bytes = static_cast<int32_t>(c->dataSize);
      NumberReadAs(f->pField != nullptr ? f->pField->dataType : 0, &dataType, &external, &bytes);
      // The text comes in the session's character set: UTF-16 in a UTF-16 session.
      if (dataType == KVZP_DT_CHAR && IsUtf16Session(e->conn->CharsetId())) {
        dataType = KVZP_DT_WCHAR;
        bytes *= 2;
      }
      col->dataType = dataType;
      c->externalType = external;
      f->iColumnBytes = bytes;
      // A number read as text is as long as its text, not the NUMBER's 22
      // bytes: a key or a value of more characters is no longer cut.
      if (dataType == KVZP_DT_CHAR || dataType == KVZP_DT_WCHAR) col->length = dataType == KVZP_DT_WCHAR ? bytes / 2 : bytes;
    }
    // A number field reads a column as text with room for every digit of
    // any number's text (see DefineColumn): never cut, never rounded.
    if (KvzpLdsIsNumberField(f) && (col->dataType == KVZP_DT_CHAR || col->dataType == KVZP_DT_WCHAR)) {
      // The room only grows a smaller size. Example: an INTEGER key read as CHAR with 50 bytes
      // gets 800, or 1600 as wide text.
      const int32_t room = col->dataType == KVZP_DT_WCHAR ? 2 * kNumberTextBytes : kNumberTextBytes;
      if (f->iColumnBytes < room) f->iColumnBytes = room;
    }
    // Every date-time field is given 24 bytes, whatever the column reported.
    if (col->dataType == KVZP_DT_ODBC_DATE || col->dataType == KVZP_DT_ODBC_TIME ||
        col->dataType == KVZP_DT_ODBC_TIMESTAMP)
      f->iColumnBytes = 24;
  }
  return 0;
}

}  // extern "C"
