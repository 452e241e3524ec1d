// An affinity instance for the unit tests, built with the test kit and
// driven through the provider's own functions (linked in).
#ifndef KVZP_AFF_FIXTURE_H
#define KVZP_AFF_FIXTURE_H

#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "aff_internal.h"
#include "kvzp_testkit.h"

struct AffInstance {
  kvzp_test::Svci svc;
  std::unique_ptr<kvzp_test::Blki> blk;
  int16_t type;
  int32_t length;

  explicit AffInstance(int16_t dataType = KVZP_DT_WVARCHAR_SZ, int32_t fieldLength = 200)
      : type(dataType), length(fieldLength) {}
  ~AffInstance() {
    if (blk != nullptr && blk->block.pProviderBlock != nullptr) Terminate(blk->Get());
  }
  AffInstance& Int(uint16_t id, int32_t value) {
    svc.Int(id, value);
    return *this;
  }
  AffInstance& Text(uint16_t id, const std::u16string& text) {
    svc.W(id, text);
    return *this;
  }
  // METHOD=HASH: the mask kind without the unique mark.
  AffInstance& Hashed() { return Int(KVZP_OPR_COL_MASK, KVZP_COL_MASK_HASH); }
  AffInstance& Seed(const std::u16string& seed) { return Text(KVZP_OPR_COL_SEED_LITERAL, seed); }

  int Start() {
    svc.Field(kvzp_test::Column(u"TXT", type, length));
    blk = std::make_unique<kvzp_test::Blki>(svc);
    return Init(blk->Get(), svc.Get());
  }
  BLKI* B() { return blk->Get(); }
  AffControlBlock* Block() { return static_cast<AffControlBlock*>(blk->block.pProviderBlock); }
  std::vector<int32_t> Codes() { return kvzp_test::ErrorCodes(B()); }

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
};

#endif
