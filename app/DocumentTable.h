// The application's table of open documents: one slot per document ever
// registered, free slots reused lowest first, never shrinking.
#pragma once
#include <cstdint>
#include <vector>

class CCorvaneDoc;

class DocumentTable {
 public:
  uint16_t RegisterDocument(CCorvaneDoc* doc);  // its slot index
  void UnregisterDocument(uint16_t slot);       // the slot becomes free
  uint16_t GetDocumentCount() const;            // slots, free ones included
  CCorvaneDoc* GetDocumentAt(uint16_t slot) const;  // none for a free slot

 private:
  std::vector<CCorvaneDoc*> m_documents;
};
