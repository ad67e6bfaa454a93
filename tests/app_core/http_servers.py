"""HTTP and HTTPS servers for the alert channel tests, on a loopback port.

usage: http_servers.py MODE OUTFILE [--cert PREFIX]
Prints "PORT <n>" once it listens and runs until stdin is closed.
Certificates come from "smtp_servers.py certs DIR" (a throw-away CA and
server certificates made with openssl).

MODE:
  record     every request is appended to OUTFILE as one JSON line
             {method, path, version, headers: [[name, value]...], body},
             then answered 200 with a short body
  status500  records the request, then answers 500 with a text body
  chunked    records the request, then answers 200 with a chunked body
  silent     accepts connections, reads what comes and never answers
  close      accepts connections and closes them without a word
  --cert PREFIX  serve TLS with PREFIX.pem and PREFIX.key
"""
import argparse
import json
import socket
import ssl
import sys
import threading


def wait_for_stdin_close():
    try:
        sys.stdin.read()
    except Exception:
        pass


def read_request(conn):
    """One HTTP/1.1 request with a Content-Length body, as the client sends it."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return None
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    method, path, version = lines[0].split(" ", 2)
    headers = []
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers.append([name, value.strip()])
    length = 0
    for name, value in headers:
        if name.lower() == "content-length":
            length = int(value)
    while len(body) < length:
        chunk = conn.recv(65536)
        if not chunk:
            break
        body += chunk
    return {"method": method, "path": path, "version": version, "headers": headers,
            "body": body.decode("utf-8", "replace")}


ANSWERS = {
    "record": b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n"
              b"Connection: close\r\n\r\nok",
    "status500": b"HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/plain\r\n"
                 b"Content-Length: 16\r\nConnection: close\r\n\r\ntopic is broken\n",
    "chunked": b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
               b"4\r\n{\"id\r\n8\r\n\":\"a1\"}\n\r\n0\r\n\r\n",
}


def serve(mode, outfile, context, conn):
    lock = serve.lock
    try:
        if context is not None:
            conn = context.wrap_socket(conn, server_side=True)
        if mode == "close":
            return
        if mode == "silent":
            while conn.recv(65536):
                pass
            return
        request = read_request(conn)
        if request is None:
            return
        with lock:
            with open(outfile, "a", encoding="utf-8") as f:
                f.write(json.dumps(request) + "\n")
        conn.sendall(ANSWERS[mode])
    except (OSError, ssl.SSLError):
        pass
    finally:
        try:
            conn.close()
        except OSError:
            pass


serve.lock = threading.Lock()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode")
    parser.add_argument("outfile")
    parser.add_argument("--cert")
    args = parser.parse_args()
    context = None
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert + ".pem", args.cert + ".key")
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)

    def accept_loop():
        while True:
            conn, _ = listener.accept()
            threading.Thread(target=serve, args=(args.mode, args.outfile, context, conn),
                             daemon=True).start()

    threading.Thread(target=accept_loop, daemon=True).start()
    print("PORT %d" % listener.getsockname()[1], flush=True)
    wait_for_stdin_close()


if __name__ == "__main__":
    main()
