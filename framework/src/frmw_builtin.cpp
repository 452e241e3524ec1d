// A built-in provider library known by its file: its mark, read from the
// ELF section table, or the same file or content as a known one.
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "frmw_internal.h"
#include "kvzp_builtinmark.h"

namespace kvzp {

namespace {

// kMaxSections caps the section count taken from the header, including an extended count read from
// section 0, so a damaged header cannot size the section vector without bound; kMaxNames caps the
// section-name table at 1 MiB; kMaxCode is the longest code accepted after the mark prefix.
constexpr size_t kMaxSections = 65535;
constexpr size_t kMaxNames = 1 << 20;
constexpr size_t kMaxCode = 10;

class File {
 public:
  // Regular files only: opening a FIFO or a device could wait or act.
  explicit File(const char* path) : fd_(-1) {
    struct stat st {};
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return;
    fd_ = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    // The descriptor is checked again because the path may have been replaced between stat and
    // open; O_NONBLOCK keeps the open itself from waiting.
    if (fd_ >= 0 && (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~File() {
    if (fd_ >= 0) close(fd_);
  }
  // Copies are deleted so that only one object ever closes the descriptor.
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  bool Ok() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  // Exactly `n` bytes at `offset`.
  bool Read(uint64_t offset, void* to, size_t n) const {
    auto* p = static_cast<char*>(to);
    while (n > 0) {
      ssize_t got = pread(fd_, p, n, static_cast<off_t>(offset));
      // A return of 0 means the file ended before n bytes, so a short file fails instead of
      // looping; partial reads advance and retry.
      if (got <= 0) return false;
      p += got;
      n -= static_cast<size_t>(got);
      offset += static_cast<uint64_t>(got);
    }
    return true;
  }

 private:
  int fd_;
};

template <typename Ehdr, typename Shdr>
bool MarkInSections(const File& file, const Ehdr& eh, std::string* code) {
  // Entries are read as an array of Shdr, so a different entry size would misalign every field
  // after the first.
  if (eh.e_shoff == 0 || eh.e_shentsize != sizeof(Shdr)) return false;
  Shdr first{};
  if (!file.Read(eh.e_shoff, &first, sizeof first)) return false;
  // Extended numbering: the count and the name table's index in section 0.
  uint64_t count = eh.e_shnum != 0 ? eh.e_shnum : first.sh_size;
  uint64_t namesIndex = eh.e_shstrndx != SHN_XINDEX ? eh.e_shstrndx : first.sh_link;
  if (count == 0 || count > kMaxSections || namesIndex >= count) return false;
  std::vector<Shdr> sections(static_cast<size_t>(count));
  if (!file.Read(eh.e_shoff, sections.data(), sections.size() * sizeof(Shdr))) return false;
  const Shdr& namesSection = sections[static_cast<size_t>(namesIndex)];
  if (namesSection.sh_type == SHT_NOBITS || namesSection.sh_size == 0 || namesSection.sh_size > kMaxNames) return false;
  // The extra zero byte past the table lets strcmp on the last name stop inside the vector; the
  // sh_name check below keeps each start inside the table.
  std::vector<char> names(static_cast<size_t>(namesSection.sh_size) + 1, '\0');
  if (!file.Read(namesSection.sh_offset, names.data(), names.size() - 1)) return false;
  const size_t prefix = sizeof(KVZP_BUILTIN_MARK_PREFIX) - 1;
  for (const Shdr& s : sections) {
    if (s.sh_name >= names.size() - 1 || strcmp(&names[s.sh_name], KVZP_BUILTIN_MARK_SECTION) != 0) continue;
    if (s.sh_type == SHT_NOBITS || s.sh_size <= prefix) continue;
    // With a prefix of p characters the buffer is p+12 bytes, and n is at most p+11, so the last
    // byte stays zero; at most 11 code characters are read, and an 11-character code is then
    // rejected by the kMaxCode test.
    char text[sizeof(KVZP_BUILTIN_MARK_PREFIX) + kMaxCode + 1] = {};
    size_t n = s.sh_size < sizeof text - 1 ? static_cast<size_t>(s.sh_size) : sizeof text - 1;
    if (!file.Read(s.sh_offset, text, n)) return false;
    // A section with the mark's name but another prefix is skipped, and the scan goes on to later
    // sections.
    if (memcmp(text, KVZP_BUILTIN_MARK_PREFIX, prefix) != 0) continue;
    std::string found;
    for (size_t i = prefix; i < n && text[i] != '\0'; ++i) found.push_back(text[i]);
    if (found.empty() || found.size() > kMaxCode) continue;
    *code = found;
    return true;
  }
  return false;
}

}  // namespace

bool BuiltInMarkOf(const char* path, std::string* code) {
  File file(path);
  if (!file.Ok()) return false;
  unsigned char ident[EI_NIDENT] = {};
  if (!file.Read(0, ident, sizeof ident) || memcmp(ident, ELFMAG, SELFMAG) != 0) return false;
  // Only this machine's byte order: a file of the other order never loads.
  const unsigned char order = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
  // EI_DATA is compared with the host's order before any multi-byte header field is read.
  if (ident[EI_DATA] != order) return false;
  if (ident[EI_CLASS] == ELFCLASS64) {
    Elf64_Ehdr eh{};
    return file.Read(0, &eh, sizeof eh) && MarkInSections<Elf64_Ehdr, Elf64_Shdr>(file, eh, code);
  }
  if (ident[EI_CLASS] == ELFCLASS32) {
    Elf32_Ehdr eh{};
    return file.Read(0, &eh, sizeof eh) && MarkInSections<Elf32_Ehdr, Elf32_Shdr>(file, eh, code);
  }
  return false;
}

bool SameLibraryFile(const char* a, const char* b) {
  struct stat sa {}, sb {};
  if (stat(a, &sa) != 0 || stat(b, &sb) != 0) return false;
  // stat follows links, so two paths to the same file match here without reading either; otherwise
  // the sizes must be equal and the bytes are compared in 64 KiB chunks, and any failed stat, open
  // or read answers false.
  if (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) return true;
  if (!S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode) || sa.st_size != sb.st_size) return false;
  File fa(a), fb(b);
  if (!fa.Ok() || !fb.Ok()) return false;
  std::vector<char> ba(1 << 16), bb(1 << 16);
  for (uint64_t at = 0; at < static_cast<uint64_t>(sa.st_size);) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(ba.size(), static_cast<uint64_t>(sa.st_size) - at));
    if (!fa.Read(at, ba.data(), n) || !fb.Read(at, bb.data(), n)) return false;
    if (memcmp(ba.data(), bb.data(), n) != 0) return false;
    at += n;
  }
  return true;
}

}  // namespace kvzp
