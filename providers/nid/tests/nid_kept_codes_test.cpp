// Every code with which a country keeps an invalid value under
// KVZP_FLAG_IGNORE_INVALID is one the hosts return the kept value for.
#include <gtest/gtest.h>

#include "kvzp_settle.h"
#include "nid_internal.h"

using namespace kvzp::nid;

namespace {

TEST(NidKeptCodes, TheHostsKnowEveryCodeACountryKeepsAValueWith) {
  for (int32_t code = 4404; code <= 4407; ++code) EXPECT_TRUE(KvzpIsKeptCode(code)) << code;
  for (const NidCountry* country : kCountries)
    for (int32_t i = 0; i < country->invalidCodeCount; ++i)
      EXPECT_TRUE(KvzpIsKeptCode(country->invalidCodes[i])) << country->invalidCodes[i];
}

}  // namespace
