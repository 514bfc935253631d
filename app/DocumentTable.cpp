/*
 * Hands out slot indexes by a linear search for a null entry, appending only when there is none.
 */
#include "app/DocumentTable.h"

#include <algorithm>

uint16_t DocumentTable::RegisterDocument(CCorvaneDoc* doc) {
  const auto free = std::find(m_documents.begin(), m_documents.end(), nullptr);
  if (free != m_documents.end()) {
    *free = doc;
    return static_cast<uint16_t>(free - m_documents.begin());
  }
  m_documents.push_back(doc);
  return static_cast<uint16_t>(m_documents.size() - 1);
}

void DocumentTable::UnregisterDocument(uint16_t slot) {
  // Nulled, not erased, so that the other documents keep their slots; an index past the end is
  // ignored.
  if (slot < m_documents.size()) m_documents[slot] = nullptr;
}

uint16_t DocumentTable::GetDocumentCount() const {
  return static_cast<uint16_t>(m_documents.size());
}

CCorvaneDoc* DocumentTable::GetDocumentAt(uint16_t slot) const {
  return slot < m_documents.size() ? m_documents[slot] : nullptr;
}
