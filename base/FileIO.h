// Whole files: read in one piece, and replaced so that readers see either the
// old file or the whole new one. Both return their error as text.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

enum class FileRead { kOk, kMissing, kFailed };

// The whole file into data. kMissing when nothing is at path (error is left
// as it was: the caller says which file it missed), kFailed when it cannot be
// opened or read, a directory say (error: "PATH: the system's reason").
FileRead ReadWholeFile(const std::string& path, std::string& data, std::string& error);
FileRead ReadWholeFile(const std::string& path, std::vector<uint8_t>& data, std::string& error);

// Writes data to an unnamed file in path's folder, flushes it to disk and
// only then puts it in place of path. On failure path is as it was, nothing
// is left beside it, and error says why. With mode the file gets exactly
// those permissions; without, the usual ones (0666 less the umask).
bool WriteFileAtomically(const std::string& path, std::string_view data, mode_t mode,
                         std::string& error);
bool WriteFileAtomically(const std::string& path, std::string_view data, std::string& error);

// The way WriteFileAtomically takes where a folder cannot hold unnamed files:
// through a named temporary beside path, removed again when the write fails.
bool WriteThroughNamedTemporary(const std::string& path, std::string_view data, mode_t mode,
                                std::string& error);

inline std::string_view AsChars(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A kill can leave a named temporary beside path: in the instant between
// linking the finished file and renaming it, or during the whole write where
// the folder cannot hold unnamed files. This removes those of path (a program
// calls it at start for the files it owns) and returns how many there were.
size_t RemoveStaleTemporaries(const std::string& path);
