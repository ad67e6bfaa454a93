#include "session.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <cstdio>
#include <vector>

#include "authorization.h"
#include "client/helper_protocol.h"
#include "dispatch.h"
#include "hwscope/hwscope.h"

namespace helper {

namespace {

// A client that does not take its answer within this time is dropped.
constexpr int kSendTimeoutSeconds = 30;

}  // namespace

void ServeConnection(int fd, const Peer& peer) {
  namespace hp = hwscope::helper;
  timeval sendTimeout{kSendTimeoutSeconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
  std::vector<std::uint8_t> payload;
  hp::Request request;
  while (hp::ReadFrame(fd, hp::kMaxRequestFrame, &payload)) {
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
      result = Dispatch(&request);
    }
    if (!hp::WriteFrame(fd, hp::EncodeResponse(request, result))) return;
  }
}

}  // namespace helper
