#include "batch.h"

#include "codepage.h"

namespace kvzp_mask {

char* Arena::Grow(size_t n) {
  if (!blocks_.empty()) ++block_;
  if (block_ >= blocks_.size() || n > blocks_[block_].size) {
    const size_t size = std::max(n, std::min<size_t>(kMaxBlock, kMinBlock << std::min<size_t>(blocks_.size(), 8)));
    // A zeroed large block comes as fresh zero pages, not cleared here.
    Block b{std::unique_ptr<char[], FreeBytes>(static_cast<char*>(zeroed_ ? calloc(size, 1) : malloc(size))), size};
    if (b.data == nullptr) throw std::bad_alloc();
    blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(std::min(block_, blocks_.size())), std::move(b));
    block_ = std::min(block_, blocks_.size() - 1);
  }
  used_ = n;
  return blocks_[block_].data.get();
}

void Batch::Parse(const Host& host, size_t columns, std::vector<Note>* notes, bool* failed) {
  std::vector<std::string> problems;
  const size_t nf = host.fields.size();
  if (src_.empty())
    for (const Field& fd : host.fields) {
      src_.emplace_back(static_cast<size_t>(fd.align));
      dst_.emplace_back(static_cast<size_t>(fd.align));
      large_.emplace_back(static_cast<size_t>(fd.align), true);
    }
  std::vector<Arena::Mark> marks(nf);
  cells_.reserve(rows_.size() * nf);
  notes->clear();
  size_t index = 0;
  for (Row& row : rows_) {
    const size_t at = index++;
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
      notes->push_back(Note{at, "kvzp_mask: " + host.where[row.input] + "line " + std::to_string(row.line) +
                   ": malformed CSV line: " + problems[0] + "; written as a row of NULLs\n"});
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
      // An unquoted value is read where it is; a quoted one is unquoted first.
      const char* v = text + sp->begin;
      size_t vn = sp->end - sp->begin;
      if (sp->quoted) {
        FieldValue(text, *sp, &value_);
        v = value_.data();
        vn = value_.size();
      }
      if (memchr(v, '\0', vn) != nullptr) {
        problems.push_back("column " + fd.name + ": a zero byte in the value");
        continue;
      }
      if (fd.layout != Layout::kNone && (fd.length <= 0 || vn <= static_cast<size_t>(fd.length)) && vn <= kMostUnits) {
        // Single-byte UTF-8 text that fits: straight into the cell.
        const size_t prefix = fd.layout == Layout::kPrefixed ? 2 : 0;
        const size_t bytes = prefix + vn + (fd.layout == Layout::kTerminated ? 1 : 0);
        char* p = src_[f].Take(bytes);
        if (prefix != 0) {
          const int16_t k = static_cast<int16_t>(vn);
          memcpy(p, &k, 2);
        }
        if (vn > 0) memcpy(p + prefix, v, vn);
        if (fd.layout == Layout::kTerminated) p[prefix + vn] = '\0';
        d.pSrcBuf = p;
        d.srcBytes = static_cast<int32_t>(bytes);
        continue;
      }
      if (!sp->quoted) value_.assign(v, vn);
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
      if (OverPrecision(fd, value_)) {
        problems.push_back("column " + fd.name + ": not a value of DT=DECIMAL_PKD, PRECISION=" +
                           std::to_string(fd.precision) + " (more digits)");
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
        notes->push_back(Note{at, "kvzp_mask: " + host.where[row.input] + "line " + std::to_string(row.line) + ", " + p +
                     "; the row's fields are written as NULLs\n"});
    } else {
      ++used_;
    }
  }
}

namespace {

// The room of a result that follows its source: four times the source's
// bytes and 64 more, and in a code page at least what as many characters as
// the source can hold take.
int64_t ByValueBytes(const Field& fd, int32_t srcBytes) {
  const int64_t bytes = 4 * static_cast<int64_t>(srcBytes) + 64;
  if (!fd.converts) return bytes;
  return std::max(bytes, UnitBytes(fd, KvzpCnvMostUnits(&fd.bound, srcBytes)));
}

// Bytes of a destination of `bytes` with the room up to the next one at
// the field's alignment (a power of two).
size_t Aligned(int32_t bytes, int32_t align) {
  const size_t a = static_cast<size_t>(align);
  return (static_cast<size_t>(bytes) + a - 1) & ~(a - 1);
}

}  // namespace

DP_ROWSET_DEF* Batch::Build(const Host& host) {
  const size_t nf = host.fields.size();
  rowDefs_.assign(used_, DP_ROW_DEF{});
  // Destination bytes per cell: by what the provider can write there, never
  // more than the field holds (Field::room, SetRoom). A swap writes another
  // row's value: the column's longest.
  std::vector<int64_t> longest(nf, 0);
  if (host.swap)
    for (size_t i = 0, f = 0; i < cells_.size(); ++i, f = f + 1 == nf ? 0 : f + 1)
      longest[f] = std::max<int64_t>(longest[f], cells_[i].srcBytes);
  // A swap's capacities are the column's (one per field, not per cell).
  perColumn_ = host.swap;
  capacity_.resize(perColumn_ ? nf : cells_.size());
  // The small destinations of a field lie in one run of its arena, each at
  // the field's alignment.
  runBytes_.assign(nf, 0);
  for (size_t i = 0, f = 0; i < capacity_.size(); ++i, f = f + 1 == nf ? 0 : f + 1) {
    const Field& fd = host.fields[f];
    int64_t want;
    if (!IsText(fd.dataType)) want = FixedBytes(fd.dataType);
    else if (perColumn_) want = longest[i];
    else if (fd.room > 0) want = fd.room;
    else want = std::max<int64_t>(ByValueBytes(fd, cells_[i].srcBytes), fd.least);
    const int32_t capacity = static_cast<int32_t>(std::max<int64_t>(std::min(want, fd.full), 1));
    capacity_[i] = capacity;
    if (capacity <= kClearedRoom) runBytes_[f] += Aligned(capacity, fd.align) * (perColumn_ ? used_ : 1);
  }
  runs_.assign(nf, nullptr);
  for (size_t f = 0; f < nf; ++f)
    if (runBytes_[f] > 0) runs_[f] = dst_[f].Take(runBytes_[f]);
  for (size_t r = 0; r < used_; ++r) {
    DP_ROW_DEF& row = rowDefs_[r];
    KvzpSetHeader(&row.hdr, KVZP_EYE_ROWD);
    row.fieldCount = static_cast<int16_t>(nf);
    row.pFields = nf > 0 ? &cells_[r * nf] : nullptr;
    for (size_t f = 0; f < nf; ++f) {
      DP_FIELD_DATA_DEF& d = cells_[r * nf + f];
      KvzpSetHeader(&d.hdr, KVZP_EYE_DATA);
      d.dstBufBytes = Capacity(r, f, nf);
      // Destinations start zeroed; a large room is (its blocks start so,
      // and Clear scrubs what a batch wrote): it costs nothing on a short
      // value.
      if (d.dstBufBytes <= kClearedRoom) {
        d.pDstBuf = runs_[f];
        memset(d.pDstBuf, 0, static_cast<size_t>(d.dstBufBytes));
        runs_[f] += Aligned(d.dstBufBytes, host.fields[f].align);
      } else {
        d.pDstBuf = large_[f].Take(static_cast<size_t>(d.dstBufBytes));
        anyLarge_ = true;
      }
      d.dstBytesWritten = -1;  // untouched
    }
  }
  set_ = DP_ROWSET_DEF{};
  KvzpSetHeader(&set_.hdr, KVZP_EYE_RWST);
  set_.rowCount = static_cast<int32_t>(used_);
  set_.pRowDefine = rowDefs_.empty() ? nullptr : rowDefs_.data();
  return &set_;
}

void Batch::Clear() {
  // What the provider may have written in a large room (a terminator after
  // the bytes it counts, the whole room when it reported none), zeroed for
  // the next batch.
  for (size_t i = 0; anyLarge_ && i < cells_.size(); ++i) {
    const DP_FIELD_DATA_DEF& d = cells_[i];
    if (d.pDstBuf == nullptr || d.dstBufBytes <= kClearedRoom) continue;
    const int64_t written = d.dstBytesWritten >= 0 && d.dstBytesWritten <= d.dstBufBytes
                                ? std::min<int64_t>(static_cast<int64_t>(d.dstBytesWritten) + 4, d.dstBufBytes)
                                : d.dstBufBytes;
    memset(d.pDstBuf, 0, static_cast<size_t>(written));
  }
  text_.clear();
  rows_.clear();
  for (Arena& a : src_) a.Clear();
  for (Arena& a : dst_) a.Clear();
  for (Arena& a : large_) a.Clear();
  anyLarge_ = false;
  cells_.clear();
  used_ = 0;
}

}  // namespace kvzp_mask
