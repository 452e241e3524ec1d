// Token-level tests of the generated masking-specification lexer.
#include <gtest/gtest.h>

#include <antlr3.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// Before the generated lexer header, whose token macros (T, ...) would
// break ordinary declarations.
#include "kvzp_test_support.h"

#include "KVZPLexer.h"
#include "kvzp_lexer_support.h"
#include "kvzp_token_names.h"

namespace {

constexpr int kUnquoted = 225;  // KVZP_PARSER_STRING_WITHOUT_QUOTES
constexpr int kQuoted = 226;    // KVZP_PARSER_STRING_WITH_QUOTES
// Type of any character no other rule takes, such as '+' or '@' alone, ';', and every character
// outside ASCII.
constexpr int kBadSep = 7;
constexpr int kEqual = 16;
// Whitespace and comments come out on kHiddenChannel and every other token on channel 0, as the
// layout test checks.
constexpr int kWhitespace = 305;
constexpr int kComment = 11;
// Dump marks this channel with '~' and spells out any other non-zero one, so a token on an
// unexpected channel fails visibly.
constexpr unsigned kHiddenChannel = 99;

// A written form and the token type it must produce.
struct Spelling {
  const char* text;
  int type;
};

using kvzp_test::U16;
using kvzp_test::Utf8;

// The text is held in its own string, so a token stays readable after Lex frees the lexer and
// closes the stream.
struct Token {
  int type;
  unsigned channel;
  std::u16string text;
};

// The stream of a specification as the parser service builds it: UTF-16 in
// machine order, length in bytes.
pANTLR3_INPUT_STREAM NewStream(const std::u16string& text) {
  // The length passed is text.size() * 2 because the stream counts bytes. TokenText relies on
  // token positions pointing into text.data(), so the same string must reach both.
  return antlr3StringStreamNew(reinterpret_cast<pANTLR3_UINT8>(const_cast<char16_t*>(text.data())), ANTLR3_ENC_UTF16,
                               static_cast<ANTLR3_UINT32>(text.size() * 2),
                               reinterpret_cast<pANTLR3_UINT8>(const_cast<char*>("KVZP_PARAMETER_SYNTAX")));
}

// The characters of a token.  For a string stream the start and stop
// positions are addresses: of the token's first byte and of its last byte.
std::u16string TokenText(pANTLR3_COMMON_TOKEN t, const std::u16string& text) {
  // Start is the address of the first byte and stop the address of the last byte, so stop + 1 is
  // the end. Both offsets must be even because each unit has two bytes. For "PRO=", PRO runs from
  // base to base + 5, giving end base + 6 and substr(0, 3).
  const auto base = reinterpret_cast<uintptr_t>(text.data());
  const uintptr_t start = static_cast<uintptr_t>(t->getStartIndex(t));
  const uintptr_t end = static_cast<uintptr_t>(t->getStopIndex(t)) + 1;
  const bool inside =
      start >= base && end <= base + text.size() * 2 && start < end && (start - base) % 2 == 0 && (end - base) % 2 == 0;
  EXPECT_TRUE(inside) << "token outside the text";
  // Positions outside the text give "?" rather than a read outside the string.
  if (!inside) return u"?";
  return text.substr((start - base) / 2, (end - start) / 2);
}

std::vector<Token> LexTokens(pKVZPLexer lexer, const std::u16string& text) {
  std::vector<Token> tokens;
  pANTLR3_TOKEN_SOURCE source = TOKENSOURCE(lexer);
  // Allows at most one more token than there are code units, so a lexer that stops consuming input
  // ends as a test failure rather than an endless loop.
  for (size_t guard = 0; guard <= text.size() + 1; ++guard) {
    pANTLR3_COMMON_TOKEN t = source->nextToken(source);
    // A null token or EOF ends the list; EOF itself is not recorded.
    if (t == nullptr || t->getType(t) == ANTLR3_TOKEN_EOF) return tokens;
    tokens.push_back({static_cast<int>(t->getType(t)), t->getChannel(t), TokenText(t, text)});
  }
  ADD_FAILURE() << "no end of input after " << text.size() + 1 << " tokens";
  return tokens;
}

// The lexer is freed before its stream is closed; the tokens returned hold copied text and refer
// to neither.
std::vector<Token> Lex(const std::u16string& text) {
  pANTLR3_INPUT_STREAM input = NewStream(text);
  EXPECT_NE(input, nullptr);
  pKVZPLexer lexer = KVZPLexerNew(input);
  EXPECT_NE(lexer, nullptr);
  std::vector<Token> tokens = LexTokens(lexer, text);
  lexer->free(lexer);
  input->close(input);
  return tokens;
}

// Tokens as "type[text]", hidden ones as "type~[text]", separated by blanks.
std::string Dump(const std::u16string& text) {
  // For example, "PRO // end\nNID" gives "205[PRO] 305~[ ] 11~[// end\n] 216[NID]", and a token
  // that fails the position check shows as [?].
  std::string out;
  for (const Token& t : Lex(text)) {
    if (!out.empty()) out += ' ';
    out += std::to_string(t.type);
    if (t.channel == kHiddenChannel)
      out += '~';
    else if (t.channel != 0)
      out += "?channel" + std::to_string(t.channel);
    // The text is converted to UTF-8 so expected strings can be written as ordinary literals,
    // non-ASCII ones included.
    out += '[' + Utf8(t.text) + ']';
  }
  return out;
}

std::string Dump(const std::string& ascii) { return Dump(U16(ascii)); }

// Expected dump of a single visible token on channel 0.
std::string One(int type, const std::string& text) { return std::to_string(type) + "[" + text + "]"; }

// The same letters in a random mix of capitals and small letters.
class RandomCase {
 public:
  // Each letter is flipped by a fair coin, and other characters are left alone, so digits and
  // separators keep their place.
  std::string operator()(const std::string& s) {
    std::string out = s;
    for (char& c : out)
      if (std::isalpha(static_cast<unsigned char>(c)))
        c = coin_(rng_) ? static_cast<char>(std::toupper(static_cast<unsigned char>(c)))
                        : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  }

 private:
  // A fixed seed gives the same mix on every run, and one instance carries its state across calls,
  // so each keyword gets a different but reproducible casing.
  std::mt19937 rng_{20240611u};
  std::bernoulli_distribution coin_{0.5};
};

// Used to show that internal literals are not matched without regard to case.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Keywords: every written form, with its token type.
const Spelling kKeywords[] = {
    {"ID", 249},
    {"LIB", 252},
    {"LIBRARY", 253},
    {"USER", 280},
    {"PASS", 263},
    {"CONN", 233},
    {"PRE", 264},
    {"PRESERVE", 265},
    {"ERR", 245},
    {"ERROR", 246},
    {"SCA", 272},
    {"LEFT", 250},
    {"RIGHT", 271},
    {"BOTH", 229},
    {"NUM", 259},
    {"NUMERIC", 260},
    {"BIN", 227},
    {"BINARY", 228},
    {"SCALED", 273},
    {"MEM", 255},
    {"MEMORY", 257},
    {"MEMFILE", 256},
    {"SHA256", 275},
    {"DEF", 242},
    {"DEFAULT", 243},
    {"HMAC", 248},
    {"PRO", 205},
    {"PROVIDER", 205},
    {"NID", 216},
    {"CCN", 207},
    {"EML", 212},
    {"AFF", 209},
    {"AFFINITY", 209},
    {"AGE", 206},
    {"HASH", 247},
    {"LKP", 215},
    {"LOOKUP", 215},
    {"HASH_LKP", 214},
    {"HASH_LOOKUP", 214},
    {"RAN_LKP", 217},
    {"RANDOM_LOOKUP", 217},
    {"DS", 244},
    {"CDS", 230},
    {"DDS", 241},
    {"PAT", 55},
    {"PATTERN", 55},
    {"PARTS", 54},
    {"RULE", 63},
    {"SWI", 78},
    {"SWITCH", 78},
    {"MTD", 53},
    {"METHOD", 53},
    {"PRECISION", 56},
    {"SCALE", 64},
    {"LEN", 251},
    {"LENGTH", 251},
    {"CP", 44},
    {"CODEPAGE", 44},
    {"CPT", 46},
    {"CPTYPE", 46},
    {"DT", 45},
    {"DATATYPE", 45},
    {"NAME", 51},
    {"VAL", 81},
    {"VALIDATE", 81},
    {"WHENINV", 82},
    {"WHENINVALID", 82},
    {"DLIM", 47},
    {"DISCARDLIMIT", 47},
    {"WHENNULL", 85},
    {"WHENSPACE", 86},
    {"WHENZEROLEN", 87},
    {"WHENMIXED", 83},
    {"WHENNF", 84},
    {"WHENNOTFOUND", 84},
    {"PRENULL", 57},
    {"PRESERVENULL", 57},
    {"PRESPACES", 58},
    {"PRESERVESPACES", 58},
    {"PREZL", 59},
    {"PRESERVEZEROLENGTH", 59},
    {"TMPDIR", 79},
    {"FMT", 187},
    {"FORMAT", 187},
    {"SRC", 278},
    {"SOURCE", 277},
    {"ATAB", 186},
    {"AREATABLE", 186},
    {"SEP", 67},
    {"SEPARATOR", 67},
    {"CASE", 43},
    {"FCPART1", 142},
    {"HASHDOM", 140},
    {"HASHDOMAIN", 140},
    {"DOM", 141},
    {"DOMAIN", 141},
    {"USERPFX", 143},
    {"USERPREFIX", 143},
    {"SEED", 65},
    {"SEEDFLD", 66},
    {"SEEDFIELD", 66},
    {"HASHFLD", 52},
    {"HASHFIELD", 52},
    {"DSTFLD", 48},
    {"HASHMAX", 150},
    {"SVNULL", 74},
    {"SVSPACES", 75},
    {"SVZEROLEN", 76},
    {"MVNULL", 71},
    {"MVSPACES", 72},
    {"MVZEROLEN", 73},
    {"MVMIXED", 70},
    {"ALGO", 42},
    {"ALGORITHM", 42},
    {"COLLEN", 91},
    {"COPY", 93},
    {"TRIM", 80},
    {"REMOVE", 61},
    {"SFLD", 139},
    {"SWAP_FIELD", 139},
    {"LOCKED", 254},
    {"RATE", 268},
    {"CTL", 235},
    {"CONTROL", 234},
    {"CLASSIFIER", 232},
    {"CLASS", 231},
    {"SIZE", 276},
    {"REPLACE", 62},
    {"HASHLKP", 166},
    {"LIM", 167},
    {"LIMIT", 167},
    {"CACHE", 164},
    {"CACHESIZE", 165},
    {"OP", 168},
    {"OPERATOR", 168},
    {"SRCH", 279},
    {"SEARCH", 274},
    {"SRCDF", 77},
    {"SRC_DATE_FORMAT", 77},
    {"DSTDF", 49},
    {"DST_DATE_FORMAT", 49},
    {"YR", 282},
    {"YEAR", 282},
    {"MON", 258},
    {"MONTH", 258},
    {"WK", 281},
    {"WEEK", 281},
    {"DAY", 236},
    {"RDQ", 237},
    {"RDQLUW", 238},
    {"RQX", 240},
    {"RDQXVK", 239},
    {"ORA", 261},
    {"ORACLE", 262},
    {"PIV", 33},
    {"PIVOT", 33},
    {"MAX", 89},
    {"MAXGROUP", 38},
    {"DIST", 37},
    {"XVK", 39},
    {"KEEP", 145},
    {"REG", 146},
    {"REGISTERED", 146},
    {"UNREG", 147},
    {"UNREGISTERED", 147},
    {"UP", 41},
    {"UPPER", 41},
    {"LOW", 40},
    {"LOWER", 40},
    {"SYB", 134},
    {"SYBASE", 134},
    {"ODBC", 131},
    {"QN", 128},
    {"ONDREL", 128},
    {"MSS", 133},
    {"SQLSERVER", 133},
    {"TD", 135},
    {"TERADATA", 135},
    {"TJ", 129},
    {"TARNEL", 129},
    {"ANY", 125},
    {"NONE", 130},
    {"US", 179},
    {"CA", 174},
    {"UK", 178},
    {"FR", 176},
    {"IT", 177},
    {"ES", 175},
    {"REP", 269},
    {"REPEATABLE", 270},
    {"RAN", 266},
    {"RANDOM", 267},
    {"Y", 191},
    {"YES", 191},
    {"N", 190},
    {"NO", 190},
    {"4C2R", 18},
    {"6C", 298},
    {"9X", 29},
    {"3C6X", 300},
    {"CHAR", 96},
    {"VARCHAR", 119},
    {"VARCHAR_SZ", 120},
    {"WCHAR", 122},
    {"WVARCHAR", 123},
    {"WVARCHAR_SZ", 124},
    {"LONG_LONG", 108},
    {"U_LONG_LONG", 116},
    {"INT", 107},
    {"INTEGER", 107},
    {"U_INT", 115},
    {"U_INTEGER", 115},
    {"DECIMAL_PKD", 103},
    {"DECPKD", 103},
    {"DATE", 109},
    {"TIME", 110},
    {"TIMESTAMP", 111},
    {"DATETIME_SZ", 98},
    {"DATETIME_WSZ", 101},
    {"DOUBLE", 104},
    {"FLOAT", 105},
    {"SMALLINT", 113},
    {"U_SMALLINT", 117},
    {"TINYINT", 114},
    {"U_TINYINT", 118},
    {"DATETIME_CHAR", 97},
    {"DATETIME_VARCHAR", 99},
    {"DATETIME_WCHAR", 100},
    {"DATETIME_WVARCHAR", 102},
    {"ORA_VARNUM", 112},
    {"GRAPHIC", 106},
    {"VARGRAPHIC", 121},
    {"AND", 188},
    {"OR", 189},
};

// Internal literals: matched exactly, case included.
const Spelling kLiterals[] = {
    {"KVZP:USER_PROVIDER:LIBRARY", 287},
    {"KVZP:USER_PROVIDER:KEY", 286},
    {"PROVIDER:HASH", 213},
    {"PROVIDER:QMV:DSWAP", 211},
    {"PROVIDER:QMV:CDSWAP", 208},
    {"PROVIDER:QMV:DDSWAP", 210},
    {"KVZP:CMN:PARM:SOURCE", 69},
    {"KVZP:SEED:LITERAL", 221},
    {"KVZP:SEED:ENVVAR", 218},
    {"KVZP:SEED:RANDOM", 222},
    {"KVZP:SEED:HMAC", 220},
    {"KVZP:HASH:ALGO:SHA256", 149},
    {"KVZP:HASH:ALGO:NATIVE", 148},
    {"KVZP:VAR:COLNUM", 92},
    {"KVZP:VAR:COLBIN", 90},
    {"KVZP:TRIM:LEFT", 284},
    {"KVZP:TRIM:RIGHT", 285},
    {"KVZP:TRIM:BOTH", 283},
    {"PROVIDER:QMV:DS:PARM:LOCKED", 138},
    {"PROVIDER:CMN:PARM:RATE", 60},
    {"PROVIDER:QMV:DS:PARM:CONTROL", 137},
    {"PROVIDER:QMV:DS:PARM:CLASSIFIER", 136},
    {"PROVIDER:CMN:PARM:SIZE", 68},
    {"KVZP:LKP:CACHE:MEMORY", 163},
    {"KVZP:LKP:CACHE:MEMFILE", 162},
    {"KVZP:LKP:SEARCH", 169},
    {"KVZP:LKP:LDS:ID", 158},
    {"KVZP:LKP:LDS:LIBRARY", 159},
    {"KVZP:LKP:LDS:USERNAME", 161},
    {"KVZP:LKP:LDS:PASSWORD", 160},
    {"KVZP:LKP:LDS:CONNECTION_STRING", 157},
    {"KVZP:AGE:YEAR", 36},
    {"KVZP:AGE:MONTH", 32},
    {"KVZP:AGE:WEEK", 35},
    {"KVZP:AGE:DAY", 31},
    {"KVZP:AGE:SPECIFIC_YEAR", 34},
    {"KVZP:WHENINVALID_PRESERVE", 288},
    {"KVZP:WHENNOTFOUND_PRESERVE", 290},
    {"KVZP:WHENNOTFOUND_ERROR", 289},
    {"KVZP:COLBIN:SCALED", 88},
    {"KVZP:DBMSTYPE:RDQXVK", 127},
    {"KVZP:DBMSTYPE:RDQLUW", 126},
    {"KVZP:DBMSTYPE:ORACLE", 132},
    {"KVZP:LDS:LIB:RDQLUW", 154},
    {"KVZP:LDS:LIB:RDQXVK", 155},
    {"KVZP:LDS:LIB:ORACLE", 156},
    {"KVZP:METHOD:MASK", 172},
    {"KVZP:METHOD:RANDOM", 173},
    {"KVZP:METHOD:HASH", 171},
    {"KVZP:ISSUER:RNDSFX", 153},
    {"KVZP:ISSUER:CPYSRC", 152},
    {"KVZP:FMT:US", 204},
    {"KVZP:FMT:FR", 201},
    {"KVZP:FMT:ES", 200},
    {"KVZP:FMT:IT", 202},
    {"KVZP:FMT:UK", 203},
    {"KVZP:FMT:CA", 199},
    {"KVZP:FLDDEF:PRECISION", 197},
    {"KVZP:FLDDEF:SCALE", 198},
    {"KVZP:FLDDEF:LENGTH", 195},
    {"KVZP:FLDDEF:CODEPAGE", 192},
    {"KVZP:FLDDEF:DBMSTYPE", 194},
    {"KVZP:FLDDEF:DATATYPE", 193},
    {"KVZP:FLDDEF:NAME", 196},
    {"KVZP:COL:TRIM", 94},
    {"KVZP:HASH:TRIM", 151},
    {"KVZP:LKP:TRIM", 170},
};

// National-identifier format values per country, in grammar order.
const char* const kUsFormats[] = {
    "3X-2X-4X", "3X 2X 4X", "3X.2X.4X", "3C-2X-4X", "3C 2X 4X", "3C.2X.4X",
};
// The boundary test relies on some near forms being absent here, such as "5X2C8X-2X".
const char* const kFrFormats[] = {
    "5X2C8X",        "5X2C6X-2X",     "5X2C6X 2X",   "1X9C5X",        "1X9C3X-2X",     "1X9C3X 2X",   "3X7C5X",
    "3X7C3X-2X",     "3X7C3X 2X",     "1X2C2X5C5X",  "1X2C2X5C3X-2X", "1X2C2X5C3X 2X", "1X6C8X",      "1X6C6X-2X",
    "1X6C6X 2X",     "1X4C10X",       "1X4C8X-2X",   "1X4C8X 2X",     "5X5C5X",        "5X5C3X-2X",   "5X5C3X 2X",
    "3X4C8X",        "3X4C6X-2X",     "3X4C6X 2X",   "3X2C10X",       "3X2C8X-2X",     "3X2C8X 2X",   "1X2C2X2C8X",
    "1X2C2X2C6X-2X", "1X2C2X2C6X 2X", "1X2C12X",     "1X2C10X-2X",    "1X2C10X 2X",    "15X",         "13X-2X",
    "13X 2X",        "1C2X7C5X",      "1C2X7C3X-2X", "1C2X7C3X 2X",   "1C4X5C5X",      "1C4X5C3X-2X", "1C4X5C3X 2X",
    "1C2X4C8X",      "1C2X4C6X-2X",   "1C2X4C6X 2X", "1C2X2C10X",     "1C2X2C8X-2X",   "1C2X2C8X 2X", "1C4X2C8X",
    "1C4X2C6X-2X",   "1C4X2C6X 2X",   "1C14X",       "1C12X-2X",      "1C12X 2X",      "3C2X5C5X",    "3C2X5C3X-2X",
    "3C2X5C3X 2X",   "3C2X2C8X",      "3C2X2C6X-2X", "3C2X2C6X 2X",   "3C12X",         "3C10X-2X",    "3C10X 2X",
    "7C8X",          "7C6X-2X",       "7C6X 2X",     "5C10X",         "5C8X-2X",       "5C8X 2X",
};
const char* const kItFormats[] = {
    "16X",         "6C10X",       "6X5C5X",      "11X4C1X",       "6X9C1X",        "6C5X4C1X",      "11C5X",
    "3X 3X 5X 5X", "3C 3C 5X 5X", "3X 3X 5C 5X", "3X 3X 5X 4C1X", "3X 3X 5C 4C1X", "3C 3C 5X 4C1X", "3C 3C 5C 5X",
    "3X-3X-5X-5X", "3C-3C-5X-5X", "3X-3X-5C-5X", "3X-3X-5X-4C1X", "3X-3X-5C-4C1X", "3C-3C-5X-4C1X", "3C-3C-5C-5X",
};
const char* const kEsFormats[] = {
    "8X",
    "7X-1X",
    "7X 1X",
};
const char* const kCaFormats[] = {
    "3X-3X-3X", "3X 3X 3X", "3X.3X.3X", "3C-3X-3X", "3C 3X 3X", "3C.3X.3X",
};
const char* const kUkFormats[] = {
    "8X1C",           "2C6X1C",         "2C-6X-1C",       "2X-6X-1C",       "2C.6X.1C",
    "2X.6X.1C",       "2C 6X 1C",       "2X 6X 1C",       "2C-2X-2X-2X-1C", "2X-2X-2X-2X-1C",
    "2C.2X.2X.2X.1C", "2X.2X.2X.2X.1C", "2C 2X 2X 2X 1C", "2X 2X 2X 2X 1C", "2X-6X-1X",
    "2X.6X.1X",       "2X 6X 1X",       "2X-2X-2X-2X-1X", "2X.2X.2X.2X.1X", "2X 2X 2X 2X 1X",
};

// A country's name for failure messages, the one token type all its format values share, and its
// value array with its length.
struct Country {
  const char* name;
  int type;
  const char* const* values;
  size_t count;
};

// Format values have their own type per country, distinct from the country's keyword type: US is
// 179 as a keyword, while its formats are 185. The counts 6, 69, 21, 3, 6 and 20 add up to the 125
// checked below.
const Country kCountries[] = {
    {"US", 185, kUsFormats, std::size(kUsFormats)}, {"FR", 182, kFrFormats, std::size(kFrFormats)},
    {"IT", 183, kItFormats, std::size(kItFormats)}, {"ES", 181, kEsFormats, std::size(kEsFormats)},
    {"CA", 180, kCaFormats, std::size(kCaFormats)}, {"UK", 184, kUkFormats, std::size(kUkFormats)},
};

}  // namespace

// Keywords match in any letter case, PRO and PROVIDER share type 205, and '=' ends the keyword as
// a token of its own.
TEST(LexerKeywords, LettersMatchInEitherCase) {
  for (const char* text : {"provider", "Provider", "pRoViDeR", "PROVIDER", "pro", "PrO"})
    EXPECT_EQ(Dump(text), One(205, text)) << text;
  EXPECT_EQ(Dump("PRO="), "205[PRO] 16[=]");
  EXPECT_EQ(Dump("ID"), "249[ID]");
}

// Each keyword in random case must end at a comma, ')', '=' or a blank, the blank becoming a
// hidden token; one more name character turns the whole run into a single unquoted string.
TEST(LexerKeywords, EveryWrittenFormInRandomCase) {
  RandomCase mix;
  for (const Spelling& k : kKeywords) {
    const std::string w = mix(k.text);
    EXPECT_EQ(Dump(w), One(k.type, w)) << k.text;
    EXPECT_EQ(Dump(w + ","), One(k.type, w) + " 10[,]") << k.text;
    EXPECT_EQ(Dump(w + ")"), One(k.type, w) + " 295[)]") << k.text;
    EXPECT_EQ(Dump(w + "=1"), One(k.type, w) + " 16[=] 22[1]") << k.text;
    EXPECT_EQ(Dump(w + " x"), One(k.type, w) + " 305~[ ] 225[x]") << k.text;
    // A name character after the keyword makes one longer unquoted string.
    for (const char* tail : {"X", "_", "-", ".", ":", "0"})
      EXPECT_EQ(Dump(w + tail), One(kUnquoted, w + tail)) << k.text << tail;
  }
}

// Internal literals need their exact case. Lowered, or with one more letter, they fall back to the
// unquoted string type, while a comma still ends them.
TEST(LexerKeywords, LiteralsMatchOnlyExactly) {
  for (const Spelling& l : kLiterals) {
    const std::string w = l.text;
    EXPECT_EQ(Dump(w), One(l.type, w)) << w;
    EXPECT_EQ(Dump(w + ","), One(l.type, w) + " 10[,]") << w;
    EXPECT_EQ(Dump(Lower(w)), One(kUnquoted, Lower(w))) << w;
    EXPECT_EQ(Dump(w + "X"), One(kUnquoted, w + "X")) << w;
  }
}

// The lexer takes the longest run of name characters, so a keyword that is only a prefix does not
// split off: ANDY, INTE and PROVIDERX are single unquoted strings. '(' is no name character and
// splits HASH(, and digits mixed with '.', '-' or ':' give strings, not integers.
TEST(LexerKeywords, LongestRunWins) {
  const struct {
    const char* text;
    const char* tokens;
  } cases[] = {
      {"ANDY", "225[ANDY]"},
      {"AND", "188[AND]"},
      {"and", "188[and]"},
      {"OR", "189[OR]"},
      {"ORA", "261[ORA]"},
      {"ORACLEX", "225[ORACLEX]"},
      {"INTE", "225[INTE]"},
      {"INT", "107[INT]"},
      {"Integer", "107[Integer]"},
      {"U_INT", "115[U_INT]"},
      {"DEC", "225[DEC]"},
      {"DECIMAL", "225[DECIMAL]"},
      {"decpkd", "103[decpkd]"},
      {"varchar_sz", "120[varchar_sz]"},
      {"VARCHAR_", "225[VARCHAR_]"},
      {"12.5", "225[12.5]"},
      {"123abc", "225[123abc]"},
      {"1-2", "225[1-2]"},
      {"12:30", "225[12:30]"},
      {"PROVIDERX", "225[PROVIDERX]"},
      {"IDX", "225[IDX]"},
      {"HASHLOOKUP", "225[HASHLOOKUP]"},
      {"RANDOMLOOKUP", "225[RANDOMLOOKUP]"},
      {"HASHLKP", "166[HASHLKP]"},
      {"hash_lookup", "214[hash_lookup]"},
      {"Hash_Lkp", "214[Hash_Lkp]"},
      {"HASH(", "247[HASH] 26[(]"},
      {"HASH.X", "225[HASH.X]"},
      {"HASH:", "225[HASH:]"},
      {"HASH-1", "225[HASH-1]"},
      {"MT", "225[MT]"},
      {"MTD", "53[MTD]"},
      {"DBMSTYPE", "225[DBMSTYPE]"},
      {"CPTYPE", "46[CPTYPE]"},
      {"FCPART2", "225[FCPART2]"},
      {"Y", "191[Y]"},
      {"YE", "225[YE]"},
      {"YES", "191[YES]"},
      {"N", "190[N]"},
      {"NO", "190[NO]"},
      {"QN", "128[QN]"},
      {"ODL", "225[ODL]"},
      {"KVZP:FMT:US", "204[KVZP:FMT:US]"},
      {"kvzp:fmt:us", "225[kvzp:fmt:us]"},
      {"KVZP:FMT:USA", "225[KVZP:FMT:USA]"},
      {"PROVIDER:HASH", "213[PROVIDER:HASH]"},
      {"provider:hash", "225[provider:hash]"},
      {"KVZP:SEED:LITERAL", "221[KVZP:SEED:LITERAL]"},
      {"kvzp:seed:literal", "225[kvzp:seed:literal]"},
      {"9X", "29[9X]"},
      {"3C6X", "300[3C6X]"},
      {"6C", "298[6C]"},
      {"4c2r", "18[4c2r]"},
  };
  // Each case compares the whole dump, so extra or missing tokens fail as well as wrong types.
  for (const auto& c : cases) EXPECT_EQ(Dump(c.text), c.tokens) << c.text;
}

// FLDDEF followed by 1 through 99 without a leading zero is type 50. FLDDEF0, FLDDEF01, FLDDEF100,
// a bare FLDDEF and one with a trailing letter all give unquoted strings.
TEST(LexerKeywords, FieldDefinitionNumbersOneToNinetyNine) {
  for (const char* text : {"FLDDEF1", "FLDDEF7", "fldDef12", "FLDDEF99", "flddef10"})
    EXPECT_EQ(Dump(text), One(50, text)) << text;
  for (const char* text : {"FLDDEF0", "FLDDEF100", "FLDDEF", "FLDDEF01", "FLDDEF1X"})
    EXPECT_EQ(Dump(text), One(kUnquoted, text)) << text;
  EXPECT_EQ(Dump("FLDDEF3=("), "50[FLDDEF3] 16[=] 26[(]");
}

// Each format value in random case must be its country's format token and must end at ')', a comma
// or a tab.
TEST(LexerFormats, EveryValueInRandomCaseIsItsCountrysToken) {
  RandomCase mix;
  size_t total = 0;
  for (const Country& c : kCountries) {
    for (size_t i = 0; i < c.count; ++i) {
      const std::string v = mix(c.values[i]);
      const std::string token = One(c.type, v);
      EXPECT_EQ(Dump(v), token) << c.name << " " << v;
      EXPECT_EQ(Dump(v + ")"), token + " 295[)]") << c.name << " " << v;
      EXPECT_EQ(Dump(v + ",x"), token + " 10[,] 225[x]") << c.name << " " << v;
      EXPECT_EQ(Dump(v + "\t"), token + " 305~[\t]") << c.name << " " << v;
      // A value with no blank inside, followed by a letter or ':', merges into one unquoted run;
      // one with blanks, such as "3X 2X 4X", keeps its token, and the letter stands alone.
      if (std::strchr(c.values[i], ' ') == nullptr) {
        // Followed by a name character, the whole run is one string.
        EXPECT_EQ(Dump(v + "A"), One(kUnquoted, v + "A")) << c.name << " " << v;
        EXPECT_EQ(Dump(v + ":"), One(kUnquoted, v + ":")) << c.name << " " << v;
      } else {
        EXPECT_EQ(Dump(v + "A"), token + " 225[A]") << c.name << " " << v;
      }
      ++total;
    }
  }
  // Pins the number of values, so adding an entry to a list or removing one without updating this
  // number fails here.
  EXPECT_EQ(total, 125u);
}

// A blank joins the parts of a value but a tab does not. "5X2C8X 2X" is an FR value followed by a
// stray "2X", while "5X2C8X-2X", in no list, stays one string. Input that starts a format and
// breaks off loses tokens, up to losing all of them.
TEST(LexerFormats, Boundaries) {
  const struct {
    const char* text;
    const char* tokens;
  } cases[] = {
      {"3x 2X 4x", "185[3x 2X 4x]"},
      {"3C.2X.4X", "185[3C.2X.4X]"},
      {"8X", "181[8X]"},
      {"8X1C", "184[8X1C]"},
      {"8X1", "225[8X1]"},
      {"15X", "182[15X]"},
      {"16X", "183[16X]"},
      {"15", "22[15]"},
      {"5X2C8X-2X", "225[5X2C8X-2X]"},
      {"5X2C8X 2X", "182[5X2C8X] 305~[ ] 225[2X]"},
      {"3X-2X-4XA", "225[3X-2X-4XA]"},
      {"3X\t2X\t4X", "225[3X] 305~[\t] 225[2X] 305~[\t] 225[4X]"},
      // The prediction fails after "3X" and a blank: the '3' is dropped.
      {"3X ,", "225[X] 305~[ ] 10[,]"},
      {"3X 4", "225[X] 305~[ ] 22[4]"},
      {"3C 9", "225[C] 305~[ ] 22[9]"},
      {"3X 3X 4", "225[X] 305~[ ] 225[X] 305~[ ] 22[4]"},
      // UK is chosen after "2C "; its own choice fails and consumes nothing.
      {"2C 0", "225[C] 305~[ ] 22[0]"},
      // The chosen rule fails part-way: what it read is dropped.
      {"3X 2X 4Y", ""},
      {"3X 3X 3,", ""},
      {"FMT=(US=3X-2X-4X, FR=5X2C8X)",
       "187[FMT] 16[=] 26[(] 179[US] 16[=] 185[3X-2X-4X] 10[,] 305~[ ] 176[FR] 16[=] "
       "182[5X2C8X] 295[)]"},
  };
  // An empty expected string means the lexer produced no token before EOF.
  for (const auto& c : cases) EXPECT_EQ(Dump(c.text), c.tokens) << c.text;
}

// The sign rules differ: "-" alone is an unquoted string but "+" alone is a bad separator. "." and
// DOT share one type, as do "_" and Underscore, and '#' joins a following name or quoted string. A
// parenthesized list with no blanks is one token, while "(1)" gives nothing and "(1, 2)" loses
// everything up to the blank.
TEST(LexerValues, NumbersSeparatorsAndNames) {
  const struct {
    const char* text;
    const char* tokens;
  } cases[] = {
      {"123", "22[123]"},
      {"-12", "22[-12]"},
      {"+5", "22[+5]"},
      {"-", "225[-]"},
      {"+", "7[+]"},
      {"+x", "7[+] 225[x]"},
      {".", "223[.]"},
      {"DOT", "223[DOT]"},
      {"dot", "223[dot]"},
      {".x", "225[.x]"},
      {"DOTS", "225[DOTS]"},
      {"_", "224[_]"},
      {"Underscore", "224[Underscore]"},
      {"@HOME", "144[@HOME]"},
      {"@", "7[@]"},
      {"@\"X\"", "7[@] 226[\"X\"]"},
      {"#COL1", "219[#COL1]"},
      {"#\"COL 1\"", "219[#\"COL 1\"]"},
      {"##", "7[#] 7[#]"},
      {"#'COL'", "7[#] 297['] 225[COL] 297[']"},
      {"(", "26[(]"},
      {")", "295[)]"},
      {"\\", "6[\\]"},
      {"(1,2)(3,4,\"X\")", "95[(1,2)(3,4,\"X\")]"},
      {"(-1,+2)", "95[(-1,+2)]"},
      {"( 1,2)", "26[(] 305~[ ] 22[1] 10[,] 22[2] 295[)]"},
      {"(1)", ""},
      {"(1, 2)", "22[2] 295[)]"},
      {";$!*%", "7[;] 7[$] 7[!] 7[*] 7[%]"},
      {"\v", "7[\v]"},
  };
  for (const auto& c : cases) EXPECT_EQ(Dump(c.text), c.tokens) << c.text;
}

// A backslash keeps the next quote inside the string and line breaks are allowed, but "" is two
// lone quote tokens rather than an empty string.
TEST(LexerValues, QuotedStrings) {
  const struct {
    const char* text;
    const char* tokens;
  } cases[] = {
      {"\"a\"", "226[\"a\"]"},
      {"\"a\\\"b\"", "226[\"a\\\"b\"]"},
      {"\"\"", "293[\"] 293[\"]"},
      {"x\"", "225[x] 293[\"]"},
      {"\"ab\\\"", "226[\"ab\\\"]"},
      {"\"A, B = C\"", "226[\"A, B = C\"]"},
      {"\"line\r\nend\"", "226[\"line\r\nend\"]"},
      {"\"\\\\\"", "226[\"\\\\\"]"},
      {"\"PROVIDER\"", "226[\"PROVIDER\"]"},
      // Unterminated: the rest of the text is swallowed.
      {"\"abc, PRO=NID", ""},
      {"SEED=\"s\"", "65[SEED] 16[=] 226[\"s\"]"},
  };
  for (const auto& c : cases) EXPECT_EQ(Dump(c.text), c.tokens) << c.text;
}

TEST(LexerLayout, CommentsAndBlanksAreHidden) {
  const struct {
    const char* text;
    const char* tokens;
  } cases[] = {
      {" \t\n\f\r", "305~[ \t\n\f\r]"},
      {"// note\n", "11~[// note\n]"},
      {"// note\r\nPRO", "11~[// note\r\n] 205[PRO]"},
      {"/* a */", "11~[/* a */]"},
      {"/* a * / **/x", "11~[/* a * / **/] 225[x]"},
      {"PRO/* a */=", "205[PRO] 11~[/* a */] 16[=]"},
      {"PRO // end\nNID", "205[PRO] 305~[ ] 11~[// end\n] 216[NID]"},
      // A line comment needs its line feed: at the very end it is dropped.
      {"PRO=NID // last", "205[PRO] 16[=] 216[NID] 305~[ ]"},
      {"//", ""},
      {"/* open", ""},
      {"/", "7[/]"},
      {"/x", "7[/] 225[x]"},
  };
  for (const auto& c : cases) EXPECT_EQ(Dump(c.text), c.tokens) << c.text;

  // Checks the channels on a mix of blanks, a block comment and a line comment between visible
  // tokens.
  for (const Token& t : Lex(u"PRO /*c*/ = // x\nNID")) {
    const bool layout = t.type == kWhitespace || t.type == kComment;
    EXPECT_EQ(t.channel, layout ? kHiddenChannel : 0u) << t.type;
  }
}

// Each character outside ASCII is one bad-separator token, and a surrogate pair counts as one
// character whose text has two code units; inside quotes and comments such characters are simply
// part of the token.
TEST(LexerLayout, CharactersOutsideAsciiAreBadSeparators) {
  EXPECT_EQ(Dump(u"\u00e9"), "7[\u00e9]");
  EXPECT_EQ(Dump(u"PRO\u4e2d=NID"), "205[PRO] 7[\u4e2d] 16[=] 216[NID]");
  EXPECT_EQ(Dump(u"\u00a0"), "7[\u00a0]");
  // A surrogate pair is one character.
  EXPECT_EQ(Dump(u"\U0001F600"), "7[\U0001F600]");
  EXPECT_EQ(Dump(u"PRO\U0001F600,"), "205[PRO] 7[\U0001F600] 10[,]");
  EXPECT_EQ(Dump(u"x\U0001F600z"), "225[x] 7[\U0001F600] 225[z]");
  // ... inside quotes and comments as well.
  EXPECT_EQ(Dump(u"\"a\U0001F600b\""), "226[\"a\U0001F600b\"]");
  EXPECT_EQ(Dump(u"\"\U0001F600\""), "226[\"\U0001F600\"]");
  EXPECT_EQ(Dump(u"/*\U0001F600*/"), "11~[/*\U0001F600*/]");
  // A lone surrogate is one character too.
  const std::u16string lone = {u'a', char16_t(0xD800), u'b'};
  // Three tokens, the middle one holding only the code unit 0xD800.
  const std::vector<Token> tokens = Lex(lone);
  ASSERT_EQ(tokens.size(), 3u);
  EXPECT_EQ(tokens[1].type, kBadSep);
  EXPECT_EQ(tokens[1].text, std::u16string(1, char16_t(0xD800)));
  // The stand-in itself lexes like every other such character.
  EXPECT_EQ(Dump(u"\uFFFD\uFFFF"), "7[\uFFFD] 7[\uFFFF]");
}

// A UTF-8 stream is also read by code point: the multi-byte characters inside the quotes stay in
// the quoted token, and the one after it is one bad separator, four tokens in all. The loop stops
// at EOF or after 10 tokens.
TEST(LexerLayout, Utf8StreamsReadCodePointsToo) {
  const std::string text = "PRO=\"\xC3\xA9\xF0\x9F\x98\x80\"\xF0\x9F\x98\x80";
  pANTLR3_INPUT_STREAM input = antlr3StringStreamNew(reinterpret_cast<pANTLR3_UINT8>(const_cast<char*>(text.data())),
                                                     ANTLR3_ENC_UTF8, static_cast<ANTLR3_UINT32>(text.size()),
                                                     reinterpret_cast<pANTLR3_UINT8>(const_cast<char*>("utf8")));
  ASSERT_NE(input, nullptr);
  pKVZPLexer lexer = KVZPLexerNew(input);
  ASSERT_NE(lexer, nullptr);
  std::vector<int> types;
  pANTLR3_TOKEN_SOURCE source = TOKENSOURCE(lexer);
  for (int i = 0; i < 10; ++i) {
    pANTLR3_COMMON_TOKEN t = source->nextToken(source);
    if (t->getType(t) == ANTLR3_TOKEN_EOF) break;
    types.push_back(static_cast<int>(t->getType(t)));
  }
  EXPECT_EQ(types, (std::vector<int>{205, kEqual, kQuoted, kBadSep}));
  lexer->free(lexer);
  input->close(input);
}

// Inputs that end in lexical errors must leave stdout and stderr empty, each Dump running a fresh
// lexer.
TEST(LexerObject, LexicalErrorsPrintNothing) {
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  for (const char* text : {"3X ,", "(1, 2)", "\"open", "/* open", "3X 2X 4Y", "// end", "2C 0"}) Dump(text);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(LexerObject, ErrorDisplayIsSilent) {
  // A failing prediction leaves the exception in place; the runtime's own
  // display would print it.
  const std::u16string text = u"3X ,";
  pANTLR3_INPUT_STREAM input = NewStream(text);
  ASSERT_NE(input, nullptr);
  pKVZPLexer lexer = KVZPLexerNew(input);
  ASSERT_NE(lexer, nullptr);
  // One direct call of the token rule leaves the error flag and exception set, which the next
  // lines require.
  lexer->mTokens(lexer);
  pANTLR3_BASE_RECOGNIZER rec = lexer->pLexer->rec;
  ASSERT_TRUE(rec->state->error);
  ASSERT_NE(rec->state->exception, nullptr);
  EXPECT_EQ(rec->state->exception->type, static_cast<ANTLR3_UINT32>(ANTLR3_NO_VIABLE_ALT_EXCEPTION));
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  // Displaying with the token name table must print nothing, even with an exception present.
  rec->displayRecognitionError(rec, TokenNameTable);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  lexer->free(lexer);
  input->close(input);
}

TEST(LexerObject, ConstructionAndOperations) {
  const std::u16string text = u"PRO=NID";
  pANTLR3_INPUT_STREAM input = NewStream(text);
  ASSERT_NE(input, nullptr);
  // The lexer replaces the stream's look-ahead function while it lives; the saved pointer is
  // compared after free to show that the original is back.
  const auto originalLA = input->istream->_LA;

  pKVZPLexer lexer = KVZPLexerNew(input);
  ASSERT_NE(lexer, nullptr);
  ASSERT_NE(lexer->pLexer, nullptr);
  // ctx points back at the lexer object itself.
  EXPECT_EQ(lexer->pLexer->ctx, lexer);
  ASSERT_NE(lexer->pLexer->rec->displayRecognitionError, nullptr);
  EXPECT_NE(lexer->mTokens, nullptr);
  EXPECT_NE(lexer->mKVZP_PARSER_PROVIDER, nullptr);
  EXPECT_NE(lexer->mBAD_SEP, nullptr);
  EXPECT_NE(lexer->mZ, nullptr);
  const std::string file = lexer->getGrammarFileName();
  ASSERT_GE(file.size(), 7u);
  EXPECT_EQ(file.substr(file.size() - 7), "/KVZP.g");

  // PRO, '=' and NID: three tokens.
  EXPECT_EQ(LexTokens(lexer, text).size(), 3u);
  // Reset goes back to the recognizer's start; the stream is rewound by its owner.
  lexer->reset(lexer);
  input->reset(input);
  // After both resets the same three tokens come again.
  EXPECT_EQ(LexTokens(lexer, text).size(), 3u);

  lexer->free(lexer);
  // The stream is the caller's again, as it was.
  EXPECT_EQ(input->istream->_LA, originalLA);
  input->close(input);
}

TEST(LexerObject, SharedStateIsUsed) {
  const std::u16string first = u"PRO", second = u"PRO = CCN";
  pANTLR3_INPUT_STREAM firstInput = NewStream(first);
  pANTLR3_INPUT_STREAM secondInput = NewStream(second);
  ASSERT_NE(firstInput, nullptr);
  ASSERT_NE(secondInput, nullptr);
  pKVZPLexer owner = KVZPLexerNew(firstInput);
  ASSERT_NE(owner, nullptr);
  // The owner's state, handed to the second lexer so both recognizers use one state.
  pANTLR3_RECOGNIZER_SHARED_STATE state = owner->pLexer->rec->state;

  pKVZPLexer sharing = KVZPLexerNewSSD(secondInput, state);
  ASSERT_NE(sharing, nullptr);
  EXPECT_EQ(sharing->pLexer->rec->state, state);
  EXPECT_NE(owner->pLexer, sharing->pLexer);

  // The runtime frees a recognizer's state with it; the second free must
  // not see it again.
  sharing->free(sharing);
  // Cleared so the owner's free does not release the state that the sharing lexer's free already
  // released.
  owner->pLexer->rec->state = nullptr;
  owner->free(owner);
  firstInput->close(firstInput);
  secondInput->close(secondInput);
}

TEST(LexerObject, TwoLexersOverOneStream) {
  const std::u16string text = u"\U0001F600";
  pANTLR3_INPUT_STREAM input = NewStream(text);
  ASSERT_NE(input, nullptr);
  const auto originalLA = input->istream->_LA;
  // Both lexers wrap the same stream; the order of the frees below shows which one restores it.
  pKVZPLexer first = KVZPLexerNew(input);
  pKVZPLexer second = KVZPLexerNew(input);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  second->free(second);
  // After the second lexer is freed, the stream still reports the character as
  // KVZP_LEXER_WIDE_CHAR, so the first lexer's look-ahead is still in place.
  EXPECT_EQ(input->istream->_LA(input->istream, 1), KVZP_LEXER_WIDE_CHAR);
  first->free(first);
  EXPECT_EQ(input->istream->_LA, originalLA);
  // Once the first lexer is freed, the original look-ahead is back and returns the full code
  // point.
  EXPECT_EQ(input->istream->_LA(input->istream, 1), 0x1F600u);
  input->close(input);
}

TEST(TokenNames, TableIsIndexedByType) {
  // 309 names for types 0 through 308; the spot checks cover the four leading runtime entries,
  // fragment letters and named tokens.
  ASSERT_EQ(KVZP_TOKEN_TYPE_COUNT, 309);
  const struct {
    int type;
    const char* name;
  } cases[] = {
      {0, "<invalid>"},
      {1, "<EOR>"},
      {2, "<DOWN>"},
      {3, "<UP>"},
      {4, "A"},
      {7, "BAD_SEP"},
      {9, "COLON"},
      {10, "COMMA"},
      {13, "DIGIT"},
      {14, "DOT"},
      {22, "INTEGER"},
      {29, "NINE_X"},
      {30, "O"},
      {31, "KVZP_PARSER_AGE_PARM_DAY"},
      {50, "KVZP_PARSER_CMN_PARM_FLDDEF"},
      {128, "KVZP_PARSER_DBMSTYPE_ONDREL"},
      {185, "KVZP_PARSER_NID_FORMAT_US_VALUES"},
      {205, "KVZP_PARSER_PROVIDER"},
      {225, "KVZP_PARSER_STRING_WITHOUT_QUOTES"},
      {290, "KVZP_PARSER_WHENNOTFOUND_PRESERVE"},
      {291, "P"},
      {302, "UNDERSCORE"},
      {305, "WHITESPACE"},
      {308, "Z"},
  };
  for (const auto& c : cases) EXPECT_STREQ(reinterpret_cast<const char*>(TokenNameTable[c.type]), c.name) << c.type;

  // Every entry is present and no two are equal, checked pairwise: 309 * 308 / 2 = 47586
  // comparisons.
  for (int i = 0; i < KVZP_TOKEN_TYPE_COUNT; ++i) {
    ASSERT_NE(TokenNameTable[i], nullptr) << i;
    for (int j = 0; j < i; ++j)
      EXPECT_STRNE(reinterpret_cast<const char*>(TokenNameTable[i]), reinterpret_cast<const char*>(TokenNameTable[j]));
  }
}

// Fragment rules still take numbers and names in the table: the letters A through Z, DOT,
// UNDERSCORE, COLON and DIGIT.
TEST(TokenNames, FragmentTypes) {
  const struct {
    int type;
    const char* name;
  } fragments[] = {
      {14, "DOT"}, {302, "UNDERSCORE"}, {9, "COLON"}, {13, "DIGIT"}, {4, "A"},   {5, "B"},   {8, "C"},   {12, "D"},
      {15, "E"},   {17, "F"},           {19, "G"},    {20, "H"},     {21, "I"},  {23, "J"},  {24, "K"},  {25, "L"},
      {27, "M"},   {28, "N"},           {30, "O"},    {291, "P"},    {292, "Q"}, {294, "R"}, {296, "S"}, {299, "T"},
      {301, "U"},  {303, "V"},          {304, "W"},   {306, "X"},    {307, "Y"}, {308, "Z"},
  };
  for (const auto& f : fragments) EXPECT_STREQ(reinterpret_cast<const char*>(TokenNameTable[f.type]), f.name) << f.type;
}

// Compile-time checks that the header's constants equal the numbers written in the expected dumps
// above, so a renumbered grammar breaks the build here instead of failing every dump.
TEST(TokenNames, GeneratedConstantsCarryTheFixedNumbers) {
  static_assert(KVZP_PARSER_PROVIDER == 205);
  static_assert(COMMA == 10 && EQUAL == 16 && BAD_SEP == 7 && WHITESPACE == 305);
  static_assert(KVZP_PARSER_DBMSTYPE_ONDREL == 128);
  static_assert(KVZP_PARSER_NID_FORMAT_UK_VALUES == 184 && THREE_C_SIX_X == 300);
  static_assert(KVZP_PARSER_PARAM_FMT_US == 204 && KVZP_PARSER_LKP_PARM_TRIM == 170);
  static_assert(A == 4 && Z == 308 && UNDERSCORE == 302 && DIGIT == 13);
}
