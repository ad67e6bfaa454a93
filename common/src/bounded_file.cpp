/*
 * Reads a file whole under a size bound and refuses anything that is not a regular file.
 * ReadBoundedFileReason opens without blocking, checks the file's kind and size with fstat, then
 * reads into a buffer that grows to at most maxBytes + 1, so growth during the read is detected.
 * Every failure goes through Fail, which sets the reason text and errno. ReadBoundedFile wraps the
 * reading function, prefixing the path to the reason and keeping errno intact while the text is
 * built.
 */
#include "common/bounded_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace common {

namespace {

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "no regular file";
}

bool Fail(std::string* error, const std::string& text, int code) {
  if (error != nullptr) *error = text;
  errno = code;
  return false;
}

}  // namespace

bool ReadBoundedFileReason(const std::string& path, std::size_t maxBytes, std::string* bytes,
                           std::string* error, bool* missing) {
  if (missing != nullptr) *missing = false;
  // Non-blocking, so that opening a FIFO with no writer does not wait.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    const int code = errno;
    // Only ENOENT and ENOTDIR count as a missing file; any other open error means the file exists
    // but cannot be read.
    if (missing != nullptr) *missing = code == ENOENT || code == ENOTDIR;
    return Fail(error, std::string("cannot be opened: ") + std::strerror(code), code);
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    const int code = errno;
    close(fd);
    // The stat structure is zero-initialized, so st_mode 0 means fstat failed and errno is
    // reported; any other non-regular mode is named by KindOf.
    if (!S_ISREG(info.st_mode) && info.st_mode != 0)
      return Fail(error, std::string("is ") + KindOf(info.st_mode) + ", not a regular file", EINVAL);
    return Fail(error, std::string("cannot be read: ") + std::strerror(code), code);
  }
  const std::string tooLarge =
      "is larger than " + std::to_string(maxBytes) + " bytes, more than such a file holds";
  // Compared as unsigned long long because st_size is signed.
  if (static_cast<unsigned long long>(info.st_size) > maxBytes) {
    close(fd);
    return Fail(error, tooLarge, EFBIG);
  }
  // The file may grow while it is read: never more than the bound.
  bytes->assign(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t got = 0;
  for (;;) {
    // When the buffer is full, it grows in 4096-byte steps, capped at maxBytes + 1. For example,
    // with maxBytes 10000 and 8192 bytes read, it grows to 10001; filling that extra byte proves
    // the file is too large.
    if (got == bytes->size()) {
      if (bytes->size() > maxBytes) break;
      bytes->resize(bytes->size() + 4096 > maxBytes + 1 ? maxBytes + 1 : bytes->size() + 4096);
      if (got == bytes->size()) break;
    }
    const ssize_t n = read(fd, bytes->data() + got, bytes->size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int code = errno;
      close(fd);
      bytes->clear();
      return Fail(error, std::string("cannot be read: ") + std::strerror(code), code);
    }
    // Zero from read means end of file.
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(fd);
  if (got > maxBytes) {
    bytes->clear();
    return Fail(error, tooLarge, EFBIG);
  }
  bytes->resize(got);
  return true;
}

bool ReadBoundedFile(const std::string& path, std::size_t maxBytes, std::string* bytes,
                     std::string* error) {
  std::string reason;
  if (ReadBoundedFileReason(path, maxBytes, bytes, &reason)) return true;
  // errno is saved because building the message below may change it.
  const int code = errno;
  if (error != nullptr) *error = path + ": " + reason;
  errno = code;
  return false;
}

}  // namespace common
