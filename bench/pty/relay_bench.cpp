// pty_relay_bench [bytes] [rounds]: the time to bring `bytes` of shell output
// to a reader through the helper's terminal relay, through util-linux
// `script`, and through a plain pipe, in interleaved rounds. Prints each
// round, the medians, and the medians of the per-round ratios.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Times the same shell output on its way through three routes and compares the helper with the
// other two. main builds the contenders, and runOnce starts one, drains its output to the end and
// returns wall time, CPU time, byte count and exit status. The results go into per-contender
// vectors, and each round's ratios are taken from that round's runs alone. The contenders' order
// is fixed, since main reads them back by index.
extern char** environ;

namespace {

struct Contender {
  const char* name;
  std::vector<std::string> argv;
  std::string input;  // typed at start; the input stays open until the end
};

// The status stays -1 unless the process exits by itself, so a death by signal counts as a failure
// in main.
struct Run {
  double seconds = 0;
  double cpu = 0;  // user + system time of the whole process tree
  long long bytes = 0;
  int status = -1;
};

Run runOnce(const Contender& c) {
  // Close-on-exec keeps the spare pipe ends out of the started program; dup2 clears the flag on
  // the copies it makes. A stray write end would keep the reader from ever seeing the end.
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) std::exit(2);
  std::vector<std::string> args = c.argv;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Taken before fork, so process start-up is part of the measured time.
  auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    ::execve(argv[0], argv.data(), environ);
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  // With SIGPIPE ignored in main, a contender that has already gone makes write fail here instead
  // of killing the benchmark.
  if (!c.input.empty() && ::write(in[1], c.input.data(), c.input.size()) < 0) std::exit(2);
  Run r;
  std::vector<char> buffer(1 << 16);
  // The output must be drained before waiting: a contender blocked on a full pipe would never
  // exit.
  for (;;) {
    ssize_t n = ::read(out[0], buffer.data(), buffer.size());
    if (n > 0) r.bytes += n;
    else if (n == 0 || errno != EINTR) break;
  }
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  r.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
          static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  ::close(in[1]);
  ::close(out[0]);
  return r;
}

// Takes a copy, so sorting leaves the caller's round order alone. Needs at least one value; 1, 2,
// 3 and 10 give 2.5.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  long long bytes = argc > 1 ? std::atoll(argv[1]) : 200000000;
  int rounds = argc > 2 ? std::atoi(argv[2]) : 9;
  // Line buffering shows each round as it ends, even when the output goes to a file or pipe.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  ::signal(SIGPIPE, SIG_IGN);
  ::setenv("SHELL", "/bin/sh", 1);
  std::string produce = "base64 /dev/zero | head -c " + std::to_string(bytes);
  // The helper runs an interactive shell, so its command is typed in and needs the exit to end the
  // output; the others take it as an argument.
  std::vector<Contender> contenders = {
      {"helper", {TEMBRO_HELPER_BIN, "pty", R"({"shell":"/bin/sh"})"}, produce + "; exit\n"},
      {"script", {"/usr/bin/script", "-q", "-c", produce, "/dev/null"}, ""},
      {"pipe", {"/bin/sh", "-c", produce}, ""},
  };
  std::vector<std::vector<double>> times(contenders.size()), cpu(contenders.size());
  std::vector<double> vsScript, vsPipe, cpuVsScript, cpuVsPipe;
  std::printf("%lld bytes, %d rounds (helper, script, pipe interleaved)\n", bytes, rounds);
  for (int round = 0; round < rounds; ++round) {
    std::vector<double> t;
    for (size_t i = 0; i < contenders.size(); ++i) {
      // Rotate the order so that no contender always runs first.
      size_t k = (i + static_cast<size_t>(round)) % contenders.size();
      Run r = runOnce(contenders[k]);
      // More bytes than asked for are accepted, because a terminal can add echo and line-end
      // characters. One short or failed run ends the whole benchmark.
      if (r.bytes < bytes || r.status != 0) {
        std::fprintf(stderr, "%s: %lld bytes, status %d\n", contenders[k].name, r.bytes, r.status);
        return 1;
      }
      times[k].push_back(r.seconds);
      cpu[k].push_back(r.cpu);
    }
    // Every contender has added exactly one value this round, so back() pairs runs of the same
    // round whatever their order.
    double h = times[0].back(), s = times[1].back(), p = times[2].back();
    vsScript.push_back(h / s);
    vsPipe.push_back(h / p);
    double hc = cpu[0].back(), sc = cpu[1].back(), pc = cpu[2].back();
    cpuVsScript.push_back(hc / sc);
    cpuVsPipe.push_back(hc / pc);
    std::printf("round %d: wall helper %.3f script %.3f pipe %.3f s (helper/script %.3f, helper/pipe %.3f); "
                "cpu helper %.3f script %.3f pipe %.3f s\n",
                round + 1, h, s, p, h / s, h / p, hc, sc, pc);
  }
  std::printf("median: helper %.3f s  script %.3f s  pipe %.3f s\n", median(times[0]), median(times[1]),
              median(times[2]));
  // The median of the ratios, not the ratio of the medians above; the two can differ.
  std::printf("median of paired ratios: helper/script %.3f  helper/pipe %.3f\n", median(vsScript), median(vsPipe));
  std::printf("cpu median: helper %.3f s  script %.3f s  pipe %.3f s; paired ratios helper/script %.3f  helper/pipe %.3f\n",
              median(cpu[0]), median(cpu[1]), median(cpu[2]), median(cpuVsScript), median(cpuVsPipe));
  std::printf("paired ratio range: helper/script %.3f..%.3f\n", *std::min_element(vsScript.begin(), vsScript.end()),
              *std::max_element(vsScript.begin(), vsScript.end()));
  return 0;
}
