// Files, by name relative to the working folder of the session.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class FileLock {
 public:
  virtual ~FileLock() = default;
};

class Files {
 public:
  virtual ~Files() = default;
  // True when the file can be opened for reading.
  virtual bool Exists(std::string_view name) = 0;
  virtual std::optional<int64_t> Size(std::string_view name) = 0;
  virtual std::optional<std::string> ReadAll(std::string_view name) = 0;
  // Up to len bytes from offset; nullopt when the file cannot be read.
  virtual std::optional<std::string> ReadAt(std::string_view name, int64_t offset, int64_t len) = 0;
  // Creates or truncates, then writes.
  virtual bool WriteAll(std::string_view name, std::string_view data) = 0;
  // Replaces the file whole: temporary file, flush, rename. The old file survives a failure.
  virtual bool WriteAtomic(std::string_view name, std::string_view data) = 0;
  // Writes at offset without truncating; creates the file when missing.
  virtual bool WriteAt(std::string_view name, int64_t offset, std::string_view data) = 0;
  virtual bool Append(std::string_view name, std::string_view data) = 0;
  virtual bool Remove(std::string_view name) = 0;
  // The name of an existing file that matches name without regard to letter case
  // (the directory part as given), or nullopt.
  virtual std::optional<std::string> FindNoCase(std::string_view name) = 0;
  // An exclusive advisory lock on name, waiting up to waitMs; nullptr when not had.
  virtual std::unique_ptr<FileLock> Lock(std::string_view name, int waitMs) = 0;
};

}  // namespace platform
