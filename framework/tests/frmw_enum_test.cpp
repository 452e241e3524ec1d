// Enumeration with an incomplete set of provider libraries on the search
// path: HASH is missing and NID lacks GetDetails.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "frmw_fixture.h"
#include "kvzp_provider.h"

using namespace kvzp_test;

namespace {

const std::vector<std::u16string> kExpected = {u"Email Address", u"Credit Card", u"Affinity", u"Age",
                                               u"Lookup", u"DSWAP", u"CDSWAP", u"DDSWAP", u"", u""};

void CheckPartialEnumeration() {
  EnumerationResult r = Enumerate(10);
  EXPECT_EQ(0, r.rc);
  EXPECT_EQ(kExpected, r.names);
  EXPECT_EQ(u"", r.descriptions[8]);
  // Entries after the last filled one stay as prepared.
  EXPECT_EQ(1, r.entries[7].attr2);
  EXPECT_EQ(0, r.entries[8].attr2);
  EXPECT_EQ(0, r.entries[9].attr4);
  EXPECT_FALSE(LibraryLoaded(PluginDir("nodetails") + "/KVZNIDPrvLib.9.1.so")) << "unloaded again";
}

TEST(PartialEnumeration, MissingLibrariesAreSkippedWithoutAGap) {
  setenv("KVZPTRC", "0", 1);
  CheckPartialEnumeration();  // the framework need not be started
  Framework fw;
  ASSERT_EQ(0, Provider_FrmwInit(fw.Def()));
  CheckPartialEnumeration();
  EXPECT_EQ(0, Provider_FrmwTerm());
}

TEST(PartialEnumeration, ShortArrayGetsTheFirstAnswers) {
  setenv("KVZPTRC", "0", 1);
  EnumerationResult r = Enumerate(2);
  EXPECT_EQ(0, r.rc);
  EXPECT_EQ(std::vector<std::u16string>(kExpected.begin(), kExpected.begin() + 2), r.names);
}

}  // namespace
