// HASH provider: Init (options, source buffers, columns and their
// conversions, seed, hash module), GetInfo and Terminate.
#include <stdlib.h>
#include <string.h>

#include <string>

#include "hash_internal.h"
#include "kvzp_errentry.h"
#include "kvzp_tokens.h"
#include "kvzp_prvpacked.h"
#include "kvzp_prvtext.h"
#include "kvzp_prvwrite.h"
#include "kvzp_trace.h"
#include "kvzp_types.h"
#include "kvzp_wchar.h"
#include "kvzp_wtext.h"

namespace {

// Component name that HashTrace and HashRecord pass with every trace line this file writes.
const char kComponent[] = "HASH_SRVPRV";

// Used for DATETIME_SZ and DATETIME_WSZ sources when no SRC_DATE_FORMAT operand is given;
// InitSteps copies it in before BuildSources, so the widths of those columns include its length.
const KVZP_WCHAR kDefaultSourceDateFormat[] = u"%DD/%MM/%YYYY %HH24:%MI:%SS:%FFFFFF";
// Fixed formats for ODBC date, time and timestamp columns. Each is parsed at most once per
// instance by HangFixed, and every column of that type shares the result.
const KVZP_WCHAR kDateFormat[] = u"%YYYY-%MM-%DD";
const KVZP_WCHAR kTimeFormat[] = u"%HH24.%MI.%SS";
const KVZP_WCHAR kTimestampFormat[] = u"%YYYY-%MM-%DD-%HH24.%MI.%SS.%FFFFFF";
constexpr int32_t kSourceDateCodesRoom = HASH_DATE_FORMAT_UNITS;  // one item per character, end item, spare
// Caps the characters taken from a SRC_DATE_FORMAT operand. The terminator goes at index n, so up
// to 101 units are written into sourceDateFormat.
constexpr int32_t kMaxSourceDateFormat = 100;
// Width for a column that reports no display width and has no positive length. Its buffer is then
// 2048 * 2 + 2 = 4098 bytes.
constexpr int32_t kUnknownLengthWidth = 2048;
// The converted environment variable name may take at most 255 bytes, so the terminator written
// after it always fits.
constexpr size_t kEnvNameBytes = 256;

// Conversions by data type: to text (sources, seed) and from text (destination).
struct Conversion {
  int16_t dataType;
  KVZP_CONVERT_FN toText;
  KVZP_CONVERT_FN fromText;
};

// CheckColumn searches this table in order and takes the first entry whose type matches. The date
// and time entries have no fromText, and their functions have other signatures, so they are cast
// to the common pointer type. The DATETIME entries convert to a timestamp, which HangFormat's
// timestamp codes then render as text.
const Conversion kConversions[] = {
    {KVZP_DT_CHAR, KVZPCnvCharToWVarcharSz, KVZPCnvWVarcharSzToChar},
    {KVZP_DT_VARCHAR, KVZPCnvVarcharToWVarcharSz, KVZPCnvWVarcharSzToVarchar},
    {KVZP_DT_VARCHAR_SZ, KVZPCnvVarcharSzToWVarcharSz, KvzpPrvWVarcharSzToVarcharSz},
    {KVZP_DT_WCHAR, KVZPCnvWCharToWVarcharSz, KVZPCnvWVarcharSzToWChar},
    {KVZP_DT_WVARCHAR, KVZPCnvWVarcharToWVarcharSz, KVZPCnvWVarcharSzToWVarchar},
    {KVZP_DT_WVARCHAR_SZ, KVZPCnvWVarcharSzToWVarcharSz, KvzpPrvWVarcharSzToWVarcharSzOut},
    {KVZP_DT_LONG_LONG, KVZPCnvLongLongToWVarcharSz, KVZPCnvWVarcharSzToLongLong},
    {KVZP_DT_U_LONG_LONG, KVZPCnvULONGLONGToWVarcharSz, KVZPCnvWVarcharSzToULONGLONG},
    {KVZP_DT_INTEGER, KVZPCnvIntToWVarcharSz1, KVZPCnvWVarcharSzToInt1},
    {KVZP_DT_U_INTEGER, KVZPCnvUIntToWVarcharSz, KVZPCnvWVarcharSzToUInt},
    {KVZP_DT_DECIMAL_PKD, KvzpPrvDecPkdToWVarcharSz, KvzpPrvWVarcharSzToDecPkd},
    {KVZP_DT_ODBC_DATE, reinterpret_cast<KVZP_CONVERT_FN>(KVZPCnvKVZPDateToWVarcharSz), nullptr},
    {KVZP_DT_ODBC_TIME, reinterpret_cast<KVZP_CONVERT_FN>(KVZPCnvKVZPTimeToWVarcharSz), nullptr},
    {KVZP_DT_ODBC_TIMESTAMP, reinterpret_cast<KVZP_CONVERT_FN>(KVZPCnvKVZPTSToWVarcharSz), nullptr},
    {KVZP_DT_DATETIME_SZ, reinterpret_cast<KVZP_CONVERT_FN>(KVZPCnvDateTimeSzToKVZPTS), nullptr},
    {KVZP_DT_DATETIME_WSZ, reinterpret_cast<KVZP_CONVERT_FN>(KVZPCnvDateTimeWSzToKVZPTS), nullptr},
    {KVZP_DT_DOUBLE, KVZPCnvDblToWVarcharSz, KVZPCnvWVarcharSzToDbl},
    {KVZP_DT_FLOAT, KVZPCnvFltToWVarcharSz, KVZPCnvWVarcharSzToFlt},
    {KVZP_DT_SMALLINT, KVZPCnvSmallIntToWVarcharSz, KVZPCnvWVarcharSzToSmallInt},
    {KVZP_DT_USMALLINT, KVZPCnvSmallUIntToWVarcharSz, KVZPCnvWVarcharSzToSmallUInt},
    {KVZP_DT_TINYINT, KVZPCnvTinyIntToWVarcharSz, KVZPCnvWVarcharSzToTinyInt},
    {KVZP_DT_UTINYINT, KVZPCnvTinyUIntToWVarcharSz, KVZPCnvWVarcharSzToTinyUInt},
    {KVZP_DT_ORA_VARNUM, KVZPCnvOraVarnumToWVarcharSz_Unsigned, KVZPCnvWVarcharSz_UnsignedToOraVarnum},
};

// InitSteps also requires a destination type to have an entry in kConversions. It checks this list
// only after the maximum has been settled.
bool AcceptedDestination(int16_t type) {
  switch (type) {
    case KVZP_DT_CHAR:
    case KVZP_DT_VARCHAR:
    case KVZP_DT_VARCHAR_SZ:
    case KVZP_DT_WCHAR:
    case KVZP_DT_WVARCHAR:
    case KVZP_DT_WVARCHAR_SZ:
    case KVZP_DT_LONG_LONG:
    case KVZP_DT_INTEGER:
    case KVZP_DT_DECIMAL_PKD:
    case KVZP_DT_DOUBLE:
    case KVZP_DT_FLOAT:
    case KVZP_DT_SMALLINT:
    case KVZP_DT_TINYINT:
    case KVZP_DT_ORA_VARNUM:
      return true;
    default:
      return false;
  }
}

// The largest whole number a FLOAT holds with all the ones below it.
constexpr uint64_t kFloatExactMaximum = 16777216u;

// The maximum a destination type implies when none is given (0: none).
uint64_t DefaultMaximum(int16_t type) {
  // With no MAXVALUE, an INTEGER destination gets 2147483647 and a SMALLINT one gets 32767. A CHAR
  // destination gets 0, which makes Init fail with HASH_RC_NO_DEFAULT_MAXIMUM, so text
  // destinations need an explicit MAXVALUE.
  switch (type) {
    case KVZP_DT_INTEGER: return 2147483647u;
    case KVZP_DT_SMALLINT: return 32767u;
    case KVZP_DT_USMALLINT: return 65535u;
    case KVZP_DT_TINYINT: return 127u;
    case KVZP_DT_UTINYINT: return 255u;
    default: return 0;
  }
}

// Options gathered from the operand chain; the texts point into the
// service definition and live only during Init.
struct Options {
  const KVZP_WCHAR* envName = nullptr;
  // The first ALGORITHM or ALGO operand sets this. A second operand of either id fails with
  // HASH_RC_TWO_ALGORITHMS.
  bool algorithmGiven = false;
};

// A copy of a text operand's value (null for an empty one); 0 or -1.
int CopyText(const KVZP_WCHAR* text, KVZP_WCHAR** out) {
  // The earlier copy is freed first, so a repeated operand replaces the old value and does not
  // leak it. An empty operand leaves null and still succeeds; for example, an empty TRIM clears
  // trimming.
  free(*out);
  *out = nullptr;
  if (text == nullptr || text[0] == 0) return 0;
  return CopyWideString(text, out, 1) == 0 ? 0 : -1;
}

const KVZP_WCHAR* TextOf(const OPRI* op) {
  // Both wide and multibyte operand kinds are read through pWC. Every other kind gives null, which
  // CopyText treats as empty.
  return (op->valueKind == KVZP_OPVAL_WSTR || op->valueKind == KVZP_OPVAL_MBSTR) ? op->pWC : nullptr;
}

// Column names: a copy, upper-cased unless quoted.
int CopyName(const KVZP_WCHAR* text, KVZP_WCHAR** out) {
  if (CopyText(text, out) != 0) return -1;
  // An empty name stays null and is not upper-cased. InitSteps later reports a null destination as
  // HASH_RC_NO_DEST.
  if (*out != nullptr) UpperCaseUnlessQuotedW(*out, static_cast<int32_t>(KvzpWideLength(*out)));
  return 0;
}

// The separator as the bytes it adds to the joined text: one byte up to
// U+00FF, the UTF-8 form above.
void SetSeparator(HashControlBlock* hash, const KVZP_WCHAR* text) {
  // Both fields are reset first, so an empty SEPARATOR operand removes a separator given earlier.
  hash->separator = 0;
  hash->separatorLength = 0;
  if (text == nullptr || text[0] == 0) return;
  // Only the first character counts. ',' gives one byte. U+00E9 also gives one byte rather than
  // its two-byte UTF-8 form. U+20AC gives three bytes.
  uint32_t c = text[0];
  hash->separator = text[0];
  if (c <= 0xFF) {
    hash->separatorBytes[0] = static_cast<char>(c);
    hash->separatorLength = 1;
    return;
  }
  // A surrogate pair is combined first. For example, D83D DE00 gives 0x10000 + (0x3D << 10) +
  // 0x200 = 0x1F600, which is four bytes. A high surrogate with no low one after it is encoded as
  // the code unit itself.
  if (c >= 0xD800 && c <= 0xDBFF && text[1] >= 0xDC00 && text[1] <= 0xDFFF)
    c = 0x10000 + ((c - 0xD800) << 10) + (text[1] - 0xDC00u);
  hash->separatorLength = KvzpEncodeUtf8(c, hash->separatorBytes);
}

// Holds Init's working state. The destructor frees the two name copies on every path out of Init,
// because they are needed only to find columns. Fail records the error and returns its code, so
// callers can write return st.Fail(...).
struct InitState {
  InitState(BLKI* b, HashControlBlock* h) : block(b), hash(h) {}
  BLKI* block;
  HashControlBlock* hash;
  KVZP_WCHAR* destName = nullptr;
  KVZP_WCHAR* seedName = nullptr;
  Options options;

  ~InitState() {
    free(destName);
    free(seedName);
  }
  int Fail(int32_t code, const char* text, std::initializer_list<KvzpTraceToken> tokens = {}) {
    HashRecord(block, 0, code, "Init", text, tokens);
    return code;
  }
};

int ApplyOperand(InitState& st, const OPRI* op) {
  HashControlBlock* hash = st.hash;
  // Every seed form counts toward the one-seed rule, HMAC included. For example, SEED 7 followed
  // by SEED RANDOM fails with HASH_RC_MULTIPLE_SEEDS.
  auto seedKind = [&](uint8_t kind) {
    if (hash->seedKind != HASH_SEED_NONE) return st.Fail(HASH_RC_MULTIPLE_SEEDS, "Multiple SEED operands specified");
    hash->seedKind = kind;
    return 0;
  };
  int rc = 0;
  switch (op->operandId) {
    case KVZP_OPR_HASH_MAXVALUE:
      // The value is narrowed to 32 bits. Zero stands for "not given", and InitSteps then takes
      // the default from the destination type.
      hash->maximum = static_cast<uint32_t>(op->iValue);
      break;
    case KVZP_OPR_HASH_SEED_LITERAL:
      // A literal seed is narrowed to 32 bits.
      if ((rc = seedKind(HASH_SEED_LITERAL)) == 0) hash->seed = static_cast<uint32_t>(op->iValue);
      break;
    case KVZP_OPR_HASH_SEED_ENVVAR:
      // Only the pointer is kept. ReadEnvironmentSeed reads it later in the same Init, after the
      // operand walk.
      if ((rc = seedKind(HASH_SEED_ENVVAR)) == 0) st.options.envName = TextOf(op);
      break;
    case KVZP_OPR_HASH_SEED_RANDOM:
      rc = seedKind(HASH_SEED_RANDOM);
      break;
    case KVZP_OPR_HASH_SEED_FLDNAME:
      // The seed kind is already set when the copy fails, but the walk stops on the returned code.
      if ((rc = seedKind(HASH_SEED_COLUMN)) == 0 && CopyName(TextOf(op), &st.seedName) != 0)
        rc = st.Fail(HASH_RC_SEED_MEMORY, "Failed to allocate memory for SEED field name");
      break;
    case KVZP_OPR_HASH_HMAC:
      rc = seedKind(HASH_SEED_HMAC);
      break;
    case KVZP_OPR_HASH_DSTFLD:
      if (CopyName(TextOf(op), &st.destName) != 0)
        rc = st.Fail(HASH_RC_DEST_MEMORY, "Failed to allocate memory for destination field name");
      break;
    case KVZP_OPR_HASH_TRIM:
      if (CopyText(TextOf(op), &hash->trim) != 0)
        rc = st.Fail(HASH_RC_TRIM_MEMORY, "Failed to allocate memory to store Trim Characters");
      break;
    case KVZP_OPR_HASH_SEPARATOR:
      SetSeparator(hash, TextOf(op));
      break;
    case KVZP_OPR_HASH_FLAGS:
      // The raw value is kept for now. InitSteps later reduces it to the UPPER bit alone.
      hash->flags = static_cast<uint32_t>(op->iValue);
      break;
    case KVZP_OPR_HASH_ALGORITHM:
    case KVZP_OPR_HASH_ALGO:
      // ALGORITHM and ALGO are interchangeable, and either counts toward the once-only rule.
      if (st.options.algorithmGiven) return st.Fail(HASH_RC_TWO_ALGORITHMS, "Hash algorithm specified twice");
      st.options.algorithmGiven = true;
      hash->algorithm = static_cast<uint32_t>(op->iValue);
      break;
    case KVZP_OPR_HASH_SINGLECOL_NULL:
    case KVZP_OPR_HASH_SINGLECOL_SPACES:
    case KVZP_OPR_HASH_SINGLECOL_ZEROLEN:
    case KVZP_OPR_HASH_MULTICOL_NULL:
    case KVZP_OPR_HASH_MULTICOL_SPACES:
    case KVZP_OPR_HASH_MULTICOL_ZEROLEN:
    case KVZP_OPR_HASH_MULTICOL_MIXED:
      // The slot is the offset from SINGLECOL_NULL, so the seven ids must be consecutive in this
      // order: SINGLECOL_NULL goes to slot 0 and MULTICOL_MIXED to slot 6. Init fills the defaults
      // before the walk.
      hash->fixedValues[op->operandId - KVZP_OPR_HASH_SINGLECOL_NULL] = op->iValue;
      break;
    case KVZP_OPR_SRC_DATE_FORMAT: {
      const KVZP_WCHAR* text = TextOf(op);
      // An empty format keeps any earlier one, or the default that InitSteps fills in later.
      if (text == nullptr || text[0] == 0) break;
      // A longer format is cut to its first 100 units without an error.
      size_t n = KvzpWideLengthN(text, kMaxSourceDateFormat);
      memcpy(hash->sourceDateFormat, text, n * sizeof(KVZP_WCHAR));
      hash->sourceDateFormat[n] = 0;
      break;
    }
    default:
      break;
  }
  return rc;
}

// Finds a column by its exact UTF-16 name among the block's fields.
int FindColumn(BLKI* block, const KVZP_WCHAR* name, HashColumn** out) {
  // index counts every field, including nameless ones, so it is the field's position in the
  // block's list. The match is exact and case-sensitive. Operand names are upper-cased unless
  // quoted, so DSTFLD out matches a field named OUT. The return is 0 when found, with a HashColumn
  // owned by the control block; -1 on allocation failure; 1 when not found.
  int16_t index = 0;
  for (FLDI* f = block->pFields; f != nullptr; f = f->pNext, ++index) {
    if (f->pWCName == nullptr) continue;
    size_t n = KvzpWideLength(name);
    if (KvzpWideLength(f->pWCName) == n && memcmp(f->pWCName, name, n * sizeof(KVZP_WCHAR)) == 0) {
      *out = static_cast<HashColumn*>(calloc(1, sizeof(HashColumn)));
      if (*out == nullptr) return -1;
      (*out)->index = index;
      (*out)->field = f;
      return 0;
    }
  }
  return 1;
}

int BuildSources(InitState& st) {
  BLKI* block = st.block;
  HashControlBlock* hash = st.hash;
  // New entries are appended through a tail pointer, so hash->sources keeps the order of the
  // block's source chain.
  HashSource** tail = &hash->sources;
  int16_t count = 0;
  // This runs after InitSteps has put either the given format or the default in place. Its length
  // is added to the width of any field for which DataTypeDisplayWidth reports extra bytes.
  int32_t formatLength = static_cast<int32_t>(KvzpWideLength(hash->sourceDateFormat));
  // The walk stops at the end of the chain or after sourceCount entries, whichever comes first.
  for (SRCI* src = &block->source; src != nullptr && count < block->sourceCount; src = src->pNext, ++count) {
    FLDI* field = src->pField;
    if (field == nullptr) return st.Fail(HASH_RC_NULL_FIELD, "NULL hash field found");
    const KVZP_WCHAR* name = field->pWCName != nullptr ? field->pWCName : u"";
    HashSource* entry = static_cast<HashSource*>(calloc(1, sizeof(HashSource)));
    if (entry == nullptr)
      return st.Fail(HASH_RC_SOURCE_MEMORY, "Failed to allocate memory for source field",
                     {{name, KVZP_DT_WVARCHAR_SZ, KVZP_TOKID_COLNAME, 0}});
    *tail = entry;
    // The entry is linked in before its buffer is allocated. If a later step fails,
    // FreeHashControlBlock still reaches and frees it.
    tail = &entry->next;
    entry->column = src;
    int32_t width = 0;
    int32_t rc = DataTypeDisplayWidth(field, &width);
    if (rc == KVZP_TYPES_RC_NO_LENGTH) {
      // For example, a field with no display width and length 40 gets width 40; with length 0 it
      // gets 2048.
      width = field->length >= 1 ? field->length : kUnknownLengthWidth;
    } else if (rc == KVZP_TYPES_RC_EXTRA_BYTES) {
      width += formatLength;
    } else if (rc != 0) {
      // Any other code from the width helper is returned unchanged, with no record made here.
      return rc;
    }
    // The whole allocation is the conversions' room: a value of full width
    // and its terminator fit.
    entry->bufferBytes = width * 2 + 2;
    // For example, width 16 gives 34 bytes: 16 UTF-16 units and a terminator.
    entry->text = static_cast<KVZP_WCHAR*>(calloc(1, static_cast<size_t>(entry->bufferBytes)));
    if (entry->text == nullptr)
      return st.Fail(HASH_RC_BUFFER_MEMORY, "Failed to allocate memory for data buffer of hash source field",
                     {{name, KVZP_DT_WVARCHAR_SZ, KVZP_TOKID_COLNAME, 0}});
    // Each source adds its width plus one. For example, widths 16 and 10 give a join size of 28.
    hash->joinSize += static_cast<uint32_t>(width) + 1;
    // Tracks the largest source buffer, so the single trim scratch buffer allocated in InitSteps
    // fits the text of any source.
    if (entry->bufferBytes > hash->trimWorkBytes) hash->trimWorkBytes = entry->bufferBytes;
    ++hash->sourceCount;
  }
  return 0;
}

// Parses a fixed format once per instance into items of its own.
int ParseFormat(InitState& st, const KVZP_WCHAR* format, int32_t room, void** items, int32_t* kind) {
  // Codes that are already parsed are reused, and *kind is left untouched. Two ODBC_DATE columns
  // therefore share one array, and callers must not expect a kind on the second call.
  if (*items != nullptr) return 0;
  *items = calloc(static_cast<size_t>(room), sizeof(FormatCodeItem));
  if (*items == nullptr) return st.Fail(HASH_RC_FORMAT_MEMORY, "Failed to allocate memory for storing date format");
  int32_t k = 0;
  // The code from KVZPGetFormatCodes is returned as is. On failure the items stay attached and are
  // freed with the control block.
  int32_t rc = KVZPGetFormatCodes(format, static_cast<FormatCodeItem*>(*items), &k);
  if (kind != nullptr) *kind = k;
  return rc;
}

// Length plus two items. For example, "%YYYY-%MM-%DD" has 13 units and gives 15 items; the
// timestamp format has 35 units and gives 37.
int32_t Room(const KVZP_WCHAR* format) { return static_cast<int32_t>(KvzpWideLength(format)) + 2; }

// Hangs a fixed format, parsed once per instance, on a column's ConvertBlock.
int HangFixed(InitState& st, ConvertBlock* cb, const KVZP_WCHAR* format, int32_t* room, void** codes) {
  *room = Room(format);
  // The room is set even when the codes already exist. The ConvertBlock only borrows the shared
  // array; FreeHashControlBlock frees it once.
  int rc = ParseFormat(st, format, *room, codes, nullptr);
  cb->pFormatItems = *codes;
  cb->iFormatItemCount = *room;
  return rc;
}

int HangFormat(InitState& st, FLDI* field) {
  HashControlBlock* hash = st.hash;
  ConvertBlock* cb = field->pConvertBlock;
  // InitSteps calls this after CheckColumn for each source. Only date and time types get format
  // items; all other types are left as they are.
  switch (field->dataType) {
    case KVZP_DT_ODBC_DATE:
      return HangFixed(st, cb, kDateFormat, &hash->dateCodesRoom, &hash->dateCodes);
    case KVZP_DT_ODBC_TIME:
      return HangFixed(st, cb, kTimeFormat, &hash->timeCodesRoom, &hash->timeCodes);
    case KVZP_DT_ODBC_TIMESTAMP:
      return HangFixed(st, cb, kTimestampFormat, &hash->timestampCodesRoom, &hash->timestampCodes);
    case KVZP_DT_DATETIME_SZ:
    case KVZP_DT_DATETIME_WSZ: {
      // The source format reads the value; the timestamp codes render it again.
      hash->sourceDateCodesRoom = kSourceDateCodesRoom;
      int32_t kind = 0;
      // The kind is taken only on the first parse, because ParseFormat leaves kind at 0 when the
      // codes already exist.
      bool first = hash->sourceDateCodes == nullptr;
      int rc = ParseFormat(st, hash->sourceDateFormat, hash->sourceDateCodesRoom, &hash->sourceDateCodes, &kind);
      if (rc != 0) return rc;
      if (first) hash->dateFormatKind = static_cast<uint32_t>(kind);
      cb->pFormatItems = hash->sourceDateCodes;
      cb->iFormatItemCount = hash->sourceDateCodesRoom;
      // The timestamp codes are shared with any ODBC_TIMESTAMP columns. Whichever column comes
      // first parses them.
      hash->timestampCodesRoom = Room(kTimestampFormat);
      return ParseFormat(st, kTimestampFormat, hash->timestampCodesRoom, &hash->timestampCodes, nullptr);
    }
    default:
      return 0;
  }
}

// Fills the column's ConvertBlock with its conversions by data type.
int CheckColumn(BLKI* block, FLDI* field) {
  // Used for the sources, the destination and the seed column alike. It writes toText into slot 1
  // and fromText into slot 3. For date and time types, slot 3 receives null.
  if (field == nullptr) {
    HashRecord(block, 0, HASH_RC_NULL_FIELD, "CheckColumn", "NULL hash field found");
    return HASH_RC_NULL_FIELD;
  }
  if (field->pConvertBlock == nullptr) {
    HashRecord(block, 0, HASH_RC_NO_CONVERT_BLOCK, "CheckColumn", "NULL convert block found");
    return HASH_RC_NO_CONVERT_BLOCK;
  }
  for (const Conversion& c : kConversions) {
    if (c.dataType != field->dataType) continue;
    field->pConvertBlock->pSlot[1] = reinterpret_cast<void*>(c.toText);
    field->pConvertBlock->pSlot[3] = reinterpret_cast<void*>(c.fromText);
    return 0;
  }
  int16_t type = field->dataType;
  const KVZP_WCHAR* name = field->pWCName != nullptr ? field->pWCName : u"";
  // A type missing from the table is recorded with its type number and the column name.
  HashRecord(block, 0, HASH_RC_BAD_DATATYPE, "CheckColumn", "Datatype not supported",
             {{&type, KVZP_DT_SMALLINT, KVZP_TOKID_SRC_COLTYPE, 0}, {name, KVZP_DT_WVARCHAR_SZ, KVZP_TOKID_COLNAME, 0}});
  return HASH_RC_BAD_DATATYPE;
}

int ReadEnvironmentSeed(InitState& st) {
  HashControlBlock* hash = st.hash;
  char name[kEnvNameBytes] = {};
  int32_t written = 0;
  if (Convert16To8(name, kEnvNameBytes - 1, st.options.envName, static_cast<int32_t>(KvzpWideLength(st.options.envName)),
                   &written) != 0)
    return st.Fail(HASH_RC_ENVVAR_NAME, "Failed to convert SEED environment variable name to ASCII string");
  name[written] = 0;
  const char* value = getenv(name);
  if (value == nullptr)
    return st.Fail(HASH_RC_ENVVAR_UNSET, "SEED environment variable not found",
                   {{name, KVZP_DT_VARCHAR_SZ, KVZP_TOKID_ENV_VARIABLE, 0}});
  int number = 0;
  if (KVZPCnvVarcharSzToInt(value, &number, 0, 11, static_cast<uint32_t>(st.block->codePage),
                            static_cast<char>(st.block->dbmsType)) != 0) {
    // The value is a secret: the entry and the trace line name the variable only.
    AddErrorEntry(st.block, 0, HASH_RC_ENVVAR_VALUE, 2);
    // The value token holds only a placeholder, which keeps the entry at the two tokens declared
    // to AddErrorEntry.
    AddErrorToken(st.block, "<HIDDEN>", KVZP_DT_VARCHAR_SZ, KVZP_TOKID_ENV_VALUE, 0);
    AddErrorToken(st.block, name, KVZP_DT_VARCHAR_SZ, KVZP_TOKID_ENV_VARIABLE, 0);
    HashTrace(st.block, 0, KVZP_TRC_ERROR, HASH_RC_ENVVAR_VALUE, "Init",
              "Failed to convert SEED environment variable value to number",
              {{name, KVZP_DT_VARCHAR_SZ, KVZP_TOKID_ENV_VARIABLE, 0}});
    return HASH_RC_ENVVAR_VALUE;
  }
  // A negative value wraps around. For example, -1 becomes 4294967295.
  hash->seed = static_cast<uint32_t>(number);
  return 0;
}

// Runs only for SHA256 and is the last step of Init. The binding is attached to the control block
// before the library loads, so FreeHashControlBlock can unload the library after any later
// failure. The HMAC flag passed to KVZPHashInit is 1 only for an HMAC seed. The handle is stored
// only on success.
int LoadModule(InitState& st) {
  HashControlBlock* hash = st.hash;
  hash->binding = static_cast<HashLibraryFunctions*>(calloc(1, sizeof(HashLibraryFunctions)));
  if (hash->binding == nullptr) return st.Fail(HASH_RC_BINDING_MEMORY, "Failed to allocate the hash library binding");
  int rc = KVZPLoadHashLibrary(st.block, hash->binding);
  // A failure to load the library is returned without a record from this function.
  if (rc != 0) return rc;
  int32_t handle = 0;
  rc = KVZPHashInit(hash->binding, static_cast<int32_t>(hash->algorithm), hash->seed,
                    hash->seedKind == HASH_SEED_HMAC ? 1 : 0, &handle);
  if (rc != 0) return st.Fail(rc, "Hash library initialization failed");
  hash->hashHandle = handle;
  return 0;
}

int InitSteps(InitState& st, SVCI* def) {
  BLKI* block = st.block;
  HashControlBlock* hash = st.hash;
  int rc = 0;
  // Operands are applied in chain order. The walk stops at the first nonzero rc, and that code
  // becomes Init's result.
  KvzpWalkChain(def->pOperands, def->operandCount, [&](OPRI* op, long) {
    rc = ApplyOperand(st, op);
    return rc == 0;
  });
  if (rc != 0) return rc;

  // Only KVZP_HASH_ALGO_SHA256 uses the module. Any other algorithm value, including 0 when none
  // is given, does not.
  bool module = hash->algorithm == KVZP_HASH_ALGO_SHA256;
  // Allowed combinations: an HMAC seed needs SHA256, and RANDOM and COLUMN seeds are refused with
  // it. LITERAL and ENVVAR seeds work with either path.
  if (hash->seedKind == HASH_SEED_HMAC && !module)
    return st.Fail(HASH_RC_HMAC_WITHOUT_MODULE, "HMAC seed requires the SHA256 algorithm");
  if (module && (hash->seedKind == HASH_SEED_RANDOM || hash->seedKind == HASH_SEED_COLUMN))
    return st.Fail(HASH_RC_SEED_WITH_MODULE, "Random and field seeds are not supported with the SHA256 algorithm");

  // Must come before BuildSources, because the widths of DATETIME sources include this format's
  // length.
  if (hash->sourceDateFormat[0] == 0)
    memcpy(hash->sourceDateFormat, kDefaultSourceDateFormat, sizeof kDefaultSourceDateFormat);

  if (st.destName == nullptr) return st.Fail(HASH_RC_NO_DEST, "Destination field not supplied");
  if (hash->seedKind == HASH_SEED_COLUMN && st.seedName == nullptr)
    return st.Fail(HASH_RC_NO_SEED_FIELD, "SEED field not supplied");
  if (hash->seedKind == HASH_SEED_ENVVAR && (st.options.envName == nullptr || st.options.envName[0] == 0))
    return st.Fail(HASH_RC_NO_SEED_ENVVAR, "SEED environment variable not supplied");

  if ((rc = BuildSources(st)) != 0) return rc;

  rc = FindColumn(block, st.destName, &hash->destination);
  if (rc != 0)
    return st.Fail(rc < 0 ? HASH_RC_DEST_MEMORY : HASH_RC_DEST_NOT_FOUND, "Destination field not found",
                   {{st.destName, KVZP_DT_WVARCHAR_SZ, KVZP_TOKID_COLNAME, 0}});
  int16_t destType = hash->destination->field->dataType;
  // For example, a SMALLINT destination with no MAXVALUE gets 32767.
  if (hash->maximum == 0) {
    hash->maximum = DefaultMaximum(destType);
    if (hash->maximum == 0)
      return st.Fail(HASH_RC_NO_DEFAULT_MAXIMUM, "Destination datatype not supported for calculating maximum hash value",
                     {{&destType, KVZP_DT_SMALLINT, KVZP_TOKID_DST_DATATYPE, 0}});
  }

  if (hash->seedKind == HASH_SEED_COLUMN) {
    rc = FindColumn(block, st.seedName, &hash->seedColumn);
    if (rc != 0)
      return st.Fail(rc < 0 ? HASH_RC_SEED_MEMORY : HASH_RC_SEED_NOT_FOUND, "SEED field not found",
                     {{st.seedName, KVZP_DT_WVARCHAR_SZ, KVZP_TOKID_COLNAME, 0}});
  }
  // The variable is read only after every operand check has passed.
  if (hash->seedKind == HASH_SEED_ENVVAR && (rc = ReadEnvironmentSeed(st)) != 0) return rc;

  for (HashSource* s = hash->sources; s != nullptr; s = s->next) {
    if ((rc = CheckColumn(block, s->column->pField)) != 0) return rc;
    if ((rc = HangFormat(st, s->column->pField)) != 0) return rc;
  }

  FLDI* dest = hash->destination->field;
  // This comes after the default maximum is set. A USMALLINT destination with no MAXVALUE
  // therefore gets 65535 and is then refused here.
  if (!AcceptedDestination(destType)) {
    const KVZP_WCHAR* name = dest->pWCName != nullptr ? dest->pWCName : u"";
    return st.Fail(HASH_RC_DEST_DATATYPE, "Destination datatype not supported",
                   {{&destType, KVZP_DT_SMALLINT, KVZP_TOKID_DST_DATATYPE, 0},
                    {name, KVZP_DT_WVARCHAR_SZ, KVZP_TOKID_COLNAME, 0}});
  }
  if ((rc = CheckColumn(block, dest)) != 0) return rc;
  // A binary destination holds every hash value up to its largest, a FLOAT
  // every one up to 2^24 exactly (above, values round into one another), a
  // packed decimal those of its PRECISION: a larger maximum is refused.
  uint64_t limit = destType == KVZP_DT_FLOAT ? kFloatExactMaximum : HashBinaryLimit(destType);
  // A packed decimal holds PRECISION digits (a hash value has at most 10).
  if (destType == KVZP_DT_DECIMAL_PKD && dest->precision > 0 && dest->precision < 10) {
    limit = 1;
    for (int32_t d = 0; d < dest->precision; ++d) limit *= 10;
    limit -= 1;
  }
  // A limit of 0, as for CHAR, DOUBLE or LONG_LONG, means no check. For FLOAT, a MAXVALUE of
  // 20000000 is refused.
  if (limit != 0 && hash->maximum > limit) {
    const KVZP_WCHAR* name = dest->pWCName != nullptr ? dest->pWCName : u"";
    // The maximum goes only into the trace-only token list, so the error entry names just the
    // column.
    uint32_t maximum = static_cast<uint32_t>(hash->maximum);
    HashRecord(block, 0, HASH_RC_MAXIMUM_TOO_LARGE, "Init", "Maximum hash value exceeds the destination datatype",
               {{name, KVZP_DT_WVARCHAR_SZ, KVZP_TOKID_COLNAME, 0}},
               {{&maximum, KVZP_DT_U_INTEGER, KVZP_TOKID_DSTDATA, 0}});
    return HASH_RC_MAXIMUM_TOO_LARGE;
  }
  if (hash->seedColumn != nullptr) {
    FLDI* seed = hash->seedColumn->field;
    // This relies on the date and time type codes forming one contiguous range from ODBC_DATE to
    // DATETIME_WSZ.
    if (seed->dataType >= KVZP_DT_ODBC_DATE && seed->dataType <= KVZP_DT_DATETIME_WSZ) {
      int16_t type = seed->dataType;
      const KVZP_WCHAR* name = seed->pWCName != nullptr ? seed->pWCName : u"";
      HashRecord(block, 0, HASH_RC_BAD_DATATYPE, "CheckColumn", "Datatype not supported",
                 {{&type, KVZP_DT_SMALLINT, KVZP_TOKID_SRC_COLTYPE, 0},
                  {name, KVZP_DT_WVARCHAR_SZ, KVZP_TOKID_COLNAME, 0}});
      return HASH_RC_BAD_DATATYPE;
    }
    if ((rc = CheckColumn(block, seed)) != 0) return rc;
  }

  // Only the UPPER bit survives; every other bit is dropped. The trim characters are upper-cased
  // as well.
  if ((hash->flags & KVZP_HASH_FLAG_UPPER) != 0) {
    hash->flags = KVZP_HASH_FLAG_UPPER;
    if (hash->trim != nullptr) KvzpPrvUpperCaseStripSet(hash->trim);
  } else {
    hash->flags = 0;
  }
  if (hash->trim != nullptr) {
    // The scratch buffer exists only when trimming, and is sized to the largest source buffer.
    hash->trimWork = static_cast<KVZP_WCHAR*>(calloc(1, static_cast<size_t>(hash->trimWorkBytes)));
    if (hash->trimWork == nullptr) return st.Fail(HASH_RC_TRIM_MEMORY, "Failed to allocate memory to store Trim Characters");
  }

  // Loaded last, so a failure here leaves every earlier allocation to FreeHashControlBlock.
  if (module && (rc = LoadModule(st)) != 0) return rc;
  return 0;
}

}  // namespace

// Returns 0 for types with no binary limit, including LONG_LONG and DECIMAL_PKD. InitSteps then
// skips the maximum check unless a packed decimal's precision sets a limit.
uint64_t HashBinaryLimit(int16_t dataType) {
  switch (dataType) {
    case KVZP_DT_INTEGER: return 2147483647u;
    case KVZP_DT_SMALLINT: return 32767u;
    case KVZP_DT_TINYINT: return 127u;
    default: return 0;
  }
}

void HashTrace(const BLKI* block, int32_t row, int16_t type, int32_t code, const char* function, const char* text,
               std::initializer_list<KvzpTraceToken> tokens) {
  // All tokens are forwarded as given. Unlike HashRecord, nothing is filtered, so callers must
  // leave value tokens out themselves, as ReadEnvironmentSeed does.
  KvzpPrvTrace(block, row, type, code, kComponent, function, text, tokens.begin(),
               static_cast<int16_t>(tokens.size()));
}

void HashRecord(BLKI* block, int32_t row, int32_t code, const char* function, const char* text,
                std::initializer_list<KvzpTraceToken> tokens, std::initializer_list<KvzpTraceToken> traceOnly) {
  // Tokens are added only if the entry itself was added.
  if (AddErrorEntry(block, row, code, static_cast<int16_t>(tokens.size())) == 0)
    for (const KvzpTraceToken& t : tokens) AddErrorToken(block, t.value, t.dataType, t.tokenId, t.length);
  // The entry keeps a value token; the trace line, kept in a file, never does.
  KvzpTraceToken all[8];
  int16_t n = 0;
  // The trace takes the tokens that carry no value, then the traceOnly ones, up to 8 in total; any
  // beyond that are dropped. For example, HASH_RC_MAXIMUM_TOO_LARGE traces both the column name
  // and the maximum, while the entry holds the name alone.
  for (const KvzpTraceToken& t : tokens)
    if (n < 8 && !KvzpTokenCarriesValue(t.tokenId)) all[n++] = t;
  for (const KvzpTraceToken& t : traceOnly)
    if (n < 8) all[n++] = t;
  KvzpPrvTrace(block, row, KVZP_TRC_ERROR, code, kComponent, function, text, all, n);
}

void FreeHashControlBlock(HashControlBlock* hash) {
  // Handles a block at any stage of Init. This relies on calloc leaving every unset pointer null.
  if (hash == nullptr) return;
  for (HashSource* s = hash->sources; s != nullptr;) {
    HashSource* next = s->next;
    free(s->text);
    free(s);
    s = next;
  }
  free(hash->destination);
  free(hash->seedColumn);
  free(hash->trim);
  free(hash->trimWork);
  free(hash->dateCodes);
  free(hash->timeCodes);
  free(hash->timestampCodes);
  free(hash->sourceDateCodes);
  if (hash->binding != nullptr) {
    if (hash->binding->library != nullptr) {
      // The handle is ended before the library is unloaded, and only when the library was loaded
      // and KVZPHashInit succeeded.
      if (hash->hashHandle != 0) KVZPHashTerm(hash->binding, hash->hashHandle);
      KVZPUnloadHashLibrary(hash->binding->library);
    }
    free(hash->binding);
  }
  free(hash);
}

extern "C" {

KVZP_EXPORT int Init(BLKI* block, SVCI* def) {
  // Null arguments return a code with no record, since there may be no block to record into.
  if (block == nullptr || def == nullptr) return HASH_RC_NULL_FIELD;
  HashControlBlock* hash = static_cast<HashControlBlock*>(calloc(1, sizeof(HashControlBlock)));
  if (hash == nullptr) {
    HashRecord(block, 0, HASH_RC_BLOCK_MEMORY, "Init", "Failed to allocate memory for the HASH Control block");
    return HASH_RC_BLOCK_MEMORY;
  }
  // Default results for the seven fixed cases, in operand order from SINGLECOL_NULL to
  // MULTICOL_MIXED. Operands given later override them.
  static const int32_t kDefaults[HASH_FIXED_COUNT] = {-1, -2, -3, -1, -2, -3, -4};
  memcpy(hash->fixedValues, kDefaults, sizeof kDefaults);
  InitState st(block, hash);
  int rc = InitSteps(st, def);
  if (rc != 0) {
    // On failure, every partial allocation is freed and pProviderBlock is left unchanged.
    FreeHashControlBlock(hash);
    return rc;
  }
  // The control block is attached only after every step has succeeded.
  block->pProviderBlock = hash;
  return 0;
}

KVZP_EXPORT int Terminate(BLKI* block) {
  if (block == nullptr) return HASH_RC_NO_CONTROL_BLOCK;
  HashControlBlock* hash = static_cast<HashControlBlock*>(block->pProviderBlock);
  if (hash == nullptr) {
    HashRecord(block, 0, HASH_RC_NO_CONTROL_BLOCK, "Terminate", "Hash control block could not be found");
    return HASH_RC_NO_CONTROL_BLOCK;
  }
  FreeHashControlBlock(hash);
  // Clearing the pointer means a second Terminate reports HASH_RC_NO_CONTROL_BLOCK instead of
  // freeing again.
  block->pProviderBlock = nullptr;
  return 0;
}

KVZP_EXPORT int GetInfo(BLKI* block, uint16_t request, void* buffer, int32_t* size) {
  if (block == nullptr) return HASH_RC_NO_CONTROL_BLOCK;
  HashControlBlock* hash = static_cast<HashControlBlock*>(block->pProviderBlock);
  if (hash == nullptr) {
    HashRecord(block, 0, HASH_RC_NO_CONTROL_BLOCK, "GetInfo", "Hash control block could not be found");
    return HASH_RC_NO_CONTROL_BLOCK;
  }
  // needed is in bytes, two per int16 column index. For example, three sources and a seed column
  // need 8 bytes.
  int32_t needed = 0;
  switch (request) {
    case KVZP_INFO_SOURCE_FIELDS:
      needed = 2 * (hash->sourceCount + (hash->seedColumn != nullptr ? 1 : 0));
      break;
    case KVZP_INFO_DEST_FIELDS:
      needed = 2;
      break;
    case KVZP_INFO_HASH_MAXVALUE:
      needed = 8;
      break;
    default: {
      int16_t value = static_cast<int16_t>(request);
      // Unsupported requests produce an entry and an info-level trace, each carrying the request
      // number.
      if (AddErrorEntry(block, 0, KVZP_INFO_RC_NOT_SUPPORTED, 1) == 0)
        AddErrorToken(block, &value, KVZP_DT_SMALLINT, KVZP_TOKID_INFO_REQUEST, 0);
      HashTrace(block, 0, KVZP_TRC_INFO, KVZP_INFO_RC_NOT_SUPPORTED, "GetInfo", "Unsupported Info request",
                {{&value, KVZP_DT_SMALLINT, KVZP_TOKID_INFO_REQUEST, 0}});
      return KVZP_INFO_RC_NOT_SUPPORTED;
    }
  }
  if (size == nullptr) return KVZP_INFO_RC_BUFFER_SMALL;
  // A null buffer is a size query: *size receives the byte count and the call returns 0. Too small
  // a buffer returns HASH_RC_BUFFER_SMALL and leaves *size unchanged.
  if (buffer == nullptr) {
    *size = needed;
    return 0;
  }
  if (*size < needed) return KVZP_INFO_RC_BUFFER_SMALL;
  if (request == KVZP_INFO_HASH_MAXVALUE) {
    // Copies 8 bytes starting at the maximum field.
    memcpy(buffer, &hash->maximum, 8);
  } else if (request == KVZP_INFO_DEST_FIELDS) {
    // This is the position in the field list that FindColumn counted.
    memcpy(buffer, &hash->destination->index, 2);
  } else {
    int16_t* out = static_cast<int16_t*>(buffer);
    // Sources report their SRCI columnIndex, in source order. The seed column, when present, comes
    // last with the position FindColumn found.
    for (HashSource* s = hash->sources; s != nullptr; s = s->next) *out++ = s->column->columnIndex;
    if (hash->seedColumn != nullptr) *out = hash->seedColumn->index;
  }
  *size = needed;
  return 0;
}

}  // extern "C"
