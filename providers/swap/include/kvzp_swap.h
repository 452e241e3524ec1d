/* The swap engine shared by the row-swapping providers (DSWAP, DDSWAP,
 * CDSWAP): their common start, end and information answer, the
 * permutations, and the swap of the chosen columns among the rows of one
 * group. Linked statically into each swap provider library. */
#ifndef KVZP_SWAP_H
#define KVZP_SWAP_H

#include <stdint.h>

#include <vector>

#include "kvzp_ctrlblk.h"

/* Messages of the swap providers. */
#define SWAP_RC_NULL_ROWSET 17          /* no group */
#define SWAP_RC_CB_ALLOC 7369           /* "Error allocating Swap Control Block" */
#define SWAP_RC_CB_NOT_PRESENT 7370     /* "Swap Control Block not present" */
#define SWAP_RC_EMPTY_ROWSET 7371       /* "Empty RowSet structure" */
#define SWAP_RC_BAD_METHOD 7372         /* "Invalid method" */
#define SWAP_RC_NO_FIELDS 7373          /* "No fields to be swapped": no swap column names a field */
#define SWAP_RC_HASH_TABLE 7375         /* "Error creating hash table" */
#define SWAP_RC_ROWSET 7376             /* "Error creating RowSet" */
#define SWAP_RC_CODOMAIN 7377           /* "Error allocating codomain": permutations not made */
#define SWAP_RC_BAD_BLOCK_SIZE 7378     /* "Invalid block size for distance-based swapping" */
#define SWAP_RC_BAD_DESTINATION 7379    /* "Malformed destination buffer" (cell status) */
#define SWAP_RC_NULL_CB 7380            /* "Null Swap Control Block" */
#define SWAP_RC_BAD_RATE 7382           /* "Invalid swap rate value" */
#define SWAP_RC_BAD_SWAP_FIELD 7383     /* "Invalid swap field": a swap field list naming no field */
#define SWAP_RC_BAD_CONTROL 7384        /* "invalid control attribute" */
#define SWAP_RC_BAD_CLASSIFIER 7385     /* "Unsupported classifier" */
#define SWAP_RC_UNKNOWN_KIND (-3)       /* an operand of an unknown value kind */
#define SWAP_RC_TEXT_TOO_LONG 1609      /* an operand text longer than its buffer */

struct SwapControlBlock;

/* The key of a class: the control value's bytes (null: a null value). */
typedef void (*SwapClassifier)(const DP_FIELD_DATA_DEF* cell, const FLDI* field, const void** key, int32_t* length,
                               bool* null);

/* Work buffers of swapRowGroup, kept from call to call of one instance (a
 * host runs Service for one instance on one thread at a time). */
struct SwapWork;

/* The control block of a swap instance, hung on the BLKI from Init to
 * Terminate. */
struct SwapControlBlock {
  SwapControlBlock() = default;
  SwapControlBlock(const SwapControlBlock&) = delete;
  SwapControlBlock& operator=(const SwapControlBlock&) = delete;
  ~SwapControlBlock();

  std::vector<int32_t> fieldTypes;  /* data type of every field, in order */
  int32_t fieldCount = 0;
  std::vector<int32_t> swapColumns; /* 1-based, in the order given */
  uint32_t seed = 0;                /* operand 6825; 0 when not given */
  int32_t rate = 100;               /* percentage of rows that take part */
  uint32_t locked = 0;              /* nonzero: one permutation for all swap columns */
  int32_t controlColumn = 0;        /* CDSWAP: 1-based column of the classes */
  SwapClassifier classifier = nullptr; /* CDSWAP: set by the IDENTITY classifier */
  int32_t windowSize = -1;          /* DDSWAP: rows per window */
  std::vector<FLDI*> fields;        /* the BLKI field entries, fieldCount of them */
  SwapWork* work = nullptr;
};

inline SwapControlBlock* SwapBlock(const BLKI* blk) {
  return blk != nullptr ? static_cast<SwapControlBlock*>(blk->pProviderBlock) : nullptr;
}

/* A group of rows swapped among themselves: references to the caller's
 * rows in chain order, and where the index of the row in hand is written. */
struct SwapRowGroup {
  DP_ROW_DEF* const* rows = nullptr;
  int32_t count = 0;
  int32_t* currentRow = nullptr; /* may be null */
};

/* Builds the control block from the common operands (4107 is read from the
 * BLKI) and hangs it on the BLKI (and in *block when asked). 0, 7369, 7380
 * without a BLKI, 7382, 7383 for a name list naming no field, 7373
 * (reported) when no swap column is one of the fields (an instance that
 * would hand every value back unchanged), -1 for an unreadable column
 * list, or the code of an operand that cannot be read. */
int processInit(BLKI* blk, SVCI* def, const char* component, SwapControlBlock** block = nullptr);

/* Frees the control block: 0, or 7370 (reported) when there is none. */
int processTerminate(BLKI* blk, const char* component);

/* Frees the control block without a report (an Init that fails later). */
void releaseSwapBlock(BLKI* blk);

/* GetInfo of the swap providers: 3585 and 3586 answer the indexes of all n
 * fields, 3587 their data types, one 16-bit value each (null buffer: the
 * length 2n; a shorter buffer: 64). Other requests: 63, reported. */
int processGetInfo(BLKI* blk, uint16_t request, void* buffer, int32_t* length, const char* component);

/* The start of every swap Service: 7371 for an empty row set and 7372 for
 * an unknown method (both reported), 7380 without a control block; else 0. */
int swapServiceStart(uint16_t method, BLKI* blk, const DP_ROWSET_DEF* rows, const char* component);

/* Seeds the calling thread's repeatable generator with the block's seed
 * when the instance's method is 5126 (instances serving on other threads
 * draw from their own). */
void seedGenerator(const BLKI* blk);

/* 1 when the instance draws from the random source (method 5127). */
int swapRandomFlag(const BLKI* blk);

/* The first rowCount rows of the set in chain order. 0, or -1. */
int makeRowIndex(DP_ROWSET_DEF* rows, std::vector<DP_ROW_DEF*>* index);

/* Swaps the swap columns among the group's unprocessed rows; processed rows
 * are left as they are, and so are the cells of a row too short for a swap
 * column (of every column locked with it). In place a value only goes into
 * a source buffer whose source length holds it whole: when the drawn
 * permutation would put one elsewhere, the rows swap only within classes of
 * rows that can hold each other's values, and a row left without a partner
 * keeps its value with status 7379. 0, -2 when some cell carries a status,
 * 17 without a group, 7380 without a control block, 7377 when the
 * permutations cannot be made. */
int swapRowGroup(BLKI* blk, const SwapRowGroup* group, int randomFlag);

/* Fills items with a permutation of 0..n-1 in which k rows (at most n)
 * exchange values and every one of them gets another one's value; k < 2
 * gives the identity. 0, or -1 (no items, n < 0, or a failed draw). */
int makePermutation(int32_t n, int32_t k, int randomFlag, int32_t* items);

/* Sattolo's shuffle: a single cycle over all n entries. false when a draw
 * fails. */
bool shuffleIndexes(int32_t* a, int32_t n, int randomFlag);

/* Bytes of the cell's value, bounded by its source length when it gives
 * one: 0 for a null value, a text of source length 0 or a type without a
 * size; VARCHAR and WVARCHAR their length prefix + 2; the terminated types
 * their text + terminator; the other text types their storage size; a
 * number, date or time the size of its type (KVZPDate and KVZPTime 6,
 * KVZPTS 16, the integer and float widths, a packed decimal up to its sign,
 * an Oracle number by its length byte), also without a source length. */
int32_t valueLength(const DP_FIELD_DATA_DEF* cell, const FLDI* field);

/* Copies the value cell's value into the target's destination buffer (a
 * null value sets the destination-null flag); 7379 with the destination
 * NULL when the target has no destination buffer or the value is longer
 * than it (zero padding of a fixed-width text aside): never cut. Returns
 * the target's status. */
int32_t copyValue(DP_FIELD_DATA_DEF* target, const DP_FIELD_DATA_DEF* value, const FLDI* field);

/* The cell's own value into its destination buffer (see copyValue). */
int32_t copyOwnValue(DP_FIELD_DATA_DEF* cell, const FLDI* field);

/* Operands: an integer (kinds 1, 2, 3; kind 0 gives 0; else -3), or a
 * text into a UTF-16 buffer of `bytes` bytes (0, 1609, or the
 * conversion's code). */
int readIntOperand(const OPRI* op, int32_t* value);
int readTextOperand(const OPRI* op, KVZP_WCHAR* buffer, int32_t bytes);

/* The IDENTITY classifier: the control value's bytes by valueLength. */
void identityClassKey(const DP_FIELD_DATA_DEF* cell, const FLDI* field, const void** key, int32_t* length,
                      bool* null);

/* The random method's byte source, RAND_bytes by default: 1 on success.
 * Tests put in a failing source; null restores the default. */
typedef int (*SwapRandomSource)(unsigned char* out, int bytes);
void swapSetRandomSource(SwapRandomSource source);

#endif
