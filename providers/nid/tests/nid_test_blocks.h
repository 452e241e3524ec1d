// Blocks for driving the provider's entry points directly: one instance
// (BLKI with one source field) and rows of cells.
#ifndef KVZP_NID_TEST_BLOCKS_H
#define KVZP_NID_TEST_BLOCKS_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <deque>
#include <string>
#include <vector>

#include "kvzp_ctrlblk.h"
#include "kvzp_errentry.h"

extern "C" int Init(BLKI* block, SVCI* definition);
extern "C" int Service(uint16_t method, BLKI* block, DP_ROWSET_DEF* rows);
extern "C" int Terminate(BLKI* block);

namespace nid_test {

struct Instance {
  BLKI blk{};
  FLDI field{};
  ConvertBlock convert{};
  std::u16string switchText;
  std::u16string name = u"NID_COL";
  std::deque<OPRI> operands;
  bool started = false;

  explicit Instance(int16_t dataType = KVZP_DT_VARCHAR_SZ, std::u16string country = u"ES") : switchText(country) {
    KvzpSetHeader(&blk.hdr, KVZP_EYE_BLKI);
    blk.pErrors = static_cast<ErrorMessageBlock*>(calloc(1, sizeof(ErrorMessageBlock)));
    field.dataType = dataType;
    field.length = 40;
    field.pConvertBlock = &convert;
    field.pWCName = &name[0];
    blk.pFields = &field;
    blk.source.columnIndex = 0;
    blk.source.pField = &field;
    blk.switchPart.switchKind = KVZP_OPR_SWITCH_LITERAL;
    blk.switchPart.pWCText = &switchText[0];
    blk.bCopyToDest = 1;
    blk.method = KVZP_METHOD_MASK;
  }
  ~Instance() {
    if (started) Terminate(&blk);
    FreeErrorMessageBlock(blk.pErrors);
  }
  Instance& Operand(uint16_t id, int32_t value) {
    operands.emplace_back();
    OPRI& op = operands.back();
    op = OPRI{};
    op.operandId = id;
    op.valueKind = KVZP_OPVAL_INT;
    op.iValue = value;
    return *this;
  }
  int Start() {
    SVCI svc{};
    for (size_t i = 0; i + 1 < operands.size(); ++i) operands[i].pNext = &operands[i + 1];
    svc.operandCount = static_cast<int16_t>(operands.size());
    svc.fieldCount = 1;
    svc.pOperands = operands.empty() ? nullptr : &operands[0];
    int rc = Init(&blk, &svc);
    started = rc == 0;
    return rc;
  }
  // The codes of the error list, oldest first.
  std::vector<int32_t> Codes() const {
    std::vector<int32_t> out;
    for (const ECBD* e = blk.pErrors->pFirst; e != nullptr; e = e->pNext) out.push_back(e->returnCode);
    return out;
  }
  const ECBD* Last() const { return blk.pErrors->pLast; }
  void ClearErrors() {
    FreeErrorMessageBlock(blk.pErrors);
    blk.pErrors = static_cast<ErrorMessageBlock*>(calloc(1, sizeof(ErrorMessageBlock)));
  }
};

// The text of a token of an entry, or "(none)".
inline std::u16string TokenText(const ECBD* e, int32_t tokenId) {
  for (int16_t i = 0; e != nullptr && i < e->tokenCount; ++i)
    if (e->tokens[i].tokenId == tokenId && e->tokens[i].pText != nullptr) return e->tokens[i].pText;
  return u"(none)";
}

inline std::u16string U16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Writes the text into a new temporary file and answers its path.
inline std::string WriteTempFile(const std::string& text) {
  char path[] = "/tmp/kvzp_nid_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return std::string();
  FILE* f = fdopen(fd, "w");
  fputs(text.c_str(), f);
  fclose(f);
  return path;
}

// Rows of one cell each (or of `fields` cells, the source first), laid out
// as an array of rows.
struct Rows {
  DP_ROWSET_DEF set{};
  std::vector<DP_ROW_DEF> rows;
  std::deque<DP_FIELD_DATA_DEF> cells;
  std::deque<std::string> buffers;

  // A source value in the column's form: bytes as given, with a terminator
  // after them in the buffer; srcBytes as given (-1: the value's length).
  DP_FIELD_DATA_DEF& Add(const std::string& bytes, int32_t srcBytes = -1, int32_t dstBytes = 64) {
    rows.emplace_back();
    DP_ROW_DEF& row = rows.back();
    row = DP_ROW_DEF{};
    KvzpSetHeader(&row.hdr, KVZP_EYE_ROWD);
    row.fieldCount = 1;
    cells.emplace_back();
    DP_FIELD_DATA_DEF& cell = cells.back();
    cell = DP_FIELD_DATA_DEF{};
    KvzpSetHeader(&cell.hdr, KVZP_EYE_DATA);
    buffers.push_back(bytes + std::string(4, '\0'));
    cell.pSrcBuf = &buffers.back()[0];
    cell.srcBytes = srcBytes < 0 ? static_cast<int32_t>(bytes.size()) : srcBytes;
    buffers.push_back(std::string(static_cast<size_t>(dstBytes > 0 ? dstBytes : 1), '#'));
    cell.pDstBuf = &buffers.back()[0];
    cell.dstBufBytes = dstBytes;
    return cell;
  }
  DP_FIELD_DATA_DEF& AddWide(const std::u16string& text, int32_t srcBytes = -1, int32_t dstBytes = 64) {
    std::string bytes(reinterpret_cast<const char*>(text.data()), text.size() * 2);
    return Add(bytes, srcBytes < 0 ? static_cast<int32_t>(bytes.size()) : srcBytes, dstBytes);
  }
  DP_ROWSET_DEF* Set() {
    KvzpSetHeader(&set.hdr, KVZP_EYE_RWST);
    for (size_t i = 0; i < rows.size(); ++i) rows[i].pFields = &cells[i];
    set.rowCount = static_cast<int32_t>(rows.size());
    set.pRowDefine = rows.empty() ? nullptr : &rows[0];
    return &set;
  }
  std::string Dst(size_t i) const {
    return std::string(static_cast<const char*>(cells[i].pDstBuf), static_cast<size_t>(cells[i].dstBytesWritten));
  }
  std::string Src(size_t i) const { return static_cast<const char*>(cells[i].pSrcBuf); }
};

}  // namespace nid_test

#endif
