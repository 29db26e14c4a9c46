"""HTTP peer for the web client and download tests. Prints "PORT <n>".

  POST|PUT /echo         200, body = the request body; the request's Content-Type,
                         Connection and method come back as X-Got-* headers
  POST /inspect          200, body "<Content-Type>|<Connection>|<hex of the body>"
  *    /status/<n>       status <n>, body "status <n>"
  GET  /file/<size>      <size> bytes, byte i = i % 251
  GET  /stall/<size>/<sent>             sends <sent> of <size> bytes, then stalls
  GET  /stall-once/<key>/<size>/<sent>  stalls the first time per key, then serves
  GET  /slow/<ms>        waits, then 200
  GET  /count/<path>     how many requests <path> (without its leading /) received
"""
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

counts = {}
stalled = set()
lock = threading.Lock()


def pattern(size):
    return bytes(i % 251 for i in range(size))


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, code, body=b"", headers=None):
        self.send_response(code)
        for k, v in (headers or {}).items():
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def handle_any(self):
        path = self.path
        with lock:
            counts[path.lstrip("/")] = counts.get(path.lstrip("/"), 0) + 1
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        parts = path.strip("/").split("/")
        if parts[0] == "echo":
            return self.reply(200, body, {
                "X-Got-Content-Type": self.headers.get("Content-Type", ""),
                "X-Got-Connection": self.headers.get("Connection", ""),
                "X-Got-Method": self.command,
            })
        if parts[0] == "inspect":
            text = "%s|%s|%s" % (self.headers.get("Content-Type", ""), self.headers.get("Connection", ""), body.hex())
            return self.reply(200, text.encode())
        if parts[0] == "status":
            return self.reply(int(parts[1]), ("status " + parts[1]).encode())
        if parts[0] == "file":
            return self.reply(200, pattern(int(parts[1])))
        if parts[0] in ("stall", "stall-once"):
            if parts[0] == "stall-once":
                with lock:
                    first = parts[1] not in stalled
                    stalled.add(parts[1])
                parts = parts[1:]
                if not first:
                    return self.reply(200, pattern(int(parts[1])))
            size, sent = int(parts[1]), int(parts[2])
            self.send_response(200)
            self.send_header("Content-Length", str(size))
            self.end_headers()
            self.wfile.write(pattern(size)[:sent])
            self.wfile.flush()
            time.sleep(60)
            return
        if parts[0] == "slow":
            time.sleep(int(parts[1]) / 1000.0)
            return self.reply(200, b"slow")
        if parts[0] == "count":
            with lock:
                n = counts.get("/".join(parts[1:]), 0)
            return self.reply(200, str(n).encode())
        return self.reply(404, b"no such path")

    do_GET = do_POST = do_PUT = do_DELETE = handle_any


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print("PORT", server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
