// The calling thread's parser error list: recording syntax errors, the
// recognizer set-up that makes every mismatch an error, and the exports
// that read the list.
#include <cstdint>

#include "kvzp_ctrlblk.h"
#include "kvzp_env.h"
#include "kvzp_errentry.h"
#include "kvzp_errhandler.h"
#include "kvzp_parser_internal.h"
#include "kvzp_tokens.h"

// The generated headers define the token names (single letters among them)
// as macros: they come after every other header.
#include "KVZPParser.h"

namespace {

// Records one entry, with the character position as its token when one is
// given (pos >= 0).
void Record(ErrorMessageBlock* list, int32_t number, int32_t pos) {
  if (list == nullptr) return;
  if (AddErrorEntryToBlock(list, 0, number, pos >= 0 ? 1 : 0) != 0) return;
  if (pos >= 0) AddErrorTokenToBlock(list, &pos, KVZP_DT_INTEGER, KVZP_TOKID_CHAR_POS, 0);
}

bool AtEndOfText(pANTLR3_EXCEPTION ex) {
  if (ex->charPositionInLine < 0) return true;
  const auto* token = static_cast<pANTLR3_COMMON_TOKEN>(ex->token);
  return token != nullptr && token->type == ANTLR3_TOKEN_EOF;
}

// What the recognizer's current exception records: false when nothing (an
// inner rule recorded it), else the number and the position (-1 for none).
bool ExceptionRecord(pANTLR3_EXCEPTION ex, int32_t* number, int32_t* pos) {
  *pos = -1;
  if (ex == nullptr) {
    *number = KVZP_PRS_RC_SYNTAX;
    return true;
  }
  if (ex->type == 0) return false;  // recorded by an inner rule
  if (AtEndOfText(ex)) {
    *number = KVZP_PRS_RC_AT_END;
    return true;
  }
  if (ex->type == KVZP_PARSER_EX_BAD_SEPARATOR) {
    *number = KVZP_PRS_RC_BAD_SEPARATOR;
    return true;
  }
  // The runtime's recognition kinds 1 to 6, and any other kind that stops
  // the parse: a failed parse must never pass as a clean one.
  *number = KVZP_PRS_RC_SYNTAX;
  *pos = ex->charPositionInLine + 2;
  return true;
}

pANTLR3_INT_STREAM InputOf(pANTLR3_BASE_RECOGNIZER recognizer) {
  return static_cast<pANTLR3_PARSER>(recognizer->super)->tstream->istream;
}

// Matching without the runtime's single-token repair: a token that is not
// the expected one is an error, whatever follows it.
void* MatchWithoutRepair(pANTLR3_BASE_RECOGNIZER recognizer, ANTLR3_UINT32 ttype, pANTLR3_BITSET_LIST follow) {
  (void)follow;
  pANTLR3_INT_STREAM is = InputOf(recognizer);
  void* symbol = recognizer->getCurrentInputSymbol(recognizer, is);
  if (is->_LA(is, 1) == ttype) {
    is->consume(is);
    recognizer->state->errorRecovery = ANTLR3_FALSE;
    recognizer->state->failed = ANTLR3_FALSE;
    return symbol;
  }
  recognizer->exConstruct(recognizer);
  recognizer->state->exception->type = ANTLR3_MISMATCHED_TOKEN_EXCEPTION;
  recognizer->state->exception->name = (void*)ANTLR3_MISMATCHED_EX_NAME;
  recognizer->state->exception->expecting = ttype;
  recognizer->state->error = ANTLR3_TRUE;
  recognizer->state->failed = ANTLR3_TRUE;
  return nullptr;
}

void* MismatchedTokenWithoutRepair(pANTLR3_BASE_RECOGNIZER recognizer, ANTLR3_UINT32 ttype,
                                   pANTLR3_BITSET_LIST follow) {
  (void)follow;
  recognizer->exConstruct(recognizer);
  recognizer->state->exception->type = ANTLR3_MISMATCHED_TOKEN_EXCEPTION;
  recognizer->state->exception->name = (void*)ANTLR3_MISMATCHED_EX_NAME;
  recognizer->state->exception->expecting = ttype;
  recognizer->state->error = ANTLR3_TRUE;
  return nullptr;
}

void* MismatchedSetWithoutRepair(pANTLR3_BASE_RECOGNIZER recognizer, pANTLR3_BITSET_LIST follow) {
  (void)follow;
  recognizer->exConstruct(recognizer);
  recognizer->state->exception->type = ANTLR3_MISMATCHED_SET_EXCEPTION;
  recognizer->state->exception->name = (void*)ANTLR3_MISMATCHED_SET_NAME;
  recognizer->state->error = ANTLR3_TRUE;
  return nullptr;
}

ErrorMessageBlock* ThreadList(int* rc) {
  ThreadBlock* tb = nullptr;
  *rc = KVZPEnvGetThreadBlock(&tb);
  if (*rc != 0) return nullptr;
  if (tb == nullptr || tb->pParserErrors == nullptr) {
    *rc = KVZP_RC_NO_ERRORS;
    return nullptr;
  }
  return tb->pParserErrors;
}

// Raises an exception of `type` at `token`, as a failed match would.
void RaiseAt(pANTLR3_BASE_RECOGNIZER recognizer, pANTLR3_COMMON_TOKEN token, ANTLR3_UINT32 type) {
  recognizer->exConstruct(recognizer);
  pANTLR3_EXCEPTION ex = recognizer->state->exception;
  ex->type = type;
  ex->token = token;
  ex->line = token->getLine(token);
  ex->charPositionInLine = token->getCharPositionInLine(token);
  recognizer->state->error = ANTLR3_TRUE;
}

}  // namespace

extern "C" {

int32_t Parser_RecordSyntaxError(Params* prm, int32_t number, struct KVZPParser_Ctx_struct* parser) {
  int32_t pos = -1;
  bool recorded = true;
  if (parser != nullptr) {
    // From a rule of the parse (the collector's own records are not logged:
    // it makes them again when the log is repeated).
    if (number == KVZP_PRS_RC_SYNTAX)
      recorded = ExceptionRecord(parser->pParser->rec->state->exception, &number, &pos);
    KvzpParseLogError(recorded, number, pos);
  }
  return Parser_RecordParseError(prm, recorded, number, pos);
}

int32_t Parser_RecordParseError(Params* prm, int recorded, int32_t number, int32_t pos) {
  ThreadBlock* tb = nullptr;
  const int rc = KVZPEnvGetThreadBlock(&tb);
  if (rc != 0) return rc;
  if (recorded) Record(tb != nullptr ? tb->pParserErrors : nullptr, number, pos);
  prm->bHasError = 1;
  return 0;
}

void KvzpRaiseBadSeparator(pANTLR3_BASE_RECOGNIZER recognizer, pANTLR3_COMMON_TOKEN separator) {
  RaiseAt(recognizer, separator, KVZP_PARSER_EX_BAD_SEPARATOR);
}

void KvzpRaiseUnreadText(pANTLR3_BASE_RECOGNIZER recognizer, pANTLR3_COMMON_TOKEN token) {
  RaiseAt(recognizer, token, ANTLR3_RECOGNITION_EXCEPTION);
}

void KvzpParserSetup(pANTLR3_BASE_RECOGNIZER recognizer) {
  recognizer->displayRecognitionError = Parser_SilentErrorDisplay;
  recognizer->state->tokenNames = TokenNameTable;
  recognizer->match = MatchWithoutRepair;
  recognizer->recoverFromMismatchedToken = MismatchedTokenWithoutRepair;
  recognizer->recoverFromMismatchedSet = MismatchedSetWithoutRepair;
}

void Parser_TermContextCallback(int16_t reason, int64_t value, struct ThreadBlock* threadBlock) {
  (void)value;
  if (reason != KVZP_ENV_REASON_TERMINATE || threadBlock == nullptr) return;
  FreeErrorMessageBlock(threadBlock->pParserErrors);
  threadBlock->pParserErrors = nullptr;
}

KVZP_EXPORT int Parser_GetErrorCount(int16_t* piCount, int32_t* piLargestBytes) {
  int rc = 0;
  ErrorMessageBlock* list = ThreadList(&rc);
  if (list == nullptr) return rc;
  return GetErrorCount(list, piCount, reinterpret_cast<uint32_t*>(piLargestBytes));
}

KVZP_EXPORT int Parser_GetError(ECBD* pBuffer) {
  int rc = 0;
  ErrorMessageBlock* list = ThreadList(&rc);
  if (list == nullptr) return rc;
  return GetError(list, pBuffer);
}

KVZP_EXPORT int Parser_GetFormattedErrorMsg(EMSG* pRequest) { return GetFormattedErrorMsg(pRequest); }

}  // extern "C"
