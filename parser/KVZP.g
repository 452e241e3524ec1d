// Grammar of the masking-specification language.
//
// The token types are fixed by the vocabulary KVZPVocab.tokens (types 4 to
// 308); the build compares the KVZP.tokens that the tool writes with it, so a
// rule renamed or added here without a vocabulary entry fails the build.
//
// Lexer rule order matters: the fragments come first, then the token rules in
// the order of the alternatives of Tokens.  Where two rules cover the same
// characters the earlier one wins, so every keyword and literal rule stays
// ahead of the generic value rules at the end.
//
// Parser rules come first: the start rule, the separator, the provider groups
// with their option dispatchers, the options that several groups share, then
// each provider's own options.  Their actions hand each option to the
// collector as one key/value item; tokens are named, never quoted, since a
// quoted literal would create a token of its own.
grammar KVZP;

options
{
    language   = C;
    tokenVocab = KVZPVocab;
}

@lexer::includes
{
#include "kvzp_lexer_support.h"

/* The lexer constructors are exports of the parser library. */
#undef  ANTLR3_API
#define ANTLR3_API KVZP_EXPORT
}

@lexer::context
{
    /* What KvzpLexerAttach changed in the input stream. */
    KVZP_LEXER_ATTACHMENT kvzpAttach;
    /* The free operation as generated. */
    void (*kvzpGeneratedFree)(struct KVZPLexer_Ctx_struct * ctx);
}

@lexer::members
{
/* Gives the input stream back as it was found, then frees the lexer. */
static void
kvzpLexerFree(pKVZPLexer ctx)
{
    void (*generatedFree)(pKVZPLexer) = ctx->kvzpGeneratedFree;

    KvzpLexerDetach(&ctx->kvzpAttach);
    generatedFree(ctx);
}
}

@lexer::apifuncs
{
    RECOGNIZER->displayRecognitionError = Parser_SilentErrorDisplay;
    KvzpLexerAttach(&ctx->kvzpAttach, instream);
    ctx->kvzpGeneratedFree = ctx->free;
    ctx->free = kvzpLexerFree;
}

@parser::includes
{
#include "kvzp_parser_internal.h"

/* The parser constructors are exports of the parser library. */
#undef  ANTLR3_API
#define ANTLR3_API KVZP_EXPORT
}

@parser::context
{
    /* Group prefix of the parse in progress: the FLDDEFn or FORMAT keyword
     * as written and a colon, terminated. */
    KVZP_WCHAR kvzpPrefix[KVZP_PREFIX_UNITS];
}

@parser::members
{
/* One item, without or with the group prefix. */
#define KVZP_ITEM(k, keyId, v, valueType) \
    Parser_AddKeyValue(prm, (k), (keyId), (v), (valueType), NULL)
#define KVZP_GROUP_ITEM(k, keyId, v, valueType) \
    Parser_AddKeyValue(prm, (k), (keyId), (v), (valueType), ctx->kvzpPrefix)
}

// The constructor ends here: KvzpParserSetup installs TokenNameTable as the
// token names in place of the generated table that would follow.
@parser::apifuncs
{
    if (ctx->pParser == NULL)
    {
        ANTLR3_FREE(ctx);
        return NULL;
    }
    KvzpParserSetup(ctx->pParser->rec);
    return ctx;
}

// Every rule records the first outstanding exception once and marks it
// recorded; the enclosing rules see the error flag and stop.
@rulecatch
{
    if (HASEXCEPTION() && EXCEPTION != NULL && EXCEPTION->type != 0)
    {
        Parser_RecordSyntaxError(prm, KVZP_PRS_RC_SYNTAX, ctx);
        EXCEPTION->type = 0;
    }
}

// ===========================================================================
// Statement.
// ===========================================================================

// Start rule: PROVIDER, EQUAL and the provider keyword that picks the
// group, or a user-written provider's LIBRARY; a clean parse runs the checks
// that follow parsing.
kvzpSpecification[Params * prm]
    : ( p=KVZP_PARSER_PROVIDER EQUAL
        ( ccnGroup[prm, $p]
        | nidGroup[prm, $p]
        | emlGroup[prm, $p]
        | affGroup[prm, $p]
        | hashGroup[prm, $p]
        | ageGroup[prm, $p]
        | lookupGroup[prm, $p]
        | hashLookupGroup[prm, $p]
        | randomLookupGroup[prm, $p]
        | dswapGroup[prm, $p]
        | cdswapGroup[prm, $p]
        | ddswapGroup[prm, $p]
        )
      | userProviderGroup[prm]
      )
      {
          // Text after the last option (a comma missing before an option)
          // would be left unread: a syntax error where it starts.
          if (LA(1) != ANTLR3_TOKEN_EOF)
          {
              KvzpRaiseUnreadText(RECOGNIZER, LT(1));
              goto rulekvzpSpecificationEx;
          }
          Parser_ValidateKeyValues(prm);
      }
    ;

// Between options: a comma, or any stray character (7140).
separator[Params * prm]
    : COMMA
    | b=BAD_SEP
      {
          KvzpRaiseBadSeparator(RECOGNIZER, $b);
          goto ruleseparatorEx;
      }
    ;

// ===========================================================================
// Provider groups, entered at the provider keyword with the PROVIDER token:
// the provider item, then the end of the text or a list of (separator,
// option); the list ends at the first token that is no separator, and
// anything after it but blanks and comments is a syntax error there.
// ===========================================================================

ccnGroup[Params * prm, pANTLR3_COMMON_TOKEN p]
    : v=KVZP_PARSER_PROVIDER_CCN
      { KVZP_ITEM($p, KVZP_PARSER_PROVIDER, $v, KVZP_PARSER_PROVIDER_CCN); }
      ( EOF
      | ( separator[prm] ccnOption[prm] )+
      )
    ;

ccnOption[Params * prm]
    : patternOption[prm]
    | methodOption[prm]
    | whenInvalidOption[prm]
    | sourceOption[prm]
    | discardLimitOption[prm]
    | codePageOption[prm]
    | dbmsTypeOption[prm]
    | flddefOption[prm]
    ;

nidGroup[Params * prm, pANTLR3_COMMON_TOKEN p]
    : v=KVZP_PARSER_PROVIDER_NID
      { KVZP_ITEM($p, KVZP_PARSER_PROVIDER, $v, KVZP_PARSER_PROVIDER_NID); }
      ( EOF
      | ( separator[prm] nidOption[prm] )+
      )
    ;

nidOption[Params * prm]
    : switchOption[prm]
    | validateOption[prm]
    | areaTableOption[prm]
    | nidFormatOption[prm]
    | methodOption[prm]
    | sourceOption[prm]
    | whenInvalidOption[prm]
    | flddefOption[prm]
    | codePageOption[prm]
    | dbmsTypeOption[prm]
    | discardLimitOption[prm]
    ;

emlGroup[Params * prm, pANTLR3_COMMON_TOKEN p]
    : v=KVZP_PARSER_PROVIDER_EML
      { KVZP_ITEM($p, KVZP_PARSER_PROVIDER, $v, KVZP_PARSER_PROVIDER_EML); }
      ( EOF
      | ( separator[prm] emlOption[prm] )+
      )
    ;

emlOption[Params * prm]
    : emlMethodOption[prm]
    | emlSeparatorOption[prm]
    | emlCaseOption[prm]
    | partsOption[prm]
    | firstCharOption[prm]
    | hashDomainOption[prm]
    | literalDomainOption[prm]
    | userPrefixOption[prm]
    | emlSeedOption[prm]
    | algorithmOption[prm]
    | sourceOption[prm]
    | whenInvalidOption[prm]
    | flddefOption[prm]
    | codePageOption[prm]
    | dbmsTypeOption[prm]
    | discardLimitOption[prm]
    ;

affGroup[Params * prm, pANTLR3_COMMON_TOKEN p]
    : v=KVZP_PARSER_PROVIDER_COL
      { KVZP_ITEM($p, KVZP_PARSER_PROVIDER, $v, KVZP_PARSER_PROVIDER_COL); }
      ( EOF
      | ( separator[prm] affOption[prm] )+
      )
    ;

affOption[Params * prm]
    : affMethodOption[prm]
    | affLengthOption[prm]
    | affSeedOption[prm]
    | ruleOption[prm]
    | trimOption[prm]
    | copyOption[prm]
    | removeOption[prm]
    | caseUpperOption[prm]
    | sourceOption[prm]
    | flddefOption[prm]
    | codePageOption[prm]
    | dbmsTypeOption[prm]
    | discardLimitOption[prm]
    ;

hashGroup[Params * prm, pANTLR3_COMMON_TOKEN p]
    : v=KVZP_PARSER_TOKEN_HASH
      { KVZP_ITEM($p, KVZP_PARSER_PROVIDER, $v, KVZP_PARSER_PROVIDER_HASH); }
      ( EOF
      | ( separator[prm] hashOption[prm] )+
      )
    ;

hashOption[Params * prm]
    : hashSeedOption[prm]
    | algorithmOption[prm]
    | dstFieldOption[prm]
    | hashMaxOption[prm]
    | hashSeparatorOption[prm]
    | whenNullOption[prm]
    | whenSpaceOption[prm]
    | whenZeroLenOption[prm]
    | whenMixedOption[prm]
    | srcDateFormatOption[prm]
    | removeOption[prm]
    | caseUpperOption[prm]
    | sourceOption[prm]
    | flddefOption[prm]
    | codePageOption[prm]
    | dbmsTypeOption[prm]
    | discardLimitOption[prm]
    ;

ageGroup[Params * prm, pANTLR3_COMMON_TOKEN p]
    : v=KVZP_PARSER_PROVIDER_AGE
      { KVZP_ITEM($p, KVZP_PARSER_PROVIDER, $v, KVZP_PARSER_PROVIDER_AGE); }
      ( EOF
      | ( separator[prm] ageOption[prm] )+
      )
    ;

ageOption[Params * prm]
    : srcDateFormatOption[prm]
    | dstDateFormatOption[prm]
    | yearOption[prm]
    | monthOption[prm]
    | weekOption[prm]
    | dayOption[prm]
    | pivotOption[prm]
    | sourceOption[prm]
    | flddefOption[prm]
    | codePageOption[prm]
    | dbmsTypeOption[prm]
    | discardLimitOption[prm]
    ;

lookupGroup[Params * prm, pANTLR3_COMMON_TOKEN p]
    : v=KVZP_PARSER_PROVIDER_LOOKUP
      { KVZP_ITEM($p, KVZP_PARSER_PROVIDER, $v, KVZP_PARSER_PROVIDER_LOOKUP); }
      ( EOF
      | ( separator[prm] lookupOption[prm] )+
      )
    ;

lookupOption[Params * prm]
    : replaceOption[prm]
    | searchOption[prm]
    | cacheOption[prm]
    | cacheSizeOption[prm]
    | tmpDirOption[prm]
    | operatorOption[prm]
    | whenNotFoundOption[prm]
    | preserveNullOption[prm]
    | preserveSpacesOption[prm]
    | preserveZeroLengthOption[prm]
    | ldsIdOption[prm]
    | ldsLibraryOption[prm]
    | ldsUserOption[prm]
    | ldsPasswordOption[prm]
    | ldsConnectionOption[prm]
    | srcDateFormatOption[prm]
    | flddefOption[prm]
    | codePageOption[prm]
    | dbmsTypeOption[prm]
    | discardLimitOption[prm]
    ;

hashLookupGroup[Params * prm, pANTLR3_COMMON_TOKEN p]
    : v=KVZP_PARSER_PROVIDER_HASHLOOKUP
      { KVZP_ITEM($p, KVZP_PARSER_PROVIDER, $v, KVZP_PARSER_PROVIDER_HASHLOOKUP); }
      ( EOF
      | ( separator[prm] hashLookupOption[prm] )+
      )
    ;

hashLookupOption[Params * prm]
    : replaceOption[prm]
    | hashSearchOption[prm]
    | hashLookupSeedOption[prm]
    | algorithmOption[prm]
    | removeOption[prm]
    | caseUpperOption[prm]
    | hashFieldOption[prm]
    | whenNullOption[prm]
    | whenSpaceOption[prm]
    | whenZeroLenOption[prm]
    | whenMixedOption[prm]
    | cacheOption[prm]
    | cacheSizeOption[prm]
    | tmpDirOption[prm]
    | whenNotFoundOption[prm]
    | preserveNullOption[prm]
    | preserveSpacesOption[prm]
    | preserveZeroLengthOption[prm]
    | ldsIdOption[prm]
    | ldsLibraryOption[prm]
    | ldsUserOption[prm]
    | ldsPasswordOption[prm]
    | ldsConnectionOption[prm]
    | srcDateFormatOption[prm]
    | flddefOption[prm]
    | codePageOption[prm]
    | dbmsTypeOption[prm]
    | discardLimitOption[prm]
    ;

randomLookupGroup[Params * prm, pANTLR3_COMMON_TOKEN p]
    : v=KVZP_PARSER_PROVIDER_RANDOMLOOKUP
      { KVZP_ITEM($p, KVZP_PARSER_PROVIDER, $v, KVZP_PARSER_PROVIDER_RANDOMLOOKUP); }
      ( EOF
      | ( separator[prm] randomLookupOption[prm] )+
      )
    ;

randomLookupOption[Params * prm]
    : replaceOption[prm]
    | limitOption[prm]
    | tmpDirOption[prm]
    | preserveNullOption[prm]
    | preserveSpacesOption[prm]
    | preserveZeroLengthOption[prm]
    | ldsIdOption[prm]
    | ldsLibraryOption[prm]
    | ldsUserOption[prm]
    | ldsPasswordOption[prm]
    | ldsConnectionOption[prm]
    | flddefOption[prm]
    | codePageOption[prm]
    | dbmsTypeOption[prm]
    | discardLimitOption[prm]
    ;

dswapGroup[Params * prm, pANTLR3_COMMON_TOKEN p]
    : v=KVZP_PARSER_TOKEN_DS
      { KVZP_ITEM($p, KVZP_PARSER_PROVIDER, $v, KVZP_PARSER_PROVIDER_DSWAP); }
      ( EOF
      | ( separator[prm] dswapOption[prm] )+
      )
    ;

dswapOption[Params * prm]
    : swapFieldOption[prm]
    | lockedOption[prm]
    | swapSeedOption[prm]
    | methodOption[prm]
    | rateOption[prm]
    | codePageOption[prm]
    | dbmsTypeOption[prm]
    | flddefOption[prm]
    ;

cdswapGroup[Params * prm, pANTLR3_COMMON_TOKEN p]
    : v=KVZP_PARSER_TOKEN_CDS
      { KVZP_ITEM($p, KVZP_PARSER_PROVIDER, $v, KVZP_PARSER_PROVIDER_CDSWAP); }
      ( EOF
      | ( separator[prm] cdswapOption[prm] )+
      )
    ;

cdswapOption[Params * prm]
    : swapFieldOption[prm]
    | lockedOption[prm]
    | swapSeedOption[prm]
    | methodOption[prm]
    | controlOption[prm]
    | classifierOption[prm]
    | codePageOption[prm]
    | dbmsTypeOption[prm]
    | flddefOption[prm]
    ;

ddswapGroup[Params * prm, pANTLR3_COMMON_TOKEN p]
    : v=KVZP_PARSER_TOKEN_DDS
      { KVZP_ITEM($p, KVZP_PARSER_PROVIDER, $v, KVZP_PARSER_PROVIDER_DDSWAP); }
      ( EOF
      | ( separator[prm] ddswapOption[prm] )+
      )
    ;

ddswapOption[Params * prm]
    : swapFieldOption[prm]
    | lockedOption[prm]
    | swapSeedOption[prm]
    | methodOption[prm]
    | sizeOption[prm]
    | codePageOption[prm]
    | dbmsTypeOption[prm]
    | flddefOption[prm]
    ;

// A user-written provider: LIBRARY=name, then options whose names are no
// keywords of the language.
userProviderGroup[Params * prm]
    : k=( KVZP_PARSER_TOKEN_LIB | KVZP_PARSER_TOKEN_LIBRARY ) EQUAL v=KVZP_PARSER_STRING_WITHOUT_QUOTES
      { KVZP_ITEM($k, KVZP_PARSER_USER_PROVIDER_LIB, $v, 0); }
      ( EOF
      | ( separator[prm] userProviderOption[prm] )+
      )
    ;

userProviderOption[Params * prm]
    : userKeyOption[prm]
    | flddefOption[prm]
    ;

userKeyOption[Params * prm]
    : k=KVZP_PARSER_STRING_WITHOUT_QUOTES EQUAL
      v=( INTEGER | KVZP_PARSER_STRING_WITHOUT_QUOTES | KVZP_PARSER_STRING_WITH_QUOTES )
      { KVZP_ITEM($k, KVZP_PARSER_USER_PROVIDER_KEY, $v, 0); }
    ;

// ===========================================================================
// Options shared by several groups.
// ===========================================================================

methodOption[Params * prm]
    : k=KVZP_PARSER_CMN_PARM_METHOD EQUAL
      v=( KVZP_PARSER_TOKEN_REP | KVZP_PARSER_TOKEN_REPEATABLE
        | KVZP_PARSER_TOKEN_RAN | KVZP_PARSER_TOKEN_RANDOM
        )
      { KVZP_ITEM($k, KVZP_PARSER_CMN_PARM_METHOD, $v, KvzpMethodValueType($v.type)); }
    ;

whenInvalidOption[Params * prm]
    : k=KVZP_PARSER_CMN_PARM_WHENINVALID EQUAL
      v=( KVZP_PARSER_TOKEN_PRE | KVZP_PARSER_TOKEN_PRESERVE )
      { KVZP_ITEM($k, KVZP_PARSER_CMN_PARM_WHENINVALID, $v, KVZP_PARSER_WHENINVALID_PRESERVE); }
    ;

discardLimitOption[Params * prm]
    : k=KVZP_PARSER_CMN_PARM_DISCARDLIMIT EQUAL v=INTEGER
      { KVZP_ITEM($k, KVZP_PARSER_CMN_PARM_DISCARDLIMIT, $v, INTEGER); }
    ;

codePageOption[Params * prm]
    : k=KVZP_PARSER_CMN_PARM_CODEPAGE EQUAL v=INTEGER
      { KVZP_ITEM($k, KVZP_PARSER_CMN_PARM_CODEPAGE, $v, INTEGER); }
    ;

dbmsTypeOption[Params * prm]
    : k=KVZP_PARSER_CMN_PARM_DBMSTYPE EQUAL v=dbmsTypeValue[prm]
      { KVZP_ITEM($k, KVZP_PARSER_CMN_PARM_DBMSTYPE, $v.tok, KvzpDbmsValueType($v.tok->type)); }
    ;

// FLDDEFn=(item, item, ...): every item carries the prefix "FLDDEFn:".
flddefOption[Params * prm]
    : k=KVZP_PARSER_CMN_PARM_FLDDEF { KvzpSetGroupPrefix(ctx->kvzpPrefix, $k); }
      EQUAL LEFT_PARENTHESIS
      fieldItem[prm] ( COMMA fieldItem[prm] )*
      RIGHT_PARENTHESIS
    ;

fieldItem[Params * prm]
    : k=KVZP_PARSER_CMN_PARM_CODEPAGE EQUAL v=INTEGER
      { KVZP_GROUP_ITEM($k, KVZP_PARSER_PARAM_FLDDEF_CODEPAGE, $v, INTEGER); }
    | k=KVZP_PARSER_CMN_PARM_DATATYPE EQUAL d=dataTypeValue[prm]
      { KVZP_GROUP_ITEM($k, KVZP_PARSER_PARAM_FLDDEF_DATATYPE, $d.tok, KvzpDataTypeCode($d.tok->type)); }
    | k=KVZP_PARSER_CMN_PARM_DBMSTYPE EQUAL d=dbmsTypeValue[prm]
      { KVZP_GROUP_ITEM($k, KVZP_PARSER_PARAM_FLDDEF_DBMSTYPE, $d.tok, KvzpDbmsValueType($d.tok->type)); }
    | k=KVZP_PARSER_TOKEN_LENGTH EQUAL v=INTEGER
      { KVZP_GROUP_ITEM($k, KVZP_PARSER_PARAM_FLDDEF_LENGTH, $v, INTEGER); }
    | k=KVZP_PARSER_CMN_PARM_FLDNAME EQUAL
      v=( KVZP_PARSER_STRING_WITHOUT_QUOTES | KVZP_PARSER_STRING_WITH_QUOTES )
      { KVZP_GROUP_ITEM($k, KVZP_PARSER_PARAM_FLDDEF_NAME, $v, $v.type); }
    | k=( KVZP_PARSER_CMN_PARM_PRECISION | KVZP_PARSER_TOKEN_PRE ) EQUAL v=INTEGER
      { KVZP_GROUP_ITEM($k, KVZP_PARSER_PARAM_FLDDEF_PRECISION, $v, INTEGER); }
    | k=( KVZP_PARSER_CMN_PARM_SCALE | KVZP_PARSER_TOKEN_SCA ) EQUAL v=INTEGER
      { KVZP_GROUP_ITEM($k, KVZP_PARSER_PARAM_FLDDEF_SCALE, $v, INTEGER); }
    ;

dataTypeValue[Params * prm] returns [pANTLR3_COMMON_TOKEN tok = NULL]
    : t=( KVZP_PARSER_DATATYPE_CHAR | KVZP_PARSER_DATATYPE_VARCHAR | KVZP_PARSER_DATATYPE_VARCHAR_SZ
        | KVZP_PARSER_DATATYPE_WCHAR | KVZP_PARSER_DATATYPE_WVARCHAR | KVZP_PARSER_DATATYPE_WVARCHAR_SZ
        | KVZP_PARSER_DATATYPE_LONG_LONG | KVZP_PARSER_DATATYPE_U_LONG_LONG
        | KVZP_PARSER_DATATYPE_INTEGER | KVZP_PARSER_DATATYPE_U_INTEGER
        | KVZP_PARSER_DATATYPE_DECIMAL_PKD
        | KVZP_PARSER_DATATYPE_ODBC_DATE | KVZP_PARSER_DATATYPE_ODBC_TIME | KVZP_PARSER_DATATYPE_ODBC_TIMESTAMP
        | KVZP_PARSER_DATATYPE_DATETIME_SZ | KVZP_PARSER_DATATYPE_DATETIME_WSZ
        | KVZP_PARSER_DATATYPE_DOUBLE | KVZP_PARSER_DATATYPE_FLOAT
        | KVZP_PARSER_DATATYPE_SMALLINT | KVZP_PARSER_DATATYPE_U_SMALLINT
        | KVZP_PARSER_DATATYPE_TINYINT | KVZP_PARSER_DATATYPE_U_TINYINT
        | KVZP_PARSER_DATATYPE_DATETIME_CHAR | KVZP_PARSER_DATATYPE_DATETIME_VARCHAR
        | KVZP_PARSER_DATATYPE_DATETIME_WCHAR | KVZP_PARSER_DATATYPE_DATETIME_WVARCHAR
        | KVZP_PARSER_DATATYPE_ORA_VARNUM
        )
      { $tok = $t; }
    ;

dbmsTypeValue[Params * prm] returns [pANTLR3_COMMON_TOKEN tok = NULL]
    : t=( KVZP_PARSER_DBMSTYPE_ANY
        | KVZP_PARSER_TOKEN_RDQ | KVZP_PARSER_TOKEN_RDQLUW
        | KVZP_PARSER_TOKEN_RDQXVK | KVZP_PARSER_TOKEN_RQX
        | KVZP_PARSER_DBMSTYPE_ONDREL | KVZP_PARSER_DBMSTYPE_TARNEL | KVZP_PARSER_DBMSTYPE_NONE
        | KVZP_PARSER_DBMSTYPE_ODBC
        | KVZP_PARSER_TOKEN_ORACLE | KVZP_PARSER_TOKEN_ORA
        | KVZP_PARSER_DBMSTYPE_SQLSERVER | KVZP_PARSER_DBMSTYPE_SYBASE | KVZP_PARSER_DBMSTYPE_TERADATA
        )
      { $tok = $t; }
    ;

sourceOption[Params * prm]
    : k=( KVZP_PARSER_TOKEN_SOURCE | KVZP_PARSER_TOKEN_SRC ) EQUAL v=KVZP_PARSER_STRING_WITH_QUOTES
      { KVZP_ITEM($k, KVZP_PARSER_CMN_PARM_SOURCE, $v, KVZP_PARSER_STRING_WITH_QUOTES); }
    ;

algorithmOption[Params * prm]
    : k=KVZP_PARSER_CMN_PARM_ALGORITHM EQUAL
      v=( KVZP_PARSER_TOKEN_DEF | KVZP_PARSER_TOKEN_DEFAULT | KVZP_PARSER_TOKEN_SHA256 )
      {
          KVZP_ITEM($k, KVZP_PARSER_CMN_PARM_ALGORITHM, $v,
                    $v.type == KVZP_PARSER_TOKEN_SHA256 ? KVZP_PARSER_HASH_ALGO_SHA256
                                                        : KVZP_PARSER_HASH_ALGO_NATIVE);
      }
    ;

caseUpperOption[Params * prm]
    : k=KVZP_PARSER_CMN_PARM_CASE EQUAL v=KVZP_PARSER_CASE_UPPER
      { KVZP_ITEM($k, KVZP_PARSER_CMN_PARM_CASE, $v, KVZP_PARSER_CASE_UPPER); }
    ;

removeOption[Params * prm]
    : k=KVZP_PARSER_CMN_PARM_REMOVE EQUAL v=KVZP_PARSER_STRING_WITH_QUOTES
      { KVZP_ITEM($k, KVZP_PARSER_CMN_PARM_REMOVE, $v, KVZP_PARSER_STRING_WITH_QUOTES); }
    ;

whenNullOption[Params * prm]
    : k=KVZP_PARSER_CMN_PARM_WHENNULL EQUAL v=INTEGER
      { KVZP_ITEM($k, KVZP_PARSER_CMN_PARM_WHENNULL, $v, INTEGER); }
    ;

whenSpaceOption[Params * prm]
    : k=KVZP_PARSER_CMN_PARM_WHENSPACE EQUAL v=INTEGER
      { KVZP_ITEM($k, KVZP_PARSER_CMN_PARM_WHENSPACE, $v, INTEGER); }
    ;

whenZeroLenOption[Params * prm]
    : k=KVZP_PARSER_CMN_PARM_WHENZEROLEN EQUAL v=INTEGER
      { KVZP_ITEM($k, KVZP_PARSER_CMN_PARM_WHENZEROLEN, $v, INTEGER); }
    ;

whenMixedOption[Params * prm]
    : k=KVZP_PARSER_CMN_PARM_WHENMIXED EQUAL v=INTEGER
      { KVZP_ITEM($k, KVZP_PARSER_CMN_PARM_WHENMIXED, $v, INTEGER); }
    ;

srcDateFormatOption[Params * prm]
    : k=KVZP_PARSER_CMN_PARM_SRC_DATE_FORMAT EQUAL v=KVZP_PARSER_STRING_WITH_QUOTES
      { KVZP_ITEM($k, KVZP_PARSER_CMN_PARM_SRC_DATE_FORMAT, $v, KVZP_PARSER_STRING_WITH_QUOTES); }
    ;

// ===========================================================================
// CCN.
// ===========================================================================

patternOption[Params * prm]
    : k=KVZP_PARSER_CMN_PARM_PATTERN EQUAL v=( FOUR_C_TWO_R | SIX_C )
      {
          KVZP_ITEM($k, KVZP_PARSER_CMN_PARM_PATTERN, $v,
                    $v.type == FOUR_C_TWO_R ? KVZP_PARSER_ISSUER_RANDOMSUFFIX
                                            : KVZP_PARSER_ISSUER_COPYSOURCE);
      }
    ;

// ===========================================================================
// Swap providers.
// ===========================================================================

swapFieldOption[Params * prm]
    : k=KVZP_PARSER_DS_PARM_SWAP_FIELD EQUAL v=KVZP_PARSER_STRING_WITH_QUOTES
      { KVZP_ITEM($k, KVZP_PARSER_DS_PARM_SWAP_FIELD, $v, KVZP_PARSER_STRING_WITH_QUOTES); }
    ;

lockedOption[Params * prm]
    : k=KVZP_PARSER_TOKEN_LOCKED EQUAL v=( KVZP_PARSER_PARAMVAL_YES | KVZP_PARSER_PARAMVAL_NO )
      { KVZP_ITEM($k, KVZP_PARSER_DS_PARM_LOCKED, $v, $v.type); }
    ;

swapSeedOption[Params * prm]
    : k=KVZP_PARSER_CMN_PARM_SEED EQUAL v=INTEGER
      { KVZP_ITEM($k, KVZP_PARSER_CMN_PARM_SEED, $v, INTEGER); }
    ;

rateOption[Params * prm]
    : k=KVZP_PARSER_TOKEN_RATE EQUAL v=INTEGER
      { KVZP_ITEM($k, KVZP_PARSER_CMN_PARM_RATE, $v, INTEGER); }
    ;

controlOption[Params * prm]
    : k=( KVZP_PARSER_TOKEN_CONTROL | KVZP_PARSER_TOKEN_CTL ) EQUAL v=KVZP_PARSER_STRING_WITH_QUOTES
      { KVZP_ITEM($k, KVZP_PARSER_DS_PARM_CONTROL, $v, KVZP_PARSER_STRING_WITH_QUOTES); }
    ;

classifierOption[Params * prm]
    : k=( KVZP_PARSER_TOKEN_CLASSIFIER | KVZP_PARSER_TOKEN_CLASS ) EQUAL v=KVZP_PARSER_STRING_WITH_QUOTES
      { KVZP_ITEM($k, KVZP_PARSER_DS_PARM_CLASSIFIER, $v, KVZP_PARSER_STRING_WITH_QUOTES); }
    ;

sizeOption[Params * prm]
    : k=KVZP_PARSER_TOKEN_SIZE EQUAL v=INTEGER
      { KVZP_ITEM($k, KVZP_PARSER_CMN_PARM_SIZE, $v, INTEGER); }
    ;

// ===========================================================================
// EML.
// ===========================================================================

emlMethodOption[Params * prm]
    : k=KVZP_PARSER_CMN_PARM_METHOD EQUAL
      v=( KVZP_PARSER_TOKEN_HASH
        | KVZP_PARSER_TOKEN_RAN | KVZP_PARSER_TOKEN_RANDOM
        | KVZP_PARSER_TOKEN_REP | KVZP_PARSER_TOKEN_REPEATABLE
        )
      { KVZP_ITEM($k, KVZP_PARSER_CMN_PARM_METHOD, $v, KvzpMethodValueType($v.type)); }
    ;

emlSeparatorOption[Params * prm]
    : k=KVZP_PARSER_CMN_PARM_SEPARATOR EQUAL
      v=( KVZP_PARSER_SEPARATOR_DOT | KVZP_PARSER_SEPARATOR_UNDERSCORE )
      { KVZP_ITEM($k, KVZP_PARSER_CMN_PARM_SEPARATOR, $v, $v.type); }
    ;

emlCaseOption[Params * prm]
    : k=KVZP_PARSER_CMN_PARM_CASE EQUAL v=( KVZP_PARSER_CASE_LOWER | KVZP_PARSER_CASE_UPPER )
      { KVZP_ITEM($k, KVZP_PARSER_CMN_PARM_CASE, $v, $v.type); }
    ;

partsOption[Params * prm]
    : k=KVZP_PARSER_CMN_PARM_PARTS EQUAL v=KVZP_PARSER_STRING_WITH_QUOTES
      { KVZP_ITEM($k, KVZP_PARSER_CMN_PARM_PARTS, $v, KVZP_PARSER_STRING_WITH_QUOTES); }
    ;

firstCharOption[Params * prm]
    : k=KVZP_PARSER_EML_PARM_NAME1COL_FIRSTCHAR EQUAL
      v=( KVZP_PARSER_PARAMVAL_NO | KVZP_PARSER_PARAMVAL_YES )
      { KVZP_ITEM($k, KVZP_PARSER_EML_PARM_NAME1COL_FIRSTCHAR, $v, $v.type); }
    ;

hashDomainOption[Params * prm]
    : k=KVZP_PARSER_EML_PARM_HASHDOMAIN EQUAL
      v=( KVZP_PARSER_HASHDOMAIN_KEEP | KVZP_PARSER_HASHDOMAIN_REGISTERED | KVZP_PARSER_HASHDOMAIN_UNREGISTERED )
      { KVZP_ITEM($k, KVZP_PARSER_EML_PARM_HASHDOMAIN, $v, $v.type); }
    ;

literalDomainOption[Params * prm]
    : k=KVZP_PARSER_EML_PARM_LITDOMAIN EQUAL v=KVZP_PARSER_STRING_WITHOUT_QUOTES
      { KVZP_ITEM($k, KVZP_PARSER_EML_PARM_LITDOMAIN, $v, 0); }
    ;

userPrefixOption[Params * prm]
    : k=KVZP_PARSER_EML_PARM_USERPREFIX EQUAL v=KVZP_PARSER_STRING_WITHOUT_QUOTES
      { KVZP_ITEM($k, KVZP_PARSER_EML_PARM_USERPREFIX, $v, 0); }
    ;

emlSeedOption[Params * prm]
    : k=KVZP_PARSER_CMN_PARM_SEED EQUAL v=( KVZP_PARSER_STRING_WITH_QUOTES | KVZP_PARSER_TOKEN_HMAC )
      { KVZP_ITEM($k, KVZP_PARSER_CMN_PARM_SEED, $v, KvzpSeedValueType($v.type)); }
    ;

// ===========================================================================
// NID.
// ===========================================================================

switchOption[Params * prm]
    : k=KVZP_PARSER_CMN_PARM_SWITCH EQUAL
      v=( KVZP_PARSER_NID_CTRY_CA | KVZP_PARSER_NID_CTRY_ES | KVZP_PARSER_NID_CTRY_FR
        | KVZP_PARSER_NID_CTRY_IT | KVZP_PARSER_NID_CTRY_UK | KVZP_PARSER_NID_CTRY_US
        )
      { KVZP_ITEM($k, KVZP_PARSER_CMN_PARM_SWITCH, $v, $v.type); }
    ;

validateOption[Params * prm]
    : k=KVZP_PARSER_CMN_PARM_VALIDATE EQUAL v=( KVZP_PARSER_PARAMVAL_NO | KVZP_PARSER_PARAMVAL_YES )
      { KVZP_ITEM($k, KVZP_PARSER_CMN_PARM_VALIDATE, $v, $v.type); }
    ;

areaTableOption[Params * prm]
    : k=KVZP_PARSER_NID_PARM_AREATABLE EQUAL
      v=( KVZP_PARSER_AREATABLE_DIST | KVZP_PARSER_AREATABLE_MAXGROUP | KVZP_PARSER_AREATABLE_XVK )
      { KVZP_ITEM($k, KVZP_PARSER_NID_PARM_AREATABLE, $v, $v.type); }
    ;

// FORMAT=(country=format, ...): every entry carries the prefix "FORMAT:".
nidFormatOption[Params * prm]
    : k=KVZP_PARSER_NID_PARM_FORMAT { KvzpSetGroupPrefix(ctx->kvzpPrefix, $k); }
      EQUAL LEFT_PARENTHESIS
      nidFormatEntry[prm] ( COMMA nidFormatEntry[prm] )*
      RIGHT_PARENTHESIS
    ;

nidFormatEntry[Params * prm]
    : c=KVZP_PARSER_NID_CTRY_US EQUAL
      v=( NINE_X | KVZP_PARSER_NID_FORMAT_US_VALUES | THREE_C_SIX_X )
      { KVZP_GROUP_ITEM($c, KVZP_PARSER_PARAM_FMT_US, $v, 0); }
    | c=KVZP_PARSER_NID_CTRY_CA EQUAL
      v=( NINE_X | KVZP_PARSER_NID_FORMAT_CA_VALUES | THREE_C_SIX_X )
      { KVZP_GROUP_ITEM($c, KVZP_PARSER_PARAM_FMT_CA, $v, 0); }
    | c=KVZP_PARSER_NID_CTRY_UK EQUAL v=( NINE_X | KVZP_PARSER_NID_FORMAT_UK_VALUES )
      { KVZP_GROUP_ITEM($c, KVZP_PARSER_PARAM_FMT_UK, $v, 0); }
    | c=KVZP_PARSER_NID_CTRY_FR EQUAL v=KVZP_PARSER_NID_FORMAT_FR_VALUES
      { KVZP_GROUP_ITEM($c, KVZP_PARSER_PARAM_FMT_FR, $v, 0); }
    | c=KVZP_PARSER_NID_CTRY_IT EQUAL v=KVZP_PARSER_NID_FORMAT_IT_VALUES
      { KVZP_GROUP_ITEM($c, KVZP_PARSER_PARAM_FMT_IT, $v, 0); }
    | c=KVZP_PARSER_NID_CTRY_ES EQUAL v=KVZP_PARSER_NID_FORMAT_ES_VALUES
      { KVZP_GROUP_ITEM($c, KVZP_PARSER_PARAM_FMT_ES, $v, 0); }
    ;

// ===========================================================================
// Affinity.
// ===========================================================================

affMethodOption[Params * prm]
    : k=KVZP_PARSER_CMN_PARM_METHOD EQUAL
      v=( KVZP_PARSER_TOKEN_HASH | KVZP_PARSER_TOKEN_REP | KVZP_PARSER_TOKEN_REPEATABLE )
      { KVZP_ITEM($k, KVZP_PARSER_CMN_PARM_METHOD, $v, KvzpMethodValueType($v.type)); }
    ;

affLengthOption[Params * prm]
    : k=KVZP_PARSER_TOKEN_LENGTH EQUAL v=( INTEGER | KVZP_PARSER_COLLEN_MAX )
      { KVZP_ITEM($k, KVZP_PARSER_COL_PARM_COLLEN, $v, $v.type); }
    ;

affSeedOption[Params * prm]
    : k=KVZP_PARSER_CMN_PARM_SEED EQUAL
      v=( KVZP_PARSER_ENV_VAR | KVZP_PARSER_STRING_WITH_QUOTES
        | KVZP_PARSER_TOKEN_RAN | KVZP_PARSER_TOKEN_RANDOM
        )
      { KVZP_ITEM($k, KVZP_PARSER_CMN_PARM_SEED, $v, KvzpSeedValueType($v.type)); }
    ;

ruleOption[Params * prm]
    : k=KVZP_PARSER_CMN_PARM_RULE EQUAL
      v=( KVZP_PARSER_TOKEN_BIN | KVZP_PARSER_TOKEN_BINARY
        | KVZP_PARSER_TOKEN_NUM | KVZP_PARSER_TOKEN_NUMERIC
        | KVZP_PARSER_TOKEN_SCA | KVZP_PARSER_TOKEN_SCALED
        )
      { KVZP_ITEM($k, KVZP_PARSER_CMN_PARM_RULE, $v, KvzpRuleValueType($v.type)); }
    ;

trimOption[Params * prm]
    : k=KVZP_PARSER_CMN_PARM_TRIM EQUAL v=KVZP_PARSER_TOKEN_RIGHT
      { KVZP_ITEM($k, KVZP_PARSER_CMN_PARM_TRIM, $v, KVZP_PARSER_TRIM_RIGHT); }
    ;

copyOption[Params * prm]
    : k=KVZP_PARSER_COL_PARM_COPY EQUAL v=KVZP_PARSER_COPY_COL_SYNTAX
      { KVZP_ITEM($k, KVZP_PARSER_COL_PARM_COPY, $v, 0); }
    ;

// ===========================================================================
// HASH.
// ===========================================================================

hashSeedOption[Params * prm]
    : k=KVZP_PARSER_CMN_PARM_SEED EQUAL
      v=( KVZP_PARSER_ENV_VAR | KVZP_PARSER_SEED_FLDNAME | KVZP_PARSER_STRING_WITH_QUOTES
        | KVZP_PARSER_TOKEN_HMAC | KVZP_PARSER_TOKEN_RAN | KVZP_PARSER_TOKEN_RANDOM
        )
      { KVZP_ITEM($k, KVZP_PARSER_CMN_PARM_SEED, $v, KvzpSeedValueType($v.type)); }
    ;

dstFieldOption[Params * prm]
    : k=KVZP_PARSER_CMN_PARM_DSTFLD EQUAL
      v=( KVZP_PARSER_STRING_WITHOUT_QUOTES | KVZP_PARSER_STRING_WITH_QUOTES )
      { KVZP_ITEM($k, KVZP_PARSER_CMN_PARM_DSTFLD, $v, $v.type); }
    ;

hashMaxOption[Params * prm]
    : k=KVZP_PARSER_HASH_PARM_HASHMAX EQUAL v=INTEGER
      { KVZP_ITEM($k, KVZP_PARSER_HASH_PARM_HASHMAX, $v, INTEGER); }
    ;

hashSeparatorOption[Params * prm]
    : k=KVZP_PARSER_CMN_PARM_SEPARATOR EQUAL v=KVZP_PARSER_STRING_WITH_QUOTES
      { KVZP_ITEM($k, KVZP_PARSER_CMN_PARM_SEPARATOR, $v, KVZP_PARSER_STRING_WITH_QUOTES); }
    ;

// ===========================================================================
// AGE.
// ===========================================================================

dstDateFormatOption[Params * prm]
    : k=KVZP_PARSER_CMN_PARM_DST_DATE_FORMAT EQUAL v=KVZP_PARSER_STRING_WITH_QUOTES
      { KVZP_ITEM($k, KVZP_PARSER_CMN_PARM_DST_DATE_FORMAT, $v, KVZP_PARSER_STRING_WITH_QUOTES); }
    ;

// An integer is a number of years to add, a quoted text a specific year.
yearOption[Params * prm]
    : k=KVZP_PARSER_TOKEN_YEAR EQUAL
      ( v=INTEGER
        { KVZP_ITEM($k, KVZP_PARSER_AGE_PARM_YEAR, $v, INTEGER); }
      | v=KVZP_PARSER_STRING_WITH_QUOTES
        { KVZP_ITEM($k, KVZP_PARSER_AGE_PARM_SPECIFIC_YEAR, $v, KVZP_PARSER_STRING_WITH_QUOTES); }
      )
    ;

monthOption[Params * prm]
    : k=KVZP_PARSER_TOKEN_MONTH EQUAL v=INTEGER
      { KVZP_ITEM($k, KVZP_PARSER_AGE_PARM_MONTH, $v, 0); }
    ;

weekOption[Params * prm]
    : k=KVZP_PARSER_TOKEN_WEEK EQUAL v=INTEGER
      { KVZP_ITEM($k, KVZP_PARSER_AGE_PARM_WEEK, $v, 0); }
    ;

dayOption[Params * prm]
    : k=KVZP_PARSER_TOKEN_DAY EQUAL v=INTEGER
      { KVZP_ITEM($k, KVZP_PARSER_AGE_PARM_DAY, $v, 0); }
    ;

pivotOption[Params * prm]
    : k=KVZP_PARSER_AGE_PARM_PIVOT EQUAL v=INTEGER
      { KVZP_ITEM($k, KVZP_PARSER_AGE_PARM_PIVOT, $v, 0); }
    ;

// ===========================================================================
// Lookups.
// ===========================================================================

replaceOption[Params * prm]
    : k=( KVZP_PARSER_CMN_PARM_REPLACE | KVZP_PARSER_TOKEN_REP ) EQUAL v=KVZP_PARSER_STRING_WITH_QUOTES
      { KVZP_ITEM($k, KVZP_PARSER_CMN_PARM_REPLACE, $v, KVZP_PARSER_STRING_WITH_QUOTES); }
    ;

searchOption[Params * prm]
    : k=( KVZP_PARSER_TOKEN_SEARCH | KVZP_PARSER_TOKEN_SRCH ) EQUAL v=KVZP_PARSER_STRING_WITH_QUOTES
      { KVZP_ITEM($k, KVZP_PARSER_LKP_PARM_SEARCH, $v, KVZP_PARSER_STRING_WITH_QUOTES); }
    ;

// HASHLOOKUP also takes the source columns under SOURCE or SRC.
hashSearchOption[Params * prm]
    : k=( KVZP_PARSER_TOKEN_SEARCH | KVZP_PARSER_TOKEN_SRCH
        | KVZP_PARSER_TOKEN_SOURCE | KVZP_PARSER_TOKEN_SRC
        )
      EQUAL v=KVZP_PARSER_STRING_WITH_QUOTES
      { KVZP_ITEM($k, KVZP_PARSER_LKP_PARM_SEARCH, $v, KVZP_PARSER_STRING_WITH_QUOTES); }
    ;

cacheOption[Params * prm]
    : k=KVZP_PARSER_LKP_PARM_CACHE EQUAL
      v=( KVZP_PARSER_PARAMVAL_NO | KVZP_PARSER_TOKEN_MEM | KVZP_PARSER_TOKEN_MEMORY | KVZP_PARSER_TOKEN_MEMFILE )
      { KVZP_ITEM($k, KVZP_PARSER_LKP_PARM_CACHE, $v, KvzpCacheValueType($v.type)); }
    ;

cacheSizeOption[Params * prm]
    : k=KVZP_PARSER_LKP_PARM_CACHESIZE EQUAL v=INTEGER
      { KVZP_ITEM($k, KVZP_PARSER_LKP_PARM_CACHESIZE, $v, INTEGER); }
    ;

tmpDirOption[Params * prm]
    : k=KVZP_PARSER_CMN_PARM_TMPDIR EQUAL v=KVZP_PARSER_STRING_WITH_QUOTES
      { KVZP_ITEM($k, KVZP_PARSER_CMN_PARM_TMPDIR, $v, KVZP_PARSER_STRING_WITH_QUOTES); }
    ;

operatorOption[Params * prm]
    : k=KVZP_PARSER_LKP_PARM_OPERATOR EQUAL v=( KVZP_PARSER_OPERATOR_AND | KVZP_PARSER_OPERATOR_OR )
      { KVZP_ITEM($k, KVZP_PARSER_LKP_PARM_OPERATOR, $v, $v.type); }
    ;

whenNotFoundOption[Params * prm]
    : k=KVZP_PARSER_CMN_PARM_WHENNOTFOUND EQUAL
      v=( KVZP_PARSER_TOKEN_ERR | KVZP_PARSER_TOKEN_ERROR | KVZP_PARSER_TOKEN_PRE | KVZP_PARSER_TOKEN_PRESERVE )
      {
          KVZP_ITEM($k, KVZP_PARSER_CMN_PARM_WHENNOTFOUND, $v,
                    ($v.type == KVZP_PARSER_TOKEN_ERR || $v.type == KVZP_PARSER_TOKEN_ERROR)
                        ? KVZP_PARSER_WHENNOTFOUND_ERROR : KVZP_PARSER_WHENNOTFOUND_PRESERVE);
      }
    ;

preserveNullOption[Params * prm]
    : k=KVZP_PARSER_CMN_PARM_PRESERVE_NULL EQUAL v=KVZP_PARSER_STRING_WITH_QUOTES
      { KVZP_ITEM($k, KVZP_PARSER_CMN_PARM_PRESERVE_NULL, $v, KVZP_PARSER_STRING_WITH_QUOTES); }
    ;

preserveSpacesOption[Params * prm]
    : k=KVZP_PARSER_CMN_PARM_PRESERVE_SPACES EQUAL v=KVZP_PARSER_STRING_WITH_QUOTES
      { KVZP_ITEM($k, KVZP_PARSER_CMN_PARM_PRESERVE_SPACES, $v, KVZP_PARSER_STRING_WITH_QUOTES); }
    ;

preserveZeroLengthOption[Params * prm]
    : k=KVZP_PARSER_CMN_PARM_PRESERVE_ZEROLENGTH EQUAL v=KVZP_PARSER_STRING_WITH_QUOTES
      { KVZP_ITEM($k, KVZP_PARSER_CMN_PARM_PRESERVE_ZEROLENGTH, $v, KVZP_PARSER_STRING_WITH_QUOTES); }
    ;

ldsIdOption[Params * prm]
    : k=KVZP_PARSER_TOKEN_ID EQUAL
      v=( KVZP_PARSER_STRING_WITHOUT_QUOTES | KVZP_PARSER_STRING_WITH_QUOTES )
      { KVZP_ITEM($k, KVZP_PARSER_LDS_PARM_ID, $v, $v.type); }
    ;

// Only the short keyword LIB, with a library name or one of three database
// keywords in their long form.
ldsLibraryOption[Params * prm]
    : k=KVZP_PARSER_TOKEN_LIB EQUAL
      v=( KVZP_PARSER_STRING_WITHOUT_QUOTES
        | KVZP_PARSER_TOKEN_RDQLUW | KVZP_PARSER_TOKEN_RDQXVK | KVZP_PARSER_TOKEN_ORACLE
        )
      { KVZP_ITEM($k, KVZP_PARSER_LDS_PARM_LIBRARY, $v, KvzpLdsLibraryValueType($v.type)); }
    ;

ldsUserOption[Params * prm]
    : k=KVZP_PARSER_TOKEN_USER EQUAL
      v=( KVZP_PARSER_STRING_WITHOUT_QUOTES | KVZP_PARSER_STRING_WITH_QUOTES )
      { KVZP_ITEM($k, KVZP_PARSER_LDS_PARM_USERNAME, $v, $v.type); }
    ;

ldsPasswordOption[Params * prm]
    : k=KVZP_PARSER_TOKEN_PASS EQUAL
      v=( KVZP_PARSER_STRING_WITHOUT_QUOTES | KVZP_PARSER_STRING_WITH_QUOTES )
      { KVZP_ITEM($k, KVZP_PARSER_LDS_PARM_PASSWORD, $v, $v.type); }
    ;

ldsConnectionOption[Params * prm]
    : k=KVZP_PARSER_TOKEN_CONN EQUAL
      v=( KVZP_PARSER_STRING_WITHOUT_QUOTES | KVZP_PARSER_STRING_WITH_QUOTES )
      { KVZP_ITEM($k, KVZP_PARSER_LDS_PARM_CONNECTION_STRING, $v, $v.type); }
    ;

limitOption[Params * prm]
    : k=KVZP_PARSER_LKP_PARM_LIMIT EQUAL v=INTEGER
      { KVZP_ITEM($k, KVZP_PARSER_LKP_PARM_LIMIT, $v, INTEGER); }
    ;

hashLookupSeedOption[Params * prm]
    : k=KVZP_PARSER_CMN_PARM_SEED EQUAL v=( KVZP_PARSER_STRING_WITH_QUOTES | KVZP_PARSER_TOKEN_HMAC )
      { KVZP_ITEM($k, KVZP_PARSER_CMN_PARM_SEED, $v, KvzpSeedValueType($v.type)); }
    ;

hashFieldOption[Params * prm]
    : k=KVZP_PARSER_CMN_PARM_HASHFLD EQUAL
      v=( KVZP_PARSER_STRING_WITHOUT_QUOTES | KVZP_PARSER_STRING_WITH_QUOTES )
      { KVZP_ITEM($k, KVZP_PARSER_CMN_PARM_HASHFLD, $v, $v.type); }
    ;

// ---------------------------------------------------------------------------
// Character fragments: never emitted as tokens of their own.

fragment DOT        : '.' ;
fragment UNDERSCORE : '_' ;
fragment COLON      : ':' ;
fragment DIGIT      : '0'..'9' ;

// Letters match their capital or small form, which makes keywords
// case-insensitive.
fragment A : 'A' | 'a' ;
fragment B : 'B' | 'b' ;
fragment C : 'C' | 'c' ;
fragment D : 'D' | 'd' ;
fragment E : 'E' | 'e' ;
fragment F : 'F' | 'f' ;
fragment G : 'G' | 'g' ;
fragment H : 'H' | 'h' ;
fragment I : 'I' | 'i' ;
fragment J : 'J' | 'j' ;
fragment K : 'K' | 'k' ;
fragment L : 'L' | 'l' ;
fragment M : 'M' | 'm' ;
fragment N : 'N' | 'n' ;
fragment O : 'O' | 'o' ;
fragment P : 'P' | 'p' ;
fragment Q : 'Q' | 'q' ;
fragment R : 'R' | 'r' ;
fragment S : 'S' | 's' ;
fragment T : 'T' | 't' ;
fragment U : 'U' | 'u' ;
fragment V : 'V' | 'v' ;
fragment W : 'W' | 'w' ;
fragment X : 'X' | 'x' ;
fragment Y : 'Y' | 'y' ;
fragment Z : 'Z' | 'z' ;

// ---------------------------------------------------------------------------
// Punctuation, keywords and exact literals.
// Keywords are spelt with the letter fragments; literals (KVZP:... and
// PROVIDER:...) match exactly, case included.

COMMA
    : ','
    ;

EQUAL
    : '='
    ;

KVZP_PARSER_TOKEN_ID
    : I D
    ;

KVZP_PARSER_TOKEN_LIB
    : L I B
    ;

KVZP_PARSER_TOKEN_LIBRARY
    : L I B R A R Y
    ;

KVZP_PARSER_TOKEN_USER
    : U S E R
    ;

KVZP_PARSER_TOKEN_PASS
    : P A S S
    ;

KVZP_PARSER_TOKEN_CONN
    : C O N N
    ;

KVZP_PARSER_TOKEN_PRE
    : P R E
    ;

KVZP_PARSER_TOKEN_PRESERVE
    : P R E S E R V E
    ;

KVZP_PARSER_TOKEN_ERR
    : E R R
    ;

KVZP_PARSER_TOKEN_ERROR
    : E R R O R
    ;

KVZP_PARSER_TOKEN_SCA
    : S C A
    ;

KVZP_PARSER_TOKEN_LEFT
    : L E F T
    ;

KVZP_PARSER_TOKEN_RIGHT
    : R I G H T
    ;

KVZP_PARSER_TOKEN_BOTH
    : B O T H
    ;

KVZP_PARSER_TOKEN_NUM
    : N U M
    ;

KVZP_PARSER_TOKEN_NUMERIC
    : N U M E R I C
    ;

KVZP_PARSER_TOKEN_BIN
    : B I N
    ;

KVZP_PARSER_TOKEN_BINARY
    : B I N A R Y
    ;

KVZP_PARSER_TOKEN_SCALED
    : S C A L E D
    ;

KVZP_PARSER_TOKEN_MEM
    : M E M
    ;

KVZP_PARSER_TOKEN_MEMORY
    : M E M O R Y
    ;

KVZP_PARSER_TOKEN_MEMFILE
    : M E M F I L E
    ;

KVZP_PARSER_TOKEN_SHA256
    : S H A '2' '5' '6'
    ;

KVZP_PARSER_TOKEN_DEF
    : D E F
    ;

KVZP_PARSER_TOKEN_DEFAULT
    : D E F A U L T
    ;

KVZP_PARSER_TOKEN_HMAC
    : H M A C
    ;

KVZP_PARSER_USER_PROVIDER_LIB
    : 'KVZP:USER_PROVIDER:LIBRARY'
    ;

KVZP_PARSER_USER_PROVIDER_KEY
    : 'KVZP:USER_PROVIDER:KEY'
    ;

KVZP_PARSER_PROVIDER
    : ( P R O
      | P R O V I D E R
      )
    ;

KVZP_PARSER_PROVIDER_NID
    : N I D
    ;

KVZP_PARSER_PROVIDER_CCN
    : C C N
    ;

KVZP_PARSER_PROVIDER_EML
    : E M L
    ;

KVZP_PARSER_PROVIDER_COL
    : ( A F F
      | A F F I N I T Y
      )
    ;

KVZP_PARSER_PROVIDER_AGE
    : A G E
    ;

KVZP_PARSER_TOKEN_HASH
    : H A S H
    ;

KVZP_PARSER_PROVIDER_HASH
    : 'PROVIDER:HASH'
    ;

KVZP_PARSER_PROVIDER_LOOKUP
    : ( L K P
      | L O O K U P
      )
    ;

KVZP_PARSER_PROVIDER_HASHLOOKUP
    : ( H A S H UNDERSCORE L K P
      | H A S H UNDERSCORE L O O K U P
      )
    ;

KVZP_PARSER_PROVIDER_RANDOMLOOKUP
    : ( R A N UNDERSCORE L K P
      | R A N D O M UNDERSCORE L O O K U P
      )
    ;

KVZP_PARSER_TOKEN_DS
    : D S
    ;

KVZP_PARSER_PROVIDER_DSWAP
    : 'PROVIDER:QMV:DSWAP'
    ;

KVZP_PARSER_TOKEN_CDS
    : C D S
    ;

KVZP_PARSER_PROVIDER_CDSWAP
    : 'PROVIDER:QMV:CDSWAP'
    ;

KVZP_PARSER_TOKEN_DDS
    : D D S
    ;

KVZP_PARSER_PROVIDER_DDSWAP
    : 'PROVIDER:QMV:DDSWAP'
    ;

KVZP_PARSER_CMN_PARM_PATTERN
    : ( P A T
      | P A T T E R N
      )
    ;

KVZP_PARSER_CMN_PARM_PARTS
    : P A R T S
    ;

KVZP_PARSER_CMN_PARM_RULE
    : R U L E
    ;

KVZP_PARSER_CMN_PARM_SWITCH
    : ( S W I
      | S W I T C H
      )
    ;

KVZP_PARSER_CMN_PARM_METHOD
    : ( M T D
      | M E T H O D
      )
    ;

KVZP_PARSER_CMN_PARM_FLDDEF
    : F L D D E F '1'..'9' DIGIT?
    ;

KVZP_PARSER_CMN_PARM_PRECISION
    : P R E C I S I O N
    ;

KVZP_PARSER_CMN_PARM_SCALE
    : S C A L E
    ;

KVZP_PARSER_TOKEN_LENGTH
    : ( L E N
      | L E N G T H
      )
    ;

KVZP_PARSER_CMN_PARM_CODEPAGE
    : ( C P
      | C O D E P A G E
      )
    ;

KVZP_PARSER_CMN_PARM_DBMSTYPE
    : ( C P T
      | C P T Y P E
      )
    ;

KVZP_PARSER_CMN_PARM_DATATYPE
    : ( D T
      | D A T A T Y P E
      )
    ;

KVZP_PARSER_CMN_PARM_FLDNAME
    : N A M E
    ;

KVZP_PARSER_CMN_PARM_VALIDATE
    : ( V A L
      | V A L I D A T E
      )
    ;

KVZP_PARSER_CMN_PARM_WHENINVALID
    : ( W H E N I N V
      | W H E N I N V A L I D
      )
    ;

KVZP_PARSER_CMN_PARM_DISCARDLIMIT
    : ( D L I M
      | D I S C A R D L I M I T
      )
    ;

KVZP_PARSER_CMN_PARM_WHENNULL
    : W H E N N U L L
    ;

KVZP_PARSER_CMN_PARM_WHENSPACE
    : W H E N S P A C E
    ;

KVZP_PARSER_CMN_PARM_WHENZEROLEN
    : W H E N Z E R O L E N
    ;

KVZP_PARSER_CMN_PARM_WHENMIXED
    : W H E N M I X E D
    ;

KVZP_PARSER_CMN_PARM_WHENNOTFOUND
    : ( W H E N N F
      | W H E N N O T F O U N D
      )
    ;

KVZP_PARSER_CMN_PARM_PRESERVE_NULL
    : ( P R E N U L L
      | P R E S E R V E N U L L
      )
    ;

KVZP_PARSER_CMN_PARM_PRESERVE_SPACES
    : ( P R E S P A C E S
      | P R E S E R V E S P A C E S
      )
    ;

KVZP_PARSER_CMN_PARM_PRESERVE_ZEROLENGTH
    : ( P R E Z L
      | P R E S E R V E Z E R O L E N G T H
      )
    ;

KVZP_PARSER_CMN_PARM_TMPDIR
    : T M P D I R
    ;

KVZP_PARSER_NID_PARM_FORMAT
    : ( F M T
      | F O R M A T
      )
    ;

KVZP_PARSER_TOKEN_SRC
    : S R C
    ;

KVZP_PARSER_TOKEN_SOURCE
    : S O U R C E
    ;

KVZP_PARSER_CMN_PARM_SOURCE
    : 'KVZP:CMN:PARM:SOURCE'
    ;

KVZP_PARSER_NID_PARM_AREATABLE
    : ( A T A B
      | A R E A T A B L E
      )
    ;

KVZP_PARSER_CMN_PARM_SEPARATOR
    : ( S E P
      | S E P A R A T O R
      )
    ;

KVZP_PARSER_CMN_PARM_CASE
    : C A S E
    ;

KVZP_PARSER_EML_PARM_NAME1COL_FIRSTCHAR
    : F C P A R T '1'
    ;

KVZP_PARSER_EML_PARM_HASHDOMAIN
    : ( H A S H D O M
      | H A S H D O M A I N
      )
    ;

KVZP_PARSER_EML_PARM_LITDOMAIN
    : ( D O M
      | D O M A I N
      )
    ;

KVZP_PARSER_EML_PARM_USERPREFIX
    : ( U S E R P F X
      | U S E R P R E F I X
      )
    ;

KVZP_PARSER_CMN_PARM_SEED
    : S E E D
    ;

KVZP_PARSER_SEED_LITERAL
    : 'KVZP:SEED:LITERAL'
    ;

KVZP_PARSER_SEED_ENVVAR
    : 'KVZP:SEED:ENVVAR'
    ;

KVZP_PARSER_SEED_RANDOM
    : 'KVZP:SEED:RANDOM'
    ;

KVZP_PARSER_SEED_HMAC
    : 'KVZP:SEED:HMAC'
    ;

KVZP_PARSER_CMN_PARM_SEEDFLD
    : ( S E E D F L D
      | S E E D F I E L D
      )
    ;

KVZP_PARSER_CMN_PARM_HASHFLD
    : ( H A S H F L D
      | H A S H F I E L D
      )
    ;

KVZP_PARSER_CMN_PARM_DSTFLD
    : D S T F L D
    ;

KVZP_PARSER_HASH_PARM_HASHMAX
    : H A S H M A X
    ;

KVZP_PARSER_CMN_PARM_SPECIALVALUE_SINGLECOL_NULL
    : S V N U L L
    ;

KVZP_PARSER_CMN_PARM_SPECIALVALUE_SINGLECOL_SPACES
    : S V S P A C E S
    ;

KVZP_PARSER_CMN_PARM_SPECIALVALUE_SINGLECOL_ZEROLEN
    : S V Z E R O L E N
    ;

KVZP_PARSER_CMN_PARM_SPECIALVALUE_MULTICOL_NULL
    : M V N U L L
    ;

KVZP_PARSER_CMN_PARM_SPECIALVALUE_MULTICOL_SPACES
    : M V S P A C E S
    ;

KVZP_PARSER_CMN_PARM_SPECIALVALUE_MULTICOL_ZEROLEN
    : M V Z E R O L E N
    ;

KVZP_PARSER_CMN_PARM_SPECIALVALUE_MULTICOL_MIXED
    : M V M I X E D
    ;

KVZP_PARSER_CMN_PARM_ALGORITHM
    : ( A L G O
      | A L G O R I T H M
      )
    ;

KVZP_PARSER_HASH_ALGO_SHA256
    : 'KVZP:HASH:ALGO:SHA256'
    ;

KVZP_PARSER_HASH_ALGO_NATIVE
    : 'KVZP:HASH:ALGO:NATIVE'
    ;

KVZP_PARSER_COL_PARM_COLLEN
    : C O L L E N
    ;

KVZP_PARSER_COL_PARM_COLNUM
    : 'KVZP:VAR:COLNUM'
    ;

KVZP_PARSER_COL_PARM_COLBIN
    : 'KVZP:VAR:COLBIN'
    ;

KVZP_PARSER_COL_PARM_COPY
    : C O P Y
    ;

KVZP_PARSER_CMN_PARM_TRIM
    : T R I M
    ;

KVZP_PARSER_TRIM_LEFT
    : 'KVZP:TRIM:LEFT'
    ;

KVZP_PARSER_TRIM_RIGHT
    : 'KVZP:TRIM:RIGHT'
    ;

KVZP_PARSER_TRIM_BOTH
    : 'KVZP:TRIM:BOTH'
    ;

KVZP_PARSER_CMN_PARM_REMOVE
    : R E M O V E
    ;

KVZP_PARSER_DS_PARM_SWAP_FIELD
    : ( S F L D
      | S W A P UNDERSCORE F I E L D
      )
    ;

KVZP_PARSER_TOKEN_LOCKED
    : L O C K E D
    ;

KVZP_PARSER_DS_PARM_LOCKED
    : 'PROVIDER:QMV:DS:PARM:LOCKED'
    ;

KVZP_PARSER_TOKEN_RATE
    : R A T E
    ;

KVZP_PARSER_CMN_PARM_RATE
    : 'PROVIDER:CMN:PARM:RATE'
    ;

KVZP_PARSER_TOKEN_CTL
    : C T L
    ;

KVZP_PARSER_TOKEN_CONTROL
    : C O N T R O L
    ;

KVZP_PARSER_DS_PARM_CONTROL
    : 'PROVIDER:QMV:DS:PARM:CONTROL'
    ;

KVZP_PARSER_TOKEN_CLASSIFIER
    : C L A S S I F I E R
    ;

KVZP_PARSER_TOKEN_CLASS
    : C L A S S
    ;

KVZP_PARSER_DS_PARM_CLASSIFIER
    : 'PROVIDER:QMV:DS:PARM:CLASSIFIER'
    ;

KVZP_PARSER_TOKEN_SIZE
    : S I Z E
    ;

KVZP_PARSER_CMN_PARM_SIZE
    : 'PROVIDER:CMN:PARM:SIZE'
    ;

KVZP_PARSER_CMN_PARM_REPLACE
    : R E P L A C E
    ;

KVZP_PARSER_LKP_PARM_HASHLOOKUP
    : H A S H L K P
    ;

KVZP_PARSER_LKP_PARM_LIMIT
    : ( L I M
      | L I M I T
      )
    ;

KVZP_PARSER_LKP_PARM_CACHE
    : C A C H E
    ;

KVZP_PARSER_LKP_CACHE_MEMORY
    : 'KVZP:LKP:CACHE:MEMORY'
    ;

KVZP_PARSER_LKP_CACHE_MEMFILE
    : 'KVZP:LKP:CACHE:MEMFILE'
    ;

KVZP_PARSER_LKP_PARM_CACHESIZE
    : C A C H E S I Z E
    ;

KVZP_PARSER_LKP_PARM_OPERATOR
    : ( O P
      | O P E R A T O R
      )
    ;

KVZP_PARSER_TOKEN_SRCH
    : S R C H
    ;

KVZP_PARSER_TOKEN_SEARCH
    : S E A R C H
    ;

KVZP_PARSER_LKP_PARM_SEARCH
    : 'KVZP:LKP:SEARCH'
    ;

KVZP_PARSER_LDS_PARM_ID
    : 'KVZP:LKP:LDS:ID'
    ;

KVZP_PARSER_LDS_PARM_LIBRARY
    : 'KVZP:LKP:LDS:LIBRARY'
    ;

KVZP_PARSER_LDS_PARM_USERNAME
    : 'KVZP:LKP:LDS:USERNAME'
    ;

KVZP_PARSER_LDS_PARM_PASSWORD
    : 'KVZP:LKP:LDS:PASSWORD'
    ;

KVZP_PARSER_LDS_PARM_CONNECTION_STRING
    : 'KVZP:LKP:LDS:CONNECTION_STRING'
    ;

KVZP_PARSER_CMN_PARM_SRC_DATE_FORMAT
    : ( S R C D F
      | S R C UNDERSCORE D A T E UNDERSCORE F O R M A T
      )
    ;

KVZP_PARSER_CMN_PARM_DST_DATE_FORMAT
    : ( D S T D F
      | D S T UNDERSCORE D A T E UNDERSCORE F O R M A T
      )
    ;

KVZP_PARSER_AGE_PARM_YEAR
    : 'KVZP:AGE:YEAR'
    ;

KVZP_PARSER_AGE_PARM_MONTH
    : 'KVZP:AGE:MONTH'
    ;

KVZP_PARSER_AGE_PARM_WEEK
    : 'KVZP:AGE:WEEK'
    ;

KVZP_PARSER_AGE_PARM_DAY
    : 'KVZP:AGE:DAY'
    ;

KVZP_PARSER_TOKEN_YEAR
    : ( Y R
      | Y E A R
      )
    ;

KVZP_PARSER_TOKEN_MONTH
    : ( M O N
      | M O N T H
      )
    ;

KVZP_PARSER_TOKEN_WEEK
    : ( W K
      | W E E K
      )
    ;

KVZP_PARSER_TOKEN_DAY
    : D A Y
    ;

KVZP_PARSER_TOKEN_RDQ
    : R D Q
    ;

KVZP_PARSER_TOKEN_RDQLUW
    : R D Q L U W
    ;

KVZP_PARSER_TOKEN_RQX
    : R Q X
    ;

KVZP_PARSER_TOKEN_RDQXVK
    : R D Q X V K
    ;

KVZP_PARSER_TOKEN_ORA
    : O R A
    ;

KVZP_PARSER_TOKEN_ORACLE
    : O R A C L E
    ;

KVZP_PARSER_AGE_PARM_SPECIFIC_YEAR
    : 'KVZP:AGE:SPECIFIC_YEAR'
    ;

KVZP_PARSER_AGE_PARM_PIVOT
    : ( P I V
      | P I V O T
      )
    ;

KVZP_PARSER_WHENINVALID_PRESERVE
    : 'KVZP:WHENINVALID_PRESERVE'
    ;

KVZP_PARSER_WHENNOTFOUND_PRESERVE
    : 'KVZP:WHENNOTFOUND_PRESERVE'
    ;

KVZP_PARSER_WHENNOTFOUND_ERROR
    : 'KVZP:WHENNOTFOUND_ERROR'
    ;

KVZP_PARSER_COLLEN_MAX
    : M A X
    ;

KVZP_PARSER_COLBIN_SCALED
    : 'KVZP:COLBIN:SCALED'
    ;

KVZP_PARSER_AREATABLE_MAXGROUP
    : M A X G R O U P
    ;

KVZP_PARSER_AREATABLE_DIST
    : D I S T
    ;

KVZP_PARSER_AREATABLE_XVK
    : X V K
    ;

KVZP_PARSER_HASHDOMAIN_KEEP
    : K E E P
    ;

KVZP_PARSER_HASHDOMAIN_REGISTERED
    : ( R E G
      | R E G I S T E R E D
      )
    ;

KVZP_PARSER_HASHDOMAIN_UNREGISTERED
    : ( U N R E G
      | U N R E G I S T E R E D
      )
    ;

KVZP_PARSER_CASE_UPPER
    : ( U P
      | U P P E R
      )
    ;

KVZP_PARSER_CASE_LOWER
    : ( L O W
      | L O W E R
      )
    ;

KVZP_PARSER_DBMSTYPE_RDQXVK
    : 'KVZP:DBMSTYPE:RDQXVK'
    ;

KVZP_PARSER_DBMSTYPE_RDQLUW
    : 'KVZP:DBMSTYPE:RDQLUW'
    ;

KVZP_PARSER_DBMSTYPE_ORACLE
    : 'KVZP:DBMSTYPE:ORACLE'
    ;

KVZP_PARSER_LDS_LIB_RDQLUW
    : 'KVZP:LDS:LIB:RDQLUW'
    ;

KVZP_PARSER_LDS_LIB_RDQXVK
    : 'KVZP:LDS:LIB:RDQXVK'
    ;

KVZP_PARSER_LDS_LIB_ORACLE
    : 'KVZP:LDS:LIB:ORACLE'
    ;

KVZP_PARSER_DBMSTYPE_SYBASE
    : ( S Y B
      | S Y B A S E
      )
    ;

KVZP_PARSER_DBMSTYPE_ODBC
    : O D B C
    ;

KVZP_PARSER_DBMSTYPE_ONDREL
    : ( Q N
      | O N D R E L
      )
    ;

KVZP_PARSER_DBMSTYPE_SQLSERVER
    : ( M S S
      | S Q L S E R V E R
      )
    ;

KVZP_PARSER_DBMSTYPE_TERADATA
    : ( T D
      | T E R A D A T A
      )
    ;

KVZP_PARSER_DBMSTYPE_TARNEL
    : ( T J
      | T A R N E L
      )
    ;

KVZP_PARSER_DBMSTYPE_ANY
    : A N Y
    ;

KVZP_PARSER_DBMSTYPE_NONE
    : N O N E
    ;

KVZP_PARSER_NID_CTRY_US
    : U S
    ;

KVZP_PARSER_NID_CTRY_CA
    : C A
    ;

KVZP_PARSER_NID_CTRY_UK
    : U K
    ;

KVZP_PARSER_NID_CTRY_FR
    : F R
    ;

KVZP_PARSER_NID_CTRY_IT
    : I T
    ;

KVZP_PARSER_NID_CTRY_ES
    : E S
    ;

KVZP_PARSER_TOKEN_REP
    : R E P
    ;

KVZP_PARSER_TOKEN_REPEATABLE
    : R E P E A T A B L E
    ;

KVZP_PARSER_TOKEN_RAN
    : R A N
    ;

KVZP_PARSER_TOKEN_RANDOM
    : R A N D O M
    ;

KVZP_PARSER_METHOD_MASK
    : 'KVZP:METHOD:MASK'
    ;

KVZP_PARSER_METHOD_RANDOM
    : 'KVZP:METHOD:RANDOM'
    ;

KVZP_PARSER_METHOD_HASH
    : 'KVZP:METHOD:HASH'
    ;

KVZP_PARSER_PARAMVAL_YES
    : ( Y
      | Y E S
      )
    ;

KVZP_PARSER_PARAMVAL_NO
    : ( N
      | N O
      )
    ;

KVZP_PARSER_ISSUER_RANDOMSUFFIX
    : 'KVZP:ISSUER:RNDSFX'
    ;

KVZP_PARSER_ISSUER_COPYSOURCE
    : 'KVZP:ISSUER:CPYSRC'
    ;

FOUR_C_TWO_R
    : '4' C '2' R
    ;

SIX_C
    : '6' C
    ;

NINE_X
    : '9' X
    ;

THREE_C_SIX_X
    : '3' C '6' X
    ;

// ---------------------------------------------------------------------------
// National-identifier format values, one rule per country.  X and C match in
// either case; a blank is exactly one space.

KVZP_PARSER_NID_FORMAT_US_VALUES
    : ( '3' X '-' '2' X '-' '4' X
      | '3' X ' ' '2' X ' ' '4' X
      | '3' X '.' '2' X '.' '4' X
      | '3' C '-' '2' X '-' '4' X
      | '3' C ' ' '2' X ' ' '4' X
      | '3' C '.' '2' X '.' '4' X
      )
    ;

KVZP_PARSER_NID_FORMAT_FR_VALUES
    : ( '5' X '2' C '8' X
      | '5' X '2' C '6' X '-' '2' X
      | '5' X '2' C '6' X ' ' '2' X
      | '1' X '9' C '5' X
      | '1' X '9' C '3' X '-' '2' X
      | '1' X '9' C '3' X ' ' '2' X
      | '3' X '7' C '5' X
      | '3' X '7' C '3' X '-' '2' X
      | '3' X '7' C '3' X ' ' '2' X
      | '1' X '2' C '2' X '5' C '5' X
      | '1' X '2' C '2' X '5' C '3' X '-' '2' X
      | '1' X '2' C '2' X '5' C '3' X ' ' '2' X
      | '1' X '6' C '8' X
      | '1' X '6' C '6' X '-' '2' X
      | '1' X '6' C '6' X ' ' '2' X
      | '1' X '4' C '10' X
      | '1' X '4' C '8' X '-' '2' X
      | '1' X '4' C '8' X ' ' '2' X
      | '5' X '5' C '5' X
      | '5' X '5' C '3' X '-' '2' X
      | '5' X '5' C '3' X ' ' '2' X
      | '3' X '4' C '8' X
      | '3' X '4' C '6' X '-' '2' X
      | '3' X '4' C '6' X ' ' '2' X
      | '3' X '2' C '10' X
      | '3' X '2' C '8' X '-' '2' X
      | '3' X '2' C '8' X ' ' '2' X
      | '1' X '2' C '2' X '2' C '8' X
      | '1' X '2' C '2' X '2' C '6' X '-' '2' X
      | '1' X '2' C '2' X '2' C '6' X ' ' '2' X
      | '1' X '2' C '12' X
      | '1' X '2' C '10' X '-' '2' X
      | '1' X '2' C '10' X ' ' '2' X
      | '15' X
      | '13' X '-' '2' X
      | '13' X ' ' '2' X
      | '1' C '2' X '7' C '5' X
      | '1' C '2' X '7' C '3' X '-' '2' X
      | '1' C '2' X '7' C '3' X ' ' '2' X
      | '1' C '4' X '5' C '5' X
      | '1' C '4' X '5' C '3' X '-' '2' X
      | '1' C '4' X '5' C '3' X ' ' '2' X
      | '1' C '2' X '4' C '8' X
      | '1' C '2' X '4' C '6' X '-' '2' X
      | '1' C '2' X '4' C '6' X ' ' '2' X
      | '1' C '2' X '2' C '10' X
      | '1' C '2' X '2' C '8' X '-' '2' X
      | '1' C '2' X '2' C '8' X ' ' '2' X
      | '1' C '4' X '2' C '8' X
      | '1' C '4' X '2' C '6' X '-' '2' X
      | '1' C '4' X '2' C '6' X ' ' '2' X
      | '1' C '14' X
      | '1' C '12' X '-' '2' X
      | '1' C '12' X ' ' '2' X
      | '3' C '2' X '5' C '5' X
      | '3' C '2' X '5' C '3' X '-' '2' X
      | '3' C '2' X '5' C '3' X ' ' '2' X
      | '3' C '2' X '2' C '8' X
      | '3' C '2' X '2' C '6' X '-' '2' X
      | '3' C '2' X '2' C '6' X ' ' '2' X
      | '3' C '12' X
      | '3' C '10' X '-' '2' X
      | '3' C '10' X ' ' '2' X
      | '7' C '8' X
      | '7' C '6' X '-' '2' X
      | '7' C '6' X ' ' '2' X
      | '5' C '10' X
      | '5' C '8' X '-' '2' X
      | '5' C '8' X ' ' '2' X
      )
    ;

KVZP_PARSER_NID_FORMAT_IT_VALUES
    : ( '16' X
      | '6' C '10' X
      | '6' X '5' C '5' X
      | '11' X '4' C '1' X
      | '6' X '9' C '1' X
      | '6' C '5' X '4' C '1' X
      | '11' C '5' X
      | '3' X ' ' '3' X ' ' '5' X ' ' '5' X
      | '3' C ' ' '3' C ' ' '5' X ' ' '5' X
      | '3' X ' ' '3' X ' ' '5' C ' ' '5' X
      | '3' X ' ' '3' X ' ' '5' X ' ' '4' C '1' X
      | '3' X ' ' '3' X ' ' '5' C ' ' '4' C '1' X
      | '3' C ' ' '3' C ' ' '5' X ' ' '4' C '1' X
      | '3' C ' ' '3' C ' ' '5' C ' ' '5' X
      | '3' X '-' '3' X '-' '5' X '-' '5' X
      | '3' C '-' '3' C '-' '5' X '-' '5' X
      | '3' X '-' '3' X '-' '5' C '-' '5' X
      | '3' X '-' '3' X '-' '5' X '-' '4' C '1' X
      | '3' X '-' '3' X '-' '5' C '-' '4' C '1' X
      | '3' C '-' '3' C '-' '5' X '-' '4' C '1' X
      | '3' C '-' '3' C '-' '5' C '-' '5' X
      )
    ;

KVZP_PARSER_NID_FORMAT_ES_VALUES
    : ( '8' X
      | '7' X '-' '1' X
      | '7' X ' ' '1' X
      )
    ;

KVZP_PARSER_NID_FORMAT_CA_VALUES
    : ( '3' X '-' '3' X '-' '3' X
      | '3' X ' ' '3' X ' ' '3' X
      | '3' X '.' '3' X '.' '3' X
      | '3' C '-' '3' X '-' '3' X
      | '3' C ' ' '3' X ' ' '3' X
      | '3' C '.' '3' X '.' '3' X
      )
    ;

KVZP_PARSER_NID_FORMAT_UK_VALUES
    : ( '8' X '1' C
      | '2' C '6' X '1' C
      | '2' C '-' '6' X '-' '1' C
      | '2' X '-' '6' X '-' '1' C
      | '2' C '.' '6' X '.' '1' C
      | '2' X '.' '6' X '.' '1' C
      | '2' C ' ' '6' X ' ' '1' C
      | '2' X ' ' '6' X ' ' '1' C
      | '2' C '-' '2' X '-' '2' X '-' '2' X '-' '1' C
      | '2' X '-' '2' X '-' '2' X '-' '2' X '-' '1' C
      | '2' C '.' '2' X '.' '2' X '.' '2' X '.' '1' C
      | '2' X '.' '2' X '.' '2' X '.' '2' X '.' '1' C
      | '2' C ' ' '2' X ' ' '2' X ' ' '2' X ' ' '1' C
      | '2' X ' ' '2' X ' ' '2' X ' ' '2' X ' ' '1' C
      | '2' X '-' '6' X '-' '1' X
      | '2' X '.' '6' X '.' '1' X
      | '2' X ' ' '6' X ' ' '1' X
      | '2' X '-' '2' X '-' '2' X '-' '2' X '-' '1' X
      | '2' X '.' '2' X '.' '2' X '.' '2' X '.' '1' X
      | '2' X ' ' '2' X ' ' '2' X ' ' '2' X ' ' '1' X
      )
    ;

// ---------------------------------------------------------------------------
// Internal literals and data-type keywords.

KVZP_PARSER_PARAM_FMT_US
    : 'KVZP:FMT:US'
    ;

KVZP_PARSER_PARAM_FMT_FR
    : 'KVZP:FMT:FR'
    ;

KVZP_PARSER_PARAM_FMT_ES
    : 'KVZP:FMT:ES'
    ;

KVZP_PARSER_PARAM_FMT_IT
    : 'KVZP:FMT:IT'
    ;

KVZP_PARSER_PARAM_FMT_UK
    : 'KVZP:FMT:UK'
    ;

KVZP_PARSER_PARAM_FMT_CA
    : 'KVZP:FMT:CA'
    ;

KVZP_PARSER_PARAM_FLDDEF_PRECISION
    : 'KVZP:FLDDEF:PRECISION'
    ;

KVZP_PARSER_PARAM_FLDDEF_SCALE
    : 'KVZP:FLDDEF:SCALE'
    ;

KVZP_PARSER_PARAM_FLDDEF_LENGTH
    : 'KVZP:FLDDEF:LENGTH'
    ;

KVZP_PARSER_PARAM_FLDDEF_CODEPAGE
    : 'KVZP:FLDDEF:CODEPAGE'
    ;

KVZP_PARSER_PARAM_FLDDEF_DBMSTYPE
    : 'KVZP:FLDDEF:DBMSTYPE'
    ;

KVZP_PARSER_PARAM_FLDDEF_DATATYPE
    : 'KVZP:FLDDEF:DATATYPE'
    ;

KVZP_PARSER_PARAM_FLDDEF_NAME
    : 'KVZP:FLDDEF:NAME'
    ;

KVZP_PARSER_COL_PARM_TRIM
    : 'KVZP:COL:TRIM'
    ;

KVZP_PARSER_HASH_PARM_TRIM
    : 'KVZP:HASH:TRIM'
    ;

KVZP_PARSER_LKP_PARM_TRIM
    : 'KVZP:LKP:TRIM'
    ;

KVZP_PARSER_DATATYPE_CHAR
    : C H A R
    ;

KVZP_PARSER_DATATYPE_VARCHAR
    : V A R C H A R
    ;

KVZP_PARSER_DATATYPE_VARCHAR_SZ
    : V A R C H A R UNDERSCORE S Z
    ;

KVZP_PARSER_DATATYPE_WCHAR
    : W C H A R
    ;

KVZP_PARSER_DATATYPE_WVARCHAR
    : W V A R C H A R
    ;

KVZP_PARSER_DATATYPE_WVARCHAR_SZ
    : W V A R C H A R UNDERSCORE S Z
    ;

KVZP_PARSER_DATATYPE_LONG_LONG
    : L O N G UNDERSCORE L O N G
    ;

KVZP_PARSER_DATATYPE_U_LONG_LONG
    : U UNDERSCORE L O N G UNDERSCORE L O N G
    ;

KVZP_PARSER_DATATYPE_INTEGER
    : ( I N T
      | I N T E G E R
      )
    ;

KVZP_PARSER_DATATYPE_U_INTEGER
    : ( U UNDERSCORE I N T
      | U UNDERSCORE I N T E G E R
      )
    ;

KVZP_PARSER_DATATYPE_DECIMAL_PKD
    : ( D E C I M A L UNDERSCORE P K D
      | D E C P K D
      )
    ;

KVZP_PARSER_DATATYPE_ODBC_DATE
    : D A T E
    ;

KVZP_PARSER_DATATYPE_ODBC_TIME
    : T I M E
    ;

KVZP_PARSER_DATATYPE_ODBC_TIMESTAMP
    : T I M E S T A M P
    ;

KVZP_PARSER_DATATYPE_DATETIME_SZ
    : D A T E T I M E UNDERSCORE S Z
    ;

KVZP_PARSER_DATATYPE_DATETIME_WSZ
    : D A T E T I M E UNDERSCORE W S Z
    ;

KVZP_PARSER_DATATYPE_DOUBLE
    : D O U B L E
    ;

KVZP_PARSER_DATATYPE_FLOAT
    : F L O A T
    ;

KVZP_PARSER_DATATYPE_SMALLINT
    : S M A L L I N T
    ;

KVZP_PARSER_DATATYPE_U_SMALLINT
    : U UNDERSCORE S M A L L I N T
    ;

KVZP_PARSER_DATATYPE_TINYINT
    : T I N Y I N T
    ;

KVZP_PARSER_DATATYPE_U_TINYINT
    : U UNDERSCORE T I N Y I N T
    ;

KVZP_PARSER_DATATYPE_DATETIME_CHAR
    : D A T E T I M E UNDERSCORE C H A R
    ;

KVZP_PARSER_DATATYPE_DATETIME_VARCHAR
    : D A T E T I M E UNDERSCORE V A R C H A R
    ;

KVZP_PARSER_DATATYPE_DATETIME_WCHAR
    : D A T E T I M E UNDERSCORE W C H A R
    ;

KVZP_PARSER_DATATYPE_DATETIME_WVARCHAR
    : D A T E T I M E UNDERSCORE W V A R C H A R
    ;

KVZP_PARSER_DATATYPE_ORA_VARNUM
    : O R A UNDERSCORE V A R N U M
    ;

KVZP_PARSER_DATATYPE_GRAPHIC
    : G R A P H I C
    ;

KVZP_PARSER_DATATYPE_VARGRAPHIC
    : V A R G R A P H I C
    ;

// ---------------------------------------------------------------------------
// Operators, single characters and separator words.

KVZP_PARSER_OPERATOR_AND
    : A N D
    ;

KVZP_PARSER_OPERATOR_OR
    : O R
    ;

LEFT_PARENTHESIS
    : '('
    ;

RIGHT_PARENTHESIS
    : ')'
    ;

SINGLE_QUOTE
    : '\''
    ;

QUOTE
    : '"'
    ;

BACKSLASH
    : '\\'
    ;

KVZP_PARSER_SEPARATOR_DOT
    : ( DOT
      | D O T
      )
    ;

KVZP_PARSER_SEPARATOR_UNDERSCORE
    : ( UNDERSCORE
      | U N D E R S C O R E
      )
    ;

// ---------------------------------------------------------------------------
// Values.

INTEGER
    : ( '+' | '-' )? DIGIT+
    ;

// Name characters: letters, digits, '-', '.', ':' and '_'.
KVZP_PARSER_STRING_WITHOUT_QUOTES
    : ( '-' | '.' | '0'..'9' | ':' | 'A'..'Z' | '_' | 'a'..'z' )+
    ;

KVZP_PARSER_ENV_VAR
    : '@' KVZP_PARSER_STRING_WITHOUT_QUOTES
    ;

// (from,to) or (from,to,"text"), repeated without anything in between.
KVZP_PARSER_COPY_COL_SYNTAX
    : ( LEFT_PARENTHESIS INTEGER COMMA INTEGER
        ( COMMA KVZP_PARSER_STRING_WITH_QUOTES )?
        RIGHT_PARENTHESIS
      )+
    ;

// The text keeps the quotes and the backslash of each \" pair; two quotes in
// a row are two QUOTE tokens, as an empty string has no element.
KVZP_PARSER_STRING_WITH_QUOTES
    : QUOTE ( BACKSLASH QUOTE | ~'"' )+ QUOTE
    ;

KVZP_PARSER_SEED_FLDNAME
    : '#' ( KVZP_PARSER_STRING_WITH_QUOTES
          | KVZP_PARSER_STRING_WITHOUT_QUOTES
          )
    ;

// ---------------------------------------------------------------------------
// Layout, on the hidden channel.

COMMENT
    : ( '//' ~( '\n' | '\r' )* '\r'? '\n'
      | '/*' ( options { greedy = false; } : . )* '*/'
      )
      { $channel = HIDDEN; }
    ;

WHITESPACE
    : ( ' ' | '\t' | '\n' | '\f' | '\r' )+
      { $channel = HIDDEN; }
    ;

// Any other single character.
BAD_SEP
    : ~','
    ;
