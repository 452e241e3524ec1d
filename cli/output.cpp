#include "output.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <initializer_list>

namespace kvzp_mask {

namespace {

// The descriptor a name of the process's own open files stands for, or -1.
int OwnDescriptor(const std::string& path) {
  if (path == "/dev/stdin") return STDIN_FILENO;
  if (path == "/dev/stdout") return STDOUT_FILENO;
  if (path == "/dev/stderr") return STDERR_FILENO;
  const std::string self = "/proc/" + std::to_string(getpid()) + "/fd/";
  for (const char* dir : {"/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/", self.c_str()}) {
    const size_t n = strlen(dir);
    if (path.compare(0, n, dir) != 0 || path.size() == n || path.size() > n + 9) continue;
    if (path.find_first_not_of("0123456789", n) != std::string::npos) return -1;
    return atoi(path.c_str() + n);
  }
  return -1;
}

// Whether the kernel lets this process replace an existing entry of a
// directory with the sticky bit: it owns the entry or the directory (or
// may override owners).
bool MayReplaceIn(const std::string& dir, const struct stat& file) {
  struct stat d;
  if (stat(dir.empty() ? "." : dir.c_str(), &d) != 0 || (d.st_mode & S_ISVTX) == 0) return true;
  const uid_t me = geteuid();
  return me == 0 || file.st_uid == me || d.st_uid == me;
}

// The standard descriptors held for closed ones.
bool gHeld[3] = {};

}  // namespace

bool HoldStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number: this one, as those below it are open. A
    // path-only descriptor of the root directory: a read or a write on it
    // fails with EBADF, and opening it again by name (/dev/stdin through a
    // link) gives a directory, which takes no output either.
    const int held = open("/", O_PATH | O_DIRECTORY);
    if (held != fd) {
      if (held >= 0) close(held);
      fprintf(stderr, "kvzp_mask: cannot hold the closed descriptor %d\n", fd);
      return false;
    }
    gHeld[fd] = true;
  }
  return true;
}

int OpenToRead(const std::string& path) {
  const int own = OwnDescriptor(path);
  if (own >= STDIN_FILENO && own <= STDERR_FILENO && gHeld[own]) {
    errno = EBADF;
    return -1;
  }
  return open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

bool OutputFile::Open(const std::string& path) {
  target_ = path;
  const int own = OwnDescriptor(path);
  if (own >= STDIN_FILENO && own <= STDERR_FILENO && gHeld[own]) {
    errno = EBADF;
    return false;
  }
  if (own >= 0) {
    const int flags = fcntl(own, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
      errno = EBADF;
      return false;
    }
    fd_ = fcntl(own, F_DUPFD_CLOEXEC, 3);
    return fd_ >= 0;
  }
  struct stat st;
  const bool exists = lstat(path.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {  // as > opens it: through a link, with the kernel's checks
    fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    return fd_ >= 0;
  }
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) {
    errno = EISDIR;
    return false;
  }
  if (exists && faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return false;  // as open would
  if (exists && !MayReplaceIn(dir, st)) {
    errno = EPERM;
    return false;
  }
  // Beside it; a shorter name where that one would pass the name limit.
  std::string temp = dir + "." + name + ".XXXXXX";
  fd_ = mkostemp(&temp[0], O_CLOEXEC);
  if (fd_ < 0 && errno == ENAMETOOLONG) {
    temp = dir + ".kvzpXXXXXX";
    fd_ = mkostemp(&temp[0], O_CLOEXEC);
  }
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

bool OutputFile::Commit() {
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

bool OutputIsInput(const std::string& output, const std::vector<std::string>& inputs, const std::string& specFile,
                   std::string* which) {
  // A held descriptor is neither: the output is refused when it is opened,
  // an input when it is read.
  const int own = OwnDescriptor(output);
  if (own >= STDIN_FILENO && own <= STDERR_FILENO && gHeld[own]) return false;
  struct stat out, in;
  if (stat(output.c_str(), &out) != 0) return false;
  for (const std::string& path : inputs) {
    if (path == "-" && gHeld[STDIN_FILENO]) continue;
    int rc = path == "-" ? fstat(STDIN_FILENO, &in) : stat(path.c_str(), &in);
    if (rc == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
      *which = path == "-" ? "standard input" : path;
      return true;
    }
  }
  if (!specFile.empty() && stat(specFile.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
    *which = specFile + " (the specification file)";
    return true;
  }
  return false;
}

void OutputFile::Discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temp_.empty()) unlink(temp_.c_str());
  temp_.clear();
}

}  // namespace kvzp_mask
