#include "history/history_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "frame/log.h"
#include "history/history_io.h"
#include "history/history_sets.h"
#include "history/history_thinning.h"

// The order of the writes keeps the file valid at every moment:
//  1. the new set and a new footer go after the sets the header counts,
//     written from the end backwards, so the file always ends in "LDMS";
//  2. the data is synced;
//  3. only then the header's set count is raised (one 4-byte write), and
//     synced again.
// A file cut short by a kill before step 3 still counts only its complete
// sets; the bytes after them are ignored by the readers and are replaced by
// the next recording. A count above the complete sets, left by a recorder
// that raises the count first, is lowered to them the same way.
//
// The whole append, from reading the header to raising the count, runs
// under an exclusive lock on the file, so recorders in other threads and
// processes (the window, a scheduled check, the helper) take turns.

namespace hwscope::history {

namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

int LastErrno() { return errno ? errno : EIO; }

void SyncFolder(const std::string& path) {
  std::string folder = path.substr(0, path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/'));
  if (folder.empty()) folder = ".";
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

std::string NewFileContent(const SetHeader& header, const Record* records, std::size_t count) {
  return EncodeHeader(1) + EncodeSet(header, records, count) + std::string(kFooter, kFooterSize);
}

// Writes the whole content of a new file into an empty one. On failure the
// file is emptied again, so that the next recording starts it afresh.
int WriteNewFile(int fd, const std::string& content, const char* op) {
  int e = WriteAt(fd, content.data(), content.size(), 0);
  if (e == 0) e = SyncFile(fd);
  if (e != 0) {
    Logf("Error <%s:%d>, error code: %d \"%s\"", op, __LINE__, e, std::strerror(e));
    Truncate(fd, 0);
    return kWriteFailed;
  }
  return kOk;
}

// True when `fd` is still the file at `path`: a thinning recorder may have
// renamed a new file over it while this one waited for the lock.
bool StillThere(int fd, const std::string& path) {
  struct stat open {}, named {};
  return fstat(fd, &open) == 0 && stat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
         open.st_ino == named.st_ino;
}

int AppendOnce(const std::string& path, const SetHeader& header, const Record* records,
               std::size_t count, const char* op, bool* replaced);

}  // namespace

int AppendSet(const std::string& path, const SetHeader& header, const Record* records,
              std::size_t count, const char* op) {
  int rc = kOk;
  // A file replaced while this recorder waited is opened again.
  for (int attempt = 0; attempt < 5; ++attempt) {
    bool replaced = false;
    rc = AppendOnce(path, header, records, count, op, &replaced);
    if (!replaced) return rc;
  }
  return rc;
}

namespace {

int AppendOnce(const std::string& path, const SetHeader& header, const Record* records,
               std::size_t count, const char* op, bool* replaced) {
  struct stat st {};
  const bool exists = !(stat(path.c_str(), &st) != 0 && errno == ENOENT);
  if (!exists && count == 0) {
    // Nothing to record: no file is created.
    Logf("Error <%s:%d>, error code: %d", op, __LINE__, kNoAttributes);
    return kNoAttributes;
  }
  if (exists && access(path.c_str(), R_OK | W_OK) != 0) {
    int e = LastErrno();
    Logf("Error <%s:%d>, error code: %d \"%s\"", op, __LINE__, e, std::strerror(e));
    return kNotReadWritable;
  }
  // Created empty when missing; whoever holds the lock first with an empty
  // file writes its first set, the others then append.
  Fd fd(open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | (exists ? 0 : O_CREAT), 0644));
  if (fd.get() < 0 || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    int e = fd.get() < 0 ? LastErrno() : EINVAL;
    Logf("Error <%s:%d>, error code: %d \"%s\"", op, __LINE__, e, std::strerror(e));
    return kOpenFailed;
  }
  if (int e = LockFile(fd.get(), true); e != 0 || fstat(fd.get(), &st) != 0) {
    if (e == 0) e = LastErrno();
    Logf("Error <%s:%d>, error code: %d \"%s\"", op, __LINE__, e, std::strerror(e));
    return kOpenFailed;
  }
  if (!StillThere(fd.get(), path)) {
    *replaced = true;
    return kOpenFailed;
  }
  const std::int64_t size = st.st_size;
  if (size == 0) {
    // A new file, or a creation that was cut off before its first write.
    if (count == 0) {
      Logf("Error <%s:%d>, error code: %d", op, __LINE__, kNoAttributes);
      return kNoAttributes;
    }
    int rc = WriteNewFile(fd.get(), NewFileContent(header, records, count), op);
    if (rc == kOk && !exists) SyncFolder(path);
    return rc;
  }

  std::uint8_t head[kHeaderSize];
  if (pread(fd.get(), head, kHeaderSize, 0) != static_cast<ssize_t>(kHeaderSize)) {
    int e = LastErrno();
    Logf("Error <%s:%d>, error code: %d \"%s\"", op, __LINE__, e, std::strerror(e));
    return kOpenFailed;
  }
  if (!HeaderValid(head)) {
    Logf("Error <%s:%d>, error code: %d", op, __LINE__, kBadHeader);
    return kBadHeader;
  }
  std::uint8_t foot[kFooterSize];
  if (pread(fd.get(), foot, kFooterSize, size - static_cast<std::int64_t>(kFooterSize)) !=
      static_cast<ssize_t>(kFooterSize)) {
    int e = LastErrno();
    Logf("Error <%s:%d>, error code: %d \"%s\"", op, __LINE__, e, std::strerror(e));
    return kReadFailed;
  }
  if (!FooterValid(foot)) {
    Logf("Error <%s:%d>, error code: %d", op, __LINE__, kBadFooter);
    return kBadFooter;
  }
  if (count == 0) {
    Logf("Error <%s:%d>, error code: %d", op, __LINE__, kNoAttributes);
    return kNoAttributes;
  }
  ChunkReader reader(fd.get(), size);
  const SetsExtent sets = FindSets(reader, GetU32(head + kCountOffset));
  if (!sets.intact || sets.count == std::numeric_limits<std::uint32_t>::max()) {
    // The sets run past the footer in a way no append leaves: leave the
    // file as it is.
    Logf("Error <%s:%d>, error code: %d \"%s\"", op, __LINE__, EIO, std::strerror(EIO));
    return kReadFailed;
  }
  const std::int64_t end = sets.end;

  int e = 0;
  if (end + static_cast<std::int64_t>(kFooterSize) < size) {
    // Left over from an append that did not finish: drop it.
    e = WriteAt(fd.get(), kFooter, kFooterSize, end);
    if (e == 0) e = SyncFile(fd.get());
    if (e == 0) e = Truncate(fd.get(), end + static_cast<std::int64_t>(kFooterSize));
    if (e == 0) e = SyncFile(fd.get());
  }
  if (e == 0) {
    std::string tail = EncodeSet(header, records, count) + std::string(kFooter, kFooterSize);
    // Everything after the old footer first (the file keeps ending in a
    // footer), then the four bytes in place of the old footer.
    e = WriteTailBackwards(fd.get(), tail.data() + kFooterSize, tail.size() - kFooterSize,
                           end + static_cast<std::int64_t>(kFooterSize));
    if (e == 0) e = WriteAt(fd.get(), tail.data(), kFooterSize, end);
    if (e == 0) e = SyncFile(fd.get());
  }
  if (e == 0) {
    std::uint8_t newCount[4];
    PutU32(newCount, sets.count + 1);
    e = WriteAt(fd.get(), newCount, sizeof newCount, kCountOffset);
    if (e == 0) e = SyncFile(fd.get());
  }
  if (e != 0) {
    Logf("Error <%s:%d>, error code: %d \"%s\"", op, __LINE__, e, std::strerror(e));
    return kWriteFailed;
  }
  // The set is recorded; a file grown past its bound is thinned (a failure
  // to thin loses nothing and is tried again at the next recording).
  const std::int64_t newEnd = end + static_cast<std::int64_t>(kSetHeaderSize + kRecordSize * count);
  if (int t = ThinWhenLarge(fd.get(), path, sets.count + 1, newEnd, header.time); t != 0)
    Logf("Error <%s:%d>, error code: %d \"%s\"", op, __LINE__, t, std::strerror(t));
  return kOk;
}

}  // namespace

}  // namespace hwscope::history
