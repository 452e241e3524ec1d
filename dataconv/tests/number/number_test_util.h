// Small helpers of the number conversion tests.
#ifndef NUMBER_TEST_UTIL_H
#define NUMBER_TEST_UTIL_H

#include <cstdint>
#include <string>
#include <vector>

#include "kvzp_dataconv.h"

namespace numtest {

using Fn = KVZP_CONVERT_FN;

// ASCII to UTF-16.
inline std::u16string U(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// UTF-16 (ASCII only) to a narrow string, for readable failure messages.
inline std::string A(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

// A 16-bit buffer filled with a marker so that writes can be seen.
constexpr char16_t kMark = 0x2A2A;
inline std::vector<char16_t> Marked(size_t units) { return std::vector<char16_t>(units, kMark); }

// Units up to the terminator, or all when there is none.
inline std::u16string Text(const std::vector<char16_t>& buf) {
  std::u16string s;
  for (char16_t c : buf) {
    if (c == 0) break;
    s.push_back(c);
  }
  return s;
}

}  // namespace numtest

#endif
