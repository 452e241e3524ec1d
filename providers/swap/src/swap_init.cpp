// The swap providers' common start, end and information answer, and the
// reading of their operands.
#include <string.h>

#include <new>
#include <string>

#include "kvzp_dataconv.h"
#include "kvzp_dcnv_number.h"
#include "kvzp_errentry.h"
#include "kvzp_prventry.h"
#include "kvzp_prvrows.h"
#include "kvzp_swap.h"
#include "kvzp_trace.h"
#include "kvzp_wchar.h"
#include "kvzp_wtext.h"

namespace {

// Room of the text buffers: an integer's text, a name token.
const int32_t kIntTextBytes = 200;

// An error entry without tokens and its trace line.
void Report(BLKI* blk, int32_t code, const char* component, const char* function, const char* text) {
  // The entry is added with no tokens, then the same code is traced at error level under the
  // caller's component and function names; callers pass a null text when there is nothing to add.
  AddErrorEntry(blk, 0, code, 0);
  KvzpPrvTrace(blk, 0, KVZP_TRC_ERROR, code, component, function, text, nullptr, 0);
}

// The operand's UTF-16 text: its own, or its multibyte text converted.
int OperandText(const OPRI* op, std::u16string* text) {
  if (op->pWC != nullptr) {
    // wcBytes counts bytes, so half of it is the number of UTF-16 units: 10 bytes allow at most 5
    // units. A size of zero or less bounds the length only by INT32_MAX, so the text runs to its
    // terminator.
    int32_t units = op->wcBytes > 0 ? op->wcBytes / 2 : 0;
    *text = std::u16string(op->pWC, KvzpWideLengthN(op->pWC, static_cast<size_t>(units > 0 ? units : INT32_MAX)));
    return 0;
  }
  // With neither wide nor multibyte text there is nothing to read, and -1 goes back to the caller
  // as the operand's failure.
  if (op->pMC == nullptr) return -1;
  const int32_t bytes = static_cast<int32_t>(strlen(op->pMC));
  // The buffer has room for one UTF-16 unit per input byte plus a terminator. Its size in bytes,
  // (bytes + 1) * 2, is what the conversion is told it may fill.
  std::u16string out(static_cast<size_t>(bytes) + 1, u'\0');
  int32_t length = bytes;
  int32_t written = 0;
  int rc = KVZPCnvVarcharSzToWVarcharSz(op->pMC, &length, &out[0], (bytes + 1) * 2, &written, nullptr);
  if (rc != 0) return rc;
  // The buffer was sized for the longest result, so it is cut back to the converted text's own
  // terminator.
  out.resize(KvzpWideLength(out.c_str()));
  *text = out;
  return 0;
}

// A double-quoted token without its quotes.
std::u16string Unquoted(const KVZP_WCHAR* token, int32_t length) {
  // Quotes are stripped only when both ends carry one and there are at least two units. `"City"`
  // (6 units) becomes City (4 units). A lone `"` is kept as it is, and `""` becomes empty, which
  // then matches no field.
  if (length >= 2 && token[0] == u'"' && token[length - 1] == u'"') return std::u16string(token + 1, length - 2);
  return std::u16string(token, static_cast<size_t>(length));
}

// The 1-based position of the first field named so (letter case aside); 0
// when none.
int32_t findColumnByName(const SwapControlBlock* cb, const std::u16string& name) {
  // Fields are searched in order, and null entries or fields without a name are skipped. When two
  // fields share a name, the earlier one's position is returned.
  for (size_t i = 0; i < cb->fields.size(); ++i) {
    const FLDI* f = cb->fields[i];
    if (f != nullptr && f->pWCName != nullptr && CompareNoCaseW(f->pWCName, name.c_str()) == 0)
      return static_cast<int32_t>(i) + 1;
  }
  return 0;
}

// Operand 6823 (numbers) or 6824 (names) into the swap columns. A name
// list that names no field fails with 7383, the name in *unknown.
int parseSwapColumns(const OPRI* op, SwapControlBlock* cb, bool names, std::u16string* unknown) {
  std::u16string text;
  int rc = OperandText(op, &text);
  if (rc != 0) return rc;
  // An empty name list fails as a bad swap field and leaves *unknown empty, so the error entry
  // carries an empty name. An empty number list gives -1.
  if (text.empty()) return names ? SWAP_RC_BAD_SWAP_FIELD : -1;
  // The token buffer is two units longer than the whole text, so any one token plus its terminator
  // fits. Its size is passed to the tokenizer in bytes.
  std::u16string token(text.size() + 2, u'\0');
  std::vector<int32_t> columns;
  int32_t next = 0;
  do {
    int32_t length = 0;
    // The returned position drives the loop. Values below KVZP_TOKEN_LAST are treated as failure,
    // KVZP_TOKEN_LAST marks the final token, and any other value is where the next token starts.
    next = WideTokenize(text.c_str(), &token[0], &length, u',', static_cast<int32_t>(token.size() * 2), next);
    if (next < KVZP_TOKEN_LAST) return -1;
    int32_t column = 0;
    if (names) {
      *unknown = Unquoted(token.c_str(), length);
      column = findColumnByName(cb, *unknown);
      if (column == 0) return SWAP_RC_BAD_SWAP_FIELD;
      unknown->clear();
    } else {
      int value = 0;
      // Numbers are not range-checked here, so 7, 0 or -1 are kept as given. SwapsAnyField later
      // decides whether any of them lies within 1..fieldCount.
      rc = KVZPCnvWVarcharSzToInt(token.c_str(), &value, 0, length);
      if (rc != 0) return rc;
      column = value;
    }
    columns.push_back(column);
  } while (next != KVZP_TOKEN_LAST);
  // The columns are replaced only after the whole list has parsed, so a failing list leaves the
  // earlier columns untouched. A later list of either kind replaces an earlier one: "1" by number
  // followed by city by name gives {2}.
  cb->swapColumns.swap(columns);
  return 0;
}

// Operand 6826: an integer, or the text "TRUE" / "FALSE".
int readLocked(const OPRI* op, uint32_t* locked) {
  // For an integer operand, any non-zero value means locked.
  if (op->valueKind == KVZP_OPVAL_INT) {
    *locked = op->iValue != 0 ? 1 : 0;
    return 0;
  }
  if (op->valueKind != KVZP_OPVAL_WSTR && op->valueKind != KVZP_OPVAL_MBSTR) {
    *locked = 0;
    // Other kinds read as unlocked. An absent value is accepted, and any kind not handled here
    // fails with SWAP_RC_UNKNOWN_KIND.
    return op->valueKind == KVZP_OPVAL_NONE ? 0 : SWAP_RC_UNKNOWN_KIND;
  }
  std::u16string text;
  int rc = OperandText(op, &text);
  if (rc != 0) return rc;
  *locked = CompareNoCaseW(text.c_str(), u"TRUE") == 0 ? 1 : 0;
  return 0;
}

// Whether some swap column is one of the fields: without one every value
// would come back as it went in.
bool SwapsAnyField(const SwapControlBlock* cb) {
  // Columns outside 1..fieldCount are ignored. With 3 fields, the list {0, 4, -1} swaps nothing.
  for (int32_t column : cb->swapColumns)
    if (column >= 1 && column <= cb->fieldCount) return true;
  return false;
}

// Each operand updates one setting, and a later operand of the same kind overwrites an earlier
// one. Operands not listed here return 0, so the walk in processInit goes on past them.
int readCommonOperand(const OPRI* op, SwapControlBlock* cb, std::u16string* unknown) {
  int32_t value = 0;
  int rc = 0;
  switch (op->operandId) {
    case KVZP_OPR_DS_SWAP_COLS: return parseSwapColumns(op, cb, false, unknown);
    case KVZP_OPR_DS_SWAP_FIELD: return parseSwapColumns(op, cb, true, unknown);
    case KVZP_OPR_DS_SEED:
      rc = readIntOperand(op, &value);
      // The seed is stored as unsigned, so a negative integer keeps its bit pattern as a large
      // seed.
      if (rc == 0) cb->seed = static_cast<uint32_t>(value);
      return rc;
    case KVZP_OPR_DS_LOCKED: return readLocked(op, &cb->locked);
    case KVZP_OPR_DS_RATE:
      rc = readIntOperand(op, &value);
      if (rc != 0) return rc;
      // The rate must lie in 1..100 inclusive, so 0 and 101 both fail. On failure cb->rate keeps
      // its earlier value.
      if (value < 1 || value > 100) return SWAP_RC_BAD_RATE;
      cb->rate = value;
      return 0;
    default: return 0;
  }
}

}  // namespace

int readTextOperand(const OPRI* op, KVZP_WCHAR* buffer, int32_t bytes) {
  // The whole buffer is zeroed first, so the copied units end in a terminator. The length check
  // below keeps one unit free for it.
  memset(buffer, 0, static_cast<size_t>(bytes));
  if (op->pWC != nullptr) {
    const size_t units = KvzpWideLength(op->pWC);
    // With 200 bytes, at most 99 units fit: (99 + 1) * 2 = 200 passes, while 100 units would need
    // 202 bytes.
    if (static_cast<int64_t>(units + 1) * 2 > bytes) return SWAP_RC_TEXT_TOO_LONG;
    memcpy(buffer, op->pWC, units * 2);
    return 0;
  }
  // With no text at all, the buffer stays empty and the call succeeds.
  if (op->pMC == nullptr) return 0;
  int32_t length = static_cast<int32_t>(strlen(op->pMC));
  int32_t written = 0;
  return KVZPCnvVarcharSzToWVarcharSz(op->pMC, &length, buffer, bytes, &written, nullptr);
}

// The value is reset to 0 first, so an absent operand reads as 0 and any failure leaves 0 behind.
int readIntOperand(const OPRI* op, int32_t* value) {
  *value = 0;
  switch (op->valueKind) {
    case KVZP_OPVAL_NONE: return 0;
    case KVZP_OPVAL_INT: *value = op->iValue; return 0;
    case KVZP_OPVAL_WSTR:
    case KVZP_OPVAL_MBSTR: {
      KVZP_WCHAR text[kIntTextBytes / 2];
      int rc = readTextOperand(op, text, kIntTextBytes);
      if (rc != 0) return rc;
      int v = 0;
      // The longest text read is 99 units, the buffer less its terminator.
      rc = KVZPCnvWVarcharSzToInt(text, &v, 0, kIntTextBytes / 2 - 1);
      if (rc == 0) *value = v;
      return rc;
    }
    default: return SWAP_RC_UNKNOWN_KIND;
  }
}

// After deleting the block, the pointer is cleared. A later processTerminate or processGetInfo
// then finds no block and reports SWAP_RC_CB_NOT_PRESENT instead of using freed memory.
void releaseSwapBlock(BLKI* blk) {
  if (blk == nullptr) return;
  delete SwapBlock(blk);
  blk->pProviderBlock = nullptr;
}

int processInit(BLKI* blk, SVCI* def, const char* component, SwapControlBlock** block) {
  // This happens before any allocation, and no error entry is made, since there is no block to
  // hold one.
  if (blk == nullptr) return SWAP_RC_NULL_CB;
  SwapControlBlock* cb = new (std::nothrow) SwapControlBlock();
  // Both chains below are walked for this many fields: types come from def's chain, field pointers
  // from blk's chain. A missing def or a count of zero or less gives empty lists.
  const int32_t fieldCount = def != nullptr && def->fieldCount > 0 ? def->fieldCount : 0;
  try {
    // A failed nothrow new is raised as bad_alloc so it shares one cleanup path with a failed
    // reserve or push_back. Deleting a null cb does nothing.
    if (cb == nullptr) throw std::bad_alloc();
    cb->fieldCount = fieldCount;
    cb->fieldTypes.reserve(static_cast<size_t>(fieldCount));
    KvzpWalkChain(def != nullptr ? def->pFields : nullptr, fieldCount, [&](FLDI* f, long) {
      cb->fieldTypes.push_back(f->dataType);
      return true;
    });
    cb->fields.reserve(static_cast<size_t>(fieldCount));
    KvzpWalkChain(blk->pFields, fieldCount, [&](FLDI* f, long) {
      cb->fields.push_back(f);
      return true;
    });
  } catch (const std::bad_alloc&) {
    delete cb;
    Report(blk, SWAP_RC_CB_ALLOC, component, "processInit", nullptr);
    return SWAP_RC_CB_ALLOC;
  }
  int rc = 0;
  std::u16string unknown;
  try {
    KvzpWalkChain(def != nullptr ? def->pOperands : nullptr, def != nullptr ? def->operandCount : 0,
                  [&](OPRI* op, long) {
                    // The walk stops at the first operand that fails, and rc keeps that code.
                    // Other failures than the bad swap field reach the caller without an entry or
                    // trace from this function.
                    rc = readCommonOperand(op, cb, &unknown);
                    return rc == 0;
                  });
  } catch (const std::bad_alloc&) {
    rc = SWAP_RC_CB_ALLOC;
  }
  if (rc == SWAP_RC_BAD_SWAP_FIELD) {
    // The entry carries the name (empty for an empty list).
    if (AddErrorEntry(blk, 0, rc, 1) == 0)
      AddErrorToken(blk, unknown.c_str(), KVZP_DT_WVARCHAR_SZ, KVZP_TOKID_COLNAME, 0);
    // The trace repeats the entry's column-name token, so both record the name that matched no
    // field.
    KvzpTraceToken token{unknown.c_str(), KVZP_DT_WVARCHAR_SZ, KVZP_TOKID_COLNAME, 0};
    KvzpPrvTrace(blk, 0, KVZP_TRC_ERROR, rc, component, "processInit", "Invalid swap field", &token, 1);
  }
  // The no-fields check runs only after every operand has read without error. When no swap operand
  // is given at all, swapColumns stays empty and init is refused here.
  if (rc == 0 && !SwapsAnyField(cb)) {
    rc = SWAP_RC_NO_FIELDS;
    Report(blk, rc, component, "processInit", "No fields to be swapped");
  }
  if (rc != 0) {
    delete cb;
    return rc;
  }
  // The block is attached only at this point, so every failure path above leaves blk without a
  // provider block.
  blk->pProviderBlock = cb;
  if (block != nullptr) *block = cb;
  return 0;
}

int processTerminate(BLKI* blk, const char* component) {
  if (SwapBlock(blk) == nullptr) {
    // An entry needs a block to hold it, so with a null blk only the code is returned.
    if (blk != nullptr) Report(blk, SWAP_RC_CB_NOT_PRESENT, component, "processTerminate", nullptr);
    return SWAP_RC_CB_NOT_PRESENT;
  }
  releaseSwapBlock(blk);
  return 0;
}

int processGetInfo(BLKI* blk, uint16_t request, void* buffer, int32_t* length, const char* component) {
  const SwapControlBlock* cb = SwapBlock(blk);
  if (cb == nullptr) {
    if (blk != nullptr) Report(blk, SWAP_RC_CB_NOT_PRESENT, component, "processGetInfo", nullptr);
    return SWAP_RC_CB_NOT_PRESENT;
  }
  // All three requests return one int16 per field. For the two field requests that value is the
  // position 0..n-1; for DEST_DATATYPE it is the field's data type. Lengths are in bytes, 2 per
  // field.
  if (request == KVZP_INFO_SOURCE_FIELDS || request == KVZP_INFO_DEST_FIELDS || request == KVZP_INFO_DEST_DATATYPE) {
    const int32_t n = static_cast<int32_t>(cb->fieldTypes.size());
    // A null length fails without any entry.
    if (length == nullptr) return KVZP_INFO_RC_BUFFER_SMALL;
    // A null buffer is a size query: with 4 fields, *length becomes 8.
    if (buffer == nullptr) {
      *length = 2 * n;
      return 0;
    }
    // A buffer of 6 bytes for 4 fields fails, and *length is left as it was.
    if (*length < 2 * n) return KVZP_INFO_RC_BUFFER_SMALL;
    int16_t* out = static_cast<int16_t*>(buffer);
    for (int32_t i = 0; i < n; ++i)
      out[i] = static_cast<int16_t>(request == KVZP_INFO_DEST_DATATYPE ? cb->fieldTypes[static_cast<size_t>(i)] : i);
    *length = 2 * n;
    return 0;
  }
  // Any other request is refused. The request number goes into the entry as a token, and it is
  // traced at info level, not error level.
  int16_t value = static_cast<int16_t>(request);
  if (AddErrorEntry(blk, 0, KVZP_INFO_RC_NOT_SUPPORTED, 1) == 0)
    AddErrorToken(blk, &value, KVZP_DT_SMALLINT, KVZP_TOKID_INFO_REQUEST, 0);
  KvzpTraceToken token{&value, KVZP_DT_SMALLINT, KVZP_TOKID_INFO_REQUEST, 0};
  KvzpPrvTrace(blk, 0, KVZP_TRC_INFO, KVZP_INFO_RC_NOT_SUPPORTED, component, "processGetInfo",
               "Requested Info not supported", &token, 1);
  return KVZP_INFO_RC_NOT_SUPPORTED;
}

// Checks run in a fixed order: an empty or null row set first, then the method, then the control
// block. Only the last of these returns without an entry or trace.
int swapServiceStart(uint16_t method, BLKI* blk, const DP_ROWSET_DEF* rows, const char* component) {
  KvzpPrvRowSetFault fault;
  // The fault it fills supplies the row count and row list used as tokens in the entry and the
  // trace.
  if (KvzpPrvRowSetEmpty(rows, &fault)) {
    if (AddErrorEntry(blk, 0, SWAP_RC_EMPTY_ROWSET, 2) == 0) {
      AddErrorToken(blk, &fault.count, KVZP_DT_INTEGER, KVZP_TOKID_ROW_COUNT, 0);
      AddErrorToken(blk, fault.list, KVZP_DT_VARCHAR_SZ, KVZP_TOKID_ROWS_LIST, 0);
    }
    KvzpTraceToken tokens[2] = {{&fault.count, KVZP_DT_INTEGER, KVZP_TOKID_ROW_COUNT, 0},
                                {fault.list, KVZP_DT_VARCHAR_SZ, KVZP_TOKID_ROWS_LIST, 0}};
    KvzpPrvTrace(blk, 0, KVZP_TRC_ERROR, SWAP_RC_EMPTY_ROWSET, component, "Service", nullptr, tokens, 2);
    return SWAP_RC_EMPTY_ROWSET;
  }
  if (method != KVZP_METHOD_MASK && method != KVZP_METHOD_RANDOM && method != KVZP_METHOD_DEFAULT) {
    int16_t value = static_cast<int16_t>(method);
    if (AddErrorEntry(blk, 0, SWAP_RC_BAD_METHOD, 1) == 0)
      AddErrorToken(blk, &value, KVZP_DT_SMALLINT, KVZP_TOKID_METHOD, 0);
    KvzpTraceToken token{&value, KVZP_DT_SMALLINT, KVZP_TOKID_METHOD, 0};
    KvzpPrvTrace(blk, 0, KVZP_TRC_ERROR, SWAP_RC_BAD_METHOD, component, "Service", "Invalid service method", &token,
                 1);
    return SWAP_RC_BAD_METHOD;
  }
  if (SwapBlock(blk) == nullptr) return SWAP_RC_NULL_CB;
  return 0;
}
