// Whole-file reading and the safe whole-file write.

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>

#include "platform/file_system.hpp"
#include "platform/os_error.hpp"
#include "platform/win32/system_path.hpp"

namespace vb::platform {

using win32::Handle;
using win32::kShareAll;

namespace {

Status<> write_all(HANDLE h, std::string_view bytes) {
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const DWORD chunk = left < (DWORD{1} << 30) ? static_cast<DWORD>(left) : (DWORD{1} << 30);
    DWORD written = 0;
    if (!WriteFile(h, data, chunk, &written, nullptr)) return fail(last_os_error_text());
    if (written == 0) return fail(std::string(kWriteZero));
    data += written;
    left -= written;
  }
  return ok();
}

// Cut the open file to nothing and write from its start: where no replacement can be made.
Status<> write_in_place(HANDLE h, std::string_view bytes) {
  FILE_ALLOCATION_INFO allocation{};
  if (!SetFileInformationByHandle(h, FileAllocationInfo, &allocation, sizeof allocation)) {
    FILE_END_OF_FILE_INFO end{};
    if (!SetFileInformationByHandle(h, FileEndOfFileInfo, &end, sizeof end)) {
      return fail(last_os_error_text());
    }
  }
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(h, start, nullptr, FILE_BEGIN)) return fail(last_os_error_text());
  return write_all(h, bytes);
}

// The final path of an open file (links resolved), in the long-path form.
std::wstring final_path_of(HANDLE h) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return {};
    if (n < buffer.size()) {
      buffer.resize(n);
      return buffer;
    }
    buffer.resize(n + 1);
  }
}

// A hidden-by-name file beside the target: ".<start of the name>.<random>.tmp".
std::wstring temp_name_beside(const std::wstring& target) {
  const auto slash = target.find_last_of(L"\\/");
  const std::wstring folder = slash == std::wstring::npos ? L"" : target.substr(0, slash + 1);
  std::wstring name = slash == std::wstring::npos ? target : target.substr(slash + 1);
  if (name.size() > 64) name.resize(64);
  LARGE_INTEGER counter{};
  QueryPerformanceCounter(&counter);
  const auto mix = static_cast<std::uint64_t>(counter.QuadPart) ^
                   (std::uint64_t{GetCurrentProcessId()} << 32) ^ GetCurrentThreadId();
  wchar_t suffix[17] = {};
  for (int i = 15; i >= 0; --i) suffix[15 - i] = L"0123456789abcdef"[(mix >> (i * 4)) & 0xF];
  return folder + L"." + name + L"." + suffix + L".tmp";
}

constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

}  // namespace

Result<FileReader> FileReader::open(std::string_view path) {
  auto prepared = win32::system_path(path);
  if (!prepared) return fail(win32::text_of(prepared.error()));
  Handle h(
      CreateFileW(prepared->c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!h) return fail(last_os_error_text());
  std::optional<std::uint64_t> size;
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(h.get()) == FILE_TYPE_DISK && GetFileInformationByHandle(h.get(), &info)) {
    size = (std::uint64_t{info.nFileSizeHigh} << 32) | std::uint64_t{info.nFileSizeLow};
  }
  return FileReader(reinterpret_cast<std::intptr_t>(h.release()), size);
}

FileReader::FileReader(FileReader&& other) noexcept : native_(other.native_), size_(other.size_) {
  other.native_ = 0;
}

FileReader& FileReader::operator=(FileReader&& other) noexcept {
  if (this != &other) {
    close();
    native_ = other.native_;
    size_ = other.size_;
    other.native_ = 0;
  }
  return *this;
}

FileReader::~FileReader() {
  close();
}

void FileReader::close() {
  if (native_ != 0) CloseHandle(reinterpret_cast<HANDLE>(native_));
  native_ = 0;
}

Result<std::size_t> FileReader::read_at(std::uint64_t offset, char* into, std::size_t count) const {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  const DWORD ask = count < (DWORD{1} << 30) ? static_cast<DWORD>(count) : (DWORD{1} << 30);
  DWORD got = 0;
  if (!ReadFile(reinterpret_cast<HANDLE>(native_), into, ask, &got, &at)) {
    if (GetLastError() == ERROR_HANDLE_EOF) return std::size_t{0};
    return fail(last_os_error_text());
  }
  return std::size_t{got};
}

Result<ByteBuffer> FileReader::read_all(std::uint64_t limit) const {
  const HANDLE h = reinterpret_cast<HANDLE>(native_);
  // One byte more than the known size, so the end is met without growing the buffer; a file
  // without a size starts small and grows up to one byte past the limit.
  const std::uint64_t known = size_.value_or(0);
  if (known > limit) return fail(std::string(kReadLimitPassed));
  if (known >= SIZE_MAX / 2) return fail(std::string(kOutOfMemory));
  const std::uint64_t most = std::min<std::uint64_t>(limit, SIZE_MAX / 2);
  const std::uint64_t first = size_ ? known + 1 : std::min<std::uint64_t>(most + 1, 64 * 1024);
  ByteBuffer buffer = ByteBuffer::with_capacity(static_cast<std::size_t>(first));
  if (buffer.capacity() == 0) return fail(std::string(kOutOfMemory));
  if (size_) {
    // Reads at an offset move the file pointer of a handle opened for synchronous use.
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(h, start, nullptr, FILE_BEGIN)) return fail(last_os_error_text());
  }
  std::size_t filled = 0;
  for (;;) {
    if (filled == buffer.capacity()) {
      if (filled > most) return fail(std::string(kReadLimitPassed));
      const std::uint64_t grown = std::min<std::uint64_t>(std::uint64_t{filled} * 2, most + 1);
      ByteBuffer larger = ByteBuffer::with_capacity(static_cast<std::size_t>(grown));
      if (larger.capacity() == 0) return fail(std::string(kOutOfMemory));
      std::memcpy(larger.data(), buffer.data(), filled);
      buffer = std::move(larger);
    }
    const std::size_t room = buffer.capacity() - filled;
    const DWORD ask = room < (DWORD{1} << 30) ? static_cast<DWORD>(room) : (DWORD{1} << 30);
    DWORD got = 0;
    if (!ReadFile(h, buffer.data() + filled, ask, &got, nullptr)) {
      // A pipe whose writer has gone has simply ended.
      if (GetLastError() == ERROR_BROKEN_PIPE) break;
      return fail(last_os_error_text());
    }
    if (got == 0) break;
    filled += got;
  }
  if (filled > most) return fail(std::string(kReadLimitPassed));
  buffer.set_size(filled);
  return buffer;
}

Status<> write_file_safely(std::string_view path, std::string_view bytes) {
  auto prepared = win32::system_path(path);
  if (!prepared) return fail(win32::text_of(prepared.error()));

  // Open as the plain write would, so that its refusals (a folder, a read-only file, a missing
  // folder, a file in use) answer first, and a missing file is created.
  Handle target(
      CreateFileW(prepared->c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS, 0, nullptr));
  if (!target) return fail(last_os_error_text());
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(target.get(), &info) ||
      GetFileType(target.get()) != FILE_TYPE_DISK || info.nNumberOfLinks > 1) {
    // Devices and hard-linked files must stay the very same entry.
    return write_in_place(target.get(), bytes);
  }
  std::wstring final_path = final_path_of(target.get());
  if (final_path.empty()) final_path = *prepared;

  const std::wstring temp_path = temp_name_beside(final_path);
  Handle temp(CreateFileW(temp_path.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                          (info.dwFileAttributes & kKeptAttributes) | FILE_ATTRIBUTE_NORMAL,
                          nullptr));
  // A folder that takes no new file, but lets this one be written, keeps the plain write.
  if (!temp) return write_in_place(target.get(), bytes);

  auto discard = [&](std::string error) -> Status<> {
    temp.reset();
    DeleteFileW(temp_path.c_str());
    return fail(std::move(error));
  };
  if (auto written = write_all(temp.get(), bytes); !written) {
    return discard(std::move(written).error());
  }
  if (!FlushFileBuffers(temp.get())) return discard(last_os_error_text());
  temp.reset();

  // The replacement keeps the target's attributes, security and streams; a plain move is the
  // fallback, and a target that can be neither replaced nor moved over is written in place.
  if (!ReplaceFileW(final_path.c_str(), temp_path.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                    nullptr, nullptr) &&
      !MoveFileExW(temp_path.c_str(), final_path.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(temp_path.c_str());
    return write_in_place(target.get(), bytes);
  }
  target.reset();
  const DWORD now = GetFileAttributesW(final_path.c_str());
  const DWORD wanted = info.dwFileAttributes & kKeptAttributes;
  if (now != INVALID_FILE_ATTRIBUTES && (now & kKeptAttributes) != wanted) {
    SetFileAttributesW(final_path.c_str(), (now & ~kKeptAttributes) | wanted);
  }
  return ok();
}

}  // namespace vb::platform
