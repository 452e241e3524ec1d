// One instance called from two threads at once, each with its own value in
// every row of its own row sets: an instance serves one call at a time, so
// every call either masks all of its cells as one thread alone would, or is
// refused whole with the busy code and nothing of its rows written; never a
// cell with the other thread's mask or value.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "conformance_db.h"
#include "kvzp_provider.h"
#include "kvzp_testkit.h"

using namespace kvzp_test;

namespace {

struct SharedCase {
  const char* name;
  std::u16string (*spec)();
  const char* values[2];  // one per thread
  bool lookup;            // the row also holds the replaced column
  bool domainOnly = false;  // the mask is new each call; its domain is the value's
};

const SharedCase kCases[] = {
    {"AFF code page 1252",
     [] { return std::u16string(u"PROVIDER=AFF, METHOD=HASH, FLDDEF1=(NAME=V, DT=VARCHAR_SZ, LEN=40, CP=1252)"); },
     {"Hello World", "Secret Value"}, false},
    {"EML", [] { return std::u16string(u"PROVIDER=EML, FLDDEF1=(NAME=V, DT=VARCHAR_SZ, LEN=80)"); },
     {"jane.doe@corp.example.com", "bob@mail.example.org"}, false, true},
    {"CCN", [] { return std::u16string(u"PROVIDER=CCN, FLDDEF1=(NAME=V, DT=VARCHAR_SZ, LEN=24)"); },
     {"4111111111111111", "5500000000000004"}, false},
    {"NID ES", [] { return std::u16string(u"PROVIDER=NID, SWITCH=ES, FLDDEF1=(NAME=V, DT=VARCHAR_SZ, LEN=14)"); },
     {"1234567L", "7654321J"}, false},
    {"LKP", [] { return u"PROVIDER=LKP, SEARCH=\"KEYNAME\", REPLACE=\"TOWN\"" + CitiesLookup(); }, {"N2", "N7"},
     true},
    {"HASH_LKP",
     [] { return u"PROVIDER=HASH_LKP, SRC=\"KEYNAME\", REP=\"TOWN\", HASHFLD=SEQ, SEED=\"42\"" + CitiesLookup(); },
     {"N2", "N7"}, true},
};

constexpr size_t kRows = 50;
constexpr int kCalls = 1000;

void AddRows(RowSet* set, const char* value, bool lookup, size_t rows) {
  for (size_t i = 0; i < rows; ++i) {
    std::vector<Cell> cells = {Cell::VarcharSz(value)};
    if (lookup) cells.push_back(Cell::VarcharSz("keep"));
    set->Add(cells);
  }
}

struct ThreadTally {
  int served = 0, busy = 0, wrong = 0;
  std::string firstWrong;
};

TEST(SharedInstance, EachCallMasksItsOwnRowsOrIsRefusedWhole) {
  SpecRunner run;
  ASSERT_EQ(0, run.StartRc());
  for (const SharedCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const size_t out = c.lookup ? 1 : 0;
    // What each value masks to through an instance of its own (EML: the
    // domain every mask of the value ends with).
    std::string masks[2];
    for (int t = 0; t < 2; ++t) {
      RowSet one;
      AddRows(&one, c.values[t], c.lookup, 1);
      const SpecResult r = run.Run(c.spec(), one);
      ASSERT_TRUE(r.Ok()) << r.initRc << " " << r.serviceRc;
      ASSERT_EQ(0, one.Status(0, out));
      masks[t] = one.Bytes(0, out);
      ASSERT_FALSE(masks[t].empty());
      if (c.domainOnly) masks[t] = masks[t].substr(masks[t].find('@'));
    }
    ASSERT_NE(masks[0], masks[1]);

    kvzp_host::SpecInstance shared;
    ASSERT_EQ(0, shared.Start(c.spec(), true, LibDir()));
    std::atomic<bool> go{false};
    ThreadTally tally[2];
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
      threads.emplace_back([&, t] {
        while (!go.load()) std::this_thread::yield();
        ThreadTally& mine = tally[t];
        // A refused call is tried again: on a busy core one thread can use
        // up many tries while the other is stopped inside its call.
        while (mine.served < kCalls) {
          RowSet set;
          AddRows(&set, c.values[t], c.lookup, kRows);
          const int rc = Provider_Service(shared.handle, KVZP_METHOD_DEFAULT, nullptr, set.Get());
          for (size_t row = 0; row < kRows; ++row) {
            const std::string got = set.Bytes(row, out);
            const bool own = c.domainOnly ? got.size() > masks[t].size() &&
                                                got.compare(got.size() - masks[t].size(), std::string::npos, masks[t]) == 0 &&
                                                got != c.values[t]
                                          : got == masks[t];
            const bool right = rc == KVZP_RC_INSTANCE_BUSY
                                   ? got.empty() && !set.Processed(row) && set.Status(row, out) == 0
                                   : (rc == 0 || rc == -2) && own && set.Status(row, out) == 0;
            if (!right && mine.wrong++ == 0)
              mine.firstWrong = "rc " + std::to_string(rc) + ", row " + std::to_string(row) + ": \"" + got + "\"";
          }
          if (rc == KVZP_RC_INSTANCE_BUSY) {
            ++mine.busy;
            std::this_thread::yield();
          } else {
            ++mine.served;
          }
        }
      });
    }
    go.store(true);
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < 2; ++t) {
      EXPECT_EQ(0, tally[t].wrong) << "thread " << t << ", first: " << tally[t].firstWrong;
    }
    EXPECT_EQ(0, shared.Term());
  }
}

}  // namespace
