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
