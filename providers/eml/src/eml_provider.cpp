// The e-mail provider's entry points Init, Service, Terminate and GetInfo.
#include <stdlib.h>
#include <string.h>

#include "eml_internal.h"
#include "kvzp_errentry.h"
#include "kvzp_export.h"
#include "kvzp_prvrows.h"
#include "kvzp_prvtext.h"
#include "kvzp_prvwrite.h"
#include "kvzp_types.h"
#include "kvzp_wchar.h"
#include "kvzp_wtext.h"

namespace kvzp {
namespace eml {

namespace {

// Implements the e-mail provider's four entry points around one EmlControlBlock kept in
// block->pProviderBlock. Init allocates that block, checks the source column, applies each operand
// in order through ApplyOperand, then Settle rejects conflicting options, resolves name columns,
// allocates the read buffers and binds the hash module. Service walks the row set and passes each
// unprocessed row to MaskRow, which reads the name cells and the source, builds the new address
// with the routines in eml_address.cpp and writes it back through WriteBack; every failure passes
// through Fail, which either keeps the source or records the code on the cell and the row. The
// buffers grow across rows, and the sequence counter lives in the control block from Init until
// Terminate frees everything.
constexpr uint32_t kMaxNumericSeed = 2000000000u;
constexpr char kProviderCode[] = "EML";
// Room for any address in any column form (up to four bytes a unit).
constexpr int32_t kScratchBytes = kAddressUnits * 4 + 4;

// Accepts null, so Terminate may run after a failed Init or run twice.
void FreeControlBlock(EmlControlBlock* control) {
  if (control == nullptr) return;
  free(control->source);
  free(control->name1);
  free(control->name2);
  // The hash session ends before its library is unloaded, and the binding itself is freed last; a
  // block whose session never opened has a zero handle and skips the term call.
  if (control->hash != nullptr) {
    if (control->hashHandle != 0) KVZPHashTerm(control->hash, control->hashHandle);
    KVZPUnloadHashLibrary(control->hash->library);
    free(control->hash);
  }
  explicit_bzero(control, sizeof *control);  // the seed
  free(control);
}

// The operand's text and its length in units (0 without text).
const KVZP_WCHAR* OperandText(const OPRI* op, int32_t* length) {
  *length = 0;
  // Only value kinds 2 and 3 carry text; a positive wcBytes bounds the scan to wcBytes/2 units,
  // otherwise it runs to the terminator.
  if ((op->valueKind != 2 && op->valueKind != 3) || op->pWC == nullptr) return nullptr;
  const size_t max = op->wcBytes > 0 ? static_cast<size_t>(op->wcBytes) / 2 : SIZE_MAX;
  *length = static_cast<int32_t>(KvzpWideLengthN(op->pWC, max));
  return op->pWC;
}

// Copies the text trimmed at both ends into the area; answers its length.
int32_t StoreTrimmed(KVZP_WCHAR* area, const KVZP_WCHAR* text, int32_t length) {
  // The area must hold length+1 units; callers check the length against the area first (256 for a
  // 259-unit domain, 512 for the prefix).
  if (length > 0) memcpy(area, text, static_cast<size_t>(length) * sizeof(KVZP_WCHAR));
  area[length] = 0;
  TrimSpacesW(area, &length, 1, 1);
  area[length] = 0;
  return length;
}

// Matches "HMAC" in any case, making the seed operand ask for a keyed hash instead of supplying
// text.
bool IsHmacText(const KVZP_WCHAR* text, int32_t length) {
  static const KVZP_WCHAR kHmac[] = u"HMAC";
  return EqualsNoCaseNW(text, length, kHmac) == 1;
}

// Applies one operand. 0 or the code already reported.
int32_t ApplyOperand(BLKI* block, const SVCI* definition, EmlControlBlock* control, const OPRI* op) {
  int32_t length = 0;
  const KVZP_WCHAR* text = OperandText(op, &length);
  // Operands arrive in chain order, and the FLAGS bits are OR-ed in, so a second FLAGS operand
  // adds options rather than replacing them.
  switch (op->operandId) {
    case KVZP_OPR_EML_FLAGS: {
      const int32_t v = op->iValue;
      if ((v & kOprFlagLower) != 0 && (v & kOprFlagUpper) != 0) {
        const Token lower = TextToken("KVZP_EML_FLAG_LOWER", KVZP_TOKID_FLAG);
        const Token upper = TextToken("KVZP_EML_FLAG_UPPER", KVZP_TOKID_FLAG);
        Report(block, 0, kRcFlags, "Init", "Flags Error", {lower, upper});
        return kRcFlags;
      }
      if (v & kOprFlagFirstChar) control->options |= kOptFirstChar;
      if (v & kOprFlagLower) control->options |= kOptLower;
      if (v & kOprFlagUpper) control->options |= kOptUpper;
      if (v & kOprFlagHash) control->options |= kOptHash;
      return 0;
    }
    case KVZP_OPR_EML_LITDOMAIN:
      if (length > kMaxDomain) {
        Report(block, 0, kRcDomainLength, "Init", "Wrong Parameters", {IntToken(&length, KVZP_TOKID_DOMAIN_LEN)});
        return kRcDomainLength;
      }
      control->domainLength = StoreTrimmed(control->domain, text, length);
      control->options |= kOptLiteralDomain;
      return 0;
    case KVZP_OPR_EML_NAME1COL_INDEX:
      // Only the low 16 bits are kept; range checks wait for Settle, once the field count is
      // known.
      control->name1Index = static_cast<int16_t>(op->iValue & 0xFFFF);
      control->options |= kOptNameColumns;
      return 0;
    // The second index does not turn on name columns, so it has an effect only alongside a first
    // name column.
    case KVZP_OPR_EML_NAME2COL_INDEX:
      control->name2Index = static_cast<int16_t>(op->iValue & 0xFFFF);
      return 0;
    case KVZP_OPR_EML_USERPRFX:
      if (length > kPrefixUnits - 1) {
        Report(block, 0, kRcPrefixLength, "Init", "Wrong Parameters", {IntToken(&length, KVZP_TOKID_USERPRFX_LEN)});
        return kRcPrefixLength;
      }
      control->prefixLength = StoreTrimmed(control->prefix, text, length);
      control->options |= kOptPrefix;
      return 0;
    case KVZP_OPR_EML_SEPARATOR:
      // Any value other than the dot or underscore code means no separator.
      control->separator = op->iValue == kSepDot ? u'.' : op->iValue == kSepUnderscore ? u'_' : 0;
      return 0;
    case KVZP_OPR_EML_SEED:
      // A seed after an earlier seed or HMAC operand is refused, whatever order they come in.
      if (control->seedKind != kSeedNone) {
        Report(block, 0, kRcSecondSeed, "Init", nullptr, {});
        return kRcSecondSeed;
      }
      if (length > kSeedUnits - 1) {
        Report(block, 0, kRcSeedLength, "Init", "Wrong Parameters", {IntToken(&length, KVZP_TOKID_HASHSEED_LEN)});
        return kRcSeedLength;
      }
      if (IsHmacText(text, length)) {
        control->seedKind = kSeedKeyed;
      } else {
        if (length > 0) memcpy(control->seed, text, static_cast<size_t>(length) * sizeof(KVZP_WCHAR));
        control->seed[length] = 0;
        control->seedLength = length;
        control->seedKind = kSeedText;
      }
      return 0;
    case KVZP_OPR_EML_HASHDOMAIN:
      // Any value other than the two codes keeps the source domain's first label.
      control->domainMode = op->iValue == kHashDomainRegistered     ? kDomainRegistered
                            : op->iValue == kHashDomainUnregistered ? kDomainUnregistered
                                                                    : kDomainKeep;
      return 0;
    case KVZP_OPR_EML_NAME1COL_NAME:
    case KVZP_OPR_EML_NAME2COL_NAME: {
      const bool first = op->operandId == KVZP_OPR_EML_NAME1COL_NAME;
      if (length == 0) {
        const int32_t code = first ? kRcName1Missing : kRcName2Missing;
        Report(block, 0, code, "Init", nullptr, {});
        return code;
      }
      // Columns are looked up by name in the definition; a miss reports the name as given.
      const int32_t index = FindColumn(definition, text, length);
      if (index < 0) {
        Report(block, 0, kRcColumnName, "Init", nullptr, {WideTextToken(text, KVZP_TOKID_COLNAME)});
        return kRcColumnName;
      }
      if (first) {
        control->name1Index = static_cast<int16_t>(index);
        control->options |= kOptNameColumns;
      } else {
        control->name2Index = static_cast<int16_t>(index);
      }
      return 0;
    }
    case KVZP_OPR_HASH_ALGO:
      control->algorithm = static_cast<uint32_t>(op->iValue);
      return 0;
    case KVZP_OPR_HASH_HMAC:
      if (control->seedKind != kSeedNone) {
        Report(block, 0, kRcSecondSeed, "Init", nullptr, {});
        return kRcSecondSeed;
      }
      control->seedKind = kSeedKeyed;
      return 0;
    // Operands this provider does not know are ignored, not refused.
    default:
      return 0;
  }
}

int32_t Refuse(BLKI* block, int32_t code, const char* text = nullptr) {
  Report(block, 0, code, "Init", text, {});
  return code;
}

// The field-list entry at the index, or null.
FLDI* FieldAt(BLKI* block, int32_t index, int16_t count) {
  // The walk stops at the entry with the given index; a chain shorter than the index leaves null,
  // which Settle reports for name1.
  FLDI* found = nullptr;
  KvzpWalkChain(block->pFields, count, [&](FLDI* field, long i) {
    if (i < index) return true;
    found = field;
    return false;
  });
  return found;
}

int32_t AllocBuffer(BLKI* block, KVZP_WCHAR** buffer, int32_t* bytes, int32_t size, const char* function,
                    const char* text) {
  void* p = *buffer;
  // An existing buffer is passed in, so the same call both first allocates and later grows the
  // per-row buffers.
  const int32_t rc = AllocZeroedBuffer(&p, bytes, size);
  *buffer = static_cast<KVZP_WCHAR*>(p);
  if (rc == 0) return 0;
  // A failed allocation with no buffer left shows a zero size, so the next read tries again rather
  // than trusting an old count.
  if (*buffer == nullptr) *bytes = 0;
  Report(block, 0, kRcNoMemory, function, text, {TextToken(kProviderCode, KVZP_TOKID_PROVIDER)});
  return kRcNoMemory;
}

// Init steps after the operands. 0 or the code already reported.
int32_t Settle(BLKI* block, const SVCI* definition, EmlControlBlock* control) {
  // A missing definition counts as zero fields, so any name-column index then fails the range
  // check.
  const int16_t fieldCount = definition != nullptr ? definition->fieldCount : 0;
  // The random method builds from names or prefix only, so every hash-related option is refused.
  if (block->method == KVZP_METHOD_RANDOM) {
    if (control->options & kOptHash) return Refuse(block, kRcRandomHash);
    if (control->domainMode != kDomainNone) return Refuse(block, kRcRandomDomainMode);
    if (control->options & kOptLiteralDomain) return Refuse(block, kRcRandomLiteralDomain);
    if (control->seedKind != kSeedNone) return Refuse(block, kRcRandomSeed);
    if (control->algorithm != 0) return Refuse(block, kRcRandomAlgorithm);
  }
  uint32_t numericSeed = 0;
  if (control->options & kOptHash) {
    // The hash method ignores case, prefix, literal domain and name columns; clearing them sends
    // MaskRow down the read-and-hash path.
    control->options &= ~(kOptFirstChar | kOptUpper | kOptLower | kOptLiteralDomain | kOptPrefix | kOptNameColumns);
    if (control->seedKind == kSeedKeyed && control->algorithm != KVZP_HASH_ALGO_SHA256)
      return Refuse(block, kRcKeyedWithoutSha);
    // A SHA256 text seed must parse as an unsigned number no greater than kMaxNumericSeed and must
    // not be empty, or 5434 is reported.
    if (control->algorithm == KVZP_HASH_ALGO_SHA256 && control->seedKind == kSeedText) {
      int32_t length = 0, written = 0;
      if (KVZPCnvWVarcharSzToUInt(control->seed, &length, &numericSeed, sizeof numericSeed, &written, nullptr) != 0 ||
          numericSeed > kMaxNumericSeed || control->seedLength == 0)
        return Refuse(block, kRcSeedNumber);
    }
  } else {
    const bool names = (control->options & kOptNameColumns) != 0;
    if (names && (control->options & kOptPrefix))
      return Refuse(block, kRcPrefixWithNames, "Incompatible operand user prefix with Name cols");
    if (names) {
      // The first name column must lie in 0..fieldCount-1.
      if (control->name1Index < 0 || control->name1Index >= fieldCount) {
        Report(block, 0, kRcName1Index, "Init", "Invalid Name Columns",
               {SmallIntToken(&control->name1Index, KVZP_TOKID_NAME1_COLINDEX),
                SmallIntToken(&fieldCount, KVZP_TOKID_COL_COUNT)});
        return kRcName1Index;
      }
      // A negative second index means there is no second column; one equal to the first is
      // refused.
      if (control->name2Index >= fieldCount || control->name2Index == control->name1Index) {
        Report(block, 0, kRcName2Index, "Init", "Invalid Name Columns",
               {SmallIntToken(&control->name2Index, KVZP_TOKID_NAME2_COLINDEX),
                SmallIntToken(&fieldCount, KVZP_TOKID_COL_COUNT),
                SmallIntToken(&control->name1Index, KVZP_TOKID_NAME1_COLINDEX)});
        return kRcName2Index;
      }
      control->name1Field = FieldAt(block, control->name1Index, fieldCount);
      if (control->name1Field == nullptr) return Refuse(block, kRcName1Field, "Name Column error");
      int32_t rc = CheckEmailColumn(block, control->name1Field);
      if (rc != 0) return rc;
      control->name1Convert = ToText(control->name1Field);
      // A second column missing from the field list leaves name2Field null, and MaskRow then never
      // reads it.
      if (control->name2Index >= 0) {
        control->name2Field = FieldAt(block, control->name2Index, fieldCount);
        if (control->name2Field != nullptr) {
          rc = CheckEmailColumn(block, control->name2Field);
          if (rc != 0) return rc;
          control->name2Convert = ToText(control->name2Field);
        }
      }
    } else if (!(control->options & kOptPrefix)) {
      // With neither names nor a prefix, addresses start with the prefix "email" (5 units).
      static const KVZP_WCHAR kEmail[] = u"email";
      memcpy(control->prefix, kEmail, sizeof kEmail);
      control->prefixLength = 5;
    }
    // Numbering starts at 1 for each Init.
    control->sequence = 1;
  }

  // Only the mask method allocates here; random-method rows read names into buffers that ReadText
  // allocates on first use.
  if (block->method == KVZP_METHOD_MASK) {
    int32_t rc = AllocBuffer(block, &control->source, &control->sourceBytes, kSourceBufferBytes, "Init",
                             "Failed to allocate source buffer");
    if (rc == 0 && (control->options & kOptNameColumns))
      rc = AllocBuffer(block, &control->name1, &control->name1Bytes, kNameBufferBytes, "Init",
                       "Failed to allocate name1 data buffer");
    if (rc == 0 && (control->options & kOptNameColumns))
      rc = AllocBuffer(block, &control->name2, &control->name2Bytes, kNameBufferBytes, "Init",
                       "Failed to allocate name2 data buffer");
    if (rc != 0) return rc;
  }

  // The hash module is bound only for the hash method with SHA256; the built-in hash needs no
  // binding.
  if ((control->options & kOptHash) && control->algorithm == KVZP_HASH_ALGO_SHA256) {
    control->hash = static_cast<HashLibraryFunctions*>(calloc(1, sizeof(HashLibraryFunctions)));
    if (control->hash == nullptr) return Refuse(block, kRcBindingMemory);
    int32_t rc = KVZPLoadHashLibrary(block, control->hash);
    // A failed load frees the binding at once, so FreeControlBlock does not try to unload a
    // library that never loaded.
    if (rc != 0) {
      free(control->hash);
      control->hash = nullptr;
      return rc;
    }
    int32_t handle = 0;
    rc = KVZPHashInit(control->hash, KVZP_HASH_ALGO_SHA256, numericSeed, control->seedKind == kSeedKeyed, &handle);
    // The numeric seed is cleared from the stack as soon as the session has it.
    explicit_bzero(&numericSeed, sizeof numericSeed);
    // A failed init keeps the binding in the control block; Init's clean-up then unloads it, and
    // the zero handle skips the term call.
    if (rc != 0) return Refuse(block, rc);
    control->hashHandle = handle;
  }
  return 0;
}

// ---- Service ----

// The cell's value (its byte counts checked: KvzpPrvCellWellFormed) as
// UTF-16 text in the buffer, grown when too small. 0
// with *length (an empty value: 0), or a code (106 already reported).
int32_t ReadText(BLKI* block, DP_FIELD_DATA_DEF* cell, FLDI* field, KVZP_CONVERT_FN convert, KVZP_WCHAR** buffer,
                 int32_t* bytes, int32_t* length, const char* allocText) {
  *length = 0;
  // With no conversion the value cannot be read, which counts as a source conversion failure.
  if (convert == nullptr) return kRcSourceConversion;
  int32_t n = 0;
  ValueCharLength(cell, field, &n);
  if (n < 0) n = 0;
  // The buffer needs two bytes a unit plus a terminator: 10 units need 22 bytes.
  const int64_t need = 2 * static_cast<int64_t>(n) + 2;
  if (need > INT32_MAX) return kRcTooLong;
  if (*buffer == nullptr || need > *bytes) {
    const int32_t rc = AllocBuffer(block, buffer, bytes, static_cast<int32_t>(need), "Email Service", allocText);
    if (rc != 0) return rc;
  } else {
    // Only what this value can use: the buffer keeps the size of the
    // longest value seen, which a short one must not pay for.
    memset(*buffer, 0, static_cast<size_t>(need));
  }
  int32_t sourceLength = cell->srcBytes;
  int32_t count = 0;
  const int rc = KvzpPrvToText(convert, field != nullptr ? field->dataType : 0, cell->pSrcBuf, &sourceLength, *buffer,
                               *bytes, &count, field);
  // An empty source or a skipped zero value is a success with length 0, which MaskRow copies
  // through unchanged.
  if (rc == KVZP_DCNV_RC_EMPTY_SOURCE || rc == KVZP_TYPES_RC_SKIPPED_ZERO) return 0;
  if (rc == -1) return kRcSourceConversion;
  if (rc != 0) return rc;
  const int32_t max = *bytes / 2;
  // The reported count is clipped to the buffer's units, and the length then stops at the first
  // zero unit within it.
  const int32_t units = count < 0 ? 0 : (count < max ? count : max);
  *length = static_cast<int32_t>(KvzpWideLengthN(*buffer, static_cast<size_t>(units)));
  return 0;
}

// The source value unchanged into the destination (with bCopyToDest),
// whole, its length first taken from the value when the cell gives none;
// the status is the caller's. 0, or 1609 when the value does not fit its
// destination (nothing written, the cell and the row left to the caller).
int32_t CopySource(BLKI* block, DP_FIELD_DATA_DEF* cell, DP_ROW_DEF* row, int32_t status) {
  // The length is settled on the cell before the whole value is copied, and the status and row
  // flag are set only once the copy succeeds.
  const FLDI* field = block->source.pField;
  const int16_t dataType = field != nullptr ? field->dataType : 0;
  ValueByteLength(cell, dataType);
  const int32_t rc = KvzpPrvCopySourceWhole(block, dataType, cell);
  if (rc != 0) return rc;
  cell->status = status;
  row->bHasError = 0;
  return 0;
}

bool IsInvalidAddressCode(int32_t code) {
  // These codes come from a source that was read but is not a usable address, so only they can
  // have the source kept.
  return code == kRcNoAt || code == kRcSourceConversion || code == kRcSourceDomainLength || code == kRcNoDot ||
         code == kRcTwoAts;
}

// kClean needs nothing more; kStatus marks a row whose cell status is set or that failed;
// kPreserved means the source value was kept for an invalid address.
enum class Outcome { kClean, kStatus, kPreserved };

struct RowContext {
  BLKI* block;
  EmlControlBlock* control;
  DP_ROW_DEF* row;
  DP_FIELD_DATA_DEF* cell;
  int32_t rowNumber;
  const KvzpPrvCellCheck& check;  // of the source column's cells
};

// A failed row: an invalid address read whole is kept when asked; a value
// that could not be read (the address or a name) never is.
Outcome Fail(RowContext& c, int32_t code, bool readWhole = true) {
  // readWhole passes through to KvzpPrvKeepsInvalid; callers set it false when a name or the
  // source could not be read or did not fit.
  if (c.cell != nullptr && IsInvalidAddressCode(code) && KvzpPrvKeepsInvalid(c.block, readWhole)) {
    const int32_t copied = CopySource(c.block, c.cell, c.row, code);
    if (copied == 0) return Outcome::kPreserved;
    code = copied;  // a kept value too long for its destination fails as a masked one does
  }
  if (code == kRcSourceDomainLength)  // the address itself stays out of the entry
    Report(c.block, c.rowNumber, code, nullptr, nullptr, {TextToken("<HIDDEN>", KVZP_TOKID_SRCDATA)});
  else if (code != kRcNoMemory)  // 106 is recorded where it happens
    Report(c.block, c.rowNumber, code, nullptr, nullptr, {});
  // A row with no cell still gets its error flag.
  if (c.cell != nullptr) c.cell->status = code;
  c.row->bHasError = 1;
  return Outcome::kStatus;
}

// The address back into the column's form, into the destination or over
// the source.
int32_t WriteBack(BLKI* block, DP_FIELD_DATA_DEF* cell, const KVZP_WCHAR* address) {
  // With bCopyToDest the address goes to the destination buffer; otherwise it overwrites the
  // source buffer, which must be non-empty.
  FLDI* field = block->source.pField;
  KVZP_CONVERT_FN fromText = FromText(field);
  if (fromText == nullptr) return kRcDestConversion;
  int32_t textLength = 0, written = 0;
  int rc;
  // Whole or not at all; over the source nothing of the source stays.
  const bool text = KvzpPrvIsTextType(field->dataType);
  // Text types are written directly; other types go back through the column's from-text
  // conversion.
  if (block->bCopyToDest) {
    rc = text ? KvzpPrvWriteText(KvzpPrvTextTarget{field->dataType, field, cell->pDstBuf, cell->dstBufBytes, false},
                                 address, &written)
              : KvzpPrvFromTextOverSource(fromText, address, &textLength, cell->pDstBuf, cell->dstBufBytes, 0, &written,
                                          field, false);
  } else {
    ValueByteLength(cell, field->dataType);
    if (cell->pSrcBuf == nullptr || cell->srcBytes <= 0)
      rc = kRcTooLong;
    else if (text)
      rc = KvzpPrvWriteText(KvzpPrvTextTarget{field->dataType, field, cell->pSrcBuf, cell->srcBytes, true}, address,
                            &written);
    else
      rc = KvzpPrvFromTextOverSource(fromText, address, &textLength, cell->pSrcBuf, cell->srcBytes, kScratchBytes,
                                     &written, field, true);
  }
  // A failed write is cleared from the cell before the code is returned, and -1 becomes 5423.
  if (rc != 0) KvzpPrvClearFailedWrite(block, cell);
  if (rc == -1) return kRcDestConversion;
  if (rc != 0) return rc;
  cell->dstBytesWritten = written;
  return 0;
}

Outcome MaskRow(RowContext& c, uint16_t method) {
  BLKI* block = c.block;
  EmlControlBlock* control = c.control;
  DP_ROW_DEF* row = c.row;
  // A copy of the options, so kOptName1Null set for one row does not carry into the next.
  uint32_t options = control->options;
  int32_t name1Length = 0, name2Length = 0;

  if (options & kOptNameColumns) {
    DP_FIELD_DATA_DEF* name1 = KvzpPrvCellAt(row, control->name1Index);
    if (name1 == nullptr) return Fail(c, kRcName1Cell);
    // A null first name is not an error; it makes BuildEmailAddress start from an empty prefix.
    if (KvzpPrvIsNull(name1)) {
      options |= kOptName1Null;
    } else {
      if (!KvzpPrvCellWellFormed(control->name1Field != nullptr ? control->name1Field->dataType : 0, name1, false))
        return Fail(c, kRcSourceConversion, false);
      int32_t rc = ReadText(block, name1, control->name1Field, control->name1Convert, &control->name1,
                            &control->name1Bytes, &name1Length, "Failed to allocate name1 data buffer");
      if (rc != 0) return Fail(c, rc, false);
      TrimSpacesW(control->name1, &name1Length, 1, 1);
    }
    // A null or unbound second name leaves its length 0, so the sequence number is appended
    // instead.
    if (control->name2Index >= 0) {
      DP_FIELD_DATA_DEF* name2 = KvzpPrvCellAt(row, control->name2Index);
      if (name2 == nullptr) return Fail(c, kRcName2Cell);
      if (!KvzpPrvIsNull(name2) && control->name2Field != nullptr) {
        if (!KvzpPrvCellWellFormed(control->name2Field->dataType, name2, false))
          return Fail(c, kRcSourceConversion, false);
        int32_t rc = ReadText(block, name2, control->name2Field, control->name2Convert, &control->name2,
                              &control->name2Bytes, &name2Length, "Failed to allocate name2 data buffer");
        if (rc != 0) return Fail(c, rc, false);
        TrimSpacesW(control->name2, &name2Length, 1, 1);
      }
    }
  }

  DP_FIELD_DATA_DEF* cell = c.cell;
  // The status and error flag are reset before the source checks, since the cell and row may carry
  // values from earlier.
  cell->status = 0;
  row->bHasError = 0;
  // Byte counts that disagree with the type: nothing is read or written.
  if (!KvzpPrvCellFits(&c.check, cell)) {
    KvzpPrvClearFailedWrite(block, cell);
    return Fail(c, kRcSourceConversion, false);
  }
  // A null source is refused only where the source is read; random and literal-domain addresses
  // never use it.
  if (KvzpPrvIsNull(cell) && method != KVZP_METHOD_RANDOM && !(options & kOptLiteralDomain)) {
    if (block->bCopyToDest) cell->bDstNull = 1;
    Report(block, c.rowNumber, kRcNullSource, nullptr, nullptr, {});
    cell->status = kRcNullSource;
    return Outcome::kStatus;
  }
  if (block->bCopyToDest && cell->pDstBuf == nullptr) return Fail(c, kRcNoDestination);

  KVZP_WCHAR address[kAddressUnits];
  int32_t addressLength = 0;
  int32_t rc;
  // With a literal domain the source value is never read, so even a null or malformed address gets
  // a new one.
  if (method == KVZP_METHOD_MASK && (options & kOptLiteralDomain)) {
    rc = BuildEmailAddress(control, control->domain, control->domainLength, control->name1, name1Length,
                           control->name2, name2Length, options, address, &addressLength);
  } else if (method == KVZP_METHOD_MASK) {
    int32_t length = 0;
    rc = ReadText(block, cell, block->source.pField, ToText(block->source.pField), &control->source,
                  &control->sourceBytes, &length, "Failed to allocate source buffer");
    if (rc != 0) return Fail(c, rc, false);
    // An empty value passes through unchanged, and its status comes from the copy.
    if (length == 0) {
      const int32_t status = KvzpPrvCopyThrough(block, cell, row);
      if (status == KVZP_RC_TRUNCATED) return Fail(c, status);  // an empty text too long for its destination
      cell->status = status;
      return Outcome::kStatus;
    }
    TrimSpacesW(control->source, &length, 1, 1);
    if (length == 0) {
      // A blank value too long for its destination fails as a masked one does.
      const int32_t copied = CopySource(block, cell, row, kRcAllBlanks);
      return copied == 0 ? Outcome::kStatus : Fail(c, copied);
    }
    const KVZP_WCHAR* source = control->source;
    int32_t ats = 0, at = -1;
    // Counts every '@' while keeping the index of the first one; a@b@c fails as 5431.
    for (int32_t i = 0; i < length; ++i)
      if (source[i] == u'@' && ats++ == 0) at = i;
    if (ats > 1) return Fail(c, kRcTwoAts);
    if (ats == 0) return Fail(c, kRcNoAt);
    if (options & kOptHash) {
      rc = HashEmailAddress(control, source, length, address, &addressLength);
    } else {
      const int32_t domainLength = length - at - 1;
      // The source domain must fit the 256 units of control->domain before it is copied there.
      if (domainLength > kMaxDomain) return Fail(c, kRcSourceDomainLength);
      memcpy(control->domain, source + at + 1, static_cast<size_t>(domainLength) * sizeof(KVZP_WCHAR));
      control->domain[domainLength] = 0;
      control->domainLength = domainLength;
      rc = BuildEmailAddress(control, control->domain, domainLength, control->name1, name1Length, control->name2,
                             name2Length, options, address, &addressLength);
    }
  } else if (method == KVZP_METHOD_RANDOM) {
    rc = RandomEmailAddress(control, control->name1, name1Length, control->name2, name2Length, options, address,
                            &addressLength);
  } else {
    // Any other method is marked on the row but not reported as an entry.
    cell->status = kRcBadMethodForRow;
    row->bHasError = 1;
    return Outcome::kStatus;
  }
  // Build and hash codes such as 5424 still pass through Fail, so an invalid source can be kept.
  if (rc != 0) return Fail(c, rc);
  rc = WriteBack(block, cell, address);
  if (rc != 0) return Fail(c, rc);
  return Outcome::kClean;
}

}  // namespace

}  // namespace eml
}  // namespace kvzp

using namespace kvzp::eml;

KVZP_EXTERN_C KVZP_EXPORT int Init(BLKI* block, SVCI* definition) {
  // Without a block no error can be reported, so only the code is returned.
  if (block == nullptr) return kRcNoControlBlock;
  auto* control = static_cast<EmlControlBlock*>(calloc(1, sizeof(EmlControlBlock)));
  if (control == nullptr) {
    Report(block, 0, kRcControlBlockMemory, "Init", "Mem Alloc failed for Provider Control Block", {});
    return kRcControlBlockMemory;
  }
  // -1 means no name column; GetInfo and MaskRow test for it.
  control->name1Index = -1;
  control->name2Index = -1;
  int32_t rc = CheckEmailColumn(block, block->source.pField);
  if (rc == 0 && definition != nullptr) {
    // Operands stop at the first error, so later operands are never applied and the code already
    // reported is returned.
    KvzpWalkChain(definition->pOperands, definition->operandCount, [&](const OPRI* op, long) {
      rc = ApplyOperand(block, definition, control, op);
      return rc == 0;
    });
  }
  if (rc == 0) rc = Settle(block, definition, control);
  // Any failure frees the partial block and leaves pProviderBlock as it was.
  if (rc != 0) {
    FreeControlBlock(control);
    return rc;
  }
  block->pProviderBlock = control;
  return 0;
}

KVZP_EXTERN_C KVZP_EXPORT int Service(uint16_t method, BLKI* block, DP_ROWSET_DEF* rows) {
  if (block == nullptr) return kRcNoControlBlock;
  auto* control = static_cast<EmlControlBlock*>(block->pProviderBlock);
  if (control == nullptr) {
    Report(block, 0, kRcNoControlBlock, "Email Service", "Service Provider control block not found", {});
    return kRcNoControlBlock;
  }
  KvzpPrvRowSetFault empty;
  // An empty or broken row set is reported with its count and list and ends the call before any
  // row is touched.
  if (KvzpPrvRowSetEmpty(rows, &empty)) {
    Report(block, 0, kRcEmptyRowSet, "Email Service", nullptr,
           {IntToken(&empty.count, KVZP_TOKID_ROW_COUNT), TextToken(empty.list, KVZP_TOKID_ROWS_LIST)});
    return kRcEmptyRowSet;
  }
  const int16_t column = block->source.columnIndex;
  const int16_t fields = rows->pRowDefine->fieldCount;
  if (column < 0 || column >= fields) {
    Report(block, 0, kRcColumnIndex, "Email Service", "Invalid Source Column",
           {SmallIntToken(&column, KVZP_TOKID_COLINDEX), SmallIntToken(&fields, KVZP_TOKID_ROWDEFINE_COUNT)});
    return kRcColumnIndex;
  }
  uint16_t resolved = method;
  // The method is resolved once for the whole call; a method that does not resolve fails before
  // any row.
  if (!KvzpPrvResolveMethod(method, block, &resolved)) {
    const int32_t value = method;
    Report(block, 0, kRcBadMethod, nullptr, nullptr, {IntToken(&value, KVZP_TOKID_METHOD)});
    return kRcBadMethod;
  }

  bool status = false;
  const KvzpPrvCellCheck check =
      KvzpPrvCellCheckOf(block->source.pField != nullptr ? block->source.pField->dataType : 0, block->bCopyToDest != 0);
  KvzpWalkChain(rows->pRowDefine, rows->rowCount, [&](DP_ROW_DEF* row, long index) {
    rows->currentRow = static_cast<int32_t>(index);
    // Rows already processed are skipped and the rest are marked, so a repeated call does not mask
    // a row twice.
    if (row->bProcessed == 1) return true;
    row->bProcessed = 1;
    // Row numbers in entries are 1-based, and the mark taken next lets a preserved row keep only
    // the entries it produced.
    RowContext c{block, control, row, nullptr, static_cast<int32_t>(index) + 1, check};
    const KvzpPrvEntryMark mark = KvzpPrvMarkEntries(block);
    Outcome outcome;
    c.cell = KvzpPrvCellAt(row, column);
    if (c.cell == nullptr) {
      Report(block, c.rowNumber, kRcNoCell, nullptr, nullptr, {SmallIntToken(&column, KVZP_TOKID_COLINDEX)});
      row->bHasError = 1;
      outcome = Outcome::kStatus;
    } else {
      outcome = MaskRow(c, resolved);
    }
    if (outcome == Outcome::kClean) return true;
    status = true;
    if (outcome == Outcome::kPreserved) {
      KvzpPrvKeepEntriesSince(block, mark);
      return true;
    }
    // Processing continues after a failed row until the block's error limit is reached.
    return !KvzpPrvErrorLimitReached(block);
  });
  // -2 signals that at least one row was not clean; 0 means every row visited was masked.
  return status ? -2 : 0;
}

KVZP_EXTERN_C KVZP_EXPORT int Terminate(BLKI* block) {
  if (block == nullptr) return 0;
  FreeControlBlock(static_cast<EmlControlBlock*>(block->pProviderBlock));
  // Clearing the pointer makes a second Terminate, or a later Service, find no block.
  block->pProviderBlock = nullptr;
  return 0;
}

KVZP_EXTERN_C KVZP_EXPORT int GetInfo(BLKI* block, uint16_t request, void* buffer, int32_t* size) {
  if (block == nullptr) return kRcNoControlBlock;
  auto* control = static_cast<EmlControlBlock*>(block->pProviderBlock);
  if (control == nullptr) {
    Report(block, 0, kRcNoControlBlock, nullptr, nullptr, {});
    return kRcNoControlBlock;
  }
  // Other requests are answered by the shared column handler.
  if (request != KVZP_INFO_SOURCE_FIELDS)
    return KvzpPrvGetInfoColumn(block, request, buffer, size, kComponent, "Unsupported Info request");
  int16_t indexes[3];
  int32_t count = 0;
  // The source column comes first, then each name column that is set, so at most three indexes, or
  // 6 bytes, are returned.
  indexes[count++] = block->source.columnIndex;
  if (control->name1Index >= 0) indexes[count++] = control->name1Index;
  if (control->name2Index >= 0) indexes[count++] = control->name2Index;
  if (size == nullptr) return KVZP_INFO_RC_BUFFER_SMALL;
  const int32_t bytes = count * static_cast<int32_t>(sizeof(int16_t));
  // A null buffer is a size query: only the byte count is returned.
  if (buffer == nullptr) {
    *size = bytes;
    return 0;
  }
  if (*size < bytes) return KVZP_INFO_RC_BUFFER_SMALL;
  memcpy(buffer, indexes, static_cast<size_t>(bytes));
  *size = bytes;
  return 0;
}
