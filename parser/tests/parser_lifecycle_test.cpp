// Counted start and stop of the parser library. This program starts the
// library itself, test by test.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "parser_test_support.h"

namespace {

using kvzptest::Parse;

int CountOnNewThread() {
  int rc = -1;
  std::thread t([&] {
    int16_t count = 0;
    int32_t largest = 0;
    rc = Parser_GetErrorCount(&count, &largest);
  });
  t.join();
  return rc;
}

// A stop without a start answers 0, takes no lock and counts nothing.
TEST(ParserLifecycle, StopWithoutStart) {
  EXPECT_EQ(Parser_Term(), 0);
  EXPECT_EQ(Parser_Term(), 0);
  // The lock is free: another thread starts and stops the library.
  int rc = -1;
  std::thread other([&] {
    rc = Parser_Init();
    if (rc == 0) rc = Parser_Term();
  });
  other.join();
  EXPECT_EQ(rc, 0);
  // The count did not go below zero: one start is undone by one stop.
  ASSERT_EQ(Parser_Init(), 0);
  EXPECT_EQ(Parse(std::string("PROVIDER=CCN X")).countRc, KVZP_PRS_RC_PARSE_ERROR);
  EXPECT_EQ(Parser_Term(), 0);
  EXPECT_EQ(Parser_Term(), 0);
}

TEST(ParserLifecycle, StartsAreCounted) {
  ASSERT_EQ(Parser_Init(), 0);
  ASSERT_EQ(Parser_Init(), 0);
  EXPECT_EQ(Parser_Term(), 0);
  // Still started: parsing works and the list is kept.
  EXPECT_EQ(Parse(std::string("PROVIDER=CCN;")).countRc, KVZP_PRS_RC_PARSE_ERROR);
  EXPECT_EQ(Parser_Term(), 0);
}

TEST(ParserLifecycle, ThreadWithoutAParseHasNoList) {
  ASSERT_EQ(Parser_Init(), 0);
  EXPECT_EQ(CountOnNewThread(), KVZP_RC_NO_ERRORS);
  EXPECT_EQ(Parser_Term(), 0);
}

// The last stop frees the error lists of every thread.
TEST(ParserLifecycle, LastStopFreesEveryList) {
  ASSERT_EQ(Parser_Init(), 0);
  std::thread parser([] { Parse(std::string("PROVIDER=CCN X")); });
  parser.join();
  EXPECT_EQ(Parse(std::string("PROVIDER=CCN X")).countRc, KVZP_PRS_RC_PARSE_ERROR);
  EXPECT_EQ(Parser_Term(), 0);
  ASSERT_EQ(Parser_Init(), 0);
  int16_t count = 0;
  int32_t largest = 0;
  EXPECT_EQ(Parser_GetErrorCount(&count, &largest), KVZP_RC_NO_ERRORS);
  EXPECT_EQ(Parser_Term(), 0);
}

}  // namespace
