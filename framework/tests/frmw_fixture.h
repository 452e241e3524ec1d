// Builders and helpers for the framework tests.
#ifndef KVZP_FRMW_FIXTURE_H
#define KVZP_FRMW_FIXTURE_H

#include <dlfcn.h>
#include <stdlib.h>

#include <deque>
#include <string>
#include <vector>

#include "kvzp_ctrlblk.h"
#include "kvzp_provider.h"

namespace kvzp_test {

inline std::string PluginDir(const char* sub) { return std::string(KVZP_TEST_PLUGIN_DIR) + "/" + sub; }
inline std::string LibDir() { return KVZP_TEST_LIB_DIR; }

// Owns the caller blocks of one service or framework definition.
class Operands {
 public:
  Operands& Int(uint16_t id, int32_t v) {
    DP_INIT_OP_DEF& op = Add(id);
    op.valueKind = KVZP_OPVAL_INT;
    op.value.iValue = v;
    return *this;
  }
  Operands& Flag(uint16_t id) {
    Add(id).valueKind = KVZP_OPVAL_NONE;
    return *this;
  }
  Operands& W(uint16_t id, const std::u16string& text) {
    texts_.push_back(text);
    wc_.push_back(DP_WC_SS{&texts_.back()[0]});
    DP_INIT_OP_DEF& op = Add(id);
    op.valueKind = KVZP_OPVAL_WSTR;
    op.valueBytes = static_cast<int32_t>(text.size() * 2);
    op.value.pWC = &wc_.back();
    return *this;
  }
  Operands& M(uint16_t id, const std::string& text, int32_t codePage = 0) {
    mtexts_.push_back(text);
    mc_.push_back(DP_MC_SS{0, codePage, &mtexts_.back()[0]});
    DP_INIT_OP_DEF& op = Add(id);
    op.valueKind = KVZP_OPVAL_MBSTR;
    op.valueBytes = static_cast<int32_t>(text.size());
    op.value.pMC = &mc_.back();
    return *this;
  }
  DP_INIT_OP_DEF* First() { return ops_.empty() ? nullptr : &ops_[0]; }
  int16_t Count() const { return static_cast<int16_t>(ops_.size()); }
  // Links the nodes (a deque keeps them apart in memory).
  void Link() {
    for (size_t i = 0; i + 1 < ops_.size(); ++i) ops_[i].pNext = &ops_[i + 1];
  }

 private:
  DP_INIT_OP_DEF& Add(uint16_t id) {
    ops_.emplace_back();
    DP_INIT_OP_DEF& op = ops_.back();
    op = DP_INIT_OP_DEF{};
    KvzpSetHeader(&op.hdr, KVZP_EYE_OPRA);
    op.operandId = id;
    return op;
  }
  std::deque<DP_INIT_OP_DEF> ops_;
  std::deque<std::u16string> texts_;
  std::deque<DP_WC_SS> wc_;
  std::deque<std::string> mtexts_;
  std::deque<DP_MC_SS> mc_;
};

// A service definition: CHAR fields with UTF-16 names and the operands.
class Service {
 public:
  explicit Service(std::vector<std::u16string> names = {u"NAME", u"CITY", u"ZIP"}) : names_(std::move(names)) {
    for (auto& n : names_) {
      wc_.push_back(DP_WC_SS{&n[0]});
      fields_.emplace_back();
      DP_FIELD_DEF& f = fields_.back();
      f = DP_FIELD_DEF{};
      KvzpSetHeader(&f.hdr, KVZP_EYE_FLDA);
      f.dataType = KVZP_DT_CHAR;
      f.length = 20;
      // An empty name gives a field without a name.
      f.nameBytes = static_cast<int32_t>(n.size() * 2);
      f.nameEncoding = 'W';
      f.pName = n.empty() ? nullptr : &wc_.back();
    }
    // Defaults every test needs: mask method, a switch and a source.
    ops.Int(KVZP_OPR_METHOD, KVZP_METHOD_MASK).Flag(KVZP_OPR_SWITCH_NA).Int(KVZP_OPR_SOURCE_COLINDEX, 0);
  }
  DP_SVC_DEF* Def() {
    for (size_t i = 0; i + 1 < fields_.size(); ++i) fields_[i].pNext = &fields_[i + 1];
    ops.Link();
    def_ = DP_SVC_DEF{};
    KvzpSetHeader(&def_.hdr, KVZP_EYE_SVCA);
    def_.bCopyToDest = 1;
    def_.operandCount = ops.Count();
    def_.fieldCount = static_cast<int16_t>(fields_.size());
    def_.pOperands = ops.First();
    def_.pFields = fields_.empty() ? nullptr : &fields_[0];
    return &def_;
  }
  Operands ops;

 private:
  std::vector<std::u16string> names_;
  std::deque<DP_WC_SS> wc_;
  std::deque<DP_FIELD_DEF> fields_;
  DP_SVC_DEF def_{};
};

// One row set of CHAR cells.
class Rows {
 public:
  explicit Rows(const std::vector<std::vector<std::string>>& values) {
    for (auto& r : values) {
      rows_.emplace_back();
      DP_ROW_DEF& row = rows_.back();
      row = DP_ROW_DEF{};
      KvzpSetHeader(&row.hdr, KVZP_EYE_ROWD);
      row.fieldCount = static_cast<int16_t>(r.size());
      cells_.emplace_back(r.size());
      auto& cells = cells_.back();
      for (size_t c = 0; c < r.size(); ++c) {
        src_.push_back(r[c]);
        dst_.emplace_back(64, '\0');
        DP_FIELD_DATA_DEF& cell = cells[c];
        KvzpSetHeader(&cell.hdr, KVZP_EYE_DATA);
        cell.srcBytes = static_cast<int32_t>(r[c].size());
        cell.dstBufBytes = 64;
        cell.pSrcBuf = &src_.back()[0];
        cell.pDstBuf = &dst_.back()[0];
      }
      row.pFields = cells.data();
    }
    set_ = DP_ROWSET_DEF{};
    KvzpSetHeader(&set_.hdr, KVZP_EYE_RWST);
    set_.rowCount = static_cast<int32_t>(rows_.size());
    set_.pRowDefine = rows_.empty() ? nullptr : &rows_[0];
  }
  DP_ROWSET_DEF* Set() {
    for (size_t i = 0; i + 1 < rows_.size(); ++i) rows_[i].pNext = &rows_[i + 1];
    return &set_;
  }
  std::string Out(size_t row, size_t col) {
    DP_FIELD_DATA_DEF& c = cells_[row][col];
    return std::string(static_cast<char*>(c.pDstBuf), static_cast<size_t>(c.dstBytesWritten));
  }
  bool Processed(size_t row) const { return rows_[row].bProcessed != 0; }

 private:
  std::deque<DP_ROW_DEF> rows_;
  std::deque<std::vector<DP_FIELD_DATA_DEF>> cells_;
  std::deque<std::string> src_, dst_;
  DP_ROWSET_DEF set_{};
};

// A framework definition pointing at the message file and a provider directory.
class Framework {
 public:
  explicit Framework(bool messageDir = true) {
    if (messageDir) ops.M(KVZP_OPR_ERRFILE_PATH, LibDir());
  }
  DP_FRMW_PARAMS_DEF* Def() {
    ops.Link();
    def_ = DP_FRMW_PARAMS_DEF{};
    KvzpSetHeader(&def_.hdr, KVZP_EYE_FRPA);
    def_.operandCount = ops.Count();
    def_.pOperands = ops.First();
    return &def_;
  }
  Operands ops;

 private:
  DP_FRMW_PARAMS_DEF def_{};
};

struct EnumerationResult {
  int rc = -1;
  std::vector<std::u16string> names, descriptions;
  std::vector<DP_PROVIDER_INFO_DEF> entries;
};

// Enumerates into `count` UTF-16 entries of 102 and 514 bytes.
inline EnumerationResult Enumerate(int16_t count) {
  EnumerationResult r;
  r.entries.resize(static_cast<size_t>(count));
  std::vector<std::vector<KVZP_WCHAR>> names(count, std::vector<KVZP_WCHAR>(51, 0)),
      descs(count, std::vector<KVZP_WCHAR>(257, 0));
  std::vector<DP_PROVIDER_INFO_BUFFERS> bufs(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    bufs[i] = {names[i].data(), descs[i].data()};
    r.entries[i].nameBufBytes = 102;
    r.entries[i].descBufBytes = 514;
    r.entries[i].pBuffers = &bufs[i];
  }
  DP_PROVIDER_LIST_DEF req{};
  KvzpSetHeader(&req.hdr, "PLST");
  req.outputForm = 'W';
  req.pProviders = r.entries.data();
  int16_t n = count;
  r.rc = Provider_Enumerate(&req, &n);
  for (int i = 0; i < count; ++i) {
    r.names.emplace_back(names[i].data());
    r.descriptions.emplace_back(descs[i].data());
    r.entries[i].pBuffers = nullptr;
  }
  return r;
}

inline bool LibraryLoaded(const std::string& path) {
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h == nullptr) return false;
  dlclose(h);
  return true;
}

}  // namespace kvzp_test

#endif
