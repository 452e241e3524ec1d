#include "csv.h"

namespace kvzp_mask {

namespace {

// Bytes that end a run of plain text: a line end or a quote.
struct Stops {
  bool at[256] = {};
  Stops() { at['\n'] = at['\r'] = at['"'] = true; }
};
const Stops kStops;

}  // namespace

bool NextRecord(Input& in, char delimiter, RawRecord* rec, size_t* consumed) {
  if (!in.Have(1)) return false;
  enum { kPlain, kQuoted, kClosing } state = kPlain;  // kClosing: after a quoted field's quote
  size_t i = 0, lines = 1;
  const unsigned char* d = reinterpret_cast<const unsigned char*>(in.Data());
  size_t n = in.Size();
  for (;;) {
    if (i == n) {  // more input, or the record ends with it
      if (in.AtEnd()) break;
      in.Have(n + 1);  // may move the buffer
      d = reinterpret_cast<const unsigned char*>(in.Data());
      if (in.Size() == n) break;
      n = in.Size();
    }
    if (state != kQuoted) {
      // Unquoted text up to a line end or a quote.
      while (i < n && !kStops.at[d[i]]) ++i;
      if (i == n) continue;
      const unsigned char c = d[i];
      if (c == '\n' || c == '\r') break;
      // A quote right after a closing quote is a doubled one; where a field
      // starts (the record's start, or after a delimiter, which outside
      // quotes always ends a field) it opens a quoted field; elsewhere it is
      // data.
      if (state == kClosing && d[i - 1] == '"')
        state = kQuoted;
      else if (i == 0 || d[i - 1] == static_cast<unsigned char>(delimiter))
        state = kQuoted;
      else
        state = kPlain;
      ++i;
      continue;
    }
    // Inside a quoted field: everything up to the next quote is data.
    const unsigned char* q = static_cast<const unsigned char*>(memchr(d + i, '"', n - i));
    const size_t stop = q != nullptr ? static_cast<size_t>(q - d) : n;
    for (size_t k = i; k < stop; ++k)
      if (d[k] == '\n' ? k == 0 || d[k - 1] != '\r' : d[k] == '\r') ++lines;
    i = stop;
    if (q != nullptr) {
      state = kClosing;
      ++i;
    }
  }
  rec->text = reinterpret_cast<const char*>(d);
  rec->size = i;
  rec->lines = lines;
  rec->open = state == kQuoted;
  size_t end = i;
  if (end < n) {  // the line end: CR, LF or CR LF
    if (d[end] == '\r') {
      if (end + 1 == n && !in.AtEnd()) {  // an LF may follow
        in.Have(n + 1);
        d = reinterpret_cast<const unsigned char*>(in.Data());
        n = in.Size();
        rec->text = reinterpret_cast<const char*>(d);
      }
      end += end + 1 < n && d[end + 1] == '\n' ? 2 : 1;
    } else {
      end += 1;
    }
  }
  *consumed = end;
  return true;
}

const char* SplitRecord(const char* p, size_t n, char delimiter, std::vector<Span>* fields) {
  fields->clear();
  size_t i = 0;
  for (;;) {
    Span s{i, 0, false};
    if (i < n && p[i] == '"') {
      s.quoted = true;
      ++i;
      for (;;) {
        const char* q = static_cast<const char*>(memchr(p + i, '"', n - i));
        if (q == nullptr) return "a quoted field is not closed (the rest of the input is read as this one record)";
        i = static_cast<size_t>(q - p) + 1;
        if (i < n && p[i] == '"') {
          ++i;
          continue;
        }
        break;
      }
      if (i < n && p[i] != delimiter) return "text after a closing quote";
    } else {
      const char* q = static_cast<const char*>(memchr(p + i, delimiter, n - i));
      i = q != nullptr ? static_cast<size_t>(q - p) : n;
    }
    s.end = i;
    fields->push_back(s);
    if (i >= n) return "";
    ++i;  // the delimiter
    if (i == n) {
      fields->push_back(Span{n, n, false});
      return "";
    }
  }
}

void FieldValue(const char* raw, const Span& s, std::string* out) {
  out->clear();
  if (!s.quoted) {
    out->assign(raw + s.begin, s.end - s.begin);
    return;
  }
  // Between the quotes; a doubled quote is one.
  const char* p = raw + s.begin + 1;
  const char* end = raw + s.end - 1;
  while (p < end) {
    const char* q = static_cast<const char*>(memchr(p, '"', static_cast<size_t>(end - p)));
    if (q == nullptr) {
      out->append(p, static_cast<size_t>(end - p));
      break;
    }
    out->append(p, static_cast<size_t>(q - p) + 1);
    p = q + 2;
  }
}

void AppendField(std::string* out, const char* p, size_t n, char delimiter) {
  bool quote = n == 0;
  const unsigned char d = static_cast<unsigned char>(delimiter);
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(p[i]);
    // Above the quote only the delimiter needs one (most bytes of a value).
    if ((c > '"' && c != d) || (c != '"' && c != '\n' && c != '\r' && c != d)) continue;
    quote = true;
    break;
  }
  if (!quote) {
    out->append(p, n);
    return;
  }
  out->push_back('"');
  const char* end = p + n;
  while (p < end) {
    const char* q = static_cast<const char*>(memchr(p, '"', static_cast<size_t>(end - p)));
    if (q == nullptr) {
      out->append(p, static_cast<size_t>(end - p));
      break;
    }
    out->append(p, static_cast<size_t>(q - p) + 1);
    out->push_back('"');
    p = q + 1;
  }
  out->push_back('"');
}

}  // namespace kvzp_mask
