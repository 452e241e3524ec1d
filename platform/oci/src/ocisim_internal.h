// Handles of the simulated OCI client and what its parts share.
#ifndef OCISIM_INTERNAL_H
#define OCISIM_INTERNAL_H

#include <sqlite3.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "kvzp_oci.h"

namespace ocisim {

constexpr ub4 kMagic = 0x4B4F4349;  // "KOCI"

// Character sets the simulator tells apart.
constexpr ub2 kUtf16 = 1000;
constexpr ub2 kAl16Utf16 = 2000;
constexpr ub2 kAl32Utf8 = 873;

// Every handle and descriptor starts with this (the date-time descriptor
// keeps its value fields first and the header after them).
struct Header {
  ub4 magic = kMagic;
  ub4 type = 0;
  OCIEnv* env = nullptr;
  explicit Header(ub4 t) : type(t) {}
  virtual ~Header() { magic = 0; }
};

}  // namespace ocisim

struct OCIEnv : ocisim::Header {
  ub2 charset;
  ub2 ncharset;
  std::mutex lock;
  std::set<ocisim::Header*> children;  // freed with the environment
  std::set<OCIDateTime*> dateTimes;    // likewise
  OCIEnv(ub2 cs, ub2 ncs) : Header(OCI_HTYPE_ENV), charset(cs), ncharset(ncs) {}
};

struct OCIError : ocisim::Header {
  std::mutex lock;
  bool has = false;
  sb4 code = 0;
  std::string message;  // UTF-8, "ORA-nnnnn: text"
  OCIError() : Header(OCI_HTYPE_ERROR) {}
};

struct OCIServer : ocisim::Header {
  sqlite3* db = nullptr;
  std::string path;
  ub2 serverCharset = ocisim::kAl32Utf8;
  OCIServer() : Header(OCI_HTYPE_SERVER) {}
  ~OCIServer() override;
};

struct OCISession : ocisim::Header {
  std::string user, password;  // UTF-8
  OCIServer* server = nullptr;  // while begun
  std::string schema;           // the user's schema name, attached to the database
  OCISession() : Header(OCI_HTYPE_SESSION) {}
};

struct OCISvcCtx : ocisim::Header {
  OCIServer* server = nullptr;
  OCISession* session = nullptr;
  OCISvcCtx() : Header(OCI_HTYPE_SVCCTX) {}
};

namespace ocisim {

// What binds and defines share: a position and the caller's value.
struct Slot : Header {
  ub4 position = 0;
  dvoid* value = nullptr;
  sb4 size = 0;
  ub2 dty = 0;
  sb2* ind = nullptr;
  ub1 csform = SQLCS_IMPLICIT;
  ub2 csid = 0;
  explicit Slot(ub4 t) : Header(t) {}
};

}  // namespace ocisim

struct OCIBind : ocisim::Slot {
  ub2* alen = nullptr;
  OCIBind() : Slot(OCI_HTYPE_BIND) {}
};

struct OCIDefine : ocisim::Slot {
  ub2* rlen = nullptr;
  ub2* rcode = nullptr;
  OCIDefine() : Slot(OCI_HTYPE_DEFINE) {}
};

struct OCIStmt : ocisim::Header {
  sqlite3_stmt* st = nullptr;
  OCISvcCtx* svc = nullptr;
  std::map<ub4, std::unique_ptr<OCIBind>> binds;
  std::map<ub4, std::unique_ptr<OCIDefine>> defines;
  bool executed = false;
  bool done = false;
  OCIStmt() : Header(OCI_HTYPE_STMT) {}
  ~OCIStmt() override;
};

namespace ocisim {

// One described column.
struct Column {
  std::string name;      // in the environment's character set
  ub2 type = SQLT_CHR;
  ub2 dataSize = 0;
  ub1 precision = 0;
  sb1 scale = 0;
  ub1 nullable = 1;
  ub2 charsetId = 0;
  ub1 charsetForm = 0;
  ub1 charUsed = 0;
  ub2 charSize = 0;
};

struct Description {
  std::vector<Column> columns;
};

}  // namespace ocisim

struct OCIDescribe : ocisim::Header {
  std::shared_ptr<ocisim::Description> description;
  OCIDescribe() : Header(OCI_HTYPE_DESCRIBE) {}
};

struct OCIParam : ocisim::Header {
  enum Kind { kTable, kColumnList, kColumn } kind = kTable;
  std::shared_ptr<ocisim::Description> description;
  ub4 column = 0;  // 0-based, for kColumn
  OCIParam() : Header(OCI_DTYPE_PARAM) {}
};

// Date and time first, read in place by some callers.
struct OCIDateTime {
  sb2 year = 0;
  ub1 month = 0, day = 0, hour = 0, minute = 0, second = 0;
  ub4 fsec = 0;
  ub4 magic = ocisim::kMagic;
  ub4 type = OCI_DTYPE_TIMESTAMP;
  OCIEnv* env = nullptr;
};

namespace ocisim {

// Records an error on the handle (if any) and answers OCI_ERROR.
sword Fail(OCIError* err, sb4 code, const std::string& text);
sword FailSqlite(OCIError* err, sqlite3* db);
void ClearError(OCIError* err);

// Handles made by us, of the expected type.
bool IsHandle(const void* h, ub4 type);
bool IsDateTime(const void* d);
void AddChild(OCIEnv* env, Header* child);
void RemoveChild(OCIEnv* env, Header* child);

// Texts in a character set (1000 and 2000: UTF-16 in the platform's order;
// anything else: bytes taken as UTF-8) to and from UTF-8.
bool IsWide(ub2 charset);
std::string ToUtf8(const void* text, size_t bytes, ub2 charset);
std::string FromUtf8(const std::string& text, ub2 charset);

// Decimal numbers: sign, significant digits, value = 0.digits x 10^exponent.
struct Decimal {
  bool negative = false;
  std::string digits;  // no leading or trailing zeros; empty for 0
  int exponent = 0;
};
bool ParseDecimal(const std::string& text, Decimal* out);  // [+-]digits[.digits][E[+-]n]
std::string DecimalToText(const Decimal& d);               // plain, TM9 form
// 0, or an Oracle error number.
sb4 DecimalToNumber(const Decimal& d, OCINumber* number);
sb4 NumberToDecimal(const OCINumber* number, Decimal* d);
// The fewest digits that read back as the value (as a float when single).
sb4 RealToDecimal(double value, bool single, Decimal* d);
// Rounded half away from zero; false beyond 38 digits.
bool DecimalToInteger(const Decimal& d, __int128* value);

// Oracle DATE bytes and "YYYY-MM-DD HH:MM:SS[.fffffffff]" texts.
struct Moment {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  ub4 fraction = 0;  // nanoseconds
};
bool ParseMoment(const std::string& text, Moment* m);
std::string MomentText(const Moment& m);
bool ValidMoment(const Moment& m);

}  // namespace ocisim

#endif
