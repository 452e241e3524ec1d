// Test kit: block builders, cells and row sets, error-list and trace readers.
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "kvzp_errentry.h"
#include "kvzp_errhandler.h"
#include "kvzp_testkit_internal.h"
#include "kvzp_trace.h"

namespace kvzp_test {

// The directory comes from a macro fixed when the kit is built; HashExitDir only appends the
// variant name, so it never checks that the directory exists.
std::string LibDir() { return KVZP_TESTKIT_LIB_DIR; }
std::string HashExitDir(const std::string& variant) { return std::string(KVZP_TESTKIT_EXIT_DIR) + "/" + variant; }

// ---- Service, Framework ----

Service::Service(std::vector<std::u16string> names) : names_(std::move(names)) {
  // names_ is not resized after this loop, so the pointers that wc_ takes into its strings stay
  // valid; wc_ and fields_ are deques, so each push_back leaves the addresses of earlier elements,
  // such as &wc_.back(), in place.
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
    // nameBytes above counts UTF-16 bytes with no terminator: u"CITY" gives 8.
    f.nameEncoding = 'W';
    f.pName = n.empty() ? nullptr : &wc_.back();
  }
  ops.Int(KVZP_OPR_METHOD, KVZP_METHOD_MASK).Flag(KVZP_OPR_SWITCH_NA).Int(KVZP_OPR_SOURCE_COLINDEX, 0);
}

DP_SVC_DEF* Service::Def() {
  // Fields are relinked on every call; the last field keeps the null pNext it got from
  // value-initialisation. def_ is rebuilt each time, so Def may be called again after ops changes.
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

Framework::Framework(bool messageDir) {
  // With messageDir false, no error-file operand is added and the framework gets no message
  // directory from here.
  if (messageDir) ops.M(KVZP_OPR_ERRFILE_PATH, LibDir());
}

// ---- Svci, Blki ----

Svci& Svci::Int(uint16_t id, int32_t v) {
  // ops_ is a vector, but no pointer into it is taken before Get, so a reallocation while operands
  // are added does no harm.
  OPRI op{};
  KvzpSetHeader(&op.hdr, KVZP_EYE_OPRI);
  op.operandId = id;
  op.valueKind = KVZP_OPVAL_INT;
  op.iValue = v;
  ops_.push_back(op);
  return *this;
}

Svci& Svci::Flag(uint16_t id) {
  // A flag operand has no value kind or value; both stay zero from OPRI{}.
  OPRI op{};
  KvzpSetHeader(&op.hdr, KVZP_EYE_OPRI);
  op.operandId = id;
  ops_.push_back(op);
  return *this;
}

Svci& Svci::W(uint16_t id, const std::u16string& text) {
  wtexts_.push_back(text);
  OPRI op{};
  KvzpSetHeader(&op.hdr, KVZP_EYE_OPRI);
  op.operandId = id;
  op.valueKind = KVZP_OPVAL_WSTR;
  // The byte count includes the terminator: u"AB" gives (2 + 1) * 2 = 6. wtexts_ is a deque, so
  // pWC stays valid as more texts are added.
  op.wcBytes = static_cast<int32_t>((text.size() + 1) * 2);
  op.pWC = &wtexts_.back()[0];
  ops_.push_back(op);
  return *this;
}

Svci& Svci::M(uint16_t id, const std::string& text) {
  // Both forms are kept; for "abc", mbBytes is 4 and wcBytes is 8, each counting its terminator.
  mtexts_.push_back(text);
  wtexts_.push_back(U16(text));
  OPRI op{};
  KvzpSetHeader(&op.hdr, KVZP_EYE_OPRI);
  op.operandId = id;
  op.valueKind = KVZP_OPVAL_MBSTR;
  op.mbBytes = static_cast<int32_t>(text.size() + 1);
  op.wcBytes = static_cast<int32_t>((wtexts_.back().size() + 1) * 2);
  op.pMC = &mtexts_.back()[0];
  op.pWC = &wtexts_.back()[0];
  ops_.push_back(op);
  return *this;
}

Svci& Svci::Field(const Col& col) {
  cols_.push_back(col);
  return *this;
}

SVCI* Svci::Get(bool array) {
  // The FLDI entries are rebuilt from cols_ on every call, so fields added after an earlier Get
  // are picked up, but pointers taken from that earlier call may not survive.
  fields_.assign(cols_.size(), FLDI{});
  for (size_t i = 0; i < cols_.size(); ++i) {
    FLDI& f = fields_[i];
    KvzpSetHeader(&f.hdr, KVZP_EYE_FLDI);
    f.dataType = cols_[i].dataType;
    f.length = cols_[i].length;
    f.precision = cols_[i].precision;
    f.scale = cols_[i].scale;
    f.codePage = cols_[i].codePage;
    f.dbmsType = cols_[i].dbmsType;
    // pWCName points into cols_, a vector, so Field must not be called after Get while the
    // returned block is still in use.
    f.pWCName = cols_[i].name.empty() ? nullptr : &cols_[i].name[0];
    f.wcNameBytes = cols_[i].name.empty() ? 0 : static_cast<int32_t>((cols_[i].name.size() + 1) * 2);
  }
  // In array form every pNext is null and a reader has to step through the elements using
  // operandCount and fieldCount.
  for (size_t i = 0; i < ops_.size(); ++i) ops_[i].pNext = (!array && i + 1 < ops_.size()) ? &ops_[i + 1] : nullptr;
  for (size_t i = 0; i < fields_.size(); ++i)
    fields_[i].pNext = (!array && i + 1 < fields_.size()) ? &fields_[i + 1] : nullptr;
  svci_ = SVCI{};
  KvzpSetHeader(&svci_.hdr, KVZP_EYE_SVCI);
  svci_.bCopyToDest = 1;
  svci_.operandCount = static_cast<int16_t>(ops_.size());
  svci_.fieldCount = static_cast<int16_t>(fields_.size());
  svci_.pOperands = ops_.empty() ? nullptr : ops_.data();
  svci_.pFields = fields_.empty() ? nullptr : fields_.data();
  return &svci_;
}

Blki::Blki() { Setup(); }

Blki::Blki(Svci& svc) {
  // Each FLDI is copied from the linked SVCI and then given its own name copy, its own
  // ConvertBlock and its own link, so the list does not point into the Svci's field array.
  SVCI* s = svc.Get();
  const std::vector<Col>& cols = svc.Columns();
  fields_.assign(cols.size(), FLDI{});
  converts_.assign(cols.size(), ConvertBlock{});
  for (size_t i = 0; i < cols.size(); ++i) {
    FLDI& f = fields_[i];
    f = s->pFields[i];
    names_.push_back(cols[i].name);
    f.pWCName = names_.back().empty() ? nullptr : &names_.back()[0];
    f.pConvertBlock = &converts_[i];
    f.pNext = i + 1 < cols.size() ? &fields_[i + 1] : nullptr;
  }
  // Setup runs after the fields are built and before the operand walk, so operands override its
  // defaults.
  Setup();
  block.pFields = fields_.empty() ? nullptr : fields_.data();
  block.bCopyToDest = s->bCopyToDest;
  block.source.pField = fields_.empty() ? nullptr : fields_.data();
  // The callback always returns true.
  KvzpWalkChain(s->pOperands, s->operandCount, [&](OPRI* op, long) {
    switch (op->operandId) {
      case KVZP_OPR_FLAGS: block.flags = static_cast<int16_t>(op->iValue); break;
      case KVZP_OPR_METHOD: block.method = static_cast<int16_t>(op->iValue); break;
      case KVZP_OPR_TRACE_FLAGS: block.traceMask = static_cast<int16_t>(op->iValue); break;
      case KVZP_OPR_CTRL_WORD: block.errorLimit = static_cast<int16_t>(op->iValue); break;
      case KVZP_OPR_SOURCE_COLINDEX:
        block.source.columnIndex = static_cast<int16_t>(op->iValue);
        // An index out of range still sets columnIndex, but pField keeps pointing at field 0:
        // index 5 with 3 fields gives columnIndex 5 and pField &fields_[0].
        if (op->iValue >= 0 && static_cast<size_t>(op->iValue) < fields_.size())
          block.source.pField = &fields_[static_cast<size_t>(op->iValue)];
        break;
      default: break;
    }
    return true;
  });
  // A trace-flags operand of 0 falls back to 1, so an operand cannot switch the trace mask off
  // here.
  if (block.traceMask == 0) block.traceMask = 1;
}

void Blki::Setup() {
  KvzpSetHeader(&block.hdr, KVZP_EYE_BLKI);
  block.bCopyToDest = 1;
  block.method = KVZP_METHOD_MASK;
  block.traceMask = 1;
  block.codePage = -1;
  block.handle = KVZP_FIRST_INSTANCE_HANDLE;
  block.sourceCount = 1;
  block.source.columnIndex = 0;
  // The error list starts zeroed and is owned by this Blki; it is freed in the destructor, and
  // copying is deleted so it is freed once.
  block.pErrors = static_cast<ErrorMessageBlock*>(calloc(1, sizeof(ErrorMessageBlock)));
}

Blki::~Blki() { FreeErrorMessageBlock(block.pErrors); }

Rows::Rows(const std::vector<std::vector<std::string>>& values) {
  for (auto& r : values) {
    std::vector<Cell> cells;
    // Each cell is a CHAR source with a 64-byte destination.
    for (auto& v : r) cells.push_back(Cell::Char(v).Dst(64));
    set_.Add(cells);
  }
}

// ---- Error lists ----

std::vector<ErrorRecord> ReadErrors(const ErrorMessageBlock* list) {
  std::vector<ErrorRecord> out;
  // A null list gives no records. The walk runs from pFirst along pNext and formats each entry
  // through GetFormattedErrorMsg without unlinking it.
  if (list == nullptr) return out;
  for (ECBD* e = list->pFirst; e != nullptr; e = e->pNext) out.push_back(DescribeError(e, GetFormattedErrorMsg));
  return out;
}

std::vector<int32_t> ErrorCodes(const BLKI* block) {
  std::vector<int32_t> codes;
  for (const ErrorRecord& r : ReadErrors(block)) codes.push_back(r.code);
  return codes;
}

// ---- Trace ----

TraceCapture::TraceCapture()
    : dir_("kvzpkittrc"), on_("KVZPTRC", "1"), dirEnv_("KVZPTRCL", dir_.Path()), nameEnv_("KVZPTRCNAME", "kvzpkit.trc") {
  // The members are built in declaration order, so dir_ exists before dirEnv_ reads its path, and
  // the environment is set before this call; 11 is the length of "kvzpkit.trc".
  KVZPTraceInit(nullptr, 0, dir_.Path().c_str(), static_cast<int32_t>(dir_.Path().size()), nullptr, 0, "kvzpkit.trc",
                11, 0);
}

TraceCapture::~TraceCapture() {
  // Terminates only a trace that is still initialised.
  if (KVZPIsTraceInitialized() == 1) KVZPTraceTerm();
}

std::vector<TraceLine> TraceCapture::Lines() const {
  std::vector<TraceLine> out;
  std::string all = ReadFile(Path());
  // Everything up to and including the header line starting "Timestamp,ThID," is skipped; a file
  // without that header gives no lines.
  size_t start = all.find("Timestamp,ThID,");
  if (start == std::string::npos) return out;
  start = all.find('\n', start);
  // start always sits on a newline; a last line with no trailing newline is still read because end
  // is npos.
  while (start != std::string::npos && start < all.size()) {
    size_t end = all.find('\n', start + 1);
    std::string line = all.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
    start = end;
    if (line.empty()) continue;
    // Timestamp, thread, component, token, function, row, type, code, tokens, text (which may hold commas).
    std::vector<std::string> cols;
    size_t pos = 0;
    for (int i = 0; i < 9; ++i) {
      size_t comma = line.find(',', pos);
      if (comma == std::string::npos) break;
      cols.push_back(line.substr(pos, comma - pos));
      pos = comma + 1;
    }
    // Only the first nine commas split the line and the rest is text:
    // "t,1,CCN,42,Init,3,E,100,NAME=C:,bad, x" gives row 3, code 100 and text "bad, x"; lines with
    // fewer than nine commas are dropped.
    if (cols.size() < 9) continue;
    TraceLine t;
    t.raw = line;
    t.component = cols[2];
    t.serviceToken = strtoll(cols[3].c_str(), nullptr, 10);
    t.function = cols[4];
    t.row = static_cast<int32_t>(strtol(cols[5].c_str(), nullptr, 10));
    t.type = cols[6];
    t.code = static_cast<int32_t>(strtol(cols[7].c_str(), nullptr, 10));
    t.tokens = cols[8];
    t.text = line.substr(pos);
    out.push_back(t);
  }
  return out;
}

std::vector<TraceLine> TraceCapture::Lines(const std::string& component) const {
  std::vector<TraceLine> out;
  // Components must match exactly.
  for (TraceLine& t : Lines())
    if (t.component == component) out.push_back(t);
  return out;
}

}  // namespace kvzp_test
