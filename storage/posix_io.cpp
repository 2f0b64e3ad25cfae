/*
 * Repeats pread and pwrite until the whole length has moved or a call makes no progress, leaving
 * the descriptor's own file offset untouched.
 */
#include "storage/posix_io.h"

#include <unistd.h>

#include <cerrno>

namespace ferrox {

std::size_t ReadFullyAt(int fd, std::uint64_t offset, void* buffer, std::size_t length) {
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < length) {
    // If 60 of 100 bytes have arrived, the next call asks for 40 at offset + 60.
    const ssize_t got = ::pread(fd, out + done, length - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

std::size_t WriteFullyAt(int fd, std::uint64_t offset, const void* buffer, std::size_t length) {
  const auto* in = static_cast<const unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < length) {
    const ssize_t put = ::pwrite(fd, in + done, length - done, static_cast<off_t>(offset + done));
    if (put < 0 && errno == EINTR) continue;
    // Zero must end the loop too, or it could repeat the same call forever.
    if (put <= 0) break;
    done += static_cast<std::size_t>(put);
  }
  return done;
}

}  // namespace ferrox
