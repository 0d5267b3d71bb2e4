#pragma once
// Files and folders as the local commands need them. Paths are UTF-8 texts used as the page gives
// them: absolute, or relative to the process's current folder; never normalised or confined.
// Every operation fails with an error text of os_error.hpp; a path holding a NUL character fails
// with kPathHoldsNul before the system is asked anything.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "platform/large_buffer.hpp"

namespace vb::platform {

enum class PathKind { folder, file };

struct PathStatus {
  PathKind kind = PathKind::file;
  // False only for a device, pipe or socket, on systems whose files can be those.
  bool regular = true;
};

// What `path` names, links followed: a dangling link, a missing path and the empty path fail.
Result<PathStatus> stat_path(std::string_view path);

// The path without its last component by the system's path rules (a trailing separator is
// ignored); nothing for a path that is only a root; "" for a single relative name.
std::optional<std::string> parent_path(std::string_view path);

// Creates `path` and every missing folder above it. The empty path and a root succeed at once. An
// existing folder (or a link to one) succeeds; anything else in the way fails with the system's
// already-exists error. Folders created before a failure stay.
Status<> create_dir_all(std::string_view path);

// Removes the folder `path` with everything in it, depth first, without recursion, never following
// a link: a link to a folder, at the top or inside, is removed as a link and its target stays.
// Nor does it enter another file system: a folder mounted inside (a bind mount of the same file
// system included) fails the removal with EBUSY's text, whole with everything in it, and a mount
// point at the top fails before anything is removed. A folder the system still finds not empty is
// listed again, up to 50 times (file systems that skip entries while others are removed, names
// renamed away while still open). What was removed before a failure stays removed. Any depth takes
// a few open files only. On Windows, where the current folder cannot be removed, the current
// folder and every folder that holds it fail before anything is removed.
Status<> remove_tree(std::string_view path);

// The path a removal of `path` acts on. On POSIX, a path ending in "." or ".." stands for the
// folder the system names for it, links and ".." resolved as the system resolves them ("a/link/.."
// is the parent of the link's target): the path without those parts when that is the folder
// itself, else the folder's own path. Before anything is removed, the root fails with EBUSY's text
// and a path that leaves no name (".", "a/..") with EINVAL's. A path that names no folder
// ("a/missing/..") comes back unchanged: its removal finds nothing. On Windows the system path
// form takes such parts away by name, and every path comes back unchanged.
Result<std::string> removal_target(std::string_view path);

// Removes the file `path` (a link is removed as itself), read-only files included where the
// system allows it.
Status<> remove_file(std::string_view path);

// Renames `from` to `to`, replacing an existing file at `to`; never copies across volumes.
// Creates no folder.
Status<> rename_path(std::string_view from, std::string_view to);

// What a read of a file without a size (a pipe, a device) takes at most: such a file may never
// end, and its bytes would fill the memory.
inline constexpr std::uint64_t kStreamReadLimit = std::uint64_t{64} << 20;
inline constexpr std::uint64_t kNoReadLimit = UINT64_MAX;

// The whole content of a file as bytes: FileReader::open, then read_all(limit). More than `limit`
// bytes, of any kind of file, fail with kReadLimitPassed.
Result<std::string> read_whole_file(std::string_view path, std::uint64_t limit = kStreamReadLimit);

// A file open for reading from its start. A folder fails to open. Opening never waits for a peer:
// a pipe without writer opens (and reads as empty), and a read that would wait for one fails with
// the system's error.
class FileReader {
 public:
  static Result<FileReader> open(std::string_view path);
  FileReader(FileReader&& other) noexcept;
  FileReader& operator=(FileReader&& other) noexcept;
  ~FileReader();

  // The size the system gives for a regular file; nothing for a pipe, a device or the like.
  std::optional<std::uint64_t> size() const { return size_; }
  // Up to `count` bytes from where the last read ended into `into`; 0 at the end of the file. A
  // read that would wait for a pipe's writer fails with the system's error.
  Result<std::size_t> read_some(char* into, std::size_t count) const;
  // Every byte from the start to the end the reads meet; more than `limit` bytes fail with
  // kReadLimitPassed (a file whose size is already past it, before anything is read).
  Result<ByteBuffer> read_all(std::uint64_t limit) const;

 private:
  FileReader(std::intptr_t native, std::optional<std::uint64_t> size)
      : native_(native), size_(size) {}
  void close();
  std::intptr_t native_;
  std::optional<std::uint64_t> size_;
};

// Replaces the whole content of the file `path` with `bytes`, creating the file when missing (its
// folder must exist). A failure never leaves the file cut or half written where the system can
// avoid it: the bytes go to a new file beside the target, unnamed until it is complete where the
// file system allows it (else named by save_temp_name), which then takes the target's place with
// its owner, group, mode and extended attributes (ACLs and security labels included) on POSIX, its
// attributes, security and streams on Windows. A link is replaced at its final path. A file with
// several hard links, a device or pipe, a file in a folder where no file may be created, and a
// file whose owner or attributes cannot be carried over (or not be told) are written in place,
// where the old text is cut only once the new one has its room, or put back when the writing fails
// (rewrite_in_place). A failed save of a new file leaves no file; a failed save of an existing one
// leaves it as it was. Never blocks on a pipe without reader. A save through a new file also
// removes the temporary files earlier saves of the note left when they were stopped halfway, told
// by their names and their own file numbers; one another save still writes stays.
Status<> write_file_safely(std::string_view path, std::string_view bytes);

struct DirEntry {
  std::string name;     // the entry's own name, as UTF-8 (undecodable units become U+FFFD)
  bool is_dir = false;  // a folder; a link to a folder is not one (no entry is followed)
};

// The entries of one folder in the order the system returns them, "." and ".." left out. The empty
// path fails with the system's not-found error.
Result<std::vector<DirEntry>> list_dir(std::string_view path);

}  // namespace vb::platform
