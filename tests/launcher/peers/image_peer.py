"""HTTP peer for the image loader tests. Serves the files of the folder named
by argv[1]; prints "PORT <n>".

  GET /file/<name>         200 with the file's bytes
  GET /slow/<ms>/<name>    waits, then the same
  GET /status/<n>          status <n>, body "status <n>"
  GET /drop                closes the connection without an answer
"""
import os
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

folder = sys.argv[1]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, code, body):
        self.send_response(code)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def serve(self, name):
        path = os.path.join(folder, os.path.basename(name))
        if not os.path.isfile(path):
            return self.reply(404, b"no such file")
        with open(path, "rb") as f:
            return self.reply(200, f.read())

    def do_GET(self):
        parts = self.path.strip("/").split("/")
        if parts[0] == "file":
            return self.serve(parts[1])
        if parts[0] == "slow":
            time.sleep(int(parts[1]) / 1000.0)
            return self.serve(parts[2])
        if parts[0] == "status":
            return self.reply(int(parts[1]), ("status " + parts[1]).encode())
        if parts[0] == "drop":
            self.close_connection = True
            self.connection.close()
            return
        return self.reply(404, b"no such path")


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print("PORT", server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
