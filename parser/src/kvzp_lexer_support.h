/* Helpers that the generated lexer calls while it is built and freed. */
#ifndef KVZP_LEXER_SUPPORT_H
#define KVZP_LEXER_SUPPORT_H

#include <antlr3.h>

#include "kvzp_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The recognizer's error display in the lexer and the parser: prints nothing. */
void Parser_SilentErrorDisplay(pANTLR3_BASE_RECOGNIZER recognizer, pANTLR3_UINT8* tokenNames);

/* Code points above U+FFFF are read by the lexer as this character. */
#define KVZP_LEXER_WIDE_CHAR 0xFFFDu

/* What KvzpLexerAttach changed in an input stream, so that it can be undone. */
typedef struct KVZP_LEXER_ATTACHMENT_struct {
  pANTLR3_INT_STREAM istream;
  ANTLR3_UCHAR (*originalLA)(pANTLR3_INT_STREAM, ANTLR3_INT32);
  ANTLR3_UCHAR (*installedLA)(pANTLR3_INT_STREAM, ANTLR3_INT32);
} KVZP_LEXER_ATTACHMENT;

/* The runtime hands characters above U+FFFF (a UTF-16 surrogate pair, a long
 * UTF-8 sequence) to the lexer as one code point, which no character set of
 * the grammar can name.  Attaching makes the stream's look-ahead report them
 * as KVZP_LEXER_WIDE_CHAR, so that such a character is one character like any
 * other outside ASCII; consuming and token texts are unchanged. */
void KvzpLexerAttach(KVZP_LEXER_ATTACHMENT* attachment, pANTLR3_INPUT_STREAM input);

/* Gives the stream its own look-ahead back. */
void KvzpLexerDetach(KVZP_LEXER_ATTACHMENT* attachment);

#ifdef __cplusplus
}
#endif

#endif
