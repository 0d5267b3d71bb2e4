#pragma once
// Results that test pages post to /report, kept in arrival order for the test to wait on.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vb::e2e {

using Json = nlohmann::json;

class ReportBox {
 public:
  // Called by the server threads. A body that is not JSON is kept as {"name": "bad-report"}.
  void add(const std::string& body);

  // Waits until a report whose "name" is `name` has arrived, or `timeout` has passed, or
  // `give_up()` says waiting is pointless (the program ended). Returns the first such report.
  std::optional<Json> wait_for(const std::string& name, std::chrono::milliseconds timeout,
                               const std::function<bool()>& give_up);

  // Waits (as above) until at least `count` reports named `name` have arrived.
  bool wait_count(const std::string& name, std::size_t count, std::chrono::milliseconds timeout,
                  const std::function<bool()>& give_up);
  std::size_t count(const std::string& name) const;

  std::vector<Json> all() const;

 private:
  // Waits until `done` holds for the reports, calling `give_up` between rounds.
  bool wait_until(const std::function<bool(const std::vector<Json>&)>& done,
                  std::chrono::milliseconds timeout, const std::function<bool()>& give_up);
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Json> reports_;
};

}  // namespace vb::e2e
