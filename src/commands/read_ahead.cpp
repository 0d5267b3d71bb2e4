/*
 * Reads a file in pieces through a ring of kSlots buffers. With a reading thread, that thread
 * fills slots in ring order, marks each ready and waits for a slot to be handed back before
 * refilling it. next() releases the slot it handed over last and waits for the next one to be
 * ready. Without a thread, next() fills slot 0 itself on each call. The ready and stop flags are
 * shared under mutex_ and signalled through changed_.
 */
#include "commands/read_ahead.hpp"

#include <new>
#include <system_error>

#include "platform/os_error.hpp"

namespace vb::commands {

namespace {

platform::ByteBuffer piece_buffer(std::size_t size) {
  platform::ByteBuffer buffer = platform::ByteBuffer::with_capacity(size);
  // A buffer short of the piece size is treated as failed memory; read_note_as_json turns
  // bad_alloc into its out-of-memory text.
  if (buffer.capacity() < size) throw std::bad_alloc();
  return buffer;
}

}  // namespace

ReadAhead::ReadAhead(const platform::FileReader& file, std::size_t piece_size, std::uint64_t limit,
                     bool ahead)
    : file_(file), piece_size_(piece_size), limit_(limit) {
  // Slot 0 always gets a buffer, since it is the only slot used when no thread reads.
  slots_[0].bytes = piece_buffer(piece_size_);
  if (!ahead) return;
  for (Slot& slot : slots_) {
    if (slot.bytes.capacity() == 0) slot.bytes = piece_buffer(piece_size_);
  }
  try {
    // If the thread cannot start, thread_ stays not joinable and next() takes the path without
    // one.
    thread_ = std::thread([this] { read_ahead(); });
  } catch (const std::system_error&) {
    // No thread to spare: the caller reads each piece itself.
  }
}

ReadAhead::~ReadAhead() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    // Stop is set under the lock so a reader waiting for a handed-back slot wakes and returns; the
    // join keeps the slots alive until it has.
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void ReadAhead::fill(Slot& slot) {
  std::size_t size = 0;
  slot.last = false;
  slot.error.reset();
  while (size < piece_size_) {
    auto got = file_.read_some(slot.bytes.data() + size, piece_size_ - size);
    if (!got) {
      slot.error = std::move(got).error();
      return;
    }
    // A zero read ends the file; the bytes read before it still make up this last piece.
    if (*got == 0) {
      slot.last = true;
      break;
    }
    read_ += *got;
    // read_ counts across all pieces: with a limit of 10 and pieces of 4, the third piece fails
    // once 12 bytes are in.
    if (read_ > limit_) {
      slot.error = std::string(platform::kReadLimitPassed);
      return;
    }
    size += *got;
  }
  slot.bytes.set_size(size);
}

void ReadAhead::read_ahead() {
  for (std::size_t i = 0;; i = (i + 1) % kSlots) {
    Slot& slot = slots_[i];
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return !slot.ready || stop_; });
      if (stop_) return;
    }
    fill(slot);
    const bool done = slot.last || slot.error;
    {
      std::lock_guard lock(mutex_);
      slot.ready = true;
    }
    changed_.notify_all();
    // After the last or failing piece the thread ends, and next() marks the end so it never waits
    // on another slot.
    if (done) return;
  }
}

Result<std::string_view> ReadAhead::next() {
  if (ended_) return std::string_view();
  Slot* slot = &slots_[0];
  if (thread_.joinable()) {
    std::unique_lock lock(mutex_);
    if (holds_slot_) {
      // The piece handed over last is done with: the thread may fill it again.
      slots_[(next_slot_ + kSlots - 1) % kSlots].ready = false;
      changed_.notify_all();
    }
    slot = &slots_[next_slot_];
    changed_.wait(lock, [&] { return slot->ready; });
    next_slot_ = (next_slot_ + 1) % kSlots;
    holds_slot_ = true;
  } else {
    // The view returned from slot 0 is overwritten by this call's read, so it holds only until the
    // next call.
    fill(*slot);
  }
  if (slot->error) {
    ended_ = true;
    return fail(std::move(*slot->error));
  }
  ended_ = slot->last;
  return slot->bytes.view();
}

}  // namespace vb::commands
