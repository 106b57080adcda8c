/* The mathematics functions the helper links, taken from the C library's
 * libm at their first call instead of at every start. SQLite's archive
 * refers to most of them (its SQL functions acos() to trunc(), and the
 * full-text ranking), which the helper's statements never call; the
 * helper's own code calls round() and fmin(). Loading libm with the helper
 * cost ten page faults and a fifth of the start-up of a command that needs
 * none of it. Each function is libm's own, looked up once: the answers are
 * the same bit for bit.
 *
 * Hidden, so that no object loaded later binds to these instead of libm. */
#define _GNU_SOURCE
#include <dlfcn.h>

#define HIDDEN __attribute__((visibility("hidden")))

static void* lookUp(const char* name) {
  /* dlopen counts its references: every call after the first returns the
   * same handle. libm ships with the C library this process runs on. */
  void* libm = dlopen("libm.so.6", RTLD_NOW | RTLD_LOCAL);
  return libm ? dlsym(libm, name) : 0;
}

/* The pointer is written once per function; two threads that race to
 * write it write the same value. */
#define UNARY(name)                                                             \
  HIDDEN double name(double x) {                                                \
    static double (*f)(double);                                                 \
    double (*g)(double) = __atomic_load_n(&f, __ATOMIC_ACQUIRE);                \
    if (!g) {                                                                   \
      g = (double (*)(double))lookUp(#name);                                    \
      if (!g) return __builtin_nan("");                                         \
      __atomic_store_n(&f, g, __ATOMIC_RELEASE);                                \
    }                                                                           \
    return g(x);                                                                \
  }
#define BINARY(name)                                                            \
  HIDDEN double name(double x, double y) {                                      \
    static double (*f)(double, double);                                         \
    double (*g)(double, double) = __atomic_load_n(&f, __ATOMIC_ACQUIRE);        \
    if (!g) {                                                                   \
      g = (double (*)(double, double))lookUp(#name);                            \
      if (!g) return __builtin_nan("");                                         \
      __atomic_store_n(&f, g, __ATOMIC_RELEASE);                                \
    }                                                                           \
    return g(x, y);                                                             \
  }

UNARY(acos) UNARY(acosh) UNARY(asin) UNARY(asinh) UNARY(atan) UNARY(atanh)
UNARY(cos) UNARY(cosh) UNARY(exp) UNARY(log) UNARY(round) UNARY(sin)
UNARY(sinh) UNARY(sqrt) UNARY(tan) UNARY(tanh) UNARY(trunc)
BINARY(atan2) BINARY(fmin) BINARY(fmod) BINARY(pow)
