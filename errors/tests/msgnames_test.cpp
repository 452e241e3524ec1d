// The generated message names and the shared return codes stand for
// catalogue records.
#include <gtest/gtest.h>

#include <string>

#include "kvzp_catalogue.h"
#include "kvzp_msgnames.h"
#include "kvzp_retcodes.h"

namespace {

// Pairs a generated name's value with the record number it must equal and the source text of that
// record.
struct Named {
  int32_t code;
  int32_t expected;
  const char* source;
};

TEST(MessageNames, NameTheirRecords) {
  const Named cases[] = {
      {KVZP_MSG_FRMW_MEMORY_ALLOCATION_CONTROL_BLOCK_FAILED, 1, "KVZP Provider Manager"},
      {KVZP_MSG_FRMW_BLKX_ALLOCATION_FAILED, 101, "KVZP Provider Manager"},
      {KVZP_MSG_XML_FAILED_CREATE_XML_READER_MODULE, 1251, "KVZP Error module"},
      {KVZP_MSG_DCNV_TRUNCATED, 1609, "KVZP Data Conversion Module"},
      {KVZP_MSG_PRS_SYNTAX_INVALID_STARTING_AT_CHARACTER, 7139, "KVZP Parser"},
      {KVZP_MSG_PRS_HASH_CASE_INVALID, 7163, "KVZP Parser"},
      {KVZP_MSG_ERRH_MESSAGE_NOT_FOUND, 7189, "KVZP Error Handler"},
  };
  for (const Named& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.code, c.expected);
    // Each name must equal its number and also find a catalogue record whose source matches.
    const KVZP_CATALOGUE_RECORD* r = KVZPCatalogueFind(c.code);
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(std::string(r->source), c.source);
  }
}

// Each shared return code must have the same value as a catalogue message name, so a returned code
// can be formatted directly as a message.
TEST(MessageNames, SharedReturnCodesAreCatalogueRecords) {
  EXPECT_EQ(KVZP_RC_NO_ERRORS, KVZP_MSG_ERRH_NO_ERROR_BLOCK);
  EXPECT_EQ(KVZP_RC_INVALID_VERSION, KVZP_MSG_FRMW_INVALID_STRUCTURE_VERSION);
  EXPECT_EQ(KVZP_RC_TRUNCATED, KVZP_MSG_DCNV_TRUNCATED);
  EXPECT_EQ(KVZP_RC_MSG_NOT_FOUND, KVZP_MSG_ERRH_MESSAGE_NOT_FOUND);
}

}  // namespace
