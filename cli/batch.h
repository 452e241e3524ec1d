// Batches of rows: their raw text, their cells, and the row set handed to
// the provider.
#ifndef KVZP_MASK_BATCH_H
#define KVZP_MASK_BATCH_H

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "csv.h"
#include "host.h"
#include "kvzp_provider.h"

namespace kvzp_mask {

// Values of one field, in blocks that never move: a cell points into them
// as soon as its value is stored, and nothing is copied as a batch grows (a
// swap's batch is the whole input).
class Arena {
 public:
  struct Mark {
    size_t block, used;
  };
  // align: a power of two. zeroed: blocks come zeroed (only they are
  // cleared for the destinations that are scrubbed after a batch).
  explicit Arena(size_t align = 1, bool zeroed = false) : align_(align), zeroed_(zeroed) {}
  // Room for n bytes at the field's alignment.
  char* Take(size_t n) {
    const size_t at = (used_ + align_ - 1) & ~(align_ - 1);
    if (blocks_.empty() || at + n > blocks_[block_].size) return Grow(n);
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
  // n bytes at the start of the next block that holds them (a new one when
  // none does).
  char* Grow(size_t n);

  struct FreeBytes {
    void operator()(char* p) const { free(p); }
  };
  struct Block {
    std::unique_ptr<char[], FreeBytes> data;
    size_t size;
  };
  static constexpr size_t kMinBlock = 16 << 10, kMaxBlock = 4 << 20;
  size_t align_;
  bool zeroed_;
  std::vector<Block> blocks_;
  size_t block_ = 0, used_ = 0;
};

// A message about a row of a batch (its index there).
struct Note {
  size_t row;
  std::string text;
};

// One batch of rows: their raw text, and the row set handed to the provider.
class Batch {
 public:
  // A destination of at most this many bytes is cleared whole before the
  // provider's call; a larger one comes from blocks of its own, zero from
  // their start and scrubbed after each batch as far as it was written.
  static constexpr int32_t kClearedRoom = 4096;

  // 24 bytes a row: a swap holds a whole file of them (in blocks, never
  // copied as they grow).
  struct Row {
    Row() : start(0), input(0), size(0), malformed(0), refused(0) {}
    uint64_t start : 48;  // raw text
    uint64_t input : 16;  // message prefix of the row's input (Host::where)
    uint64_t size : 48;   // a record of any length
    uint64_t malformed : 1;
    uint64_t refused : 1;
    long line = 0;
  };

  void Clear();
  size_t Rows() const { return rows_.size(); }
  std::deque<Row>& RowInfo() { return rows_; }
  const char* Text(const Row& r) const { return text_.data() + r.start; }
  // "lines A to B" of the batch's rows [first, end), with the inputs' prefix.
  std::string Lines(const Host& host, size_t first = 0, size_t end = static_cast<size_t>(-1)) const {
    end = std::min(end, rows_.size());
    if (first >= end) return "no lines";
    const Row& a = rows_[first];
    const Row& b = rows_[end - 1];
    std::string text = host.where[a.input] + "line" + (end - first > 1 ? "s " : " ") + std::to_string(a.line);
    if (end - first > 1) text += " to " + (b.input != a.input ? host.where[b.input] : "") + std::to_string(b.line);
    return text;
  }

  // Adds a record as it came (the reading thread's part).
  void AddRaw(const RawRecord& rec, long line, uint16_t input) {
    Row row;
    row.input = input;
    row.start = text_.size();
    row.size = rec.size;
    row.line = line;
    text_.append(rec.text, rec.size);
    rows_.push_back(row);
  }

  // Splits the rows and reads their cells; a malformed line or a value that
  // cannot be one of its field is reported to *notes (in row order) and its
  // row refused.
  void Parse(const Host& host, size_t columns, std::vector<Note>* notes, bool* failed);

  // The row set over the rows that are handed on; the destinations sized.
  DP_ROWSET_DEF* Build(const Host& host);

  DP_ROW_DEF& SetRow(size_t r) { return rowDefs_[r]; }
  DP_FIELD_DATA_DEF& Cell(size_t r, size_t f, size_t nf) { return cells_[r * nf + f]; }
  int32_t Capacity(size_t r, size_t f, size_t nf) const { return perColumn_ ? capacity_[f] : capacity_[r * nf + f]; }
  // Lets the raw text go once nothing of it is copied to the output; a
  // buffer of up to 1 MB stays for the next batch.
  void ReleaseText() {
    text_.clear();
    if (text_.capacity() > (1u << 20)) text_.shrink_to_fit();
  }

 private:
  std::string text_;
  std::deque<Row> rows_;
  std::vector<Span> spans_;
  std::string value_, encoded_;
  std::u16string wide_, check_;
  std::string converted_;
  std::vector<Arena> src_, dst_;   // by field
  std::vector<Arena> large_;       // by field: destinations over kClearedRoom
  bool anyLarge_ = false;
  std::vector<int32_t> capacity_;  // what each destination holds
  std::vector<size_t> runBytes_;   // by field: bytes of its destinations cleared before the call
  std::vector<char*> runs_;        // by field: where its next one goes
  bool perColumn_ = false;
  std::vector<DP_ROW_DEF> rowDefs_;
  std::vector<DP_FIELD_DATA_DEF> cells_;
  DP_ROWSET_DEF set_{};
  size_t used_ = 0;
};

static_assert(sizeof(Batch::Row) == 24, "a swap holds a row of these for every input line");

// What one batch becomes: its output text, its messages, whether a cell or
// line failed, and the provider's answer when it refused the batch.
struct Job {
  Batch batch;
  // Rows handed to the provider a call (0: all): a masking thread gets
  // several calls' rows at once, each call as it would be alone.
  size_t callRows = 0;
  // The rows [first, end) being worked on: a refused call's, or where an
  // exception stopped the job.
  size_t first = 0, end = 0;
  std::string out, messages;
  size_t whole = 0;  // bytes of out from calls worked on to the end
  bool failed = false;
  int refusedRc = 0;
  bool outOfMemory = false;
  std::string refusedText;  // the provider's own entry for the refusal, with its tokens
  std::string thrown;       // what an exception on the masking thread said
  bool done = false;
  void Clear() {
    batch.Clear();
    first = end = whole = 0;
    out.clear();
    messages.clear();
    failed = false;
    refusedRc = 0;
    outOfMemory = false;
    refusedText.clear();
    thrown.clear();
    done = false;
  }
};

}  // namespace kvzp_mask

#endif
