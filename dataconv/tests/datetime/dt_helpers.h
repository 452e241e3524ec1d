// Helpers shared by the date-time tests.
#ifndef DT_HELPERS_H
#define DT_HELPERS_H

#include <cstring>
#include <string>
#include <vector>

#include "kvzp_dcnv_datetime.h"

namespace dt_test {

inline std::string Narrow(const std::u16string& s) {
  std::string out;
  // Keeps ASCII units and turns any other unit into '?', one char per UTF-16 unit.
  for (char16_t c : s) out += (c < 0x80) ? static_cast<char>(c) : '?';
  return out;
}

// A stable, CTest-friendly name for a table row: letters, digits and a few
// marks kept, anything else an underscore.
inline std::string CaseName(const std::u16string& a, const std::u16string& b = u"", const std::string& more = "") {
  // The marks kept besides letters and digits.
  static const std::u16string kKept = u"-.:/,%()";
  std::string out;
  // The parts are joined by a double underscore. more is widened byte by byte, so its non-ASCII
  // bytes become '_'.
  for (char16_t c : a + u"__" + b + std::u16string(more.begin(), more.end())) {
    const bool kept = (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
                      kKept.find(c) != std::u16string::npos;
    out += kept ? static_cast<char>(c) : '_';
  }
  return out;
}

// Widens byte by byte, which gives the right text only for ASCII.
inline std::u16string Widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

inline KVZPTS Ts(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                 uint32_t fraction = 0) {
  // Value-initialised, so fields not set here start at zero.
  KVZPTS ts{};
  ts.year = static_cast<int16_t>(year);
  ts.month = static_cast<uint16_t>(month);
  ts.day = static_cast<uint16_t>(day);
  ts.hour = static_cast<uint16_t>(hour);
  ts.minute = static_cast<uint16_t>(minute);
  ts.second = static_cast<uint16_t>(second);
  ts.fraction = fraction;
  return ts;
}

// Compares the whole struct byte for byte.
inline bool SameTs(const KVZPTS& a, const KVZPTS& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

inline std::string Show(const KVZPTS& t) {
  char buf[96];
  snprintf(buf, sizeof buf, "%d-%u-%u %u:%u:%u.%u", t.year, t.month, t.day, t.hour, t.minute, t.second,
           t.fraction);
  return buf;
}

// A parsed format held the way a provider holds it: items in a field's
// ConvertBlock, reached through the field's descriptor.
class Format {
 public:
  // items_ gets one slot per format character plus one before KVZPGetFormatCodes fills it and
  // updates kind_ from kindStart. Its result is kept for rc(). The block counts text.size() items,
  // and the descriptor points at the block.
  explicit Format(const std::u16string& text, int32_t kindStart = 0) : text_(text), kind_(kindStart) {
    items_.assign(text.size() + 1, FormatCodeItem{});
    rc_ = KVZPGetFormatCodes(text_.c_str(), items_.data(), &kind_);
    block_.pFormatItems = items_.data();
    block_.iFormatItemCount = static_cast<int32_t>(text.size());
    desc_.pConvertBlock = &block_;
  }
  // Copying is deleted because block_ and desc_ point into this object's own members, so a copy
  // would still point at the original.
  Format(const Format&) = delete;
  Format& operator=(const Format&) = delete;

  int32_t rc() const { return rc_; }
  int32_t kind() const { return kind_; }
  const FormatCodeItem* items() const { return items_.data(); }
  int32_t count() const { return block_.iFormatItemCount; }
  const CodePageDesc* desc() const { return &desc_; }
  CodePageDesc* mutable_desc() { return &desc_; }

 private:
  std::u16string text_;
  int32_t kind_;
  int32_t rc_ = -1;
  std::vector<FormatCodeItem> items_;
  ConvertBlock block_{};
  CodePageDesc desc_{};
};

}  // namespace dt_test

#endif
