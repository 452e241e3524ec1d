// Environment, handles, attributes, errors, character sets, server and
// session of the simulated OCI client.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kvzp_dataconv.h"
#include "ocisim_internal.h"

namespace ocisim {

// Any pointer is read as a Header. Both the magic value and the exact type tag must match, so a
// live handle of another type is rejected.
bool IsHandle(const void* h, ub4 type) {
  if (h == nullptr) return false;
  const Header* header = static_cast<const Header*>(h);
  return header->magic == kMagic && header->type == type;
}

// Date-time descriptors are accepted under any of the three timestamp tags; the caller checks for
// the exact kind.
bool IsDateTime(const void* d) {
  if (d == nullptr) return false;
  const OCIDateTime* dt = static_cast<const OCIDateTime*>(d);
  return dt->magic == kMagic &&
         (dt->type == OCI_DTYPE_TIMESTAMP || dt->type == OCI_DTYPE_TIMESTAMP_TZ ||
          dt->type == OCI_DTYPE_TIMESTAMP_LTZ);
}

// The back pointer is set before registering. It is how a handle finds its environment's character
// set and lock later.
void AddChild(OCIEnv* env, Header* child) {
  child->env = env;
  std::lock_guard<std::mutex> hold(env->lock);
  env->children.insert(child);
}

// A handle with no environment is simply not registered, so there is nothing to remove.
void RemoveChild(OCIEnv* env, Header* child) {
  if (env == nullptr) return;
  std::lock_guard<std::mutex> hold(env->lock);
  env->children.erase(child);
}

// Entry points call this before working, so OCIErrorGet reports only the latest call's failure.
void ClearError(OCIError* err) {
  if (err == nullptr) return;
  std::lock_guard<std::mutex> hold(err->lock);
  err->has = false;
  err->code = 0;
  err->message.clear();
}

// Builds the record as "ORA-" plus the code padded to five digits: code 942 gives "ORA-00942:
// table or view does not exist (...)". It answers OCI_ERROR even when err is not a valid error
// handle; in that case no record is stored.
sword Fail(OCIError* err, sb4 code, const std::string& text) {
  if (IsHandle(err, OCI_HTYPE_ERROR)) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "ORA-%05d: ", static_cast<int>(code));
    std::lock_guard<std::mutex> hold(err->lock);
    err->has = true;
    err->code = code;
    err->message = prefix + text;
  }
  return OCI_ERROR;
}

// Picks the ORA code from the SQLite message text: a missing table gives 942, a missing column
// gives 904, and anything else gives 900. The SQLite text is kept in parentheses.
sword FailSqlite(OCIError* err, sqlite3* db) {
  std::string why = db != nullptr ? sqlite3_errmsg(db) : "no database";
  if (why.find("no such table") != std::string::npos) return Fail(err, 942, "table or view does not exist (" + why + ")");
  if (why.find("no such column") != std::string::npos) return Fail(err, 904, "invalid identifier (" + why + ")");
  return Fail(err, 900, "invalid SQL statement (" + why + ")");
}

bool IsWide(ub2 charset) { return charset == kUtf16 || charset == kAl16Utf16; }

// For a wide set, bytes/2 code units are copied into a zero-terminated, aligned buffer, and an odd
// last byte is dropped. The output gets 4 bytes per unit plus 4: 6 bytes become 3 units and a
// 16-byte buffer. A failed conversion yields an empty string.
std::string ToUtf8(const void* text, size_t bytes, ub2 charset) {
  if (text == nullptr || bytes == 0) return std::string();
  if (!IsWide(charset)) return std::string(static_cast<const char*>(text), bytes);
  int32_t units = static_cast<int32_t>(bytes / 2);
  std::vector<KVZP_WCHAR> copy(static_cast<size_t>(units) + 1, 0);
  std::memcpy(copy.data(), text, static_cast<size_t>(units) * 2);
  std::string out(static_cast<size_t>(units) * 4 + 4, '\0');
  int32_t written = 0;
  if (Convert16To8(&out[0], static_cast<int32_t>(out.size()), copy.data(), units, &written) != 0) written = 0;
  out.resize(static_cast<size_t>(written));
  return out;
}

// The result holds UTF-16 units as raw bytes, 2 per unit. One unit per UTF-8 byte plus one is
// always enough room. A failed conversion yields an empty string.
std::string FromUtf8(const std::string& text, ub2 charset) {
  if (!IsWide(charset) || text.empty()) return text;
  std::vector<KVZP_WCHAR> wide(text.size() + 1, 0);
  int32_t written = 0;
  if (Convert8To16(wide.data(), static_cast<int32_t>(wide.size()), text.data(),
                   static_cast<int32_t>(text.size()), &written) != 0) {
    written = 0;
  }
  return std::string(reinterpret_cast<const char*>(wide.data()), static_cast<size_t>(written) * 2);
}

namespace {

// A terminated copy of out into buf of size bytes (the zero takes a whole
// unit for wide sets); false when it does not fit.
bool PutText(const std::string& out, ub2 charset, OraText* buf, size_t size) {
  size_t zero = IsWide(charset) ? 2 : 1;
  // Passing 0 as the character set makes the text narrow: "UTF8" needs 5 bytes and fits a buffer
  // of exactly 5.
  if (buf == nullptr || out.size() + zero > size) return false;
  std::memcpy(buf, out.data(), out.size());
  std::memset(buf + out.size(), 0, zero);
  return true;
}

// KVZPOCISIM_CHARSET holds a decimal id. "871" gives 871, while "871x", "0", "-5", "70000" or an
// unset or empty variable fall back to AL32UTF8.
ub2 ServerCharsetSetting() {
  const char* v = std::getenv("KVZPOCISIM_CHARSET");
  if (v == nullptr || *v == '\0') return kAl32Utf8;
  char* end = nullptr;
  long id = std::strtol(v, &end, 10);
  if (*end != '\0' || id <= 0 || id > 0xFFFF) return kAl32Utf8;
  return static_cast<ub2>(id);
}

struct CharsetName {
  ub2 id;
  const char* name;
};
// OCINlsCharSetIdToName looks ids up in this table only.
constexpr CharsetName kCharsetNames[] = {
    {1, "US7ASCII"},      {31, "WE8ISO8859P1"}, {178, "WE8MSWIN1252"}, {871, "UTF8"},
    {873, "AL32UTF8"},    {1000, "UTF16"},      {2000, "AL16UTF16"},
};

// Integer attribute values by the documented width, or by size when given.
template <typename T>
T ReadAttr(const dvoid* p, ub4 size) {
  // A size of 1, 2 or 4 reads that width and converts it to T; any other size, 0 included, reads
  // sizeof(T) bytes. A ub1 form passed as a ub4 with size 4 is read as a ub4, then narrowed.
  if (size == 1) return static_cast<T>(*static_cast<const ub1*>(p));
  if (size == 2) return static_cast<T>(*static_cast<const ub2*>(p));
  if (size == 4) return static_cast<T>(*static_cast<const ub4*>(p));
  return *static_cast<const T*>(p);
}

template <typename T>
void WriteAttr(dvoid* p, ub4* sizep, T value) {
  // Always writes exactly sizeof(T) bytes, so the caller's buffer must hold at least that many.
  std::memcpy(p, &value, sizeof value);
  if (sizep != nullptr) *sizep = sizeof value;
}


}  // namespace

}  // namespace ocisim

using namespace ocisim;

OCIServer::~OCIServer() {
  // Closing the server closes its SQLite connection, so its statements must be finalized first.
  if (db != nullptr) sqlite3_close_v2(db);
}

OCIStmt::~OCIStmt() {
  if (st != nullptr) sqlite3_finalize(st);
}

extern "C" {

KVZP_EXPORT sword OCIEnvNlsCreate(OCIEnv** envhpp, ub4 mode, dvoid* ctxp, dvoid* (*malocfp)(dvoid*, size_t),
                                  dvoid* (*ralocfp)(dvoid*, dvoid*, size_t), void (*mfreefp)(dvoid*, dvoid*),
                                  size_t xtramemsz, dvoid** usrmempp, ub2 charset, ub2 ncharset) {
  // With no place to return the environment, there is nothing to set.
  if (envhpp == nullptr) return OCI_INVALID_HANDLE;
  *envhpp = nullptr;
  // The simulator keeps its own memory; user allocators and extra memory are not offered.
  if (malocfp != nullptr || ralocfp != nullptr || mfreefp != nullptr || xtramemsz != 0) return OCI_ERROR;
  if (usrmempp != nullptr) *usrmempp = nullptr;
  *envhpp = new OCIEnv(charset == 0 ? kAl32Utf8 : charset, ncharset == 0 ? kAl16Utf16 : ncharset);
  return OCI_SUCCESS;
}

KVZP_EXPORT sword OCIHandleAlloc(const dvoid* parenth, dvoid** hndlpp, ub4 type, size_t xtramem_sz,
                                 dvoid** usrmempp) {
  if (hndlpp == nullptr) return OCI_INVALID_HANDLE;
  *hndlpp = nullptr;
  // Handles are allocated only under an environment, and extra user memory is refused.
  if (!IsHandle(parenth, OCI_HTYPE_ENV) || xtramem_sz != 0) return OCI_INVALID_HANDLE;
  OCIEnv* env = const_cast<OCIEnv*>(static_cast<const OCIEnv*>(parenth));
  Header* h = nullptr;
  switch (type) {
    case OCI_HTYPE_ERROR: h = new OCIError(); break;
    case OCI_HTYPE_SVCCTX: h = new OCISvcCtx(); break;
    case OCI_HTYPE_STMT: h = new OCIStmt(); break;
    case OCI_HTYPE_DESCRIBE: h = new OCIDescribe(); break;
    case OCI_HTYPE_SERVER: h = new OCIServer(); break;
    case OCI_HTYPE_SESSION: h = new OCISession(); break;
    // Environment, bind, define and parameter objects are never made here.
    default: return OCI_INVALID_HANDLE;
  }
  // Registering the handle lets an environment free reclaim it if the caller never frees it.
  AddChild(env, h);
  if (usrmempp != nullptr) *usrmempp = nullptr;
  *hndlpp = h;
  return OCI_SUCCESS;
}

KVZP_EXPORT sword OCIHandleFree(dvoid* hndlp, ub4 type) {
  if (!IsHandle(hndlp, type)) return OCI_INVALID_HANDLE;
  Header* h = static_cast<Header*>(hndlp);
  if (type == OCI_HTYPE_ENV) {
    OCIEnv* env = static_cast<OCIEnv*>(h);
    std::set<Header*> children;
    std::set<OCIDateTime*> dateTimes;
    {
      std::lock_guard<std::mutex> hold(env->lock);
      // The registries are emptied under the lock, and their members are deleted after the lock is
      // released.
      children.swap(env->children);
      dateTimes.swap(env->dateTimes);
    }
    // Statements before servers, so no statement outlives its database.
    std::vector<Header*> rest;
    for (Header* c : children) {
      if (c->type == OCI_HTYPE_STMT) {
        delete c;
      } else {
        rest.push_back(c);
      }
    }
    // Servers, and the sessions, service contexts and parameters, go once every statement is
    // finalized.
    for (Header* c : rest) delete c;
    for (OCIDateTime* d : dateTimes) delete d;
    delete env;
    return OCI_SUCCESS;
  }
  if (type == OCI_HTYPE_BIND || type == OCI_HTYPE_DEFINE) return OCI_INVALID_HANDLE;  // owned by the statement
  // The handle leaves the registry before the scan below, so the scan never visits it.
  RemoveChild(h->env, h);
  if (type == OCI_HTYPE_SERVER || type == OCI_HTYPE_SESSION) {
    // Nothing keeps naming a freed server or session.
    std::lock_guard<std::mutex> hold(h->env->lock);
    // Clears every service context's server or session link to h, and every session's server link,
    // so no later call follows a pointer into freed memory.
    for (Header* c : h->env->children) {
      if (c->type == OCI_HTYPE_SVCCTX) {
        OCISvcCtx* svc = static_cast<OCISvcCtx*>(c);
        if (svc->server == h) svc->server = nullptr;
        if (svc->session == h) svc->session = nullptr;
      } else if (c->type == OCI_HTYPE_SESSION && static_cast<OCISession*>(c)->server == h) {
        static_cast<OCISession*>(c)->server = nullptr;
      }
    }
  }
  delete h;
  return OCI_SUCCESS;
}

KVZP_EXPORT sword OCIErrorGet(dvoid* hndlp, ub4 recordno, OraText* sqlstate, sb4* errcodep, OraText* bufp,
                              ub4 bufsiz, ub4 type) {
  // Only error handles hold records; the type argument must also say so.
  if (type != OCI_HTYPE_ERROR || !IsHandle(hndlp, OCI_HTYPE_ERROR)) return OCI_INVALID_HANDLE;
  OCIError* err = static_cast<OCIError*>(hndlp);
  std::lock_guard<std::mutex> hold(err->lock);
  // Only one record is kept: any recordno other than 1, or an empty handle, answers OCI_NO_DATA.
  if (recordno != 1 || !err->has) return OCI_NO_DATA;
  // The SQL state is always "HY000" with its terminator, 6 bytes in all.
  if (sqlstate != nullptr) std::memcpy(sqlstate, "HY000", 6);
  if (errcodep != nullptr) *errcodep = err->code;
  ub2 cs = err->env != nullptr ? err->env->charset : kAl32Utf8;
  std::string out = FromUtf8(err->message, cs);
  size_t zero = IsWide(cs) ? 2 : 1;
  if (bufp != nullptr && bufsiz >= zero) {
    // Truncates to the room left after the terminator. With narrow text and bufsiz 10, at most 9
    // bytes plus a zero are written. With wide text and bufsiz 9, 7 bytes are rounded down to 6 so
    // no unit is split, then two zero bytes follow.
    size_t n = out.size() < bufsiz - zero ? out.size() : bufsiz - zero;
    if (zero == 2) n &= ~static_cast<size_t>(1);
    std::memcpy(bufp, out.data(), n);
    std::memset(bufp + n, 0, zero);
  }
  return OCI_SUCCESS;
}

KVZP_EXPORT sword OCINlsCharSetIdToName(dvoid* envhp, oratext* buf, size_t buflen, ub2 id) {
  if (!IsHandle(envhp, OCI_HTYPE_ENV)) return OCI_INVALID_HANDLE;
  for (const CharsetName& c : kCharsetNames) {
    // Names are written as narrow text whatever the environment's character set.
    if (c.id == id) return PutText(c.name, 0, buf, buflen) ? OCI_SUCCESS : OCI_ERROR;
  }
  return OCI_ERROR;
}

KVZP_EXPORT sword OCIServerAttach(OCIServer* srvhp, OCIError* errhp, const OraText* dblink, sb4 dblink_len,
                                  ub4 mode) {
  if (!IsHandle(srvhp, OCI_HTYPE_SERVER) || !IsHandle(errhp, OCI_HTYPE_ERROR)) return OCI_INVALID_HANDLE;
  ClearError(errhp);
  // A server handle attaches once; it must be freed before it can attach again.
  if (srvhp->db != nullptr) return Fail(errhp, 24309, "already connected to a server");
  // The connect string is decoded from the environment's character set. A zero or negative length,
  // or text that decodes to nothing, fails as an unresolved identifier.
  std::string path = dblink_len > 0 ? ToUtf8(dblink, static_cast<size_t>(dblink_len), srvhp->env->charset) : "";
  if (path.empty()) return Fail(errhp, 12154, "TNS:could not resolve the connect identifier specified");
  sqlite3* db = nullptr;
  // The connection string names an existing database file. The message
  // names the identifier, as newer clients' messages do.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
    // SQLite may hand back a connection even when opening fails, so it is closed here before
    // reporting.
    sqlite3_close_v2(db);
    return Fail(errhp, 12154, "TNS:could not resolve the connect identifier specified: " + path);
  }
  // Waits up to 5000 ms on a locked database rather than failing at once.
  sqlite3_busy_timeout(db, 5000);
  srvhp->db = db;
  srvhp->path = path;
  // The server character set is read from the environment variable once, at attach time.
  srvhp->serverCharset = ServerCharsetSetting();
  return OCI_SUCCESS;
}

KVZP_EXPORT sword OCISessionBegin(OCISvcCtx* svchp, OCIError* errhp, OCISession* usrhp, ub4 credt, ub4 mode) {
  if (!IsHandle(svchp, OCI_HTYPE_SVCCTX) || !IsHandle(errhp, OCI_HTYPE_ERROR) ||
      !IsHandle(usrhp, OCI_HTYPE_SESSION)) {
    return OCI_INVALID_HANDLE;
  }
  ClearError(errhp);
  if (svchp->server == nullptr || svchp->server->db == nullptr) {
    return Fail(errhp, 3114, "not connected to ORACLE");
  }
  if (credt != OCI_CRED_RDBMS) return Fail(errhp, 1017, "invalid username/password; logon denied");
  // A session already bound to a server must end before it can log on again.
  if (usrhp->server != nullptr) return Fail(errhp, 24313, "user already authenticated");
  // No accounts here: any non-empty user name and password log on.
  if (usrhp->user.empty() || usrhp->password.empty()) {
    return Fail(errhp, 1017, "invalid username/password; logon denied");
  }
  // The user's schema is the database itself, under the user's name.
  std::string schema = usrhp->user;
  // The user name is upper-cased to form the schema: user "scott" attaches the same file as schema
  // SCOTT, so SCOTT.table names resolve.
  for (char& c : schema) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // MAIN and TEMP are SQLite's own schema names, so those users use the database as it is, with no
  // attach and no schema to detach later.
  if (schema != "MAIN" && schema != "TEMP") {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(svchp->server->db, "ATTACH DATABASE ?1 AS ?2", -1, &st, nullptr);
    if (rc == SQLITE_OK) {
      sqlite3_bind_text(st, 1, svchp->server->path.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 2, schema.c_str(), -1, SQLITE_TRANSIENT);
      rc = sqlite3_step(st);
    }
    sqlite3_finalize(st);
    // A failed attach, such as a schema name already in use, is reported through the SQLite
    // message mapping and leaves the session logged off.
    if (rc != SQLITE_DONE) return FailSqlite(errhp, svchp->server->db);
    usrhp->schema = schema;
  }
  // Setting the server last marks the session as logged on, and only after every check has passed.
  usrhp->server = svchp->server;
  return OCI_SUCCESS;
}

KVZP_EXPORT sword OCISessionEnd(OCISvcCtx* svchp, OCIError* errhp, OCISession* usrhp, ub4 mode) {
  if (!IsHandle(svchp, OCI_HTYPE_SVCCTX) || !IsHandle(errhp, OCI_HTYPE_ERROR)) return OCI_INVALID_HANDLE;
  ClearError(errhp);
  // With no session given, the session set on the service context is ended.
  OCISession* ses = usrhp != nullptr ? usrhp : svchp->session;
  if (!IsHandle(ses, OCI_HTYPE_SESSION) || ses->server == nullptr) return Fail(errhp, 1012, "not logged on");
  // The detach's result is not checked; the session ends either way.
  if (!ses->schema.empty() && ses->server->db != nullptr) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(ses->server->db, "DETACH DATABASE ?1", -1, &st, nullptr) == SQLITE_OK) {
      sqlite3_bind_text(st, 1, ses->schema.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(st);
    }
    sqlite3_finalize(st);
  }
  ses->schema.clear();
  ses->server = nullptr;
  return OCI_SUCCESS;
}

KVZP_EXPORT sword OCIAttrSet(dvoid* trgthndlp, ub4 trghndltyp, dvoid* attributep, ub4 size, ub4 attrtype,
                             OCIError* errhp) {
  // The handle must match the stated type; a mismatch answers OCI_INVALID_HANDLE before the error
  // handle is touched.
  if (!IsHandle(trgthndlp, trghndltyp)) return OCI_INVALID_HANDLE;
  ClearError(errhp);
  Header* h = static_cast<Header*>(trgthndlp);
  switch (trghndltyp) {
    case OCI_HTYPE_SVCCTX: {
      OCISvcCtx* svc = static_cast<OCISvcCtx*>(h);
      // A null attribute unlinks the server or session; a non-null one must be a handle of the
      // matching type.
      if (attrtype == OCI_ATTR_SERVER && (attributep == nullptr || IsHandle(attributep, OCI_HTYPE_SERVER))) {
        svc->server = static_cast<OCIServer*>(attributep);
        return OCI_SUCCESS;
      }
      if (attrtype == OCI_ATTR_SESSION && (attributep == nullptr || IsHandle(attributep, OCI_HTYPE_SESSION))) {
        svc->session = static_cast<OCISession*>(attributep);
        return OCI_SUCCESS;
      }
      break;
    }
    case OCI_HTYPE_SESSION: {
      OCISession* ses = static_cast<OCISession*>(h);
      if (attrtype == OCI_ATTR_USERNAME || attrtype == OCI_ATTR_PASSWORD) {
        // The attribute is size bytes in the environment's character set and is stored as UTF-8.
        std::string v = ToUtf8(attributep, size, h->env->charset);
        (attrtype == OCI_ATTR_USERNAME ? ses->user : ses->password) = v;
        return OCI_SUCCESS;
      }
      break;
    }
    case OCI_HTYPE_BIND:
    case OCI_HTYPE_DEFINE: {
      // A null value pointer falls through to ORA-24315.
      if (attributep == nullptr) break;
      Slot* slot = static_cast<Slot*>(h);
      ub1* form = &slot->csform;
      ub2* id = &slot->csid;
      if (attrtype == OCI_ATTR_CHARSET_FORM) {
        ub4 v = ReadAttr<ub1>(attributep, size);
        if (v != SQLCS_IMPLICIT && v != SQLCS_NCHAR) return Fail(errhp, 12704, "character set mismatch");
        *form = static_cast<ub1>(v);
        return OCI_SUCCESS;
      }
      if (attrtype == OCI_ATTR_CHARSET_ID) {
        *id = ReadAttr<ub2>(attributep, size);
        return OCI_SUCCESS;
      }
      break;
    }
    default:
      break;
  }
  // Every handle and attribute pair not handled above ends here.
  return Fail(errhp, 24315, "illegal attribute type");
}

KVZP_EXPORT sword OCIAttrGet(const dvoid* trgthndlp, ub4 trghndltyp, dvoid* attributep, ub4* sizep, ub4 attrtype,
                             OCIError* errhp) {
  // A null output pointer is refused before the error handle is cleared.
  if (!IsHandle(trgthndlp, trghndltyp) || attributep == nullptr) return OCI_INVALID_HANDLE;
  ClearError(errhp);
  const Header* h = static_cast<const Header*>(trgthndlp);
  switch (trghndltyp) {
    case OCI_HTYPE_SERVER:
      if (attrtype == OCI_ATTR_CHARSET_ID) {
        const OCIServer* srv = static_cast<const OCIServer*>(h);
        // The server's character set exists only once it is attached.
        if (srv->db == nullptr) return Fail(errhp, 3114, "not connected to ORACLE");
        WriteAttr<ub2>(attributep, sizep, srv->serverCharset);
        return OCI_SUCCESS;
      }
      break;
    case OCI_HTYPE_DESCRIBE:
      if (attrtype == OCI_ATTR_PARAM) {
        const OCIDescribe* d = static_cast<const OCIDescribe*>(h);
        if (!d->description) return Fail(errhp, 24328, "illegal attribute value");
        // Each read makes a new parameter that shares the describe handle's description. The
        // parameter is registered under the environment, so it is freed by OCIDescriptorFree or
        // with the environment.
        OCIParam* p = new OCIParam();
        p->kind = OCIParam::kTable;
        p->description = d->description;
        AddChild(h->env, p);
        WriteAttr<OCIParam*>(attributep, sizep, p);
        return OCI_SUCCESS;
      }
      break;
    case OCI_DTYPE_PARAM: {
      const OCIParam* p = static_cast<const OCIParam*>(h);
      if (p->kind == OCIParam::kTable) {
        if (attrtype == OCI_ATTR_NUM_COLS) {
          // The column count is narrowed to a ub2.
          WriteAttr<ub2>(attributep, sizep, static_cast<ub2>(p->description->columns.size()));
          return OCI_SUCCESS;
        }
        if (attrtype == OCI_ATTR_LIST_COLUMNS) {
          OCIParam* list = new OCIParam();
          list->kind = OCIParam::kColumnList;
          list->description = p->description;
          AddChild(h->env, list);
          WriteAttr<OCIParam*>(attributep, sizep, list);
          return OCI_SUCCESS;
        }
      } else if (p->kind == OCIParam::kColumn) {
        // column was set by OCIParamGet within the column count.
        const Column& c = p->description->columns[p->column];
        switch (attrtype) {
          case OCI_ATTR_NAME:
            // Returns a pointer to the description's stored name and its byte length in *sizep.
            // The pointer stays usable only as long as that description.
            WriteAttr<const OraText*>(attributep, nullptr, reinterpret_cast<const OraText*>(c.name.data()));
            if (sizep != nullptr) *sizep = static_cast<ub4>(c.name.size());
            return OCI_SUCCESS;
          case OCI_ATTR_DATA_TYPE: WriteAttr<ub2>(attributep, sizep, c.type); return OCI_SUCCESS;
          case OCI_ATTR_DATA_SIZE: WriteAttr<ub2>(attributep, sizep, c.dataSize); return OCI_SUCCESS;
          case OCI_ATTR_PRECISION: WriteAttr<ub1>(attributep, sizep, c.precision); return OCI_SUCCESS;
          case OCI_ATTR_SCALE: WriteAttr<sb1>(attributep, sizep, c.scale); return OCI_SUCCESS;
          case OCI_ATTR_IS_NULL: WriteAttr<ub1>(attributep, sizep, c.nullable); return OCI_SUCCESS;
          case OCI_ATTR_CHARSET_ID: WriteAttr<ub2>(attributep, sizep, c.charsetId); return OCI_SUCCESS;
          case OCI_ATTR_CHARSET_FORM: WriteAttr<ub1>(attributep, sizep, c.charsetForm); return OCI_SUCCESS;
          case OCI_ATTR_CHAR_USED: WriteAttr<ub1>(attributep, sizep, c.charUsed); return OCI_SUCCESS;
          case OCI_ATTR_CHAR_SIZE: WriteAttr<ub2>(attributep, sizep, c.charSize); return OCI_SUCCESS;
          default: break;
        }
      }
      break;
    }
    default:
      break;
  }
  return Fail(errhp, 24315, "illegal attribute type");
}

KVZP_EXPORT sword OCIParamGet(const dvoid* hndlp, ub4 htype, OCIError* errhp, dvoid** parmdpp, ub4 pos) {
  // Positions are read only from parameter descriptors.
  if (parmdpp == nullptr || !IsHandle(hndlp, htype) || htype != OCI_DTYPE_PARAM) return OCI_INVALID_HANDLE;
  ClearError(errhp);
  const OCIParam* list = static_cast<const OCIParam*>(hndlp);
  if (list->kind != OCIParam::kColumnList) return Fail(errhp, 24328, "illegal attribute value");
  // Positions count from 1: with 3 columns, pos 3 maps to column index 2, while 0 or 4 fails with
  // ORA-24334.
  if (pos < 1 || pos > list->description->columns.size()) return Fail(errhp, 24334, "no descriptor for this position");
  OCIParam* p = new OCIParam();
  p->kind = OCIParam::kColumn;
  p->description = list->description;
  p->column = pos - 1;
  AddChild(list->env, p);
  *parmdpp = p;
  return OCI_SUCCESS;
}

KVZP_EXPORT sword OCIDescriptorAlloc(const dvoid* parenth, dvoid** descpp, ub4 type, size_t xtramem_sz,
                                     dvoid** usrmempp) {
  if (descpp == nullptr) return OCI_INVALID_HANDLE;
  *descpp = nullptr;
  if (!IsHandle(parenth, OCI_HTYPE_ENV) || xtramem_sz != 0) return OCI_INVALID_HANDLE;
  // Only timestamp descriptors are made here.
  if (type != OCI_DTYPE_TIMESTAMP && type != OCI_DTYPE_TIMESTAMP_TZ && type != OCI_DTYPE_TIMESTAMP_LTZ) {
    return OCI_INVALID_HANDLE;
  }
  OCIEnv* env = const_cast<OCIEnv*>(static_cast<const OCIEnv*>(parenth));
  OCIDateTime* d = new OCIDateTime();
  d->type = type;
  d->env = env;
  {
    std::lock_guard<std::mutex> hold(env->lock);
    // Date-times are tracked in the environment's own set and deleted when the environment is
    // freed.
    env->dateTimes.insert(d);
  }
  if (usrmempp != nullptr) *usrmempp = nullptr;
  *descpp = d;
  return OCI_SUCCESS;
}

KVZP_EXPORT sword OCIDescriptorFree(dvoid* descp, ub4 type) {
  if (type == OCI_DTYPE_PARAM) {
    // Parameters are unregistered and deleted like handles.
    if (!IsHandle(descp, OCI_DTYPE_PARAM)) return OCI_INVALID_HANDLE;
    Header* h = static_cast<Header*>(descp);
    RemoveChild(h->env, h);
    delete h;
    return OCI_SUCCESS;
  }
  // The type given must be exactly the descriptor's own timestamp kind.
  if (!IsDateTime(descp) || static_cast<OCIDateTime*>(descp)->type != type) return OCI_INVALID_HANDLE;
  OCIDateTime* d = static_cast<OCIDateTime*>(descp);
  {
    std::lock_guard<std::mutex> hold(d->env->lock);
    d->env->dateTimes.erase(d);
  }
  // The magic is cleared so a freed date-time pointer fails IsDateTime.
  d->magic = 0;
  delete d;
  return OCI_SUCCESS;
}

}  // extern "C"
