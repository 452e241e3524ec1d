// An instance of the built KVZHASHPrvLib.9.1.so over the test kit's blocks,
// with a source list of any length.
#ifndef KVZP_HASH_FIXTURE_H
#define KVZP_HASH_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hash_internal.h"
#include "kvzp_testkit.h"

namespace hash_test {

using namespace kvzp_test;

inline ProviderLib& Lib() {
  static ProviderLib lib("KVZHASHPrvLib.9.1.so");
  return lib;
}

// Fields, operands and source columns of one instance; Start() runs Init.
class Instance {
 public:
  Instance() = default;
  ~Instance() {
    if (started_) Lib().Terminate(blk_->Get());
  }
  Svci svc;
  Instance& Sources(std::vector<int16_t> columns) {
    sources_ = std::move(columns);
    return *this;
  }
  int Start(bool copyToDest = true) {
    blk_ = std::make_unique<Blki>(svc);
    BLKI* b = blk_->Get();
    b->bCopyToDest = copyToDest ? 1 : 0;
    b->traceMask = 7;
    nodes_.assign(sources_.size() > 1 ? sources_.size() - 1 : 0, SRCI{});
    b->sourceCount = static_cast<int16_t>(sources_.size());
    SRCI* last = nullptr;
    for (size_t i = 0; i < sources_.size(); ++i) {
      SRCI* node = i == 0 ? &b->source : &nodes_[i - 1];
      node->columnIndex = sources_[i];
      node->pField = blk_->FieldEntry(static_cast<size_t>(sources_[i]));
      node->pNext = nullptr;
      if (last != nullptr) last->pNext = node;
      last = node;
    }
    int rc = Lib().Init(b, svc.Get());
    started_ = rc == 0;
    return rc;
  }
  BLKI* Block() { return blk_->Get(); }
  int Service(RowSet& rows, uint16_t method = KVZP_METHOD_DEFAULT) {
    return Lib().Service(method, Block(), rows.Get());
  }
  std::vector<int32_t> Codes() { return ErrorCodes(Block()); }
  HashControlBlock* Hash() { return static_cast<HashControlBlock*>(Block()->pProviderBlock); }

 private:
  std::vector<int16_t> sources_{0};
  std::unique_ptr<Blki> blk_;
  std::vector<SRCI> nodes_;
  bool started_ = false;
};

// The native fold of a text, as Service computes it.
inline int64_t Fold(const std::string& joined, uint32_t seed, uint32_t maximum) {
  return NativeHashFold(joined.data(), static_cast<int32_t>(joined.size()), seed, maximum);
}

}  // namespace hash_test

#endif
