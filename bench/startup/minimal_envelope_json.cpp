// The floor of a C++ program that does what the helper does for an
// unknown command, linked as the helper is (position-independent, libstdc++
// static, bound at load): parse the argument text with nlohmann, build the
// failure envelope, write it.
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>

int main(int argc, char** argv) {
  nlohmann::ordered_json args;
  if (argc >= 3) args = nlohmann::ordered_json::parse(argv[2], nullptr, false);
  if (argc < 2 || !args.is_object()) return 1;
  nlohmann::ordered_json out = {{"ok", false}, {"code", "invalid"}, {"message", std::string("unknown command ") + argv[1]}};
  const std::string line = out.dump() + "\n";
  return write(1, line.data(), line.size()) == static_cast<ssize_t>(line.size()) ? 0 : 1;
}
