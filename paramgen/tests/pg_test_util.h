// Builders of parser items and readers of the generated service request.
#ifndef KVZP_PG_TEST_UTIL_H
#define KVZP_PG_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "kvzp_ctrlblk.h"
#include "kvzp_kvpair.h"
#include "kvzp_paramgen.h"

namespace pg_test {

// Token types used by the tests (the parser's numbering).
enum : int32_t {
  // These ids must equal the parser's token numbers, since they go straight into items as key ids
  // and value types.
  kInteger = 22,
  kFlddefCodepage = 192, kFlddefDatatype = 193, kFlddefDbmstype = 194, kFlddefLength = 195,
  kFlddefName = 196, kFlddefPrecision = 197, kFlddefScale = 198,
  // The format keys select a country in the NID tests' tables and decoder map.
  kFmtCa = 199, kFmtEs = 200, kFmtFr = 201, kFmtIt = 202, kFmtUk = 203, kFmtUs = 204,
  kProvider = 205, kAge = 206, kCcn = 207, kCdswap = 208, kCol = 209, kDdswap = 210, kDswap = 211,
  kEml = 212, kHash = 213, kHashLookup = 214, kLookup = 215, kNid = 216, kRandomLookup = 217,
  kStringWithoutQuotes = 225, kStringWithQuotes = 226,
  kUserKey = 286, kUserLib = 287,
};

// One operand as read back from the chain.
struct Op {
  int id;
  int kind;
  int32_t value;      // kind 1
  std::u16string text;  // kind 2, up to the terminator
  int32_t bytes;      // value byte count

  // The comparison skips bytes, compares value only for integer operands and text only for
  // wide-string ones. So I, T and P can leave bytes at 0 and still compare equal to operands read
  // from the chain.
  bool operator==(const Op& o) const {
    return id == o.id && kind == o.kind && (kind != KVZP_OPVAL_INT || value == o.value) &&
           (kind != KVZP_OPVAL_WSTR || text == o.text);
  }
};

inline Op I(int id, int32_t v) { return Op{id, KVZP_OPVAL_INT, v, u"", 0}; }
inline Op T(int id, std::u16string t) { return Op{id, KVZP_OPVAL_WSTR, 0, std::move(t), 0}; }
inline Op P(int id) { return Op{id, KVZP_OPVAL_NONE, 0, u"", 0}; }

// For messages only: any character at or above 128 prints as '?'.
inline std::string Narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += c < 128 ? static_cast<char>(c) : '?';
  return out;
}

// gtest finds this overload by argument-dependent lookup and uses it to print an Op in failure
// messages.
inline void PrintTo(const Op& op, std::ostream* os) {
  *os << "{" << op.id << ", kind " << op.kind;
  if (op.kind == KVZP_OPVAL_INT) *os << ", " << op.value;
  if (op.kind == KVZP_OPVAL_WSTR) *os << ", \"" << Narrow(op.text) << "\" (" << op.bytes << " bytes)";
  *os << "}";
}

// A text is copied only when both the string wrapper and its buffer are non-null; otherwise it
// stays empty.
inline Op ReadOp(const DP_INIT_OP_DEF* n) {
  Op op{n->operandId, n->valueKind, 0, u"", n->valueBytes};
  if (n->valueKind == KVZP_OPVAL_INT) op.value = n->value.iValue;
  if (n->valueKind == KVZP_OPVAL_WSTR && n->value.pWC != nullptr && n->value.pWC->pWC != nullptr)
    op.text = n->value.pWC->pWC;
  return op;
}

// The operands of a service definition. The chain must hold exactly the
// counted operands, each a named "OPRA" node of version 21.
inline std::vector<Op> Operands(const DP_SVC_DEF* svc) {
  std::vector<Op> ops;
  const DP_INIT_OP_DEF* n = svc->pOperands;
  for (; n != nullptr; n = n->pNext) {
    EXPECT_EQ(0, memcmp(n->hdr.eyeCatcher, "OPRA", 4));
    EXPECT_EQ(21, n->hdr.version);
    EXPECT_NE(0, n->operandId) << "a node without an operand id";
    EXPECT_EQ(0, n->nameBytes);
    EXPECT_EQ(nullptr, n->pName);
    ops.push_back(ReadOp(n));
  }
  // A chain longer or shorter than operandCount fails here after all the nodes have been checked.
  EXPECT_EQ(static_cast<size_t>(svc->operandCount), ops.size()) << "operand count against the chain";
  return ops;
}

// One field definition as read back.
struct Field {
  int16_t dataType;
  int32_t length, precision;
  int16_t scale;
  uint32_t codePage;
  char dbmsType;
  char form;  // 'W', 'M' or 0 without a name
  std::u16string wname;
  std::string mname;
  int32_t nameBytes;
};

inline std::vector<Field> Fields(const DP_SVC_DEF* svc) {
  std::vector<Field> out;
  // Each node is checked for its "FLDA" header and version 21, like the operand nodes.
  for (const DP_FIELD_DEF* f = svc->pFields; f != nullptr; f = f->pNext) {
    EXPECT_EQ(0, memcmp(f->hdr.eyeCatcher, "FLDA", 4));
    EXPECT_EQ(21, f->hdr.version);
    Field r{f->dataType, f->length, f->precision, f->scale, f->codePage, static_cast<char>(f->dbmsType), 0,
            u"", "", f->nameBytes};
    if (f->pName != nullptr) {
      r.form = static_cast<char>(f->nameEncoding);
      // Encoding 'M' reads the name as a multibyte string; any other encoding reads it as a wide
      // string.
      if (f->nameEncoding == 'M')
        r.mname = static_cast<const DPFD_MC_SS*>(f->pName)->pMC;
      else
        r.wname = static_cast<const DPFD_WC_SS*>(f->pName)->pWC;
    }
    out.push_back(r);
  }
  EXPECT_EQ(static_cast<size_t>(svc->fieldCount), out.size()) << "field count against the chain";
  return out;
}

// Items as the parser's filling pass leaves them: one contiguous array,
// texts terminated in buffers of exactly their size.
class Items {
 public:
  // Deques keep the strings in place as more are added, so the buffer pointers Build takes stay
  // valid. Returns *this so that calls chain.
  Items& Add(int32_t keyId, std::u16string key, int32_t valueType, std::u16string value) {
    keys_.push_back(std::move(key));
    values_.push_back(std::move(value));
    ids_.push_back({keyId, valueType});
    return *this;
  }
  Items& Provider(int32_t type, std::u16string value = u"X") { return Add(kProvider, u"PROVIDER", type, value); }
  Items& Field(int n, int32_t key, int32_t valueType, std::u16string value, std::u16string sub = u"ITEM") {
    std::u16string k = u"FLDDEF";
    // The field number is appended digit by digit: Field(12, ...) gives the key "FLDDEF12:ITEM".
    for (char c : std::to_string(n)) k += static_cast<char16_t>(c);
    return Add(key, k + u":" + sub, valueType, std::move(value));
  }
  Items& Name(int n, std::u16string name) { return Field(n, kFlddefName, kStringWithoutQuotes, std::move(name), u"NAME"); }

  // Byte counts are (length + 1) * 2 to include the 16-bit terminator, so "PROVIDER" gives 18. The
  // entries point into keys_ and values_, so the Items object must outlive any use of them. Each
  // call resets and returns the same params_.
  Params* Build(char stringType = 'W', uint32_t codePage = 0) {
    kv_.assign(ids_.size(), DP_KVPAIR_DEF{});
    for (size_t i = 0; i < ids_.size(); ++i) {
      DP_KVPAIR_DEF& e = kv_[i];
      KvzpSetHeader(&e.hdr, KVZP_EYE_KVPA);
      e.pKey = &keys_[i][0];
      e.iKeyId = ids_[i].first;
      e.iKeyBytes = e.iKeyOutBytes = static_cast<int32_t>((keys_[i].size() + 1) * 2);
      e.pValue = &values_[i][0];
      e.iValueType = ids_[i].second;
      e.iValueBytes = e.iValueOutBytes = static_cast<int32_t>((values_[i].size() + 1) * 2);
    }
    params_ = Params{};
    KvzpSetHeader(&params_.hdr, KVZP_EYE_PRMA);
    // With no items, the array pointer is null and both counts are 0.
    params_.pKeyValueArr = kv_.empty() ? nullptr : kv_.data();
    params_.iKeyValueCount = params_.iKeyValueUsed = static_cast<int32_t>(kv_.size());
    params_.cStringType = stringType;
    mc_ = DP_MC_SS{'N', static_cast<int32_t>(codePage), nullptr};
    // The code page is attached only for 'M'; otherwise PS stays as the reset Params{} left it.
    if (stringType == 'M') params_.PS = &mc_;
    return &params_;
  }
  // Lets a test alter entries after Build, since params_ points at this array.
  std::vector<DP_KVPAIR_DEF>& Array() { return kv_; }

 private:
  std::deque<std::u16string> keys_, values_;
  std::vector<std::pair<int32_t, int32_t>> ids_;
  std::vector<DP_KVPAIR_DEF> kv_;
  Params params_{};
  DP_MC_SS mc_{};
};

// One ParmGen_Service call with its request blocks; cleans up after itself.
class Request {
 public:
  // Wires the request block to this object's own service definition, code buffer and length. The
  // buffer is zeroed first, so Code() is empty before Run.
  explicit Request(Params* params) {
    memset(code_, 0, sizeof code_);
    pgd_ = ParmGenDef{};
    KvzpSetHeader(&pgd_.hdr, KVZP_EYE_PGDA);
    pgd_.pParams = params;
    pgd_.pSvcDef = &svc_;
    pgd_.pProviderCode = code_;
    pgd_.iProviderCodeBytes = sizeof code_;
    pgd_.piProviderCodeLen = &codeLength_;
  }
  // Releases whatever the service call chained onto svc_.
  ~Request() { ParmGen_Clean(&svc_); }
  int Run() { return rc_ = ParmGen_Service(&pgd_); }
  DP_SVC_DEF* Svc() { return &svc_; }
  ParmGenDef* Pgd() { return &pgd_; }
  std::string Code() const { return code_; }
  int32_t CodeLength() const { return codeLength_; }
  std::vector<Op> Ops() { return Operands(&svc_); }

 private:
  DP_SVC_DEF svc_{};
  ParmGenDef pgd_{};
  // Its full size of 1025 is passed as iProviderCodeBytes.
  char code_[1025];
  int32_t codeLength_ = -1;
  int rc_ = -1;
};

// The codes of the calling thread's error list, oldest first; the list is
// emptied.
inline std::vector<int32_t> DrainErrors(std::vector<std::u16string>* tokens = nullptr) {
  std::vector<int32_t> codes;
  int16_t count = 0;
  int32_t largest = 0;
  // When the count cannot be read, an empty list is returned.
  if (ParmGen_GetErrorCount(&count, &largest) != 0) return codes;
  for (int16_t i = 0; i < count; ++i) {
    // The buffer is rounded up to 8-byte words so the ECBD is aligned and holds at least `largest`
    // bytes; for example, 100 gives 14 words, or 112 bytes. Reading stops at the first failing
    // ParmGen_GetError.
    std::vector<uint64_t> buffer(largest / 8 + 2);
    ECBD* e = reinterpret_cast<ECBD*>(buffer.data());
    if (ParmGen_GetError(e) != 0) break;
    codes.push_back(e->returnCode);
    if (tokens != nullptr)
      for (int16_t t = 0; t < e->tokenCount; ++t)
        tokens->push_back(e->tokens[t].pText != nullptr ? e->tokens[t].pText : u"");
  }
  return codes;
}

}  // namespace pg_test

#endif
