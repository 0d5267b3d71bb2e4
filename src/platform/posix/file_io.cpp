// Whole-file reading and the safe whole-file write.

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "platform/file_system.hpp"
#include "platform/in_place_rewrite.hpp"
#include "platform/large_buffer.hpp"
#include "platform/os_error.hpp"
#include "platform/posix/path_text.hpp"
#include "platform/posix/retry_eintr.hpp"
#include "platform/read_to_end.hpp"
#include "platform/save_temp_name.hpp"

namespace vb::platform {

namespace {

using posix::retry_eintr;

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() { reset(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.release();
    }
    return *this;
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

Status<> write_all(int fd, std::string_view bytes) {
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const std::size_t chunk = left < (std::size_t{1} << 30) ? left : (std::size_t{1} << 30);
    const ssize_t written = ::write(fd, data, chunk);
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error_text());
    }
    if (written == 0) return fail(std::string(kWriteZero));
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  return ok();
}

// Every byte from where `fd` stands to its end.
Result<std::string> read_all_from(int fd) {
  std::string text;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = retry_eintr([&] { return ::read(fd, buffer, sizeof buffer); });
    if (got < 0) return fail(last_os_error_text());
    if (got == 0) return text;
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

// Writes `bytes` from `offset` with pwrite, to the end.
Status<> write_all_at(int fd, std::string_view bytes, off_t offset) {
  while (!bytes.empty()) {
    const std::size_t chunk = std::min(bytes.size(), std::size_t{1} << 30);
    const ssize_t written = ::pwrite(fd, bytes.data(), chunk, offset);
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error_text());
    }
    if (written == 0) return fail(std::string(kWriteZero));
    bytes.remove_prefix(static_cast<std::size_t>(written));
    offset += written;
  }
  return ok();
}

// A new file's content, written past the page cache when it is large: the cache would take a
// fresh page of memory for every 4 KiB, and on a virtual machine those first touches cost more
// than the disk itself. The bytes go through one reused aligned buffer, with O_DIRECT set on the
// descriptor itself (a second open by name could meet another file); the unaligned end, and
// everything on a file system that refuses direct writes, goes the usual way.
Status<> write_new_file(int fd, std::string_view bytes) {
  constexpr std::size_t kDirectFrom = std::size_t{16} << 20;
  constexpr std::size_t kAlign = 4096;
  constexpr std::size_t kBuffer = std::size_t{8} << 20;
  if (bytes.size() < kDirectFrom) return write_all(fd, bytes);
  const int flags = ::fcntl(fd, F_GETFL);
  void* raw = nullptr;
  if (flags < 0 || ::posix_memalign(&raw, kAlign, kBuffer) != 0) return write_all(fd, bytes);
  const std::unique_ptr<char, decltype(&std::free)> buffer(static_cast<char*>(raw), &std::free);
  if (::fcntl(fd, F_SETFL, flags | O_DIRECT) != 0) return write_all(fd, bytes);
  const std::size_t aligned = bytes.size() / kAlign * kAlign;
  std::size_t done = 0;
  while (done < aligned) {
    const std::size_t count = std::min(kBuffer, aligned - done);
    std::memcpy(buffer.get(), bytes.data() + done, count);
    const ssize_t written = ::pwrite(fd, buffer.get(), count, static_cast<off_t>(done));
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno == EINVAL && done == 0) break;  // no direct writes here after all
    if (written < 0) return fail(last_os_error_text());
    if (written == 0) return fail(std::string(kWriteZero));
    done += static_cast<std::size_t>(written);
    // A short direct write leaves the rest unaligned: it goes the usual way.
    if (static_cast<std::size_t>(written) < count) break;
  }
  if (::fcntl(fd, F_SETFL, flags) != 0) return fail(last_os_error_text());
  return write_all_at(fd, bytes.substr(done), static_cast<off_t>(done));
}

// Where the note must stay the very file: a device or pipe takes the bytes as they come; a regular
// file gets them over its old text, which is never lost on the way (rewrite_in_place).
Status<> write_in_place(int fd, const struct stat& st, const std::string& path,
                        std::string_view bytes) {
  if (!S_ISREG(st.st_mode)) return write_all(fd, bytes);
  // The old text, read through a descriptor of its own (the note was opened for writing only),
  // when the path still leads to the note.
  std::optional<std::string> old_text;
  std::string unkept = os_error_text(EACCES);
  FileDescriptor reader(retry_eintr(
      [&] { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }));
  struct stat read_st {};
  if (!reader) {
    unkept = last_os_error_text();
  } else if (::fstat(reader.get(), &read_st) == 0 && read_st.st_dev == st.st_dev &&
             read_st.st_ino == st.st_ino) {
    auto read = read_all_from(reader.get());
    if (read) {
      old_text = std::move(*read);
    } else {
      unkept = std::move(read).error();
    }
  }
  const InPlaceSteps steps{
      [fd](std::uint64_t size) -> Result<bool> {
        if (size == 0) return true;
        const int reserved = retry_eintr(
            [&] { return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)); });
        if (reserved == 0) return true;
        if (errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL) return false;
        return fail(last_os_error_text());
      },
      [fd](std::uint64_t offset, std::string_view text) {
        return write_all_at(fd, text, static_cast<off_t>(offset));
      },
      [fd](std::uint64_t size) -> Status<> {
        if (retry_eintr([&] { return ::ftruncate(fd, static_cast<off_t>(size)); }) != 0) {
          return fail(last_os_error_text());
        }
        return ok();
      },
      [fd]() -> Status<> {
        if (retry_eintr([&] { return ::fsync(fd); }) != 0) return fail(last_os_error_text());
        return ok();
      },
  };
  const std::optional<std::string_view> kept =
      old_text ? std::optional<std::string_view>(*old_text) : std::nullopt;
  return rewrite_in_place(steps, kept, static_cast<std::uint64_t>(st.st_size), bytes, unkept);
}

std::uint64_t random_bits() {
  std::uint64_t value = 0;
  if (::getrandom(&value, sizeof value, GRND_NONBLOCK) == sizeof value) return value;
  static std::atomic<std::uint64_t> counter{0};
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return (static_cast<std::uint64_t>(now.tv_nsec) << 20) ^ static_cast<std::uint64_t>(now.tv_sec) ^
         (static_cast<std::uint64_t>(::getpid()) << 40) ^ counter++;
}

// An entry as the file calls reach it: an open folder and a name in it. Working from the folder's
// descriptor, no path is ever built, so a current folder deeper than the path length limit works.
struct Place {
  FileDescriptor folder;
  std::string name;
};

// Where `path` leads with its links followed: the folder of the final entry and its name there
// (a name that does not exist yet, for a new file or a dangling link).
Result<Place> final_place(std::string path) {
  FileDescriptor base;  // the folder a relative link is read against; none: the current one
  for (int hops = 0; hops <= 40; ++hops) {
    const auto slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    if (slash == 0) folder = "/";
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) return fail(os_error_text(EISDIR));
    FileDescriptor dir(retry_eintr([&] {
      return ::openat(base ? base.get() : AT_FDCWD, folder.c_str(),
                      O_PATH | O_DIRECTORY | O_CLOEXEC);
    }));
    if (!dir) return fail(last_os_error_text());
    struct stat st {};
    if (retry_eintr([&] { return ::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW); }) !=
        0) {
      if (errno == ENOENT) return Place{std::move(dir), std::move(name)};
      return fail(last_os_error_text());
    }
    if (!S_ISLNK(st.st_mode)) return Place{std::move(dir), std::move(name)};
    std::string target(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 256, '\0');
    for (;;) {
      const ssize_t got = retry_eintr(
          [&] { return ::readlinkat(dir.get(), name.c_str(), target.data(), target.size()); });
      if (got < 0) return fail(last_os_error_text());
      if (static_cast<std::size_t>(got) < target.size()) {
        target.resize(static_cast<std::size_t>(got));
        break;
      }
      target.resize(target.size() * 2);
    }
    path = std::move(target);
    base = std::move(dir);
  }
  return fail(os_error_text(ELOOP));
}

// The new file a save writes; unnamed until it is complete, where the system allows that.
struct TempFile {
  FileDescriptor fd;
  std::string name;  // empty while it has none
};

bool unnamed_files_can_be_linked() {
  return ::access("/proc/self/fd", X_OK) == 0;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when `name` in `folder` is still the file open as `fd`.
bool still_named(int folder, const std::string& name, int fd) {
  struct stat open_file {};
  struct stat named {};
  return ::fstat(fd, &open_file) == 0 &&
         retry_eintr(
             [&] { return ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW); }) == 0 &&
         same_file(open_file, named);
}

// A save holds a lock on its new file for as long as it writes it: a temporary file nobody holds
// was left by a save that was stopped.
bool hold_while_saving(int fd) {
  return retry_eintr([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) == 0 || errno != EWOULDBLOCK;
}

// The temporary name that proves the file open as `fd` is this program's: its own inode number.
std::optional<std::string> own_temp_name(int fd, const std::string& final_name) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return save_temp_name(final_name, static_cast<std::uint64_t>(st.st_ino));
}

// Gives the named file `temp` its own temporary name; where that cannot be, it keeps the random
// one, which no clean-up takes for a leftover.
void give_own_name(int folder, TempFile& temp, const std::string& final_name) {
  const auto own = own_temp_name(temp.fd.get(), final_name);
  if (!own) return;
  // Never over an entry of that name: a user's file stays.
  if (retry_eintr([&] {
        return ::renameat2(folder, temp.name.c_str(), folder, own->c_str(), RENAME_NOREPLACE);
      }) == 0) {
    temp.name = *own;
    return;
  }
  if (errno != EINVAL && errno != ENOSYS) return;
  // No such rename on this file system: a second name, then the first one goes.
  if (retry_eintr([&] { return ::linkat(folder, temp.name.c_str(), folder, own->c_str(), 0); }) ==
      0) {
    retry_eintr([&] { return ::unlinkat(folder, temp.name.c_str(), 0); });
    temp.name = *own;
  }
}

// A new file in `folder` for the text of `final_name`, or the error code of its creation.
Result<TempFile, int> make_temp(int folder, const std::string& final_name, mode_t mode) {
  if (unnamed_files_can_be_linked()) {
    FileDescriptor fd(
        retry_eintr([&] { return ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode); }));
    if (fd) {
      hold_while_saving(fd.get());  // before it has a name: nobody else can reach it yet
      return TempFile{std::move(fd), {}};
    }
    // Older kernels and some file systems have no unnamed files: a named one then.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return fail(errno);
  }
  for (int attempt = 0; attempt < 64; ++attempt) {
    std::string name = save_temp_name(final_name, random_bits());
    FileDescriptor fd(retry_eintr([&] {
      return ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      mode);
    }));
    if (!fd) {
      if (errno != EEXIST) return fail(errno);
      continue;
    }
    hold_while_saving(fd.get());
    TempFile temp{std::move(fd), std::move(name)};
    give_own_name(folder, temp, final_name);
    return temp;
  }
  return fail(EEXIST);
}

// Removes the temporary files that saves of this note left when they were stopped before the
// end: only a plain file whose name holds its own inode number, and that no other save holds.
void remove_leftovers(int folder, const std::string& final_name) {
  FileDescriptor listed(
      retry_eintr([&] { return ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (!listed) return;
  DIR* stream = ::fdopendir(listed.get());
  if (!stream) return;
  listed.release();
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(stream);
    if (!entry && errno == EINTR) continue;
    if (!entry) break;
    const std::string name = entry->d_name;
    const auto number = save_temp_number(name, final_name);
    if (!number) continue;
    // Open for writing: where locks are byte ranges (NFS), an exclusive one needs it.
    FileDescriptor fd(retry_eintr([&] {
      return ::openat(folder, name.c_str(),
                      O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    }));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (static_cast<std::uint64_t>(st.st_ino) != *number) continue;  // a user's file
    if (retry_eintr([&] { return ::flock(fd.get(), LOCK_EX | LOCK_NB); }) != 0) continue;
    if (still_named(folder, name, fd.get())) {
      retry_eintr([&] { return ::unlinkat(folder, name.c_str(), 0); });
    }
  }
  ::closedir(stream);
}

// Removes what the save made; an unnamed file goes with its descriptor.
void discard(int folder, TempFile& temp) {
  if (!temp.name.empty() && still_named(folder, temp.name, temp.fd.get())) {
    retry_eintr([&] { return ::unlinkat(folder, temp.name.c_str(), 0); });
  }
  temp.fd.reset();
  temp.name.clear();
}

// Gives the complete file its final name, in place of the entry there if any; 0 or the error.
int put_in_place(int folder, TempFile& temp, const std::string& final_name, bool replacing) {
  if (temp.name.empty()) {
    const std::string self = "/proc/self/fd/" + std::to_string(temp.fd.get());
    auto link_as = [&](const std::string& name) {
      return retry_eintr([&] {
        return ::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW);
      });
    };
    if (!replacing) {
      if (link_as(final_name) == 0) return 0;
      if (errno != EEXIST) return errno;  // made meanwhile by someone else: replace it
    }
    // A link cannot replace a name: a name of its own first, then the rename over the target.
    if (const auto own = own_temp_name(temp.fd.get(), final_name); own && link_as(*own) == 0) {
      temp.name = *own;
    }
    for (int attempt = 0; temp.name.empty(); ++attempt) {
      std::string name = save_temp_name(final_name, random_bits());
      if (link_as(name) == 0) {
        temp.name = std::move(name);
      } else if (errno != EEXIST || attempt == 63) {
        return errno;
      }
    }
  }
  if (retry_eintr(
          [&] { return ::renameat(folder, temp.name.c_str(), folder, final_name.c_str()); }) != 0) {
    return errno;
  }
  temp.name.clear();
  return 0;
}

void sync_folder(int folder) {
  FileDescriptor dir(
      retry_eintr([&] { return ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (dir) retry_eintr([&] { return ::fsync(dir.get()); });
}

// The names of the extended attributes of `fd`; none where the file system has none; nothing
// when they cannot be listed.
std::optional<std::vector<std::string>> xattr_names(int fd) {
  for (;;) {
    const ssize_t size = retry_eintr([&] { return ::flistxattr(fd, nullptr, 0); });
    if (size < 0) {
      if (errno == ENOTSUP) return std::vector<std::string>{};
      return std::nullopt;
    }
    std::string list(static_cast<std::size_t>(size), '\0');
    const ssize_t got =
        size == 0 ? 0 : retry_eintr([&] { return ::flistxattr(fd, list.data(), list.size()); });
    if (got < 0 && errno == ERANGE) continue;  // grew meanwhile
    if (got < 0) return std::nullopt;
    std::vector<std::string> names;
    for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
      const std::size_t end = list.find('\0', at);
      if (end == std::string::npos || end == at) break;
      names.push_back(list.substr(at, end - at));
      at = end + 1;
    }
    return names;
  }
}

std::optional<std::string> xattr_value(int fd, const std::string& name) {
  for (;;) {
    const ssize_t size = retry_eintr([&] { return ::fgetxattr(fd, name.c_str(), nullptr, 0); });
    if (size < 0) return std::nullopt;
    std::string value(static_cast<std::size_t>(size), '\0');
    const ssize_t got = size == 0 ? 0 : retry_eintr([&] {
      return ::fgetxattr(fd, name.c_str(), value.data(), value.size());
    });
    if (got < 0 && errno == ERANGE) continue;
    if (got < 0) return std::nullopt;
    value.resize(static_cast<std::size_t>(got));
    return value;
  }
}

// Makes the extended attributes of `to` those of `from`: ACLs and security labels are kept
// there, and a default ACL of the folder must not add one the note did not have.
bool carry_xattrs(int from, int to) {
  const auto wanted = xattr_names(from);
  const auto present = xattr_names(to);
  if (!wanted || !present) return false;
  auto has = [](const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  for (const std::string& name : *present) {
    if (!has(*wanted, name) && retry_eintr([&] { return ::fremovexattr(to, name.c_str()); }) != 0 &&
        errno != ENODATA) {
      return false;
    }
  }
  for (const std::string& name : *wanted) {
    const auto value = xattr_value(from, name);
    if (!value) return false;
    if (has(*present, name) && xattr_value(to, name) == value) continue;
    if (retry_eintr(
            [&] { return ::fsetxattr(to, name.c_str(), value->data(), value->size(), 0); }) != 0) {
      return false;
    }
  }
  return true;
}

// Gives the new file what the note had: owner and group (a setgid folder gives its own group to
// a new file), extended attributes, then the mode, which a change of owner may have cut. False
// when any of them cannot be carried, or the result not be told.
bool carry_attributes(int from, const struct stat& old, int to) {
  struct stat now {};
  if (::fstat(to, &now) != 0) return false;
  if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
      retry_eintr([&] { return ::fchown(to, old.st_uid, old.st_gid); }) != 0) {
    return false;
  }
  if (!carry_xattrs(from, to)) return false;
  if (retry_eintr([&] { return ::fchmod(to, old.st_mode & 07777); }) != 0) return false;
  if (::fstat(to, &now) != 0) return false;
  return now.st_uid == old.st_uid && now.st_gid == old.st_gid &&
         (now.st_mode & 07777) == (old.st_mode & 07777);
}

// Writes `bytes` into `temp`, makes them durable and gives the file its final name.
Status<> complete(Place& place, TempFile& temp, std::string_view bytes, bool replacing) {
  const int folder = place.folder.get();
  if (auto written = write_new_file(temp.fd.get(), bytes); !written) {
    discard(folder, temp);
    return written;
  }
  if (retry_eintr([&] { return ::fsync(temp.fd.get()); }) != 0) {
    const std::string error = last_os_error_text();
    discard(folder, temp);
    return fail(error);
  }
  if (const int error = put_in_place(folder, temp, place.name, replacing); error != 0) {
    discard(folder, temp);
    return fail(os_error_text(error));
  }
  temp.fd.reset();
  sync_folder(folder);
  remove_leftovers(folder, place.name);
  return ok();
}

// A save where nothing is yet: the file appears only with its whole text.
Status<> write_new_note(const std::string& path, std::string_view bytes) {
  if (path.empty()) return fail(os_error_text(ENOENT));
  auto place = final_place(path);
  if (!place) return fail(std::move(place).error());
  auto temp = make_temp(place->folder.get(), place->name, 0666);
  if (!temp) return fail(os_error_text(temp.error()));
  return complete(*place, *temp, bytes, false);
}

}  // namespace

Result<FileReader> FileReader::open(std::string_view path) {
  auto c_path = posix::c_path(path);
  if (!c_path) return fail(std::move(c_path).error());
  // A pipe without writer or a device without carrier opens at once; reads that would wait for
  // the peer fail instead of holding the window.
  FileDescriptor fd(retry_eintr(
      [&] { return ::open(c_path->c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }));
  if (!fd) return fail(last_os_error_text());
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(last_os_error_text());
  if (S_ISDIR(st.st_mode)) return fail(os_error_text(EISDIR));
  std::optional<std::uint64_t> size;
  if (S_ISREG(st.st_mode)) size = static_cast<std::uint64_t>(st.st_size);
  return FileReader(fd.release(), size);
}

FileReader::FileReader(FileReader&& other) noexcept : native_(other.native_), size_(other.size_) {
  other.native_ = -1;
}

FileReader& FileReader::operator=(FileReader&& other) noexcept {
  if (this != &other) {
    close();
    native_ = other.native_;
    size_ = other.size_;
    other.native_ = -1;
  }
  return *this;
}

FileReader::~FileReader() {
  close();
}

void FileReader::close() {
  if (native_ >= 0) ::close(static_cast<int>(native_));
  native_ = -1;
}

Result<std::size_t> FileReader::read_some(char* into, std::size_t count) const {
  count = std::min(count, std::size_t{1} << 30);
  const ssize_t got = retry_eintr([&] { return ::read(static_cast<int>(native_), into, count); });
  if (got < 0) return fail(last_os_error_text());
  return static_cast<std::size_t>(got);
}

Result<ByteBuffer> FileReader::read_all(std::uint64_t limit) const {
  if (size_ && ::lseek(static_cast<int>(native_), 0, SEEK_SET) < 0) {
    return fail(last_os_error_text());
  }
  return read_to_end(size_, limit,
                     [this](char* into, std::size_t room) { return read_some(into, room); });
}

Status<> write_file_safely(std::string_view path, std::string_view bytes) {
  auto c_path = posix::c_path(path);
  if (!c_path) return fail(std::move(c_path).error());

  // Open as the plain write would, so its refusals (a folder, a missing folder, no right) answer
  // first; but create nothing yet. O_NONBLOCK keeps a pipe without reader from hanging us.
  FileDescriptor target(retry_eintr(
      [&] { return ::open(c_path->c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }));
  if (!target) {
    if (errno == ENOENT) return write_new_note(*c_path, bytes);
    return fail(last_os_error_text());
  }
  const int flags = ::fcntl(target.get(), F_GETFL);
  if (flags >= 0) ::fcntl(target.get(), F_SETFL, flags & ~O_NONBLOCK);
  struct stat st {};
  if (::fstat(target.get(), &st) != 0) return fail(last_os_error_text());

  // Devices, pipes and hard-linked files must stay the very same entry.
  if (!S_ISREG(st.st_mode) || st.st_nlink > 1)
    return write_in_place(target.get(), st, *c_path, bytes);

  // The entry the path leads to now; one that is no longer the opened file is left alone.
  auto place = final_place(*c_path);
  struct stat there {};
  if (!place ||
      retry_eintr([&] {
        return ::fstatat(place->folder.get(), place->name.c_str(), &there, AT_SYMLINK_NOFOLLOW);
      }) != 0 ||
      there.st_dev != st.st_dev || there.st_ino != st.st_ino) {
    return write_in_place(target.get(), st, *c_path, bytes);
  }

  auto temp = make_temp(place->folder.get(), place->name, 0600);
  if (!temp) {
    // A folder that takes no new file (but lets this one be written) keeps the note in place.
    if (temp.error() == EACCES || temp.error() == EPERM) {
      return write_in_place(target.get(), st, *c_path, bytes);
    }
    return fail(os_error_text(temp.error()));
  }
  if (!carry_attributes(target.get(), st, temp->fd.get())) {
    discard(place->folder.get(), *temp);
    return write_in_place(target.get(), st, *c_path, bytes);
  }
  target.reset();
  return complete(*place, *temp, bytes, true);
}

}  // namespace vb::platform
