// Shared helpers of the post-parse check tests.
#ifndef KVZP_CHECKS_TEST_SUPPORT_H
#define KVZP_CHECKS_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser_test_support.h"

namespace kvzptest {

// The one record of a failing parse, formatted as a host shows it.
inline std::string FormattedRecord(const std::string& spec) {
  // Runs both passes, then reads the single record through the error calls in the order they need:
  // count, entry, formatted message.
  Request request(U16(spec));
  EXPECT_EQ(request.Count(), 0) << spec;
  EXPECT_EQ(request.Fill(), KVZP_PRS_RC_PARSE_ERROR) << spec;
  int16_t count = 0;
  int32_t largest = 0;
  // Any count other than one returns a marker such as "<2 records>", so the caller's comparison
  // fails and shows the count.
  if (Parser_GetErrorCount(&count, &largest) != 0 || count != 1) return "<" + std::to_string(count) + " records>";
  // Words of uint64_t give the entry 8-byte alignment; largest/8 + 8 words always covers largest
  // bytes, e.g. 100 gives 20 words, which is 160 bytes.
  std::vector<uint64_t> entryBuffer(static_cast<size_t>(largest) / 8 + 8, 0);
  auto* entry = reinterpret_cast<ECBD*>(entryBuffer.data());
  EXPECT_EQ(Parser_GetError(entry), 0);
  // The buffer sizes are in bytes and the vectors in UTF-16 units, hence the halves.
  std::vector<KVZP_WCHAR> source(KVZP_MSG_SOURCE_BYTES / 2), text(KVZP_MSG_TEXT_BYTES / 2),
      body(KVZP_MSG_BODY_BYTES / 2);
  KVZP_MSG_BUFFERS_W buffers{KVZP_MSG_SOURCE_BYTES, KVZP_MSG_TEXT_BYTES, KVZP_MSG_BODY_BYTES,
                             source.data(),         text.data(),         body.data()};
  EMSG msg{};
  KvzpSetHeader(&msg.hdr, KVZP_EYE_EMSG);
  msg.pEntry = entry;
  msg.outputForm = 'W';
  msg.pBuffers = &buffers;
  EXPECT_EQ(Parser_GetFormattedErrorMsg(&msg), 0);
  // Only the text buffer is returned, read up to its terminator.
  return Terminated(text.data());
}

}  // namespace kvzptest

#endif
