// Helpers of the string-form and codec tests.
#ifndef DCNV_TEST_UTIL_H
#define DCNV_TEST_UTIL_H

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kvzp_ctrlblk.h"

namespace dcnvtest {

constexpr unsigned char kSentinel = 0xCC;

// A heap block of exactly the given bytes, so that the sanitizer reports any
// read or write past it.
class ExactBuffer {
 public:
  explicit ExactBuffer(size_t size, unsigned char fill = kSentinel)
      : size_(size), data_(new unsigned char[size == 0 ? 1 : size]) {
    std::memset(data_.get(), fill, size_ == 0 ? 1 : size_);
  }
  // Exactly the given bytes also for size 0 (no spare byte to look at).
  struct Strict {};
  ExactBuffer(size_t size, Strict) : size_(size), data_(new unsigned char[size]) {
    std::memset(data_.get(), kSentinel, size_);
  }
  ExactBuffer(const void* bytes, size_t size) : ExactBuffer(size) {
    if (size > 0) std::memcpy(data_.get(), bytes, size);
  }
  unsigned char* data() { return data_.get(); }
  char* chars() { return reinterpret_cast<char*>(data_.get()); }
  KVZP_WCHAR* units() { return reinterpret_cast<KVZP_WCHAR*>(data_.get()); }
  size_t size() const { return size_; }
  std::string bytes() const { return std::string(reinterpret_cast<const char*>(data_.get()), size_); }

 private:
  size_t size_;
  std::unique_ptr<unsigned char[]> data_;
};

inline std::string Bytes(const std::u16string& s) {
  return std::string(reinterpret_cast<const char*>(s.data()), s.size() * 2);
}
inline std::string Bytes(const std::vector<uint16_t>& units) {
  return std::string(reinterpret_cast<const char*>(units.data()), units.size() * 2);
}
inline std::string Prefix(int16_t value) { return std::string(reinterpret_cast<const char*>(&value), 2); }
inline std::string Zero8() { return std::string(1, '\0'); }
inline std::string Zero16() { return std::string(2, '\0'); }

// A byte image padded with the sentinel to the buffer's size.
inline std::string Image(const std::string& written, size_t size) {
  std::string s = written;
  if (s.size() < size) s.append(size - s.size(), static_cast<char>(kSentinel));
  return s;
}

}  // namespace dcnvtest

#endif
