// The checks of each built-in provider: required options, options that
// exclude one another, and the ranges of numeric values. The first failing
// check is recorded and ends the checks.
#include <cstdint>

#include "kvzp_msgnames.h"
#include "kvzp_parser_check.h"
#include "kvzp_parser_internal.h"
#include "kvzp_tokens.h"

// The generated headers define the token names (single letters among them)
// as macros: they come after every other header.
#include "KVZPParser.h"

namespace kvzpcheck {

namespace {

// Upper bound for literal seeds and for the row limit of a random lookup. It is below INT32_MAX,
// so 2147483647 passes the 32-bit test in NumberInRange but still fails any rule that uses this
// maximum.
constexpr int64_t kSeedMax = 2000000000;

// Numbers with at most 11 characters, a leading plus sign dropped.
constexpr NumberRule Increment(int64_t min, int64_t max) { return {11, true, false, true, min, max}; }
// Numbers with at most 11 characters, no plus sign.
constexpr NumberRule Plain(int64_t min, int64_t max) { return {11, false, false, true, min, max}; }
// Quoted numbers: blanks and tabs around them, 1 to 11 characters left.
constexpr NumberRule Trimmed(int64_t min, int64_t max) { return {11, false, true, true, min, max}; }

// A missing item is never out of range, so an optional option is measured only when it was given.
// A present value fails when it is not a number under the rule or lies outside it: "+12" fails
// under Plain but reads as 12 under Increment.
bool ValueOutOf(const DP_KVPAIR_DEF* item, const NumberRule& rule) {
  return item != nullptr && !NumberInRange(ValueText(*item), rule);
}

// Counts stored units up to the terminator, not characters as typed; a missing item is never too
// long.
bool LongerThan(const DP_KVPAIR_DEF* item, int32_t units) { return item != nullptr && ValueText(*item).length > units; }

// The only CASE values that hash and hash lookup accept: UP or UPPER in any letter case. Nothing
// is trimmed, so " UP" fails.
bool IsUpperCase(const DP_KVPAIR_DEF& item) {
  const Text value = ValueText(item);
  return EqualsNoCase(value, u"UP") || EqualsNoCase(value, u"UPPER");
}

// True only when ALGORITHM is given and its value type is the SHA-256 one; a missing ALGORITHM
// counts as not SHA-256.
bool Sha256(const Checker& c) { return c.HasWithType(KVZP_PARSER_CMN_PARM_ALGORITHM, KVZP_PARSER_HASH_ALGO_SHA256); }

// Ranges come first, then the exclusions with the specific year, so a bad range is reported even
// when the options also exclude each other.
int32_t CheckAge(Checker& c) {
  const DP_KVPAIR_DEF* year = c.Find(KVZP_PARSER_AGE_PARM_YEAR);
  const DP_KVPAIR_DEF* month = c.Find(KVZP_PARSER_AGE_PARM_MONTH);
  const DP_KVPAIR_DEF* week = c.Find(KVZP_PARSER_AGE_PARM_WEEK);
  const DP_KVPAIR_DEF* day = c.Find(KVZP_PARSER_AGE_PARM_DAY);
  const DP_KVPAIR_DEF* specific = c.Find(KVZP_PARSER_AGE_PARM_SPECIFIC_YEAR);
  const DP_KVPAIR_DEF* pivot = c.Find(KVZP_PARSER_AGE_PARM_PIVOT);
  // YEAR=+5 passes: the plus sign is dropped after the 11-unit length test, and 5 lies in
  // -2500..1581. YEAR=1582 fails.
  if (ValueOutOf(year, Increment(-2500, 1581))) return c.Fail(KVZP_MSG_PRS_INCREMENT_DECREMENT_VALUE_PARAMETER_YEAR);
  if (ValueOutOf(month, Increment(-30000, 30000)))
    return c.Fail(KVZP_MSG_PRS_INCREMENT_DECREMENT_VALUE_PARAMETER_MONTH);
  if (ValueOutOf(week, Increment(-30000, 30000))) return c.Fail(KVZP_MSG_PRS_INCREMENT_DECREMENT_VALUE_PARAMETER_WEEK);
  if (ValueOutOf(day, Increment(-99999, 99999))) return c.Fail(KVZP_MSG_PRS_INCREMENT_DECREMENT_VALUE_PARAMETER_DAY);
  // The specific year is trimmed first, so "  1600 " reads as 1600 and passes, while 1581 fails.
  if (ValueOutOf(specific, Trimmed(1582, 3999))) return c.Fail(KVZP_MSG_PRS_FOUR_DIGIT_YEAR_VALUE_PARAMETER);
  // Pivot has no plus sign and no trimming: "+5" fails, and "05" passes as 5.
  if (ValueOutOf(pivot, Plain(0, 99))) return c.Fail(KVZP_MSG_PRS_PIVOT_YEAR_INVALID);
  // A specific year excludes each increment. When several are given, the order of the tests picks
  // the message: YEAR, then MONTH, WEEK and DAY.
  if (specific != nullptr) {
    if (year != nullptr) return c.Fail(KVZP_MSG_PRS_INCOMPATIBLE_PARAMETERS_YEAR_N_YEARS);
    if (month != nullptr) return c.Fail(KVZP_MSG_PRS_INCOMPATIBLE_PARAMETERS_MONTH_YEAR_SPECIFIC);
    if (week != nullptr) return c.Fail(KVZP_MSG_PRS_INCOMPATIBLE_PARAMETERS_WEEK_YEAR_SPECIFIC);
    if (day != nullptr) return c.Fail(KVZP_MSG_PRS_INCOMPATIBLE_PARAMETERS_DAY_YEAR_SPECIFIC);
  }
  return 0;
}

// Only the random method has exclusions here; any other method, or no METHOD at all, passes.
int32_t CheckCcn(Checker& c) {
  if (!c.HasWithType(KVZP_PARSER_CMN_PARM_METHOD, KVZP_PARSER_METHOD_RANDOM)) return 0;
  if (c.Has(KVZP_PARSER_CMN_PARM_WHENINVALID))
    return c.Fail(KVZP_MSG_PRS_INCOMPATIBLE_PARAMETERS_METHOD_RANDOM_WHENINVALID);
  if (c.Has(KVZP_PARSER_CMN_PARM_PATTERN)) return c.Fail(KVZP_MSG_PRS_INCOMPATIBLE_PARAMETERS_METHOD_RANDOM_PATTERN);
  return 0;
}

// SWAP_FIELD is required by all three swap providers; CONTROL only by CDSWAP and SIZE only by
// DDSWAP.
int32_t CheckSwap(Checker& c, int32_t provider) {
  if (!c.Has(KVZP_PARSER_DS_PARM_SWAP_FIELD)) return c.Fail(KVZP_MSG_PRS_MANDATORY_PARAMETER_SWAP_FIELD_NOT);
  if (provider == KVZP_PARSER_PROVIDER_CDSWAP && !c.Has(KVZP_PARSER_DS_PARM_CONTROL))
    return c.Fail(KVZP_MSG_PRS_MANDATORY_PARAMETER_CONTROL_NOT_FOUND);
  if (provider == KVZP_PARSER_PROVIDER_DDSWAP && !c.Has(KVZP_PARSER_CMN_PARM_SIZE))
    return c.Fail(KVZP_MSG_PRS_MANDATORY_PARAMETER_SIZE_NOT_FOUND);
  return 0;
}

// METHOD is required. A missing RULE gives type 0, so binary and numeric are both false and only
// the LEN test against the mask method can fail.
int32_t CheckAffinity(Checker& c) {
  const DP_KVPAIR_DEF* method = c.Find(KVZP_PARSER_CMN_PARM_METHOD);
  if (method == nullptr) return c.Fail(KVZP_MSG_PRS_MANDATORY_PARAMETER_METHOD_NOT_FOUND);
  const DP_KVPAIR_DEF* rule = c.Find(KVZP_PARSER_CMN_PARM_RULE);
  const int32_t ruleType = rule != nullptr ? rule->iValueType : 0;
  // Two value types count as binary rules.
  const bool binary =
      rule != nullptr && (ruleType == KVZP_PARSER_COLBIN_SCALED || ruleType == KVZP_PARSER_COL_PARM_COLBIN);
  const bool numeric = rule != nullptr && ruleType == KVZP_PARSER_COL_PARM_COLNUM;
  const bool length = c.Has(KVZP_PARSER_COL_PARM_COLLEN);
  // LEN is tested against the method before the rule, so a mask method with a binary rule and LEN
  // reports the method message.
  if (length && method->iValueType == KVZP_PARSER_METHOD_MASK)
    return c.Fail(KVZP_MSG_PRS_INCOMPATIBLE_PARAMETERS_METHOD_REPEATABLE_LEN);
  if (length && binary) return c.Fail(KVZP_MSG_PRS_INCOMPATIBLE_PARAMETERS_LEN_RULE_BINARY);
  if (length && numeric) return c.Fail(KVZP_MSG_PRS_INCOMPATIBLE_PARAMETERS_LEN_RULE_NUMERIC);
  if (binary && c.Has(KVZP_PARSER_COL_PARM_COPY)) return c.Fail(KVZP_MSG_PRS_INCOMPATIBLE_PARAMETERS_COPY_RULE_BINARY);
  if (binary && c.Has(KVZP_PARSER_CMN_PARM_TRIM)) return c.Fail(KVZP_MSG_PRS_INCOMPATIBLE_PARAMETERS_TRIM_RULE_BINARY);
  if (binary && c.Has(KVZP_PARSER_CMN_PARM_REMOVE))
    return c.Fail(KVZP_MSG_PRS_INCOMPATIBLE_PARAMETERS_REMOVE_RULE_BINARY);
  if (binary && c.Has(KVZP_PARSER_CMN_PARM_CASE)) return c.Fail(KVZP_MSG_PRS_INCOMPATIBLE_PARAMETERS_CASE_RULE_BINARY);
  if (numeric && c.Has(KVZP_PARSER_COL_PARM_COPY))
    return c.Fail(KVZP_MSG_PRS_INCOMPATIBLE_PARAMETERS_COPY_RULE_NUMERIC);
  return 0;
}

// Every option is read once, then the tests run in a fixed order; the first failure is recorded
// and answered, so a specification that breaks several rules reports only the earliest test.
int32_t CheckEmail(Checker& c) {
  const bool hash = c.HasWithType(KVZP_PARSER_CMN_PARM_METHOD, KVZP_PARSER_METHOD_HASH);
  const bool random = c.HasWithType(KVZP_PARSER_CMN_PARM_METHOD, KVZP_PARSER_METHOD_RANDOM);
  const bool sha256 = Sha256(c);
  const DP_KVPAIR_DEF* domain = c.Find(KVZP_PARSER_EML_PARM_LITDOMAIN);
  const DP_KVPAIR_DEF* seed = c.Find(KVZP_PARSER_CMN_PARM_SEED);
  const DP_KVPAIR_DEF* prefix = c.Find(KVZP_PARSER_EML_PARM_USERPREFIX);
  const bool hashDomain = c.Has(KVZP_PARSER_EML_PARM_HASHDOMAIN);
  const bool parts = c.Has(KVZP_PARSER_CMN_PARM_PARTS);
  const int32_t seedType = seed != nullptr ? seed->iValueType : 0;
  // Only a seed whose value type is the literal one gets the length, method and SHA-256 range
  // tests below.
  const bool literal = seed != nullptr && seedType == KVZP_PARSER_SEED_LITERAL;

  if (c.Has(KVZP_PARSER_CMN_PARM_ALGORITHM) && random)
    return c.Fail(KVZP_MSG_PRS_INCOMPATIBLE_PARAMETER_ALGORITHM_RANDOM_METHOD);
  // SHA-256 without METHOD, or with any method other than hash, fails here.
  if (sha256 && !hash) return c.Fail(KVZP_MSG_PRS_METHOD_HASH_MUST_WHEN_USING);
  if (random && c.Has(KVZP_PARSER_CMN_PARM_WHENINVALID))
    return c.Fail(KVZP_MSG_PRS_INCOMPATIBLE_PARAMETERS_METHOD_RANDOM_WHENINVALID);
  if (domain != nullptr && random) return c.Fail(KVZP_MSG_PRS_INCOMPATIBLE_PARAMETER_DOMAIN_RANDOM_METHOD);
  if (LongerThan(domain, 31)) return c.Fail(KVZP_MSG_PRS_LENGTH_DOMAIN_VALUE_EXCEEDS_MAXIMUM);
  if (seed != nullptr && random) return c.Fail(KVZP_MSG_PRS_INCOMPATIBLE_PARAMETER_SEED_RANDOM_METHOD);
  // An HMAC seed needs ALGORITHM with the SHA-256 value type.
  if (seed != nullptr && seedType == KVZP_PARSER_SEED_HMAC && !sha256)
    return c.Fail(KVZP_MSG_PRS_YOU_MUST_SPECIFY_ALGO_SHA256);
  if (literal && LongerThan(seed, 31)) return c.Fail(KVZP_MSG_PRS_LENGTH_SEED_VALUE_EXCEEDS_MAXIMUM);
  if (literal && !hash) return c.Fail(KVZP_MSG_PRS_METHOD_HASH_MUST_WHEN_USING);
  // With SHA-256, a literal seed must be digits only, with no sign, plus or blanks, from 0 to
  // kSeedMax: "123" passes, "-1" fails at the minus sign, and "3000000000" fails the range.
  if (literal && sha256 && ValueOutOf(seed, {31, false, false, false, 0, kSeedMax}))
    return c.Fail(KVZP_MSG_PRS_INVALID_SEED_VALUE_ALGO_SHA256);
  if (hashDomain && random) return c.Fail(KVZP_MSG_PRS_INCOMPATIBLE_PARAMETER_HASHDOMAIN_RANDOM_METHOD);
  if (hashDomain && !hash) return c.Fail(KVZP_MSG_PRS_METHOD_HASH_MUST_WHEN_USING);
  // The user prefix may hold up to 512 units, far more than the 31 allowed for the domain and the
  // seed.
  if (LongerThan(prefix, 512)) return c.Fail(KVZP_MSG_PRS_LENGTH_USERPREFIX_VALUE_EXCEEDS_MAXIMUM);
  if (prefix != nullptr && hash) return c.Fail(KVZP_MSG_PRS_INCOMPATIBLE_PARAMETERS_METHOD_HASH_USERPREFIX);
  if (prefix != nullptr && parts) return c.Fail(KVZP_MSG_PRS_INCOMPATIBLE_PARAMETERS_USERPREFIX_PARTS_TOGETHER);
  // METHOD=HASH excludes PARTS, DOMAIN, CASE, the first-character option and SEPARATOR, in that
  // order of report.
  if (hash && parts) return c.Fail(KVZP_MSG_PRS_INCOMPATIBLE_PARAMETERS_METHOD_HASH_PARTS);
  if (hash && domain != nullptr) return c.Fail(KVZP_MSG_PRS_INCOMPATIBLE_PARAMETERS_METHOD_HASH_DOMAIN);
  if (hash && c.Has(KVZP_PARSER_CMN_PARM_CASE)) return c.Fail(KVZP_MSG_PRS_INCOMPATIBLE_PARAMETERS_METHOD_HASH_CASE);
  if (hash && c.Has(KVZP_PARSER_EML_PARM_NAME1COL_FIRSTCHAR))
    return c.Fail(KVZP_MSG_PRS_INCOMPATIBLE_PARAMETERS_METHOD_HASH_FCPART1);
  if (hash && c.Has(KVZP_PARSER_CMN_PARM_SEPARATOR))
    return c.Fail(KVZP_MSG_PRS_INCOMPATIBLE_PARAMETERS_METHOD_HASH_SEPARATOR);
  return 0;
}

// CASE is tested before the required DSTFLD, so a bad CASE is reported even when DSTFLD is also
// missing.
int32_t CheckHash(Checker& c) {
  const DP_KVPAIR_DEF* caseItem = c.Find(KVZP_PARSER_CMN_PARM_CASE);
  if (caseItem != nullptr && !IsUpperCase(*caseItem)) return c.Fail(KVZP_MSG_PRS_HASH_CASE_INVALID);
  if (!c.Has(KVZP_PARSER_CMN_PARM_DSTFLD)) return c.Fail(KVZP_MSG_PRS_MANDATORY_PARAMETER_DSTFLD_NOT_FOUND);
  const bool sha256 = Sha256(c);
  const DP_KVPAIR_DEF* seed = c.Find(KVZP_PARSER_CMN_PARM_SEED);
  // Without SEED the check ends. Otherwise the seed's value type picks the rule, and an unknown
  // type passes.
  if (seed == nullptr) return 0;
  switch (seed->iValueType) {
    case KVZP_PARSER_SEED_FLDNAME:
    case KVZP_PARSER_SEED_RANDOM:
      // Field-name and random seeds are refused only together with SHA-256.
      return sha256 ? c.Fail(KVZP_MSG_PRS_INVALID_SEED_ALGO_SHA256) : 0;
    case KVZP_PARSER_SEED_HMAC:
      return sha256 ? 0 : c.Fail(KVZP_MSG_PRS_YOU_MUST_SPECIFY_ALGO_SHA256);
    case KVZP_PARSER_SEED_LITERAL:
      // A literal seed is trimmed and may carry a minus sign, but min 0 refuses it: " 42 " passes,
      // and "-1" parses yet lies below 0.
      return ValueOutOf(seed, Trimmed(0, kSeedMax)) ? c.Fail(KVZP_MSG_PRS_LITERAL_SEED_VALUE_INVALID) : 0;
    default:
      return 0;
  }
}

// CACHESIZE and TMPDIR need the cache; CACHESIZE is a number.
int32_t CheckCache(Checker& c) {
  // Only CACHE with the NO value type turns the cache off; a missing CACHE leaves it on.
  const bool cacheOff = c.HasWithType(KVZP_PARSER_LKP_PARM_CACHE, KVZP_PARSER_PARAMVAL_NO);
  const DP_KVPAIR_DEF* size = c.Find(KVZP_PARSER_LKP_PARM_CACHESIZE);
  const DP_KVPAIR_DEF* tmpdir = c.Find(KVZP_PARSER_CMN_PARM_TMPDIR);
  // The token is the key as it is stored, so the message shows the option name as the user wrote
  // it.
  if (size != nullptr && cacheOff)
    return c.Fail(KVZP_MSG_PRS_PARAMETER_WHEN_CACHE_DISABLED, KVZP_TOKID_PARMKEY, KeyText(*size));
  // CACHESIZE is measured even with the cache on: a plain number from 0 to INT32_MAX, with no plus
  // sign.
  if (ValueOutOf(size, Plain(0, INT32_MAX))) return c.Fail(KVZP_MSG_PRS_VALUE_PARAMETER_CACHESIZE_INVALID);
  if (tmpdir != nullptr && cacheOff)
    return c.Fail(KVZP_MSG_PRS_PARAMETER_WHEN_CACHE_DISABLED, KVZP_TOKID_PARMKEY, KeyText(*tmpdir));
  return 0;
}

// Order: CASE, then SEARCH and REPLACE, then the cache, then the seed. Unlike CheckHash,
// field-name and random seeds are not refused with SHA-256.
int32_t CheckHashLookup(Checker& c) {
  const DP_KVPAIR_DEF* caseItem = c.Find(KVZP_PARSER_CMN_PARM_CASE);
  if (caseItem != nullptr && !IsUpperCase(*caseItem)) return c.Fail(KVZP_MSG_PRS_LOOKUP_CASE_INVALID);
  if (!c.Has(KVZP_PARSER_LKP_PARM_SEARCH)) return c.Fail(KVZP_MSG_PRS_MANDATORY_PARAMETER_SOURCE_NOT_FOUND);
  if (!c.Has(KVZP_PARSER_CMN_PARM_REPLACE)) return c.Fail(KVZP_MSG_PRS_MANDATORY_PARAMETER_REPLACE_NOT_FOUND);
  // A nonzero answer from CheckCache has already recorded its failure and is passed on unchanged.
  if (const int32_t rc = CheckCache(c)) return rc;
  const DP_KVPAIR_DEF* seed = c.Find(KVZP_PARSER_CMN_PARM_SEED);
  if (seed != nullptr && seed->iValueType == KVZP_PARSER_SEED_HMAC && !Sha256(c))
    return c.Fail(KVZP_MSG_PRS_YOU_MUST_SPECIFY_ALGO_SHA256);
  if (seed != nullptr && seed->iValueType == KVZP_PARSER_SEED_LITERAL && ValueOutOf(seed, Trimmed(0, kSeedMax)))
    return c.Fail(KVZP_MSG_PRS_LITERAL_SEED_VALUE_INVALID);
  return 0;
}

// The same required options as the hash lookup, but a missing SEARCH reports its own message
// rather than the SOURCE one.
int32_t CheckLookup(Checker& c) {
  if (!c.Has(KVZP_PARSER_LKP_PARM_SEARCH)) return c.Fail(KVZP_MSG_PRS_MANDATORY_PARAMETER_SEARCH_NOT_FOUND);
  if (!c.Has(KVZP_PARSER_CMN_PARM_REPLACE)) return c.Fail(KVZP_MSG_PRS_MANDATORY_PARAMETER_REPLACE_NOT_FOUND);
  return CheckCache(c);
}

// SWITCH is required. The area table goes only with the value type of the US country.
int32_t CheckNid(Checker& c) {
  const DP_KVPAIR_DEF* country = c.Find(KVZP_PARSER_CMN_PARM_SWITCH);
  if (country == nullptr) return c.Fail(KVZP_MSG_PRS_MANDATORY_PARAMETER_SWITCH_NOT_FOUND);
  if (country->iValueType != KVZP_PARSER_NID_CTRY_US && c.Has(KVZP_PARSER_NID_PARM_AREATABLE))
    return c.Fail(KVZP_MSG_PRS_VALUE_PARAMETER_SWITCH_INCOMPATIBLE_PARAMETER);
  const bool random = c.HasWithType(KVZP_PARSER_CMN_PARM_METHOD, KVZP_PARSER_METHOD_RANDOM);
  if (random && c.Has(KVZP_PARSER_CMN_PARM_WHENINVALID))
    return c.Fail(KVZP_MSG_PRS_INCOMPATIBLE_PARAMETERS_METHOD_RANDOM_WHENINVALID);
  // VALIDATE conflicts with the random method only when its value type is YES.
  if (random && c.HasWithType(KVZP_PARSER_CMN_PARM_VALIDATE, KVZP_PARSER_PARAMVAL_YES))
    return c.Fail(KVZP_MSG_PRS_INCOMPATIBLE_PARAMETERS_METHOD_RANDOM_VALIDATE);
  return 0;
}

// REPLACE is required. LIMIT is optional; when given it is a plain number from 0 to kSeedMax, so
// "10" passes and "+10" fails.
int32_t CheckRandomLookup(Checker& c) {
  if (!c.Has(KVZP_PARSER_CMN_PARM_REPLACE)) return c.Fail(KVZP_MSG_PRS_MANDATORY_PARAMETER_REPLACE_NOT_FOUND);
  if (ValueOutOf(c.Find(KVZP_PARSER_LKP_PARM_LIMIT), Plain(0, kSeedMax)))
    return c.Fail(KVZP_MSG_PRS_ROW_LIMIT_VALUE_INVALID);
  return 0;
}

}  // namespace

// Dispatches on the provider's value type. The three swap providers share one check that branches
// on the provider, and any other value answers 0 without recording anything.
int32_t CheckProvider(Checker& c, int32_t provider) {
  switch (provider) {
    case KVZP_PARSER_PROVIDER_AGE:
      return CheckAge(c);
    case KVZP_PARSER_PROVIDER_CCN:
      return CheckCcn(c);
    case KVZP_PARSER_PROVIDER_CDSWAP:
    case KVZP_PARSER_PROVIDER_DDSWAP:
    case KVZP_PARSER_PROVIDER_DSWAP:
      return CheckSwap(c, provider);
    case KVZP_PARSER_PROVIDER_COL:
      return CheckAffinity(c);
    case KVZP_PARSER_PROVIDER_EML:
      return CheckEmail(c);
    case KVZP_PARSER_PROVIDER_HASH:
      return CheckHash(c);
    case KVZP_PARSER_PROVIDER_HASHLOOKUP:
      return CheckHashLookup(c);
    case KVZP_PARSER_PROVIDER_LOOKUP:
      return CheckLookup(c);
    case KVZP_PARSER_PROVIDER_NID:
      return CheckNid(c);
    case KVZP_PARSER_PROVIDER_RANDOMLOOKUP:
      return CheckRandomLookup(c);
    default:
      return 0;
  }
}

}  // namespace kvzpcheck
