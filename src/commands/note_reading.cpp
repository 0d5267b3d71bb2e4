#include "commands/note_reading.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "commands/json_string_answer.hpp"
#include "platform/file_system.hpp"
#include "platform/large_buffer.hpp"
#include "platform/os_error.hpp"
#include "platform/parallel_blocks.hpp"
#include "text/json_string.hpp"
#include "text/utf8_check.hpp"

namespace vb::commands {

namespace {

// Small enough to stay in the core's cache between the read and the passes over it.
constexpr std::size_t kChunk = std::size_t{128} << 10;

bool is_continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// A few bytes at the edge of a part.
struct Edge {
  char bytes[8] = {};
  std::size_t size = 0;
  std::string_view view() const { return {bytes, size}; }
};

// Checks one part of a text met piece by piece. A part that is not the first starts checking at
// its first character start (the continuation bytes before it are its `head`); one that is not
// the last stops at its last character start (the bytes from there are its `tail`). The seams,
// a tail followed by the next head, are checked once every part is in.
class PartChecker {
 public:
  PartChecker(bool first, bool last) : started_(first), last_(last) {}

  void take(std::string_view piece) {
    if (!started_) {
      while (!piece.empty() && head_.size < 4 && is_continuation(piece.front())) {
        head_.bytes[head_.size++] = piece.front();
        piece.remove_prefix(1);
      }
      if (head_.size == 4) valid_ = false;  // no character has four continuation bytes
      if (piece.empty() && head_.size < 4) return;
      started_ = true;
    }
    if (last_) return checker_.feed(piece);
    // The last four bytes wait: the part's end may come with the next piece.
    if (piece.size() >= 4) {
      checker_.feed(held_.view());
      checker_.feed(piece.substr(0, piece.size() - 4));
      std::memcpy(held_.bytes, piece.data() + piece.size() - 4, 4);
      held_.size = 4;
    } else {
      std::memcpy(held_.bytes + held_.size, piece.data(), piece.size());
      held_.size += piece.size();
      if (held_.size > 4) {
        const std::size_t extra = held_.size - 4;
        checker_.feed({held_.bytes, extra});
        std::memmove(held_.bytes, held_.bytes + extra, 4);
        held_.size = 4;
      }
    }
  }

  // True when the part checked well; `tail` gets the bytes left to its seam.
  bool finish(Edge& tail) {
    if (!last_) {
      std::size_t start = held_.size;
      for (int step = 0; step < 4 && start > 0; ++step) {
        if (!is_continuation(held_.bytes[--start])) break;
      }
      checker_.feed({held_.bytes, start});
      std::memcpy(tail.bytes, held_.bytes + start, held_.size - start);
      tail.size = held_.size - start;
    }
    return started_ && valid_ && checker_.finish();
  }

  const Edge& head() const { return head_; }

 private:
  text::Utf8Checker checker_;
  bool started_;
  bool last_;
  bool valid_ = true;
  Edge head_;
  Edge held_;
};

// What one pass found in one part.
struct PartPass {
  std::optional<std::string> error;  // a failing read's text
  bool changed = false;              // the file is no longer what the first pass read
  std::size_t answer_size = 0;       // first pass: the size of the part's JSON form
  bool valid = false;                // second pass: the part checked well
  Edge head;
  Edge tail;
};

// Reads bytes [begin, end) chunk by chunk into `chunk`, handing each piece to `visit`, which
// returns false to stop. False when the reading stopped early.
template <class Visit>
bool read_range(const platform::FileReader& file, std::uint64_t begin, std::uint64_t end,
                platform::ByteBuffer& chunk_buffer, PartPass& pass, Visit visit) {
  char* const chunk = chunk_buffer.data();
  for (std::uint64_t at = begin; at < end;) {
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(chunk_buffer.capacity(), end - at));
    auto got = file.read_at(at, chunk, want);
    if (!got) {
      pass.error = std::move(got).error();
      return false;
    }
    if (*got == 0) {
      pass.changed = true;  // the file ended early
      return false;
    }
    if (!visit(std::string_view(chunk, *got))) return false;
    at += *got;
  }
  return true;
}

// The first failure the parts met, in file order.
const std::optional<std::string>* first_error(const std::vector<PartPass>& passes) {
  for (const PartPass& pass : passes) {
    if (pass.error) return &pass.error;
  }
  return nullptr;
}

// The whole file in one buffer, then checked and written: small files, pipes, and files that
// change while they are read in parts.
Result<std::string> read_whole_then_answer(const platform::FileReader& file) {
  // A note on disk has no size limit of its own; a pipe or a device may never end.
  auto bytes = file.read_all(file.size() ? platform::kNoReadLimit : platform::kStreamReadLimit);
  if (!bytes) return fail(std::move(bytes).error());
  if (!text::is_valid_utf8(bytes->view())) return fail(std::string(platform::kNotUtf8));
  return json_string_answer(bytes->view());
}

// The answer string grown by a thread of its own, a few megabytes at a time: fresh pages are
// cleared by the system as they are first touched, and the string writes them once more as it
// grows, so this is much of the work. The passes over the file run meanwhile, and each piece of
// the answer is written as soon as the string reaches over it.
class GrowingAnswer {
 public:
  GrowingAnswer(std::string& answer, std::size_t capacity, std::size_t first_target)
      : answer_(answer), capacity_(capacity), first_target_(first_target), target_(first_target) {
    try {
      thread_ = std::thread([this] {
        if (prepare()) grow();
      });
    } catch (const std::system_error&) {
      // No thread to spare: the string grows on the caller, here and once its size is known.
      if (prepare()) grow_to(first_target_);
    }
  }
  // Stops the growing where it is, when finish() was not reached.
  ~GrowingAnswer() {
    {
      std::lock_guard lock(mutex_);
      target_ = 0;
      final_ = true;
      changed_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
  }
  GrowingAnswer(const GrowingAnswer&) = delete;
  GrowingAnswer& operator=(const GrowingAnswer&) = delete;

  // The start of the string's bytes, which stay where they are; nullptr when the memory could
  // not be had.
  char* base() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return reserved_ || failed_; });
    return failed_ ? nullptr : base_;
  }
  std::size_t capacity() const { return capacity_; }

  // The final size, at most capacity(); growing ends there.
  void set_final_size(std::size_t size) {
    {
      std::lock_guard lock(mutex_);
      target_ = std::max(target_, size);
      final_ = true;
      changed_.notify_all();
    }
    if (!thread_.joinable() && base_) grow_to(std::max(size, first_target_));
  }

  // Waits until the first `size` bytes are the string's.
  void wait_for(std::size_t size) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return ready_ >= size || failed_; });
  }

  // Waits until the string has its final size; it is the caller's again.
  void finish() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  // Takes the memory; false when it cannot be had.
  bool prepare() {
    try {
      platform::reserve_large(answer_, capacity_);
    } catch (const std::exception&) {
      std::lock_guard lock(mutex_);
      failed_ = true;
      changed_.notify_all();
      return false;
    }
    {
      std::lock_guard lock(mutex_);
      base_ = answer_.data();
      reserved_ = true;
      changed_.notify_all();
    }
    // A few threads beside the passes' own, measured best: more only crowd the passes.
    platform::make_resident(answer_, first_target_, 4);
    return true;
  }

  void grow_to(std::size_t size) {
    if (size > answer_.size()) answer_.resize(size);
    std::lock_guard lock(mutex_);
    ready_ = answer_.size();
    changed_.notify_all();
  }

  void grow() {
    constexpr std::size_t kStep = std::size_t{4} << 20;
    for (;;) {
      std::size_t goal = 0;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return ready_ < target_ || final_; });
        if (ready_ >= target_) return;
        goal = std::min(target_, ready_ + kStep);
      }
      answer_.resize(goal);  // within the reserved capacity: the bytes do not move
      std::lock_guard lock(mutex_);
      ready_ = goal;
      changed_.notify_all();
    }
  }

  std::string& answer_;
  const std::size_t capacity_;
  const std::size_t first_target_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t target_;
  std::size_t ready_ = 0;
  bool final_ = false;
  bool reserved_ = false;
  bool failed_ = false;
  char* base_ = nullptr;
  std::thread thread_;
};

// What checking one piece found.
struct PieceCheck {
  bool valid = false;
  Edge head;
  Edge tail;
};

}  // namespace

Result<std::string> read_note_as_json(std::string_view path, std::size_t parts) {
  auto opened = platform::FileReader::open(path);
  if (!opened) return fail(std::move(opened).error());
  const platform::FileReader& file = *opened;
  try {
    const std::uint64_t size = file.size().value_or(0);
    if (size >= SIZE_MAX / 4) return fail(std::string(platform::kOutOfMemory));
    if (parts == 0) parts = platform::parts_for(static_cast<std::size_t>(size));
    // Pieces need room for a character on each side of every seam.
    parts = static_cast<std::size_t>(std::min<std::uint64_t>(parts, size / 64));
    if (parts < 2) return read_whole_then_answer(file);

    // The work is cut into pieces handed out in file order, a few per thread at least; the last
    // piece takes the rest, so none is shorter than the others.
    const std::size_t piece = std::min(kChunk, static_cast<std::size_t>(size) / (parts * 4));
    const std::size_t pieces = static_cast<std::size_t>(size) / piece;
    auto piece_begin = [&](std::size_t c) -> std::uint64_t {
      return c == pieces ? size : std::uint64_t{piece} * c;
    };
    std::vector<platform::ByteBuffer> chunks(parts);
    for (auto& chunk : chunks) {
      chunk = platform::ByteBuffer::with_capacity(2 * piece);
      if (chunk.capacity() == 0) throw std::bad_alloc();
    }
    auto each_piece = [&](auto work) {
      std::atomic<std::size_t> next{0};
      platform::run_parts(parts, [&](std::size_t k) {
        for (std::size_t c = next++; c < pieces; c = next++) work(c, chunks[k]);
      });
    };

    std::string answer;
    std::vector<PartPass> passes(pieces);
    std::vector<PieceCheck> checks(pieces);
    std::vector<std::size_t> starts(pieces + 1, 1);
    bool continue_plainly = false;
    {
      GrowingAnswer growing(answer, static_cast<std::size_t>(size + size / 8 + 2),
                            static_cast<std::size_t>(size + size / 32 + 2));

      // First pass: the size of each piece's JSON form.
      each_piece([&](std::size_t c, platform::ByteBuffer& chunk) {
        PartPass& pass = passes[c];
        read_range(file, piece_begin(c), piece_begin(c + 1), chunk, pass,
                   [&](std::string_view bytes) {
                     pass.answer_size += text::json_string_body_size(bytes);
                     return true;
                   });
      });
      if (auto error = first_error(passes)) return fail(**error);
      for (std::size_t c = 0; c < pieces; ++c) starts[c + 1] = starts[c] + passes[c].answer_size;
      const std::size_t answer_size = starts[pieces] + 1;
      char* const base = growing.base();
      if (!base) throw std::bad_alloc();
      const bool fits = answer_size <= growing.capacity();
      if (fits) growing.set_final_size(answer_size);
      const bool same =
          std::none_of(passes.begin(), passes.end(), [](const PartPass& p) { return p.changed; });

      // Second pass: check each piece and write its JSON form in its place. A piece whose form no
      // longer has the first pass's size means the file changed in between.
      if (fits && same) {
        each_piece([&](std::size_t c, platform::ByteBuffer& chunk) {
          PartPass& pass = passes[c];
          PartChecker checker(c == 0, false);
          char* out = base + starts[c];
          char* const out_end = base + starts[c + 1];
          growing.wait_for(starts[c + 1]);
          const bool whole = read_range(file, piece_begin(c), piece_begin(c + 1), chunk, pass,
                                        [&](std::string_view bytes) {
                                          out = text::write_json_string_body(out, out_end, bytes);
                                          if (!out) pass.changed = true;
                                          checker.take(bytes);
                                          return out != nullptr;
                                        });
          if (whole && out != out_end) pass.changed = true;
          checks[c].valid = checker.finish(checks[c].tail);
          checks[c].head = checker.head();
        });
        if (auto error = first_error(passes)) return fail(**error);
      }
      // More escapes than room was kept for: the plain way, all in memory first.
      continue_plainly = !fits;
      if (fits && same) growing.finish();
    }
    if (continue_plainly) {
      answer = std::string();
      return read_whole_then_answer(file);
    }
    chunks.clear();

    char beyond = 0;
    auto more = file.read_at(size, &beyond, 1);
    if (!more) return fail(std::move(more).error());
    const bool changed = *more != 0 || std::any_of(passes.begin(), passes.end(),
                                                   [](const PartPass& p) { return p.changed; });
    if (changed) {
      answer = std::string();
      return read_whole_then_answer(file);
    }
    for (std::size_t c = 0; c < pieces; ++c) {
      // The seam before each piece, and the end of the last, must hold whole characters.
      Edge seam = c > 0 ? checks[c - 1].tail : Edge{};
      std::memcpy(seam.bytes + seam.size, checks[c].head.bytes, checks[c].head.size);
      seam.size += checks[c].head.size;
      bool valid = checks[c].valid && (c == 0 || seam.size > 0) &&
                   text::reference::is_valid_utf8(seam.view());
      if (c + 1 == pieces) valid = valid && text::reference::is_valid_utf8(checks[c].tail.view());
      if (!valid) return fail(std::string(platform::kNotUtf8));
    }
    answer.resize(starts[pieces] + 1);
    answer.front() = '"';
    answer.back() = '"';
    return answer;
  } catch (const std::bad_alloc&) {
    return fail(std::string(platform::kOutOfMemory));
  } catch (const std::length_error&) {
    return fail(std::string(platform::kOutOfMemory));
  }
}

}  // namespace vb::commands
