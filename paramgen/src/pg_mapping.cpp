// Token-to-operand mapping: which operands one option item becomes, by its
// key id, its value type and the provider of the request.
#include <cstring>
#include <initializer_list>
#include <utility>

#include "kvzp_dataconv.h"
#include "kvzp_tokens.h"
#include "kvzp_wtext.h"
#include "pg_internal.h"

namespace {

// Error tokens show these eight asterisks in place of a hidden value, and tokenUnits reports 8 to
// match their length.
const KVZP_WCHAR kHidden[] = u"********";

// The three swap providers. Only they receive an integer SEED, RATE or SIZE.
bool IsSwap(int32_t p) {
  return p == KVZP_PARSER_PROVIDER_CDSWAP || p == KVZP_PARSER_PROVIDER_DDSWAP || p == KVZP_PARSER_PROVIDER_DSWAP;
}

// The three lookup providers. REPLACE and TMPDIR become operands only for these.
bool IsLookup(int32_t p) {
  return p == KVZP_PARSER_PROVIDER_HASHLOOKUP || p == KVZP_PARSER_PROVIDER_LOOKUP ||
         p == KVZP_PARSER_PROVIDER_RANDOMLOOKUP;
}

// The lookup providers without the random one. PRESERVE_*, WHENNOTFOUND and SRC_DATE_FORMAT are
// mapped only for these two.
bool IsKeyedLookup(int32_t p) { return p == KVZP_PARSER_PROVIDER_HASHLOOKUP || p == KVZP_PARSER_PROVIDER_LOOKUP; }

// One option item on its way into operands.
class Row {
 public:
  // Row neither owns nor copies the request or the item. It only counts, in added_, the nodes that
  // its helpers take for the item.
  Row(PgRequest* req, const PgItem* item) : req_(req), item_(item) {}
  // Counts only successful takes. A row that fails part way still reports the nodes it already
  // filled.
  int16_t added() const { return added_; }
  int32_t provider() const { return req_->providerType; }
  int32_t valueType() const { return item_->valueType; }
  PgRequest* req() const { return req_; }
  const PgItem* item() const { return item_; }

  // The value text as error tokens show it: credentials and keys are hidden.
  const KVZP_WCHAR* tokenText() const { return Hidden() ? kHidden : item_->value; }
  int32_t tokenUnits(int32_t units) const { return Hidden() ? 8 : units; }

  // Every operand of a row passes through here, so added_ counts both the spare and any new node
  // behind it. A failed take returns 7043, carrying the item's key as token, and is not counted.
  int Node(DP_INIT_OP_DEF** node) {
    int rc = PgTakeNode(req_, item_, node);
    if (rc == 0) ++added_;
    return rc;
  }

  // out hands the new node back to FlagsOr and FlagsAssign, which keep it in req->remembered so
  // later items can change it in place.
  int Int(uint16_t id, int32_t value, DP_INIT_OP_DEF** out = nullptr) {
    DP_INIT_OP_DEF* node = nullptr;
    int rc = Node(&node);
    if (rc != 0) return rc;
    node->operandId = id;
    node->valueKind = KVZP_OPVAL_INT;
    node->value.iValue = value;
    if (out != nullptr) *out = node;
    return 0;
  }

  // An operand that exists only by its id: valueKind and value stay as the zeroed node left them.
  int Presence(uint16_t id) {
    DP_INIT_OP_DEF* node = nullptr;
    int rc = Node(&node);
    if (rc == 0) node->operandId = id;
    return rc;
  }

  // The value's integer (a leading "+" skipped when asked), 7050 recorded.
  int ReadInt(int32_t* value, int32_t maxUnits = 0, bool skipPlus = false) {
    // Example with skipPlus: " +12\t" trims to "+12", the plus is skipped, and the value is 12.
    // Without skipPlus, "+12" reaches PgTextToInt, which accepts only digits with an optional
    // minus sign, and fails with 7050.
    const KVZP_WCHAR* text = item_->value;
    int32_t units = item_->valueUnits;
    // Quoted numbers (a specific year, a literal seed) may carry blanks and
    // tabs around their digits, as the parser's checks allow.
    auto blank = [](KVZP_WCHAR c) { return c == u' ' || c == u'\t'; };
    while (units > 0 && blank(text[0])) {
      ++text;
      --units;
    }
    while (units > 0 && blank(text[units - 1])) --units;
    // skipPlus is asked for only by the DAY, MONTH, WEEK and YEAR keys of the age provider.
    if (skipPlus && units > 0 && text[0] == u'+') {
      ++text;
      --units;
    }
    // maxUnits is checked against the trimmed text, not against the original valueUnits.
    int rc = PgTextToInt(text, units, maxUnits, value);
    // The error token is the whole untrimmed value, or the asterisks for a hidden key, so the
    // message shows what the user wrote.
    if (rc != 0)
      PgRecordText(req_->errors, rc, KVZP_TOKID_PARMVALUE, tokenText(), tokenUnits(item_->valueUnits));
    return rc;
  }

  // When parsing fails no node is taken, so added stays unchanged and the spare still waits.
  int IntValue(uint16_t id, int32_t maxUnits = 0, bool skipPlus = false) {
    int32_t v = 0;
    int rc = ReadInt(&v, maxUnits, skipPlus);
    return rc != 0 ? rc : Int(id, v);
  }

  // Both operands of a WHEN option carry the same integer.
  int IntPair(uint16_t single, uint16_t multi) {
    int32_t v = 0;
    // Texts longer than 11 units after trimming are refused, and the value is read once for both
    // operands.
    int rc = ReadInt(&v, 11);
    if (rc == 0) rc = Int(single, v);
    // If this second take fails, the first operand is already written and counted.
    if (rc == 0) rc = Int(multi, v);
    return rc;
  }

  int Text(uint16_t id, const KVZP_WCHAR* text, int32_t units, DP_INIT_OP_DEF** out = nullptr) {
    // Both the buffer and the byte count hold the text plus its terminator at 2 bytes per unit.
    // For example, 4 units give 10 bytes.
    return TextSized(id, text, units, (units + 1) * 2, (units + 1) * 2, out);
  }

  int TextSized(uint16_t id, const KVZP_WCHAR* text, int32_t units, int32_t bufBytes, int32_t countBytes,
                DP_INIT_OP_DEF** out = nullptr) {
    DP_INIT_OP_DEF* node = nullptr;
    // The node is taken and handed to out before the text is set. If PgSetText then fails, the
    // node is still counted in added.
    int rc = Node(&node);
    if (rc != 0) return rc;
    if (out != nullptr) *out = node;
    // Error tokens from the copy show the asterisks for SEED, PASSWORD and CONNECTION_STRING,
    // never the value itself.
    return PgSetText(req_, node, id, text, units, bufBytes, countBytes, Hidden() ? kHidden : text,
                     tokenUnits(units));
  }

  int ValueText(uint16_t id, DP_INIT_OP_DEF** out = nullptr) {
    return Text(id, item_->value, item_->valueUnits, out);
  }

  // The value without its first character (the "@" of a variable, the "#"
  // of a field name).
  int ValueTextAfterFirst(uint16_t id, DP_INIT_OP_DEF** out = nullptr) {
    // "@HOME" (5 units) becomes "HOME" (4 units). An empty value gives an empty text operand
    // instead of stepping past the start.
    int32_t units = item_->valueUnits;
    return units > 0 ? Text(id, item_->value + 1, units - 1, out) : Text(id, item_->value, 0, out);
  }

  // A flags operand: the first option makes it (value 0 with its bits),
  // later ones change the remembered operand only.
  int FlagsOr(DP_INIT_OP_DEF** remembered, uint16_t id, int32_t bits) {
    // The remembered pointer lives in the request, so items share it. VALIDATE=YES makes the flags
    // node with the validate bit, and a later WHENINVALID=PRESERVE ORs its bit into that same node
    // without adding one. A first option with bits 0 still makes the node, with value 0.
    if (*remembered != nullptr) {
      (*remembered)->value.iValue |= bits;
      return 0;
    }
    return Int(id, bits, remembered);
  }

  // The same with the value assigned rather than or-ed (set: false leaves it).
  int FlagsAssign(DP_INIT_OP_DEF** remembered, uint16_t id, bool set, int32_t value) {
    // A later option with set false leaves the earlier value. A first option with set false still
    // creates the node, with value 0.
    if (*remembered != nullptr) {
      if (set) (*remembered)->value.iValue = value;
      return 0;
    }
    return Int(id, set ? value : 0, remembered);
  }

  // Records the code with the value, or the asterisks, as token and takes no node, so added is
  // unchanged.
  int Fail(int code) {
    PgRecordText(req_->errors, code, KVZP_TOKID_PARMVALUE, tokenText(), tokenUnits(item_->valueUnits));
    return code;
  }

 private:
  // Hides every SEED value, including integer and random ones, along with the lookup password and
  // connection string.
  bool Hidden() const {
    return item_->keyId == KVZP_PARSER_CMN_PARM_SEED || item_->keyId == KVZP_PARSER_LDS_PARM_PASSWORD ||
           item_->keyId == KVZP_PARSER_LDS_PARM_CONNECTION_STRING;
  }

  PgRequest* req_;
  const PgItem* item_;
  int16_t added_ = 0;
};

// Linear search that returns the first match. A value type missing from the table yields
// otherwise, which is 0, so the operand is still written, with value 0.
int32_t Pick(int32_t key, std::initializer_list<std::pair<int32_t, int32_t>> table, int32_t otherwise = 0) {
  for (const auto& entry : table)
    if (entry.first == key) return entry.second;
  return otherwise;
}

// Chooses by value type first, then by provider. A pair not listed adds no operand and returns 0.
// The field-name seed of the hash provider is kept in remembered.hashSeedFld, which the end of the
// request reads again. Environment-variable and field-name seeds drop their first character.
int Seed(Row& row) {
  PgRequest* req = row.req();
  int32_t p = row.provider();
  switch (row.valueType()) {
    case KVZP_VOCAB_INTEGER:
      // Integer seeds are kept only for the swap providers.
      return IsSwap(p) ? row.IntValue(KVZP_OPR_DS_SEED) : 0;
    case KVZP_PARSER_SEED_ENVVAR:
      if (p == KVZP_PARSER_PROVIDER_COL) return row.ValueTextAfterFirst(KVZP_OPR_COL_SEED_ENVVAR);
      if (p == KVZP_PARSER_PROVIDER_HASH) return row.ValueTextAfterFirst(KVZP_OPR_HASH_SEED_ENVVAR);
      return 0;
    case KVZP_PARSER_SEED_FLDNAME:
      if (p == KVZP_PARSER_PROVIDER_HASH)
        return row.ValueTextAfterFirst(KVZP_OPR_HASH_SEED_FLDNAME, &req->remembered.hashSeedFld);
      return 0;
    case KVZP_PARSER_SEED_HMAC:
      // An HMAC seed adds an operand that carries only its id, with no value.
      if (p == KVZP_PARSER_PROVIDER_EML || p == KVZP_PARSER_PROVIDER_HASH || p == KVZP_PARSER_PROVIDER_HASHLOOKUP)
        return row.Presence(KVZP_OPR_HASH_HMAC);
      return 0;
    case KVZP_PARSER_SEED_LITERAL:
      if (p == KVZP_PARSER_PROVIDER_COL) return row.ValueText(KVZP_OPR_COL_SEED_LITERAL);
      if (p == KVZP_PARSER_PROVIDER_EML) return row.ValueText(KVZP_OPR_EML_SEED);
      if (p == KVZP_PARSER_PROVIDER_HASH) return row.IntValue(KVZP_OPR_HASH_SEED_LITERAL);
      if (p == KVZP_PARSER_PROVIDER_HASHLOOKUP) return row.IntValue(KVZP_OPR_LKP_SEED);
      return 0;
    case KVZP_PARSER_SEED_RANDOM:
      // A random seed writes the integer 0 as its value.
      if (p == KVZP_PARSER_PROVIDER_COL) return row.Int(KVZP_OPR_COL_SEED_RANDOM, 0);
      if (p == KVZP_PARSER_PROVIDER_HASH) return row.Int(KVZP_OPR_HASH_SEED_RANDOM, 0);
      return 0;
    default:
      return 0;
  }
}

// One part of PARTS: a positive column number (stored 0-based) or a column
// name (blanks around it removed).
int PartOperand(Row& row, const KVZP_WCHAR* part, int32_t units, uint16_t indexId, uint16_t nameId) {
  // Only spaces are trimmed here, and only to classify the part. In "( 2 ,Last)", the first part "
  // 2 " is read as column 2 and stored as index 1.
  int32_t begin = 0, end = units;
  while (begin < end && part[begin] == u' ') ++begin;
  while (end > begin && part[end - 1] == u' ') --end;
  // An empty or all-blank part, as in "(,Last)", fails with BAD_VALUE.
  if (begin == end) return row.Fail(KVZP_PG_RC_BAD_VALUE);
  bool number = true;
  // A part made only of digits and minus signs is treated as a number. "1-2" or "-" therefore
  // fails in PgTextToInt, and "0" or "-3" fails the positive check, all with BAD_VALUE.
  for (int32_t i = begin; i < end; ++i) number = number && ((part[i] >= u'0' && part[i] <= u'9') || part[i] == u'-');
  if (number) {
    int32_t n = 0;
    if (PgTextToInt(part + begin, end - begin, 0, &n) != 0 || n <= 0) return row.Fail(KVZP_PG_RC_BAD_VALUE);
    return row.Int(indexId, n - 1);
  }
  // The buffer holds the untrimmed part; TrimSpacesW shortens the copy.
  DP_INIT_OP_DEF* node = nullptr;
  // Example: " Last " has 6 units and gets a 14-byte buffer. Trimmed to 4 units, valueBytes
  // becomes 10 while the buffer keeps its 14 bytes.
  int rc = row.TextSized(nameId, part, units, (units + 1) * 2, (units + 1) * 2, &node);
  if (rc != 0) return rc;
  int32_t length = units;
  TrimSpacesW(node->value.pWC->pWC, &length, 1, 1);
  node->valueBytes = (length + 1) * 2;
  return 0;
}

// PARTS=(first[,second]) of the e-mail provider.
int Parts(Row& row) {
  // Text before the first "(" and after the closing ")" is ignored. "(First,Last)" gives a first
  // part of units 1 to 6 and a second part of units 7 to 11.
  const PgItem* item = row.item();
  const KVZP_WCHAR* t = item->value;
  int32_t n = item->valueUnits;
  int32_t open = 0;
  while (open < n && t[open] != u'(') ++open;
  // A value with no "(" fails with BAD_VALUE. A part that runs to the end without a closing ")"
  // fails with PARTS_NO_CLOSE.
  if (open == n) return row.Fail(KVZP_PG_RC_BAD_VALUE);
  int32_t firstBegin = open + 1, firstEnd = firstBegin;
  while (firstEnd < n && t[firstEnd] != u',' && t[firstEnd] != u')') ++firstEnd;
  if (firstEnd == n) return row.Fail(KVZP_PG_RC_PARTS_NO_CLOSE);
  bool second = t[firstEnd] == u',';
  int32_t secondBegin = firstEnd + 1, secondEnd = secondBegin;
  // The second part ends only at ")", so "(a,b,c)" gives "b,c" as the second part, which becomes a
  // column name.
  if (second) {
    while (secondEnd < n && t[secondEnd] != u')') ++secondEnd;
    if (secondEnd == n) return row.Fail(KVZP_PG_RC_PARTS_NO_CLOSE);
  }
  // The first part's operand is written before the second part is checked, so a bad second part
  // leaves it in place and counted.
  int rc = PartOperand(row, t + firstBegin, firstEnd - firstBegin, KVZP_OPR_EML_NAME1COL_INDEX,
                       KVZP_OPR_EML_NAME1COL_NAME);
  if (rc == 0 && second)
    rc = PartOperand(row, t + secondBegin, secondEnd - secondBegin, KVZP_OPR_EML_NAME2COL_INDEX,
                     KVZP_OPR_EML_NAME2COL_NAME);
  return rc;
}

// ID=[schema.]table of the lookup data source.
int LookupId(Row& row) {
  const PgItem* item = row.item();
  // The split is at the first dot: "S.T" gives table "T", then schema "S". "A.B.C" gives table
  // "B.C" and schema "A". ".T" gives an empty schema.
  int32_t dot = 0;
  while (dot < item->valueUnits && item->value[dot] != u'.') ++dot;
  // Without a dot, the whole value is the table and no schema operand is written.
  if (dot == item->valueUnits) return row.ValueText(KVZP_OPR_LDS_TABLE);
  int rc = row.Text(KVZP_OPR_LDS_TABLE, item->value + dot + 1, item->valueUnits - dot - 1);
  return rc != 0 ? rc : row.Text(KVZP_OPR_LDS_SCHEMA, item->value, dot);
}

// LIB: the three built-in data sources by their whole name, else a user library.
int LookupLibrary(Row& row) {
  const PgItem* item = row.item();
  // EqualsNoCaseNW compares against the whole value, so a name that only begins with a built-in
  // one falls through to the text form.
  auto is = [item](const KVZP_WCHAR* name) { return EqualsNoCaseNW(item->value, item->valueUnits, name) != 0; };
  if (is(u"RDQLUW")) return row.Int(KVZP_OPR_LDS_LIBRARY, KVZP_LDS_LIB_RDQLUW);
  if (is(u"RDQXVK")) return row.Int(KVZP_OPR_LDS_LIBRARY, KVZP_LDS_LIB_RDQXVK);
  if (is(u"ORACLE")) return row.Int(KVZP_OPR_LDS_LIBRARY, KVZP_LDS_LIB_ORACLE);
  // The same operand id then carries text instead of an integer.
  return row.ValueText(KVZP_OPR_LDS_LIBRARY);
}

// REMOVE of the affinity provider: "(" text ")", with room for the two
// options the end of the request may append.
int AffinityRemove(Row& row) {
  const PgItem* item = row.item();
  PgRequest* req = row.req();
  // Example: the value "ab" has 2 units, so valueBytes is 6. The buffer gets 22 bytes and the
  // count 10 bytes, which is 5 units: "(ab)" plus its terminator.
  int32_t valueBytes = (item->valueUnits + 1) * 2;
  DP_INIT_OP_DEF* node = nullptr;
  int rc = row.Node(&node);
  // No units are copied here, so the buffer stays zeroed and the terminator after ")" comes from
  // that zeroing. The error token is the raw value.
  if (rc == 0)
    rc = PgSetText(req, node, KVZP_OPR_COL_TRIM, item->value, 0, valueBytes + 16, valueBytes + 4, item->value,
                   item->valueUnits);
  if (rc != 0) return rc;
  KVZP_WCHAR* text = node->value.pWC->pWC;
  text[0] = u'(';
  // An empty value skips the copy and yields "()".
  if (item->valueUnits > 0) memcpy(text + 1, item->value, static_cast<size_t>(item->valueUnits) * 2);
  text[item->valueUnits + 1] = u')';
  // Remembered so the end of the request can read this operand again.
  req->remembered.colTrim = node;
  return 0;
}

int NidFormat(Row& row) {
  const PgItem* item = row.item();
  PgRequest* req = row.req();
  // Finds the table for the item's key and takes the first pattern that equals the whole value.
  // Without a match, the decoder receives an empty text.
  PgPatternTable table = PgNidPatterns(item->keyId);
  int32_t index = -1;
  for (int32_t i = 0; i < table.count && index < 0; ++i)
    if (EqualsNoCaseNW(item->value, item->valueUnits, table.patterns[i]) != 0) index = i;

  int32_t format = 0, separator = 0, flags = 0;
  uint16_t formatId = 0, separatorId = 0;
  DP_INIT_OP_DEF** flagsOperand = nullptr;
  uint16_t flagsId = 0;
  // The decoders read terminated text: give them the table's own entry.
  const KVZP_WCHAR* pattern = index >= 0 ? table.patterns[index] : u"";
  // The FMT_US key, like any other key routed here, takes the default branch. Only the UK and US
  // branches name a flags operand.
  switch (item->keyId) {
    case KVZP_PARSER_PARAM_FMT_FR:
      GetKVZPFormatNidFR(pattern, &format, &separator, &flags);
      formatId = KVZP_OPR_NID_FR_FORMAT;
      separatorId = KVZP_OPR_NID_FR_SEP;
      break;
    case KVZP_PARSER_PARAM_FMT_ES:
      GetKVZPFormatNidES(pattern, &format, &separator, &flags);
      formatId = KVZP_OPR_NID_ES_FORMAT;
      separatorId = KVZP_OPR_NID_ES_SEP;
      break;
    case KVZP_PARSER_PARAM_FMT_IT:
      GetKVZPFormatNidIT(pattern, &format, &separator, &flags);
      formatId = KVZP_OPR_NID_IT_FORMAT;
      separatorId = KVZP_OPR_NID_IT_SEP;
      break;
    case KVZP_PARSER_PARAM_FMT_UK:
      GetKVZPFormatNidUK(pattern, &format, &separator, &flags);
      formatId = KVZP_OPR_NID_UK_FORMAT;
      separatorId = KVZP_OPR_NID_UK_SEP;
      flagsOperand = &req->remembered.nidUkFlags;
      flagsId = KVZP_OPR_NID_UK_FLAGS;
      break;
    case KVZP_PARSER_PARAM_FMT_CA:
      GetKVZPFormatNidCA(pattern, &format, &separator, &flags);
      formatId = KVZP_OPR_NID_CA_FORMAT;
      separatorId = KVZP_OPR_NID_CA_SEP;
      break;
    default:  // United States
      GetKVZPFormatNidUS(pattern, &format, &separator, &flags);
      formatId = KVZP_OPR_NID_US_FORMAT;
      separatorId = KVZP_OPR_NID_US_SEP;
      flagsOperand = &req->remembered.nidUsFlags;
      flagsId = KVZP_OPR_NID_US_FLAGS;
      break;
  }
  int rc = 0;
  // Each result becomes an operand only when it is nonzero, so a decoder that leaves all three at
  // 0 adds nothing.
  if (format != 0) rc = row.Int(formatId, format);
  if (rc == 0 && separator != 0) rc = row.Int(separatorId, separator);
  // The US flags are ORed into the node that AREATABLE shares, so both options add up in one
  // operand.
  if (rc == 0 && flags != 0 && flagsOperand != nullptr) rc = row.FlagsOr(flagsOperand, flagsId, flags);
  return rc;
}

// Each key is handled by its provider. A key and provider pair not listed returns 0 and writes
// nothing, except PARTS, which fails for any provider other than e-mail. The marks are set before
// their operand is written, so they stay set even when the write fails.
int Map(Row& row) {
  PgRequest* req = row.req();
  PgRemembered& mem = req->remembered;
  PgMarks& marks = req->marks;
  const int32_t p = row.provider();
  const int32_t vt = row.valueType();
  const bool hash = p == KVZP_PARSER_PROVIDER_HASH;
  const bool hashLookup = p == KVZP_PARSER_PROVIDER_HASHLOOKUP;
  const bool col = p == KVZP_PARSER_PROVIDER_COL;
  const bool eml = p == KVZP_PARSER_PROVIDER_EML;

  switch (row.item()->keyId) {
    // The age DAY, MONTH, WEEK and YEAR accept a leading "+". PIVOT and SPECIFIC_YEAR do not.
    case KVZP_PARSER_AGE_PARM_DAY: return row.IntValue(KVZP_OPR_AGE_DAY, 0, true);
    case KVZP_PARSER_AGE_PARM_MONTH: return row.IntValue(KVZP_OPR_AGE_MONTH, 0, true);
    case KVZP_PARSER_AGE_PARM_PIVOT: return row.IntValue(KVZP_OPR_AGE_PIVOT);
    case KVZP_PARSER_AGE_PARM_SPECIFIC_YEAR: return row.IntValue(KVZP_OPR_AGE_SPECIFIC_YEAR);
    case KVZP_PARSER_AGE_PARM_WEEK: return row.IntValue(KVZP_OPR_AGE_WEEK, 0, true);
    case KVZP_PARSER_AGE_PARM_YEAR: return row.IntValue(KVZP_OPR_AGE_YEAR, 0, true);

    case KVZP_PARSER_CMN_PARM_ALGORITHM:
      if (eml || hash || hashLookup)
        return row.Int(KVZP_OPR_HASH_ALGO, Pick(vt, {{KVZP_PARSER_HASH_ALGO_NATIVE, KVZP_HASH_ALGO_NATIVE},
                                                     {KVZP_PARSER_HASH_ALGO_SHA256, KVZP_HASH_ALGO_SHA256}}));
      return 0;

    // For the affinity provider, CASE only marks upper case and writes no operand.
    case KVZP_PARSER_CMN_PARM_CASE:
      if (col) {
        if (vt == KVZP_PARSER_CASE_UPPER) marks.colUpper = true;
        return 0;
      }
      // A value type other than LOWER or UPPER still creates the e-mail flags node, with value 0,
      // when none exists yet.
      if (eml)
        return row.FlagsOr(&mem.emlFlags, KVZP_OPR_EML_FLAGS,
                           Pick(vt, {{KVZP_PARSER_CASE_LOWER, KVZP_EML_FLAG_LOWER},
                                     {KVZP_PARSER_CASE_UPPER, KVZP_EML_FLAG_UPPER}}));
      if (hash)
        return row.FlagsOr(&mem.hashFlags, KVZP_OPR_HASH_FLAGS,
                           vt == KVZP_PARSER_CASE_UPPER ? KVZP_HASH_FLAG_UPPER : 0);
      if (hashLookup)
        return row.FlagsOr(&mem.lkpFlags, KVZP_OPR_LKP_FLAGS,
                           vt == KVZP_PARSER_CASE_UPPER ? KVZP_FLAG_LOOKUP_SRC_UPR : 0);
      return 0;

    case KVZP_PARSER_CMN_PARM_DSTFLD: return row.ValueText(KVZP_OPR_HASH_DSTFLD, &mem.hashDstFld);
    case KVZP_PARSER_CMN_PARM_DST_DATE_FORMAT:
      return p == KVZP_PARSER_PROVIDER_AGE ? row.ValueText(KVZP_OPR_DST_DATE_FORMAT) : 0;
    case KVZP_PARSER_CMN_PARM_HASHFLD: return row.ValueText(KVZP_OPR_LKP_HASHFLD);

    case KVZP_PARSER_CMN_PARM_METHOD:
      // MASK and RANDOM apply to every provider. HASH applies only to the affinity and e-mail
      // providers.
      if (vt == KVZP_PARSER_METHOD_MASK || vt == KVZP_PARSER_METHOD_RANDOM) {
        marks.methodGiven = true;
        return row.Int(KVZP_OPR_METHOD, vt == KVZP_PARSER_METHOD_MASK ? KVZP_METHOD_MASK : KVZP_METHOD_RANDOM);
      }
      if (vt == KVZP_PARSER_METHOD_HASH && col) {
        marks.colMaskGiven = true;
        return row.Int(KVZP_OPR_COL_MASK, KVZP_COL_MASK_HASH);
      }
      if (vt == KVZP_PARSER_METHOD_HASH && eml) return row.FlagsOr(&mem.emlFlags, KVZP_OPR_EML_FLAGS, KVZP_EML_FLAG_HASH);
      return 0;

    case KVZP_PARSER_CMN_PARM_PARTS: return eml ? Parts(row) : row.Fail(KVZP_PG_RC_BAD_VALUE);

    // Each later PATTERN overwrites the credit-card flags. Any other value type creates the node
    // with value 0 only when none exists.
    case KVZP_PARSER_CMN_PARM_PATTERN:
      if (p != KVZP_PARSER_PROVIDER_CCN) return 0;
      if (vt == KVZP_PARSER_ISSUER_COPYSOURCE) return row.FlagsAssign(&mem.ccnFlags, KVZP_OPR_CCN_FLAGS, true, KVZP_FLAG_CCN_ISSUER6);
      if (vt == KVZP_PARSER_ISSUER_RANDOMSUFFIX) return row.FlagsAssign(&mem.ccnFlags, KVZP_OPR_CCN_FLAGS, true, KVZP_FLAG_CCN_RANDOM);
      return row.FlagsAssign(&mem.ccnFlags, KVZP_OPR_CCN_FLAGS, false, 0);

    case KVZP_PARSER_CMN_PARM_PRESERVE_NULL:
      return IsKeyedLookup(p) ? row.ValueText(KVZP_OPR_LKP_PRESERVE_NULL) : 0;
    case KVZP_PARSER_CMN_PARM_PRESERVE_SPACES:
      return IsKeyedLookup(p) ? row.ValueText(KVZP_OPR_LKP_PRESERVE_SPACES) : 0;
    case KVZP_PARSER_CMN_PARM_PRESERVE_ZEROLENGTH:
      return IsKeyedLookup(p) ? row.ValueText(KVZP_OPR_LKP_PRESERVE_ZEROLENGTH) : 0;

    case KVZP_PARSER_CMN_PARM_RATE:
      if (!IsSwap(p)) return 0;
      // A non-integer value adds an operand that carries only its id.
      return vt == KVZP_VOCAB_INTEGER ? row.IntValue(KVZP_OPR_DS_RATE) : row.Presence(KVZP_OPR_DS_RATE);

    case KVZP_PARSER_CMN_PARM_REMOVE:
      if (col) return AffinityRemove(row);
      if (hash) return row.ValueText(KVZP_OPR_HASH_TRIM);
      if (hashLookup) return row.ValueText(KVZP_OPR_LKP_TRIM);
      return 0;

    case KVZP_PARSER_CMN_PARM_REPLACE: return IsLookup(p) ? row.ValueText(KVZP_OPR_LKP_REPLACE) : 0;

    case KVZP_PARSER_CMN_PARM_RULE:
      if (!col) return 0;
      if (vt == KVZP_PARSER_COLBIN_SCALED) return row.Int(KVZP_OPR_COL_BINARY, KVZP_COL_BINARY_SCALED);
      if (vt == KVZP_PARSER_COL_PARM_COLBIN) return row.Int(KVZP_OPR_COL_BINARY, 1);
      if (vt == KVZP_PARSER_COL_PARM_COLNUM) return row.Int(KVZP_OPR_COL_NUM, 1);
      return 0;

    case KVZP_PARSER_CMN_PARM_SEED: return Seed(row);

    case KVZP_PARSER_CMN_PARM_SEPARATOR:
      if (eml)
        return row.Int(KVZP_OPR_EML_SEPARATOR, Pick(vt, {{KVZP_PARSER_SEPARATOR_DOT, KVZP_EML_SEP_DOT},
                                                         {KVZP_PARSER_SEPARATOR_UNDERSCORE, KVZP_EML_SEP_UNDERSCORE}}));
      return hash ? row.ValueText(KVZP_OPR_HASH_SEPARATOR) : 0;

    case KVZP_PARSER_CMN_PARM_SIZE:
      if (!IsSwap(p)) return 0;
      return vt == KVZP_VOCAB_INTEGER ? row.IntValue(KVZP_OPR_DS_SIZE) : row.Presence(KVZP_OPR_DS_SIZE);

    // Only a quoted value is kept. SEARCH writes to the same operand and sets the same mark.
    case KVZP_PARSER_CMN_PARM_SOURCE:
      if (vt != KVZP_PARSER_STRING_WITH_QUOTES) return 0;
      marks.sourceGiven = true;
      return row.ValueText(KVZP_OPR_SOURCE_COLS);

    case KVZP_PARSER_CMN_PARM_SPECIALVALUE_MULTICOL_MIXED: return row.IntValue(KVZP_OPR_HASH_MULTICOL_MIXED);
    case KVZP_PARSER_CMN_PARM_SPECIALVALUE_MULTICOL_NULL: return row.IntValue(KVZP_OPR_HASH_MULTICOL_NULL);
    case KVZP_PARSER_CMN_PARM_SPECIALVALUE_MULTICOL_SPACES: return row.IntValue(KVZP_OPR_HASH_MULTICOL_SPACES);
    case KVZP_PARSER_CMN_PARM_SPECIALVALUE_MULTICOL_ZEROLEN: return row.IntValue(KVZP_OPR_HASH_MULTICOL_ZEROLEN);
    case KVZP_PARSER_CMN_PARM_SPECIALVALUE_SINGLECOL_NULL: return row.IntValue(KVZP_OPR_HASH_SINGLECOL_NULL);
    case KVZP_PARSER_CMN_PARM_SPECIALVALUE_SINGLECOL_SPACES: return row.IntValue(KVZP_OPR_HASH_SINGLECOL_SPACES);
    case KVZP_PARSER_CMN_PARM_SPECIALVALUE_SINGLECOL_ZEROLEN: return row.IntValue(KVZP_OPR_HASH_SINGLECOL_ZEROLEN);

    case KVZP_PARSER_CMN_PARM_SRC_DATE_FORMAT:
      if (p == KVZP_PARSER_PROVIDER_AGE || hash || IsKeyedLookup(p)) return row.ValueText(KVZP_OPR_SRC_DATE_FORMAT);
      return 0;

    case KVZP_PARSER_CMN_PARM_SWITCH:
      // Marked before the copy, so the mark holds even if the copy fails.
      marks.switchGiven = true;
      return row.ValueText(KVZP_OPR_SWITCH_LITERAL);

    case KVZP_PARSER_CMN_PARM_TMPDIR: return IsLookup(p) ? row.ValueText(KVZP_OPR_LKP_CACHE_TEMP_PATH) : 0;

    // TRIM writes no operand. It only marks right trimming for the affinity provider.
    case KVZP_PARSER_CMN_PARM_TRIM:
      if (col && vt == KVZP_PARSER_TRIM_RIGHT) marks.colRightTrim = true;
      return 0;

    case KVZP_PARSER_CMN_PARM_VALIDATE:
      return row.FlagsOr(&mem.flags, KVZP_OPR_FLAGS, vt == KVZP_PARSER_PARAMVAL_YES ? KVZP_FLAG_VALIDATE_INPUT : 0);
    case KVZP_PARSER_CMN_PARM_WHENINVALID:
      return row.FlagsOr(&mem.flags, KVZP_OPR_FLAGS,
                         vt == KVZP_PARSER_WHENINVALID_PRESERVE ? KVZP_FLAG_IGNORE_INVALID : 0);

    case KVZP_PARSER_CMN_PARM_WHENMIXED:
      // Refuses values longer than 11 units, as the WHEN pairs do.
      if (hash) return row.IntValue(KVZP_OPR_HASH_MULTICOL_MIXED, 11);
      if (hashLookup) return row.IntValue(KVZP_OPR_LKP_MULTICOL_MIXED, 11);
      return 0;
    case KVZP_PARSER_CMN_PARM_WHENNOTFOUND:
      return IsKeyedLookup(p) && vt == KVZP_PARSER_WHENNOTFOUND_PRESERVE ? row.Presence(KVZP_OPR_LKP_NOTFOUND_PRESERVE) : 0;
    case KVZP_PARSER_CMN_PARM_WHENNULL:
      if (hash) return row.IntPair(KVZP_OPR_HASH_SINGLECOL_NULL, KVZP_OPR_HASH_MULTICOL_NULL);
      if (hashLookup) return row.IntPair(KVZP_OPR_LKP_SINGLECOL_NULL, KVZP_OPR_LKP_MULTICOL_NULL);
      return 0;
    case KVZP_PARSER_CMN_PARM_WHENSPACE:
      if (hash) return row.IntPair(KVZP_OPR_HASH_SINGLECOL_SPACES, KVZP_OPR_HASH_MULTICOL_SPACES);
      if (hashLookup) return row.IntPair(KVZP_OPR_LKP_SINGLECOL_SPACES, KVZP_OPR_LKP_MULTICOL_SPACES);
      return 0;
    case KVZP_PARSER_CMN_PARM_WHENZEROLEN:
      if (hash) return row.IntPair(KVZP_OPR_HASH_SINGLECOL_ZEROLEN, KVZP_OPR_HASH_MULTICOL_ZEROLEN);
      if (hashLookup) return row.IntPair(KVZP_OPR_LKP_SINGLECOL_ZEROLEN, KVZP_OPR_LKP_MULTICOL_ZEROLEN);
      return 0;

    case KVZP_PARSER_COL_PARM_COLLEN:
      if (vt == KVZP_VOCAB_INTEGER) return row.IntValue(KVZP_OPR_COL_LENGTH);
      // MAX stores KVZP_COL_LENGTH_MAX. Any other non-integer type stores 0.
      return row.Int(KVZP_OPR_COL_LENGTH, vt == KVZP_PARSER_COLLEN_MAX ? KVZP_COL_LENGTH_MAX : 0);
    case KVZP_PARSER_COL_PARM_COPY: return row.ValueText(KVZP_OPR_COL_COPY);

    case KVZP_PARSER_DS_PARM_CLASSIFIER: return row.ValueText(KVZP_OPR_DS_CLASSIFIER);
    case KVZP_PARSER_DS_PARM_CONTROL: return row.ValueText(KVZP_OPR_DS_CONTROL);
    case KVZP_PARSER_DS_PARM_LOCKED:
      // The unit counts 4 and 5 are the lengths of "TRUE" and "FALSE". Any other value type adds
      // an operand that carries only its id.
      if (vt == KVZP_PARSER_PARAMVAL_YES) return row.Text(KVZP_OPR_DS_LOCKED, u"TRUE", 4);
      if (vt == KVZP_PARSER_PARAMVAL_NO) return row.Text(KVZP_OPR_DS_LOCKED, u"FALSE", 5);
      return row.Presence(KVZP_OPR_DS_LOCKED);
    case KVZP_PARSER_DS_PARM_SWAP_FIELD: return row.ValueText(KVZP_OPR_DS_SWAP_FIELD);

    // HASHDOMAIN is not checked against the provider.
    case KVZP_PARSER_EML_PARM_HASHDOMAIN:
      return row.Int(KVZP_OPR_EML_HASHDOMAIN, Pick(vt, {{KVZP_PARSER_HASHDOMAIN_KEEP, KVZP_EML_HASHDOMAIN_KEEP},
                                                        {KVZP_PARSER_HASHDOMAIN_REGISTERED, KVZP_EML_HASHDOMAIN_REGISTERED},
                                                        {KVZP_PARSER_HASHDOMAIN_UNREGISTERED, KVZP_EML_HASHDOMAIN_UNREGISTERED}}));
    case KVZP_PARSER_EML_PARM_LITDOMAIN: return row.ValueText(KVZP_OPR_EML_LITDOMAIN);
    case KVZP_PARSER_EML_PARM_NAME1COL_FIRSTCHAR:
      return row.FlagsOr(&mem.emlFlags, KVZP_OPR_EML_FLAGS, vt == KVZP_PARSER_PARAMVAL_YES ? KVZP_EML_FLAG_FIRSTCHAR : 0);
    case KVZP_PARSER_EML_PARM_USERPREFIX: return row.ValueText(KVZP_OPR_EML_USERPRFX);

    case KVZP_PARSER_HASH_PARM_HASHMAX: return row.IntValue(KVZP_OPR_HASH_MAXVALUE);

    case KVZP_PARSER_LDS_PARM_CONNECTION_STRING: return row.ValueText(KVZP_OPR_LDS_CONNECTION_STRING);
    case KVZP_PARSER_LDS_PARM_ID: return LookupId(row);
    case KVZP_PARSER_LDS_PARM_LIBRARY: return LookupLibrary(row);
    case KVZP_PARSER_LDS_PARM_PASSWORD: return row.ValueText(KVZP_OPR_LDS_PASSWORD);
    case KVZP_PARSER_LDS_PARM_USERNAME: return row.ValueText(KVZP_OPR_LDS_USERNAME);

    case KVZP_PARSER_LKP_PARM_CACHE:
      // The cache bits add up with the other lookup flags. CACHE=MEMORY gives 1|0x20 = 0x21, and a
      // later upper-case CASE on the hash lookup raises it to 0x25.
      return row.FlagsOr(&mem.lkpFlags, KVZP_OPR_LKP_FLAGS,
                         Pick(vt, {{KVZP_PARSER_LKP_CACHE_MEMFILE, KVZP_FLAG_LOOKUP_CACHE},
                                   {KVZP_PARSER_LKP_CACHE_MEMORY, KVZP_FLAG_LOOKUP_CACHE | KVZP_FLAG_LOOKUP_USE_MEM_CACHE_ONLY},
                                   {KVZP_PARSER_PARAMVAL_NO, KVZP_FLAG_LOOKUP_NOCACHE}}));
    case KVZP_PARSER_LKP_PARM_CACHESIZE:
      // A non-integer cache size still writes the operand, with 0.
      return vt == KVZP_VOCAB_INTEGER ? row.IntValue(KVZP_OPR_LKP_CACHESIZE) : row.Int(KVZP_OPR_LKP_CACHESIZE, 0);
    case KVZP_PARSER_LKP_PARM_LIMIT: return row.IntValue(KVZP_OPR_LKP_LIMIT);
    case KVZP_PARSER_LKP_PARM_OPERATOR:
      return row.Int(KVZP_OPR_LKP_OPERATOR, Pick(vt, {{KVZP_PARSER_OPERATOR_AND, KVZP_LKP_OPERATOR_AND},
                                                      {KVZP_PARSER_OPERATOR_OR, KVZP_LKP_OPERATOR_OR}}));
    case KVZP_PARSER_LKP_PARM_SEARCH:
      marks.sourceGiven = true;
      return row.ValueText(KVZP_OPR_SOURCE_COLS);

    case KVZP_PARSER_NID_PARM_AREATABLE:
      return row.FlagsOr(&mem.nidUsFlags, KVZP_OPR_NID_US_FLAGS,
                         Pick(vt, {{KVZP_PARSER_AREATABLE_DIST, KVZP_NID_AREATABLE_DIST},
                                   {KVZP_PARSER_AREATABLE_XVK, KVZP_NID_AREATABLE_XVK}}));

    case KVZP_PARSER_PARAM_FMT_CA:
    case KVZP_PARSER_PARAM_FMT_ES:
    case KVZP_PARSER_PARAM_FMT_FR:
    case KVZP_PARSER_PARAM_FMT_IT:
    case KVZP_PARSER_PARAM_FMT_UK:
    case KVZP_PARSER_PARAM_FMT_US:
      return NidFormat(row);

    // These keys add no operand here and return 0.
    default:  // CODEPAGE, CPTYPE, DISCARDLIMIT, user-provider keys and the rest
      return 0;
  }
}

}  // namespace

// The row lives only for this call. The count is written even when mapping fails, so the caller
// learns how many nodes the failed item used.
int PgMapItem(PgRequest* req, const PgItem* item, int16_t* added) {
  Row row(req, item);
  int rc = Map(row);
  *added = row.added();
  return rc;
}
