// The lookup row cache: 4096-byte blocks in memory, further blocks in a
// spill file, and a balanced key tree from search values to rows.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "kvzp_types.h"
#include "lkp_internal.h"

namespace {

CacheBlock* NewBlock(int32_t number, int32_t bytes) {
  CacheBlock* b = static_cast<CacheBlock*>(calloc(1, sizeof(CacheBlock)));
  if (b == nullptr) return nullptr;
  b->pData = static_cast<uint8_t*>(calloc(1, static_cast<size_t>(bytes)));
  if (b->pData == nullptr) {
    free(b);
    return nullptr;
  }
  b->iBlockNumber = number;
  return b;
}

// Adds a new memory block to the list's end and to the index by number;
// false when the index cannot grow (the block is then the caller's).
bool AppendMemoryBlock(LookupCache* cache, CacheBlock** tail, CacheBlock* b) {
  if (cache->iMemoryBlocks >= cache->iMemoryIndexSize) {
    int32_t size = cache->iMemoryIndexSize > 0 ? cache->iMemoryIndexSize : 16;
    while (size <= cache->iMemoryBlocks) size = size <= INT32_MAX / 2 ? size * 2 : INT32_MAX;
    void* grown = realloc(cache->pMemoryIndex, static_cast<size_t>(size) * sizeof(CacheBlock*));
    if (grown == nullptr) return false;
    cache->pMemoryIndex = static_cast<CacheBlock**>(grown);
    cache->iMemoryIndexSize = size;
  }
  cache->pMemoryIndex[cache->iMemoryBlocks] = b;
  *tail = b;
  ++cache->iMemoryBlocks;
  ++cache->iBlocksNumbered;
  return true;
}

// Offset of a spilled block's record.
off_t RecordOffset(const LookupCache* cache, int32_t number) {
  return static_cast<off_t>(number - cache->iMemoryBlocks - 1) * (4 + static_cast<off_t>(cache->iBlockBytes));
}

constexpr char kRandomPart[] = "XXXXXX.lkp";

// The directory part of a path ("." for none).
std::string DirectoryOf(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash == nullptr ? std::string(".") : slash == path ? std::string("/") : std::string(path, slash);
}

// Removes the names an open file has in a directory: each entry of the
// directory that is this file (its device and inode). A name in another
// directory stays.
void RemoveNamesIn(int fd, const std::string& dir) {
  struct stat file {};
  if (fstat(fd, &file) != 0 || file.st_nlink == 0) return;
  int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return;
  int listFd = dup(dirFd);
  DIR* list = listFd >= 0 ? fdopendir(listFd) : nullptr;
  if (list == nullptr && listFd >= 0) close(listFd);
  for (struct dirent* e = list != nullptr ? readdir(list) : nullptr; e != nullptr; e = readdir(list)) {
    if (e->d_ino != file.st_ino) continue;
    struct stat named {};
    if (fstatat(dirFd, e->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == file.st_dev &&
        named.st_ino == file.st_ino)
      unlinkat(dirFd, e->d_name, 0);
  }
  if (list != nullptr) closedir(list);
  close(dirFd);
}

}  // namespace

void (*g_lkpSpillNamedHook)(const char* path) = nullptr;

// The file has no name once it holds anything, so that no ending of the
// process (a signal, SIGKILL, a host that never ends its instances) leaves
// values behind: unnamed from the start (O_TMPFILE, O_EXCL: it can never be
// given a name either), else made new (0600, O_EXCL, never through a link)
// and unlinked at once, with the catchable signals held in between (SIGKILL
// in that moment leaves the empty file under its name). A file that still
// has a name after the unlink (renamed or linked by another user of the
// directory in that moment) is not used, and its names there go.
FILE* LkpCreateSpillFile(char* path, bool unnamedFirst) {
  if (path == nullptr) return nullptr;
  int fd = -1;
  if (unnamedFirst) fd = open(DirectoryOf(path).c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) {
    const size_t length = strlen(path);
    const size_t suffix = sizeof kRandomPart - 1;
    const bool random = length >= suffix && strcmp(path + length - suffix, kRandomPart) == 0;
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    fd = random ? mkostemps(path, 4, O_CLOEXEC | O_NOFOLLOW)
                : open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd >= 0) {
      if (g_lkpSpillNamedHook != nullptr) g_lkpSpillNamedHook(path);
      const bool removed = unlink(path) == 0;
      struct stat st {};
      const bool named = fstat(fd, &st) != 0 || st.st_nlink != 0;
      // A file that would keep a name is not used (its names here go too).
      if (!removed || named) {
        if (named) RemoveNamesIn(fd, DirectoryOf(path));
        close(fd);
        fd = -1;
      }
    }
    if (random) memcpy(path + length - suffix, kRandomPart, 6);  // ready for the next file
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, "w+b");
  if (f == nullptr) close(fd);
  return f;
}

namespace {

// Writes all of a buffer at an offset; false on any failure.
bool WriteAt(int fd, const void* data, size_t bytes, off_t offset) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (bytes > 0) {
    ssize_t n = pwrite(fd, p, bytes, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    bytes -= static_cast<size_t>(n);
    offset += n;
  }
  return true;
}

// Writes the block being filled as the next record of the spill file. A
// record the file-size limit would not take is not begun (the kernel would
// end the process with SIGXFSZ); a failed write takes its part-record back
// and stops the file for good, so no later record lands at a wrong place.
int WriteSpillBlock(LookupCache* cache) {
  if (cache->iWriteFailed != 0) return cache->iWriteFailed;
  int fd = fileno(cache->pFile);
  off_t offset = RecordOffset(cache, cache->spillBlock.iBlockNumber);
  off_t end = offset + 4 + static_cast<off_t>(cache->iBlockBytes);
  struct rlimit limit {};
  int code = 0;
  if (fd < 0 || offset < 0) {
    code = -1;
  } else if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
             static_cast<rlim_t>(end) > limit.rlim_cur) {
    code = LKP_RC_CACHE_WRITE;
  } else {
    int32_t number = cache->spillBlock.iBlockNumber;
    if (!WriteAt(fd, &number, 4, offset))
      code = LKP_RC_CACHE_WRITE_ID;
    else if (!WriteAt(fd, cache->spillBlock.pData, static_cast<size_t>(cache->iBlockBytes), offset + 4))
      code = LKP_RC_CACHE_WRITE;
  }
  if (code != 0) {
    if (fd >= 0 && offset >= 0 && ftruncate(fd, offset) != 0) {
      // what was written stays behind the last whole record and is never read
    }
    cache->iWriteFailed = code;
  }
  return code;
}

// Positions of long values are kept in a slot's 4 bytes in units of 4.
constexpr uint64_t kMostLongEnd = static_cast<uint64_t>(UINT32_MAX) * 4;

// Whether a record from `pos` up to `end` fits the memory part, whose
// chunks are allocated as they are reached; `limit` bounds the part.
bool LongMemoryRoom(LongValueStore* s, uint64_t end, uint64_t limit) {
  if (end > limit) return false;
  while (s->iChunkBytes < end) {
    if (s->iChunkBytes % kLkpLongChunkBytes != 0) return false;  // the last, short chunk is full
    const uint64_t bytes = std::min<uint64_t>(kLkpLongChunkBytes, limit - s->iChunkBytes);
    uint8_t* chunk = static_cast<uint8_t*>(malloc(static_cast<size_t>(bytes)));
    if (chunk == nullptr) return false;
    try {
      s->chunks.push_back(chunk);
    } catch (const std::bad_alloc&) {
      free(chunk);
      return false;
    }
    s->iChunkBytes += bytes;
  }
  return true;
}

void ToChunks(LongValueStore* s, uint64_t pos, const uint8_t* from, uint64_t n) {
  while (n > 0) {
    const uint64_t at = pos % kLkpLongChunkBytes;
    const uint64_t part = std::min<uint64_t>(n, kLkpLongChunkBytes - at);
    memcpy(s->chunks[static_cast<size_t>(pos / kLkpLongChunkBytes)] + at, from, static_cast<size_t>(part));
    pos += part;
    from += part;
    n -= part;
  }
}

void FromChunks(const LongValueStore* s, uint64_t pos, uint8_t* to, uint64_t n) {
  while (n > 0) {
    const uint64_t at = pos % kLkpLongChunkBytes;
    const uint64_t part = std::min<uint64_t>(n, kLkpLongChunkBytes - at);
    memcpy(to, s->chunks[static_cast<size_t>(pos / kLkpLongChunkBytes)] + at, static_cast<size_t>(part));
    pos += part;
    to += part;
    n -= part;
  }
}

// Whether the file-size limit lets the file reach `end` bytes (past it the
// kernel would end the process with SIGXFSZ).
bool WithinFileLimit(off_t end) {
  struct rlimit limit {};
  return getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
         static_cast<rlim_t>(end) <= limit.rlim_cur;
}

// Writes bytes at a position of the long-value file; a failure takes the
// part written back and stops the file for good.
int LongFileWrite(LongValueStore* s, uint64_t pos, const void* a, size_t aBytes, const void* b, size_t bBytes) {
  const int fd = fileno(s->pFile);
  const off_t offset = static_cast<off_t>(pos - s->iFileBase);
  int code = 0;
  if (fd < 0) {
    code = -1;
  } else if (!WithinFileLimit(offset + static_cast<off_t>(aBytes + bBytes))) {
    code = LKP_RC_CACHE_WRITE;
  } else if (!WriteAt(fd, a, aBytes, offset) ||
             (bBytes > 0 && !WriteAt(fd, b, bBytes, offset + static_cast<off_t>(aBytes)))) {
    code = LKP_RC_CACHE_WRITE;
  }
  if (code != 0) {
    if (fd >= 0 && ftruncate(fd, offset) != 0) {
      // what was written lies past the last whole record and is never read
    }
    s->iWriteFailed = code;
  }
  return code;
}

int FlushPending(LongValueStore* s) {
  if (s->iPendingBytes == 0) return 0;
  int code = LongFileWrite(s, s->iPendingPos, s->pPending, s->iPendingBytes, nullptr, 0);
  if (code != 0) return code;  // the records stay readable from the buffer
  s->iPendingPos += s->iPendingBytes;
  s->iPendingBytes = 0;
  return 0;
}

// Stores a value longer than its slot as the next long record; *unit takes
// its position in units of 4.
int LongValuePut(LookupCache* cache, const void* value, uint32_t n, bool memoryOnly, uint32_t* unit) {
  if (cache->pLongValues == nullptr) cache->pLongValues = new (std::nothrow) LongValueStore{};
  LongValueStore* s = cache->pLongValues;
  if (s == nullptr) return LKP_RC_CACHE_MEMORY;
  const uint64_t pos = s->iEnd;
  const uint64_t record = (4 + static_cast<uint64_t>(n) + 3) & ~static_cast<uint64_t>(3);
  if (pos + record > kMostLongEnd) return LKP_RC_CACHE_MEMORY;
  uint8_t header[4];
  memcpy(header, &n, 4);
  if (!s->bSpilling) {
    // In memory while the cache's memory blocks' worth is not used up.
    const uint64_t limit =
        memoryOnly ? kMostLongEnd : static_cast<uint64_t>(cache->iMemoryBlocks) * static_cast<uint64_t>(cache->iBlockBytes);
    if (LongMemoryRoom(s, pos + record, limit)) {
      ToChunks(s, pos, header, 4);
      ToChunks(s, pos + 4, static_cast<const uint8_t*>(value), n);
      s->iEnd = pos + record;
      *unit = static_cast<uint32_t>(pos / 4);
      return 0;
    }
    if (memoryOnly) return LKP_RC_CACHE_MEMORY;
    if (s->pFile == nullptr) s->pFile = LkpCreateSpillFile(cache->pPath);
    if (s->pFile == nullptr) return LKP_RC_CACHE_CREATE;
    s->bSpilling = 1;
    s->iFileBase = pos;
    s->iPendingPos = pos;
  }
  if (s->iWriteFailed != 0) return s->iWriteFailed;
  if (s->iPendingBytes + record > kLkpLongPendingBytes) {
    int code = FlushPending(s);
    if (code != 0) return code;
  }
  if (record > kLkpLongPendingBytes) {  // a record longer than the buffer goes straight to the file
    int code = LongFileWrite(s, pos, header, 4, value, n);
    if (code != 0) return code;
    s->iPendingPos = pos + record;
  } else {
    if (s->pPending == nullptr) s->pPending = static_cast<uint8_t*>(calloc(1, kLkpLongPendingBytes));
    if (s->pPending == nullptr) return LKP_RC_CACHE_BUFFER_MEMORY;
    uint8_t* at = s->pPending + s->iPendingBytes;
    memcpy(at, header, 4);
    memcpy(at + 4, value, n);
    memset(at + 4 + n, 0, static_cast<size_t>(record - 4 - n));
    s->iPendingBytes += static_cast<uint32_t>(record);
  }
  s->iEnd = pos + record;
  *unit = static_cast<uint32_t>(pos / 4);
  return 0;
}

bool ReadAt(int fd, void* data, size_t bytes, off_t offset) {
  uint8_t* p = static_cast<uint8_t*>(data);
  while (bytes > 0) {
    ssize_t n = pread(fd, p, bytes, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    bytes -= static_cast<size_t>(n);
    offset += n;
  }
  return true;
}

// Reads the long record at a unit into `to` (`room` bytes): its length in *n.
// `known` is the length the row's slot keeps beside the unit (a record in
// the file is then read in one go), or -1.
int LongValueGet(const LookupCache* cache, uint32_t unit, int64_t known, uint8_t* to, int32_t room, int32_t* n) {
  const LongValueStore* s = cache->pLongValues;
  const uint64_t pos = static_cast<uint64_t>(unit) * 4;
  if (s == nullptr || pos + 4 > s->iEnd) return -1;
  uint32_t length = 0;
  uint8_t header[4];
  if (!s->bSpilling || pos < s->iFileBase) {
    FromChunks(s, pos, header, 4);
    memcpy(&length, header, 4);
    if (length > static_cast<uint32_t>(room) || pos + 4 + length > s->iChunkBytes) return -1;
    FromChunks(s, pos + 4, to, length);
  } else if (pos >= s->iPendingPos) {
    const uint64_t at = pos - s->iPendingPos;
    if (at + 4 > s->iPendingBytes) return -1;
    memcpy(&length, s->pPending + at, 4);
    if (length > static_cast<uint32_t>(room) || at + 4 + length > s->iPendingBytes) return -1;
    memcpy(to, s->pPending + at + 4, length);
  } else {
    const int fd = fileno(s->pFile);
    const off_t offset = static_cast<off_t>(pos - s->iFileBase);
    if (known >= 0) {
      length = static_cast<uint32_t>(known);
    } else {
      if (fd < 0 || !ReadAt(fd, header, 4, offset)) return LKP_RC_CACHE_READ;
      memcpy(&length, header, 4);
    }
    if (length > static_cast<uint32_t>(room)) return -1;
    if (!ReadAt(fd, to, length, offset + 4)) return LKP_RC_CACHE_READ;
  }
  *n = static_cast<int32_t>(length);
  return 0;
}

void LongValuesFree(LongValueStore* s) {
  if (s == nullptr) return;
  for (uint8_t* chunk : s->chunks) free(chunk);
  free(s->pPending);
  if (s->pFile != nullptr) fclose(s->pFile);
  delete s;
}

// Builds the key of the key fields into the cleared key buffer.
void BuildKey(const LFLI* first, CacheKeyTree* tree) {
  memset(tree->pKeyBuffer, 0, static_cast<size_t>(tree->iKeyBytes));
  int32_t at = 0;
  for (const LFLI* f = first; f != nullptr; f = f->pNext) {
    if (at + 2 > tree->iKeyBytes) break;
    int16_t marker = f->bNull ? -1 : 0;
    memcpy(tree->pKeyBuffer + at, &marker, 2);
    at += 2;
    if (f->bNull) continue;
    int32_t n = f->iBufferBytes;
    if (n > tree->iKeyBytes - at) n = tree->iKeyBytes - at;
    if (n > 0 && f->pValue != nullptr) memcpy(tree->pKeyBuffer + at, f->pValue, static_cast<size_t>(n));
    at += n > 0 ? n : 0;
  }
}


}  // namespace

int CacheInitKey(const LFLI* first, CacheKeyTree* tree) {
  int32_t bytes = 0;
  for (const LFLI* f = first; f != nullptr; f = f->pNext) bytes += f->iBufferBytes + 2;
  uint8_t* buffer = tree->pKeyBuffer;
  int32_t keep = tree->iKeyBytes;
  memset(tree, 0, sizeof *tree);
  free(buffer);
  // A tree already sized for a larger key (the hash-sequence field) keeps that size.
  if (keep > bytes) bytes = keep;
  tree->iKeyBytes = bytes > 0 ? bytes : 2;
  tree->pKeyBuffer = static_cast<uint8_t*>(calloc(1, static_cast<size_t>(tree->iKeyBytes)));
  return tree->pKeyBuffer != nullptr ? 0 : LKP_RC_KEY_BUFFER_MEMORY;
}

namespace {

// Deeper than any red-black tree of 2^31 keys can grow (at most 2 log2(n + 1)).
constexpr int kMostKeyDepth = 72;

// Turns the subtree at *slot so that its child on the given side takes its place.
void Rotate(CacheKeyNode** slot, bool leftChildUp) {
  CacheKeyNode* top = *slot;
  CacheKeyNode* up = leftChildUp ? top->pLeft : top->pRight;
  if (leftChildUp) {
    top->pLeft = up->pRight;
    up->pRight = top;
  } else {
    top->pRight = up->pLeft;
    up->pLeft = top;
  }
  *slot = up;
}

// The link that holds path[i]: the root, or its parent's left or right.
CacheKeyNode** SlotOf(CacheKeyTree* tree, CacheKeyNode* const* path, int i) {
  if (i == 0) return &tree->pRoot;
  return path[i - 1]->pLeft == path[i] ? &path[i - 1]->pLeft : &path[i - 1]->pRight;
}

}  // namespace

// A key equal to keys in the tree goes before them in key order, so the
// first of equal keys added is the last of them in order: the one found.
int CacheAddKey(const LFLI* first, CacheKeyTree* tree, int32_t block, int32_t row) {
  if (block < 0 || row < 0 || tree->iKeyCount == INT32_MAX) return -1;
  BuildKey(first, tree);
  CacheKeyNode* path[kMostKeyDepth];
  int depth = 0;
  bool right = false;
  for (CacheKeyNode* n = tree->pRoot; n != nullptr; ++depth) {
    if (depth == kMostKeyDepth) return -1;
    path[depth] = n;
    right = memcmp(tree->pKeyBuffer, n->pKey, static_cast<size_t>(tree->iKeyBytes)) > 0;
    n = right ? n->pRight : n->pLeft;
  }
  CacheKeyNode* node = static_cast<CacheKeyNode*>(calloc(1, sizeof(CacheKeyNode)));
  if (node == nullptr) return LKP_RC_KEY_NODE_MEMORY;
  node->pKey = static_cast<uint8_t*>(malloc(static_cast<size_t>(tree->iKeyBytes)));
  if (node->pKey == nullptr) {
    free(node);
    return LKP_RC_KEY_COPY_MEMORY;
  }
  memcpy(node->pKey, tree->pKeyBuffer, static_cast<size_t>(tree->iKeyBytes));
  node->iBlock = static_cast<uint32_t>(block);
  node->iRow = static_cast<uint32_t>(row);
  node->bRed = 1;
  if (depth == 0) {
    tree->pRoot = node;
  } else {
    (right ? path[depth - 1]->pRight : path[depth - 1]->pLeft) = node;
  }
  ++tree->iKeyCount;

  // Restore the colours: no red node with a red child, the same number of
  // black nodes on every path.
  CacheKeyNode* x = node;
  int i = depth - 1;  // x's parent
  while (i >= 1 && path[i]->bRed) {
    CacheKeyNode* parent = path[i];
    CacheKeyNode* grand = path[i - 1];
    bool parentLeft = grand->pLeft == parent;
    CacheKeyNode* uncle = parentLeft ? grand->pRight : grand->pLeft;
    if (uncle != nullptr && uncle->bRed) {
      parent->bRed = 0;
      uncle->bRed = 0;
      grand->bRed = 1;
      x = grand;
      i -= 2;
      continue;
    }
    // x on the inner side first turns to the outer side.
    if (parentLeft && parent->pRight == x) {
      Rotate(&grand->pLeft, false);
      parent = x;
    } else if (!parentLeft && parent->pLeft == x) {
      Rotate(&grand->pRight, true);
      parent = x;
    }
    Rotate(SlotOf(tree, path, i - 1), parentLeft);
    parent->bRed = 0;
    grand->bRed = 1;
    break;
  }
  tree->pRoot->bRed = 0;
  return 0;
}

int CacheFindKey(const LFLI* first, CacheKeyTree* tree, int* block, int* row) {
  if (tree == nullptr || tree->pKeyBuffer == nullptr) return -1;
  BuildKey(first, tree);
  const CacheKeyNode* found = nullptr;
  for (const CacheKeyNode* n = tree->pRoot; n != nullptr;) {
    int cmp = memcmp(tree->pKeyBuffer, n->pKey, static_cast<size_t>(tree->iKeyBytes));
    if (cmp == 0) found = n;  // an equal key added before lies further right
    n = cmp < 0 ? n->pLeft : n->pRight;
  }
  if (found == nullptr) return LKP_RC_KEY_NOT_FOUND;
  *block = static_cast<int>(found->iBlock);
  *row = static_cast<int>(found->iRow);
  return 0;
}

void FreeKeyTree(CacheKeyNode* node) {
  while (node != nullptr) {
    FreeKeyTree(node->pLeft);
    CacheKeyNode* right = node->pRight;
    free(node->pKey);
    free(node);
    node = right;
  }
}

int32_t CacheKeyTreeHeight(const CacheKeyNode* node) {
  if (node == nullptr) return 0;
  int32_t left = CacheKeyTreeHeight(node->pLeft);
  int32_t right = CacheKeyTreeHeight(node->pRight);
  return 1 + (left > right ? left : right);
}

namespace {

// The slot bytes of the k-th field of a row: kept at creation when the
// field is the one sized there, else sized now.
int32_t SlotBytes(const LookupCache* cache, const LFLI* f, int32_t k) {
  if (k < cache->iSlotCount && cache->pSlotFields[k] == f) return cache->pSlotBytes[k];
  return LkpSlotBytes(cache, f);
}

}  // namespace

int LkpCacheCreate(LookupControlBlock* c, LookupCache** out, int32_t memoryBlocks, bool withKey) {
  LookupCache slots{};
  slots.bColumnSlots = 1;
  int32_t rowBytes = 0;
  for (const LFLI* f = c->pReplaceFields; f != nullptr; f = f->pNext) rowBytes += LkpSlotBytes(&slots, f) + 2;
  if (rowBytes <= 0 || rowBytes > kLkpMostRowBytes) return LKP_RC_ROW_TOO_LONG;
  if (memoryBlocks < 1) return LKP_RC_CACHE_SIZE;
  LookupCache* cache = static_cast<LookupCache*>(calloc(1, sizeof(LookupCache)));
  if (cache == nullptr) return LKP_RC_CACHE_MEMORY;
  *out = cache;
  cache->bColumnSlots = slots.bColumnSlots;
  cache->iRowBytes = rowBytes;
  int32_t fields = 0;
  for (const LFLI* f = c->pReplaceFields; f != nullptr; f = f->pNext) ++fields;
  cache->pSlotFields = static_cast<const LFLI**>(calloc(static_cast<size_t>(fields), sizeof(LFLI*)));
  cache->pSlotBytes = static_cast<int32_t*>(calloc(static_cast<size_t>(fields), sizeof(int32_t)));
  if (cache->pSlotFields == nullptr || cache->pSlotBytes == nullptr) return LKP_RC_CACHE_MEMORY;
  for (const LFLI* f = c->pReplaceFields; f != nullptr; f = f->pNext, ++cache->iSlotCount) {
    cache->pSlotFields[cache->iSlotCount] = f;
    cache->pSlotBytes[cache->iSlotCount] = LkpSlotBytes(cache, f);
  }
  // A row longer than 4 KB gets blocks of its own size: its values are
  // never cut to a block.
  cache->iBlockBytes = rowBytes > kLkpBlockBytes ? rowBytes : kLkpBlockBytes;
  cache->iRowsPerBlock = cache->iBlockBytes / rowBytes;
  const size_t blockBytes = static_cast<size_t>(cache->iBlockBytes);
  cache->pPath = c->pCachePath;
  CacheBlock** tail = &cache->pFirstBlock;
  for (int32_t i = 1; i <= memoryBlocks; ++i) {
    CacheBlock* b = static_cast<CacheBlock*>(calloc(1, sizeof(CacheBlock)));
    if (b == nullptr) return LKP_RC_CACHE_BLOCK_MEMORY;
    if (!AppendMemoryBlock(cache, tail, b)) {
      free(b);
      return LKP_RC_CACHE_BLOCK_MEMORY;
    }
    tail = &b->pNext;
    b->iBlockNumber = i;
    b->pData = static_cast<uint8_t*>(calloc(1, blockBytes));
    if (b->pData == nullptr) return LKP_RC_CACHE_BUFFER_MEMORY;
  }
  cache->iNextBlockNumber = memoryBlocks + 1;
  cache->pCurrentBlock = cache->pFirstBlock;
  cache->pWritePos = cache->pFirstBlock->pData;
  cache->spillBlock.iBlockNumber = -1;
  cache->readBlock.iBlockNumber = -1;
  cache->spillBlock.pData = static_cast<uint8_t*>(calloc(1, blockBytes));
  if (cache->spillBlock.pData == nullptr) return LKP_RC_READ_BUFFER_MEMORY;
  if (!withKey) return 0;
  cache->readBlock.pData = static_cast<uint8_t*>(calloc(1, blockBytes));
  if (cache->readBlock.pData == nullptr) return LKP_RC_READ_BUFFER_MEMORY;
  cache->pKeyTree = static_cast<CacheKeyTree*>(calloc(1, sizeof(CacheKeyTree)));
  if (cache->pKeyTree == nullptr) return LKP_RC_KEY_TREE_MEMORY;
  // A hash lookup keys by the hash-sequence field alone: the buffer fits it too.
  if ((c->iFlags & KVZP_FLAG_LOOKUP_HASH) != 0) cache->pKeyTree->iKeyBytes = c->hashField.iBufferBytes + 2;
  return CacheInitKey(c->pSearchFields, cache->pKeyTree);
}

int WriteToCache(LDRI* row, LookupCache* cache, uint8_t memoryOnly) {
  if (cache->bEndOfData && !cache->bSpilling) return 0;  // nothing waits to be written
  if (cache->iRowsInBlock >= cache->iRowsPerBlock || (cache->bSpilling && cache->bEndOfData)) {
    if (cache->bSpilling) {
      int code = WriteSpillBlock(cache);
      if (code != 0) return code;
      memset(cache->spillBlock.pData, 0, static_cast<size_t>(cache->iBlockBytes));
      cache->spillBlock.iBlockNumber = cache->iNextBlockNumber++;
      ++cache->iBlocksNumbered;
    } else if (cache->pCurrentBlock->pNext != nullptr) {
      cache->pCurrentBlock = cache->pCurrentBlock->pNext;
    } else if (memoryOnly) {
      CacheBlock* b = NewBlock(cache->iNextBlockNumber, cache->iBlockBytes);
      if (b == nullptr) return LKP_RC_CACHE_BLOCK_MEMORY;
      if (!AppendMemoryBlock(cache, &cache->pCurrentBlock->pNext, b)) {
        free(b->pData);
        free(b);
        return LKP_RC_CACHE_BLOCK_MEMORY;
      }
      cache->pCurrentBlock = b;
      ++cache->iNextBlockNumber;
    } else {
      if (cache->pFile == nullptr) {
        cache->pFile = LkpCreateSpillFile(cache->pPath);
        if (cache->pFile == nullptr) return LKP_RC_CACHE_CREATE;
      }
      cache->bSpilling = 1;
      cache->spillBlock.iBlockNumber = cache->iNextBlockNumber++;
      ++cache->iBlocksNumbered;
    }
    cache->pWritePos = cache->bSpilling ? cache->spillBlock.pData : cache->pCurrentBlock->pData;
    cache->iRowsInBlock = 0;
    if (cache->bEndOfData) return 0;
  }
  uint8_t* at = cache->pWritePos;
  int32_t k = 0;
  for (const LFLI* f = row->pFields; f != nullptr; f = f->pNext, ++k) {
    // The marker: -1 NULL, -2 a value longer than its buffer (not read
    // whole), -3 a value longer than its slot (a column's declared size:
    // SQLite does not enforce it), kept whole in the long-value list with
    // its index in the slot; else its length, 0 the whole slot. A slot
    // shorter than the buffer keeps a value of a known length (a
    // whole-buffer value up to its last byte that is not zero) and room for
    // its terminator.
    const int32_t slot = SlotBytes(cache, f, k);
    const bool part = slot < f->iBufferBytes && !f->bNull && f->pValue != nullptr;
    const bool longer = !f->bNull && f->iValueBytes > f->iBufferBytes;
    int32_t bytes = f->iValueBytes;
    if (part && !longer && bytes == 0) {
      const uint8_t* v = static_cast<const uint8_t*>(f->pValue);
      bytes = f->iBufferBytes;
      while (bytes > 0 && v[bytes - 1] == 0) --bytes;
    }
    const int32_t ends = part && IsWideCharType(f->pColumn->dataType) == 0 ? 2 : 1;
    if (part && ends == 2) bytes += bytes % 2;
    const bool kept = part && !longer && (bytes <= 0 || bytes > INT16_MAX || bytes + ends > slot);
    const bool sized = part ? !longer && !kept
                            : f->iValueBytes > 0 && f->iValueBytes <= f->iBufferBytes && f->iValueBytes <= INT16_MAX;
    int16_t marker = f->bNull ? -1 : longer ? -2 : kept ? -3 : sized ? static_cast<int16_t>(part ? bytes : f->iValueBytes) : 0;
    if (kept) {
      uint32_t unit = 0;
      const uint32_t n = static_cast<uint32_t>(bytes > 0 ? bytes : 0);
      const int code = LongValuePut(cache, f->pValue, n, memoryOnly != 0, &unit);
      if (code != 0) return code;
      memcpy(at + 2, &unit, sizeof unit);
      if (slot >= 8) memcpy(at + 6, &n, sizeof n);  // its length too, where the slot has room
    }
    memcpy(at, &marker, 2);
    if (!f->bNull && !longer && !kept && f->pValue != nullptr && f->iBufferBytes > 0) {
      int32_t n = sized ? marker : f->iBufferBytes;
      memcpy(at + 2, f->pValue, static_cast<size_t>(n));
    }
    at += 2 + slot;
  }
  cache->pWritePos += cache->iRowBytes;
  ++cache->iRowsInBlock;
  ++cache->iRowsStored;
  return 0;
}

CacheBlock* CacheMemoryBlock(const LookupCache* cache, int32_t number) {
  if (number < 1 || number > cache->iMemoryBlocks || number > cache->iMemoryIndexSize) return nullptr;
  CacheBlock* b = cache->pMemoryIndex[number - 1];
  return b != nullptr && b->iBlockNumber == number ? b : nullptr;
}

int CacheGetMemBlock(LookupCache* cache, int32_t number, CacheBlock** out) {
  if (number >= 1 && number <= cache->iMemoryBlocks) {
    *out = CacheMemoryBlock(cache, number);
    return *out != nullptr ? 0 : -1;
  }
  if (number == cache->spillBlock.iBlockNumber) {
    *out = &cache->spillBlock;
    return 0;
  }
  if (number != cache->readBlock.iBlockNumber || cache->readBlock.iBlockNumber < 0) {
    if (cache->pFile == nullptr || cache->readBlock.pData == nullptr || number < 1 ||
        fseeko(cache->pFile, RecordOffset(cache, number), SEEK_SET) != 0)
      return LKP_RC_CACHE_SEEK;
    int32_t id = 0;
    if (fread(&id, 4, 1, cache->pFile) != 1) return LKP_RC_CACHE_READ_ID;
    cache->readBlock.iBlockNumber = -1;
    if (fread(cache->readBlock.pData, static_cast<size_t>(cache->iBlockBytes), 1, cache->pFile) != 1)
      return LKP_RC_CACHE_READ;
    cache->readBlock.iBlockNumber = id;
  }
  *out = &cache->readBlock;
  return 0;
}

int CacheCopyRow(LookupCache* cache, CacheBlock* block, int32_t blockNumber, int32_t row, LDRI* descriptor) {
  int32_t index = (row - 1) - (blockNumber - 1) * cache->iRowsPerBlock;
  if (index < 0 || index >= cache->iRowsPerBlock) return -1;
  const uint8_t* at = block->pData + static_cast<size_t>(index) * static_cast<size_t>(cache->iRowBytes);
  int32_t k = 0;
  for (LFLI* f = descriptor->pFields; f != nullptr; f = f->pNext, ++k) {
    int16_t marker;
    memcpy(&marker, at, 2);
    const int32_t slot = SlotBytes(cache, f, k);
    if (marker == -1) {
      f->bNull = 1;
    } else if (marker == -3) {
      // A value longer than its slot, whole from its long record.
      uint32_t unit = 0, length = 0;
      memcpy(&unit, at + 2, sizeof unit);
      if (slot >= 8) memcpy(&length, at + 6, sizeof length);
      int32_t n = 0;
      if (f->pValue == nullptr) return -1;
      const int code = LongValueGet(cache, unit, slot >= 8 ? static_cast<int64_t>(length) : -1,
                                    static_cast<uint8_t*>(f->pValue), f->iBufferBytes, &n);
      if (code != 0) return code;
      f->bNull = 0;
      if (n == 0) {
        memset(f->pValue, 0, static_cast<size_t>(f->iBufferBytes));
      } else {
        memset(static_cast<uint8_t*>(f->pValue) + n, 0, static_cast<size_t>(std::min(4, f->iBufferBytes - n)));
      }
      f->iValueBytes = n;
    } else if (marker == -2) {
      f->bNull = 0;
      if (f->pValue != nullptr && f->iBufferBytes > 0) memset(f->pValue, 0, static_cast<size_t>(f->iBufferBytes));
      f->iValueBytes = f->iBufferBytes < INT32_MAX ? f->iBufferBytes + 1 : INT32_MAX;
    } else if (slot < f->iBufferBytes) {
      // A value of known length and its terminator, never the rest of the buffer.
      f->bNull = 0;
      if (f->pValue != nullptr) {
        memcpy(f->pValue, at + 2, static_cast<size_t>(marker));
        memset(static_cast<uint8_t*>(f->pValue) + marker, 0, static_cast<size_t>(std::min(4, f->iBufferBytes - marker)));
      }
      f->iValueBytes = marker;
    } else {
      f->bNull = 0;
      if (f->pValue != nullptr && f->iBufferBytes > 0) memcpy(f->pValue, at + 2, static_cast<size_t>(f->iBufferBytes));
      f->iValueBytes = marker > 0 && marker <= f->iBufferBytes ? marker : 0;  // 0: the whole buffer
    }
    at += 2 + slot;
  }
  return 0;
}

void LkpCacheFree(LookupCache* cache, FILE** alsoOpen) {
  if (cache == nullptr) return;
  for (CacheBlock* b = cache->pFirstBlock; b != nullptr;) {
    CacheBlock* next = b->pNext;
    free(b->pData);
    free(b);
    b = next;
  }
  free(cache->pMemoryIndex);
  LongValuesFree(cache->pLongValues);
  free(cache->pSlotFields);
  free(cache->pSlotBytes);
  free(cache->spillBlock.pData);
  free(cache->readBlock.pData);
  if (cache->pKeyTree != nullptr) {
    FreeKeyTree(cache->pKeyTree->pRoot);
    free(cache->pKeyTree->pKeyBuffer);
    free(cache->pKeyTree);
  }
  if (cache->pFile != nullptr) {
    fclose(cache->pFile);
    if (alsoOpen != nullptr && *alsoOpen == cache->pFile) *alsoOpen = nullptr;
  }
  free(cache);
}
