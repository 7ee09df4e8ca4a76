#!/usr/bin/env python3
"""HTTPS file server for the update tests and benchmark, with a test CA made when it starts.

usage: https_file_server.py --root DIR --work DIR [--openssl PROGRAM] [--log FILE]

Makes a CA and a certificate for 127.0.0.1 signed by it in --work (ca.pem there is the CA a client
must trust; nothing else trusts it), serves the files under --root over HTTPS on 127.0.0.1, and over
plain HTTP on a second port (the target of insecure redirects), and prints one line when ready:

    READY <https port> <http port> <path of ca.pem>

A prefix changes how the file after it is served (a ".sig" file is always served as it is):
  /redirect-http/P   302 to http://127.0.0.1:<http port>/P
  /redirect-https/P  302 to /P on this server
  /no-length/P       the body without a Content-Length, ended by closing the connection
  /cut/P             the Content-Length of the whole file, then half of it, then the connection closed
  /slow/P            the file at about 2 MB/s (to watch a download's progress)
  /stall/P           the Content-Length of the whole file, then half of it, then nothing more for
                     two minutes while the connection stays open
With --log, the path of every request is appended to FILE as a line when it arrives.
Runs until its standard input closes (its parent is gone) or it is terminated.
"""
import argparse
import http.server
import os
import pathlib
import secrets
import shutil
import ssl
import subprocess
import sys
import threading
import time

CHUNK = 256 * 1024


def make_certificates(work, openssl):
    def run(*args):
        subprocess.run([openssl, *args], cwd=work, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run("req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Pulsa Test CA",
        "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("req", *ec, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1")
    (work / "server.ext").write_text("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                                     "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n")
    run("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-set_serial",
        "0x" + secrets.token_hex(8), "-days", "2", "-extfile", "server.ext", "-out", "server.pem")


def handler_for(root, ports, log):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def do_GET(self):
            path = self.path.split("?", 1)[0]
            if log:
                with open(log, "a") as f:
                    f.write(path + "\n")
            mode = ""
            for prefix in ("/redirect-http/", "/redirect-https/", "/no-length/", "/cut/", "/slow/", "/stall/"):
                if path.startswith(prefix):
                    mode, path = prefix.strip("/"), "/" + path[len(prefix):]
            if path.endswith(".sig"):
                mode = ""
            if mode == "redirect-http":
                return self.redirect(f"http://127.0.0.1:{ports['http']}{path}")
            if mode == "redirect-https":
                return self.redirect(f"https://127.0.0.1:{ports['https']}{path}")
            file = (root / path.lstrip("/")).resolve()
            if root not in file.parents or not file.is_file():
                return self.answer(404, b"not found\n")
            size = file.stat().st_size
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            if mode == "no-length":
                self.send_header("Connection", "close")
                self.close_connection = True
            else:
                self.send_header("Content-Length", str(size))
            self.end_headers()
            with open(file, "rb") as f:
                if mode in ("cut", "stall"):
                    self.wfile.write(f.read(size // 2))
                    self.wfile.flush()
                    if mode == "stall":
                        time.sleep(120)
                    self.close_connection = True
                    return
                if mode == "slow":
                    while chunk := f.read(64 * 1024):
                        self.wfile.write(chunk)
                        time.sleep(0.03)
                    return
                shutil.copyfileobj(f, self.wfile, CHUNK)

        def redirect(self, location):
            self.send_response(302)
            self.send_header("Location", location)
            self.send_header("Content-Length", "0")
            self.end_headers()

        def answer(self, status, body):
            self.send_response(status)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    return Handler


class Server(http.server.ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        pass  # a client that goes away mid-body is one of the cases under test


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--openssl", default="openssl")
    parser.add_argument("--log")
    options = parser.parse_args()
    root = pathlib.Path(options.root).resolve()
    work = pathlib.Path(options.work).resolve()
    make_certificates(work, options.openssl)

    ports = {}
    handler = handler_for(root, ports, options.log)
    secure = Server(("127.0.0.1", 0), handler)
    plain = Server(("127.0.0.1", 0), handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(work / "server.pem", work / "server.key")
    secure.socket = context.wrap_socket(secure.socket, server_side=True)
    ports["https"], ports["http"] = secure.server_address[1], plain.server_address[1]
    for server in (secure, plain):
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print(f"READY {ports['https']} {ports['http']} {work / 'ca.pem'}", flush=True)
    sys.stdin.read()
    os._exit(0)


if __name__ == "__main__":
    main()
