// Internal interface of the parameter generator: the state of one request,
// the item mapping, the national-identifier decoders and the allocator.
#ifndef KVZP_PG_INTERNAL_H
#define KVZP_PG_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include "kvzp_ctrlblk.h"
#include "kvzp_kvpair.h"
#include "kvzp_paramgen.h"
#include "kvzp_pg_vocab.h"

// Value constants of the providers' operands (the provider flags, the
// credit-card flags and the national-identifier values are in kvzp_ctrlblk.h).
#define KVZP_EML_FLAG_FIRSTCHAR 1
#define KVZP_EML_FLAG_LOWER 2
#define KVZP_EML_FLAG_UPPER 4
#define KVZP_EML_FLAG_HASH 8
#define KVZP_EML_SEP_DOT 4
#define KVZP_EML_SEP_UNDERSCORE 32
#define KVZP_EML_HASHDOMAIN_KEEP 6566
#define KVZP_EML_HASHDOMAIN_REGISTERED 6567
#define KVZP_EML_HASHDOMAIN_UNREGISTERED 6568
#define KVZP_HASH_FLAG_UPPER 1
#define KVZP_FLAG_LOOKUP_CACHE 1
#define KVZP_FLAG_LOOKUP_NOCACHE 2
#define KVZP_FLAG_LOOKUP_SRC_UPR 4
#define KVZP_FLAG_LOOKUP_HASH 8
#define KVZP_FLAG_LOOKUP_USE_MEM_CACHE_ONLY 0x20
#define KVZP_LKP_OPERATOR_AND 6699
#define KVZP_LKP_OPERATOR_OR 6700
#define KVZP_LDS_LIB_RDQLUW 6703
#define KVZP_LDS_LIB_RDQXVK 6704
#define KVZP_LDS_LIB_ORACLE 6705

// Sizes of the records built here.
#define KVZP_PG_ERRLIST_BYTES 32
#define KVZP_PG_OPERAND_BYTES 48
#define KVZP_PG_FIELD_BYTES 56

// Zeroed allocation of every record and buffer of the library.
void* PgAlloc(size_t bytes);

#ifdef KVZP_PG_TEST_HOOKS
// Test builds: the n-th PgAlloc from now on (1 = the next) fails; 0 disarms.
void PgFailAllocationAt(long n);
// PgAlloc calls since the last PgFailAllocationAt.
long PgAllocationCount(void);
// Test builds: step n of the next first start (1 the lock, 2 the environment
// library, 3 the count) answers code instead of running; 0 disarms.
void PgFailStartStep(int step, int code);
#endif

// One key/value item as the mapping reads it: texts bounded by their
// buffers and terminated within them (units exclude the terminator).
struct PgItem {
  int32_t keyId;
  const KVZP_WCHAR* key;
  int32_t keyUnits;
  int32_t valueType;
  const KVZP_WCHAR* value;
  int32_t valueUnits;
};

// The operands that several options share, and the operands that the end
// of the request reads again.
struct PgRemembered {
  DP_INIT_OP_DEF* flags;       // 4106
  DP_INIT_OP_DEF* ccnFlags;    // 6501
  DP_INIT_OP_DEF* nidUkFlags;  // 6157
  DP_INIT_OP_DEF* nidUsFlags;  // 6158
  DP_INIT_OP_DEF* emlFlags;    // 6534
  DP_INIT_OP_DEF* lkpFlags;    // 6679
  DP_INIT_OP_DEF* hashFlags;   // 6724
  DP_INIT_OP_DEF* colTrim;     // 6637
  DP_INIT_OP_DEF* hashSeedFld; // 6720
  DP_INIT_OP_DEF* hashDstFld;  // 6721
};

struct PgMarks {
  bool switchGiven;
  bool methodGiven;
  bool sourceGiven;
  bool colMaskGiven;
  bool colUpper;
  bool colRightTrim;
};

// State of one ParmGen_Service call. The operand chain hangs on svc; its
// last node is the spare (the empty node the next operand fills) when
// spare is set. Every node before the spare is counted.
struct PgRequest {
  DP_SVC_DEF* svc;
  ErrorMessageBlock* errors;
  int32_t providerType;  // 206-217, or 0
  bool userProvider;
  char stringType;       // 'M', or UTF-16
  uint32_t mcCodePage;   // of the Params text, for 'M'
  uint8_t mcDbmsType;
  DP_INIT_OP_DEF* last;  // last node of the chain
  DP_INIT_OP_DEF* spare; // null when no empty node waits
  int32_t operandCount;
  PgRemembered remembered;
  PgMarks marks;
  DP_FIELD_DEF* field;       // current field definition
  DP_FIELD_DEF* lastField;
  int32_t fieldNumber;       // its FLDDEF number, 0 before the first
  bool fieldNamed;           // a NAME item named it
  PgItem fieldName;          // that item (its texts are the Params block's)
  int32_t fieldCount;
};

// Starts a request on a zeroed service definition (no nodes yet).
void PgRequestStart(PgRequest* req, DP_SVC_DEF* svc, ErrorMessageBlock* errors, int32_t providerType,
                    bool userProvider);

// Appends a zeroed operand node ("OPRA", 21) as the spare. 0 or 7043 (the
// record carries the key token when key is given).
int PgAppendSpare(PgRequest* req, const PgItem* key);

// Takes the node for the next operand: the spare, else a new node behind
// the last. Counts the operand. 0, or 7043 (with the key token when key is
// given) when no node can be had or the count is full.
int PgTakeNode(PgRequest* req, const PgItem* key, DP_INIT_OP_DEF** node);

// Makes a node a UTF-16 text operand: a copy of `units` units of text in a
// zeroed buffer of bufBytes bytes (at least units + 1 units), value byte
// count countBytes. 7041 / 7042 on allocation failure, recorded with the
// token text (7041: no token and 7042: "<Null>" when tokenText is null).
int PgSetText(PgRequest* req, DP_INIT_OP_DEF* node, uint16_t id, const KVZP_WCHAR* text, int32_t units,
              int32_t bufBytes, int32_t countBytes, const KVZP_WCHAR* tokenText, int32_t tokenUnits);

// Maps one option item into operands; *added receives how many were
// written (the spare first, then new nodes behind it). 0 or a message number.
int PgMapItem(PgRequest* req, const PgItem* item, int16_t* added);

// Applies one field-definition item (keys 192-198). 0 or a message number.
int PgFieldItem(PgRequest* req, const PgItem* item);

// The operands that a specification may leave out, in their order.
int PgAddDefaults(PgRequest* req);

// Frees the operand and field chains of a service definition.
void PgFreeChains(DP_SVC_DEF* svc);

// Records an error without tokens / with one text token (units: the
// text's length; the text need not be terminated there).
void PgRecord(ErrorMessageBlock* errors, int32_t number);
void PgRecordText(ErrorMessageBlock* errors, int32_t number, int32_t tokenId, const KVZP_WCHAR* text, int32_t units);

// Integer value of a text: digits with an optional minus sign. maxUnits > 0
// refuses longer texts. 0, or 7050 for a text that is not an i32.
int PgTextToInt(const KVZP_WCHAR* text, int32_t units, int32_t maxUnits, int32_t* value);

// National-identifier formats.
struct PgNidFormat {
  int32_t format;
  int32_t separator;
  int32_t flags;
};
int32_t FindFormatPattern(const KVZP_WCHAR* text, const char16_t* const* table, int32_t count);
int GetKVZPFormatNidFR(const KVZP_WCHAR* text, int32_t* format, int32_t* separator, int32_t* flags);
int GetKVZPFormatNidES(const KVZP_WCHAR* text, int32_t* format, int32_t* separator, int32_t* flags);
int GetKVZPFormatNidIT(const KVZP_WCHAR* text, int32_t* format, int32_t* separator, int32_t* flags);
int GetKVZPFormatNidUK(const KVZP_WCHAR* text, int32_t* format, int32_t* separator, int32_t* flags);
int GetKVZPFormatNidCA(const KVZP_WCHAR* text, int32_t* format, int32_t* separator, int32_t* flags);
int GetKVZPFormatNidUS(const KVZP_WCHAR* text, int32_t* format, int32_t* separator, int32_t* flags);

// The pattern tables, for the tests.
struct PgPatternTable {
  const char16_t* const* patterns;
  int32_t count;
};
PgPatternTable PgNidPatterns(int32_t formatKey);

#endif
