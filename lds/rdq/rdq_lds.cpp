// KVZPLDSRDQLib: the lookup data source of the RDQ database, over the ODBC
// wide-character call-level interface. Diagnostics of the client go to the
// trace under "RDQ_LDS"; no error entries are added.
#include "rdq_lds.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "kvzp_errentry.h"
#include "kvzp_export.h"
#include "kvzp_prventry.h"
#include "kvzp_tokens.h"
#include "kvzp_trace.h"

namespace {

constexpr const char* kComponent = "RDQ_LDS";

KvzpLdsList<LdsConnectionEntry> g_list;

SQLWCHAR* W(KVZP_WCHAR* text) { return reinterpret_cast<SQLWCHAR*>(text); }
SQLWCHAR* W(const char16_t* text) { return reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(text)); }

void TraceText(const LdsConnectionEntry* e, int16_t type, int32_t code, const char* function, const char* text) {
  KvzpPrvTrace(e != nullptr ? e->block : nullptr, 0, type, code, kComponent, function, text, nullptr, 0);
}

// Traces every diagnostic record of a handle; answers the result that ended
// the loop.
SQLRETURN ReportDiagnostics(const LdsConnectionEntry* e, SQLSMALLINT handleType, SQLHANDLE handle,
                            const char* function, int32_t messageNumber, int16_t messageType = KVZP_TRC_ERROR) {
  SQLRETURN rc = SQL_SUCCESS;
  if (handle == SQL_NULL_HANDLE) return SQL_INVALID_HANDLE;
  for (SQLSMALLINT record = 1;; ++record) {
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLWCHAR message[1025] = {};
    SQLSMALLINT length = 0;
    rc = SQLGetDiagRecW(handleType, handle, record, state, &native, message, 1025, &length);
    if (!SQL_SUCCEEDED(rc)) break;
    BLKI* block = e != nullptr ? e->block : nullptr;
    // The client may repeat the connection text or the password.
    if (e != nullptr) e->secrets.Hide(reinterpret_cast<KVZP_WCHAR*>(message));
    // The first record of a failure also goes to the caller's error list,
    // so that the client's own words reach the user without the trace.
    if (record == 1 && messageNumber > 0 && block != nullptr && AddErrorEntry(block, 0, messageNumber, 3) == 0) {
      AddErrorToken(block, state, KVZP_DT_WVARCHAR_SZ, KVZP_TOKID_SQLSTATE, 0);
      AddErrorToken(block, &native, KVZP_DT_INTEGER, KVZP_TOKID_SQLCODE, 0);
      AddErrorToken(block, message, KVZP_DT_WVARCHAR_SZ, KVZP_TOKID_SQLMESSAGE, 0);
    }
    if (KvzpPrvTraceWanted(block, messageType)) {
      KvzpTraceToken tokens[3] = {{state, KVZP_DT_WVARCHAR_SZ, KVZP_TOKID_SQLSTATE, 0},
                                  {&native, KVZP_DT_INTEGER, KVZP_TOKID_SQLCODE, 0},
                                  {message, KVZP_DT_WVARCHAR_SZ, KVZP_TOKID_SQLMESSAGE, 0}};
      KvzpPrvTrace(block, 0, messageType, messageNumber, kComponent, function, "RDQ CLI diagnostic error", tokens,
                   3);
    }
  }
  return rc;
}

void FreeHandle(LdsConnectionEntry* e, SQLSMALLINT type, SQLHANDLE* handle, const char* function) {
  if (*handle == SQL_NULL_HANDLE) return;
  if (!SQL_SUCCEEDED(SQLFreeHandle(type, *handle))) {
    ReportDiagnostics(e, type, *handle, function, -1);
  }
  *handle = SQL_NULL_HANDLE;
}

void PrintConnectionInfo(LdsConnectionEntry* e) {
  static const SQLUSMALLINT kTypes[] = {17, 18, 6, 77, 7, 2520, 2521, 2519, 2};
  for (SQLUSMALLINT type : kTypes) {
    uint8_t buffer[128] = {};
    SQLSMALLINT length = 0;
    SQLGetInfoW(e->dbc, type, buffer, sizeof buffer, &length);  // a refused type is no matter
    int slot = type == 2520 ? 0 : type == 2521 ? 1 : type == 2519 ? 2 : -1;
    if (slot >= 0) memcpy(&e->connectionInfo[slot], buffer, 4);
    if (type == 17) {  // the database's name
      static const char16_t kName[] = u"SQLite";
      const KVZP_WCHAR* name = reinterpret_cast<const KVZP_WCHAR*>(buffer);
      size_t i = 0;
      while (kName[i] != 0 && name[i] == kName[i]) ++i;
      e->sqlite = kName[i] == 0 && name[i] == 0;
    }
  }
}

int ConnectToRDQ(LdsConnectionEntry* e) {
  int code = 0;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &e->env))) {
    e->env = SQL_NULL_HENV;
    code = RDQ_RC_ENV_HANDLE;
  } else if (!SQL_SUCCEEDED(SQLSetEnvAttr(e->env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(3), 0))) {
    ReportDiagnostics(e, SQL_HANDLE_ENV, e->env, "ConnectToRDQ", RDQ_RC_ENV_ATTR);
    code = RDQ_RC_ENV_ATTR;
  } else if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, e->env, &e->dbc))) {
    e->dbc = SQL_NULL_HDBC;
    ReportDiagnostics(e, SQL_HANDLE_ENV, e->env, "ConnectToRDQ", RDQ_RC_CONN_HANDLE);
    code = RDQ_RC_CONN_HANDLE;
  }
  if (code == 0) {
    // A driver that does not know the attribute connects all the same.
    if (!SQL_SUCCEEDED(SQLSetConnectAttrW(e->dbc, 1252, reinterpret_cast<SQLPOINTER>(1), SQL_IS_INTEGER)))
      ReportDiagnostics(e, SQL_HANDLE_DBC, e->dbc, "ConnectToRDQ", 0, KVZP_TRC_WARNING);
    if (!SQL_SUCCEEDED(SQLConnectW(e->dbc, W(e->connection), SQL_NTS, W(e->user), SQL_NTS, W(e->password), SQL_NTS))) {
      ReportDiagnostics(e, SQL_HANDLE_DBC, e->dbc, "ConnectToRDQ", RDQ_RC_CONNECT);
      code = RDQ_RC_CONNECT;
    }
  }
  if (code == 0) {
    PrintConnectionInfo(e);
    return 0;
  }
  FreeHandle(e, SQL_HANDLE_DBC, &e->dbc, "ConnectToRDQ");
  FreeHandle(e, SQL_HANDLE_ENV, &e->env, "ConnectToRDQ");
  return code;
}

// Ends the entry's connection and frees its handles; failures are traced.
void CloseConnection(LdsConnectionEntry* e) {
  e->types.clear();
  FreeHandle(e, SQL_HANDLE_STMT, &e->stmt, "KVZPLDSDisconnect");
  if (e->dbc != SQL_NULL_HDBC && !SQL_SUCCEEDED(SQLDisconnect(e->dbc)))
    ReportDiagnostics(e, SQL_HANDLE_DBC, e->dbc, "KVZPLDSDisconnect", -1);
  FreeHandle(e, SQL_HANDLE_DBC, &e->dbc, "KVZPLDSDisconnect");
  FreeHandle(e, SQL_HANDLE_ENV, &e->env, "KVZPLDSDisconnect");
}

void DestroyEntry(LdsConnectionEntry* e) {
  KvzpLdsWipe(e->password, sizeof e->password);
  e->passwordLength = 0;
  delete e;
}

const SqlTypeItem* FindType(const LdsConnectionEntry* e, int32_t position) {
  for (const SqlTypeItem& t : e->types)
    if (t.sqlType != 0 && t.columnPosition == position) return &t;
  return nullptr;
}

void ReleaseStatement(LdsConnectionEntry* e, const char* function) {
  e->statement.clear();
  e->statement.shrink_to_fit();
  FreeHandle(e, SQL_HANDLE_STMT, &e->stmt, function);
  e->openFetch = 0;
}

// A column whose reals are read exactly: the real as 18 significant digits
// (the double they are the text of), the column's other values as they
// are, a text tagged where the column's values are untyped.
const char16_t* RealForm(const void* context, const LFLI* column) {
  const SqlTypeItem* type = FindType(static_cast<const LdsConnectionEntry*>(context), column->iColumnPosition);
  if (type == nullptr) return nullptr;
  switch (type->realForm) {
    case kRdqRealExact: return u"CASE typeof(@) WHEN 'real' THEN printf('%!.17e',@) ELSE @ END";
    case kRdqRealExactTagged:
      return u"CASE typeof(@) WHEN 'real' THEN printf('%!.17e',@) WHEN 'text' THEN 'T'||@ ELSE @ END";
    default: return nullptr;
  }
}

// Builds and prepares the statement when none is kept.
int PrepareStatement(LdsConnectionEntry* e, LFLI* search, LDRI* row) {
  if (!e->statement.empty()) return 0;
  try {
    KvzpLdsText schema{e->schema, static_cast<int32_t>(e->schemaLength)};
    KvzpLdsText table{e->table, static_cast<int32_t>(e->tableLength)};
    if (!KvzpLdsBuildSelect(row->pFields, search, schema, table, e->op, u"=?", &e->statement, false, RealForm, e)) {
      e->statement.clear();
      TraceText(e, KVZP_TRC_ERROR, RDQ_RC_PREPARE, "KVZPLDSGetData",
                "A table, schema or column name holds a quote, a semicolon or a comment marker");
      return RDQ_RC_PREPARE;
    }
  } catch (const std::bad_alloc&) {
    e->statement.clear();
    return RDQ_RC_STMT_NO_MEMORY;
  }
  int code = 0;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, e->dbc, &e->stmt))) {
    e->stmt = SQL_NULL_HSTMT;
    ReportDiagnostics(e, SQL_HANDLE_DBC, e->dbc, "KVZPLDSGetData", RDQ_RC_STMT_HANDLE);
    code = RDQ_RC_STMT_HANDLE;
  } else if (!SQL_SUCCEEDED(SQLPrepareW(e->stmt, W(e->statement.c_str()), SQL_NTS))) {
    ReportDiagnostics(e, SQL_HANDLE_STMT, e->stmt, "KVZPLDSGetData", RDQ_RC_PREPARE);
    code = RDQ_RC_PREPARE;
  }
  if (code != 0) ReleaseStatement(e, "KVZPLDSGetData");
  return code;
}

// The bytes of a terminated character key inside its buffer; -1 when no
// terminator is there, -2 when it has more than `maxChars` characters
// (-1: no limit). A character outside the BMP counts once, in UTF-8 and in
// UTF-16.
SQLLEN TextKeyBytes(const void* value, int32_t bufferBytes, int16_t bufferType, int32_t maxChars) {
  bool wide = bufferType == SQL_C_WCHAR || bufferType == kRdqCDbChar;
  int32_t chars = 0;
  if (wide) {
    const KVZP_WCHAR* w = static_cast<const KVZP_WCHAR*>(value);
    for (int32_t i = 0; i < bufferBytes / 2; ++i) {
      if (w[i] == 0) return maxChars >= 0 && chars > maxChars ? -2 : static_cast<SQLLEN>(i) * 2;
      if (!(w[i] >= 0xDC00 && w[i] <= 0xDFFF && i > 0 && w[i - 1] >= 0xD800 && w[i - 1] <= 0xDBFF)) ++chars;
    }
    return -1;
  }
  const unsigned char* b = static_cast<const unsigned char*>(value);
  for (int32_t i = 0; i < bufferBytes; ++i) {
    if (b[i] == 0) return maxChars >= 0 && chars > maxChars ? -2 : static_cast<SQLLEN>(i);
    if ((b[i] & 0xC0) != 0x80) ++chars;
  }
  return -1;
}

// Binds the search values by position. A search column that was never
// described fails the call: skipping it would move every later value onto
// the wrong marker. A key compared as a number is bound as a 64-bit
// integer where it is one and as a double where it is exactly one (the
// database compares both exactly with whatever it stores); a key that is
// neither (an integer beyond 64 bits or a fraction no double is) is bound
// as NULL, which equals no row's value, so that no row of a nearby number
// is found.
int BindSearch(LdsConnectionEntry* e, LFLI* search) {
  SQLFreeStmt(e->stmt, SQL_RESET_PARAMS);
  size_t count = 0;
  for (LFLI* f = search; f != nullptr; f = f->pNext) ++count;
  e->indicators.assign(count, 0);
  e->numbers.assign(count, 0);
  SQLUSMALLINT number = 0;
  for (LFLI* f = search; f != nullptr; f = f->pNext, ++number) {
    const SqlTypeItem* type = FindType(e, f->iColumnPosition);
    if (type == nullptr) {
      TraceText(e, KVZP_TRC_ERROR, RDQ_RC_NO_SQL_TYPE, "KVZPLDSGetData", "A search column was not described");
      return RDQ_RC_NO_SQL_TYPE;
    }
    int32_t width = RdqBufferTypeWidth(type->bufferType);
    if (f->bNull == 0 && (f->pValue == nullptr || f->iBufferBytes < (width > 0 ? width : 1))) {
      TraceText(e, KVZP_TRC_ERROR, RDQ_RC_BIND, "KVZPLDSGetData", "A search value buffer is missing or too short");
      return RDQ_RC_BIND;
    }
    int16_t sqlType = type->numberText ? static_cast<int16_t>(SQL_VARCHAR) : type->sqlType;
    SQLULEN columnSize = 0;
    bool text = sqlType == 1 || sqlType == 12 || sqlType == -96 || sqlType == -95 || sqlType == -9 || sqlType == -8;
    if (text)
      columnSize = static_cast<SQLULEN>(f->pColumn->length > 0 ? f->pColumn->length : 1);
    else if (sqlType == 3)
      columnSize = static_cast<SQLULEN>(f->pColumn->precision);
    SQLLEN length = SQL_NTS;
    if (f->bNull == 0 && width == 0) {
      // A character key is bound with its exact length: it must end inside
      // its buffer and fit the column, or it could match on a cut form.
      int32_t limit = text && f->pColumn->length > 0 ? f->pColumn->length : -1;
      length = TextKeyBytes(f->pValue, f->iBufferBytes, type->bufferType, limit);
      if (length < 0) {
        TraceText(e, KVZP_TRC_ERROR, RDQ_RC_BIND, "KVZPLDSGetData",
                  length == -1 ? "A search value has no end inside its buffer" : "A search value is longer than its column");
        return RDQ_RC_BIND;
      }
    }
    e->indicators[number] = f->bNull == 1 ? SQL_NULL_DATA : width > 0 ? 0 : length;
    SQLSMALLINT bufferType = type->bufferType;
    void* value = f->pValue;
    SQLLEN valueBytes = f->iBufferBytes;
    SQLSMALLINT scale = f->pColumn->scale;
    if (f->bNull == 0 && width == 0 &&
        (type->numberText || type->numericAffinity || (type->untyped && KvzpLdsIsNumberField(f)))) {
      int64_t whole = 0;
      double real = 0;
      const bool wide = type->bufferType == SQL_C_WCHAR || type->bufferType == kRdqCDbChar;
      const int16_t keyType = f->pField != nullptr ? f->pField->dataType : 0;
      const KvzpLdsKeyForm form = keyType == KVZP_DT_DOUBLE  ? KvzpLdsKeyForm::kDouble
                                  : keyType == KVZP_DT_FLOAT ? KvzpLdsKeyForm::kFloat
                                                             : KvzpLdsKeyForm::kDecimal;
      switch (KvzpLdsReadKeyNumber(f->pValue, static_cast<int32_t>(length), wide, &whole, &real, form)) {
        case KvzpLdsKeyNumber::kInteger:
          e->numbers[number] = whole;
          bufferType = SQL_C_SBIGINT;
          sqlType = SQL_BIGINT;
          break;
        case KvzpLdsKeyNumber::kDouble:
          // The database compares a double with what it stores exactly.
          std::memcpy(&e->numbers[number], &real, sizeof real);
          bufferType = SQL_C_DOUBLE;
          sqlType = SQL_DOUBLE;
          break;
        case KvzpLdsKeyNumber::kNotHeld: e->indicators[number] = SQL_NULL_DATA; break;  // equal to no row's value
        case KvzpLdsKeyNumber::kText: break;
      }
      if (bufferType != type->bufferType && e->indicators[number] != SQL_NULL_DATA) {
        value = &e->numbers[number];
        valueBytes = 8;
        columnSize = 0;
        scale = 0;
        e->indicators[number] = 0;
      }
    }
    if (!SQL_SUCCEEDED(SQLBindParameter(e->stmt, static_cast<SQLUSMALLINT>(number + 1), SQL_PARAM_INPUT,
                                       bufferType, sqlType, columnSize, scale, value, valueBytes,
                                       &e->indicators[number]))) {
      ReportDiagnostics(e, SQL_HANDLE_STMT, e->stmt, "KVZPLDSGetData", RDQ_RC_BIND);
      return RDQ_RC_BIND;
    }
  }
  return 0;
}

// The number a floating column's text tells: the text the database gives
// of a double (one optional sign, digits with at most one full stop, an
// optional exponent) read to its nearest double. Any other text (Inf and
// -Inf, a sign after a sign) is a text the column holds, no number a
// field takes: a quiet NaN, which the database never stores.
double FloatingText(const char* text, SQLLEN bytes) {
  const double none = std::numeric_limits<double>::quiet_NaN();
  if (bytes <= 0) return none;
  const char* end = text + bytes;
  const char* p = text[0] == '+' ? text + 1 : text;  // from_chars takes a minus only
  const char* body = text[0] == '+' || text[0] == '-' ? text + 1 : text;
  bool digit = false;
  const char* q = body;
  for (; q < end && *q >= '0' && *q <= '9'; ++q) digit = true;
  if (q < end && *q == '.')
    for (++q; q < end && *q >= '0' && *q <= '9'; ++q) digit = true;
  if (!digit) return none;
  if (q < end && (*q == 'e' || *q == 'E')) {
    ++q;
    if (q < end && (*q == '+' || *q == '-')) ++q;
    if (q >= end || *q < '0' || *q > '9') return none;
    while (q < end && *q >= '0' && *q <= '9') ++q;
  }
  if (q != end) return none;
  // The database writes a double beyond its range as Inf: a text beyond
  // it is no double of the database's.
  double v = 0;
  const std::from_chars_result r = std::from_chars(p, end, v);
  return r.ec == std::errc() && r.ptr == end ? v : none;
}

// Reads a floating column's value as its text and the number it tells into
// the value buffer (8 bytes of double, 4 of float).
SQLRETURN ReadFloating(LdsConnectionEntry* e, SQLUSMALLINT column, const SqlTypeItem* type, LFLI* f,
                       SQLLEN* indicator) {
  char text[72] = {};
  SQLRETURN rc = SQLGetData(e->stmt, column, SQL_C_CHAR, text, sizeof text, indicator);
  if (!SQL_SUCCEEDED(rc) || *indicator == SQL_NULL_DATA) return rc;
  // A text longer than the buffer is no number of the database's.
  const SQLLEN bytes = *indicator >= 0 && *indicator < static_cast<SQLLEN>(sizeof text) ? *indicator : -1;
  const double v = bytes >= 0 ? FloatingText(text, bytes) : std::numeric_limits<double>::quiet_NaN();
  if (type->bufferType == SQL_C_FLOAT) {
    const float g = static_cast<float>(v);
    std::memcpy(f->pValue, &g, sizeof g);
  } else {
    std::memcpy(f->pValue, &v, sizeof v);
  }
  *indicator = RdqBufferTypeWidth(type->bufferType);
  return SQL_SUCCESS;
}

// A number column's text read with its real in full (see RealForm), in
// `text` of `*bytes` bytes, into the field's value buffer: a tagged text
// loses its tag; a real goes into an integer, packed or Oracle number
// field as its exact value (a floating field reads its digits, which are
// the double's). *bytes becomes the bytes of the value written; false when
// the text is longer than the buffer (nothing written).
bool ExactReal(const SqlTypeItem* type, LFLI* f, const char* text, SQLLEN* bytes) {
  char* out = static_cast<char*>(f->pValue);
  SQLLEN n = *bytes;
  if (type->realForm == kRdqRealExactTagged && n > 0 && text[0] == 'T') {
    ++text;
    --n;
  } else {
    const int16_t field = f->pField != nullptr ? f->pField->dataType : 0;
    double x = 0;
    if (field != KVZP_DT_DOUBLE && field != KVZP_DT_FLOAT && n > 0 &&
        std::memchr(text, 'e', static_cast<size_t>(n)) != nullptr) {
      const std::from_chars_result r = std::from_chars(text, text + n, x);
      if (r.ec == std::errc() && r.ptr == text + n && std::isfinite(x)) {
        char exact[48];
        const int32_t written = KvzpLdsExactRealText(x, exact, f->iBufferBytes < 48 ? f->iBufferBytes : 48);
        if (written >= 0) {
          std::memcpy(out, exact, static_cast<size_t>(written) + 1);
          *bytes = written;
          return true;
        }
      }
    }
  }
  if (n + 1 > f->iBufferBytes) return false;
  std::memmove(out, text, static_cast<size_t>(n));
  out[n] = 0;
  *bytes = n;
  return true;
}

// Reads a number column whose reals are read in full as text; the
// indicator as SQLGetData gives it, with the bytes of the value written.
SQLRETURN ReadNumberText(LdsConnectionEntry* e, SQLUSMALLINT column, const SqlTypeItem* type, LFLI* f,
                         SQLLEN* indicator) {
  // A real's text may be longer than the value it is written as.
  char local[96];
  const bool direct = f->iBufferBytes >= static_cast<int32_t>(sizeof local);
  char* text = direct ? static_cast<char*>(f->pValue) : local;
  const SQLLEN room = direct ? f->iBufferBytes : static_cast<SQLLEN>(sizeof local);
  SQLRETURN rc = SQLGetData(e->stmt, column, SQL_C_CHAR, text, room, indicator);
  if (!SQL_SUCCEEDED(rc) || *indicator == SQL_NULL_DATA || *indicator == SQL_NO_TOTAL || *indicator < 0 ||
      *indicator + 1 > room)
    return rc;  // a text longer than its buffer is told as such
  SQLLEN bytes = *indicator;
  if (ExactReal(type, f, text, &bytes)) *indicator = bytes;
  return rc;
}

// Reads one fetched row into the descriptor's fields; answers a code to
// remember for the call (6176), else 0.
int ReadRow(LdsConnectionEntry* e, LDRI* row) {
  int remembered = 0;
  row->iReturnCode = 0;
  SQLUSMALLINT column = 1;
  for (LFLI* f = row->pFields; f != nullptr; f = f->pNext, ++column) {
    f->iReturnCode = 0;
    int code = 0;
    const SqlTypeItem* type = FindType(e, f->iColumnPosition);
    int32_t width = type != nullptr ? RdqBufferTypeWidth(type->bufferType) : 0;
    if (f->pValue == nullptr || f->iBufferBytes < 1 || f->iBufferBytes < width) {
      code = RDQ_RC_FIELD_BUFFER;
    } else if (type == nullptr) {
      // Read with the driver's default type it could overrun the buffer.
      code = remembered = RDQ_RC_NO_SQL_TYPE;
    } else {
      memset(f->pValue, 0, static_cast<size_t>(f->iBufferBytes));
      SQLLEN indicator = 0;
      const bool floating = !type->numberText && (type->bufferType == SQL_C_DOUBLE || type->bufferType == SQL_C_FLOAT);
      bool wide = type->bufferType == SQL_C_WCHAR || type->bufferType == kRdqCDbChar;
      SQLRETURN rc = floating ? ReadFloating(e, column, type, f, &indicator)
                     : type->realForm != kRdqRealAsIs && !wide
                         ? ReadNumberText(e, column, type, f, &indicator)
                         : SQLGetData(e->stmt, column, type->bufferType, f->pValue, f->iBufferBytes, &indicator);
      const SQLLEN terminator = wide ? 2 : 1;
      bool truncated = width == 0 && indicator != SQL_NULL_DATA &&
                       (indicator == SQL_NO_TOTAL || indicator + terminator > f->iBufferBytes);
      if (!SQL_SUCCEEDED(rc)) {
        ReportDiagnostics(e, SQL_HANDLE_STMT, e->stmt, "KVZPLDSGetData", RDQ_RC_READ_FIELD);
        code = RDQ_RC_READ_FIELD;
      } else if (indicator == SQL_NULL_DATA) {
        f->bNull = 1;
        memset(f->pValue, 0, f->iBufferBytes >= 2 ? 2 : 1);
      } else if (truncated) {
        // A text longer than its buffer is told as such, never passed on as
        // the part the buffer holds.
        f->bNull = 0;
        SQLLEN whole = indicator == SQL_NO_TOTAL ? static_cast<SQLLEN>(f->iBufferBytes) + 1 : indicator + terminator;
        f->iValueBytes = whole > INT32_MAX ? INT32_MAX : static_cast<int32_t>(whole);
      } else {
        f->bNull = 0;
        // A text's bytes with its terminator, so that a zero inside the
        // value stays apparent to the provider.
        if (width == 0) f->iValueBytes = static_cast<int32_t>(indicator) + (wide ? 2 : 1);
      }
    }
    if (code != 0) {
      f->iReturnCode = code;
      row->iReturnCode = code;
      break;
    }
  }
  return remembered;
}

// The search-pattern escape of the connection's driver (0: none).
KVZP_WCHAR PatternEscape(LdsConnectionEntry* e) {
  if (!e->escapeKnown) {
    SQLWCHAR text[8] = {};
    SQLSMALLINT length = 0;
    e->escape = 0;
    if (SQL_SUCCEEDED(SQLGetInfoW(e->dbc, SQL_SEARCH_PATTERN_ESCAPE, text, sizeof text, &length)) && length >= 2)
      e->escape = static_cast<KVZP_WCHAR>(text[0]);
    e->escapeKnown = true;
  }
  return e->escape;
}

// A name as a catalogue pattern that matches only itself: '_', '%' and the
// escape escaped.
std::u16string Literal(const KVZP_WCHAR* name, KVZP_WCHAR escape) {
  std::u16string out;
  for (const KVZP_WCHAR* p = name; *p != 0; ++p) {
    if (escape != 0 && (*p == u'_' || *p == u'%' || *p == escape)) out.push_back(escape);
    out.push_back(*p);
  }
  return out;
}

bool SameName(const SQLWCHAR* got, SQLLEN gotBytes, const KVZP_WCHAR* want) {
  if (gotBytes == SQL_NULL_DATA || gotBytes < 0) return false;
  size_t units = static_cast<size_t>(gotBytes) / 2;
  size_t i = 0;
  for (; i < units && want[i] != 0; ++i) {
    KVZP_WCHAR a = static_cast<KVZP_WCHAR>(got[i]), b = want[i];
    if (a >= u'a' && a <= u'z') a = static_cast<KVZP_WCHAR>(a - 32);
    if (b >= u'a' && b <= u'z') b = static_cast<KVZP_WCHAR>(b - 32);
    if (a != b) return false;
  }
  return i == units && want[i] == 0;
}

// Runs the columns catalogue call for one column and leaves the cursor on
// the row that describes exactly that column of exactly the entry's table:
// SQL_SUCCESS, SQL_NO_DATA when no row does, or SQL_ERROR. The names go as
// literal patterns, and each row's names are checked as well, for drivers
// that do not honour the escape.
SQLRETURN FindColumn(LdsConnectionEntry* e, SQLHSTMT stmt, const KVZP_WCHAR* column) {
  KVZP_WCHAR escape = PatternEscape(e);
  // Table and schema without the pair of double quotes they may come in.
  int32_t units = static_cast<int32_t>(e->schemaLength);
  const KVZP_WCHAR* bare = KvzpLdsBareName(e->schema, &units);
  std::u16string schemaName(bare, static_cast<size_t>(units));
  units = static_cast<int32_t>(e->tableLength);
  bare = KvzpLdsBareName(e->table, &units);
  std::u16string tableName(bare, static_cast<size_t>(units));
  std::u16string schema = Literal(schemaName.c_str(), escape), table = Literal(tableName.c_str(), escape),
                 name = Literal(column, escape);
  bool withSchema = e->schemaLength != 0;
  if (!SQL_SUCCEEDED(SQLColumnsW(stmt, nullptr, 0, withSchema ? W(schema.c_str()) : nullptr,
                                 withSchema ? SQL_NTS : 0, W(table.c_str()), SQL_NTS, W(name.c_str()), SQL_NTS)))
    return SQL_ERROR;
  for (;;) {
    SQLRETURN fr = SQLFetch(stmt);
    if (fr == SQL_NO_DATA) return SQL_NO_DATA;
    if (!SQL_SUCCEEDED(fr)) return SQL_ERROR;
    SQLWCHAR text[kRdqTextUnits + 2] = {};
    SQLLEN bytes = 0;
    if (withSchema) {
      if (!SQL_SUCCEEDED(SQLGetData(stmt, 2, SQL_C_WCHAR, text, sizeof text, &bytes))) return SQL_ERROR;
      // A driver without schemas answers none; one that has them must match.
      if (bytes > 0 && !SameName(text, bytes, schemaName.c_str())) continue;
    }
    if (!SQL_SUCCEEDED(SQLGetData(stmt, 3, SQL_C_WCHAR, text, sizeof text, &bytes))) return SQL_ERROR;
    if (!SameName(text, bytes, tableName.c_str())) continue;
    if (!SQL_SUCCEEDED(SQLGetData(stmt, 4, SQL_C_WCHAR, text, sizeof text, &bytes))) return SQL_ERROR;
    if (SameName(text, bytes, column)) return SQL_SUCCESS;
  }
}

}  // namespace

int MapSqlTypeToDataType(int16_t sqlType, int16_t* dataType) {
  switch (sqlType) {
    case 1: case 12: case 3: *dataType = KVZP_DT_VARCHAR_SZ; return 0;
    case 4: *dataType = KVZP_DT_INTEGER; return 0;
    case 5: *dataType = KVZP_DT_SMALLINT; return 0;
    case 6: case 8: *dataType = KVZP_DT_DOUBLE; return 0;
    case 7: *dataType = KVZP_DT_FLOAT; return 0;
    case 91: *dataType = KVZP_DT_ODBC_DATE; return 0;
    case 92: *dataType = KVZP_DT_ODBC_TIME; return 0;
    case 93: *dataType = KVZP_DT_ODBC_TIMESTAMP; return 0;
    case -96: case -95: case -9: case -8: *dataType = KVZP_DT_WVARCHAR_SZ; return 0;
    case -6: *dataType = KVZP_DT_TINYINT; return 0;
    case -5: *dataType = KVZP_DT_LONG_LONG; return 0;
    default: return RDQ_RC_TYPE_UNSUPPORTED;
  }
}

int MapSqlTypeToBufferType(int16_t sqlType) {
  switch (sqlType) {
    case 1: case 12: case 3: return SQL_C_CHAR;
    case 4: return SQL_C_LONG;
    case 5: return SQL_C_SHORT;
    case 6: case 8: return SQL_C_DOUBLE;
    case 7: return SQL_C_FLOAT;
    case 91: return SQL_C_DATE;
    case 92: return SQL_C_TIME;
    case 93: return SQL_C_TIMESTAMP;
    case -96: case -95: return kRdqCDbChar;
    case -9: case -8: return SQL_C_WCHAR;
    case -6: return SQL_C_TINYINT;
    case -5: return SQL_C_SBIGINT;
    default: return RDQ_RC_TYPE_UNSUPPORTED;
  }
}

bool RdqNumberAsText(int16_t sqlType, const KVZP_WCHAR* typeName) {
  switch (sqlType) {
    case 4: case 5: case -6: case -5: case 2: case 3: return true;
    case 1: case 12: case 6: case 7: case 8: break;
    default: return false;
  }
  if (typeName == nullptr) return false;
  for (const char16_t* name : {u"NUMERIC", u"DECIMAL", u"NUMBER", u"DEC"}) {
    size_t i = 0;
    for (; name[i] != 0; ++i) {
      KVZP_WCHAR ch = typeName[i];
      if (ch >= u'a' && ch <= u'z') ch = static_cast<KVZP_WCHAR>(ch - 32);
      if (ch != name[i]) break;
    }
    if (name[i] != 0) continue;
    KVZP_WCHAR next = typeName[i];
    if (next == 0 || next == u'(' || next == u' ') return true;
  }
  return false;
}

bool RdqSqliteKeepsNumbers(const KVZP_WCHAR* typeName) {
  if (typeName == nullptr || typeName[0] == 0) return false;
  std::string upper;
  for (size_t i = 0; i < 64 && typeName[i] != 0; ++i) {
    KVZP_WCHAR ch = typeName[i];
    if (ch >= u'a' && ch <= u'z') ch = static_cast<KVZP_WCHAR>(ch - 32);
    upper += ch < 0x80 ? static_cast<char>(ch) : '?';
  }
  // SQLite's rules, in its order.
  auto has = [&upper](const char* part) { return upper.find(part) != std::string::npos; };
  if (has("INT")) return true;
  if (has("CHAR") || has("CLOB") || has("TEXT") || has("BLOB")) return false;
  return true;  // REAL or NUMERIC affinity
}

int32_t RdqBufferTypeWidth(int16_t bufferType) {
  switch (bufferType) {
    case SQL_C_LONG: return 4;
    case SQL_C_SHORT: return 2;
    case SQL_C_DOUBLE: return 8;
    case SQL_C_FLOAT: return 4;
    case SQL_C_DATE: return static_cast<int32_t>(sizeof(SQL_DATE_STRUCT));
    case SQL_C_TIME: return static_cast<int32_t>(sizeof(SQL_TIME_STRUCT));
    case SQL_C_TIMESTAMP: return static_cast<int32_t>(sizeof(SQL_TIMESTAMP_STRUCT));
    case SQL_C_TINYINT: return 1;
    case SQL_C_SBIGINT: return 8;
    default: return 0;
  }
}

extern "C" {

KVZP_EXPORT int KVZPLDSEnvInit(void) { return g_list.EnvInit(); }

KVZP_EXPORT int KVZPLDSEnvTerm(void) { return g_list.EnvTerm(KVZP_LDS_RC_CONNECTIONS_OPEN); }

KVZP_EXPORT int KVZPLDSGetInfo(void) { return -1; }

KVZP_EXPORT int KVZPLDSConnect(BLKI* block, int32_t* handle, OPRI* operands, int16_t operandCount) {
  if (handle == nullptr) return RDQ_RC_TOKEN_NULL;
  int rc = g_list.Lock();
  if (rc != 0) return rc;
  LdsConnectionEntry* e = new (std::nothrow) LdsConnectionEntry();
  if (e == nullptr) {
    g_list.Unlock();
    return RDQ_RC_ENTRY_NO_MEMORY;
  }
  e->handle = g_list.NextHandle();
  g_list.Append(e);
  e->block = block;
  KvzpLdsOperands ops;
  KvzpLdsReadOperands(operands, operandCount, &ops);
  e->userLength = KvzpLdsCopyText(ops.user, e->user, kRdqTextUnits);
  e->passwordLength = KvzpLdsCopyText(ops.password, e->password, kRdqTextUnits);
  e->connectionLength = KvzpLdsCopyText(ops.connection, e->connection, kRdqTextUnits);
  e->tableLength = KvzpLdsCopyText(ops.table, e->table, kRdqTextUnits);
  e->schemaLength = KvzpLdsCopyText(ops.schema, e->schema, kRdqTextUnits);
  memcpy(e->op, KvzpLdsOperatorText(ops.orOperator), 5 * sizeof(KVZP_WCHAR));
  e->qualifiedLength = KvzpLdsQualifiedName(e->schema, e->schemaLength, e->table, e->tableLength, e->qualified);

  rc = e->secrets.Set(ops.connection, ops.password) ? ConnectToRDQ(e) : RDQ_RC_ENTRY_NO_MEMORY;
  // The password is needed for the connect step only.
  KvzpLdsWipe(e->password, sizeof e->password);
  e->passwordLength = 0;
  if (rc == 0) {
    *handle = e->handle;
  } else {
    g_list.Unlink(e);
    DestroyEntry(e);
  }
  g_list.Unlock();
  return rc;
}

KVZP_EXPORT int KVZPLDSDisconnect(int32_t handle) {
  return g_list.Remove(handle, RDQ_RC_LIST_EMPTY, RDQ_RC_TOKEN_NOT_FOUND, [](LdsConnectionEntry* e) {
    CloseConnection(e);
    DestroyEntry(e);
  });
}

KVZP_EXPORT int KVZPLDSCloseFetch(int32_t handle) {
  LdsConnectionEntry* e = nullptr;
  int rc = g_list.Lookup(handle, &e, RDQ_RC_LIST_EMPTY, RDQ_RC_TOKEN_NOT_FOUND);
  if (rc != 0) return rc;
  ReleaseStatement(e, "KVZPLDSCloseFetch");
  return 0;
}

KVZP_EXPORT int KVZPLDSGetData(int32_t handle, LFLI* search, LDRI* firstRow, void* reserved1, int16_t reserved2,
                               int32_t maxRows, uint8_t continueFetch, int* rows) {
  (void)reserved1;
  (void)reserved2;
  if (rows != nullptr) *rows = 0;
  LdsConnectionEntry* e = nullptr;
  int rc = g_list.Lookup(handle, &e, RDQ_RC_LIST_EMPTY, RDQ_RC_TOKEN_NOT_FOUND);
  if (rc != 0) return rc;
  if (firstRow == nullptr || firstRow->pFields == nullptr) return RDQ_RC_FIELD_LIST_NULL;

  if (e->openFetch == 0 || continueFetch == 0) {
    if (e->openFetch != 0) {  // a cursor left open by an unfinished fetch
      SQLFreeStmt(e->stmt, SQL_CLOSE);
      e->openFetch = 0;
    }
    rc = PrepareStatement(e, search, firstRow);
    if (rc == 0) rc = BindSearch(e, search);
    if (rc == 0 && !SQL_SUCCEEDED(SQLExecute(e->stmt))) {
      ReportDiagnostics(e, SQL_HANDLE_STMT, e->stmt, "KVZPLDSGetData", RDQ_RC_EXECUTE);
      rc = RDQ_RC_EXECUTE;
    }
    if (rc != 0) {
      if (e->stmt != SQL_NULL_HSTMT) SQLFreeStmt(e->stmt, SQL_CLOSE);
      return rc;
    }
  }

  int32_t limit = maxRows > 1 ? maxRows : 1;
  int32_t count = 0;
  bool endOfData = false;
  int remembered = 0;
  for (LDRI* row = firstRow; row != nullptr;) {
    SQLRETURN fr = SQLFetch(e->stmt);
    if (fr == SQL_NO_DATA) {
      endOfData = true;
      break;
    }
    if (!SQL_SUCCEEDED(fr)) {
      ReportDiagnostics(e, SQL_HANDLE_STMT, e->stmt, "KVZPLDSGetData", RDQ_RC_READ_FIELD);
      SQLFreeStmt(e->stmt, SQL_CLOSE);
      e->openFetch = 0;
      if (rows != nullptr) *rows = count;
      return RDQ_RC_READ_FIELD;
    }
    int code = ReadRow(e, row);
    if (code != 0) remembered = code;
    ++count;
    if (count >= limit) break;
    row = row->pNext;
  }
  if (rows != nullptr) *rows = count;
  e->openFetch = 1;
  if (continueFetch == 0 || endOfData) {
    if (!SQL_SUCCEEDED(SQLFreeStmt(e->stmt, SQL_CLOSE))) {
      ReportDiagnostics(e, SQL_HANDLE_STMT, e->stmt, "KVZPLDSGetData", RDQ_RC_CLOSE_CURSOR);
      return RDQ_RC_CLOSE_CURSOR;
    }
    e->openFetch = 0;
  }
  if (endOfData) return KVZP_LDS_RC_END_OF_DATA;
  return remembered;
}

KVZP_EXPORT int KVZPLDSGetColInfo(int32_t handle, LFLI* fields, int16_t fieldCount, void* operands,
                                  int16_t operandCount) {
  (void)fieldCount;
  (void)operands;
  (void)operandCount;
  if (fields == nullptr) return RDQ_RC_FIELD_LIST_NULL;
  LdsConnectionEntry* e = nullptr;
  int rc = g_list.Lookup(handle, &e, RDQ_RC_LIST_EMPTY, RDQ_RC_TOKEN_NOT_FOUND);
  if (rc != 0) return rc;

  SQLHSTMT stmt = SQL_NULL_HSTMT;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, e->dbc, &stmt))) {
    ReportDiagnostics(e, SQL_HANDLE_DBC, e->dbc, "KVZPLDSGetColInfo", RDQ_RC_STMT_HANDLE);
    return RDQ_RC_STMT_HANDLE;
  }
  // The table grows by the nodes the list really has; a failure takes back
  // only what this call added.
  size_t before = e->types.size();
  size_t nodes = 0;
  for (LFLI* f = fields; f != nullptr; f = f->pNext) ++nodes;
  try {
    e->types.reserve(before + nodes);
  } catch (const std::bad_alloc&) {
    FreeHandle(e, SQL_HANDLE_STMT, &stmt, "KVZPLDSGetColInfo");
    return RDQ_RC_TYPES_NO_MEMORY;
  }
  for (LFLI* f = fields; f != nullptr && rc == 0; f = f->pNext) {
    KVZP_WCHAR name[kRdqTextUnits + 1] = {};
    int32_t units = KvzpLdsNameUnits(f->pColumn);
    const KVZP_WCHAR* bare = KvzpLdsBareName(f->pColumn != nullptr ? f->pColumn->pWCName : nullptr, &units);
    KvzpLdsCopyText(KvzpLdsText{bare, units}, name, kRdqTextUnits);
    if (f->pColumn == nullptr) {
      rc = RDQ_RC_COLUMNS;
      break;
    }
    SQLRETURN fr = SQL_ERROR;
    try {
      fr = FindColumn(e, stmt, name);
    } catch (const std::bad_alloc&) {
      rc = RDQ_RC_TYPES_NO_MEMORY;
      break;
    }
    if (fr == SQL_ERROR) {
      ReportDiagnostics(e, SQL_HANDLE_STMT, stmt, "KVZPLDSGetColInfo", RDQ_RC_COLUMNS);
      rc = RDQ_RC_COLUMNS;
      break;
    }
    if (fr == SQL_NO_DATA) {
      rc = RDQ_RC_COLUMN_NOT_FOUND;
    } else if (!SQL_SUCCEEDED(fr)) {
      ReportDiagnostics(e, SQL_HANDLE_STMT, stmt, "KVZPLDSGetColInfo", RDQ_RC_COLUMNS);
      rc = RDQ_RC_COLUMNS;
    } else {
      // Read in column order, as drivers without SQL_GD_ANY_ORDER want.
      SQLLEN sizeInd = 0, digitsInd = 0, radixInd = 0, bufferInd = 0, ind = 0, nameInd = 0;
      int16_t radix = 0, sqlType = 0, digits = 0;
      int32_t size = 0, position = 0, bufferLength = 0;
      SQLWCHAR typeName[64] = {};
      bool ok = SQL_SUCCEEDED(SQLGetData(stmt, 5, SQL_C_SSHORT, &sqlType, 4, &ind)) &&
                SQL_SUCCEEDED(SQLGetData(stmt, 6, SQL_C_WCHAR, typeName, sizeof typeName - sizeof(SQLWCHAR), &nameInd)) &&
                SQL_SUCCEEDED(SQLGetData(stmt, 7, SQL_C_SLONG, &size, 4, &sizeInd)) &&
                SQL_SUCCEEDED(SQLGetData(stmt, 8, SQL_C_SLONG, &bufferLength, 4, &bufferInd)) &&
                SQL_SUCCEEDED(SQLGetData(stmt, 9, SQL_C_SSHORT, &digits, 4, &digitsInd)) &&
                SQL_SUCCEEDED(SQLGetData(stmt, 10, SQL_C_SSHORT, &radix, 4, &radixInd)) &&
                SQL_SUCCEEDED(SQLGetData(stmt, 17, SQL_C_SLONG, &position, 4, &ind));
      // A radix of 0, as some drivers give for non-numeric types, counts as none.
      if (radixInd == SQL_NULL_DATA || radix == 0) radix = -1;
      int16_t dataType = 0;
      if (ok && MapSqlTypeToDataType(sqlType, &dataType) != 0) {
        rc = RDQ_RC_TYPE_UNSUPPORTED;
      } else if (ok) {
        f->pColumn->dataType = dataType;
        if (sizeInd != SQL_NULL_DATA) {
          if (radix == 10 || radix == 2)
            f->pColumn->precision = size;
          else if (radix == -1)
            f->pColumn->length = size;
        }
        if (digitsInd != SQL_NULL_DATA) f->pColumn->scale = digits;
        f->iColumnPosition = position;
        SqlTypeItem item{sqlType, static_cast<int16_t>(MapSqlTypeToBufferType(sqlType)), position};
        item.untyped = (sqlType == 12 || sqlType == 1) && (nameInd == SQL_NULL_DATA || nameInd == 0 || typeName[0] == 0);
        item.numericAffinity = e->sqlite && (sqlType == 12 || sqlType == 1) && !item.untyped &&
                               RdqSqliteKeepsNumbers(reinterpret_cast<KVZP_WCHAR*>(typeName));
        if (bufferInd != SQL_NULL_DATA) f->iColumnBytes = bufferLength;
        // A provider's field gets a number column's value whole, as its
        // text: a binary buffer of the declared width would cut it, and a
        // double round the exact decimals.
        if (f->pField != nullptr &&
            RdqNumberAsText(sqlType, nameInd == SQL_NULL_DATA ? nullptr : reinterpret_cast<KVZP_WCHAR*>(typeName))) {
          int32_t chars = kRdqNumberTextChars;
          if ((sqlType == 2 || sqlType == 3) && f->pColumn->precision + 2 > chars) chars = f->pColumn->precision + 2;
          f->pColumn->dataType = KVZP_DT_VARCHAR_SZ;
          f->pColumn->length = chars;
          f->iColumnBytes = chars + 1;
          item.bufferType = SQL_C_CHAR;
          item.numberText = true;
        }
        // SQLite's driver gives a real as 15 digits: a number field reads it
        // by every digit of its binary value instead.
        if (e->sqlite && f->pField != nullptr) {
          const bool floatingColumn = !item.numberText && (sqlType == 6 || sqlType == 7 || sqlType == 8);
          if (floatingColumn || (item.numberText && KvzpLdsIsNumberField(f)))
            item.realForm = kRdqRealExact;
          else if ((item.untyped || item.numericAffinity) && KvzpLdsIsNumberField(f))
            item.realForm = kRdqRealExactTagged;
        }
        f->bNumberKey = item.numberText || item.numericAffinity || (item.untyped && KvzpLdsIsNumberField(f)) ? 1 : 0;
        e->types.push_back(item);
      }
      if (!ok && rc == 0) {
        ReportDiagnostics(e, SQL_HANDLE_STMT, stmt, "KVZPLDSGetColInfo", RDQ_RC_COLUMNS);
        rc = RDQ_RC_COLUMNS;
      }
    }
    if (!SQL_SUCCEEDED(SQLFreeStmt(stmt, SQL_CLOSE)))
      ReportDiagnostics(e, SQL_HANDLE_STMT, stmt, "KVZPLDSGetColInfo", -1);
  }
  if (rc != 0) e->types.resize(before);
  FreeHandle(e, SQL_HANDLE_STMT, &stmt, "KVZPLDSGetColInfo");
  return rc;
}

}  // extern "C"
