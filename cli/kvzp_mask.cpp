// kvzp_mask: masks the rows of CSV files with a masking specification
// (kvzp_mask --help tells how). The first line of each input names the
// columns; a column named by a FLDDEF entry is handed to the provider with
// that entry's data type, any other column is copied as it came. An empty
// unquoted field is NULL, "" an empty value.
#include <ctype.h>
#include <sched.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kvzp_dataconv.h"
#include "kvzp_os.h"
#include "kvzp_paramgen.h"
#include "kvzp_parser.h"
#include "kvzp_provider.h"
#include "kvzp_settle.h"
#include "kvzp_hostkit.h"
#include "kvzp_tokens.h"
#include "kvzp_types.h"

using kvzp_host::DecodeText;
using kvzp_host::EncodeText;
using kvzp_host::ErrorRecord;
using kvzp_host::FixedBytes;

namespace {

#define KVZP_MASK_VERSION "9.1"

const char kUsage[] = "usage: kvzp_mask (--spec TEXT | --spec-file FILE) [OPTION]... [FILE]...\n"
                      "Try 'kvzp_mask --help' for more.\n";

const char kHelp[] =
    "usage: kvzp_mask (--spec TEXT | --spec-file FILE) [OPTION]... [FILE]...\n"
    "Masks the rows of CSV files (standard input when no FILE is given, or for \"-\")\n"
    "with a masking specification and writes them, masked, to standard output.\n"
    "The first line of each file names the columns; several files must name the same\n"
    "columns. A column named by a FLDDEF entry is masked as that entry says, any\n"
    "other column is copied as it came. An empty unquoted field is NULL, \"\" an\n"
    "empty value. A quote is special only where a field starts. The input is UTF-8:\n"
    "a text field with a code page (CP=) gets its values in that code page, and the\n"
    "provider's output back in UTF-8.\n"
    "\n"
    "Options:\n"
    "  --spec TEXT, --spec=TEXT     the masking specification\n"
    "  --spec-file FILE, --spec-file=FILE\n"
    "                               read the masking specification from FILE\n"
    "  -o FILE, --output FILE       write to FILE instead of standard output (not one of\n"
    "                               the inputs): a new file beside it takes FILE's place\n"
    "                               when the run ends with exit code 0 or 1; otherwise\n"
    "                               FILE is left as it was\n"
    "  -d C, --delimiter C          the field delimiter of input and output (default ,;\n"
    "                               \\t or tab for a tab)\n"
    "  --batch ROWS                 rows handed to the provider at a time (default 1000;\n"
    "                               for the swap providers DSWAP, DDSWAP and CDSWAP the\n"
    "                               whole input, so that values move across all rows)\n"
    "  --threads N                  masking threads, one provider instance each (default:\n"
    "                               the CPUs this process may run on, at most 4); a\n"
    "                               provider whose result for a value depends on more\n"
    "                               than the value and the specification masks on one:\n"
    "                               EML sequence numbers, random methods and seeds, CCN\n"
    "                               PATTERN=4C2R, NID US area masking, swaps, lookups\n"
    "  --show-values                let provider messages on standard error show the\n"
    "                               values they are about (hidden as <value> by default)\n"
    "  --version                    print the version and exit\n"
    "  -h, --help                   print this help and exit\n"
    "\n"
    "Exit codes:\n"
    "  0  every row was masked (columns the specification does not name are copied);\n"
    "     a value the provider keeps as the specification asks (WHENINVALID=PRESERVE)\n"
    "     comes back as it came and is reported on standard error as kept\n"
    "  1  some cells or lines failed; each is reported on standard error with its line\n"
    "     and column and written as NULL, never in clear (the output is complete)\n"
    "  2  nothing or not all was written: the arguments, the specification, the input\n"
    "     or the output failed, or memory ran out (the message names the line)\n"
    "  130, 143  stopped by SIGINT or SIGTERM; the provider instances are ended (a\n"
    "     lookup's spill file is removed)\n"
    "\n"
    "Environment:\n"
    "  KVZPTRC       trace on when it begins with 1, Y or y (off when unset here)\n"
    "  KVZPTRCL      the trace directory\n"
    "  KVZPTRCNAME   the trace file name\n"
    "  KVZPERRL      the directory of the message file KVZPErrMsgs_EN.xml (default:\n"
    "                the directory of the installed libraries)\n"
    "  KVZPLIBL      the provider library directory (default: that of the libraries)\n"
    "  KVZPCACHEL    the directory of the lookup provider's cache spill files\n"
    "  KVZPICU       code-page conversion off when empty or beginning with 0, N or n\n"
    "  KVZPICUDIR    the directory of the converter data packages\n"
    "  ODBCINI, ODBCSYSINI   the ODBC set-up that lookups through RDQLUW read\n"
    "  and any variable that a HASH seed or an affinity key names.\n";

struct Options {
  std::string spec, specFile, output;
  std::vector<std::string> inputs;
  size_t batchRows = 0;  // 0: by provider
  size_t threads = 0;    // 0: by the CPUs the process may run on
  char delimiter = ',';
  bool showValues = false;
};

// ---- Stopping ----

// SIGINT or SIGTERM, once caught: the run stops at the next record, the
// provider instances are ended (a lookup's spill file goes with them), the
// temporary output is removed and the exit code is 128 + the signal.
volatile sig_atomic_t gStopSignal = 0;
pthread_t gReadingThread;

extern "C" void OnStopSignal(int sig) {
  const int saved = errno;
  if (gStopSignal == 0) gStopSignal = sig;
  // Caught on another thread (one a library started): the reading thread
  // gets it too, so that a read it is blocked in returns.
  if (!pthread_equal(pthread_self(), gReadingThread)) pthread_kill(gReadingThread, sig);
  errno = saved;
}

int StopSignal() { return gStopSignal; }

// Catches SIGINT and SIGTERM (one ignored at start stays ignored). Without
// SA_RESTART a blocked read or write returns EINTR and sees the flag.
void CatchStopSignals() {
  gReadingThread = pthread_self();
  for (int sig : {SIGINT, SIGTERM}) {
    struct sigaction old = {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction sa = {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
  }
}

// Keeps SIGINT and SIGTERM off the threads started while it lives, so that
// they reach the reading thread.
class StopSignalsBlocked {
 public:
  StopSignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~StopSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

// ---- Output ----

// The file -o names. A regular file (or a new one) is written as a
// temporary file beside it, renamed over it only when the run succeeded: a
// failed or stopped run leaves no partial output and an existing file as it
// was. Anything else (a device, a pipe) is written directly.
class OutputFile {
 public:
  ~OutputFile() { Discard(); }
  int Fd() const { return fd_; }
  // Opens it; false with the reason in errno.
  bool Open(const std::string& path) {
    target_ = path;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {  // through the link, as a plain open would
      char* real = realpath(path.c_str(), nullptr);
      if (real != nullptr) {
        target_ = real;
        free(real);
      }
    }
    bool exists = stat(target_.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
      fd_ = open(target_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      return fd_ >= 0;
    }
    if (exists && faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) return false;  // as open would
    const size_t slash = target_.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    std::string temp = dir + "." + name + ".XXXXXX";
    fd_ = mkostemp(&temp[0], O_CLOEXEC);
    if (fd_ < 0) return false;
    temp_ = temp;
    // The mode a plain create gives: the file's own when it exists, else
    // 0666 less the umask.
    mode_t mode;
    if (exists) {
      mode = st.st_mode & 07777;
      if ((st.st_uid != geteuid() || st.st_gid != getegid()) && fchown(fd_, st.st_uid, st.st_gid) != 0)
        errno = 0;  // the owner is kept where that is allowed
    } else {
      mode_t mask = umask(0);
      umask(mask);
      mode = 0666 & ~mask;
    }
    if (fchmod(fd_, mode) != 0) {
      int e = errno;
      Discard();
      errno = e;
      return false;
    }
    return true;
  }
  // Closes it and puts it in place; false with the reason in errno.
  bool Commit() {
    if (fd_ < 0) return true;
    int rc = close(fd_);
    fd_ = -1;
    if (rc != 0 || (!temp_.empty() && rename(temp_.c_str(), target_.c_str()) != 0)) {
      int e = errno;
      Discard();
      errno = e;
      return false;
    }
    temp_.clear();
    return true;
  }
  // Closes it and removes the temporary file.
  void Discard() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!temp_.empty()) unlink(temp_.c_str());
    temp_.clear();
  }

 private:
  std::string target_, temp_;
  int fd_ = -1;
};

// Buffered writes to a file descriptor; the first failure is kept and every
// later write is dropped.
class Output {
 public:
  explicit Output(int fd) : fd_(fd) { buf_.reserve(kFlushAt + 4096); }
  std::string& Buffer() { return buf_; }
  // Appends text; a large one goes out at once, without a copy.
  void Write(const std::string& text) {
    if (text.size() < kFlushAt) {
      buf_ += text;
      MaybeFlush();
      return;
    }
    Flush();
    Send(text.data(), text.size());
  }
  void MaybeFlush() {
    if (buf_.size() >= kFlushAt) Flush();
  }
  bool Flush() {
    Send(buf_.data(), buf_.size());
    buf_.clear();
    return error_ == 0;
  }
  int Error() const { return error_; }

 private:
  void Send(const char* p, size_t size) {
    size_t done = 0;
    while (error_ == 0 && done < size) {
      ssize_t n = write(fd_, p + done, size - done);
      if (n < 0 && errno == EINTR && StopSignal() == 0) continue;
      if (n <= 0) error_ = n < 0 ? errno : EIO;
      else done += static_cast<size_t>(n);
    }
  }
  static constexpr size_t kFlushAt = 1 << 20;
  int fd_;
  int error_ = 0;
  std::string buf_;
};

// Appends a field, quoted when it must be.
void AppendField(std::string* out, const char* p, size_t n, char delimiter) {
  bool quote = n == 0;
  for (size_t i = 0; i < n && !quote; ++i) {
    char c = p[i];
    quote = c == delimiter || c == '"' || c == '\n' || c == '\r';
  }
  if (!quote) {
    out->append(p, n);
    return;
  }
  out->push_back('"');
  const char* end = p + n;
  while (p < end) {
    const char* q = static_cast<const char*>(memchr(p, '"', static_cast<size_t>(end - p)));
    if (q == nullptr) {
      out->append(p, static_cast<size_t>(end - p));
      break;
    }
    out->append(p, static_cast<size_t>(q - p) + 1);
    out->push_back('"');
    p = q + 1;
  }
  out->push_back('"');
}

// ---- Input ----

// Reads a file descriptor in large blocks; a record is found in the buffer,
// which keeps everything from the record's start.
class Input {
 public:
  explicit Input(int fd) : fd_(fd), buf_(1 << 20) {}
  // The bytes from the current position on (at least `want`, unless the input
  // ends first); false only when nothing is left.
  bool Have(size_t want) {
    while (end_ - pos_ < want && !eof_) {
      if (pos_ > 0) {
        memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
        end_ -= pos_;
        pos_ = 0;
      }
      if (end_ == buf_.size()) buf_.resize(buf_.size() * 2);
      ssize_t n = read(fd_, buf_.data() + end_, buf_.size() - end_);
      if (n < 0 && errno == EINTR && StopSignal() == 0) continue;
      if (n < 0) {
        error_ = errno;
        eof_ = true;
      } else if (n == 0) {
        eof_ = true;
      } else {
        end_ += static_cast<size_t>(n);
      }
    }
    return end_ > pos_;
  }
  const char* Data() const { return buf_.data() + pos_; }
  size_t Size() const { return end_ - pos_; }
  bool AtEnd() const { return eof_; }
  void Consume(size_t n) { pos_ += n; }
  int Error() const { return error_; }

 private:
  int fd_;
  std::vector<char> buf_;
  size_t pos_ = 0, end_ = 0;
  bool eof_ = false;
  int error_ = 0;
};

// A quoted field spans at most this many lines.
constexpr size_t kMaxRecordLines = 1000;

// One record read from the input: its raw text (line end removed) and the
// number of lines it took.
struct RawRecord {
  const char* text = nullptr;
  size_t size = 0;
  size_t lines = 0;
};

// Finds the next record. A quote is special only where a field starts; a
// quoted field may hold line ends. A quoted field left open (to the end of
// the input, or for more than kMaxRecordLines lines) makes only its first
// line a record, which splits as malformed: the lines after it are read
// again, so that no line goes unreported.
bool NextRecord(Input& in, char delimiter, RawRecord* rec, size_t* consumed) {
  if (!in.Have(1)) return false;
  // The first line; without a quote it is the record.
  size_t scanned = 0;
  const char* nl = nullptr;
  for (;;) {
    nl = static_cast<const char*>(memchr(in.Data() + scanned, '\n', in.Size() - scanned));
    if (nl != nullptr || in.AtEnd()) break;
    scanned = in.Size();
    in.Have(scanned + 1);
  }
  const char* d = in.Data();
  const size_t lineEnd = nl != nullptr ? static_cast<size_t>(nl - d) : in.Size();
  size_t end = lineEnd, lines = 1;
  bool whole = nl != nullptr;  // ends at a line end
  if (memchr(d, '"', lineEnd) != nullptr) {
    enum { kStart, kUnquoted, kQuoted, kClosing } state = kStart;
    bool open = false;
    size_t i = 0;
    for (;;) {
      if (i >= in.Size()) {
        if (!in.AtEnd() && in.Have(i + 1) && i < in.Size()) continue;
        open = state == kQuoted;
        end = i;
        whole = false;
        break;
      }
      const char c = in.Data()[i];
      if (c == '\n') {
        if (state != kQuoted) {
          end = i;
          whole = true;
          break;
        }
        if (++lines > kMaxRecordLines) {
          open = true;
          break;
        }
      } else if (state == kStart) {
        state = c == '"' ? kQuoted : c == delimiter ? kStart : kUnquoted;
      } else if (state == kUnquoted) {
        if (c == delimiter) state = kStart;
      } else if (state == kQuoted) {
        if (c == '"') state = kClosing;
      } else {  // after a quote in a quoted field: a doubled quote, or the field's end
        state = c == '"' ? kQuoted : c == delimiter ? kStart : kUnquoted;
      }
      ++i;
    }
    if (open) {  // the first line alone
      end = lineEnd;
      lines = 1;
      whole = lineEnd < in.Size();
    }
  }
  d = in.Data();
  rec->text = d;
  rec->size = end;
  rec->lines = lines;
  *consumed = whole ? end + 1 : end;
  if (rec->size > 0 && d[rec->size - 1] == '\r') --rec->size;
  return true;
}

// A field of a record: [begin, end) of the raw text, quotes included.
struct Span {
  uint32_t begin, end;
  bool quoted;
};

// Splits a record into fields. Returns "" or why it is malformed.
const char* SplitRecord(const char* p, size_t n, char delimiter, std::vector<Span>* fields) {
  fields->clear();
  size_t i = 0;
  for (;;) {
    Span s{static_cast<uint32_t>(i), 0, false};
    if (i < n && p[i] == '"') {
      s.quoted = true;
      ++i;
      for (;;) {
        const char* q = static_cast<const char*>(memchr(p + i, '"', n - i));
        if (q == nullptr) return "a quoted field is not closed";
        i = static_cast<size_t>(q - p) + 1;
        if (i < n && p[i] == '"') {
          ++i;
          continue;
        }
        break;
      }
      if (i < n && p[i] != delimiter) return "text after a closing quote";
    } else {
      const char* q = static_cast<const char*>(memchr(p + i, delimiter, n - i));
      i = q != nullptr ? static_cast<size_t>(q - p) : n;
    }
    s.end = static_cast<uint32_t>(i);
    fields->push_back(s);
    if (i >= n) return "";
    ++i;  // the delimiter
    if (i == n) {
      fields->push_back(Span{static_cast<uint32_t>(n), static_cast<uint32_t>(n), false});
      return "";
    }
  }
}

// The value of a field: unquoted, "" doubled quotes undone, CR LF inside
// quotes read as LF.
void FieldValue(const char* raw, const Span& s, std::string* out) {
  out->clear();
  if (!s.quoted) {
    out->assign(raw + s.begin, s.end - s.begin);
    return;
  }
  for (uint32_t i = s.begin + 1; i + 1 < s.end; ++i) {
    char c = raw[i];
    if (c == '"') ++i;  // the first of two
    else if (c == '\r' && i + 2 < s.end && raw[i + 1] == '\n') continue;
    out->push_back(c);
  }
}

// ---- Messages ----

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return s;
}

std::string FormattedText(const ErrorRecord& e) {
  if (!e.text.empty()) return e.text;
  return "error " + std::to_string(e.code);
}

void PrintFrameworkMessage(const char* what, int rc) {
  const std::string text = kvzp_host::FrameworkMessage(rc);
  if (!text.empty())
    fprintf(stderr, "kvzp_mask: %s failed: %s\n", what, text.c_str());
  else
    fprintf(stderr, "kvzp_mask: %s failed: %d\n", what, rc);
}

// ---- Values by data type ----

bool IsText(int16_t t) { return kvzp_host::IsTextType(t); }
bool IsWide(int16_t t) { return kvzp_host::IsWideType(t); }
bool Supported(int16_t t) { return t >= KVZP_DT_CHAR && t <= KVZP_DT_DATETIME_WVARCHAR && t != 11 && t != 12; }

// ---- The fail-closed rule ----

// A cell status other than a value passed through as empty or blanks.
bool FailingStatus(int32_t status) {
  return status != 0 && !KvzpIsEmptyCopiedCode(status) && !KvzpIsBlankCopiedCode(status);
}

// What leaves the host for one cell of a column the provider writes: the
// value the provider wrote, the source value the provider kept at the
// user's request, or NULL. The rule is the one all hosts share
// (kvzp_settle.h); this adds what the command line checks of its own.
struct Verdict {
  bool masked = false;
  bool kept = false;
  const char* why = nullptr;  // a failure to report (null: none, or NULL by design)
};

Verdict Decide(const DP_ROW_DEF& row, const DP_FIELD_DATA_DEF& d, int16_t dataType, uint8_t blank, int32_t capacity,
               int64_t full) {
  Verdict v;
  const KvzpSourceKind source = KvzpSourceKindOf(d, dataType, blank);
  switch (KvzpSettle(row, d, source)) {
    case KVZP_SETTLED_NULL:
      return v;
    case KVZP_SETTLED_KEPT:
      v.kept = true;
      return v;
    case KVZP_SETTLED_FAILED:
      if (row.bProcessed == 0)
        v.why = "the provider did not work on the row (error limit reached?)";
      else if (KvzpIsEmptyCopiedCode(d.status) && source != KVZP_SOURCE_EMPTY && source != KVZP_SOURCE_NULL)
        v.why = "the provider passed the value through as empty, but it is not empty";
      else if (KvzpIsBlankCopiedCode(d.status) && (source == KVZP_SOURCE_VALUE || source == KVZP_SOURCE_NUMBER))
        v.why = "the provider passed the value through as blanks, but it is not blanks";
      else if (d.status != 0)
        v.why = "the provider failed the cell";
      else if (row.bHasError != 0)
        v.why = "the provider failed the row";
      else if (d.dstBytesWritten < 0)
        v.why = "the provider wrote nothing";
      else
        v.why = "the provider reported more bytes than the destination holds";
      return v;
    case KVZP_SETTLED_VALUE:
      break;
  }
  if (d.dstBytesWritten == capacity && capacity < full) {
    v.why = "the masked value may not have fit the destination";
    return v;
  }
  v.masked = true;
  return v;
}

// ---- The masking run ----

struct Field {
  std::string name;
  int16_t dataType = KVZP_DT_CHAR;
  int32_t length = 0;
  bool writes = true;  // the provider writes the column (GetInfo 3586)
  bool reads = true;   // the provider reads it (3585 or 3586)
  int column = -1;     // input column, -1 when the header does not name it
  int64_t full = 0;    // destination bytes that hold any value of LEN
  int32_t align = 8;   // of its buffers: 1 single-byte text, 2 UTF-16, a number's size up to 8
  uint32_t codePage = 0;  // of single-byte text (0: UTF-8)
  uint8_t dbmsType = 0;
  bool converts = false;  // single-byte text in a code page other than UTF-8
  uint8_t blank = KVZP_UTF8_BLANK;  // of its single-byte text
};

// ---- Text in a field's code page ----

// The field's code page as the conversions take it.
CodePageDesc Desc(const Field& f) {
  CodePageDesc d{};
  d.codePage = f.codePage;
  d.dbmsType = f.dbmsType;
  return d;
}

// Bytes in the field's code page to UTF-16 in *wide; false when the
// conversion fails.
bool CodePageToWide(const Field& f, const char* bytes, size_t n, std::u16string* wide) {
  wide->clear();
  if (n == 0) return true;
  if (n > 1u << 28) return false;
  const CodePageDesc desc = Desc(f);
  wide->resize(n + 1);
  int32_t length = static_cast<int32_t>(n), units = 0;
  int rc = KVZPCnvCharToWVarcharSz(bytes, &length, &(*wide)[0], static_cast<int32_t>(wide->size() * 2), &units, &desc);
  if (rc != 0 || units < 0 || static_cast<size_t>(units) >= wide->size()) return false;
  wide->resize(static_cast<size_t>(units));
  return true;
}

// UTF-16 text to bytes in the field's code page: 0 or the conversion's code.
int WideToCodePage(const Field& f, const std::u16string& wide, std::string* out) {
  out->clear();
  if (wide.empty()) return 0;
  if (wide.size() > 1u << 26) return KVZP_DCNV_RC_TRUNCATED;
  const CodePageDesc desc = Desc(f);
  std::u16string text = wide + u'\0';
  out->resize(wide.size() * 5 + 16);  // shift bytes of a mixed code page included
  int32_t length = 0, bytes = 0;
  int rc = KVZPCnvWVarcharSzToVarcharSz(text.data(), &length, &(*out)[0], static_cast<int32_t>(out->size()), &bytes,
                                        &desc);
  if (rc == 0 && (bytes < 0 || static_cast<size_t>(bytes) >= out->size())) rc = KVZP_DCNV_RC_TRUNCATED;
  out->resize(rc == 0 ? static_cast<size_t>(bytes) : 0);
  return rc;
}

// A cell's UTF-8 text in the field's code page. A character the code page
// cannot hold (the converters put a substitute in its place) fails it: the
// bytes must read back as the same text.
bool ToCodePage(const Field& f, const std::string& utf8, std::string* out, std::u16string* wide,
                std::u16string* check, std::string* why) {
  wide->clear();
  if (!kvzp_host::AppendUtf16(utf8.data(), utf8.size(), wide)) {
    *why = "not valid UTF-8";
    return false;
  }
  const std::string page = "code page " + std::to_string(f.codePage);
  int rc = WideToCodePage(f, *wide, out);
  if (rc == KVZP_DCNV_RC_NO_CONVERTER) {
    *why = "no converter for " + page;
    return false;
  }
  if (rc != 0 && rc != KVZP_DCNV_RC_FAILED && rc != KVZP_DCNV_RC_BAD_CHAR) {
    *why = "conversion to " + page + " failed (" + std::to_string(rc) + ")";
    return false;
  }
  if (rc != 0 || !CodePageToWide(f, out->data(), out->size(), check) || *check != *wide) {
    *why = "a character that " + page + " cannot hold";
    return false;
  }
  return true;
}

// A provider's bytes in the field's code page as UTF-8; false when they are
// not text of the code page.
bool FromCodePage(const Field& f, const std::string& bytes, std::string* utf8, std::u16string* wide,
                  std::string* check) {
  if (!CodePageToWide(f, bytes.data(), bytes.size(), wide) || WideToCodePage(f, *wide, check) != 0 || *check != bytes)
    return false;
  utf8->clear();
  kvzp_host::AppendUtf8(wide->data(), wide->size(), utf8);
  return true;
}

struct Host {
  std::vector<Field> fields;
  int32_t handle = 0;
  std::vector<int32_t> handles;  // one instance per masking thread
  bool swap = false;   // the provider moves values between rows
  size_t batchRows = 1000;
  char delimiter = ',';
  const char16_t* hidden = nullptr;  // what provider messages show for a value
  std::vector<std::string> where;    // message prefix by input
  bool allWritten = false;           // every input column is one the provider writes
  bool failed = false;  // some cell or line failed
};

// Destination bytes for any value of the field's LEN (64-bit: LEN may be
// near 2^31); a text field without LEN holds 32767 units.
int64_t FullBytes(const Field& f) {
  if (!IsText(f.dataType)) return FixedBytes(f.dataType);
  int64_t units = f.length > 0 ? f.length : 32767;
  return IsWide(f.dataType) ? units * 2 + 4 : units * 4 + 3;
}

// Values of one field, in blocks that never move: a cell points into them
// as soon as its value is stored, and nothing is copied as a batch grows (a
// swap's batch is the whole input).
class Arena {
 public:
  struct Mark {
    size_t block, used;
  };
  explicit Arena(size_t align = 1) : align_(align) {}
  // Room for n bytes at the field's alignment.
  char* Take(size_t n) {
    size_t at = (used_ + align_ - 1) / align_ * align_;
    if (blocks_.empty() || at + n > blocks_[block_].size) {
      if (!blocks_.empty()) ++block_;
      if (block_ >= blocks_.size() || n > blocks_[block_].size) {
        const size_t size = std::max(n, std::min<size_t>(kMaxBlock, kMinBlock << std::min<size_t>(blocks_.size(), 8)));
        Block b{std::unique_ptr<char[]>(new char[size]), size};
        blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(std::min(block_, blocks_.size())), std::move(b));
        block_ = std::min(block_, blocks_.size() - 1);
      }
      at = 0;
    }
    used_ = at + n;
    return blocks_[block_].data.get() + at;
  }
  char* Copy(const std::string& bytes) {
    char* p = Take(bytes.size());
    if (!bytes.empty()) memcpy(p, bytes.data(), bytes.size());
    return p;
  }
  Mark Where() const { return Mark{block_, used_}; }
  void Back(const Mark& m) {
    block_ = m.block;
    used_ = m.used;
  }
  // Empties it; the blocks are kept for the next batch.
  void Clear() { Back(Mark{0, 0}); }

 private:
  struct Block {
    std::unique_ptr<char[]> data;
    size_t size;
  };
  static constexpr size_t kMinBlock = 16 << 10, kMaxBlock = 4 << 20;
  size_t align_;
  std::vector<Block> blocks_;
  size_t block_ = 0, used_ = 0;
};

// One batch of rows: their raw text, and the row set handed to the provider.
class Batch {
 public:
  // 24 bytes a row: a swap holds a whole file of them (in blocks, never
  // copied as they grow).
  struct Row {
    uint64_t start = 0;  // raw text
    long line = 0;
    uint32_t size = 0;
    uint16_t input = 0;  // message prefix of the row's input (Host::where)
    bool malformed = false;
    bool refused = false;
  };

  void Clear() {
    text_.clear();
    rows_.clear();
    for (Arena& a : src_) a.Clear();
    for (Arena& a : dst_) a.Clear();
    cells_.clear();
    used_ = 0;
  }
  size_t Rows() const { return rows_.size(); }
  std::deque<Row>& RowInfo() { return rows_; }
  const char* Text(const Row& r) const { return text_.data() + r.start; }
  // "lines A to B" of the batch, with the inputs' prefix.
  std::string Lines(const Host& host) const {
    if (rows_.empty()) return "no lines";
    const Row& a = rows_.front();
    const Row& b = rows_.back();
    std::string text = host.where[a.input] + "line" + (rows_.size() > 1 ? "s " : " ") + std::to_string(a.line);
    if (rows_.size() > 1) text += " to " + (b.input != a.input ? host.where[b.input] : "") + std::to_string(b.line);
    return text;
  }

  // Adds a record as it came (the reading thread's part).
  void AddRaw(const RawRecord& rec, long line, uint16_t input) {
    Row row;
    row.input = input;
    row.start = text_.size();
    row.size = static_cast<uint32_t>(rec.size);
    row.line = line;
    text_.append(rec.text, rec.size);
    rows_.push_back(row);
  }

  // Splits the rows and reads their cells; a malformed line or a value that
  // cannot be one of its field is reported to *messages and its row refused.
  void Parse(const Host& host, size_t columns, std::string* messages, bool* failed) {
    std::vector<std::string> problems;
    const size_t nf = host.fields.size();
    if (src_.empty())
      for (const Field& fd : host.fields) {
        src_.emplace_back(static_cast<size_t>(fd.align));
        dst_.emplace_back(static_cast<size_t>(fd.align));
      }
    std::vector<Arena::Mark> marks(nf);
    cells_.reserve(rows_.size() * nf);
    for (Row& row : rows_) {
      const char* text = Text(row);
      problems.clear();
      const char* bad = SplitRecord(text, row.size, host.delimiter, &spans_);
      if (*bad == '\0' && spans_.size() != columns)
        problems.push_back("expected " + std::to_string(columns) + " fields, found " + std::to_string(spans_.size()));
      else if (*bad != '\0')
        problems.push_back(bad);
      if (!problems.empty()) {
        row.malformed = true;
        *failed = true;
        *messages += "kvzp_mask: " + host.where[row.input] + "line " + std::to_string(row.line) +
                     ": malformed CSV line: " + problems[0] + "; written as a row of NULLs\n";
        continue;
      }
      // The row's cells, their source bytes in the field's arena.
      for (size_t f = 0; f < nf; ++f) marks[f] = src_[f].Where();
      const size_t mark = cells_.size();
      for (size_t f = 0; f < nf; ++f) {
        const Field& fd = host.fields[f];
        cells_.emplace_back();
        DP_FIELD_DATA_DEF& d = cells_.back();
        const Span* sp = fd.column >= 0 ? &spans_[static_cast<size_t>(fd.column)] : nullptr;
        if (sp == nullptr || (!sp->quoted && sp->begin == sp->end)) {
          d.bSrcNull = 1;
          continue;
        }
        FieldValue(text, *sp, &value_);
        if (memchr(value_.data(), '\0', value_.size()) != nullptr) {
          problems.push_back("column " + fd.name + ": a zero byte in the value");
          continue;
        }
        std::string why;
        if (fd.converts && !ToCodePage(fd, value_, &converted_, &wide_, &check_, &why)) {
          problems.push_back("column " + fd.name + ": " + why);
          continue;
        }
        encoded_.clear();
        if (!EncodeText(fd.dataType, fd.length, fd.converts ? converted_ : value_, &encoded_, &wide_, &why)) {
          problems.push_back("column " + fd.name + ": " + why);
          continue;
        }
        d.pSrcBuf = src_[f].Copy(encoded_);
        d.srcBytes = static_cast<int32_t>(encoded_.size());
      }
      if (!problems.empty()) {
        for (size_t f = 0; f < nf; ++f) src_[f].Back(marks[f]);
        cells_.resize(mark);
        row.refused = true;
        *failed = true;
        for (const std::string& p : problems)
          *messages += "kvzp_mask: " + host.where[row.input] + "line " + std::to_string(row.line) + ", " + p +
                       "; the row's fields are written as NULLs\n";
      } else {
        ++used_;
      }
    }
  }

  // The row set over the rows that are handed on; the destinations sized.
  DP_ROWSET_DEF* Build(const Host& host) {
    const size_t nf = host.fields.size();
    rowDefs_.assign(used_, DP_ROW_DEF{});
    // Destination bytes per cell: what the provider can write for the value.
    // A swap writes another row's value: the column's longest.
    std::vector<int64_t> longest(nf, 0);
    for (size_t i = 0; i < cells_.size(); ++i)
      longest[i % nf] = std::max<int64_t>(longest[i % nf], cells_[i].srcBytes);
    // A swap's capacities are the column's (one per field, not per cell).
    perColumn_ = host.swap;
    capacity_.resize(perColumn_ ? nf : cells_.size());
    for (size_t i = 0; i < capacity_.size(); ++i) {
      const Field& fd = host.fields[i % nf];
      int64_t want;
      if (!IsText(fd.dataType)) want = FixedBytes(fd.dataType);
      else if (perColumn_) want = longest[i];
      else want = std::max<int64_t>(4 * static_cast<int64_t>(cells_[i].srcBytes) + 64, 4096);
      capacity_[i] = static_cast<int32_t>(std::max<int64_t>(std::min(want, fd.full), 1));
    }
    for (size_t r = 0; r < used_; ++r) {
      DP_ROW_DEF& row = rowDefs_[r];
      KvzpSetHeader(&row.hdr, KVZP_EYE_ROWD);
      row.fieldCount = static_cast<int16_t>(nf);
      row.pFields = nf > 0 ? &cells_[r * nf] : nullptr;
      for (size_t f = 0; f < nf; ++f) {
        DP_FIELD_DATA_DEF& d = cells_[r * nf + f];
        KvzpSetHeader(&d.hdr, KVZP_EYE_DATA);
        d.dstBufBytes = Capacity(r, f, nf);
        d.pDstBuf = dst_[f].Take(static_cast<size_t>(d.dstBufBytes));
        memset(d.pDstBuf, 0, static_cast<size_t>(d.dstBufBytes));
        d.dstBytesWritten = -1;  // untouched
      }
    }
    set_ = DP_ROWSET_DEF{};
    KvzpSetHeader(&set_.hdr, KVZP_EYE_RWST);
    set_.rowCount = static_cast<int32_t>(used_);
    set_.pRowDefine = rowDefs_.empty() ? nullptr : rowDefs_.data();
    return &set_;
  }

  DP_ROW_DEF& SetRow(size_t r) { return rowDefs_[r]; }
  DP_FIELD_DATA_DEF& Cell(size_t r, size_t f, size_t nf) { return cells_[r * nf + f]; }
  int32_t Capacity(size_t r, size_t f, size_t nf) const { return perColumn_ ? capacity_[f] : capacity_[r * nf + f]; }
  // Lets the raw text go once nothing of it is copied to the output.
  void ReleaseText() {
    text_.clear();
    text_.shrink_to_fit();
  }

 private:
  std::string text_;
  std::deque<Row> rows_;
  std::vector<Span> spans_;
  std::string value_, encoded_;
  std::u16string wide_, check_;
  std::string converted_;
  std::vector<Arena> src_, dst_;   // by field
  std::vector<int32_t> capacity_;  // what each destination holds
  bool perColumn_ = false;
  std::vector<DP_ROW_DEF> rowDefs_;
  std::vector<DP_FIELD_DATA_DEF> cells_;
  DP_ROWSET_DEF set_{};
  size_t used_ = 0;
};

// What one batch becomes: its output text, its messages, whether a cell or
// line failed, and the provider's answer when it refused the batch.
struct Job {
  Batch batch;
  std::string out, messages;
  bool failed = false;
  int refusedRc = 0;
  bool outOfMemory = false;
  std::string refusedText;  // the provider's own entry for the refusal, with its tokens
  bool done = false;
  void Clear() {
    batch.Clear();
    out.clear();
    messages.clear();
    failed = false;
    refusedRc = 0;
    outOfMemory = false;
    refusedText.clear();
    done = false;
  }
};

// Masks batches with one provider instance (one Masker per thread).
class Masker {
 public:
  Masker(const Host& host, size_t columns, int32_t handle) : host_(host), columns_(columns), handle_(handle) {
    fieldOfColumn_.assign(columns, -1);
    for (size_t f = 0; f < host.fields.size(); ++f)
      if (host.fields[f].column >= 0) fieldOfColumn_[static_cast<size_t>(host.fields[f].column)] = static_cast<int>(f);
  }

  // Reads, masks and writes the job's rows into its output and messages.
  void Process(Job& job) {
    job_ = &job;
    Batch& batch = job.batch;
    batch.Parse(host_, columns_, &job.messages, &job.failed);
    if (host_.allWritten) batch.ReleaseText();  // a whole file for a swap: keep only the cells
    DP_ROWSET_DEF* set = batch.Build(host_);
    const size_t n = static_cast<size_t>(set->rowCount);
    rowReported_.assign(n, 0);
    keptText_.clear();
    auto& rows = batch.RowInfo();
    if (n > 0) {
      int rc = Provider_Service(handle_, KVZP_METHOD_DEFAULT, nullptr, set);
      std::vector<ErrorRecord> errors = kvzp_host::DrainErrors(handle_, host_.hidden);
      if (rc != 0 && rc != -2) {
        job.refusedRc = rc;
        for (const ErrorRecord& e : errors)
          if (e.code == rc && !e.text.empty()) {
            job.refusedText = e.text;
            break;
          }
        return;
      }
      lineOf_.clear();
      for (const Batch::Row& r : rows)
        if (!r.malformed && !r.refused) lineOf_.push_back(&r);
      for (const ErrorRecord& e : errors)
        if (!NoteKept(batch, e, n)) Report(batch, e, n);
    }
    std::string& out = job.out;
    size_t setRow = 0;
    for (const Batch::Row& r : rows) {
      const char* raw = host_.allWritten ? nullptr : batch.Text(r);
      if (r.malformed) {
        out.append(columns_ > 0 ? columns_ - 1 : 0, host_.delimiter);
        out.push_back('\n');
        continue;
      }
      if (!host_.allWritten) SplitRecord(raw, r.size, host_.delimiter, &spans_);
      for (size_t col = 0; col < columns_; ++col) {
        if (col > 0) out.push_back(host_.delimiter);
        const int f = fieldOfColumn_[col];
        if (f < 0 || !host_.fields[static_cast<size_t>(f)].writes) {
          if (f >= 0 && r.refused) continue;  // a refused row's fields are NULL
          const Span& s = spans_[col];
          out.append(raw + s.begin, s.end - s.begin);  // copied as it came
          continue;
        }
        if (r.refused) continue;
        WriteCell(batch, setRow, static_cast<size_t>(f), r, &out);
      }
      out.push_back('\n');
      if (!r.refused) ++setRow;
      if (direct_ != nullptr && out.size() >= (1u << 20)) {  // on the writing thread: no need to hold it all
        direct_->Write(out);
        out.clear();
      }
    }
  }
  // Output written as it is made (when masking runs on the writing thread).
  void SetDirect(Output* out) { direct_ = out; }

 private:
  int FieldIndex(const std::string& name) const {
    if (name.empty()) return -1;
    const std::string upper = Upper(name);
    for (size_t f = 0; f < host_.fields.size(); ++f)
      if (Upper(host_.fields[f].name) == upper) return static_cast<int>(f);
    return -1;
  }

  // Keeps the entry of a cell the provider kept (its row, its status) for
  // the cell's own line; false for any other entry.
  bool NoteKept(Batch& batch, const ErrorRecord& e, size_t n) {
    if (e.row < 1 || static_cast<size_t>(e.row) > n || !KvzpIsKeptCode(e.code)) return false;
    const size_t nf = host_.fields.size();
    const size_t r = static_cast<size_t>(e.row) - 1;
    for (size_t f = 0; f < nf; ++f) {
      const DP_FIELD_DATA_DEF& d = batch.Cell(r, f, nf);
      if (!host_.fields[f].writes || d.status != e.code) continue;
      if (KvzpSettle(batch.SetRow(r), d, host_.fields[f].dataType, host_.fields[f].blank) != KVZP_SETTLED_KEPT) continue;
      keptText_.emplace(r * nf + f, FormattedText(e));
      return true;
    }
    return false;
  }

  void Report(Batch& batch, const ErrorRecord& e, size_t n) {
    const size_t nf = host_.fields.size();
    std::string where;
    std::string column = kvzp_host::Utf8(e.Token(KVZP_TOKID_COLNAME));
    const std::string text = FormattedText(e);
    // An information entry (UJXnnnnI) reports a value passed through by design.
    const size_t colon = text.find(':');
    const bool failure = colon == std::string::npos || colon == 0 || text[colon - 1] != 'I';
    if (e.row >= 1 && static_cast<size_t>(e.row) <= n) {
      size_t r = static_cast<size_t>(e.row) - 1;
      where = host_.where[lineOf_[r]->input] + "line " + std::to_string(lineOf_[r]->line);
      int f = FieldIndex(column);
      for (size_t k = 0; f < 0 && k < nf; ++k)
        if (batch.Cell(r, k, nf).status == e.code) f = static_cast<int>(k);
      for (size_t k = 0; f < 0 && k < nf; ++k)
        if (FailingStatus(batch.Cell(r, k, nf).status)) f = static_cast<int>(k);
      if (f >= 0) {
        if (batch.Cell(r, static_cast<size_t>(f), nf).bSrcNull != 0) return;  // a NULL stays NULL
        column = host_.fields[static_cast<size_t>(f)].name;
      }
      if (failure) rowReported_[r] = 1;
    }
    if (!column.empty()) where += (where.empty() ? "" : ", ") + std::string("column ") + column;
    job_->messages += "kvzp_mask: " + where + (where.empty() ? "" : ": ") + text + "\n";
    if (failure) job_->failed = true;
  }

  void WriteCell(Batch& batch, size_t r, size_t f, const Batch::Row& row, std::string* out) {
    const size_t nf = host_.fields.size();
    const Field& fd = host_.fields[f];
    const DP_FIELD_DATA_DEF& d = batch.Cell(r, f, nf);
    // A swap's destination holds the column's longest value: nothing can be cut.
    const int32_t capacity = batch.Capacity(r, f, nf);
    Verdict v = Decide(batch.SetRow(r), d, fd.dataType, fd.blank, capacity, host_.swap ? capacity : fd.full);
    int64_t units = 0;
    if (v.kept) {
      // The value as it came, which the user asked to keep.
      if (DecodeText(fd.dataType, static_cast<const char*>(d.pSrcBuf), d.srcBytes, &text_, &units) &&
          (!fd.converts || FromCodePage(fd, text_, &utf8_, &wide_, &check_))) {
        const std::string& value = fd.converts ? utf8_ : text_;
        AppendField(out, value.data(), value.size(), host_.delimiter);
        auto held = keptText_.find(r * nf + f);
        std::string why = held != keptText_.end() ? held->second : kvzp_host::FrameworkMessage(d.status);
        if (why.empty()) why = "code " + std::to_string(d.status);
        job_->messages += "kvzp_mask: " + host_.where[row.input] + "line " + std::to_string(row.line) + ", column " +
                          fd.name + ": kept as it came: " + why + "\n";
        return;
      }
      v.why = "the kept value is not one of its data type";
    }
    if (v.masked && !DecodeText(fd.dataType, static_cast<const char*>(d.pDstBuf), d.dstBytesWritten, &text_, &units)) {
      v.masked = false;
      v.why = "the provider wrote a value that is not one of its data type";
    }
    if (v.masked && fd.converts && !FromCodePage(fd, text_, &utf8_, &wide_, &check_)) {
      v.masked = false;
      v.why = "the provider wrote a value that is not text of the field's code page";
    }
    if (v.masked && IsText(fd.dataType) && fd.length > 0 && units > fd.length) {
      v.masked = false;
      v.why = "the masked value is longer than the field's LEN";
    }
    if (v.masked) {
      const std::string& value = fd.converts ? utf8_ : text_;
      AppendField(out, value.data(), value.size(), host_.delimiter);
      return;
    }
    if (v.why == nullptr || d.bSrcNull != 0) return;  // NULL, or a NULL that stays NULL
    job_->failed = true;
    if (rowReported_[r] != 0) return;  // its entry said why
    job_->messages += "kvzp_mask: " + host_.where[row.input] + "line " + std::to_string(row.line) + ", column " +
                      fd.name + ": " + v.why + "; written as NULL\n";
  }

  const Host& host_;
  size_t columns_;
  int32_t handle_;
  Job* job_ = nullptr;
  Output* direct_ = nullptr;
  std::vector<int> fieldOfColumn_;
  std::vector<char> rowReported_;
  std::unordered_map<size_t, std::string> keptText_;  // the provider's entry for a kept cell, by r * nf + f
  std::vector<const Batch::Row*> lineOf_;
  std::vector<Span> spans_;
  std::string text_, utf8_, check_;
  std::u16string wide_;
};

// Masks jobs on the calling thread with one instance, or on one thread per
// instance; output and messages go out in input order.
class Pipeline {
 public:
  Pipeline(const Host& host, size_t columns, const std::vector<int32_t>& handles, Output& out)
      : host_(host), out_(out) {
    for (int32_t h : handles) maskers_.emplace_back(new Masker(host, columns, h));
    current_ = NewJob();
    if (maskers_.size() == 1) maskers_[0]->SetDirect(&out);
    if (maskers_.size() > 1)
      for (auto& m : maskers_) threads_.emplace_back(&Pipeline::Work, this, m.get());
  }
  ~Pipeline() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    work_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  Batch& Current() { return current_->batch; }
  bool Failed() const { return failed_; }

  // Hands the current batch on; false when the output or the provider failed.
  bool Submit() {
    if (current_->batch.Rows() == 0) return true;
    if (threads_.empty()) {
      maskers_[0]->Process(*current_);
      current_->done = true;
      bool ok = Write(*current_);
      current_->Clear();
      return ok;
    }
    inflight_.push_back(current_);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(current_);
    }
    work_.notify_one();
    current_ = NewJob();
    while (inflight_.size() > 2 * threads_.size())
      if (!WriteOldest()) return false;
    return true;
  }
  // Submits what is left and writes everything.
  bool Finish() {
    if (!Submit()) return false;
    while (!inflight_.empty())
      if (!WriteOldest()) return false;
    return true;
  }

 private:
  Job* NewJob() {
    if (!free_.empty()) {
      Job* j = free_.back();
      free_.pop_back();
      return j;
    }
    jobs_.emplace_back(new Job);
    return jobs_.back().get();
  }
  void Work(Masker* masker) {
    for (;;) {
      Job* job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        work_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (queue_.empty()) return;
        job = queue_.front();
        queue_.pop_front();
      }
      try {
        masker->Process(*job);
      } catch (const std::bad_alloc&) {
        job->outOfMemory = true;
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        job->done = true;
      }
      done_.notify_all();
    }
  }
  bool WriteOldest() {
    Job* job = inflight_.front();
    {
      std::unique_lock<std::mutex> lock(mutex_);
      done_.wait(lock, [job] { return job->done; });
    }
    inflight_.pop_front();
    bool ok = Write(*job);
    job->Clear();
    free_.push_back(job);
    return ok;
  }
  bool Write(const Job& job) {
    if (!job.messages.empty()) fputs(job.messages.c_str(), stderr);
    failed_ |= job.failed;
    if (job.refusedRc != 0 || job.outOfMemory) {
      const std::string lines = job.batch.Lines(host_);
      if (job.outOfMemory)
        fprintf(stderr, "kvzp_mask: %s: out of memory; the run stops\n", lines.c_str());
      else if (!job.refusedText.empty())
        fprintf(stderr, "kvzp_mask: Provider_Service on %s failed: %s\n", lines.c_str(), job.refusedText.c_str());
      else
        PrintFrameworkMessage(("Provider_Service on " + lines).c_str(), job.refusedRc);
      return false;
    }
    out_.Write(job.out);
    return out_.Error() == 0;
  }

  const Host& host_;
  Output& out_;
  std::vector<std::unique_ptr<Masker>> maskers_;
  std::vector<std::unique_ptr<Job>> jobs_;
  std::vector<Job*> free_;
  std::deque<Job*> inflight_;  // in input order
  Job* current_ = nullptr;
  bool failed_ = false;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable work_, done_;
  std::deque<Job*> queue_;
  bool stop_ = false;
};

// Progress on a terminal, once the run has taken more than a second.
class Progress {
 public:
  Progress() : on_(isatty(STDERR_FILENO) == 1), start_(std::chrono::steady_clock::now()), last_(start_) {}
  void Rows(long rows) {
    if (!on_) return;
    auto now = std::chrono::steady_clock::now();
    if (now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(250)) return;
    last_ = now;
    Show(rows, now, "");
    shown_ = true;
  }
  void Done(long rows) {
    if (shown_) Show(rows, std::chrono::steady_clock::now(), "\n");
  }

 private:
  void Show(long rows, std::chrono::steady_clock::time_point now, const char* end) {
    double seconds = std::chrono::duration<double>(now - start_).count();
    fprintf(stderr, "\rkvzp_mask: %ld rows, %.0f rows/s%s", rows, seconds > 0 ? rows / seconds : 0.0, end);
  }
  bool on_, shown_ = false;
  std::chrono::steady_clock::time_point start_, last_;
};

int Usage(const char* why) {
  fprintf(stderr, "kvzp_mask: %s\n%s", why, kUsage);
  return 2;
}

// A header name without a byte-order mark and surrounding blanks.
std::string HeaderName(std::string s, bool first) {
  if (first && s.compare(0, 3, "\xEF\xBB\xBF") == 0) s.erase(0, 3);
  size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// The exit code of a run that a signal stopped (its own is 128 + the signal).
constexpr int kStopped = -1;

int OutputFailed(const Output& out) {
  if (StopSignal() != 0) return kStopped;
  fprintf(stderr, "kvzp_mask: cannot write the output: %s\n", strerror(out.Error()));
  return 2;
}

int ReadFailed(const std::string& name, int error) {
  if (StopSignal() != 0) return kStopped;
  fprintf(stderr, "kvzp_mask: cannot read %s: %s\n", name.c_str(), strerror(error));
  return 2;
}

// Whether the output file is one of the inputs (the same file, also through
// links); false when it does not exist yet.
bool OutputIsInput(const std::string& output, const std::vector<std::string>& inputs, std::string* which) {
  struct stat out, in;
  if (stat(output.c_str(), &out) != 0) return false;
  for (const std::string& path : inputs) {
    int rc = path == "-" ? fstat(STDIN_FILENO, &in) : stat(path.c_str(), &in);
    if (rc == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
      *which = path == "-" ? "standard input" : path;
      return true;
    }
  }
  return false;
}

// The input and line being read, for a message when memory runs out.
struct Reading {
  size_t input = 0;
  long line = 0;
};

// One input: a file or standard input ("-"), closed when it goes.
struct Source {
  explicit Source(const std::string& path)
      : name(path == "-" ? "standard input" : path), fd(path == "-" ? STDIN_FILENO : open(path.c_str(), O_RDONLY)),
        input(fd) {}
  ~Source() {
    if (fd > STDIN_FILENO) close(fd);
  }
  std::string name;
  int fd;
  Input input;
};

// The column names of a header record; "" or why they cannot be used.
std::string ReadHeader(const RawRecord& rec, char delimiter, std::vector<std::string>* header) {
  std::vector<Span> spans;
  const char* bad = SplitRecord(rec.text, rec.size, delimiter, &spans);
  if (*bad != '\0') return std::string("malformed header line: ") + bad;
  header->assign(spans.size(), std::string());
  std::string value;
  std::unordered_set<std::string> seen;
  for (size_t c = 0; c < spans.size(); ++c) {
    FieldValue(rec.text, spans[c], &value);
    (*header)[c] = HeaderName(value, c == 0);
    if (!seen.insert(Upper((*header)[c])).second) return "column \"" + (*header)[c] + "\" is named twice";
  }
  return "";
}

// Reads the header of each input, then masks the rows; the exit code. With
// -o the output goes to *file, which the caller puts in place.
int MaskRowsOf(Host& host, const Options& opt, OutputFile* file, Reading* reading) {
  std::vector<std::string> paths = opt.inputs;
  if (paths.empty()) paths.push_back("-");
  std::string same;
  if (!opt.output.empty() && opt.output != "-" && OutputIsInput(opt.output, paths, &same)) {
    fprintf(stderr, "kvzp_mask: the output %s is the input %s; nothing is read or written\n", opt.output.c_str(),
            same.c_str());
    return 2;
  }
  const bool several = paths.size() > 1;
  int outFd = STDOUT_FILENO;
  std::vector<std::string> header;
  Output* output = nullptr;
  std::unique_ptr<Output> outputHolder;
  std::unique_ptr<Pipeline> pipeline;
  Progress progress;
  std::vector<std::string> names;
  if (paths.size() > 65535) {
    fprintf(stderr, "kvzp_mask: more than 65535 input files\n");
    return 2;
  }
  for (const std::string& path : paths)  // message prefixes by input, fixed before any thread reads them
    host.where.push_back(several ? (path == "-" ? std::string("standard input") : path) + ": " : std::string());
  long rows = 0;
  RawRecord rec;
  size_t consumed = 0;
  for (size_t input = 0; input < paths.size(); ++input) {
    const std::string& path = paths[input];
    reading->input = input;
    reading->line = 1;
    Source src(path);
    const char* at = host.where[input].c_str();
    if (src.fd < 0) return ReadFailed(path, errno);
    if (!NextRecord(src.input, host.delimiter, &rec, &consumed)) {
      if (src.input.Error() != 0) return ReadFailed(src.name, src.input.Error());
      fprintf(stderr, "kvzp_mask: %sline 1: no header line\n", at);
      return 2;
    }
    std::string why = ReadHeader(rec, host.delimiter, &names);
    if (!why.empty()) {
      fprintf(stderr, "kvzp_mask: %sline 1: %s\n", at, why.c_str());
      return 2;
    }
    if (output == nullptr) {
      header = names;
      std::unordered_map<std::string, size_t> index;
      for (size_t c = 0; c < header.size(); ++c) index.emplace(Upper(header[c]), c);
      for (Field& f : host.fields) {
        auto it = index.find(Upper(f.name));
        f.column = it == index.end() ? -1 : static_cast<int>(it->second);
        if (f.column < 0 && f.reads) {
          fprintf(stderr, "kvzp_mask: %sline 1: no column is named %s, which the provider reads; nothing is masked\n",
                  at, f.name.c_str());
          return 2;
        }
      }
      host.allWritten = true;
      for (size_t c = 0; c < header.size(); ++c) {
        bool written = false;
        for (const Field& f : host.fields) written |= f.column == static_cast<int>(c) && f.writes;
        host.allWritten = host.allWritten && written;
      }
      if (!opt.output.empty() && opt.output != "-") {
        if (!file->Open(opt.output)) {
          fprintf(stderr, "kvzp_mask: cannot write %s: %s\n", opt.output.c_str(), strerror(errno));
          return 2;
        }
        outFd = file->Fd();
      }
      outputHolder.reset(new Output(outFd));
      output = outputHolder.get();
      // The header goes out as it came, without a byte-order mark.
      size_t skip = rec.size >= 3 && memcmp(rec.text, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
      output->Buffer().append(rec.text + skip, rec.size - skip);
      output->Buffer().push_back('\n');
      StopSignalsBlocked onThisThreadOnly;
      pipeline.reset(new Pipeline(host, header.size(), host.handles, *output));
    } else {
      bool same = names.size() == header.size();
      for (size_t c = 0; same && c < names.size(); ++c) same = Upper(names[c]) == Upper(header[c]);
      if (!same) {
        fprintf(stderr, "kvzp_mask: %sline 1: the columns differ from those of %s\n", at, paths[0].c_str());
        return 2;
      }
    }
    src.input.Consume(consumed);
    long line = 1;
    for (;;) {
      if (StopSignal() != 0) return kStopped;
      reading->line = line + 1;
      if (!NextRecord(src.input, host.delimiter, &rec, &consumed)) break;
      const long first = line + 1;
      line += static_cast<long>(rec.lines);
      if (rec.size == 0 && header.size() > 1) {  // a blank line
        src.input.Consume(consumed);
        continue;
      }
      pipeline->Current().AddRaw(rec, first, static_cast<uint16_t>(input));
      src.input.Consume(consumed);
      ++rows;
      if (pipeline->Current().Rows() >= host.batchRows) {
        if (!pipeline->Submit()) return output->Error() != 0 ? OutputFailed(*output) : 2;
        progress.Rows(rows);
      }
    }
    if (src.input.Error() != 0) return ReadFailed(src.name, src.input.Error());
    reading->line = line;
  }
  if (!pipeline->Finish()) return output->Error() != 0 ? OutputFailed(*output) : 2;
  if (pipeline->Failed()) host.failed = true;
  pipeline.reset();
  progress.Done(rows);
  if (!output->Flush()) return OutputFailed(*output);
  return host.failed ? 1 : 0;
}

int MaskRows(Host& host, const Options& opt, OutputFile* file) {
  Reading reading;
  try {
    return MaskRowsOf(host, opt, file, &reading);
  } catch (const std::bad_alloc&) {
    const char* at = reading.input < host.where.size() ? host.where[reading.input].c_str() : "";
    fprintf(stderr, "kvzp_mask: %sline %ld: out of memory; the run stops\n", at, reading.line);
    return 2;
  }
}

// The fields GetInfo names for a request; false when the provider cannot say.
bool InfoFields(int32_t handle, uint16_t request, std::vector<int16_t>* out) {
  int32_t size = 0;
  if (Provider_GetInfo(handle, request, nullptr, &size) != 0 || size < 0 || size > 65536) return false;
  out->assign(static_cast<size_t>(size) / 2 + 1, 0);
  if (Provider_GetInfo(handle, request, out->data(), &size) != 0 || size < 0) return false;
  out->resize(static_cast<size_t>(size) / 2);
  return true;
}

// Whether a word is a keyword of the specification language: a name made of
// it is refused unquoted and taken quoted.
bool IsKeyword(const std::string& word) {
  auto parses = [](const std::string& name) {
    kvzp_host::ParsedSpec p;
    return p.Parse(kvzp_host::U16("PROVIDER=NID, SWITCH=ES, FLDDEF1=(NAME=" + name + ", DT=CHAR, LEN=5)")) == 0;
  };
  return !parses(word) && parses("\"" + word + "\"");
}

// A syntax error's place in the specification text: the line whose text
// first fails, and the column of the word the parser stopped at (the
// entry's position is the column in the line, plus 2).
std::string SyntaxPlace(const std::string& spec, const ErrorRecord& e, const std::string& file) {
  std::u16string posText = e.Token(KVZP_TOKID_CHAR_POS);
  if (posText.empty()) return "";
  long pos = strtol(kvzp_host::Utf8(posText).c_str(), nullptr, 10);
  std::vector<std::string> lines;
  for (size_t start = 0;;) {
    size_t nl = spec.find('\n', start);
    lines.push_back(spec.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  size_t line = lines.size();
  std::string prefix;
  for (size_t k = 0; k < lines.size(); ++k) {
    prefix += lines[k];
    kvzp_host::ParsedSpec p;
    if (p.Parse(kvzp_host::U16(prefix)) == 7148) {
      std::vector<ErrorRecord> errors;
      int16_t n = 0;
      int32_t largest = 0;
      bool positioned = false;
      if (Parser_GetErrorCount(&n, &largest) == 0)
        for (int16_t i = 0; i < n; ++i) {
          std::vector<uint64_t> buffer(static_cast<size_t>(largest) / 8 + 8);
          ECBD* entry = reinterpret_cast<ECBD*>(buffer.data());
          if (Parser_GetError(entry) != 0) break;
          for (int16_t t = 0; t < entry->tokenCount; ++t) positioned |= entry->tokens[t].tokenId == KVZP_TOKID_CHAR_POS;
        }
      if (positioned) {
        line = k + 1;
        break;
      }
    }
    prefix += '\n';
  }
  const std::string& text = lines[line - 1];
  size_t col = pos >= 2 ? static_cast<size_t>(pos - 2) : 0;
  while (col < text.size() && (text[col] == '=' || text[col] == ' ' || text[col] == '\t' || text[col] == ',' ||
                               text[col] == '('))
    ++col;
  std::string word;
  for (size_t i = col; i < text.size() && (isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_'); ++i)
    word += text[i];
  std::string place = (file.empty() ? std::string("specification") : file) + ", line " + std::to_string(line) +
                      ", column " + std::to_string(col + 1);
  if (!word.empty() && IsKeyword(word)) {
    // What stands before the keyword: the end of a complete value means the
    // comma between two options is missing; otherwise a name is expected.
    char before = 0;
    size_t at = col;
    for (size_t k = line; k > 0 && before == 0; --k) {
      const std::string& t = lines[k - 1];
      if (k < line) at = t.size();
      while (at > 0 && (t[at - 1] == ' ' || t[at - 1] == '\t' || t[at - 1] == '\r')) --at;
      if (at > 0) before = t[at - 1];
    }
    if (before != 0 && before != '=' && before != '(' && before != ',')
      place += ": a comma is missing before " + word;
    else
      place += ": " + word + " is a keyword; to use it as a name, quote it: \"" + word + "\"";
  }
  return place;
}

long OperandNumber(const std::u16string& value) {
  return strtol(kvzp_host::Utf8(value).c_str(), nullptr, 10);
}

// Whether the provider masks a value from that value and the specification
// alone, so that instances on several threads give what one gives. Sequence
// numbers, random draws (one generator for the process), clock seeds and
// counters depend on the order of the values; an error limit on the
// instance's error list.
bool PerValue(const std::string& code, const std::vector<std::pair<uint16_t, std::u16string>>& operands) {
  long method = KVZP_METHOD_MASK, emlFlags = 0, ccnFlags = 0, usFlags = 0;
  bool clockSeed = false;
  for (const auto& op : operands) {
    switch (op.first) {
      case KVZP_OPR_CTRL_WORD:
        return false;
      case KVZP_OPR_METHOD:
        method = OperandNumber(op.second);
        break;
      case KVZP_OPR_EML_FLAGS:
        emlFlags = OperandNumber(op.second);
        break;
      case KVZP_OPR_CCN_FLAGS:
        ccnFlags = OperandNumber(op.second);
        break;
      case KVZP_OPR_NID_US_FLAGS:
        usFlags = OperandNumber(op.second);
        break;
      case KVZP_OPR_HASH_SEED_RANDOM:
      case KVZP_OPR_COL_SEED_RANDOM:
        clockSeed = true;
        break;
      default:
        break;
    }
  }
  const bool random = method == KVZP_METHOD_RANDOM;
  if (code == "HASH") return !clockSeed;  // its methods hash alike
  if (code == "AFF" || code == "COL") return !clockSeed;
  if (code == "AGE") return true;
  if (code == "EML") return !random && (emlFlags & 8) != 0;  // only the hashed address has no sequence number
  if (code == "CCN") return !random && (ccnFlags & KVZP_FLAG_CCN_RANDOM) == 0;
  if (code == "NID") return !random && (usFlags & KVZP_FLAG_US_RANDOM) == 0;
  return false;
}

// The CPUs this process may run on, at most 4.
size_t DefaultThreads() {
  cpu_set_t set;
  CPU_ZERO(&set);
  int n = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
  return static_cast<size_t>(std::max(1, std::min(n, 4)));
}

// Starts the specification's instance and masks the rows.
int Run(const Options& opt) {
  kvzp_host::SpecInstance instance;
  int rc = instance.Start(kvzp_host::U16(opt.spec));
  if (rc != 0) {
    // Each entry once, with its tokens; the framework's own text only when
    // there is no entry.
    for (const ErrorRecord& e : instance.errors) {
      fprintf(stderr, "kvzp_mask: %s\n", FormattedText(e).c_str());
      if (instance.parseRc != 0) {
        std::string place = SyntaxPlace(opt.spec, e, opt.specFile);
        if (!place.empty()) fprintf(stderr, "kvzp_mask: at %s\n", place.c_str());
      }
    }
    if (instance.errors.empty()) PrintFrameworkMessage(instance.initRc == rc ? "Provider_Init" : "the specification", rc);
    return 2;
  }
  if (!instance.copyToDest) {
    fprintf(stderr, "kvzp_mask: the service definition masks in place; this host needs copy to destination\n");
    return 2;
  }
  Host host;
  host.handle = instance.handle;
  host.delimiter = opt.delimiter;
  host.hidden = opt.showValues ? nullptr : u"<value>";
  const std::string code = Upper(instance.code);
  host.swap = code == "DSWAP" || code == "DDSWAP" || code == "CDSWAP" || code == "DS" || code == "DDS" || code == "CDS";
  host.batchRows = opt.batchRows > 0 ? opt.batchRows : host.swap ? static_cast<size_t>(-1) : 1000;
  for (const kvzp_host::Col& c : instance.fields) {
    Field field;
    field.name = kvzp_host::Utf8(c.name);
    field.dataType = c.dataType;
    field.length = c.length;
    field.codePage = c.codePage;
    field.dbmsType = c.dbmsType;
    field.converts = IsText(c.dataType) && !IsWide(c.dataType) && c.codePage != KVZP_CP_UTF8;
    field.blank = field.converts ? KvzpCodePageBlank(c.codePage, c.dbmsType) : KVZP_UTF8_BLANK;
    if (!Supported(field.dataType)) {
      fprintf(stderr, "kvzp_mask: field %s: data type %d cannot be read from CSV\n", field.name.c_str(),
              field.dataType);
      return 2;
    }
    field.full = FullBytes(field);
    // Natural alignment: a number's size up to 8, UTF-16 2, other text 1.
    field.align = IsText(field.dataType) ? (IsWide(field.dataType) ? 2 : 1) : 8;
    while (!IsText(field.dataType) && field.align > 1 && field.align > FixedBytes(field.dataType)) field.align /= 2;
    host.fields.push_back(field);
  }
  // Which columns the provider writes and reads; without an answer, all.
  std::vector<int16_t> written, read;
  if (InfoFields(host.handle, KVZP_INFO_DEST_FIELDS, &written) && InfoFields(host.handle, KVZP_INFO_SOURCE_FIELDS, &read)) {
    for (Field& f : host.fields) f.writes = f.reads = false;
    for (int16_t i : written)
      if (i >= 0 && static_cast<size_t>(i) < host.fields.size()) host.fields[static_cast<size_t>(i)].writes = true;
    for (Field& f : host.fields) f.reads = f.writes;
    for (int16_t i : read)
      if (i >= 0 && static_cast<size_t>(i) < host.fields.size()) host.fields[static_cast<size_t>(i)].reads = true;
  }
  kvzp_host::DrainErrors(host.handle);  // an unanswered request leaves an entry
  // Providers whose result for a value depends on nothing but the value and
  // the specification mask batches on several threads, one instance each;
  // the output keeps the input's order.
  host.handles.push_back(host.handle);
  std::vector<std::unique_ptr<kvzp_host::SpecInstance>> more;
  const size_t threads = PerValue(code, instance.operands) ? (opt.threads > 0 ? opt.threads : DefaultThreads()) : 1;
  while (host.handles.size() < threads) {
    more.emplace_back(new kvzp_host::SpecInstance);
    if (more.back()->Start(kvzp_host::U16(opt.spec), true) != 0) {
      more.pop_back();
      break;
    }
    host.handles.push_back(more.back()->handle);
  }
  OutputFile file;  // removed unless the run succeeds
  int exitCode = StopSignal() != 0 ? kStopped : MaskRows(host, opt, &file);
  for (auto& m : more)
    if ((rc = m->Term()) != 0) {
      PrintFrameworkMessage("Provider_Term", rc);
      if (exitCode != kStopped) exitCode = 2;
    }
  if ((rc = instance.Term()) != 0) {
    PrintFrameworkMessage("Provider_Term", rc);
    if (exitCode != kStopped) exitCode = 2;
  }
  // Exit 1 output is complete (a failed cell is NULL): it is kept.
  if (StopSignal() != 0) exitCode = kStopped;
  if (exitCode == 0 || exitCode == 1) {
    if (!file.Commit()) {
      fprintf(stderr, "kvzp_mask: cannot write %s: %s\n", opt.output.c_str(), strerror(errno));
      exitCode = 2;
    }
  } else {
    file.Discard();
  }
  return exitCode;
}

// An option's value: "--name=value" or "--name value".
bool OptionValue(int argc, char** argv, int* i, const char* name, std::string* value, std::string* error) {
  const std::string a = argv[*i];
  const size_t n = strlen(name);
  if (a.compare(0, n, name) != 0) return false;
  if (a.size() > n && a[n] == '=') {
    *value = a.substr(n + 1);
    return true;
  }
  if (a.size() != n) return false;
  if (*i + 1 >= argc) {
    *error = std::string("missing value after ") + name;
    return true;
  }
  *value = argv[++*i];
  return true;
}

bool ReadFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  *text = all.str();
  return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  bool haveSpec = false, optionsEnd = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    std::string value, error;
    if (optionsEnd || a == "-" || a.empty() || a[0] != '-') {
      opt.inputs.push_back(a);
    } else if (a == "--") {
      optionsEnd = true;
    } else if (a == "-h" || a == "--help") {
      fputs(kHelp, stdout);
      return 0;
    } else if (a == "--version") {
      printf("kvzp_mask %s\n", KVZP_MASK_VERSION);
      return 0;
    } else if (a == "--show-values") {
      opt.showValues = true;
    } else if (OptionValue(argc, argv, &i, "--spec-file", &value, &error)) {
      if (!error.empty()) return Usage(error.c_str());
      if (!ReadFile(value, &opt.spec)) return Usage(("cannot read " + value).c_str());
      opt.specFile = value;
      haveSpec = true;
    } else if (OptionValue(argc, argv, &i, "--spec", &value, &error)) {
      if (!error.empty()) return Usage(error.c_str());
      opt.spec = value;
      opt.specFile.clear();
      haveSpec = true;
    } else if (OptionValue(argc, argv, &i, "--batch", &value, &error)) {
      if (!error.empty()) return Usage(error.c_str());
      char* end = nullptr;
      long n = strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || n < 1 || n > 100000000)
        return Usage("--batch takes a row count from 1 to 100000000");
      opt.batchRows = static_cast<size_t>(n);
    } else if (OptionValue(argc, argv, &i, "--threads", &value, &error)) {
      if (!error.empty()) return Usage(error.c_str());
      char* end = nullptr;
      long n = strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || n < 1 || n > 64) return Usage("--threads takes a count from 1 to 64");
      opt.threads = static_cast<size_t>(n);
    } else if (OptionValue(argc, argv, &i, "--delimiter", &value, &error) ||
               OptionValue(argc, argv, &i, "-d", &value, &error)) {
      if (!error.empty()) return Usage(error.c_str());
      if (value == "\\t" || value == "tab") value = "\t";
      if (value.size() != 1 || value[0] == '"' || value[0] == '\n' || value[0] == '\r')
        return Usage("--delimiter takes one character (not a quote or a line end; \\t or tab for a tab)");
      opt.delimiter = value[0];
    } else if (OptionValue(argc, argv, &i, "--output", &value, &error) ||
               OptionValue(argc, argv, &i, "-o", &value, &error)) {
      if (!error.empty()) return Usage(error.c_str());
      opt.output = value;
    } else {
      return Usage(("unknown option " + a).c_str());
    }
  }
  if (!haveSpec) return Usage("no specification (--spec or --spec-file)");
  while (!opt.spec.empty() && isspace(static_cast<unsigned char>(opt.spec.back()))) opt.spec.pop_back();

  if (getenv("KVZPTRC") == nullptr) setenv("KVZPTRC", "0", 1);  // unset means on
  CatchStopSignals();
  int rc = Parser_Init();
  if (rc != 0) return Usage("Parser_Init failed");
  if ((rc = ParmGen_Init()) != 0) {
    Parser_Term();
    return Usage("ParmGen_Init failed");
  }
  // The ODBC driver manager and installer stay loaded once a lookup's data
  // source loads them (unloaded with it, they would orphan what they read).
  dlopen("libodbc.so.2", RTLD_NOW | RTLD_NODELETE);
  dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_NODELETE);
  // The framework finds its message file and the providers where the suite
  // is installed (KVZPERRL and KVZPLIBL still override).
  kvzp_host::FrameworkDef fw;
  int exitCode = 2;
  if ((rc = Provider_FrmwInit(fw.Def())) != 0) {
    PrintFrameworkMessage("Provider_FrmwInit", rc);
  } else {
    try {
      exitCode = Run(opt);
    } catch (const std::bad_alloc&) {
      fprintf(stderr, "kvzp_mask: out of memory\n");
      exitCode = 2;
    }
    Provider_FrmwTerm();
  }
  ParmGen_Term();
  Parser_Term();
  if (StopSignal() != 0) {
    fprintf(stderr, "kvzp_mask: stopped by %s\n", StopSignal() == SIGINT ? "SIGINT" : "SIGTERM");
    return 128 + StopSignal();
  }
  return exitCode;
}
