"""Log server peer for the upload tests. Prints "PORT <n>", then one line per
request: "UPLOAD <json>" with what it read and checked of the multipart body.

  POST /fileServer/upload   200 "ok"
  POST /status/<n>          status <n>
  POST /stall               reads the request, never answers
The JSON: path, content_type, content_length (header), body_length, boundary,
starts (body opens with "--" boundary CRLF), ends (closes with CRLF "--"
boundary "--" CRLF), head (text up to the blank line), file (hex of the part).
"""
import json
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def inspect(content_type, body):
    out = {"boundary": "", "starts": False, "ends": False, "head": "", "file": ""}
    marker = "multipart/form-data; boundary="
    if not content_type.startswith(marker):
        return out
    boundary = content_type[len(marker):].encode()
    out["boundary"] = boundary.decode()
    opening = b"--" + boundary + b"\r\n"
    closing = b"\r\n--" + boundary + b"--\r\n"
    out["starts"] = body.startswith(opening)
    out["ends"] = body.endswith(closing)
    split = body.find(b"\r\n\r\n")
    if split < 0 or not out["ends"]:
        return out
    out["head"] = body[:split + 4].decode("utf-8", "replace")
    out["file"] = body[split + 4:len(body) - len(closing)].hex()
    return out


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length)
        seen = inspect(self.headers.get("Content-Type", ""), body)
        seen.update(path=self.path, content_type=self.headers.get("Content-Type", ""),
                    content_length=length, body_length=len(body))
        print("UPLOAD " + json.dumps(seen), flush=True)
        if self.path == "/stall":
            time.sleep(3600)
        code = int(self.path.split("/")[2]) if self.path.startswith("/status/") else 200
        answer = b"ok"
        self.send_response(code)
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print("PORT %d" % server.server_address[1], flush=True)
server.serve_forever()
