// Files, by name relative to the working folder of the session (a name from / names that file
// wherever it is). Only regular files are read or written, and none is opened in a way that can
// block: a FIFO, a device or a folder under a file's name fails the operation as a file that
// cannot be opened does, and so does a link another user planted in a folder others may write.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Held while it lives; the operating system lets go of it when the process ends, however it
// ends, so a killed program never leaves a lock behind.
class FileLock {
 public:
  virtual ~FileLock() = default;
  // True while the file locked is still the one its name leads to: a lock on a file someone
  // removed or replaced keeps nobody out who opens the name now.
  virtual bool StillAtName() const { return true; }
};

// What a lock request came to.
struct LockResult {
  std::unique_ptr<FileLock> lock;  // nullptr when not had
  bool busy = false;               // another holder has the range (a request that does not wait)
  int64_t waitedUs = 0;            // how long the request waited for the range
  bool interrupted = false;        // a hang-up or stop signal ended the wait: not had
  bool timedOut = false;           // the waiter's own limit ended the wait: not had
};

// Asked again and again (every 20 ms or so) while a lock request waits: true ends the wait, as
// a caller's time limit or silence ends every other wait of his session.
using GiveUp = std::function<bool()>;

// Who owns a file and who may write it, for the sysop's check of a folder several users share.
struct FileFacts {
  std::string owner, group;       // names, or the numbers where the system has no name
  uint32_t mode = 0;              // permission bits, setgid and sticky included
  bool folderOwnerWrites = true;  // the folder's owner may write it
  bool groupWrites = true;        // any member of the folder's group may write it
  std::optional<int64_t> made;    // when it was made (UTC seconds), where the file system keeps it
  std::string refused;            // why a node would not follow the link under the name
};

// What stands under a name, for a reader.
enum class Presence {
  kMissing,     // nothing at all, not even a link
  kReadable,    // a file that opens for reading
  kUnreadable,  // something that does not read as a file: no permission, a dangling link, a folder
};

class Files {
 public:
  virtual ~Files() = default;
  // True when the file can be opened for reading.
  virtual bool Exists(std::string_view name) = 0;
  virtual Presence Probe(std::string_view name) = 0;
  // True when files can be created and replaced in the working folder.
  virtual bool FolderWritable() = 0;
  // True when the regular file under name opens for writing, as this user on this mount (a
  // read-only file, one another user keeps to himself, a link that is not followed: false, and
  // LastFault says why).
  virtual bool Writable(std::string_view /*name*/) { return true; }
  virtual std::optional<int64_t> Size(std::string_view name) = 0;
  virtual std::optional<std::string> ReadAll(std::string_view name) = 0;
  // Up to len bytes from offset; nullopt when the file cannot be read.
  virtual std::optional<std::string> ReadAt(std::string_view name, int64_t offset, int64_t len) = 0;
  // Creates or truncates, then writes.
  virtual bool WriteAll(std::string_view name, std::string_view data) = 0;
  // Replaces the file whole: temporary file beside it, flush, rename, and the folder flushed,
  // so the new file is the one a power cut leaves. The old file survives a failure or a kill;
  // the new one keeps its permission bits, and its owner and group where this user may give
  // them. A link is kept and its target replaced; a dangling link, a link loop or a name that is
  // not a regular file is refused.
  virtual bool WriteAtomic(std::string_view name, std::string_view data) = 0;
  // Writes at offset without truncating; creates the file when missing (its name flushed to
  // the folder then). The bytes are durable only after Sync.
  virtual bool WriteAt(std::string_view name, int64_t offset, std::string_view data) = 0;
  virtual bool Append(std::string_view name, std::string_view data) = 0;
  virtual bool Remove(std::string_view name) = 0;
  // Cuts the regular file to size bytes (longer: zero bytes added).
  virtual bool Truncate(std::string_view /*name*/, int64_t /*size*/) { return false; }
  // Flushes the file's bytes to the disk; false when they may not be there.
  virtual bool Sync(std::string_view /*name*/) { return true; }
  // Flushes the folder's names: what was made, renamed or removed in it stays so after a power
  // cut.
  virtual bool SyncFolder() { return true; }
  // The name of an existing file that matches name without regard to letter case
  // (the directory part as given), or nullopt.
  virtual std::optional<std::string> FindNoCase(std::string_view name) = 0;
  // An exclusive advisory lock on bytes [offset, offset + length) of name (created empty when
  // missing; locks beyond its end are fine). With wait, waits until no one else holds any of
  // them, or until a hang-up or stop signal (interrupted), or until giveUp says so (timedOut);
  // without, answers busy at once. Every request conflicts with every other, in this process or
  // another. No lock, not busy, not interrupted and not timed out: the file could not be opened
  // or locked (a folder or a FIFO in its place, no permission).
  virtual LockResult LockRange(std::string_view name, int64_t offset, int64_t length, bool wait,
                               const GiveUp& giveUp = {}) = 0;
  // A shared lock on the range, for a reader: it keeps out LockRange's holders but not other
  // readers, and needs no write access (the lock file is opened read-only and never made where
  // the folder cannot be written; with no lock file there and a folder nobody here may write,
  // nobody is changing anything and the lock is had at once).
  virtual LockResult ReadLockRange(std::string_view name, int64_t offset, int64_t length,
                                   bool wait) {
    return LockRange(name, offset, length, wait);
  }
  // True when someone holds a lock on any byte of the range; nullopt when that cannot be told.
  virtual std::optional<bool> RangeLocked(std::string_view name, int64_t offset,
                                          int64_t length) = 0;
  // Removes what replaces cut short by a kill left behind in this folder; never a temporary
  // that a live writer may still rename.
  virtual void RemoveStaleTemporaries() {}
  // Removes the temporaries of the replaces of `of` (of any file in this folder when empty) that
  // no live writer holds, whatever their age: for files that only the holder of one lock
  // replaces, where such a temporary can only be a killed writer's.
  virtual void RemoveDeadTemporaries(std::string_view /*of*/) {}
  // True when name is a folder.
  virtual bool IsFolder(std::string_view /*name*/) { return false; }
  // Files by name relative to the folder name (itself relative to this one's), or nullptr
  // when it is no folder.
  virtual std::unique_ptr<Files> Folder(std::string_view /*name*/) { return nullptr; }

  // ---- folders of files that come and go (mail in and out, keys) ----
  // The names of the regular files in this folder, sorted; links and folders are left out.
  virtual std::vector<std::string> List() { return {}; }
  // Renames within this folder, replacing what stands under to. False when it failed.
  virtual bool Rename(std::string_view /*from*/, std::string_view /*to*/) { return false; }
  // Makes the folder name (one level) unless it is there; true when it is a folder afterwards.
  virtual bool MakeFolder(std::string_view /*name*/) { return false; }
  // Writes a new file that only its owner may read or write (a secret key); an existing file
  // under the name is never replaced. False when it failed or the name was taken.
  virtual bool WriteSecret(std::string_view /*name*/, std::string_view /*data*/) { return false; }
  // True when the regular file grants nothing to its group or others; nullopt when it is no
  // regular file or cannot be looked at.
  virtual std::optional<bool> OwnerOnly(std::string_view /*name*/) { return std::nullopt; }
  // When the file was last changed, in seconds since 1970 (UTC); nullopt when it cannot be told.
  virtual std::optional<int64_t> ModifiedTime(std::string_view /*name*/) { return std::nullopt; }
  // Up to maxBytes from the start of the regular file name, never through a link and never
  // waiting on a pipe or a device someone put in its place; nullopt when it is no regular file
  // or cannot be read.
  virtual std::optional<std::string> ReadRegular(std::string_view name, int64_t maxBytes) {
    const std::vector<std::string> names = List();
    if (std::find(names.begin(), names.end(), name) == names.end()) return std::nullopt;
    return ReadAt(name, 0, maxBytes);
  }
  // Renames from to `to` (either may name a file in a folder below this one) unless something
  // stands under `to`: what is there is never replaced. False when it failed or `to` was taken.
  virtual bool RenameNoReplace(std::string_view from, std::string_view to) {
    return Probe(to) == Presence::kMissing && Rename(from, to);
  }
  // The folder these names are in, for the sysop's messages; empty when it cannot be told.
  virtual std::string Location() { return {}; }

  // ---- folders several users share ----
  // Owner and access of name ("" for the folder itself); nullopt when nothing is there.
  virtual std::optional<FileFacts> Facts(std::string_view /*name*/) { return std::nullopt; }
  // Where a file is refused for a reason the sysop must hear (a link someone else planted),
  // the line goes here, once per file; lines from before it was set are passed on when it is.
  // Folders of this one tell the same place.
  virtual void SetNotice(std::function<void(const std::string&)> /*notice*/) {}
  // Why the last operation that failed did, in words ("permission denied in /var/www");
  // empty when it cannot be told.
  virtual std::string LastFault() { return {}; }

  // ---- folders shared with another program of the folder's group (a mailer's outbound) ----
  // Every name in this folder, whatever stands under it (files, links, folders, pipes), sorted.
  virtual std::vector<std::string> Entries() { return List(); }
  // True when the names in this folder can be listed.
  virtual bool FolderReadable() { return true; }
  // Gives name (a file or a folder, never a link) the group of the folder it stands in, and lets
  // that group read and write it (and search it, a folder), whatever the umask was. True when
  // afterwards the folder's owner or the folder's group may read and write it.
  virtual bool ShareWithFolderGroup(std::string_view /*name*/) { return false; }
};

}  // namespace platform
