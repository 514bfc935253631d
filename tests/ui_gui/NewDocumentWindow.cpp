/*
 * Builds a new document, hands it over to a window, and puts that window in the frame before its
 * first update runs.
 */
#include "NewDocumentWindow.h"

#include <memory>

#include "desktop/gui/CMainFrame.h"
#include "ui/CCorvaneDoc.h"
#include "ui/gui/DocumentWindow.h"

DocumentWindow* OpenNewDocumentWindow(CMainFrame& frame, DocumentTable& table) {
  auto doc = std::make_unique<CCorvaneDoc>(&table);
  if (!doc->OnNewDocument()) return nullptr;
  auto* window = new DocumentWindow(std::move(doc));
  frame.AddDocumentWindow(window);
  window->InitialUpdate();
  return window;
}
