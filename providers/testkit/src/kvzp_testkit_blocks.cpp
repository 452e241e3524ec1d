// Test kit: block builders, cells and row sets, error-list and trace readers.
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "kvzp_errentry.h"
#include "kvzp_errhandler.h"
#include "kvzp_testkit_internal.h"
#include "kvzp_trace.h"

namespace kvzp_test {

std::string LibDir() { return KVZP_TESTKIT_LIB_DIR; }
std::string HashExitDir(const std::string& variant) { return std::string(KVZP_TESTKIT_EXIT_DIR) + "/" + variant; }

// ---- Operands, Service, Framework ----

DP_INIT_OP_DEF& Operands::Add(uint16_t id) {
  ops_.emplace_back();
  DP_INIT_OP_DEF& op = ops_.back();
  op = DP_INIT_OP_DEF{};
  KvzpSetHeader(&op.hdr, KVZP_EYE_OPRA);
  op.operandId = id;
  return op;
}

Operands& Operands::Int(uint16_t id, int32_t v) {
  DP_INIT_OP_DEF& op = Add(id);
  op.valueKind = KVZP_OPVAL_INT;
  op.value.iValue = v;
  return *this;
}

Operands& Operands::Flag(uint16_t id) {
  Add(id).valueKind = KVZP_OPVAL_NONE;
  return *this;
}

Operands& Operands::W(uint16_t id, const std::u16string& text) {
  texts_.push_back(text);
  wc_.push_back(DP_WC_SS{&texts_.back()[0]});
  DP_INIT_OP_DEF& op = Add(id);
  op.valueKind = KVZP_OPVAL_WSTR;
  op.valueBytes = static_cast<int32_t>(text.size() * 2);
  op.value.pWC = &wc_.back();
  return *this;
}

Operands& Operands::M(uint16_t id, const std::string& text, int32_t codePage) {
  mtexts_.push_back(text);
  mc_.push_back(DP_MC_SS{0, codePage, &mtexts_.back()[0]});
  DP_INIT_OP_DEF& op = Add(id);
  op.valueKind = KVZP_OPVAL_MBSTR;
  op.valueBytes = static_cast<int32_t>(text.size());
  op.value.pMC = &mc_.back();
  return *this;
}

void Operands::Link() {
  for (size_t i = 0; i + 1 < ops_.size(); ++i) ops_[i].pNext = &ops_[i + 1];
}

Service::Service(std::vector<std::u16string> names) : names_(std::move(names)) {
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
  ops.Int(KVZP_OPR_METHOD, KVZP_METHOD_MASK).Flag(KVZP_OPR_SWITCH_NA).Int(KVZP_OPR_SOURCE_COLINDEX, 0);
}

DP_SVC_DEF* Service::Def() {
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
  if (messageDir) ops.M(KVZP_OPR_ERRFILE_PATH, LibDir());
}

DP_FRMW_PARAMS_DEF* Framework::Def() {
  ops.Link();
  def_ = DP_FRMW_PARAMS_DEF{};
  KvzpSetHeader(&def_.hdr, KVZP_EYE_FRPA);
  def_.operandCount = ops.Count();
  def_.pOperands = ops.First();
  return &def_;
}

// ---- Svci, Blki ----

Svci& Svci::Int(uint16_t id, int32_t v) {
  OPRI op{};
  KvzpSetHeader(&op.hdr, KVZP_EYE_OPRI);
  op.operandId = id;
  op.valueKind = KVZP_OPVAL_INT;
  op.iValue = v;
  ops_.push_back(op);
  return *this;
}

Svci& Svci::Flag(uint16_t id) {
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
  op.wcBytes = static_cast<int32_t>((text.size() + 1) * 2);
  op.pWC = &wtexts_.back()[0];
  ops_.push_back(op);
  return *this;
}

Svci& Svci::M(uint16_t id, const std::string& text) {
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
    f.pWCName = cols_[i].name.empty() ? nullptr : &cols_[i].name[0];
    f.wcNameBytes = cols_[i].name.empty() ? 0 : static_cast<int32_t>((cols_[i].name.size() + 1) * 2);
  }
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
  Setup();
  block.pFields = fields_.empty() ? nullptr : fields_.data();
  block.bCopyToDest = s->bCopyToDest;
  block.source.pField = fields_.empty() ? nullptr : fields_.data();
  KvzpWalkChain(s->pOperands, s->operandCount, [&](OPRI* op, long) {
    switch (op->operandId) {
      case KVZP_OPR_FLAGS: block.flags = static_cast<int16_t>(op->iValue); break;
      case KVZP_OPR_METHOD: block.method = static_cast<int16_t>(op->iValue); break;
      case KVZP_OPR_TRACE_FLAGS: block.traceMask = static_cast<int16_t>(op->iValue); break;
      case KVZP_OPR_CTRL_WORD: block.errorLimit = static_cast<int16_t>(op->iValue); break;
      case KVZP_OPR_SOURCE_COLINDEX:
        block.source.columnIndex = static_cast<int16_t>(op->iValue);
        if (op->iValue >= 0 && static_cast<size_t>(op->iValue) < fields_.size())
          block.source.pField = &fields_[static_cast<size_t>(op->iValue)];
        break;
      default: break;
    }
    return true;
  });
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
  block.pErrors = static_cast<ErrorMessageBlock*>(calloc(1, sizeof(ErrorMessageBlock)));
}

Blki::~Blki() { FreeErrorMessageBlock(block.pErrors); }

// ---- Cells ----

namespace {

template <typename T>
std::string BytesOf(const T& v) {
  return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

std::string Prefixed(const std::string& bytes) {
  int16_t n = static_cast<int16_t>(bytes.size());
  return BytesOf(n) + bytes;
}

std::string WBytes(const std::u16string& s) { return std::string(reinterpret_cast<const char*>(s.data()), s.size() * 2); }

Cell Make(int16_t type, std::string bytes) {
  Cell c;
  c.dataType = type;
  c.src = std::move(bytes);
  return c;
}

std::string Hex(const void* p, int32_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  const unsigned char* b = static_cast<const unsigned char*>(p);
  for (int32_t i = 0; i < n; ++i) {
    out += digits[b[i] >> 4];
    out += digits[b[i] & 15];
  }
  return out;
}

}  // namespace

Cell Cell::Char(const std::string& b) { return Make(KVZP_DT_CHAR, b); }
Cell Cell::Varchar(const std::string& b) { return Make(KVZP_DT_VARCHAR, Prefixed(b)); }
Cell Cell::VarcharSz(const std::string& b) { return Make(KVZP_DT_VARCHAR_SZ, b + std::string(1, '\0')); }
Cell Cell::WChar(const std::u16string& t) { return Make(KVZP_DT_WCHAR, WBytes(t)); }
Cell Cell::WVarchar(const std::u16string& t) { return Make(KVZP_DT_WVARCHAR, Prefixed(WBytes(t))); }
Cell Cell::WVarcharSz(const std::u16string& t) { return Make(KVZP_DT_WVARCHAR_SZ, WBytes(t) + std::string(2, '\0')); }
Cell Cell::LongLong(int64_t v) { return Make(KVZP_DT_LONG_LONG, BytesOf(v)); }
Cell Cell::ULongLong(uint64_t v) { return Make(KVZP_DT_U_LONG_LONG, BytesOf(v)); }
Cell Cell::Int(int32_t v) { return Make(KVZP_DT_INTEGER, BytesOf(v)); }
Cell Cell::UInt(uint32_t v) { return Make(KVZP_DT_U_INTEGER, BytesOf(v)); }
Cell Cell::Date(int16_t y, uint16_t m, uint16_t d) { return Make(KVZP_DT_ODBC_DATE, BytesOf(KVZPDate{y, m, d})); }
Cell Cell::Time(uint16_t h, uint16_t mi, uint16_t s) { return Make(KVZP_DT_ODBC_TIME, BytesOf(KVZPTime{h, mi, s})); }
Cell Cell::Timestamp(const KVZPTS& ts) { return Make(KVZP_DT_ODBC_TIMESTAMP, BytesOf(ts)); }
Cell Cell::DatetimeSz(const std::string& t) { return Make(KVZP_DT_DATETIME_SZ, t + std::string(1, '\0')); }
Cell Cell::DatetimeWSz(const std::u16string& t) { return Make(KVZP_DT_DATETIME_WSZ, WBytes(t) + std::string(2, '\0')); }
Cell Cell::Double(double v) { return Make(KVZP_DT_DOUBLE, BytesOf(v)); }
Cell Cell::Float(float v) { return Make(KVZP_DT_FLOAT, BytesOf(v)); }
Cell Cell::SmallInt(int16_t v) { return Make(KVZP_DT_SMALLINT, BytesOf(v)); }
Cell Cell::USmallInt(uint16_t v) { return Make(KVZP_DT_USMALLINT, BytesOf(v)); }
Cell Cell::TinyInt(int8_t v) { return Make(KVZP_DT_TINYINT, BytesOf(v)); }
Cell Cell::UTinyInt(uint8_t v) { return Make(KVZP_DT_UTINYINT, BytesOf(v)); }
Cell Cell::DatetimeChar(const std::string& b) { return Make(KVZP_DT_DATETIME_CHAR, b); }
Cell Cell::DatetimeVarchar(const std::string& b) { return Make(KVZP_DT_DATETIME_VARCHAR, Prefixed(b)); }
Cell Cell::DatetimeWChar(const std::u16string& t) { return Make(KVZP_DT_DATETIME_WCHAR, WBytes(t)); }
Cell Cell::DatetimeWVarchar(const std::u16string& t) { return Make(KVZP_DT_DATETIME_WVARCHAR, Prefixed(WBytes(t))); }
Cell Cell::OraVarnum(const std::string& b) { return Make(KVZP_DT_ORA_VARNUM, b); }
Cell Cell::Raw(int16_t type, const std::string& b) { return Make(type, b); }

Cell Cell::Null(int16_t type) {
  Cell c = Make(type, std::string());
  c.null = true;
  return c;
}

Cell Cell::DecPkd(const std::string& number) {
  bool negative = false;
  std::string digits;
  for (char ch : number) {
    if (ch == '-') negative = true;
    if (ch >= '0' && ch <= '9') digits += ch;
  }
  if (digits.empty()) digits = "0";
  if (digits.size() % 2 == 0) digits.insert(digits.begin(), '0');
  std::string bytes;
  for (size_t i = 0; i + 1 < digits.size(); i += 2)
    bytes += static_cast<char>(((digits[i] - '0') << 4) | (digits[i + 1] - '0'));
  bytes += static_cast<char>(((digits.back() - '0') << 4) | (negative ? 0x0D : 0x0C));
  return Make(KVZP_DT_DECIMAL_PKD, bytes);
}

Cell Cell::FromText(int16_t type, const std::string& t) {
  auto ll = [&] { return strtoll(t.c_str(), nullptr, 10); };
  auto ull = [&] { return strtoull(t.c_str(), nullptr, 10); };
  switch (type) {
    case KVZP_DT_CHAR: return Char(t);
    case KVZP_DT_VARCHAR: return Varchar(t);
    case KVZP_DT_VARCHAR_SZ: return VarcharSz(t);
    case KVZP_DT_WCHAR: return WChar(U16(t));
    case KVZP_DT_WVARCHAR: return WVarchar(U16(t));
    case KVZP_DT_WVARCHAR_SZ: return WVarcharSz(U16(t));
    case KVZP_DT_LONG_LONG: return LongLong(ll());
    case KVZP_DT_U_LONG_LONG: return ULongLong(ull());
    case KVZP_DT_INTEGER: return Int(static_cast<int32_t>(ll()));
    case KVZP_DT_U_INTEGER: return UInt(static_cast<uint32_t>(ull()));
    case KVZP_DT_DECIMAL_PKD: return DecPkd(t);
    case KVZP_DT_ODBC_DATE: {
      int y = 0, m = 0, d = 0;
      sscanf(t.c_str(), "%d-%d-%d", &y, &m, &d);
      return Date(static_cast<int16_t>(y), static_cast<uint16_t>(m), static_cast<uint16_t>(d));
    }
    case KVZP_DT_ODBC_TIME: {
      int h = 0, mi = 0, s = 0;
      sscanf(t.c_str(), "%d:%d:%d", &h, &mi, &s);
      return Time(static_cast<uint16_t>(h), static_cast<uint16_t>(mi), static_cast<uint16_t>(s));
    }
    case KVZP_DT_ODBC_TIMESTAMP: {
      int y = 0, m = 0, d = 0, h = 0, mi = 0, s = 0;
      sscanf(t.c_str(), "%d-%d-%d %d:%d:%d", &y, &m, &d, &h, &mi, &s);
      KVZPTS ts{static_cast<int16_t>(y), static_cast<uint16_t>(m), static_cast<uint16_t>(d),
                static_cast<uint16_t>(h), static_cast<uint16_t>(mi), static_cast<uint16_t>(s), 0};
      return Timestamp(ts);
    }
    case KVZP_DT_DATETIME_SZ: return DatetimeSz(t);
    case KVZP_DT_DATETIME_WSZ: return DatetimeWSz(U16(t));
    case KVZP_DT_DOUBLE: return Double(strtod(t.c_str(), nullptr));
    case KVZP_DT_FLOAT: return Float(strtof(t.c_str(), nullptr));
    case KVZP_DT_SMALLINT: return SmallInt(static_cast<int16_t>(ll()));
    case KVZP_DT_USMALLINT: return USmallInt(static_cast<uint16_t>(ull()));
    case KVZP_DT_TINYINT: return TinyInt(static_cast<int8_t>(ll()));
    case KVZP_DT_UTINYINT: return UTinyInt(static_cast<uint8_t>(ull()));
    case KVZP_DT_DATETIME_CHAR: return DatetimeChar(t);
    case KVZP_DT_DATETIME_VARCHAR: return DatetimeVarchar(t);
    case KVZP_DT_DATETIME_WCHAR: return DatetimeWChar(U16(t));
    case KVZP_DT_DATETIME_WVARCHAR: return DatetimeWVarchar(U16(t));
    default: return Raw(type, t);
  }
}

std::string ValueText(int16_t type, const void* p, int32_t n) {
  const char* b = static_cast<const char*>(p);
  if (p == nullptr || n < 0) return std::string();
  auto wide = [](const char* q, size_t bytes) {
    std::u16string s(bytes / 2, u'\0');
    if (!s.empty()) memcpy(&s[0], q, s.size() * 2);
    return Utf8(s);
  };
  auto prefix = [&]() -> int32_t {
    if (n < 2) return 0;
    int16_t k = 0;
    memcpy(&k, b, 2);
    return std::max<int32_t>(0, std::min<int32_t>(k, n - 2));
  };
  auto num = [&](auto v) {
    if (static_cast<size_t>(n) < sizeof v) return std::string();
    memcpy(&v, b, sizeof v);
    return std::to_string(v);
  };
  char buf[64];
  switch (type) {
    case KVZP_DT_CHAR:
    case KVZP_DT_DATETIME_CHAR: return std::string(b, static_cast<size_t>(n));
    case KVZP_DT_VARCHAR:
    case KVZP_DT_DATETIME_VARCHAR: return std::string(b + 2, static_cast<size_t>(prefix()));
    case KVZP_DT_VARCHAR_SZ:
    case KVZP_DT_DATETIME_SZ: return std::string(b, strnlen(b, static_cast<size_t>(n)));
    case KVZP_DT_WCHAR:
    case KVZP_DT_DATETIME_WCHAR: return wide(b, static_cast<size_t>(n));
    case KVZP_DT_WVARCHAR:
    case KVZP_DT_DATETIME_WVARCHAR: return wide(b + 2, static_cast<size_t>(prefix()));
    case KVZP_DT_WVARCHAR_SZ:
    case KVZP_DT_DATETIME_WSZ: {
      size_t units = 0;
      while ((units + 1) * 2 <= static_cast<size_t>(n) && (b[units * 2] != 0 || b[units * 2 + 1] != 0)) ++units;
      return wide(b, units * 2);
    }
    case KVZP_DT_LONG_LONG: return num(int64_t{});
    case KVZP_DT_U_LONG_LONG: return num(uint64_t{});
    case KVZP_DT_INTEGER: return num(int32_t{});
    case KVZP_DT_U_INTEGER: return num(uint32_t{});
    case KVZP_DT_SMALLINT: return num(int16_t{});
    case KVZP_DT_USMALLINT: return num(uint16_t{});
    case KVZP_DT_TINYINT: return n > 0 ? std::to_string(static_cast<int8_t>(b[0])) : std::string();
    case KVZP_DT_UTINYINT: return n > 0 ? std::to_string(static_cast<uint8_t>(b[0])) : std::string();
    case KVZP_DT_DOUBLE: {
      double v = 0;
      if (n < 8) return std::string();
      memcpy(&v, b, 8);
      snprintf(buf, sizeof buf, "%.15g", v);
      return buf;
    }
    case KVZP_DT_FLOAT: {
      float v = 0;
      if (n < 4) return std::string();
      memcpy(&v, b, 4);
      snprintf(buf, sizeof buf, "%.7g", static_cast<double>(v));
      return buf;
    }
    case KVZP_DT_DECIMAL_PKD: {
      std::string digits;
      bool negative = false;
      for (int32_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(b[i]);
        digits += static_cast<char>('0' + (c >> 4));
        if (i + 1 < n)
          digits += static_cast<char>('0' + (c & 15));
        else
          negative = (c & 15) == 0x0D || (c & 15) == 0x0B;
      }
      size_t first = digits.find_first_not_of('0');
      digits = first == std::string::npos ? "0" : digits.substr(first);
      return (negative && digits != "0" ? "-" : "") + digits;
    }
    case KVZP_DT_ODBC_DATE: {
      KVZPDate d{};
      if (static_cast<size_t>(n) < sizeof d) return std::string();
      memcpy(&d, b, sizeof d);
      snprintf(buf, sizeof buf, "%04d-%02u-%02u", d.year, d.month, d.day);
      return buf;
    }
    case KVZP_DT_ODBC_TIME: {
      KVZPTime t{};
      if (static_cast<size_t>(n) < sizeof t) return std::string();
      memcpy(&t, b, sizeof t);
      snprintf(buf, sizeof buf, "%02u:%02u:%02u", t.hour, t.minute, t.second);
      return buf;
    }
    case KVZP_DT_ODBC_TIMESTAMP: {
      KVZPTS t{};
      if (static_cast<size_t>(n) < sizeof t) return std::string();
      memcpy(&t, b, sizeof t);
      snprintf(buf, sizeof buf, "%04d-%02u-%02u %02u:%02u:%02u", t.year, t.month, t.day, t.hour, t.minute, t.second);
      std::string s = buf;
      if (t.fraction != 0) {
        snprintf(buf, sizeof buf, ".%09u", t.fraction);
        s += buf;
      }
      return s;
    }
    default: return Hex(b, n);
  }
}

// ---- Row sets ----

RowSet& RowSet::Add(const std::vector<Cell>& cells) {
  cells_.push_back(cells);
  rowsData_.emplace_back(cells.size());
  std::vector<DP_FIELD_DATA_DEF>& data = rowsData_.back();
  for (size_t c = 0; c < cells.size(); ++c) {
    const Cell& cell = cells[c];
    DP_FIELD_DATA_DEF& d = data[c];
    d = DP_FIELD_DATA_DEF{};
    KvzpSetHeader(&d.hdr, KVZP_EYE_DATA);
    buffers_.emplace_back(cell.src.size() / 8 + 2, 0);
    memcpy(buffers_.back().data(), cell.src.data(), cell.src.size());
    d.pSrcBuf = buffers_.back().data();
    d.srcBytes = static_cast<int32_t>(cell.src.size());
    d.bSrcNull = cell.null ? 1 : 0;
    int32_t dst = std::max<int32_t>(cell.dstBytes, 0);
    buffers_.emplace_back(static_cast<size_t>(dst) / 8 + 2, 0);
    d.pDstBuf = buffers_.back().data();
    d.dstBufBytes = dst;
  }
  return *this;
}

DP_ROWSET_DEF* RowSet::Get(bool array) {
  rowDefs_.assign(cells_.size(), DP_ROW_DEF{});
  for (size_t r = 0; r < cells_.size(); ++r) {
    DP_ROW_DEF& row = rowDefs_[r];
    KvzpSetHeader(&row.hdr, KVZP_EYE_ROWD);
    std::vector<DP_FIELD_DATA_DEF>& data = rowsData_[r];
    row.fieldCount = static_cast<int16_t>(data.size());
    row.pFields = data.empty() ? nullptr : data.data();
    for (size_t c = 0; c < data.size(); ++c) data[c].pNext = (!array && c + 1 < data.size()) ? &data[c + 1] : nullptr;
    row.pNext = (!array && r + 1 < cells_.size()) ? &rowDefs_[r + 1] : nullptr;
  }
  set_ = DP_ROWSET_DEF{};
  KvzpSetHeader(&set_.hdr, KVZP_EYE_RWST);
  set_.rowCount = static_cast<int32_t>(cells_.size());
  set_.pRowDefine = rowDefs_.empty() ? nullptr : rowDefs_.data();
  return &set_;
}

std::string RowSet::Bytes(size_t row, size_t col, bool copyToDest) {
  DP_FIELD_DATA_DEF& d = At(row, col);
  if (copyToDest)
    return std::string(static_cast<const char*>(d.pDstBuf),
                       static_cast<size_t>(std::max<int32_t>(0, std::min(d.dstBytesWritten, d.dstBufBytes))));
  int32_t n = d.dstBytesWritten > 0 ? d.dstBytesWritten : d.srcBytes;
  return std::string(static_cast<const char*>(d.pSrcBuf), static_cast<size_t>(std::max<int32_t>(0, n)));
}

std::string RowSet::Text(size_t row, size_t col, bool copyToDest) {
  std::string b = Bytes(row, col, copyToDest);
  return ValueText(cells_[row][col].dataType, b.data(), static_cast<int32_t>(b.size()));
}

Rows::Rows(const std::vector<std::vector<std::string>>& values) {
  for (auto& r : values) {
    std::vector<Cell> cells;
    for (auto& v : r) cells.push_back(Cell::Char(v).Dst(64));
    set_.Add(cells);
  }
}

// ---- Error lists ----

std::u16string ErrorRecord::Token(int32_t id) const {
  for (const auto& t : tokens)
    if (t.first == id) return t.second;
  return std::u16string();
}

ErrorRecord DescribeError(ECBD* e, int (*format)(EMSG*)) {
  ErrorRecord r;
  r.code = e->returnCode;
  r.row = e->rowNumber;
  for (int16_t t = 0; t < e->tokenCount; ++t)
    if (e->tokens[t].tokenId != 0) r.tokens.emplace_back(e->tokens[t].tokenId, U16z(e->tokens[t].pText));
  std::vector<KVZP_WCHAR> src(KVZP_MSG_SOURCE_BYTES / 2), text(KVZP_MSG_TEXT_BYTES / 2), body(KVZP_MSG_BODY_BYTES / 2);
  KVZP_MSG_BUFFERS_W buffers{KVZP_MSG_SOURCE_BYTES, KVZP_MSG_TEXT_BYTES, KVZP_MSG_BODY_BYTES,
                             src.data(), text.data(), body.data()};
  EMSG request{};
  KvzpSetHeader(&request.hdr, KVZP_EYE_EMSG);
  request.returnCode = static_cast<uint32_t>(e->returnCode);
  request.pEntry = e;
  request.outputForm = KVZP_ENC_UTF16;
  request.pBuffers = &buffers;
  r.formatRc = format(&request);
  if (r.formatRc == 0) {
    r.source = Utf8(src.data());
    r.text = Utf8(text.data());
    r.body = Utf8(body.data());
  }
  return r;
}

std::vector<ErrorRecord> ReadErrors(const ErrorMessageBlock* list) {
  std::vector<ErrorRecord> out;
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
  KVZPTraceInit(nullptr, 0, dir_.Path().c_str(), static_cast<int32_t>(dir_.Path().size()), nullptr, 0, "kvzpkit.trc",
                11, 0);
}

TraceCapture::~TraceCapture() {
  if (KVZPIsTraceInitialized() == 1) KVZPTraceTerm();
}

std::vector<TraceLine> TraceCapture::Lines() const {
  std::vector<TraceLine> out;
  std::string all = ReadFile(Path());
  size_t start = all.find("Timestamp,ThID,");
  if (start == std::string::npos) return out;
  start = all.find('\n', start);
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
  for (TraceLine& t : Lines())
    if (t.component == component) out.push_back(t);
  return out;
}

}  // namespace kvzp_test
