// Trace library: file naming and creation, the header, and line writing.
#include "kvzp_trace.h"
#include "kvzp_types.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <new>
#include <string>

#include "kvzp_dataconv.h"
#include "kvzp_os.h"
#include "kvzp_tokens.h"

namespace {

struct TraceSlot {
  int32_t tokenId;  // 0 = free
  char* text;       // NAME=value, owned; null when the capture failed
};

}  // namespace

struct TraceRecord {
  char typeLetter;  // 'E', 'W', 'I', or 0 for a type without a letter
  int16_t tokenCount;
  int32_t messageCode;
  int32_t row;
  int32_t serviceToken;
  const char* component;
  const char* function;
  const char* userText;
  int32_t slotCount;
  TraceSlot* slots;  // slotCount of them, right behind the record
};

namespace {

TraceAnchorBlock g_anchor = {nullptr, nullptr, 0, 0, 0};
KVZP_MUTEX g_writeLock = nullptr;

constexpr const char kBanner[] =
    ",          Vrenn Masking Providers Diagnostic Trace,    KVZPVersion=9.1.0.6,    KVZPBuild=0611";
constexpr const char kColumns[] = "Timestamp,ThID,CompID,SvcTkn,Func,Row,MsgType,MsgCode,Tokens,UserText";
constexpr int32_t kConvertedNameBytes = 1025;
constexpr int32_t kTempPathBytes = 2048;
constexpr int32_t kScanNameBytes = 126;
constexpr int32_t kTimestampTokenBytes = 50;

void SetStarted(uint8_t value) { __atomic_store_n(&g_anchor.bStarted, value, __ATOMIC_RELEASE); }

// Local time as "05/Mar/2013 14:02:07", month names in English whatever the locale.
std::string TimeText() {
  static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  time_t now = time(nullptr);
  struct tm t;
  if (localtime_r(&now, &t) == nullptr) return std::string();
  char buf[40];
  int n = snprintf(buf, sizeof buf, "%02d/%s/%04d %02d:%02d:%02d", t.tm_mday,
                   kMonths[(t.tm_mon % 12 + 12) % 12], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
  return n > 0 ? std::string(buf, static_cast<size_t>(n) < sizeof buf ? n : sizeof buf - 1) : std::string();
}

std::string Decimal(int64_t value) {
  char buf[24];
  char* p = buf + sizeof buf;
  uint64_t v = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  if (value < 0) *--p = '-';
  return std::string(p, buf + sizeof buf);
}

// A line break inside a value would start a false line: CR, LF and zero
// bytes are written as blanks.
void AppendText(std::string& out, const char* s, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    char c = s[i];
    out += (c == '\n' || c == '\r' || c == '\0') ? ' ' : c;
  }
}

void AppendText(std::string& out, const char* s) {
  if (s != nullptr) AppendText(out, s, strlen(s));
}

// Bytes of a given single-byte text: at most `length`, never past its terminator.
size_t GivenLength(const char* s, int32_t length) { return strnlen(s, static_cast<size_t>(length)); }

size_t GivenUnits(const KVZP_WCHAR* s, int32_t bytes) {
  size_t max = static_cast<size_t>(bytes) / 2, n = 0;
  while (n < max && s[n] != 0) ++n;
  return n;
}

// UTF-16 text of `units` units to single-byte text through the process's
// default converter; false when it does not convert.
bool WideToProcessText(const KVZP_WCHAR* s, size_t units, int32_t roomBytes, std::string& out) {
  CodePageDesc desc;
  memset(&desc, 0, sizeof desc);
  desc.codePage = KVZP_CP_PROCESS_DEFAULT;
  desc.dbmsType = 0;
  std::string buf(static_cast<size_t>(roomBytes), '\0');
  int32_t srcBytes = static_cast<int32_t>(units * 2);
  int32_t outLen = 0;
  if (KVZPCnvWCharToVarcharSz(s, &srcBytes, &buf[0], roomBytes, &outLen, &desc) != 0) return false;
  if (outLen < 0 || outLen >= roomBytes) return false;
  out.assign(buf.data(), static_cast<size_t>(outLen));
  return true;
}

// Releases whatever a start left behind.
void ReleaseState() {
  if (g_anchor.pTraceFile != nullptr) {
    fclose(g_anchor.pTraceFile);
    g_anchor.pTraceFile = nullptr;
  }
  free(g_anchor.pszTracePath);
  g_anchor.pszTracePath = nullptr;
  g_anchor.iPathBufferSize = 0;
  SetStarted(0);
}

// The number of a generated name "KVZP<pid>_<digits>.trc"; false for any
// other name (such files are left alone).
bool FileNumber(const std::string& name, const std::string& prefix, int32_t& number) {
  static const char kSuffix[] = ".trc";
  const size_t suffixLen = sizeof kSuffix - 1;
  if (name.size() <= prefix.size() + suffixLen) return false;
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  if (name.compare(name.size() - suffixLen, suffixLen, kSuffix) != 0) return false;
  const char* b = name.data() + prefix.size();
  const char* e = name.data() + name.size() - suffixLen;
  int64_t v = 0;
  for (const char* p = b; p < e; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + (*p - '0');
    if (v > INT32_MAX) return false;
  }
  number = static_cast<int32_t>(v);
  return true;
}

std::string GeneratedPrefix() { return "KVZP" + Decimal(getpid()) + "_"; }

std::string GeneratedName(int32_t number) { return GeneratedPrefix() + Decimal(number) + ".trc"; }

// Picks the number after the newest generated file of this process.
int NextFileNumber(const std::string& directory, int32_t maxNumber, int32_t& next) {
  const std::string prefix = GeneratedPrefix();
  const std::string pattern = prefix + "*.trc";
  KVZP_FINDSTATE state = nullptr;
  char found[kScanNameBytes];
  int32_t dirLen = static_cast<int32_t>(directory.size());
  bool have = false;
  struct timespec newest = {0, 0};
  int32_t number = 0;
  while (KVZPFindNextFile(directory.c_str(), &dirLen, pattern.c_str(), found, kScanNameBytes, &state)) {
    int32_t n;
    if (!FileNumber(found, prefix, n)) continue;
    struct stat sb;
    if (stat((directory + found).c_str(), &sb) != 0) {
      KVZPFindClose(&state);
      return KVZP_TRC_RC_FILE_PROPERTIES;
    }
    // The first of equal times wins.
    if (!have || sb.st_mtim.tv_sec > newest.tv_sec ||
        (sb.st_mtim.tv_sec == newest.tv_sec && sb.st_mtim.tv_nsec > newest.tv_nsec)) {
      have = true;
      newest = sb.st_mtim;
      number = n;
    }
  }
  KVZPFindClose(&state);
  if (number >= maxNumber) number = 0;
  next = number + 1;
  return 0;
}

// Creates the file, or truncates it when it is a plain file of this user;
// never follows a link at the last component.
FILE* OpenTraceFile(const char* path) {
  int fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) return nullptr;
  struct stat sb;
  if (fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode) || sb.st_uid != geteuid() || sb.st_nlink != 1) {
    close(fd);
    return nullptr;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 || ftruncate(fd, 0) != 0) {
    close(fd);
    return nullptr;
  }
  FILE* f = fdopen(fd, "w+");
  if (f == nullptr) close(fd);
  return f;
}

// Creates a new file for the owner only; never opens one that is there.
FILE* CreateTraceFile(const char* path) {
  int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, "w+");
  if (f == nullptr) {
    int saved = errno;
    close(fd);
    unlink(path);
    errno = saved;
  }
  return f;
}

// A directory fit to hold this user's trace files: a real directory (not a
// link), owned by the user, closed to everyone else.
bool OwnDirectory(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat sb;
  bool ok = fstat(fd, &sb) == 0 && S_ISDIR(sb.st_mode) && sb.st_uid == geteuid() &&
            ((sb.st_mode & 077) == 0 || fchmod(fd, 0700) == 0);
  close(fd);
  return ok;
}

// The user's own directory under the shared temporary directory `base`
// (ending in "/"): "kvzp-<uid>", created 0700. When that name is taken by
// anything else, a new directory of a random name is made instead, so that
// no other user can stop the trace from starting.
bool PrivateDirectory(std::string& base) {
  const std::string own = base + "kvzp-" + Decimal(geteuid());
  if (mkdir(own.c_str(), 0700) == 0 || errno == EEXIST) {
    if (OwnDirectory(own)) {
      base = own + "/";
      return true;
    }
  }
  std::string pattern = own + "-XXXXXX";
  if (mkdtemp(&pattern[0]) == nullptr || !OwnDirectory(pattern)) return false;
  base = pattern + "/";
  return true;
}

// A generated name in the user's own directory: each file is created new;
// a taken number passes to the next one in 1..maxNumber. When every number
// is taken, the first one is reused as in any other directory.
FILE* CreateNumberedFile(const std::string& dir, int32_t first, int32_t maxNumber, std::string& path) {
  const int32_t range = maxNumber > 0 ? maxNumber : 1;
  int32_t number = first;
  for (int32_t tries = 0; tries < range; ++tries) {
    path = dir + GeneratedName(number);
    if (FILE* f = CreateTraceFile(path.c_str())) return f;
    if (errno != EEXIST) return nullptr;
    number = number >= range ? 1 : number + 1;
  }
  path = dir + GeneratedName(first);
  return OpenTraceFile(path.c_str());
}

int StartTrace(const KVZP_WCHAR* pwszDirectory, int32_t iWDirectoryBytes, const char* pszDirectory,
               int32_t iDirectoryBytes, const KVZP_WCHAR* pwszFileName, int32_t iWFileNameBytes,
               const char* pszFileName, int32_t iFileNameBytes, int32_t iMaxFileNumber, bool& locked) {
  // File name.
  std::string name;
  bool generate = false;
  if (pszFileName != nullptr) {
    if (iFileNameBytes <= 0) return KVZP_TRC_RC_NAME_LENGTH;
    name.assign(pszFileName, GivenLength(pszFileName, iFileNameBytes));
    if (name.empty()) return KVZP_TRC_RC_NAME_LENGTH;
  } else if (pwszFileName != nullptr) {
    if (iWFileNameBytes <= 0) return KVZP_TRC_RC_NAME_LENGTH;
    size_t units = GivenUnits(pwszFileName, iWFileNameBytes);
    if (units == 0) return KVZP_TRC_RC_NAME_LENGTH;
    if (!WideToProcessText(pwszFileName, units, kConvertedNameBytes, name) || name.empty())
      return KVZP_TRC_RC_NAME_CONVERT;
  } else if (const char* env = getenv("KVZPTRCNAME"); env != nullptr && *env != '\0') {
    name = env;
  } else {
    generate = true;
  }

  // Directory.
  std::string dir;
  bool sharedTemp = false;
  if (pszDirectory != nullptr) {
    if (iDirectoryBytes <= 0) return KVZP_TRC_RC_DIR_LENGTH;
    dir.assign(pszDirectory, GivenLength(pszDirectory, iDirectoryBytes));
    if (dir.empty()) return KVZP_TRC_RC_DIR_LENGTH;
  } else if (pwszDirectory != nullptr) {
    if (iWDirectoryBytes <= 0) return KVZP_TRC_RC_DIR_LENGTH;
    size_t units = GivenUnits(pwszDirectory, iWDirectoryBytes);
    if (units == 0) return KVZP_TRC_RC_DIR_LENGTH;
    if (units > (INT32_MAX - 1) / 6 ||
        !WideToProcessText(pwszDirectory, units, static_cast<int32_t>(units * 6 + 1), dir) || dir.empty())
      return KVZP_TRC_RC_DIR_CONVERT;
  } else if (const char* env = getenv("KVZPTRCL"); env != nullptr && *env != '\0') {
    dir = env;
  } else {
    char temp[kTempPathBytes];
    if (KVZPGetTempPath(kTempPathBytes, temp) != 0 || temp[0] == '\0') return KVZP_TRC_RC_TEMP_PATH;
    dir = temp;
    sharedTemp = true;
  }
  if (dir.back() != '/') dir += '/';
  // Anyone can plant names in the shared temporary directory: the files go
  // into the user's own directory under it.
  if (sharedTemp && !PrivateDirectory(dir)) return KVZP_TRC_RC_CREATE_FILE;

  g_anchor.iMaxFileNumber = iMaxFileNumber != 0 ? iMaxFileNumber : KVZP_TRC_DEFAULT_MAX_FILE_NUMBER;
  int32_t number = 0;
  if (generate) {
    int rc = KVZPLockMutex(&g_writeLock, 0);
    if (rc != 0) return rc;
    locked = true;
    rc = NextFileNumber(dir, g_anchor.iMaxFileNumber, number);
    if (rc != 0) return rc;
    name = GeneratedName(number);
  }

  std::string path = dir + name;
  size_t size = path.size() + 1;
  if (size > INT32_MAX) return KVZP_TRC_RC_PATH_NO_MEMORY;
  FILE* file = generate && sharedTemp ? CreateNumberedFile(dir, number, g_anchor.iMaxFileNumber, path)
                                      : OpenTraceFile(path.c_str());
  if (file == nullptr) return KVZP_TRC_RC_CREATE_FILE;
  g_anchor.pTraceFile = file;
  size = path.size() + 1;
  g_anchor.pszTracePath = static_cast<char*>(calloc(size, 1));
  if (g_anchor.pszTracePath == nullptr) return KVZP_TRC_RC_PATH_NO_MEMORY;
  memcpy(g_anchor.pszTracePath, path.data(), path.size());
  g_anchor.iPathBufferSize = static_cast<int32_t>(size);

  static const unsigned char kBom[3] = {0xEF, 0xBB, 0xBF};
  if (fwrite(kBom, 1, 3, g_anchor.pTraceFile) != 3) return -1;

  // Failures while writing the header are ignored.
  std::string header = "TRACE START\n" + TimeText() + kBanner + "\n\n" + kColumns + "\n";
  fwrite(header.data(), 1, header.size(), g_anchor.pTraceFile);
  fflush(g_anchor.pTraceFile);
  SetStarted(1);
  return 0;
}


bool IsRenderedType(int16_t dataType) {
  if (KvzpIsCharacterType(dataType)) return true;
  switch (dataType) {
    case KVZP_DT_INTEGER:
    case KVZP_DT_U_INTEGER:
    case KVZP_DT_SMALLINT:
    case KVZP_DT_USMALLINT:
    case KVZP_DT_TINYINT:
    case KVZP_DT_UTINYINT:
    case KVZP_DT_ODBC_DATE:
    case KVZP_DT_ODBC_TIMESTAMP:
      return true;
    default:
      return false;
  }
}

// UTF-16 to UTF-8 (the file's encoding) with the data conversion library.
bool WideToUtf8(KVZP_CONVERT_FN convert, const void* value, int32_t srcLength, size_t units, std::string& out) {
  if (units > (INT32_MAX - 1) / 4) return false;
  int32_t room = static_cast<int32_t>(units * 4 + 1);
  std::string buf(static_cast<size_t>(room), '\0');
  int32_t outLen = 0;
  if (convert(value, &srcLength, &buf[0], room, &outLen, nullptr) != 0) return false;
  if (outLen < 0 || outLen >= room) return false;
  out.assign(buf.data(), static_cast<size_t>(outLen));
  return true;
}

bool IsTerminated(int16_t dataType) {
  return dataType == KVZP_DT_VARCHAR_SZ || dataType == KVZP_DT_DATETIME_SZ || dataType == KVZP_DT_WVARCHAR_SZ ||
         dataType == KVZP_DT_DATETIME_WSZ;
}

// Renders a present value of a rendered type; false when it does not convert.
bool RenderValue(const void* value, int16_t dataType, int32_t length, std::string& out) {
  switch (dataType) {
    case KVZP_DT_CHAR:
    case KVZP_DT_DATETIME_CHAR:
      if (length < 0) return false;
      out.assign(static_cast<const char*>(value), static_cast<size_t>(length));
      return true;
    case KVZP_DT_VARCHAR:
    case KVZP_DT_DATETIME_VARCHAR:
    case KVZP_DT_VARCHAR_SZ:
    case KVZP_DT_DATETIME_SZ: {
      int16_t n = 0;
      if (length != 1 && !IsTerminated(dataType)) memcpy(&n, value, sizeof n);
      if (n < 0) return false;
      // A positive length (a cell's byte count) bounds the read.
      size_t offset = 0, bytes = 0;
      KvzpTokenTextSpan(dataType, value, length, &offset, &bytes);
      out.assign(static_cast<const char*>(value) + offset, bytes);
      return true;
    }
    case KVZP_DT_WCHAR:
    case KVZP_DT_DATETIME_WCHAR: {
      if (length < 0) return false;
      size_t units = static_cast<size_t>(length) / 2;
      if (units == 0) {
        out.clear();
        return true;
      }
      return WideToUtf8(KVZPCnvWCharToVarcharSz, value, static_cast<int32_t>(units * 2), units, out);
    }
    case KVZP_DT_WVARCHAR:
    case KVZP_DT_DATETIME_WVARCHAR:
    case KVZP_DT_WVARCHAR_SZ:
    case KVZP_DT_DATETIME_WSZ: {
      int16_t n = 0;
      if (length != 1 && !IsTerminated(dataType)) memcpy(&n, value, sizeof n);
      if (n < 0) return false;
      size_t offset = 0, bytes = 0;
      KvzpTokenTextSpan(dataType, value, length, &offset, &bytes);
      const size_t units = bytes / 2;
      if (units == 0) {
        out.clear();
        return true;
      }
      // A zero unit inside a counted text ends it, as it ends a terminated one.
      return WideToUtf8(KVZPCnvWCharToVarcharSz, static_cast<const char*>(value) + offset,
                        static_cast<int32_t>(units * 2), units, out);
    }
    case KVZP_DT_INTEGER: {
      int32_t v;
      memcpy(&v, value, sizeof v);
      out = Decimal(v);
      return true;
    }
    case KVZP_DT_U_INTEGER: {
      uint32_t v;
      memcpy(&v, value, sizeof v);
      out = Decimal(v);
      return true;
    }
    case KVZP_DT_SMALLINT: {
      int16_t v;
      memcpy(&v, value, sizeof v);
      out = Decimal(v);
      return true;
    }
    case KVZP_DT_USMALLINT: {
      uint16_t v;
      memcpy(&v, value, sizeof v);
      out = Decimal(v);
      return true;
    }
    case KVZP_DT_TINYINT:
      out = Decimal(*static_cast<const int8_t*>(value));
      return true;
    case KVZP_DT_UTINYINT:
      out = Decimal(*static_cast<const uint8_t*>(value));
      return true;
    case KVZP_DT_ODBC_DATE:
    case KVZP_DT_ODBC_TIMESTAMP: {
      // A date is a 6-byte record: only its year, month and day are read.
      KVZPTS ts;
      memset(&ts, 0, sizeof ts);
      memcpy(&ts, value, dataType == KVZP_DT_ODBC_DATE ? sizeof(KVZPDate) : sizeof ts);
      char buf[kTimestampTokenBytes + 1];
      int32_t outLen = 0;
      if (KVZPGetStringAFromTS(&ts, buf, sizeof buf, &outLen) != 0) return false;
      if (outLen < 0 || outLen > kTimestampTokenBytes) return false;
      out.assign(buf, static_cast<size_t>(outLen));
      return true;
    }
    default:
      return false;
  }
}

// "NAME=" of a token id of 1..80: its table name without "KVZP_TOKID_".
std::string TokenLabel(int32_t tokenId) {
  const KVZP_WCHAR* name = KvzpTokenNames[tokenId];
  size_t n = 0;
  while (name[n] != 0) ++n;
  size_t skip = KVZP_TOKID_PREFIX_LEN;
  if (n < skip) skip = 0;
  for (size_t k = 0; k < skip; ++k)
    if (name[k] != static_cast<KVZP_WCHAR>(KVZP_TOKID_PREFIX[k])) skip = 0;
  std::string label;
  for (size_t k = skip; k < n; ++k) label += static_cast<char>(name[k] < 0x80 ? name[k] : '?');
  label += '=';
  return label;
}

void FreeRecord(TraceRecord* rec) {
  for (int32_t i = 0; i < rec->slotCount; ++i) free(rec->slots[i].text);
  free(rec);
}

}  // namespace

extern "C" {

int KVZPTraceInit(const KVZP_WCHAR* pwszDirectory, int32_t iWDirectoryBytes, const char* pszDirectory,
                  int32_t iDirectoryBytes, const KVZP_WCHAR* pwszFileName, int32_t iWFileNameBytes,
                  const char* pszFileName, int32_t iFileNameBytes, int32_t iMaxFileNumber) {
  // A start over a started trace ends the old one first.
  ReleaseState();
  if (g_writeLock != nullptr) KVZPDestroyMutex(&g_writeLock);
  g_writeLock = nullptr;

  int rc = KVZPCreateMutex(&g_writeLock);
  if (rc != 0) {
    g_writeLock = nullptr;
    return rc;
  }
  bool locked = false;
  try {
    rc = StartTrace(pwszDirectory, iWDirectoryBytes, pszDirectory, iDirectoryBytes, pwszFileName,
                    iWFileNameBytes, pszFileName, iFileNameBytes, iMaxFileNumber, locked);
  } catch (const std::bad_alloc&) {
    rc = KVZP_TRC_RC_PATH_NO_MEMORY;
  }
  if (locked) KVZPUnlockMutex(&g_writeLock);
  if (rc != 0) {
    // A failed start leaves nothing behind.
    ReleaseState();
    KVZPDestroyMutex(&g_writeLock);
    g_writeLock = nullptr;
  }
  return rc;
}

int KVZPTraceTerm(void) {
  ReleaseState();
  if (g_writeLock == nullptr) return 0;
  return KVZPDestroyMutex(&g_writeLock);
}

int KVZPTraceStart(int32_t iRow, int16_t sMessageType, int32_t iMessageCode, int32_t iServiceToken,
                   int16_t sTokenCount, const char* pszComponent, const char* pszFunction,
                   const char* pszUserText, TraceRecord** ppRecord) {
  if (ppRecord == nullptr) return -1;
  *ppRecord = nullptr;
  int16_t declared = sTokenCount > 0 ? sTokenCount : 0;
  int32_t slots = declared > 1 ? declared : 1;
  void* mem = calloc(1, sizeof(TraceRecord) + sizeof(TraceSlot) * static_cast<size_t>(slots));
  if (mem == nullptr) return KVZP_TRC_RC_RECORD_NO_MEMORY;
  TraceRecord* rec = static_cast<TraceRecord*>(mem);
  switch (sMessageType) {
    case KVZP_TRC_ERROR:
      rec->typeLetter = 'E';
      break;
    case KVZP_TRC_WARNING:
      rec->typeLetter = 'W';
      break;
    case KVZP_TRC_INFO:
    case KVZP_TRC_INFO_ALWAYS:
      rec->typeLetter = 'I';
      break;
    default:
      rec->typeLetter = 0;
      break;
  }
  rec->tokenCount = declared;
  rec->messageCode = iMessageCode;
  rec->row = iRow;
  rec->serviceToken = iServiceToken;
  rec->component = pszComponent;
  rec->function = pszFunction;
  rec->userText = pszUserText;
  rec->slotCount = slots;
  rec->slots = reinterpret_cast<TraceSlot*>(rec + 1);
  *ppRecord = rec;
  return 0;
}

int KVZPTraceTokenCapture(TraceRecord* pRecord, const void* pValue, int16_t sDataType, int32_t iTokenId,
                          int32_t iLength) {
  if (pRecord == nullptr) return -1;
  if (iTokenId < KVZP_TOKID_FIRST || iTokenId > KVZP_TOKID_LAST) return KVZP_TRC_TOKEN_BAD_ID;
  TraceSlot* slot = nullptr;
  for (int16_t i = 0; i < pRecord->tokenCount; ++i) {
    if (pRecord->slots[i].tokenId == 0) {
      slot = &pRecord->slots[i];
      break;
    }
  }
  if (slot == nullptr) return KVZP_TRC_TOKEN_NO_SLOT;
  if (!IsRenderedType(sDataType)) return KVZP_TRC_TOKEN_BAD_TYPE;
  if (pValue == nullptr && !KvzpIsCharacterType(sDataType)) return -1;

  slot->tokenId = iTokenId;
  try {
    std::string value;
    if (pValue == nullptr) {
      value = "<NULL>";
    } else if (iTokenId == KVZP_TOKID_SEED || iTokenId == KVZP_TOKID_ENV_VALUE) {
      value = "<HIDDEN>";  // secrets never reach the file
    } else if (!RenderValue(pValue, sDataType, iLength, value)) {
      return -1;
    }
    std::string text = TokenLabel(iTokenId);
    AppendText(text, value.data(), value.size());
    char* copy = static_cast<char*>(malloc(text.size() + 1));
    if (copy == nullptr) return -1;
    memcpy(copy, text.c_str(), text.size() + 1);
    slot->text = copy;
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return 0;
}

int KVZPTraceEnd(TraceRecord* pRecord) {
  if (pRecord == nullptr) return 0;
  int rc = 0;
  try {
    // Everything but the time is put together outside the lock.
    std::string tail;
    tail += ',';
    AppendText(tail, pRecord->component);
    tail += ',' + Decimal(pRecord->serviceToken) + ',';
    AppendText(tail, pRecord->function);
    tail += ',' + Decimal(pRecord->row) + ',';
    if (pRecord->typeLetter != 0) tail += pRecord->typeLetter;
    tail += ',' + Decimal(pRecord->messageCode) + ',';
    for (int16_t i = 0; i < pRecord->tokenCount; ++i) {
      const TraceSlot& s = pRecord->slots[i];
      if (s.tokenId == 0) continue;
      if (s.text != nullptr) {
        tail += s.text;
      } else {
        tail += TokenLabel(s.tokenId);  // a failed capture: the name without a value
      }
      tail += ':';
    }
    tail += ',';
    AppendText(tail, pRecord->userText);

    if (!__atomic_load_n(&g_anchor.bStarted, __ATOMIC_ACQUIRE) || g_writeLock == nullptr) {
      rc = -1;
    } else if ((rc = KVZPLockMutex(&g_writeLock, 0)) == 0) {
      std::string line = "\n" + TimeText() + "," + tail;
      FILE* f = g_anchor.pTraceFile;
      if (f == nullptr || fwrite(line.data(), 1, line.size(), f) != line.size() || fflush(f) != 0) rc = -1;
      KVZPUnlockMutex(&g_writeLock);
    }
  } catch (const std::bad_alloc&) {
    rc = -1;
  }
  FreeRecord(pRecord);
  return rc;
}

uint8_t KVZPIsTraceInitialized(void) { return __atomic_load_n(&g_anchor.bStarted, __ATOMIC_ACQUIRE); }

TraceAnchorBlock* GetTraceAncBlk(void) { return &g_anchor; }

}  // extern "C"
