// Every allocation of a request failing in turn: the call answers the
// allocation's message number, records it (but for the error list itself),
// and leaves no chain and no leak behind.
#include <gtest/gtest.h>

#include <set>

#include "kvzp_dataconv.h"
#include "pg_internal.h"
#include "pg_test_util.h"

using namespace pg_test;

namespace {

class AllocationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(0, KVZPInitDataConversion());
    ASSERT_EQ(0, ParmGen_Init());
  }
  static void TearDownTestSuite() {
    PgFailAllocationAt(0);
    EXPECT_EQ(0, ParmGen_Term());
    EXPECT_EQ(0, KVZPTermDataConversion());
  }
};

Items Spec(int which) {
  Items items;
  switch (which) {
    case 0:  // NID: flags, formats, a field
      items.Provider(kNid)
          .Add(KVZP_PARSER_CMN_PARM_SWITCH, u"SWI", 179, u"US")
          .Add(KVZP_PARSER_CMN_PARM_VALIDATE, u"VAL", 191, u"Y")
          .Add(KVZP_PARSER_PARAM_FMT_UK, u"FMT:UK", 0, u"2X-2X-2X-2X-1C")
          .Name(1, u"SSN")
          .Field(1, kFlddefLength, kInteger, u"11");
      break;
    case 1:  // HASH: two-node options, seed and destination fields, source list
      items.Provider(kHash)
          .Add(KVZP_PARSER_CMN_PARM_WHENNULL, u"WHENNULL", kInteger, u"-1")
          .Add(KVZP_PARSER_CMN_PARM_DSTFLD, u"DSTFLD", kStringWithoutQuotes, u"OUT")
          .Add(KVZP_PARSER_CMN_PARM_SEED, u"SEED", 219, u"#K")
          .Name(1, u"A")
          .Name(2, u"K")
          .Name(3, u"OUT");
      break;
    case 2:  // affinity: removal text and the options appended to it
      items.Provider(kCol)
          .Add(KVZP_PARSER_CMN_PARM_CASE, u"CASE", 41, u"UP")
          .Add(KVZP_PARSER_CMN_PARM_TRIM, u"TRIM", 285, u"RIGHT")
          .Name(1, u"T");
      break;
    case 3:  // EML parts, lookup-style ID on a lookup
      items.Provider(kEml).Add(KVZP_PARSER_CMN_PARM_PARTS, u"PARTS", kStringWithQuotes, u"(FIRST, LAST)").Name(1, u"E");
      break;
    case 4:
      items.Provider(kLookup)
          .Add(KVZP_PARSER_LDS_PARM_ID, u"ID", kStringWithoutQuotes, u"S.T")
          .Add(KVZP_PARSER_LKP_PARM_SEARCH, u"SEARCH", kStringWithQuotes, u"A")
          .Name(1, u"A");
      break;
    default:  // a user library
      items.Add(kUserLib, u"LIB", 0, u"user.so").Name(1, u"A").Name(2, u"B");
      break;
  }
  return items;
}

TEST_F(AllocationTest, EveryAllocationMayFail) {
  const std::set<int> allocationCodes = {7039, 7040, 7041, 7042, 7043, 7044, 7052, 7053};
  for (int which = 0; which < 6; ++which) {
    for (char form : {'W', 'M'}) {
      SCOPED_TRACE("spec " + std::to_string(which) + " form " + form);
      // The allocations of a clean run.
      long total = 0;
      {
        Items items = Spec(which);
        Request r(items.Build(form));
        PgFailAllocationAt(0);
        ASSERT_EQ(0, r.Run());
        total = PgAllocationCount();
      }
      ASSERT_GT(total, 3);
      for (long n = 1; n <= total; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        Items items = Spec(which);
        Request r(items.Build(form));
        PgFailAllocationAt(n);
        int rc = r.Run();
        PgFailAllocationAt(0);
        EXPECT_EQ(nullptr, r.Svc()->pOperands);
        EXPECT_EQ(nullptr, r.Svc()->pFields);
        if (n == 1) {
          EXPECT_EQ(7048, rc) << "the error list comes first";
          int16_t count = 0;
          int32_t largest = 0;
          EXPECT_EQ(72, ParmGen_GetErrorCount(&count, &largest)) << "no list to read";
          continue;
        }
        EXPECT_TRUE(allocationCodes.count(rc)) << rc;
        EXPECT_EQ(std::vector<int32_t>{rc}, DrainErrors());
      }
    }
  }
}

}  // namespace
