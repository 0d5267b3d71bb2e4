/*
 * Reports are kept under one mutex. add appends each parsed body and wakes the waiters; wait_for
 * and wait_count turn a name into a predicate that counts reports whose "name" matches, and hand
 * it to wait_until. wait_until sleeps on the condition variable in slices of at most 100 ms so it
 * can ask give_up between them. count and all read under the same lock.
 */
#include "report_box.hpp"

#include <algorithm>

namespace vb::e2e {
namespace {

// A report without a "name" field counts as the name "".
std::size_t count_named(const std::vector<Json>& reports, const std::string& name) {
  return static_cast<std::size_t>(std::count_if(
      reports.begin(), reports.end(), [&](const Json& r) { return r.value("name", "") == name; }));
}

}  // namespace

void ReportBox::add(const std::string& body) {
  // With exceptions off, malformed JSON comes back discarded rather than throwing. Arrays and
  // scalars are wrapped like bad JSON, so every stored report is an object that count_named can
  // read a "name" from.
  Json report = Json::parse(body, nullptr, false);
  if (report.is_discarded() || !report.is_object()) {
    report = Json{{"name", "bad-report"}, {"body", body}};
  }
  {
    std::lock_guard lock(mutex_);
    reports_.push_back(std::move(report));
  }
  // Wakes every waiter after the lock is released; each waiter re-checks its own predicate.
  arrived_.notify_all();
}

bool ReportBox::wait_until(const std::function<bool(const std::vector<Json>&)>& done,
                           std::chrono::milliseconds timeout,
                           const std::function<bool()>& give_up) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(mutex_);
  while (!done(reports_)) {
    auto now = std::chrono::steady_clock::now();
    // The deadline is checked before each sleep, so a predicate that already holds returns true
    // even when timeout is zero.
    if (now >= deadline) return false;
    // Wake up now and then to ask whether waiting still makes sense.
    arrived_.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(100)));
    if (give_up && !done(reports_)) {
      // give_up runs without the lock, so server threads can still add reports while it runs.
      lock.unlock();
      bool stop = give_up();
      lock.lock();
      // A report that arrived while give_up ran still counts: giving up returns whether done holds
      // now, not plain false.
      if (stop) return done(reports_);
    }
  }
  return true;
}

std::optional<Json> ReportBox::wait_for(const std::string& name, std::chrono::milliseconds timeout,
                                        const std::function<bool()>& give_up) {
  // Returns a copy of the earliest matching report in arrival order, even when several have
  // arrived.
  if (!wait_count(name, 1, timeout, give_up)) return std::nullopt;
  std::lock_guard lock(mutex_);
  for (const auto& report : reports_) {
    if (report.value("name", "") == name) return report;
  }
  return std::nullopt;
}

bool ReportBox::wait_count(const std::string& name, std::size_t count,
                           std::chrono::milliseconds timeout,
                           const std::function<bool()>& give_up) {
  return wait_until(
      [&](const std::vector<Json>& reports) { return count_named(reports, name) >= count; },
      timeout, give_up);
}

std::size_t ReportBox::count(const std::string& name) const {
  std::lock_guard lock(mutex_);
  return count_named(reports_, name);
}

std::vector<Json> ReportBox::all() const {
  std::lock_guard lock(mutex_);
  return reports_;
}

}  // namespace vb::e2e
