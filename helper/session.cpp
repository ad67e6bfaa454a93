#include "session.h"

#include <cstdio>
#include <vector>

#include "authorization.h"
#include "client/helper_protocol.h"
#include "hwscope/hwscope.h"
#include "recording_limit.h"

namespace helper {

void ServeConnection(int fd, const Peer& peer) {
  namespace hp = hwscope::helper;
  std::vector<std::uint8_t> payload;
  hp::Request request;
  // A connection that sends nothing, or stops half-way through a request,
  // is closed: it would hold one of its user's places for ever. So is one
  // that does not take its answer in time.
  int waitMs = hp::kRequestMs;
  while (hp::ReadFrameWithin(fd, hp::kMaxRequestFrame, &payload, waitMs, hp::kRequestMs)) {
    waitMs = hp::kIdleMs;
    if (!hp::DecodeRequest(payload.data(), payload.size(), &request)) {
      std::fprintf(stderr, "hwscope-helper: malformed request from pid %d uid %u; closing\n",
                   static_cast<int>(peer.pid), static_cast<unsigned>(peer.uid));
      return;
    }
    const hp::OpInfo* info = hp::FindOp(static_cast<std::uint16_t>(request.op));
    std::int32_t result = 0;
    if (const int refusal = Refusal(peer, info->access); refusal != 0) {
      std::fprintf(stderr, "hwscope-helper: %s refused to uid %u (pid %d): %s %s\n", info->name,
                   static_cast<unsigned>(peer.uid), static_cast<int>(peer.pid),
                   refusal == HWSCOPE_E_NO_AUTHORITY ? "no polkit authority is running to ask for"
                                                     : "not authorized for",
                   ActionFor(info->access));
      result = refusal;
    } else {
      result = DispatchWithinLimit(&request, peer);
    }
    if (!hp::WriteFrameWithin(fd, hp::EncodeResponse(request, result), hp::kAnswerMs)) return;
  }
}

}  // namespace helper
