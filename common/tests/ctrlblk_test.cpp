/*
 * Tests for record chains, header version checks and the size of the error-entry record. Op builds
 * an operand record with its header set and an optional version override, and Walk collects
 * operand ids in the order KvzpWalkChain visits them. KvzpCHeaderVersion comes from a C file
 * compiled against the same header, so its result shows that the header builds and behaves the
 * same from C.
 */
#include "kvzp_chain.h"
#include "kvzp_ctrlblk.h"

#include <gtest/gtest.h>

#include <vector>

extern "C" int KvzpCHeaderVersion(void);

namespace {

std::vector<int> Walk(DP_INIT_OP_DEF* first, long count) {
  std::vector<int> ids;
  // The visitor returns true for every element, so only the count and the chain itself bound the
  // walk.
  KvzpWalkChain(first, count, [&](DP_INIT_OP_DEF* op, long) {
    ids.push_back(op->operandId);
    return true;
  });
  return ids;
}

DP_INIT_OP_DEF Op(uint16_t id, int16_t version = KVZP_STRUCT_VERSION) {
  DP_INIT_OP_DEF op{};
  KvzpSetHeader(&op.hdr, KVZP_EYE_OPRA);
  op.hdr.version = version;
  op.operandId = id;
  return op;
}

TEST(ChainWalk, LinkedArrayMixedAndEmptyVisitTheSameElements) {
  // Linked nodes scattered in memory.
  DP_INIT_OP_DEF a = Op(1), b = Op(2), c = Op(3);
  // Linking a to b to c makes the walk follow pNext rather than memory order.
  a.pNext = &b;
  b.pNext = &c;
  EXPECT_EQ((std::vector<int>{1, 2, 3}), Walk(&a, 3));

  // One contiguous array, all next pointers null.
  DP_INIT_OP_DEF arr[3] = {Op(1), Op(2), Op(3)};
  // With every pNext null, the walk steps to the next element in memory, so a plain array visits
  // 1, 2, 3.
  EXPECT_EQ((std::vector<int>{1, 2, 3}), Walk(arr, 3));

  // Mixed: first links to a second whose next is null; the third follows it in memory.
  DP_INIT_OP_DEF first = Op(1);
  DP_INIT_OP_DEF rest[2] = {Op(2), Op(3)};
  first.pNext = &rest[0];
  EXPECT_EQ((std::vector<int>{1, 2, 3}), Walk(&first, 3));

  // The count bounds the walk; zero, negative or a null chain visit nothing.
  EXPECT_EQ((std::vector<int>{1, 2}), Walk(arr, 2));
  EXPECT_TRUE(Walk(arr, 0).empty());
  EXPECT_TRUE(Walk(arr, -1).empty());
  EXPECT_TRUE(Walk(nullptr, 3).empty());
}

TEST(ChainWalk, VisitorCanStopEarly) {
  DP_INIT_OP_DEF arr[3] = {Op(1), Op(2), Op(3)};
  int seen = 0;
  // The visitor returns i < 1: true at i = 0 and false at i = 1, so the walk stops after two calls
  // and seen ends at 2.
  KvzpWalkChain(arr, 3, [&](DP_INIT_OP_DEF*, long i) {
    ++seen;
    return i < 1;
  });
  EXPECT_EQ(2, seen);
}

TEST(Versions, OnlyTheFirstElementIsChecked) {
  // Version 20 on the first element fails with 96 even though the second element is current.
  DP_INIT_OP_DEF arr[2] = {Op(1, 20), Op(2)};
  EXPECT_EQ(96, KvzpCheckOperandChain(arr, 2)) << "first element at version 20";
  DP_INIT_OP_DEF ok[2] = {Op(1), Op(2, 20)};
  EXPECT_EQ(0, KvzpCheckOperandChain(ok, 2)) << "a later element's version is not read";
  EXPECT_EQ(0, KvzpCheckOperandChain(arr, 0)) << "an empty chain is not checked";

  DP_FIELD_DEF f{};
  // Both sides of the expected version fail: 19 gives 96 below, and 21 passes after it.
  f.hdr.version = 19;
  EXPECT_EQ(96, KvzpCheckFieldChain(&f, 1));
  f.hdr.version = 21;
  EXPECT_EQ(0, KvzpCheckFieldChain(&f, 1));
}

TEST(Versions, EyeCatcherIsNotChecked) {
  DP_SVC_DEF svc{};
  // An arbitrary eye-catcher still passes with version 0 returned, while version 20 or a null
  // header gives 96.
  KvzpSetHeader(&svc.hdr, "ABCD");
  EXPECT_EQ(0, KvzpCheckVersion(&svc.hdr));
  svc.hdr.version = 20;
  EXPECT_EQ(96, KvzpCheckVersion(&svc.hdr));
  EXPECT_EQ(96, KvzpCheckVersion(nullptr));
  EXPECT_EQ(21, KvzpCHeaderVersion());
}

TEST(Records, WideTextIsSixteenBit) {
  static_assert(sizeof(KVZP_WCHAR) == 2, "UTF-16 code unit");
  // The record is 32 bytes plus 16 per token slot: 48 for zero tokens and 80 for three.
  EXPECT_EQ(32u + 16u, KVZP_ECBD_SIZE(0));
  EXPECT_EQ(32u + 16u * 3, KVZP_ECBD_SIZE(3));
}

}  // namespace
