// Whole-file reading and the safe whole-file write.

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>

#include "platform/file_system.hpp"
#include "platform/in_place_rewrite.hpp"
#include "platform/os_error.hpp"
#include "platform/read_to_end.hpp"
#include "platform/save_temp_name.hpp"
#include "platform/win32/file_info.hpp"
#include "platform/win32/save_steps.hpp"
#include "platform/win32/system_path.hpp"
#include "platform/win32/wide_text.hpp"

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

Status<> fail_code(DWORD code) {
  return fail(os_error_text(static_cast<int>(code)));
}

// Writes `bytes` at `offset` of a file open for synchronous use, to the end.
Status<> write_all_at(HANDLE h, std::string_view bytes, std::uint64_t offset) {
  while (!bytes.empty()) {
    const DWORD chunk =
        bytes.size() < (DWORD{1} << 30) ? static_cast<DWORD>(bytes.size()) : (DWORD{1} << 30);
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD written = 0;
    if (!WriteFile(h, bytes.data(), chunk, &written, &at)) return fail(last_os_error_text());
    if (written == 0) return fail(std::string(kWriteZero));
    bytes.remove_prefix(written);
    offset += written;
  }
  return ok();
}

// The whole text of the file behind `h`, read through a handle of its own.
Result<std::string> read_all_of(HANDLE h) {
  Handle reader(ReOpenFile(h, GENERIC_READ, kShareAll, 0));
  if (!reader) return fail(last_os_error_text());
  std::string text;
  char buffer[64 * 1024];
  for (std::uint64_t offset = 0;;) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (!ReadFile(reader.get(), buffer, sizeof buffer, &got, &at)) {
      if (GetLastError() == ERROR_HANDLE_EOF) return text;
      return fail(last_os_error_text());
    }
    if (got == 0) return text;
    text.append(buffer, got);
    offset += got;
  }
}

// Where the note must stay the very file: a device or pipe takes the bytes as they come; a file
// on a disk gets them over its old text, which is never lost on the way (rewrite_in_place).
Status<> write_in_place(HANDLE h, std::string_view bytes) {
  if (GetFileType(h) != FILE_TYPE_DISK) return write_all(h, bytes);
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(h, &size)) return fail(last_os_error_text());
  const auto old_size = static_cast<std::uint64_t>(size.QuadPart);
  const InPlaceSteps steps{
      [h, old_size](std::uint64_t wanted) -> Result<bool> {
        // Room below the old end is the note's already; an allocation below it would cut it.
        FILE_ALLOCATION_INFO allocation{};
        allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(std::max(wanted, old_size));
        if (SetFileInformationByHandle(h, FileAllocationInfo, &allocation, sizeof allocation)) {
          return true;
        }
        const DWORD code = GetLastError();
        if (code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL) {
          return fail(os_error_text(static_cast<int>(code)));
        }
        return false;
      },
      [h](std::uint64_t offset, std::string_view text) { return write_all_at(h, text, offset); },
      [h](std::uint64_t wanted) -> Status<> {
        FILE_END_OF_FILE_INFO end{};
        end.EndOfFile.QuadPart = static_cast<LONGLONG>(wanted);
        if (!SetFileInformationByHandle(h, FileEndOfFileInfo, &end, sizeof end)) {
          return fail(last_os_error_text());
        }
        return ok();
      },
      [h]() -> Status<> {
        if (!FlushFileBuffers(h)) return fail(last_os_error_text());
        return ok();
      },
  };
  auto old_text = read_all_of(h);
  if (!old_text) return rewrite_in_place(steps, std::nullopt, old_size, bytes, old_text.error());
  return rewrite_in_place(steps, std::string_view(*old_text), old_size, bytes, {});
}

std::uint64_t random_bits() {
  static std::atomic<std::uint64_t> counter{0};
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  std::uint64_t mix = static_cast<std::uint64_t>(now.QuadPart) ^
                      (std::uint64_t{GetCurrentProcessId()} << 32) ^ GetCurrentThreadId() ^
                      (counter.fetch_add(1) * 0x9E3779B97F4A7C15u);
  // Spread the bits, so that two names made in a row differ everywhere.
  mix ^= mix >> 31;
  mix *= 0xBF58476D1CE4E5B9u;
  mix ^= mix >> 29;
  return mix;
}

// A path beside `target` under the save's temporary name form, with `number` in it.
std::wstring temp_path_beside(const std::wstring& target, std::uint64_t number) {
  const auto slash = target.find_last_of(L"\\/");
  const std::wstring folder = slash == std::wstring::npos ? L"" : target.substr(0, slash + 1);
  const std::wstring name = slash == std::wstring::npos ? target : target.substr(slash + 1);
  return folder + win32::to_wide(save_temp_name(win32::to_utf8(name), number));
}

std::uint64_t index_of(const BY_HANDLE_FILE_INFORMATION& info) {
  return (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
}

// The file index of what `path` names now (links not followed), or nothing when it is not there.
std::optional<std::uint64_t> index_at(const std::wstring& path) {
  Handle h(CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!h || !GetFileInformationByHandle(h.get(), &info)) return std::nullopt;
  return index_of(info);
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

Result<std::size_t> FileReader::read_some(char* into, std::size_t count) const {
  const HANDLE h = reinterpret_cast<HANDLE>(native_);
  if (!size_ && GetFileType(h) == FILE_TYPE_PIPE) {
    // Only what the writer has sent: a read of an empty pipe would wait for it.
    DWORD available = 0;
    if (!PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr)) {
      if (GetLastError() == ERROR_BROKEN_PIPE) return std::size_t{0};
      return fail(last_os_error_text());
    }
    if (available == 0) return fail(os_error_text(ERROR_NO_DATA));
    count = std::min<std::size_t>(count, available);
  }
  const DWORD ask = count < (DWORD{1} << 30) ? static_cast<DWORD>(count) : (DWORD{1} << 30);
  DWORD got = 0;
  if (!ReadFile(h, into, ask, &got, nullptr)) {
    // A pipe whose writer has gone has simply ended.
    if (GetLastError() == ERROR_BROKEN_PIPE) return std::size_t{0};
    return fail(last_os_error_text());
  }
  return std::size_t{got};
}

Result<ByteBuffer> FileReader::read_all(std::uint64_t limit) const {
  if (size_) {
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(reinterpret_cast<HANDLE>(native_), start, nullptr, FILE_BEGIN)) {
      return fail(last_os_error_text());
    }
  }
  return read_to_end(size_, limit,
                     [this](char* into, std::size_t room) { return read_some(into, room); });
}

namespace win32 {

namespace {

// Removes what an earlier save of this note left beside it when it was stopped halfway (the
// system has no unnamed files here): only a file whose name holds its own file index, as only a
// save names it. A file another save still holds open is left to it.
void remove_leftovers(const std::wstring& final_path) {
  const auto slash = final_path.find_last_of(L"\\/");
  const std::wstring folder = slash == std::wstring::npos ? L"" : final_path.substr(0, slash + 1);
  const std::string name =
      to_utf8(slash == std::wstring::npos ? final_path : final_path.substr(slash + 1));
  const std::wstring pattern = folder + L".*.tmp";
  WIN32_FIND_DATAW found{};
  HANDLE search =
      FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const auto number = save_temp_number(to_utf8(found.cFileName), name);
    if (!number) continue;
    const std::wstring path = folder + found.cFileName;
    Handle alone(CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!alone || !GetFileInformationByHandle(alone.get(), &info)) continue;
    // A user's file, however it is named, has another index; a link or a folder is no leftover.
    if (index_of(info) != *number ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
      continue;
    }
    FILE_DISPOSITION_INFO gone{TRUE};
    SetFileInformationByHandle(alone.get(), FileDispositionInfo, &gone, sizeof gone);
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

BOOL system_replace(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags) {
  return ReplaceFileW(replaced, replacement, backup, flags, nullptr, nullptr);
}

// Gives the note the attributes it had (the temporary file was made hidden).
void keep_attributes(const std::wstring& path, DWORD wanted) {
  const DWORD now = GetFileAttributesW(path.c_str());
  if (now != INVALID_FILE_ATTRIBUTES && (now & kKeptAttributes) != wanted) {
    SetFileAttributesW(path.c_str(), (now & ~kKeptAttributes) | wanted);
  }
}

struct NewText {
  std::wstring path;
  std::uint64_t index = 0;
};

// Writes `bytes` into a new hidden file beside `final_path`, named with its own file index once it
// has one; nothing stays when that fails.
Result<NewText, DWORD> write_beside(const std::wstring& final_path, DWORD attributes,
                                    std::string_view bytes, std::string& error) {
  NewText text{temp_path_beside(final_path, random_bits())};
  Handle temp(CreateFileW(text.path.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                          attributes | FILE_ATTRIBUTE_HIDDEN, nullptr));
  if (!temp) return fail(GetLastError());
  BY_HANDLE_FILE_INFORMATION info{};
  Status<> written = ok();
  if (!GetFileInformationByHandle(temp.get(), &info)) written = fail(last_os_error_text());
  if (written) {
    // Never over an entry of that name; where it cannot be renamed, the random name stays, and
    // no clean-up takes it for a leftover.
    const std::wstring own = temp_path_beside(final_path, index_of(info));
    if (rename_by_handle(temp.get(), FileRenameInfo, 0, own) == 0) text.path = own;
    written = write_all(temp.get(), bytes);
  }
  if (written && !FlushFileBuffers(temp.get())) written = fail(last_os_error_text());
  temp.reset();
  if (!written) {
    DeleteFileW(text.path.c_str());
    error = std::move(written).error();
    return fail(DWORD{0});
  }
  text.index = index_of(info);
  return text;
}

// A save where nothing is yet: the note appears only with its whole text.
Status<> write_new_note(const std::wstring& final_path, std::string_view bytes,
                        const SaveSteps& steps) {
  std::string error;
  auto text = write_beside(final_path, 0, bytes, error);
  if (!text) return text.error() == 0 ? fail(std::move(error)) : fail_code(text.error());
  if (!steps.move(text->path.c_str(), final_path.c_str(), MOVEFILE_WRITE_THROUGH)) {
    DWORD code = GetLastError();
    // Made meanwhile by someone else: this save comes after it.
    if ((code != ERROR_ALREADY_EXISTS && code != ERROR_FILE_EXISTS) ||
        !steps.move(text->path.c_str(), final_path.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) code = GetLastError();
      DeleteFileW(text->path.c_str());
      return fail_code(code);
    }
  }
  keep_attributes(final_path, GetFileAttributesW(final_path.c_str()) & FILE_ATTRIBUTE_ARCHIVE);
  return ok();
}

}  // namespace

SaveSteps system_save_steps() {
  return {&system_replace, &MoveFileExW};
}

Status<> write_file_safely_with(std::string_view path, std::string_view bytes,
                                const SaveSteps& steps) {
  auto prepared = system_path(path);
  if (!prepared) return fail(text_of(prepared.error()));

  // Open as the plain write would, so that its refusals (a folder, a read-only file, a missing
  // folder, a file in use) answer first; but create nothing yet.
  Handle target(
      CreateFileW(prepared->c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!target) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND) return write_new_note(*prepared, bytes, steps);
    return fail_code(code);
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(target.get(), &info) ||
      GetFileType(target.get()) != FILE_TYPE_DISK || info.nNumberOfLinks > 1) {
    // Devices and hard-linked files must stay the very same entry.
    return write_in_place(target.get(), bytes);
  }
  const std::uint64_t old_index = index_of(info);
  const DWORD wanted = info.dwFileAttributes & kKeptAttributes;
  std::wstring final_path = final_path_of(target.get());
  if (final_path.empty()) final_path = *prepared;

  std::string write_error;
  auto text = write_beside(final_path, wanted, bytes, write_error);
  if (!text) {
    if (text.error() == 0) return fail(std::move(write_error));
    // A full disk is answered; a folder that takes no new file keeps the plain write.
    if (text.error() == ERROR_DISK_FULL || text.error() == ERROR_HANDLE_DISK_FULL) {
      return fail_code(text.error());
    }
    return write_in_place(target.get(), bytes);
  }

  // The replacement keeps the note's attributes, security and streams; the old text waits under a
  // name of its own until the new one has the note's name. No handle of ours stays on the note:
  // a replace that deletes it must not leave us writing into a file without a name.
  target.reset();
  // The old note keeps its index under that name: should the save stop there, it is a leftover
  // the next save can tell.
  const std::wstring backup = temp_path_beside(final_path, old_index);
  // Without the ignore flags: a note whose security or streams cannot be carried over is not
  // replaced, and then takes the text in place below.
  const BOOL replaced = steps.replace(final_path.c_str(), text->path.c_str(), backup.c_str(), 0);
  const DWORD code = replaced ? 0 : GetLastError();
  // What each name holds now decides, whatever the code says.
  const auto at_final = index_at(final_path);
  if (at_final == text->index) {
    DeleteFileW(backup.c_str());
    keep_attributes(final_path, wanted);
    remove_leftovers(final_path);
    return ok();
  }
  if (at_final == old_index) {
    // Nothing moved: the note, still the very same file, takes the text in place.
    DeleteFileW(text->path.c_str());
    Handle again(CreateFileW(final_path.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                             0, nullptr));
    BY_HANDLE_FILE_INFORMATION now{};
    if (!again) return fail(last_os_error_text());
    if (!GetFileInformationByHandle(again.get(), &now) || index_of(now) != old_index) {
      return fail_code(code);
    }
    return write_in_place(again.get(), bytes);
  }
  if (at_final) {
    // Someone else's file took the name meanwhile: it stays, and so does the new text.
    return fail_code(code != 0 ? code : ERROR_UNABLE_TO_MOVE_REPLACEMENT);
  }
  // The name is free (the replace went half way): the new text goes there now, or the old one
  // comes back; the save succeeds only when the note holds the new text.
  if (steps.move(text->path.c_str(), final_path.c_str(), MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(backup.c_str());
    keep_attributes(final_path, wanted);
    return ok();
  }
  const DWORD move_code = GetLastError();
  if (index_at(backup) == old_index &&
      steps.move(backup.c_str(), final_path.c_str(), MOVEFILE_WRITE_THROUGH)) {
    // The note is as it was; the page still holds the text it could not save.
    DeleteFileW(text->path.c_str());
  }
  // Otherwise both texts stay under their temporary names: the new one is never deleted here.
  return fail_code(move_code);
}

}  // namespace win32

Status<> write_file_safely(std::string_view path, std::string_view bytes) {
  return win32::write_file_safely_with(path, bytes, win32::system_save_steps());
}

}  // namespace vb::platform
