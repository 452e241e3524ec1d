#include "spec_info.h"

#include <ctype.h>
#include <sched.h>
#include <stdlib.h>

#include <algorithm>

#include "kvzp_dcnv_datetime.h"
#include "kvzp_parser.h"
#include "kvzp_provider.h"
#include "kvzp_tokens.h"
#include "kvzp_utfstring.h"

namespace kvzp_mask {

namespace {

// Whether a word is a keyword of the specification language: a name made of
// it is refused unquoted and taken quoted.
bool IsKeyword(const std::string& word) {
  auto parses = [](const std::string& name) {
    kvzp_host::ParsedSpec p;
    return p.Parse(kvzp_host::U16("PROVIDER=NID, SWITCH=ES, FLDDEF1=(NAME=" + name + ", DT=CHAR, LEN=5)")) == 0;
  };
  return !parses(word) && parses("\"" + word + "\"");
}

// The key (in capitals) whose value holds place `at` of the text: the word
// before the last '=' before it with no ',' or parenthesis between; empty
// when there is none.
std::string KeyOfValueAt(const std::string& text, size_t at) {
  size_t p = at < text.size() ? at : text.size();
  for (; p > 0 && text[p - 1] != '='; --p)
    if (text[p - 1] == ',' || text[p - 1] == '(' || text[p - 1] == ')') return "";
  if (p == 0) return "";
  size_t end = p - 1;
  while (end > 0 && isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  size_t start = end;
  while (start > 0 && (isalnum(static_cast<unsigned char>(text[start - 1])) || text[start - 1] == '_')) --start;
  std::string key = text.substr(start, end - start);
  for (char& c : key) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return key;
}

// The position the parser's error names for a text (its column on the
// line), 0 when the text parses or its error names no position.
long ErrorPosition(const std::string& text) {
  kvzp_host::ParsedSpec p;
  if (p.Parse(kvzp_host::U16(text)) == 0) return 0;
  int16_t n = 0;
  int32_t largest = 0;
  long at = 0;
  if (Parser_GetErrorCount(&n, &largest) != 0) return 0;
  for (int16_t i = 0; i < n; ++i) {
    std::vector<uint64_t> buffer(static_cast<size_t>(largest) / 8 + 8);
    ECBD* entry = reinterpret_cast<ECBD*>(buffer.data());
    if (Parser_GetError(entry) != 0) break;
    ErrorRecord e = kvzp_host::DescribeError(entry, Parser_GetFormattedErrorMsg);
    std::u16string t = e.Token(KVZP_TOKID_CHAR_POS);
    if (at == 0 && !t.empty()) at = strtol(kvzp_host::Utf8(t).c_str(), nullptr, 10);
  }
  return at;
}

// The code a text's parse answers (0 when it parses).
int32_t ParseCode(const std::string& text) {
  kvzp_host::ParsedSpec p;
  return p.Parse(kvzp_host::U16(text));
}

// Whether [at, ...) of a text starts with a number: a sign, digits and
// digits after a dot.
size_t NumberLength(const std::string& text, size_t at) {
  size_t i = at;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const size_t digits = i;
  while (i < text.size() && (isdigit(static_cast<unsigned char>(text[i])) || text[i] == '.')) ++i;
  if (i == digits || !isdigit(static_cast<unsigned char>(text[digits]))) return 0;
  if (i < text.size() && (isalpha(static_cast<unsigned char>(text[i])) || text[i] == '_')) return 0;
  return i - at;
}

// Whether the word at `offset` of a specification, refused at position
// `pos`, is taken there in quotes: the grammar takes a quoted value (a
// name, a list or a text) and the line with the word quoted gets past it,
// and a quoted value that must be a number (YEAR's year, HASH's literal
// seed) is not refused for the word where a quoted number is taken.
bool TakesQuoted(const std::string& spec, size_t offset, const std::string& word, long pos) {
  if (spec.compare(offset, word.size(), word) != 0) return false;
  const size_t rest = offset + word.size();
  const size_t lineEnd = spec.find('\n', rest);
  const std::string after = spec.substr(rest, lineEnd == std::string::npos ? std::string::npos : lineEnd - rest);
  const std::string quoted = spec.substr(0, offset) + "\"" + word + "\"" + after;
  if (ErrorPosition(quoted) == pos) return false;
  return ParseCode(quoted) == 0 || ParseCode(spec.substr(0, offset) + "\"1999\"" + after) != 0;
}

// A line of UTF-8 text in the parser's characters: the parser reads the
// text as UTF-16 (KvzpUtf8ToU16) and counts a high surrogate followed by a
// low one as one character, every other unit as one; a byte-order mark
// (U+FEFF) that starts the text is not counted.
class LineCharacters {
 public:
  LineCharacters(const std::string& line, bool textStart) : size_(line.size()) {
    bool high = false;  // the last unit is a high surrogate a low one joins
    const size_t mark = textStart && line.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    for (size_t i = mark; i < line.size();) {
      uint32_t cp = 0;
      const size_t next = KvzpUtf8Step(line, i, &cp);
      if (!(high && cp >= 0xDC00 && cp <= 0xDFFF)) starts_.push_back(i);
      high = cp >= 0xD800 && cp <= 0xDBFF;
      i = next;
    }
  }

  // The byte where character `n` (from 0) starts; past the last one, the
  // end of the line.
  size_t ByteOf(size_t n) const { return n < starts_.size() ? starts_[n] : size_; }

  // The character (from 0) that holds byte `b`; in the byte-order mark the
  // first one; at or past the end of the line, the number of characters.
  size_t CharacterAt(size_t b) const {
    if (b >= size_) return starts_.size();
    const size_t after = static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end(), b) - starts_.begin());
    return after > 0 ? after - 1 : 0;
  }

 private:
  std::vector<size_t> starts_;
  size_t size_;
};

long OperandNumber(const std::u16string& value) {
  return strtol(kvzp_host::Utf8(value).c_str(), nullptr, 10);
}

}  // namespace

bool InfoFields(int32_t handle, uint16_t request, std::vector<int16_t>* out) {
  int32_t size = 0;
  if (Provider_GetInfo(handle, request, nullptr, &size) != 0 || size < 0 || size > 65536) return false;
  out->assign(static_cast<size_t>(size) / 2 + 1, 0);
  if (Provider_GetInfo(handle, request, out->data(), &size) != 0 || size < 0) return false;
  out->resize(static_cast<size_t>(size) / 2);
  return true;
}

std::vector<int32_t> AnnouncedBytes(int32_t handle, size_t fields) {
  std::vector<int32_t> bytes(fields, 0);
  constexpr int32_t kEach = sizeof(DP_DEST_FIELD_DESC);
  int32_t size = 0;
  if (Provider_GetInfo(handle, KVZP_INFO_DEST_FIELD_DESC, nullptr, &size) != 0 || size <= 0 || size % kEach != 0 ||
      size > kEach * 65536)
    return bytes;
  std::vector<DP_DEST_FIELD_DESC> info(static_cast<size_t>(size / kEach));
  if (Provider_GetInfo(handle, KVZP_INFO_DEST_FIELD_DESC, info.data(), &size) != 0) return bytes;
  for (const DP_DEST_FIELD_DESC& d : info)
    if (d.fieldIndex >= 0 && static_cast<size_t>(d.fieldIndex) < fields)
      bytes[static_cast<size_t>(d.fieldIndex)] = std::max(d.destinationBytes, 0);
  return bytes;
}

std::string SyntaxPlace(const std::string& spec, const ErrorRecord& e, const std::string& file) {
  std::u16string posText = e.Token(KVZP_TOKID_CHAR_POS);
  if (posText.empty()) return "";
  long pos = strtol(kvzp_host::Utf8(posText).c_str(), nullptr, 10);
  std::vector<std::string> lines;
  for (size_t start = 0;;) {
    size_t nl = spec.find('\n', start);
    lines.push_back(spec.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  size_t line = lines.size();
  std::string prefix;
  for (size_t k = 0; k < lines.size(); ++k) {
    prefix += lines[k];
    kvzp_host::ParsedSpec p;
    if (p.Parse(kvzp_host::U16(prefix)) == 7148) {
      std::vector<ErrorRecord> errors;
      int16_t n = 0;
      int32_t largest = 0;
      bool positioned = false;
      if (Parser_GetErrorCount(&n, &largest) == 0)
        for (int16_t i = 0; i < n; ++i) {
          std::vector<uint64_t> buffer(static_cast<size_t>(largest) / 8 + 8);
          ECBD* entry = reinterpret_cast<ECBD*>(buffer.data());
          if (Parser_GetError(entry) != 0) break;
          for (int16_t t = 0; t < entry->tokenCount; ++t) positioned |= entry->tokens[t].tokenId == KVZP_TOKID_CHAR_POS;
        }
      if (positioned) {
        line = k + 1;
        break;
      }
    }
    prefix += '\n';
  }
  const std::string& text = lines[line - 1];
  // The parser's position is the recognizer's column plus 2, and the
  // recognizer counts the first line's columns from -1, the others' from 0:
  // on the first line the position is the column counted from 1.
  // The position counts characters; the scan below goes by bytes (every
  // separator and word it reads is ASCII), the column it names counts
  // characters again. A position past the line's end is its end.
  const long first = line == 1 ? 1 : 2;
  const LineCharacters characters(text, line == 1);
  size_t col = characters.ByteOf(pos >= first ? static_cast<size_t>(pos - first) : 0);
  while (col < text.size() && (text[col] == '=' || text[col] == ' ' || text[col] == '\t' || text[col] == ',' ||
                               text[col] == '('))
    ++col;
  std::string word;
  // A number is named whole (1.5, -2), a word by its letters, digits and '_'.
  const size_t number = NumberLength(text, col);
  if (number > 0) word = text.substr(col, number);
  for (size_t i = col; number == 0 && i < text.size() && (isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_');
       ++i)
    word += text[i];
  const size_t column = characters.CharacterAt(col) + 1;
  std::string place = (file.empty() ? std::string("specification") : file) + ", line " + std::to_string(line) +
                      ", column " + std::to_string(column);
  size_t offset = col;  // the place in the whole text
  for (size_t k = 0; k + 1 < line; ++k) offset += lines[k].size() + 1;
  const std::string key = KeyOfValueAt(spec, offset);
  size_t previous = offset;
  while (previous > 0 && isspace(static_cast<unsigned char>(spec[previous - 1]))) --previous;
  const bool afterEquals = previous > 0 && spec[previous - 1] == '=';
  // A number where it stands is refused as a keyword is.
  const bool refusedWord = number > 0 || (!word.empty() && IsKeyword(word));
  if (number > 0 && afterEquals && key != "PASS" && key != "CONN") {
    if (key.empty())
      place += ": " + word + " is not a value taken here";
    else if (TakesQuoted(spec, offset, word, pos))
      place += ": " + word + (std::count(word.begin(), word.end(), '.') > 1 ? " is not a name" : " is a number") +
               "; to use it as a text, quote it: \"" + word + "\"";
    else
      place += ": " + key + " does not take " + word;
  } else if (refusedWord && (key == "PASS" || key == "CONN")) {
    // The word may be a secret, or a part of one: not repeated.
    place += ": the value of " + key + " holds a keyword or a comma is missing after it; quote the value";
  } else if (refusedWord) {
    // What stands before the keyword: the end of a complete value means the
    // comma between two options is missing; otherwise a name is expected.
    char before = 0;
    size_t at = col;
    for (size_t k = line; k > 0 && before == 0; --k) {
      const std::string& t = lines[k - 1];
      if (k < line) at = t.size();
      while (at > 0 && (t[at - 1] == ' ' || t[at - 1] == '\t' || t[at - 1] == '\r')) --at;
      if (at > 0) before = t[at - 1];
    }
    // After '=' a value (a name) was expected; after ',' or '(' an option
    // or a field item, and this one is not taken there.
    if (before != 0 && before != '=' && before != '(' && before != ',')
      place += ": a comma is missing before " + word;
    else if (before == '=') {
      // Quoting helps only where the grammar takes the quoted word (see
      // TakesQuoted). Where a value of a set is expected (DT, METHOD, LEN,
      // ...) the word is not one of them.
      if (!key.empty() && TakesQuoted(spec, offset, word, pos))
        place += ": " + word + " is a keyword; to use it as a name, quote it: \"" + word + "\"";
      else if (!key.empty())
        place += ": " + key + " does not take " + word;
      else
        place += ": " + word + " is not a value taken here";
    } else
      place += ": " + word + " is not an option taken here";
  }
  return place;
}

// The parser's key ids of the items inside a field definition (CODEPAGE to
// SCALE); each item's key is the FLDDEFn keyword as written, ':' and the item.
constexpr int32_t kFieldItemFirst = 192, kFieldItemLast = 198;

std::vector<std::string> FieldKeywords(const std::string& spec) {
  std::vector<std::string> keywords;
  kvzp_host::ParsedSpec parsed;
  if (parsed.Parse(kvzp_host::U16(spec)) != 0) return keywords;
  std::string current;
  for (const kvzp_host::ParsedSpec::Item& item : parsed.Items()) {
    if (item.keyId < kFieldItemFirst || item.keyId > kFieldItemLast) continue;
    const std::string key = kvzp_host::Utf8(item.key);
    const std::string group = Upper(key.substr(0, key.find(':')));
    if (group != current) keywords.push_back(group);
    current = group;
  }
  return keywords;
}

bool PerValue(const std::string& code, const std::vector<std::pair<uint16_t, std::u16string>>& operands) {
  long method = KVZP_METHOD_MASK, emlFlags = 0, ccnFlags = 0, usFlags = 0;
  bool clockSeed = false;
  for (const auto& op : operands) {
    switch (op.first) {
      case KVZP_OPR_CTRL_WORD:
        return false;
      case KVZP_OPR_METHOD:
        method = OperandNumber(op.second);
        break;
      case KVZP_OPR_EML_FLAGS:
        emlFlags = OperandNumber(op.second);
        break;
      case KVZP_OPR_CCN_FLAGS:
        ccnFlags = OperandNumber(op.second);
        break;
      case KVZP_OPR_NID_US_FLAGS:
        usFlags = OperandNumber(op.second);
        break;
      case KVZP_OPR_HASH_SEED_RANDOM:
      case KVZP_OPR_COL_SEED_RANDOM:
        clockSeed = true;
        break;
      default:
        break;
    }
  }
  const bool random = method == KVZP_METHOD_RANDOM;
  if (code == "HASH") return !clockSeed;  // its methods hash alike
  if (code == "AFF" || code == "COL") return !clockSeed;
  if (code == "AGE") return true;
  if (code == "EML") return !random && (emlFlags & 8) != 0;  // only the hashed address has no sequence number
  if (code == "CCN") return !random && (ccnFlags & KVZP_FLAG_CCN_RANDOM) == 0;
  if (code == "NID") return !random && (usFlags & KVZP_FLAG_US_RANDOM) == 0;
  return false;
}

namespace {

// The most characters a date-time output format writes: every literal and
// the widest text of each item.
int64_t WidestDate(const std::u16string& format) {
  std::vector<FormatCodeItem> items(format.size() + 2);
  int32_t kind = 0;
  if (KVZPGetFormatCodes(format.c_str(), items.data(), &kind) != 0) return static_cast<int64_t>(format.size()) * 11;
  int64_t units = 0;
  for (size_t i = 0; i < items.size() && items[i].code != KVZP_FMT_END; ++i)
    units += KvzpFormatItemWidest(items[i].code);
  return units;
}

const std::u16string* Operand(const std::vector<std::pair<uint16_t, std::u16string>>& operands, uint16_t id) {
  for (const auto& op : operands)
    if (op.first == id) return &op.second;
  return nullptr;
}

using Operands = std::vector<std::pair<uint16_t, std::u16string>>;

// The most characters of an address EML writes: its whole address area.
constexpr int64_t kAddressMost = 775;

Writes EmailRoom(const Operands& ops);

Writes ByValue(int64_t units) {
  Writes w;
  w.units = units;
  return w;
}

Writes AffinityWrites(const Operands& ops) {
  Writes w;
  w.limit = "the provider masks a value of at most 4,096 characters, counted in UTF-16 units";
  w.limitUnits = kFillsLenMost;
  if (const std::u16string* len = Operand(ops, KVZP_OPR_COL_LENGTH)) {
    const long n = OperandNumber(*len);
    if (n == KVZP_COL_LENGTH_MAX) w.fillsLen = true;
    else if (n > 0) w.units = n;  // exactly that many characters
  }
  // A copy literal only replaces characters (bytes may grow, which the
  // value's room holds); its characters are counted all the same.
  if (const std::u16string* copy = Operand(ops, KVZP_OPR_COL_COPY)) w.units += static_cast<int64_t>(copy->size());
  return w;
}

Writes AgeWrites(const Operands& ops) {
  const std::u16string* dst = Operand(ops, KVZP_OPR_DST_DATE_FORMAT);
  const std::u16string* src = Operand(ops, KVZP_OPR_SRC_DATE_FORMAT);
  std::u16string format = u"%DD/%MM/%YYYY %HH24:%MI:%SS:%FFFFFF";
  if (dst != nullptr && !dst->empty()) format = *dst;
  else if (src != nullptr && !src->empty()) format = *src;
  return ByValue(WidestDate(format));
}

Writes EmailWrites(const Operands& ops) {
  Writes w = EmailRoom(ops);
  w.limit = "the provider writes an address of at most 775 characters";
  w.limitUnits = kAddressMost;
  return w;
}

Writes HashWrites(const Operands&) {
  Writes w = ByValue(11);  // a signed 32-bit number
  w.limit = "the provider reads a source of at most its LEN, or 2,048 characters without a LEN";
  return w;
}

Writes EmailRoom(const Operands& ops) {
  const std::u16string* flags = Operand(ops, KVZP_OPR_EML_FLAGS);
  const bool hashed = flags != nullptr && (OperandNumber(*flags) & 8) != 0;
  // A hashed local part and label of at most 17 characters each, a table
  // domain of at most 19; the source's own domain is in its value.
  if (hashed) return ByValue(17 + 1 + 17 + 1 + 19 + 8);
  if (Operand(ops, KVZP_OPR_EML_NAME1COL_INDEX) || Operand(ops, KVZP_OPR_EML_NAME2COL_INDEX) ||
      Operand(ops, KVZP_OPR_EML_NAME1COL_NAME) || Operand(ops, KVZP_OPR_EML_NAME2COL_NAME))
    return ByValue(kAddressMost);  // names of other columns: the whole address area
  const std::u16string* prefix = Operand(ops, KVZP_OPR_EML_USERPRFX);
  const std::u16string* domain = Operand(ops, KVZP_OPR_EML_LITDOMAIN);
  const int64_t user = prefix != nullptr ? std::max<int64_t>(static_cast<int64_t>(prefix->size()), 5) : 5;  // "email"
  const int64_t at = std::max<int64_t>(domain != nullptr ? static_cast<int64_t>(domain->size()) : 0, 19);
  return ByValue(user + 20 + 1 + at + 4);  // a sequence number of up to 20 digits and "@"
}

Writes Anything() {
  Writes w;
  w.len = true;
  return w;
}

Writes Lookup(const Operands&) {
  Writes w;
  w.whole = true;
  return w;
}

// What each provider writes, by its own operands; a provider without a row
// can write anything its field holds.
const struct {
  const char* code;
  Writes (*writes)(const Operands&);
} kWrites[] = {
    {"HASH", HashWrites},
    {"AFF", AffinityWrites},
    {"COL", AffinityWrites},
    {"EML", EmailWrites},
    {"AGE", AgeWrites},
    {"CCN", [](const Operands&) { return ByValue(32); }},  // a card number with separators
    {"NID", [](const Operands&) { return ByValue(32); }},  // an identifier with separators
    {"DSWAP", [](const Operands&) { return ByValue(0); }},  // swaps: the column's longest value
    {"DDSWAP", [](const Operands&) { return ByValue(0); }},
    {"CDSWAP", [](const Operands&) { return ByValue(0); }},
    {"DS", [](const Operands&) { return ByValue(0); }},
    {"DDS", [](const Operands&) { return ByValue(0); }},
    {"CDS", [](const Operands&) { return ByValue(0); }},
    {"LKP", Lookup},
    {"HASH_LKP", Lookup},
    {"RAN_LKP", Lookup},
};

}  // namespace

Writes WrittenRoom(const std::string& code, const Operands& operands) {
  for (const auto& row : kWrites)
    if (code == row.code) return row.writes(operands);
  return Anything();
}

size_t DefaultThreads() {
  cpu_set_t set;
  CPU_ZERO(&set);
  int n = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
  return static_cast<size_t>(std::max(1, std::min(n, 4)));
}

}  // namespace kvzp_mask
