#pragma once
// A shared library loaded when first needed instead of at every start-up.
#include <dlfcn.h>

#include <memory>

namespace tembro::x11 {

class Library {
 public:
  explicit Library(const char* soname) : handle_(dlopen(soname, RTLD_LAZY | RTLD_LOCAL)) {}
  ~Library() {
    if (handle_) dlclose(handle_);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  explicit operator bool() const { return handle_ != nullptr; }
  // The symbol as a pointer of the declared type; nullptr when missing.
  template <typename F>
  F* symbol(const char* name) const {
    return handle_ ? reinterpret_cast<F*>(dlsym(handle_, name)) : nullptr;
  }

 private:
  void* handle_;
};

}  // namespace tembro::x11
