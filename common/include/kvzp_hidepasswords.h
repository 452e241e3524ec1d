// Hides the passwords a connection text may carry, in place: every hidden
// character becomes '*', so the text keeps its length. Every message, error
// token and trace line that shows a connection text shows it after
// KvzpHidePasswords. C++ only, inline.
//
// Hidden:
// - the value of a key that names a password (PWD, PASSWORD, PASSWD, PASS;
//   any case, blanks around), plain, in braces ("}}" for '}') or in quotes,
//   which may hold ';';
// - the password of user/password or user:password before '@', or standing
//   alone, in the whole text or in the value of any key;
// - what follows the last '/' after a descriptor "(...)/user/password",
//   after host:port/service/ or after //host/service/.
// Kept: names, paths ("/dir/file"), host:port/service, //host:port/service.
#ifndef KVZP_HIDEPASSWORDS_H
#define KVZP_HIDEPASSWORDS_H

#include "kvzp_ctrlblk.h"

namespace kvzp_hide {

inline KVZP_WCHAR Upper(KVZP_WCHAR c) { return c >= u'a' && c <= u'z' ? static_cast<KVZP_WCHAR>(c - 32) : c; }
inline bool Blank(KVZP_WCHAR c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }
inline bool Letter(KVZP_WCHAR c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

inline void Star(KVZP_WCHAR* from, const KVZP_WCHAR* to) {
  for (; from < to; ++from) *from = u'*';
}

inline const KVZP_WCHAR* Find(const KVZP_WCHAR* from, const KVZP_WCHAR* to, KVZP_WCHAR c) {
  while (from < to && *from != c) ++from;
  return from;
}

// Whether [from, to), blanks left out, is PWD, PASSWORD, PASSWD or PASS.
inline bool PasswordKey(const KVZP_WCHAR* from, const KVZP_WCHAR* to) {
  char key[9];
  int n = 0;
  for (; from < to; ++from) {
    if (Blank(*from)) continue;
    if (n == 8 || !Letter(*from)) return false;
    key[n++] = static_cast<char>(Upper(*from));
  }
  key[n] = 0;
  auto same = [&](const char* name) {
    for (int i = 0;; ++i) {
      if (key[i] != name[i]) return false;
      if (key[i] == 0) return true;
    }
  };
  return same("PWD") || same("PASSWORD") || same("PASSWD") || same("PASS");
}

// The end of a value that starts at `p`: past its braces ("}}" is one '}')
// or quotes (a doubled quote is one), then up to the first stop character
// (';', and ')' when `paren`) or `to`. An open brace or quote runs to `to`.
inline const KVZP_WCHAR* ValueEnd(const KVZP_WCHAR* p, const KVZP_WCHAR* to, bool paren) {
  if (p < to && (*p == u'{' || *p == u'\'' || *p == u'"')) {
    const KVZP_WCHAR close = *p == u'{' ? u'}' : *p;
    for (++p; p < to; ++p) {
      if (*p != close) continue;
      if (p + 1 < to && p[1] == close) {
        ++p;  // doubled: one character of the value
        continue;
      }
      ++p;
      break;
    }
  }
  while (p < to && *p != u';' && !(paren && *p == u')')) ++p;
  return p;
}

// The value of every password key in [from, to): a key is the letters just
// before '=' (blanks between them and '=' allowed).
inline void HideKeyValues(KVZP_WCHAR* from, KVZP_WCHAR* to) {
  for (KVZP_WCHAR* p = from; p < to; ++p) {
    if (*p != u'=') continue;
    const KVZP_WCHAR* keyEnd = p;
    while (keyEnd > from && Blank(keyEnd[-1])) --keyEnd;
    const KVZP_WCHAR* key = keyEnd;
    while (key > from && Letter(key[-1])) --key;
    if (key == keyEnd || !PasswordKey(key, keyEnd)) continue;
    KVZP_WCHAR* value = p + 1;
    while (value < to && Blank(*value)) ++value;
    KVZP_WCHAR* end = const_cast<KVZP_WCHAR*>(ValueEnd(value, to, true));
    Star(value, end);
    p = end > value ? end - 1 : value;
  }
}

// Hides what follows the last '/' in [from, to) when there is one.
inline void HideAfterLastSlash(KVZP_WCHAR* from, KVZP_WCHAR* to) {
  KVZP_WCHAR* last = nullptr;
  for (KVZP_WCHAR* p = from; p < to; ++p)
    if (*p == u'/') last = p;
  if (last != nullptr) Star(last + 1, to);
}

// A connect identifier without credentials before it: a descriptor, a path,
// //host[:port]/service, host:port/service, or user/password, user:password.
inline void HideInIdentifier(KVZP_WCHAR* from, KVZP_WCHAR* to) {
  if (from == to) return;
  if (*from == u'(') {
    int depth = 0;
    KVZP_WCHAR* p = from;
    for (; p < to; ++p) {
      if (*p == u'(') ++depth;
      if (*p == u')' && --depth == 0) break;
    }
    if (p < to) HideAfterLastSlash(p + 1, to);
    return;
  }
  if (*from == u'/') {
    // "//host:port/service" keeps one '/' after the host; "/dir/file" is a path.
    if (to - from > 2 && from[1] == u'/') {
      KVZP_WCHAR* service = const_cast<KVZP_WCHAR*>(Find(from + 2, to, u'/'));
      if (service < to) HideAfterLastSlash(service + 1, to);
    }
    return;
  }
  KVZP_WCHAR* slash = const_cast<KVZP_WCHAR*>(Find(from, to, u'/'));
  KVZP_WCHAR* colon = const_cast<KVZP_WCHAR*>(Find(from, slash, u':'));
  if (colon < slash) {
    bool port = colon + 1 < slash;
    for (const KVZP_WCHAR* q = colon + 1; q < slash && port; ++q) port = *q >= u'0' && *q <= u'9';
    if (!port) {
      Star(colon + 1, to);  // user:password
    } else if (slash < to) {
      HideAfterLastSlash(slash + 1, to);  // host:port/service/password
    }
    return;
  }
  if (slash < to) Star(slash + 1, to);  // user/password
}

// A connect string [user[/password]@]identifier, or any other value.
inline void HideInConnect(KVZP_WCHAR* from, KVZP_WCHAR* to) {
  HideKeyValues(from, to);
  KVZP_WCHAR* at = nullptr;
  for (KVZP_WCHAR* p = from; p < to; ++p)
    if (*p == u'@') at = p;
  if (at == nullptr) return HideInIdentifier(from, to);
  // The password runs from the first '/' or ':' up to the last '@'.
  for (KVZP_WCHAR* p = from; p < at; ++p)
    if (*p == u'/' || *p == u':') {
      Star(p + 1, at);
      break;
    }
  HideInIdentifier(at + 1, to);
}

// An ODBC connection string: attributes apart by ';', each a key, '=' and a
// value. A password key's value is hidden whole; any other value (inside
// its braces or quotes) as a connect string.
inline void HideInAttributes(KVZP_WCHAR* text, KVZP_WCHAR* to) {
  KVZP_WCHAR* p = text;
  while (p < to) {
    while (p < to && Blank(*p)) ++p;
    const KVZP_WCHAR* key = p;
    while (p < to && *p != u'=' && *p != u';') ++p;
    if (p == to || *p != u'=') {  // no value: the next attribute
      if (p < to) ++p;
      continue;
    }
    const KVZP_WCHAR* keyEnd = p;
    ++p;
    while (p < to && Blank(*p)) ++p;
    KVZP_WCHAR* value = p;
    KVZP_WCHAR* end = const_cast<KVZP_WCHAR*>(ValueEnd(value, to, false));
    if (PasswordKey(key, keyEnd)) {
      Star(value, end);
    } else if (value < end && (*value == u'{' || *value == u'\'' || *value == u'"')) {
      KVZP_WCHAR* inner = value + 1;
      KVZP_WCHAR* close = inner;
      const KVZP_WCHAR c = *value == u'{' ? u'}' : *value;
      while (close < end && *close != c) ++close;  // a doubled one ends it early: hides no less
      HideInConnect(inner, close);
    } else {
      HideInConnect(value, end);
    }
    p = end;
    if (p < to) ++p;  // the ';'
  }
}

}  // namespace kvzp_hide

// Hides the passwords of a terminated connection text in place. A text
// that starts with a key and '=' (no '/', '@' or '(' before the first '=')
// is an ODBC connection string; any other is a data source name or a
// connect string.
inline void KvzpHidePasswords(KVZP_WCHAR* text) {
  if (text == nullptr) return;
  KVZP_WCHAR* end = text;
  while (*end != 0) ++end;
  for (const KVZP_WCHAR* p = text; p < end; ++p) {
    if (*p == u'=') return kvzp_hide::HideInAttributes(text, end);
    if (*p == u'/' || *p == u'@' || *p == u'(') break;
  }
  kvzp_hide::HideInConnect(text, end);
}

#endif
