// Where the masked rows go: the file -o names, and buffered writes.
#ifndef KVZP_MASK_OUTPUT_H
#define KVZP_MASK_OUTPUT_H

#include <errno.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "stop.h"

namespace kvzp_mask {

// Holds any of descriptors 0, 1 and 2 that is closed, so that no file the
// run opens takes their number (a message or the input would go through
// it); false when it cannot. A held descriptor takes neither reads nor
// writes: reading standard input or writing standard output or error fails
// as on a closed descriptor, never silently, and so does a name of it
// (/dev/stdin, /dev/fd/0, /proc/self/fd/0) given as a file to read or -o.
bool HoldStandardDescriptors();

// Opens a file to read; a name of a held descriptor fails with EBADF.
int OpenToRead(const std::string& path);

// The file -o names. A regular file (or a new one) is written as a
// temporary file beside it, renamed over it only when the run succeeded: a
// failed or stopped run leaves no partial output and an existing file as it
// was. Anything else (a symbolic link, a device, a pipe) is opened as a
// shell's > opens it, the kernel following a link with its own checks, and
// written directly; /dev/stdout, /dev/stderr, /dev/fd/N and /proc/self/fd/N
// write to that descriptor as it is open (an append stays an append).
class OutputFile {
 public:
  ~OutputFile() { Discard(); }
  int Fd() const { return fd_; }
  // Opens it, or refuses a file that could not be put in place; false with
  // the reason in errno.
  bool Open(const std::string& path);
  // Closes it and puts it in place; false with the reason in errno.
  bool Commit();
  // Closes it and removes the temporary file.
  void Discard();

 private:
  std::string target_, temp_;
  int fd_ = -1;
};

// Whether the output is one of the inputs ("-" standard input) or the
// specification file: the same file, also through links; false when it does
// not exist yet. *which names it.
bool OutputIsInput(const std::string& output, const std::vector<std::string>& inputs, const std::string& specFile,
                   std::string* which);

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
