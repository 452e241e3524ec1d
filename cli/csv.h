// CSV records: read from a file descriptor, split into fields, and fields
// written back.
#ifndef KVZP_MASK_CSV_H
#define KVZP_MASK_CSV_H

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "stop.h"

namespace kvzp_mask {

// Reads a file descriptor in blocks; a record is found in the buffer, which
// keeps everything from the record's start.
class Input {
 public:
  explicit Input(int fd, size_t block = 1 << 20) : fd_(fd), buf_(block) {}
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
      // A stop signal caught as the read returned: the bytes or the end it
      // brought may be cut short by the same signal (a writer it stopped).
      if (n >= 0 && StopSignal() != 0) {
        n = -1;
        errno = EINTR;
      }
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
  // Whether more can be had without waiting: bytes held, the end, or an
  // input ready to read.
  bool MoreNow() const {
    if (end_ > pos_ || eof_) return true;
    struct pollfd p = {fd_, POLLIN, 0};
    return poll(&p, 1, 0) != 0;
  }
  void Consume(size_t n) { pos_ += n; }
  int Error() const { return error_; }

 private:
  int fd_;
  std::vector<char> buf_;
  size_t pos_ = 0, end_ = 0;
  bool eof_ = false;
  int error_ = 0;
};

// One record read from the input: its raw text (line end removed), the
// number of lines it took, and whether a quoted field in it is left open.
struct RawRecord {
  const char* text = nullptr;
  size_t size = 0;
  size_t lines = 0;
  bool open = false;
};

// Finds the next record as Python's csv module reads one by default. Outside
// quotes a CR, an LF or a CR LF ends the record; a quote is special only
// where a field starts; a quoted field holds every byte up to its closing
// quote, line ends as they are, however many lines it spans. A quoted field
// left open takes the rest of the input: the record is open.
bool NextRecord(Input& in, char delimiter, RawRecord* rec, size_t* consumed);

// A field of a record: [begin, end) of the raw text, quotes included.
struct Span {
  size_t begin, end;
  bool quoted;
};

// Splits a record into fields. Returns "" or why it is malformed.
const char* SplitRecord(const char* p, size_t n, char delimiter, std::vector<Span>* fields);

// The value of a field: unquoted, "" doubled quotes undone; every other byte
// as it is.
void FieldValue(const char* raw, const Span& s, std::string* out);

// Appends a field, quoted when it must be.
void AppendField(std::string* out, const char* p, size_t n, char delimiter);

}  // namespace kvzp_mask

#endif
