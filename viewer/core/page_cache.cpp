/*
 * Takes a file's identity from stat() and keeps inflated pages per archive record under one mutex,
 * tied to the identity they were read with; Find adopts a new identity by emptying the map, and
 * Keep refuses pages read under another one or beyond the byte budget.
 */
#include "page_cache.h"

#include <sys/stat.h>

namespace bookloom {

bool StampFile(const std::string& path, TFileStamp& out) {
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
  out.dev = st.st_dev;
  out.ino = st.st_ino;
  out.size = st.st_size;
  // Example: 2 s and 5 ns give 2000000005, so rewrites within one second still change the stamp.
  out.mtimeNs = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  out.ctimeNs = std::int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return true;
}

std::shared_ptr<const TCachedPage> TPageCache::Find(const TQzFileRecord* rec, const TFileStamp& stamp) {
  std::lock_guard<std::mutex> g(fLock);
  if (stamp != fStamp) {
    fPages.clear();
    fBytes = 0;
    fStamp = stamp;
    return nullptr;
  }
  auto it = fPages.find(rec);
  return it == fPages.end() ? nullptr : it->second;
}

void TPageCache::Keep(const TQzFileRecord* rec, const TFileStamp& stamp,
                      std::shared_ptr<const TCachedPage> page) {
  if (!page || !page->body) return;
  const std::size_t size = page->body->size() + page->contentType.size();
  std::lock_guard<std::mutex> g(fLock);
  // Body plus content type: with 16,000,000 bytes held and a 16 MiB budget, a 1,000,000-byte page
  // is not kept.
  if (stamp != fStamp || fBytes + size > fBudget) return;
  // For a record already present the first page stays and no bytes are added.
  if (fPages.emplace(rec, std::move(page)).second) fBytes += size;
}

std::size_t TPageCache::Bytes() const {
  std::lock_guard<std::mutex> g(fLock);
  return fBytes;
}

std::size_t TPageCache::Count() const {
  std::lock_guard<std::mutex> g(fLock);
  return fPages.size();
}

}  // namespace bookloom
