// Index of the records of an XML document held in memory: the byte range of
// each record by its key. A record is any element with a direct child named
// as the search element; that child's text (blanks around it ignored) is the
// record's decimal key. Records are taken in the order their end tags come,
// and the first record of a key wins.
#ifndef KVZP_XMLINDEX_H
#define KVZP_XMLINDEX_H

#include <stddef.h>
#include <stdint.h>

#include <expat.h>

#include <string>
#include <vector>

#include "kvzp_xmlreader.h"

namespace kvzp_xml {

// Bytes of UTF-8 kept per element text: more than enough for 512 UTF-16
// units (at most 3 bytes per unit, 4 per surrogate pair), so a cut at the
// byte limit never reaches the units handed out.
constexpr size_t kTextByteCap = 4 * (KVZP_XML_MAX_VALUE_CHARS + 1);

// Appends to a text kept to kTextByteCap bytes.
inline void AppendCapped(std::string& to, const char* s, size_t len) {
  if (to.size() >= kTextByteCap) return;
  size_t room = kTextByteCap - to.size();
  to.append(s, len < room ? len : room);
}

struct RecordSpan {
  int32_t key;
  size_t begin;  // the record's start tag
  size_t end;    // just past its end tag
};

struct DocumentIndex {
  size_t prologEnd = 0;             // where the root element starts
  std::vector<RecordSpan> records;  // by key, one per key
};

// Decimal key with blanks around it; false when it is not a 32-bit number.
bool ParseKey(const char* text, size_t length, int32_t* value);

// One quick pass over a plain UTF-8 document (elements without attributes,
// text, character and predefined entity references, comments, an XML
// declaration). False when the document holds anything else or is not
// well-formed: IndexWithExpat then decides.
bool IndexPlain(const std::string& doc, const std::string& searchElement, DocumentIndex* index);

// A full pass of expat. False when the document is not well-formed or
// declares or uses entities of its own.
bool IndexWithExpat(const std::string& doc, const std::string& searchElement, DocumentIndex* index);

// One expat parse that refuses entity declarations and skipped entities.
// Handlers get the GuardedParse as user data (derive the parse state from it).
struct GuardedParse {
  GuardedParse();
  ~GuardedParse();
  GuardedParse(const GuardedParse&) = delete;
  GuardedParse& operator=(const GuardedParse&) = delete;
  // Parses the next bytes; false once the document is refused or not well-formed.
  bool Feed(const char* bytes, size_t length, bool last);
  XML_Parser parser;
  bool refused = false;
};

}  // namespace kvzp_xml

#endif
