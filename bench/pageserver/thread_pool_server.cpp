/*
 * Serves page requests over HTTP on the first free loopback port of a range, using a library
 * server whose task queue is a pool of 64 threads and whose accept loop runs on a listener thread.
 * A pre-routing handler takes every request without a body, checks the request line and header
 * sizes against the limits, and passes the target to TPageServer::HandleRequest. It then copies
 * the status, headers and body into the response. Stop, also run by the destructor, waits for the
 * listener to be running, stops it, joins it and resets the port to 0.
 */
#include "thread_pool_server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <thread>

using namespace bookloom;

namespace {

bool HasBody(const httplib::Request& req) {
  if (req.has_header("Transfer-Encoding")) return true;
  auto len = req.get_header_value("Content-Length");
  return !len.empty() && len != "0";
}

// Counts each header as "name: value" plus CRLF, and adds 2 for the blank line. For example, a
// single header Host: a gives 2 + 4 + 2 + 1 + 2 = 11.
std::size_t HeaderBytes(const httplib::Request& req) {
  std::size_t n = 2;
  for (const auto& [k, v] : req.headers) n += k.size() + 2 + v.size() + 2;
  return n;
}

void SetBadRequest(httplib::Response& res) {
  res.status = 400;
  res.headers.clear();
  res.set_content("Status 400: Bad Request", "text/plain");
}

}  // namespace

struct TThreadPoolServer::Impl {
  httplib::Server server;
  std::thread listener;
};

TThreadPoolServer::TThreadPoolServer(const TPageServer& pages) : fPages(pages) {}

TThreadPoolServer::~TThreadPoolServer() { Stop(); }

bool TThreadPoolServer::Start(int firstPort, int lastPort) {
  fImpl = std::make_unique<Impl>();
  auto& svr = fImpl->server;
  // The library asks this factory for its task queue, so each connection is handled by one of 64
  // pooled workers.
  svr.new_task_queue = [] { return new httplib::ThreadPool(64); };
  svr.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  svr.set_read_timeout(60, 0);
  svr.set_tcp_nodelay(true);
  svr.set_payload_max_length(kMaxRequestSize);
  // The handlers hold the page server only by reference, so it has to outlive the running server.
  const TPageServer& pages = fPages;
  auto serve = [&pages](const httplib::Request& req, httplib::Response& res) {
    // Counts the request line without its CRLF: "GET / HTTP/1.1" gives 3 + 1 + 1 + 1 + 8 = 14.
    std::size_t requestLine = req.method.size() + 1 + req.target.size() + 1 + req.version.size();
    if (HeaderBytes(req) > kMaxHeaderSize || requestLine > kMaxRequestSize) {
      SetBadRequest(res);
      return;
    }
    TPageResponse r = pages.HandleRequest(req.target);
    res.status = r.status;
    for (const auto& [k, v] : r.headers) res.set_header(k.c_str(), v);
    res.set_content(std::string(r.Body()), r.contentType.c_str());
  };
  svr.set_pre_routing_handler([serve](const httplib::Request& req, httplib::Response& res) {
    // A request with a body is left to the library's normal routing, where this code registers no
    // handler.
    if (HasBody(req)) return httplib::Server::HandlerResponse::Unhandled;
    serve(req, res);
    return httplib::Server::HandlerResponse::Handled;
  });
  for (int port = firstPort; port <= lastPort; ++port) {
    if (!svr.bind_to_port("127.0.0.1", port)) continue;
    fPort = port;
    // The thread holds a raw Impl pointer, which stays valid because Stop joins the thread before
    // resetting fImpl.
    fImpl->listener = std::thread([impl = fImpl.get()] { impl->server.listen_after_bind(); });
    return true;
  }
  // If no port in the range binds, the server is discarded and Port() keeps 0.
  fImpl.reset();
  return false;
}

void TThreadPoolServer::Stop() {
  if (!fImpl) return;
  // Waits until the listener is actually serving, so that stop() reaches a server that has already
  // entered its loop.
  while (fImpl->listener.joinable() && !fImpl->server.is_running())
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  fImpl->server.stop();
  if (fImpl->listener.joinable()) fImpl->listener.join();
  fImpl.reset();
  fPort = 0;
}
