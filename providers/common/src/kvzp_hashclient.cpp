// The hash-module client: loads ujxhash.9.1.so from the installed-library
// directory, resolves its exports and calls them.
#include "kvzp_hashclient.h"
#include "kvzp_hashclient_internal.h"

#include <stdlib.h>
#include <string.h>

#include "kvzp_errentry.h"
#include "kvzp_prventry.h"
#include "kvzp_trace.h"

namespace {

// Component name carried by every trace this file writes.
const char kComponent[] = "KVZPHASHLIB";
const char kModuleFile[] = "ujxhash.9.1.so";
// Bytes of the directory buffer KVZPGetLibPath fills; the path buffer in KvzpLoadHashLibraryFrom
// is sized from it.
constexpr int32_t kLibPathBytes = 3073;

// Every call passes its arguments on to KvzpPrvTrace under this file's component name; the tokens
// default to none.
void Trace(const BLKI* block, int16_t type, int32_t code, const char* function, const char* text,
           const KvzpTraceToken* tokens = nullptr, int16_t count = 0) {
  KvzpPrvTrace(block, 0, type, code, kComponent, function, text, tokens, count);
}

}  // namespace

extern "C" {

// With functions null, nothing is done and the answer is -1. A failed directory lookup is recorded
// as an error entry and a trace, and its code is returned; otherwise loading goes on from that
// directory.
int KVZPLoadHashLibrary(BLKI* block, HashLibraryFunctions* functions) {
  if (functions == nullptr) return -1;
  char directory[kLibPathBytes];
  int32_t length = 0;
  int rc = KVZPGetLibPath(directory, kLibPathBytes, &length);
  if (rc != 0) {
    AddErrorEntry(block, 0, rc, 0);
    Trace(block, KVZP_TRC_ERROR, rc, "KVZPLoadHashLibrary", "KVZPGetLibPath() failed.");
    return rc;
  }
  return KvzpLoadHashLibraryFrom(block, functions, directory, length);
}

// Builds directory, separator and module file name in one path, loads the module and resolves five
// exports in kNames order. Any failure records an error entry and a trace, returns the code and
// leaves functions zeroed; success fills all five entries and the library handle.
int KvzpLoadHashLibraryFrom(BLKI* block, HashLibraryFunctions* functions, const char* directory, int32_t length) {
  static const char kFunction[] = "KVZPLoadHashLibrary";
  if (functions == nullptr || directory == nullptr) return -1;
  // Room for the directory, a separator, the file name and the terminator.
  char path[kLibPathBytes + 1 + sizeof kModuleFile];
  // A length outside 0..3072 is replaced by the directory's own length, at most 3072 bytes, so the
  // copy stays within path. For example, -1 with "/opt/lib" gives 8.
  if (length < 0 || length >= kLibPathBytes) length = static_cast<int32_t>(strnlen(directory, kLibPathBytes - 1));
  memcpy(path, directory, static_cast<size_t>(length));
  // A separator is added only when the last byte is not one; an empty directory gives
  // "/ujxhash.9.1.so". The longest case is 3072 bytes, one separator and the file name with its
  // terminator, which fits path.
  if (length == 0 || path[length - 1] != '/') path[length++] = '/';
  memcpy(path + length, kModuleFile, sizeof kModuleFile);

  // Cleared before anything can fail, so every failure path returns with no entries and a null
  // library.
  memset(functions, 0, sizeof *functions);
  KVZP_LIBHANDLE library = nullptr;
  int rc = KVZPLoadLibrary(path, &library);
  if (rc != 0) {
    // The library-name token is added only when the error entry itself was added (answer 0).
    if (AddErrorEntry(block, 0, rc, 1) == 0) AddErrorToken(block, path, KVZP_DT_VARCHAR_SZ, KVZP_TOKID_LIB_NAME, 0);
    KvzpTraceToken token{path, KVZP_DT_VARCHAR_SZ, KVZP_TOKID_LIB_NAME, 0};
    Trace(block, KVZP_TRC_ERROR, rc, kFunction, "Failed to load Hash library", &token, 1);
    return rc;
  }
  static const char* const kNames[5] = {"mod_hash_init", "mod_hash_digest", "mod_hash_algorithm", "mod_hash_term",
                                        "mod_get_message"};
  void* entries[5] = {};
  for (int i = 0; i < 5; ++i) {
    rc = KVZPGetProcAddress(library, kNames[i], &entries[i]);
    // A lookup that answers 0 but yields a null entry is treated as not found.
    if (rc == 0 && entries[i] == nullptr) rc = KVZP_OS_RC_PROC_NOT_FOUND;
    if (rc != 0) {
      // The library is unloaded before reporting, so a partial load keeps no handle; path is local
      // and stays valid for the tokens.
      KVZPUnloadLibrary(library);
      if (AddErrorEntry(block, 0, rc, 2) == 0) {
        AddErrorToken(block, kNames[i], KVZP_DT_VARCHAR_SZ, KVZP_TOKID_PROC_NAME, 0);
        AddErrorToken(block, path, KVZP_DT_VARCHAR_SZ, KVZP_TOKID_LIB_NAME, 0);
      }
      KvzpTraceToken tokens[2] = {{path, KVZP_DT_VARCHAR_SZ, KVZP_TOKID_LIB_NAME, 0},
                                  {kNames[i], KVZP_DT_VARCHAR_SZ, KVZP_TOKID_PROC_NAME, 0}};
      Trace(block, KVZP_TRC_ERROR, rc, kFunction, "Failed to get procedure address", tokens, 2);
      return rc;
    }
  }
  // Indices follow kNames: init, digest, algorithm, term, getMessage.
  functions->init = reinterpret_cast<KVZP_MOD_HASH_INIT>(entries[0]);
  functions->digest = reinterpret_cast<KVZP_MOD_HASH_DIGEST>(entries[1]);
  functions->algorithm = reinterpret_cast<KVZP_MOD_HASH_ALGORITHM>(entries[2]);
  functions->term = reinterpret_cast<KVZP_MOD_HASH_TERM>(entries[3]);
  functions->getMessage = reinterpret_cast<KVZP_MOD_GET_MESSAGE>(entries[4]);
  functions->library = library;
  return 0;
}

// Only SHA-256 is accepted; any other algorithm is traced and rejected before the module is
// touched. hmac 1 takes precedence over seed, a nonzero seed is passed as an integer operand, and
// otherwise init gets no options (null).
int KVZPHashInit(HashLibraryFunctions* functions, int32_t algorithm, uint32_t seed, uint8_t hmac,
                 int32_t* handle) {
  static const char kFunction[] = "KVZPHashInit";
  if (functions == nullptr || handle == nullptr) return -1;
  if (algorithm != KVZP_HASH_ALGO_SHA256) {
    uint32_t value = static_cast<uint32_t>(algorithm);
    KvzpTraceToken token{&value, KVZP_DT_U_INTEGER, KVZP_TOKID_ALGO, 0};
    Trace(nullptr, KVZP_TRC_ERROR, KVZP_HASHCLIENT_RC_BAD_ALGO, kFunction, "Incorrect Hash Algo", &token, 1);
    return KVZP_HASHCLIENT_RC_BAD_ALGO;
  }
  if (functions->init == nullptr) return -1;

  DP_INIT_OP_DEF option{};
  KvzpSetHeader(&option.hdr, KVZP_EYE_OPRA);
  option.operandId = KVZP_OPR_HASHLIB_SEED;
  DPPRM_VAL_WC_SS* descriptor = nullptr;
  DP_INIT_OP_DEF* options = nullptr;
  if (hmac == 1) {
    // The descriptor and its string are heap memory, freed after init whatever init answers.
    descriptor = static_cast<DPPRM_VAL_WC_SS*>(calloc(1, sizeof *descriptor));
    if (descriptor != nullptr) descriptor->pWC = static_cast<KVZP_WCHAR*>(malloc(5 * sizeof(KVZP_WCHAR)));
    if (descriptor == nullptr || descriptor->pWC == nullptr) {
      // When calloc failed, descriptor is null here; when only the string failed, the descriptor
      // alone is freed.
      free(descriptor);
      return KVZP_HASHCLIENT_RC_NO_MEMORY;
    }
    memcpy(descriptor->pWC, u"HMAC", 5 * sizeof(KVZP_WCHAR));
    option.valueKind = KVZP_OPVAL_WSTR;
    // Four UTF-16 units plus the terminator, 2 bytes each.
    option.valueBytes = 10;
    option.value.pWC = descriptor;
    options = &option;
  } else if (seed != 0) {
    option.valueKind = KVZP_OPVAL_INT;
    option.value.iValue = static_cast<int32_t>(seed);
    options = &option;
  }
  int32_t keySource = 0;
  // On success, the keySource init reports is used as a message id and traced as information
  // through KVZPGetMessage.
  int rc = functions->init(handle, options, &keySource);
  if (rc == 0) {
    uint32_t token = static_cast<uint32_t>(*handle);
    KvzpTraceToken t{&token, KVZP_DT_U_INTEGER, KVZP_TOKID_SERVICE_TOKEN, 0};
    Trace(nullptr, KVZP_TRC_INFO, 0, kFunction, "Hash library service token", &t, 1);
    KVZPGetMessage(functions, keySource, 0);
  }
  if (descriptor != nullptr) {
    free(descriptor->pWC);
    free(descriptor);
  }
  // explicit_bzero is used so that this clearing of the seed cannot be dropped as a dead store.
  explicit_bzero(&option, sizeof option);  // it held the seed
  return rc;
}

int KVZPHashAlgorithm(HashLibraryFunctions* functions, int32_t handle, const void* data, int32_t dataBytes,
                      uint32_t seed, int32_t range, int32_t* result) {
  if (functions == nullptr || functions->algorithm == nullptr || result == nullptr) return -1;
  // The range is the module's unsigned 32-bit range carried in 32 bits.
  if (dataBytes < 0 || range == 0) return KVZP_HASH_RC_BAD_LENGTH;
  return functions->algorithm(handle, data, static_cast<uint64_t>(dataBytes), static_cast<int32_t>(seed),
                              static_cast<uint32_t>(range), result);
}

int KVZPHashTerm(HashLibraryFunctions* functions, int32_t handle) {
  if (functions == nullptr || functions->term == nullptr) return -1;
  return functions->term(handle);
}

// Asks the module for the message in UTF-16 into three stack buffers whose byte sizes travel with
// them. A failure is traced and answered with -1. errorForm 1 traces all four tokens as an error;
// any other value traces only id, source and text as information.
int KVZPGetMessage(HashLibraryFunctions* functions, int32_t messageId, uint8_t errorForm) {
  static const char kFunction[] = "KVZPGetMessage";
  if (functions == nullptr || functions->getMessage == nullptr) return -1;
  // Unit counts are the byte sizes halved; zero-filled so each buffer reads as terminated even if
  // left untouched.
  KVZP_WCHAR source[KVZP_MSG_SOURCE_BYTES / 2] = {};
  KVZP_WCHAR text[KVZP_MSG_TEXT_BYTES / 2] = {};
  KVZP_WCHAR body[KVZP_MSG_BODY_BYTES / 2] = {};
  KVZP_MSG_BUFFERS_W buffers{KVZP_MSG_SOURCE_BYTES, KVZP_MSG_TEXT_BYTES, KVZP_MSG_BODY_BYTES, source, text, body};
  EMSG request{};
  KvzpSetHeader(&request.hdr, KVZP_EYE_EMSG);
  request.returnCode = static_cast<uint32_t>(messageId);
  request.pEntry = nullptr;
  request.outputForm = KVZP_ENC_UTF16;
  request.pBuffers = &buffers;
  int rc = functions->getMessage(&request);
  if (rc != 0) {
    KvzpTraceToken token{&messageId, KVZP_DT_INTEGER, KVZP_TOKID_MSG_ID, 0};
    Trace(nullptr, KVZP_TRC_ERROR, rc, kFunction, "The msg_id was not found", &token, 1);
    return -1;
  }
  KvzpTraceToken tokens[4] = {{&messageId, KVZP_DT_INTEGER, KVZP_TOKID_MSG_ID, 0},
                              {source, KVZP_DT_WVARCHAR_SZ, KVZP_TOKID_MSG_SRC, 0},
                              {text, KVZP_DT_WVARCHAR_SZ, KVZP_TOKID_MSG_TEXT, 0},
                              {body, KVZP_DT_WVARCHAR_SZ, KVZP_TOKID_MSG_BODY, 0}};
  if (errorForm == 1)
    Trace(nullptr, KVZP_TRC_ERROR, 0, kFunction, "", tokens, 4);
  else
    Trace(nullptr, KVZP_TRC_INFO, 0, kFunction, "", tokens, 3);
  return 0;
}

int KVZPUnloadHashLibrary(KVZP_LIBHANDLE library) {
  // A null handle has nothing to unload and answers 0.
  if (library == nullptr) return 0;
  int rc = KVZPUnloadLibrary(library);
  if (rc != 0) Trace(nullptr, KVZP_TRC_ERROR, rc, "KVZPUnloadHashLibrary", "Failed to unload Hash library.");
  return rc;
}

}  // extern "C"
