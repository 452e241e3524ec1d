// The hider of connection texts: the secrets it answers for other texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kvzp_hidepasswords.h"

namespace {

std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.given));
    std::u16string text = c.given;
    std::vector<std::u16string> secrets;
    KvzpHidePasswords(reinterpret_cast<KVZP_WCHAR*>(&text[0]), &secrets);
    EXPECT_EQ(c.shown, text) << Narrow(text);
    for (const std::u16string& s : c.secrets)
      EXPECT_NE(secrets.end(), std::find(secrets.begin(), secrets.end(), s)) << Narrow(s);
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

}  // namespace

namespace {

// The secrets read inside values without their braces or quotes, some
// levels deep and with doubled closers, come back whole and in order.
TEST(HidePasswords, SecretsOfNestedValuesComeBackWhole) {
  struct Case {
    std::u16string given, shown;
    std::vector<std::u16string> secrets;
  } cases[] = {
      {u"Extra={PWD={p}}w1};DSN=x", u"Extra=************;DSN=x", {u"{PWD={p}}w1}", u"PWD={p}w1", u"{p}w1"}},
      {u"Extra={PWD={a}}b;X='c''d1'}", u"Extra=*********************",
       {u"{PWD={a}}b;X='c''d1'}", u"PWD={a}b;X='c''d1'", u"{a}b", u"'c''d1'", u"c'd1"}},
      {u"A={B={C={D='q''9z'}}}}}}", u"A=**********************",
       {u"{B={C={D='q''9z'}}}}}}", u"B={C={D='q''9z'}}}", u"{C={D='q''9z'}}}}}}", u"C={D='q''9z'}}}",
        u"{D='q''9z'}}}}}}", u"D='q''9z'}}}", u"'q''9z'}}}}}}", u"q'9z"}},
      {u"scott/tiger@db;PWD={p}}@ss};UID=u", u"scott/*********************;UID=u",
       {u"tiger@db;PWD={p}}", u"ss}", u"tiger", u"{p}}@ss}", u"p}@ss"}},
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
