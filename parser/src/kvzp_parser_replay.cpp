// The log of a parse and its repetition: a host parses each specification
// twice (counting, then filling), and the second pass over the same text
// repeats the logged calls of the grammar actions instead of lexing and
// parsing again.
#include <cstring>
#include <new>
#include <vector>

#include "kvzp_parser_internal.h"

namespace {

// Texts longer than this are parsed afresh each time.
constexpr int32_t kMaxLoggedUnits = 16384;

enum class Kind : uint8_t { kItem, kError, kChecks };

// A stretch of the text by its offset (-1: none).
struct Span {
  int64_t offset;
  int64_t length;
};

struct Event {
  Kind kind;
  bool hasPrefix;
  int32_t keyId;      // kItem; kError: recorded
  int32_t valueType;  // kItem; kError: number
  int32_t pos;        // kError
  Span key;
  Span value;
  KVZP_WCHAR prefix[KVZP_PREFIX_UNITS];
};

thread_local KvzpParseLog* t_log = nullptr;

}  // namespace

struct KvzpParseLog {
  const KVZP_WCHAR* base = nullptr;  // the text being parsed while logging
  std::vector<KVZP_WCHAR> text;
  std::vector<Event> events;
  bool complete = false;
  bool failed = false;  // an event could not be kept
};

namespace {

void Append(const Event& e) {
  try {
    t_log->events.push_back(e);
  } catch (const std::bad_alloc&) {
    t_log->failed = true;
  }
}

Span SpanOf(KvzpTextSpan t) {
  if (t.units == nullptr) return {-1, 0};
  return {t.units - t_log->base, t.length};
}

KvzpTextSpan TextOf(const KVZP_WCHAR* text, Span s) {
  if (s.offset < 0) return {nullptr, 0};
  return {text + s.offset, s.length};
}

}  // namespace

extern "C" {

KvzpParseLog* KvzpParseLogNew(void) { return new (std::nothrow) KvzpParseLog(); }

void KvzpParseLogFree(KvzpParseLog* log) { delete log; }

int KvzpParseLogMatches(const KvzpParseLog* log, const KVZP_WCHAR* text, int32_t length) {
  return log != nullptr && log->complete && static_cast<int32_t>(log->text.size()) == length &&
         std::memcmp(log->text.data(), text, static_cast<size_t>(length) * sizeof(KVZP_WCHAR)) == 0;
}

void KvzpParseLogStart(KvzpParseLog* log, const KVZP_WCHAR* text, int32_t length) {
  t_log = nullptr;
  if (log == nullptr) return;
  log->complete = false;
  log->failed = false;
  log->events.clear();
  if (length <= 0 || length > kMaxLoggedUnits) return;
  try {
    log->text.assign(text, text + length);
  } catch (const std::bad_alloc&) {
    return;
  }
  log->base = text;
  t_log = log;
}

void KvzpParseLogFinish(KvzpParseLog* log, int complete) {
  if (log != nullptr && t_log == log) log->complete = complete && !log->failed;
  t_log = nullptr;
}

void KvzpParseLogReplay(const KvzpParseLog* log, Params* prm, const KVZP_WCHAR* text) {
  for (const Event& e : log->events) {
    switch (e.kind) {
      case Kind::kItem:
        Parser_AddKeyValueText(prm, TextOf(text, e.key), e.keyId, TextOf(text, e.value), e.valueType,
                               e.hasPrefix ? e.prefix : nullptr);
        break;
      case Kind::kError:
        Parser_RecordParseError(prm, e.keyId, e.valueType, e.pos);
        break;
      case Kind::kChecks:
        Parser_ValidateKeyValues(prm);
        break;
    }
  }
}

void KvzpParseLogItem(KvzpTextSpan key, int32_t keyId, KvzpTextSpan value, int32_t valueType,
                      const KVZP_WCHAR* prefix) {
  if (t_log == nullptr) return;
  Event e{};
  e.kind = Kind::kItem;
  e.keyId = keyId;
  e.valueType = valueType;
  e.key = SpanOf(key);
  e.value = SpanOf(value);
  e.hasPrefix = prefix != nullptr;
  // The collector reads at most KVZP_PREFIX_UNITS units of a prefix.
  for (int i = 0; e.hasPrefix && i < KVZP_PREFIX_UNITS && prefix[i] != 0; ++i) e.prefix[i] = prefix[i];
  Append(e);
}

void KvzpParseLogError(int recorded, int32_t number, int32_t pos) {
  if (t_log == nullptr) return;
  Event e{};
  e.kind = Kind::kError;
  e.keyId = recorded;
  e.valueType = number;
  e.pos = pos;
  Append(e);
}

void KvzpParseLogChecks(void) {
  if (t_log == nullptr) return;
  Event e{};
  e.kind = Kind::kChecks;
  Append(e);
}

}  // extern "C"
