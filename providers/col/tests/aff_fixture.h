// A bare affinity instance for the unit tests: a BLKI with its error list
// and source field, operands in an array, Init and Terminate.
#ifndef KVZP_AFF_FIXTURE_H
#define KVZP_AFF_FIXTURE_H

#include <stdlib.h>

#include <string>
#include <vector>

#include "aff_internal.h"
#include "kvzp_errentry.h"

struct AffInstance {
  FLDI field{};
  BLKI blk{};
  std::vector<OPRI> ops;
  std::vector<std::u16string> texts;
  int initRc = -1;

  explicit AffInstance(int16_t type = KVZP_DT_WVARCHAR_SZ, int32_t length = 200) {
    field.dataType = type;
    field.length = length;
    blk.pErrors = static_cast<ErrorMessageBlock*>(calloc(1, sizeof(ErrorMessageBlock)));
    blk.source.pField = &field;
    blk.source.columnIndex = 0;
    blk.codePage = 0;
  }
  ~AffInstance() {
    if (blk.pProviderBlock != nullptr) Terminate(&blk);
    FreeErrorMessageBlock(blk.pErrors);
  }
  AffInstance& Int(uint16_t id, int32_t value) {
    OPRI op{};
    op.operandId = id;
    op.valueKind = KVZP_OPVAL_INT;
    op.iValue = value;
    ops.push_back(op);
    texts.emplace_back();
    return *this;
  }
  AffInstance& Text(uint16_t id, const std::u16string& text) {
    OPRI op{};
    op.operandId = id;
    op.valueKind = KVZP_OPVAL_WSTR;
    ops.push_back(op);
    texts.push_back(text);
    return *this;
  }
  // METHOD=HASH: the mask kind without the unique mark.
  AffInstance& Hashed() { return Int(KVZP_OPR_COL_MASK, KVZP_COL_MASK_HASH); }
  AffInstance& Seed(const std::u16string& seed) { return Text(KVZP_OPR_COL_SEED_LITERAL, seed); }

  int Start() {
    for (size_t i = 0; i < ops.size(); ++i) {
      ops[i].pNext = nullptr;
      if (ops[i].valueKind == KVZP_OPVAL_WSTR) {
        ops[i].pWC = const_cast<KVZP_WCHAR*>(texts[i].c_str());
        ops[i].wcBytes = static_cast<int32_t>(2 * (texts[i].size() + 1));
      }
    }
    SVCI svc{};
    svc.operandCount = static_cast<int16_t>(ops.size());
    svc.fieldCount = 1;
    svc.pOperands = ops.empty() ? nullptr : ops.data();
    svc.pFields = &field;
    initRc = Init(&blk, &svc);
    return initRc;
  }
  AffControlBlock* Block() const { return static_cast<AffControlBlock*>(blk.pProviderBlock); }

  // Masks one UTF-16 text with the instance's keys.
  std::u16string Mask(const std::u16string& text) {
    AffControlBlock* cb = Block();
    if (cb->pWork == nullptr) {
      cb->pWork = static_cast<KVZP_WCHAR*>(calloc(AFF_WORK_CHARS, sizeof(KVZP_WCHAR)));
      cb->workBytes = 2 * AFF_WORK_CHARS;
    }
    text.copy(cb->pWork, text.size());
    cb->pWork[text.size()] = 0;
    int32_t bytes = 0;
    MaskText(cb, &bytes);
    return std::u16string(cb->pWork, static_cast<size_t>(bytes / 2));
  }

  // Message numbers on the error list, oldest first.
  std::vector<int32_t> Codes() const {
    std::vector<int32_t> codes;
    for (const ECBD* e = blk.pErrors->pFirst; e != nullptr; e = e->pNext) codes.push_back(e->returnCode);
    return codes;
  }
};

#endif
