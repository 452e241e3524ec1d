// The swap engine: permutations of a group's rows, and the exchange of the
// swap columns' values along them.
#include <limits.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <string>
#include <vector>

#include <openssl/rand.h>

#include "kvzp_prvrows.h"
#include "kvzp_swap.h"
#include "kvzp_types.h"

namespace {

std::atomic<SwapRandomSource> g_randomSource{nullptr};

int DefaultRandomSource(unsigned char* out, int bytes) { return RAND_bytes(out, bytes); }

// Four bytes of the random source as an unsigned number; false when the
// source fails.
bool pseudoRandomInt(uint32_t* value) {
  SwapRandomSource source = g_randomSource.load();
  unsigned char bytes[4];
  if ((source != nullptr ? source : DefaultRandomSource)(bytes, 4) != 1) return false;
  memcpy(value, bytes, 4);
  return true;
}

// A draw from 0 to bound - 1 (bound >= 1). The repeatable generator gives
// 15 bits a call; bounds above that take two calls.
bool DrawBelow(int randomFlag, uint32_t bound, uint32_t* j) {
  uint32_t r = 0;
  if (randomFlag) {
    if (!pseudoRandomInt(&r)) return false;
  } else {
    r = static_cast<uint32_t>(KvzpRand());
    if (bound > 32768u) r = r * 32768u + static_cast<uint32_t>(KvzpRand());
  }
  *j = r % bound;
  return true;
}

// Bytes a source buffer may take when the value is written back in place:
// its source length when given, else what its own value takes (the storage
// size of a fixed-size type when the value is null).
int32_t SourceRoom(const DP_FIELD_DATA_DEF* cell, const FLDI* field) {
  if (cell->pSrcBuf == nullptr) return 0;
  if (cell->srcBytes > 0) return cell->srcBytes;
  if (cell->bSrcNull == 0) return valueLength(cell, field);
  int32_t size = 0;
  const int16_t type = field != nullptr ? field->dataType : 0;
  const bool variable = type == KVZP_DT_VARCHAR || type == KVZP_DT_WVARCHAR || type == KVZP_DT_VARCHAR_SZ ||
                        type == KVZP_DT_WVARCHAR_SZ;
  if (variable || DataTypeStorageSize(field, &size) != 0 || size < 0) return 0;
  return size;
}

// Writes a value into the cell's destination buffer.
int32_t WriteDestination(DP_FIELD_DATA_DEF* t, const void* bytes, int32_t length, bool null) {
  if (null) {
    t->dstBytesWritten = 0;
    t->bDstNull = 1;
    t->status = 0;
    return 0;
  }
  if (t->pDstBuf == nullptr) {
    t->dstBytesWritten = 0;
    t->bDstNull = 1;
    t->status = SWAP_RC_BAD_DESTINATION;
    return t->status;
  }
  const int32_t room = t->dstBufBytes > 0 ? t->dstBufBytes : 0;
  const int32_t n = std::min(room, length);
  if (n > 0 && t->pDstBuf != bytes) memmove(t->pDstBuf, bytes, static_cast<size_t>(n));
  t->dstBytesWritten = n;
  t->bDstNull = 0;
  t->status = 0;
  return 0;
}

// Writes a value over the cell's own source buffer; a value that does not
// fit the buffer is refused whole (7379).
int32_t WriteSource(DP_FIELD_DATA_DEF* t, const void* bytes, int32_t length, bool null, int32_t room) {
  if (null) {
    t->bSrcNull = 1;
    t->dstBytesWritten = 0;
    t->status = 0;
    return 0;
  }
  if (length > room || (length > 0 && t->pSrcBuf == nullptr)) {
    t->status = SWAP_RC_BAD_DESTINATION;
    return t->status;
  }
  if (length > 0) memmove(t->pSrcBuf, bytes, static_cast<size_t>(length));
  t->bSrcNull = 0;
  t->dstBytesWritten = length;
  t->status = 0;
  return 0;
}

// makePermutation with the shuffle's index arrays given.
int MakePermutation(int32_t n, int32_t k, int randomFlag, int32_t* items, std::vector<int32_t>* src,
                    std::vector<int32_t>* sel) {
  if (items == nullptr || n < 0) return -1;
  k = std::min(k, n);
  for (int32_t i = 0; i < n; ++i) items[i] = i;
  if (k < 2) return 0;
  src->resize(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) (*src)[static_cast<size_t>(i)] = i;
  if (!shuffleIndexes(src->data(), n, randomFlag)) return -1;
  sel->assign(src->begin(), src->begin() + k);
  if (!shuffleIndexes(sel->data(), k, randomFlag)) return -1;
  for (int32_t i = 0; i < k; ++i) items[(*src)[static_cast<size_t>(i)]] = (*sel)[static_cast<size_t>(i)];
  return 0;
}

}  // namespace

// One value of a swap column taken before any is written: bytes in the
// column's store, length, null flag.
struct SwapValue {
  const void* source = nullptr;  // the cell's bytes until they are stored
  size_t offset = 0;
  int32_t length = 0;
  bool null = true;
  bool present = false;  // false: the row has no cell in this column
};

// One swap column over the group's live rows: its permutation, the values
// and, in place, the room of each source buffer.
struct SwapColumn {
  const int32_t* perm = nullptr;
  std::vector<SwapValue> values;
  std::vector<int32_t> rooms;
  std::string store;
};

// The buffers of one group's swap, reused by the next group of the instance.
struct SwapWork {
  std::vector<DP_ROW_DEF*> live;  // the rows that take part
  std::vector<int32_t> position;  // their places in the group
  std::vector<int32_t> swapColumns;  // sorted, each once
  std::vector<std::vector<int32_t>> perms;
  std::vector<int32_t> src, sel;
  std::vector<SwapColumn> columns;    // one per swap column that rows reach
  std::vector<int32_t> columnOf;  // column number -> index in columns, or -1
};

SwapControlBlock::~SwapControlBlock() { delete work; }

namespace {

// Permutations of one group: one per swap column (one for all when the
// columns are locked), drawn in increasing column order; the swap columns
// up to `reach` get their entry in columns and columnOf.
bool buildSwapPermutations(const std::vector<int32_t>& swapColumns, int32_t n, bool locked, int32_t k,
                           int randomFlag, int32_t reach, SwapWork* w) {
  w->swapColumns.clear();
  for (int32_t c : swapColumns)
    if (c > 0) w->swapColumns.push_back(c);
  std::sort(w->swapColumns.begin(), w->swapColumns.end());
  w->swapColumns.erase(std::unique(w->swapColumns.begin(), w->swapColumns.end()), w->swapColumns.end());
  const int32_t highest = w->swapColumns.empty() ? 0 : w->swapColumns.back();
  w->columnOf.assign(static_cast<size_t>(std::min(reach, highest)) + 1, -1);
  const size_t permCount = locked ? std::min<size_t>(1, w->swapColumns.size()) : w->swapColumns.size();
  if (w->perms.size() < permCount) w->perms.resize(permCount);
  size_t made = 0;
  size_t used = 0;
  for (int32_t c : w->swapColumns) {
    if (!locked || made == 0) {
      std::vector<int32_t>& p = w->perms[made++];
      p.resize(static_cast<size_t>(n));
      if (MakePermutation(n, k, randomFlag, p.data(), &w->src, &w->sel) != 0) return false;
    }
    if (c > reach) continue;
    if (w->columns.size() <= used) w->columns.emplace_back();
    w->columns[used].perm = w->perms[made - 1].data();
    w->columnOf[static_cast<size_t>(c)] = static_cast<int32_t>(used++);
  }
  w->columns.resize(used);
  return true;
}

}  // namespace

void swapSetRandomSource(SwapRandomSource source) { g_randomSource.store(source); }

bool shuffleIndexes(int32_t* a, int32_t n, int randomFlag) {
  for (int32_t i = n - 1; i >= 1; --i) {
    uint32_t j = 0;
    if (!DrawBelow(randomFlag, static_cast<uint32_t>(i), &j)) return false;
    std::swap(a[i], a[j]);
  }
  return true;
}

int makePermutation(int32_t n, int32_t k, int randomFlag, int32_t* items) {
  std::vector<int32_t> src, sel;
  return MakePermutation(n, k, randomFlag, items, &src, &sel);
}

int32_t valueLength(const DP_FIELD_DATA_DEF* cell, const FLDI* field) {
  if (cell == nullptr || KvzpPrvIsNull(cell)) return 0;
  const char* p = static_cast<const char*>(cell->pSrcBuf);
  const bool bounded = cell->srcBytes > 0;
  const int32_t bound = bounded ? cell->srcBytes : INT32_MAX;
  int64_t length = 0;
  switch (field != nullptr ? field->dataType : static_cast<int16_t>(KVZP_DT_VARCHAR_SZ)) {
    case KVZP_DT_VARCHAR:
    case KVZP_DT_WVARCHAR: {
      if (bound < 2) return bound;
      uint16_t prefix = 0;
      memcpy(&prefix, p, 2);
      length = static_cast<int64_t>(prefix) + 2;
      break;
    }
    case KVZP_DT_VARCHAR_SZ:
      length = static_cast<int64_t>(bounded ? strnlen(p, static_cast<size_t>(bound)) : strlen(p)) + 1;
      break;
    case KVZP_DT_WVARCHAR_SZ: {
      int64_t units = 0;
      const int64_t most = bound / 2;
      for (uint16_t u = 1; units < most; ++units) {
        memcpy(&u, p + 2 * units, 2);
        if (u == 0) break;
      }
      length = 2 * units + 2;
      break;
    }
    default: {
      int32_t size = 0;
      if (DataTypeStorageSize(field, &size) != 0) return bounded ? bound : 0;
      length = size > 0 ? size : 0;
      break;
    }
  }
  return static_cast<int32_t>(std::min<int64_t>(length, bound));
}

int32_t copyValue(DP_FIELD_DATA_DEF* target, const DP_FIELD_DATA_DEF* value, const FLDI* field) {
  return WriteDestination(target, value->pSrcBuf, valueLength(value, field), KvzpPrvIsNull(value));
}

int32_t copyOwnValue(DP_FIELD_DATA_DEF* cell, const FLDI* field) { return copyValue(cell, cell, field); }

int makeRowIndex(DP_ROWSET_DEF* rows, std::vector<DP_ROW_DEF*>* index) {
  if (rows == nullptr || index == nullptr || rows->rowCount < 0) return -1;
  try {
    index->clear();
    index->reserve(static_cast<size_t>(rows->rowCount));
    KvzpWalkChain(rows->pRowDefine, rows->rowCount, [&](DP_ROW_DEF* row, long) {
      index->push_back(row);
      return true;
    });
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return 0;
}

void seedGenerator(const BLKI* blk) {
  const SwapControlBlock* cb = SwapBlock(blk);
  if (cb != nullptr && blk->method == KVZP_METHOD_MASK) KvzpSeedRand(cb->seed);
}

int swapRandomFlag(const BLKI* blk) { return blk != nullptr && blk->method == KVZP_METHOD_RANDOM ? 1 : 0; }

int swapRowGroup(BLKI* blk, const SwapRowGroup* group, int randomFlag) {
  if (group == nullptr) return SWAP_RC_NULL_ROWSET;
  SwapControlBlock* cb = SwapBlock(blk);
  if (cb == nullptr) return SWAP_RC_NULL_CB;
  try {
    if (cb->work == nullptr) cb->work = new SwapWork();
    SwapWork& w = *cb->work;
    // The rows that take part: the unprocessed ones, in group order.
    std::vector<DP_ROW_DEF*>& live = w.live;
    std::vector<int32_t>& position = w.position;
    live.clear();
    position.clear();
    int32_t reach = 0;
    for (int32_t i = 0; i < group->count; ++i) {
      DP_ROW_DEF* row = group->rows[i];
      if (row == nullptr || row->bProcessed != 0) continue;
      live.push_back(row);
      position.push_back(i);
      reach = std::max<int32_t>(reach, row->fieldCount);
    }
    const int32_t m = static_cast<int32_t>(live.size());
    if (m == 0) return 0;

    const int32_t k = static_cast<int32_t>(static_cast<int64_t>(m) * cb->rate / 100);
    if (!buildSwapPermutations(cb->swapColumns, m, cb->locked != 0, k, randomFlag, reach, &w))
      return SWAP_RC_CODOMAIN;

    // Every swapped value is taken before any is written, so values move
    // whole whatever the buffers share.
    const bool inPlace = blk->bCopyToDest == 0;
    std::vector<SwapColumn>& columns = w.columns;
    const std::vector<int32_t>& columnOf = w.columnOf;
    for (SwapColumn& col : columns) {
      col.values.assign(static_cast<size_t>(m), SwapValue());
      if (inPlace) col.rooms.assign(static_cast<size_t>(m), 0);
    }
    for (int32_t a = 0; a < m; ++a) {
      DP_ROW_DEF* row = live[static_cast<size_t>(a)];
      KvzpWalkChain(row->pFields, row->fieldCount, [&](DP_FIELD_DATA_DEF* cell, long j) {
        const size_t c = static_cast<size_t>(j) + 1;
        if (c >= columnOf.size()) return false;
        if (columnOf[c] < 0) return true;
        SwapColumn& col = columns[static_cast<size_t>(columnOf[c])];
        const FLDI* field = c - 1 < cb->fields.size() ? cb->fields[c - 1] : nullptr;
        SwapValue& v = col.values[static_cast<size_t>(a)];
        v.present = true;
        v.null = KvzpPrvIsNull(cell);
        v.length = valueLength(cell, field);
        v.source = cell->pSrcBuf;
        if (inPlace) col.rooms[static_cast<size_t>(a)] = SourceRoom(cell, field);
        return true;
      });
    }
    for (SwapColumn& col : columns) {
      size_t total = 0;
      for (SwapValue& v : col.values) {
        v.offset = total;
        total += static_cast<size_t>(v.length);
      }
      col.store.resize(total);  // keeps its room from earlier groups
      for (const SwapValue& v : col.values)
        if (v.length > 0) memcpy(&col.store[v.offset], v.source, static_cast<size_t>(v.length));
    }

    int result = 0;
    for (int32_t a = 0; a < m; ++a) {
      DP_ROW_DEF* row = live[static_cast<size_t>(a)];
      row->bHasError = 0;
      KvzpWalkChain(row->pFields, row->fieldCount, [&](DP_FIELD_DATA_DEF* cell, long j) {
        const FLDI* field = static_cast<size_t>(j) < cb->fields.size() ? cb->fields[static_cast<size_t>(j)] : nullptr;
        const int32_t ci = static_cast<size_t>(j) + 1 < columnOf.size() ? columnOf[static_cast<size_t>(j) + 1] : -1;
        int32_t status = 0;
        if (ci >= 0) {
          const SwapColumn& col = columns[static_cast<size_t>(ci)];
          int32_t from = col.perm[a];
          if (!col.values[static_cast<size_t>(from)].present) from = a;  // that row has no such cell
          const SwapValue& v = col.values[static_cast<size_t>(from)];
          const char* bytes = col.store.data() + v.offset;
          if (!inPlace) {
            status = WriteDestination(cell, bytes, v.length, v.null);
          } else if (from == a) {
            cell->dstBytesWritten = v.length;
            cell->status = 0;
          } else {
            status = WriteSource(cell, bytes, v.length, v.null, col.rooms[static_cast<size_t>(a)]);
          }
        } else if (!inPlace) {
          status = copyOwnValue(cell, field);
        } else {
          cell->status = 0;
        }
        if (status != 0) {
          row->bHasError = 1;
          result = -2;
        }
        return true;
      });
      row->bProcessed = 1;
      if (group->currentRow != nullptr) *group->currentRow = position[static_cast<size_t>(a)];
    }
    return result;
  } catch (const std::bad_alloc&) {
    return SWAP_RC_CODOMAIN;
  }
}

void identityClassKey(const DP_FIELD_DATA_DEF* cell, const FLDI* field, const void** key, int32_t* length,
                      bool* null) {
  *null = KvzpPrvIsNull(cell);
  *key = *null ? nullptr : cell->pSrcBuf;
  *length = *null ? 0 : valueLength(cell, field);
}
