// The shared Connect operands and the SELECT statement text.
#include "kvzp_ldscommon.h"

#include <string.h>

namespace {

bool IsQuote(KVZP_WCHAR c) { return c == u'"' || c == u'\''; }

// True when the name comes in one pair of double quotes with at least one
// unit between them.
bool PreQuoted(const KVZP_WCHAR* name, int32_t units) {
  return units >= 3 && name[0] == u'"' && name[units - 1] == u'"';
}

void AppendName(std::u16string* out, const KVZP_WCHAR* name, int32_t units, bool foldUpper) {
  if (PreQuoted(name, units)) {
    out->append(name, static_cast<size_t>(units));
    return;
  }
  out->push_back(u'"');
  for (int32_t i = 0; i < units; ++i) {
    KVZP_WCHAR c = name[i];
    out->push_back(foldUpper && c >= u'a' && c <= u'z' ? static_cast<KVZP_WCHAR>(c - u'a' + u'A') : c);
  }
  out->push_back(u'"');
}

bool IsIdentChar(KVZP_WCHAR c, bool first) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' || (!first && c >= u'0' && c <= u'9');
}

// The length of "fn(" when the name is a call of one function on one name,
// as max(SEQ), else 0.
int32_t CallPrefix(const KVZP_WCHAR* name, int32_t units) {
  int32_t i = 0;
  while (i < units && IsIdentChar(name[i], i == 0)) ++i;
  if (i == 0 || i + 2 >= units || name[i] != u'(' || name[units - 1] != u')') return 0;
  return i + 1;
}

// A select-list entry: a name, or one function applied to a name, whose
// inner name is quoted.
bool AppendColumn(std::u16string* out, const KVZP_WCHAR* name, int32_t units, bool foldUpper) {
  int32_t call = name != nullptr ? CallPrefix(name, units) : 0;
  if (call == 0) {
    return KvzpLdsQuoteName(name, units, foldUpper, out);
  }
  const KVZP_WCHAR* inner = name + call;
  int32_t innerUnits = units - call - 1;
  if (!KvzpLdsNameAllowed(inner, innerUnits)) return false;
  for (int32_t i = 0; i < innerUnits; ++i)
    if (inner[i] == u'(' || inner[i] == u')') return false;
  out->append(name, static_cast<size_t>(call));
  AppendName(out, inner, innerUnits, foldUpper);
  out->push_back(u')');
  return true;
}

}  // namespace

void KvzpLdsReadOperands(const OPRI* first, int16_t count, KvzpLdsOperands* out) {
  *out = KvzpLdsOperands{};
  KvzpWalkChain(const_cast<OPRI*>(first), count, [&](OPRI* op, long) {
    KvzpLdsText* text = nullptr;
    switch (op->operandId) {
      case KVZP_OPR_LKP_OPERATOR:
        out->orOperator = op->iValue == KVZP_LKP_OPERATOR_OR;
        return true;
      case KVZP_OPR_LDS_TABLE: text = &out->table; break;
      case KVZP_OPR_LDS_USERNAME: text = &out->user; break;
      case KVZP_OPR_LDS_PASSWORD: text = &out->password; break;
      case KVZP_OPR_LDS_CONNECTION_STRING: text = &out->connection; break;
      case KVZP_OPR_LDS_SCHEMA: text = &out->schema; break;
      default: return true;
    }
    if (op->pWC == nullptr) return true;
    int32_t units = 0;
    int32_t limit = op->wcBytes > 0 ? op->wcBytes / 2 : 0;
    while (units < limit && op->pWC[units] != 0) ++units;
    text->text = op->pWC;
    text->units = units;
    return true;
  });
}

const KVZP_WCHAR* KvzpLdsOperatorText(bool orOperator) { return orOperator ? u" OR  " : u" AND "; }

uint32_t KvzpLdsCopyText(const KvzpLdsText& from, KVZP_WCHAR* to, uint32_t maxUnits) {
  uint32_t n = 0;
  if (from.text != nullptr)
    for (; n < maxUnits && n < static_cast<uint32_t>(from.units); ++n) to[n] = from.text[n];
  to[n] = 0;
  return n;
}

uint32_t KvzpLdsQualifiedName(const KVZP_WCHAR* schema, uint32_t schemaUnits, const KVZP_WCHAR* table,
                              uint32_t tableUnits, KVZP_WCHAR* out) {
  uint32_t n = 0;
  if (schemaUnits != 0) {
    for (uint32_t i = 0; i < schemaUnits; ++i) out[n++] = schema[i];
    out[n++] = u'.';
  }
  for (uint32_t i = 0; i < tableUnits; ++i) out[n++] = table[i];
  out[n] = 0;
  return n;
}

void KvzpLdsWipe(void* buffer, size_t bytes) {
  if (buffer != nullptr) explicit_bzero(buffer, bytes);
}

int32_t KvzpLdsNameUnits(const FLDI* column) {
  if (column == nullptr || column->pWCName == nullptr) return 0;
  int32_t limit = column->wcNameBytes > 0 ? column->wcNameBytes / 2 : 0;
  int32_t units = 0;
  while (units < limit && column->pWCName[units] != 0) ++units;
  return units;
}

bool KvzpLdsNameAllowed(const KVZP_WCHAR* name, int32_t units) {
  if (name == nullptr || units <= 0) return false;
  int32_t from = 0, to = units;
  if (PreQuoted(name, units)) {
    from = 1;
    to = units - 1;
  }
  for (int32_t i = from; i < to; ++i) {
    KVZP_WCHAR c = name[i];
    if (c == 0 || c == u';' || IsQuote(c)) return false;
    if (i + 1 < to) {
      KVZP_WCHAR d = name[i + 1];
      if ((c == u'-' && d == u'-') || (c == u'/' && d == u'*') || (c == u'*' && d == u'/')) return false;
    }
  }
  return true;
}

const KVZP_WCHAR* KvzpLdsBareName(const KVZP_WCHAR* name, int32_t* units) {
  if (name != nullptr && PreQuoted(name, *units)) {
    *units -= 2;
    return name + 1;
  }
  return name;
}

bool KvzpLdsQuoteName(const KVZP_WCHAR* name, int32_t units, bool foldUpper, std::u16string* out) {
  if (!KvzpLdsNameAllowed(name, units)) return false;
  AppendName(out, name, units, foldUpper);
  return true;
}

bool KvzpLdsBuildSelect(const LFLI* columns, const LFLI* search, const KvzpLdsText& schema,
                        const KvzpLdsText& table, const KVZP_WCHAR* op, const char16_t* marker,
                        std::u16string* out, bool foldUpper) {
  out->assign(u"Select ");
  bool any = false;
  for (const LFLI* f = columns; f != nullptr; f = f->pNext) {
    int32_t units = KvzpLdsNameUnits(f->pColumn);
    if (!AppendColumn(out, f->pColumn != nullptr ? f->pColumn->pWCName : nullptr, units, foldUpper)) return false;
    out->push_back(u',');
    any = true;
  }
  if (!any) return false;
  out->pop_back();
  out->append(u" From ");
  if (schema.units > 0) {
    if (!KvzpLdsQuoteName(schema.text, schema.units, foldUpper, out)) return false;
    out->push_back(u'.');
  }
  if (!KvzpLdsQuoteName(table.text, table.units, foldUpper, out)) return false;
  if (search == nullptr) return true;
  out->append(u" Where ");
  for (const LFLI* f = search; f != nullptr; f = f->pNext) {
    int32_t units = KvzpLdsNameUnits(f->pColumn);
    if (!KvzpLdsQuoteName(f->pColumn != nullptr ? f->pColumn->pWCName : nullptr, units, foldUpper, out))
      return false;
    out->append(marker);
    out->append(op, 5);
  }
  out->resize(out->size() - 5);
  return true;
}
