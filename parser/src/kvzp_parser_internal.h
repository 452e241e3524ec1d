/* What the generated parser and the parser library's own sources share:
 * the collector, the error recorder and the helpers the grammar actions
 * call. Nothing here is exported. */
#ifndef KVZP_PARSER_INTERNAL_H
#define KVZP_PARSER_INTERNAL_H

#include <antlr3.h>

#include "kvzp_export.h"
#include "kvzp_kvpair.h"
#include "kvzp_lexer_support.h"
#include "kvzp_parser.h"
#include "kvzp_token_names.h"

#ifdef __cplusplus
extern "C" {
#endif

struct KVZPParser_Ctx_struct;
struct ThreadBlock;

/* Room of the group prefix: the longest group keyword (FLDDEF99), the
 * colon and the terminator, with some to spare. */
#define KVZP_PREFIX_UNITS 16

/* The grammar's own exception kind for a bad separator. */
#define KVZP_PARSER_EX_BAD_SEPARATOR 7140u

/* A stretch of the parsed text: units and their number (null and 0 for none). */
typedef struct KvzpTextSpan {
  const KVZP_WCHAR* units;
  int64_t length;
} KvzpTextSpan;

/* The collector: counts and measures an item (counting pass) or writes it
 * into the caller's array (filling pass). Answers the item's status (0,
 * 7100, 7101, 7102) or 7093 when the array is full. `prefix` is a
 * terminated UTF-16 text or null. */
int32_t Parser_AddKeyValue(Params* prm, pANTLR3_COMMON_TOKEN key, int32_t keyId, pANTLR3_COMMON_TOKEN value,
                           int32_t valueType, const KVZP_WCHAR* prefix);
/* The same over the texts of the key and value tokens. */
int32_t Parser_AddKeyValueText(Params* prm, KvzpTextSpan key, int32_t keyId, KvzpTextSpan value, int32_t valueType,
                               const KVZP_WCHAR* prefix);

/* Queues an error record on the calling thread and sets bHasError. With a
 * parser and number 7139 the record follows the recognizer's exception
 * (7139 with the column plus 2, 7099 at the end of the text, 7140). 0, or
 * the environment library's code. */
int32_t Parser_RecordSyntaxError(Params* prm, int32_t number, struct KVZPParser_Ctx_struct* parser);

/* Queues what a syntax error records (when `recorded`: the number and the
 * position, -1 for none) and sets bHasError, as Parser_RecordSyntaxError
 * does for an exception. 0, or the environment library's code. */
int32_t Parser_RecordParseError(Params* prm, int recorded, int32_t number, int32_t pos);

/* The log of one parse: the calls of the grammar actions that change the
 * Params block or the error list, in order, so that another pass over the
 * same text repeats them without lexing and parsing it again. While a log
 * is attached to the calling thread, the collector, the error recorder and
 * the checks write into it. */
typedef struct KvzpParseLog KvzpParseLog;
KvzpParseLog* KvzpParseLogNew(void);
void KvzpParseLogFree(KvzpParseLog* log);
/* True when the log holds a complete parse of this very text. */
int KvzpParseLogMatches(const KvzpParseLog* log, const KVZP_WCHAR* text, int32_t length);
/* Starts logging a parse of the text on the calling thread (the log keeps
 * a copy of it); KvzpParseLogFinish stops, keeping the log only when the
 * parse was complete. */
void KvzpParseLogStart(KvzpParseLog* log, const KVZP_WCHAR* text, int32_t length);
void KvzpParseLogFinish(KvzpParseLog* log, int complete);
/* Repeats the logged calls over the text (which the log matches). */
void KvzpParseLogReplay(const KvzpParseLog* log, Params* prm, const KVZP_WCHAR* text);
/* Hooks of the logged calls. */
void KvzpParseLogItem(KvzpTextSpan key, int32_t keyId, KvzpTextSpan value, int32_t valueType, const KVZP_WCHAR* prefix);
void KvzpParseLogError(int recorded, int32_t number, int32_t pos);
void KvzpParseLogChecks(void);

/* Index of the first of the used entries whose key id is keyId, or -1. */
int32_t Parser_FindKey(const Params* prm, int32_t keyId);

/* Removes the backslash of each backslash-quote pair in place; with at
 * least one pair removed, terminates the text and sets *byteCount to the
 * new size in bytes, terminator included. */
void Parser_UnescapeQuotes(KVZP_WCHAR* text, int32_t* byteCount);

/* The checks that run after a clean parse. */
int32_t Parser_ValidateKeyValues(Params* prm);

/* Callback of the thread-block walk at the last stop: reason 3 frees the
 * block's parser error list. */
void Parser_TermContextCallback(int16_t reason, int64_t value, struct ThreadBlock* threadBlock);

/* Prepares a new parser's recognizer: silent error display, the token
 * names, and matching that fails instead of repairing the input. */
void KvzpParserSetup(pANTLR3_BASE_RECOGNIZER recognizer);

/* Raises the bad-separator exception at the given separator token. */
void KvzpRaiseBadSeparator(pANTLR3_BASE_RECOGNIZER recognizer, pANTLR3_COMMON_TOKEN separator);
/* Raises a syntax error at the first token after the last option. */
void KvzpRaiseUnreadText(pANTLR3_BASE_RECOGNIZER recognizer, pANTLR3_COMMON_TOKEN token);

/* Sets the group prefix to the keyword's text as written and a colon. */
void KvzpSetGroupPrefix(KVZP_WCHAR* prefix, pANTLR3_COMMON_TOKEN keyword);

/* The parser's token stream over a lexer: tokens are read as the parser
 * asks for them and their memory is used again once they lie well behind
 * it. The lexer must make its tokens with the window's factory. Tokens of
 * a parse stay valid until the next start or the end. */
typedef struct KvzpTokenWindow KvzpTokenWindow;
KvzpTokenWindow* KvzpTokenWindowNew(void);
void KvzpTokenWindowFree(KvzpTokenWindow* window);
pANTLR3_TOKEN_FACTORY KvzpTokenWindowFactory(KvzpTokenWindow* window);
pANTLR3_COMMON_TOKEN_STREAM KvzpTokenWindowStart(KvzpTokenWindow* window, pANTLR3_TOKEN_SOURCE source);
void KvzpTokenWindowEnd(KvzpTokenWindow* window);

/* Value types that the grammar actions pass for a value token. */
int32_t KvzpDataTypeCode(ANTLR3_UINT32 tokenType);
int32_t KvzpDbmsValueType(ANTLR3_UINT32 tokenType);
int32_t KvzpMethodValueType(ANTLR3_UINT32 tokenType);
int32_t KvzpSeedValueType(ANTLR3_UINT32 tokenType);
int32_t KvzpRuleValueType(ANTLR3_UINT32 tokenType);
int32_t KvzpCacheValueType(ANTLR3_UINT32 tokenType);
int32_t KvzpLdsLibraryValueType(ANTLR3_UINT32 tokenType);

#ifdef __cplusplus
}
#endif

#endif
