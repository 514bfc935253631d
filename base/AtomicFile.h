// Replacing a file so that readers see either the old or the whole new one.
#pragma once
#include <string>
#include <string_view>
#include <sys/types.h>

// Writes data to a temporary file beside path with the given mode, flushes it
// to disk and renames it over path. On failure path is untouched and error
// says why.
bool WriteFileAtomically(const std::string& path, std::string_view data, mode_t mode,
                         std::string& error);
