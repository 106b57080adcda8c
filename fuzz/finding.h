#pragma once
// What a fuzz target does when its own check fails: says what and aborts,
// which libFuzzer reports as a crash and saves the input for.
#include <cstdio>
#include <cstdlib>

namespace tembro::fuzz {

[[noreturn]] inline void finding(const char* what) {
  std::fprintf(stderr, "fuzz finding: %s\n", what);
  std::abort();
}

inline void check(bool ok, const char* what) {
  if (!ok) finding(what);
}

}  // namespace tembro::fuzz
