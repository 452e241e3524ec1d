// Hides the secrets a connection text may carry, in place: every hidden
// character becomes '*', so the text keeps its length. Every message, error
// token and trace line that shows a connection text shows it after
// KvzpHidePasswords. C++ only, inline.
//
// Shown are only the values of keys known to be harmless (DSN, DRIVER,
// SERVER, HOST, PORT, DATABASE, UID, USER and the like); every other value
// is hidden whole, any key that names a credential (PW, PASS, TOKEN, SECRET,
// KEY, CRED anywhere in its name) included. A value in braces or quotes
// runs to its closer ("}}" and a doubled quote are one character of it),
// then on to the separator. Attributes are apart by ';'; in a descriptor
// "(KEY=value)" a value also ends at ')'. A shown value is read again: its
// own key=value pairs, and in any part without a key:
// - the password of user/password or user:password before '@', or standing
//   alone;
// - what follows the last '/' after a descriptor "(...)/user/password",
//   after host:port/service or after //host/service.
// Names, paths ("/dir/file"), host:port/service, //host:port/service are
// kept. Last, any other place of the text holding a hidden text is hidden.
#ifndef KVZP_HIDEPASSWORDS_H
#define KVZP_HIDEPASSWORDS_H

#include <string>
#include <vector>

#include "kvzp_ctrlblk.h"

namespace kvzp_hide {

// A hidden text shorter than this is not looked for elsewhere.
constexpr size_t kMinSecretUnits = 3;
constexpr int kMaxDepth = 16;

inline KVZP_WCHAR Upper(KVZP_WCHAR c) { return c >= u'a' && c <= u'z' ? static_cast<KVZP_WCHAR>(c - 32) : c; }
inline bool Blank(KVZP_WCHAR c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }
inline bool Letter(KVZP_WCHAR c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
inline bool Digit(KVZP_WCHAR c) { return c >= u'0' && c <= u'9'; }
// A character of a key's word.
inline bool KeyChar(KVZP_WCHAR c) { return Letter(c) || Digit(c) || c == u'_' || c == u'-' || c == u'.'; }
inline bool Opener(KVZP_WCHAR c) { return c == u'{' || c == u'\'' || c == u'"'; }
inline KVZP_WCHAR CloserOf(KVZP_WCHAR c) { return c == u'{' ? u'}' : c; }

// The key [from, to) in upper case, letters and digits only ("User ID" and
// "USER_ID" are "USERID").
inline std::string KeyName(const KVZP_WCHAR* from, const KVZP_WCHAR* to) {
  std::string key;
  for (; from < to; ++from)
    if (Letter(*from) || Digit(*from)) key.push_back(static_cast<char>(Upper(*from)));
  return key;
}

inline bool NamesCredential(const std::string& key) {
  static const char* const kParts[] = {"PW", "PASS", "TOKEN", "SECRET", "KEY", "CRED", "AUTH", "CERT", "SIGNATURE"};
  for (const char* part : kParts)
    if (key.find(part) != std::string::npos) return true;
  return false;
}

// Keys whose values a user needs to read in an error and which carry no
// secret of their own.
inline bool Harmless(const KVZP_WCHAR* from, const KVZP_WCHAR* to) {
  static const char* const kShown[] = {
      "DSN", "FILEDSN", "DRIVER", "SERVER", "SERVERNAME", "HOST", "HOSTNAME", "HOSTADDR", "ADDR", "ADDRESS",
      "PORT", "DATABASE", "DATABASENAME", "DB", "DBNAME", "DBQ", "INITIALCATALOG", "CATALOG", "SCHEMA",
      "CURRENTSCHEMA", "UID", "USER", "USERNAME", "USERID", "APP", "APPLICATIONNAME", "WSID", "PROTOCOL",
      "SERVICE", "SERVICENAME", "SID", "INSTANCE", "INSTANCENAME", "DESCRIPTION", "DESCRIPTIONLIST",
      "ADDRESSLIST", "CONNECTDATA", "TIMEOUT", "LOGINTIMEOUT", "CONNECTTIMEOUT", "CHARSET", "ENCODING",
      "LANGUAGE", "READONLY", "SSLMODE", "ENCRYPT", "TRUSTEDCONNECTION", "FAILOVER", "LOADBALANCE"};
  const std::string key = KeyName(from, to);
  if (key.empty() || NamesCredential(key)) return false;
  for (const char* name : kShown)
    if (key == name) return true;
  return false;
}

// Finds the hidden parts of one text; Apply stars them and every other
// place that holds one of them.
class Scanner {
 public:
  Scanner(KVZP_WCHAR* text, KVZP_WCHAR* end) : text_(text), end_(end), hide_(static_cast<size_t>(end - text), 0) {}

  void Run() { List(text_, end_, 0); }

  // The hidden texts (each also without its braces or quotes, doubled
  // closers undone), then the text with them hidden everywhere.
  void Apply(std::vector<std::u16string>* secrets) {
    std::vector<std::u16string> found;
    const size_t n = hide_.size();
    for (size_t i = 0; i < n;) {
      if (!hide_[i]) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < n && hide_[j]) ++j;
      size_t a = i, b = j;
      while (a < b && Blank(text_[a])) ++a;
      while (b > a && Blank(text_[b - 1])) --b;
      if (a < b) {
        found.emplace_back(reinterpret_cast<const char16_t*>(text_ + a), b - a);
        if (b - a >= 2 && Opener(text_[a])) {
          const KVZP_WCHAR closer = CloserOf(text_[a]);
          std::u16string inner;
          for (size_t k = a + 1; k < b; ++k) {
            if (text_[k] == closer && k + 1 < b && text_[k + 1] == closer) ++k;
            else if (text_[k] == closer) break;
            inner.push_back(static_cast<char16_t>(text_[k]));
          }
          found.push_back(inner);
        }
      }
      i = j;
    }
    for (const std::u16string& s : found) {
      if (s.size() < kMinSecretUnits) continue;
      for (size_t at = 0; at + s.size() <= n; ++at)
        if (std::char_traits<char16_t>::compare(reinterpret_cast<const char16_t*>(text_ + at), s.data(), s.size()) == 0)
          for (size_t k = 0; k < s.size(); ++k) hide_[at + k] = 1;
    }
    for (size_t i = 0; i < n; ++i)
      if (hide_[i]) text_[i] = u'*';
    if (secrets != nullptr)
      for (std::u16string& s : found)
        if (s.size() >= kMinSecretUnits) secrets->push_back(std::move(s));
  }

 private:
  void Star(const KVZP_WCHAR* from, const KVZP_WCHAR* to) {
    for (; from < to; ++from) hide_[static_cast<size_t>(from - text_)] = 1;
  }

  // The closer of a value that opens at `p` ("}}" or a doubled quote is one
  // character of the value), or `to` when it never closes.
  static const KVZP_WCHAR* Closer(const KVZP_WCHAR* p, const KVZP_WCHAR* to) {
    const KVZP_WCHAR closer = CloserOf(*p);
    for (++p; p < to; ++p) {
      if (*p != closer) continue;
      if (p + 1 < to && p[1] == closer) {
        ++p;
        continue;
      }
      return p;
    }
    return to;
  }

  // The end of the attribute that starts at `p`: the next ';' outside a
  // braced or quoted value.
  static const KVZP_WCHAR* AttributeEnd(const KVZP_WCHAR* p, const KVZP_WCHAR* to) {
    bool valueStart = false;  // just after '=' (and blanks)
    for (; p < to; ++p) {
      if (*p == u';') return p;
      if (valueStart && Opener(*p)) {
        p = Closer(p, to);
        if (p == to) return to;
        valueStart = false;
        continue;
      }
      if (*p == u'=') valueStart = true;
      else if (!Blank(*p)) valueStart = false;
    }
    return to;
  }

  // The '=' of a key that starts at `p`: key characters and blanks, then
  // '='; else null.
  static const KVZP_WCHAR* KeyEquals(const KVZP_WCHAR* p, const KVZP_WCHAR* to) {
    const KVZP_WCHAR* start = p;
    while (p < to && (KeyChar(*p) || Blank(*p))) ++p;
    if (p == to || *p != u'=') return nullptr;
    for (const KVZP_WCHAR* q = start; q < p; ++q)
      if (!Blank(*q)) return p;
    return nullptr;
  }

  // Attributes apart by ';'.
  void List(const KVZP_WCHAR* from, const KVZP_WCHAR* to, int depth) {
    if (depth > kMaxDepth) return Star(from, to);
    for (const KVZP_WCHAR* p = from; p < to;) {
      const KVZP_WCHAR* end = AttributeEnd(p, to);
      Attribute(p, end, depth);
      p = end < to ? end + 1 : to;
    }
  }

  // key=value, or a connect string.
  void Attribute(const KVZP_WCHAR* from, const KVZP_WCHAR* to, int depth) {
    while (from < to && Blank(*from)) ++from;
    if (from == to) return;
    if (const KVZP_WCHAR* eq = KeyEquals(from, to); eq != nullptr) return Pair(from, eq, to, depth);
    Shown(from, to, depth);
  }

  // The value after the '=' at `eq` of the key [key, eq), up to `to`.
  void Pair(const KVZP_WCHAR* key, const KVZP_WCHAR* eq, const KVZP_WCHAR* to, int depth) {
    const KVZP_WCHAR* value = eq + 1;
    while (value < to && Blank(*value)) ++value;
    if (!Harmless(key, eq)) return Star(value, to);
    if (value < to && Opener(*value)) {
      const KVZP_WCHAR* close = Closer(value, to);
      List(value + 1, close, depth + 1);
      if (close < to) Shown(close + 1, to, depth + 1);
      return;
    }
    Shown(value, to, depth + 1);
  }

  // A shown text: as a connect string, then its own key=value pairs (a key
  // is the word before '=', its value runs to the end).
  void Shown(const KVZP_WCHAR* from, const KVZP_WCHAR* to, int depth) {
    if (depth > kMaxDepth) return Star(from, to);
    Connect(from, to, depth);
    int parens = 0;
    for (const KVZP_WCHAR* p = from; p < to; ++p) {
      if (*p == u'(') ++parens;
      else if (*p == u')' && parens > 0) --parens;
      if (*p != u'=' || parens > 0) continue;
      const KVZP_WCHAR* keyEnd = p;
      while (keyEnd > from && Blank(keyEnd[-1])) --keyEnd;
      const KVZP_WCHAR* key = keyEnd;
      while (key > from && KeyChar(key[-1])) --key;
      if (key == keyEnd) continue;
      return Pair(key, p, to, depth);
    }
  }

  // A connect string [user[/password]@]identifier.
  void Connect(const KVZP_WCHAR* from, const KVZP_WCHAR* to, int depth) {
    while (from < to && Blank(*from)) ++from;
    while (to > from && Blank(to[-1])) --to;
    if (from == to) return;
    const KVZP_WCHAR* at = nullptr;
    int parens = 0;
    for (const KVZP_WCHAR* p = from; p < to; ++p) {
      if (*p == u'(') ++parens;
      else if (*p == u')' && parens > 0) --parens;
      else if (*p == u'@' && parens == 0) at = p;
    }
    if (at == nullptr) return Identifier(from, to, depth);
    // The password runs from the first '/' or ':' up to the last '@'.
    for (const KVZP_WCHAR* p = from; p < at; ++p)
      if (*p == u'/' || *p == u':') {
        Star(p + 1, at);
        break;
      }
    Identifier(at + 1, to, depth);
  }

  // What follows the last '/' in [from, to), when there is one.
  void AfterLastSlash(const KVZP_WCHAR* from, const KVZP_WCHAR* to) {
    const KVZP_WCHAR* last = nullptr;
    for (const KVZP_WCHAR* p = from; p < to; ++p)
      if (*p == u'/') last = p;
    if (last != nullptr) Star(last + 1, to);
  }

  // A connect identifier without credentials before it: a descriptor, a
  // path, //host[:port]/service, host:port/service, user/password or
  // user:password.
  void Identifier(const KVZP_WCHAR* from, const KVZP_WCHAR* to, int depth) {
    if (from == to) return;
    if (*from == u'(') {
      const KVZP_WCHAR* p = Descriptor(from, to, depth + 1);
      AfterLastSlash(p, to);
      return;
    }
    if (*from == u'/') {
      // "//host:port/service" keeps one '/' after the host; "/dir/file" is a path.
      if (to - from > 2 && from[1] == u'/') {
        const KVZP_WCHAR* service = from + 2;
        while (service < to && *service != u'/') ++service;
        if (service < to) AfterLastSlash(service + 1, to);
      }
      return;
    }
    const KVZP_WCHAR* slash = from;
    while (slash < to && *slash != u'/') ++slash;
    const KVZP_WCHAR* colon = from;
    while (colon < slash && *colon != u':') ++colon;
    if (colon < slash) {
      bool port = colon + 1 < slash;
      for (const KVZP_WCHAR* q = colon + 1; q < slash && port; ++q) port = Digit(*q);
      if (!port) Star(colon + 1, to);  // user:password
      else if (slash < to) AfterLastSlash(slash + 1, to);  // host:port/service/password
      return;
    }
    if (slash < to) Star(slash + 1, to);  // user/password
  }

  // Groups "(KEY=value)" from `from`, which is '('; a value is groups of its
  // own or a text up to ')'. Answers the end of the groups.
  const KVZP_WCHAR* Descriptor(const KVZP_WCHAR* from, const KVZP_WCHAR* to, int depth) {
    const KVZP_WCHAR* p = from;
    while (p < to && *p == u'(') {
      if (depth > kMaxDepth) {
        Star(p, to);
        return to;
      }
      const KVZP_WCHAR* key = p + 1;
      const KVZP_WCHAR* eq = KeyEquals(key, to);
      if (eq == nullptr) {  // not a group: hidden to its ')'
        int parens = 0;
        const KVZP_WCHAR* q = p;
        for (; q < to; ++q) {
          if (*q == u'(') ++parens;
          if (*q == u')' && --parens == 0) break;
        }
        Star(p + 1, q);
        p = q < to ? q + 1 : to;
        continue;
      }
      const KVZP_WCHAR* value = eq + 1;
      while (value < to && Blank(*value)) ++value;
      const KVZP_WCHAR* end;
      if (value < to && *value == u'(') {
        end = Descriptor(value, to, depth + 1);
        while (end < to && *end != u')') ++end;  // anything else before ')' is hidden
        if (!Harmless(key, eq) && NamesCredential(KeyName(key, eq))) Star(value, end);
        else Star(DescriptorEnd(value, end), end);
      } else {
        end = value;
        while (end < to && *end != u')') ++end;
        if (!Harmless(key, eq)) Star(value, end);
        else Shown(value, end, depth + 1);
      }
      p = end < to ? end + 1 : to;
      while (p < to && Blank(*p)) ++p;
    }
    return p;
  }

  // Past the balanced groups from `p` (a '('), not beyond `to`.
  static const KVZP_WCHAR* DescriptorEnd(const KVZP_WCHAR* p, const KVZP_WCHAR* to) {
    int parens = 0;
    for (; p < to; ++p) {
      if (*p == u'(') ++parens;
      else if (*p == u')') {
        if (--parens == 0 && !(p + 1 < to && p[1] == u'(')) return p + 1;
      } else if (parens == 0 && !Blank(*p)) {
        return p;
      }
    }
    return to;
  }

  KVZP_WCHAR* text_;
  KVZP_WCHAR* end_;
  std::vector<char> hide_;
};

}  // namespace kvzp_hide

// Hides the secrets of a terminated connection text in place; the hidden
// texts (of kvzp_hide::kMinSecretUnits characters and more) are added to
// `secrets` when given, for KvzpHideSecrets on other texts.
inline void KvzpHidePasswords(KVZP_WCHAR* text, std::vector<std::u16string>* secrets = nullptr) {
  if (text == nullptr) return;
  KVZP_WCHAR* end = text;
  while (*end != 0) ++end;
  kvzp_hide::Scanner scanner(text, end);
  scanner.Run();
  scanner.Apply(secrets);
}

// Stars, in place, every place of a terminated text that holds one of the
// secrets.
inline void KvzpHideSecrets(KVZP_WCHAR* text, const std::vector<std::u16string>& secrets) {
  if (text == nullptr || secrets.empty()) return;
  size_t n = 0;
  while (text[n] != 0) ++n;
  std::vector<char> hide(n, 0);
  for (const std::u16string& s : secrets) {
    if (s.empty()) continue;
    for (size_t at = 0; at + s.size() <= n; ++at)
      if (std::char_traits<char16_t>::compare(reinterpret_cast<const char16_t*>(text + at), s.data(), s.size()) == 0)
        for (size_t k = 0; k < s.size(); ++k) hide[at + k] = 1;
  }
  for (size_t i = 0; i < n; ++i)
    if (hide[i]) text[i] = u'*';
}

#endif
