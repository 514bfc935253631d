// The document archive: little-endian numbers and length-prefixed strings,
// one after another, with no tags or padding.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

class ArchiveWriter {
 public:
  void WriteU8(uint8_t v);
  void WriteU16(uint16_t v);
  void WriteU32(uint32_t v);
  void WriteBytes(const uint8_t* data, size_t n);
  void WriteString(const std::string& s);
  // Makes room for n bytes in all, so that a long archive grows once.
  void Reserve(size_t n) { m_bytes.reserve(n); }
  const std::vector<uint8_t>& Bytes() const { return m_bytes; }
  // The bytes, moved out: the writer is empty afterwards.
  std::vector<uint8_t> Take() { return std::move(m_bytes); }

 private:
  std::vector<uint8_t> m_bytes;
};

// Every read fails once the data has ended; after a failure all reads fail
// and Failed() stays true, so a caller may check once at the end.
class ArchiveReader {
 public:
  explicit ArchiveReader(std::span<const uint8_t> data) : m_data(data) {}
  bool ReadU8(uint8_t& v);
  bool ReadU16(uint16_t& v);
  bool ReadU32(uint32_t& v);
  bool ReadBytes(uint8_t* out, size_t n);
  bool ReadString(std::string& s);
  bool Failed() const { return m_failed; }
  bool AtEnd() const { return m_pos == m_data.size(); }

 private:
  std::span<const uint8_t> m_data;
  size_t m_pos = 0;
  bool m_failed = false;
};
