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

// Parser rules follow here.  Until they are written this one rule keeps the
// combined grammar generating; it references no literal, so it adds no token.
kvzpLexerOnly
    : EOF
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
