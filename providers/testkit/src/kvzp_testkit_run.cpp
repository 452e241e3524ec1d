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

// Loads dir/file with RTLD_NOW, so symbols the library cannot resolve fail the load itself rather
// than a later call, and with RTLD_LOCAL, so one provider's exports cannot stand in for another's.
// On failure handle_ stays null, error_ holds the dlerror text (or a fixed text when there is
// none), and no entry point is bound.
ProviderLib::ProviderLib(const std::string& file, const std::string& dir) {
  std::string path = dir + "/" + file;
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* e = dlerror();
    error_ = e != nullptr ? e : "dlopen failed";
    return;
  }
  // Looks up each entry point by its exported name and casts it to the member's own pointer type.
  // A missing symbol leaves that member null; the constructor does not report it,
  // CheckSharedEntryPoints does.
  auto bind = [&](auto& fn, const char* name) { fn = reinterpret_cast<std::decay_t<decltype(fn)>>(dlsym(handle_, name)); };
  bind(Init, "Init");
  bind(Service, "Service");
  bind(Terminate, "Terminate");
  bind(GetInfo, "GetInfo");
  bind(GetDetails, "GetDetails");
  bind(GetErrorMsg, "GetErrorMsg");
}

// Only a library that loaded is closed.
ProviderLib::~ProviderLib() {
  if (handle_ != nullptr) dlclose(handle_);
}

// The buffers are zeroed, so the name and description stay terminated if the provider writes less
// than their size. The sizes handed over are in bytes: 51 and 257 units times the size of
// KVZP_WCHAR. The strings are then read up to the first zero unit.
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

// Answers an empty string when everything matches. Checks stop at the first stage that fails: a
// load error, then the list of missing entry points, and only with all six present are GetDetails
// and GetErrorMsg called. Each mismatch found in that last stage is appended and ends in ';'.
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
  // A call with a null output buffer must answer -1.
  const int rc = lib.GetErrorMsg(1, 2, nullptr);
  if (rc != -1) wrong += " GetErrorMsg answers " + std::to_string(rc) + ";";
  return wrong;
}

// Overwrites KVZPTRC with "0" whatever it held. started_ makes the destructor terminate only a
// framework that answered 0.
BenchFramework::BenchFramework(const std::string& dir) {
  setenv("KVZPTRC", "0", 1);
  fw_.ops.M(KVZP_OPR_LIBPATH, dir);
  started_ = Provider_FrmwInit(fw_.Def()) == 0;
}

BenchFramework::~BenchFramework() {
  if (started_) Provider_FrmwTerm();
}

// Linked rows follow pNext; array rows have a null pNext and go to r + 1. Clearing bProcessed lets
// the same set be serviced again.
void ClearProcessed(DP_ROWSET_DEF* set) {
  DP_ROW_DEF* r = set->pRowDefine;
  for (int i = 0; i < set->rowCount; ++i, r = r->pNext != nullptr ? r->pNext : r + 1) r->bProcessed = 0;
}

namespace {
// Record which of the three libraries this process started, so that teardown terminates exactly
// those. They are shared by every SpecRunner.
bool g_parser = false, g_paramgen = false, g_framework = false;
}

// Starts parser, parameter generator and framework in that order, each only when the one before
// answered 0; startRc_ keeps the first nonzero answer. A KVZPTRC that is already set is left as it
// is.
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

// Terminates in reverse order of start, then clears the flags.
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

// Answers an empty SpecResult when startup failed. Error codes go to parserErrors or
// generatorErrors, depending on which stage failed, and then nothing more is filled. For text
// rows, each cell takes the data type of the field at its column, and columns past the last field
// become CHAR: with one VARCHAR field, the row {"abc", "x"} gives a VARCHAR cell and a CHAR cell.
SpecResult SpecRunner::Execute(const std::u16string& spec, RowSet* rows,
                               const std::vector<std::vector<std::string>>* text, uint16_t method) {
  SpecResult r;
  if (startRc_ != 0) return r;
  SpecInstance instance;
  instance.overSource = overSource_;
  instance.errorLimit = errorLimit_;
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
  // Errors are drained before Term, because they are read through the instance's handle.
  r.errors = DrainErrors(handle);
  r.termRc = instance.Term();
  // Only text input is read back. copyToDest picks the destination buffer; otherwise the source,
  // as when masking in place.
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
