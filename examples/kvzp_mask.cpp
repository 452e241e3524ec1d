// Masks CSV rows from standard input to standard output.
//   kvzp_mask --spec "PRO=NID, SWITCH=ES, FLDDEF1=(NAME=DNI, DT=CHAR, LEN=12)" < in.csv > out.csv
//   kvzp_mask --spec-file nid_es.spec [--batch ROWS] < in.csv
// The first input line names the columns; a column named by a FLDDEF entry
// is handed to the provider with that entry's data type, any other column is
// copied. An empty unquoted field is NULL, "" an empty value.
// Exit codes: 0 all rows masked; 1 some cells or lines failed (each reported
// on standard error with its line and column); 2 the specification or the
// input was refused.
#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "kvzp_os.h"
#include "kvzp_paramgen.h"
#include "kvzp_parser.h"
#include "kvzp_provider.h"
#include "kvzp_testkit.h"
#ifdef KVZP_MASK_ODBC
#include "kvzp_testkit_sqlite.h"
#endif
#include "kvzp_tokens.h"
#include "kvzp_types.h"

using kvzp_test::Cell;
using kvzp_test::ErrorRecord;

namespace {

const char kUsage[] =
    "usage: kvzp_mask (--spec TEXT | --spec-file FILE) [--batch ROWS] < input.csv > output.csv\n";

// One FLDDEF entry as the masker uses it; name is matched case-insensitively against the header,
// and a length of 0 means no LEN limit is checked.
struct Field {
  std::string name;
  int16_t dataType = KVZP_DT_CHAR;
  int32_t length = 0;
};

// ---- CSV ----

// Lines of the input; lines given back are read again first.
class LineReader {
 public:
  explicit LineReader(std::istream& in) : in_(in) {}
  // Lines that were given back come first, in stored order; a trailing CR is dropped from every
  // line, so CRLF input parses like LF input.
  bool Get(std::string* line) {
    if (!back_.empty()) {
      *line = std::move(back_.front());
      back_.pop_front();
    } else if (!std::getline(in_, *line)) {
      return false;
    }
    if (!line->empty() && line->back() == '\r') line->pop_back();
    return true;
  }
  // Inserting at the front puts these lines ahead of any earlier ones, in their original order, so
  // the next Get returns lines[0].
  void GiveBack(std::vector<std::string>& lines) { back_.insert(back_.begin(), lines.begin(), lines.end()); }

 private:
  std::istream& in_;
  std::deque<std::string> back_;
};

// A quoted field spans at most this many lines.
constexpr size_t kMaxRecordLines = 1000;

// Reads one record (quoted fields may span lines). Returns false at the end
// of input; *error is set when the record is malformed. A quote left open
// makes only its first line malformed: the lines after it are read again.
bool ReadRecord(LineReader& in, std::vector<std::string>* fields, std::vector<bool>* quoted, long* line,
                std::string* error) {
  fields->clear();
  quoted->clear();
  error->clear();
  std::string text;
  // *line counts physical lines: it advances here for the record's first line, and for
  // continuation lines only once the record closes.
  if (!in.Get(&text)) return false;
  ++*line;
  std::vector<std::string> extra;  // lines a quoted field ran into
  std::string field;
  bool inQuotes = false, wasQuoted = false, afterQuote = false;
  for (size_t i = 0;; ++i) {
    if (i == text.size()) {
      if (!inQuotes) break;
      std::string more;
      // The cap of kMaxRecordLines continuation lines keeps one stray quote from swallowing the
      // rest of the input.
      if (extra.size() >= kMaxRecordLines || !in.Get(&more)) {
        *error = "a quoted field is not closed";
        // The continuation lines go back to the reader and the record reports no fields; *line has
        // counted only the first line, so the records re-read afterwards keep correct line
        // numbers.
        in.GiveBack(extra);
        fields->clear();
        quoted->clear();
        return true;
      }
      extra.push_back(more);
      field += '\n';
      text = more;
      // size_t(-1) wraps to 0 at ++i, so the scan restarts at the first character of the new line.
      i = static_cast<size_t>(-1);
      continue;
    }
    char c = text[i];
    if (inQuotes) {
      if (c != '"') {
        field += c;
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else {
        // After a closing quote only a comma or the end of the line may follow.
        inQuotes = false;
        afterQuote = true;
      }
    } else if (c == ',') {
      fields->push_back(field);
      quoted->push_back(wasQuoted);
      field.clear();
      wasQuoted = afterQuote = false;
    } else if (afterQuote) {
      // Trailing text is dropped; *error keeps only the first problem found in the record.
      if (error->empty()) *error = "text after a closing quote";
    } else if (c == '"') {
      // A quote opens a field only as its first character, so ab"c is malformed.
      if (!field.empty()) {
        if (error->empty()) *error = "a quote inside an unquoted field";
      } else {
        // wasQuoted lets callers tell "" (an empty value) from an empty unquoted field (NULL).
        inQuotes = wasQuoted = true;
      }
    } else {
      field += c;
    }
  }
  *line += static_cast<long>(extra.size());
  // A line with k commas yields k+1 fields, and an empty line yields one empty unquoted field.
  fields->push_back(field);
  quoted->push_back(wasQuoted);
  return true;
}

// A NULL writes nothing between the commas, mirroring the input rule; an empty value is written as
// "" so it reads back as empty rather than NULL.
void WriteField(std::string* out, const std::string& value, bool null) {
  if (null) return;
  if (!value.empty() && value.find_first_of(",\"\r\n") == std::string::npos) {
    *out += value;
    return;
  }
  *out += '"';
  for (char c : value) {
    // Quotes inside a quoted field are doubled.
    if (c == '"') *out += '"';
    *out += c;
  }
  *out += '"';
}

// ---- Messages ----

std::string Upper(std::string s) {
  // Case-folds byte by byte; used for every name comparison against the header and FLDDEF names.
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string FormattedText(const ErrorRecord& e) {
  if (!e.text.empty()) return e.text;
  return "error " + std::to_string(e.code);
}

// Asks the framework for the code's text as UTF-16, in buffers sized by the KVZP_MSG_* byte counts
// halved to char16_t units; if formatting fails or yields empty text, the bare number is printed.
void PrintFrameworkMessage(const char* what, int rc) {
  ErrorRecord r;
  r.code = rc;
  std::vector<char16_t> src(KVZP_MSG_SOURCE_BYTES / 2), text(KVZP_MSG_TEXT_BYTES / 2), body(KVZP_MSG_BODY_BYTES / 2);
  KVZP_MSG_BUFFERS_W buffers{KVZP_MSG_SOURCE_BYTES, KVZP_MSG_TEXT_BYTES, KVZP_MSG_BODY_BYTES,
                             src.data(), text.data(), body.data()};
  EMSG request{};
  KvzpSetHeader(&request.hdr, KVZP_EYE_EMSG);
  request.returnCode = static_cast<uint32_t>(rc);
  request.outputForm = KVZP_ENC_UTF16;
  request.pBuffers = &buffers;
  if (Provider_GetFormattedErrorMsg(&request) == 0 && text[0] != 0)
    fprintf(stderr, "kvzp_mask: %s failed: %s\n", what, kvzp_test::Utf8(text.data()).c_str());
  else
    fprintf(stderr, "kvzp_mask: %s failed: %d\n", what, rc);
}

// ---- Cells ----

bool IsWide(int16_t t) { return IsWideCharType(t) == 0; }

// Text types, the datetime string forms among them, are checked only for length; every other type
// is parsed by Refusal.
bool IsText(int16_t t) {
  switch (t) {
    case KVZP_DT_CHAR: case KVZP_DT_VARCHAR: case KVZP_DT_VARCHAR_SZ: case KVZP_DT_WCHAR:
    case KVZP_DT_WVARCHAR: case KVZP_DT_WVARCHAR_SZ: case KVZP_DT_DATETIME_SZ: case KVZP_DT_DATETIME_WSZ:
    case KVZP_DT_DATETIME_CHAR: case KVZP_DT_DATETIME_VARCHAR: case KVZP_DT_DATETIME_WCHAR:
    case KVZP_DT_DATETIME_WVARCHAR:
      return true;
    default:
      return false;
  }
}

// Only types from KVZP_DT_CHAR through KVZP_DT_DATETIME_WVARCHAR, minus two excluded codes, can be
// built from CSV text; Run refuses a specification that uses any other.
bool Supported(int16_t t) { return t >= KVZP_DT_CHAR && t <= KVZP_DT_DATETIME_WVARCHAR && t != 11 && t != 12; }

bool WholeNumber(const std::string& s, bool isSigned, long double low, long double high) {
  // Leading whitespace is refused explicitly because strtoll and strtoull would skip it.
  if (s.empty() || isspace(static_cast<unsigned char>(s[0]))) return false;
  char* end = nullptr;
  errno = 0;
  long double v;
  if (isSigned) {
    v = static_cast<long double>(strtoll(s.c_str(), &end, 10));
  } else {
    // A leading '-' is refused for unsigned types because strtoull would accept it and negate the
    // value.
    if (s[0] == '-') return false;
    v = static_cast<long double>(strtoull(s.c_str(), &end, 10));
  }
  // errno catches out-of-range input, *end catches trailing text, and the bounds are compared as
  // long double; "300" for TINYINT parses but fails v <= 127.
  return errno == 0 && *end == '\0' && v >= low && v <= high;
}

// Why a text cannot be a value of the field ("" when it can).
std::string Refusal(const Field& f, const std::string& v) {
  if (IsText(f.dataType)) {
    // Wide types count UTF-16 units and the others count bytes: "é" is 2 bytes but 1 unit.
    size_t units = IsWide(f.dataType) ? kvzp_test::U16(v).size() : v.size();
    if (f.length > 0 && units > static_cast<size_t>(f.length))
      return "value of " + std::to_string(units) + (IsWide(f.dataType) ? " characters" : " bytes") +
             " is longer than the field's LEN=" + std::to_string(f.length);
    if (units > 32767) return "value is longer than 32767";
    return "";
  }
  bool ok = true;
  int a = 0, b = 0, c = 0, d = 0, e = 0, g = 0, n = 0;
  switch (f.dataType) {
    case KVZP_DT_LONG_LONG: ok = WholeNumber(v, true, -9.3e18L, 9.3e18L); break;
    case KVZP_DT_U_LONG_LONG: ok = WholeNumber(v, false, 0, 1.9e19L); break;
    case KVZP_DT_INTEGER: ok = WholeNumber(v, true, -2147483648.0L, 2147483647.0L); break;
    case KVZP_DT_U_INTEGER: ok = WholeNumber(v, false, 0, 4294967295.0L); break;
    case KVZP_DT_SMALLINT: ok = WholeNumber(v, true, -32768, 32767); break;
    case KVZP_DT_USMALLINT: ok = WholeNumber(v, false, 0, 65535); break;
    case KVZP_DT_TINYINT: ok = WholeNumber(v, true, -128, 127); break;
    case KVZP_DT_UTINYINT: ok = WholeNumber(v, false, 0, 255); break;
    case KVZP_DT_DOUBLE:
    case KVZP_DT_FLOAT: {
      char* end = nullptr;
      errno = 0;
      strtod(v.c_str(), &end);
      // An empty string is refused explicitly, because strtod leaves end pointing at its '\0' and
      // would pass the other checks.
      ok = !v.empty() && errno == 0 && *end == '\0';
      break;
    }
    case KVZP_DT_DECIMAL_PKD: {
      // An optional leading '-' followed only by digits, 1 to 31 of them; "-" and "1.5" are
      // refused.
      size_t i = v.size() > 0 && v[0] == '-' ? 1 : 0, digits = 0;
      for (; i < v.size() && isdigit(static_cast<unsigned char>(v[i])); ++i) ++digits;
      ok = digits > 0 && i == v.size() && digits < 32;
      break;
    }
    case KVZP_DT_ODBC_DATE:
      // %n records how many characters were consumed, so any trailing text fails the length
      // comparison; the day is range-checked 1..31 only.
      ok = sscanf(v.c_str(), "%4d-%2d-%2d%n", &a, &b, &c, &n) == 3 && static_cast<size_t>(n) == v.size() &&
           b >= 1 && b <= 12 && c >= 1 && c <= 31;
      break;
    case KVZP_DT_ODBC_TIME:
      ok = sscanf(v.c_str(), "%2d:%2d:%2d%n", &a, &b, &c, &n) == 3 && static_cast<size_t>(n) == v.size() &&
           a >= 0 && a < 24 && b >= 0 && b < 60 && c >= 0 && c < 60;
      break;
    case KVZP_DT_ODBC_TIMESTAMP:
      // All six numbers must be read and the whole text consumed, with each part range-checked as
      // for separate dates and times.
      ok = sscanf(v.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%n", &a, &b, &c, &d, &e, &g, &n) == 6 &&
           static_cast<size_t>(n) == v.size() && b >= 1 && b <= 12 && c >= 1 && c <= 31 && d >= 0 && d < 24 &&
           e >= 0 && e < 60 && g >= 0 && g < 60;
      break;
    default: break;
  }
  if (ok) return "";
  const char* name = DataTypeName(f.dataType);
  return std::string("\"") + v + "\" is not a value of DT=" + (name != nullptr ? name : "?");
}

// ---- The masking run ----

struct Host {
  // fields are in FLDDEF order; copyToDest decides whether WriteCell reads results from the
  // destination or the source buffers; failed turns the exit code into 1.
  std::vector<Field> fields;
  bool copyToDest = true;
  int32_t handle = 0;
  bool failed = false;  // some cell or line failed
};

// One input record held until its batch is flushed; setRow, its row in the provider's row set, is
// valid only when refused is false.
struct Pending {
  long line = 0;
  std::vector<std::string> values;  // by input column
  std::vector<bool> nulls;
  bool refused = false;             // not handed to the provider
  size_t setRow = 0;
};

class Masker {
 public:
  Masker(Host& host, const std::vector<int>& fieldOfColumn, const std::vector<int>& columnOfField)
      : host_(host), fieldOfColumn_(fieldOfColumn), columnOfField_(columnOfField) {}

  // Masks and writes the batch; false when the provider refused it.
  bool Flush(std::vector<Pending>& batch) {
    if (batch.empty()) return true;
    kvzp_test::RowSet set;
    size_t n = 0;
    for (Pending& p : batch) {
      if (p.refused) continue;
      std::vector<Cell> cells;
      for (size_t f = 0; f < host_.fields.size(); ++f) {
        const Field& fd = host_.fields[f];
        int col = columnOfField_[f];
        // A field with no input column is handed to the provider as a NULL cell.
        Cell c = col < 0 || p.nulls[static_cast<size_t>(col)] ? Cell::Null(fd.dataType)
                                                              : Cell::FromText(fd.dataType, p.values[static_cast<size_t>(col)]);
        // Text fields get LEN (64 when LEN is 0) times 4 plus 8 bytes, with a floor of 256: LEN=12
        // gives 56, raised to 256, while LEN=100 gives 408; other types get 64, also raised to
        // 256.
        int32_t dst = IsText(fd.dataType) ? (fd.length > 0 ? fd.length : 64) * 4 + 8 : 64;
        c.Dst(dst < 256 ? 256 : dst);
        cells.push_back(c);
      }
      set.Add(cells);
      // -1 lets WriteCell tell a cell the provider never wrote from one it wrote as empty.
      for (size_t f = 0; f < host_.fields.size(); ++f) set.At(n, f).dstBytesWritten = -1;  // untouched
      p.setRow = n++;
    }
    if (n > 0) {
      int rc = Provider_Service(host_.handle, KVZP_METHOD_DEFAULT, nullptr, set.Get());
      // Errors are collected before rc is checked.
      std::vector<ErrorRecord> errors = kvzp_test::DrainErrors(host_.handle);
      // rc -2 is handled here like success, with per-cell reporting and the batch still written;
      // any other non-zero code makes the run exit with 2.
      if (rc != 0 && rc != -2) {
        PrintFrameworkMessage("Provider_Service", rc);
        return false;
      }
      // Error rows are 1-based positions in the set, which skips refused records, so rowOf maps
      // them back to batch entries and their input lines.
      std::vector<size_t> rowOf;  // set row -> batch index
      for (size_t i = 0; i < batch.size(); ++i)
        if (!batch[i].refused) rowOf.push_back(i);
      for (const ErrorRecord& e : errors) {
        std::string where;
        std::string column = kvzp_test::Utf8(e.Token(KVZP_TOKID_COLNAME));
        if (e.row >= 1 && static_cast<size_t>(e.row) <= rowOf.size()) {
          size_t r = static_cast<size_t>(e.row) - 1;
          where = "line " + std::to_string(batch[rowOf[r]].line);
          // When the error's column token names no field, the first field with a non-zero status
          // in that row is used.
          int f = FieldIndex(column);
          for (size_t k = 0; f < 0 && k < host_.fields.size(); ++k)
            if (set.Status(r, k) != 0) f = static_cast<int>(k);
          if (f >= 0) {
            if (set.At(r, static_cast<size_t>(f)).bSrcNull != 0) continue;  // a NULL stays NULL
            column = host_.fields[static_cast<size_t>(f)].name;
          }
        }
        if (!column.empty()) where += (where.empty() ? "" : ", ") + std::string("column ") + column;
        fprintf(stderr, "kvzp_mask: %s%s%s\n", where.c_str(), where.empty() ? "" : ": ", FormattedText(e).c_str());
        host_.failed = true;
      }
      // Any cell with a non-zero status and a non-NULL source counts as failed, even if no error
      // record names it.
      for (size_t r = 0; r < n; ++r)
        for (size_t f = 0; f < host_.fields.size(); ++f)
          if (set.Status(r, f) != 0 && set.At(r, f).bSrcNull == 0) host_.failed = true;
    }
    std::string out;
    for (const Pending& p : batch) {
      // Output columns follow the header order, then the fields with no input column, matching the
      // header that MaskRows wrote.
      for (size_t col = 0; col < fieldOfColumn_.size(); ++col) {
        if (col > 0) out += ',';
        int f = fieldOfColumn_[col];
        if (f < 0) {
          WriteField(&out, p.values[col], p.nulls[col]);
        } else if (p.refused) {
          // Field columns of a refused record are NULL, while columns without a field keep their
          // input.
          WriteField(&out, "", true);
        } else {
          WriteCell(set, p.setRow, static_cast<size_t>(f), p.values[col], p.nulls[col], &out);
        }
      }
      for (size_t f = 0; f < host_.fields.size(); ++f) {
        if (columnOfField_[f] >= 0) continue;
        out += ',';
        // A refused record leaves appended fields empty, which reads back as NULL.
        if (!p.refused) WriteCell(set, p.setRow, f, "", true, &out);
      }
      out += '\n';
    }
    fwrite(out.data(), 1, out.size(), stdout);
    batch.clear();
    return true;
  }

 private:
  // An empty name never matches, so a missing column token falls through to the status scan in
  // Flush.
  int FieldIndex(const std::string& name) const {
    for (size_t f = 0; f < host_.fields.size(); ++f)
      if (!name.empty() && Upper(host_.fields[f].name) == Upper(name)) return static_cast<int>(f);
    return -1;
  }

  // The masked value of a cell: what the provider wrote, else the source.
  void WriteCell(kvzp_test::RowSet& set, size_t row, size_t f, const std::string& source, bool sourceNull,
                 std::string* out) {
    DP_FIELD_DATA_DEF& d = set.At(row, f);
    const int16_t type = host_.fields[f].dataType;
    // A NULL result is written as nothing.
    if (d.bDstNull != 0) return;
    if (host_.copyToDest) {
      // A cell the provider wrote is capped at its buffer size; a cell left at -1 is copied from
      // the source when its status is 0, and written as NULL otherwise.
      if (d.dstBytesWritten >= 0) {
        WriteField(out, kvzp_test::ValueText(type, d.pDstBuf, std::min(d.dstBytesWritten, d.dstBufBytes)), false);
      } else if (d.status == 0) {
        WriteField(out, source, sourceNull);  // a column the provider does not write
      }
      return;
    }
    // In this mode the source buffer holds the result: its length is dstBytesWritten when that is
    // positive, else srcBytes; a NULL source the provider did not write stays NULL.
    if (sourceNull && d.dstBytesWritten <= 0) return;
    WriteField(out, kvzp_test::ValueText(type, d.pSrcBuf, d.dstBytesWritten > 0 ? d.dstBytesWritten : d.srcBytes),
               false);
  }

  Host& host_;
  const std::vector<int>& fieldOfColumn_;
  const std::vector<int>& columnOfField_;
};

// Progress on a terminal, once the run has taken more than a second.
class Progress {
 public:
  // Active only when standard error is a terminal; updates are shown after the first second and at
  // most every 250 ms.
  Progress() : on_(isatty(STDERR_FILENO) == 1), start_(std::chrono::steady_clock::now()), last_(start_) {}
  void Rows(long rows) {
    if (!on_) return;
    auto now = std::chrono::steady_clock::now();
    if (now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(250)) return;
    last_ = now;
    fprintf(stderr, "\rkvzp_mask: %ld rows", rows);
    shown_ = true;
  }
  void Done(long rows) {
    // The final count ends with a newline only if a \r progress line was shown.
    if (shown_) fprintf(stderr, "\rkvzp_mask: %ld rows\n", rows);
  }

 private:
  bool on_, shown_ = false;
  std::chrono::steady_clock::time_point start_, last_;
};

// Usage errors use exit code 2, like a refused specification.
int Usage(const char* why) {
  fprintf(stderr, "kvzp_mask: %s\n%s", why, kUsage);
  return 2;
}

// Reads the header, then masks the rows; the exit code.
int MaskRows(Host& host, size_t batchRows) {
  std::vector<std::string> header;
  std::vector<bool> quoted;
  long line = 0;
  std::string error;
  LineReader input(std::cin);
  // A missing or malformed header refuses the whole input with exit code 2.
  if (!ReadRecord(input, &header, &quoted, &line, &error)) {
    fprintf(stderr, "kvzp_mask: line 1: no header line\n");
    return 2;
  }
  if (!error.empty()) {
    fprintf(stderr, "kvzp_mask: line 1: malformed header line: %s\n", error.c_str());
    return 2;
  }
  std::vector<int> fieldOfColumn(header.size(), -1), columnOfField(host.fields.size(), -1);
  // Duplicate names are compared case-insensitively, the same way columns are matched to FLDDEF
  // names.
  for (size_t c = 0; c < header.size(); ++c) {
    for (size_t k = 0; k < c; ++k)
      if (Upper(header[k]) == Upper(header[c])) {
        fprintf(stderr, "kvzp_mask: line 1: column \"%s\" is named twice\n", header[c].c_str());
        return 2;
      }
    for (size_t f = 0; f < host.fields.size(); ++f)
      if (Upper(host.fields[f].name) == Upper(header[c])) {
        fieldOfColumn[c] = static_cast<int>(f);
        columnOfField[f] = static_cast<int>(c);
      }
    // An unknown column is still copied, but the run's exit code becomes 1.
    if (fieldOfColumn[c] < 0) {
      fprintf(stderr, "kvzp_mask: line 1, column %s: unknown column: no FLDDEF entry names it; copied unmasked\n",
              header[c].c_str());
      host.failed = true;
    }
  }
  std::string out;
  for (size_t c = 0; c < header.size(); ++c) {
    if (c > 0) out += ',';
    WriteField(&out, header[c], false);
  }
  // Fields with no input column are appended to the header, so every field appears in the output.
  for (size_t f = 0; f < host.fields.size(); ++f)
    if (columnOfField[f] < 0) {
      out += ',';
      WriteField(&out, host.fields[f].name, false);
    }
  out += '\n';
  fwrite(out.data(), 1, out.size(), stdout);

  Masker masker(host, fieldOfColumn, columnOfField);
  Progress progress;
  std::vector<Pending> batch;
  long rows = 0;
  for (;;) {
    Pending p;
    std::vector<std::string> values;
    std::vector<bool> q;
    // first is taken before ReadRecord adds any continuation lines, so messages cite the record's
    // first line.
    long first = line + 1;
    if (!ReadRecord(input, &values, &q, &line, &error)) break;
    p.line = first;
    // Skipped only when the header has more than one column; in a one-column file an empty line is
    // a NULL value.
    if (values.size() == 1 && values[0].empty() && !q[0] && header.size() > 1) continue;  // blank line
    if (error.empty() && values.size() != header.size())
      error = "expected " + std::to_string(header.size()) + " fields, found " + std::to_string(values.size());
    if (!error.empty()) {
      fprintf(stderr, "kvzp_mask: line %ld: malformed CSV line: %s; written as a row of NULLs\n", first,
              error.c_str());
      host.failed = true;
      p.refused = true;
      // A malformed record becomes a refused row of NULLs, so the output keeps one row per input
      // record.
      p.values.assign(header.size(), std::string());
      p.nulls.assign(header.size(), true);
    } else {
      p.values = std::move(values);
      // A field is NULL only if it is empty and unquoted.
      for (size_t c = 0; c < q.size(); ++c) p.nulls.push_back(!q[c] && p.values[c].empty());
      for (size_t c = 0; c < header.size(); ++c) {
        int f = fieldOfColumn[c];
        if (f < 0 || p.nulls[c]) continue;
        // Every mapped non-NULL cell is checked and reported; one refusal makes the row's field
        // columns NULL, but the loop goes on to report the rest.
        std::string why = Refusal(host.fields[static_cast<size_t>(f)], p.values[c]);
        if (why.empty()) continue;
        fprintf(stderr, "kvzp_mask: line %ld, column %s: %s; the row's fields are written as NULLs\n", first,
                header[c].c_str(), why.c_str());
        host.failed = true;
        p.refused = true;
      }
    }
    batch.push_back(std::move(p));
    ++rows;
    // Progress is updated only after a full batch has been flushed.
    if (batch.size() >= batchRows) {
      if (!masker.Flush(batch)) return 2;
      progress.Rows(rows);
    }
  }
  // Flushes the final partial batch; an empty batch returns true.
  if (!masker.Flush(batch)) return 2;
  progress.Done(rows);
  fflush(stdout);
  // 1 if any cell, line or column was reported, else 0.
  return host.failed ? 1 : 0;
}

// Starts the specification's instance and masks the rows.
int Run(const std::string& spec, size_t batchRows) {
  kvzp_test::SpecInstance instance;
  // The specification is handed over as UTF-16; Start reports its errors in instance.errors.
  int rc = instance.Start(kvzp_test::U16(spec));
  if (rc != 0) {
    for (const ErrorRecord& e : instance.errors) fprintf(stderr, "kvzp_mask: %s\n", FormattedText(e).c_str());
    // When rc matches the instance's Provider_Init code, the framework's text for it is printed;
    // otherwise the specification is reported as refused.
    if (instance.initRc == rc)
      PrintFrameworkMessage("Provider_Init", rc);
    else
      fprintf(stderr, "kvzp_mask: the specification is refused (%d)\n", rc);
    return 2;
  }
  Host host;
  host.copyToDest = instance.copyToDest;
  host.handle = instance.handle;
  for (const kvzp_test::Col& c : instance.fields) {
    Field field;
    field.name = kvzp_test::Utf8(c.name);
    field.dataType = c.dataType;
    field.length = c.length;
    // Types are checked before any input is read, so an unreadable type refuses the run with exit
    // code 2.
    if (!Supported(field.dataType)) {
      fprintf(stderr, "kvzp_mask: field %s: data type %d cannot be read from CSV\n", field.name.c_str(),
              field.dataType);
      return 2;
    }
    host.fields.push_back(field);
  }
  int exitCode = MaskRows(host, batchRows);
  // A failure of Provider_Term makes the exit code 2, even after all rows were masked.
  if ((rc = instance.Term()) != 0) {
    PrintFrameworkMessage("Provider_Term", rc);
    exitCode = 2;
  }
  return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
  std::string spec;
  bool haveSpec = false;
  size_t batchRows = 1000;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // An option that takes a value is refused when it comes last.
    if ((a == "--spec" || a == "--spec-file" || a == "--batch") && i + 1 >= argc) return Usage(("missing value after " + a).c_str());
    if (a == "--spec") {
      spec = argv[++i];
      haveSpec = true;
    } else if (a == "--spec-file") {
      std::ifstream in(argv[++i], std::ios::binary);
      if (!in) return Usage((std::string("cannot read ") + argv[i]).c_str());
      std::ostringstream text;
      text << in.rdbuf();
      spec = text.str();
      haveSpec = true;
    } else if (a == "--batch") {
      char* end = nullptr;
      long n = strtol(argv[++i], &end, 10);
      // *end catches trailing text; an empty value gives n = 0 and fails n < 1.
      if (*end != '\0' || n < 1 || n > 1000000) return Usage("--batch takes a row count from 1 to 1000000");
      batchRows = static_cast<size_t>(n);
    } else if (a == "-h" || a == "--help") {
      fputs(kUsage, stdout);
      return 0;
    } else {
      return Usage(("unknown argument " + a).c_str());
    }
  }
  if (!haveSpec) return Usage("no specification");
  while (!spec.empty() && isspace(static_cast<unsigned char>(spec.back()))) spec.pop_back();

  if (getenv("KVZPTRC") == nullptr) setenv("KVZPTRC", "0", 1);  // unset means on
  // Input is read only through std::cin and output only through stdio, so unsynchronized iostreams
  // lose no ordering.
  std::ios::sync_with_stdio(false);
  int rc = Parser_Init();
  if (rc != 0) return Usage("Parser_Init failed");
  // When ParmGen fails, the parser started just before is terminated first.
  if ((rc = ParmGen_Init()) != 0) {
    Parser_Term();
    return Usage("ParmGen_Init failed");
  }
#ifdef KVZP_MASK_ODBC
  kvzp_test::KeepInstallerLoaded();  // for lookups through ODBC
#endif
  // The framework finds its message file and the providers where the suite
  // is installed (KVZPERRL and KVZPLIBL still override).
  kvzp_test::Framework fw(false);
  // Stays 2 unless the framework starts and Run sets the code.
  int exitCode = 2;
  if ((rc = Provider_FrmwInit(fw.Def())) != 0) {
    fprintf(stderr, "kvzp_mask: Provider_FrmwInit failed: %d\n", rc);
  } else {
    exitCode = Run(spec, batchRows);
    Provider_FrmwTerm();
  }
  // Teardown runs in the reverse order of the Init calls.
  ParmGen_Term();
  Parser_Term();
  return exitCode;
}
