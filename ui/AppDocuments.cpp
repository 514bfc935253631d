/*
 * Builds the document table on first call; later calls share it.
 */
#include "ui/AppDocuments.h"

DocumentTable& AppDocumentTable() {
  static DocumentTable table;
  return table;
}
