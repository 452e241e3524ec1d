// Test kit of the provider tests (CMake target kvzp_testkit; namespace kvzp_test).
// Link it into a provider test; tests run with the deliverables in build/lib.
//
// Calling a provider directly, bound as the framework binds it (RTLD_LOCAL):
//   ProviderLib lib("KVZCCNPrvLib.9.1.so");     // lib.Init, lib.Service, lib.GetInfo, ...
//   Svci svc;                                   // the SVCI that Init gets
//   svc.Int(KVZP_OPR_METHOD, KVZP_METHOD_MASK).Int(KVZP_OPR_TRACE_FLAGS, 7)
//      .Field(Column(u"CARD", KVZP_DT_CHAR, 19));
//   Blki blk(svc);                              // BLKI: field list with ConvertBlocks,
//   blk.block.errorLimit = 2;                   //   error list, source column 0, ...
//   ASSERT_EQ(0, lib.Init(blk.Get(), svc.Get()));
//   RowSet rows;                                // Get() linked, Get(true) array form
//   rows.Add({Cell::Char("4111111111111111")}).Add({Cell::Null(KVZP_DT_CHAR)});
//   lib.Service(KVZP_METHOD_MASK, blk.Get(), rows.Get());
//   rows.Text(0, 0); rows.Status(1, 0); rows.HasError(0); rows.DstNull(1, 0);
//   for (const ErrorRecord& e : ReadErrors(blk.Get()))   // code, row, tokens,
//     ... e.code, e.row, e.Token(KVZP_TOKID_COLNAME), e.text ...  // catalogue texts
//   lib.Terminate(blk.Get());
//
// Through the real parser, generator and framework against build/lib:
//   SpecRunner run;                             // one per test (framework start/stop)
//   SpecResult r = run.Run(u"PRO=CCN, FLDDEF1=(NAME=C, DT=VARCHAR, LEN=19)",
//                          {{"4111111111111111"}});  // cells built from text by the
//   r.Ok(); r.serviceRc; r.errors; r.rows[0][0];     // generated fields' data types
//   or run.Run(spec, rowSet) with cells of your own.
//
// Trace lines: TraceCapture trace;  (create it before a SpecRunner)
//   trace.Lines("CCN_SRVPRV") -> component, function, row, type "E"/"W"/"I",
//   code, tokens ("NAME=value:..."), text.
//
// Fake key exits of the hash module: HashExitDir("key" | "nokey" | "fail" |
//   "noentry") holds ujxhashexit.so. "key" returns the bytes of
//   KVZP_TEST_HASHEXIT_KEY (hex, default "6b6579" = "key") with the mask of
//   KVZP_TEST_HASHEXIT_MASK (default 0); "fail" answers 2 from get_key, or
//   fails in init with KVZP_TEST_HASHEXIT_FAIL=init, or returns no key bytes
//   with =empty; "noentry" lacks get_key.
// Also here: ScopedEnv, U16, Utf8, TempDir, ReadFile (kvzp_test_support.h); cells, row sets,
// error records and specification instances come from the host kit (kvzp_hostkit.h).
#ifndef KVZP_TESTKIT_H
#define KVZP_TESTKIT_H

#include <cstdint>
#include <deque>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "kvzp_ctrlblk.h"
#include "kvzp_hostkit.h"
#include "kvzp_kvpair.h"
#include "kvzp_test_support.h"

namespace kvzp_test {

// What hosts share lives in the host kit (kvzp_hostkit.h).
using kvzp_host::Cell;
using kvzp_host::Col;
using kvzp_host::Column;
using kvzp_host::DescribeError;
using kvzp_host::DrainErrors;
using kvzp_host::ErrorRecord;
using kvzp_host::Operands;
using kvzp_host::ParsedSpec;
using kvzp_host::RowSet;
using kvzp_host::SpecInstance;
using kvzp_host::ValueText;

// ---- Places ----

// The directory of the built deliverables (build/lib).
std::string LibDir();
// A directory holding one fake key exit as ujxhashexit.so.
std::string HashExitDir(const std::string& variant);

// ---- Caller blocks (what hosts pass to the framework) ----

// A service definition (DP_SVC_DEF): CHAR(20) fields with UTF-16 names and
// the operands every instance needs (mask method, no switch, source 0).
class Service {
 public:
  explicit Service(std::vector<std::u16string> names = {u"NAME", u"CITY", u"ZIP"});
  DP_SVC_DEF* Def();
  Operands ops;

 private:
  std::vector<std::u16string> names_;
  std::deque<DP_WC_SS> wc_;
  std::deque<DP_FIELD_DEF> fields_;
  DP_SVC_DEF def_{};
};

// A framework definition pointing at the message file (build/lib).
class Framework : public kvzp_host::FrameworkDef {
 public:
  explicit Framework(bool messageDir = true);
};

// ---- Framework-side blocks (what a provider's entry points get) ----

// The service definition a provider's Init gets (SVCI with OPRI and FLDI).
class Svci {
 public:
  Svci& Int(uint16_t id, int32_t v);
  Svci& Flag(uint16_t id);
  Svci& W(uint16_t id, const std::u16string& text);  // kind 2, terminated
  Svci& M(uint16_t id, const std::string& text);     // kind 3 and its UTF-16 form
  Svci& Field(const Col& col);
  // Linked chains, or (array) contiguous elements with null next pointers.
  SVCI* Get(bool array = false);
  const std::vector<Col>& Columns() const { return cols_; }

 private:
  std::deque<std::u16string> wtexts_;
  std::deque<std::string> mtexts_;
  std::vector<OPRI> ops_;
  std::vector<FLDI> fields_;
  std::vector<Col> cols_;
  SVCI svci_{};
};

// The instance block a provider gets (BLKI): a field list copied from the
// service definition, each entry with its ConvertBlock; an error list; the
// source column 0; trace mask 1; instance handle 0x10000001; copy to the
// destination. Flags, method, trace mask, error limit and source index
// come from operands 4106, 4107, 4109, 4115 and 4103 when given. Set any
// field of `block` directly afterwards.
class Blki {
 public:
  explicit Blki(Svci& svc);
  Blki();
  ~Blki();
  Blki(const Blki&) = delete;
  Blki& operator=(const Blki&) = delete;
  BLKI* Get() { return &block; }
  ConvertBlock* Convert(size_t field) { return &converts_[field]; }
  FLDI* FieldEntry(size_t field) { return &fields_[field]; }
  BLKI block{};

 private:
  void Setup();
  std::deque<std::u16string> names_;
  std::vector<FLDI> fields_;
  std::vector<ConvertBlock> converts_;
};

// CHAR cells with 64-byte destinations, as the framework tests use them.
class Rows {
 public:
  explicit Rows(const std::vector<std::vector<std::string>>& values);
  DP_ROWSET_DEF* Set() { return set_.Get(); }
  std::string Out(size_t row, size_t col) { return set_.Bytes(row, col); }
  bool Processed(size_t row) const { return set_.Processed(row); }

 private:
  RowSet set_;
};

// ---- Error lists ----

// The entries of a list, oldest first; the list is left as it is.
std::vector<ErrorRecord> ReadErrors(const ErrorMessageBlock* list);
inline std::vector<ErrorRecord> ReadErrors(const BLKI* block) { return ReadErrors(block->pErrors); }
// The codes alone.
std::vector<int32_t> ErrorCodes(const BLKI* block);

// ---- Trace ----

struct TraceLine {
  std::string component, function;
  int64_t serviceToken = 0;
  int32_t row = 0;
  std::string type;  // "E", "W", "I"
  int32_t code = 0;
  std::string tokens;  // NAME=value:NAME=value:
  std::string text;
  std::string raw;
};

// Starts the trace into a file of a fresh directory (and points KVZPTRC,
// KVZPTRCL and KVZPTRCNAME there, so a framework started later writes to
// it too); ends it when it goes.
class TraceCapture {
 public:
  TraceCapture();
  ~TraceCapture();
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;
  // Lines written so far, or those of one component.
  std::vector<TraceLine> Lines() const;
  std::vector<TraceLine> Lines(const std::string& component) const;
  std::string Path() const { return dir_.File("kvzpkit.trc"); }

 private:
  TempDir dir_;
  ScopedEnv on_, dirEnv_, nameEnv_;
};

// ---- A provider library bound as the framework binds it ----

// Loads build/lib/<file> (RTLD_LOCAL) and resolves the six entry points by
// name; a missing one stays null. Unloads when it goes.
class ProviderLib {
 public:
  explicit ProviderLib(const std::string& file, const std::string& dir = LibDir());
  ~ProviderLib();
  ProviderLib(const ProviderLib&) = delete;
  ProviderLib& operator=(const ProviderLib&) = delete;
  bool Loaded() const { return handle_ != nullptr; }
  std::string LoadError() const { return error_; }
  int (*Init)(BLKI*, SVCI*) = nullptr;
  int (*Service)(uint16_t, BLKI*, DP_ROWSET_DEF*) = nullptr;
  int (*Terminate)(BLKI*) = nullptr;
  int (*GetInfo)(BLKI*, uint16_t, void*, int32_t*) = nullptr;
  int (*GetDetails)(PRVI*) = nullptr;
  int (*GetErrorMsg)(int, int, void*) = nullptr;

 private:
  void* handle_ = nullptr;
  std::string error_;
};

// What GetDetails answers into a name buffer of 51 units and a description
// buffer of 257: its return and the two texts.
struct ProviderDetails {
  int rc = 0;
  std::u16string name;
  std::u16string description;
};
ProviderDetails ReadDetails(int (*getDetails)(PRVI*));

// The shared entry points of a built-in provider library: all six resolved,
// GetDetails answering 0 with this name and description, GetErrorMsg -1.
// "" when so, else what differs.
std::string CheckSharedEntryPoints(const ProviderLib& lib, const std::u16string& name,
                                   const std::u16string& description);

// ---- Benchmarks through the framework ----

// Turns tracing off (KVZPTRC=0) and starts the framework over the provider
// directory; ends the framework when it goes, if it started.
class BenchFramework {
 public:
  explicit BenchFramework(const std::string& dir = LibDir());
  ~BenchFramework();
  BenchFramework(const BenchFramework&) = delete;
  BenchFramework& operator=(const BenchFramework&) = delete;
  bool Started() const { return started_; }

 private:
  Framework fw_;
  bool started_ = false;
};

// Clears the processed flag of every row in the set.
void ClearProcessed(DP_ROWSET_DEF* set);

// ---- From a specification text to masked rows ----

struct SpecResult {
  int parseRc = -1, generateRc = -1, initRc = -1, serviceRc = -1, termRc = -1;
  std::string code;                       // provider code written by the generator
  std::vector<Col> fields;                // the generated field definitions
  std::vector<std::pair<uint16_t, std::u16string>> operands;  // id and value as text
  std::vector<ErrorRecord> errors;        // the instance's list after Service (or Init)
  std::vector<int32_t> parserErrors, generatorErrors;
  std::vector<std::vector<std::string>> rows;  // masked rows as text (text form of Run)
  bool Ok() const { return parseRc == 0 && generateRc == 0 && initRc == 0 && (serviceRc == 0 || serviceRc == -2); }
};

// Starts the parser, the generator and the framework (message file and
// providers from build/lib, operand 4126) and ends them when it goes. One
// at a time per process.
class SpecRunner {
 public:
  explicit SpecRunner(const std::string& libDir = LibDir());
  ~SpecRunner();
  SpecRunner(const SpecRunner&) = delete;
  SpecRunner& operator=(const SpecRunner&) = delete;
  int StartRc() const { return startRc_; }
  // Later runs write the masked values over the sources (bCopyToDest 0);
  // RowSet::Bytes(row, col, false) then reads them.
  void OverSource(bool on) { overSource_ = on; }
  // Later instances get the error limit (operand 4115; 0: none).
  void ErrorLimit(int16_t limit) { errorLimit_ = limit; }
  // Parses, generates, starts an instance, runs one Service call over the
  // rows, collects its errors, ends the instance.
  SpecResult Run(const std::u16string& spec, RowSet& rows, uint16_t method = KVZP_METHOD_DEFAULT);
  // The same with cells built from text by the generated fields' data
  // types (one text per field); the masked rows come back in result.rows.
  SpecResult Run(const std::u16string& spec, const std::vector<std::vector<std::string>>& rows,
                 uint16_t method = KVZP_METHOD_DEFAULT);

 private:
  SpecResult Execute(const std::u16string& spec, RowSet* rows, const std::vector<std::vector<std::string>>* text,
                     uint16_t method);
  int startRc_ = 0;
  bool overSource_ = false;
  int16_t errorLimit_ = 0;
  std::string libDir_;
};

}  // namespace kvzp_test

#endif
