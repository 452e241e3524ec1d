#include "csv.h"

namespace kvzp_mask {

bool NextRecord(Input& in, char delimiter, RawRecord* rec, size_t* consumed) {
  if (!in.Have(1)) return false;
  // The first line; without a quote it is the record.
  size_t scanned = 0;
  const char* nl = nullptr;
  for (;;) {
    nl = static_cast<const char*>(memchr(in.Data() + scanned, '\n', in.Size() - scanned));
    if (nl != nullptr || in.AtEnd()) break;
    scanned = in.Size();
    in.Have(scanned + 1);
  }
  const char* d = in.Data();
  const size_t lineEnd = nl != nullptr ? static_cast<size_t>(nl - d) : in.Size();
  size_t end = lineEnd, lines = 1;
  bool whole = nl != nullptr;  // ends at a line end
  if (memchr(d, '"', lineEnd) != nullptr) {
    enum { kStart, kUnquoted, kQuoted, kClosing } state = kStart;
    bool open = false;
    size_t i = 0;
    for (;;) {
      if (i >= in.Size()) {
        if (!in.AtEnd() && in.Have(i + 1) && i < in.Size()) continue;
        open = state == kQuoted;
        end = i;
        whole = false;
        break;
      }
      const char c = in.Data()[i];
      if (c == '\n') {
        if (state != kQuoted) {
          end = i;
          whole = true;
          break;
        }
        if (++lines > kMaxRecordLines) {
          open = true;
          break;
        }
      } else if (state == kStart) {
        state = c == '"' ? kQuoted : c == delimiter ? kStart : kUnquoted;
      } else if (state == kUnquoted) {
        if (c == delimiter) state = kStart;
      } else if (state == kQuoted) {
        if (c == '"') state = kClosing;
      } else {  // after a quote in a quoted field: a doubled quote, or the field's end
        state = c == '"' ? kQuoted : c == delimiter ? kStart : kUnquoted;
      }
      ++i;
    }
    if (open) {  // the first line alone
      end = lineEnd;
      lines = 1;
      whole = lineEnd < in.Size();
    }
  }
  d = in.Data();
  rec->text = d;
  rec->size = end;
  rec->lines = lines;
  *consumed = whole ? end + 1 : end;
  if (rec->size > 0 && d[rec->size - 1] == '\r') --rec->size;
  return true;
}

const char* SplitRecord(const char* p, size_t n, char delimiter, std::vector<Span>* fields) {
  fields->clear();
  size_t i = 0;
  for (;;) {
    Span s{static_cast<uint32_t>(i), 0, false};
    if (i < n && p[i] == '"') {
      s.quoted = true;
      ++i;
      for (;;) {
        const char* q = static_cast<const char*>(memchr(p + i, '"', n - i));
        if (q == nullptr) return "a quoted field is not closed";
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
    s.end = static_cast<uint32_t>(i);
    fields->push_back(s);
    if (i >= n) return "";
    ++i;  // the delimiter
    if (i == n) {
      fields->push_back(Span{static_cast<uint32_t>(n), static_cast<uint32_t>(n), false});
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
  for (uint32_t i = s.begin + 1; i + 1 < s.end; ++i) {
    char c = raw[i];
    if (c == '"') ++i;  // the first of two
    else if (c == '\r' && i + 2 < s.end && raw[i + 1] == '\n') continue;
    out->push_back(c);
  }
}

void AppendField(std::string* out, const char* p, size_t n, char delimiter) {
  bool quote = n == 0;
  for (size_t i = 0; i < n && !quote; ++i) {
    char c = p[i];
    quote = c == delimiter || c == '"' || c == '\n' || c == '\r';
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
