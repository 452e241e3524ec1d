// The SELECT statement of the lookup data sources and its name rules.
#include <gtest/gtest.h>

#include <deque>

#include "kvzp_ldscommon.h"

namespace {

// A chain of lookup field nodes named as given.
class Nodes {
 public:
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
    for (size_t i = 0; i + 1 < nodes_.size(); ++i) nodes_[i].pNext = &nodes_[i + 1];
  }
  LFLI* First() { return nodes_.empty() ? nullptr : &nodes_[0]; }

 private:
  std::deque<std::u16string> names_;
  std::deque<FLDI> cols_;
  std::deque<LFLI> nodes_;
};

KvzpLdsText T(const char16_t* s) {
  int32_t n = 0;
  while (s[n] != 0) ++n;
  return KvzpLdsText{s, n};
}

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

  Nodes range{u"max(SEQ)"};
  ASSERT_TRUE(KvzpLdsBuildSelect(range.First(), nullptr, T(u""), T(u"T"), KvzpLdsOperatorText(false), u"=?", &out));
  EXPECT_EQ(u"Select max(\"SEQ\") From \"T\"", out);
  for (const char16_t* call : {u"max(SEQ) UNION SELECT x(y)", u"max(a(b))", u"max(S;Q)", u"max(\"S\"\"Q\")"}) {
    Nodes n{call};
    EXPECT_FALSE(KvzpLdsBuildSelect(n.First(), nullptr, T(u""), T(u"T"), KvzpLdsOperatorText(false), u"=?", &out));
  }

  const char16_t* bad[] = {u"A\"B", u"A'B", u"T;DROP TABLE T", u"A--", u"A/*x", u"x*/", u"\"A\"B\"", u""};
  for (const char16_t* name : bad) {
    SCOPED_TRACE(std::string(name, name + std::char_traits<char16_t>::length(name)));
    Nodes col{name};
    Nodes ok{u"NAME"};
    EXPECT_FALSE(KvzpLdsBuildSelect(col.First(), nullptr, T(u""), T(u"T"), KvzpLdsOperatorText(false), u"=?", &out));
    EXPECT_FALSE(KvzpLdsBuildSelect(ok.First(), col.First(), T(u""), T(u"T"), KvzpLdsOperatorText(false), u"=?", &out));
    EXPECT_FALSE(KvzpLdsBuildSelect(ok.First(), nullptr, T(u""), T(name), KvzpLdsOperatorText(false), u"=?", &out));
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
  ASSERT_TRUE(KvzpLdsBuildSelect(cols.First(), keys.First(), T(u"scott"), T(u"lkp"), KvzpLdsOperatorText(false),
                                 u"=:1", &out, true));
  EXPECT_EQ(u"Select \"NAME\",\"City\",max(\"SEQ\") From \"SCOTT\".\"LKP\" Where \"K_1\"=:1", out);
  std::u16string one;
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
  ops[0].iValue = 6701;
  KvzpLdsReadOperands(ops, 1, &out);
  EXPECT_FALSE(out.orOperator);
  EXPECT_EQ(0, out.table.units);  // the count stops the walk
}

}  // namespace
