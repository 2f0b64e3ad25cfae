#pragma once

#include <cstddef>
#include <cstdint>

namespace ferrox {

// Positioned reads and writes that go on after short transfers and EINTR
// and stop at an error or the end of the file. Both return the bytes
// moved; ReadFullyAt leaves the rest of the buffer as it was.
std::size_t ReadFullyAt(int fd, std::uint64_t offset, void* buffer, std::size_t length);
std::size_t WriteFullyAt(int fd, std::uint64_t offset, const void* buffer, std::size_t length);

}  // namespace ferrox
