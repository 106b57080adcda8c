// contacts-bench-home <folder> <count>: writes <count> generated cards, one
// per file, into <folder>.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "fixtures/vcards.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: contacts-bench-home <folder> <count>\n");
    return 2;
  }
  try {
    tembro::fixtures::writeGeneratedContacts(argv[1], std::atoi(argv[2]));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "contacts-bench-home: %s\n", e.what());
    return 1;
  }
  return 0;
}
