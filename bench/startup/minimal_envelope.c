/* Prints the helper's answer to an unknown command and nothing else. */
#include <unistd.h>

int main(void) {
  static const char line[] = "{\"ok\":false,\"code\":\"invalid\",\"message\":\"unknown command nosuch\"}\n";
  return write(1, line, sizeof line - 1) == sizeof line - 1 ? 0 : 1;
}
