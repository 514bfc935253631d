/*
 * Fills, empties and refills a document table to pin down which index a new document gets and what
 * the count covers.
 */
#include <gtest/gtest.h>

#include "app/DocumentTable.h"

namespace {
// These addresses lead to no object: they may be compared, not followed.
CCorvaneDoc* Doc(int n) { return reinterpret_cast<CCorvaneDoc*>(static_cast<uintptr_t>(0x1000 * n)); }
}  // namespace

TEST(DocumentTable, SlotsAreReusedLowestFirstAndNeverShrink) {
  DocumentTable table;
  EXPECT_EQ(table.GetDocumentCount(), 0);
  EXPECT_EQ(table.GetDocumentAt(0), nullptr);
  EXPECT_EQ(table.RegisterDocument(Doc(1)), 0);
  EXPECT_EQ(table.RegisterDocument(Doc(2)), 1);
  EXPECT_EQ(table.RegisterDocument(Doc(3)), 2);
  table.UnregisterDocument(1);
  // Slot 1 is empty but still counts.
  EXPECT_EQ(table.GetDocumentCount(), 3);
  EXPECT_EQ(table.GetDocumentAt(1), nullptr);
  table.UnregisterDocument(0);
  EXPECT_EQ(table.RegisterDocument(Doc(4)), 0);
  EXPECT_EQ(table.RegisterDocument(Doc(5)), 1);
  // Slots 0 and 1 are taken again and 2 was never freed, so the table grows.
  EXPECT_EQ(table.RegisterDocument(Doc(6)), 3);
  EXPECT_EQ(table.GetDocumentCount(), 4);
  EXPECT_EQ(table.GetDocumentAt(1), Doc(5));
  table.UnregisterDocument(40);  // no such slot: nothing happens
  EXPECT_EQ(table.GetDocumentCount(), 4);
}
