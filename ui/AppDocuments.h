// The application's one document table, shared by the documents (which
// register themselves) and the main loop (which visits them in turn).
#pragma once
#include "app/DocumentTable.h"

DocumentTable& AppDocumentTable();
