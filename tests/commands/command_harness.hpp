#pragma once
// Calls the dispatcher the way the shell does, with a fake web view and a fake dialog facility,
// and checks that every served call is answered exactly once.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <random>
#include <string>

#include "commands/dispatcher.hpp"
#include "shell/dialogs.hpp"
#include "support/quiet_webview.hpp"

namespace vb::commands::testing {

using shell::Json;

// Holds each dialog request until the test answers it, so several can be open together.
struct FakeDialogs : shell::DialogFacility, shell::ShellServices {
  struct Request {
    shell::OpenDialogOptions options;
    std::function<void(std::optional<std::vector<std::string>>)> done;
  };
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Request> pending;

  void open(shell::OpenDialogOptions options,
            std::function<void(std::optional<std::vector<std::string>>)> done) override {
    std::lock_guard lock(mutex);
    pending.push_back({std::move(options), std::move(done)});
    changed.notify_all();
  }
  void save(shell::SaveDialogOptions,
            std::function<void(std::optional<std::string>)> done) override {
    done(std::nullopt);
  }
  void message(shell::MessageDialogOptions,
               std::function<void(std::optional<std::string>)> done) override {
    done(std::nullopt);
  }
  shell::DialogFacility& dialogs() override { return *this; }

  // Waits until `count` dialogs are open.
  bool wait_open(std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10),
                            [&] { return pending.size() >= count; });
  }
  // Closes the dialog opened `index`-th among those still open, with `choice`.
  void close(std::size_t index, std::optional<std::vector<std::string>> choice) {
    Request request;
    {
      std::lock_guard lock(mutex);
      request = std::move(pending.at(index));
      pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(index));
    }
    request.done(std::move(choice));
  }
  shell::OpenDialogOptions options_of(std::size_t index) {
    std::lock_guard lock(mutex);
    return pending.at(index).options;
  }
};

struct FakeWebview : test::QuietWebview {
  std::shared_ptr<FakeDialogs> dialogs = std::make_shared<FakeDialogs>();
  std::shared_ptr<shell::ShellServices> shell() const override { return dialogs; }
};

// The answers one call received.
struct CallRecord {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<shell::InvokeResponse> answers;

  bool wait_answered(std::chrono::seconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, [&] { return !answers.empty(); });
  }
};

struct Answer {
  bool ok = false;
  std::string body;  // JSON text
  Json value() const { return Json::parse(body); }
};

inline std::shared_ptr<FakeWebview> shared_webview() {
  static auto webview = std::make_shared<FakeWebview>();
  return webview;
}

// Dispatches one call; `served` says whether the dispatcher took it.
inline std::shared_ptr<CallRecord> dispatch(std::string command, shell::Payload payload,
                                            bool& served,
                                            std::shared_ptr<FakeWebview> webview = nullptr) {
  auto record = std::make_shared<CallRecord>();
  shell::ReplySlot reply([record](shell::InvokeResponse response) {
    std::lock_guard lock(record->mutex);
    record->answers.push_back(std::move(response));
    record->changed.notify_all();
  });
  served = dispatch_command(shell::PageInvocation{
      std::move(command), std::move(payload), webview ? webview : shared_webview(), {}, reply});
  return record;
}

// A synchronous call: served, and answered exactly once before the dispatcher returned.
inline Answer call(std::string command, shell::Payload payload = Json::object()) {
  bool served = false;
  auto record = dispatch(command, std::move(payload), served);
  EXPECT_TRUE(served) << command;
  std::lock_guard lock(record->mutex);
  EXPECT_EQ(record->answers.size(), 1u) << command;
  if (record->answers.empty()) return {};
  return {record->answers.front().ok, record->answers.front().body};
}

inline Answer call_with_path(std::string command, const std::string& path) {
  return call(std::move(command), Json{{"path", path}});
}

inline std::string json_text(const std::string& text) {
  return Json(text).dump();
}

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
#if defined(_WIN32)
    // No mkdtemp there: a random name, taken only if nobody has it yet.
    std::random_device random;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      auto candidate =
          std::filesystem::temp_directory_path() / ("vb-commands-" + std::to_string(random()));
      std::error_code error;
      if (std::filesystem::create_directory(candidate, error)) path_ = candidate;
    }
    if (path_.empty()) std::abort();
#else
    std::string pattern = (std::filesystem::temp_directory_path() / "vb-commands-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
#endif
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const {
    return path_;
  }
  std::string operator/(const std::string& name) const {
    return (path_ / name).string();
  }

 private:
  std::filesystem::path path_;
};

}  // namespace vb::commands::testing
