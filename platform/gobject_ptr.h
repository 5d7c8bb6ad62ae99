#pragma once
// Owning holders for GLib memory and GObject references, so that every early
// return and every failure path lets go of them. The one way the platform code,
// the downloads module and the picture measuring hold GObjects.

#include <glib-object.h>

#include <memory>
#include <utility>

namespace zl {

struct GFreeDeleter {
  void operator()(void* memory) const { g_free(memory); }
};
// A string or block from g_malloc.
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

// One strong reference to a GObject.
template <typename T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  // Takes over a reference the caller owns.
  static GObjectPtr Adopt(T* object) {
    GObjectPtr held;
    held.object_ = object;
    return held;
  }
  // Adds a reference of its own.
  static GObjectPtr Share(T* object) { return Adopt(object ? static_cast<T*>(g_object_ref(object)) : nullptr); }
  GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  GObjectPtr(const GObjectPtr&) = delete;
  GObjectPtr& operator=(const GObjectPtr&) = delete;
  ~GObjectPtr() { reset(); }

  void reset() {
    if (object_) g_object_unref(std::exchange(object_, nullptr));
  }
  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

// A reference held by several owners at once: takes over the caller's reference.
template <typename T>
std::shared_ptr<T> AdoptShared(T* object) {
  return object ? std::shared_ptr<T>(object, GObjectUnref()) : nullptr;
}

}  // namespace zl
