// The Win32 OS layer, run under Windows or Wine: the cases only Windows has.
#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_association.hpp"
#include "platform/file_system.hpp"
#include "platform/os_error.hpp"
#include "platform/save_temp_name.hpp"
#include "platform/win32/registry.hpp"
#include "platform/win32/save_steps.hpp"
#include "platform/win32/system_path.hpp"
#include "platform/win32/wide_text.hpp"

namespace vb::platform {
namespace {

using win32::to_utf8;
using win32::to_wide;

// The system's own text for a code, as the machine running the test words it.
std::string system_text(DWORD code) {
  wchar_t* buffer = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its pointer
  // through the buffer argument, hence the cast of &buffer. n is its length in characters without
  // the terminator.
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text(buffer, n);
  LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n')) text.pop_back();
  // The system's line ending is trimmed above, giving the same "text (os error N)" form that
  // os_error_text must produce.
  return to_utf8(text) + " (os error " + std::to_string(code) + ")";
}

// A fresh folder under the system's temporary folder, removed afterwards.
class Win32Folder : public ::testing::Test {
 protected:
  // The folder name joins the process id and the test name, so concurrent test processes and
  // separate tests never share a folder.
  void SetUp() override {
    wchar_t temp[MAX_PATH + 1] = {};
    // GetTempPathW returns the path with a trailing backslash, so names are appended directly.
    GetTempPathW(MAX_PATH + 1, temp);
    root_ = to_utf8(temp) + "vb-win32-" + std::to_string(GetCurrentProcessId()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    ASSERT_TRUE(create_dir_all(root_));
  }
  // Attributes set to 0 clear the read-only flag first, since removal of read-only entries can be
  // refused.
  void TearDown() override {
    for (const std::string& p : read_only_) SetFileAttributesW(to_wide(p).c_str(), 0);
    (void)remove_tree(root_);
  }
  std::string at(const std::string& name) const { return root_ + "\\" + name; }
  void put(const std::string& name, const std::string& bytes) {
    ASSERT_TRUE(write_file_safely(at(name), bytes));
  }
  DWORD attributes(const std::string& name) const {
    return GetFileAttributesW(to_wide(at(name)).c_str());
  }

  // Absolute UTF-8 path of this test's folder. Every name passed to at and put is relative to it.
  std::string root_;
  // Files the test marked read-only, which TearDown makes writable again.
  std::vector<std::string> read_only_;
};

TEST(Win32ErrorText, IsTheSystemMessageWithTheCode) {
  // Besides three named codes, one more plain number is checked, so the text is not looked up in a
  // fixed list.
  for (DWORD code : {DWORD{ERROR_FILE_NOT_FOUND}, DWORD{ERROR_ACCESS_DENIED},
                     DWORD{ERROR_DIR_NOT_EMPTY}, DWORD{1234}}) {
    EXPECT_EQ(os_error_text(static_cast<int>(code)), system_text(code));
  }
}

TEST(Win32SystemPath, ShortAbsoluteFormsPassUnchangedOthersBecomeLongAbsolute) {
  wchar_t cwd[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, cwd);
  std::wstring here(cwd);
  // GetCurrentDirectoryW ends with a backslash only at a drive root, so one is added for the
  // expected join.
  if (here.back() != L'\\') here.push_back(L'\\');
  const std::string long_name(300, 'x');
  struct Case {
    std::string in;
    std::wstring out;
  } cases[] = {
      {"", L""},
      {"C:", L"C:"},
      {"C:\\notes", L"C:\\notes"},
      {"C:/notes", L"C:/notes"},
      {"\\\\server\\share\\a.md", L"\\\\server\\share\\a.md"},
      {"\\\\?\\C:\\x", L"\\\\?\\C:\\x"},
      {"notes\\a.md", L"\\\\?\\" + here + L"notes\\a.md"},
      {"C:\\" + long_name, L"\\\\?\\C:\\" + std::wstring(300, L'x')},
      {"\\\\server\\share\\" + long_name, L"\\\\?\\UNC\\server\\share\\" + std::wstring(300, L'x')},
  };
  for (const Case& c : cases) {
    auto got = win32::system_path(c.in);
    ASSERT_TRUE(got) << c.in;
    EXPECT_EQ(*got, c.out) << c.in;
  }
  // The three-byte string holds a NUL in its middle, which a NUL-terminated wide path could not
  // carry, so it must be refused with kPathHoldsNul.
  auto nul = win32::system_path(std::string("a\0b", 3));
  ASSERT_FALSE(nul);
  EXPECT_EQ(win32::text_of(nul.error()), kPathHoldsNul);
}

TEST(Win32ParentPath, FollowsTheWindowsRules) {
  // Roots ("C:\", "C:", "\\srv\share") have no parent, a bare name has the empty parent, and a
  // trailing separator is ignored ("a/b/" gives "a").
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"C:\\a\\b", "C:\\a"},
      {"C:\\a", "C:\\"},
      {"C:\\", std::nullopt},
      {"C:", std::nullopt},
      {"C:a", "C:"},
      {"a/b/", "a"},
      {"a", ""},
      {"\\a", "\\"},
      {"\\\\srv\\share\\x", "\\\\srv\\share\\"},
      {"\\\\srv\\share", std::nullopt},
      {"\\\\?\\C:\\a", "\\\\?\\C:\\"},
  };
  for (const auto& [path, parent] : cases) EXPECT_EQ(parent_path(path), parent) << path;
}

TEST_F(Win32Folder, PathsLongerThan260WorkForEveryOperation) {
  std::string deep = root_;
  while (deep.size() < 300) deep += "\\" + std::string(40, 'd');
  ASSERT_TRUE(create_dir_all(deep));
  const std::string file = deep + "\\note.md";
  ASSERT_TRUE(write_file_safely(file, "long"));
  EXPECT_EQ(read_whole_file(file).value(), "long");
  auto listed = list_dir(deep);
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front().name, "note.md");
  ASSERT_TRUE(rename_path(file, deep + "\\moved.md"));
  EXPECT_EQ(stat_path(deep + "\\moved.md").value().kind, PathKind::file);
  // Removing only the first long folder must take the whole chain, so stat_path on the deepest
  // folder then fails.
  ASSERT_TRUE(remove_tree(root_ + "\\" + std::string(40, 'd')));
  EXPECT_FALSE(stat_path(deep));
}

TEST_F(Win32Folder, ReadOnlyFileRefusesWritesAndStaysUnchanged) {
  put("ro.md", "before");
  ASSERT_TRUE(SetFileAttributesW(to_wide(at("ro.md")).c_str(), FILE_ATTRIBUTE_READONLY));
  // Recorded so TearDown clears the flag even when the test stops early.
  read_only_.push_back(at("ro.md"));
  {
    // Wine run as root lets any file open for writing; only the system's own refusal counts.
    win32::Handle probe(CreateFileW(to_wide(at("ro.md")).c_str(), GENERIC_WRITE, win32::kShareAll,
                                    nullptr, OPEN_EXISTING, 0, nullptr));
    if (probe) GTEST_SKIP() << "this system opens read-only files for writing";
  }
  auto written = write_file_safely(at("ro.md"), "after");
  ASSERT_FALSE(written);
  // The failure text is the system's access-denied message, and the read below shows the old bytes
  // survived.
  EXPECT_EQ(written.error(), system_text(ERROR_ACCESS_DENIED));
  EXPECT_EQ(read_whole_file(at("ro.md")).value(), "before");
}

TEST_F(Win32Folder, WritingKeepsHiddenAndSystemAttributes) {
  for (DWORD kept : {DWORD{FILE_ATTRIBUTE_HIDDEN}, DWORD{FILE_ATTRIBUTE_SYSTEM},
                     DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM}}) {
    const std::string name = "kept" + std::to_string(kept) + ".md";
    // Ten bytes are written first and three after, so a stale tail would show in the read-back.
    put(name, "0123456789");
    ASSERT_TRUE(SetFileAttributesW(to_wide(at(name)).c_str(), kept));
    auto written = write_file_safely(at(name), "abc");
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(read_whole_file(at(name)).value(), "abc");
    // Only the hidden and system bits are compared, since the save may change others.
    EXPECT_EQ(attributes(name) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM), kept) << name;
  }
  // No temporary file is left beside the targets.
  EXPECT_EQ(list_dir(root_).value().size(), 3u);
}

std::uint64_t file_index(const std::string& path) {
  // Access 0 with FILE_FLAG_BACKUP_SEMANTICS opens files and folders alike without needing read
  // rights.
  win32::Handle h(CreateFileW(to_wide(path).c_str(), 0, win32::kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  // 0 stands for "no index"; callers assert a real index is not 0 before comparing.
  if (!h || !GetFileInformationByHandle(h.get(), &info)) return 0;
  // The 64-bit file index is the high half shifted over the low half, and it stays the same for a
  // file under all its names.
  return (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
}

TEST_F(Win32Folder, ASaveReplacesTheNoteAndANewNoteAppearsWhole) {
  put("n.md", "old");
  const std::uint64_t before = file_index(at("n.md"));
  ASSERT_NE(before, 0u);
  ASSERT_TRUE(write_file_safely(at("n.md"), "new"));
  EXPECT_NE(file_index(at("n.md")), before);  // a new file took the name: not written in place
  EXPECT_EQ(read_whole_file(at("n.md")).value(), "new");
  ASSERT_TRUE(write_file_safely(at("fresh.md"), "fresh"));
  EXPECT_EQ(read_whole_file(at("fresh.md")).value(), "fresh");
  // A note created by a save must not inherit the hidden attribute of its temporary file.
  EXPECT_EQ(attributes("fresh.md") & FILE_ATTRIBUTE_HIDDEN, 0u);
  // Exactly n.md and fresh.md remain, so neither save left a temporary file.
  EXPECT_EQ(list_dir(root_).value().size(), 2u);
}

// A hard-linked note stays the very file with all its names: the text goes over the old one.
TEST_F(Win32Folder, AHardLinkedNoteIsWrittenInPlace) {
  put("n.md", "0123456789");
  if (!CreateHardLinkW(to_wide(at("same.md")).c_str(), to_wide(at("n.md")).c_str(), nullptr)) {
    GTEST_SKIP() << "this file system makes no hard links";
  }
  const std::uint64_t before = file_index(at("n.md"));
  // One text shorter and one longer than the original ten bytes cover shrinking and growing in
  // place.
  for (const std::string text : {"abc", "a longer text than the first"}) {
    auto written = write_file_safely(at("n.md"), text);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(read_whole_file(at("n.md")).value(), text);
    EXPECT_EQ(read_whole_file(at("same.md")).value(), text);
    // The index stays the same across both saves, and same.md sees each text, so no new file took
    // the name.
    EXPECT_EQ(file_index(at("n.md")), before);
  }
  EXPECT_EQ(list_dir(root_).value().size(), 2u);
}

// A folder that is a mount point (of a volume, or a junction: the same kind of reparse point) is
// removed as the link it is; what it leads to stays whole.
TEST_F(Win32Folder, ARemovalLeavesWhatAMountPointLeadsTo) {
  ASSERT_TRUE(create_dir_all(at("outside")));
  put("outside\\precious.md", "precious");
  ASSERT_TRUE(create_dir_all(at("tree\\sub\\mnt")));
  put("tree\\sub\\n.md", "n");
  // A mount point's reparse data: tag, lengths, then the target as substitute and print names.
  const std::wstring target = L"\\??\\" + to_wide(at("outside"));
  const std::wstring print = to_wide(at("outside"));
  // Both names are stored with their terminating NULs, and their byte total sets the size of the
  // path buffer.
  const std::size_t names = (target.size() + 1 + print.size() + 1) * sizeof(wchar_t);
  // Layout of a mount-point reparse buffer: a 4-byte tag, a 2-byte data length, 2 reserved bytes,
  // then four 16-bit fields (substitute offset and length, print offset and length) and the names.
  // The vector starts zeroed, so the reserved bytes stay 0.
  std::vector<unsigned char> data(8 + 8 + names);
  auto put16 = [&](std::size_t at, std::size_t value) {
    const auto v = static_cast<std::uint16_t>(value);
    std::memcpy(data.data() + at, &v, 2);
  };
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(data.data(), &tag, 4);
  // The data length counts everything after the first 8 bytes: the four 16-bit fields plus the
  // names.
  put16(4, 8 + names);
  put16(8, 0);
  // Lengths exclude the terminating NUL. The print name's offset skips the substitute name and its
  // NUL.
  put16(10, target.size() * sizeof(wchar_t));
  put16(12, (target.size() + 1) * sizeof(wchar_t));
  put16(14, print.size() * sizeof(wchar_t));
  std::memcpy(data.data() + 16, target.c_str(), (target.size() + 1) * sizeof(wchar_t));
  std::memcpy(data.data() + 16 + (target.size() + 1) * sizeof(wchar_t), print.c_str(),
              (print.size() + 1) * sizeof(wchar_t));
  {
    win32::Handle folder(CreateFileW(
        to_wide(at("tree\\sub\\mnt")).c_str(), GENERIC_WRITE, win32::kShareAll, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    DWORD returned = 0;
    // Setting a reparse point needs file-system support and rights, so a refusal skips the test
    // rather than failing it.
    if (!folder ||
        !DeviceIoControl(folder.get(), FSCTL_SET_REPARSE_POINT, data.data(),
                         static_cast<DWORD>(data.size()), nullptr, 0, &returned, nullptr)) {
      GTEST_SKIP() << "this system makes no mount points: " << GetLastError();
    }
  }
  // Reading through the mount point first shows the link really leads outside the tree.
  ASSERT_EQ(read_whole_file(at("tree\\sub\\mnt\\precious.md")).value(), "precious");
  auto removed = remove_tree(at("tree"));
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_FALSE(stat_path(at("tree")));
  // The removal took the tree and the link without entering it, so the target's file is intact.
  EXPECT_EQ(read_whole_file(at("outside\\precious.md")).value(), "precious");
}

// What a save stopped halfway left beside its note goes with the next save of that note: a file
// named for the note with its own file index, as only a save names it. A user's file that merely
// looks like one, a file still held open by another save, and those of other notes stay.
TEST_F(Win32Folder, ASaveRemovesOnlyWhatAnEarlierSaveOfItsNoteLeft) {
  // Stages a file and renames it to the temporary name a save of that note would use with this
  // file's own index, copying a leftover exactly.
  auto leave = [&](const std::string& note, const std::string& text) {
    put("staged", text);
    const std::string name = save_temp_name(note, file_index(at("staged")));
    EXPECT_TRUE(MoveFileW(to_wide(at("staged")).c_str(), to_wide(at(name)).c_str()));
    return name;
  };
  put("n.md", "old");
  const std::string crashed = leave("n.md", "left by a crash");
  const std::string busy_name = leave("n.md", "being written");
  const std::string other_note = leave("m.md", "another note's");
  // This name matches the pattern for n.md, but its index is not taken from its own file, so it is
  // not a save's leftover.
  const std::string look_alike = save_temp_name("n.md", 0x0123456789abcdefu);
  put(look_alike, "the user's own");
  // Share mode 0 keeps this file held exclusively until reset, so the save cannot delete it
  // meanwhile.
  win32::Handle busy(CreateFileW(to_wide(at(busy_name)).c_str(), GENERIC_WRITE, 0, nullptr,
                                 OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(busy);
  ASSERT_TRUE(write_file_safely(at("n.md"), "new"));
  busy.reset();
  EXPECT_EQ(read_whole_file(at("n.md")).value(), "new");
  EXPECT_FALSE(stat_path(at(crashed)));
  EXPECT_TRUE(stat_path(at(busy_name)));
  EXPECT_TRUE(stat_path(at(other_note)));
  EXPECT_EQ(read_whole_file(at(look_alike)).value(), "the user's own");
}

// Steps that fail the way the system can, halfway through a replace: what each one does to the
// names before it reports its error.
enum class ReplaceFault { moved_nothing, kept_old_as_backup, dropped_old };
// Selects what failing_replace does to the names before failing; each case of the replace test
// sets it.
ReplaceFault g_replace_fault = ReplaceFault::moved_nothing;
// How many coming calls to failing_move fail before moves go through again.
int g_moves_to_fail = 0;

// Takes the replace step's arguments (replaced name, replacement, backup name, flags), applies the
// selected fault's effect and always reports failure with that fault's code.
BOOL failing_replace(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD) {
  (void)replacement;
  switch (g_replace_fault) {
    case ReplaceFault::moved_nothing:
      // Nothing is moved; both names stay as they were.
      SetLastError(ERROR_UNABLE_TO_REMOVE_REPLACED);
      break;
    case ReplaceFault::kept_old_as_backup:  // 1177: the old note survives under the backup name
      MoveFileExW(replaced, backup, 0);
      SetLastError(ERROR_UNABLE_TO_MOVE_REPLACEMENT_2);
      break;
    case ReplaceFault::dropped_old:  // 1176 as without a backup: the old note is gone
      DeleteFileW(replaced);
      SetLastError(ERROR_UNABLE_TO_MOVE_REPLACEMENT);
      break;
  }
  return FALSE;
}

// Fails the next g_moves_to_fail calls with access denied, then moves for real. This lets a case
// make the save's recovery move fail.
BOOL failing_move(LPCWSTR from, LPCWSTR to, DWORD flags) {
  if (g_moves_to_fail > 0) {
    --g_moves_to_fail;
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return MoveFileExW(from, to, flags);
}

TEST_F(Win32Folder, AReplaceThatFailsHalfwayEndsWithTheNewTextOrAFailure) {
  struct Case {
    ReplaceFault fault;
    int moves_failing;
    bool answered_ok;
    std::string note_after;   // what the note's own name holds afterwards; "" for nothing
    std::string left_beside;  // the text of the one temporary file left, if any
  };
  // The cases trace the outcomes. A replace that moved nothing or lost the old note still ends
  // with "new" under the note's name. When the old note sits under the backup name and the next
  // move fails, the old text returns and the save reports failure. When the old note is gone and
  // the move fails, no note is left, and the new text survives only in one temporary file.
  const Case cases[] = {
      {ReplaceFault::moved_nothing, 0, true, "new", ""},  // written in place
      {ReplaceFault::kept_old_as_backup, 0, true, "new", ""},
      {ReplaceFault::kept_old_as_backup, 1, false, "old", ""},  // the old note comes back
      {ReplaceFault::dropped_old, 0, true, "new", ""},
      {ReplaceFault::dropped_old, 1, false, "", "new"},  // the only copy of the text stays
  };
  for (const Case& c : cases) {
    const std::string note = at("n.md");
    put("n.md", "old");
    g_replace_fault = c.fault;
    g_moves_to_fail = c.moves_failing;
    auto saved = win32::write_file_safely_with(note, "new", {&failing_replace, &failing_move});
    const std::string trace =
        std::to_string(static_cast<int>(c.fault)) + "/" + std::to_string(c.moves_failing);
    EXPECT_EQ(saved.has_value(), c.answered_ok) << trace;
    if (!saved) {
      // A failed save reports the error from the failing move, access denied, rather than the
      // replace step's own code.
      EXPECT_EQ(saved.error(), system_text(ERROR_ACCESS_DENIED)) << trace;
    }
    auto after = read_whole_file(note);
    EXPECT_EQ(after ? *after : std::string(), c.note_after) << trace;
    std::vector<std::string> beside;
    const auto listed = list_dir(root_);
    ASSERT_TRUE(listed) << listed.error();
    for (const DirEntry& entry : *listed) {
      if (entry.name == "n.md") continue;
      // Every other entry must be a temporary name of n.md. Each is read, recorded and deleted so
      // the next case starts clean.
      EXPECT_TRUE(save_temp_number(entry.name, "n.md")) << entry.name;
      auto kept = read_whole_file(at(entry.name));
      beside.push_back(kept ? *kept : "?");
      DeleteFileW(to_wide(at(entry.name)).c_str());
    }
    EXPECT_EQ(beside, c.left_beside.empty() ? std::vector<std::string>{}
                                            : std::vector<std::string>{c.left_beside})
        << trace;
    // Deleted so the next case's put creates the note afresh.
    DeleteFileW(to_wide(note).c_str());
  }
}

// A pipe is read as far as its writer has sent, never waited on.
TEST(Win32Pipe, IsReadWithoutWaitingForItsWriter) {
  // The process id keeps the pipe name distinct from other processes running the test.
  const std::wstring name = L"\\\\.\\pipe\\vb-read-" + std::to_wstring(GetCurrentProcessId());
  struct Case {
    const char* sent;
    bool writer_stays;
    bool ok;
    std::string answer;
  };
  // While the writer's end stays open, the read fails with the no-data text even after "bonjour"
  // was sent. Once the writer closes, the read returns what was sent, or the empty string.
  const Case cases[] = {
      {"", true, false, system_text(ERROR_NO_DATA)},
      {"bonjour", true, false, system_text(ERROR_NO_DATA)},
      {"bonjour", false, true, "bonjour"},
      {"", false, true, ""},
  };
  for (const Case& c : cases) {
    // A single outbound byte-mode instance: the test writes and the FileReader reads. Each case
    // makes it anew after the previous handle closed.
    win32::Handle server(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1,
                                          4096, 4096, 0, nullptr));
    ASSERT_TRUE(server);
    auto reader = FileReader::open(to_utf8(name));
    ASSERT_TRUE(reader) << reader.error();
    DWORD written = 0;
    const DWORD size = static_cast<DWORD>(std::strlen(c.sent));
    if (size > 0) {
      ASSERT_TRUE(WriteFile(server.get(), c.sent, size, &written, nullptr));
    }
    if (!c.writer_stays) server.reset();
    auto read = reader->read_all(kStreamReadLimit);
    ASSERT_EQ(read.has_value(), c.ok) << c.sent << c.writer_stays;
    EXPECT_EQ(read ? std::string(read->view()) : read.error(), c.answer);
  }
}

TEST_F(Win32Folder, AFolderOpenedForReadingIsAccessDenied) {
  ASSERT_TRUE(create_dir_all(at("sub")));
  // Reading a folder as a file fails with the access-denied text, and a missing file with the
  // file-not-found text.
  auto read = read_whole_file(at("sub"));
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), system_text(ERROR_ACCESS_DENIED));
  auto missing = read_whole_file(at("none.md"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), system_text(ERROR_FILE_NOT_FOUND));
}

TEST_F(Win32Folder, RelativePathsAndTheBareDriveUseTheCurrentFolder) {
  put("rel.md", "x");
  ASSERT_TRUE(create_dir_all(at("inner")));
  wchar_t saved[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, saved);
  ASSERT_TRUE(SetCurrentDirectoryW(to_wide(root_).c_str()));
  EXPECT_EQ(read_whole_file("rel.md").value(), "x");
  EXPECT_EQ(stat_path("inner").value().kind, PathKind::folder);
  const std::string drive = root_.substr(0, 2);  // "C:" alone names the current folder there
  auto listed = list_dir(drive);
  ASSERT_TRUE(listed) << listed.error();
  // The current folder holds exactly rel.md and inner.
  EXPECT_EQ(listed->size(), 2u);
  auto with_slash = list_dir(drive + "\\");  // while "C:\" is the root
  ASSERT_TRUE(with_slash);
  // The drive root lists something other than those two entries, so "C:\" was not read as the
  // current folder.
  EXPECT_NE(with_slash->size(), 2u);
  SetCurrentDirectoryW(saved);
}

TEST_F(Win32Folder, ListingEmptyPathAndFileFailWithSystemTexts) {
  put("f.md", "x");
  // The empty path is refused with the system's path-not-found text rather than being read as the
  // current folder.
  auto empty = list_dir("");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), system_text(ERROR_PATH_NOT_FOUND));
  EXPECT_FALSE(list_dir(at("f.md")));
  EXPECT_FALSE(list_dir(at("missing")));
}

TEST_F(Win32Folder, TreeRemovalTakesHiddenAndReadOnlyEntries) {
  ASSERT_TRUE(create_dir_all(at("t\\a\\b")));
  put("t\\a\\b\\deep.md", "x");
  put("t\\hidden.md", "x");
  put("t\\ro.md", "x");
  SetFileAttributesW(to_wide(at("t\\hidden.md")).c_str(), FILE_ATTRIBUTE_HIDDEN);
  SetFileAttributesW(to_wide(at("t\\ro.md")).c_str(), FILE_ATTRIBUTE_READONLY);
  read_only_.push_back(at("t\\ro.md"));
  auto removed = remove_tree(at("t"));
  // Without POSIX deletion the system refuses a read-only entry.
  if (!removed) {
    EXPECT_EQ(removed.error(), system_text(ERROR_ACCESS_DENIED));
  } else {
    EXPECT_FALSE(stat_path(at("t")));
  }
}

// The current folder and every folder above it are refused before anything in them is removed:
// the system would refuse the current folder itself only at the very end.
TEST_F(Win32Folder, TreeRemovalOfTheCurrentFolderOrAboveRemovesNothing) {
  ASSERT_TRUE(create_dir_all(at("a\\cwd\\sub")));
  ASSERT_TRUE(create_dir_all(at("a\\other")));
  ASSERT_TRUE(create_dir_all(at("beside")));
  put("a\\first.md", "x");
  put("a\\cwd\\n.md", "x");
  put("a\\cwd\\sub\\m.md", "x");
  put("a\\other\\o.md", "x");
  wchar_t saved[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, saved);
  ASSERT_TRUE(SetCurrentDirectoryW(to_wide(at("a\\cwd")).c_str()));
  struct Case {
    std::string path;
    bool removed;
  };
  // Relative forms, a trailing dot or separator, changed letter case, and the parent folders all
  // name the current folder or one above it, and are refused. A child of the current folder, a
  // sibling, and an unrelated folder are removed.
  const Case cases[] = {
      {".", false},
      {".\\", false},
      {"..", false},
      {"sub\\..", false},
      {"../cwd", false},
      {at("a\\cwd"), false},
      {at("A\\CWD\\"), false},
      {at("a\\cwd\\."), false},
      {at("a"), false},
      {root_, false},
      {"sub", true},
      {"..\\other", true},
      {at("beside"), true},
  };
  for (const Case& c : cases) {
    auto removed = remove_tree(c.path);
    EXPECT_EQ(removed.has_value(), c.removed) << c.path;
    if (!removed) {
      // The refusal comes as a sharing violation, and the file deepest under the current folder
      // still exists, so nothing was taken first.
      EXPECT_EQ(removed.error(), system_text(ERROR_SHARING_VIOLATION)) << c.path;
      EXPECT_TRUE(stat_path(at("a\\cwd\\sub\\m.md"))) << c.path;
    }
    // These two files outlive every case, including the removals that succeeded.
    EXPECT_TRUE(stat_path(at("a\\first.md"))) << c.path;
    EXPECT_TRUE(stat_path(at("a\\cwd\\n.md"))) << c.path;
  }
  SetCurrentDirectoryW(saved);
  // Checked after restoring the folder: the three allowed removals took effect.
  EXPECT_FALSE(stat_path(at("a\\cwd\\sub")));
  EXPECT_FALSE(stat_path(at("a\\other")));
  EXPECT_FALSE(stat_path(at("beside")));
}

TEST_F(Win32Folder, RenameReplacesFilesAndFileRemovalTakesReadOnlyWherePossible) {
  put("a.md", "new");
  put("b.md", "old");
  // Renaming onto an existing file replaces it; renaming a missing file fails with the
  // file-not-found text.
  ASSERT_TRUE(rename_path(at("a.md"), at("b.md")));
  EXPECT_EQ(read_whole_file(at("b.md")).value(), "new");
  auto missing = rename_path(at("a.md"), at("c.md"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), system_text(ERROR_FILE_NOT_FOUND));

  SetFileAttributesW(to_wide(at("b.md")).c_str(), FILE_ATTRIBUTE_READONLY);
  read_only_.push_back(at("b.md"));
  // Removing a read-only file may succeed; when it fails, only the access-denied text is accepted.
  auto removed = remove_file(at("b.md"));
  if (!removed) {
    EXPECT_EQ(removed.error(), system_text(ERROR_ACCESS_DENIED));
  }
}

TEST_F(Win32Folder, FolderCreationOverAFileIsAlreadyExists) {
  put("file", "x");
  auto made = create_dir_all(at("file"));
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(), system_text(ERROR_ALREADY_EXISTS));
  // A file in the path blocks creation beneath it, while an existing tree, the drive root and the
  // empty path all count as success.
  EXPECT_FALSE(create_dir_all(at("file\\below")));
  EXPECT_TRUE(create_dir_all(at("x\\y\\z")));
  EXPECT_TRUE(create_dir_all(at("x\\y\\z")));
  EXPECT_TRUE(create_dir_all("C:\\"));
  EXPECT_TRUE(create_dir_all(""));
}

// Reads a value under HKEY_CURRENT_USER. found is set only for a REG_SZ value. The buffer starts
// zeroed, so a failed read returns the empty string.
std::wstring read_sz(const std::wstring& key, const std::wstring& name, bool* found) {
  wchar_t data[1024] = {};
  DWORD size = sizeof data;
  DWORD type = 0;
  const LONG status =
      RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), RRF_RT_ANY, &type, data, &size);
  *found = status == ERROR_SUCCESS && type == REG_SZ;
  return data;
}

TEST(Win32Association, WritesTheEntriesAndASecondCallWritesTheSame) {
  const FileAssociation a{"C:\\Outils dir\\zv_test_assoc.exe",
                          "zv_test_assoc.exe",
                          "Zelvanto Vorbeline",
                          {".md", ".markdown"}};
  const std::wstring app = L"Software\\Classes\\Applications\\zv_test_assoc.exe";
  // Registering twice must leave the same entries, and SupportedTypes must hold only two values
  // after the second call.
  for (int call = 0; call < 2; ++call) {
    ASSERT_TRUE(register_file_association(a));
    struct Entry {
      std::wstring key, name, value;
    } entries[] = {
        {app + L"\\shell\\open\\command", L"", L"\"C:\\Outils dir\\zv_test_assoc.exe\" \"%1\""},
        {app, L"FriendlyAppName", L"Zelvanto Vorbeline"},
        {app + L"\\SupportedTypes", L".md", L""},
        {app + L"\\SupportedTypes", L".markdown", L""},
        {L"Software\\Classes\\.md\\OpenWithList", L"zv_test_assoc.exe", L""},
        {L"Software\\Classes\\.markdown\\OpenWithList", L"zv_test_assoc.exe", L""},
    };
    for (const Entry& e : entries) {
      bool found = false;
      EXPECT_EQ(read_sz(e.key, e.name, &found), e.value)
          << to_utf8(e.key) << " " << to_utf8(e.name);
      EXPECT_TRUE(found) << to_utf8(e.key);
    }
    HKEY supported = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, (app + L"\\SupportedTypes").c_str(), 0, KEY_READ,
                            &supported),
              ERROR_SUCCESS);
    DWORD values = 0;
    RegQueryInfoKeyW(supported, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                     nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(supported);
    EXPECT_EQ(values, 2u);  // nothing duplicated by the second call
  }
  // Removes the test's application key so later runs start without it.
  RegDeleteTreeW(HKEY_CURRENT_USER, app.c_str());
}

TEST(Win32Registry, SzValueFormAndRootsNeverClosed) {
  // registry_sz_value gives UTF-16LE bytes with a terminating NUL: "" is two zero bytes, and "é"
  // is 0xE9, 0 followed by the two-byte terminator.
  EXPECT_EQ(win32::registry_sz_value("").data, (std::vector<BYTE>{0, 0}));
  EXPECT_EQ(win32::registry_sz_value("é").data, (std::vector<BYTE>{0xE9, 0, 0, 0}));
  EXPECT_EQ(win32::utf16z_encode("ab"), std::wstring(L"ab\0", 3));
  // registry_close_key must leave a predefined root open, as the successful open just after shows.
  win32::registry_close_key(HKEY_CURRENT_USER);
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, &key), ERROR_SUCCESS);
  RegCloseKey(key);
}

}  // namespace
}  // namespace vb::platform
