// Checks that run after a parse without syntax errors, from the start rule
// of the grammar. They work on the filled items alone and record the first
// failure they find.
#include <cstdint>

#include "kvzp_env.h"
#include "kvzp_parser_check.h"
#include "kvzp_parser_internal.h"

// The generated headers define the token names (single letters among them)
// as macros: they come after every other header.
#include "KVZPParser.h"

namespace {

// A cut item holds only part of its key or value: nothing is checked over
// such an array (its 7103 record already fails the parse).
bool AnyItemCut(const kvzpcheck::Checker& c) {
  for (int32_t i = 0; i < c.used(); ++i)
    if (c.at(i).iStatus != KVZP_KV_STATUS_OK) return true;
  return false;
}

}  // namespace

extern "C" int32_t Parser_ValidateKeyValues(Params* prm) {
  KvzpParseLogChecks();
  // The counting pass has no items: the checks run in the filling pass.
  if (prm == nullptr || prm->pKeyValueArr == nullptr) return 0;

  ThreadBlock* tb = nullptr;
  const int rc = KVZPEnvGetThreadBlock(&tb);
  if (rc != 0) return rc;

  kvzpcheck::Checker c(prm, tb != nullptr ? tb->pParserErrors : nullptr);
  if (c.used() == 0 || AnyItemCut(c)) return 0;

  const DP_KVPAIR_DEF& first = c.at(0);
  const bool builtIn = first.iKeyId == KVZP_PARSER_PROVIDER && first.iValueType >= KVZP_PARSER_PROVIDER_AGE &&
                       first.iValueType <= KVZP_PARSER_PROVIDER_RANDOMLOOKUP;
  const bool userWritten = first.iKeyId == KVZP_PARSER_USER_PROVIDER_LIB;
  if (!builtIn && !userWritten) return 0;

  if (const int32_t number = kvzpcheck::CheckFieldDefinitions(c)) return number;
  return builtIn ? kvzpcheck::CheckProvider(c, first.iValueType) : 0;
}
