/*
 * Holds either a T or an E in one variant, index 0 for the value and 1 for the error, so has_value
 * only checks the active index. Functions return a value directly or vb::fail(error), which wraps
 * the error in Unexpected so that construction picks the error side even when T and E are the same
 * type. Status and ok() cover calls whose success carries nothing.
 */
#pragma once
// A small std::expected stand-in (C++20 has none): a value or an error, never both.

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace vb {

template <class E>
struct Unexpected {
  E error;
};

// Decays its argument, so fail("text") gives Unexpected<const char*>, which becomes a std::string
// error when it is converted into the Result.
template <class E>
Unexpected<std::decay_t<E>> fail(E&& error) {
  return {std::forward<E>(error)};
}

// Empty value that lets Status reuse Result's variant where there is nothing to return.
struct Unit {
  friend bool operator==(Unit, Unit) = default;
};

template <class T, class E = std::string>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  // Only exists for default-constructible T, and value-initialises it on the value side.
  Result() requires std::is_default_constructible_v<T> : data_(std::in_place_index<0>) {}
  Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}  // NOLINT
  template <class G>
  Result(Unexpected<G> u) : data_(std::in_place_index<1>, std::move(u.error)) {}  // NOLINT

  bool has_value() const { return data_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  // The accessors assert the active side; with asserts off, std::get throws
  // std::bad_variant_access on the wrong side instead.
  T& value() & {
    assert(has_value());
    return std::get<0>(data_);
  }
  const T& value() const& {
    assert(has_value());
    return std::get<0>(data_);
  }
  T&& value() && {
    assert(has_value());
    return std::get<0>(std::move(data_));
  }
  E& error() & {
    assert(!has_value());
    return std::get<1>(data_);
  }
  const E& error() const& {
    assert(!has_value());
    return std::get<1>(data_);
  }
  E&& error() && {
    assert(!has_value());
    return std::get<1>(std::move(data_));
  }

  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

 private:
  std::variant<T, E> data_;
};

// Result<void>: success carries nothing.
template <class E = std::string>
using Status = Result<Unit, E>;

inline Status<> ok() {
  return Unit{};
}

}  // namespace vb
