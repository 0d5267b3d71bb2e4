// Whole-file reading and the safe whole-file write.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "platform/file_system.hpp"
#include "platform/large_buffer.hpp"
#include "platform/os_error.hpp"
#include "platform/posix/path_text.hpp"

namespace vb::platform {

namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() { reset(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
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
// than the disk itself. The bytes go through one reused aligned buffer; the unaligned end, and
// everything on a file system that refuses direct writes, goes the usual way.
Status<> write_new_file(int fd, const char* path, std::string_view bytes) {
  constexpr std::size_t kDirectFrom = std::size_t{16} << 20;
  constexpr std::size_t kAlign = 4096;
  constexpr std::size_t kBuffer = std::size_t{8} << 20;
  if (bytes.size() < kDirectFrom) return write_all(fd, bytes);
  FileDescriptor direct(::open(path, O_WRONLY | O_DIRECT | O_CLOEXEC));
  void* raw = nullptr;
  if (!direct || ::posix_memalign(&raw, kAlign, kBuffer) != 0) return write_all(fd, bytes);
  const std::unique_ptr<char, decltype(&std::free)> buffer(static_cast<char*>(raw), &std::free);
  const std::size_t aligned = bytes.size() / kAlign * kAlign;
  std::size_t done = 0;
  while (done < aligned) {
    const std::size_t count = std::min(kBuffer, aligned - done);
    std::memcpy(buffer.get(), bytes.data() + done, count);
    const ssize_t written = ::pwrite(direct.get(), buffer.get(), count, static_cast<off_t>(done));
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno == EINVAL && done == 0) return write_all(fd, bytes);
    if (written < 0) return fail(last_os_error_text());
    if (written == 0) return fail(std::string(kWriteZero));
    done += static_cast<std::size_t>(written);
    // A short direct write leaves the rest unaligned: it goes the usual way.
    if (static_cast<std::size_t>(written) < count) break;
  }
  return write_all_at(fd, bytes.substr(done), static_cast<off_t>(done));
}

// Cuts the file, then writes from its start. Used where no replacement is possible.
Status<> write_in_place(int fd, bool regular, std::string_view bytes) {
  if (regular && ::ftruncate(fd, 0) != 0) return fail(last_os_error_text());
  return write_all(fd, bytes);
}

std::string folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A hidden name beside `final_path`: ".<start of the name>.XXXXXX", short enough for any name.
std::string temp_template(const std::string& final_path) {
  const auto slash = final_path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : final_path.substr(0, slash);
  std::string name = slash == std::string::npos ? final_path : final_path.substr(slash + 1);
  if (name.size() > 64) name.resize(64);
  return folder + "/." + name + ".XXXXXX";
}

void sync_folder(const std::string& path) {
  FileDescriptor dir(::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) ::fsync(dir.get());
}

}  // namespace

Result<FileReader> FileReader::open(std::string_view path) {
  auto c_path = posix::c_path(path);
  if (!c_path) return fail(std::move(c_path).error());
  FileDescriptor fd(::open(c_path->c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return fail(last_os_error_text());
  struct stat st {};
  if (::fstat(fd.get(), &st) == 0 && S_ISDIR(st.st_mode)) return fail(os_error_text(EISDIR));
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

Result<std::size_t> FileReader::read_at(std::uint64_t offset, char* into, std::size_t count) const {
  count = std::min(count, std::size_t{1} << 30);
  for (;;) {
    const ssize_t got = ::pread(static_cast<int>(native_), into, count, static_cast<off_t>(offset));
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return fail(last_os_error_text());
  }
}

Result<ByteBuffer> FileReader::read_all() const {
  // One byte more than the known size, so the end is met without growing the buffer.
  const std::uint64_t known = size_.value_or(0);
  if (known >= SIZE_MAX / 2) return fail(std::string(kOutOfMemory));
  ByteBuffer buffer = ByteBuffer::with_capacity(static_cast<std::size_t>(known) + 1);
  if (buffer.capacity() == 0) return fail(std::string(kOutOfMemory));
  const int fd = static_cast<int>(native_);
  if (size_ && ::lseek(fd, 0, SEEK_SET) < 0) return fail(last_os_error_text());
  std::size_t filled = 0;
  for (;;) {
    if (filled == buffer.capacity()) {
      ByteBuffer larger = ByteBuffer::with_capacity(buffer.capacity() * 2);
      if (larger.capacity() == 0) return fail(std::string(kOutOfMemory));
      std::memcpy(larger.data(), buffer.data(), filled);
      buffer = std::move(larger);
    }
    const ssize_t got = ::read(fd, buffer.data() + filled, buffer.capacity() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error_text());
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  buffer.set_size(filled);
  return buffer;
}

Status<> write_file_safely(std::string_view path, std::string_view bytes) {
  auto c_path = posix::c_path(path);
  if (!c_path) return fail(std::move(c_path).error());

  // Open as the plain write would, so its refusals (a folder, a missing folder, no right) answer
  // first and a missing file is created. O_NONBLOCK keeps a pipe without reader from hanging us.
  FileDescriptor target(::open(c_path->c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666));
  if (!target) return fail(last_os_error_text());
  const int flags = ::fcntl(target.get(), F_GETFL);
  if (flags >= 0) ::fcntl(target.get(), F_SETFL, flags & ~O_NONBLOCK);
  struct stat st {};
  if (::fstat(target.get(), &st) != 0) return fail(last_os_error_text());

  const bool regular = S_ISREG(st.st_mode);
  // Devices, pipes and hard-linked files must stay the very same entry.
  if (!regular || st.st_nlink > 1) return write_in_place(target.get(), regular, bytes);

  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(c_path->c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return fail(last_os_error_text());
  const std::string final_path = resolved.get();

  std::string temp_path = temp_template(final_path);
  FileDescriptor temp(::mkstemp(temp_path.data()));
  if (!temp) {
    const int error = errno;
    // A folder that takes no new file (but lets this one be written) keeps the plain write.
    if (error == EACCES || error == EPERM) return write_in_place(target.get(), regular, bytes);
    return fail(os_error_text(error));
  }
  ::fcntl(temp.get(), F_SETFD, FD_CLOEXEC);

  auto discard = [&](std::string error) -> Status<> {
    temp.reset();
    ::unlink(temp_path.c_str());
    return fail(std::move(error));
  };

  // The replacement keeps the owner and permissions; if the owner cannot be kept, write in place.
  if (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) {
    if (::fchown(temp.get(), st.st_uid, st.st_gid) != 0) {
      temp.reset();
      ::unlink(temp_path.c_str());
      return write_in_place(target.get(), regular, bytes);
    }
  }
  if (::fchmod(temp.get(), st.st_mode & 07777) != 0) return discard(last_os_error_text());
  if (auto written = write_new_file(temp.get(), temp_path.c_str(), bytes); !written) {
    return discard(std::move(written).error());
  }
  if (::fsync(temp.get()) != 0) return discard(last_os_error_text());
  if (::close(temp.release()) != 0) return discard(last_os_error_text());
  target.reset();
  if (::rename(temp_path.c_str(), final_path.c_str()) != 0) return discard(last_os_error_text());
  sync_folder(final_path);
  return ok();
}

}  // namespace vb::platform
