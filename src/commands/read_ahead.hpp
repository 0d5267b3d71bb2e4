#pragma once
// A file's bytes piece by piece. For a large file a thread of its own reads ahead while the caller
// works on the pieces before: the system's copy of the bytes then costs the caller nothing.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/result.hpp"
#include "platform/file_system.hpp"
#include "platform/large_buffer.hpp"

namespace vb::commands {

class ReadAhead {
 public:
  // Reads `file` from where it stands, `piece_size` bytes at a time; more than `limit` bytes fail
  // with kReadLimitPassed. `ahead`: on a thread of its own, when one can be had.
  ReadAhead(const platform::FileReader& file, std::size_t piece_size, std::uint64_t limit,
            bool ahead);
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The next piece in file order, valid until the next call; the empty piece at the end. A
  // failing read fails here, after the pieces before it.
  Result<std::string_view> next();

 private:
  // Enough pieces in flight that the reading thread seldom waits for the caller.
  static constexpr std::size_t kSlots = 8;
  struct Slot {
    platform::ByteBuffer bytes;        // its size is the piece's
    bool ready = false;                // filled, not yet handed back
    bool last = false;                 // the file ends after it
    std::optional<std::string> error;  // the read failed instead
  };

  // Fills `slot` with the next bytes, on the thread that reads.
  void fill(Slot& slot);
  void read_ahead();

  const platform::FileReader& file_;
  const std::size_t piece_size_;
  const std::uint64_t limit_;
  std::uint64_t read_ = 0;  // the reading thread's
  Slot slots_[kSlots];
  std::size_t next_slot_ = 0;  // the caller's from here on
  bool holds_slot_ = false;
  bool ended_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace vb::commands
