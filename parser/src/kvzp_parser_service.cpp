// Counted start and stop of the parser library, and Parser_Service: one
// parse of a masking specification over a Params block.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

#include "kvzp_ctrlblk.h"
#include "kvzp_dataconv.h"
#include "kvzp_env.h"
#include "kvzp_errentry.h"
#include "kvzp_os.h"
#include "kvzp_parser_internal.h"
#include "kvzp_startcount.h"
#include "kvzp_tokens.h"

// The generated headers define the token names (single letters among them)
// as macros: they come after every other header.
#include "KVZPLexer.h"
#include "KVZPParser.h"

namespace {

KvzpStartCount g_starts;

const char kStreamName[] = "KVZP_PARAMETER_SYNTAX";

// An error of the request itself: queued, but bHasError stays as it is.
int RequestError(ErrorMessageBlock* list, int32_t number) {
  AddErrorEntryToBlock(list, 0, number, 0);
  return number;
}

// The specification as UTF-16 in machine order.
struct SpecText {
  const KVZP_WCHAR* units = nullptr;
  int32_t length = 0;
  KVZP_WCHAR* converted = nullptr;  // owned, for multibyte input

  ~SpecText() { std::free(converted); }
};

int ConvertMultibyte(const Params* prm, ErrorMessageBlock* list, SpecText* text) {
  const auto* mc = static_cast<const DP_MC_SS*>(prm->PS);
  if (mc == nullptr || mc->pMC == nullptr) return RequestError(list, KVZP_PRS_RC_NO_TEXT);
  // The UTF-16 form needs at most one unit per byte, and its size in bytes
  // must be an i32.
  if (prm->iStringBytes > INT32_MAX / 2 - 1) return RequestError(list, KVZP_PRS_RC_BAD_LENGTH);
  const int32_t units = prm->iStringBytes + 1;
  text->converted = static_cast<KVZP_WCHAR*>(std::calloc(static_cast<size_t>(units), sizeof(KVZP_WCHAR)));
  if (text->converted == nullptr) return RequestError(list, KVZP_PRS_RC_NO_TEXT_MEMORY);

  CodePageDesc desc{};
  desc.codePage = static_cast<uint32_t>(mc->codePage);
  desc.dbmsType = mc->dbmsType;
  int32_t sourceLength = prm->iStringBytes;
  int32_t produced = 0;
  int rc = KVZPCnvCharToWVarcharSz(mc->pMC, &sourceLength, text->converted, units * 2, &produced, &desc);
  if (rc != 0) {
    if (AddErrorEntryToBlock(list, 0, KVZP_PRS_RC_CONVERSION, 1) == 0)
      AddErrorTokenToBlock(list, &rc, KVZP_DT_INTEGER, KVZP_TOKID_ERR_CODE, 0);
    return KVZP_PRS_RC_CONVERSION;
  }
  text->units = text->converted;
  text->length = produced < 0 ? 0 : (produced > units - 1 ? units - 1 : produced);
  return 0;
}

int TakeText(const Params* prm, ErrorMessageBlock* list, SpecText* text) {
  if (prm->iStringBytes <= 0) return RequestError(list, KVZP_PRS_RC_BAD_LENGTH);
  switch (prm->cStringType) {
    case KVZP_ENC_MULTIBYTE:
      return ConvertMultibyte(prm, list, text);
    case KVZP_ENC_UTF16:
    case 0: {
      const auto* wc = static_cast<const DP_WC_SS*>(prm->PS);
      if (wc == nullptr || wc->pWC == nullptr) return RequestError(list, KVZP_PRS_RC_NO_TEXT);
      text->units = wc->pWC;
      text->length = prm->iStringBytes / 2;
      return 0;
    }
    default:
      return RequestError(list, KVZP_PRS_RC_BAD_STRING_TYPE);
  }
}

// What each thread keeps from one parse to the next: its lexer (made with
// the thread's first parse) and the token window that the lexer makes its
// tokens with. A parse adds its own input stream and parser.
class ParseKit {
 public:
  ~ParseKit() {
    if (lexer_ != nullptr) lexer_->free(lexer_);  // the window's factory closes nothing
    KvzpTokenWindowFree(window_);
    KvzpParseLogFree(log_);
  }

  // The log of the thread's latest parse (null without memory).
  KvzpParseLog* Log() {
    if (log_ == nullptr) log_ = KvzpParseLogNew();
    return log_;
  }

  // The lexer over the input and the token stream over the lexer; null
  // without memory.
  pANTLR3_COMMON_TOKEN_STREAM Start(pANTLR3_INPUT_STREAM input) {
    if (window_ == nullptr) window_ = KvzpTokenWindowNew();
    if (window_ == nullptr) return nullptr;
    if (lexer_ == nullptr) {
      lexer_ = KVZPLexerNew(input);
      if (lexer_ == nullptr) return nullptr;
      ANTLR3_RECOGNIZER_SHARED_STATE* state = lexer_->pLexer->rec->state;
      if (state->tokFactory != nullptr) state->tokFactory->close(state->tokFactory);
      state->tokFactory = KvzpTokenWindowFactory(window_);
      state->tokFactory->setInputStream(state->tokFactory, input);
    } else {
      KvzpLexerAttach(&lexer_->kvzpAttach, input);
      lexer_->pLexer->setCharStream(lexer_->pLexer, input);
      pANTLR3_TOKEN_SOURCE source = TOKENSOURCE(lexer_);
      source->strFactory = input->strFactory;
      source->eofToken.strFactory = input->strFactory;
    }
    return KvzpTokenWindowStart(window_, TOKENSOURCE(lexer_));
  }

  // Gives the tokens back and lets go of the input before it is closed.
  void End() {
    KvzpTokenWindowEnd(window_);
    ANTLR3_RECOGNIZER_SHARED_STATE* state = lexer_->pLexer->rec->state;
    if (state->exception != nullptr) state->exception->freeEx(state->exception);
    state->exception = nullptr;
    state->error = ANTLR3_FALSE;
    state->failed = ANTLR3_FALSE;
    state->errorRecovery = ANTLR3_FALSE;
    state->token = nullptr;
    state->text = nullptr;
    KvzpLexerDetach(&lexer_->kvzpAttach);
  }

 private:
  pKVZPLexer lexer_ = nullptr;
  KvzpTokenWindow* window_ = nullptr;
  KvzpParseLog* log_ = nullptr;
};

ParseKit* ThreadKit() {
  static thread_local std::unique_ptr<ParseKit> kit;
  if (kit == nullptr) kit.reset(new (std::nothrow) ParseKit);
  return kit.get();
}

// Lexer, token stream and parser over the text; runs the start rule. The
// same text as the thread's previous parse (the filling pass after the
// counting pass) repeats that parse's log instead.
int Parse(Params* prm, ErrorMessageBlock* list, const SpecText& text) {
  ParseKit* kit = ThreadKit();
  if (kit == nullptr) return RequestError(list, KVZP_PRS_RC_NO_TEXT_MEMORY);
  KvzpParseLog* log = kit->Log();
  if (KvzpParseLogMatches(log, text.units, text.length)) {
    KvzpParseLogReplay(log, prm, text.units);
    return 0;
  }
  KvzpParseLogStart(log, text.units, text.length);

  pANTLR3_INPUT_STREAM input = antlr3StringStreamNew(
      reinterpret_cast<pANTLR3_UINT8>(const_cast<KVZP_WCHAR*>(text.units)), ANTLR3_ENC_UTF16,
      static_cast<ANTLR3_UINT32>(text.length) * 2, reinterpret_cast<pANTLR3_UINT8>(const_cast<char*>(kStreamName)));
  if (input == nullptr) {
    KvzpParseLogFinish(log, 0);
    return RequestError(list, KVZP_PRS_RC_NO_TEXT_MEMORY);
  }
  pANTLR3_COMMON_TOKEN_STREAM tokens = kit->Start(input);
  pKVZPParser parser = tokens != nullptr ? KVZPParserNew(tokens) : nullptr;

  int rc = 0;
  if (parser != nullptr)
    parser->kvzpSpecification(parser, prm);
  else
    rc = RequestError(list, KVZP_PRS_RC_NO_TEXT_MEMORY);
  KvzpParseLogFinish(log, parser != nullptr);

  if (parser != nullptr) parser->free(parser);
  if (tokens != nullptr) kit->End();
  input->close(input);
  return rc;
}

}  // namespace

extern "C" {

KVZP_EXPORT int Parser_Init(void) {
  return g_starts.Start([] { return KVZPInitDataConversion(); }, [] { KVZPTermDataConversion(); });
}

KVZP_EXPORT int Parser_Term(void) {
  auto last = [] {
    KVZPEnvWalkThreadBlocks(Parser_TermContextCallback);
    return KVZPTermDataConversion();
  };
  return g_starts.Stop(last, 0);  // no start outstanding: nothing to stop
}

KVZP_EXPORT int Parser_Service(Params* pParams) {
  if (pParams == nullptr) return KVZP_PRS_RC_NO_TEXT;
  if (KvzpCheckVersion(&pParams->hdr) != 0) return KVZP_RC_INVALID_VERSION;

  ThreadBlock* tb = nullptr;
  int rc = KVZPEnvGetThreadBlock(&tb);
  if (rc != 0) return rc;
  if (tb == nullptr) return KVZP_PRS_RC_NO_ERROR_LIST;

  // The thread's list always belongs to its latest request.
  FreeErrorMessageBlock(tb->pParserErrors);
  tb->pParserErrors = static_cast<ErrorMessageBlock*>(std::calloc(1, sizeof(ErrorMessageBlock)));
  if (tb->pParserErrors == nullptr) return KVZP_PRS_RC_NO_ERROR_LIST;
  ErrorMessageBlock* list = tb->pParserErrors;

  SpecText text;
  rc = TakeText(pParams, list, &text);
  if (rc != 0) return rc;

  pParams->bHasError = 0;
  pParams->iKeyValueUsed = 0;
  pParams->iMaxKeyBytes = 0;
  pParams->iMaxValueBytes = 0;

  rc = Parse(pParams, list, text);
  if (rc != 0) return rc;
  return pParams->bHasError ? KVZP_PRS_RC_PARSE_ERROR : 0;
}

}  // extern "C"
