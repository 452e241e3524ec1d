// Host kit: the parser's two passes, instances started from a
// specification text, the errors of the framework and its services.
#include <stdlib.h>
#include <string.h>

#include "kvzp_hostkit.h"
#include "kvzp_paramgen.h"
#include "kvzp_parser.h"
#include "kvzp_provider.h"

namespace kvzp_host {

// Asks the provider to format the message for rc as UTF-16 into three buffers and returns only the
// text part as UTF-8; an empty string means formatting failed.
std::string FrameworkMessage(int rc) {
  // The sizes are in bytes, so they are halved to give char16_t counts.
  std::vector<char16_t> src(KVZP_MSG_SOURCE_BYTES / 2), text(KVZP_MSG_TEXT_BYTES / 2), body(KVZP_MSG_BODY_BYTES / 2);
  KVZP_MSG_BUFFERS_W buffers{KVZP_MSG_SOURCE_BYTES, KVZP_MSG_TEXT_BYTES, KVZP_MSG_BODY_BYTES,
                             src.data(), text.data(), body.data()};
  EMSG request{};
  KvzpSetHeader(&request.hdr, KVZP_EYE_EMSG);
  request.returnCode = static_cast<uint32_t>(rc);
  request.outputForm = KVZP_ENC_UTF16;
  request.pBuffers = &buffers;
  if (Provider_GetFormattedErrorMsg(&request) != 0) return std::string();
  return Utf8(text.data());
}

// Holds everything that Params points into: the text, its UTF-8 copy, the string descriptors and
// the key and value buffers. These stay alive as long as the ParsedSpec does. A deque keeps its
// earlier elements in place as more are added, so the data() pointers stored in earlier pairs stay
// valid.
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

// Calls Parser_Service twice. The first call, with no key-value array, sets iKeyValueUsed and the
// largest key and value sizes. Each used entry then gets buffers of those sizes, and the second
// call fills them. Form 'M' passes UTF-8 with its byte count; any other form passes UTF-16 at two
// bytes per unit, so 5 units give 10.
int ParsedSpec::Parse(const std::u16string& text, char form) {
  Impl& m = *impl_;
  m.text = text;
  m.mtext = Utf8(text);
  // The pointers are taken after the copies, so they point into Impl's own strings rather than
  // into the caller's.
  m.wc.pWC = &m.text[0];
  m.mc = DP_MC_SS{'N', 0, &m.mtext[0]};
  // Resetting Params keeps the results of an earlier Parse out of this one.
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
    // Each buffer is zero-filled and one unit longer than iMaxKeyBytes / 2, so a key of full
    // length still has a zero unit after it; for example, 12 bytes give 7 units.
    m.keys.emplace_back(static_cast<size_t>(m.params.iMaxKeyBytes) / 2 + 1, u'\0');
    m.values.emplace_back(static_cast<size_t>(m.params.iMaxValueBytes) / 2 + 1, u'\0');
    e.pKey = m.keys.back().data();
    // The byte size given to the parser is the maximum, not the buffer size, so the extra unit
    // stays out of its reach.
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
  // The count is also bounded by kv.size(), so a used count above the prepared pairs is never
  // read. The returned pointers point into this object's buffers.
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
    // The uint64_t storage gives 8-byte alignment for the ECBD cast. For example, largest 100
    // gives 20 words, or 160 bytes.
    std::vector<uint64_t> buffer(static_cast<size_t>(largest) / 8 + 8);
    ECBD* e = reinterpret_cast<ECBD*>(buffer.data());
    if (get(e) != 0) break;
    out.push_back(DescribeError(e, format));
  }
  return out;
}

}  // namespace

// Does the same for the provider instance's errors and passes hidden through to DescribeError.
std::vector<ErrorRecord> DrainErrors(int32_t handle, const char16_t* hidden) {
  std::vector<ErrorRecord> out;
  int16_t count = 0;
  uint32_t largest = 0;
  if (Provider_GetErrorCount(handle, &count, &largest) != 0) return out;
  for (int16_t i = 0; i < count; ++i) {
    std::vector<uint64_t> buffer(largest / 8 + 8);
    ECBD* e = reinterpret_cast<ECBD*>(buffer.data());
    if (Provider_GetError(handle, e) != 0) break;
    out.push_back(DescribeError(e, Provider_GetFormattedErrorMsg, hidden));
  }
  return out;
}

namespace {

Col FieldColumn(const DP_FIELD_DEF* f) {
  Col c;
  // Name encoding 'M' is read as multibyte text and any other encoding as wide text; an unnamed
  // field keeps an empty name.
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

// Ends any running instance, then runs parse, generate and init in turn. Each stage records its
// own code, and the first non-zero code is returned with that stage's errors.
int SpecInstance::Start(const std::u16string& spec, bool allowSecond, const std::string& libDir) {
  Term();
  errors.clear();
  fields.clear();
  operands.clear();
  // -1 marks a stage that was not reached.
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
    // The generated definition is cleaned on this path too, as it is after Provider_Init.
    ParmGen_Clean(&svc);
    return generateRc;
  }
  code = text;
  // overSource turns copying off before copyToDest is read from svc.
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
  // dirText points into the local copy dir, and libPath and limit are locals too; all of them
  // outlive the Provider_Init call that reads them.
  DP_MC_SS dirText{0, 0, &dir[0]};
  DP_INIT_OP_DEF libPath{};
  KvzpSetHeader(&libPath.hdr, KVZP_EYE_OPRA);
  libPath.operandId = KVZP_OPR_LIBPATH;
  libPath.valueKind = KVZP_OPVAL_MBSTR;
  libPath.valueBytes = static_cast<int32_t>(dir.size());
  libPath.value.pMC = &dirText;
  DP_INIT_OP_DEF limit{};
  KvzpSetHeader(&limit.hdr, KVZP_EYE_OPRA);
  limit.operandId = KVZP_OPR_CTRL_WORD;
  limit.valueKind = KVZP_OPVAL_INT;
  limit.value.iValue = errorLimit;
  DP_INIT_OP_DEF* last = svc.pOperands;
  while (last != nullptr && last->pNext != nullptr) last = last->pNext;
  DP_INIT_OP_DEF** tail = last != nullptr ? &last->pNext : &svc.pOperands;
  // Example: a non-empty dir and errorLimit 50 give generated operands, then libPath, then limit,
  // and the count rises by 2; an empty dir and errorLimit 0 add nothing.
  const int16_t added = static_cast<int16_t>((dir.empty() ? 0 : 1) + (errorLimit > 0 ? 1 : 0));
  if (!dir.empty()) libPath.pNext = errorLimit > 0 ? &limit : nullptr;
  if (added > 0) {
    *tail = !dir.empty() ? &libPath : &limit;
    svc.operandCount = static_cast<int16_t>(svc.operandCount + added);
  }
  initRc = Provider_Init(&handle, text, static_cast<int32_t>(strlen(text)), &svc, allowSecond ? 1 : 0);
  // Unlinking the local operands and restoring the count before ParmGen_Clean means the clean-up
  // walks only the generator's own operands.
  if (added > 0) {
    *tail = nullptr;
    svc.operandCount = static_cast<int16_t>(svc.operandCount - added);
  }
  ParmGen_Clean(&svc);  // the instance keeps its own copies
  if (initRc != 0) {
    errors = DrainErrors(handle);
    return initRc;
  }
  // started is set only after a successful Init, so Term calls Provider_Term only for an instance
  // that Init accepted.
  started = true;
  return 0;
}

int SpecInstance::Term() {
  if (!started) return 0;
  // started is cleared before the call, so a second Term returns 0 without calling the provider.
  started = false;
  return Provider_Term(handle);
}


}  // namespace kvzp_host
