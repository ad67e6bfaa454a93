#include "recording_limit.h"

#include <pthread.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "dispatch.h"
#include "hwscope/hwscope.h"

namespace helper {

namespace {

using hwscope::helper::Op;

// Lives in a shared anonymous mapping inherited by every connection process.
struct SharedState {
  pthread_mutex_t lock;
  std::int64_t lastLogged;  // time of the last "not recorded" line
};

SharedState* g_shared = nullptr;

class Guard {
 public:
  Guard() {
    if (g_shared != nullptr && pthread_mutex_lock(&g_shared->lock) == EOWNERDEAD)
      pthread_mutex_consistent(&g_shared->lock);
  }
  ~Guard() {
    if (g_shared != nullptr) pthread_mutex_unlock(&g_shared->lock);
  }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
};

// The time of the drive's newest history set; false when it has none.
bool NewestSetTime(int device, long long* time) {
  int count = 0;
  if (HwscopeDll_Smart_GetTECDataSetCount(&count, device) != 0 || count <= 0) return false;
  // A set's time is read through one of its attributes.
  for (int id = HwscopeDll_Smart_GetSmartAttributeIDFirst(device); id >= 0;
       id = HwscopeDll_Smart_GetSmartAttributeIDNext(device)) {
    *time = 0;
    if (HwscopeDll_Smart_GetTECDataAtIndex(time, nullptr, nullptr, nullptr, count - 1, id,
                                           device) == 0 &&
        *time != 0)
      return true;
  }
  return false;
}

// One line per interval for the whole helper, whoever asks how often.
void NoteNotRecorded(const Peer& peer, int device, std::int64_t now) {
  if (g_shared != nullptr) {
    if (now - g_shared->lastLogged < kUnprivilegedRecordSeconds && now >= g_shared->lastLogged)
      return;
    g_shared->lastLogged = now;
  }
  std::fprintf(stderr,
               "hwscope-helper: history of drive %d not recorded for uid %u (pid %d): a set "
               "from the last %lld s is there; further such requests from unprivileged users "
               "are answered without recording and not logged for %lld s\n",
               device, static_cast<unsigned>(peer.uid), static_cast<int>(peer.pid),
               kUnprivilegedRecordSeconds, kUnprivilegedRecordSeconds);
}

// Records one drive unless it has a set from the last interval (or, when the
// clock went back, from the interval ahead).
int RecordWithinLimit(int device, const Peer& peer) {
  Guard guard;
  const std::int64_t now = std::time(nullptr);
  long long newest = 0;
  if (NewestSetTime(device, &newest) && newest > now - kUnprivilegedRecordSeconds &&
      newest < now + kUnprivilegedRecordSeconds) {
    NoteNotRecorded(peer, device, now);
    return 0;
  }
  return HwscopeDll_Smart_RecordTECData(device);
}

// Init or Refresh with recording: runs without it, then records each drive
// within the limit.
std::int32_t RefreshThenRecord(hwscope::helper::Request* request, int flagArg, const Peer& peer) {
  request->args[static_cast<std::size_t>(flagArg)].value = 0;
  const std::int32_t rc = Dispatch(request);
  if (rc != 0) return rc;
  for (int device = HwscopeDll_Smart_GetSmartDeviceIDFirst(); device >= 0;
       device = HwscopeDll_Smart_GetSmartDeviceIDNext())
    RecordWithinLimit(device, peer);
  return rc;
}

}  // namespace

void PrepareRecordingLimit() {
  if (g_shared != nullptr) return;
  void* p = mmap(nullptr, sizeof(SharedState), PROT_READ | PROT_WRITE,
                 MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return;  // each connection then keeps to the limit alone
  auto* shared = static_cast<SharedState*>(p);
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(&shared->lock, &attr);
  pthread_mutexattr_destroy(&attr);
  shared->lastLogged = INT64_MIN / 2;
  g_shared = shared;
}

std::int32_t DispatchWithinLimit(hwscope::helper::Request* request, const Peer& peer) {
  if (peer.uid == 0) return Dispatch(request);
  switch (request->op) {
    case Op::kRecordTECData:
      return RecordWithinLimit(request->args[0].value, peer);
    case Op::kInit:
      if (request->args[1].value != 0) return RefreshThenRecord(request, 1, peer);
      break;
    case Op::kRefresh:
      if (request->args[0].value != 0) return RefreshThenRecord(request, 0, peer);
      break;
    default:
      break;
  }
  return Dispatch(request);
}

}  // namespace helper
