#pragma once
// Reading the small files the desktop code meets (desktop entries, bundle
// property lists, /proc records) with plain system calls: no stream
// library, whose locale set-up every start would pay for.
#include <cstddef>
#include <optional>
#include <string>

namespace tembro::x11 {

// The first `limit` bytes of the regular file at `path` (the whole file
// when it is shorter); nullopt when it cannot be opened or read, or is not
// a regular file. A FIFO or a device never blocks the open, and a file
// larger than `limit`, sparse or not, costs no more than `limit` bytes.
std::optional<std::string> readFileHead(const std::string& path, std::size_t limit);

}  // namespace tembro::x11
