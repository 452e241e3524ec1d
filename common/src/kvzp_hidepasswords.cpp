// The hider of connection texts.
//
// Attributes are apart by ';' (not inside a braced or quoted value). A
// value in braces or quotes runs to its closer ("}}" and a doubled quote
// are one character of it), then on to the separator; in a descriptor
// "(KEY=value)" a value also ends at ')'.
// - key=value: the value of a harmless key is read again as a shown text;
//   any other value is hidden whole, and what it holds is looked for as a
//   connection text of its own, so that the password inside it is a secret
//   of its own too.
// - A part without a key: everything from its first '/' or ':' outside
//   parentheses (a '(' that opens no group "(KEY=" is a character) up to
//   the last '@' of the rest of the text, or to its end, is hidden,
//   whatever lies between (no brace, quote or parenthesis in it counts:
//   the part itself ends at the next ';' after its '/' or ':'). A quote or
//   brace that opens the part is a user ("sc(ott"/password) when it
//   closes before the part's first '/' or ':', or when a '/' or ':'
//   follows its closer (then in doubt what it holds after its own '/' or
//   ':' is hidden too); else it is a character of the part, wrapped whole
//   as a shell quotes it ('scott/password@db');
//   what follows that '@' up to the end of its part is a connect
//   identifier, and the parts after it are read afresh. An '@' that a '('
//   opening no group follows is the password's ("pw@(x"): the password
//   runs on past it. Every keyed value
//   a hidden password runs over is a secret of its own as well, with or
//   without an '@' after it; so is the password of scheme://user:password.
//   Without any '@' kept are: a name; a file path ("/dir/name.ext", path
//   characters only); a descriptor "(...)", and the user of
//   "(...)/user/password"; //host[:port]/service (what follows a further
//   '/' is hidden). host:port/service without "//" cannot be told from
//   user:password and shows as "host:" and stars. An unquoted '@' inside
//   a password cannot be told from the '@' before the identifier.
//   A password in double quotes after the '/' (Oracle's user/"password",
//   white space may stand between) is one value up to its closer (a doubled quote is one
//   character of it): an '@' inside it is none before an identifier. When
//   the last '@' of the list stands inside such a quote, or the quote never
//   closes, every keyless password before it runs to the end of its list.
//   What the quotes hold is a secret of its own.
// - A shown value (its own key=value pairs, and a connect string
//   [user/password@]identifier in it) is read to its own end: the password
//   of user/password or user:password before '@' or alone (host:port/service
//   alone is hidden from its ':' too), in a key that names a user
//   /password unless it is a path ("/dir/name"), what follows the last '/' after a descriptor, after
//   host:port/service after an '@' or after //host/service. A value that
//   opens with a user in braces or quotes ("scott"/password) reads what
//   follows the closer as that user's; one whose quote closes inside its
//   password ("scott/pw"x@db) is hidden from its first '/' or ':' to the
//   last '@' after the closer. A user/"password" in a keyed value or in an
//   identifier whose quote the end of its part cuts hides the rest of the
//   list, once for all the parts it holds. In any other harmless key a
//   value that starts with '/' and holds no '@' is a path, spared from the
//   /password reading alone: //host[:port]/service/password, an Oracle
//   quote right after its first '/' and a quote its end cuts are read in
//   it all the same. In every harmless value, a key that names a password
//   after white space, '?', '&', ',' or '(' ("/tmp password=pw") hides
//   what follows its '=' to the value's end. A '(' that opens no group
//   is hidden to its ')' and what it holds is read as a text of its own;
//   so is a part wrapped whole in quotes or braces, without them.
// A password is a secret of its own also without what wraps it at its
// ends, and without a quote or brace that closes inside it.
// Where a text can be read two ways (a quote or brace that opens a part as
// a user or as a character, a '(' that opens no group as a parenthesis or
// as a character, white space between a '/' and an Oracle quote or not),
// it is read each way, and what any reading hides is hidden and what any
// reading finds is a secret: a new rule adds a reading, never takes one.
// Last, any other place of the text holding a hidden text is hidden.
// Everything here takes time in proportion to the length of the text (and
// of the secrets); a text read several ways, a fixed number of times.
#include "kvzp_hidepasswords.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <forward_list>
#include <functional>
#include <memory>
#include <type_traits>
#include <string_view>
#include <utility>

namespace {

// A hidden text shorter than this is not looked for elsewhere.
constexpr size_t kMinSecretUnits = 3;
// Up to this many secrets found in a text are told apart one by one.
constexpr size_t kFewSecrets = 16;
constexpr int kMaxDepth = 16;
// Hidden values are read as texts of their own this many levels deep (each
// level reads its value again and records what it finds as secrets).
constexpr int kMaxNest = 4;

using P = const KVZP_WCHAR*;

KVZP_WCHAR Upper(KVZP_WCHAR c) { return c >= u'a' && c <= u'z' ? static_cast<KVZP_WCHAR>(c - 32) : c; }
bool Blank(KVZP_WCHAR c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }
bool Letter(KVZP_WCHAR c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool Digit(KVZP_WCHAR c) { return c >= u'0' && c <= u'9'; }
// A character of a key's word.
bool KeyChar(KVZP_WCHAR c) { return Letter(c) || Digit(c) || c == u'_' || c == u'-' || c == u'.'; }
// White space a user may type between two delimiters.
inline bool Space(KVZP_WCHAR c) {
  if (c <= u' ') return c == u' ' || (c >= u'\t' && c <= u'\r');
  if (c < 0x85) return false;
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
         c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}
bool Opener(KVZP_WCHAR c) { return c == u'{' || c == u'\'' || c == u'"'; }
KVZP_WCHAR CloserOf(KVZP_WCHAR c) { return c == u'{' ? u'}' : c; }
// What may wrap a password: quotes, braces, brackets and parentheses.
bool WrapChar(KVZP_WCHAR c) { return Opener(c) || c == u'}' || c == u'(' || c == u')' || c == u'[' || c == u']'; }
// A character of a file path as a connection text names one.
bool PathChar(KVZP_WCHAR c) {
  return Letter(c) || Digit(c) || c >= 0x80 || c == u'/' || c == u'.' || c == u'_' || c == u'-' || c == u'+' ||
         c == u'~';
}

// The key [from, to) in upper case, letters and digits only ("User ID" and
// "USER_ID" are "USERID").
std::string KeyName(P from, P to) {
  std::string key;
  for (; from < to; ++from)
    if (Letter(*from) || Digit(*from)) key.push_back(static_cast<char>(Upper(*from)));
  return key;
}

// Whether a key's name holds a word of a credential's: PW, PASS, TOKEN,
// SECRET, KEY, CRED, AUTH, CERT or SIGNATURE.
bool NamesCredential(std::string_view key) {
  static constexpr std::string_view kParts[] = {"PW",   "PASS", "TOKEN", "SECRET",   "KEY",
                                                "CRED", "AUTH", "CERT",  "SIGNATURE"};
  for (size_t i = 0; i + 1 < key.size(); ++i) {
    // Only these letters start a word.
    const char c = key[i];
    if (c != 'P' && c != 'T' && c != 'S' && c != 'K' && c != 'C' && c != 'A') continue;
    const std::string_view rest = key.substr(i);
    for (std::string_view part : kParts)
      if (part[0] == c && rest.substr(0, part.size()) == part) return true;
  }
  return false;
}

// The longest name of a harmless key.
constexpr size_t kLongestShown = 17;

// KeyName(from, to) in `out`, or empty when it is longer than
// kLongestShown (no harmless key's).
std::string_view ShortKeyName(P from, P to, char (&out)[kLongestShown]) {
  size_t n = 0;
  for (; from < to; ++from) {
    if (!Letter(*from) && !Digit(*from)) continue;
    if (n == kLongestShown) return {};
    out[n++] = static_cast<char>(Upper(*from));
  }
  return std::string_view(out, n);
}

// Keys whose values a user needs to read in an error and which carry no
// secret of their own.
bool Harmless(P from, P to) {
  static constexpr std::string_view kShown[] = {
      "DSN", "FILEDSN", "DRIVER", "SERVER", "SERVERNAME", "HOST", "HOSTNAME", "HOSTADDR", "ADDR", "ADDRESS",
      "PORT", "DATABASE", "DATABASENAME", "DB", "DBNAME", "DBQ", "INITIALCATALOG", "CATALOG", "SCHEMA",
      "CURRENTSCHEMA", "UID", "USER", "USERNAME", "USERID", "APP", "APPLICATIONNAME", "WSID", "PROTOCOL",
      "SERVICE", "SERVICENAME", "SID", "INSTANCE", "INSTANCENAME", "DESCRIPTION", "DESCRIPTIONLIST",
      "ADDRESSLIST", "CONNECTDATA", "TIMEOUT", "LOGINTIMEOUT", "CONNECTTIMEOUT", "CHARSET", "ENCODING",
      "LANGUAGE", "READONLY", "SSLMODE", "ENCRYPT", "TRUSTEDCONNECTION", "FAILOVER", "LOADBALANCE"};
  char name[kLongestShown];
  const std::string_view key = ShortKeyName(from, to, name);
  if (key.empty() || NamesCredential(key)) return false;
  for (std::string_view shown : kShown)
    if (key == shown) return true;
  return false;
}

// Keys that name a password, as the docs list them.
bool NamesPassword(P from, P to) {
  char name[kLongestShown];
  const std::string_view key = ShortKeyName(from, to, name);
  return key == "PWD" || key == "PASSWORD" || key == "PASSWD" || key == "PASS";
}

// Keys that name a user ("User ID", "USER_ID"): a value /password in them
// is a password, never a path.
bool NamesUser(P from, P to) {
  char name[kLongestShown];
  const std::string_view key = ShortKeyName(from, to, name);
  return key == "UID" || key == "USER" || key == "USERNAME" || key == "USERID";
}

// The closer of a value that opens at `p` ("}}" or a doubled quote is one
// character of the value), or `to` when it never closes.
P Closer(P p, P to) {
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

// Whether the value that opens at `p` holds a doubled closer before `close`.
bool HoldsDoubled(P p, P close) {
  const KVZP_WCHAR closer = CloserOf(*p);
  for (++p; p + 1 < close; ++p)
    if (*p == closer && p[1] == closer) return true;
  return false;
}

// The value in its braces or quotes, doubled closers undone.
std::u16string Unquoted(P from, P to) {
  const KVZP_WCHAR closer = CloserOf(*from);
  std::u16string inner;
  for (P k = from + 1; k < to; ++k) {
    if (*k == closer && k + 1 < to && k[1] == closer) ++k;
    else if (*k == closer) break;
    inner.push_back(static_cast<char16_t>(*k));
  }
  return inner;
}

// Texts that secrets read elsewhere than in the connection text (values
// without their braces or quotes); a list keeps each where it is, and
// takes no memory until the first.
using Owned = std::forward_list<std::u16string>;
using View = std::u16string_view;

View ViewOf(P from, P to) { return View(reinterpret_cast<const char16_t*>(from), static_cast<size_t>(to - from)); }

// Unquoted(from, to) where it stands in the text when no closer is doubled
// in it, else a text of its own kept in `owned`.
View UnquotedView(P from, P to, Owned* owned) {
  const KVZP_WCHAR closer = CloserOf(*from);
  P k = from + 1;
  for (; k < to && *k != closer; ++k) {
  }
  if (k + 1 < to && k[1] == closer) {
    owned->push_front(Unquoted(from, to));
    return owned->front();
  }
  return ViewOf(from + 1, k);
}

// The end of the attribute that starts at `p`: the next ';' outside a
// braced or quoted value.
P AttributeEnd(P p, P to) {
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
P KeyEquals(P p, P to) {
  P start = p;
  while (p < to && (KeyChar(*p) || Blank(*p))) ++p;
  if (p == to || *p != u'=') return nullptr;
  for (P q = start; q < p; ++q)
    if (!Blank(*q)) return p;
  return nullptr;
}

// The first '/' or ':' in [from, to), or null.
P FirstSeparatorIn(P from, P to) {
  for (; from < to; ++from)
    if (*from == u'/' || *from == u':') return from;
  return nullptr;
}

// Whether a '/' or ':' stands first in [from, to) after white space.
bool SeparatorFollows(P from, P to) {
  while (from < to && Space(*from)) ++from;
  return from < to && (*from == u'/' || *from == u':');
}

// The next ';' in [p, to), or `to`.
P NextSemicolon(P p, P to) {
  while (p < to && *p != u';') ++p;
  return p;
}

// The end of a part without a key that starts at `p`: a value opened after
// '=' runs to its closer only before the part's first '/' or ':' outside
// parentheses (in a descriptor); from there on, in its password, nothing
// opens and the part ends at the next ';'.
P KeylessEnd(P p, P to) {
  int parens = 0;
  bool valueStart = false;  // just after '=' (and blanks)
  for (; p < to && *p != u';'; ++p) {
    const KVZP_WCHAR c = *p;
    if (valueStart && Opener(c)) {
      p = Closer(p, to);
      if (p == to) break;
      valueStart = false;
      continue;
    }
    if (c == u'(') ++parens;
    else if (c == u')' && parens > 0) --parens;
    else if (parens == 0 && (c == u'/' || c == u':')) return NextSemicolon(p, to);
    if (c == u'=') valueStart = true;
    else if (!Blank(c)) valueStart = false;
  }
  return p;
}

// The end of the part that starts at `p`: key=value ends at the next ';'
// outside its braced or quoted value, a part without a key as KeylessEnd.
P PartEnd(P p, P to) {
  if (P eq = KeyEquals(p, to); eq != nullptr) return AttributeEnd(eq, to);
  return KeylessEnd(p, to);
}

// Whether [from, to) holds a ';' outside parentheses.
bool SemicolonOutside(P from, P to) {
  int parens = 0;
  for (; from < to; ++from) {
    if (*from == u'(') ++parens;
    else if (*from == u')' && parens > 0) --parens;
    else if (*from == u';' && parens == 0) return true;
  }
  return false;
}

// The last '@' of [from, to), or null.
P LastAt(P from, P to) {
  for (P p = to; p > from; --p)
    if (p[-1] == u'@') return p - 1;
  return nullptr;
}

// "/dir/name.ext": path characters, a second '/', a last name holding a '.'.
bool FilePath(P from, P to) {
  P last = nullptr;
  for (P p = from; p < to; ++p) {
    if (!PathChar(*p)) return false;
    if (*p == u'/') last = p;
  }
  if (last == from || last + 1 == to) return false;
  for (P p = last + 2; p < to; ++p)
    if (*p == u'.') return true;
  return false;
}

// "/dir/name": path characters and a second '/' with a name after it.
bool DirPath(P from, P to) {
  P last = nullptr;
  for (P p = from; p < to; ++p) {
    if (!PathChar(*p)) return false;
    if (*p == u'/') last = p;
  }
  return last != from && last + 1 < to;
}

// The '/' after a user in quotes or braces that opens [from, to) (white
// space around it), or null.
P SlashAfterUser(P from, P to) {
  while (from < to && Space(*from)) ++from;
  if (from == to || !Opener(*from)) return nullptr;
  P p = Closer(from, to);
  if (p == to) return nullptr;
  for (++p; p < to && Space(*p); ++p) {
  }
  return p < to && *p == u'/' ? p : nullptr;
}

// [from, to) without the quotes, braces, brackets, parentheses and white
// space at its ends.
View WithoutWraps(P from, P to) {
  while (from < to && (WrapChar(*from) || Space(*from))) ++from;
  while (to > from && (WrapChar(to[-1]) || Space(to[-1]))) --to;
  return ViewOf(from, to);
}

// Whether [from, to) holds a '/', ':' or '=', without which a text holds
// no password of its own.
bool MayHoldSecret(P from, P to) {
  for (; from < to; ++from)
    if (*from == u'/' || *from == u':' || *from == u'=') return true;
  return false;
}

// The next '/' in [from, to), or null.
P NextSlash(P from, P to) {
  for (; from < to; ++from)
    if (*from == u'/') return from;
  return nullptr;
}

// Adds to a list that mostly stays short (a scanner is made for each part
// that a password runs over): the first addition makes room for a few.
template <typename T>
void Add(std::vector<T>* list, T item) {
  if (list->capacity() == 0) list->reserve(8);
  list->push_back(item);
}

// Where a text can be read two ways, it is read each way and what any
// reading hides is hidden (and what any reading finds is recorded). A
// reading is the choice made at each such place; the first is the one the
// rules above give, and the others are those that were given before them,
// so that a new rule adds a reading and never takes one away.
enum class QuotedUser : uint8_t {
  kClosedFirst,  // a user when it closes before the part's '/' or ':', or one follows it
  kAlways,       // a user whenever it closes inside the part
  kNever,        // a character of the part
};
struct Reading {
  QuotedUser quotedUser;
  // Only a group "(KEY=" opens a parenthesis, and an '@' that a '('
  // opening none follows is the password's; else every '(' opens one.
  bool groupsOnly;
  bool spacedQuote;  // white space may stand between a '/' and an Oracle quote
};
constexpr QuotedUser kQuotedUsers[] = {QuotedUser::kClosedFirst, QuotedUser::kAlways, QuotedUser::kNever};
// The places where a reading may decide otherwise than another: one bit
// each, set when a text holds such a place.
enum : unsigned { kDoubtUser = 1, kDoubtParen = 2, kDoubtSpace = 4 };
// Readings are numbered: the way of reading a quoted user times 4, plus 2
// when every '(' opens a parenthesis, plus 1 without white space before an
// Oracle quote. Reading 0 is the first.
constexpr int kReadings = 12;
Reading ReadingOf(int code) {
  return {kQuotedUsers[code / 4], (code & 2) == 0, (code & 1) == 0};
}
// The doubts that reading `code` decides otherwise than reading 0 on.
unsigned DoubtsOf(int code) {
  return (code >= 4 ? kDoubtUser : 0u) | ((code & 2) != 0 ? kDoubtParen : 0u) | ((code & 1) != 0 ? kDoubtSpace : 0u);
}

// Finds the hidden parts of one text.
class Scanner {
 public:
  // Texts read without their braces or quotes are kept in `owned`; the
  // places where another reading decides otherwise are added to `doubts`.
  Scanner(const KVZP_WCHAR* text, size_t units, int depth, int nest, Owned* owned, Reading reading, unsigned* doubts)
      : text_(text),
        end_(text + units),
        depth_(depth),
        nest_(nest),
        owned_(owned),
        reading_(reading),
        doubts_(doubts),
        hide_(units, 0) {}

  void Run() { List(text_, end_, depth_); }

  std::vector<char> TakeHidden() { return std::move(hide_); }

  // Each hidden span on its own, trimmed of blanks (a braced or quoted one
  // also without its braces or quotes), and what the hidden values hold:
  // views of the text, or of texts in `owned`.
  void Secrets(std::vector<View>* out) {
    for (const auto& span : spans_) {
      P a = span.first, b = span.second;
      while (a < b && Space(*a)) ++a;
      while (b > a && Space(b[-1])) --b;
      if (static_cast<size_t>(b - a) < kMinSecretUnits) continue;
      Add(out, ViewOf(a, b));
      if (Opener(*a)) {
        const View inner = UnquotedView(a, b, owned_);
        if (inner.size() >= kMinSecretUnits) Add(out, inner);
      }
      // Also without what wraps it at its ends ("scott/pw"@db: pw); one
      // that opens with a quote or brace and runs over a ';' is read
      // without them above only.
      if ((WrapChar(*a) || WrapChar(b[-1])) && (!Opener(*a) || NextSemicolon(a, b) == b)) {
        const View bare = WithoutWraps(a, b);
        if (bare.size() >= kMinSecretUnits) Add(out, bare);
      }
    }
    out->insert(out->end(), inner_.begin(), inner_.end());
    inner_.clear();
  }

 private:
  void Doubt(unsigned what) { *doubts_ |= what; }

  // The double quote of a password after the '/' at `slash` (Oracle's
  // user/"password"; white space may stand between them) before `to`, or
  // null.
  P QuoteAfter(P slash, P to) {
    P p = slash + 1;
    if (p < to && *p == u'"') return p;
    if (p == to || !Space(*p)) return nullptr;
    while (p < to && Space(*p)) ++p;
    if (p == to || *p != u'"') return nullptr;
    Doubt(kDoubtSpace);
    return reading_.spacedQuote ? p : nullptr;
  }

  // The first '/' in [from, stop) that a password in double quotes follows
  // (its quote, before `to`, in `*quote`), or null.
  P SlashBeforeQuote(P from, P stop, P to, P* quote) {
    for (P p = from; p < stop; ++p)
      if (*p == u'/' && (*quote = QuoteAfter(p, to)) != nullptr) return p;
    return nullptr;
  }

  // The '/' of a password in double quotes after it in [from, to) (Oracle's
  // user/"password") that holds `at`: after its quote and before its closer,
  // or anywhere after a quote that never closes; else null. No quote or
  // brace but these is looked at: the answer only ever hides more.
  P QuoteHolding(P from, P to, P at) {
    P quote;
    for (P p = from; (p = SlashBeforeQuote(p, at, to, &quote)) != nullptr;) {
      const P close = Closer(quote, to);
      if (at > quote && at < close) return p;
      if (close == to) return nullptr;
      p = close + 1;
    }
    return nullptr;
  }

  // The '/' of a password in double quotes after it in [from, to) whose
  // quote does not close before `to`, or null.
  P CutQuotedPassword(P from, P to) {
    P quote;
    for (P p = from; (p = SlashBeforeQuote(p, to, to, &quote)) != nullptr;) {
      const P close = Closer(quote, to);
      if (close == to) return p;
      p = close + 1;
    }
    return nullptr;
  }

  // Whether the text at `p` opens a group "(KEY=". A '(' that opens none
  // is a character of the text ("scott(/pw@db)"), or in another reading a
  // parenthesis all the same.
  bool OpensGroup(P p, P to) {
    if (p == to || *p != u'(') return false;
    if (KeyEquals(p + 1, to) != nullptr) return true;
    Doubt(kDoubtParen);
    return !reading_.groupsOnly;
  }

  // The first '/' or ':' outside parentheses in [from, to), or null; when a
  // parenthesis never closes, the first one anywhere.
  P FirstSeparator(P from, P to) {
    // Up to the first '(' nothing is inside parentheses.
    for (; from < to && *from != u'('; ++from)
      if (*from == u'/' || *from == u':') return from;
    int parens = 0;
    P any = nullptr;
    for (P p = from; p < to; ++p) {
      const bool separator = *p == u'/' || *p == u':';
      if (separator && any == nullptr) any = p;
      if (*p == u'(') {
        if (parens > 0 || OpensGroup(p, to)) ++parens;
      } else if (*p == u')' && parens > 0) {
        --parens;
      } else if (parens == 0 && separator) {
        return p;
      }
    }
    return parens > 0 ? any : nullptr;
  }

  // `at`, an '@' in [.., to), when a connect identifier follows it, else
  // null: one that a '(' opening no group follows ("pw@(x") is the
  // password's, which runs on past it.
  P IdentifierAt(P at, P to) {
    if (at == nullptr) return nullptr;
    P p = at + 1;
    while (p < to && Space(*p)) ++p;
    return p == to || *p != u'(' || OpensGroup(p, to) ? at : nullptr;
  }

  // Whether the value [value, to) of the harmless key [key, eq) is a path:
  // the key names no user, and the value starts with '/' and holds no '@'.
  // (A value in braces or quotes is a list of its own, where /password is
  // a password.)
  static bool PathValue(P key, P eq, P value, P to) {
    if (value == to || *value != u'/') return false;
    for (P p = value; p < to; ++p)
      if (*p == u'@') return false;
    return !NamesUser(key, eq);
  }

  // [from, to) without its white space, as a secret of its own, and also
  // without what wraps it at its ends.
  void AddSecret(P from, P to) {
    while (from < to && Space(*from)) ++from;
    while (to > from && Space(to[-1])) --to;
    if (static_cast<size_t>(to - from) < kMinSecretUnits) return;
    Add(&inner_, ViewOf(from, to));
    if (!WrapChar(*from) && !WrapChar(to[-1])) return;
    const View bare = WithoutWraps(from, to);
    if (bare.size() >= kMinSecretUnits) Add(&inner_, bare);
  }

  // A password [from, end) that the closer at `close` of a quote or brace
  // opened before it cuts ('scott/Tig'3r@db): also as one text without
  // the closer.
  void Unwrapped(P from, P close, P end) {
    while (from < close && Space(*from)) ++from;
    // A password that holds a ';' is no shell's: the driver ends it there.
    if (NextSemicolon(from, close) < close) return;
    end = NextSemicolon(close + 1, end);
    while (end > close + 1 && Space(end[-1])) --end;
    if (from >= close || close + 1 >= end) return;
    std::u16string joined(reinterpret_cast<const char16_t*>(from), static_cast<size_t>(close - from));
    joined.append(reinterpret_cast<const char16_t*>(close + 1), static_cast<size_t>(end - close - 1));
    if (joined.size() < kMinSecretUnits) return;
    owned_->push_front(std::move(joined));
    Add(&inner_, View(owned_->front()));
  }

  // A password [from, end) that opens with a quote or brace closed inside
  // it (scott/'Tig'3r@db), also without them.
  void WrappedPassword(P from, P end) {
    while (from < end && Space(*from)) ++from;
    if (from == end || !Opener(*from)) return;
    if (const P close = Closer(from, end); close < end) Unwrapped(from + 1, close, end);
  }

  void Star(P from, P to) {
    if (from >= to) return;
    for (P p = from; p < to; ++p) hide_[static_cast<size_t>(p - text_)] = 1;
    Add(&spans_, std::make_pair(from, to));
  }

  // The secrets a hidden value [from, to) holds, read as a text of its own.
  void Inner(P from, P to, int depth) {
    if (depth > kMaxDepth || nest_ >= kMaxNest || from >= to) return;
    P last = to;
    while (last > from && Blank(last[-1])) --last;
    // A value wholly in braces or quotes is read without them; any other
    // is read where it stands.
    if (Opener(*from) && Closer(from, last) + 1 == last) {
      const View value = UnquotedView(from, last, owned_);
      from = reinterpret_cast<P>(value.data());
      to = from + value.size();
    }
    Scanner inner(from, static_cast<size_t>(to - from), depth + 1, nest_ + 1, owned_, reading_, doubts_);
    inner.Run();
    inner.Secrets(&inner_);
  }

  // Attributes apart by ';'.
  void List(P from, P to, int depth) {
    if (depth > kMaxDepth) return Star(from, to);
    const P lastAt = IdentifierAt(LastAt(from, to), to);
    const bool quotedAt = lastAt != nullptr && QuoteHolding(from, to, lastAt) != nullptr;
    const std::pair<P, P> outer = cut_;
    cut_ = {to, to};
    for (P p = from; p < to;) {
      P eq = KeyEquals(p, to);
      P end = Attribute(p, eq != nullptr ? AttributeEnd(eq, to) : KeylessEnd(p, to), eq, to, lastAt, quotedAt, depth);
      p = end < to ? end + 1 : to;
    }
    cut_ = outer;
  }

  // key=value (with its '=' at `eq`), or a part without a key (`eq` null),
  // of a list that ends at `listEnd` and whose last '@' is `lastAt`
  // (`quotedAt`: inside a quoted password). Answers the end of what was
  // read (beyond `to` when a hidden password ran on).
  P Attribute(P from, P to, P eq, P listEnd, P lastAt, bool quotedAt, int depth) {
    while (from < to && Blank(*from)) ++from;
    if (from == to) return to;
    if (eq != nullptr) return Pair(from, eq, to, listEnd, depth);
    P end = Keyless(from, to, listEnd, lastAt, quotedAt, depth);
    Keys(from, to, depth);
    return end;
  }

  // The value after the '=' at `eq` of the key [key, eq), up to `to`, in a
  // list that ends at `listEnd`; answers the end of what was read.
  P Pair(P key, P eq, P to, P listEnd, int depth) {
    P value = eq + 1;
    while (value < to && Blank(*value)) ++value;
    if (!Harmless(key, eq)) {
      Star(value, to);
      // A value that opens with no brace or quote ends at its first ';'
      // for a driver, whatever opener a '=' in it is followed by: a secret
      // up to there too.
      if (value < to && !Opener(*value)) {
        if (P semi = NextSemicolon(value, to); semi < to) AddSecret(value, semi);
      }
      Inner(value, to, depth);
      // A user/"password" after its opening quote or brace that the
      // value's end cuts, as in a shown value (a value that runs to the
      // end of the list is hidden to there already).
      if (value < to && to < listEnd) {
        const P from = Opener(*value) ? Closer(value, to) : value - 1;
        if (from < to) CutQuoted(from + 1, to, listEnd);
      }
      return to;
    }
    if (PathValue(key, eq, value, to)) {
      Identifier(value, to, depth + 1, false, true);
      CutQuoted(value, to, listEnd);
      PasswordKeys(value, to);
      return to;
    }
    if (value < to && Opener(*value)) {
      P close = Closer(value, to);
      List(value + 1, close, depth + 1);
      // With doubled closers in it the value's secrets are read again
      // without them, as a client would read them.
      if (close < to && HoldsDoubled(value, close)) Inner(value, close + 1, depth);
      if (close < to) {
        // After a user in braces or quotes ("scott"/password@db), the
        // closer stands for the user of what follows.
        P rest = close + 1;
        while (rest < to && Blank(*rest)) ++rest;
        const bool user = rest < to && (*rest == u'/' || *rest == u':');
        Shown(user ? close : close + 1, to, depth + 1);
        CutQuoted(close + 1, to, listEnd);
        // A value whose quote or brace closes inside its password
        // ("scott/pw"x@db, as a shell quotes it): hidden from its first '/'
        // or ':' up to the last '@' after the closer, or to its end.
        if (!user && rest < to) {
          if (const P inside = FirstSeparatorIn(value + 1, close); inside != nullptr) {
            const P at = IdentifierAt(LastAt(close + 1, to), to);
            Star(inside + 1, at != nullptr ? at : to);
            Unwrapped(inside + 1, close, at != nullptr ? at : to);
          }
        }
      }
      return to;
    }
    const bool keys = Shown(value, to, depth + 1);
    CutQuoted(value, to, listEnd);
    if (keys) PasswordKeys(value, to);
    return to;
  }

  // A user/"password" in the shown value [from, to) of a list that ends at
  // `listEnd`, whose quote the value's end cuts: what the quotes hold is a
  // secret, and in doubt the rest of the list is hidden, once for all the
  // parts of the list that it holds.
  void CutQuoted(P from, P to, P listEnd) {
    const P slash = CutQuotedPassword(from, to);
    if (slash == nullptr) return;
    QuotedPassword(QuoteAfter(slash, listEnd), listEnd);
    if (listEnd == cut_.second && slash + 1 >= cut_.first) return;  // hidden with an earlier part
    Star(slash + 1, listEnd);
    if (listEnd == cut_.second) cut_.first = slash + 1;
  }

  // In a harmless key's value [from, to), a key that names a password
  // after white space, '?', '&', ',' or '(' ("/tmp password=pw",
  // "/x.db?pwd=pw"): what follows its '=' is hidden to the value's end, and
  // each such password is a secret up to the next delimiter as well.
  void PasswordKeys(P from, P to) {
    bool hidden = false;
    for (P eq = from; (eq = std::find(eq, to, u'=')) != to; ++eq) {
      P keyEnd = eq;
      while (keyEnd > from && Blank(keyEnd[-1])) --keyEnd;
      P key = keyEnd;
      while (key > from && KeyChar(key[-1])) --key;
      if (key == keyEnd || key == from) continue;
      P before = key;
      while (before > from && Space(before[-1])) --before;
      if (before == key) {
        const KVZP_WCHAR c = key[-1];
        if (c != u'?' && c != u'&' && c != u',' && c != u'(') continue;
      }
      if (!NamesPassword(key, keyEnd)) continue;
      if (!hidden) Star(eq + 1, to);  // the first hides every later one
      hidden = true;
      P value = eq + 1;
      while (value < to && Space(*value)) ++value;
      P stop = value;
      while (stop < to && !Space(*stop) && *stop != u'&' && *stop != u',' && *stop != u')') ++stop;
      if (stop < to) AddSecret(value, stop);
    }
  }

  // A part without a key [from, to) (from at no blank) of a list that ends
  // at `listEnd`; answers the end of what was read.
  P Keyless(P from, P to, P listEnd, P lastAt, bool quotedAt, int depth) {
    P last = to;
    while (last > from && Blank(last[-1])) --last;
    // A quote or brace that opens the part is a user in braces or quotes
    // ("sc(ott"/password: it opens no parenthesis) when it closes before
    // the part's first '/' or ':'. One that holds a '/' or ':' is a
    // character of the part ('scott/pw@db' as a shell quotes it), unless a
    // '/' or ':' follows its closer ("sc/ott"/pw): then it is the user,
    // and in doubt what it holds after its first '/' or ':' is hidden too
    // ('scott/pw'/x). Other readings take it always or never for a user.
    if (Opener(*from)) {
      const P close = Closer(from, last);
      // A part wrapped whole ('"scott"/pw@db') is read without its wraps
      // as well, for the secrets it holds.
      if (close + 1 == last && MayHoldSecret(from + 1, close)) Inner(from, last, depth);
      if (close < last) {
        const P inside = FirstSeparatorIn(from + 1, close);
        // Read either way, a quote that holds no '/', ':' or '(' gives the
        // same '/' or ':'.
        if (inside != nullptr || std::find(from + 1, close, u'(') != close) Doubt(kDoubtUser);
        const bool followed = SeparatorFollows(close + 1, last);
        bool user = inside == nullptr || followed;
        if (reading_.quotedUser != QuotedUser::kClosedFirst) user = reading_.quotedUser == QuotedUser::kAlways;
        if (user) {
          if (inside != nullptr && followed) {
            Star(inside + 1, close + 1);
            Cuts(inside + 1, close);
          }
          return KeylessFrom(from, close + 1, to, last, listEnd, lastAt, quotedAt, depth);
        }
        if (inside != nullptr)
          Unwrapped(inside + 1, close, lastAt != nullptr && lastAt > close && lastAt < last ? lastAt : last);
      }
    }
    return KeylessFrom(from, from, to, last, listEnd, lastAt, quotedAt, depth);
  }

  // Keyless with its '/' or ':' looked for from `user`; `last` is `to`
  // without its blanks.
  P KeylessFrom(P from, P user, P to, P last, P listEnd, P lastAt, bool quotedAt, int depth) {
    // A descriptor: groups "(KEY=value)"; any other '(' is a character.
    const bool group = OpensGroup(from, last);
    // A /"password" inside a descriptor whose quote the part's end cuts,
    // as in a keyed value.
    if (group) CutQuoted(from, DescriptorEnd(from, last), listEnd);
    P separator = FirstSeparator(user, last);
    if (separator != nullptr && lastAt != nullptr && lastAt > separator) {  // user/password@identifier
      if (group) {  // (...)/user/password@identifier: the password on its own too
        Descriptor(from, separator, depth + 1);
        if (P second = NextSlash(separator + 1, lastAt); second != nullptr) Cuts(second + 1, lastAt);
        if (P second = SlashAfterUser(separator + 1, lastAt); second != nullptr) Cuts(second + 1, lastAt);
      }
      if (*separator == u':') UrlPassword(separator + 1, lastAt);
      P end = Password(separator + 1, lastAt, to, last, listEnd, depth);
      // An '@' inside a quoted password: no identifier follows, and
      // everything after the separator is hidden (the parts after the '@'
      // are still read for their secrets).
      if (quotedAt) Star(separator + 1, listEnd);
      return end;
    }
    if (separator == nullptr && lastAt != nullptr && lastAt >= from && lastAt < last) {  // name@identifier
      if (group) Descriptor(from, lastAt, depth + 1);
      AfterAt(lastAt + 1, last, listEnd, depth);
      return to;
    }
    // No '@' follows: an identifier, or a password that runs to the end.
    if (group) {
      P p = Descriptor(from, last, depth + 1);
      while (p < last && Blank(*p)) ++p;
      if (p == last) return to;
      if (*p == u'/') {  // (...)/user/password
        P second = NextSlash(p + 1, last);
        if (P after = SlashAfterUser(p + 1, last); after != nullptr && after != second) Cuts(after + 1, listEnd);
        return RunOn((second != nullptr ? second : p) + 1, listEnd, depth);
      }
      separator = FirstSeparator(p, last);
      if (separator == nullptr) return to;
      return RunOn(separator + 1, listEnd, depth);
    }
    if (separator == nullptr) return to;  // a name
    if (separator == from && last - from > 1 && from[1] == u'/') {  // //host[:port]/service[/...]
      P service = NextSlash(from + 2, last);
      if (service == nullptr) return RunOn(from + 1, listEnd, depth);
      P rest = NextSlash(service + 1, last);
      if (rest == nullptr) return to;
      return RunOn(rest + 1, listEnd, depth);
    }
    if (separator == from && FilePath(from, last)) return to;
    // user/password, user:password, /password, and host:port[/service]
    // (which cannot be told from user:password).
    if (*separator == u':') UrlPassword(separator + 1, listEnd);
    return RunOn(separator + 1, listEnd, depth);
  }

  // A password [from, listEnd) that runs to the end of its list; answers
  // the end.
  P RunOn(P from, P listEnd, int depth) {
    Star(from, listEnd);
    // Up to its first ';', and up to its first white space, which may as
    // well end it ("sys/pw as sysdba").
    P word = from;
    while (word < listEnd && Space(*word)) ++word;
    P semi = word;
    while (semi < listEnd && *semi != u';' && !Space(*semi)) ++semi;
    if (semi < listEnd && *semi != u';') {
      AddSecret(word, semi);
      semi = NextSemicolon(semi, listEnd);
    }
    WrappedPassword(from, semi);
    SpanSecrets(from, semi, listEnd, listEnd, depth);
    QuotedPasswords(from - 1, listEnd, listEnd);
    return listEnd;
  }

  // The password of scheme://user:password[@identifier] where [from, end)
  // is //user:password: a secret of its own.
  void UrlPassword(P from, P end) {
    if (end - from < 3 || from[0] != u'/' || from[1] != u'/') return;
    for (P p = from + 2; p < end; ++p) {
      if (*p == u'/' || *p == u'@' || *p == u';') return;
      if (*p == u':') return Cuts(p + 1, end);
    }
  }

  // A password in double quotes at `quote` (Oracle's user/"password"),
  // before `end`: what its quotes hold as a secret of its own, read to its
  // closer (a doubled quote one character) and to its first quote; one that
  // never closes as Cuts reads it.
  void QuotedPassword(P quote, P end) {
    if (quote == nullptr || quote >= end || *quote != u'"') return;
    const P close = Closer(quote, end);
    if (close == end) return Cuts(quote + 1, end);
    AddSecret(quote + 1, close);
    P first = quote + 1;
    while (*first != u'"') ++first;
    if (first == close) return;
    AddSecret(quote + 1, first);
    const View inner = UnquotedView(quote, close + 1, owned_);
    if (inner.size() >= kMinSecretUnits) Add(&inner_, inner);
  }

  // Each password in double quotes after a '/' in [from, to) (its quote
  // may close before `end`), as QuotedPassword reads it.
  void QuotedPasswords(P from, P to, P end) {
    P quote;
    for (P p = from; (p = SlashBeforeQuote(p, to, end, &quote)) != nullptr;) {
      QuotedPassword(quote, end);
      const P close = Closer(quote, end);
      if (close == end) return;
      p = close + 1;
    }
  }

  // A password [from, end) as a secret of its own, and up to its first ';'
  // and up to its first '@' (scott/pa;ss or pa@ss@db).
  void Cuts(P from, P end) {
    AddSecret(from, end);
    P semi = from, at = from;
    while (semi < end && *semi != u';') ++semi;
    while (at < end && *at != u'@') ++at;
    if (semi < end) AddSecret(from, semi);
    if (at < end && at != semi) AddSecret(from, at);
  }

  // The password [from, at) of a part that ends at `to` (`last` without
  // its blanks), up to the last '@' of its list; answers the end of what
  // was read.
  P Password(P from, P at, P to, P last, P listEnd, int depth) {
    Star(from, at);
    WrappedPassword(from, at);
    SpanSecrets(from, NextSemicolon(from, at), at, listEnd, depth);
    QuotedPasswords(from - 1, at, listEnd);
    if (at < last) {
      AfterAt(at + 1, last, listEnd, depth);
      return to;
    }
    // The password runs on to a later part: what follows the '@' up to the
    // end of its part is an identifier, or the rest of a value.
    P end = to;
    P start = to;
    while (end < listEnd && end <= at) {
      start = end + 1;
      end = PartEnd(start, listEnd);
    }
    while (start < at && Blank(*start)) ++start;
    if (P eq = KeyEquals(start, at); eq != nullptr) {
      if (Harmless(start, eq)) Shown(at + 1, end, depth + 1);
      else Star(at + 1, end);
    } else {
      P stop = end;
      while (stop > at + 1 && Blank(stop[-1])) --stop;
      AfterAt(at + 1, stop, listEnd, depth);
    }
    return end;
  }

  // A password [from, at) that runs over ';' (its first at `semi`), to the
  // last '@' or to the end of its list: its first piece up to that piece's last '@' (else up
  // to the first '@') is a secret of its own, and so is every secret of
  // each later piece read as a text of its own, a keyed value to its real
  // end (scott/tiger@db;PWD=p@ss: "tiger" and "p@ss"; scott/tiger;PWD=Secr3t:
  // "tiger" and "Secr3t").
  void SpanSecrets(P from, P semi, P at, P listEnd, int depth) {
    if (semi == at) return;
    P first = semi;
    for (P p = from; p < semi; ++p)
      if (*p == u'@') first = p;
    AddSecret(from, first);
    // An '@' of the password's own ("pw@(x;y") may as well not end it.
    if (first < semi && IdentifierAt(first, semi) == nullptr) AddSecret(from, semi);
    // Without an '@' in the first piece, the password may as well end at
    // the first '@' after it (scott/pa;ss@db;u/p@db2: "pa;ss").
    if (first == semi) {
      P firstAt = semi;
      while (firstAt < at && *firstAt != u'@') ++firstAt;
      if (firstAt < at) AddSecret(from, firstAt);
    }
    for (P p = semi + 1; p < at;) {
      P end = PartEnd(p, listEnd);
      Inner(p, end, depth);
      p = end < listEnd ? end + 1 : listEnd;
    }
  }

  // What follows the '@' of a part without a key, up to the end of the
  // part, in a list that ends at `listEnd`: a connect identifier. One that
  // holds a ';' outside parentheses (its part ran on over a value that
  // never closed) is hidden whole, and its secrets are read. A
  // user/"password" in it that the part's end cuts is read as in a value.
  void AfterAt(P from, P to, P listEnd, int depth) {
    if (!SemicolonOutside(from, to)) {
      Identifier(from, to, depth, true);
    } else {
      Star(from, to);
      Inner(from, to, depth);
    }
    CutQuoted(from, to, listEnd);
  }

  // A shown text: as a connect string, then its own key=value pairs.
  // Answers whether it may hold an '='.
  bool Shown(P from, P to, int depth) {
    if (depth > kMaxDepth) {
      Star(from, to);
      return true;
    }
    Connect(from, to, depth);
    return Keys(from, to, depth);
  }

  // The key=value pairs of a shown text (a key is the word before an '='
  // that is not hidden already; its value runs to the end). Answers
  // whether the text holds an '='.
  bool Keys(P from, P to, int depth) {
    int parens = 0;
    bool any = false;
    for (P p = from; p < to; ++p) {
      if (*p == u'(') ++parens;
      else if (*p == u')' && parens > 0) --parens;
      if (*p != u'=') continue;
      any = true;
      if (parens > 0 || hide_[static_cast<size_t>(p - text_)]) continue;
      P keyEnd = p;
      while (keyEnd > from && Blank(keyEnd[-1])) --keyEnd;
      P key = keyEnd;
      while (key > from && KeyChar(key[-1])) --key;
      if (key == keyEnd) continue;
      Pair(key, p, to, to, depth);
      return true;
    }
    return any;
  }

  // A connect string [user[/password]@]identifier in a shown value.
  void Connect(P from, P to, int depth) {
    while (from < to && Blank(*from)) ++from;
    while (to > from && Blank(to[-1])) --to;
    if (from == to) return;
    P at = nullptr;
    int parens = 0;
    for (P p = from; p < to; ++p) {
      if (*p == u'(') {
        if (parens > 0 || OpensGroup(p, to)) ++parens;
      } else if (*p == u')' && parens > 0) {
        --parens;
      } else if (*p == u'@' && parens == 0) {
        at = p;
      }
    }
    at = IdentifierAt(at, to);
    if (at == nullptr) return Identifier(from, to, depth, false);
    // The password runs from the first '/' or ':' up to the last '@'; from
    // a quoted one that holds that '@' or never closes, to the end.
    QuotedPasswords(from, at, to);
    if (P slash = QuoteHolding(from, to, at); slash != nullptr) Star(slash + 1, to);
    for (P p = from; p < at; ++p)
      if (*p == u'/' || *p == u':') {
        Star(p + 1, at);
        WrappedPassword(p + 1, at);
        if (*p == u':') UrlPassword(p + 1, at);
        // After a descriptor the password follows the user's '/'.
        if (*from == u'(') {
          P last = at;
          while (last > p && *last != u'/') --last;
          if (last > p) AddSecret(last + 1, at);
          if (P after = SlashAfterUser(p + 1, at); after != nullptr) AddSecret(after + 1, at);
        }
        break;
      }
    Identifier(at + 1, to, depth, true);
  }

  // What follows the last '/' in [from, to), when there is one; a password
  // in quotes after a '/' before it whole, and each one a secret.
  void AfterLastSlash(P from, P to) {
    P last = nullptr, quoted = nullptr;
    for (P p = from; p < to; ++p)
      if (*p == u'/') {
        last = p;
        if (quoted == nullptr && QuoteAfter(p, to) != nullptr) quoted = p;
      }
    if (last != nullptr) {
      Star(last + 1, to);
      Cuts(last + 1, to);
    }
    if (quoted != nullptr) {
      QuotedPasswords(quoted, to, to);
      Star(quoted + 1, to);
    }
  }

  // A connect identifier without credentials before it: a descriptor, a
  // path, //host[:port]/service, host:port/service, user/password or
  // user:password. Only after an '@' is host:port/service told from
  // user:password; in a shown value it is hidden from the ':'. A `path`
  // (a harmless key's value that starts with '/' and holds no '@') is
  // spared from the /password reading alone.
  void Identifier(P from, P to, int depth, bool afterAt, bool path = false) {
    if (from >= to) return;
    if (OpensGroup(from, to)) {
      P p = Descriptor(from, to, depth + 1);
      AfterLastSlash(p, to);
      return;
    }
    if (*from == u'/') {
      // "//host:port/service" keeps one '/' after the host; "/dir/file" is a
      // path; /"password" and any other /password are hidden.
      if (P quote = QuoteAfter(from, to); quote != nullptr) {
        QuotedPassword(quote, to);
        return Star(from + 1, to);
      }
      if (to - from > 2 && from[1] == u'/') {
        P service = from + 2;
        while (service < to && *service != u'/') ++service;
        if (service < to) AfterLastSlash(service + 1, to);
        return;
      }
      if (!path && !DirPath(from, to)) {
        Star(from + 1, to);
        Cuts(from + 1, to);
      }
      return;
    }
    P slash = from;
    while (slash < to && *slash != u'/') ++slash;
    P colon = from;
    while (colon < slash && *colon != u':') ++colon;
    if (colon < slash) {
      bool port = colon + 1 < slash;
      for (P q = colon + 1; q < slash && port; ++q) port = Digit(*q);
      if (!port || (slash < to && !afterAt)) {  // user:password
        Star(colon + 1, to);
        Cuts(colon + 1, to);
        WrappedPassword(colon + 1, to);
      } else if (slash < to) {  // host:port/service/password
        AfterLastSlash(slash + 1, to);
      }
      return;
    }
    if (slash < to) {  // user/password
      QuotedPassword(QuoteAfter(slash, to), to);
      Star(slash + 1, to);
      Cuts(slash + 1, to);
      WrappedPassword(slash + 1, to);
    }
  }

  // Groups "(KEY=value)" from `from`, which is '('; a value is groups of its
  // own or a text up to ')'. Answers the end of the groups.
  P Descriptor(P from, P to, int depth) {
    P p = from;
    while (p < to && *p == u'(') {
      if (depth > kMaxDepth) {
        Star(p, to);
        return to;
      }
      P key = p + 1;
      P eq = KeyEquals(key, to);
      if (eq == nullptr) {  // not a group: hidden to its ')'
        int parens = 0;
        P q = p;
        for (; q < to; ++q) {
          if (*q == u'(') ++parens;
          if (*q == u')' && --parens == 0) break;
        }
        Star(p + 1, q);
        if (MayHoldSecret(p + 1, q)) {
          Inner(p + 1, q, depth);
          // With its '(' read as a character: a password after its first
          // '/' or ':'.
          if (const P separator = FirstSeparatorIn(p + 1, q); separator != nullptr) AddSecret(separator + 1, q);
        }
        p = q < to ? q + 1 : to;
        continue;
      }
      P value = eq + 1;
      while (value < to && Blank(*value)) ++value;
      P end;
      if (value < to && *value == u'(') {
        end = Descriptor(value, to, depth + 1);
        while (end < to && *end != u')') ++end;  // anything else before ')' is hidden
        if (!Harmless(key, eq) && NamesCredential(KeyName(key, eq))) Star(value, end);
        else Star(DescriptorEnd(value, end), end);
      } else {
        end = value;
        while (end < to && *end != u')') ++end;
        if (!Harmless(key, eq)) {
          Star(value, end);
          Inner(value, end, depth);
        } else {
          bool keys = true;
          if (PathValue(key, eq, value, end)) Identifier(value, end, depth + 1, false, true);
          else keys = Shown(value, end, depth + 1);
          if (keys) PasswordKeys(value, end);
        }
      }
      p = end < to ? end + 1 : to;
      while (p < to && Blank(*p)) ++p;
    }
    return p;
  }

  // Past the balanced groups from `p` (a '('), not beyond `to`.
  static P DescriptorEnd(P p, P to) {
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

  P text_;
  P end_;
  int depth_;
  int nest_;
  Owned* owned_;
  Reading reading_;
  unsigned* doubts_;
  std::vector<char> hide_;
  std::vector<std::pair<P, P>> spans_;
  std::vector<View> inner_;
  // Of the list being read: where a cut quoted password hid it from, up to
  // its end (first == second: nothing yet).
  std::pair<P, P> cut_{nullptr, nullptr};
};

// The places of a text that hold any of a set of secrets, found in one pass
// over the text: a trie of the secrets in which each node also links to
// the node of its longest proper suffix (Aho-Corasick). The trie holds the
// secrets read backwards and the text is read from its end: the secrets of
// nested values end alike (each runs to the end of the value around it), so
// they share their nodes, and the trie stays as long as the text rather
// than as all the secrets together.
//
// A node takes 8 bytes: its link and the unit of the edge that leads to it;
// its match (4 bytes) is apart, read only where a flag says there is one.
// A child made right after its parent (a secret is mostly a run of new
// nodes one after another) is the next node; the other children are in a
// hash table of (parent, child) pairs, 8 bytes each, the unit read from the
// child. The links are found depth by depth, following each secret down
// its path, so no node keeps its parent or depth.
//
// The table, the work lists and the nodes share one block taken once: a
// matcher that takes and gives back memory piece by piece has each piece
// come as fresh pages again, call after call.
template <typename Unit>
class SecretMatcher {
 public:
  // Secrets (texts or views) longer than `longest` units are left out.
  template <typename Secret>
  SecretMatcher(const std::vector<Secret>& secrets, size_t longest) {
    size_t units = 1;
    size_t taken = 0;
    for (const Secret& s : secrets)
      if (!s.empty() && s.size() <= longest) {
        units += s.size();
        ++taken;
      }
    // A secret adds at most one child to the table: past the node where it
    // leaves the trie its nodes are new, each the next of the one before.
    // So a table of twice the secrets is never more than half full.
    size_t slots = 16;
    while (slots < 2 * taken + 2) slots *= 2;
    shift_ = 64;
    for (size_t s = slots; s > 1; s /= 2) --shift_;
    // Room for as many nodes as the secrets have units, but no more than
    // the text has, which secrets that end alike seldom exceed (the block
    // then grows).
    Layout(slots, taken, std::min(units, longest + 1));
    units_ = units;
    std::uninitialized_value_construct_n(edges_, slots);  // all free
    uint32_t* active = Active();  // the secrets taken, then those that walk their path
    uint32_t* at = At();          // the node where each secret ends, then stands
    for (size_t i = 0, k = 0; i < secrets.size(); ++i)
      if (!secrets[i].empty() && secrets[i].size() <= longest) active[k++] = static_cast<uint32_t>(i);
    NewNode(0);
    nodes_[0].flags = kLinked;
    for (size_t k = 0; k < taken; ++k) {
      const Secret& s = secrets[Active()[k]];
      uint32_t node = 0;
      for (auto c = s.rbegin(); c != s.rend(); ++c) {
        const uint32_t unit = Code(*c);
        uint32_t next = Child(node, unit);
        if (next == 0) {
          next = static_cast<uint32_t>(count_);
          NewNode(unit);
          Node& parent = nodes_[node];
          if (next == node + 1 && (parent.flags & kNext) == 0) {
            parent.flags |= kNext;
          } else {
            parent.flags |= kMore;
            Put(node, unit, next);
          }
        }
        // Off a run of next nodes, the table slot of the next step is
        // fetched while this node comes in.
        if (next != node + 1 && c + 1 != s.rend()) Prefetch(next, Code(c[1]));
        node = next;
      }
      nodes_[node].flags |= kMatch;
      matches_[node] = static_cast<uint32_t>(s.size());
      if (s.size() > deepest_) deepest_ = static_cast<uint32_t>(s.size());
      At()[k] = node;
    }
    // Only one secret that ends at each leaf walks its path: every node is
    // on such a path, and a secret that ends above a leaf lies on the path
    // of one that ends at it.
    active = Active();
    at = At();
    size_t walkers = 0;
    for (size_t k = 0; k < taken; ++k) {
      Node& end = nodes_[at[k]];
      if ((end.flags & (kNext | kMore | kWalked)) != 0) continue;
      end.flags |= kWalked;
      active[walkers++] = active[k];
    }
    std::fill(at, at + walkers, 0);
    // Links, depth by depth: a node's link is found from its parent's, and
    // its match from its link's, both shallower. Each walker goes down its
    // path one step a round, and leaves at its end.
    for (size_t depth = 1; walkers != 0; ++depth) {
      size_t kept = 0;
      for (size_t k = 0; k < walkers; ++k) {
        // Walkers are apart: the table slot of one a few ahead is fetched
        // while this one waits for its own.
        if (k + kAhead < walkers) {
          const Secret& ahead = secrets[active[k + kAhead]];
          Prefetch(at[k + kAhead], Code(ahead[ahead.size() - depth]));
        }
        const Secret& s = secrets[active[k]];
        const uint32_t parent = at[k];
        const uint32_t unit = Code(s[s.size() - depth]);
        const uint32_t v = Child(parent, unit);
        Node& node = nodes_[v];
        if ((node.flags & kLinked) == 0) {
          node.flags |= kLinked;
          if (depth > 1) {
            for (uint32_t f = nodes_[parent].link;; f = nodes_[f].link) {
              const uint32_t g = Child(f, unit);
              if (g != 0 || f == 0) {
                node.link = g;
                break;
              }
            }
          }
          if ((node.flags & kMatch) == 0 && (nodes_[node.link].flags & kMatch) != 0) {
            node.flags |= kMatch;
            matches_[v] = matches_[node.link];
          }
        }
        if (depth < s.size()) {
          active[kept] = active[k];
          at[kept] = v;
          ++kept;
        }
      }
      walkers = kept;
    }
  }

  // Calls fill(from, to) for the units [from, to) of text[0, n) inside
  // places that hold a secret; a unit may come twice, and only once the
  // text is read down to it (so `fill` may overwrite it).
  template <typename Fill>
  void Mark(const Unit* text, size_t n, Fill fill) const {
    if (deepest_ == 0 || n == 0) return;
    // The places found so far that touch one another form one run of
    // marked units [runStart, runEnd]; a new place is marked only where it
    // reaches past the run, so each unit is marked at most twice. Positions
    // count from the end of the text: i is text[n - 1 - i].
    const auto back = [&](size_t from, size_t to) { fill(n - to, n - from); };  // [from, to) from the end
    size_t runStart = 0, runEnd = 0;
    bool run = false;
    uint32_t state = 0;
    for (size_t i = 0; i < n; ++i) {
      const uint32_t c = Code(text[n - 1 - i]);
      uint32_t next = Child(state, c);
      while (next == 0 && state != 0) {
        state = nodes_[state].link;
        next = Child(state, c);
      }
      // Off a run of next nodes, the table slot of the next step is fetched
      // while this node comes in.
      if (next != state + 1 && next != 0 && i + 1 < n) Prefetch(next, Code(text[n - 2 - i]));
      state = next;
      if ((nodes_[state].flags & kMatch) == 0) continue;
      const size_t from = i + 1 - matches_[state];
      if (run && from <= runEnd + 1) {
        back(runEnd + 1, i + 1);
        if (from < runStart) {
          back(from, runStart);
          runStart = from;
        }
      } else {
        back(from, i + 1);
        runStart = from;
        run = true;
      }
      runEnd = i;
    }
  }

 private:
  using U = std::make_unsigned_t<Unit>;
  enum : uint8_t { kNext = 1, kMore = 2, kLinked = 4, kWalked = 8, kMatch = 16 };
  static constexpr size_t kAhead = 8;
  struct Node {
    uint32_t link;
    U unit;  // of the edge from the parent
    uint8_t flags;
  };
  static_assert(sizeof(Node) <= 8, "a node takes 8 bytes");
  struct Edge {
    uint32_t node;
    uint32_t child;  // 0: a free slot
  };
  static_assert(alignof(Edge) == alignof(uint32_t) && alignof(Node) == alignof(uint32_t), "one block");

  static uint32_t Code(Unit c) { return static_cast<uint32_t>(static_cast<U>(c)); }
  // The top bits of a multiplicative hash: they depend on every bit of the key.
  size_t Slot(uint32_t node, uint32_t unit) const {
    const uint64_t key = (static_cast<uint64_t>(node) << 32) | unit;
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);
  }

  void Prefetch(uint32_t node, uint32_t unit) const {
#if defined(__GNUC__)
    __builtin_prefetch(edges_ + Slot(node, unit));
#else
    (void)node;
    (void)unit;
#endif
  }

  uint32_t Child(uint32_t node, uint32_t unit) const {
    const uint8_t flags = nodes_[node].flags;
    if ((flags & kNext) != 0 && nodes_[node + 1].unit == unit) return node + 1;
    if ((flags & kMore) == 0) return 0;
    for (size_t i = Slot(node, unit);; i = (i + 1) & (slots_ - 1)) {
      const Edge& e = edges_[i];
      if (e.child == 0) return 0;
      if (e.node == node && nodes_[e.child].unit == unit) return e.child;
    }
  }

  void Put(uint32_t node, uint32_t unit, uint32_t child) {
    size_t i = Slot(node, unit);
    while (edges_[i].child != 0) i = (i + 1) & (slots_ - 1);
    edges_[i] = Edge{node, child};
  }

  void NewNode(uint32_t unit) {
    if (count_ == capacity_) Layout(slots_, taken_, std::min(units_, 2 * capacity_));
    nodes_[count_++] = Node{0, static_cast<U>(unit), 0};
  }

  uint32_t* Active() { return lists_; }
  uint32_t* At() { return lists_ + taken_; }

  // Places the table, two work lists of `taken` and room for `capacity`
  // nodes and their matches in one block, keeping what an earlier block
  // held.
  void Layout(size_t slots, size_t taken, size_t capacity) {
    const size_t bytes =
        slots * sizeof(Edge) + capacity * sizeof(Node) + (2 * taken + capacity) * sizeof(uint32_t);
    std::unique_ptr<unsigned char[]> block(new unsigned char[bytes]);
    Edge* edges = reinterpret_cast<Edge*>(block.get());
    Node* nodes = reinterpret_cast<Node*>(edges + slots);
    uint32_t* matches = reinterpret_cast<uint32_t*>(nodes + capacity);
    uint32_t* lists = matches + capacity;
    if (block_ != nullptr) {
      std::memcpy(edges, edges_, slots * sizeof(Edge));
      std::memcpy(nodes, nodes_, count_ * sizeof(Node));
      std::memcpy(matches, matches_, count_ * sizeof(uint32_t));
      std::memcpy(lists, lists_, 2 * taken * sizeof(uint32_t));
    }
    block_ = std::move(block);
    edges_ = edges;
    nodes_ = nodes;
    matches_ = matches;
    lists_ = lists;
    slots_ = slots;
    taken_ = taken;
    capacity_ = capacity;
  }

  std::unique_ptr<unsigned char[]> block_;
  Edge* edges_ = nullptr;
  uint32_t* lists_ = nullptr;
  Node* nodes_ = nullptr;
  uint32_t* matches_ = nullptr;  // with kMatch: the length of the longest secret that ends here
  size_t slots_ = 0;
  size_t taken_ = 0;
  size_t count_ = 0;
  size_t capacity_ = 0;
  size_t units_ = 0;  // the most nodes the secrets can make
  int shift_ = 64;    // 64 - log2 of the slots
  uint32_t deepest_ = 0;
};

// Up to this many units of a text, and this much work (the units of the
// text times those of the secrets), the places of the secrets are found by
// a comparison at every place: building a matcher costs more than such a
// search takes, and the search stays within a fixed cost.
constexpr size_t kPlainText = 512;
constexpr size_t kPlainWork = 8192;

template <typename Secret>
bool PlainSearch(size_t n, const std::vector<Secret>& secrets) {
  if (n > kPlainText) return false;
  size_t units = 0;
  for (const Secret& s : secrets)
    if ((units += s.size()) * n > kPlainWork) return false;
  return true;
}

// Sets marks[i] for each unit i of text[0, n) inside a place that holds a
// secret, comparing at every place.
template <typename Unit, typename Secret>
void PlainMark(const Unit* text, size_t n, const std::vector<Secret>& secrets, char* marks) {
  for (const Secret& s : secrets) {
    const size_t m = s.size();
    if (m == 0 || m > n) continue;
    for (size_t at = 0; at + m <= n; ++at)
      if (text[at] == s[0] && std::equal(s.begin() + 1, s.end(), text + at + 1))
        std::fill(marks + at, marks + at + m, 1);
  }
}

template <typename Unit>
void HideAll(Unit* text, size_t n, const std::vector<std::basic_string<Unit>>& secrets, Unit star) {
  if (n == 0 || secrets.empty()) return;
  if (PlainSearch(n, secrets)) {
    char marks[kPlainText];
    std::fill(marks, marks + n, 0);
    PlainMark(text, n, secrets, marks);
    for (size_t i = 0; i < n; ++i)
      if (marks[i]) text[i] = star;
    return;
  }
  // Stars go straight into the text: the matcher has read it past them.
  SecretMatcher<Unit>(secrets, n).Mark(text, n, [text, star](size_t from, size_t to) {
    std::fill(text + from, text + to, star);
  });
}

// The first of each text among the secrets added, in `kept` in the order
// found: a few are compared with those kept, more go through an open table
// of indices into `kept`, which grows as more are added.
class Distinct {
 public:
  explicit Distinct(std::vector<View>* kept) : kept_(kept) {}

  void Add(const std::vector<View>& found) {
    if (slots_.empty() && kept_->size() + found.size() <= kFewSecrets) {
      for (const View& s : found)
        if (s.size() >= kMinSecretUnits && std::find(kept_->begin(), kept_->end(), s) == kept_->end())
          kept_->push_back(s);
      return;
    }
    if (slots_.size() < 2 * (kept_->size() + found.size())) Grow(2 * (kept_->size() + found.size()));
    std::vector<View>& kept = *kept_;
    uint32_t* slots = slots_.data();
    const size_t mask = slots_.size() - 1;
    for (const View& s : found) {
      if (s.size() < kMinSecretUnits) continue;
      size_t i = hash_(s) & mask;
      while (slots[i] != 0 && kept[slots[i] - 1] != s) i = (i + 1) & mask;
      if (slots[i] != 0) continue;
      kept.push_back(s);
      slots[i] = static_cast<uint32_t>(kept.size());
    }
  }

 private:
  // Room for at least `least` slots, the texts kept placed again.
  void Grow(size_t least) {
    size_t size = 16;
    while (size < least) size *= 2;
    slots_.assign(size, 0);
    for (size_t k = 0; k < kept_->size(); ++k) {
      size_t i = hash_((*kept_)[k]) & (size - 1);
      while (slots_[i] != 0) i = (i + 1) & (size - 1);
      slots_[i] = static_cast<uint32_t>(k + 1);
    }
  }

  std::vector<View>* kept_;
  std::vector<uint32_t> slots_;  // 0: free, else index + 1
  std::hash<View> hash_;
};

}  // namespace

void KvzpHidePasswords(KVZP_WCHAR* text, std::vector<std::u16string>* secrets) {
  if (text == nullptr) return;
  size_t n = 0;
  while (text[n] != 0) ++n;
  // The secrets are views of the text (starred last) or of `owned` until
  // the matcher has gone; only then are they copied for the caller.
  Owned owned;
  std::vector<View> kept;
  std::vector<char> hide;
  {
    // Each reading's secrets are told from those kept as soon as it ends:
    // a text read several ways holds one reading's secrets at a time.
    Distinct distinct(&kept);
    std::vector<View> found;
    unsigned doubts = 0;
    {
      Scanner scanner(text, n, 0, 0, &owned, ReadingOf(0), &doubts);
      scanner.Run();
      scanner.Secrets(&found);
      hide = scanner.TakeHidden();
    }
    distinct.Add(found);
    // Every other reading that decides otherwise only at places the text
    // holds; a place one of them meets may call for more.
    bool read[kReadings] = {true};
    for (bool more = doubts != 0; more;) {
      more = false;
      for (int code = 1; code < kReadings; ++code) {
        if (read[code] || (DoubtsOf(code) & ~doubts) != 0) continue;
        read[code] = more = true;
        found.clear();
        Scanner scanner(text, n, 0, 0, &owned, ReadingOf(code), &doubts);
        scanner.Run();
        scanner.Secrets(&found);
        const std::vector<char> other = scanner.TakeHidden();
        for (size_t i = 0; i < n; ++i) hide[i] |= other[i];
        distinct.Add(found);
      }
    }
  }
  if (PlainSearch(n, kept))
    PlainMark(reinterpret_cast<const char16_t*>(text), n, kept, hide.data());
  else
    SecretMatcher<char16_t>(kept, n).Mark(reinterpret_cast<const char16_t*>(text), n, [&hide](size_t from, size_t to) {
      std::fill(hide.begin() + static_cast<std::ptrdiff_t>(from), hide.begin() + static_cast<std::ptrdiff_t>(to), 1);
    });
  if (secrets != nullptr) {
    secrets->reserve(secrets->size() + kept.size());
    for (const View& s : kept) secrets->emplace_back(s);
  }
  for (size_t i = 0; i < n; ++i)
    if (hide[i]) text[i] = u'*';
}

void KvzpHideSecrets(KVZP_WCHAR* text, const std::vector<std::u16string>& secrets) {
  if (text == nullptr) return;
  size_t n = 0;
  while (text[n] != 0) ++n;
  HideAll(reinterpret_cast<char16_t*>(text), n, secrets, u'*');
}

void KvzpHideSecrets(char* text, const std::vector<std::string>& secrets) {
  if (text == nullptr) return;
  HideAll(text, std::strlen(text), secrets, '*');
}
