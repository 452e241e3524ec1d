// Test kit: provider libraries bound by name, the parser's two passes, and
// specification runs through parser, generator and framework.
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

#include <type_traits>

#include "kvzp_paramgen.h"
#include "kvzp_parser.h"
#include "kvzp_provider.h"
#include "kvzp_testkit_internal.h"

namespace kvzp_test {

ProviderLib::ProviderLib(const std::string& file, const std::string& dir) {
  std::string path = dir + "/" + file;
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* e = dlerror();
    error_ = e != nullptr ? e : "dlopen failed";
    return;
  }
  auto bind = [&](auto& fn, const char* name) { fn = reinterpret_cast<std::decay_t<decltype(fn)>>(dlsym(handle_, name)); };
  bind(Init, "Init");
  bind(Service, "Service");
  bind(Terminate, "Terminate");
  bind(GetInfo, "GetInfo");
  bind(GetDetails, "GetDetails");
  bind(GetErrorMsg, "GetErrorMsg");
}

ProviderLib::~ProviderLib() {
  if (handle_ != nullptr) dlclose(handle_);
}

ProviderDetails ReadDetails(int (*getDetails)(PRVI*)) {
  KVZP_WCHAR name[51] = {}, description[257] = {};
  PRVI details{};
  details.nameBufBytes = sizeof name;
  details.descBufBytes = sizeof description;
  details.pName = name;
  details.pDescription = description;
  ProviderDetails out;
  out.rc = getDetails(&details);
  out.name = name;
  out.description = description;
  return out;
}

std::string CheckSharedEntryPoints(const ProviderLib& lib, const std::u16string& name,
                                   const std::u16string& description) {
  if (!lib.Loaded()) return "not loaded: " + lib.LoadError();
  std::string missing;
  if (lib.Init == nullptr) missing += " Init";
  if (lib.Service == nullptr) missing += " Service";
  if (lib.Terminate == nullptr) missing += " Terminate";
  if (lib.GetInfo == nullptr) missing += " GetInfo";
  if (lib.GetDetails == nullptr) missing += " GetDetails";
  if (lib.GetErrorMsg == nullptr) missing += " GetErrorMsg";
  if (!missing.empty()) return "missing:" + missing;
  const ProviderDetails details = ReadDetails(lib.GetDetails);
  std::string wrong;
  if (details.rc != 0) wrong += " GetDetails answers " + std::to_string(details.rc) + ";";
  if (details.name != name) wrong += " name \"" + Utf8(details.name) + "\";";
  if (details.description != description) wrong += " description \"" + Utf8(details.description) + "\";";
  const int rc = lib.GetErrorMsg(1, 2, nullptr);
  if (rc != -1) wrong += " GetErrorMsg answers " + std::to_string(rc) + ";";
  return wrong;
}

BenchFramework::BenchFramework(const std::string& dir) {
  setenv("KVZPTRC", "0", 1);
  fw_.ops.M(KVZP_OPR_LIBPATH, dir);
  started_ = Provider_FrmwInit(fw_.Def()) == 0;
}

BenchFramework::~BenchFramework() {
  if (started_) Provider_FrmwTerm();
}

void ClearProcessed(DP_ROWSET_DEF* set) {
  DP_ROW_DEF* r = set->pRowDefine;
  for (int i = 0; i < set->rowCount; ++i, r = r->pNext != nullptr ? r->pNext : r + 1) r->bProcessed = 0;
}

struct ParsedSpec::Impl {
  std::u16string text;
  std::string mtext;
  DP_WC_SS wc{};
  DP_MC_SS mc{};
  Params params{};
  std::vector<DP_KVPAIR_DEF> kv;
  std::deque<std::vector<char16_t>> keys, values;
};

ParsedSpec::ParsedSpec() : impl_(new Impl) {}
ParsedSpec::~ParsedSpec() { delete impl_; }
Params* ParsedSpec::Get() { return &impl_->params; }

int ParsedSpec::Parse(const std::u16string& text, char form) {
  Impl& m = *impl_;
  m.text = text;
  m.mtext = Utf8(text);
  m.wc.pWC = &m.text[0];
  m.mc = DP_MC_SS{'N', 0, &m.mtext[0]};
  m.params = Params{};
  KvzpSetHeader(&m.params.hdr, KVZP_EYE_PRMA);
  m.params.cCaller = 'A';
  m.params.cStringType = form;
  m.params.iStringBytes = static_cast<int32_t>(form == 'M' ? m.mtext.size() : m.text.size() * 2);
  m.params.PS = form == 'M' ? static_cast<void*>(&m.mc) : static_cast<void*>(&m.wc);
  int rc = Parser_Service(&m.params);
  if (rc != 0) return rc;
  int32_t n = m.params.iKeyValueUsed;
  m.kv.assign(static_cast<size_t>(n), DP_KVPAIR_DEF{});
  for (DP_KVPAIR_DEF& e : m.kv) {
    KvzpSetHeader(&e.hdr, KVZP_EYE_KVPA);
    m.keys.emplace_back(static_cast<size_t>(m.params.iMaxKeyBytes) / 2 + 1, u'\0');
    m.values.emplace_back(static_cast<size_t>(m.params.iMaxValueBytes) / 2 + 1, u'\0');
    e.pKey = m.keys.back().data();
    e.iKeyBytes = m.params.iMaxKeyBytes;
    e.pValue = m.values.back().data();
    e.iValueBytes = m.params.iMaxValueBytes;
  }
  m.params.pKeyValueArr = m.kv.data();
  m.params.iKeyValueCount = n;
  return Parser_Service(&m.params);
}

std::vector<ParsedSpec::Item> ParsedSpec::Items() const {
  std::vector<Item> out;
  for (int32_t i = 0; i < impl_->params.iKeyValueUsed && static_cast<size_t>(i) < impl_->kv.size(); ++i) {
    const DP_KVPAIR_DEF& e = impl_->kv[static_cast<size_t>(i)];
    out.push_back({e.iKeyId, e.pKey, e.iValueType, e.pValue});
  }
  return out;
}

namespace {

// The parser's or the generator's entries, formatted.
std::vector<ErrorRecord> DrainEntries(int (*count)(int16_t*, int32_t*), int (*get)(ECBD*), int (*format)(EMSG*)) {
  std::vector<ErrorRecord> out;
  int16_t n = 0;
  int32_t largest = 0;
  if (count(&n, &largest) != 0) return out;
  for (int16_t i = 0; i < n; ++i) {
    std::vector<uint64_t> buffer(static_cast<size_t>(largest) / 8 + 8);
    ECBD* e = reinterpret_cast<ECBD*>(buffer.data());
    if (get(e) != 0) break;
    out.push_back(DescribeError(e, format));
  }
  return out;
}

}  // namespace

std::vector<ErrorRecord> DrainErrors(int32_t handle) {
  std::vector<ErrorRecord> out;
  int16_t count = 0;
  uint32_t largest = 0;
  if (Provider_GetErrorCount(handle, &count, &largest) != 0) return out;
  for (int16_t i = 0; i < count; ++i) {
    std::vector<uint64_t> buffer(largest / 8 + 8);
    ECBD* e = reinterpret_cast<ECBD*>(buffer.data());
    if (Provider_GetError(handle, e) != 0) break;
    out.push_back(DescribeError(e, Provider_GetFormattedErrorMsg));
  }
  return out;
}

namespace {

Col FieldColumn(const DP_FIELD_DEF* f) {
  Col c;
  if (f->pName != nullptr)
    c.name = f->nameEncoding == 'M' ? U16(static_cast<const DPFD_MC_SS*>(f->pName)->pMC)
                                    : U16z(static_cast<const DPFD_WC_SS*>(f->pName)->pWC);
  c.dataType = f->dataType;
  c.length = f->length;
  c.precision = f->precision;
  c.scale = f->scale;
  c.codePage = f->codePage;
  c.dbmsType = f->dbmsType;
  return c;
}

}  // namespace

int SpecInstance::Start(const std::u16string& spec, bool allowSecond, const std::string& libDir) {
  Term();
  errors.clear();
  fields.clear();
  operands.clear();
  parseRc = generateRc = initRc = -1;
  ParsedSpec parsed;
  parseRc = parsed.Parse(spec, 'W');
  if (parseRc != 0) {
    errors = DrainEntries(Parser_GetErrorCount, Parser_GetError, Parser_GetFormattedErrorMsg);
    return parseRc;
  }
  DP_SVC_DEF svc{};
  char text[1025] = {};
  int32_t codeLength = 0;
  ParmGenDef pgd{};
  KvzpSetHeader(&pgd.hdr, KVZP_EYE_PGDA);
  pgd.pParams = parsed.Get();
  pgd.pSvcDef = &svc;
  pgd.pProviderCode = text;
  pgd.iProviderCodeBytes = sizeof text;
  pgd.piProviderCodeLen = &codeLength;
  generateRc = ParmGen_Service(&pgd);
  if (generateRc != 0) {
    errors = DrainEntries(ParmGen_GetErrorCount, ParmGen_GetError, ParmGen_GetFormattedErrorMsg);
    ParmGen_Clean(&svc);
    return generateRc;
  }
  code = text;
  if (overSource) svc.bCopyToDest = 0;
  copyToDest = svc.bCopyToDest != 0;
  for (const DP_FIELD_DEF* f = svc.pFields; f != nullptr; f = f->pNext) fields.push_back(FieldColumn(f));
  for (const DP_INIT_OP_DEF* op = svc.pOperands; op != nullptr; op = op->pNext) {
    std::u16string value;
    if (op->valueKind == KVZP_OPVAL_INT) value = U16(std::to_string(op->value.iValue));
    if (op->valueKind == KVZP_OPVAL_WSTR && op->value.pWC != nullptr) value = U16z(op->value.pWC->pWC);
    operands.emplace_back(op->operandId, value);
  }
  // The service definition may carry the provider directory too.
  std::string dir = libDir;
  DP_MC_SS dirText{0, 0, &dir[0]};
  DP_INIT_OP_DEF libPath{};
  KvzpSetHeader(&libPath.hdr, KVZP_EYE_OPRA);
  libPath.operandId = KVZP_OPR_LIBPATH;
  libPath.valueKind = KVZP_OPVAL_MBSTR;
  libPath.valueBytes = static_cast<int32_t>(dir.size());
  libPath.value.pMC = &dirText;
  DP_INIT_OP_DEF* last = svc.pOperands;
  while (last != nullptr && last->pNext != nullptr) last = last->pNext;
  if (!dir.empty()) {
    (last != nullptr ? last->pNext : svc.pOperands) = &libPath;
    ++svc.operandCount;
  }
  initRc = Provider_Init(&handle, text, static_cast<int32_t>(strlen(text)), &svc, allowSecond ? 1 : 0);
  if (!dir.empty()) {
    (last != nullptr ? last->pNext : svc.pOperands) = nullptr;
    --svc.operandCount;
  }
  ParmGen_Clean(&svc);  // the instance keeps its own copies
  if (initRc != 0) {
    errors = DrainErrors(handle);
    return initRc;
  }
  started = true;
  return 0;
}

int SpecInstance::Term() {
  if (!started) return 0;
  started = false;
  return Provider_Term(handle);
}

namespace {
bool g_parser = false, g_paramgen = false, g_framework = false;
}

SpecRunner::SpecRunner(const std::string& libDir) : libDir_(libDir) {
  const char* trc = getenv("KVZPTRC");
  if (trc == nullptr) setenv("KVZPTRC", "0", 1);  // unset would mean "on"
  startRc_ = Parser_Init();
  g_parser = startRc_ == 0;
  if (startRc_ == 0) {
    startRc_ = ParmGen_Init();
    g_paramgen = startRc_ == 0;
  }
  if (startRc_ == 0) {
    Framework fw;
    fw.ops.M(KVZP_OPR_LIBPATH, libDir_);
    startRc_ = Provider_FrmwInit(fw.Def());
    g_framework = startRc_ == 0;
  }
}

SpecRunner::~SpecRunner() {
  if (g_framework) Provider_FrmwTerm();
  if (g_paramgen) ParmGen_Term();
  if (g_parser) Parser_Term();
  g_framework = g_paramgen = g_parser = false;
}

SpecResult SpecRunner::Run(const std::u16string& spec, RowSet& rows, uint16_t method) {
  return Execute(spec, &rows, nullptr, method);
}

SpecResult SpecRunner::Run(const std::u16string& spec, const std::vector<std::vector<std::string>>& rows,
                           uint16_t method) {
  return Execute(spec, nullptr, &rows, method);
}

SpecResult SpecRunner::Execute(const std::u16string& spec, RowSet* rows,
                               const std::vector<std::vector<std::string>>* text, uint16_t method) {
  SpecResult r;
  if (startRc_ != 0) return r;
  SpecInstance instance;
  instance.overSource = overSource_;
  instance.Start(spec, true, libDir_);
  r.parseRc = instance.parseRc;
  r.generateRc = instance.generateRc;
  r.initRc = instance.initRc;
  std::vector<int32_t> codes;
  for (const ErrorRecord& e : instance.errors) codes.push_back(e.code);
  if (r.parseRc != 0) {
    r.parserErrors = codes;
    return r;
  }
  if (r.generateRc != 0) {
    r.generatorErrors = codes;
    return r;
  }
  r.code = instance.code;
  r.fields = instance.fields;
  r.operands = instance.operands;
  if (r.initRc != 0) {
    r.errors = instance.errors;
    return r;
  }
  const bool copyToDest = instance.copyToDest;
  const int32_t handle = instance.handle;
  RowSet built;
  RowSet* set = rows;
  if (set == nullptr) {
    for (const auto& row : *text) {
      std::vector<Cell> cells;
      for (size_t c = 0; c < row.size(); ++c)
        cells.push_back(Cell::FromText(c < r.fields.size() ? r.fields[c].dataType : static_cast<int16_t>(KVZP_DT_CHAR), row[c]));
      built.Add(cells);
    }
    set = &built;
  }
  r.serviceRc = Provider_Service(handle, method, nullptr, set->Get());
  r.errors = DrainErrors(handle);
  r.termRc = instance.Term();
  if (text != nullptr) {
    for (size_t row = 0; row < text->size(); ++row) {
      std::vector<std::string> out;
      for (size_t c = 0; c < (*text)[row].size(); ++c) out.push_back(set->Text(row, c, copyToDest));
      r.rows.push_back(out);
    }
  }
  return r;
}

}  // namespace kvzp_test
