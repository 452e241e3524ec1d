// Where the masked rows go: the file -o names, and buffered writes.
#ifndef KVZP_MASK_OUTPUT_H
#define KVZP_MASK_OUTPUT_H

#include <errno.h>
#include <unistd.h>

#include <string>

#include "stop.h"

namespace kvzp_mask {

// The file -o names. A regular file (or a new one) is written as a
// temporary file beside it, renamed over it only when the run succeeded: a
// failed or stopped run leaves no partial output and an existing file as it
// was. Anything else (a device, a pipe) is written directly.
class OutputFile {
 public:
  ~OutputFile() { Discard(); }
  int Fd() const { return fd_; }
  // Opens it; false with the reason in errno.
  bool Open(const std::string& path);
  // Closes it and puts it in place; false with the reason in errno.
  bool Commit();
  // Closes it and removes the temporary file.
  void Discard();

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

}  // namespace kvzp_mask

#endif
