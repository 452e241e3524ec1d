// The hash module as the tests bind it: the built library itself, or a copy
// in a fresh directory beside a fake key exit (each copy is an instance of
// its own, with its own handle list).
#ifndef KVZP_HASH_TEST_UTIL_H
#define KVZP_HASH_TEST_UTIL_H

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "kvzp_hashmod.h"
#include "kvzp_testkit.h"

namespace hash_test {

using namespace kvzp_test;

struct Module {
  KVZP_MOD_HASH_INIT init = nullptr;
  KVZP_MOD_HASH_DIGEST digest = nullptr;
  KVZP_MOD_HASH_ALGORITHM algorithm = nullptr;
  KVZP_MOD_HASH_TERM term = nullptr;
  KVZP_MOD_GET_MESSAGE message = nullptr;
};

// A copy of ujxhash.9.1.so with the given exit ("" for none) in a temporary
// directory, loaded privately.
class ModuleCopy {
 public:
  explicit ModuleCopy(const std::string& exitVariant) {
    namespace fs = std::filesystem;
    fs::copy_file(LibDir() + "/ujxhash.9.1.so", dir_.File("ujxhash.9.1.so"));
    if (!exitVariant.empty())
      fs::copy_file(HashExitDir(exitVariant) + "/ujxhashexit.so", dir_.File("ujxhashexit.so"));
    handle_ = dlopen(dir_.File("ujxhash.9.1.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) return;
    m.init = reinterpret_cast<KVZP_MOD_HASH_INIT>(dlsym(handle_, "mod_hash_init"));
    m.digest = reinterpret_cast<KVZP_MOD_HASH_DIGEST>(dlsym(handle_, "mod_hash_digest"));
    m.algorithm = reinterpret_cast<KVZP_MOD_HASH_ALGORITHM>(dlsym(handle_, "mod_hash_algorithm"));
    m.term = reinterpret_cast<KVZP_MOD_HASH_TERM>(dlsym(handle_, "mod_hash_term"));
    m.message = reinterpret_cast<KVZP_MOD_GET_MESSAGE>(dlsym(handle_, "mod_get_message"));
  }
  ~ModuleCopy() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  bool Loaded() const { return handle_ != nullptr && m.init && m.digest && m.algorithm && m.term && m.message; }
  std::string ExitPath() const { return dir_.File("ujxhashexit.so"); }
  Module m;

 private:
  TempDir dir_{"kvzphash"};
  void* handle_ = nullptr;
};

// The module linked into the test program (its directory holds no exit).
inline Module Linked() { return Module{mod_hash_init, mod_hash_digest, mod_hash_algorithm, mod_hash_term, mod_get_message}; }

// One operand 6873: an integer seed, or a UTF-16 text with its byte count.
class KeyOption {
 public:
  static KeyOption Seed(int32_t seed) {
    KeyOption o;
    o.op_.valueKind = KVZP_OPVAL_INT;
    o.op_.value.iValue = seed;
    return o;
  }
  static KeyOption Text(const std::u16string& text, int32_t bytes) {
    KeyOption o;
    o.text_ = std::make_shared<std::u16string>(text);
    o.wc_ = std::make_shared<DP_WC_SS>(DP_WC_SS{&(*o.text_)[0]});
    o.op_.valueKind = KVZP_OPVAL_WSTR;
    o.op_.valueBytes = bytes;
    o.op_.value.pWC = o.wc_.get();
    return o;
  }
  DP_INIT_OP_DEF* Get() { return &op_; }

 private:
  KeyOption() {
    KvzpSetHeader(&op_.hdr, KVZP_EYE_OPRA);
    op_.operandId = KVZP_OPR_HASHLIB_SEED;
  }
  DP_INIT_OP_DEF op_{};
  std::shared_ptr<std::u16string> text_;
  std::shared_ptr<DP_WC_SS> wc_;
};

inline std::string Hex(const uint8_t* b, size_t n) {
  static const char d[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += d[b[i] >> 4];
    s += d[b[i] & 15];
  }
  return s;
}

inline std::string Unhex(const std::string& h) {
  std::string out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
  return out;
}

// The digest of one value through a handle, as hex ("" on failure).
inline std::string DigestHex(const Module& m, int32_t handle, const std::string& data, int* rc = nullptr) {
  uint8_t out[32] = {};
  uint64_t length = 0;
  int r = m.digest(handle, data.data(), data.size(), out, &length);
  if (rc != nullptr) *rc = r;
  if (r != 0 || length != 32) return std::string();
  return Hex(out, 32);
}

// OpenSSL's own answers, computed apart from the module.
inline std::string Sha256Hex(const std::string& data) {
  uint8_t out[32];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), out, &n, EVP_sha256(), nullptr);
  return Hex(out, n);
}

inline std::string HmacHex(const std::string& key, const std::string& data) {
  uint8_t out[32];
  unsigned int n = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const uint8_t*>(data.data()),
       data.size(), out, &n);
  return Hex(out, n);
}

}  // namespace hash_test

#endif
