// pairbench ROUNDS LABEL CMD [LABEL CMD]...: runs the commands interleaved,
// one of each per round in a shuffled order, and prints each command's median wall time and the
// median of its per-round ratio to the LAST command (the baseline). Pairing
// the runs round by round cancels most of a shared machine's drift.
// CMD is split at blanks (no quoting); its output goes to /dev/null.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Command {
  std::string label;
  std::vector<std::string> argv;
  std::vector<double> times;
};

double seconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double runOnce(const Command& c) {
  std::vector<char*> argv;
  for (const auto& a : c.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  double start = seconds();
  pid_t pid;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "pairbench: cannot run %s\n", argv[0]);
    std::exit(1);
  }
  int status;
  waitpid(pid, &status, 0);
  double elapsed = seconds() - start;
  posix_spawn_file_actions_destroy(&actions);
  return elapsed;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc % 2 != 0) {
    std::fprintf(stderr, "usage: pairbench ROUNDS LABEL CMD [LABEL CMD]...\n");
    return 2;
  }
  int rounds = std::atoi(argv[1]);
  std::vector<Command> commands;
  for (int i = 2; i + 1 < argc; i += 2) {
    Command c{argv[i], {}, {}};
    std::istringstream words(argv[i + 1]);
    for (std::string w; words >> w;) c.argv.push_back(w);
    commands.push_back(std::move(c));
  }
  for (auto& c : commands) runOnce(c);  // warm the page cache
  // Each round runs the commands in a fresh order: one that runs right
  // after another (say, after typing that a client is still handling) is
  // slowed by it, and a fixed order would always charge the same one.
  std::mt19937 shuffle(20261218);
  std::vector<Command*> order;
  for (auto& c : commands) order.push_back(&c);
  for (int r = 0; r < rounds; ++r) {
    std::shuffle(order.begin(), order.end(), shuffle);
    for (Command* c : order) c->times.push_back(runOnce(*c));
  }
  const Command& base = commands.back();
  std::printf("%-28s %12s %14s\n", "command", "median ms", "ratio");
  for (const auto& c : commands) {
    std::vector<double> ratios;
    for (int r = 0; r < rounds; ++r) ratios.push_back(c.times[r] / base.times[r]);
    std::printf("%-28s %12.3f %14.2f\n", c.label.c_str(), median(c.times) * 1e3, median(ratios));
  }
  std::printf("(ratio: median over %d rounds of the per-round time divided by %s's)\n", rounds, base.label.c_str());
  return 0;
}
