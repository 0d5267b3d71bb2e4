// The in-place rewrite against a file in memory whose disk fills up or fails where a case says:
// the old text is never lost, whatever step fails.

#include "platform/in_place_rewrite.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vb::platform {
namespace {

// A file of `room` bytes at most, whose reservation may be refused or missing, and whose writes
// or flush may fail once.
struct FakeFile {
  std::string bytes;
  std::size_t room = 1000;
  std::optional<bool> can_reserve = true;  // nothing: the reservation fails (no space)
  bool fail_next_write = false;
  bool fail_flush = false;
  std::size_t reserved = 0;

  InPlaceSteps steps() {
    return {
        [this](std::uint64_t size) -> Result<bool> {
          if (!can_reserve) return fail(std::string("no space"));
          if (!*can_reserve) return false;
          if (size > room) return fail(std::string("no space"));
          reserved = size;
          return true;
        },
        [this](std::uint64_t offset, std::string_view text) -> Status<> {
          // The room a write needs past the reserved part must be free.
          for (std::size_t i = 0; i < text.size(); ++i) {
            const std::size_t at = offset + i;
            if (fail_next_write && i == text.size() / 2) {
              fail_next_write = false;
              return fail(std::string("disk error"));
            }
            if (at >= bytes.size() && at >= reserved && at >= room) {
              return fail(std::string("no space"));
            }
            if (at >= bytes.size()) bytes.resize(at + 1);
            bytes[at] = text[i];
          }
          return ok();
        },
        [this](std::uint64_t size) -> Status<> {
          bytes.resize(size, '\0');
          return ok();
        },
        [this]() -> Status<> {
          if (fail_flush) {
            fail_flush = false;
            return fail(std::string("flush failed"));
          }
          return ok();
        },
    };
  }
};

TEST(InPlaceRewrite, NeverLosesTheOldText) {
  const std::string old_text(300, 'o');
  struct Case {
    const char* name;
    std::optional<bool> can_reserve;
    bool keep_old;
    bool fail_write;
    bool fail_flush;
    std::size_t new_size;
    std::string answer;  // "" for success
  };
  const Case cases[] = {
      {"fits", true, true, false, false, 500, ""},
      {"shorter", true, true, false, false, 100, ""},
      {"no room to set aside", std::nullopt, true, false, false, 2000, "no space"},
      {"no reservation, too large", false, true, false, false, 2000, "no space"},
      {"no reservation, fits", false, true, false, false, 500, ""},
      {"a write fails", true, true, true, false, 500, "disk error"},
      {"a shorter write fails", true, true, true, false, 100, "disk error"},
      {"the flush fails", true, true, false, true, 100, "flush failed"},
      {"reserved, old text unread", true, false, false, false, 500, ""},
      {"neither reserved nor kept", false, false, false, false, 500, "unreadable"},
      {"reservation refused, old text unread", std::nullopt, false, false, false, 500, "no space"},
  };
  for (const Case& c : cases) {
    FakeFile file;
    file.bytes = old_text;
    file.can_reserve = c.can_reserve;
    file.fail_next_write = c.fail_write;
    file.fail_flush = c.fail_flush;
    const std::string new_text(c.new_size, 'n');
    const auto old = c.keep_old ? std::optional<std::string_view>(old_text) : std::nullopt;
    auto done = rewrite_in_place(file.steps(), old, old_text.size(), new_text, "unreadable");
    if (c.answer.empty()) {
      EXPECT_TRUE(done) << c.name << ": " << done.error();
      EXPECT_EQ(file.bytes, new_text) << c.name;
    } else {
      ASSERT_FALSE(done) << c.name;
      EXPECT_EQ(done.error(), c.answer) << c.name;
      EXPECT_EQ(file.bytes, old_text) << c.name;
    }
  }
}

}  // namespace
}  // namespace vb::platform
