// The national-identifier provider's entry points Init, Service and
// Terminate, and the choice of country.
#include <stdint.h>
#include <stdlib.h>

#include "kvzp_errentry.h"
#include "kvzp_export.h"
#include "kvzp_prvrows.h"
#include "kvzp_prvtext.h"
#include "kvzp_prvwrite.h"
#include "kvzp_trace.h"
#include "kvzp_wtext.h"
#include "nid_internal.h"

namespace kvzp {
namespace nid {

namespace {

// Init stores only operand ids in this range. StoreOperand then files each one by kind, and an id
// inside the range that matches none of its branches is dropped.
constexpr int16_t kFirstOperand = KVZP_OPR_NID_FR_FORMAT;
constexpr int16_t kLastOperand = KVZP_OPR_NID_US_FLAGS;

// Frees every country's work buffer and then the block itself; a null block does nothing. Because
// Init obtains the block from calloc, the buffer of a country that was never started is a null
// pointer, and freeing it is harmless.
void FreeControlBlock(NidControlBlock* control) {
  if (control == nullptr) return;
  for (NidCountryBlock* st : {&control->spain, &control->italy, &control->uk, &control->france, &control->us,
                              &control->canada})
    free(st->workBuffer);
  free(control);
}

// Operands 6145 to 6158 into the matching fields (low 16 bits).
void StoreOperand(NidControlBlock* control, uint16_t id, int32_t value) {
  // The order France, Spain, Italy, UK, US, Canada must follow the order of the consecutive FORMAT
  // and SEP operand ids, because the index is the id minus the first id of its kind.
  NidCountryBlock* byCountry[6] = {&control->france, &control->spain, &control->italy,
                                   &control->uk,     &control->us,    &control->canada};
  // Only the low 16 bits survive, so a value of 0x10005 is stored as 5.
  const int16_t v = static_cast<int16_t>(value & 0xFFFF);
  if (id >= KVZP_OPR_NID_FR_FORMAT && id <= KVZP_OPR_NID_CA_FORMAT)
    byCountry[id - KVZP_OPR_NID_FR_FORMAT]->format = v;
  else if (id >= KVZP_OPR_NID_FR_SEP && id <= KVZP_OPR_NID_CA_SEP)
    byCountry[id - KVZP_OPR_NID_FR_SEP]->separator = v;
  else if (id == KVZP_OPR_NID_UK_FLAGS)
    control->uk.countryFlags = v;
  else if (id == KVZP_OPR_NID_US_FLAGS)
    control->us.countryFlags = v;
}

}  // namespace

// Returns 0 and leaves found unset when there is no literal switch. It returns -1 when the text
// has fewer than two units or matches no country. Only the first two source units are upper-cased
// before the comparison; the rest of the text is ignored.
int32_t CountryFromSwitch(const SWTI* switchPart, uint32_t* bit, bool* found) {
  if (switchPart == nullptr || switchPart->switchKind != KVZP_OPR_SWITCH_LITERAL) return 0;
  const KVZP_WCHAR* text = switchPart->pWCText;
  if (text == nullptr || text[0] == 0 || text[1] == 0) return -1;
  for (const NidCountry* country : kCountries) {
    if (AsciiUpperW(text[0]) == country->switchCode[0] && AsciiUpperW(text[1]) == country->switchCode[1]) {
      *bit = country->bit;
      *found = true;
      return 0;
    }
  }
  return -1;
}

// A linear search that returns nullptr when no country carries the bit.
const NidCountry* CountryByBit(uint32_t bit) {
  for (const NidCountry* country : kCountries)
    if (country->bit == bit) return country;
  return nullptr;
}

}  // namespace nid
}  // namespace kvzp

using namespace kvzp::nid;

// Allocates a zeroed control block, copies the recognised operands into it, then starts the
// country named by the switch. Init succeeds only if that country started, so a missing switch
// also ends in kRcNoCountryStarted.
KVZP_EXTERN_C KVZP_EXPORT int Init(BLKI* block, SVCI* definition) {
  if (block == nullptr) return kRcNoControlBlock;
  auto* control = static_cast<NidControlBlock*>(calloc(1, sizeof(NidControlBlock)));
  if (control == nullptr) {
    Report(block, 0, 0, kRcControlBlockMemory, KVZP_TRC_ERROR, "Init", "Mem Alloc failed for NID control block", {});
    return kRcControlBlockMemory;
  }
  if (definition != nullptr) {
    const OPRI* op = definition->pOperands;
    // The walk stops at operandCount or at the end of the chain, whichever comes first.
    for (int16_t i = 0; op != nullptr && i < definition->operandCount; ++i, op = op->pNext)
      if (op->operandId >= kFirstOperand && op->operandId <= kLastOperand)
        StoreOperand(control, op->operandId, op->iValue);
  }

  uint32_t bit = 0;
  bool found = false;
  if (CountryFromSwitch(&block->switchPart, &bit, &found) != 0) {
    Report(block, 0, 0, kRcUnknownCountry, KVZP_TRC_ERROR, "Init", nullptr, {});
    FreeControlBlock(control);
    return kRcUnknownCountry;
  }
  if (found) {
    const NidCountry* country = CountryByBit(bit);
    // A country without an init routine counts as a failure. The report always carries the
    // country's startFailure code, not rc.
    int32_t rc = country->initCountry != nullptr ? country->initCountry(block, control) : country->startFailure;
    if (rc != 0)
      Report(block, 0, 0, country->startFailure, KVZP_TRC_ERROR, "Init", nullptr, {});
    else
      control->countryBits |= bit;
  }
  if (control->countryBits == 0) {
    Report(block, 0, 0, kRcNoCountryStarted, KVZP_TRC_ERROR, "Init", nullptr, {});
    FreeControlBlock(control);
    return kRcNoCountryStarted;
  }
  // From here on the block owns the control block, and Terminate frees it.
  block->pProviderBlock = control;
  return 0;
}

// Checks the row set, the column index, the method and the control block in that order, then walks
// the rows and hands each usable cell to the chosen country's mask routine.
KVZP_EXTERN_C KVZP_EXPORT int Service(uint16_t method, BLKI* block, DP_ROWSET_DEF* rows) {
  if (block == nullptr) return kRcNoControlBlock;
  KvzpPrvRowSetFault empty;
  if (KvzpPrvRowSetEmpty(rows, &empty)) {
    Report(block, 0, 0, kRcEmptyRowSet, KVZP_TRC_ERROR, "Service", nullptr,
           {IntToken(&empty.count, KVZP_TOKID_ROW_COUNT), {empty.list, KVZP_DT_VARCHAR_SZ, KVZP_TOKID_ROWS_LIST, 0}});
    return kRcEmptyRowSet;
  }
  const int16_t column = block->source.columnIndex;
  const int16_t fields = rows->pRowDefine->fieldCount;
  if (column < 0 || column >= fields) {
    Report(block, 0, 0, kRcColumnIndex, KVZP_TRC_ERROR, "Service", nullptr,
           {SmallIntToken(&column, KVZP_TOKID_COLINDEX), SmallIntToken(&fields, KVZP_TOKID_ROWDEFINE_COUNT)});
    return kRcColumnIndex;
  }
  uint16_t resolved = method;
  if (!KvzpPrvResolveMethod(method, block, &resolved)) {
    const int16_t value = static_cast<int16_t>(method);
    Report(block, 0, 0, kRcBadMethod, KVZP_TRC_ERROR, "Service", "Invalid Service method",
           {SmallIntToken(&value, KVZP_TOKID_METHOD)});
    return kRcBadMethod;
  }
  auto* control = static_cast<NidControlBlock*>(block->pProviderBlock);
  if (control == nullptr) {
    Report(block, 0, 0, kRcNoControlBlock, KVZP_TRC_ERROR, "Service", nullptr, {});
    return kRcNoControlBlock;
  }

  bool information = false;
  bool countryChosen = false;
  bool unknownCountry = false;
  const NidCountry* country = nullptr;
  uint32_t bit = 0;
  // The fit check is computed once from the field and reused for every row.
  const KvzpPrvCellCheck check =
      KvzpPrvFieldCellCheck(block->source.pField, block->bCopyToDest != 0, true);
  KvzpWalkChain(rows->pRowDefine, rows->rowCount, [&](DP_ROW_DEF* row, long index) {
    const int32_t rowNumber = static_cast<int32_t>(index) + 1;
    rows->currentRow = static_cast<int32_t>(index);
    // A row is marked processed before any work is done, so a later call skips it even if it
    // failed.
    if (row->bProcessed == 1) return true;
    row->bProcessed = 1;
    // The report count taken here lets the end of the row tell whether this row added any entries.
    const int32_t entriesBefore = KvzpPrvErrorCount(block);

    DP_FIELD_DATA_DEF* cell = KvzpPrvCellAt(row, column);
    if (cell == nullptr) {
      Report(block, rowNumber, rowNumber, kRcNoCell, KVZP_TRC_ERROR, "Service", nullptr,
             {SmallIntToken(&column, KVZP_TOKID_COLINDEX)});
      row->bHasError = 1;
    } else if (!KvzpPrvCellFits(&check, cell)) {
      // Byte counts that disagree with the type: nothing is read or written.
      Report(block, rowNumber, rowNumber, kRcSourceConversion, KVZP_TRC_ERROR, "Service",
             "Source value length does not fit its data type", {});
      KvzpPrvClearFailedWrite(block, cell);
      cell->status = kRcSourceConversion;
      row->bHasError = 1;
    } else if ((cell->pSrcBuf == nullptr || cell->bSrcNull) && resolved != KVZP_METHOD_RANDOM) {
      if (block->bCopyToDest) cell->bDstNull = 1;
      Report(block, rowNumber, rowNumber, kRcNullSource, KVZP_TRC_INFO, "Service",
             "Service Provider NULL source buffer", {});
      cell->status = kRcNullSource;
      row->bHasError = 0;
    } else if (block->bCopyToDest && cell->pDstBuf == nullptr) {
      Report(block, rowNumber, rowNumber, kRcNoDestination, KVZP_TRC_ERROR, "Service", nullptr, {});
      cell->status = kRcNoDestination;
      row->bHasError = 1;
    } else {
      // The country is resolved once, at the first row that reaches this point. An unknown switch
      // stops the walk, and Service then returns kRcUnknownCountry.
      if (!countryChosen) {
        bool found = false;
        if (CountryFromSwitch(&block->switchPart, &bit, &found) != 0) {
          Report(block, rowNumber, rowNumber, kRcUnknownCountry, KVZP_TRC_ERROR, "Service", nullptr, {});
          unknownCountry = true;
          return false;
        }
        country = found ? CountryByBit(bit) : nullptr;
        countryChosen = true;
      }
      // A known switch can still name a country that Init did not start.
      if (country == nullptr || (control->countryBits & country->bit) == 0) {
        static const KVZP_WCHAR kNone[] = {0};
        Report(block, rowNumber, rowNumber, kRcCountryNotStarted, KVZP_TRC_ERROR, "Service", nullptr,
               {WideTextToken(country != nullptr ? country->tokenName : kNone, KVZP_TOKID_COUNTRY)});
        cell->status = kRcCountryNotStarted;
        row->bHasError = 1;
      } else {
        country->maskCell(resolved, block, row, control, cell, rowNumber);
      }
    }

    // A row counts as information when its cell status is non-zero, its error flag is set, or it
    // added report entries.
    if ((cell != nullptr && cell->status != 0) || row->bHasError || KvzpPrvErrorCount(block) != entriesBefore)
      information = true;
    // Returning false stops the walk once the error limit is reached.
    return !KvzpPrvErrorLimitReached(block);
  });
  if (unknownCountry) return kRcUnknownCountry;
  // -2 means at least one row produced information; 0 means every visited row was clean.
  return information ? -2 : 0;
}

// Clearing the pointer makes a second call with the same block free nothing.
KVZP_EXTERN_C KVZP_EXPORT int Terminate(BLKI* block) {
  if (block == nullptr) return 0;
  FreeControlBlock(static_cast<NidControlBlock*>(block->pProviderBlock));
  block->pProviderBlock = nullptr;
  return 0;
}
