// What the lookup data source tests share: a data source library bound by
// name as the lookup provider binds it, lookup field lists with their
// buffers, row descriptors and Connect operands.
#ifndef KVZP_LDS_TESTKIT_H
#define KVZP_LDS_TESTKIT_H

#include <dlfcn.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "kvzp_lds.h"
#include "kvzp_testkit.h"

namespace kvzp_test {

// Opens the library once and looks up each entry point by its exported name. A symbol the library
// lacks leaves its pointer null. A failed dlopen leaves the handle and every pointer null, so a
// test checks the handle and the pointer it uses before calling.
struct LdsLib {
  // The library file in the build's library directory.
  explicit LdsLib(const std::string& file) {
    // RTLD_NOW resolves every undefined symbol at load, so a missing dependency makes dlopen fail
    // here rather than at a first call. RTLD_LOCAL keeps the library's symbols from satisfying
    // libraries loaded later.
    handle = dlopen((LibDir() + "/" + file).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return;
    EnvInit = reinterpret_cast<int (*)()>(dlsym(handle, "KVZPLDSEnvInit"));
    Connect = reinterpret_cast<int (*)(BLKI*, int32_t*, OPRI*, int16_t)>(dlsym(handle, "KVZPLDSConnect"));
    Disconnect = reinterpret_cast<int (*)(int32_t)>(dlsym(handle, "KVZPLDSDisconnect"));
    GetData = reinterpret_cast<int (*)(int32_t, LFLI*, LDRI*, void*, int16_t, int32_t, uint8_t, int*)>(
        dlsym(handle, "KVZPLDSGetData"));
    CloseFetch = reinterpret_cast<int (*)(int32_t)>(dlsym(handle, "KVZPLDSCloseFetch"));
    GetColInfo =
        reinterpret_cast<int (*)(int32_t, LFLI*, int16_t, void*, int16_t)>(dlsym(handle, "KVZPLDSGetColInfo"));
    GetInfo = reinterpret_cast<int (*)()>(dlsym(handle, "KVZPLDSGetInfo"));
    EnvTerm = reinterpret_cast<int (*)()>(dlsym(handle, "KVZPLDSEnvTerm"));
  }
  // Copying is deleted because each copy's destructor would dlclose the same handle.
  LdsLib(const LdsLib&) = delete;
  LdsLib& operator=(const LdsLib&) = delete;
  // After this the function pointers point into unloaded code, so none may be used once the object
  // is gone.
  ~LdsLib() {
    if (handle != nullptr) dlclose(handle);
  }
  void* handle = nullptr;
  int (*EnvInit)() = nullptr;
  int (*Connect)(BLKI*, int32_t*, OPRI*, int16_t) = nullptr;
  int (*Disconnect)(int32_t) = nullptr;
  int (*GetData)(int32_t, LFLI*, LDRI*, void*, int16_t, int32_t, uint8_t, int*) = nullptr;
  int (*CloseFetch)(int32_t) = nullptr;
  int (*GetColInfo)(int32_t, LFLI*, int16_t, void*, int16_t) = nullptr;
  int (*GetInfo)() = nullptr;
  int (*EnvTerm)() = nullptr;
};

// A list of lookup field nodes with their column descriptions and buffers.
class Fields {
 public:
  // Each list is a deque because push_back on a deque never moves existing elements. The name,
  // column and buffer pointers stored in earlier nodes therefore stay valid as fields are added.
  Fields& Add(const std::u16string& name, int32_t bufferBytes = 64) {
    names_.push_back(name);
    cols_.push_back(FLDI{});
    cols_.back().pWCName = names_.back().data();
    // The byte count includes the terminator: u"ab" gives (2 + 1) * 2 = 6.
    cols_.back().wcNameBytes = static_cast<int32_t>((name.size() + 1) * 2);
    // The buffer holds uint64_t words, so it is 8-byte aligned for the Int64, Double and Ts reads.
    // 64 bytes gives 64 / 8 + 1 = 9 words, or 72 bytes. A nonpositive size still gets one 8-byte
    // word, though iBufferBytes keeps the value given.
    buffers_.emplace_back(static_cast<size_t>(bufferBytes > 0 ? bufferBytes : 1) / 8 + 1, 0);
    nodes_.push_back(LFLI{});
    LFLI& n = nodes_.back();
    KvzpSetHeader(&n.hdr, KVZP_EYE_LFLI);
    n.pColumn = &cols_.back();
    n.pValue = buffers_.back().data();
    n.iBufferBytes = bufferBytes;
    // Relinks the whole chain on every Add. The last node keeps the null pNext from LFLI{}, which
    // ends the list.
    for (size_t i = 0; i + 1 < nodes_.size(); ++i) nodes_[i].pNext = &nodes_[i + 1];
    return *this;
  }
  // Null for an empty list, and Row passes that on as its pFields.
  LFLI* First() { return nodes_.empty() ? nullptr : &nodes_[0]; }
  int16_t Count() const { return static_cast<int16_t>(nodes_.size()); }
  LFLI& operator[](size_t i) { return nodes_[i]; }
  FLDI& Column(size_t i) { return cols_[i]; }
  // Search values.
  void SetText(size_t i, const std::string& v) {
    // Clearing the whole buffer first removes the tail of a longer earlier value. The terminator
    // is copied but not counted, so "abc" writes 4 bytes and sets iValueBytes to 3.
    std::memset(nodes_[i].pValue, 0, static_cast<size_t>(nodes_[i].iBufferBytes));
    std::memcpy(nodes_[i].pValue, v.c_str(), v.size() + 1);
    nodes_[i].iValueBytes = static_cast<int32_t>(v.size());
    nodes_[i].bNull = 0;
  }
  void SetWText(size_t i, const std::u16string& v) {
    std::memset(nodes_[i].pValue, 0, static_cast<size_t>(nodes_[i].iBufferBytes));
    // Two bytes per unit, with the terminator copied: u"ab" writes 6 bytes and sets iValueBytes to
    // 4.
    std::memcpy(nodes_[i].pValue, v.c_str(), (v.size() + 1) * 2);
    nodes_[i].iValueBytes = static_cast<int32_t>(v.size() * 2);
    nodes_[i].bNull = 0;
  }
  void SetTs(size_t i, const KVZPTS& v) {
    std::memcpy(nodes_[i].pValue, &v, sizeof v);
    nodes_[i].iValueBytes = static_cast<int32_t>(sizeof v);
    nodes_[i].bNull = 0;
  }
  void SetInt(size_t i, int32_t v) {
    std::memcpy(nodes_[i].pValue, &v, 4);
    nodes_[i].iValueBytes = 4;
    nodes_[i].bNull = 0;
  }
  // Only the flag changes; the earlier value and its byte count stay in the node.
  void SetNull(size_t i) { nodes_[i].bNull = 1; }
  // Fetched values.
  std::string Text(size_t i) const { return static_cast<const char*>(nodes_[i].pValue); }
  std::u16string WText(size_t i) const { return static_cast<const char16_t*>(nodes_[i].pValue); }
  int32_t Int(size_t i) const {
    int32_t v;
    std::memcpy(&v, nodes_[i].pValue, 4);
    return v;
  }
  KVZPTS Ts(size_t i) const {
    KVZPTS v;
    std::memcpy(&v, nodes_[i].pValue, sizeof v);
    return v;
  }
  double Double(size_t i) const {
    double v;
    std::memcpy(&v, nodes_[i].pValue, 8);
    return v;
  }
  int64_t Int64(size_t i) const {
    int64_t v;
    std::memcpy(&v, nodes_[i].pValue, 8);
    return v;
  }
  // The text of a character column in either width.
  std::string Str(size_t i) const {
    // Chooses the width from the column's dataType and converts wide text to UTF-8.
    return cols_[i].dataType == KVZP_DT_WVARCHAR_SZ ? Utf8(WText(i)) : Text(i);
  }

 private:
  std::deque<std::u16string> names_;
  std::deque<FLDI> cols_;
  std::deque<std::vector<uint64_t>> buffers_;
  std::deque<LFLI> nodes_;
};

// A row descriptor over a field list.
inline LDRI Row(Fields& f, LDRI* next = nullptr) {
  LDRI r{};
  KvzpSetHeader(&r.hdr, KVZP_EYE_LDRI);
  r.iRowCount = 1;
  r.pFields = f.First();
  r.pNext = next;
  return r;
}

// The Connect operands.
class ConnectOps {
 public:
  // The text is kept in texts_, a deque, so pWC stays valid as more operands are added; wcBytes
  // counts the terminator.
  ConnectOps& Text(uint16_t id, const std::u16string& v) {
    texts_.push_back(v);
    OPRI o{};
    o.operandId = id;
    o.valueKind = KVZP_OPVAL_WSTR;
    o.pWC = texts_.back().data();
    o.wcBytes = static_cast<int32_t>((v.size() + 1) * 2);
    ops_.push_back(o);
    return *this;
  }
  ConnectOps& Int(uint16_t id, int32_t v) {
    OPRI o{};
    o.operandId = id;
    o.valueKind = KVZP_OPVAL_INT;
    o.iValue = v;
    ops_.push_back(o);
    return *this;
  }
  // A vector's data() is contiguous, as the array form needs, but any later Text or Int may
  // reallocate it. Take First only after the last operand is added.
  OPRI* First() { return ops_.data(); }  // array form
  int16_t Count() const { return static_cast<int16_t>(ops_.size()); }

 private:
  std::deque<std::u16string> texts_;
  std::vector<OPRI> ops_;
};

}  // namespace kvzp_test

#endif
