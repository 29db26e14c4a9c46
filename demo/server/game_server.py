#!/usr/bin/python3
"""A small game server for the demo story.

Every binary message, both ways, is framed as a 2-byte big-endian name length,
the UTF-8 name, then the body (here UTF-8 JSON):

  to a player on connect   "welcome"  {"player": <n>, "players": <count>}
  from a player            "chat"     {"text": ...}
  to every player          "chat"     {"player": <n>, "text": ...}   (the echo)
  to every player, 1/s     "timer"    {"round": <r>, "left": <seconds>}
  to every player          "round"    {"round": <r>}   when a round starts

Messages with other names are answered with "unknown" {"name": ...}; frames too
short for their name are ignored. Text messages are answered with the same text.

  game_server.py --port 0          listens on 127.0.0.1, a free port, and
                                   prints "PORT <n>" on one line
  options: --host, --round-seconds (default 30), --tick (default 1.0)
"""
import argparse
import asyncio
import json
import sys

import websockets

players = {}  # websocket -> player number
next_player = 1


def frame(name, payload):
    raw = name.encode("utf-8")
    body = json.dumps(payload, ensure_ascii=False).encode("utf-8")
    return len(raw).to_bytes(2, "big") + raw + body


def unframe(data):
    if len(data) < 2:
        return None
    n = int.from_bytes(data[:2], "big")
    if len(data) < 2 + n:
        return None
    return data[2:2 + n].decode("utf-8", "replace"), data[2 + n:]


async def send_all(message):
    for ws in list(players):
        try:
            await ws.send(message)
        except websockets.ConnectionClosed:
            pass


async def player(ws, path=None):
    global next_player
    number = next_player
    next_player += 1
    players[ws] = number
    try:
        await ws.send(frame("welcome", {"player": number, "players": len(players)}))
        async for data in ws:
            if isinstance(data, str):
                await ws.send(data)
                continue
            parsed = unframe(data)
            if parsed is None:
                continue
            name, body = parsed
            if name == "chat":
                try:
                    text = json.loads(body.decode("utf-8")).get("text", "")
                except (ValueError, AttributeError):
                    text = body.decode("utf-8", "replace")
                await send_all(frame("chat", {"player": number, "text": text}))
            else:
                await ws.send(frame("unknown", {"name": name}))
    except websockets.ConnectionClosed:
        pass
    finally:
        players.pop(ws, None)


async def timer(round_seconds, tick):
    round_number = 1
    left = round_seconds
    await send_all(frame("round", {"round": round_number}))
    while True:
        await asyncio.sleep(tick)
        left -= 1
        if left <= 0:
            round_number += 1
            left = round_seconds
            await send_all(frame("round", {"round": round_number}))
        await send_all(frame("timer", {"round": round_number, "left": left}))


async def main():
    parser = argparse.ArgumentParser(description="Demo game server")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--round-seconds", type=int, default=30)
    parser.add_argument("--tick", type=float, default=1.0)
    args = parser.parse_args()
    server = await websockets.serve(player, args.host, args.port, max_size=1048576)
    port = server.sockets[0].getsockname()[1]
    print("PORT", port, flush=True)
    await timer(max(1, args.round_seconds), args.tick)


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        sys.exit(0)
