// Inflated pages of one book, kept while the book file stays the same. The
// page server makes one per book it is given and asks it before inflating;
// every request compares the book file's identity (device, inode, size,
// modification and change times) with the one the pages were read from,
// and a file replaced or rewritten on disk empties the cache, so what is
// served is what a fresh read of the file gives.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "qz_file.h"

namespace bookloom {

// Bytes of pages one cache holds at most; entries beyond it are served
// without being kept.
inline constexpr std::size_t kPageCacheBudget = std::size_t(16) << 20;

struct TFileStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = -1;
  std::int64_t mtimeNs = 0, ctimeNs = 0;
  bool operator==(const TFileStamp& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtimeNs == o.mtimeNs && ctimeNs == o.ctimeNs;
  }
  bool operator!=(const TFileStamp& o) const { return !(*this == o); }
};

// The identity of the file at `path` now; false when it cannot be read.
bool StampFile(const std::string& path, TFileStamp& out);

struct TCachedPage {
  std::shared_ptr<const std::string> body;  // never empty
  std::string contentType;                  // as served
};

class TPageCache {
 public:
  explicit TPageCache(std::size_t budget = kPageCacheBudget) : fBudget(budget) {}
  TPageCache(const TPageCache&) = delete;
  TPageCache& operator=(const TPageCache&) = delete;

  // The page kept for `rec`, or null. A `stamp` other than the one the
  // pages were read under empties the cache first.
  std::shared_ptr<const TCachedPage> Find(const TQzFileRecord* rec, const TFileStamp& stamp);
  // Keeps `page` for `rec`, read while the file had `stamp`; dropped when
  // the file has changed since, or when the budget would be passed.
  void Keep(const TQzFileRecord* rec, const TFileStamp& stamp, std::shared_ptr<const TCachedPage> page);

  std::size_t Bytes() const;
  std::size_t Count() const;

 private:
  std::size_t fBudget;
  mutable std::mutex fLock;
  TFileStamp fStamp;
  std::size_t fBytes = 0;
  std::unordered_map<const TQzFileRecord*, std::shared_ptr<const TCachedPage>> fPages;
};

}  // namespace bookloom
