// COracleConn: connect with the choice of character set, the statement,
// binds and defines by position, the table description and the error
// reports (component "ORA_CONN", service token 0).
#include "oracle_conn.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kvzp_dataconv.h"
#include "kvzp_errentry.h"
#include "kvzp_ldscommon.h"
#include "kvzp_prventry.h"
#include "kvzp_tokens.h"
#include "kvzp_trace.h"

namespace {

// Each trace line of this file carries this component name. The four function names that follow
// label which method a trace line comes from.
constexpr const char* kComponent = "ORA_CONN";
constexpr const char* kConnect = "COracleConn::Connect";
constexpr const char* kPrepare = "COracleConn::PrepareQuery";
constexpr const char* kColumns = "COracleConn::GetColumnInfo";
constexpr const char* kReport = "COracleConn::FetchErrorMessage";

// Traces with no control block and service token 0, under this file's component. Tokens and count
// pass through unchanged, and there are no tokens by default.
void Trace(int16_t type, int32_t code, const char* function, const char* text, const KvzpTraceToken* tokens = nullptr,
           int16_t count = 0) {
  KvzpPrvTrace(nullptr, 0, type, code, kComponent, function, text, tokens, count);
}

// Both character set ids go out as SMALLINT tokens, so each is narrowed to a signed 16-bit value
// before it is traced.
void TraceCharsets(const char* text, uint16_t charset, uint16_t ncharset) {
  int16_t cs = static_cast<int16_t>(charset), ncs = static_cast<int16_t>(ncharset);
  KvzpTraceToken tokens[2] = {{&cs, KVZP_DT_SMALLINT, KVZP_TOKID_ORA_CHARSET, 0},
                              {&ncs, KVZP_DT_SMALLINT, KVZP_TOKID_ORA_NCHARSET, 0}};
  Trace(KVZP_TRC_INFO, 0, kConnect, text, tokens, 2);
}

// The bytes are wiped first only when asked, as for the user and password buffers. The buffer is
// then freed and reset to empty, so a second release finds a null pointer and frees nothing.
void Release(OraBuffer* b, bool wipe = false) {
  if (b->data != nullptr && wipe) KvzpLdsWipe(b->data, static_cast<size_t>(b->size));
  std::free(b->data);
  *b = OraBuffer{};
}

// These three column types are bound and defined through a datetime descriptor, not through a
// plain buffer.
bool IsTimestampType(int16_t t) { return t == SQLT_TIMESTAMP || t == SQLT_TIMESTAMP_TZ || t == SQLT_TIMESTAMP_LTZ; }

// The units of a terminated text whose UTF-8 fits in `room` bytes, cut
// between characters; a unit of a broken pair becomes '?'.
int32_t Utf8Fit(KVZP_WCHAR* text, int32_t room) {
  // Example for room 4 and "aé€": 'a' takes 1 byte and 'é' takes 2, 3 in all; '€' would make 6, so
  // the loop stops with 2 units. A valid surrogate pair counts as one 4-byte character of two
  // units. A lone surrogate is rewritten to '?' in place and counted as 1 byte.
  int32_t units = 0, bytes = 0;
  while (text[units] != 0) {
    KVZP_WCHAR c = text[units];
    int32_t n = 1, size = c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
    if (c >= 0xD800 && c < 0xE000) {
      // The next unit is read only while this one is a lead surrogate. In a terminated text it is
      // at worst the terminator, which fails the trail test.
      if (c < 0xDC00 && text[units + 1] >= 0xDC00 && text[units + 1] < 0xE000) {
        n = 2;
        size = 4;
      } else {
        text[units] = u'?';
        size = 1;
      }
    }
    if (bytes + size > room) break;
    bytes += size;
    units += n;
  }
  return units;
}

// Drops an incomplete UTF-8 sequence from the end of a terminated text.
void CutToCharacter(char* text) {
  // Example: "ab" then 0xE2 0x82, a three-byte lead and one continuation byte. start steps back
  // over 0x82 to the lead; want is 3 but only 2 bytes remain, so the lead becomes 0 and the text
  // is "ab". A lone lead byte at the end is dropped the same way. At most four continuation bytes
  // are stepped over, and a text made only of continuation bytes is left as it is.
  size_t n = std::strlen(text);
  size_t start = n;
  while (start > 0 && n - start < 4 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) --start;
  if (start == 0) return;
  unsigned char lead = static_cast<unsigned char>(text[start - 1]);
  size_t want = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (n - (start - 1) < want) text[start - 1] = 0;
}

bool IsNational(uint16_t charset) { return charset == kOraUtf16 || charset == kOraAl16Utf16; }

// Only ASCII a-z are folded. Both texts must hold at least `units` units; the callers rule out
// different lengths before calling.
bool SameIgnoringCase(const KVZP_WCHAR* a, const KVZP_WCHAR* b, size_t units) {
  for (size_t i = 0; i < units; ++i) {
    KVZP_WCHAR x = a[i], y = b[i];
    if (x >= u'a' && x <= u'z') x = static_cast<KVZP_WCHAR>(x - 32);
    if (y >= u'a' && y <= u'z') y = static_cast<KVZP_WCHAR>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// The external type a column is bound and defined with for a node's data
// type, and the width of a fixed-width external type (0: the caller's bytes).
int16_t ExternalType(const OracleColumnInfo& c, int16_t dataType) {
  // Example for a NUMBER column: data type KVZP_DT_DOUBLE makes NumberReadAs answer KVZP_DT_DOUBLE
  // with SQLT_BDOUBLE, so the column is bound as a binary double. KVZP_DT_INTEGER makes it answer
  // KVZP_DT_CHAR; the types differ, so the column's own external type is used. Data type 0, or a
  // column that is not NUMBER, always takes the column's external type.
  int16_t type = 0, external = 0;
  int32_t bytes = 0;
  if (c.oracleType == SQLT_NUM && dataType != 0) {
    if (dataType == 101) return SQLT_VNU;  // the form of data type 101: its length byte first
    // Each column data type a NUMBER is read as is also the field type that chooses it.
    if (NumberReadAs(dataType, &type, &external, &bytes) && type == dataType) return external;
  }
  return c.externalType;
}

// Only three external types have a fixed width. SQLT_INT is 1, 2 or 4 bytes by the field's integer
// type, and any other data type gets 4. SQLT_BFLOAT is 4 bytes and SQLT_BDOUBLE is 8. Binds and
// defines check the caller's buffer against this width and then pass exactly this many bytes.
int32_t FixedWidth(int16_t external, int16_t dataType) {
  switch (external) {
    case SQLT_INT:
      return dataType == KVZP_DT_SMALLINT || dataType == KVZP_DT_USMALLINT ? 2
             : dataType == KVZP_DT_TINYINT || dataType == KVZP_DT_UTINYINT ? 1
                                                                           : 4;
    case SQLT_BFLOAT: return 4;
    case SQLT_BDOUBLE: return 8;
    default: return 0;
  }
}

// What a NUMBER column's key is as a number: its text, its VARNUM or its
// double read as a number the database compares (see KvzpLdsReadKeyNumber);
// *real is the double a kDouble text is.
KvzpLdsKeyNumber NumberKey(int16_t external, const void* value, int32_t bytes, bool wide, int64_t* whole,
                           double* real) {
  if (external == SQLT_CHR) {
    // A fixed-width text key without its padding.
    const char* b = static_cast<const char*>(value);
    // Trailing blanks and zeros are dropped first. In wide text a unit is two bytes, and it is
    // dropped only when its first byte is a blank or zero and its second byte is zero.
    const int32_t step = wide ? 2 : 1;
    while (bytes >= step && (b[bytes - step] == ' ' || b[bytes - step] == 0) && (!wide || b[bytes - 1] == 0)) bytes -= step;
    return KvzpLdsReadKeyNumber(value, bytes, wide, whole, real);
  }
  if (external == SQLT_BDOUBLE || external == SQLT_BFLOAT) {
    // Bound as it is: the database compares a double (a float's own value)
    // exactly with what it stores.
    return KvzpLdsKeyNumber::kText;
  }
  if (external == SQLT_VNU) {
    // The VARNUM's digits as text: base-100 digits and a power of ten.
    const unsigned char* v = static_cast<const unsigned char*>(value);
    // The length byte must count at least the exponent byte, must fit within `bytes`, and must be
    // at most 21. So the text below holds at most 20 digit pairs, a sign and the exponent within
    // its 64 bytes. Any other value is bound as given.
    if (bytes < 2 || v[0] < 1 || v[0] + 1 > bytes || v[0] > 21) return KvzpLdsKeyNumber::kText;
    // A one-byte VARNUM whose exponent byte is 128 is zero. It answers kInteger without writing
    // *whole, so the integer bound is the caller's initial value, which is 0 in BindSearchValue.
    if (v[0] == 1 && v[1] == 128) return KvzpLdsKeyNumber::kInteger;
    // Example: the bytes 3, 194, 2, 24. The exponent byte has its top bit set, so the number is
    // positive, with e = 66 - 65 = 1. The digits 2 and 24 give the pairs "01" and "23". The
    // exponent written is 2 * (1 - 2 + 1) = 0, so "0123E0" is read as 123.
    const bool negative = (v[1] & 0x80) == 0;
    const int e = negative ? 62 - v[1] : (v[1] & 0x7F) - 65;
    char text[64];
    int n = 0, pairs = 0;
    if (negative) text[n++] = '-';
    for (int i = 2; i <= v[0]; ++i) {
      // A negative mantissa may end in a 102 byte. That byte is no digit and ends the digits.
      if (negative && v[i] == 102) break;
      const int d = negative ? 101 - v[i] : v[i] - 1;
      if (d < 0 || d > 99) return KvzpLdsKeyNumber::kText;
      text[n++] = static_cast<char>('0' + d / 10);
      text[n++] = static_cast<char>('0' + d % 10);
      ++pairs;
    }
    if (pairs == 0) return KvzpLdsKeyNumber::kText;
    // Each base-100 pair is two decimal digits, so the power of ten is twice the shift counted in
    // pairs.
    n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "E%d", 2 * (e - pairs + 1));
    return KvzpLdsReadKeyNumber(text, n, false, whole, real);
  }
  return KvzpLdsKeyNumber::kText;
}

}  // namespace

// Answers how a NUMBER column is read for a given field type: the data type and external type it
// is fetched as, and the buffer bytes it needs. Answers false for a field type that has no such
// reading.
bool NumberReadAs(int16_t fieldType, int16_t* dataType, int16_t* externalType, int32_t* bytes) {
  switch (fieldType) {
    // Text fields take the number's own text, signs and fractions whole.
    case KVZP_DT_CHAR: case KVZP_DT_WCHAR: case KVZP_DT_VARCHAR: case KVZP_DT_VARCHAR_SZ: case KVZP_DT_WVARCHAR:
    case KVZP_DT_WVARCHAR_SZ:
      *dataType = KVZP_DT_CHAR; *externalType = SQLT_CHR; *bytes = 50; return true;
    case KVZP_DT_LONG_LONG: case KVZP_DT_U_LONG_LONG:
      *dataType = KVZP_DT_CHAR; *externalType = SQLT_CHR; *bytes = 21; return true;
    // The narrower integers too: the text is wide enough for any value, the
    // unsigned ones' included, and keeps a fraction or a sign that the
    // field cannot hold for the provider to refuse (a binary integer would
    // be rounded or wrapped by the client).
    case KVZP_DT_INTEGER: case KVZP_DT_U_INTEGER: case KVZP_DT_SMALLINT: case KVZP_DT_USMALLINT:
    case KVZP_DT_TINYINT: case KVZP_DT_UTINYINT:
      *dataType = KVZP_DT_CHAR; *externalType = SQLT_CHR; *bytes = 50; return true;
    case KVZP_DT_DECIMAL_PKD: *dataType = KVZP_DT_CHAR; *externalType = SQLT_CHR; *bytes = 41; return true;
    // A VARNUM field too: the field takes the number exactly or fails, as
    // from any other source.
    case KVZP_DT_ORA_VARNUM: *dataType = KVZP_DT_CHAR; *externalType = SQLT_CHR; *bytes = 50; return true;
    // DOUBLE and FLOAT fields both read the number as an 8-byte binary double.
    case KVZP_DT_DOUBLE: *dataType = KVZP_DT_DOUBLE; *externalType = SQLT_BDOUBLE; *bytes = 8; return true;
    // A FLOAT field takes the double, which its conversion checks against
    // the float's range as it does any other double.
    case KVZP_DT_FLOAT: *dataType = KVZP_DT_DOUBLE; *externalType = SQLT_BDOUBLE; *bytes = 8; return true;
    default: return false;
  }
}

// Picks the field data type for a described column. Texts get WCHAR or CHAR depending on whether
// their character set is one of the two national ones. NUMBER gets data type 101, which
// ExternalType binds as VARNUM. SQLT_DAT, type 156 and the timestamps get KVZP_DT_ODBC_TIMESTAMP,
// the binary floats get their float or double type, the intervals get KVZP_DT_INTEGER, and any
// other type is text.
int16_t MapColumnType(uint16_t oracleType, uint16_t charsetId) {
  switch (oracleType) {
    case SQLT_CHR: case SQLT_AFC: return IsNational(charsetId) ? KVZP_DT_WCHAR : KVZP_DT_CHAR;
    case SQLT_NUM: return 101;
    case SQLT_DAT: case 156: case SQLT_TIMESTAMP: case SQLT_TIMESTAMP_TZ: case SQLT_TIMESTAMP_LTZ:
      return KVZP_DT_ODBC_TIMESTAMP;
    case SQLT_IBFLOAT: return KVZP_DT_FLOAT;
    case SQLT_IBDOUBLE: return KVZP_DT_DOUBLE;
    case SQLT_INTERVAL_YM: case SQLT_INTERVAL_DS: return KVZP_DT_INTEGER;
    default: return KVZP_DT_CHAR;
  }
}

// Gives the code page the conversion library receives for a character set id. Three ids answer 0;
// every other id is passed on unchanged.
uint32_t OraCodePage(uint16_t charsetId) {
  return charsetId == 873 || charsetId == 871 || charsetId == 178 ? 0u : charsetId;
}

// The buffers are released before the session ends, and the user and password buffers are wiped.
// EndSession needs the service, error and session handles, so it runs before FreeHandles.
COracleConn::~COracleConn() {
  ReleaseColumns();
  Release(&user_, true);
  Release(&password_, true);
  Release(&connection_);
  Release(&table_);
  Release(&schema_);
  Release(&qualified_);
  Release(&statement_);
  EndSession();
  FreeHandles();
}

// Ends a session only when Connect began one. A failure is reported through FetchErrorMessage, and
// the flag is cleared either way, so a second call does nothing.
void COracleConn::EndSession() {
  if (sessionBegun_ == 0) return;
  sword s = OCISessionEnd(svc_, err_, session_, OCI_DEFAULT);
  if (s != OCI_SUCCESS) FetchErrorMessage(s, ORA_RC_SESSION_END, false);
  sessionBegun_ = 0;
}

// Child handles are freed before the environment they came from. Each pointer is then nulled, so
// Connect's second attempt allocates afresh and a later call frees nothing twice.
void COracleConn::FreeHandles() {
  if (stmt_ != nullptr) OCIHandleFree(stmt_, OCI_HTYPE_STMT);
  if (session_ != nullptr) OCIHandleFree(session_, OCI_HTYPE_SESSION);
  if (server_ != nullptr) OCIHandleFree(server_, OCI_HTYPE_SERVER);
  if (svc_ != nullptr) OCIHandleFree(svc_, OCI_HTYPE_SVCCTX);
  if (err_ != nullptr) OCIHandleFree(err_, OCI_HTYPE_ERROR);
  if (env_ != nullptr) OCIHandleFree(env_, OCI_HTYPE_ENV);
  stmt_ = nullptr;
  session_ = nullptr;
  server_ = nullptr;
  svc_ = nullptr;
  err_ = nullptr;
  env_ = nullptr;
}

// columnCount_ bounds every loop here, so after a Describe that stopped part way only the columns
// it reached are looked at. The zero-filled arrays leave the names and descriptors of unreached
// columns null. Everything is reset to empty, so the next GetColumnInfo describes the table again.
void COracleConn::ReleaseColumns() {
  for (int32_t i = 0; i < columnCount_ && columns_ != nullptr; ++i) std::free(columns_[i].name);
  if (binds_ != nullptr)
    for (int32_t i = 0; i < columnCount_; ++i)
      if (binds_[i].dateTime != nullptr) OCIDescriptorFree(binds_[i].dateTime, binds_[i].descriptorType);
  if (defines_ != nullptr)
    for (int32_t i = 0; i < columnCount_; ++i)
      if (defines_[i].dateTime != nullptr) OCIDescriptorFree(defines_[i].dateTime, defines_[i].descriptorType);
  std::free(columns_);
  std::free(binds_);
  std::free(defines_);
  columns_ = nullptr;
  binds_ = nullptr;
  defines_ = nullptr;
  columnCount_ = 0;
}

// Puts a caller's UTF-16 text into `out` in the session's character set, wiping whatever `out`
// held. A null or empty text leaves `out` empty and succeeds. For a UTF-16 session the bytes are
// copied with two zero bytes after them. Otherwise the buffer allows four bytes per unit plus one,
// so 10 bytes (5 units) get 21, and the text is converted into it. On failure the call traces,
// answers FailQuiet's code and leaves `out` empty.
int COracleConn::ToSession(const KVZP_WCHAR* text, int32_t bytes, OraBuffer* out, uint32_t noMemory,
                           const char* convTrace, bool terminate) {
  Release(out, true);
  if (text == nullptr || bytes <= 0) return 0;
  if (charset_ == kOraUtf16) {
    out->size = bytes + 2;
    out->data = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(out->size), 1));
    if (out->data == nullptr) {
      *out = OraBuffer{};
      Trace(KVZP_TRC_ERROR, static_cast<int32_t>(noMemory), kConnect, "Mem Alloc Fail");
      return FailQuiet(noMemory);
    }
    std::memcpy(out->data, text, static_cast<size_t>(bytes));
    out->length = bytes;
    return 0;
  }
  out->size = bytes / 2 * 4 + 1;
  out->data = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(out->size), 1));
  if (out->data == nullptr) {
    *out = OraBuffer{};
    Trace(KVZP_TRC_ERROR, static_cast<int32_t>(noMemory), kConnect, "Mem Alloc Fail");
    return FailQuiet(noMemory);
  }
  FLDI page{};
  page.codePage = OraCodePage(charset_);
  page.dbmsType = 'O';
  int32_t sourceLength = bytes, written = 0;
  int rc = KVZPCnvWCharToVarcharSz(text, &sourceLength, out->data, out->size, &written, &page);
  if (rc != 0) {
    Release(out, true);
    // A conversion failure is traced under Connect when a trace text is given, and under
    // PrepareQuery otherwise.
    Trace(KVZP_TRC_ERROR, rc, convTrace != nullptr ? kConnect : kPrepare, convTrace);
    return FailQuiet(static_cast<uint32_t>(rc));
  }
  (void)terminate;
  out->length = written;
  return 0;
}

// Each text arrives as UTF-16 bytes. The first attempt opens the environment in UTF-16 for both
// character sets, begins a session and reads the server's character set. When that set differs,
// charset_ takes the server's id, everything is torn down, and the second attempt reconnects with
// the texts converted into that set. ncharset_ stays UTF-16 throughout. Answers 0, or -1 with
// everything released.
int COracleConn::Connect(const KVZP_WCHAR* user, int32_t userBytes, const KVZP_WCHAR* password,
                         int32_t passwordBytes, const KVZP_WCHAR* connection, int32_t connectionBytes,
                         const KVZP_WCHAR* schema, int32_t schemaBytes, const KVZP_WCHAR* table,
                         int32_t tableBytes) {
  charset_ = kOraUtf16;
  ncharset_ = kOraUtf16;
  bool ok = false, failed = false;
  // The loop runs at most twice. `failed` stops it on any error, and `ok` ends it once the
  // server's set matches the one in use.
  for (int attempt = 0; attempt < 2 && !failed; ++attempt) {
    TraceCharsets("Initiating Conn", charset_, ncharset_);
    sword s = OCIEnvNlsCreate(&env_, OCI_THREADED, nullptr, nullptr, nullptr, nullptr, 0, nullptr, charset_, ncharset_);
    if (s != OCI_SUCCESS) {
      env_ = nullptr;
      Fail(s, ORA_RC_ENV);
      failed = true;
      break;
    }
    TraceCharsets("Conn OK", charset_, ncharset_);
    // The handles are allocated in this order from the new environment. When one fails, it is
    // nulled, and the ones before it are freed later by FreeHandles.
    struct {
      void** handle;
      ub4 type;
      uint32_t code;
    } handles[] = {{reinterpret_cast<void**>(&err_), OCI_HTYPE_ERROR, ORA_RC_ERROR_HANDLE},
                   {reinterpret_cast<void**>(&server_), OCI_HTYPE_SERVER, ORA_RC_SERVER_HANDLE},
                   {reinterpret_cast<void**>(&svc_), OCI_HTYPE_SVCCTX, ORA_RC_SVCCTX_HANDLE},
                   {reinterpret_cast<void**>(&session_), OCI_HTYPE_SESSION, ORA_RC_SESSION_HANDLE},
                   {reinterpret_cast<void**>(&stmt_), OCI_HTYPE_STMT, ORA_RC_STMT_HANDLE}};
    for (auto& h : handles) {
      s = OCIHandleAlloc(env_, h.handle, h.type, 0, nullptr);
      if (s != OCI_SUCCESS) {
        *h.handle = nullptr;
        Fail(s, h.code);
        failed = true;
        break;
      }
    }
    if (failed) break;
    // The texts are converted afresh on each attempt, because the second attempt uses another
    // character set and the first attempt's buffers were released.
    if (ToSession(connection, connectionBytes, &connection_, ORA_RC_CONNSTR_NO_MEMORY, "ConnStr_ConvFail_W_C", true) != 0 ||
        ToSession(user, userBytes, &user_, ORA_RC_USER_NO_MEMORY, "UName_ConvFail_W_C", true) != 0 ||
        ToSession(password, passwordBytes, &password_, ORA_RC_PASSWORD_NO_MEMORY, "Pass_ConvFail_W_C", true) != 0) {
      failed = true;
      break;
    }
    if ((s = OCIServerAttach(server_, err_, connection_.data, connection_.length, OCI_DEFAULT)) != OCI_SUCCESS) {
      Fail(s, ORA_RC_ATTACH);
      failed = true;
      break;
    }
    if ((s = OCIAttrSet(svc_, OCI_HTYPE_SVCCTX, server_, 0, OCI_ATTR_SERVER, err_)) != OCI_SUCCESS) {
      Fail(s, ORA_RC_SET_SERVER);
      failed = true;
      break;
    }
    if ((s = OCIAttrSet(session_, OCI_HTYPE_SESSION, user_.data, static_cast<ub4>(user_.length), OCI_ATTR_USERNAME,
                        err_)) != OCI_SUCCESS) {
      Fail(s, ORA_RC_SET_USER);
      failed = true;
      break;
    }
    if ((s = OCIAttrSet(session_, OCI_HTYPE_SESSION, password_.data, static_cast<ub4>(password_.length),
                        OCI_ATTR_PASSWORD, err_)) != OCI_SUCCESS) {
      // The password buffer is wiped as soon as it is no longer needed, on this failure as on the
      // success path below.
      Release(&password_, true);
      Fail(s, ORA_RC_SET_PASSWORD);
      failed = true;
      break;
    }
    s = OCISessionBegin(svc_, err_, session_, OCI_CRED_RDBMS, OCI_DEFAULT);
    // The password is not needed once the session has begun or failed.
    Release(&password_, true);
    if (s != OCI_SUCCESS) {
      Fail(s, ORA_RC_SESSION_BEGIN);
      failed = true;
      break;
    }
    sessionBegun_ = 1;
    ub2 serverCharset = 0;
    if ((s = OCIAttrGet(server_, OCI_HTYPE_SERVER, &serverCharset, nullptr, OCI_ATTR_CHARSET_ID, err_)) !=
        OCI_SUCCESS) {
      Fail(s, ORA_RC_GET_CHARSET);
      failed = true;
      break;
    }
    // On the second attempt, a server set that still differs ends the loop with neither ok nor
    // failed set, and that case is reported after the loop.
    if (serverCharset == charset_) {
      ok = true;
      break;
    }
    charset_ = serverCharset;
    // The id is traced. A failed name lookup is only reported; it does not stop the retry.
    char name[101] = {};
    if ((s = OCINlsCharSetIdToName(env_, reinterpret_cast<oratext*>(name), sizeof name, charset_)) != OCI_SUCCESS)
      FetchErrorMessage(s, 0, false);
    int16_t cs = static_cast<int16_t>(charset_);
    KvzpTraceToken token{&cs, KVZP_DT_SMALLINT, KVZP_TOKID_ORA_CHARSET, 0};
    Trace(KVZP_TRC_INFO, 0, kConnect, "DBCharSetName", &token, 1);
    // Tear-down before the retry: the session ends and every handle is freed, env_ included, so
    // OCIEnvNlsCreate makes a new environment. The converted connection and user texts are
    // released.
    EndSession();
    FreeHandles();
    Release(&connection_);
    Release(&user_, true);
  }
  if (ok) {
    // The session is set on the service context only after the loop, and only for an attempt that
    // succeeded. A null session handle counts as an invalid handle.
    sword s = OCIAttrSet(svc_, OCI_HTYPE_SVCCTX, session_, 0, OCI_ATTR_SESSION, err_);
    if (s != OCI_SUCCESS || session_ == nullptr) {
      Fail(s != OCI_SUCCESS ? s : OCI_INVALID_HANDLE, ORA_RC_SET_SESSION);
      ok = false;
    }
  } else if (!failed) {
    // Two attempts that each saw another character set.
    FailQuiet(ORA_RC_SET_SESSION);
  }
  if (ok) {
    // Schema and table are kept converted into the session set. An empty schema leaves schema_
    // empty.
    ok = ToSession(schema, schemaBytes, &schema_, ORA_RC_SCHEMA_NO_MEMORY, "Schema_ConvFail_W_C", false) == 0 &&
         ToSession(table, tableBytes, &table_, ORA_RC_TABLE_NO_MEMORY, "TblName_ConvFail_W_C", false) == 0;
  }
  if (ok) {
    // The name the table is described by, each part quoted as the statement
    // quotes it; a refused name leaves it empty and the description fails.
    std::u16string name;
    // Example: schema hr and table emp give "HR"."EMP". A name already in one pair of double
    // quotes is kept as written.
    bool allowed = true;
    try {
      if (schemaBytes > 0) {
        allowed = KvzpLdsQuoteName(schema, schemaBytes / 2, true, &name);
        name.push_back(u'.');
      }
      allowed = allowed && KvzpLdsQuoteName(table, tableBytes / 2, true, &name);
    } catch (const std::bad_alloc&) {
      FailQuiet(ORA_RC_QUALIFIED_NO_MEMORY);
      ok = false;
    }
    if (ok && allowed &&
        ToSession(name.data(), static_cast<int32_t>(name.size() * 2), &qualified_, ORA_RC_QUALIFIED_NO_MEMORY,
                  "TblName_ConvFail_W_C", false) != 0)
      ok = false;
  }
  // The connection, user and password texts are released on success and failure alike, the last
  // two wiped. Only the schema, table and qualified name outlive Connect.
  Release(&connection_);
  Release(&user_, true);
  Release(&password_, true);
  if (ok) return 0;
  Release(&schema_);
  Release(&table_);
  Release(&qualified_);
  EndSession();
  FreeHandles();
  return -1;
}

// Puts the statement into the session set as ToSession does, with its own traces and codes, then
// prepares it on the service context; stmt_ receives the handle OCIStmtPrepare2 answers. It uses
// svc_ and err_, so it needs a successful Connect first.
int COracleConn::PrepareQuery(const KVZP_WCHAR* text, int32_t bytes) {
  Release(&statement_);
  if (charset_ == kOraUtf16) {
    statement_.size = bytes + 2;
    statement_.data = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(statement_.size), 1));
    if (statement_.data == nullptr) {
      statement_ = OraBuffer{};
      Trace(KVZP_TRC_ERROR, ORA_RC_STMT_NO_MEMORY, kPrepare, "Stmt malloc fail");
      return FailQuiet(ORA_RC_STMT_NO_MEMORY);
    }
    std::memcpy(statement_.data, text, static_cast<size_t>(bytes));
    statement_.length = bytes;
  } else {
    statement_.size = bytes / 2 * 4 + 1;
    statement_.data = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(statement_.size), 1));
    if (statement_.data == nullptr) {
      statement_ = OraBuffer{};
      Trace(KVZP_TRC_ERROR, ORA_RC_STMT_NO_MEMORY, kPrepare, "Stmt malloc fail");
      return FailQuiet(ORA_RC_STMT_NO_MEMORY);
    }
    FLDI page{};
    page.codePage = OraCodePage(charset_);
    page.dbmsType = 'O';
    int32_t sourceLength = bytes, written = 0;
    int rc = KVZPCnvWCharToVarcharSz(text, &sourceLength, statement_.data, statement_.size, &written, &page);
    if (rc != 0) {
      Release(&statement_);
      Trace(KVZP_TRC_ERROR, rc, kPrepare, "Stmt_ConvFail_W_C");
      return FailQuiet(static_cast<uint32_t>(rc));
    }
    statement_.length = written;
  }
  // Prepared with the text's own length: the buffer's zero fill is no part of it.
  sword s = OCIStmtPrepare2(svc_, &stmt_, err_, statement_.data, static_cast<ub4>(statement_.length), nullptr, 0,
                            OCI_NTV_SYNTAX, OCI_DEFAULT);
  if (s != OCI_SUCCESS) return Fail(s, ORA_RC_PREPARE);
  return 0;
}

// Adds an error entry with one token. The token is the column's index when no description is at
// hand. Otherwise it is the described name, typed wide or narrow by the session set, with its byte
// length. Nothing is added without a control block, or when the entry itself fails.
void COracleConn::AddColumnToken(uint32_t m, const OracleColumnInfo* column, int32_t index) {
  if (block_ == nullptr) return;
  if (AddErrorEntry(block_, 0, static_cast<int32_t>(m), 1) != 0) return;
  if (column == nullptr) {
    AddErrorToken(block_, &index, KVZP_DT_INTEGER, KVZP_TOKID_COLINDEX, 0);
  } else {
    AddErrorToken(block_, column->name, charset_ == kOraUtf16 ? KVZP_DT_WCHAR : KVZP_DT_CHAR, KVZP_TOKID_COLNAME,
                  column->nameLength);
  }
}

// Positions are 1-based: position 1 is columns_[0]. Position 0, a position beyond the count, or a
// missing description answers null.
OracleColumnInfo* COracleConn::Column(int32_t position) {
  if (columns_ == nullptr || position < 1 || position > columnCount_) return nullptr;
  return &columns_[position - 1];
}

// Describes the table named by qualified_ and fills one OracleColumnInfo, one bind slot and one
// define slot per column. Each step runs only while rc is 0, so the first failure skips the rest.
// The describe handle and any parameter descriptors obtained are always freed at the end.
int COracleConn::Describe() {
  OCIDescribe* describe = nullptr;
  OCIParam* table = nullptr;
  OCIParam* list = nullptr;
  int rc = 0;
  sword s = OCIHandleAlloc(env_, reinterpret_cast<void**>(&describe), OCI_HTYPE_DESCRIBE, 0, nullptr);
  if (s != OCI_SUCCESS) {
    describe = nullptr;
    return Fail(s, ORA_RC_DESCRIBE_HANDLE);
  }
  if (qualified_.data == nullptr) {
    Trace(KVZP_TRC_ERROR, ORA_RC_DESCRIBE, kColumns,
          "A table or schema name holds a quote, a semicolon or a comment marker");
    rc = FailQuiet(ORA_RC_DESCRIBE);
  } else if ((s = OCIDescribeAny(svc_, err_, qualified_.data, static_cast<ub4>(qualified_.length), OCI_OTYPE_NAME, 0,
                                 OCI_PTYPE_TABLE, describe)) != OCI_SUCCESS) {
    if (block_ != nullptr && AddErrorEntry(block_, 0, ORA_RC_DESCRIBE, 1) == 0)
      AddErrorToken(block_, qualified_.data, charset_ == kOraUtf16 ? KVZP_DT_WCHAR : KVZP_DT_CHAR,
                    KVZP_TOKID_TABLENAME, qualified_.length);
    rc = Fail(s, ORA_RC_DESCRIBE);
  } else if ((s = OCIAttrGet(describe, OCI_HTYPE_DESCRIBE, &table, nullptr, OCI_ATTR_PARAM, err_)) != OCI_SUCCESS) {
    table = nullptr;
    rc = Fail(s, ORA_RC_OBJECT_PARAM);
  }
  ub2 count = 0;
  if (rc == 0 && (s = OCIAttrGet(table, OCI_DTYPE_PARAM, &count, nullptr, OCI_ATTR_NUM_COLS, err_)) != OCI_SUCCESS)
    rc = Fail(s, ORA_RC_COLUMN_COUNT);
  if (rc == 0 &&
      (s = OCIAttrGet(table, OCI_DTYPE_PARAM, &list, nullptr, OCI_ATTR_LIST_COLUMNS, err_)) != OCI_SUCCESS) {
    list = nullptr;
    rc = Fail(s, ORA_RC_COLUMN_LIST);
  }
  if (rc == 0) {
    // Each array gets at least one slot, so a table reported with no columns still gets arrays and
    // calloc is never asked for zero.
    size_t n = count > 0 ? count : 1;
    columns_ = static_cast<OracleColumnInfo*>(std::calloc(n, sizeof(OracleColumnInfo)));
    if (columns_ == nullptr) rc = FailQuiet(ORA_RC_COLUMNS_NO_MEMORY);
    if (rc == 0 && (binds_ = static_cast<OracleBindSlot*>(std::calloc(n, sizeof(OracleBindSlot)))) == nullptr) {
      Trace(KVZP_TRC_ERROR, ORA_RC_BINDS_NO_MEMORY, kColumns, "BindHnd malloc Fail");
      rc = FailQuiet(ORA_RC_BINDS_NO_MEMORY);
    }
    if (rc == 0 && (defines_ = static_cast<OracleDefineSlot*>(std::calloc(n, sizeof(OracleDefineSlot)))) == nullptr) {
      Trace(KVZP_TRC_ERROR, ORA_RC_DEFINES_NO_MEMORY, kColumns, "DefineHnd malloc Fail");
      rc = FailQuiet(ORA_RC_DEFINES_NO_MEMORY);
    }
  }
  for (int32_t p = 1; rc == 0 && p <= count; ++p) {
    columnCount_ = p;  // what is released on a failure
    OracleColumnInfo& c = columns_[p - 1];
    OCIParam* col = nullptr;
    // A failed attribute read is reported with the column's position as its token, since the
    // column's name may not be known yet.
    auto fail = [&](sword status, uint32_t m) {
      AddColumnToken(m, nullptr, p);
      return Fail(status, m);
    };
    if ((s = OCIParamGet(list, OCI_DTYPE_PARAM, err_, reinterpret_cast<void**>(&col), static_cast<ub4>(p))) !=
        OCI_SUCCESS) {
      rc = fail(s, ORA_RC_COLUMN_PARAM);
      break;
    }
    OraText* name = nullptr;
    ub4 nameLength = 0;
    ub2 ub2v = 0;
    ub1 ub1v = 0;
    sb1 sb1v = 0;
    if ((s = OCIAttrGet(col, OCI_DTYPE_PARAM, &name, &nameLength, OCI_ATTR_NAME, err_)) != OCI_SUCCESS) {
      rc = fail(s, ORA_RC_COLUMN_NAME);
    } else if ((c.name = static_cast<unsigned char*>(std::malloc(nameLength + 2))) == nullptr) {
      rc = FailQuiet(ORA_RC_COLNAME_NO_MEMORY);
    } else {
      std::memcpy(c.name, name, nameLength);
      c.name[nameLength] = c.name[nameLength + 1] = 0;
      c.nameLength = static_cast<int32_t>(nameLength);
      if ((s = OCIAttrGet(col, OCI_DTYPE_PARAM, &ub2v, nullptr, OCI_ATTR_CHARSET_ID, err_)) != OCI_SUCCESS) {
        rc = fail(s, ORA_RC_COLUMN_CHARSET);
      } else {
        c.charsetId = ub2v;
        if ((s = OCIAttrGet(col, OCI_DTYPE_PARAM, &ub2v, nullptr, OCI_ATTR_DATA_TYPE, err_)) != OCI_SUCCESS)
          rc = fail(s, ORA_RC_COLUMN_TYPE);
        else
          c.oracleType = ub2v;
      }
    }
    if (rc == 0) {
      c.dataType = MapColumnType(c.oracleType, c.charsetId);
      switch (c.oracleType) {
        // SQLT_DAT and type 156 are defined and bound as SQLT_TIMESTAMP, and the binary floats as
        // BFLOAT and BDOUBLE. Every other type keeps its own code as its external type.
        case SQLT_DAT: case 156: c.externalType = SQLT_TIMESTAMP; break;
        case SQLT_IBFLOAT: c.externalType = SQLT_BFLOAT; break;
        case SQLT_IBDOUBLE: c.externalType = SQLT_BDOUBLE; break;
        default: c.externalType = static_cast<int16_t>(c.oracleType); break;
      }
      // Each timestamp column gets one descriptor for its bind and another for its define, both of
      // the matching type. ReleaseColumns frees them by the type stored here.
      if (IsTimestampType(c.externalType)) {
        ub4 type = c.externalType == SQLT_TIMESTAMP      ? OCI_DTYPE_TIMESTAMP
                   : c.externalType == SQLT_TIMESTAMP_TZ ? OCI_DTYPE_TIMESTAMP_TZ
                                                         : OCI_DTYPE_TIMESTAMP_LTZ;
        if ((s = OCIDescriptorAlloc(env_, reinterpret_cast<void**>(&binds_[p - 1].dateTime), type, 0, nullptr)) !=
            OCI_SUCCESS) {
          binds_[p - 1].dateTime = nullptr;
          rc = fail(s, ORA_RC_BIND_DESCRIPTOR);
        } else {
          binds_[p - 1].descriptorType = type;
          if ((s = OCIDescriptorAlloc(env_, reinterpret_cast<void**>(&defines_[p - 1].dateTime), type, 0,
                                      nullptr)) != OCI_SUCCESS) {
            defines_[p - 1].dateTime = nullptr;
            rc = fail(s, ORA_RC_DEFINE_DESCRIPTOR);
          } else {
            defines_[p - 1].descriptorType = type;
          }
        }
      }
    }
    if (rc == 0) {
      if ((s = OCIAttrGet(col, OCI_DTYPE_PARAM, &ub1v, nullptr, OCI_ATTR_IS_NULL, err_)) != OCI_SUCCESS) {
        rc = fail(s, ORA_RC_COLUMN_NULLABLE);
      } else {
        c.nullable = ub1v;
        // A column sized in characters takes its character size as its length. If the flag cannot
        // be read, the failure is only reported and the byte size is used below.
        ub1 charUsed = 0;
        if ((s = OCIAttrGet(col, OCI_DTYPE_PARAM, &charUsed, nullptr, OCI_ATTR_CHAR_USED, err_)) != OCI_SUCCESS) {
          FetchErrorMessage(s, 0, false);  // only reported
        } else if (charUsed != 0) {
          if ((s = OCIAttrGet(col, OCI_DTYPE_PARAM, &ub2v, nullptr, OCI_ATTR_CHAR_SIZE, err_)) != OCI_SUCCESS)
            rc = fail(s, ORA_RC_COLUMN_CHARLEN);
          else
            c.length = ub2v;
        }
      }
    }
    if (rc == 0) {
      if ((s = OCIAttrGet(col, OCI_DTYPE_PARAM, &ub2v, nullptr, OCI_ATTR_DATA_SIZE, err_)) != OCI_SUCCESS) {
        rc = fail(s, ORA_RC_COLUMN_SIZE);
      } else {
        c.dataSize = ub2v;
        // A text or NUMBER column with no character length takes its byte size as its length.
        if (c.length == 0 && (c.externalType == SQLT_CHR || c.externalType == SQLT_AFC || c.externalType == SQLT_NUM))
          c.length = c.dataSize;
        if ((s = OCIAttrGet(col, OCI_DTYPE_PARAM, &ub1v, nullptr, OCI_ATTR_PRECISION, err_)) != OCI_SUCCESS) {
          rc = fail(s, ORA_RC_COLUMN_PRECISION);
        } else {
          c.precision = ub1v;
          if ((s = OCIAttrGet(col, OCI_DTYPE_PARAM, &sb1v, nullptr, OCI_ATTR_SCALE, err_)) != OCI_SUCCESS)
            rc = fail(s, ORA_RC_COLUMN_SCALE);
          else
            c.scale = sb1v;
        }
      }
    }
    // The position is set even when this column failed. The column's parameter descriptor is freed
    // every round, whether or not its reads succeeded.
    c.position = p;
    OCIDescriptorFree(col, OCI_DTYPE_PARAM);
  }
  if (list != nullptr) OCIDescriptorFree(list, OCI_DTYPE_PARAM);
  if (table != nullptr) OCIDescriptorFree(table, OCI_DTYPE_PARAM);
  OCIHandleFree(describe, OCI_HTYPE_DESCRIBE);
  if (rc == 0) {
    columnCount_ = count;
    return 0;
  }
  if (columnCount_ == 0) columnCount_ = count;  // slots allocated, no column reached
  ReleaseColumns();
  return rc;
}

// Finds a described column by name, describing the table on the first call. Names match by ASCII
// case-insensitive comparison at equal length. In a UTF-16 session the described name's bytes are
// compared with `bytes`; otherwise the described name is first converted to UTF-16 and compared by
// units. Any failure, including a name not found, releases the description. A pointer answered by
// an earlier call must then not be used, and the next call describes the table again.
int COracleConn::GetColumnInfo(const KVZP_WCHAR* name, int32_t bytes, OracleColumnInfo** out) {
  *out = nullptr;
  if (columnCount_ == 0 && Describe() != 0) return -1;
  int32_t units = bytes / 2;
  for (int32_t i = 0; i < columnCount_; ++i) {
    OracleColumnInfo& c = columns_[i];
    if (charset_ == kOraUtf16) {
      if (c.nameLength == bytes &&
          SameIgnoringCase(reinterpret_cast<const KVZP_WCHAR*>(c.name), name, static_cast<size_t>(units))) {
        *out = &c;
        return 0;
      }
      continue;
    }
    // nameLength single-byte units convert to at most nameLength UTF-16 units. One more unit
    // leaves room for the terminator, and room * 2 gives that in bytes.
    int32_t room = c.nameLength + 1;
    KVZP_WCHAR* wide = static_cast<KVZP_WCHAR*>(std::calloc(static_cast<size_t>(room), sizeof(KVZP_WCHAR)));
    if (wide == nullptr) {
      FailQuiet(ORA_RC_NAMECONV_NO_MEMORY);
      ReleaseColumns();
      return -1;
    }
    FLDI page{};
    page.codePage = OraCodePage(charset_);
    page.dbmsType = 'O';
    int32_t sourceLength = c.nameLength, written = 0;
    int rc = KVZPCnvCharToWVarcharSz(c.name, &sourceLength, wide, room * 2, &written, &page);
    if (rc != 0) {
      std::free(wide);
      Trace(KVZP_TRC_ERROR, rc, kColumns, "ColName_ConvFail_C_");
      FailQuiet(ORA_RC_COLNAME_CONVERT);
      ReleaseColumns();
      return -1;
    }
    bool match = written == units && SameIgnoringCase(wide, name, static_cast<size_t>(units));
    std::free(wide);
    if (match) {
      *out = &c;
      return 0;
    }
  }
  if (block_ != nullptr && AddErrorEntry(block_, 0, ORA_RC_COLUMN_NOT_FOUND, 1) == 0)
    AddErrorToken(block_, name, KVZP_DT_WCHAR, KVZP_TOKID_COLNAME, bytes);
  FailQuiet(ORA_RC_COLUMN_NOT_FOUND);
  ReleaseColumns();
  return -1;
}

// Binds a search key at `position` for described column `column`. NumberKey first reads a NUMBER
// key as a number. A key no stored number can equal is bound as NULL, so no row matches. An
// integer binds as an 8-byte SQLT_INT and a double as SQLT_BDOUBLE, both held in the column's bind
// slot. Any other key binds as given.
int COracleConn::BindSearchValue(int32_t position, void* value, int32_t bytes, uint8_t isNull, int32_t column,
                                 int16_t dataType) {
  OracleColumnInfo* c = Column(column);
  if (c == nullptr) return FailQuiet(ORA_RC_BIND);
  int16_t external = ExternalType(*c, dataType);
  int32_t width = FixedWidth(external, dataType);
  if (c->oracleType == SQLT_NUM && isNull != 1 && value != nullptr && bytes > 0) {
    int64_t whole = 0;
    double real = 0;
    switch (NumberKey(external, value, bytes, dataType == KVZP_DT_WCHAR, &whole, &real)) {
      case KvzpLdsKeyNumber::kNotHeld:
        isNull = 1;
        break;
      case KvzpLdsKeyNumber::kInteger: {
        // The value is bound by its address, so it has to outlive this call. That is why it is
        // kept in the bind slot and not in a local.
        OracleBindSlot& slot = binds_[column - 1];
        slot.number = whole;
        value = &slot.number;
        bytes = 8;
        external = SQLT_INT;
        width = 0;
        break;
      }
      case KvzpLdsKeyNumber::kDouble: {
        OracleBindSlot& slot = binds_[column - 1];
        slot.real = real;
        value = &slot.real;
        bytes = 8;
        external = SQLT_BDOUBLE;
        width = 0;
        break;
      }
      default: break;
    }
  }
  // A fixed-width type passes exactly its width. For example, SQLT_BDOUBLE passes 8 bytes, and a
  // shorter value is refused.
  if (width > 0 && isNull != 1) {
    if (value == nullptr || bytes < width) {  // a short value is refused, never read beyond
      AddColumnToken(ORA_RC_BIND, c, column);
      return FailQuiet(ORA_RC_BIND);
    }
    bytes = width;
  }
  OracleBindSlot& slot = binds_[column - 1];
  // An indicator of -1 binds the value as NULL.
  slot.indicator = isNull == 1 ? -1 : 0;
  sword s;
  if (IsTimestampType(c->externalType)) {
    KVZPTS ts{};
    if (isNull != 1) {
      if (value == nullptr || bytes < static_cast<int32_t>(sizeof ts)) {
        AddColumnToken(ORA_RC_BIND_DATETIME, c, column);
        return FailQuiet(ORA_RC_BIND_DATETIME);
      }
      std::memcpy(&ts, value, sizeof ts);
      // Fields beyond what the descriptor holds are refused, not cut.
      if (ts.month > 255 || ts.day > 255 || ts.hour > 255 || ts.minute > 255 || ts.second > 255 ||
          ts.fraction > 999999u) {
        AddColumnToken(ORA_RC_BIND_DATETIME, c, column);
        return FailQuiet(ORA_RC_BIND_DATETIME);
      }
      // The record counts the fraction in microseconds and the descriptor in nanoseconds, so
      // 999999 becomes 999999000.
      s = OCIDateTimeConstruct(env_, err_, slot.dateTime, ts.year, static_cast<ub1>(ts.month), static_cast<ub1>(ts.day),
                               static_cast<ub1>(ts.hour), static_cast<ub1>(ts.minute), static_cast<ub1>(ts.second),
                               ts.fraction * 1000u, nullptr, 0);
      if (s != OCI_SUCCESS) {
        AddColumnToken(ORA_RC_BIND_DATETIME, c, column);
        return Fail(s, ORA_RC_BIND_DATETIME);
      }
    }
    // A timestamp binds the descriptor pointer itself, under the column's own timestamp type. A
    // NULL key still binds the descriptor, with indicator -1.
    s = OCIBindByPos(stmt_, &slot.bind, err_, static_cast<ub4>(position), &slot.dateTime, sizeof(OCIDateTime*),
                     static_cast<ub2>(c->externalType), &slot.indicator, nullptr, nullptr, 0, nullptr, OCI_DEFAULT);
    if (s != OCI_SUCCESS) {
      AddColumnToken(ORA_RC_BIND, c, column);
      return Fail(s, ORA_RC_BIND);
    }
    return 0;
  }
  s = OCIBindByPos(stmt_, &slot.bind, err_, static_cast<ub4>(position), value, bytes,
                   static_cast<ub2>(external), &slot.indicator, nullptr, nullptr, 0, nullptr, OCI_DEFAULT);
  if (s != OCI_SUCCESS) {
    AddColumnToken(ORA_RC_BIND, c, column);
    return Fail(s, ORA_RC_BIND);
  }
  // A column in one of the national sets has its bind marked by SetNational as national UTF-16.
  return IsNational(c->charsetId) ? SetNational(slot.bind, OCI_HTYPE_BIND, c, column, ORA_RC_BIND_CSFORM) : 0;
}

// Sets the national form and then the UTF-16 id on a bind or define handle. A failure setting the
// form reports formCode, and a failure setting the id reports formCode + 1, each with the column's
// name.
int COracleConn::SetNational(void* handle, uint32_t type, const OracleColumnInfo* c, int32_t column,
                             uint32_t formCode) {
  ub1 form = SQLCS_NCHAR;
  ub2 id = kOraUtf16;
  sword s = OCIAttrSet(handle, type, &form, 0, OCI_ATTR_CHARSET_FORM, err_);
  uint32_t code = formCode;
  if (s == OCI_SUCCESS) {
    s = OCIAttrSet(handle, type, &id, 0, OCI_ATTR_CHARSET_ID, err_);
    code = formCode + 1;  // the id's code follows the form's
  }
  if (s == OCI_SUCCESS) return 0;
  AddColumnToken(code, c, column);
  return Fail(s, code);
}

// Defines the output buffer of result position `position` for described column `column`. A number
// field read as text is defined as SQLT_STR, so the fetched text comes terminated. Fixed-width
// types check and pass their exact width. Timestamps fetch into the column's define descriptor,
// which the Get...Value methods read later. The indicator and returned length go to the define
// slot, where GetColumnResult and Truncated read them.
int COracleConn::DefineColumn(int32_t position, void* buffer, int32_t bytes, int32_t column, int16_t dataType,
                              bool numberField) {
  OracleColumnInfo* c = Column(column);
  if (c == nullptr) return FailQuiet(ORA_RC_DEFINE);
  int16_t external = ExternalType(*c, dataType);
  if (numberField && external == SQLT_CHR) external = SQLT_STR;
  int32_t width = FixedWidth(external, dataType);
  if (width > 0) {
    if (buffer == nullptr || bytes < width) {  // never written beyond the buffer
      AddColumnToken(ORA_RC_DEFINE, c, column);
      return FailQuiet(ORA_RC_DEFINE);
    }
    bytes = width;
  }
  OracleDefineSlot& slot = defines_[column - 1];
  sword s;
  if (IsTimestampType(c->externalType))
    s = OCIDefineByPos(stmt_, &slot.define, err_, static_cast<ub4>(position), &slot.dateTime, sizeof(OCIDateTime*),
                       static_cast<ub2>(c->externalType), &slot.indicator, &slot.returnedLength, nullptr, OCI_DEFAULT);
  else
    s = OCIDefineByPos(stmt_, &slot.define, err_, static_cast<ub4>(position), buffer, bytes,
                       static_cast<ub2>(external), &slot.indicator, &slot.returnedLength, nullptr, OCI_DEFAULT);
  if (s != OCI_SUCCESS) {
    AddColumnToken(ORA_RC_DEFINE, c, column);
    return Fail(s, ORA_RC_DEFINE);
  }
  return IsNational(c->charsetId) ? SetNational(slot.define, OCI_HTYPE_DEFINE, c, column, ORA_RC_DEFINE_CSFORM)
                                  : 0;
}

int COracleConn::ExecuteQuery() {
  // Executes with an iteration count of 0, so no row is fetched here; rows come from FetchRow.
  sword s = OCIStmtExecute(svc_, stmt_, err_, 0, 0, nullptr, nullptr, OCI_DEFAULT);
  return s == OCI_SUCCESS ? 0 : Fail(s, ORA_RC_EXECUTE);
}

int COracleConn::FetchRow() {
  // Fetches one row per call into the defined buffers.
  sword s = OCIStmtFetch2(stmt_, err_, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT);
  // With info: a value was cut, which its indicator tells (Truncated).
  if (s == OCI_SUCCESS || s == OCI_SUCCESS_WITH_INFO) return 0;
  // End of rows answers FailQuiet's code for ORA_RC_NO_MORE_ROWS instead of an Oracle error
  // report.
  if (s == OCI_NO_DATA) return FailQuiet(ORA_RC_NO_MORE_ROWS);
  return Fail(s, ORA_RC_FETCH);
}

// Both outputs are zeroed first, so an unknown column, or one with no defines, reads as a non-null
// empty value.
void COracleConn::GetColumnResult(int32_t column, uint16_t* returnedLength, uint8_t* isNull) const {
  *returnedLength = 0;
  *isNull = 0;
  if (defines_ == nullptr || column < 1 || column > columnCount_) return;
  *returnedLength = defines_[column - 1].returnedLength;
  *isNull = defines_[column - 1].indicator == -1 ? 1 : 0;
}

bool COracleConn::Truncated(int32_t column) const {
  if (defines_ == nullptr || column < 1 || column > columnCount_) return false;
  // A positive indicator means the value was cut to fit its buffer.
  return defines_[column - 1].indicator > 0;
}

int COracleConn::GetDateValue(int32_t column, KVZPDate* out) {
  OracleColumnInfo* c = Column(column);
  // Answers -1 with no error entry when the column is unknown or has no datetime descriptor,
  // meaning it is not a timestamp column.
  if (c == nullptr || defines_[column - 1].dateTime == nullptr) return -1;
  sb2 year = 0;
  ub1 month = 0, day = 0;
  sword s = OCIDateTimeGetDate(env_, err_, defines_[column - 1].dateTime, &year, &month, &day);
  if (s != OCI_SUCCESS) {
    AddColumnToken(ORA_RC_READ_DATE, c, column);
    return Fail(s, ORA_RC_READ_DATE);
  }
  out->year = year;
  out->month = month;
  out->day = day;
  return 0;
}

int COracleConn::GetTimeValue(int32_t column, KVZPTime* out) {
  OracleColumnInfo* c = Column(column);
  if (c == nullptr || defines_[column - 1].dateTime == nullptr) return -1;
  // The fraction is read but not kept, since KVZPTime takes only hours, minutes and seconds.
  ub1 hour = 0, minute = 0, second = 0;
  ub4 fraction = 0;
  sword s = OCIDateTimeGetTime(env_, err_, defines_[column - 1].dateTime, &hour, &minute, &second, &fraction);
  if (s != OCI_SUCCESS) {
    AddColumnToken(ORA_RC_READ_TIME, c, column);
    return Fail(s, ORA_RC_READ_TIME);
  }
  out->hour = hour;
  out->minute = minute;
  out->second = second;
  return 0;
}

int COracleConn::GetTimestampValue(int32_t column, KVZPTS* out) {
  OracleColumnInfo* c = Column(column);
  if (c == nullptr || defines_[column - 1].dateTime == nullptr) return -1;
  OCIDateTime* t = defines_[column - 1].dateTime;
  sb2 year = 0;
  ub1 month = 0, day = 0, hour = 0, minute = 0, second = 0;
  ub4 fraction = 0;
  sword s = OCIDateTimeGetDate(env_, err_, t, &year, &month, &day);
  if (s == OCI_SUCCESS) s = OCIDateTimeGetTime(env_, err_, t, &hour, &minute, &second, &fraction);
  if (s != OCI_SUCCESS) {
    AddColumnToken(ORA_RC_READ_TIMESTAMP, c, column);
    return Fail(s, ORA_RC_READ_TIMESTAMP);
  }
  out->year = year;
  out->month = month;
  out->day = day;
  out->hour = hour;
  out->minute = minute;
  out->second = second;
  // The record counts microseconds; the descriptor nanoseconds.
  out->fraction = fraction / 1000u;
  return 0;
}

// Records messageNumber as the last message. Any number except 0 and ORA_RC_NO_MORE_ROWS is traced
// and entered in the control block. Unless skip is set, the first Oracle error text is added to
// that entry and to a trace line after its secrets are hidden. When status is not OCI_ERROR or
// there is no error handle, the entry gets no Oracle text. Always answers 0.
int COracleConn::FetchErrorMessage(int32_t status, uint32_t messageNumber, bool skip) {
  lastMessage_ = messageNumber;
  bool entered = messageNumber != 0 && messageNumber != ORA_RC_NO_MORE_ROWS;
  if (entered) Trace(KVZP_TRC_ERROR, static_cast<int32_t>(messageNumber), kReport, "KVZP Error");
  // The entry carries the Oracle error text when there is one.
  auto enter = [&](const char* oracleText) {
    if (!entered || block_ == nullptr) return;
    bool withText = oracleText != nullptr && oracleText[0] != 0;
    if (AddErrorEntry(block_, 0, static_cast<int32_t>(messageNumber), withText ? 1 : 0) == 0 && withText)
      AddErrorToken(block_, oracleText, KVZP_DT_CHAR, KVZP_TOKID_ERRMSG, static_cast<int32_t>(std::strlen(oracleText)));
  };
  if (skip) {
    enter(nullptr);
    return 0;
  }
  errorText_[0] = 0;
  Trace(KVZP_TRC_ERROR, status, kReport, "Oracle Conn ErrorCode");
  sb4 code = 0;
  // Two zero bytes beyond the 1024 given to OCIErrorGet keep the text terminated, as UTF-16 or as
  // single-byte text, however full it comes back.
  unsigned char text[1026] = {};
  if (status != OCI_ERROR || err_ == nullptr ||
      OCIErrorGet(err_, 1, nullptr, &code, text, 1024, OCI_HTYPE_ERROR) != OCI_SUCCESS) {
    enter(nullptr);
    return 0;
  }
  // The client may repeat the connection text or the password: hidden
  // before the text is cut to the room of errorText_.
  if (charset_ == kOraUtf16) {
    // 513 units hold the 1024 bytes plus a terminating zero unit. Utf8Fit then limits the
    // converted text to 1024 bytes, which leaves index 1024 free for the terminator.
    KVZP_WCHAR wide[513] = {};
    std::memcpy(wide, text, 1024);
    secrets_.Hide(wide);
    int32_t units = Utf8Fit(wide, 1024);
    int32_t written = 0;
    Convert16To8(errorText_, 1024, wide, units, &written);
    // A written count outside 0..1024 leaves an empty text.
    errorText_[written >= 0 && written <= 1024 ? written : 0] = 0;
    // The raw message, which may hold a secret before it is hidden, is wiped in both copies.
    KvzpLdsWipe(wide, sizeof wide);
  } else {
    std::memcpy(errorText_, text, 1024);
    errorText_[1024] = 0;
    // For these two ids, two of the three that OraCodePage maps to 0, a multi-byte character cut
    // at the 1024th byte is dropped before the text is hidden and shown.
    if (charset_ == 873 || charset_ == 871) CutToCharacter(errorText_);
    secrets_.Hide(errorText_);
  }
  KvzpLdsWipe(text, sizeof text);
  enter(errorText_);
  // The hidden text is traced with Oracle's own error code.
  KvzpTraceToken token{errorText_, KVZP_DT_CHAR, KVZP_TOKID_ERRMSG, static_cast<int32_t>(std::strlen(errorText_))};
  Trace(KVZP_TRC_ERROR, code, kReport, "Oracle Error", &token, 1);
  return 0;
}
