// Little-endian fields for the packets: written whole, read with every length checked, so no
// byte of a packet can make a reader run past its end.
#pragma once

#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace national {

class Writer {
 public:
  void U8(uint32_t v) { out_ += static_cast<char>(v & 0xFF); }
  void U16(uint32_t v) { Le(v, 2); }
  void U32(uint32_t v) { Le(v, 4); }
  void U64(uint64_t v) { Le(v, 8); }
  void I16(int v) { Le(static_cast<uint16_t>(static_cast<int16_t>(v)), 2); }
  void I64(int64_t v) { Le(static_cast<uint64_t>(v), 8); }
  void F64(double v) { Le(std::bit_cast<uint64_t>(v), 8); }
  // A text of at most 255 bytes, longer ones cut: every text of the league is short.
  void Str(std::string_view s) {
    if (s.size() > 255) s = s.substr(0, 255);
    U8(static_cast<uint32_t>(s.size()));
    out_ += s;
  }
  void Raw(std::string_view s) { out_ += s; }
  std::string& bytes() { return out_; }

 private:
  void Le(uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out_ += static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  std::string out_;
};

// Reads until the first field that does not fit; after that every read gives zero and ok()
// is false, so a decoder checks once at the end.
class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}
  uint32_t U8() { return static_cast<uint32_t>(Le(1)); }
  uint32_t U16() { return static_cast<uint32_t>(Le(2)); }
  uint32_t U32() { return static_cast<uint32_t>(Le(4)); }
  uint64_t U64() { return Le(8); }
  int I16() { return static_cast<int16_t>(static_cast<uint16_t>(Le(2))); }
  int64_t I64() { return static_cast<int64_t>(Le(8)); }
  double F64() { return std::bit_cast<double>(Le(8)); }
  std::string Str() { return std::string(Raw(U8())); }
  std::string_view Raw(std::size_t n) {
    if (!ok_ || in_.size() - pos_ < n) {
      ok_ = false;
      return {};
    }
    std::string_view s = in_.substr(pos_, n);
    pos_ += n;
    return s;
  }
  bool ok() const { return ok_; }
  bool done() const { return ok_ && pos_ == in_.size(); }
  std::size_t left() const { return ok_ ? in_.size() - pos_ : 0; }

 private:
  uint64_t Le(int n) {
    std::string_view s = Raw(static_cast<std::size_t>(n));
    uint64_t v = 0;
    for (int i = 0; i < static_cast<int>(s.size()); ++i)
      v |= static_cast<uint64_t>(static_cast<unsigned char>(s[i])) << (8 * i);
    return v;
  }
  std::string_view in_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace national
