#include "masker.h"

#include <stdint.h>
#include <string.h>

#include <algorithm>

#include "codepage.h"
#include "kvzp_retcodes.h"
#include "kvzp_settle.h"
#include "kvzp_tokens.h"

namespace kvzp_mask {

namespace {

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
    v.why = "the masked value may not have fit the room its cell was given (sized by the value where the field has "
            "no LEN or the provider's result follows its source)";
    return v;
  }
  v.masked = true;
  return v;
}

// The UTF-16 units of a cell's source value; INT64_MAX when it does not
// read as text of its field.
int64_t SourceUnits(const Field& fd, const DP_FIELD_DATA_DEF& cell) {
  std::string text, utf8, check;
  std::u16string wide;
  int64_t units = 0;
  if (cell.pSrcBuf == nullptr || cell.bSrcNull != 0 ||
      !DecodeText(fd.dataType, static_cast<const char*>(cell.pSrcBuf), cell.srcBytes, &text, &units))
    return INT64_MAX;
  if (IsWide(fd.dataType)) return units;
  if (fd.converts) return FromCodePage(fd, text, &utf8, &wide, &check) ? static_cast<int64_t>(wide.size()) : INT64_MAX;
  units = 0;
  for (unsigned char c : text) units += ((c & 0xC0) != 0x80) + (c >= 0xF0);  // a 4-byte character is two units
  return units;
}

}  // namespace

Masker::Masker(const Host& host, size_t columns, int32_t handle)
    : host_(host), columns_(columns), handle_(handle) {
  fieldOfColumn_.assign(columns, -1);
  for (size_t f = 0; f < host.fields.size(); ++f)
    if (host.fields[f].column >= 0) fieldOfColumn_[static_cast<size_t>(host.fields[f].column)] = static_cast<int>(f);
}

void Masker::Process(Job& job) {
  job_ = &job;
  Batch& batch = job.batch;
  auto& rows = batch.RowInfo();
  job.first = 0;
  job.end = rows.size();
  callNotes_.clear();
  rowNotes_.clear();
  parseTold_ = 0;
  batch.Parse(host_, columns_, &parseNotes_, &job.failed);
  if (host_.allWritten) batch.ReleaseText();  // a whole file for a swap: keep only the cells
  DP_ROWSET_DEF* set = batch.Build(host_);
  const size_t n = static_cast<size_t>(set->rowCount);
  rowReported_.assign(n, 0);
  keptText_.clear();
  located_ = false;
  // The rows in calls of job.callRows input rows, each call's rows written
  // and its messages told before the next.
  const size_t step = job.callRows > 0 && job.callRows < rows.size() ? job.callRows : std::max<size_t>(rows.size(), 1);
  size_t setRow = 0;
  auto row = rows.begin();
  for (size_t first = 0; first < rows.size(); first += step) {
    const size_t end = std::min(rows.size(), first + step);
    job.first = first;
    job.end = end;
    size_t count = n;  // one call: every row handed on
    if (step < rows.size()) {
      count = 0;
      for (auto r = row; r != row + static_cast<std::ptrdiff_t>(end - first); ++r) count += !r->malformed && !r->refused;
    }
    if (count > 0) {
      DP_ROWSET_DEF call = *set;
      call.rowCount = static_cast<int32_t>(count);
      call.pRowDefine = set->pRowDefine + setRow;
      int rc = Provider_Service(handle_, KVZP_METHOD_DEFAULT, nullptr, count == n ? set : &call);
      std::vector<ErrorRecord> errors = kvzp_host::DrainErrors(handle_, host_.hidden);
      if (rc != 0 && rc != -2) {
        job.refusedRc = rc;
        for (const ErrorRecord& e : errors)
          if (e.code == rc && !e.text.empty()) {
            job.refusedText = e.text;
            break;
          }
        Flush(first, end);
        return;
      }
      for (ErrorRecord& e : errors) {
        // The call's row number, as one of the whole set.
        if (e.row >= 1 && static_cast<size_t>(e.row) <= count)
          e.row += static_cast<int32_t>(setRow);
        else if (e.row >= 1)
          e.row = 0;
        if (!NoteKept(batch, e, n)) Report(batch, e, n);
      }
    }
    std::string& out = job.out;
    for (size_t at = first; at < end; ++at, ++row) {
      const Batch::Row& r = *row;
      row_ = &r;
      rowIndex_ = at;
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
        WriteCell(batch, setRow, static_cast<size_t>(f), &out);
      }
      out.push_back('\n');
      if (!r.refused) ++setRow;
      if (direct_ != nullptr && out.size() >= (1u << 20)) {  // on the writing thread: no need to hold it all
        direct_->Write(out);
        out.clear();
      }
    }
    job.whole = out.size();
    Flush(first, end);
  }
}

void Masker::Flush(size_t first, size_t end) {
  job_->messages += callNotes_;
  callNotes_.clear();
  // By row, a row's own in the order found: Parse's first, then the call's.
  std::stable_sort(rowNotes_.begin(), rowNotes_.end(), [](const Note& a, const Note& b) { return a.row < b.row; });
  size_t k = 0;
  for (;;) {
    const bool parse = parseTold_ < parseNotes_.size() && parseNotes_[parseTold_].row < end;
    const bool call = k < rowNotes_.size();
    if (!parse && !call) break;
    if (parse && (!call || parseNotes_[parseTold_].row <= rowNotes_[k].row))
      job_->messages += parseNotes_[parseTold_++].text;
    else
      job_->messages += rowNotes_[k++].text;
  }
  (void)first;
  rowNotes_.clear();
}

int Masker::FieldIndex(const std::string& name) const {
  if (name.empty()) return -1;
  const std::string upper = Upper(name);
  for (size_t f = 0; f < host_.fields.size(); ++f)
    if (Upper(host_.fields[f].name) == upper) return static_cast<int>(f);
  return -1;
}

bool Masker::NoteKept(Batch& batch, const ErrorRecord& e, size_t n) {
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

void Masker::Report(Batch& batch, const ErrorRecord& e, size_t n) {
  const size_t nf = host_.fields.size();
  std::string where;
  std::string column = kvzp_host::Utf8(e.Token(KVZP_TOKID_COLNAME));
  std::string text = FormattedText(e);
  // An information entry (UJXnnnnI) reports a value passed through by design.
  const size_t colon = text.find(':');
  const bool failure = colon == std::string::npos || colon == 0 || text[colon - 1] != 'I';
  if (e.row >= 1 && static_cast<size_t>(e.row) <= n) {
    Locate(batch);
    size_t r = static_cast<size_t>(e.row) - 1;
    where = host_.where[lineOf_[r]->input] + "line " + std::to_string(lineOf_[r]->line);
    int f = FieldIndex(column);
    for (size_t k = 0; f < 0 && k < nf; ++k)
      if (batch.Cell(r, k, nf).status == e.code) f = static_cast<int>(k);
    for (size_t k = 0; f < 0 && k < nf; ++k)
      if (FailingStatus(batch.Cell(r, k, nf).status)) f = static_cast<int>(k);
    if (f >= 0) {
      const Field& fd = host_.fields[static_cast<size_t>(f)];
      const DP_FIELD_DATA_DEF& cell = batch.Cell(r, static_cast<size_t>(f), nf);
      // The provider's word for a NULL it passed through: a NULL stays NULL.
      if (cell.bSrcNull != 0 && KvzpSettle(batch.SetRow(r), cell, fd.dataType, fd.blank) == KVZP_SETTLED_NULL) return;
      column = fd.name;
      // A provider that found its destination too small wrote nothing: the
      // value was not cut. A provider the host can bound refused by its own
      // limit where the cell's room held any value within it; otherwise a
      // value the provider writes may not have fit the room the host gave.
      const int32_t capacity = batch.Capacity(r, static_cast<size_t>(f), nf);
      const bool refused = e.code == KVZP_RC_TRUNCATED && cell.status == e.code && !host_.swap;
      const bool ownLimit = host_.limitUnits > 0 ? capacity >= UnitBytes(fd, host_.limitUnits) : !fd.writes;
      // Operands that write more than a cell holds, on a value the provider
      // takes (its own limit could not be the cause): the cell's limit.
      const int64_t sourceUnits = SourceUnits(fd, cell);
      const bool cellLimit = fd.capped && capacity >= CellLimitBytes(fd) &&
                             (host_.limitUnits <= 0 || sourceUnits <= host_.limitUnits);
      if (refused && !host_.roomGuessed && cellLimit) {
        text += " (" + std::string(CellLimitText(fd)) + ")";
      } else if (refused && !host_.roomGuessed && host_.limit != nullptr && ownLimit) {
        text += " (" + std::string(host_.limit) + ")";
      } else if (refused && fd.writes && capacity < fd.full) {
        const size_t id = text.find(": ");
        text = (id != std::string::npos && id < 12 ? text.substr(0, id + 2) : std::string()) +
               "the masked value may not have fit the room its cell was given (" + std::to_string(capacity) +
               " of the " + std::to_string(fd.full) + " bytes its field holds); written as NULL";
      }
    }
    if (failure) rowReported_[r] = 1;
  }
  if (!column.empty()) where += (where.empty() ? "" : ", ") + std::string("column ") + column;
  std::string line = "kvzp_mask: " + where + (where.empty() ? "" : ": ") + text + "\n";
  if (e.row >= 1 && static_cast<size_t>(e.row) <= n)
    rowNotes_.push_back(Note{indexOf_[e.row - 1], std::move(line)});
  else
    callNotes_ += line;
  if (failure) job_->failed = true;
}

void Masker::Locate(Batch& batch) {
  if (located_) return;
  located_ = true;
  lineOf_.clear();
  indexOf_.clear();
  size_t index = 0;
  for (const Batch::Row& r : batch.RowInfo()) {
    if (!r.malformed && !r.refused) {
      lineOf_.push_back(&r);
      indexOf_.push_back(index);
    }
    ++index;
  }
}

void Masker::WriteCell(Batch& batch, size_t r, size_t f, std::string* out) {
  const Batch::Row& row = *row_;
  const size_t index = rowIndex_;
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
      rowNotes_.push_back(Note{index, "kvzp_mask: " + host_.where[row.input] + "line " + std::to_string(row.line) +
                                          ", column " + fd.name + ": kept as it came: " + why + "\n"});
      return;
    }
    v.why = "the kept value is not one of its data type";
  }
  if (v.masked && fd.layout != Layout::kNone) {
    // Single-byte UTF-8 text: written from the cell itself.
    const char* b = static_cast<const char*>(d.pDstBuf);
    int32_t n = d.dstBytesWritten;
    if (fd.layout == Layout::kPrefixed) {
      int16_t k = -1;
      if (n >= 2) memcpy(&k, b, 2);
      if (k < 0 || k > n - 2) {
        v.masked = false;
        v.why = "the provider wrote a value that is not one of its data type";
      }
      b += 2;
      n = k;
    }
    if (v.masked) {
      const size_t len = fd.layout == Layout::kTerminated ? strnlen(b, static_cast<size_t>(n)) : static_cast<size_t>(n);
      if (fd.length > 0 && len > static_cast<size_t>(fd.length)) {
        v.masked = false;
        v.why = "the masked value is longer than the field's LEN";
      } else if (len > static_cast<size_t>(kMostUnits)) {
        v.masked = false;
        v.why = CellLimitText(fd);
      } else {
        AppendField(out, b, len, host_.delimiter);
        return;
      }
    }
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
  } else if (v.masked && IsText(fd.dataType) && units > kMostUnits) {
    v.masked = false;
    v.why = CellLimitText(fd);
  }
  if (v.masked && OverPrecision(fd, text_)) {
    v.masked = false;
    v.why = "the masked value has more digits than the field's PRECISION";
  }
  if (v.masked) {
    const std::string& value = fd.converts ? utf8_ : text_;
    AppendField(out, value.data(), value.size(), host_.delimiter);
    return;
  }
  if (v.why == nullptr) return;  // NULL
  job_->failed = true;
  if (rowReported_[r] != 0) return;  // its entry said why
  rowNotes_.push_back(Note{index, "kvzp_mask: " + host_.where[row.input] + "line " + std::to_string(row.line) +
                                      ", column " + fd.name + ": " + v.why + "; written as NULL\n"});
}

}  // namespace kvzp_mask
