#include "run.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <unordered_map>

#include "batch.h"
#include "codepage.h"
#include "csv.h"
#include "host.h"
#include "kvzp_dataconv.h"
#include "kvzp_provider.h"
#include "output.h"
#include "pipeline.h"
#include "spec_info.h"
#include "stop.h"

namespace kvzp_mask {

namespace {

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

// A header name without a byte-order mark and surrounding blanks.
std::string HeaderName(std::string s, bool first) {
  if (first && s.compare(0, 3, "\xEF\xBB\xBF") == 0) s.erase(0, 3);
  size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// The framework's refusal of two field definitions of one name.
constexpr int kFieldDefinedTwice = 112;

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

// The input and line being read, for a message when memory runs out.
struct Reading {
  size_t input = 0;
  long line = 0;
};

// One input: a file or standard input ("-"), closed when it goes.
struct Source {
  explicit Source(const std::string& path)
      : name(path == "-" ? "standard input" : path), fd(path == "-" ? STDIN_FILENO : OpenToRead(path)),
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
  for (size_t c = 0; c < spans.size(); ++c) {
    FieldValue(rec.text, spans[c], &value);
    (*header)[c] = HeaderName(value, c == 0);
  }
  return "";
}

// Reads the header of each input, then masks the rows; the exit code. With
// -o the output goes to *file, which the caller puts in place.
int MaskRowsOf(Host& host, const Options& opt, OutputFile* file, Reading* reading) {
  std::vector<std::string> paths = opt.inputs;
  if (paths.empty()) paths.push_back("-");
  const bool several = paths.size() > 1;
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
  // The output is opened (and whether it can be replaced checked) before
  // any input is read.
  int outFd = STDOUT_FILENO;
  if (!opt.output.empty() && opt.output != "-") {
    if (!file->Open(opt.output)) {
      if (StopSignal() != 0) return kStopped;  // while waiting for a pipe's reader
      fprintf(stderr, "kvzp_mask: cannot write %s: %s\n", opt.output.c_str(), strerror(errno));
      return 2;
    }
    outFd = file->Fd();
  }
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
    // A byte-order mark goes before the header is split, so that a quoted
    // first name is read as one.
    if (src.input.Have(1) && static_cast<unsigned char>(src.input.Data()[0]) == 0xEF && src.input.Have(3) &&
        src.input.Size() >= 3 && memcmp(src.input.Data(), "\xEF\xBB\xBF", 3) == 0)
      src.input.Consume(3);
    const bool haveHeader = NextRecord(src.input, host.delimiter, &rec, &consumed);
    // A stop while reading: what was read (or the end of the input, when the
    // signal stopped its writer too) says nothing.
    if (StopSignal() != 0) return kStopped;
    if (!haveHeader) {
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
      // Names the specification does not give may repeat (several empty
      // ones too): those columns are copied as they came.
      std::unordered_map<std::string, std::vector<size_t>> index;
      for (size_t c = 0; c < header.size(); ++c) index[Upper(header[c])].push_back(c);
      for (Field& f : host.fields) {
        auto it = index.find(Upper(f.name));
        f.column = it == index.end() ? -1 : static_cast<int>(it->second[0]);
        if (it != index.end() && it->second.size() > 1) {
          fprintf(stderr, "kvzp_mask: %sline 1: column \"%s\" is named twice (columns %zu and %zu), and the field %s "
                  "names it; nothing is masked\n", at, header[it->second[1]].c_str(), it->second[0] + 1,
                  it->second[1] + 1, f.name.c_str());
          return 2;
        }
        if (f.column < 0 && f.reads) {
          fprintf(stderr, "kvzp_mask: %sline 1: no column is named %s, which the provider reads; nothing is masked\n",
                  at, f.name.c_str());
          return 2;
        }
      }
      // One column, one field: else the provider could write one entry
      // and the host copy the column by the other.
      for (size_t a = 0; a < host.fields.size(); ++a)
        for (size_t b = a + 1; b < host.fields.size(); ++b)
          if (host.fields[a].column >= 0 && host.fields[a].column == host.fields[b].column) {
            fprintf(stderr, "kvzp_mask: field definitions %zu (%s) and %zu (%s) both name column %s; nothing is "
                    "masked\n", a + 1, host.fields[a].name.c_str(), b + 1, host.fields[b].name.c_str(),
                    header[static_cast<size_t>(host.fields[a].column)].c_str());
            return 2;
          }
      host.allWritten = true;
      for (size_t c = 0; c < header.size(); ++c) {
        bool written = false;
        for (const Field& f : host.fields) written |= f.column == static_cast<int>(c) && f.writes;
        host.allWritten = host.allWritten && written;
      }
      outputHolder.reset(new Output(outFd));
      output = outputHolder.get();
      // The header goes out as it came, without a byte-order mark.
      size_t skip = rec.size >= 3 && memcmp(rec.text, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
      output->Buffer().append(rec.text + skip, rec.size - skip);
      output->Buffer().push_back('\n');
      pipeline.reset(new Pipeline(host, header.size(), host.handles, *output));
      std::string notStarted;
      {
        StopSignalsBlocked onThisThreadOnly;
        if (!pipeline->Start(&notStarted)) {
          fprintf(stderr, "kvzp_mask: %s; the run stops (--threads sets fewer)\n", notStarted.c_str());
          return 2;
        }
      }
    } else {
      bool same = names.size() == header.size();
      for (size_t c = 0; same && c < names.size(); ++c) same = Upper(names[c]) == Upper(header[c]);
      if (!same) {
        fprintf(stderr, "kvzp_mask: %sline 1: the columns differ from those of %s\n", at, paths[0].c_str());
        return 2;
      }
    }
    src.input.Consume(consumed);
    // A job of one batch is submitted whole: only one of several batches is
    // masked early when the input waits.
    const bool shares = pipeline->JobRows() > host.batchRows;
    long line = 1;
    for (;;) {
      if (StopSignal() != 0) return kStopped;
      reading->line = line + 1;
      const bool more = NextRecord(src.input, host.delimiter, &rec, &consumed);
      if (StopSignal() != 0) return kStopped;
      if (!more) break;
      const long first = line + 1;
      line += static_cast<long>(rec.lines);
      if (rec.size == 0 && header.size() > 1) {  // a blank line
        src.input.Consume(consumed);
        continue;
      }
      pipeline->Current().AddRaw(rec, first, static_cast<uint16_t>(input));
      src.input.Consume(consumed);
      ++rows;
      const size_t held = pipeline->Current().Rows();
      if (held >= pipeline->JobRows()) {
        if (!pipeline->Submit()) return output->Error() != 0 ? OutputFailed(*output) : 2;
        progress.Rows(rows);
      } else if (shares && held % host.batchRows == 0 && !src.input.MoreNow()) {
        // The input has no more for now: what was read is masked and
        // written before the run waits (a worker's share waits for no input).
        if (!pipeline->Finish()) return output->Error() != 0 ? OutputFailed(*output) : 2;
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
  } catch (const std::exception& e) {
    const char* at = reading.input < host.where.size() ? host.where[reading.input].c_str() : "";
    fprintf(stderr, "kvzp_mask: %sline %ld: %s; the run stops\n", at, reading.line, e.what());
    return 2;
  }
}

// A field of the generated definition as this host reads and writes it.
Field FieldOf(const kvzp_host::Col& c) {
  Field field;
  field.name = kvzp_host::Utf8(c.name);
  field.dataType = c.dataType;
  field.length = c.length;
  field.precision = c.precision;
  field.codePage = c.codePage;
  field.dbmsType = c.dbmsType;
  field.converts = IsText(c.dataType) && !IsWide(c.dataType) && c.codePage != KVZP_CP_UTF8;
  field.blank = field.converts ? KvzpCodePageBlank(c.codePage, c.dbmsType) : KVZP_UTF8_BLANK;
  // A page without a converter is refused at the start (Refused).
  if (field.converts && !KvzpCnvBoundOf(c.codePage, c.dbmsType, &field.bound)) field.bound = KvzpCnvBound{3, 0, 1};
  return field;
}

// A field whose values cannot be read from CSV or given in its code page:
// told, and true.
bool Refused(const Field& field) {
  if (!Supported(field.dataType)) {
    const char* name = kvzp_host::SpecTypeName(field.dataType);
    fprintf(stderr, "kvzp_mask: field %s: data type %s (%d) cannot be read from CSV\n", field.name.c_str(),
            name != nullptr ? name : "?", field.dataType);
    return true;
  }
  std::string why;
  if (field.converts && !HoldsFieldText(field, &why)) {
    fprintf(stderr, "kvzp_mask: field %s: %s\n", field.name.c_str(), why.c_str());
    return true;
  }
  return false;
}

// The built-in providers that mask one source column.
bool OneColumnProvider(const std::string& code) {
  return code == "CCN" || code == "NID" || code == "EML" || code == "AFF" || code == "COL" || code == "AGE";
}

}  // namespace

int Run(const Options& opt) {
  kvzp_host::SpecInstance instance;
  int rc = instance.Start(kvzp_host::U16(opt.spec));
  // The framework refuses a code page without single-byte text at the
  // start too; this host names the field as it does for its other fields.
  if (rc != 0 && rc == instance.initRc && rc == KVZP_DCNV_RC_NO_CONVERTER) {
    for (const kvzp_host::Col& c : instance.fields)
      if (Refused(FieldOf(c))) return 2;
  }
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
    if (rc == instance.initRc && rc == kFieldDefinedTwice) {
      // The entries as the specification gives them.
      const std::vector<std::string> keywords = FieldKeywords(opt.spec);
      const auto& fields = instance.fields;
      for (size_t b = 1; b < fields.size() && b < keywords.size(); ++b)
        for (size_t a = 0; a < b; ++a)
          if (!fields[a].name.empty() && Upper(kvzp_host::Utf8(fields[a].name)) == Upper(kvzp_host::Utf8(fields[b].name))) {
            fprintf(stderr, "kvzp_mask: %s (NAME=%s) and %s (NAME=%s) name one column; give it one field definition\n",
                    keywords[a].c_str(), kvzp_host::Utf8(fields[a].name).c_str(), keywords[b].c_str(),
                    kvzp_host::Utf8(fields[b].name).c_str());
            return 2;
          }
    }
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
  // What the provider recorded at start without failing it (AFF's COPY text
  // cut to its segment): told once, before the rows, and failing nothing.
  std::vector<std::string> startNotes;
  auto noteStart = [&](int32_t handle) {
    for (const ErrorRecord& e : kvzp_host::DrainErrors(handle, host.hidden)) {
      const std::string text = FormattedText(e);
      if (std::find(startNotes.begin(), startNotes.end(), text) == startNotes.end()) startNotes.push_back(text);
    }
  };
  noteStart(host.handle);
  const std::string code = Upper(instance.code);
  host.swap = code == "DSWAP" || code == "DDSWAP" || code == "CDSWAP" || code == "DS" || code == "DDS" || code == "CDS";
  host.batchRows = opt.batchRows > 0 ? opt.batchRows : host.swap ? static_cast<size_t>(-1) : 1000;
  for (const kvzp_host::Col& c : instance.fields) {
    Field field = FieldOf(c);
    if (Refused(field)) return 2;
    field.layout = PlainLayout(field.dataType, field.converts);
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
  // A provider that masks one column masks SRC's, or without SRC the first
  // field's: a further field it leaves alone would be copied in clear though
  // the specification defines it. Without SRC that is refused; with SRC such
  // a field is a passenger column, copied as it came.
  if (OneColumnProvider(code) && host.fields.size() > 1) {
    bool sourceGiven = false;
    for (const auto& op : instance.operands) sourceGiven |= op.first == KVZP_OPR_SOURCE_COLS;
    std::vector<std::string> untouched;
    for (const Field& f : host.fields)
      if (!f.reads && !f.writes) untouched.push_back(f.name);
    if (!sourceGiven && !untouched.empty()) {
      std::string names, others;
      for (size_t i = 0; i < host.fields.size(); ++i) names += (i == 0 ? "" : ", ") + host.fields[i].name;
      for (size_t i = 0; i < untouched.size(); ++i) others += (i == 0 ? "" : ", ") + untouched[i];
      fprintf(stderr, "kvzp_mask: %s masks one column, and the field definitions name %s without SRC: %s would be "
              "copied unmasked; SRC picks the one column to mask (a column without a field definition is copied as "
              "it came); nothing is masked\n", code == "COL" ? "AFF" : code.c_str(), names.c_str(), others.c_str());
      return 2;
    }
  }
  // A cell's room: by what the provider can write there. A lookup writes
  // what its table holds, up to its field's whole room; the masking
  // providers write a value of about their source's length, an e-mail
  // address one of a bounded length.
  const std::vector<int32_t> announced = AnnouncedBytes(host.handle, host.fields.size());
  const Writes writes = WrittenRoom(code, instance.operands);
  host.roomGuessed = writes.len;
  host.limit = writes.limit;
  host.limitUnits = writes.limitUnits;
  for (size_t i = 0; i < host.fields.size(); ++i) SetRoom(&host.fields[i], announced[i], writes);
  // A default batch holds at most kBatchRoomBytes of cells of a fixed room
  // (a lookup's whole field), at least one row.
  int64_t fixedRoom = 0;
  for (const Field& f : host.fields) fixedRoom += f.room;
  if (opt.batchRows == 0 && !host.swap && fixedRoom > 0)
    host.batchRows = static_cast<size_t>(
        std::max<int64_t>(1, std::min<int64_t>(static_cast<int64_t>(host.batchRows), kBatchRoomBytes / fixedRoom)));
  kvzp_host::DrainErrors(host.handle);  // an unanswered request leaves an entry
  // A swap moves LEN bytes of a fixed-width text, which has no length of its
  // own: LEN=0 (no limit here) would move none and empty every value.
  for (const Field& f : host.fields) {
    const bool fixedText = f.dataType == KVZP_DT_CHAR || f.dataType == KVZP_DT_WCHAR ||
                           f.dataType == KVZP_DT_DATETIME_CHAR || f.dataType == KVZP_DT_DATETIME_WCHAR;
    if (host.swap && fixedText && f.length <= 0 && (f.reads || f.writes)) {
      fprintf(stderr, "kvzp_mask: field %s: a fixed-width text field (DT=%s) of a swap needs its LEN\n",
              f.name.c_str(), kvzp_host::SpecTypeName(f.dataType));
      return 2;
    }
  }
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
    noteStart(more.back()->handle);  // else its first batch would report it
  }
  for (const std::string& text : startNotes)
    fprintf(stderr, "kvzp_mask: at start: %s; the run goes on\n", text.c_str());
  OutputFile file;  // removed unless the run succeeds
  StartDone();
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

}  // namespace kvzp_mask
