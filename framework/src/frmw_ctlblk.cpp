// FillControlBlock: the ready parts of an instance's service control block.
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "frmw_internal.h"
#include "kvzp_cnvbound.h"
#include "kvzp_ctlcopy.h"
#include "kvzp_dataconv.h"
#include "kvzp_errentry.h"
#include "kvzp_tokens.h"
#include "kvzp_types.h"
#include "kvzp_wchar.h"
#include "kvzp_wtext.h"

namespace kvzp {
namespace {

// The function name written into every trace line of this file.
const char kFunction[] = "FillControlBlock";

size_t WLen(const KVZP_WCHAR* s) { return s == nullptr ? 0 : KvzpWideLength(s); }

// Queues an error entry with its tokens and traces it.
int Fail(BLKI* block, int rc, const char* text, std::initializer_list<TraceToken> tokens = {}) {
  // The entry's token count is the number of tokens passed, and the tokens are added after their
  // entry; the return of rc lets callers write return Fail(...).
  AddErrorEntry(block, 0, rc, static_cast<int16_t>(tokens.size()));
  for (const TraceToken& t : tokens) AddErrorToken(block, t.value, t.dataType, t.tokenId, t.length);
  TraceLine(block, false, 1, rc, block->handle, kFunction, text, tokens);
  return rc;
}

// A copy of `bytes` bytes (terminator included) of a text, or null.
template <typename T>
T* CopyText(const T* text, int32_t bytes, bool* failed) {
  *failed = false;
  // Null text or a non-positive size gives null with failed left false; calloc adds one zeroed
  // character, so the copy stays terminated even when bytes excludes a terminator.
  if (text == nullptr || bytes <= 0) return nullptr;
  T* copy = static_cast<T*>(calloc(1, static_cast<size_t>(bytes) + sizeof(T)));
  if (copy == nullptr) {
    *failed = true;
    return nullptr;
  }
  memcpy(copy, text, static_cast<size_t>(bytes));
  return copy;
}

// Whether single-byte text of the field's code page holds ASCII one byte a
// character, as the converter writes it: false for UTF-16 and UTF-32 (two
// or four bytes, or zero bytes, a character). A code page without a
// converter is the conversions' to refuse, value by value.
bool HoldsAsciiAsSingleBytes(const FLDI* field) {
  if (IsSingleByteCharType(field->dataType) != 0 || field->codePage == KVZP_CP_UTF8) return true;
  static const KVZP_WCHAR kProbe[] = u"Az0 ";
  // kUnits is 4, the probe without its terminator; the text passes only if the converter writes
  // exactly 4 bytes with no zero among them, so a page writing two bytes a character (8 bytes)
  // fails.
  constexpr int32_t kUnits = sizeof kProbe / sizeof kProbe[0] - 1;
  KvzpCnvBound bound{};
  // A page without a known bound is left for the conversions to refuse.
  if (!KvzpCnvBoundOf(field->codePage, field->dbmsType, &bound)) return true;
  std::vector<char> bytes(static_cast<size_t>(KvzpCnvMostBytes(&bound, kUnits) + 2));
  int32_t length = 0, written = 0;
  int rc = KVZPCnvWVarcharSzToVarcharSz(kProbe, &length, bytes.data(), static_cast<int32_t>(bytes.size()), &written,
                                        field);
  if (rc == KVZP_DCNV_RC_NO_CONVERTER) return true;
  return rc == 0 && written == kUnits && memchr(bytes.data(), 0, kUnits) == nullptr;
}

// Whether the field is a terminated single-byte form (its value ends at its
// first zero byte) in a code page whose converter puts zero bytes inside
// text. A code page without a converter is the conversions' to refuse.
bool PutsZeroInTerminatedText(const FLDI* field) {
  if (field->dataType != KVZP_DT_VARCHAR_SZ && field->dataType != KVZP_DT_DATETIME_SZ) return false;
  return field->codePage != KVZP_CP_UTF8 && KvzpCnvWritesZeroByte(field->codePage, field->dbmsType);
}

std::u16string U16Number(int n) {
  const std::string digits = std::to_string(n);
  // The digits are ASCII, so widening each char gives the UTF-16 number.
  return std::u16string(digits.begin(), digits.end());
}

bool NamesEqual(const KVZP_WCHAR* a, const KVZP_WCHAR* b) {
  // The terminator is compared too, so "AB" does not match "ABC"; a null name on either side never
  // matches.
  return a != nullptr && b != nullptr && std::char_traits<char16_t>::compare(a, b, WLen(a) + 1) == 0;
}

}  // namespace

int FillControlBlock(SVCI* def, BLKI* block) {
  // Each check fails with the count and whether the list pointer was null, as tokens.
  if (def->operandCount == 0 || def->pOperands == nullptr) {
    int16_t count = def->operandCount;
    const char* list = def->pOperands == nullptr ? "NULL" : "NOT NULL";
    return Fail(block, RC_NO_OPERANDS, nullptr,
                {{KVZP_DT_SMALLINT, KVZP_TOKID_OPERAND_COUNT, &count, 2},
                 {KVZP_DT_VARCHAR_SZ, KVZP_TOKID_OPERAND_LIST, list, 0}});
  }
  if (def->fieldCount == 0 || def->pFields == nullptr) {
    int16_t count = def->fieldCount;
    const char* list = def->pFields == nullptr ? "NULL" : "NOT NULL";
    return Fail(block, RC_NO_FIELDS, nullptr,
                {{KVZP_DT_SMALLINT, KVZP_TOKID_COL_COUNT, &count, 2},
                 {KVZP_DT_VARCHAR_SZ, KVZP_TOKID_COL_LIST, list, 0}});
  }
  SWTI& sw = block->switchPart;
  // The switch part starts zeroed; a switchKind still 0 after the operands means no switch was
  // given, which is checked below.
  memset(&sw, 0, sizeof sw);
  KvzpSetHeader(&sw.hdr, KVZP_EYE_SWTI);

  int sourceKind = 0;
  int16_t sourceIndex = -1;
  const OPRI* sourceName = nullptr;
  const OPRI* sourceList = nullptr;
  int16_t n = 0;
  // At most operandCount nodes are walked, fewer if the chain ends; a later operand of the same
  // kind replaces an earlier one.
  for (const OPRI* op = def->pOperands; op != nullptr && n < def->operandCount; op = op->pNext, ++n) {
    // Only the low 16 bits of iValue are kept, so 0x00010005 gives 5.
    int16_t v16 = static_cast<int16_t>(op->iValue & 0xFFFF);
    bool failed = false;
    switch (op->operandId) {
      case KVZP_OPR_SWITCH_LITERAL:
      case KVZP_OPR_SWITCH_COLNAME: {
        bool literal = op->operandId == KVZP_OPR_SWITCH_LITERAL;
        sw.switchKind = static_cast<int16_t>(op->operandId);
        // A repeated switch replaces the earlier texts.
        free(sw.pRawText);
        free(sw.pWCText);
        sw.pRawText = nullptr;
        sw.pWCText = nullptr;
        sw.pRawText = CopyText(op->pMC, op->mbBytes, &failed);
        if (failed)
          return Fail(block, RC_SWITCH_MEM, literal ? "Mem Alloc failed for switch char literal value"
                                                    : "Mem Alloc failed for char switch colname value");
        // A literal uses its given wide size; a column name is measured, so a 3-unit name gives
        // (3+1)*2 = 8 bytes.
        int32_t wbytes = op->pWC != nullptr ? (literal ? op->wcBytes : static_cast<int32_t>((WLen(op->pWC) + 1) * 2)) : 0;
        sw.pWCText = CopyText(op->pWC, wbytes, &failed);
        if (failed)
          return Fail(block, RC_SWITCH_MEM, literal ? "Mem Alloc failed for switch wide char literal value"
                                                    : "Mem Alloc failed for wide char switch colname value");
        break;
      }
      case KVZP_OPR_SWITCH_COLINDEX:
        sw.switchKind = KVZP_SWITCH_COLINDEX;
        sw.columnIndex = v16;
        break;
      case KVZP_OPR_SWITCH_NA:
        sw.switchKind = KVZP_SWITCH_NONE;
        break;
      case KVZP_OPR_SOURCE_COLINDEX:
        sourceKind = KVZP_OPR_SOURCE_COLINDEX;
        sourceIndex = v16;
        break;
      case KVZP_OPR_SOURCE_COLNAME:
        sourceKind = KVZP_OPR_SOURCE_COLNAME;
        sourceName = op;
        break;
      case KVZP_OPR_FLAGS:
        block->flags = v16;
        break;
      case KVZP_OPR_METHOD:
        block->method = v16;
        break;
      case KVZP_OPR_CTRL_WORD:
        block->errorLimit = v16;
        break;
      case KVZP_OPR_SOURCE_COLS:
        sourceKind = KVZP_OPR_SOURCE_COLS;
        sourceList = op;
        break;
      default:
        break;
    }
  }

  // The method is checked before any field is copied.
  if (block->method != KVZP_METHOD_MASK && block->method != KVZP_METHOD_RANDOM)
    return Fail(block, RC_BAD_METHOD, "Invalid Method");

  // Field list, in definition order.
  FLDI** tail = &block->pFields;
  int16_t i = 0;
  for (FLDI* src = def->pFields; src != nullptr && i < def->fieldCount; src = src->pNext, ++i) {
    FLDI* entry = static_cast<FLDI*>(calloc(1, sizeof(FLDI)));
    if (entry == nullptr)
      return Fail(block, RC_FIELD_MEM, "Mem Alloc failed for column",
                  {{KVZP_DT_SMALLINT, KVZP_TOKID_COLINDEX, &i, 2},
                   {KVZP_DT_WVARCHAR_SZ, KVZP_TOKID_COLNAME, src->pWCName != nullptr ? src->pWCName : u"", 0}});
    *tail = entry;
    tail = &entry->pNext;
    if (CopyFieldI(entry, src) != 0)
      return Fail(block, RC_FIELD_COPY, nullptr, {{KVZP_DT_SMALLINT, KVZP_TOKID_COLINDEX, &i, 2}});
    // These links are cleared after the copy so the entry reaches nothing of the definition's
    // list.
    entry->pNext = nullptr;
    entry->pConvertBlock = nullptr;
    if (entry->pWCName != nullptr) {
      // The name is brought to the block's compare form in place; a field without a name is only
      // traced, at level 4, not refused.
      UpperCaseUnlessQuotedW(entry->pWCName, entry->wcNameBytes / 2);
    } else {
      TraceLine(block, false, 4, 95, block->handle, kFunction, nullptr,
                {{KVZP_DT_SMALLINT, KVZP_TOKID_COLINDEX, &i, 2}});
    }
    // Only built-in providers get a data-conversion block per field.
    if (block->bUserProvider == 0) {
      entry->pConvertBlock = static_cast<ConvertBlock*>(calloc(1, sizeof(ConvertBlock)));
      if (entry->pConvertBlock == nullptr)
        return Fail(block, RC_CNVBLK_MEM, "Mem Alloc failed for Data Conversion block",
                    {{KVZP_DT_SMALLINT, KVZP_TOKID_COLINDEX, &i, 2},
                     {KVZP_DT_WVARCHAR_SZ, KVZP_TOKID_COLNAME, src->pWCName != nullptr ? src->pWCName : u"", 0}});
    }
    // Single-byte text in a code page that cannot hold it (UTF-16 on a CHAR
    // field) could only be written cut or empty, and a terminated value
    // whose page puts a zero byte inside its text (SCSU) would read cut;
    // whatever provider writes it, a user-written one too.
    const char* unfit = nullptr;
    if (!HoldsAsciiAsSingleBytes(entry)) unfit = "Code page does not hold single-byte text";
    else if (PutsZeroInTerminatedText(entry)) unfit = "Code page puts zero bytes inside text of a terminated field";
    if (unfit != nullptr) {
      int32_t codePage = static_cast<int32_t>(entry->codePage);
      return Fail(block, RC_NO_SINGLE_BYTE_CONVERTER, unfit,
                  {{KVZP_DT_SMALLINT, KVZP_TOKID_COLINDEX, &i, 2},
                   {KVZP_DT_WVARCHAR_SZ, KVZP_TOKID_COLNAME, entry->pWCName != nullptr ? entry->pWCName : u"", 0},
                   {KVZP_DT_INTEGER, KVZP_TOKID_CODEPAGE, &codePage, 0}});
    }
  }

  // Two fields the providers take for one name (names compare as the block
  // holds them: in capitals unless quoted): a provider would write one and
  // a host read the other. A field without a name is never taken by name.
  {
    // seen maps each compare-form name to the index of its first field, while given walks the
    // definition list in step to report names as they were given; fields "id" and "ID" both become
    // ID, giving the list "1 (id) and 2 (ID)".
    std::unordered_map<std::u16string, int16_t> seen;
    const FLDI* given = def->pFields;
    int16_t k = 0;
    for (const FLDI* f = block->pFields; f != nullptr; f = f->pNext, ++k) {
      const FLDI* source = given;
      if (given != nullptr) given = given->pNext;
      if (f->pWCName == nullptr || f->pWCName[0] == 0) continue;
      auto found = seen.emplace(std::u16string(f->pWCName, WLen(f->pWCName)), k);
      if (found.second) continue;
      const FLDI* first = def->pFields;
      // Walks the definition list to the first field that holds the name.
      for (int16_t n = 0; n < found.first->second && first != nullptr; ++n) first = first->pNext;
      auto named = [](const FLDI* d) {
        const KVZP_WCHAR* name = d != nullptr && d->pWCName != nullptr ? d->pWCName : u"";
        return std::u16string(name, WLen(name));
      };
      const std::u16string list = U16Number(found.first->second + 1) + u" (" + named(first) + u") and " +
                                  U16Number(k + 1) + u" (" + named(source) + u")";
      return Fail(block, RC_FIELD_NAMED_TWICE, "Two field definitions name the same field",
                  {{KVZP_DT_WVARCHAR_SZ, KVZP_TOKID_COL_LIST, list.c_str(), 0},
                   {KVZP_DT_WVARCHAR_SZ, KVZP_TOKID_COLNAME, f->pWCName, 0},
                   {KVZP_DT_SMALLINT, KVZP_TOKID_COLINDEX, &k, 2}});
    }
  }

  if (sw.switchKind == 0) return Fail(block, RC_NO_SWITCH, "Switch not specified");

  // A source is required except with method RANDOM, where its absence is only traced; a given
  // source must have a usable index, name or list.
  switch (sourceKind) {
    case KVZP_OPR_SOURCE_COLINDEX:
      if (sourceIndex == -1)
        return Fail(block, RC_BAD_SOURCE, nullptr,
                    {{KVZP_DT_VARCHAR_SZ, KVZP_TOKID_SRC_COLTYPE, "KVZP_OPR_SOURCE_COLINDEX", 0}});
      break;
    case KVZP_OPR_SOURCE_COLNAME:
      if (sourceName->pWC == nullptr || sourceName->pWC[0] == 0)
        return Fail(block, RC_BAD_SOURCE, nullptr,
                    {{KVZP_DT_VARCHAR_SZ, KVZP_TOKID_SRC_COLTYPE, "KVZP_OPR_SOURCE_COLNAME", 0}});
      break;
    case KVZP_OPR_SOURCE_COLS:
      if (sourceList->pWC == nullptr)
        return Fail(block, RC_BAD_SOURCE, nullptr,
                    {{KVZP_DT_VARCHAR_SZ, KVZP_TOKID_SRC_COLTYPE, "KVZP_OPR_SOURCE_COLS", 0}});
      break;
    default:
      if (block->method == KVZP_METHOD_RANDOM) {
        TraceLine(block, false, 4, 0, block->handle, kFunction, "Source column not specified with RANDOM method");
      } else {
        return Fail(block, RC_NO_SOURCE, "Source column not specified");
      }
      break;
  }

  // Bits 0 and 1 of flags, named in the tokens, cannot be combined with method RANDOM.
  if ((block->flags & 3) != 0 && block->method == KVZP_METHOD_RANDOM)
    return Fail(block, RC_FLAGS_WITH_RANDOM, nullptr,
                {{KVZP_DT_VARCHAR_SZ, KVZP_TOKID_FLAG, "KVZP_FLAG_VALIDATE_INPUT", 0},
                 {KVZP_DT_VARCHAR_SZ, KVZP_TOKID_FLAG, "KVZP_FLAG_IGNORE_INVALID", 0}});

  if (sourceKind == KVZP_OPR_SOURCE_COLINDEX) {
    // Indexes below 0 select nothing: refused like one past the end.
    if (sourceIndex < 0 || sourceIndex >= def->fieldCount) {
      int16_t count = def->fieldCount;
      return Fail(block, RC_SRCINDEX, nullptr,
                  {{KVZP_DT_SMALLINT, KVZP_TOKID_COLINDEX, &sourceIndex, 2},
                   {KVZP_DT_SMALLINT, KVZP_TOKID_COL_COUNT, &count, 2}});
    }
    FLDI* f = block->pFields;
    for (int16_t k = 0; k < sourceIndex && f != nullptr; ++k) f = f->pNext;
    block->source.columnIndex = sourceIndex;
    block->source.pField = f;
    block->source.pNext = nullptr;
    block->sourceCount = 1;
  } else if (sourceKind == KVZP_OPR_SOURCE_COLNAME) {
    std::u16string name(sourceName->pWC, WLen(sourceName->pWC));
    // The source name is brought to the same compare form as the field names so it can match them.
    UpperCaseUnlessQuotedW(&name[0], static_cast<int32_t>(name.size()));
    int16_t k = 0;
    FLDI* f = block->pFields;
    for (; f != nullptr; f = f->pNext, ++k)
      if (NamesEqual(f->pWCName, name.c_str())) break;
    if (f == nullptr)
      return Fail(block, RC_SOURCE_NOT_FOUND, nullptr,
                  {{KVZP_DT_WVARCHAR_SZ, KVZP_TOKID_COLNAME, name.c_str(), 0}});
    block->source.columnIndex = k;
    block->source.pField = f;
    block->source.pNext = nullptr;
    block->sourceCount = 1;
  } else if (sourceKind == KVZP_OPR_SOURCE_COLS) {
    size_t textLen = WLen(sourceList->pWC);
    std::vector<KVZP_WCHAR> token;
    try {
      // The token buffer is as long as the whole list, so any single token fits; a failed
      // allocation throws and is turned into an error code.
      token.assign(textLen + 1, 0);
    } catch (...) {
      return Fail(block, RC_TOKBUF_MEM, "Mem Alloc failed for srccols name temp buf");
    }
    int32_t start = 0;
    SRCI* last = nullptr;
    // WideTokenize returns the next start, -1 after the last token, and below -1 on a parse error,
    // so the loop ends after the last name.
    while (start >= 0) {
      int32_t tokenLen = 0;
      std::fill(token.begin(), token.end(), 0);
      int32_t next = WideTokenize(sourceList->pWC, token.data(), &tokenLen, u',',
                                  static_cast<int32_t>(token.size() * 2), start);
      if (next < -1)
        return Fail(block, RC_SRCLIST_PARSE, nullptr,
                    {{KVZP_DT_WVARCHAR_SZ, KVZP_TOKID_SRC_COLLIST, sourceList->pWC, 0}});
      int16_t k = 0;
      FLDI* f = block->pFields;
      for (; f != nullptr; f = f->pNext, ++k)
        if (NamesEqual(f->pWCName, token.data())) break;
      if (f == nullptr)
        return Fail(block, RC_SOURCE_NOT_FOUND, nullptr,
                    {{KVZP_DT_WVARCHAR_SZ, KVZP_TOKID_COLNAME, token.data(), 0}});
      // The first name fills the block's built-in source entry; each later name gets its own
      // allocated node at the chain's end, and sourceCount counts every name, including repeats.
      if (last == nullptr) {
        block->source.columnIndex = k;
        block->source.pField = f;
        block->source.pNext = nullptr;
        last = &block->source;
      } else {
        SRCI* node = static_cast<SRCI*>(calloc(1, sizeof(SRCI)));
        if (node == nullptr)
          return Fail(block, RC_SRCNODE_MEM, "Mem alloc failed for column",
                      {{KVZP_DT_WVARCHAR_SZ, KVZP_TOKID_COLNAME, token.data(), 0}});
        node->columnIndex = k;
        node->pField = f;
        last->pNext = node;
        last = node;
      }
      ++block->sourceCount;
      start = next;
    }
  }
  // Copied only once every check has passed.
  block->bCopyToDest = def->bCopyToDest;
  return 0;
}

// Only built-in providers whose canonical code is in kOneColumn are checked; anything else, and a
// single distinct column, answers 0.
int CheckOneSourceColumn(const char* code, BLKI* block) {
  static const char* const kOneColumn[] = {"NID", "EML", "CCN", "COL", "AGE"};
  const char* library = CanonicalLibraryCode(code);
  if (library == nullptr || block->bUserProvider != 0) return 0;
  bool oneColumn = false;
  for (const char* c : kOneColumn) oneColumn |= strcmp(library, c) == 0;
  if (!oneColumn) return 0;
  // The columns of the list, each once: a name repeated is still one column.
  std::vector<int16_t> columns;
  std::u16string names;
  int16_t k = 0;
  // The walk stops at sourceCount or at the chain's end, and entries without a field are skipped;
  // "A, A" is one column and passes.
  for (const SRCI* s = &block->source; s != nullptr && k < block->sourceCount; s = s->pNext, ++k) {
    if (s->pField == nullptr || std::find(columns.begin(), columns.end(), s->columnIndex) != columns.end()) continue;
    columns.push_back(s->columnIndex);
    const KVZP_WCHAR* name = s->pField->pWCName != nullptr ? s->pField->pWCName : u"";
    if (!names.empty()) names += u", ";
    names.append(name, WLen(name));
  }
  if (columns.size() <= 1) return 0;
  // Named as specifications name it (the generator passes AFF as COL).
  const std::string given = strcmp(library, "COL") == 0 ? std::string("AFF") : std::string(code, strnlen(code, 10));
  return Fail(block, RC_ONE_SOURCE_COLUMN, "The provider masks one source column",
              {{KVZP_DT_VARCHAR_SZ, KVZP_TOKID_PROVIDER, given.c_str(), 0},
               {KVZP_DT_WVARCHAR_SZ, KVZP_TOKID_SRC_COLLIST, names.c_str(), 0}});
}

}  // namespace kvzp
