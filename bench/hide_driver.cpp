// Runs the hider over texts read from standard input, for
// bench/hide_compare.py, which builds this file against the hider of each
// build it compares.
//
//   hide_driver cases   records in, records out (below)
//   hide_driver cost SHAPE UNITS CALLS
//                       hides one text of a bench shape CALLS times, for
//                       callgrind's count of instructions per call; prints
//                       the most memory one call held at once (bytes)
//
// A record is a count of texts, then each text as a count of UTF-16 units
// and the units (all little-endian uint32 counts). In: a connection text
// and the messages to hide with its secrets. Out: the connection text
// hidden, each message hidden, then the secrets recorded.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hide_shapes.h"
#include "kvzp_hidepasswords.h"

namespace {

bool ReadCount(uint32_t* n) { return std::fread(n, sizeof *n, 1, stdin) == 1; }

bool ReadText(std::u16string* text) {
  uint32_t n = 0;
  if (!ReadCount(&n)) return false;
  text->assign(n, u'\0');
  return n == 0 || std::fread(&(*text)[0], sizeof(char16_t), n, stdin) == n;
}

void WriteCount(uint32_t n) { std::fwrite(&n, sizeof n, 1, stdout); }

void WriteText(const std::u16string& text) {
  WriteCount(static_cast<uint32_t>(text.size()));
  std::fwrite(text.data(), sizeof(char16_t), text.size(), stdout);
}

// The text's units up to its first zero, as the hider reads it.
std::u16string Terminated(const std::u16string& text) { return std::u16string(text.c_str()); }

int Cases() {
  uint32_t count = 0;
  while (ReadCount(&count)) {
    if (count == 0) return 2;
    std::vector<std::u16string> texts(count);
    for (std::u16string& text : texts)
      if (!ReadText(&text)) return 2;
    std::vector<std::u16string> secrets;
    KvzpHidePasswords(reinterpret_cast<KVZP_WCHAR*>(&texts[0][0]), &secrets);
    for (size_t i = 1; i < texts.size(); ++i) KvzpHideSecrets(reinterpret_cast<KVZP_WCHAR*>(&texts[i][0]), secrets);
    WriteCount(static_cast<uint32_t>(texts.size() + secrets.size()));
    for (const std::u16string& text : texts) WriteText(Terminated(text));
    for (const std::u16string& secret : secrets) WriteText(secret);
  }
  return 0;
}

// The index of the bench shape `name`, or -1.
int ShapeIndex(const std::string& name) {
  for (int i = 0; i < hide_shapes::kShapeCount; ++i)
    if (name == hide_shapes::kShapes[i]) return i;
  return -1;
}

int Cost(const std::string& shape, size_t units, long calls) {
  const int index = ShapeIndex(shape);
  if (units < 16 || index < 0) return 2;
  const std::u16string given = hide_shapes::Shape(index, units);
  size_t peak = 0;
  for (long i = 0; i < calls; ++i) {
    std::u16string text = given;
    std::vector<std::u16string> secrets;
    const size_t held =
        hide_shapes::Peak([&] { KvzpHidePasswords(reinterpret_cast<KVZP_WCHAR*>(&text[0]), &secrets); });
    if (held > peak) peak = held;
  }
  std::printf("%zu\n", peak);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "cases") == 0) return Cases();
  if (argc == 5 && std::strcmp(argv[1], "cost") == 0)
    return Cost(argv[2], std::strtoul(argv[3], nullptr, 10), std::strtol(argv[4], nullptr, 10));
  std::fprintf(stderr, "usage: hide_driver cases | hide_driver cost SHAPE UNITS CALLS\n");
  return 2;
}
