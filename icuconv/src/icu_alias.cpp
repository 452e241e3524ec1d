// Alias file lines: "alias = target converter name".
#include "icu_alias.h"

namespace kvzp_icu {

namespace {

// Blanks are the six C whitespace characters, tested directly so the result does not depend on the
// process locale.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Narrows the range in place from both ends; an all-blank range ends with pBegin equal to pEnd,
// which the caller takes as an empty side.
void Trim(const char*& pBegin, const char*& pEnd) {
  while (pBegin < pEnd && IsBlank(*pBegin)) ++pBegin;
  while (pEnd > pBegin && IsBlank(pEnd[-1])) --pEnd;
}

}  // namespace

int ParseAliasText(const char* pText, size_t length, AliasSink pfnSink, void* pContext) {
  if (pText == nullptr) return 0;
  const char* p = pText;
  // pEnd stops at the first zero byte or at length, whichever comes first.
  const char* pEnd = pText;
  while (static_cast<size_t>(pEnd - pText) < length && *pEnd != '\0') ++pEnd;

  while (p < pEnd) {
    while (p < pEnd && IsBlank(*p)) ++p;
    // CR and LF count as blanks here, so empty lines and line ends are skipped before a line
    // starts.
    if (p >= pEnd) break;
    const char* pLine = p;
    while (p < pEnd && *p != '\r' && *p != '\n') ++p;
    const char* pLineEnd = p;

    const char* pEq = pLine;
    while (pEq < pLineEnd && *pEq != '=') ++pEq;
    // One line without '=' ends the parse with -1, even after earlier lines reached the sink: "a =
    // b\nc" sinks a and b, then returns -1.
    if (pEq == pLineEnd) return -1;

    const char* pAlias = pLine;
    const char* pAliasEnd = pEq;
    const char* pTarget = pEq + 1;
    const char* pTargetEnd = pLineEnd;
    Trim(pAlias, pAliasEnd);
    Trim(pTarget, pTargetEnd);
    // Only the first '=' splits, so "a = b = c" gives target "b = c"; " = x" is skipped.
    if (pAlias == pAliasEnd || pTarget == pTargetEnd) continue;
    int rc = pfnSink(pContext, pAlias, static_cast<size_t>(pAliasEnd - pAlias), pTarget,
                     static_cast<size_t>(pTargetEnd - pTarget));
    if (rc != 0) return rc;
  }
  return 0;
}

}  // namespace kvzp_icu
