// The address routines on a control block of their own: built user parts,
// the built-in hash and its local parts, hashed domains, and the bounds of
// the work area.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "eml_internal.h"

using namespace kvzp::eml;

namespace {

// Drives the address routines directly on a hand-filled control block, without loading the
// library. Control starts the block with no name columns and sequence 1, and can add a prefix or a
// text seed; its setters return the same object so they chain. Build and Hash pass the inputs to
// the routines and turn a result code of 0 into the written text. The tests pin the user part of
// each option mix, how the running number advances and wraps, the built-in hash and its local
// parts, the three domain modes, and the length limits of the work area.
struct Control {
  EmlControlBlock block{};
  Control() {
    block.name1Index = block.name2Index = -1;
    block.sequence = 1;
  }
  Control& Prefix(const std::u16string& p) {
    // Two bytes are copied per unit, so the prefix must fit the block's prefix array; the longest
    // given below is 512 units.
    memcpy(block.prefix, p.data(), p.size() * 2);
    block.prefixLength = static_cast<int32_t>(p.size());
    return *this;
  }
  Control& Seed(const std::u16string& s) {
    // The kind is set together with the units so the block describes a text seed, as the seeded
    // case in DomainModes uses.
    memcpy(block.seed, s.data(), s.size() * 2);
    block.seedLength = static_cast<int32_t>(s.size());
    block.seedKind = kSeedText;
    return *this;
  }
};

struct Built {
  int32_t rc;
  std::u16string text;
};

Built Build(Control& c, uint32_t options, const std::u16string& domain, const std::u16string* name1,
            const std::u16string* name2) {
  KVZP_WCHAR out[kAddressUnits];
  // Starts at -1 so an unwritten length is visible; it is read only when the result code is 0.
  int32_t length = -1;
  const std::u16string empty;
  const std::u16string& n1 = name1 != nullptr ? *name1 : empty;
  const std::u16string& n2 = name2 != nullptr ? *name2 : empty;
  // Only name 1 carries a NULL flag: a NULL name 2 reaches the routine as empty text, so "name 2
  // NULL" and "both empty" behave as an empty name 2 would.
  if (name1 == nullptr) options |= kOptName1Null;
  int32_t rc = BuildEmailAddress(&c.block, domain.data(), static_cast<int32_t>(domain.size()), n1.data(),
                                 static_cast<int32_t>(n1.size()), n2.data(), static_cast<int32_t>(n2.size()), options,
                                 out, &length);
  return {rc, rc == 0 ? std::u16string(out, static_cast<size_t>(length)) : u""};
}

Built Hash(Control& c, const std::u16string& source) {
  KVZP_WCHAR out[kAddressUnits];
  int32_t length = -1;
  int32_t rc = HashEmailAddress(&c.block, source.data(), static_cast<int32_t>(source.size()), out, &length);
  return {rc, rc == 0 ? std::u16string(out, static_cast<size_t>(length)) : u""};
}

// local@domain with a local part of letters and digits only.
bool IsAddress(const std::u16string& a) {
  // Exactly one '@', with at least one unit before and after it.
  const size_t at = a.find(u'@');
  if (at == std::u16string::npos || at == 0 || at + 1 >= a.size() || a.find(u'@', at + 1) != std::u16string::npos)
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const char16_t c = a[i];
    const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.' ||
                    c == u'_' || c == u'-' || c == u'@';
    if (!ok) return false;
  }
  // After every unit is checked against the allowed set, the domain may not start or end with a
  // dot.
  return a[at + 1] != u'.' && a.back() != u'.';
}

TEST(EmlBuild, UserPartsOfTheConfigurations) {
  const std::u16string john = u"John", smith = u"Smith", empty = u"";
  struct Case {
    const char* what;
    uint32_t options;
    char16_t separator;
    const std::u16string* name1;  // null: NULL in the row
    const std::u16string* name2;
    std::u16string expected;
  } cases[] = {
      {"prefix", 0, 0, nullptr, nullptr, u"email1@example.org"},
      {"name 1 only", kOptNameColumns, 0, &john, nullptr, u"John1@example.org"},
      {"both, dot, lower", kOptNameColumns | kOptLower, u'.', &john, &smith, u"john.smith@example.org"},
      {"first character", kOptNameColumns | kOptLower | kOptFirstChar, u'.', &john, &smith, u"j.smith@example.org"},
      {"upper, underscore", kOptNameColumns | kOptUpper, u'_', &john, &smith, u"JOHN_SMITH@EXAMPLE.ORG"},
      {"no separator", kOptNameColumns, 0, &john, &smith, u"JohnSmith@example.org"},
      {"name 2 NULL", kOptNameColumns | kOptLower, u'.', &john, nullptr, u"john1@example.org"},
      {"name 1 NULL", kOptNameColumns | kOptLower, u'.', nullptr, &smith, u".smith@example.org"},
      {"both empty", kOptNameColumns, u'.', &empty, &empty, u"noname1@example.org"},
      {"name 1 empty, name 2 NULL", kOptNameColumns, u'.', &empty, nullptr, u"noname1@example.org"},
      {"name 1 NULL, name 2 empty", kOptNameColumns, u'.', nullptr, &empty, u"1@example.org"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Control ctl;
    // Only prefix mode is given the "email" prefix; the name modes build the user part from the
    // name values alone.
    if (!(c.options & kOptNameColumns)) ctl.Prefix(u"email");
    ctl.block.separator = c.separator;
    // A NULL name 1 reaches Build as null only in name mode; in prefix mode it is passed as empty
    // text, so no NULL flag is added.
    const bool name1Null = c.name1 == nullptr && (c.options & kOptNameColumns);
    Built b = Build(ctl, c.options, u"example.org", name1Null ? nullptr : (c.name1 ? c.name1 : &empty), c.name2);
    EXPECT_EQ(b.rc, 0);
    EXPECT_EQ(b.text, c.expected);
    // The number goes up only when the user part ends with it.
    const bool numbered = c.name2 == nullptr || c.name2->empty();
    EXPECT_EQ(ctl.block.sequence, numbered ? 2u : 1u);
  }
}

TEST(EmlBuild, TheNumberRunsOnAndLongPartsAreRefusedWithoutOverrun) {
  Control ctl;
  ctl.Prefix(u"user");
  // The sequence lives in the block and advances with each numbered address, so two calls give 1
  // and then 2.
  EXPECT_EQ(Build(ctl, 0, u"a.b", nullptr, nullptr).text, u"user1@a.b");
  EXPECT_EQ(Build(ctl, 0, u"a.b", nullptr, nullptr).text, u"user2@a.b");
  ctl.block.sequence = 4000000000u;  // past INT_MAX: still a number
  Built big = Build(ctl, 0, u"a.b", nullptr, nullptr);
  ASSERT_EQ(big.rc, 0);
  EXPECT_EQ(big.text, u"user4000000000@a.b");
  ctl.block.sequence = 0;  // after the wrap
  EXPECT_EQ(Build(ctl, 0, u"a.b", nullptr, nullptr).text, u"user0@a.b");

  // The longest prefix and literal domain with the longest number: 512 + 10
  // + 1 + 256 units do not fit the 775 of the area.
  Control longest;
  longest.Prefix(std::u16string(512, u'p'));
  longest.block.sequence = 1;
  const std::u16string domain = std::u16string(252, u'd') + u".org";
  Built fits = Build(longest, 0, domain, nullptr, nullptr);
  ASSERT_EQ(fits.rc, 0);
  // With sequence 1 the address is 512 + 1 + 1 + 256 = 770 units, within the area.
  EXPECT_EQ(fits.text.size(), 512u + 1 + 1 + 256);
  longest.block.sequence = 1000000000u;
  // A ten-digit number makes 779 units, so the call is refused, yet the sequence has already moved
  // on to 1000000001.
  EXPECT_EQ(Build(longest, 0, domain, nullptr, nullptr).rc, kRcTooLong);
  EXPECT_EQ(longest.block.sequence, 1000000001u) << "the number was taken";

  // Name values of any length: refused once the address would not fit.
  const std::u16string name(600, u'n');
  Control names;
  Built refused = Build(names, kOptNameColumns, u"example.org", &name, &name);
  EXPECT_EQ(refused.rc, kRcTooLong);
  // 775 - 1 - 11 = 763 units: with '@' and the 11 units of example.org the address is exactly 775,
  // leaving no room for any number.
  const std::u16string edge(775 - 1 - 11, u'n');
  // A 600-unit name 1 with no name 2 ends in the number: 600 + 1 + 1 + 11 = 613 units, within the
  // area.
  Built exact = Build(names, kOptNameColumns, u"example.org", &name, nullptr);
  EXPECT_EQ(exact.rc, 0);
  const std::u16string two = u"x";
  EXPECT_EQ(Build(names, kOptNameColumns, u"example.org", &edge, nullptr).rc, kRcTooLong) << "number does not fit";
  // A one-unit name 2 with no separator takes the number's place, but the address is still 776
  // units.
  EXPECT_EQ(Build(names, kOptNameColumns, u"example.org", &edge, &two).rc, kRcTooLong);
  const std::u16string justFits(775 - 1 - 11 - 1, u'n');
  // One unit shorter, the same pair makes exactly 775 units and is accepted.
  EXPECT_EQ(Build(names, kOptNameColumns, u"example.org", &justFits, &two).rc, 0);
}

TEST(EmlHash, BuiltInHashAndLocalParts) {
  const KVZP_WCHAR a[] = u"a";
  // Each unit multiplies the running value by 33 and adds the unit: "a" gives 5381 * 33 + 97 =
  // 177670, and a length of 0 returns the start value unchanged.
  EXPECT_EQ(HashWideChars(a, 0, 5381), 5381u);
  EXPECT_EQ(HashWideChars(a, 1, 5381), 5381u * 33 + 97);
  // A seed acts as a prefix of the text.
  const KVZP_WCHAR sa[] = u"sa";
  EXPECT_EQ(HashWideChars(a, 1, HashWideChars(sa, 1, 5381)), HashWideChars(sa, 2, 5381));

  struct Case {
    uint32_t h1, h2;
    int32_t n;
    std::u16string expected;
  } cases[] = {
      {0, 0, 0, u"aaaa0"},
      {123, 0x01020304u, 5, u"bdgedcb5"},
      {9, 0x19191919u, 42, u"jaaaa42"},
      {10, 0xFFFFFFFFu, 1234, u"bbffff234"},
      {4294967295u, 0, 100, u"edmipnqmvsaaaa100"},
      {1, 0, 65535, u"baaaa535"},
  };
  // The expected texts pin how both hashes and the number are spelt; numbers above 999 show only
  // their last three digits, as 1234 gives 234 and 65535 gives 535.
  for (const Case& c : cases) {
    KVZP_WCHAR out[kMaxLocalPart + 1] = {};
    // n carries the number in and the written length out; "aaaa0" from n = 0 is five units long.
    int32_t n = c.n;
    EXPECT_EQ(MakeLocalPart(c.h1, c.h2, out, &n), 0);
    EXPECT_EQ(std::u16string(out, static_cast<size_t>(n)), c.expected) << c.h1;
  }
  uint16_t sum = 0;
  const KVZP_WCHAR text[] = u"abc";
  SumCharsMod17(text, 3, &sum);
  // Each unit is reduced mod 17 before summing: 12 + 13 + 14 = 39.
  EXPECT_EQ(sum, 97 % 17 + 98 % 17 + 99 % 17);
  KVZP_WCHAR rev[] = u"abcd";
  ReverseWideChars(rev, 4);
  EXPECT_EQ(std::u16string(rev), u"dcba");
}

TEST(EmlHash, DomainModes) {
  Control keep;
  Built k = Hash(keep, u"John.Smith@Mail.Example.COM");
  ASSERT_EQ(k.rc, 0);
  const size_t at = k.text.find(u'@');
  // In the default mode the domain is kept but lowered, while the local part is at most
  // kMaxLocalPart lowercase letters and digits.
  EXPECT_EQ(k.text.substr(at), u"@mail.example.com");
  for (char16_t c : k.text.substr(0, at)) EXPECT_TRUE((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'));
  EXPECT_LE(at, static_cast<size_t>(kMaxLocalPart));
  EXPECT_EQ(Hash(keep, u"John.Smith@Mail.Example.COM").text, k.text) << "repeatable";
  // The local part is hashed from the source as given, so a lowercase source yields a different
  // one.
  EXPECT_EQ(Hash(keep, u"john.smith@mail.example.com").text == k.text, false) << "case is hashed";

  Control seeded;
  seeded.Seed(u"pepper");
  Built s = Hash(seeded, u"John.Smith@Mail.Example.COM");
  // A text seed changes the local part only; the domain is still the lowered source domain.
  EXPECT_NE(s.text.substr(0, s.text.find(u'@')), k.text.substr(0, at));
  EXPECT_EQ(s.text.substr(s.text.find(u'@')), u"@mail.example.com");

  Control unreg;
  unreg.block.domainMode = kDomainUnregistered;
  Built u = Hash(unreg, u"John.Smith@Mail.Example.COM");
  ASSERT_EQ(u.rc, 0);
  // The unregistered mode hashes the local part the same way and replaces only the first domain
  // label, keeping .example.com.
  EXPECT_EQ(u.text.substr(0, at + 1), k.text.substr(0, at + 1)) << "same local part";
  const std::u16string dom = u.text.substr(at + 1);
  EXPECT_EQ(dom.substr(dom.find(u'.')), u".example.com");
  EXPECT_NE(dom.substr(0, dom.find(u'.')), u"mail");
  EXPECT_TRUE(IsAddress(u.text));

  Control reg;
  reg.block.domainMode = kDomainRegistered;
  int seen[kWebmailRows] = {};
  // 300 hosts that differ in two letters; every resulting domain must be one of the table's names.
  for (int i = 0; i < 300; ++i) {
    Built r = Hash(reg, u"someone@host" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) +
                            std::u16string(1, static_cast<char16_t>(u'a' + i / 26)) + u".net");
    ASSERT_EQ(r.rc, 0);
    const std::u16string d = r.text.substr(r.text.find(u'@') + 1);
    int row = -1;
    for (int j = 0; j < kWebmailRows; ++j)
      if (d == kWebmailDomainTable[j].name) row = j;
    ASSERT_GE(row, 0);
    ++seen[row];
  }
  EXPECT_EQ(seen[kWebmailRows - 1], 0) << "the seventh row serves random addresses only";
  // Across those hosts each registered row is chosen at least once.
  for (int j = 0; j < kRegisteredRows; ++j) EXPECT_GT(seen[j], 0) << j;
}

TEST(EmlHash, EdgesOfTheSource) {
  Control c;
  // An empty local part is accepted and still gets a hashed local part.
  Built empty = Hash(c, u"@example.com");
  ASSERT_EQ(empty.rc, 0);
  // Both hashes are the start value 5381: digits 5,3,8,1 and bytes of 5381.
  EXPECT_EQ(empty.text, u"felffvaa0@example.com");
  // A domain without a dot is refused with kRcNoDot, and so is an empty domain.
  EXPECT_EQ(Hash(c, u"a@localhost").rc, kRcNoDot);
  EXPECT_EQ(Hash(c, u"a@").rc, kRcNoDot);
  // A local part that does not fit the reverse area, and a domain that makes
  // the address too long for the work area.
  EXPECT_EQ(Hash(c, std::u16string(kAddressUnits, u'x') + u"@a.b").rc, kRcTooLong);
  // A source of 774 units whose long domain, with the hashed local part and '@', no longer fits
  // the area.
  EXPECT_EQ(Hash(c, u"x@" + std::u16string(770, u'd') + u".b").rc, kRcTooLong);
  // A local part of kAddressUnits - 1 units is the longest accepted.
  Built longLocal = Hash(c, std::u16string(kAddressUnits - 1, u'x') + u"@a.b");
  EXPECT_EQ(longLocal.rc, 0);
}

TEST(EmlTable, WebmailDomainsAreNameDotTld) {
  // Each entry's stored length matches its text, and each name is 9 to 13 units with one dot.
  for (const WebmailDomain& d : kWebmailDomainTable) {
    const std::u16string name(d.name);
    EXPECT_EQ(static_cast<int16_t>(name.size()), d.length);
    EXPECT_GE(name.size(), 9u);
    EXPECT_LE(name.size(), 13u);
    EXPECT_EQ(std::count(name.begin(), name.end(), u'.'), 1);
  }
}

}  // namespace
