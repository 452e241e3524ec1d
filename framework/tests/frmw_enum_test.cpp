// Enumeration with an incomplete set of provider libraries in the provider
// directory (KVZPLIBL): HASH is missing and NID lacks GetDetails. The same
// set comes first on the search path (LD_LIBRARY_PATH), which enumeration
// never uses.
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
  setenv("KVZPLIBL", PluginDir("partial").c_str(), 1);
  CheckPartialEnumeration();  // the framework need not be started
  Framework fw;
  ASSERT_EQ(0, Provider_FrmwInit(fw.Def()));
  CheckPartialEnumeration();
  EXPECT_EQ(0, Provider_FrmwTerm());
}

TEST(PartialEnumeration, ShortArrayGetsTheFirstAnswers) {
  setenv("KVZPTRC", "0", 1);
  setenv("KVZPLIBL", PluginDir("partial").c_str(), 1);
  EnumerationResult r = Enumerate(2);
  EXPECT_EQ(0, r.rc);
  EXPECT_EQ(std::vector<std::u16string>(kExpected.begin(), kExpected.begin() + 2), r.names);
}

TEST(PartialEnumeration, WithoutADirectoryTheSuiteFolderIsAsked) {
  // The incomplete set first on LD_LIBRARY_PATH is not used: every built-in
  // library of the suite's own folder answers.
  setenv("KVZPTRC", "0", 1);
  unsetenv("KVZPLIBL");
  EnumerationResult r = Enumerate(10);
  EXPECT_EQ(0, r.rc);
  const std::vector<std::u16string> all = {u"National Identifier", u"Email Address", u"Credit Card", u"Affinity",
                                           u"Hash", u"Age", u"Lookup", u"DSWAP", u"CDSWAP", u"DDSWAP"};
  EXPECT_EQ(all, r.names);
  EXPECT_FALSE(LibraryLoaded(PluginDir("partial") + "/KVZEMLPrvLib.9.1.so"));
}

}  // namespace
