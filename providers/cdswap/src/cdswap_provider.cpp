// CDSWAP provider (KVZCDSWAPPrvLib): swaps the chosen columns within
// classes, the rows whose control column holds the same value.
#include <apr_general.h>
#include <apr_hash.h>
#include <apr_pools.h>

#include <new>
#include <string>
#include <vector>

#include "kvzp_export.h"
#include "kvzp_prventry.h"
#include "kvzp_prvrows.h"
#include "kvzp_swap.h"
#include "kvzp_wtext.h"

namespace {

// kComponent is handed to every shared helper; kClassifierBytes is the byte capacity of the
// classifier text buffer, which holds half as many KVZP_WCHAR units.
const char kComponent[] = "CDSWAP_SRVPRV";
const int32_t kClassifierBytes = 512;

// One top-level APR pool for one Service call.
class Pool {
 public:
  // If the pool cannot be created, get() returns null, which groupRowsByClass turns into
  // SWAP_RC_HASH_TABLE.
  Pool() {
    if (apr_pool_create_ex(&pool_, nullptr, nullptr, nullptr) != APR_SUCCESS) pool_ = nullptr;
  }
  // Destroying the pool also frees the hash table made from it, so the table lasts for one
  // grouping call only.
  ~Pool() {
    if (pool_ != nullptr) apr_pool_destroy(pool_);
  }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  apr_pool_t* get() const { return pool_; }

 private:
  apr_pool_t* pool_ = nullptr;
};

// Releases the block so that a failed Init leaves no provider block behind.
int FailInit(BLKI* blk, int rc) {
  releaseSwapBlock(blk);
  return rc;
}

}  // namespace

// Groups the rows into classes by the control column's value, in the order
// in which each value is first met; all null values form one class. A row
// without a control cell forms a group of its own. 0, 7375 or 7384.
int groupRowsByClass(BLKI* blk, const std::vector<DP_ROW_DEF*>& rows, std::vector<std::vector<DP_ROW_DEF*>>* classes) {
  const SwapControlBlock* cb = SwapBlock(blk);
  Pool pool;
  apr_hash_t* map = pool.get() != nullptr ? apr_hash_make(pool.get()) : nullptr;
  if (map == nullptr) return SWAP_RC_HASH_TABLE;
  const int32_t control = cb->controlColumn;
  // The control column is 1-based: with three fields only 1 to 3 index into fields.
  if (control < 1 || static_cast<size_t>(control) > cb->fields.size()) return SWAP_RC_BAD_CONTROL;
  const FLDI* field = cb->fields[static_cast<size_t>(control) - 1];
  // SIZE_MAX marks that no class of null values exists yet.
  size_t nullClass = SIZE_MAX;
  for (DP_ROW_DEF* row : rows) {
    DP_FIELD_DATA_DEF* cell = KvzpPrvCellAt(row, control - 1);
    if (cell == nullptr) {
      classes->push_back({row});
      continue;
    }
    const void* key = nullptr;
    int32_t length = 0;
    bool null = false;
    // The classifier yields either a null flag or a key of length bytes taken from the cell.
    cb->classifier(cell, field, &key, &length, &null);
    size_t index = 0;
    if (null) {
      if (nullClass == SIZE_MAX) {
        nullClass = classes->size();
        classes->emplace_back();
      }
      index = nullClass;
    } else {
      // A zero-length key may still be the initial null pointer, so it is pointed at an empty
      // literal before the lookup.
      if (length == 0) key = "";
      void* found = apr_hash_get(map, key, length);
      if (found == nullptr) {
        index = classes->size();
        classes->emplace_back();
        // The table stores index + 1 because apr_hash_get returns null for an absent key: class 0
        // is stored as 1 and read back as 1 - 1 = 0. apr_hash_set keeps the key pointer, not a
        // copy, so keys point into cells that outlive the table.
        apr_hash_set(map, key, length, reinterpret_cast<void*>(static_cast<uintptr_t>(index + 1)));
      } else {
        index = static_cast<size_t>(reinterpret_cast<uintptr_t>(found)) - 1;
      }
    }
    (*classes)[index].push_back(row);
  }
  return 0;
}

KVZP_PROVIDER_DETAILS(u"CDSWAP", u"Class-based Data Swapping service provider")
KVZP_BUILTIN_PROVIDER_MARK("CDSWAP");

// After processInit builds the block, the walk reads the control column and the classifier and
// stops at the first operand that sets rc; IDENTITY, in any case, is the only classifier accepted.
KVZP_EXTERN_C KVZP_EXPORT int Init(BLKI* blk, SVCI* def) {
  SwapControlBlock* cb = nullptr;
  int rc = processInit(blk, def, kComponent, &cb);
  if (rc != 0) return rc;
  KvzpWalkChain(def != nullptr ? def->pOperands : nullptr, def != nullptr ? def->operandCount : 0,
                [&](OPRI* op, long) {
                  if (op->operandId == KVZP_OPR_DS_CONTROL) {
                    if (readIntOperand(op, &cb->controlColumn) != 0) rc = SWAP_RC_BAD_CONTROL;
                  } else if (op->operandId == KVZP_OPR_DS_CLASSIFIER) {
                    // The buffer is allocated without throwing; failure ends the walk with -1.
                    KVZP_WCHAR* text = new (std::nothrow) KVZP_WCHAR[kClassifierBytes / 2];
                    if (text == nullptr) {
                      rc = -1;
                      return false;
                    }
                    // readTextOperand gets the byte capacity; whatever rc it returns, the buffer
                    // is freed below.
                    rc = readTextOperand(op, text, kClassifierBytes);
                    if (rc == 0) {
                      if (CompareNoCaseW(text, u"IDENTITY") == 0)
                        cb->classifier = identityClassKey;
                      else
                        rc = SWAP_RC_BAD_CLASSIFIER;
                    }
                    delete[] text;
                  }
                  return rc == 0;
                });
  if (rc != 0) return FailInit(blk, rc);
  // Without a classifier operand the callback stays null, so Init refuses.
  if (cb->classifier == nullptr) return FailInit(blk, SWAP_RC_BAD_CLASSIFIER);
  // With fields present, the control column must be one of them and must not also be a swap
  // column.
  if (cb->fieldCount > 0) {
    bool bad = cb->controlColumn < 1 || cb->controlColumn > cb->fieldCount;
    for (int32_t c : cb->swapColumns) bad = bad || c == cb->controlColumn;
    if (bad) return FailInit(blk, SWAP_RC_BAD_CONTROL);
  }
  // APR counts its starts: each instance starts it here and stops it at
  // Terminate.
  if (apr_initialize() != APR_SUCCESS) return FailInit(blk, SWAP_RC_HASH_TABLE);
  return 0;
}

// Once swapServiceStart accepts the call, the rows are indexed and grouped into classes, then each
// class is swapped in turn with a generator seeded once for the whole call.
KVZP_EXTERN_C KVZP_EXPORT int Service(uint16_t method, BLKI* blk, DP_ROWSET_DEF* rows) {
  int rc = swapServiceStart(method, blk, rows, kComponent);
  if (rc != 0) return rc;
  try {
    std::vector<DP_ROW_DEF*> index;
    if (makeRowIndex(rows, &index) != 0) return -1;
    std::vector<std::vector<DP_ROW_DEF*>> classes;
    try {
      // Only a bad_alloc during grouping becomes SWAP_RC_ROWSET; one elsewhere reaches the outer
      // handler and returns -1.
      classes.reserve(1000);
      rc = groupRowsByClass(blk, index, &classes);
    } catch (const std::bad_alloc&) {
      rc = SWAP_RC_ROWSET;
    }
    if (rc != 0) return rc;
    seedGenerator(blk);
    const int randomFlag = swapRandomFlag(blk);
    bool info = false;
    // current is shared by all groups through its pointer.
    int32_t current = 0;
    for (const std::vector<DP_ROW_DEF*>& members : classes) {
      SwapRowGroup group;
      group.rows = members.data();
      group.count = static_cast<int32_t>(members.size());
      group.currentRow = &current;
      rc = swapRowGroup(blk, &group, randomFlag);
      // -2 from a group flags row errors but lets the next class run; any other nonzero rc stops
      // the loop.
      if (rc == -2) info = true;
      else if (rc != 0) break;
    }
    // Marks every row as consumed: with five rows currentRow becomes 4.
    rows->currentRow = rows->rowCount - 1;
    // -2 is returned only when some class reported it and no later class failed; a failure returns
    // its own rc.
    return info && (rc == 0 || rc == -2) ? -2 : rc;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

KVZP_EXTERN_C KVZP_EXPORT int Terminate(BLKI* blk) {
  // apr_terminate runs only while the swap block exists, pairing with the apr_initialize that ends
  // a successful Init.
  if (SwapBlock(blk) != nullptr) apr_terminate();
  return processTerminate(blk, kComponent);
}

KVZP_EXTERN_C KVZP_EXPORT int GetInfo(BLKI* blk, uint16_t request, void* buffer, int32_t* length) {
  return processGetInfo(blk, request, buffer, length, kComponent);
}
