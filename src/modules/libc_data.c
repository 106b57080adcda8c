/* Debian's archives of libical and ICU are built for executables: they
 * read three variables of the C library directly (libical's stderr, ICU's
 * timezone and tzname), which an executable gets through copy relocations
 * and a shared object cannot. An object that links those archives carries
 * its own hidden copies instead, filled from the C library's as it is
 * loaded. tzset() runs first, so the zone is the one ICU would read; the
 * helper never changes TZ, so the copies never go stale. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <time.h>

#define HIDDEN __attribute__((visibility("hidden")))

/* Declared here without <stdio.h>, whose declarations of these names are
 * the C library's. */
HIDDEN void* stderr_copy __asm__("stderr");
HIDDEN long timezone_copy __asm__("__timezone");
HIDDEN char* tzname_copy[2] __asm__("tzname");

__attribute__((constructor)) static void copyLibcData(void) {
  tzset();
  void** err = (void**)dlsym(RTLD_DEFAULT, "stderr");
  long* zone = (long*)dlsym(RTLD_DEFAULT, "__timezone");
  char** names = (char**)dlsym(RTLD_DEFAULT, "tzname");
  if (err) stderr_copy = *err;
  if (zone) timezone_copy = *zone;
  if (names) {
    tzname_copy[0] = names[0];
    tzname_copy[1] = names[1];
  }
}
