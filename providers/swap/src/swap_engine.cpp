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
#include "kvzp_prvtext.h"
#include "kvzp_retcodes.h"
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

// The repeatable generator of the calling thread, seeded by seedGenerator
// at the start of each Service call: the draws of an instance serving on
// another thread at the same time never shift its sequence. The same
// sequence as KvzpRand from the same seed; before any seed on the thread,
// KvzpRand itself.
thread_local bool t_seeded = false;
thread_local uint32_t t_state = 0;

uint32_t RepeatableDraw() {
  if (!t_seeded) return static_cast<uint32_t>(KvzpRand());
  t_state = t_state * 214013u + 2531011u;
  return (t_state >> 16) & 0x7FFFu;
}

// A draw from 0 to bound - 1 (bound >= 1). The repeatable generator gives
// 15 bits a call; bounds above that take two calls.
bool DrawBelow(int randomFlag, uint32_t bound, uint32_t* j) {
  uint32_t r = 0;
  if (randomFlag) {
    if (!pseudoRandomInt(&r)) return false;
  } else {
    r = RepeatableDraw();
    if (bound > 32768u) r = r * 32768u + RepeatableDraw();
  }
  *j = r % bound;
  return true;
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

// The swap columns that share one permutation: each column alone, or all
// of them when they are locked together. A row takes part when it reaches
// the highest of them.
struct SwapSet {
  const int32_t* perm = nullptr;
  std::vector<int32_t> columns;  // 1-based, increasing
  int32_t highest = 0;
};

// How the cells of a column are checked against their type before they
// are read (KvzpPrvCellFits); a column of no field is not checked.
struct CellCheck {
  bool field = false;
  KvzpPrvCellCheck check;
};

// The buffers of one group's swap, reused by the next group of the instance.
struct SwapWork {
  std::vector<DP_ROW_DEF*> live;     // the rows that take part, when some rows are left out
  std::vector<int32_t> swapColumns;  // sorted, each once
  std::vector<std::vector<int32_t>> perms;
  std::vector<int32_t> src, sel;
  std::vector<SwapSet> sets;      // the sets that rows reach
  std::vector<int32_t> setOf;     // column number -> index in sets, or -1
  std::vector<uint8_t> seen;      // rows whose cycle has been walked
  std::string held;               // the value of a cycle's first row
  std::vector<const char*> refs;  // copying: a column's value references,
  std::vector<int32_t> lengths;   // and lengths (-1: null)
  // In place, when some value does not fit where the permutation puts it:
  std::vector<int32_t> order;     // the permutation among rows of one class (-1: the row stays, flagged)
  std::vector<int32_t> cls, room, length, byRoom, byLength, first, last, touched;
  std::vector<int64_t> pairKey;
  std::vector<CellCheck> checks;  // by column: how its cells are checked,
  std::vector<FLDI*> checkedFields;  // for these fields,
  bool checkedToDestination = false;  // written to the destination or not
};

SwapControlBlock::~SwapControlBlock() { delete work; }

namespace {

// Permutations of one group: one per swap column (one for all when the
// columns are locked), drawn in increasing column order; the swap columns
// up to `reach` form the sets.
bool buildSwapPermutations(const std::vector<int32_t>& swapColumns, int32_t n, bool locked, int32_t k,
                           int randomFlag, int32_t reach, SwapWork* w) {
  w->swapColumns.clear();
  for (int32_t c : swapColumns)
    if (c > 0) w->swapColumns.push_back(c);
  std::sort(w->swapColumns.begin(), w->swapColumns.end());
  w->swapColumns.erase(std::unique(w->swapColumns.begin(), w->swapColumns.end()), w->swapColumns.end());
  const int32_t highest = w->swapColumns.empty() ? 0 : w->swapColumns.back();
  w->setOf.assign(static_cast<size_t>(std::min(reach, highest)) + 1, -1);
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
    if (!locked || used == 0) {
      if (w->sets.size() <= used) w->sets.emplace_back();
      SwapSet& set = w->sets[used++];
      set.perm = w->perms[made - 1].data();
      set.columns.clear();
    }
    SwapSet& set = w->sets[used - 1];
    set.columns.push_back(c);
    set.highest = c;
    w->setOf[static_cast<size_t>(c)] = static_cast<int32_t>(used - 1);
  }
  w->sets.resize(used);
  return true;
}

// The widest packed decimal: 31 digits and its sign.
constexpr int32_t kPackedMostBytes = 16;
// The longest Oracle number: its length byte and 21 bytes.
constexpr int32_t kVarnumMostBytes = 22;

// Bytes of a value of a type that is not text, as the C interface lays it
// out: the integer and float widths, a KVZPDate, KVZPTime or KVZPTS; a
// packed decimal up to its sign (the bytes its PRECISION gives at most), an
// Oracle number by its length byte. -1 for a type of another kind. Reads
// no byte past the value.
int32_t FixedValueBytes(const char* p, const FLDI* field) {
  const int16_t type = field != nullptr ? field->dataType : 0;
  if (const int32_t fixed = KvzpFixedCellBytes(type); fixed > 0) return fixed;
  switch (type) {
    case KVZP_DT_DECIMAL_PKD: {
      const int32_t most = field->precision > 0 && field->precision / 2 + 1 < kPackedMostBytes
                               ? field->precision / 2 + 1
                               : kPackedMostBytes;
      if (p == nullptr) return most;
      for (int32_t i = 0; i < most; ++i)
        if ((static_cast<unsigned char>(p[i]) & 0x0F) > 9) return i + 1;
      return most;
    }
    case KVZP_DT_ORA_VARNUM:
      if (p == nullptr) return kVarnumMostBytes;
      return std::min<int32_t>(1 + static_cast<unsigned char>(p[0]), kVarnumMostBytes);
    default:
      return -1;
  }
}

// A value as it is read from a cell.
struct Value {
  const char* bytes = nullptr;
  int32_t length = 0;
  bool null = true;
};

Value ValueOf(const DP_FIELD_DATA_DEF* cell, const FLDI* field) {
  Value v;
  v.null = KvzpPrvIsNull(cell);
  v.bytes = static_cast<const char*>(cell->pSrcBuf);
  v.length = v.null ? 0 : valueLength(cell, field);
  return v;
}

// Bytes a source buffer takes when a value is written over it in place: its
// source length, for a fixed-width type without one its type's width; -1
// without a buffer (only a null value goes there).
int32_t RoomOf(const DP_FIELD_DATA_DEF* cell, const FLDI* field) {
  if (cell->pSrcBuf == nullptr) return -1;
  if (cell->srcBytes > 0) return cell->srcBytes;
  // A packed decimal or an Oracle number without a length is measured on the
  // value the buffer holds; a NULL one holds none.
  const bool measured =
      field != nullptr && (field->dataType == KVZP_DT_ORA_VARNUM ||
                           (field->dataType == KVZP_DT_DECIMAL_PKD && field->precision <= 0));
  if (measured && KvzpPrvIsNull(cell)) return 0;
  const int32_t size = FixedValueBytes(static_cast<const char*>(cell->pSrcBuf), field);
  return size > 0 ? size : 0;
}

// The room a value needs in place: -1 for a null value, which needs none.
int32_t NeedOf(const DP_FIELD_DATA_DEF* cell, const FLDI* field) {
  return KvzpPrvIsNull(cell) ? -1 : valueLength(cell, field);
}

// True when the bytes of the value from `from` on are the zero padding of
// a fixed-width text.
bool ZeroPaddingFrom(const Value& v, const FLDI* field, int32_t from) {
  if (field == nullptr) return false;
  switch (field->dataType) {
    case KVZP_DT_CHAR: case KVZP_DT_WCHAR: case KVZP_DT_DATETIME_CHAR: case KVZP_DT_DATETIME_WCHAR:
      break;
    default:
      return false;
  }
  for (int32_t i = from; i < v.length; ++i)
    if (v.bytes[i] != 0) return false;
  return true;
}

// Writes a value into the cell's destination buffer; a value longer than
// the buffer (its zero padding aside) fails the cell, never cut.
int32_t WriteDestination(DP_FIELD_DATA_DEF* t, const Value& v, const FLDI* field) {
  if (v.null) {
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
  int32_t room = t->dstBufBytes > 0 ? t->dstBufBytes : 0;
  // A wide value is cut at a whole unit only: half a unit is no padding.
  if (field != nullptr && (field->dataType == KVZP_DT_WCHAR || field->dataType == KVZP_DT_DATETIME_WCHAR) &&
      v.length > room)
    room &= ~1;
  if (v.length > room && !ZeroPaddingFrom(v, field, room)) {
    t->dstBytesWritten = 0;
    t->bDstNull = 1;
    t->status = SWAP_RC_BAD_DESTINATION;
    return t->status;
  }
  const int32_t n = std::min(room, v.length);
  if (n > 0 && t->pDstBuf != v.bytes) memmove(t->pDstBuf, v.bytes, static_cast<size_t>(n));
  t->dstBytesWritten = n;
  t->bDstNull = 0;
  t->status = 0;
  return 0;
}

// Writes a value over the cell's own source buffer, which was found to
// hold it; the rest of the buffer is cleared, so nothing of the value it
// held before stays readable.
void WriteSource(DP_FIELD_DATA_DEF* t, const FLDI* field, const Value& v) {
  const int32_t room = RoomOf(t, field);
  const int32_t n = v.null ? 0 : std::min(v.length, room);
  char* buffer = static_cast<char*>(t->pSrcBuf);
  if (n > 0 && buffer != v.bytes) memmove(buffer, v.bytes, static_cast<size_t>(n));
  if (room > n) memset(buffer + n, 0, static_cast<size_t>(room - n));
  t->bSrcNull = v.null || buffer == nullptr ? 1 : 0;
  t->dstBytesWritten = n;
  t->status = 0;
}

// Writes a value into the cell: its destination, or its source in place.
void Put(DP_FIELD_DATA_DEF* t, const FLDI* field, const Value& v, bool inPlace) {
  if (inPlace)
    WriteSource(t, field, v);
  else
    WriteDestination(t, v, field);
}

// The cell's own value stays: copied to its destination, or in place left.
void Keep(DP_FIELD_DATA_DEF* cell, const FLDI* field, bool inPlace) {
  if (!inPlace) {
    copyOwnValue(cell, field);
    return;
  }
  cell->dstBytesWritten = ValueOf(cell, field).length;
  cell->status = 0;
}

// Walks each cycle of perm once over the rows for which take(a) holds, the
// others passed over: step(a, b) for each taking row a and the next taking
// row b of its cycle (row a receives b's value), close(a, first) for the
// last one, and alone(a) for a taking row with no other in its cycle.
template <typename Take, typename Start, typename Step, typename Close, typename Alone>
void WalkCycles(std::vector<uint8_t>& seen, int32_t m, const int32_t* perm, Take take, Start start, Step step,
                Close close, Alone alone) {
  seen.assign(static_cast<size_t>(m), 0);
  for (int32_t a = 0; a < m; ++a) {
    if (seen[static_cast<size_t>(a)] != 0 || !take(a)) continue;
    seen[static_cast<size_t>(a)] = 1;
    int32_t prev = a;
    for (int32_t b = perm[a]; b != a; b = perm[b]) {
      seen[static_cast<size_t>(b)] = 1;
      if (!take(b)) continue;
      if (prev == a) start(a);
      step(prev, b);
      prev = b;
    }
    if (prev == a)
      alone(a);
    else
      close(prev, a);
  }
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
  if (cell == nullptr || KvzpPrvIsNull(cell) || cell->srcBytes < 0) return 0;
  // A text of no bytes has no bytes to read; a fixed-width value whose
  // length is not given takes its type's width.
  const int16_t type = field != nullptr ? field->dataType : static_cast<int16_t>(KVZP_DT_VARCHAR_SZ);
  if (cell->srcBytes == 0 && KvzpIsCharacterType(type)) return 0;
  const char* p = static_cast<const char*>(cell->pSrcBuf);
  const bool bounded = cell->srcBytes > 0;
  const int32_t bound = bounded ? cell->srcBytes : INT32_MAX;
  int64_t length = 0;
  switch (type) {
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
      if (KvzpIsCharacterType(type)) {
        if (DataTypeStorageSize(field, &size) != 0) return bound;
        length = size > 0 ? size : 0;
        // Bytes given past the field's width that are not zero padding are
        // part of the value: it moves whole (or fails where it does not
        // fit), never cut to the width.
        if (bounded && bound > length) {
          for (int64_t i = length; i < bound; ++i) {
            if (p[i] != 0) {
              length = bound;
              break;
            }
          }
        }
        break;
      }
      // A packed decimal given with its length is all of it (its cells are
      // checked to hold a value of the field, its sign last); another value
      // given with its length keeps it, up to its type's largest size;
      // without one it has the size of its type, never more.
      if (bounded && type == KVZP_DT_DECIMAL_PKD) {
        length = bound;
        break;
      }
      size = FixedValueBytes(bounded ? nullptr : p, field);
      if (size < 0) return bounded ? bound : 0;
      length = size;
      break;
    }
  }
  return static_cast<int32_t>(std::min<int64_t>(length, bound));
}

int32_t copyValue(DP_FIELD_DATA_DEF* target, const DP_FIELD_DATA_DEF* value, const FLDI* field) {
  return WriteDestination(target, ValueOf(value, field), field);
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
  if (cb == nullptr || blk->method != KVZP_METHOD_MASK) return;
  KvzpSeedRand(cb->seed);  // as before for the other users of the process-wide generator
  t_state = cb->seed;
  t_seeded = true;
}

int swapRandomFlag(const BLKI* blk) { return blk != nullptr && blk->method == KVZP_METHOD_RANDOM ? 1 : 0; }

namespace {

// Splits the taking rows into classes of rows that can hold each other's
// values in the column: taking rows by increasing room, each row not yet
// placed opens a class of every unplaced row whose value fits it (all of
// those have at least its room). A row whose own value exceeds its room
// gets -1. Answers the number of classes.
int32_t RoomClasses(SwapWork& w, int32_t m, DP_ROW_DEF* const* rows, const SwapSet& set, int32_t column,
                    const FLDI* field) {
  std::vector<int32_t>& room = w.room;
  std::vector<int32_t>& need = w.length;
  std::vector<int32_t>& cls = w.cls;
  room.assign(static_cast<size_t>(m), 0);
  need.assign(static_cast<size_t>(m), 0);
  cls.assign(static_cast<size_t>(m), -2);
  w.byRoom.clear();
  for (int32_t a = 0; a < m; ++a) {
    if (rows[a]->fieldCount < set.highest) continue;
    const DP_FIELD_DATA_DEF* cell = KvzpPrvCellAt(rows[a], column - 1);
    room[static_cast<size_t>(a)] = RoomOf(cell, field);
    need[static_cast<size_t>(a)] = NeedOf(cell, field);
    w.byRoom.push_back(a);
  }
  w.byLength = w.byRoom;
  std::stable_sort(w.byRoom.begin(), w.byRoom.end(),
                   [&](int32_t x, int32_t y) { return room[static_cast<size_t>(x)] < room[static_cast<size_t>(y)]; });
  std::stable_sort(w.byLength.begin(), w.byLength.end(),
                   [&](int32_t x, int32_t y) { return need[static_cast<size_t>(x)] < need[static_cast<size_t>(y)]; });
  int32_t classes = 0;
  size_t next = 0;
  for (int32_t a : w.byRoom) {
    if (cls[static_cast<size_t>(a)] != -2) continue;
    const int32_t limit = room[static_cast<size_t>(a)];
    bool opened = false;
    for (; next < w.byLength.size() && need[static_cast<size_t>(w.byLength[next])] <= limit; ++next) {
      const int32_t b = w.byLength[next];
      if (cls[static_cast<size_t>(b)] != -2) continue;
      // A row of less room than this one was placed before, unless its own
      // value does not fit it.
      if (room[static_cast<size_t>(b)] < limit) {
        cls[static_cast<size_t>(b)] = -1;
        continue;
      }
      cls[static_cast<size_t>(b)] = classes;
      opened = true;
    }
    if (cls[static_cast<size_t>(a)] == -2) cls[static_cast<size_t>(a)] = -1;
    if (opened) ++classes;
  }
  return classes;
}

// In place, when some value of the set would not fit the buffer it goes
// to: the permutation is narrowed to the rows that can hold each other's
// values in every column of the set. Each class follows the cycles of the
// drawn permutation with the other rows passed over; a row that would
// have moved but has no partner left gets -1 (it stays, flagged).
void NarrowPermutation(SwapWork& w, int32_t m, DP_ROW_DEF* const* rows, const SwapSet& set,
                       const std::vector<FLDI*>& fields) {
  std::vector<int32_t> combined(static_cast<size_t>(m), 0);
  int32_t classes = 1;
  for (int32_t c : set.columns) {
    const FLDI* field = static_cast<size_t>(c - 1) < fields.size() ? fields[static_cast<size_t>(c - 1)] : nullptr;
    const int32_t count = RoomClasses(w, m, rows, set, c, field);
    // The classes of the columns so far, split by this column's.
    std::vector<int64_t>& key = w.pairKey;
    key.assign(static_cast<size_t>(m), -1);
    for (int32_t a = 0; a < m; ++a) {
      const int32_t x = combined[static_cast<size_t>(a)], y = w.cls[static_cast<size_t>(a)];
      if (x >= 0 && y >= 0) key[static_cast<size_t>(a)] = static_cast<int64_t>(x) * (count + 1) + y;
    }
    std::vector<int32_t>& idx = w.byRoom;
    idx.resize(static_cast<size_t>(m));
    for (int32_t a = 0; a < m; ++a) idx[static_cast<size_t>(a)] = a;
    std::sort(idx.begin(), idx.end(), [&](int32_t x, int32_t y) {
      return key[static_cast<size_t>(x)] < key[static_cast<size_t>(y)];
    });
    classes = 0;
    for (size_t i = 0; i < idx.size(); ++i) {
      const int64_t k = key[static_cast<size_t>(idx[i])];
      if (k >= 0 && i > 0 && k != key[static_cast<size_t>(idx[i - 1])]) ++classes;
      combined[static_cast<size_t>(idx[i])] = k < 0 ? -1 : classes;
    }
    ++classes;
  }
  std::vector<int32_t>& order = w.order;
  order.resize(static_cast<size_t>(m));
  for (int32_t a = 0; a < m; ++a) order[static_cast<size_t>(a)] = a;
  w.first.assign(static_cast<size_t>(classes), -1);
  w.last.assign(static_cast<size_t>(classes), -1);
  const int32_t* perm = set.perm;
  auto member = [&](int32_t a) { return rows[a]->fieldCount >= set.highest; };
  w.seen.assign(static_cast<size_t>(m), 0);
  for (int32_t a = 0; a < m; ++a) {
    if (w.seen[static_cast<size_t>(a)] != 0) continue;
    int32_t members = 0;
    w.touched.clear();
    int32_t b = a;
    do {
      w.seen[static_cast<size_t>(b)] = 1;
      const int32_t c = member(b) ? combined[static_cast<size_t>(b)] : -1;
      members += member(b) ? 1 : 0;
      if (c >= 0) {
        if (w.last[static_cast<size_t>(c)] < 0) {
          w.first[static_cast<size_t>(c)] = b;
          w.touched.push_back(c);
        } else {
          order[static_cast<size_t>(w.last[static_cast<size_t>(c)])] = b;
        }
        w.last[static_cast<size_t>(c)] = b;
      }
      b = perm[b];
    } while (b != a);
    for (int32_t c : w.touched) {
      order[static_cast<size_t>(w.last[static_cast<size_t>(c)])] = w.first[static_cast<size_t>(c)];
      w.last[static_cast<size_t>(c)] = -1;
    }
    if (members < 2) continue;
    b = a;
    do {
      if (member(b) && order[static_cast<size_t>(b)] == b) order[static_cast<size_t>(b)] = -1;
      b = perm[b];
    } while (b != a);
  }
}

// True when every value of the set fits the buffer the permutation puts it
// in.
bool SetFits(SwapWork& w, int32_t m, DP_ROW_DEF* const* rows, const SwapSet& set, const std::vector<FLDI*>& fields) {
  bool fits = true;
  auto take = [&](int32_t a) { return rows[a]->fieldCount >= set.highest; };
  auto check = [&](int32_t to, int32_t from) {
    for (int32_t c : set.columns) {
      const FLDI* field = static_cast<size_t>(c - 1) < fields.size() ? fields[static_cast<size_t>(c - 1)] : nullptr;
      if (NeedOf(KvzpPrvCellAt(rows[from], c - 1), field) > RoomOf(KvzpPrvCellAt(rows[to], c - 1), field)) fits = false;
    }
  };
  WalkCycles(w.seen, m, set.perm, take, [](int32_t) {}, check, check, [](int32_t) {});
  return fits;
}

// Moves the values of one column of the set along the cycles of perm over
// the rows for which take(a) holds; every other row is left to the caller.
template <typename Take>
void MoveColumn(SwapWork& w, int32_t m, DP_ROW_DEF* const* rows, const int32_t* perm, int32_t column,
                const FLDI* field, bool inPlace, Take take) {
  auto cell = [&](int32_t a) { return KvzpPrvCellAt(rows[a], column - 1); };
  Value held;
  auto start = [&](int32_t a) {
    // The first value is kept aside: its buffer is written before it is
    // given on.
    held = ValueOf(cell(a), field);
    if (!held.null) {
      w.held.assign(held.bytes, static_cast<size_t>(held.length));
      held.bytes = w.held.data();
    }
  };
  auto step = [&](int32_t to, int32_t from) { Put(cell(to), field, ValueOf(cell(from), field), inPlace); };
  auto close = [&](int32_t to, int32_t) { Put(cell(to), field, held, inPlace); };
  auto alone = [&](int32_t a) { Keep(cell(a), field, inPlace); };
  WalkCycles(w.seen, m, perm, take, start, step, close, alone);
}

// Copying, when every row takes part and no destination lies over its
// own source: each row's destination takes the value of row perm[a],
// through the column's value references taken first. false (nothing
// written) when some destination lies over its source.
// Whether a value overlaps its own cell's destination.
inline bool OverlapsDestination(const DP_FIELD_DATA_DEF* cell, const Value& v) {
  const char* dst = static_cast<const char*>(cell->pDstBuf);
  return !v.null && dst != nullptr && v.length > 0 && dst < v.bytes + v.length &&
         v.bytes < dst + std::max<int32_t>(cell->dstBufBytes, 0);
}

// Copies a column's values along the permutation into the destinations;
// false, writing nothing, when a value overlaps its own destination. With
// `gathered`, w.refs and w.lengths already hold the column's values.
bool CopyColumn(SwapWork& w, int32_t m, DP_ROW_DEF* const* rows, const int32_t* perm, int32_t column,
                const FLDI* field, bool gathered) {
  if (!gathered) {
    w.refs.resize(static_cast<size_t>(m));
    w.lengths.resize(static_cast<size_t>(m));
    for (int32_t a = 0; a < m; ++a) {
      const DP_FIELD_DATA_DEF* cell = KvzpPrvCellAt(rows[a], column - 1);
      const Value v = ValueOf(cell, field);
      if (OverlapsDestination(cell, v)) return false;
      w.refs[static_cast<size_t>(a)] = v.bytes;
      w.lengths[static_cast<size_t>(a)] = v.null ? -1 : v.length;
    }
  }
  for (int32_t a = 0; a < m; ++a) {
    const size_t from = static_cast<size_t>(perm[a]);
    Value v;
    v.bytes = w.refs[from];
    v.null = w.lengths[from] < 0;
    v.length = v.null ? 0 : w.lengths[from];
    WriteDestination(KvzpPrvCellAt(rows[a], column - 1), v, field);
  }
  return true;
}

// Whether the row's cells agree with their types (KvzpPrvCellWellFormed);
// each that does not gets its status.
bool RowWellFormed(DP_ROW_DEF* row, const std::vector<CellCheck>& checks, bool toDestination) {
  bool well = true;
  KvzpWalkChain(row->pFields, row->fieldCount, [&](DP_FIELD_DATA_DEF* cell, long j) {
    if (static_cast<size_t>(j) >= checks.size()) return true;
    const CellCheck& c = checks[static_cast<size_t>(j)];
    if (!c.field || KvzpPrvCellFits(&c.check, cell)) return true;
    cell->status = toDestination && cell->dstBufBytes < 0 ? SWAP_RC_BAD_DESTINATION : KVZP_RC_TRUNCATED;
    well = false;
    return true;
  });
  return well;
}

}  // namespace

int swapRowGroup(BLKI* blk, const SwapRowGroup* group, int randomFlag) {
  if (group == nullptr) return SWAP_RC_NULL_ROWSET;
  SwapControlBlock* cb = SwapBlock(blk);
  if (cb == nullptr) return SWAP_RC_NULL_CB;
  try {
    if (cb->work == nullptr) cb->work = new SwapWork();
    SwapWork& w = *cb->work;
    const bool toDestination = blk->bCopyToDest != 0;
    if (w.checkedFields != cb->fields || w.checkedToDestination != toDestination) {
      w.checkedFields = cb->fields;
      w.checkedToDestination = toDestination;
      w.checks.resize(cb->fields.size());
      for (size_t j = 0; j < cb->fields.size(); ++j) {
        const FLDI* f = cb->fields[j];
        w.checks[j].field = f != nullptr;
        if (f != nullptr) w.checks[j].check = KvzpPrvFieldCellCheck(f, toDestination, true);
      }
    }
    // The rows that take part: the unprocessed ones, in group order (the
    // group itself when it holds no other). A row holding a cell whose byte
    // counts disagree with its type takes no part: its cell fails, nothing
    // is read from or written into it. Copying, the first swap column's
    // values are gathered in the same pass, while the row's cells are at
    // hand (the group's rows may fill more memory than the cache holds).
    const std::vector<FLDI*>& fields = cb->fields;
    auto fieldOf = [&](int32_t c) {
      return static_cast<size_t>(c - 1) < fields.size() ? fields[static_cast<size_t>(c - 1)] : nullptr;
    };
    int32_t gatherColumn = 0;
    for (int32_t c : cb->swapColumns)
      if (c > 0 && (gatherColumn == 0 || c < gatherColumn)) gatherColumn = c;
    bool gather = toDestination && gatherColumn > 0;
    const FLDI* gatherField = fieldOf(gatherColumn);
    w.refs.clear();
    w.lengths.clear();
    if (gather) {
      w.refs.reserve(static_cast<size_t>(group->count));
      w.lengths.reserve(static_cast<size_t>(group->count));
    }
    bool refused = false;
    int32_t m = 0;
    int32_t reach = 0;
    int32_t shortest = INT32_MAX;
    bool all = true;
    for (int32_t i = 0; i < group->count; ++i) {
      DP_ROW_DEF* row = group->rows[i];
      if (row == nullptr || row->bProcessed != 0) {
        all = false;
        continue;
      }
      if (!RowWellFormed(row, w.checks, toDestination)) {
        row->bHasError = 1;
        KvzpWalkChain(row->pFields, row->fieldCount, [&](DP_FIELD_DATA_DEF* cell, long) {
          cell->dstBytesWritten = 0;
          if (toDestination) cell->bDstNull = 1;
          return true;
        });
        row->bProcessed = 1;
        if (group->currentRow != nullptr) *group->currentRow = i;
        refused = true;
        all = false;
        continue;
      }
      ++m;
      reach = std::max<int32_t>(reach, row->fieldCount);
      shortest = std::min<int32_t>(shortest, row->fieldCount);
      // The copy path needs the column in every row, and no value over its
      // own destination.
      if (gather && row->fieldCount >= gatherColumn) {
        const DP_FIELD_DATA_DEF* cell = KvzpPrvCellAt(row, gatherColumn - 1);
        const Value v = ValueOf(cell, gatherField);
        gather = !OverlapsDestination(cell, v);
        w.refs.push_back(v.bytes);
        w.lengths.push_back(v.null ? -1 : v.length);
      } else {
        gather = false;
      }
    }
    if (m == 0) return refused ? -2 : 0;
    DP_ROW_DEF* const* rows = group->rows;
    if (!all) {
      w.live.clear();
      for (int32_t i = 0; i < group->count; ++i) {
        DP_ROW_DEF* row = group->rows[i];
        if (row != nullptr && row->bProcessed == 0) w.live.push_back(row);
      }
      rows = w.live.data();
    }

    const int32_t k = static_cast<int32_t>(static_cast<int64_t>(m) * cb->rate / 100);
    if (!buildSwapPermutations(cb->swapColumns, m, cb->locked != 0, k, randomFlag, reach, &w))
      return SWAP_RC_CODOMAIN;

    // Each set's values move along the cycles of its permutation, every
    // value read before its own buffer is written. In place a value only
    // goes into a buffer that holds it whole.
    const bool inPlace = blk->bCopyToDest == 0;
    for (const SwapSet& set : w.sets) {
      auto member = [&](int32_t a) { return rows[a]->fieldCount >= set.highest; };
      if (!inPlace && set.highest <= shortest) {
        for (int32_t c : set.columns) {
          const bool gathered = gather && c == gatherColumn;
          gather = false;  // w.refs holds the gathered column until the next copy
          if (!CopyColumn(w, m, rows, set.perm, c, fieldOf(c), gathered))
            MoveColumn(w, m, rows, set.perm, c, fieldOf(c), false, member);
        }
        continue;
      }
      if (!inPlace || SetFits(w, m, rows, set, fields)) {
        for (int32_t c : set.columns) MoveColumn(w, m, rows, set.perm, c, fieldOf(c), inPlace, member);
        continue;
      }
      NarrowPermutation(w, m, rows, set, fields);
      const std::vector<int32_t>& order = w.order;
      for (int32_t c : set.columns) {
        MoveColumn(w, m, rows, order.data(), c, fieldOf(c), true,
                   [&](int32_t a) { return member(a) && order[static_cast<size_t>(a)] >= 0; });
        for (int32_t a = 0; a < m; ++a)
          if (member(a) && order[static_cast<size_t>(a)] < 0)
            KvzpPrvCellAt(rows[a], c - 1)->status = SWAP_RC_BAD_DESTINATION;  // left as it was
      }
    }

    // Every other cell keeps its value; the rows are marked.
    int result = 0;
    for (int32_t i = 0; i < group->count; ++i) {
      DP_ROW_DEF* row = group->rows[i];
      if (row == nullptr || row->bProcessed != 0) continue;
      row->bHasError = 0;
      KvzpWalkChain(row->pFields, row->fieldCount, [&](DP_FIELD_DATA_DEF* cell, long j) {
        const int32_t c = static_cast<int32_t>(j) + 1;
        const int32_t s = static_cast<size_t>(c) < w.setOf.size() ? w.setOf[static_cast<size_t>(c)] : -1;
        if (s < 0 || row->fieldCount < w.sets[static_cast<size_t>(s)].highest) {
          if (inPlace)
            cell->status = 0;
          else
            copyOwnValue(cell, fieldOf(c));
        }
        if (cell->status != 0) {
          row->bHasError = 1;
          result = -2;
        }
        return true;
      });
      row->bProcessed = 1;
      if (group->currentRow != nullptr) *group->currentRow = i;
    }
    return refused ? -2 : result;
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
