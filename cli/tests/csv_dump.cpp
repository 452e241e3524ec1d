// Reads CSV from standard input with kvzp_mask's reader and prints each
// record on a line: the number of lines it took, then
//   "open" and its raw text      a quoted field left open (the rest of the input)
//   "malformed" and its raw text a record that does not split
//   its fields                   each a quote flag (q or u) and the value
// with text in hexadecimal; nothing more for a blank line. Each FILE (or
// standard input) ends with a line "end".
//   csv_dump BLOCK [FILE]...   BLOCK: the reader's first buffer size (0: 1 MiB)
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "csv.h"

namespace {

void AppendHex(std::string* line, const char* p, size_t n) {
  static const char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(p[i]);
    *line += kHex[c >> 4];
    *line += kHex[c & 15];
  }
}

// Prints the records of one input; false when it cannot be read.
bool Dump(int fd, size_t block) {
  kvzp_mask::Input in(fd, block);
  kvzp_mask::RawRecord rec;
  std::vector<kvzp_mask::Span> spans;
  std::string value, line;
  size_t consumed = 0;
  while (kvzp_mask::NextRecord(in, ',', &rec, &consumed)) {
    line = std::to_string(rec.lines);
    const char* bad = kvzp_mask::SplitRecord(rec.text, rec.size, ',', &spans);
    if (rec.open || *bad != '\0') {
      line += rec.open ? " open " : " malformed ";
      AppendHex(&line, rec.text, rec.size);
    } else if (rec.size > 0) {
      for (const kvzp_mask::Span& s : spans) {
        kvzp_mask::FieldValue(rec.text, s, &value);
        line += s.quoted ? " q" : " u";
        AppendHex(&line, value.data(), value.size());
      }
    }
    line += '\n';
    fputs(line.c_str(), stdout);
    in.Consume(consumed);
  }
  fputs("end\n", stdout);
  return in.Error() == 0;
}

}  // namespace

int main(int argc, char** argv) {
  size_t block = argc > 1 ? strtoul(argv[1], nullptr, 10) : 0;
  if (block == 0) block = 1 << 20;
  if (argc <= 2) return Dump(STDIN_FILENO, block) ? 0 : 2;
  for (int i = 2; i < argc; ++i) {
    int fd = open(argv[i], O_RDONLY);
    if (fd < 0 || !Dump(fd, block)) return 2;
    close(fd);
  }
  return 0;
}
