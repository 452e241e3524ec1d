#include "host.h"

#include <stdio.h>

#include <algorithm>

namespace kvzp_mask {

int64_t FullBytes(const Field& f) {
  if (!IsText(f.dataType)) return FixedBytes(f.dataType);
  int64_t units = f.length > 0 ? f.length : kMostUnits;
  return IsWide(f.dataType) ? units * 2 + 4 : units + 3;
}

int64_t UnitBytes(const Field& f, int64_t units) {
  if (units <= 0) return 0;
  if (IsWide(f.dataType)) return 2 * units + 4;
  return KvzpCnvMostBytes(&f.bound, units) + 3;
}

int64_t CellLimitBytes(const Field& f) {
  Field most = f;
  most.length = kMostUnits;
  return FullBytes(most);
}

const char* CellLimitText(const Field& f) {
  return IsWide(f.dataType) ? "the masked value is longer than 32,767 UTF-16 units, the most a cell holds"
                            : "the masked value is longer than 32,767 bytes, the most a cell holds";
}

void SetRoom(Field* f, int64_t announced, const Writes& writes) {
  f->full = FullBytes(*f);
  f->room = f->least = 0;
  f->capped = false;
  if (!IsText(f->dataType)) return;
  if (writes.whole && f->writes) {
    f->room = std::min(f->full, UnitBytes(*f, kMostUnits));
    return;
  }
  if (announced <= 0 && writes.len && f->writes && f->length > 0 && f->length <= kMostUnits) {
    f->room = f->full;
    return;
  }
  Field most = *f;
  most.length = kMostUnits;
  // Announced for wide text: a unit a character, which may take two.
  const int64_t column = announced <= 0 ? 0 : IsWide(f->dataType) ? 2 * announced + 4 : announced + 3;
  int64_t units = writes.units;
  if (writes.fillsLen && f->length > 0) units = std::max(units, std::min<int64_t>(f->length, kFillsLenMost));
  const int64_t floor = std::max(column, f->writes ? UnitBytes(*f, units) : 0);
  // A cell holds kMostUnits at most: what the operands write beyond it
  // cannot be a value of the cell.
  f->capped = f->writes && !writes.len && UnitBytes(*f, units) > CellLimitBytes(*f);
  // The 256 bytes of a provider the host cannot bound hold a short value.
  f->least = std::max(!writes.len && column == 0 ? 0 : kRoomAtLeast, std::min(floor, FullBytes(most)));
}

Layout PlainLayout(int16_t dataType, bool converts) {
  if (converts || !IsText(dataType) || IsWide(dataType)) return Layout::kNone;
  // The bytes EncodeText gives for a short value, read back by DecodeText.
  std::string out, why, back;
  std::u16string wide;
  int64_t units = 0;
  if (!EncodeText(dataType, 0, "ab", &out, &wide, &why) ||
      !DecodeText(dataType, out.data(), static_cast<int32_t>(out.size()), &back, &units) || back != "ab")
    return Layout::kNone;
  const int16_t two = 2;
  if (out == "ab") return Layout::kBare;
  if (out == std::string("ab\0", 3)) return Layout::kTerminated;
  if (out == std::string(reinterpret_cast<const char*>(&two), 2) + "ab") return Layout::kPrefixed;
  return Layout::kNone;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return s;
}

bool MoreDigits(const std::string& text, int32_t precision) {
  int64_t digits = 0;
  for (char c : text)
    if (c >= '0' && c <= '9' && (digits > 0 || c != '0')) ++digits;
  return digits > precision;
}

std::string FormattedText(const ErrorRecord& e) {
  if (!e.text.empty()) return e.text;
  // The catalogue has no text for -1: a provider could not convert the value.
  if (e.code == -1)
    return "error -1: the provider could not convert the value (for example text that is not valid in its "
           "character set)";
  return "error " + std::to_string(e.code);
}

void PrintFrameworkMessage(const char* what, int rc) {
  const std::string text = kvzp_host::FrameworkMessage(rc);
  if (!text.empty())
    fprintf(stderr, "kvzp_mask: %s failed: %s\n", what, text.c_str());
  else
    fprintf(stderr, "kvzp_mask: %s failed: %d\n", what, rc);
}

}  // namespace kvzp_mask
