// Parser of the alias file that may lie beside a converter data package.
#ifndef KVZP_ICU_ALIAS_H
#define KVZP_ICU_ALIAS_H

#include <cstddef>

namespace kvzp_icu {

// Receives one alias line: both sides trimmed and not empty, not terminated.
// A nonzero answer stops the parse and becomes its result.
typedef int (*AliasSink)(void* pContext, const char* pAlias, size_t aliasLength,
                         const char* pTarget, size_t targetLength);

// Parses "alias = target" lines (ending at CR or LF; the text ends at its
// length or at a zero byte). Lines with an empty side are skipped.
// 0, -1 for a line without an equals sign, or the sink's nonzero answer.
int ParseAliasText(const char* pText, size_t length, AliasSink pfnSink, void* pContext);

}  // namespace kvzp_icu

#endif
