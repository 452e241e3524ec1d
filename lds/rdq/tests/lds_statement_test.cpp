// The SELECT statement of the lookup data sources and its name rules.
#include <gtest/gtest.h>

#include <deque>

#include "kvzp_ldscommon.h"

namespace {

// A chain of lookup field nodes named as given.
class Nodes {
 public:
  // Deques keep element addresses stable on push_back, so the name and column pointers taken here
  // stay valid as more names are added. wcNameBytes includes the terminator: "NAME" is 10 bytes.
  explicit Nodes(std::initializer_list<std::u16string> names) {
    for (const auto& n : names) {
      names_.push_back(n);
      FLDI f{};
      f.pWCName = names_.back().data();
      f.wcNameBytes = static_cast<int32_t>((n.size() + 1) * 2);
      cols_.push_back(f);
      nodes_.push_back(LFLI{});
      nodes_.back().pColumn = &cols_.back();
    }
    // Each node is linked to the next; the last keeps the null pNext of LFLI{}.
    for (size_t i = 0; i + 1 < nodes_.size(); ++i) nodes_[i].pNext = &nodes_[i + 1];
  }
  LFLI* First() { return nodes_.empty() ? nullptr : &nodes_[0]; }

 private:
  std::deque<std::u16string> names_;
  std::deque<FLDI> cols_;
  std::deque<LFLI> nodes_;
};

// Counts UTF-16 units up to the terminator; the length is in units, not bytes.
KvzpLdsText T(const char16_t* s) {
  int32_t n = 0;
  while (s[n] != 0) ++n;
  return KvzpLdsText{s, n};
}

// An empty schema drops the qualifier and a null key list drops Where. The marker is repeated as
// given after every key, and the OR text leaves two blanks so it matches the width of AND.
TEST(LdsStatement, AndOrSchemaAndNoSearch) {
  Nodes cols{u"NAME", u"CITY"};
  Nodes keys{u"K1", u"K2"};
  struct Case {
    const char16_t* schema;
    bool orOp;
    bool search;
    const char16_t* marker;
    std::u16string expected;
  } cases[] = {
      {u"S", false, true, u"=?", u"Select \"NAME\",\"CITY\" From \"S\".\"T\" Where \"K1\"=? AND \"K2\"=?"},
      {u"S", true, true, u"=?", u"Select \"NAME\",\"CITY\" From \"S\".\"T\" Where \"K1\"=? OR  \"K2\"=?"},
      {u"", false, true, u"=?", u"Select \"NAME\",\"CITY\" From \"T\" Where \"K1\"=? AND \"K2\"=?"},
      {u"", false, false, u"=?", u"Select \"NAME\",\"CITY\" From \"T\""},
      {u"S", false, true, u"=:1", u"Select \"NAME\",\"CITY\" From \"S\".\"T\" Where \"K1\"=:1 AND \"K2\"=:1"},
  };
  for (const Case& c : cases) {
    std::u16string out;
    ASSERT_TRUE(KvzpLdsBuildSelect(cols.First(), c.search ? keys.First() : nullptr, T(c.schema), T(u"T"),
                                   KvzpLdsOperatorText(c.orOp), c.marker, &out));
    EXPECT_EQ(c.expected, out);
  }
}

TEST(LdsStatement, NamesInQuotesAreKeptAndBadNamesRefused) {
  Nodes quoted{u"\"Mixed Case\""};
  std::u16string out;
  ASSERT_TRUE(KvzpLdsBuildSelect(quoted.First(), nullptr, T(u""), T(u"T"), KvzpLdsOperatorText(false), u"=?", &out));
  EXPECT_EQ(u"Select \"Mixed Case\" From \"T\"", out);

  // A call of one plain name is kept with its argument quoted. Any call with more text, a nested
  // call, a semicolon or a quoted argument is refused.
  Nodes range{u"max(SEQ)"};
  ASSERT_TRUE(KvzpLdsBuildSelect(range.First(), nullptr, T(u""), T(u"T"), KvzpLdsOperatorText(false), u"=?", &out));
  EXPECT_EQ(u"Select max(\"SEQ\") From \"T\"", out);
  for (const char16_t* call : {u"max(SEQ) UNION SELECT x(y)", u"max(a(b))", u"max(S;Q)", u"max(\"S\"\"Q\")"}) {
    Nodes n{call};
    EXPECT_FALSE(KvzpLdsBuildSelect(n.First(), nullptr, T(u""), T(u"T"), KvzpLdsOperatorText(false), u"=?", &out));
  }

  // These contain quotes, an apostrophe, a semicolon, comment openers, an unbalanced quoted name
  // or nothing at all. Each is refused as a column, a key, a table and a schema.
  const char16_t* bad[] = {u"A\"B", u"A'B", u"T;DROP TABLE T", u"A--", u"A/*x", u"x*/", u"\"A\"B\"", u""};
  for (const char16_t* name : bad) {
    SCOPED_TRACE(std::string(name, name + std::char_traits<char16_t>::length(name)));
    Nodes col{name};
    Nodes ok{u"NAME"};
    EXPECT_FALSE(KvzpLdsBuildSelect(col.First(), nullptr, T(u""), T(u"T"), KvzpLdsOperatorText(false), u"=?", &out));
    EXPECT_FALSE(KvzpLdsBuildSelect(ok.First(), col.First(), T(u""), T(u"T"), KvzpLdsOperatorText(false), u"=?", &out));
    EXPECT_FALSE(KvzpLdsBuildSelect(ok.First(), nullptr, T(u""), T(name), KvzpLdsOperatorText(false), u"=?", &out));
    // An empty schema means no schema, so only non-empty names are tried there.
    if (name[0] != 0) {
      EXPECT_FALSE(KvzpLdsBuildSelect(ok.First(), nullptr, T(name), T(u"T"), KvzpLdsOperatorText(false), u"=?", &out));
    }
  }
}

// Folded as the Oracle source asks: what is not quoted already reads as the
// database reads an unquoted name.
TEST(LdsStatement, FoldedNamesAreCapitalsUnlessQuoted) {
  Nodes cols{u"name", u"\"City\"", u"max(seq)"};
  Nodes keys{u"k_1"};
  std::u16string out;
  // The final true folds unquoted names, call arguments included, to capitals, and leaves quoted
  // ones as written.
  ASSERT_TRUE(KvzpLdsBuildSelect(cols.First(), keys.First(), T(u"scott"), T(u"lkp"), KvzpLdsOperatorText(false),
                                 u"=:1", &out, true));
  EXPECT_EQ(u"Select \"NAME\",\"City\",max(\"SEQ\") From \"SCOTT\".\"LKP\" Where \"K_1\"=:1", out);
  std::u16string one;
  // The name is appended to the output: one was empty, and it now holds the quoted name.
  EXPECT_TRUE(KvzpLdsQuoteName(u"\"lkp\"", 5, true, &one));
  EXPECT_EQ(u"\"lkp\"", one);
  EXPECT_FALSE(KvzpLdsQuoteName(u"lk;p", 4, true, &one));
  EXPECT_EQ(u"\"lkp\"", one);  // nothing appended
}

TEST(LdsStatement, OperandsAreReadFromChainsAndArrays) {
  std::u16string table = u"TAB", pw = u"pw";
  OPRI ops[4] = {};
  ops[0].operandId = KVZP_OPR_LKP_OPERATOR;
  ops[0].iValue = KVZP_LKP_OPERATOR_OR;
  ops[1].operandId = KVZP_OPR_LDS_TABLE;
  ops[1].pWC = table.data();
  // wcBytes counts the terminator: 8 bytes are three units of "TAB", and 6 bytes are two units of
  // "pw".
  ops[1].wcBytes = 8;
  ops[2].operandId = KVZP_OPR_LDS_SCHEMA;  // no text: skipped
  ops[3].operandId = KVZP_OPR_LDS_PASSWORD;
  ops[3].pWC = pw.data();
  ops[3].wcBytes = 6;
  KvzpLdsOperands out;
  KvzpLdsReadOperands(ops, 4, &out);
  EXPECT_TRUE(out.orOperator);
  EXPECT_EQ(3, out.table.units);
  EXPECT_EQ(2, out.password.units);
  EXPECT_EQ(nullptr, out.schema.text);
  // An operator value other than OR reads as AND. The same output is filled again: read with a
  // count of 1, the table read before is cleared.
  ops[0].iValue = 6701;
  KvzpLdsReadOperands(ops, 1, &out);
  EXPECT_FALSE(out.orOperator);
  EXPECT_EQ(0, out.table.units);  // the count stops the walk
}

}  // namespace

static std::string Utf8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    // A high surrogate followed by another unit is combined with it into one code point. Any other
    // unit is encoded on its own.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// A client's repeat of the connection text, whole or cut short, shows the
// hidden text; so does a secret repeated on its own, in UTF-16 and UTF-8.
TEST(LdsSecrets, RepeatsOfTheConnectionTextShowTheHiddenText) {
  const std::u16string cut = u"DSN=" + std::u16string(20, u'a') + u";PWD=Qx7Vb9Kw";
  struct Case {
    std::u16string connection, password, message, shown;
  } cases[] = {
      // Secrets of one and two characters, repeated whole.
      {u"DSN=x;UID=u;PWD=Zq", u"", u"ORA-12154: specified: DSN=x;UID=u;PWD=Zq", u"ORA-12154: specified: DSN=x;UID=u;PWD=**"},
      {u"DSN=x;PWD=Z", u"", u"[DSN=x;PWD=Z] and again DSN=x;PWD=Z.", u"[DSN=x;PWD=*] and again DSN=x;PWD=*."},
      // A repeat cut in the password, and one cut before it.
      {cut, u"", u"x: " + cut.substr(0, cut.size() - 4), u"x: DSN=" + std::u16string(20, u'a') + u";PWD=****"},
      // Eight characters of the text are a repeat, seven are not.
      {u"scott/Qx7Vb9Kw@db", u"", u"at scott/Qx.", u"at scott/**."},
      {u"scott/Qx7Vb9Kw@db", u"", u"at scott/Q.", u"at scott/Q."},
      {u"scott/pa;ss1Zq@db", u"", u"specified: scott/pa;ss1", u"specified: scott/******"},
      {u"/pw", u"", u"at /pw.", u"at /**."},
      // Each hidden text on its own, and the password operand.
      {u"scott/pa=ss123@dbhost:1521/orcl", u"", u"bad password pa=ss123", u"bad password ********"},
      {u"Extra=(PWD=zzz1)", u"", u"bad password zzz1;", u"bad password ****;"},
      {u"scott/Tig3r@db;PWD=Qx@7", u"", u"bad password Qx@7 for Tig3r", u"bad password **** for *****"},
      {u"DSN=x", u"Tig3rPW", u"user Tig3rPW refused", u"user ******* refused"},
      // Non-ASCII letters, a character of four bytes in UTF-8.
      {u"DSN=\u00e9\u00e9;PWD=\u00e9\U0001F600x\u00e9", u"", u"- DSN=\u00e9\u00e9;PWD=\u00e9\U0001F600",
       u"- DSN=\u00e9\u00e9;PWD=***"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.connection));
    // Set takes the hidden texts from the connection text and the password operand. Hide then
    // overwrites each repeat of them in place, in a terminated UTF-16 or UTF-8 buffer.
    KvzpLdsSecrets secrets;
    KvzpLdsText connection{reinterpret_cast<const KVZP_WCHAR*>(c.connection.data()),
                           static_cast<int32_t>(c.connection.size())};
    KvzpLdsText password{reinterpret_cast<const KVZP_WCHAR*>(c.password.data()),
                         static_cast<int32_t>(c.password.size())};
    ASSERT_TRUE(secrets.Set(connection, password));
    std::u16string wide = c.message;
    secrets.Hide(reinterpret_cast<KVZP_WCHAR*>(&wide[0]));
    EXPECT_EQ(c.shown, wide);
    // In UTF-8 each hidden character is one '*'.
    std::string narrow = Utf8(c.message), shown;
    // The expected UTF-8 text is built from the UTF-16 result unit by unit. A unit that became '*'
    // gives one '*' byte; any other unit or surrogate pair gives its UTF-8 bytes.
    for (size_t i = 0; i < c.shown.size(); ++i) {
      bool pair = c.shown[i] >= 0xD800 && c.shown[i] < 0xDC00;
      if (c.shown[i] == u'*' && c.message[i] != u'*') shown += '*';
      else shown += Utf8(c.shown.substr(i, pair ? 2 : 1));
      if (pair) ++i;
    }
    // Hide takes no length, so the UTF-8 copy is terminated first.
    narrow.push_back(0);
    secrets.Hide(&narrow[0]);
    EXPECT_EQ(shown, std::string(narrow.c_str()));
  }
}
