/*
 * Lays numbers and strings end to end in a byte vector and reads them back in the same order.
 * Wider writes are built from narrower ones, low half first; the reads share m_pos and m_failed.
 */
#include "proto/Archive.h"

#include <cstring>

void ArchiveWriter::WriteU8(uint8_t v) { m_bytes.push_back(v); }

void ArchiveWriter::WriteU16(uint16_t v) {
  WriteU8(static_cast<uint8_t>(v));
  WriteU8(static_cast<uint8_t>(v >> 8));
}

void ArchiveWriter::WriteU32(uint32_t v) {
  WriteU16(static_cast<uint16_t>(v));
  WriteU16(static_cast<uint16_t>(v >> 16));
}

void ArchiveWriter::WriteBytes(const uint8_t* data, size_t n) {
  m_bytes.insert(m_bytes.end(), data, data + n);
}

// The length prefix grows with the string: 5 gives 05, 300 gives FF 2C 01, and from 0xFFFE on FF
// FF FF comes before a 32-bit length.
void ArchiveWriter::WriteString(const std::string& s) {
  const size_t n = s.size();
  if (n < 255) {
    WriteU8(static_cast<uint8_t>(n));
  } else if (n < 0xFFFE) {
    WriteU8(0xFF);
    WriteU16(static_cast<uint16_t>(n));
  } else {
    WriteU8(0xFF);
    WriteU16(0xFFFF);
    WriteU32(static_cast<uint32_t>(n));
  }
  WriteBytes(reinterpret_cast<const uint8_t*>(s.data()), n);
}

bool ArchiveReader::ReadBytes(uint8_t* out, size_t n) {
  // m_pos never passes the end, so the subtraction cannot wrap, as m_pos + n could. A failed read
  // leaves out and m_pos untouched.
  if (m_failed || m_data.size() - m_pos < n) {
    m_failed = true;
    return false;
  }
  // memcpy must not get null pointers, even for zero bytes.
  if (n) std::memcpy(out, m_data.data() + m_pos, n);
  m_pos += n;
  return true;
}

bool ArchiveReader::ReadU8(uint8_t& v) { return ReadBytes(&v, 1); }

bool ArchiveReader::ReadU16(uint16_t& v) {
  uint8_t b[2];
  if (!ReadBytes(b, 2)) return false;
  v = static_cast<uint16_t>(b[0] | (b[1] << 8));
  return true;
}

bool ArchiveReader::ReadU32(uint32_t& v) {
  uint8_t b[4];
  if (!ReadBytes(b, 4)) return false;
  v = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
      (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
  return true;
}

bool ArchiveReader::ReadString(std::string& s) {
  uint8_t b = 0;
  if (!ReadU8(b)) return false;
  uint32_t n = b;
  if (b == 0xFF) {
    uint16_t w = 0;
    if (!ReadU16(w)) return false;
    n = w;
    if (w == 0xFFFF && !ReadU32(n)) return false;
  }
  // Checked before assign, so a false length allocates nothing and s keeps its old value.
  if (m_data.size() - m_pos < n) {
    m_failed = true;
    return false;
  }
  s.assign(reinterpret_cast<const char*>(m_data.data() + m_pos), n);
  m_pos += n;
  return true;
}
