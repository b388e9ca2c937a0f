#!/usr/bin/env python3
"""An HTTPS server on loopback for the update tests, with ways to misbehave.

    update_server.py --dir FOLDER [--plain] [--rate BYTES_PER_SECOND]

Makes a test certificate authority and a server certificate for 127.0.0.1 in FOLDER
(with openssl; ca.pem is the authority to trust), serves FOLDER/www, prints
"PORT <n>" on stdout and runs until stdin closes.

A request path is /<modes>/<path under www>. <modes> is a comma list; a mode applies
to every file, or only to the information file (info-<mode>) or only to the program
file (exe-<mode>):
  ok          the file, with its Content-Length
  slow        the file in pieces 10 ms apart, at --rate (default 400 KiB/s)
  stall       the length and half the file, then nothing
  short       the length, half the file, then the connection closes
  nolength    the file without a Content-Length (the end is the connection's end)
  longlength  a Content-Length 1000 bytes too large, the file, then close
  shortlength a Content-Length 100 bytes too small
  missing     404
  tohttp      a redirect to the same path over plain http
"""
import argparse
import http.server
import os
import socket
import ssl
import subprocess
import sys
import threading
import time


def make_certificates(folder):
    ca_key = os.path.join(folder, "ca.key")
    ca = os.path.join(folder, "ca.pem")
    key = os.path.join(folder, "server.key")
    csr = os.path.join(folder, "server.csr")
    cert = os.path.join(folder, "server.pem")
    ext = os.path.join(folder, "server.ext")
    if os.path.exists(cert):
        return cert, key
    curve = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run = lambda *args: subprocess.run(["openssl", *args], check=True, capture_output=True)
    run("req", "-x509", *curve, "-keyout", ca_key, "-out", ca, "-days", "2", "-subj", "/CN=Hengjian Test CA",
        "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("req", "-new", *curve, "-keyout", key, "-out", csr, "-subj", "/CN=127.0.0.1")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n")
    run("x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial", "-out", cert, "-days", "2",
        "-extfile", ext)
    return cert, key


class Handler(http.server.BaseHTTPRequestHandler):
    root = "."
    piece = 4096

    def log_message(self, *args):
        pass

    def mode_for(self, modes, name):
        kind = "info" if name.endswith(".txt") else "exe"
        chosen = "ok"
        for m in modes:
            if m.startswith(kind + "-"):
                chosen = m[len(kind) + 1:]
            elif "-" not in m:
                chosen = m
        return chosen

    def do_GET(self):
        parts = self.path.split("?")[0].lstrip("/").split("/", 1)
        if len(parts) != 2:
            self.send_error(404)
            return
        modes, rest = parts[0].split(","), parts[1]
        mode = self.mode_for(modes, rest)
        path = os.path.realpath(os.path.join(self.root, rest))
        if mode == "missing" or not path.startswith(os.path.realpath(self.root) + os.sep) or not os.path.isfile(path):
            self.send_error(404)
            return
        if mode == "tohttp":
            self.send_response(302)
            self.send_header("Location", "http://127.0.0.1:%d%s" % (self.server.server_port, self.path))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        with open(path, "rb") as f:
            body = f.read()
        length = {"longlength": len(body) + 1000, "shortlength": max(0, len(body) - 100)}.get(mode, len(body))
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if mode != "nolength":
            self.send_header("Content-Length", str(length))
        self.send_header("Connection", "close")
        self.end_headers()
        try:
            if mode in ("stall", "short"):
                self.wfile.write(body[: len(body) // 2])
                self.wfile.flush()
                if mode == "stall":
                    time.sleep(60)
                return
            if mode == "slow":
                for i in range(0, len(body), self.piece):
                    self.wfile.write(body[i:i + self.piece])
                    self.wfile.flush()
                    time.sleep(0.01)
                return
            self.wfile.write(body[:length] if mode == "shortlength" else body)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--plain", action="store_true")
    parser.add_argument("--rate", type=int, default=400 * 1024)
    args = parser.parse_args()
    Handler.piece = max(1024, args.rate // 100)
    os.makedirs(os.path.join(args.dir, "www"), exist_ok=True)
    Handler.root = os.path.join(args.dir, "www")
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if not args.plain:
        cert, key = make_certificates(args.dir)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print("PORT %d" % server.server_port, flush=True)
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()
