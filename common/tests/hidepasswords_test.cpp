// The hider of connection texts: the secrets it answers for other texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kvzp_hidepasswords.h"

namespace {

std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// Every piece of three characters of `text`.
std::vector<std::u16string> Pieces(const std::u16string& text) {
  std::vector<std::u16string> out;
  for (size_t i = 0; i + 3 <= text.size(); ++i) out.push_back(text.substr(i, 3));
  return out;
}

// `part` in place of the '%' of `place`, its closing braces doubled where
// the '%' stands inside braces.
std::u16string InPlace(std::u16string place, const std::u16string& part) {
  const size_t at = place.find(u'%');
  const auto opened = std::count(place.begin(), place.begin() + at, u'{');
  std::u16string put = part;
  if (opened > std::count(place.begin(), place.begin() + at, u'}')) {
    put.clear();
    for (char16_t ch : part) put += ch == u'}' ? std::u16string(u"}}") : std::u16string(1, ch);
  }
  return place.replace(at, 1, put);
}

// `given` hidden; its secrets are added to `secrets`.
std::u16string Hidden(const std::u16string& given, std::vector<std::u16string>* secrets) {
  std::u16string text = given;
  KvzpHidePasswords(reinterpret_cast<KVZP_WCHAR*>(&text[0]), secrets);
  return text;
}

// `secret` alone in a client's message, hidden with `secrets`.
std::u16string Repeated(const std::u16string& secret, const std::vector<std::u16string>& secrets) {
  std::u16string message = u"ERR " + secret + u" END";
  KvzpHideSecrets(reinterpret_cast<KVZP_WCHAR*>(&message[0]), secrets);
  return message;
}

// Hides `given`, expects `shown` and each of `wanted` among the secrets
// recorded; answers every secret recorded.
std::vector<std::u16string> HideAndCheck(const std::u16string& given, const std::u16string& shown,
                                         const std::vector<std::u16string>& wanted) {
  std::u16string text = given;
  std::vector<std::u16string> secrets;
  KvzpHidePasswords(reinterpret_cast<KVZP_WCHAR*>(&text[0]), &secrets);
  EXPECT_EQ(shown, text) << Narrow(text);
  for (const std::u16string& s : wanted)
    EXPECT_NE(secrets.end(), std::find(secrets.begin(), secrets.end(), s)) << Narrow(s);
  return secrets;
}

// A text, what it shows hidden and secrets it records.
struct HideCase {
  std::u16string given, shown;
  std::vector<std::u16string> secrets;
};

// Each hidden text is a secret of its own: the password itself, not the run
// of hidden text around it, and what a hidden value holds.
TEST(HidePasswords, EachHiddenTextIsASecretOfItsOwn) {
  struct Case {
    std::u16string given, shown;
    std::vector<std::u16string> secrets, notSecrets;
  } cases[] = {
      {u"scott/pa=ss123@dbhost:1521/orcl", u"scott/********@dbhost:1521/orcl", {u"pa=ss123"},
       {u"pa=ss123@dbhost:1521/orcl", u"ss123@dbhost:1521/orcl"}},
      {u"Extra=(PWD=zzz1)", u"Extra=**********", {u"(PWD=zzz1)", u"zzz1"}, {}},
      {u"Extra={scott/Qx7;Vb9@db}", u"Extra=******************", {u"Qx7;Vb9"}, {}},
      {u"PWD={a}}bc};DSN=x", u"PWD=*******;DSN=x", {u"{a}}bc}", u"a}bc"}, {}},
      {u"scott/pa;ss1Zq@db;PWD=Tig3r", u"scott/********@db;PWD=*****", {u"pa;ss1Zq", u"Tig3r"},
       {u"pa;ss1Zq@db;PWD=Tig3r"}},
      // Too short to look for elsewhere.
      {u"DSN=x;PWD=Zq", u"DSN=x;PWD=**", {}, {u"Zq"}},
      // A keyed value that a keyless password runs over: its own secret
      // to its real end, and the password before it.
      {u"scott/tiger@db;PWD=p@ss", u"scott/*****************", {u"tiger", u"p@ss"}, {}},
      {u"scott/ti@ger@db;x;PWD={p@s;s};DSN=y", u"scott/***********************;DSN=y",
       {u"ti@ger", u"{p@s;s}", u"p@s;s"}, {}},
      // Digits and '/' are a password's, not a port's and a service's.
      {u"scott:1521/Qx7Vb9Kw", u"scott:*************", {u"1521/Qx7Vb9Kw"}, {}},
      {u"DSN=x;UID=scott:1521/Qx7Vb9Kw", u"DSN=x;UID=scott:*************", {u"1521/Qx7Vb9Kw"}, {}},
      {u"scott/Tig3r@dbhost:1521/ORCL", u"scott/*****@dbhost:1521/ORCL", {u"Tig3r"}, {}},
      // Openers inside a password hide no '@' from the search.
      {u"scott:1521/x={q9@db", u"scott:**********@db", {u"1521/x={q9"}, {}},
      {u"scott:123/pa(ss@db", u"scott:*********@db", {u"123/pa(ss"}, {}},
      // A descriptor's values before the password.
      {u"(DESCRIPTION=(PASSWORD=Qx7Vb9)(HOST=h))/scott/Tig3r@db", u"(DESCRIPTION=(PASSWORD=******)(HOST=h))/***********@db",
       {u"Qx7Vb9", u"scott/Tig3r"}, {}},
      {u"scott@(DESCRIPTION=(PASSWORD=Qx7Vb9))", u"scott@(DESCRIPTION=(PASSWORD=******))", {u"Qx7Vb9"}, {}},
      // A quote, brace or parenthesis after '=' in a keyless password opens
      // nothing: its part ends at the next ';', and the parts after the
      // identifier are read afresh.
      {u"scott/x='(@db;PWD=Secr3tPass", u"scott/****@db;PWD=**********", {u"x='(", u"Secr3tPass"}, {}},
      {u"scott/x={q9@h:1521/svc;scott:Tig3rPW", u"scott/*****@h:1521/svc;scott:*******", {u"x={q9", u"Tig3rPW"}, {}},
      {u"scott/a={b@dbhost:1521/orcl;/Secr3t/Pass", u"scott/****@dbhost:1521/orcl;/***********",
       {u"a={b", u"Secr3t/Pass"}, {u"Pass"}},
      {u"scott:={(@//h:1521/svc;PWD='Secr3t'", u"scott:***@//h:1521/svc;PWD=********", {u"={(", u"Secr3t"}, {}},
      // Before the password, a descriptor's quoted value still holds its ';'.
      {u"(DESCRIPTION=(HOST=h)(X='a;b'))/scott/Tig3r", u"(DESCRIPTION=(HOST=h)(X=*****))/scott/*****",
       {u"a;b", u"Tig3r"}, {}},
      {u"a,b x='Zq9;Secr3t'", u"a,b x=************", {u"Zq9;Secr3t"}, {}},
      // Keyed values that a password without '@' runs over.
      {u"scott/tiger;PWD=Secr3t", u"scott/****************", {u"tiger", u"Secr3t"}, {}},
      {u"x;/Tig3r;PWD=Secr3t", u"x;/****************", {u"Tig3r", u"Secr3t"}, {}},
      {u"scott/tiger;DSN=x;PASSWORD={Secr3t}", u"scott/*****************************", {u"tiger", u"Secr3t"}, {}},
      {u"scott:tiger;UID=u;Pwd=\"Secr3t\"", u"scott:************************", {u"tiger", u"Secr3t"}, {}},
      // A password with ';' may end at the first '@' as well.
      {u"scott/pa;ss@db;u/Tig3r@db2", u"scott/****************@db2", {u"pa;ss", u"Tig3r"}, {}},
      // The password of a URL on its own.
      {u"oracle://scott:Tig3rPW@h/db", u"oracle:***************@h/**", {u"Tig3rPW"}, {}},
      {u"oracle://scott:Tig3rPW;DSN=x", u"oracle:*********************", {u"Tig3rPW"}, {}},
      {u"DSN=x;SERVER={oracle://scott:Tig3rPW@h}", u"DSN=x;SERVER={oracle:***************@h}", {u"Tig3rPW"}, {}},
      // A shown value with doubled closers: its secrets read without them.
      {u"DSN=x;SERVER={PWD={Zq9}}}}Secr3t}}}", u"DSN=x;SERVER={PWD=****************}", {u"Zq9}Secr3t"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.given));
    const std::vector<std::u16string> secrets = HideAndCheck(c.given, c.shown, c.secrets);
    for (const std::u16string& s : c.notSecrets)
      EXPECT_EQ(secrets.end(), std::find(secrets.begin(), secrets.end(), s)) << Narrow(s);
    for (const std::u16string& s : secrets) EXPECT_GE(s.size(), 3u) << Narrow(s);
  }
}

}  // namespace

namespace {

// Where a secret stands in another text: every place, overlapping places,
// a secret inside a longer one, and bytes as well as UTF-16 units.
TEST(HidePasswords, EveryPlaceHoldingASecretIsStarred) {
  struct Case {
    std::string given, shown;
    std::vector<std::string> secrets;
  } cases[] = {
      {"a Tig3r b Tig3r", "a ***** b *****", {"Tig3r"}},
      {"aaaab", "*****", {"aaa", "aab"}},
      {"xabcabcy", "x******y", {"abcabc", "bca"}},
      {"xabcdy ab", "x****y ab", {"abcd", "bc"}},
      {"Tig", "Tig", {"Tig3r"}},
      {"", "", {"Tig3r"}},
      {"p\xc3\xa9ss", "p**ss", {"\xc3\xa9"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    std::string narrow = c.given;
    KvzpHideSecrets(&narrow[0], c.secrets);
    EXPECT_EQ(c.shown, narrow);
    std::u16string wide(c.given.begin(), c.given.end());
    std::vector<std::u16string> secrets;
    for (const std::string& s : c.secrets) secrets.emplace_back(s.begin(), s.end());
    KvzpHideSecrets(reinterpret_cast<KVZP_WCHAR*>(&wide[0]), secrets);
    EXPECT_EQ(c.shown, Narrow(wide));
  }
  // Texts and secrets of two letters, where places overlap most, against
  // a search at every place for every secret.
  uint32_t seed = 7;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (int round = 0; round < 400; ++round) {
    std::string text;
    for (uint32_t i = 0, n = next(40); i < n; ++i) text.push_back("ab"[next(2)]);
    std::vector<std::string> secrets(1 + next(4));
    for (std::string& secret : secrets)
      for (uint32_t i = 0, n = 1 + next(6); i < n; ++i) secret.push_back("ab"[next(2)]);
    std::string expected = text;
    for (const std::string& secret : secrets)
      for (size_t at = 0; at + secret.size() <= text.size(); ++at)
        if (text.compare(at, secret.size(), secret) == 0) expected.replace(at, secret.size(), secret.size(), '*');
    SCOPED_TRACE(text);
    KvzpHideSecrets(&text[0], secrets);
    EXPECT_EQ(expected, text);
  }
}

// Every secret a hidden span holds is answered on its own, with or without
// an '@' after it, so that a message holding that secret alone is starred
// too: keyed values in four quotings and later keyless passwords after a
// keyless password (plain or holding an opener, with or without an
// identifier), and the password of a URL. No piece of three characters of
// a secret shows, in the text or in the message.
TEST(HidePasswords, SecretsInsideHiddenSpansAreEachAnswered) {
  const std::u16string users[] = {u"scott/", u"scott:", u"x;/", u"oracle://scott:"};
  const std::u16string passwords[] = {u"Tig3rPW", u"x='(", u"x={(", u"(='", u"x=\"("};
  const std::u16string middles[] = {u"", u"@db", u"@dbhost:1521/orcl", u"@//h:1521/svc", u";DSN=x", u"@db;UID=u"};
  const std::u16string keyed[] = {u"PWD=Sx4Jq7Zv", u"PWD=\"Sx4Jq7Zv\"", u"Pwd='Sx4Jq7Zv'", u"PASSWORD={Sx4Jq7Zv}",
                                  u"TOKEN={Sx4Jq7Zv}", u"/Sx4Jq7Zv"};
  const std::u16string ends[] = {u"", u";scott:Qr8Vt5Lm", u";/Qr8Vt5Lm", u";DSN=y"};
  for (const std::u16string& user : users)
    for (const std::u16string& password : passwords)
      for (const std::u16string& middle : middles)
        for (const std::u16string& key : keyed)
          for (const std::u16string& end : ends) {
            const std::u16string given = user + password + middle + u";" + key + end;
            SCOPED_TRACE(Narrow(given));
            std::vector<std::u16string> secrets;
            const std::u16string text = Hidden(given, &secrets);
            std::vector<std::u16string> planted{password, u"Sx4Jq7Zv"};
            if (end.find(u"Qr8") != std::u16string::npos) planted.push_back(u"Qr8Vt5Lm");
            for (const std::u16string& secret : planted) {
              const std::u16string alone = Repeated(secret, secrets);
              for (const std::u16string& piece : Pieces(secret)) {
                EXPECT_EQ(std::u16string::npos, text.find(piece)) << Narrow(text);
                EXPECT_EQ(std::u16string::npos, alone.find(piece)) << Narrow(alone);
              }
            }
          }
}

// A password in double quotes right after a keyless part's '/' (Oracle's
// user/"password") is one value to its closer, whatever it holds, with or
// without an identifier after it: hidden whole, and what its quotes hold is
// a secret of its own. An '@' inside it is none before an identifier; a
// quote never closed hides everything after the '/'. A keyed value is a
// secret up to where its value ends, whatever a '=' in it opens.
TEST(HidePasswords, QuotedOraclePasswordsAreOneValue) {
  const HideCase cases[] = {
      {u"scott/\"P@ssw0rd\"", u"scott/**********", {u"P@ssw0rd"}},
      {u"scott/\"Pa@ss;x9Kw\"", u"scott/************", {u"Pa@ss;x9Kw"}},
      {u"scott/\"P@ssw0rd\"@orcl", u"scott/**********@orcl", {u"P@ssw0rd"}},
      {u"scott/\"Pa;ss\"@db;DSN=x", u"scott/*******@db;DSN=x", {u"Pa;ss"}},
      {u"scott/\"P@ss\";DSN=x", u"scott/************", {u"P@ss"}},
      {u"(DESCRIPTION=(HOST=h))/scott/\"P@ss,x\"", u"(DESCRIPTION=(HOST=h))/**************", {u"P@ss,x"}},
      {u"/\"P(s=s@x\"", u"/*********", {u"P(s=s@x"}},
      {u"scott/tiger@db;u/\"P@ss:x\"", u"scott/*******************", {u"tiger", u"P@ss:x"}},
      {u"DSN=x;UID=scott/\"P@ss=x\"", u"DSN=x;UID=scott/********", {u"P@ss=x"}},
      {u"DSN=x;UID=scott/\"Qx7V;b9Kw\"", u"DSN=x;UID=scott/***********", {u"Qx7V;b9Kw"}},
      {u"DSN=x;UID=(DESCRIPTION=(HOST=h))/scott/\"P@ss/x\"", u"DSN=x;UID=(DESCRIPTION=(HOST=h))/**************",
       {u"P@ss/x"}},
      {u"DSN=x;UID=/\"Qx7V,b9Kw\"", u"DSN=x;UID=/***********", {u"Qx7V,b9Kw"}},
      // A doubled quote is one character of the value; a quote never closed.
      {u"scott/\"Pa\"\"@ss\"", u"scott/*********", {u"Pa\"@ss", u"Pa\"\"@ss"}},
      {u"scott/\"Pa\"\"ss\"@db", u"scott/********@db", {u"Pa\"ss"}},
      {u"scott/\"Pa@ss", u"scott/******", {u"Pa@ss"}},
      {u"scott/\"Pa@ss@db", u"scott/*********", {u"Pa@ss@db"}},
      // A keyed value ends at its first ';' for a driver.
      {u"PWD=Pa=\"ss9x;DATABASE=db", u"PWD=********************", {u"Pa=\"ss9x"}},
      {u"DSN=x;Password=Qx={b9K;UID=u", u"DSN=x;Password=*************", {u"Qx={b9K"}},
      // The user in quotes or braces before the '/', inside a harmless
      // key's value: a quote the value's end cuts hides the rest of the
      // list, as after a plain user.
      {u"DSN=KVZPNONE;UID=\"scott\"/\"Pa;ss9Kw\"@orcl", u"DSN=KVZPNONE;UID=\"scott\"/***************", {u"Pa;ss9Kw"}},
      {u"DSN=KVZPNONE;UID=scott/\"Pa;ss9Kw\"@orcl", u"DSN=KVZPNONE;UID=scott/***************", {u"Pa;ss9Kw"}},
      {u"USER='scott'/\"Tig3r;Qx9Lm\"", u"USER='scott'/*************", {u"Tig3r;Qx9Lm"}},
      {u"UID={scott}/\"Pa;ss9Kw\"@orcl", u"UID={scott}/***************", {u"Pa;ss9Kw"}},
      {u"UID={sc}}o;tt} /\"Pa;ss9Kw\"@orcl;DSN=x", u"UID={sc}}o;tt} /*********************", {u"Pa;ss9Kw"}},
      {u"DSN=x;UID=\"sc;ott\"/\"Pa\"\";ss\"@orcl", u"DSN=x;UID=\"sc;ott\"/**************", {u"Pa\";ss"}},
      {u"DSN=x;UID=\"scott\"/\"Pa;ss9Kw@orcl", u"DSN=x;UID=\"scott\"/**************", {u"Pa;ss9Kw@orcl"}},
      {u"DSN=x;UID=\"scott\"/\"P@ss,9Kw\"", u"DSN=x;UID=\"scott\"/**********", {u"P@ss,9Kw"}},
      {u"DSN=x;UID=\"scott\"/\"P@ss9Kw\"@orcl", u"DSN=x;UID=\"scott\"/*********@orcl", {u"P@ss9Kw"}},
      {u"DSN=x;SERVER=h;UID=\"a\"/\"x;PWD=\"Secr3t;y\"", u"DSN=x;SERVER=h;UID=\"a\"/*****************",
       {u"x;PWD=", u"Secr3t;y"}},
      // ... and before a password without quotes.
      {u"DSN=x;UID=\"scott\"/Tig3r", u"DSN=x;UID=\"scott\"/*****", {u"Tig3r"}},
      {u"DSN=x;UID={scott}/Tig3r;PORT=1", u"DSN=x;UID={scott}/*****;PORT=1", {u"Tig3r"}},
      {u"DSN=x;UID='scott' /Tig3r@db", u"DSN=x;UID='scott' /*****@db", {u"Tig3r"}},
      {u"DSN=x;UID=\"scott\":Tig3r", u"DSN=x;UID=\"scott\":*****", {u"Tig3r"}},
      {u"DSN=x;UID=\"scott\"@orcl", u"DSN=x;UID=\"scott\"@orcl", {}},
      // A user in quotes that holds a '(': read as a user, and as
      // characters of the part whose '(' opens a parenthesis (which hides
      // the identifier too).
      {u"\"sc(ott\"/\")Qx7Vb9Kw\"@//h:1521/svc", u"\"sc(ott\"/***********@/***********", {u")Qx7Vb9Kw"}},
      {u"{sc(ott}/Qx7V)b9Kw;DSN=x", u"{sc(ott}/***************", {u"Qx7V)b9Kw"}},
  };
  for (const HideCase& c : cases) {
    SCOPED_TRACE(Narrow(c.given));
    HideAndCheck(c.given, c.shown, c.secrets);
  }
  // Each special character at the start, middle and end of a quoted
  // password (closed, or never closed), in each form and place, after the
  // user ('$') plain, in quotes or in braces: no piece of three characters
  // shows, in the text or in a message that repeats the password alone.
  const std::u16string forms[] = {u"$/%", u"$/%@orcl", u"$/%@//h:1521/svc", u"/%",
                                  u"(DESCRIPTION=(HOST=h))/$/%", u"(DESCRIPTION=(HOST=h))/$/%@db"};
  const std::u16string users[] = {u"scott",        u"\"scott\"",     u"'scott'",   u"{scott}",
                                  u"\"sc;o\"\"tt\"", u"{s/c;o}}tt}", u"'sc@ott' ", u"\"sc(ott\""};
  const std::u16string places[] = {u"%", u"%;DSN=x", u"DSN=x;%;UID=u", u"x;%", u"DSN=x;UID=%",
                                   u"DSN=x;SERVER={%}", u"scott/Tig3r@db;%", u"%;PWD=Sx4Jq7Zv",
                                   u"DSN=x;USER=%;PORT=1", u"DSN=x;SERVER={UID=%};PORT=1"};
  const std::u16string specials[] = {u"@", u";", u",", u"(", u")", u"=", u"/", u":", u"{", u"}", u"'", u" ", u"\"\""};
  auto put = [](std::u16string text, char16_t mark, const std::u16string& what) {
    const size_t at = text.find(mark);
    return at == std::u16string::npos ? text : text.replace(at, 1, what);
  };
  for (const std::u16string& form : forms)
    for (const std::u16string& user : users)
      for (const std::u16string& place : places)
        for (const std::u16string& special : specials)
          for (const std::u16string& password :
               {special + u"Qx7Vb9Kw", u"Qx7V" + special + u"b9Kw", u"Qx7Vb9Kw" + special})
            for (const char16_t* closer : {u"\"", u""}) {
              if (form.find(u'$') == std::u16string::npos && user != users[0]) continue;
              const std::u16string part = put(put(form, u'$', user), u'%', u"\"" + password + closer);
              const std::u16string given = InPlace(place, part);
              SCOPED_TRACE(Narrow(given));
              std::vector<std::u16string> secrets;
              const std::u16string text = Hidden(given, &secrets);
              const std::u16string alone = Repeated(password, secrets);
              for (const std::u16string& piece : Pieces(password)) {
                EXPECT_EQ(std::u16string::npos, text.find(piece)) << Narrow(text);
                // A quote never closed holds the rest of the text: no password
                // of its own.
                if (*closer != 0) {
                  EXPECT_EQ(std::u16string::npos, alone.find(piece)) << Narrow(alone);
                }
              }
            }
}

// A quote or brace that opens a part is a user in quotes only when it
// closes before the part's '/' or ':' (or a '/' or ':' follows it); a part
// wrapped whole, as copied from a shell, hides its password as an unwrapped
// one does, and the password is a secret of its own, inside a value hidden
// whole too. White space between the '/' and an Oracle quote changes
// nothing. A '(' that opens no group "(KEY=" is a character.
TEST(HidePasswords, WrappedPartsHideTheirPassword) {
  const HideCase cases[] = {
      {u"'scott/Tig3rQx9@orcl'", u"'scott/********@orcl'", {u"Tig3rQx9"}},
      {u"\"scott/Tig3rQx9\"@orcl", u"\"scott/*********@orcl", {u"Tig3rQx9"}},
      {u"{scott/Tig3rQx9}@orcl", u"{scott/*********@orcl", {u"Tig3rQx9"}},
      {u"{scott/Tig3rQx9}", u"{scott/*********", {u"Tig3rQx9"}},
      {u"\"scott/Tig3rQx9@orcl\"", u"\"scott/********@orcl\"", {u"Tig3rQx9"}},
      {u"'sys/Tig3rQx9@orcl as sysdba'", u"'sys/********@orcl as sysdba'", {u"Tig3rQx9"}},
      {u"\"/Tig3rQx9\"@orcl", u"\"/*********@orcl", {u"Tig3rQx9"}},
      {u"'scott:Tig3rQx9@dbhost'", u"'scott:********@dbhost'", {u"Tig3rQx9"}},
      {u"'scott/Tig'3rQx9@orcl", u"'scott/*********@orcl", {u"Tig'3rQx9", u"Tig3rQx9"}},
      {u"'scott/Tig3rQx9'@//dbhost:1521/ORCL", u"'scott/*********@/*****************", {u"Tig3rQx9"}},
      {u"DSN=x;'scott/Tig3rQx9@orcl'", u"DSN=x;'scott/********@orcl'", {u"Tig3rQx9"}},
      {u"'scott/Tig3rQx9@orcl';DATABASE=d", u"'scott/********@orcl';DATABASE=d", {u"Tig3rQx9"}},
      {u"Driver={x};'scott/Tig3rQx9@orcl'", u"Driver={x};'scott/********@orcl'", {u"Tig3rQx9"}},
      {u"DSN={'scott/Tig3rQx9@orcl'}", u"DSN={'scott/********@orcl'}", {u"Tig3rQx9"}},
      {u"scott/'Tig'3rQx9@orcl", u"scott/**********@orcl", {u"Tig3rQx9"}},
      {u"DSN=x;UID=\"scott/\"Tig3rQx9@orcl", u"DSN=x;UID=\"scott/*********@orcl", {u"Tig3rQx9"}},
      {u"DSN=x;UID='scott/Tig'3rQx9@orcl;PORT=1", u"DSN=x;UID='scott/*********@orcl;PORT=1", {u"Tig3rQx9"}},
      // A user in quotes that holds a '/' ("sc/ott"/pw), also read as
      // characters of the part; in doubt what a quote closed inside a
      // password holds ('scott/Tig'/3r).
      {u"\"sc/ott\"/Tig3rQx9@orcl", u"\"sc/*************@orcl", {u"Tig3rQx9"}},
      {u"'scott/Tig'/3rQx9@orcl", u"'scott/**********@orcl", {u"Tig", u"3rQx9"}},
      {u"(DESCRIPTION=(HOST=h))/\"sc/ott\"/Tig3rQx9@db", u"(DESCRIPTION=(HOST=h))/*****************@db", {u"Tig3rQx9"}},
      // Inside a value hidden whole the password is a secret of its own.
      {u"DSN=x;Extra=\"scott/Tig3rQx9\"@orcl", u"DSN=x;Extra=*********************", {u"Tig3rQx9"}},
      {u"DSN=x;Extra={user/\"}Tig3rQx9@h}", u"DSN=x;Extra=*******************", {u"Tig3rQx9"}},
      {u"DSN=x;Extra=scott/\"Pa;ss9Kw\"@orcl;PORT=1", u"DSN=x;Extra=****************************", {u"Pa;ss9Kw"}},
      // White space between the '/' and an Oracle quote.
      {u"DSN=KVZPNONE;UID=scott/ \"Pa;ss9Kw\"@orcl", u"DSN=KVZPNONE;UID=scott/****************", {u"Pa;ss9Kw"}},
      {u"DSN=KVZPNONE;UID=\"scott\"/ \"Pa;ss9Kw\"@orcl", u"DSN=KVZPNONE;UID=\"scott\"/****************",
       {u"Pa;ss9Kw"}},
      {u"DSN=KVZPNONE;USER=scott/\t\"Pa;ss9Kw\"@orcl", u"DSN=KVZPNONE;USER=scott/****************", {u"Pa;ss9Kw"}},
      {u"DSN=KVZPNONE;SERVER=scott/\u3000\"Pa;ss9Kw\"@orcl;PORT=1", u"DSN=KVZPNONE;SERVER=scott/***********************",
       {u"Pa;ss9Kw"}},
      {u"DSN=KVZPNONE;scott/\u00a0\"Pa;ss9Kw\"@orcl;DATABASE=d", u"DSN=KVZPNONE;scott/***********@orcl;DATABASE=d",
       {u"Pa;ss9Kw"}},
      // A '(' that opens no group; a shown value "/password" that is no path.
      {u"scott(/Tig3rQx9@orcl)", u"scott(/********@orcl)", {u"Tig3rQx9"}},
      {u"(scott/Tig)3rQx9;DATABASE=d", u"(**************************", {u"Tig)3rQx9", u"scott/Tig"}},
      {u"DSN=x;UID=sys(/Tig3rQx9@orcl as sysdba);PORT=1", u"DSN=x;UID=sys(/************************;PORT=1",
       {u"Tig3rQx9"}},
      {u"DSN=x;UID=/Tig3rQx9", u"DSN=x;UID=/********", {u"Tig3rQx9"}},
      {u"DSN=x;Database=/data/towns;SERVER=/tmp/x.db", u"DSN=x;Database=/data/towns;SERVER=/tmp/x.db", {}},
  };
  for (const HideCase& c : cases) {
    SCOPED_TRACE(Narrow(c.given));
    HideAndCheck(c.given, c.shown, c.secrets);
  }
  // Each opener at every place of a part (before the user, before and
  // after its '/' or ':', inside and after the password, after the '@'),
  // closed at each later place or never, with white space around the
  // delimiters, in several places of a list: no piece of three characters
  // of the password shows in the text, nor in a message that repeats it as
  // the text holds it, without the wraps at its ends, or (a quote or brace
  // that wraps the part or the password and closes inside it, as a shell
  // takes it) without them at all.
  struct Base {
    std::u16string user, separator, at;
  } bases[] = {{u"scott", u"/", u"@orcl"}, {u"scott", u":", u"@dbhost"}, {u"scott", u"/", u""}};
  const std::u16string spacings[][2] = {{u"", u""},     {u"", u" "},      {u"", u"\t"},     {u"", u"\u00a0"},
                                        {u"", u"\u3000"}, {u"", u"\v"}, {u" ", u" "}};
  const std::u16string places[] = {u"%", u"DSN=x;%;DATABASE=d", u"Driver={x};%", u"DSN={%}", u"DSN=x;UID=%;PORT=1",
                                   u"DSN=x;Extra=%"};
  const std::u16string openers = u"'\"{([", closers = u"'\"})]";
  const std::u16string head = u"Tig", tail = u"3rQx9";
  auto trim = [](std::u16string s, const std::u16string& edges) {
    const size_t first = s.find_first_not_of(edges);
    if (first == std::u16string::npos) return std::u16string();
    return s.substr(first, s.find_last_not_of(edges) - first + 1);
  };
  const std::u16string spaces = u" \t\v\u00a0\u3000";
  for (const Base& base : bases)
    for (const auto& spacing : spacings)
      for (size_t kind = 0; kind <= openers.size(); ++kind)
        for (int open = 0; open < 6; ++open)
          for (int close = open + 1; close <= 7; ++close) {
            // Places: 0 before the user, 1 before the separator, 2 after it,
            // 3 inside the password, 4 after it, 5 after the '@', 6 at the
            // end; 7 never closed.
            if (kind == openers.size() && (open > 0 || close < 7)) continue;
            if (base.at.empty() && (open == 5 || close == 5)) continue;
            std::u16string slot[7];
            if (kind < openers.size()) {
              slot[open] += openers[kind];
              if (close < 7) slot[close] += closers[kind];
            }
            const std::u16string password = spacing[1] + slot[2] + head + slot[3] + tail + slot[4];
            std::u16string part = slot[0] + base.user + slot[1] + spacing[0] + base.separator + password;
            if (!base.at.empty()) part += u"@" + slot[5] + base.at.substr(1);
            part += slot[6];
            for (const std::u16string& place : places) {
              const std::u16string given = InPlace(place, part);
              SCOPED_TRACE(Narrow(given));
              std::vector<std::u16string> secrets;
              const std::u16string text = Hidden(given, &secrets);
              const std::u16string raw = trim(password, spaces);
              std::vector<std::u16string> repeats{raw, trim(password, spaces + openers + closers)};
              const bool shell = kind < 3 && (open == 0 || open == 2) && close == 3;
              if (shell) repeats.push_back(head + tail);
              for (const std::u16string& piece : Pieces(raw))
                ASSERT_EQ(std::u16string::npos, text.find(piece)) << Narrow(text);
              for (const std::u16string& repeat : repeats) {
                const std::u16string message = Repeated(repeat, secrets);
                for (const std::u16string& piece : Pieces(repeat))
                  ASSERT_EQ(std::u16string::npos, message.find(piece)) << Narrow(message);
              }
            }
          }
}

// Where a part can be read two ways (a quote or brace as a user or as a
// character, a '(' as a group or as a character, an '@' as the
// identifier's or the password's), what either reading hides is hidden and
// the password either reading finds is recorded alone. An '@' that a '('
// opening no group follows is the password's.
TEST(HidePasswords, WhatEitherReadingHidesIsHidden) {
  const HideCase cases[] = {
      {u"scott/P@(ssw0rd9Kw", u"scott/************", {u"P@(ssw0rd9Kw"}},
      {u"/P@(ssw0rd9Kw", u"/************", {u"P@(ssw0rd9Kw"}},
      {u"scott:P@(ssw0rd9Kw", u"scott:************", {u"P@(ssw0rd9Kw"}},
      {u"\"scott\"/P@(ssw0rd9Kw", u"\"scott\"/************", {u"P@(ssw0rd9Kw"}},
      {u"sys/P@(ssw0rd9Kw as sysdba", u"sys/**********************", {u"P@(ssw0rd9Kw"}},
      {u"scott/P@((ssw0rd9Kw", u"scott/*************", {u"P@((ssw0rd9Kw"}},
      {u"scott/P@(DESC", u"scott/*******", {u"P@(DESC"}},
      {u"scott/P@ (ssw0rd9Kw", u"scott/*************", {u"P@ (ssw0rd9Kw"}},
      {u"DSN=KVZPNONE;UID=scott/P@(ssw0rd9Kw", u"DSN=KVZPNONE;UID=scott/************", {u"P@(ssw0rd9Kw"}},
      {u"DSN=x;scott/P@(ssw0rd9Kw", u"DSN=x;scott/************", {u"P@(ssw0rd9Kw"}},
      {u"scott/P@(ssw0rd9Kw;DATABASE=d", u"scott/***********************", {u"P@(ssw0rd9Kw"}},
      {u"DSN={scott/P@(ssw0rd9Kw}", u"DSN={scott/************}", {u"P@(ssw0rd9Kw"}},
      // A group after the '@' is the identifier, with white space too.
      {u"scott/Tig3r@(DESCRIPTION=(HOST=h))", u"scott/*****@(DESCRIPTION=(HOST=h))", {u"Tig3r"}},
      {u"scott/Tig3r@ (DESCRIPTION=(HOST=h))", u"scott/*****@ (DESCRIPTION=(HOST=h))", {u"Tig3r"}},
      // A quoted user that holds a '/' or ':' and that no separator follows.
      {u"DSN=KVZPNONE;\"sc/\"x/\"P@ss;Tig3rQx9\"", u"DSN=KVZPNONE;\"sc/*****************\"", {u"P@ss;Tig3rQx9"}},
      {u"DSN=KVZPNONE;\"sc/\";x/\"P@ss;Tig3rQx9\"", u"DSN=KVZPNONE;\"sc/******************\"", {u"P@ss;Tig3rQx9"}},
      {u"DSN=KVZPNONE;\"sc/\"\u200bx/\"P@ss;Tig3rQx9\"", u"DSN=KVZPNONE;\"sc/******************\"",
       {u"P@ss;Tig3rQx9"}},
      {u"\"sc/ott\"@:\"Pa;Tig3rQx9\"", u"\"sc/****@:*************", {u"Pa;Tig3rQx9"}},
      {u"\"/\"@/\"P@ss;Tig3rQx9\"", u"\"/*****************\"", {u"P@ss;Tig3rQx9"}},
      {u"\"sc/ott\"x/Tig3rQx9@orcl", u"\"sc/**************@orcl", {u"Tig3rQx9"}},
      // A '(' that opens no group, read as one as well.
      {u"((DESCRIPTION=(HOST=h)))/scott/Tig3rQx9@orcl", u"(**********************)/**************@orcl",
       {u"Tig3rQx9"}},
      {u"(\u00a0DESCRIPTION=(HOST=h))/scott/Tig3rQx9@orcl", u"(*********************)/**************@orcl",
       {u"Tig3rQx9"}},
      {u"(\vDESCRIPTION=(HOST=h))/scott/Tig3rQx9@orcl", u"(*********************)/**************@orcl",
       {u"Tig3rQx9"}},
      {u"(\fDESCRIPTION=(HOST=h))/scott/Tig3rQx9@orcl", u"(*********************)/**************@orcl",
       {u"Tig3rQx9"}},
      {u"scott/Tig;(3rQx9@orcl", u"scott/**********@orcl", {u"Tig;(3rQx9", u"3rQx9"}},
      {u"(/scott/Tig3rQx9@orcl", u"(/**************@orcl", {u"Tig3rQx9"}},
      {u"(:scott/Tig3rQx9@orcl;DATABASE=d", u"(:**************@orcl;DATABASE=d", {u"Tig3rQx9"}},
      {u"DSN=x;UID=scott/;(Tig3rQx9@orcl;PORT=1", u"DSN=x;UID=scott/;(********@orcl;PORT=1", {u"Tig3rQx9"}},
      {u"DSN=x;Extra=scott/Tig3;(rQx9@orcl", u"DSN=x;Extra=**********;(****@orcl", {u"rQx9"}},
  };
  for (const HideCase& c : cases) {
    SCOPED_TRACE(Narrow(c.given));
    HideAndCheck(c.given, c.shown, c.secrets);
  }
  // The quoted user's closer, a character, then the separator and a
  // password in quotes (an '@' in it only after '/', as Oracle quotes it):
  // nothing of the password shows, and it is a secret of its own.
  for (const char16_t* user : {u"\"sc/\"", u"\"sc/ott\"", u"\"/\""})
    for (char16_t between : std::u16string(u"x.=@;\u200b"))
      for (const char16_t* separator : {u"/", u":"}) {
        const std::u16string password = *separator == u'/' ? u"P@ss;Tig3rQx9" : u"Pa;Tig3rQx9";
        const std::u16string given =
            u"DSN=KVZPNONE;" + std::u16string(user) + between + separator + u"\"" + password + u"\"";
        SCOPED_TRACE(Narrow(given));
        std::vector<std::u16string> secrets;
        const std::u16string text = Hidden(given, &secrets);
        for (const std::u16string& piece : Pieces(password))
          EXPECT_EQ(std::u16string::npos, text.find(piece)) << Narrow(text);
        EXPECT_NE(secrets.end(), std::find(secrets.begin(), secrets.end(), password));
      }
}

// Every character the rules branch on, and every ordered pair of them, at
// every place of the user and of the password (the pairs at their ends and
// middles), in the places of a list: no piece of three characters of the
// password shows, in the text or in a message that repeats it alone (as
// the text holds it and without the wraps at its ends). Left out are the
// forms that cannot be told apart: an unquoted '@' or ';' in the password,
// a '/' or ':' in the user (the first one ends it), and a password that
// starts with '/' ("//host/service").
TEST(HidePasswords, EveryCharacterOfTheRulesAtEveryPlace) {
  const std::u16string alphabet = u"'\"{}()[]=@/:; \t\n\r\v\f\u00a0\u3000\u200b";
  struct Base {
    std::u16string user, separator, at;
  } bases[] = {{u"scott", u"/", u"@orcl"}, {u"scott", u":", u"@dbhost"}, {u"scott", u"/", u""}};
  const std::u16string places[] = {u"%", u"DSN=x;%;DATABASE=d", u"Driver={x};%", u"DSN={%}", u"DSN=x;UID=%;PORT=1",
                                   u"DSN=x;Extra=%"};
  const std::u16string password = u"Tig3rQx9";
  const std::u16string spaces = u" \t\n\r\v\f\u00a0\u3000", wraps = u"'\"{}()[]";
  auto trim = [](const std::u16string& s, const std::u16string& edges) {
    const size_t first = s.find_first_not_of(edges);
    if (first == std::u16string::npos) return std::u16string();
    return s.substr(first, s.find_last_not_of(edges) - first + 1);
  };
  // (in the password, where, what)
  struct Edit {
    bool inPassword;
    size_t at;
    std::u16string what;
  };
  std::vector<Edit> edits;
  for (char16_t c : alphabet) {
    for (size_t at = 0; at <= 5; ++at) edits.push_back({false, at, std::u16string(1, c)});
    for (size_t at = 0; at <= password.size(); ++at) edits.push_back({true, at, std::u16string(1, c)});
  }
  const std::pair<bool, size_t> ends[] = {{false, 0}, {false, 3}, {false, 5}, {true, 0}, {true, 4}, {true, 8}};
  for (const auto& end : ends)
    for (char16_t a : alphabet)
      for (char16_t b : alphabet) edits.push_back({end.first, end.second, std::u16string{a, b}});
  size_t checked = 0;
  for (const Base& base : bases)
    for (const Edit& edit : edits) {
      std::u16string user = base.user, pw = password;
      (edit.inPassword ? pw : user).insert(edit.at, edit.what);
      if (edit.inPassword ? edit.what.find_first_of(u"@;") != std::u16string::npos
                          : edit.what.find_first_of(u"/:") != std::u16string::npos)
        continue;
      const std::u16string raw = trim(pw, spaces);
      if (raw.empty() || raw[0] == u'/') continue;
      const std::u16string part = user + base.separator + pw + base.at;
      // A quote after the separator that never closes holds the rest of the
      // text: no password of its own to repeat.
      const bool cut = raw[0] == u'"' && raw.find(u'"', 1) == std::u16string::npos;
      for (const std::u16string& place : places) {
        const std::u16string given = InPlace(place, part);
        SCOPED_TRACE(Narrow(given));
        std::vector<std::u16string> secrets;
        const std::u16string text = Hidden(given, &secrets);
        for (const std::u16string& piece : Pieces(raw))
          ASSERT_EQ(std::u16string::npos, text.find(piece)) << Narrow(text);
        if (cut) continue;
        for (const std::u16string& repeat : {raw, trim(pw, spaces + wraps)}) {
          const std::u16string message = Repeated(repeat, secrets);
          for (const std::u16string& piece : Pieces(repeat))
            ASSERT_EQ(std::u16string::npos, message.find(piece)) << Narrow(message);
        }
        ++checked;
      }
    }
  EXPECT_GT(checked, 30000u);
}

// A harmless key's value that starts with '/' and holds no '@' is a path,
// whatever it holds, unless the key names a user: shown whole, and never a
// secret, so that a message naming it shows it too.
TEST(HidePasswords, PathsInHarmlessValuesStayShown) {
  const std::u16string paths[] = {u"/towns.db",         u"/data/",    u"/data/towns.db", u"/data/my towns.db",
                                  u"/data/towns (2).db", u"/data/town's.db", u"/home/u/db#1", u"/tmp",
                                  u"/data/a=b;c", u"/d\u00e9j\u00e0/x.db"};
  const std::u16string keys[] = {u"Database", u"DB", u"DBQ", u"SERVER", u"HOST", u"DSN", u"Initial Catalog",
                                 u"SERVICE_NAME", u"SID", u"SCHEMA", u"FILEDSN", u"dbq", u"Database "};
  for (const std::u16string& path : paths)
    for (const std::u16string& key : keys) {
      const std::u16string value = path.substr(0, path.find(u';'));
      const std::u16string given = u"DSN=x;" + key + u"=" + path + u";PWD=Sx4Jq7Zv";
      SCOPED_TRACE(Narrow(given));
      std::vector<std::u16string> secrets;
      const std::u16string text = Hidden(given, &secrets);
      EXPECT_NE(std::u16string::npos, text.find(u"=" + value + u";")) << Narrow(text);
      EXPECT_EQ(std::u16string::npos, text.find(u"Sx4")) << Narrow(text);
      const std::u16string message = Repeated(value, secrets);
      EXPECT_EQ(u"ERR " + value + u" END", message);
    }
  // Descriptors too; a user's /password stays hidden, and with an '@' the
  // value is read as before.
  const HideCase cases[] = {
      {u"(DESCRIPTION=(ADDRESS=(HOST=/srv/x y)))/scott/Tig3rQx9@orcl",
       u"(DESCRIPTION=(ADDRESS=(HOST=/srv/x y)))/**************@orcl", {u"Tig3rQx9"}},
      {u"DSN=x;UID=/Tig3rQx9;User ID=/Tig3rQx8;USER_NAME=/Tig3rQx7",
       u"DSN=x;UID=/********;User ID=/********;USER_NAME=/********",
       {u"Tig3rQx9", u"Tig3rQx8", u"Tig3rQx7"}},
      {u"DSN=x;Database=/data/x@y", u"DSN=x;Database=/******@y", {}},
  };
  for (const HideCase& c : cases) {
    SCOPED_TRACE(Narrow(c.given));
    HideAndCheck(c.given, c.shown, c.secrets);
  }
}

}  // namespace

namespace {

// A harmless key's value that starts with '/' and holds no '@' is spared
// from the /password reading alone: every other reading still runs in it
// (//host[:port]/service/password, an Oracle quote after its first '/', a
// quote the value's end cuts, a password key after white space, '?', '&',
// ',' or '('), in every harmless key, in any case, with blanks around '=',
// and in every place of a list. Nothing of the password shows, and a
// message that repeats it alone shows nothing of it either.
TEST(HidePasswords, APathRuleSparesOneReadingOnly) {
  const std::u16string keys[] = {u"DSN",    u"DRIVER", u"SERVER", u"HOST",         u"PORT",   u"DATABASE",
                                 u"DB",     u"DBQ",    u"dbq",    u"Initial Catalog", u"SERVICE_NAME",
                                 u"SID",    u"SCHEMA", u"FILEDSN", u"Database ",   u"Server"};
  const std::u16string password = u"Tig3rQx9";
  // The value, with '$' for the password, and the password as a message
  // repeats it (empty: the quote never closes, it holds the rest).
  const std::pair<std::u16string, std::u16string> values[] = {
      {u"//dbhost:1521/ORCL/$", password},
      {u"//h/s/$", password},
      {u"//h:1521/s:dedicated/$", password},
      {u"//h:1521/s/x/$", password},
      {u"////$", password},
      {u"/\"$\"", password},
      {u"/ \"$\"", password},
      {u"/\u3000\"$\"", password},
      {u"/\"$", u""},
      {u"/\"Tig3;rQx9\"@orcl", u"Tig3;rQx9"},
      {u"/\"Tig3;rQx9\"@//dbhost:1521/ORCL", u"Tig3;rQx9"},
      {u"/tmp password=$ dbname=towns", password},
      {u"/tmp Password = $", password},
      {u"/data/x.db?password=$", password},
      {u"/data/x.db?mode=ro&pwd=$", password},
      {u"/srv,PWD=$", password},
      {u"/srv(pass=$)", password},
      {u"/srv\tpasswd=$", password},
  };
  const std::u16string places[] = {u"%", u"DSN=x;%", u"%;PORT=1", u"DSN=x;% ;PORT=1"};
  for (const std::u16string& key : keys)
    for (const auto& value : values)
      for (const std::u16string& place : places) {
        std::u16string v = value.first;
        if (const size_t at = v.find(u'$'); at != std::u16string::npos) v.replace(at, 1, password);
        for (const std::u16string& eq : {u"=", u" = "}) {
          const std::u16string given = InPlace(place, key + eq + v);
          SCOPED_TRACE(Narrow(given));
          std::vector<std::u16string> secrets;
          const std::u16string text = Hidden(given, &secrets);
          for (const std::u16string& piece : Pieces(password))
            ASSERT_EQ(std::u16string::npos, text.find(piece)) << Narrow(text);
          if (value.second.empty()) continue;
          const std::u16string message = Repeated(value.second, secrets);
          for (const std::u16string& piece : Pieces(value.second))
            ASSERT_EQ(std::u16string::npos, message.find(piece)) << Narrow(message);
        }
      }
  // In a descriptor's harmless value, as a part and as a key's value.
  for (const std::u16string& given :
       {u"(DESCRIPTION=(ADDRESS=(HOST=/tmp PWD=Tig3rQx9)))", u"DSN=x;SERVER=(DESCRIPTION=(HOST=/tmp PWD=Tig3rQx9))",
        u"(DESCRIPTION=(HOST=//h:1521/s/Tig3rQx9))", u"(DESCRIPTION=(HOST=/\"Tig3rQx9\"))"}) {
    SCOPED_TRACE(Narrow(given));
    std::vector<std::u16string> secrets;
    const std::u16string text = Hidden(given, &secrets);
    EXPECT_EQ(std::u16string::npos, text.find(u"Tig")) << Narrow(text);
    EXPECT_EQ(u"ERR ******** END", Repeated(password, secrets));
  }
  // What each reading keeps.
  const HideCase cases[] = {
      {u"DSN=x;DBQ=//dbhost:1521/ORCL/Tig3rQx9", u"DSN=x;DBQ=//dbhost:1521/ORCL/********", {u"Tig3rQx9"}},
      {u"DSN=x;Database=/\"Tig3rQx9\";PORT=1", u"DSN=x;Database=/**********;PORT=1", {u"Tig3rQx9"}},
      {u"DSN=x;HOST=/tmp password=Tig3rQx9 dbname=towns", u"DSN=x;HOST=/tmp password=*********************",
       {u"Tig3rQx9"}},
      {u"DSN=x;Database=/data/x.db?pwd=Tig3rQx9&mode=ro;PORT=1",
       u"DSN=x;Database=/data/x.db?pwd=****************;PORT=1", {u"Tig3rQx9"}},
      {u"DSN=x;Database=/\"Tig3;rQx9\"@orcl;PORT=1", u"DSN=x;Database=/***********************",
       {u"Tig3;rQx9"}},
  };
  for (const HideCase& c : cases) {
    SCOPED_TRACE(Narrow(c.given));
    HideAndCheck(c.given, c.shown, c.secrets);
  }
}

// Every password a reading finds is recorded alone: the password of the
// '@(' rule in a harmless key's value, and a quoted user's password in a
// part wrapped whole in quotes, whatever the user holds.
TEST(HidePasswords, EachReadingsPasswordIsRecordedAlone) {
  for (const std::u16string& given :
       {u"DSN=x;UID=scott/Tig@(3rQx9@orcl", u"DSN=x;SERVER=scott/Tig@(3rQx9@orcl",
        u"DSN=x;UID=scott/Tig@(3rQx9@orcl as sysdba", u"scott/Tig@(3rQx9@orcl as sysdba", u"scott/Tig@(3rQx9@orcl"}) {
    SCOPED_TRACE(Narrow(given));
    std::vector<std::u16string> secrets;
    const std::u16string text = Hidden(given, &secrets);
    EXPECT_EQ(std::u16string::npos, text.find(u"3rQ")) << Narrow(text);
    EXPECT_EQ(u"ERR ********** END", Repeated(u"Tig@(3rQx9", secrets));
  }
  std::vector<std::u16string> parts = {u"DSN=x;UID=scott/@(/Tig3rQx9@orcl", u"DSN=x;UID=scott/@(:Tig3rQx9@orcl"};
  for (const char16_t* user : {u"\"sc/@(ott\"", u"\"/@(u1\"", u"{/@(u1}", u"'/@(u1'"})
    for (const char16_t* after : {u"/", u"x/", u" /", u".:", u":"}) {
      const std::u16string part = std::u16string(user) + after + u"Tig3rQx9";
      parts.push_back(part);
      parts.push_back(part + u"@orcl");
      if (*user != u'\'') parts.push_back(u"'" + part + u"'");
      if (*user != u'\'') parts.push_back(u"'" + part + u"@orcl'");
      if (*user != u'"') parts.push_back(u"\"" + part + u"\"");
    }
  for (const std::u16string& given : parts)
    for (const std::u16string& place : {u"%", u"DSN=x;%", u"%;PORT=1"}) {
      const std::u16string text = InPlace(place, given);
      SCOPED_TRACE(Narrow(text));
      std::vector<std::u16string> secrets;
      EXPECT_EQ(std::u16string::npos, Hidden(text, &secrets).find(u"Tig"));
      EXPECT_EQ(u"ERR ******** END", Repeated(u"Tig3rQx9", secrets));
    }
}

// The cost of hiding follows what is recorded: every unit of a secret is
// copied, told apart from the others and matched against the text. Shapes
// of many parts that each open a quote a later part closes, at 8 and 64
// KB: what they record stays within a few units per unit of the text (a
// span to the end of the list recorded for each part grows with the
// square), and nothing of them shows after the first '/'.
TEST(HidePasswords, RepeatedOpenQuotesRecordInProportionToTheText) {
  struct Shape {
    const char16_t *head, *part, *tail;
  } shapes[] = {
      {u"DSN=NODSN;", u"UID=a/\"x;", u""},
      {u"PWD={", u"UID=a/\"x;", u"}"},
      {u"DSN=NODSN;", u"UID=\"a\"/\"x;", u""},
      {u"DSN=NODSN;", u"UID={a}/\"x;", u""},
      {u"DSN=NODSN;", u"UID=a/\"x;", u"x@db"},
      {u"DSN=x;", u"UID=a/\"x;SERVER={UID=b/\"y};", u""},
      {u"", u"'a@b' /\"x;", u""},
      {u"DSN=NODSN;", u"UID=a/ \"x;", u""},
      {u"DSN=NODSN;", u"UID=a/\u3000\"x;", u""},
      {u"DSN=NODSN;", u"Extra=a/\"x;", u""},
  };
  for (const Shape& shape : shapes)
    for (size_t units : {size_t{8} << 10, size_t{64} << 10}) {
      std::u16string given = shape.head;
      while (given.size() < units) given += shape.part;
      given += shape.tail;
      SCOPED_TRACE(Narrow(given.substr(0, 40)) + " x " + std::to_string(given.size()));
      std::u16string text = given;
      std::vector<std::u16string> secrets;
      KvzpHidePasswords(reinterpret_cast<KVZP_WCHAR*>(&text[0]), &secrets);
      size_t recorded = 0;
      for (const std::u16string& s : secrets) recorded += s.size();
      EXPECT_LE(recorded, 4 * given.size()) << secrets.size() << " secrets";
      const size_t slash = given.find(u'/');
      EXPECT_EQ(std::u16string::npos, text.find_first_not_of(u'*', slash + 1)) << Narrow(text.substr(0, 200));
      if (recorded > 4 * given.size()) break;  // the larger text would take minutes
    }
}

// The secrets read inside values without their braces or quotes, some
// levels deep and with doubled closers, come back whole and in order (each
// also without what wraps it at its ends).
TEST(HidePasswords, SecretsOfNestedValuesComeBackWhole) {
  struct Case {
    std::u16string given, shown;
    std::vector<std::u16string> secrets;
  } cases[] = {
      {u"Extra={PWD={p}}w1};DSN=x", u"Extra=************;DSN=x", {u"{PWD={p}}w1}", u"PWD={p}w1", u"PWD={p}}w1", u"{p}w1", u"p}w1"}},
      {u"Extra={PWD={a}}b;X='c''d1'}", u"Extra=*********************",
       {u"{PWD={a}}b;X='c''d1'}", u"PWD={a}b;X='c''d1'", u"{a}b", u"a}b", u"'c''d1'", u"c'd1", u"c''d1"}},
      {u"A={B={C={D='q''9z'}}}}}}", u"A=**********************",
       {u"{B={C={D='q''9z'}}}}}}", u"B={C={D='q''9z'}}}", u"B={C={D='q''9z", u"{C={D='q''9z'}}}}}}", u"C={D='q''9z'}}}",
        u"C={D='q''9z", u"{D='q''9z'}}}}}}", u"D='q''9z'}}}", u"D='q''9z", u"'q''9z'}}}}}}", u"q'9z", u"q''9z"}},
      {u"scott/tiger@db;PWD={p}}@ss};UID=u", u"scott/*********************;UID=u",
       {u"tiger@db;PWD={p}}", u"tiger@db;PWD={p", u"ss}", u"tiger", u"{p}}@ss}", u"p}@ss", u"p}}@ss"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.given));
    std::u16string text = c.given;
    std::vector<std::u16string> secrets{u"kept"};
    KvzpHidePasswords(reinterpret_cast<KVZP_WCHAR*>(&text[0]), &secrets);
    EXPECT_EQ(c.shown, text) << Narrow(text);
    std::vector<std::u16string> expected{u"kept"};
    expected.insert(expected.end(), c.secrets.begin(), c.secrets.end());
    EXPECT_EQ(expected, secrets);
  }
}

// Many secrets that end alike and hold one another (they share the nodes
// of the search and its links), duplicates among them, in bytes and in
// UTF-16 units, against a search at every place for every secret.
TEST(HidePasswords, ManySecretsEndingAlikeAreEachStarred) {
  uint32_t seed = 11;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  const std::string alphabets[] = {"ab", "ab;", "abcx"};
  for (int round = 0; round < 600; ++round) {
    const std::string& letters = alphabets[round % 3];
    std::string text;
    for (uint32_t i = 0, n = next(120); i < n; ++i) text.push_back(letters[next(letters.size())]);
    std::vector<std::string> secrets(1 + next(40));
    for (std::string& secret : secrets)
      for (uint32_t i = 0, n = 1 + next(10); i < n; ++i) secret.push_back(letters[next(letters.size())]);
    std::string expected = text;
    for (const std::string& secret : secrets)
      for (size_t at = 0; at + secret.size() <= text.size(); ++at)
        if (text.compare(at, secret.size(), secret) == 0) expected.replace(at, secret.size(), secret.size(), '*');
    SCOPED_TRACE(text);
    std::u16string wide(text.begin(), text.end());
    std::vector<std::u16string> wideSecrets;
    for (const std::string& s : secrets) wideSecrets.emplace_back(s.begin(), s.end());
    KvzpHideSecrets(&text[0], secrets);
    EXPECT_EQ(expected, text);
    KvzpHideSecrets(reinterpret_cast<KVZP_WCHAR*>(&wide[0]), wideSecrets);
    EXPECT_EQ(expected, Narrow(wide));
  }
}

}  // namespace
