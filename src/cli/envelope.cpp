#include "cli/envelope.h"

#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <utility>

namespace tembro {
namespace {

// Rewrites floating-point values that hold a whole number as integers, so an
// instant is written 1700000000000 and not 1700000000000.0. Returns false
// when the tree holds a value JSON cannot carry (a non-finite number).
bool normaliseNumbers(Json& value) {
  switch (value.type()) {
    case Json::value_t::number_float: {
      double d = value.get<double>();
      if (!std::isfinite(d)) return false;
      // 2^63 is the first double outside int64; every double at or above
      // 2^53 is whole already, so the test below is exact.
      if (d == std::trunc(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
        value = static_cast<std::int64_t>(d);
      }
      return true;
    }
    case Json::value_t::object:
    case Json::value_t::array:
      for (auto& child : value) {
        if (!normaliseNumbers(child)) return false;
      }
      return true;
    default:
      return true;
  }
}

// Gives up at the first real failure (a host that stopped reading gets
// EPIPE, SIGPIPE being ignored). An output the host made non-blocking is
// waited on rather than cut short. The envelope and its line end go out in
// one call where the pipe takes them, which is every start's last syscall.
void writeAll(int fd, std::string_view body, std::string_view end) {
  iovec parts[2] = {{const_cast<char*>(body.data()), body.size()}, {const_cast<char*>(end.data()), end.size()}};
  iovec* part = parts;
  int count = 2;
  while (count > 0) {
    if (part->iov_len == 0) {
      ++part;
      --count;
      continue;
    }
    ssize_t n = ::writev(fd, part, count);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, -1) < 0 && errno != EINTR) return;
      continue;
    }
    if (n <= 0) return;
    auto done = static_cast<size_t>(n);
    while (count > 0 && done >= part->iov_len) {
      done -= part->iov_len;
      ++part;
      --count;
    }
    if (count > 0) {
      part->iov_base = static_cast<char*>(part->iov_base) + done;
      part->iov_len -= done;
    }
  }
}

}  // namespace

std::string envelopeBytes(Json result) {
  if (!result.is_object()) return std::string(kFallbackEnvelope);
  try {
    // "ok" leads the object; only the failure form supplies its own. Members
    // are moved, not copied: a large answer would otherwise be held twice.
    Json envelope = Json::object();
    // Reserved: the members are a vector of pairs with a constant key, so
    // growing it copies (not moves) every member already in it.
    envelope.get_ref<Json::object_t&>().reserve(result.size() + 1);
    auto ok = result.find("ok");
    envelope["ok"] = ok != result.end() ? std::move(*ok) : Json(true);
    for (auto it = result.begin(); it != result.end(); ++it) {
      if (it.key() != "ok") envelope[it.key()] = std::move(it.value());
    }
    if (!normaliseNumbers(envelope)) return std::string(kFallbackEnvelope);
    return envelope.dump(-1, ' ', false, Json::error_handler_t::replace);
  } catch (...) {
    return std::string(kFallbackEnvelope);
  }
}

Json failure(const std::string& code, const std::string& message) {
  Json f = Json::object();
  f["ok"] = false;
  f["code"] = code;
  f["message"] = message;
  return f;
}

void writeEnvelopeBytes(std::string_view bytes) {
  writeAll(STDOUT_FILENO, bytes, "\n");
}

}  // namespace tembro
