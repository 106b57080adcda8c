#pragma once
// Parts of the helper that only some commands need, built as shared objects
// of their own and loaded by those commands: the libraries they bring (and
// the pointers those libraries relocate) then cost nothing at every other
// start-up.
//
// An object is looked up only beside the real executable, never through a
// search path or the environment: in <bin>/../lib/tembro-helper when
// installed, in <build>/lib/tembro-helper in a build tree.
#include <string>

namespace tembro::modules {

class Module {
 public:
  // Loads lib/tembro-helper/<file>. Never unloaded: what it made may live
  // until exit, so each loader keeps one for the whole process.
  explicit Module(const char* file);

  explicit operator bool() const { return handle_ != nullptr; }
  // Why it could not be loaded, as a sentence ending in a full stop.
  const std::string& error() const { return error_; }
  // The symbol's address, or nullptr (also when not loaded).
  void* symbol(const char* name) const;

  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

 private:
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace tembro::modules
