// The texts of the hider's cost measures (bench/hide_bench.cpp and
// bench/hide_driver.cpp), and a count of the memory a call holds. Include
// it in one file of a program: it replaces operator new and delete.
//   names      "ab;" repeated, then "x@db" (every part searched for an '@')
//   keyless    "u/p1;" repeated, then "x@db" (one password over every part)
//   keyed      "PWD=s<n>;" repeated (a secret of its own in every part)
//   braces     "x={a;" repeated, then "@db" (openers that never close)
//   long       "scott/" and one password to the end of the text
//   quoted     "u/\"p@\"\";" repeated, then "x@db" (Oracle's quoted passwords,
//              doubled quotes, '@' inside)
//   cut        "DSN=NODSN;" then "UID=a/\"x;" repeated (in a shown value, a
//              quote that each next part closes)
//   cutbraced  the same in "PWD={...}"
//   cutusers   "DSN=NODSN;" then "UID=\"a\"/\"x;" repeated (the same after a
//              quoted user)
//   ways       "\"a/\"/ \"p@(q\";" repeated, then "x@db" (texts read several
//              ways: a quoted user holding '/', white space before an Oracle
//              quote, '@(' in every part)
#ifndef KVZP_BENCH_HIDE_SHAPES_H
#define KVZP_BENCH_HIDE_SHAPES_H

#include <malloc.h>

#include <cstdlib>
#include <new>
#include <string>

namespace hide_shapes {

// The bytes held through operator new, and the most held since Watch().
inline size_t g_held = 0;
inline size_t g_peak = 0;

inline void* Take(size_t bytes) {
  void* p = std::malloc(bytes == 0 ? 1 : bytes);
  if (p == nullptr) throw std::bad_alloc();
  g_held += malloc_usable_size(p);
  if (g_held > g_peak) g_peak = g_held;
  return p;
}

inline void Give(void* p) {
  if (p == nullptr) return;
  g_held -= malloc_usable_size(p);
  std::free(p);
}

// The most memory `call` holds at once.
template <typename Call>
size_t Peak(Call call) {
  const size_t before = g_held;
  g_peak = g_held;
  call();
  return g_peak - before;
}

inline std::u16string Repeat(const std::u16string& part, size_t units, const std::u16string& tail) {
  std::u16string text;
  while (text.size() + part.size() + tail.size() <= units) text += part;
  return text + tail;
}

inline std::u16string Numbered(size_t units) {
  std::u16string text;
  for (size_t n = 0; text.size() < units; ++n) {
    std::string part = "PWD=s" + std::to_string(n * 7919 % 100000) + ";";
    text.append(part.begin(), part.end());
  }
  return text;
}

inline const char* const kShapes[] = {"names", "keyless", "keyed", "braces", "long",
                                      "quoted", "cut", "cutbraced", "cutusers", "ways"};
constexpr int kShapeCount = sizeof kShapes / sizeof kShapes[0];

// The text of shape `shape` (an index of kShapes), about `units` long.
inline std::u16string Shape(int shape, size_t units) {
  switch (shape) {
    case 0: return Repeat(u"ab;", units, u"x@db");
    case 1: return Repeat(u"u/p1;", units, u"x@db");
    case 2: return Numbered(units);
    case 3: return Repeat(u"x={a;", units, u"@db");
    case 4: return u"scott/" + Repeat(u"Qx7Vb9Kw", units - 6, u"");
    case 5: return Repeat(u"u/\"p@\"\";", units, u"x@db");
    case 6: return u"DSN=NODSN;" + Repeat(u"UID=a/\"x;", units - 10, u"");
    case 7: return u"PWD={" + Repeat(u"UID=a/\"x;", units - 6, u"}");
    case 8: return u"DSN=NODSN;" + Repeat(u"UID=\"a\"/\"x;", units - 10, u"");
    default: return Repeat(u"\"a/\"/ \"p@(q\";", units, u"x@db");
  }
}

}  // namespace hide_shapes

void* operator new(size_t bytes) { return hide_shapes::Take(bytes); }
void* operator new[](size_t bytes) { return hide_shapes::Take(bytes); }
void operator delete(void* p) noexcept { hide_shapes::Give(p); }
void operator delete[](void* p) noexcept { hide_shapes::Give(p); }
void operator delete(void* p, size_t) noexcept { hide_shapes::Give(p); }
void operator delete[](void* p, size_t) noexcept { hide_shapes::Give(p); }

#endif
