#include "output.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

namespace kvzp_mask {

bool OutputFile::Open(const std::string& path) {
  target_ = path;
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {  // through the link, as a plain open would
    char* real = realpath(path.c_str(), nullptr);
    if (real != nullptr) {
      target_ = real;
      free(real);
    }
  }
  bool exists = stat(target_.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    fd_ = open(target_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    return fd_ >= 0;
  }
  if (exists && faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) return false;  // as open would
  const size_t slash = target_.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  std::string temp = dir + "." + name + ".XXXXXX";
  fd_ = mkostemp(&temp[0], O_CLOEXEC);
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

void OutputFile::Discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temp_.empty()) unlink(temp_.c_str());
  temp_.clear();
}

}  // namespace kvzp_mask
