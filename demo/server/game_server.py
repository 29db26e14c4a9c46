#!/usr/bin/python3
"""The demo story's game server: a room of players, rounds of discussion,
vote and reveal.

Framing. Every binary message, both ways, is a 2-byte big-endian name length,
the UTF-8 name, then the body (here UTF-8 JSON). Frames too short for their
name, bodies that are not JSON objects and text messages are ignored (a text
message is echoed back unchanged, for connection checks).

From a player:
  "ready"  {"role": <id>}            the player's scene is set up; the first
                                     ready player starts the game
  "chat"   {"text": ...}             group text, broadcast to every player
  "vote"   {"role": <id>}            this round's vote (once per player and
                                     round, only in the vote phase)

To players:
  "welcome" {"player": n, "players": count, "roles": [ids]}   on connect
  "chat"    {"player": n, "text": ...}                          to everyone
  "phase"   {"round": r, "rounds": R, "phase": "discussion" | "vote" | "reveal",
             "seconds": s}                                      phase start
  "timer"   {"round": r, "phase": p, "left": s}                 once a second
  "speaker" {"role": id, "on": true | false}    discussion: who speaks
  "offline" {"role": id, "offline": true | false}   a seat drops and returns
  "state"   {"role": id, "state": 0 | 1 | 2 | 3}    a role's mark changes
  "voted"   {"player": n, "voters": v, "players": count}   a vote was taken
  "reveal"  {"round": r, "role": id, "votes": {"<id>": count}, "last": bool}
  "over"    {"rounds": R}                                   the game ended
  "refused" {"name": ..., "reason": ...}   a message the server cannot take
  "unknown" {"name": ...}                  a message name it does not know

A round is a discussion (speakers take turns, one seat goes offline and comes
back), a vote (ends when every connected player voted, or when its time is up)
and a reveal of the most-voted role (ties go to the lowest id; no votes reveal
nothing, role 0). After the last round the server sends "over" and waits for
the next first "ready". Every vote and every tally is printed on stdout:

  VOTE round=1 player=1 role=105
  TALLY round=1 role=105 votes={"105": 1} voters=1/1

Usage: game_server.py [--port 0] [--rounds 2] [--discussion 6] [--vote 6] ...
(see --help); with --port 0 it takes a free port. It prints "PORT <n>" once it
listens on --host (127.0.0.1 by default).
"""
import argparse
import asyncio
import json
import sys

import websockets


def frame(name, payload):
    raw = name.encode("utf-8")
    body = json.dumps(payload, ensure_ascii=False).encode("utf-8")
    return len(raw).to_bytes(2, "big") + raw + body


def unframe(data):
    """(name, payload dict) or None for a frame the server cannot read."""
    if len(data) < 2:
        return None
    n = int.from_bytes(data[:2], "big")
    if len(data) < 2 + n:
        return None
    name = data[2:2 + n].decode("utf-8", "replace")
    try:
        payload = json.loads(data[2 + n:].decode("utf-8")) if len(data) > 2 + n else {}
    except ValueError:
        return None
    return (name, payload) if isinstance(payload, dict) else None


def tally(votes):
    """(revealed role, {role: count}); the lowest id wins a tie, 0 when nobody voted."""
    counts = {}
    for role in votes.values():
        counts[role] = counts.get(role, 0) + 1
    if not counts:
        return 0, {}
    best = min(counts, key=lambda r: (-counts[r], r))
    return best, counts


class Room:
    def __init__(self, args):
        self.args = args
        self.roles = args.roles
        self.players = {}  # websocket -> player number
        self.next_player = 1
        self.running = False
        self.phase = None
        self.round = 0
        self.votes = {}  # player number -> role id, this round
        self.all_voted = asyncio.Event()

    async def send_all(self, name, payload):
        message = frame(name, payload)
        for ws in list(self.players):
            try:
                await ws.send(message)
            except websockets.ConnectionClosed:
                pass

    async def serve(self, ws, path=None):
        number = self.next_player
        self.next_player += 1
        self.players[ws] = number
        try:
            await ws.send(frame("welcome", {"player": number, "players": len(self.players), "roles": self.roles}))
            async for data in ws:
                if isinstance(data, str):
                    await ws.send(data)
                    continue
                parsed = unframe(data)
                if parsed is not None:
                    await self.handle(ws, number, *parsed)
        except websockets.ConnectionClosed:
            pass
        finally:
            self.players.pop(ws, None)
            self.check_votes()

    async def handle(self, ws, number, name, payload):
        if name == "ready":
            if not self.running:
                self.running = True
                asyncio.ensure_future(self.play())
        elif name == "chat":
            text = payload.get("text", "")
            if isinstance(text, str):
                await self.send_all("chat", {"player": number, "text": text})
        elif name == "vote":
            await self.vote(ws, number, payload.get("role"))
        else:
            await ws.send(frame("unknown", {"name": name}))

    async def vote(self, ws, number, role):
        reason = None
        if self.phase != "vote":
            reason = "not the vote phase"
        elif number in self.votes:
            reason = "already voted this round"
        elif not isinstance(role, int) or isinstance(role, bool) or role not in self.roles:
            reason = "no such role"
        if reason:
            await ws.send(frame("refused", {"name": "vote", "reason": reason}))
            return
        self.votes[number] = role
        print(f"VOTE round={self.round} player={number} role={role}", flush=True)
        await self.send_all("voted", {"player": number, "voters": len(self.votes), "players": len(self.players)})
        self.check_votes()

    def check_votes(self):
        voters = set(self.players.values())
        if self.phase == "vote" and voters and voters <= set(self.votes):
            self.all_voted.set()

    async def countdown(self, seconds, until=None):
        """Ticks "timer" once a second; ends early when `until` is set."""
        left = seconds
        while left > 0:
            if until is None:
                await asyncio.sleep(self.args.tick)
            else:
                try:
                    await asyncio.wait_for(until.wait(), self.args.tick)
                    return
                except asyncio.TimeoutError:
                    pass
            left -= 1
            await self.send_all("timer", {"round": self.round, "phase": self.phase, "left": left})

    async def enter(self, phase, seconds):
        self.phase = phase
        await self.send_all("phase", {"round": self.round, "rounds": self.args.rounds, "phase": phase,
                                      "seconds": seconds})

    async def discussion(self):
        """Speakers take turns; the seat after the first speaker drops out for a while."""
        await self.enter("discussion", self.args.discussion)
        timer = asyncio.ensure_future(self.countdown(self.args.discussion))
        turn = max(0.5, self.args.discussion * self.args.tick / 3)
        first = (self.round - 1) * 2 % len(self.roles)
        speakers = [self.roles[(first + i) % len(self.roles)] for i in range(3)]
        away = self.roles[(first + 4) % len(self.roles)]
        for i, role in enumerate(speakers):
            await self.send_all("speaker", {"role": role, "on": True})
            if i == 0:
                await self.send_all("offline", {"role": away, "offline": True})
            if i == 1:
                await self.send_all("state", {"role": speakers[0], "state": 1})
            await asyncio.sleep(turn * 0.8)
            await self.send_all("speaker", {"role": role, "on": False})
            if i == 2:
                await self.send_all("offline", {"role": away, "offline": False})
            await asyncio.sleep(turn * 0.2)
        await timer

    async def one_round(self):
        await self.discussion()
        self.votes = {}
        self.all_voted.clear()
        await self.enter("vote", self.args.vote)
        self.check_votes()
        await self.countdown(self.args.vote, self.all_voted)
        role, counts = tally(self.votes)
        print(f"TALLY round={self.round} role={role} votes={json.dumps({str(k): v for k, v in counts.items()})} "
              f"voters={len(self.votes)}/{len(self.players)}", flush=True)
        await self.enter("reveal", self.args.reveal)
        last = self.round >= self.args.rounds
        await self.send_all("reveal", {"round": self.round, "role": role, "last": last,
                                       "votes": {str(k): v for k, v in counts.items()}})
        if role:
            await self.send_all("state", {"role": role, "state": 3 if last else 2})
        await self.countdown(self.args.reveal)

    async def play(self):
        try:
            for r in range(1, self.args.rounds + 1):
                self.round = r
                await self.one_round()
            await self.send_all("over", {"rounds": self.args.rounds})
        finally:
            self.running = False
            self.phase = None
            self.round = 0


def role_list(text):
    """"101-109" or "101,102,105" as a list of ids."""
    roles = []
    for part in text.split(","):
        lo, _, hi = part.partition("-")
        roles.extend(range(int(lo), int(hi or lo) + 1))
    if not roles:
        raise argparse.ArgumentTypeError("no roles")
    return roles


def positive(kind):
    def read(text):
        value = kind(text)
        if value <= 0:
            raise argparse.ArgumentTypeError("must be above 0")
        return value
    return read


def parse(argv):
    parser = argparse.ArgumentParser(description="The demo story's game server (protocol in the module's doc).")
    parser.add_argument("--host", default="127.0.0.1", help="address to listen on (default 127.0.0.1)")
    parser.add_argument("--port", type=int, default=0, help="port; 0 takes a free one (default)")
    parser.add_argument("--rounds", type=positive(int), default=2, help="rounds per game (default 2)")
    parser.add_argument("--discussion", type=positive(int), default=6, help="discussion ticks (default 6)")
    parser.add_argument("--vote", type=positive(int), default=6, help="most vote ticks (default 6)")
    parser.add_argument("--reveal", type=positive(int), default=3, help="reveal ticks (default 3)")
    parser.add_argument("--tick", type=positive(float), default=1.0, help="seconds per tick (default 1.0)")
    parser.add_argument("--roles", type=role_list, default=role_list("101-109"),
                        help="role ids, as 101-109 or 101,103 (default 101-109)")
    return parser.parse_args(argv)


async def main(argv):
    args = parse(argv)
    room = Room(args)
    server = await websockets.serve(room.serve, args.host, args.port, max_size=1048576)
    print("PORT", server.sockets[0].getsockname()[1], flush=True)
    await asyncio.Future()


if __name__ == "__main__":
    try:
        asyncio.run(main(sys.argv[1:]))
    except KeyboardInterrupt:
        sys.exit(0)
