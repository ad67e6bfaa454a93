"""SMTP servers for the mail tests, on a loopback port.

usage: smtp_servers.py MODE OUTFILE [--cert PREFIX] [--mechanisms M1,M2]
       smtp_servers.py certs DIR
Prints "PORT <n>" once it listens and runs until stdin is closed.
"certs" writes a throw-away CA and server certificates into DIR (see
make_certs) and exits.

MODE, real servers (aiosmtpd); every message is appended to OUTFILE as one
JSON line {mail_from, rcpt_tos, data, subject, body, auth}, where subject
and body are decoded by Python's email package. Logins go to OUTFILE.auth.
  aiosmtpd           no login, no TLS
  aiosmtpd-auth      login required as "alert" / "s3cret!", no TLS offered
  aiosmtpd-starttls  STARTTLS required, then login as above
  aiosmtpd-tls       TLS from the first byte, then login as above
  --cert PREFIX      PREFIX.pem and PREFIX.key are the server's certificate
  --mechanisms       the AUTH mechanisms offered (default PLAIN,LOGIN)

MODE, scripted servers; OUTFILE gets every command line received:
  greet421        greets with 421 and closes
  auth535         EHLO ok, AUTH LOGIN walks through, the password gets 535
  mail530         HELO ok, MAIL FROM gets 530
  rcpt550         refuses the second RCPT TO with 550
  silent          accepts the connection and never answers
  close           accepts the connection and closes it at once
  drip            hands out a greeting one byte a second, never ending it
  longehlo        an EHLO reply of more than 4 KB; AUTH PLAIN accepted
  barelf          every reply line ends in a bare LF
  slowfinal       answers the final "." after 7 seconds
  final451once    the first final "." gets 451, later ones 250
  final451twice   every final "." gets 451
  mail451once     the first MAIL FROM gets 451, later ones 250
  closedata       closes the connection in the middle of the message
  garbage         greets with a line that is not SMTP
  starttls454     offers STARTTLS and then refuses it with 454
  starttlsinject  answers STARTTLS with 220 and a second reply right behind
                  it, before any TLS (what an attacker in the middle adds)
"""
import argparse
import email
import email.policy
import json
import os
import socket
import subprocess
import sys
import threading
import time

USER = b"alert"
PASSWORD = b"s3cret!"


def wait_for_stdin_close():
    try:
        sys.stdin.read()
    except Exception:
        pass


def free_port():
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    return port


def make_certs(folder):
    """ca.pem: the CA the tests trust. Server certificates (PREFIX.pem and
    PREFIX.key): good (localhost, 127.0.0.1), wronghost (mail.other.test),
    expired (localhost, expired yesterday), unknownca (localhost, signed by
    a CA nobody trusts)."""
    def run(*args):
        subprocess.run(["openssl"] + list(args), cwd=folder, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    key = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    for ca in ("ca", "otherca"):
        run("req", "-x509", *key, "-keyout", ca + ".key", "-out", ca + ".pem",
            "-days", "2", "-subj", "/CN=Spindlewatch test " + ca)
    servers = [("good", "ca", "DNS:localhost,IP:127.0.0.1", "2"),
               ("wronghost", "ca", "DNS:mail.other.test", "2"),
               ("expired", "ca", "DNS:localhost,IP:127.0.0.1", "-1"),
               ("unknownca", "otherca", "DNS:localhost,IP:127.0.0.1", "2")]
    for name, ca, names, days in servers:
        with open(os.path.join(folder, name + ".ext"), "w") as f:
            f.write("subjectAltName=%s\nextendedKeyUsage=serverAuth\n" % names)
        run("req", *key, "-keyout", name + ".key", "-out", name + ".csr",
            "-subj", "/CN=" + name)
        run("x509", "-req", "-in", name + ".csr", "-CA", ca + ".pem", "-CAkey",
            ca + ".key", "-CAcreateserial", "-out", name + ".pem", "-days", days,
            "-extfile", name + ".ext")


def run_aiosmtpd(mode, outfile, cert, mechanisms):
    import ssl
    from aiosmtpd.controller import Controller
    from aiosmtpd.smtp import AuthResult

    logins = []

    class Handler:
        async def handle_DATA(self, server, session, envelope):
            raw = envelope.original_content
            parsed = email.message_from_bytes(raw, policy=email.policy.default)
            with open(outfile, "a", encoding="utf-8") as f:
                f.write(json.dumps({
                    "mail_from": envelope.mail_from,
                    "rcpt_tos": envelope.rcpt_tos,
                    "data": raw.decode("utf-8", "replace"),
                    "subject": str(parsed["subject"]),
                    "body": parsed.get_content(),
                    "auth": logins[-1] if logins else "",
                }) + "\n")
            return "250 Message accepted for delivery"

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = auth_data.login == USER and auth_data.password == PASSWORD
        logins.append(mechanism)
        with open(outfile + ".auth", "a") as f:
            f.write("%s %s\n" % (mechanism, "ok" if ok else "refused"))
        return AuthResult(success=ok, handled=False)

    port = free_port()
    kwargs = {}
    if mode != "aiosmtpd":
        offered = set(mechanisms.split(","))
        excluded = [m for m in ("PLAIN", "LOGIN") if m not in offered]
        # aiosmtpd counts only STARTTLS as encryption, not TLS from the
        # first byte, so it is told not to insist on it there.
        kwargs = dict(authenticator=authenticator, auth_required=True,
                      auth_require_tls=mode == "aiosmtpd-starttls",
                      auth_exclude_mechanism=excluded)
    context = None
    if mode in ("aiosmtpd-starttls", "aiosmtpd-tls"):
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(cert + ".pem", cert + ".key")
    if mode == "aiosmtpd-starttls":
        kwargs.update(tls_context=context, require_starttls=True)
    controller = Controller(Handler(), hostname="127.0.0.1", port=port,
                            ssl_context=context if mode == "aiosmtpd-tls" else None,
                            **kwargs)
    try:
        controller.start()
    except Exception:
        # The start-up self-check cannot always talk TLS with a certificate
        # made to be refused; the server itself is running anyway.
        pass
    print("PORT %d" % port, flush=True)
    wait_for_stdin_close()
    controller.stop()


def scripted(mode, outfile):
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(5)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    counts = {"final": 0, "mail": 0}
    lock = threading.Lock()

    def serve():
        while True:
            conn, _ = listener.accept()
            threading.Thread(target=session, args=(conn,), daemon=True).start()

    def count(what):
        with lock:
            counts[what] += 1
            return counts[what]

    def session(conn):
        f = conn.makefile("rwb", buffering=0)
        log = open(outfile, "a", encoding="utf-8") if outfile else None
        end = b"\n" if mode == "barelf" else b"\r\n"

        def say(line):
            f.write(line.encode() + end)

        if mode == "close":
            conn.close()
            return
        if mode == "drip":
            try:
                for byte in b"220 slowly" + b"." * 30:
                    conn.sendall(bytes([byte]))
                    time.sleep(1)
            except OSError:
                pass
            conn.close()
            return
        if mode == "silent":
            conn.recv(1)  # hold the connection open, say nothing
            return
        if mode == "greet421":
            say("421 Service not available, closing")
            conn.close()
            return
        if mode == "garbage":
            say("HTTP/1.1 400 Bad Request")
            conn.close()
            return
        say("220 scripted ready")
        rcpt = 0
        in_data = False
        data_lines = 0
        for raw in f:
            line = raw.decode("utf-8", "replace").rstrip("\r\n")
            if log:
                log.write(line + "\n")
                log.flush()
            if in_data:
                data_lines += 1
                if mode == "closedata" and data_lines == 3:
                    conn.close()
                    return
                if line == ".":
                    in_data = False
                    n = count("final")
                    if mode == "slowfinal":
                        time.sleep(7)
                    if mode == "final451twice" or (mode == "final451once" and n == 1):
                        say("451 Requested action aborted: try again later")
                    else:
                        say("250 ok")
                continue
            cmd = line.upper()
            if cmd.startswith("EHLO") and mode == "longehlo":
                say("250-scripted greets you")
                for i in range(120):
                    say("250-X-PADDING-%03d %s" % (i, "x" * 40))
                say("250 AUTH PLAIN LOGIN")
            elif cmd.startswith("EHLO"):
                say("250-hello")
                if mode in ("starttls454", "starttlsinject"):
                    say("250-STARTTLS")
                say("250 AUTH LOGIN")
            elif cmd == "STARTTLS" and mode == "starttlsinject":
                f.write(b"220 Ready to start TLS\r\n250 injected\r\n")
            elif cmd == "STARTTLS":
                say("454 TLS not available due to temporary reason")
            elif cmd.startswith("HELO"):
                say("250 hello")
            elif cmd.startswith("AUTH PLAIN "):
                say("235 ok")
            elif cmd == "AUTH LOGIN":
                say("334 VXNlcm5hbWU6")
                f.readline()
                say("334 UGFzc3dvcmQ6")
                f.readline()
                say("535 Authentication credentials invalid" if mode == "auth535"
                    else "235 ok")
            elif cmd.startswith("MAIL FROM"):
                if mode == "mail530":
                    say("530 Access denied")
                elif mode == "mail451once" and count("mail") == 1:
                    say("451 Temporary local problem")
                else:
                    say("250 ok")
            elif cmd.startswith("RCPT TO"):
                rcpt += 1
                say("550 No such user" if mode == "rcpt550" and rcpt == 2 else "250 ok")
            elif cmd == "DATA":
                in_data = True
                data_lines = 0
                say("354 go ahead")
            elif cmd == "QUIT":
                say("221 bye")
                conn.close()
                return
            else:
                say("500 what")

    threading.Thread(target=serve, daemon=True).start()
    wait_for_stdin_close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode")
    parser.add_argument("outfile", nargs="?", default="")
    parser.add_argument("--cert", default="")
    parser.add_argument("--mechanisms", default="PLAIN,LOGIN")
    args = parser.parse_args()
    if args.mode == "certs":
        make_certs(args.outfile)
    elif args.mode.startswith("aiosmtpd"):
        run_aiosmtpd(args.mode, args.outfile, args.cert, args.mechanisms)
    else:
        scripted(args.mode, args.outfile)


if __name__ == "__main__":
    main()
