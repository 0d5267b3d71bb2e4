#pragma once
// Owners for GLib resources: a unique handle for what one function frees (g_free, g_error_free,
// a boxed type's unref), and a counted reference for GObjects. A GObject reference is either
// adopted (the call that returned it handed over its reference) or taken (a new one is added).

#include <glib-object.h>

#include <memory>
#include <utility>

namespace vb::shell::gtk {

template <auto Free>
struct FreeWith {
  template <class T>
  void operator()(T* p) const {
    Free(p);
  }
};

template <class T, auto Free>
using GUnique = std::unique_ptr<T, FreeWith<Free>>;

using GChars = GUnique<gchar, g_free>;
using GBytesOwner = GUnique<GBytes, g_bytes_unref>;

template <class T>
class GRef {
 public:
  GRef() = default;
  // Takes over the reference the caller holds.
  static GRef adopt(T* object) {
    GRef ref;
    ref.object_ = object;
    return ref;
  }
  // Adds a reference of its own, sinking a floating one.
  static GRef take(T* object) {
    if (object) g_object_ref_sink(object);
    return adopt(object);
  }
  GRef(const GRef& other) : object_(other.object_) {
    if (object_) g_object_ref(object_);
  }
  GRef(GRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GRef& operator=(GRef other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~GRef() {
    if (object_) g_object_unref(object_);
  }

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  void reset() { GRef().swap(*this); }
  void swap(GRef& other) noexcept { std::swap(object_, other.object_); }
  // Hands the reference to a caller that frees it (a notify, another thread's task).
  T* release() { return std::exchange(object_, nullptr); }

 private:
  T* object_ = nullptr;
};

// The error a GLib call reports through its GError** parameter, owned.
class GErrorOut {
 public:
  GErrorOut() = default;
  GErrorOut(const GErrorOut&) = delete;
  GErrorOut& operator=(const GErrorOut&) = delete;
  ~GErrorOut() {
    if (error_) g_error_free(error_);
  }
  GError** out() { return &error_; }
  const char* message(const char* otherwise) const { return error_ ? error_->message : otherwise; }

 private:
  GError* error_ = nullptr;
};

}  // namespace vb::shell::gtk
