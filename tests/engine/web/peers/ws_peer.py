"""WebSocket peer for the web client tests.

  ws_peer.py echo     a websockets server that echoes every message and obeys
                      text commands (below)
  ws_peer.py silent   completes the handshake, then never answers or sends
                      anything (no pongs either)

Prints "PORT <n>" once it listens on 127.0.0.1.

Commands (text messages) of the echo server:
  close:<code>:<reason>   close with that code and reason
  drop                    send the start of a 1000-byte binary frame, then drop TCP
  burst:<count>:<size>    send <count> binary messages of <size> bytes (>= 4), each
                          starting with its index as 4 bytes big-endian
  frame:<hex>             send the bytes as one binary message
  blast:<count>:<size>    write <count> framed binary messages of <size> bytes
                          (< 126) in one go, pre-encoded (benchmarks: the peer
                          must not be the bottleneck)
  framed:<count>:<size>   send <count> framed messages (name "m", body = index as
                          4 bytes big-endian, padded to <size> bytes in all)
"""
import asyncio
import base64
import hashlib
import sys

import websockets


async def echo(ws, path=None):
    try:
        async for msg in ws:
            if isinstance(msg, bytes):
                await ws.send(msg)
                continue
            if msg.startswith("close:"):
                _, code, reason = msg.split(":", 2)
                await ws.close(int(code), reason)
                return
            if msg == "drop":
                ws.transport.write(b"\x82\x7e\x03\xe8" + b"x" * 10)
                await asyncio.sleep(0.05)
                ws.transport.abort()
                return
            if msg.startswith("burst:"):
                _, count, size = msg.split(":")
                pad = b"p" * (int(size) - 4)
                for i in range(int(count)):
                    await ws.send(i.to_bytes(4, "big") + pad)
                continue
            if msg.startswith("blast:"):
                _, count, size = msg.split(":")
                size = int(size)
                body = b"\x00\x04tick" + b"b" * (size - 6)
                ws.transport.write((bytes([0x82, size]) + body) * int(count))
                continue
            if msg.startswith("framed:"):
                _, count, size = msg.split(":")
                pad = b"p" * max(0, int(size) - 7)
                for i in range(int(count)):
                    await ws.send(b"\x00\x01m" + i.to_bytes(4, "big") + pad)
                continue
            if msg.startswith("frame:"):
                await ws.send(bytes.fromhex(msg[6:]))
                continue
            await ws.send(msg)
    except websockets.ConnectionClosed:
        pass


async def silent_client(reader, writer):
    request = b""
    while b"\r\n\r\n" not in request:
        chunk = await reader.read(4096)
        if not chunk:
            return
        request += chunk
    key = b""
    for line in request.split(b"\r\n"):
        if line.lower().startswith(b"sec-websocket-key:"):
            key = line.split(b":", 1)[1].strip()
    accept = base64.b64encode(hashlib.sha1(key + b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11").digest())
    writer.write(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                 b"Sec-WebSocket-Accept: " + accept + b"\r\n\r\n")
    await writer.drain()
    while await reader.read(4096):
        pass  # swallow pings and everything else


async def main():
    mode = sys.argv[1] if len(sys.argv) > 1 else "echo"
    if mode == "silent":
        server = await asyncio.start_server(silent_client, "127.0.0.1", 0)
        port = server.sockets[0].getsockname()[1]
    else:
        server = await websockets.serve(echo, "127.0.0.1", 0, max_size=None, ping_interval=None,
                                        compression=None)
        port = server.sockets[0].getsockname()[1]
    print("PORT", port, flush=True)
    await asyncio.Future()


if __name__ == "__main__":
    asyncio.run(main())
