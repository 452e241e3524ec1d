// Record index of an XML document: a quick pass for plain UTF-8 documents and
// a full expat pass for every other one.
#include "kvzp_xmlindex.h"

#include <emmintrin.h>
#include <string.h>

#include <algorithm>
#include <climits>

namespace kvzp_xml {

// Parses a key as a 32-bit integer. It trims space, tab, CR and LF at both ends, then accepts one
// optional sign followed by decimal digits only. Blank text, a lone sign, any other byte or a
// value out of range gives false and leaves value untouched. Example: " -2147483648\n" gives
// INT32_MIN, but "2147483648" is refused.
bool ParseKey(const char* text, size_t length, int32_t* value) {
  size_t b = 0, e = length;
  auto blank = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; };
  while (b < e && blank(text[b])) ++b;
  while (e > b && blank(text[e - 1])) --e;
  if (b == e) return false;
  bool negative = false;
  if (text[b] == '+' || text[b] == '-') {
    negative = text[b] == '-';
    ++b;
  }
  if (b == e) return false;
  int64_t v = 0;
  for (size_t i = b; i < e; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
    // Stopping once the magnitude passes INT32_MAX + 1 keeps v far below int64 overflow. It still
    // lets the magnitude of INT32_MIN through to the sign check below.
    if (v > static_cast<int64_t>(INT32_MAX) + 1) return false;
  }
  if (negative) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) return false;
  *value = static_cast<int32_t>(v);
  return true;
}

namespace {

// Records in end-tag order to records by key, the first of each key kept.
void Finish(std::vector<RecordSpan>* records) {
  // A stable sort keeps the end-tag order within each key, so unique keeps the record that closed
  // first. Example: keys 5, 3, 5 in end-tag order become 3, then the first 5.
  std::stable_sort(records->begin(), records->end(),
                   [](const RecordSpan& a, const RecordSpan& b) { return a.key < b.key; });
  records->erase(std::unique(records->begin(), records->end(),
                             [](const RecordSpan& a, const RecordSpan& b) { return a.key == b.key; }),
                 records->end());
}

// An element being read, for the record rule.
struct Open {
  size_t begin = 0;      // its start tag
  // Set once the first child named as the search element has ended; later children of that name
  // are ignored.
  bool sawKey = false;   // its first child named as the search element came
  // Whether that first child's text parsed as a key; a record is made only when both flags are
  // true.
  bool keyOk = false;
  int32_t key = 0;
};

// ---- The quick pass ----

// Character classes of single bytes in text.
enum : uint8_t { kPlain = 0, kStop = 1, kBad = 2, kHigh = 3 };

// Byte classes: control bytes below 0x20 are bad except tab, LF and CR. '<', '&' and ']' stop the
// fast skip for a closer look. Bytes from 0x80 up start a multibyte character that Utf8 checks.
struct ByteClasses {
  uint8_t c[256];
  constexpr ByteClasses() : c() {
    for (int i = 0; i < 256; ++i) c[i] = i < 0x20 ? kBad : i < 0x80 ? kPlain : kHigh;
    c['\t'] = c['\n'] = c['\r'] = kPlain;
    c['<'] = c['&'] = c[']'] = kStop;
  }
};
constexpr ByteClasses kClasses;

// Name characters of the plain subset (ASCII): 1 may start a name, 2 only follow.
struct NameClasses {
  uint8_t c[256];
  constexpr NameClasses() : c() {
    for (int i = 'a'; i <= 'z'; ++i) c[i] = 1;
    for (int i = 'A'; i <= 'Z'; ++i) c[i] = 1;
    c['_'] = c[':'] = 1;
    for (int i = '0'; i <= '9'; ++i) c[i] = 2;
    c['-'] = c['.'] = 2;
  }
};
constexpr NameClasses kNames;

bool IsSpace(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; }
bool IsNameStart(char ch) { return kNames.c[static_cast<unsigned char>(ch)] == 1; }
bool IsNameChar(char ch) { return kNames.c[static_cast<unsigned char>(ch)] != 0; }

// A reader of the plain subset. Every method answers false for a byte it
// does not accept; the document then goes to expat.
class PlainScanner {
 public:
  // Holds pointers into doc and a reference to search, so both strings must outlive the scanner.
  PlainScanner(const std::string& doc, const std::string& search)
      : p_(doc.data()), end_(doc.data() + doc.size()), base_(doc.data()), search_(search) {}

  // Reads, in order, an optional byte order mark, an optional declaration, comments and spaces,
  // the root element, and then only comments and spaces up to the very end. prologEnd is the
  // offset of the root's '<', and it is set before the element is read, so a false answer may
  // leave it written.
  bool Run(DocumentIndex* index) {
    if (Left() >= 3 && memcmp(p_, "\xEF\xBB\xBF", 3) == 0) p_ += 3;
    // "<?xml" followed by a blank starts the declaration; checking for 6 bytes first keeps p_[5]
    // inside the document.
    if (Left() >= 6 && memcmp(p_, "<?xml", 5) == 0 && IsSpace(p_[5]) && !Declaration()) return false;
    if (!Misc()) return false;
    if (Left() == 0 || *p_ != '<') return false;
    index->prologEnd = static_cast<size_t>(p_ - base_);
    if (!Element()) return false;
    if (!Misc() || Left() != 0) return false;
    index->records = std::move(records_);
    Finish(&index->records);
    return true;
  }

 private:
  size_t Left() const { return static_cast<size_t>(end_ - p_); }
  bool At(const char* s, size_t n) const { return Left() >= n && memcmp(p_, s, n) == 0; }
  void SkipSpace() {
    while (p_ < end_ && IsSpace(*p_)) ++p_;
  }

  // <?xml version="1.0" [encoding="UTF-8"] [standalone="yes|no"] ?>
  bool Declaration() {
    p_ += 5;
    bool first = true;
    const char* names[3] = {"version", "encoding", "standalone"};
    int next = 0;
    for (;;) {
      const char* before = p_;
      SkipSpace();
      if (At("?>", 2)) {
        p_ += 2;
        return !first;
      }
      if (p_ == before) return false;
      int which = -1;
      for (int i = next; i < 3 && which < 0; ++i)
        if (At(names[i], strlen(names[i]))) which = i;
      // A name already passed lies before next and is never matched again, so a repeated or
      // misplaced name fails here.
      if (which < 0 || (first && which != 0)) return false;
      p_ += strlen(names[which]);
      SkipSpace();
      if (Left() == 0 || *p_ != '=') return false;
      ++p_;
      SkipSpace();
      if (Left() == 0 || (*p_ != '"' && *p_ != '\'')) return false;
      char quote = *p_++;
      const char* v = p_;
      while (p_ < end_ && *p_ != quote) ++p_;
      if (p_ == end_) return false;
      std::string value(v, p_);
      ++p_;
      if (which == 0 && value != "1.0") return false;
      if (which == 1 && strcasecmp(value.c_str(), "UTF-8") != 0) return false;
      if (which == 2 && value != "yes" && value != "no") return false;
      first = false;
      next = which + 1;
    }
  }

  // Spaces and comments around the root element.
  bool Misc() {
    for (;;) {
      SkipSpace();
      if (!At("<!--", 4)) return true;
      if (!Comment()) return false;
    }
  }

  // Runs until "-->". A "--" not followed by '>' is refused, as XML allows no "--" inside a
  // comment. Control bytes and invalid multibyte characters are refused as in text.
  bool Comment() {
    p_ += 4;
    for (;;) {
      if (Left() == 0) return false;
      unsigned char b = static_cast<unsigned char>(*p_);
      if (b == '-' && Left() >= 2 && p_[1] == '-') {
        if (Left() < 3 || p_[2] != '>') return false;
        p_ += 3;
        return true;
      }
      if (b >= 0x80) {
        if (!Utf8()) return false;
      } else {
        if (kClasses.c[b] == kBad) return false;
        ++p_;
      }
    }
  }

  // One multibyte character that XML allows.
  bool Utf8() {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(p_);
    size_t n = Left();
    auto cont = [&](size_t i) { return i < n && (s[i] & 0xC0) == 0x80; };
    unsigned char b = s[0];
    if (b >= 0xC2 && b <= 0xDF) {
      if (!cont(1)) return false;
      p_ += 2;
      return true;
    }
    if (b >= 0xE0 && b <= 0xEF) {
      if (!cont(1) || !cont(2)) return false;
      if (b == 0xE0 && s[1] < 0xA0) return false;  // overlong
      if (b == 0xED && s[1] >= 0xA0) return false;  // surrogate
      if (b == 0xEF && s[1] == 0xBF && s[2] >= 0xBE) return false;  // U+FFFE, U+FFFF
      p_ += 3;
      return true;
    }
    if (b >= 0xF0 && b <= 0xF4) {
      if (!cont(1) || !cont(2) || !cont(3)) return false;
      if (b == 0xF0 && s[1] < 0x90) return false;  // overlong
      if (b == 0xF4 && s[1] >= 0x90) return false;  // above U+10FFFF
      p_ += 4;
      return true;
    }
    return false;
  }

  // Bytes of a name from p_ on, 16 at a time.
  void SkipNameBlocks() {
    auto in = [](__m128i v, char lo, char hi) {
      return _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(static_cast<char>(lo - 1))),
                           _mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(hi + 1))));
    };
    while (Left() >= 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_));
      __m128i ok = _mm_or_si128(_mm_or_si128(in(v, 'a', 'z'), in(v, 'A', 'Z')),
                                _mm_or_si128(in(v, '-', ':'), _mm_cmpeq_epi8(v, _mm_set1_epi8('_'))));
      ok = _mm_andnot_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('/')), ok);  // '/' lies in '-'..':'
      unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(ok)) ^ 0xFFFFu;
      if (mask != 0) {
        p_ += __builtin_ctz(mask);
        return;
      }
      p_ += 16;
    }
  }

  // Reads an ASCII name only; a non-ASCII byte ends it, and the tag check that follows then fails
  // and sends the document to expat.
  bool Name(const char** name, size_t* length) {
    if (Left() == 0 || !IsNameStart(*p_)) return false;
    const char* n = p_++;
    SkipNameBlocks();
    while (p_ < end_ && IsNameChar(*p_)) ++p_;
    *name = n;
    *length = static_cast<size_t>(p_ - n);
    return true;
  }

  // &amp; &lt; &gt; &quot; &apos; and character references to XML characters.
  bool Reference() {
    ++p_;
    if (Left() > 0 && *p_ == '#') {
      ++p_;
      bool hex = Left() > 0 && *p_ == 'x';
      if (hex) ++p_;
      uint32_t v = 0;
      int digits = 0;
      for (; p_ < end_ && *p_ != ';'; ++p_, ++digits) {
        char ch = *p_;
        int d = ch >= '0' && ch <= '9' ? ch - '0'
                : hex && ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                : hex && ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                : -1;
        if (d < 0 || digits >= 8) return false;
        v = v * (hex ? 16 : 10) + static_cast<uint32_t>(d);
      }
      if (p_ == end_ || digits == 0) return false;
      ++p_;
      return v == 0x9 || v == 0xA || v == 0xD || (v >= 0x20 && v <= 0xD7FF) || (v >= 0xE000 && v <= 0xFFFD) ||
             (v >= 0x10000 && v <= 0x10FFFF);
    }
    static const char* const kNames[5] = {"amp;", "lt;", "gt;", "quot;", "apos;"};
    for (const char* n : kNames) {
      size_t len = strlen(n);
      if (At(n, len)) {
        p_ += len;
        return true;
      }
    }
    return false;
  }

  // Skips 16 bytes at a time while none is a control byte, a multibyte
  // byte, '<', '&' or ']'.
  void SkipPlainBlocks() {
    const __m128i lt = _mm_set1_epi8('<'), amp = _mm_set1_epi8('&'), bracket = _mm_set1_epi8(']');
    const __m128i space = _mm_set1_epi8(0x20);
    while (Left() >= 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_));
      // Signed compare: bytes from 0x80 up count as below the space.
      __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lt), _mm_cmpeq_epi8(v, amp)),
                                  _mm_or_si128(_mm_cmpeq_epi8(v, bracket), _mm_cmplt_epi8(v, space)));
      int mask = _mm_movemask_epi8(stop);
      if (mask != 0) {
        p_ += __builtin_ctz(static_cast<unsigned>(mask));
        return;
      }
      p_ += 16;
    }
  }

  // Text up to the next markup.
  bool Text() {
    while (p_ < end_) {
      SkipPlainBlocks();
      if (p_ == end_) break;
      unsigned char b = static_cast<unsigned char>(*p_);
      switch (kClasses.c[b]) {
        case kPlain:
          ++p_;
          break;
        case kHigh:
          if (!Utf8()) return false;
          break;
        case kBad:
          return false;
        default:
          if (b == '<') return true;
          if (b == '&') {
            if (!Reference()) return false;
          } else {
            if (At("]]>", 3)) return false;
            ++p_;
          }
      }
    }
    return true;
  }

  // The text of an element named as the search element: plain text only
  // (no markup, no references, no carriage returns, which expat would
  // change), then its end tag.
  bool KeyText(const char** text, size_t* length) {
    const char* t = p_;
    while (p_ < end_ && *p_ != '<' && *p_ != '&' && *p_ != '\r') {
      unsigned char b = static_cast<unsigned char>(*p_);
      if (kClasses.c[b] == kHigh) {
        if (!Utf8()) return false;
      } else if (kClasses.c[b] == kBad || At("]]>", 3)) {
        return false;
      } else {
        ++p_;
      }
    }
    if (!At("</", 2)) return false;
    *text = t;
    *length = static_cast<size_t>(p_ - t);
    return true;
  }

  // An element being read.
  struct Frame {
    // Points into the document; only the length marks the end, since the name is not
    // NUL-terminated.
    const char* name;
    size_t length;
    Open open;
  };

  // Compares 8 bytes at a time through memcpy, which needs no alignment, then the remaining bytes
  // one by one.
  static bool SameBytes(const char* a, const char* b, size_t n) {
    for (; n >= 8; a += 8, b += 8, n -= 8) {
      uint64_t x, y;
      memcpy(&x, a, 8);
      memcpy(&y, b, 8);
      if (x != y) return false;
    }
    for (size_t i = 0; i < n; ++i)
      if (a[i] != b[i]) return false;
    return true;
  }
  bool IsSearch(const char* name, size_t length) const {
    return length == search_.size() && SameBytes(name, search_.data(), length);
  }

  // The root element and everything in it, without recursion.
  bool Element() {
    std::vector<Frame> stack;
    stack.reserve(32);
    for (;;) {
      // At '<'.
      if (Left() < 2) return false;
      char second = p_[1];
      if (second == '/') {
        // The end tag must name the element on top.
        p_ += 2;
        if (stack.empty()) return false;
        const Frame& top = stack.back();
        if (Left() < top.length || !SameBytes(p_, top.name, top.length)) return false;
        p_ += top.length;
        // A name byte right after the matched name means the end tag names a longer element, for
        // example "</ab>" against "a".
        if (Left() > 0 && IsNameChar(*p_)) return false;
        SkipSpace();
        if (Left() == 0 || *p_ != '>') return false;
        ++p_;
        Close(&stack);
        if (stack.empty()) return true;
      } else if (second == '!') {
        if (!At("<!--", 4) || !Comment()) return false;
      } else if (second == '?') {
        return false;
      } else {
        size_t begin = static_cast<size_t>(p_ - base_);
        ++p_;
        const char* name;
        size_t len;
        if (!Name(&name, &len)) return false;
        if (Left() > 0 && IsSpace(*p_)) SkipSpace();
        if (Left() == 0) return false;
        bool empty = *p_ == '/';
        if (empty ? !At("/>", 2) : *p_ != '>') return false;
        p_ += empty ? 2 : 1;
        Frame f{name, len, Open{}};
        f.open.begin = begin;
        stack.push_back(f);
        if (empty) {
          // An empty element has no text; clearing keyText_ makes an empty search element give its
          // parent a failed key in Close.
          keyText_ = nullptr;
          keyLength_ = 0;
          Close(&stack);
          if (stack.empty()) return true;
        } else if (IsSearch(name, len)) {
          if (!KeyText(&keyText_, &keyLength_)) return false;
          // Jumps straight to the end-tag branch, because KeyText left p_ on "</".
          continue;  // at its end tag
        }
      }
      // Text after a tag or comment runs to the next '<'; reaching the end inside the root is a
      // failure.
      if (!Text()) return false;
      if (Left() == 0) return false;
    }
  }

  // The element on top has ended (p_ just past its end): the record rule.
  void Close(std::vector<Frame>* stack) {
    const Frame f = stack->back();
    stack->pop_back();
    if (f.open.sawKey && f.open.keyOk) records_.push_back({f.open.key, f.open.begin, static_cast<size_t>(p_ - base_)});
    if (stack->empty() || stack->back().open.sawKey || !IsSearch(f.name, f.length)) return;
    Open& parent = stack->back().open;
    parent.sawKey = true;
    // keyText_ is the text of the element just closed, because search elements have no children in
    // this pass; it is cut to kTextByteCap bytes before parsing.
    size_t len = keyLength_ < kTextByteCap ? keyLength_ : kTextByteCap;
    parent.keyOk = keyText_ != nullptr && ParseKey(keyText_, len, &parent.key);
  }

  const char* p_;
  const char* end_;
  const char* base_;
  const std::string& search_;
  std::vector<RecordSpan> records_;
  const char* keyText_ = nullptr;  // text of the last element named as the search element
  size_t keyLength_ = 0;
};

// ---- The expat pass ----

struct IndexState : GuardedParse {
  const std::string* search = nullptr;
  std::vector<Open> open;
  std::vector<std::string> keyTexts;  // per open element named as the search element
  std::vector<bool> isKey;
  size_t keyDepth = 0;                // open elements named as the search element
  bool rootSeen = false;
  size_t prologEnd = 0;
  std::vector<RecordSpan> records;
};

IndexState* StateOf(void* ud) { return static_cast<IndexState*>(static_cast<GuardedParse*>(ud)); }

// XML_GetCurrentByteIndex gives the offset of this start tag; the first one is the root's and
// becomes prologEnd.
void XMLCALL OnIndexStart(void* ud, const XML_Char* name, const XML_Char**) {
  IndexState* st = StateOf(ud);
  size_t at = static_cast<size_t>(XML_GetCurrentByteIndex(st->parser));
  if (!st->rootSeen) {
    st->rootSeen = true;
    st->prologEnd = at;
  }
  Open o;
  o.begin = at;
  st->open.push_back(o);
  bool key = *st->search == name;
  st->isKey.push_back(key);
  if (key) {
    ++st->keyDepth;
    st->keyTexts.emplace_back();
  }
}

// Nested search elements all gather the same text, so an outer one also holds the text of its
// inner ones.
void XMLCALL OnIndexText(void* ud, const XML_Char* s, int len) {
  IndexState* st = StateOf(ud);
  // Every open key element gathers the text inside it.
  if (st->keyDepth == 0 || len <= 0) return;
  for (std::string& t : st->keyTexts) AppendCapped(t, s, static_cast<size_t>(len));
}

// The end offset is the start of the end-tag event plus its byte count; for an empty-element tag
// that covers the whole tag. The record for the closing element is decided first. Only after that
// does a search-named element give its text to its parent, which takes it only while it has no key
// yet.
void XMLCALL OnIndexEnd(void* ud, const XML_Char*) {
  IndexState* st = StateOf(ud);
  if (st->open.empty()) return;
  size_t end = static_cast<size_t>(XML_GetCurrentByteIndex(st->parser) + XML_GetCurrentByteCount(st->parser));
  Open o = st->open.back();
  bool key = st->isKey.back();
  st->open.pop_back();
  st->isKey.pop_back();
  if (o.sawKey && o.keyOk) st->records.push_back({o.key, o.begin, end});
  if (!key) return;
  std::string text = std::move(st->keyTexts.back());
  st->keyTexts.pop_back();
  --st->keyDepth;
  // A key element that is a record itself gives its parent no text.
  if (o.sawKey) text.clear();
  if (!st->open.empty() && !st->open.back().sawKey) {
    Open& parent = st->open.back();
    parent.sawKey = true;
    parent.keyOk = ParseKey(text.data(), text.size(), &parent.key);
  }
}

// Any entity declaration refuses the whole document: refused is set and the parser is stopped, so
// Feed returns false.
void XMLCALL OnEntityDecl(void* ud, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                          const XML_Char*, const XML_Char*) {
  GuardedParse* g = static_cast<GuardedParse*>(ud);
  g->refused = true;
  XML_StopParser(g->parser, XML_FALSE);
}

// A reference to an entity that expat skips is refused the same way.
void XMLCALL OnSkippedEntity(void* ud, const XML_Char*, int) {
  GuardedParse* g = static_cast<GuardedParse*>(ud);
  g->refused = true;
  XML_StopParser(g->parser, XML_FALSE);
}

}  // namespace

// The parser can be null when creation fails, so every user checks it. Parameter entity parsing is
// set to never, so expat reads no external DTD parts.
GuardedParse::GuardedParse() : parser(XML_ParserCreate(nullptr)) {
  if (parser == nullptr) return;
  XML_SetUserData(parser, this);
  XML_SetEntityDeclHandler(parser, OnEntityDecl);
  XML_SetSkippedEntityHandler(parser, OnSkippedEntity);
  XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
}

GuardedParse::~GuardedParse() {
  if (parser != nullptr) XML_ParserFree(parser);
}

// Feeds at most 16 MiB (1 << 24 bytes) per XML_Parse call, so the length fits an int, and marks
// only the last piece of the last call as final. Example: 40 MiB with last true gives pieces of
// 16, 16 and 8 MiB, and only the 8 MiB piece is final. The do-while lets an empty final call still
// end the parse. A handler's refusal makes the result false even if XML_Parse reported success.
bool GuardedParse::Feed(const char* bytes, size_t length, bool last) {
  if (parser == nullptr || refused) return false;
  constexpr size_t kChunk = 1u << 24;
  do {
    size_t n = length < kChunk ? length : kChunk;
    bool final = last && n == length;
    if (XML_Parse(parser, bytes, static_cast<int>(n), final) != XML_STATUS_OK || refused) return false;
    bytes += n;
    length -= n;
  } while (length > 0);
  return true;
}

// False means the document leaves the plain subset; index may already hold prologEnd by then.
bool IndexPlain(const std::string& doc, const std::string& searchElement, DocumentIndex* index) {
  PlainScanner scanner(doc, searchElement);
  return scanner.Run(index);
}

// Entity refusal comes from GuardedParse's constructor; only the element and text handlers are
// added here. On failure index is left unchanged, because it is written only after the whole
// document has been parsed.
bool IndexWithExpat(const std::string& doc, const std::string& searchElement, DocumentIndex* index) {
  IndexState st;
  if (st.parser == nullptr) return false;
  st.search = &searchElement;
  XML_SetElementHandler(st.parser, OnIndexStart, OnIndexEnd);
  XML_SetCharacterDataHandler(st.parser, OnIndexText);
  if (!st.Feed(doc.data(), doc.size(), true)) return false;
  index->prologEnd = st.prologEnd;
  index->records = std::move(st.records);
  Finish(&index->records);
  return true;
}

}  // namespace kvzp_xml
