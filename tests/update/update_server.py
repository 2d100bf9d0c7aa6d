#!/usr/bin/env python3
"""HTTPS test server for the update checker, run inside the test's own network namespace.

Serves the test's update lists and installers on 443 and 444 (TLS) and 80 (plain).
What each path does is read from <docroot>/routes.json on every request, so the test
can change the server's behaviour between cases:
  {"/path": {"file": "name", "rate": bytes_per_s, "stall_after": n, "cut_after": n,
             "status": 302, "location": "...", "stall": true}}
("cut_after" sends n bytes of a body whose full length was announced and closes the
connection half a second later, as a connection lost part way does.)
Every request is appended to <docroot>/requests.log as "port host path".

Two more listeners on 443 stand for a hostile network: on 127.0.0.2 every connection
attempt goes unanswered (its accept queue is kept full, so the kernel drops SYNs), and
on 127.0.0.3 connections are taken but never spoken to (no TLS handshake). The name
server on 127.0.0.1:53 takes every question and answers none.
"""
import argparse
import http.server
import json
import os
import socket
import socketserver
import ssl
import threading
import time


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    docroot = "."

    def log_message(self, fmt, *args):
        pass

    def do_GET(self):
        port = self.server.server_address[1]
        with open(os.path.join(self.docroot, "requests.log"), "a") as log:
            log.write(f"{port} {self.headers.get('Host', '')} {self.path}\n")
        try:
            with open(os.path.join(self.docroot, "routes.json")) as f:
                routes = json.load(f)
        except (OSError, ValueError):
            routes = {}
        route = routes.get(self.path)
        if route is None:
            return self.reply(404, b"not here")
        if route.get("stall"):
            time.sleep(120)
            return
        if "status" in route:
            self.send_response(route["status"])
            if "location" in route:
                self.send_header("Location", route["location"])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        with open(os.path.join(self.docroot, route["file"]), "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        rate = route.get("rate", 0)
        stall_after = route.get("stall_after", -1)
        cut_after = route.get("cut_after", -1)
        sent = 0
        chunk = 16384 if rate == 0 else max(1, min(16384, rate // 20))
        if cut_after >= 0:
            chunk = min(chunk, max(1, cut_after))
        while sent < len(body):
            if 0 <= stall_after <= sent:
                self.wfile.flush()
                time.sleep(120)
                return
            if 0 <= cut_after <= sent:
                self.wfile.flush()
                time.sleep(0.5)
                self.close_connection = True
                return
            piece = body[sent:sent + chunk]
            try:
                self.wfile.write(piece)
                self.wfile.flush()
            except OSError:
                return
            sent += len(piece)
            if rate:
                time.sleep(len(piece) / rate)

    def reply(self, status, body):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def drop_syns(address):
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((address, 443))
    listener.listen(0)
    # One connection fills a zero-length accept queue; it is never accepted.
    filler = socket.create_connection((address, 443))
    return listener, filler


def silent(address):
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((address, 443))
    listener.listen(64)
    held = []

    def accept():
        while True:
            held.append(listener.accept()[0])

    threading.Thread(target=accept, daemon=True).start()
    return listener, held


def unanswered_dns(address):
    # Bound, so no "port unreachable" tells the resolver to give up; never read.
    server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    server.bind((address, 53))
    return server


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--docroot", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--ready", required=True)
    args = parser.parse_args()
    Handler.docroot = args.docroot

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)

    servers = []
    for port, tls in ((443, True), (444, True), (80, False)):
        server = Server(("127.0.0.1", port), Handler)
        if tls:
            server.socket = context.wrap_socket(server.socket, server_side=True)
        servers.append(server)
        threading.Thread(target=server.serve_forever, daemon=True).start()

    hostile = (drop_syns("127.0.0.2"), silent("127.0.0.3"), unanswered_dns("127.0.0.1"))

    with open(args.ready, "w") as f:
        f.write("ready\n")
    threading.Event().wait()


if __name__ == "__main__":
    main()
