// A new document's window opened in the frame as File New opens it.
#pragma once

class CMainFrame;
class DocumentTable;
class DocumentWindow;

// Makes the document, puts its window in the frame and makes the window's
// first update, which asks "Connect to" and the login through the prompts
// installed; nullptr when the document could not be made.
DocumentWindow* OpenNewDocumentWindow(CMainFrame& frame, DocumentTable& table);
