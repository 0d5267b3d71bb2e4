// Times the file commands against common tools doing the same work, in one run, and prints the
// ratios (command time / reference time).

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "commands/dispatcher.hpp"
#include "commands/note_reading.hpp"
#include "platform/file_system.hpp"
#include "platform/large_buffer.hpp"
#include "platform/os_error.hpp"
#include "support/folder_fixtures.hpp"
#include "text/json_string.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs a program to its end; stdout goes to `out_path` when given.
double run_timed(std::vector<std::string> argv_texts, const char* out_path = nullptr) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out_path) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path, O_WRONLY | O_TRUNC, 0);
  }
  std::vector<char*> argv;
  for (auto& a : argv_texts) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = 0;
  if (::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) std::abort();
  int status = 0;
  ::waitpid(pid, &status, 0);
  const double elapsed = seconds_since(start);
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", argv_texts[0].c_str());
    std::exit(1);
  }
  return elapsed;
}

// The whole command through the dispatcher, answer included.
double run_command(const std::string& command, vb::shell::Json args, std::size_t* answer_size) {
  bool ok = false;
  vb::shell::ReplySlot reply([&](vb::shell::InvokeResponse response) {
    ok = response.ok;
    if (answer_size) *answer_size = response.body.size();
  });
  const auto start = Clock::now();
  vb::commands::dispatch_command(
      vb::shell::PageInvocation{command, std::move(args), nullptr, {}, reply});
  const double elapsed = seconds_since(start);
  if (!ok) {
    std::fprintf(stderr, "%s failed\n", command.c_str());
    std::exit(1);
  }
  return elapsed;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void report(const char* what, double mine, double reference, double goal) {
  const double ratio = mine / reference;
  std::printf("%-48s %9.1f ms  reference %9.1f ms  ratio %.2f  (goal <= %.1f) %s\n", what,
              mine * 1e3, reference * 1e3, ratio, goal, ratio <= goal ? "met" : "NOT MET");
}

void make_files(const fs::path& folder, int count, std::mt19937& random) {
  fs::create_directories(folder);
  for (int i = 0; i < count; ++i) {
    const int n = static_cast<int>(random() % 1000000);
    const std::string name = (n % 3 == 0   ? "Note "
                              : n % 3 == 1 ? "note_"
                                           : "Été ") +
                             std::to_string(n) + "-" + std::to_string(i) + ".md";
    std::ofstream(folder / name) << "";
  }
}

// A note of accented prose, emoji and line ends, `size` bytes or a line more.
void write_note(const fs::path& path, std::size_t size) {
  std::string line;
  for (int i = 0; i < 20; ++i) line += "Ligne de texte accentuée é à ü 😀 ";
  line += "\n";
  {
    std::ofstream out(path, std::ios::binary);
    for (std::size_t written = 0; written < size; written += line.size()) out << line;
  }
  // Written back before the rounds: the system's writing would otherwise run beside them.
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0 || ::fsync(fd) != 0) std::abort();
  ::close(fd);
}

void make_tree(const fs::path& root, int folders, int files_per_folder) {
  for (int f = 0; f < folders; ++f) {
    const fs::path folder = root / ("group" + std::to_string(f / 100)) / ("f" + std::to_string(f));
    fs::create_directories(folder);
    for (int i = 0; i < files_per_folder; ++i) {
      std::ofstream(folder / ("n" + std::to_string(i) + ".md")) << "x";
    }
  }
}

// A note of `size` bytes: French prose in ASCII, or prose with accents, symbols and emoji.
std::string make_note(std::size_t size, bool mixed) {
  const std::string line =
      mixed ? "Ligne de texte accentuée é à ü € 😀 \"cité\"\tfin.\n"
            : "Les notes du jour tiennent en quelques lignes, et la liste reste courte.\n";
  std::string note;
  note.reserve(size + line.size());
  while (note.size() < size) note += line;
  note.resize(size);
  // A cut character at the end would make the note invalid.
  while (!note.empty() && (static_cast<unsigned char>(note.back()) & 0x80)) note.pop_back();
  return note;
}

// The note read with a thread reading ahead and read by the caller alone, on the same files in
// interleaved rounds: where the thread starts to pay, which NoteReading::read_ahead_from says.
void compare_note_reads(const fs::path& base) {
  std::printf("note read, read ahead / by the caller alone (medians of interleaved rounds)\n");
  for (const bool mixed : {false, true}) {
    for (const std::size_t mib : {1, 2, 4, 8, 16, 32, 100}) {
      const std::size_t size = mib << 20;
      const fs::path path = base / "compare.md";
      const std::string note = make_note(size, mixed);
      std::ofstream(path, std::ios::binary) << note;
      const std::string expected = vb::text::json_string(note);
      // Enough repeats that one sample reads some 64 MiB.
      const int repeats =
          static_cast<int>(std::max<std::size_t>(1, (std::size_t{64} << 20) / size));
      auto sample = [&](std::uint64_t ahead_from) {
        vb::commands::NoteReading how;
        how.read_ahead_from = ahead_from;
        const auto start = Clock::now();
        for (int r = 0; r < repeats; ++r) {
          auto answer = vb::commands::read_note_as_json(path.string(), how);
          if (!answer || answer->size() != expected.size()) {
            std::fprintf(stderr, "note read failed\n");
            std::exit(1);
          }
        }
        return seconds_since(start) / repeats;
      };
      sample(UINT64_MAX);  // warm the caches
      std::vector<double> ahead_times, alone_times;
      for (int round = 0; round < 9; ++round) {
        ahead_times.push_back(sample(0));
        alone_times.push_back(sample(UINT64_MAX));
      }
      const double alone = median(alone_times);
      std::printf("  %-6s %4zu MiB  alone %8.3f ms  ahead %8.3f ms (ratio %.2f)\n",
                  mixed ? "mixed" : "ascii", mib, alone * 1e3, median(ahead_times) * 1e3,
                  median(ahead_times) / alone);
      std::fflush(stdout);
    }
  }
}

// A note read piece by piece into a note buffer as the program makes it, which starts on a page,
// against the same buffer 16 bytes on, where a plain allocation of that size starts.
void compare_read_alignment(const fs::path& base) {
  const fs::path path = base / "aligned.md";
  write_note(path, std::size_t{100} << 20);
  constexpr std::size_t kPiece = std::size_t{256} << 10;
  vb::platform::ByteBuffer buffer = vb::platform::ByteBuffer::with_capacity(kPiece + 16);
  if (buffer.capacity() == 0) std::abort();
  auto sample = [&](char* into) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) std::abort();
    const auto start = Clock::now();
    while (::read(fd, into, kPiece) > 0) {
    }
    const double elapsed = seconds_since(start);
    ::close(fd);
    return elapsed;
  };
  std::vector<double> as_made, off_page;
  for (int round = 0; round < 9; ++round) {
    as_made.push_back(sample(buffer.data()));
    off_page.push_back(sample(buffer.data() + 16));
  }
  report("read 100 MiB into a note buffer vs 16 bytes on", median(as_made), median(off_page), 1.0);
}

}  // namespace

int main(int argc, char** argv) {
  auto wanted = [&](const char* name) {
    if (argc < 2) return true;
    for (int i = 1; i < argc; ++i) {
      if (std::string(argv[i]) == name) return true;
    }
    return false;
  };
  const fs::path base =
      fs::temp_directory_path() / ("vb-commands-bench-" + std::to_string(getpid()));
  fs::create_directories(base);
  std::mt19937 random(42);

  // Listing of 100,000 files against sorted(os.scandir()) by lower-cased name and json.dumps.
  if (wanted("listing")) {
    const fs::path folder = base / "listing";
    make_files(folder, 100000, random);
    run_command("list_entries", {{"path", folder.string()}}, nullptr);  // warm the caches
    std::size_t size = 0;
    const double mine = run_command("list_entries", {{"path", folder.string()}}, &size);
    const std::string script =
        "import os,sys,json,time\n"
        "t=time.perf_counter()\n"
        "es=[e for e in os.scandir(sys.argv[1]) if not e.name.startswith('.')]\n"
        "es=sorted(es,key=lambda e:(not e.is_dir(follow_symlinks=False),e.name.lower()))\n"
        "s=json.dumps([{'name':e.name,'is_dir':e.is_dir(follow_symlinks=False)} for e in es],"
        "separators=(',',':'),ensure_ascii=False)\n"
        "print(time.perf_counter()-t)\n";
    const fs::path out = base / "python.out";
    std::ofstream(out) << "";
    run_timed({"python3", "-c", script, folder.string()}, out.c_str());
    double reference = 0;
    std::ifstream(out) >> reference;
    report("list_entries, 100,000 files", mine, reference, 0.5);
  }

  // Removal of 100,000 files in 1,000 folders against rm -rf of the same tree.
  if (wanted("delete")) {
    make_tree(base / "tree-a", 1000, 100);
    make_tree(base / "tree-b", 1000, 100);
    const double reference = run_timed({"rm", "-rf", (base / "tree-b").string()});
    const double mine = run_command("delete_path", {{"path", (base / "tree-a").string()}}, nullptr);
    report("delete_path, 100,000 files in 1,000 folders", mine, reference, 1.1);
  }

  // Chains of 1,000 and 10,000 folders removed against rm -rf, in interleaved rounds.
  if (wanted("deep-delete")) {
    for (const int depth : {1000, 10000}) {
      if (depth > 1000 && !wanted("deep-delete-10000")) continue;
      std::vector<double> rm_times, mine_times;
      for (int round = 0; round < 9; ++round) {
        if (!vb::test::make_deep_tree(base / "deep-a", depth) ||
            !vb::test::make_deep_tree(base / "deep-b", depth)) {
          std::fprintf(stderr, "cannot make the deep trees\n");
          std::exit(1);
        }
        rm_times.push_back(run_timed({"rm", "-rf", (base / "deep-b").string()}));
        mine_times.push_back(
            run_command("delete_path", {{"path", (base / "deep-a").string()}}, nullptr));
      }
      const std::string what = "delete_path, a chain of " + std::to_string(depth) + " folders";
      report(what.c_str(), median(mine_times), median(rm_times), 1.0);
    }
  }

  // UTF-8 notes of 1 MB and 100 MB read against cat > /dev/null, the 100 MB one written against
  // cp.
  if (wanted("files") || wanted("read")) {
    // One measurement swings by a factor of several here; the medians of interleaved rounds
    // are what the ratios compare.
    constexpr int kRounds = 7;
    for (const std::size_t megabytes : {1, 100}) {
      const fs::path note = base / ("read-" + std::to_string(megabytes) + ".md");
      write_note(note, megabytes * 1000 * 1000);
      run_timed({"cat", note.string()}, "/dev/null");  // warm the cache
      std::vector<double> cat_times, read_times;
      for (int round = 0; round < kRounds; ++round) {
        cat_times.push_back(run_timed({"cat", note.string()}, "/dev/null"));
        read_times.push_back(run_command("read_text_file", {{"path", note.string()}}, nullptr));
      }
      const std::string what = "read_text_file, " + std::to_string(megabytes) + " MB (median)";
      report(what.c_str(), median(read_times), median(cat_times), megabytes == 1 ? 2.0 : 1.5);
    }
  }
  if (wanted("files")) {
    const fs::path note = base / "read-100.md";
    constexpr int kRounds = 7;
    std::string content;
    {
      auto bytes = vb::platform::read_whole_file(note.string(), vb::platform::kNoReadLimit);
      content = std::move(*bytes);
    }
    const fs::path mine_path = base / "copy-mine.md";
    const fs::path cp_path = base / "copy-cp.md";
    run_command("write_text_file", {{"path", mine_path.string()}, {"content", content}}, nullptr);
    std::vector<double> cp_times, cp_sync_times, write_times;
    // Each copy replaces one of the same size, as a save replaces the note.
    run_timed({"cp", note.string(), cp_path.string()});
    for (int round = 0; round < kRounds; ++round) {
      cp_times.push_back(run_timed({"cp", note.string(), cp_path.string()}));
      // cp leaves the data in the page cache; the safe write also waits for the disk. The same
      // copy followed by a sync of the file is the like-for-like reference.
      cp_sync_times.push_back(run_timed({"cp", note.string(), cp_path.string()}) +
                              run_timed({"sync", cp_path.string()}));
      write_times.push_back(run_command(
          "write_text_file", {{"path", mine_path.string()}, {"content", content}}, nullptr));
    }
    report("write_text_file (safe write), 100 MB (median)", median(write_times), median(cp_times),
           2.0);
    report("write_text_file (safe write) vs cp + sync", median(write_times), median(cp_sync_times),
           2.0);
  }

  if (wanted("note-read")) compare_note_reads(base);
  if (wanted("alignment")) compare_read_alignment(base);

  fs::remove_all(base);
  return 0;
}
