// The connection list both lookup data sources keep: handles, finding an
// entry by its handle, and refusing a handle that names no open connection.
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <random>
#include <vector>

#include "kvzp_ldscommon.h"

namespace {

struct Entry {
  int32_t handle = 0;
  Entry* prev = nullptr;
  Entry* next = nullptr;
};

constexpr int kEmpty = 1, kNotFound = 2;

class ListTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(0, list.EnvInit()); }
  void TearDown() override {
    for (auto& [handle, e] : live) ASSERT_EQ(0, list.Remove(handle, kEmpty, kNotFound, [](Entry* x) { delete x; }));
    EXPECT_TRUE(list.Empty());
    EXPECT_EQ(0, list.EnvTerm(99));
  }

  int32_t Connect() {
    EXPECT_EQ(0, list.Lock());
    Entry* e = new Entry;
    e->handle = list.NextHandle();
    list.Append(e);
    list.Unlock();
    live[e->handle] = e;
    return e->handle;
  }
  int Disconnect(int32_t handle) {
    int rc = list.Remove(handle, kEmpty, kNotFound, [](Entry* x) { delete x; });
    if (rc == 0) live.erase(handle);
    return rc;
  }
  Entry* Find(int32_t handle, int* rc) {
    Entry* e = nullptr;
    *rc = list.Lookup(handle, &e, kEmpty, kNotFound);
    return e;
  }

  KvzpLdsList<Entry> list;
  std::map<int32_t, Entry*> live;
};

// Connections made and ended in a random order, against a model: every
// open handle finds its own entry, every other handle (ended, never given,
// out of range) is refused, and a new connection takes the newest open
// one's handle plus 1.
TEST_F(ListTest, HandlesFindTheirOwnEntryOnly) {
  std::mt19937 random(97);
  std::vector<int32_t> ended;
  int rc = 0;
  EXPECT_EQ(nullptr, Find(KVZP_LDS_FIRST_HANDLE, &rc));
  EXPECT_EQ(kEmpty, rc);
  for (int step = 0; step < 20000; ++step) {
    const int32_t expected = live.empty() ? KVZP_LDS_FIRST_HANDLE : live.rbegin()->first + 1;
    if (live.empty() || random() % 5 < 3) {
      ASSERT_EQ(expected, Connect()) << step;
    } else {
      // The newest, the oldest or one between.
      auto at = live.begin();
      switch (random() % 3) {
        case 0: at = std::prev(live.end()); break;
        case 1: break;
        default: std::advance(at, random() % live.size());
      }
      int32_t handle = at->first;
      ASSERT_EQ(0, Disconnect(handle)) << step;
      ended.push_back(handle);
      EXPECT_EQ(live.empty() ? kEmpty : kNotFound, Disconnect(handle)) << step;
    }
    if (step % 97 != 0) continue;
    for (auto& [handle, e] : live) {
      ASSERT_EQ(e, Find(handle, &rc)) << step << " " << handle;
      ASSERT_EQ(0, rc);
    }
    std::vector<int32_t> others = {0, -1, KVZP_LDS_FIRST_HANDLE - 1, INT32_MAX, INT32_MIN,
                                   live.empty() ? KVZP_LDS_FIRST_HANDLE : live.rbegin()->first + 1};
    for (size_t i = ended.size() > 50 ? ended.size() - 50 : 0; i < ended.size(); ++i) others.push_back(ended[i]);
    for (int32_t handle : others) {
      if (live.count(handle) != 0) continue;  // given out again
      EXPECT_EQ(nullptr, Find(handle, &rc)) << step << " " << handle;
      EXPECT_EQ(live.empty() ? kEmpty : kNotFound, rc);
    }
  }
  EXPECT_GT(live.size(), 100u);
}

// The newest entry ended, its handle is given again; an entry ended in
// the middle leaves its handle unused while newer ones are open.
TEST_F(ListTest, EndedHandles) {
  int32_t a = Connect(), b = Connect(), c = Connect();
  EXPECT_EQ(KVZP_LDS_FIRST_HANDLE + 2, c);
  EXPECT_EQ(0, Disconnect(b));
  int rc = 0;
  EXPECT_EQ(nullptr, Find(b, &rc));
  EXPECT_EQ(kNotFound, rc);
  EXPECT_EQ(c + 1, Connect());
  EXPECT_EQ(0, Disconnect(c + 1));
  EXPECT_EQ(0, Disconnect(c));
  EXPECT_EQ(a + 1, Connect());
  EXPECT_EQ(0, Disconnect(a));
  EXPECT_EQ(nullptr, Find(a, &rc));
  EXPECT_EQ(kNotFound, rc);
  EXPECT_NE(nullptr, Find(a + 1, &rc));
  EXPECT_EQ(0, Disconnect(a + 1));
  EXPECT_EQ(kEmpty, Disconnect(a + 1));
  EXPECT_EQ(a, Connect());
}

}  // namespace
