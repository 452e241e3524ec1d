// The parser's token stream: tokens are read from the lexer as the parser
// asks for them, and a token's memory is used again once it lies far enough
// behind the parser, so that a parse keeps a window of tokens, not all of
// them. The tokens come from the window's own factory, which the lexer
// makes its tokens with.
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "kvzp_parser_internal.h"

namespace {

// Tokens kept behind the current one: a grammar action reads the tokens of
// its rule (a keyword, "=", a value) a few tokens after matching them.
constexpr ANTLR3_MARKER kKeepBehind = 64;
constexpr size_t kBlockTokens = 64;

}  // namespace

struct KvzpTokenWindow {
  // The factory comes first: the runtime hands its address back.
  ANTLR3_TOKEN_FACTORY factory;
  ANTLR3_COMMON_TOKEN_STREAM cts;
  ANTLR3_TOKEN_STREAM ts;
  ANTLR3_INT_STREAM is;

  ANTLR3_COMMON_TOKEN model;  // what every new token starts as
  std::vector<pANTLR3_COMMON_TOKEN> blocks;
  std::vector<pANTLR3_COMMON_TOKEN> spare;

  // The on-channel tokens read so far from `first` on, in a ring.
  std::vector<pANTLR3_COMMON_TOKEN> ring;  // size a power of two
  ANTLR3_MARKER first = 0;                 // number of the oldest kept
  ANTLR3_MARKER read = 0;                  // number of on-channel tokens read
  ANTLR3_MARKER current = 0;               // number of the parser's next token
  ANTLR3_MARKER allTokens = 0;             // tokens of all channels read
  bool ended = false;                      // the lexer gave its end of text
  pANTLR3_COMMON_TOKEN next = nullptr;     // the token at `current` once read
};

namespace {

KvzpTokenWindow* WindowOf(pANTLR3_INT_STREAM is) {
  auto* ts = static_cast<pANTLR3_TOKEN_STREAM>(is->super);
  return static_cast<KvzpTokenWindow*>(static_cast<pANTLR3_COMMON_TOKEN_STREAM>(ts->super)->super);
}

KvzpTokenWindow* WindowOf(pANTLR3_TOKEN_STREAM ts) {
  return static_cast<KvzpTokenWindow*>(static_cast<pANTLR3_COMMON_TOKEN_STREAM>(ts->super)->super);
}

pANTLR3_COMMON_TOKEN& Slot(KvzpTokenWindow* w, ANTLR3_MARKER n) {
  return w->ring[static_cast<size_t>(n) & (w->ring.size() - 1)];
}

// ---- The factory ----

pANTLR3_COMMON_TOKEN NewToken(pANTLR3_TOKEN_FACTORY factory) {
  auto* w = reinterpret_cast<KvzpTokenWindow*>(factory);
  if (w->spare.empty()) {
    auto* block = static_cast<pANTLR3_COMMON_TOKEN>(std::calloc(kBlockTokens, sizeof(ANTLR3_COMMON_TOKEN)));
    if (block == nullptr) return nullptr;
    try {
      // Room for every token made, so that giving one back never allocates.
      w->spare.reserve((w->blocks.size() + 1) * kBlockTokens);
      w->blocks.push_back(block);
    } catch (const std::bad_alloc&) {
      std::free(block);
      return nullptr;
    }
    for (size_t i = 0; i < kBlockTokens; ++i) {
      std::memcpy(block + i, &w->model, sizeof w->model);
      w->spare.push_back(block + i);
    }
  }
  // The lexer's emit sets every field of a token but these.
  pANTLR3_COMMON_TOKEN token = w->spare.back();
  w->spare.pop_back();
  token->input = w->model.input;
  token->strFactory = w->model.strFactory;
  return token;
}

void Recycle(KvzpTokenWindow* w, pANTLR3_COMMON_TOKEN token) {
  // spare has room for every token made: see NewToken.
  w->spare.push_back(token);
}

void ResetFactory(pANTLR3_TOKEN_FACTORY) {}

void SetInputStream(pANTLR3_TOKEN_FACTORY factory, pANTLR3_INPUT_STREAM input) {
  auto* w = reinterpret_cast<KvzpTokenWindow*>(factory);
  w->factory.input = input;
  w->model.input = input;
  w->model.strFactory = input != nullptr ? input->strFactory : nullptr;
}

// The window owns its tokens: the lexer's free closes nothing.
void CloseFactory(pANTLR3_TOKEN_FACTORY) {}

// ---- Reading ahead ----

bool GrowRing(KvzpTokenWindow* w) {
  try {
    std::vector<pANTLR3_COMMON_TOKEN> bigger(w->ring.empty() ? 128 : w->ring.size() * 2, nullptr);
    for (ANTLR3_MARKER n = w->first; n < w->read; ++n)
      bigger[static_cast<size_t>(n) & (bigger.size() - 1)] = Slot(w, n);
    w->ring.swap(bigger);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Reads one more on-channel token; false at the end of the text. Tokens of
// other channels are given back at once.
bool ReadOne(KvzpTokenWindow* w) {
  while (!w->ended) {
    pANTLR3_COMMON_TOKEN token = w->ts.tokenSource->nextToken(w->ts.tokenSource);
    if (token == nullptr || token->type == ANTLR3_TOKEN_EOF) {
      w->ended = true;
      break;
    }
    token->setTokenIndex(token, w->allTokens++);
    if (token->channel != w->cts.channel) {
      Recycle(w, token);
      continue;
    }
    if (static_cast<size_t>(w->read - w->first) >= w->ring.size() && !GrowRing(w)) {
      w->ended = true;
      break;
    }
    Slot(w, w->read++) = token;
    return true;
  }
  return false;
}

// Gives back the tokens that lie more than kKeepBehind behind the parser.
void Forget(KvzpTokenWindow* w) {
  while (w->current - w->first > kKeepBehind) Recycle(w, Slot(w, w->first++));
}

pANTLR3_COMMON_TOKEN EndOfText(KvzpTokenWindow* w) {
  pANTLR3_COMMON_TOKEN eof = &w->ts.tokenSource->eofToken;
  const ANTLR3_MARKER index = w->is.index(&w->is);
  eof->setStartIndex(eof, index);
  eof->setStopIndex(eof, index);
  return eof;
}

// ---- The token stream ----

pANTLR3_COMMON_TOKEN LT(pANTLR3_TOKEN_STREAM ts, ANTLR3_INT32 k) {
  KvzpTokenWindow* w = WindowOf(ts);
  if (k == 1 && w->next != nullptr) return w->next;
  if (k == 0) return nullptr;
  const ANTLR3_MARKER n = w->current + (k > 0 ? k - 1 : k);
  if (n < w->first) return nullptr;  // behind the window
  while (n >= w->read)
    if (!ReadOne(w)) return EndOfText(w);
  if (n == w->current) w->next = Slot(w, n);
  return Slot(w, n);
}

pANTLR3_COMMON_TOKEN Get(pANTLR3_TOKEN_STREAM ts, ANTLR3_UINT32 i) {
  // By token index, among the tokens kept.
  KvzpTokenWindow* w = WindowOf(ts);
  for (ANTLR3_MARKER n = w->first; n < w->read; ++n)
    if (Slot(w, n)->index == static_cast<ANTLR3_MARKER>(i)) return Slot(w, n);
  return nullptr;
}

pANTLR3_TOKEN_SOURCE GetTokenSource(pANTLR3_TOKEN_STREAM ts) { return ts->tokenSource; }
void SetTokenSource(pANTLR3_TOKEN_STREAM ts, pANTLR3_TOKEN_SOURCE source) { ts->tokenSource = source; }
pANTLR3_STRING NoText(pANTLR3_TOKEN_STREAM) { return nullptr; }
pANTLR3_STRING NoTextSS(pANTLR3_TOKEN_STREAM, ANTLR3_UINT32, ANTLR3_UINT32) { return nullptr; }
pANTLR3_STRING NoTextTT(pANTLR3_TOKEN_STREAM, pANTLR3_COMMON_TOKEN, pANTLR3_COMMON_TOKEN) { return nullptr; }
void NoDebugger(pANTLR3_TOKEN_STREAM, pANTLR3_DEBUG_EVENT_LISTENER) {}
void KeepTokenStream(pANTLR3_TOKEN_STREAM) {}

void Consume(pANTLR3_INT_STREAM is) {
  KvzpTokenWindow* w = WindowOf(is);
  if (w->current >= w->read && !ReadOne(w)) return;  // at the end: stays there
  ++w->current;
  w->next = nullptr;
  Forget(w);
}

ANTLR3_UINT32 LA(pANTLR3_INT_STREAM is, ANTLR3_INT32 i) {
  KvzpTokenWindow* w = WindowOf(is);
  if (i == 1 && w->next != nullptr) return w->next->type;
  pANTLR3_COMMON_TOKEN token = LT(&w->ts, i);
  return token != nullptr ? token->type : ANTLR3_TOKEN_INVALID;
}

// The token index of the parser's next token (the number of tokens of all
// channels read before it at the end of the text).
ANTLR3_MARKER Index(pANTLR3_INT_STREAM is) {
  KvzpTokenWindow* w = WindowOf(is);
  if (w->current < w->read) return Slot(w, w->current)->index;
  return w->allTokens;
}

// Marks (and seek) name a position by its number among the on-channel
// tokens; only positions still in the window can be returned to.
ANTLR3_MARKER Mark(pANTLR3_INT_STREAM is) {
  KvzpTokenWindow* w = WindowOf(is);
  is->lastMarker = w->current;
  return w->current;
}

void Seek(pANTLR3_INT_STREAM is, ANTLR3_MARKER position) {
  KvzpTokenWindow* w = WindowOf(is);
  if (position < w->first) position = w->first;
  while (position > w->read && ReadOne(w)) {
  }
  if (position > w->read) position = w->read;
  w->current = position;
  w->next = nullptr;
}

void Rewind(pANTLR3_INT_STREAM is, ANTLR3_MARKER marker) { Seek(is, marker); }
void RewindLast(pANTLR3_INT_STREAM is) { Seek(is, is->lastMarker); }
void Release(pANTLR3_INT_STREAM, ANTLR3_MARKER) {}
ANTLR3_UINT32 Size(pANTLR3_INT_STREAM is) { return static_cast<ANTLR3_UINT32>(WindowOf(is)->allTokens); }
pANTLR3_STRING SourceName(pANTLR3_INT_STREAM is) {
  pANTLR3_TOKEN_SOURCE source = WindowOf(is)->ts.tokenSource;
  return source != nullptr ? source->fileName : nullptr;
}
void KeepIntStream(pANTLR3_INT_STREAM) {}

}  // namespace

extern "C" {

KvzpTokenWindow* KvzpTokenWindowNew(void) {
  auto* w = new (std::nothrow) KvzpTokenWindow();
  if (w == nullptr) return nullptr;
  std::memset(&w->factory, 0, sizeof w->factory);
  std::memset(&w->cts, 0, sizeof w->cts);
  std::memset(&w->ts, 0, sizeof w->ts);
  std::memset(&w->is, 0, sizeof w->is);
  std::memset(&w->model, 0, sizeof w->model);

  antlr3SetTokenAPI(&w->model);
  w->model.factoryMade = ANTLR3_TRUE;  // nobody frees a token on its own
  w->factory.newToken = NewToken;
  w->factory.reset = ResetFactory;
  w->factory.setInputStream = SetInputStream;
  w->factory.close = CloseFactory;

  w->cts.tstream = &w->ts;
  w->cts.super = w;
  w->cts.channel = ANTLR3_TOKEN_DEFAULT_CHANNEL;
  w->ts.super = &w->cts;
  w->ts.istream = &w->is;
  w->ts._LT = LT;
  w->ts.get = Get;
  w->ts.getTokenSource = GetTokenSource;
  w->ts.setTokenSource = SetTokenSource;
  w->ts.toString = NoText;
  w->ts.toStringSS = NoTextSS;
  w->ts.toStringTT = NoTextTT;
  w->ts.setDebugListener = NoDebugger;
  w->ts.free = KeepTokenStream;
  w->is.type = ANTLR3_TOKENSTREAM;
  w->is.super = &w->ts;
  w->is.getSourceName = SourceName;
  w->is.consume = Consume;
  w->is._LA = LA;
  w->is.mark = Mark;
  w->is.index = Index;
  w->is.rewind = Rewind;
  w->is.rewindLast = RewindLast;
  w->is.release = Release;
  w->is.seek = Seek;
  w->is.size = Size;
  w->is.free = KeepIntStream;
  return w;
}

void KvzpTokenWindowFree(KvzpTokenWindow* window) {
  if (window == nullptr) return;
  for (pANTLR3_COMMON_TOKEN block : window->blocks) std::free(block);
  delete window;
}

pANTLR3_TOKEN_FACTORY KvzpTokenWindowFactory(KvzpTokenWindow* window) { return &window->factory; }

pANTLR3_COMMON_TOKEN_STREAM KvzpTokenWindowStart(KvzpTokenWindow* window, pANTLR3_TOKEN_SOURCE source) {
  KvzpTokenWindowEnd(window);
  window->ts.tokenSource = source;
  window->is.lastMarker = 0;
  return &window->cts;
}

void KvzpTokenWindowEnd(KvzpTokenWindow* window) {
  for (ANTLR3_MARKER n = window->first; n < window->read; ++n) Recycle(window, Slot(window, n));
  window->first = window->read = window->current = 0;
  window->allTokens = 0;
  window->ended = false;
  window->next = nullptr;
  window->ts.tokenSource = nullptr;
}

}  // extern "C"
