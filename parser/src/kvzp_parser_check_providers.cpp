// The checks of each built-in provider: required options, options that
// exclude one another, and the ranges of numeric values. The first failing
// check is recorded and ends the checks.
#include <cstdint>

#include "kvzp_parser_check.h"
#include "kvzp_parser_internal.h"
#include "kvzp_tokens.h"

// The generated headers define the token names (single letters among them)
// as macros: they come after every other header.
#include "KVZPParser.h"

namespace kvzpcheck {

namespace {

constexpr int64_t kSeedMax = 2000000000;

// Numbers with at most 11 characters, a leading plus sign dropped.
constexpr NumberRule Increment(int64_t min, int64_t max) { return {11, true, false, true, min, max}; }
// Numbers with at most 11 characters, no plus sign.
constexpr NumberRule Plain(int64_t min, int64_t max) { return {11, false, false, true, min, max}; }
// Quoted numbers: blanks and tabs around them, 1 to 11 characters left.
constexpr NumberRule Trimmed(int64_t min, int64_t max) { return {11, false, true, true, min, max}; }

bool ValueOutOf(const DP_KVPAIR_DEF* item, const NumberRule& rule)
{
    return item != nullptr && !NumberInRange(ValueText(*item), rule);
}

bool LongerThan(const DP_KVPAIR_DEF* item, int32_t units)
{
    return item != nullptr && ValueText(*item).length > units;
}

bool IsUpperCase(const DP_KVPAIR_DEF& item)
{
    const Text value = ValueText(item);
    return EqualsNoCase(value, u"UP") || EqualsNoCase(value, u"UPPER");
}

bool Sha256(const Checker& c)
{
    return c.HasWithType(KVZP_PARSER_CMN_PARM_ALGORITHM, KVZP_PARSER_HASH_ALGO_SHA256);
}

int32_t CheckAge(Checker& c)
{
    const DP_KVPAIR_DEF* year = c.Find(KVZP_PARSER_AGE_PARM_YEAR);
    const DP_KVPAIR_DEF* month = c.Find(KVZP_PARSER_AGE_PARM_MONTH);
    const DP_KVPAIR_DEF* week = c.Find(KVZP_PARSER_AGE_PARM_WEEK);
    const DP_KVPAIR_DEF* day = c.Find(KVZP_PARSER_AGE_PARM_DAY);
    const DP_KVPAIR_DEF* specific = c.Find(KVZP_PARSER_AGE_PARM_SPECIFIC_YEAR);
    const DP_KVPAIR_DEF* pivot = c.Find(KVZP_PARSER_AGE_PARM_PIVOT);
    if (ValueOutOf(year, Increment(-2500, 1581)))
        return c.Fail(7126);
    if (ValueOutOf(month, Increment(-30000, 30000)))
        return c.Fail(7127);
    if (ValueOutOf(week, Increment(-30000, 30000)))
        return c.Fail(7128);
    if (ValueOutOf(day, Increment(-99999, 99999)))
        return c.Fail(7129);
    if (ValueOutOf(specific, Trimmed(1582, 3999)))
        return c.Fail(7130);
    if (ValueOutOf(pivot, Plain(0, 99)))
        return c.Fail(7131);
    if (specific != nullptr) {
        if (year != nullptr)
            return c.Fail(7132);
        if (month != nullptr)
            return c.Fail(7133);
        if (week != nullptr)
            return c.Fail(7134);
        if (day != nullptr)
            return c.Fail(7135);
    }
    return 0;
}

int32_t CheckCcn(Checker& c)
{
    if (!c.HasWithType(KVZP_PARSER_CMN_PARM_METHOD, KVZP_PARSER_METHOD_RANDOM))
        return 0;
    if (c.Has(KVZP_PARSER_CMN_PARM_WHENINVALID))
        return c.Fail(7096);
    if (c.Has(KVZP_PARSER_CMN_PARM_PATTERN))
        return c.Fail(7106);
    return 0;
}

int32_t CheckSwap(Checker& c, int32_t provider)
{
    if (!c.Has(KVZP_PARSER_DS_PARM_SWAP_FIELD))
        return c.Fail(7151);
    if (provider == KVZP_PARSER_PROVIDER_CDSWAP && !c.Has(KVZP_PARSER_DS_PARM_CONTROL))
        return c.Fail(7152);
    if (provider == KVZP_PARSER_PROVIDER_DDSWAP && !c.Has(KVZP_PARSER_CMN_PARM_SIZE))
        return c.Fail(7153);
    return 0;
}

int32_t CheckAffinity(Checker& c)
{
    const DP_KVPAIR_DEF* method = c.Find(KVZP_PARSER_CMN_PARM_METHOD);
    if (method == nullptr)
        return c.Fail(7117);
    const DP_KVPAIR_DEF* rule = c.Find(KVZP_PARSER_CMN_PARM_RULE);
    const int32_t ruleType = rule != nullptr ? rule->iValueType : 0;
    const bool binary =
        rule != nullptr && (ruleType == KVZP_PARSER_COLBIN_SCALED || ruleType == KVZP_PARSER_COL_PARM_COLBIN);
    const bool numeric = rule != nullptr && ruleType == KVZP_PARSER_COL_PARM_COLNUM;
    const bool length = c.Has(KVZP_PARSER_COL_PARM_COLLEN);
    if (length && method->iValueType == KVZP_PARSER_METHOD_MASK)
        return c.Fail(7118);
    if (length && binary)
        return c.Fail(7119);
    if (length && numeric)
        return c.Fail(7120);
    if (binary && c.Has(KVZP_PARSER_COL_PARM_COPY))
        return c.Fail(7121);
    if (binary && c.Has(KVZP_PARSER_CMN_PARM_TRIM))
        return c.Fail(7124);
    if (binary && c.Has(KVZP_PARSER_CMN_PARM_REMOVE))
        return c.Fail(7122);
    if (binary && c.Has(KVZP_PARSER_CMN_PARM_CASE))
        return c.Fail(7123);
    if (numeric && c.Has(KVZP_PARSER_COL_PARM_COPY))
        return c.Fail(7125);
    return 0;
}

int32_t CheckEmail(Checker& c)
{
    const bool hash = c.HasWithType(KVZP_PARSER_CMN_PARM_METHOD, KVZP_PARSER_METHOD_HASH);
    const bool random = c.HasWithType(KVZP_PARSER_CMN_PARM_METHOD, KVZP_PARSER_METHOD_RANDOM);
    const bool sha256 = Sha256(c);
    const DP_KVPAIR_DEF* domain = c.Find(KVZP_PARSER_EML_PARM_LITDOMAIN);
    const DP_KVPAIR_DEF* seed = c.Find(KVZP_PARSER_CMN_PARM_SEED);
    const DP_KVPAIR_DEF* prefix = c.Find(KVZP_PARSER_EML_PARM_USERPREFIX);
    const bool hashDomain = c.Has(KVZP_PARSER_EML_PARM_HASHDOMAIN);
    const bool parts = c.Has(KVZP_PARSER_CMN_PARM_PARTS);
    const int32_t seedType = seed != nullptr ? seed->iValueType : 0;
    const bool literal = seed != nullptr && seedType == KVZP_PARSER_SEED_LITERAL;

    if (c.Has(KVZP_PARSER_CMN_PARM_ALGORITHM) && random)
        return c.Fail(7161);
    if (sha256 && !hash)
        return c.Fail(7154);
    if (random && c.Has(KVZP_PARSER_CMN_PARM_WHENINVALID))
        return c.Fail(7096);
    if (domain != nullptr && random)
        return c.Fail(7159);
    if (LongerThan(domain, 31))
        return c.Fail(7114);
    if (seed != nullptr && random)
        return c.Fail(7160);
    if (seed != nullptr && seedType == KVZP_PARSER_SEED_HMAC && !sha256)
        return c.Fail(7155);
    if (literal && LongerThan(seed, 31))
        return c.Fail(7116);
    if (literal && !hash)
        return c.Fail(7154);
    if (literal && sha256 && ValueOutOf(seed, {31, false, false, false, 0, kSeedMax}))
        return c.Fail(7157);
    if (hashDomain && random)
        return c.Fail(7158);
    if (hashDomain && !hash)
        return c.Fail(7154);
    if (LongerThan(prefix, 512))
        return c.Fail(7115);
    if (prefix != nullptr && hash)
        return c.Fail(7108);
    if (prefix != nullptr && parts)
        return c.Fail(7107);
    if (hash && parts)
        return c.Fail(7109);
    if (hash && domain != nullptr)
        return c.Fail(7112);
    if (hash && c.Has(KVZP_PARSER_CMN_PARM_CASE))
        return c.Fail(7110);
    if (hash && c.Has(KVZP_PARSER_EML_PARM_NAME1COL_FIRSTCHAR))
        return c.Fail(7111);
    if (hash && c.Has(KVZP_PARSER_CMN_PARM_SEPARATOR))
        return c.Fail(7113);
    return 0;
}

int32_t CheckHash(Checker& c)
{
    const DP_KVPAIR_DEF* caseItem = c.Find(KVZP_PARSER_CMN_PARM_CASE);
    if (caseItem != nullptr && !IsUpperCase(*caseItem))
        return c.Fail(7163);
    if (!c.Has(KVZP_PARSER_CMN_PARM_DSTFLD))
        return c.Fail(7144);
    const bool sha256 = Sha256(c);
    const DP_KVPAIR_DEF* seed = c.Find(KVZP_PARSER_CMN_PARM_SEED);
    if (seed == nullptr)
        return 0;
    switch (seed->iValueType) {
    case KVZP_PARSER_SEED_FLDNAME:
    case KVZP_PARSER_SEED_RANDOM:
        return sha256 ? c.Fail(7156) : 0;
    case KVZP_PARSER_SEED_HMAC:
        return sha256 ? 0 : c.Fail(7155);
    case KVZP_PARSER_SEED_LITERAL:
        return ValueOutOf(seed, Trimmed(0, kSeedMax)) ? c.Fail(7136) : 0;
    default:
        return 0;
    }
}

// CACHESIZE and TMPDIR need the cache; CACHESIZE is a number.
int32_t CheckCache(Checker& c)
{
    const bool cacheOff = c.HasWithType(KVZP_PARSER_LKP_PARM_CACHE, KVZP_PARSER_PARAMVAL_NO);
    const DP_KVPAIR_DEF* size = c.Find(KVZP_PARSER_LKP_PARM_CACHESIZE);
    const DP_KVPAIR_DEF* tmpdir = c.Find(KVZP_PARSER_CMN_PARM_TMPDIR);
    if (size != nullptr && cacheOff)
        return c.Fail(7141, KVZP_TOKID_PARMKEY, KeyText(*size));
    if (ValueOutOf(size, Plain(0, INT32_MAX)))
        return c.Fail(7142);
    if (tmpdir != nullptr && cacheOff)
        return c.Fail(7141, KVZP_TOKID_PARMKEY, KeyText(*tmpdir));
    return 0;
}

int32_t CheckHashLookup(Checker& c)
{
    const DP_KVPAIR_DEF* caseItem = c.Find(KVZP_PARSER_CMN_PARM_CASE);
    if (caseItem != nullptr && !IsUpperCase(*caseItem))
        return c.Fail(7162);
    if (!c.Has(KVZP_PARSER_LKP_PARM_SEARCH))
        return c.Fail(7150);
    if (!c.Has(KVZP_PARSER_CMN_PARM_REPLACE))
        return c.Fail(7138);
    if (const int32_t rc = CheckCache(c))
        return rc;
    const DP_KVPAIR_DEF* seed = c.Find(KVZP_PARSER_CMN_PARM_SEED);
    if (seed != nullptr && seed->iValueType == KVZP_PARSER_SEED_HMAC && !Sha256(c))
        return c.Fail(7155);
    if (seed != nullptr && seed->iValueType == KVZP_PARSER_SEED_LITERAL && ValueOutOf(seed, Trimmed(0, kSeedMax)))
        return c.Fail(7136);
    return 0;
}

int32_t CheckLookup(Checker& c)
{
    if (!c.Has(KVZP_PARSER_LKP_PARM_SEARCH))
        return c.Fail(7149);
    if (!c.Has(KVZP_PARSER_CMN_PARM_REPLACE))
        return c.Fail(7138);
    return CheckCache(c);
}

int32_t CheckNid(Checker& c)
{
    const DP_KVPAIR_DEF* country = c.Find(KVZP_PARSER_CMN_PARM_SWITCH);
    if (country == nullptr)
        return c.Fail(7104);
    if (country->iValueType != KVZP_PARSER_NID_CTRY_US && c.Has(KVZP_PARSER_NID_PARM_AREATABLE))
        return c.Fail(7105);
    const bool random = c.HasWithType(KVZP_PARSER_CMN_PARM_METHOD, KVZP_PARSER_METHOD_RANDOM);
    if (random && c.Has(KVZP_PARSER_CMN_PARM_WHENINVALID))
        return c.Fail(7096);
    if (random && c.HasWithType(KVZP_PARSER_CMN_PARM_VALIDATE, KVZP_PARSER_PARAMVAL_YES))
        return c.Fail(7097);
    return 0;
}

int32_t CheckRandomLookup(Checker& c)
{
    if (!c.Has(KVZP_PARSER_CMN_PARM_REPLACE))
        return c.Fail(7138);
    if (ValueOutOf(c.Find(KVZP_PARSER_LKP_PARM_LIMIT), Plain(0, kSeedMax)))
        return c.Fail(7137);
    return 0;
}

} // namespace

int32_t CheckProvider(Checker& c, int32_t provider)
{
    switch (provider) {
    case KVZP_PARSER_PROVIDER_AGE: return CheckAge(c);
    case KVZP_PARSER_PROVIDER_CCN: return CheckCcn(c);
    case KVZP_PARSER_PROVIDER_CDSWAP:
    case KVZP_PARSER_PROVIDER_DDSWAP:
    case KVZP_PARSER_PROVIDER_DSWAP: return CheckSwap(c, provider);
    case KVZP_PARSER_PROVIDER_COL: return CheckAffinity(c);
    case KVZP_PARSER_PROVIDER_EML: return CheckEmail(c);
    case KVZP_PARSER_PROVIDER_HASH: return CheckHash(c);
    case KVZP_PARSER_PROVIDER_HASHLOOKUP: return CheckHashLookup(c);
    case KVZP_PARSER_PROVIDER_LOOKUP: return CheckLookup(c);
    case KVZP_PARSER_PROVIDER_NID: return CheckNid(c);
    case KVZP_PARSER_PROVIDER_RANDOMLOOKUP: return CheckRandomLookup(c);
    default: return 0;
    }
}

} // namespace kvzpcheck
