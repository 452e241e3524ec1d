// XML reader over expat: reads the whole file once at KVZPXmlInit into a map
// of records, then answers queries from memory.
#include "kvzp_xmlreader.h"

#include <errno.h>
#include <expat.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kvzp_wchar.h"

namespace {

// Bytes of UTF-8 kept per element: more than enough for 512 UTF-16 units
// (at most 3 bytes per unit, 4 per surrogate pair), so a cut at the byte
// limit never reaches the units handed out.
constexpr size_t kTextByteCap = 4 * (KVZP_XML_MAX_VALUE_CHARS + 1);

using Fields = std::map<std::string, std::u16string>;

struct Reader {
  std::string fileName;       // UTF-8
  std::string searchElement;  // UTF-8
  bool loaded = false;
  std::unordered_map<int32_t, Fields> records;
  KVZP_XML_FETCH_ELEMENT* fetch = nullptr;
  std::vector<std::string> fetchNames;  // UTF-8, in the order of the array
  int32_t returnCode = 0;
};

std::mutex g_lock;
std::unique_ptr<Reader> g_reader;

// Terminated UTF-16 to UTF-8; false for a lone surrogate or an empty text.
bool Utf16ToUtf8(const KVZP_WCHAR* s, std::string& out) {
  out.clear();
  if (s == nullptr) return false;
  for (size_t i = 0; s[i] != 0; ++i) {
    uint32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      uint32_t lo = s[i + 1];
      if (lo < 0xDC00 || lo > 0xDFFF) return false;
      c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
    char bytes[4];
    out.append(bytes, static_cast<size_t>(KvzpEncodeUtf8(c, bytes)));
  }
  return !out.empty();
}

// UTF-8 (as expat hands it out) to at most `limit` UTF-16 units; a surrogate
// pair that would not fit whole is left out, and so is an incomplete sequence
// at the end. Invalid bytes become U+FFFD.
std::u16string Utf8ToUtf16(const std::string& s, size_t limit) {
  std::u16string out;
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    uint32_t c;
    size_t len;
    if (b < 0x80) {
      c = b;
      len = 1;
    } else if ((b & 0xE0) == 0xC0) {
      c = b & 0x1F;
      len = 2;
    } else if ((b & 0xF0) == 0xE0) {
      c = b & 0x0F;
      len = 3;
    } else if ((b & 0xF8) == 0xF0) {
      c = b & 0x07;
      len = 4;
    } else {
      c = 0xFFFD;
      len = 1;
    }
    if (i + len > n) break;  // cut inside a sequence
    bool ok = true;
    for (size_t k = 1; k < len; ++k) {
      unsigned char t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      c = (c << 6) | (t & 0x3F);
    }
    if (!ok) {
      c = 0xFFFD;
      len = 1;
    }
    i += len;
    if (c >= 0x10000) {
      if (out.size() + 2 > limit) break;
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      if (out.size() + 1 > limit) break;
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

// Decimal key with blanks around it; false when it is not a 32-bit number.
bool ParseKey(const std::string& text, int32_t& value) {
  size_t b = 0, e = text.size();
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
    if (v > static_cast<int64_t>(INT32_MAX) + 1) return false;
  }
  if (negative) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) return false;
  value = static_cast<int32_t>(v);
  return true;
}

struct Frame {
  std::string name;
  std::string text;  // all character data inside, cut at kTextByteCap
  std::vector<std::pair<std::string, std::string>> children;
};

struct ParseState {
  XML_Parser parser = nullptr;
  const std::string* searchElement = nullptr;
  std::vector<Frame> stack;
  std::unordered_map<int32_t, Fields>* records = nullptr;
  bool refused = false;  // entity declarations or skipped entities
};

void AppendCapped(std::string& to, const char* s, size_t len) {
  if (to.size() >= kTextByteCap) return;
  size_t room = kTextByteCap - to.size();
  to.append(s, len < room ? len : room);
}

void XMLCALL OnStart(void* ud, const XML_Char* name, const XML_Char**) {
  auto* st = static_cast<ParseState*>(ud);
  st->stack.emplace_back();
  st->stack.back().name = name;
}

void XMLCALL OnText(void* ud, const XML_Char* s, int len) {
  auto* st = static_cast<ParseState*>(ud);
  if (!st->stack.empty() && len > 0) AppendCapped(st->stack.back().text, s, static_cast<size_t>(len));
}

void XMLCALL OnEnd(void* ud, const XML_Char*) {
  auto* st = static_cast<ParseState*>(ud);
  if (st->stack.empty()) return;
  Frame f = std::move(st->stack.back());
  st->stack.pop_back();
  // A record: an element with a direct child named as the search element.
  bool record = false;
  for (const auto& child : f.children) {
    if (child.first != *st->searchElement) continue;
    record = true;
    int32_t key;
    if (ParseKey(child.second, key) && st->records->find(key) == st->records->end()) {
      Fields fields;
      for (const auto& c : f.children)
        fields.emplace(c.first, Utf8ToUtf16(c.second, KVZP_XML_MAX_VALUE_CHARS));
      st->records->emplace(key, std::move(fields));
    }
    break;
  }
  if (!st->stack.empty()) {
    Frame& parent = st->stack.back();
    AppendCapped(parent.text, f.text.data(), f.text.size());
    // The parent of the records does not keep their texts.
    if (record) f.text.clear();
    parent.children.emplace_back(std::move(f.name), std::move(f.text));
  }
}

void XMLCALL OnEntityDecl(void* ud, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                          const XML_Char*, const XML_Char*, const XML_Char*) {
  auto* st = static_cast<ParseState*>(ud);
  st->refused = true;
  XML_StopParser(st->parser, XML_FALSE);
}

void XMLCALL OnSkippedEntity(void* ud, const XML_Char*, int) {
  auto* st = static_cast<ParseState*>(ud);
  st->refused = true;
  XML_StopParser(st->parser, XML_FALSE);
}

// Parses the file into `records`; false when it cannot be read or is not
// a well-formed document.
bool LoadFile(const std::string& path, const std::string& searchElement,
              std::unordered_map<int32_t, Fields>& records) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat sb;
  if (fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode)) {
    close(fd);
    return false;
  }
  XML_Parser parser = XML_ParserCreate(nullptr);
  if (parser == nullptr) {
    close(fd);
    return false;
  }
  ParseState st;
  st.parser = parser;
  st.searchElement = &searchElement;
  st.records = &records;
  XML_SetUserData(parser, &st);
  XML_SetElementHandler(parser, OnStart, OnEnd);
  XML_SetCharacterDataHandler(parser, OnText);
  XML_SetEntityDeclHandler(parser, OnEntityDecl);
  XML_SetSkippedEntityHandler(parser, OnSkippedEntity);
  XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);

  bool ok = true;
  for (;;) {
    char buf[16384];
    ssize_t got = read(fd, buf, sizeof buf);
    if (got < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (XML_Parse(parser, buf, static_cast<int>(got), got == 0) != XML_STATUS_OK || st.refused) {
      ok = false;
      break;
    }
    if (got == 0) break;
  }
  XML_ParserFree(parser);
  close(fd);
  if (!ok) records.clear();
  return ok;
}

}  // namespace

extern "C" {

int KVZPXmlCreate(void) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_reader.reset();
  g_reader.reset(new (std::nothrow) Reader);
  return g_reader ? 0 : KVZP_XML_RC_CREATE;
}

int KVZPXmlSetFileName(const KVZP_WCHAR* pwszFileName) {
  std::lock_guard<std::mutex> guard(g_lock);
  std::string name;
  if (!g_reader || !Utf16ToUtf8(pwszFileName, name)) return KVZP_XML_RC_FILE_NAME;
  g_reader->fileName = std::move(name);
  return 0;
}

int KVZPXmlSetSearchElement(const KVZP_WCHAR* pwszElement) {
  std::lock_guard<std::mutex> guard(g_lock);
  std::string name;
  if (!g_reader || !Utf16ToUtf8(pwszElement, name)) return KVZP_XML_RC_SEARCH_ELEMENT;
  g_reader->searchElement = std::move(name);
  return 0;
}

int KVZPXmlInit(void) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (!g_reader || g_reader->fileName.empty() || g_reader->searchElement.empty())
    return KVZP_XML_RC_INIT;
  Reader& r = *g_reader;
  r.loaded = false;
  r.records.clear();
  try {
    if (!LoadFile(r.fileName, r.searchElement, r.records)) return KVZP_XML_RC_INIT;
  } catch (const std::bad_alloc&) {
    r.records.clear();
    return KVZP_XML_RC_INIT;
  }
  r.loaded = true;
  return 0;
}

int KVZPXmlSetFetchElements(KVZP_XML_FETCH_ELEMENT* pElements, int32_t iCount) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (!g_reader || pElements == nullptr || iCount <= 0) return KVZP_XML_RC_FETCH_ELEMENTS;
  std::vector<std::string> names;
  names.reserve(static_cast<size_t>(iCount));
  for (int32_t i = 0; i < iCount; ++i) {
    const KVZP_WCHAR* n = pElements[i].szName;
    size_t len = 0;
    while (len < KVZP_XML_NAME_CHARS && n[len] != 0) ++len;
    std::string name;
    if (len == KVZP_XML_NAME_CHARS || !Utf16ToUtf8(n, name)) return KVZP_XML_RC_FETCH_ELEMENTS;
    names.push_back(std::move(name));
  }
  g_reader->fetch = pElements;
  g_reader->fetchNames = std::move(names);
  return 0;
}

int KVZPXmlSetReturnCode(int32_t iReturnCode) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (!g_reader) return KVZP_XML_RC_RETURN_CODE;
  g_reader->returnCode = iReturnCode;
  return 0;
}

int KVZPXmlRead(void) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (!g_reader || !g_reader->loaded || g_reader->fetch == nullptr) return KVZP_XML_RC_READ;
  Reader& r = *g_reader;
  auto rec = r.records.find(r.returnCode);
  if (rec == r.records.end()) return KVZP_XML_RC_READ;
  for (size_t i = 0; i < r.fetchNames.size(); ++i) {
    KVZP_WCHAR* out = r.fetch[i].szValue;
    auto f = rec->second.find(r.fetchNames[i]);
    size_t n = 0;
    if (f != rec->second.end()) {
      n = f->second.size();  // already cut to 512 units
      for (size_t k = 0; k < n; ++k) out[k] = f->second[k];
    }
    out[n] = 0;
  }
  return 0;
}

int KVZPXmlTerm(void) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_reader.reset();
  return 0;
}

}  // extern "C"
