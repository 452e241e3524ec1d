// Masks the rows of a batch with one provider instance and writes them.
#ifndef KVZP_MASK_MASKER_H
#define KVZP_MASK_MASKER_H

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "batch.h"
#include "csv.h"
#include "host.h"
#include "output.h"

namespace kvzp_mask {

// Masks batches with one provider instance (one Masker per thread).
class Masker {
 public:
  Masker(const Host& host, size_t columns, int32_t handle);

  // Reads, masks and writes the job's rows into its output and messages.
  void Process(Job& job);
  // Output written as it is made (when masking runs on the writing thread).
  void SetDirect(Output* out) { direct_ = out; }

 private:
  int FieldIndex(const std::string& name) const;

  // Keeps the entry of a cell the provider kept (its row, its status) for
  // the cell's own line; false for any other entry.
  bool NoteKept(Batch& batch, const ErrorRecord& e, size_t n);

  void Report(Batch& batch, const ErrorRecord& e, size_t n);

  // Cell f of the provider's row r, of the batch row row_ (index rowIndex_).
  void WriteCell(Batch& batch, size_t r, size_t f, std::string* out);

  // lineOf_ and indexOf_ of the batch, once a message needs them.
  void Locate(Batch& batch);

  // The messages of the call over rows [first, end), in line order, into
  // the job's.
  void Flush(size_t first, size_t end);

  const Host& host_;
  size_t columns_;
  int32_t handle_;
  Job* job_ = nullptr;
  Output* direct_ = nullptr;
  std::vector<int> fieldOfColumn_;
  std::vector<char> rowReported_;
  std::unordered_map<size_t, std::string> keptText_;  // the provider's entry for a kept cell, by r * nf + f
  const Batch::Row* row_ = nullptr;  // the batch row being written
  size_t rowIndex_ = 0;              // its index in the batch
  bool located_ = false;             // lineOf_ and indexOf_ are the batch's
  std::vector<const Batch::Row*> lineOf_;
  std::vector<size_t> indexOf_;      // of a row the provider got: its index in the batch
  std::vector<Note> parseNotes_;     // Batch::Parse's, in row order
  size_t parseTold_ = 0;             // of them, those told
  std::vector<Note> rowNotes_;       // of the call's rows, in the order found
  std::string callNotes_;            // messages of no row
  std::vector<Span> spans_;
  std::string text_, utf8_, check_;
  std::u16string wide_;
};

}  // namespace kvzp_mask

#endif
