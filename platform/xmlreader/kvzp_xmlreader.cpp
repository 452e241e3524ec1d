// XML reader over expat: KVZPXmlInit reads the file once into memory and
// indexes its records by key; a query parses its record alone, once.
#include "kvzp_xmlreader.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kvzp_wchar.h"
#include "kvzp_xmlindex.h"

namespace {

using kvzp_xml::AppendCapped;
using kvzp_xml::kTextByteCap;
using Fields = std::map<std::string, std::u16string>;

struct Reader {
  std::string fileName;       // UTF-8
  std::string searchElement;  // UTF-8
  bool loaded = false;
  std::string image;  // the file's bytes
  kvzp_xml::DocumentIndex index;
  std::unordered_map<int32_t, Fields> records;  // those read so far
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

struct Frame {
  std::string name;
  std::string text;  // all character data inside, cut at kTextByteCap
  std::vector<std::pair<std::string, std::string>> children;
};

struct ParseState : kvzp_xml::GuardedParse {
  const std::string* searchElement = nullptr;
  std::vector<Frame> stack;
  std::unordered_map<int32_t, Fields>* records = nullptr;
};

ParseState* StateOf(void* ud) { return static_cast<ParseState*>(static_cast<kvzp_xml::GuardedParse*>(ud)); }

void XMLCALL OnStart(void* ud, const XML_Char* name, const XML_Char**) {
  ParseState* st = StateOf(ud);
  st->stack.emplace_back();
  st->stack.back().name = name;
}

void XMLCALL OnText(void* ud, const XML_Char* s, int len) {
  ParseState* st = StateOf(ud);
  if (!st->stack.empty() && len > 0) AppendCapped(st->stack.back().text, s, static_cast<size_t>(len));
}

void XMLCALL OnEnd(void* ud, const XML_Char*) {
  ParseState* st = StateOf(ud);
  if (st->stack.empty()) return;
  Frame f = std::move(st->stack.back());
  st->stack.pop_back();
  // A record: an element with a direct child named as the search element.
  bool record = false;
  for (const auto& child : f.children) {
    if (child.first != *st->searchElement) continue;
    record = true;
    int32_t key;
    if (kvzp_xml::ParseKey(child.second.data(), child.second.size(), &key) &&
        st->records->find(key) == st->records->end()) {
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

// Reads the whole file; false when it cannot be opened or read, or is not a
// regular file.
bool LoadImage(const std::string& path, std::string& image) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat sb;
  if (fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode)) {
    close(fd);
    return false;
  }
  // Read straight into the image; a file that grows meanwhile is read to its end.
  size_t size = 0;
  image.assign(static_cast<size_t>(sb.st_size) + 1, '\0');
  bool ok = true;
  for (;;) {
    if (size == image.size()) image.resize(image.size() * 2);
    ssize_t got = read(fd, &image[size], image.size() - size);
    if (got < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (got == 0) break;
    size += static_cast<size_t>(got);
  }
  image.resize(size);
  close(fd);
  return ok;
}

// The fields of the record of a key, parsed from its bytes behind the
// document's prolog (which fixes the encoding) as a document of its own.
const Fields* ReadRecord(Reader& r, int32_t key) {
  auto cached = r.records.find(key);
  if (cached != r.records.end()) return &cached->second;
  const std::vector<kvzp_xml::RecordSpan>& spans = r.index.records;
  auto span = std::lower_bound(spans.begin(), spans.end(), key,
                               [](const kvzp_xml::RecordSpan& s, int32_t k) { return s.key < k; });
  if (span == spans.end() || span->key != key) return nullptr;
  std::unordered_map<int32_t, Fields> found;
  ParseState st;
  if (st.parser == nullptr) return nullptr;
  st.searchElement = &r.searchElement;
  st.records = &found;
  XML_SetElementHandler(st.parser, OnStart, OnEnd);
  XML_SetCharacterDataHandler(st.parser, OnText);
  if (!st.Feed(r.image.data(), r.index.prologEnd, false) ||
      !st.Feed(r.image.data() + span->begin, span->end - span->begin, true))
    return nullptr;
  // Records inside it came first; one of them would have been indexed had
  // it the same key.
  auto rec = found.find(key);
  if (rec == found.end()) return nullptr;
  return &r.records.emplace(key, std::move(rec->second)).first->second;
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
  r.index = kvzp_xml::DocumentIndex{};
  try {
    bool ok = LoadImage(r.fileName, r.image) &&
              (kvzp_xml::IndexPlain(r.image, r.searchElement, &r.index) ||
               kvzp_xml::IndexWithExpat(r.image, r.searchElement, &r.index));
    if (!ok) {
      r.image.clear();
      r.index = kvzp_xml::DocumentIndex{};
      return KVZP_XML_RC_INIT;
    }
  } catch (const std::bad_alloc&) {
    r.image.clear();
    r.index = kvzp_xml::DocumentIndex{};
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
  const Fields* rec = nullptr;
  try {
    rec = ReadRecord(r, r.returnCode);
  } catch (const std::bad_alloc&) {
    rec = nullptr;
  }
  if (rec == nullptr) return KVZP_XML_RC_READ;
  for (size_t i = 0; i < r.fetchNames.size(); ++i) {
    KVZP_WCHAR* out = r.fetch[i].szValue;
    auto f = rec->find(r.fetchNames[i]);
    size_t n = 0;
    if (f != rec->end()) {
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
