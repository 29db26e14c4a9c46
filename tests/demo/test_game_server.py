"""The demo game server with real WebSocket clients on 127.0.0.1."""
import asyncio
import json
import os
import subprocess
import sys
import unittest

import websockets

SERVER = os.path.join(os.environ.get("PARLOR_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "../..")),
                      "demo/server/game_server.py")


def frame(name, payload):
    raw = name.encode()
    return len(raw).to_bytes(2, "big") + raw + json.dumps(payload).encode()


def unframe(data):
    n = int.from_bytes(data[:2], "big")
    return data[2:2 + n].decode(), json.loads(data[2 + n:])


class Client:
    def __init__(self, ws):
        self.ws = ws

    async def send(self, name, payload):
        await self.ws.send(frame(name, payload))

    async def until(self, name, timeout=10):
        """The next message called `name`, skipping others."""
        while True:
            got, payload = unframe(await asyncio.wait_for(self.ws.recv(), timeout))
            if got == name:
                return payload


class GameServerTest(unittest.TestCase):
    def setUp(self):
        self.server = subprocess.Popen(
            [sys.executable, "-u", SERVER, "--port", "0", "--rounds", "1", "--discussion", "2", "--vote", "30",
             "--reveal", "1", "--tick", "0.1", "--roles", "101-103"], stdout=subprocess.PIPE, text=True)
        line = self.server.stdout.readline()
        self.assertTrue(line.startswith("PORT "), line)
        self.url = "ws://127.0.0.1:" + line.split()[1]

    def tearDown(self):
        self.server.kill()
        self.server.wait()
        self.server.stdout.close()

    def run_game(self, body):
        async def go():
            async with websockets.connect(self.url) as a, websockets.connect(self.url) as b:
                await body(Client(a), Client(b))
        asyncio.run(asyncio.wait_for(go(), 30))

    def test_a_round_ends_its_vote_once_every_player_voted(self):
        async def body(a, b):
            self.assertEqual((await a.until("welcome"))["roles"], [101, 102, 103])
            await b.until("welcome")
            await a.send("vote", {"role": 101})
            self.assertEqual((await a.until("refused"))["reason"], "not the vote phase")
            await a.send("ready", {"role": 101})
            await a.send("chat", {"text": "你好"})
            self.assertEqual(await b.until("chat"), {"player": 1, "text": "你好"})
            self.assertEqual((await a.until("phase"))["phase"], "discussion")
            self.assertEqual((await a.until("phase"))["phase"], "vote")
            await a.send("vote", {"role": 102})
            await a.send("vote", {"role": 103})
            self.assertEqual((await a.until("refused"))["reason"], "already voted this round")
            await b.send("vote", {"role": 102})
            # The vote time is 30 ticks: the reveal comes from the second vote.
            reveal = await b.until("reveal")
            self.assertEqual((reveal["role"], reveal["votes"], reveal["last"]), (102, {"102": 2}, True))
            await a.until("over")
        self.run_game(body)
        self.server.kill()
        out = self.server.stdout.read()
        self.assertIn("TALLY round=1 role=102 votes={\"102\": 2} voters=2/2", out)

    def test_a_player_who_leaves_is_not_waited_for(self):
        async def body(a, b):
            await a.send("ready", {})
            await a.until("phase")
            await a.until("phase")  # the vote
            await b.send("vote", {"role": 999})
            self.assertEqual((await b.until("refused"))["reason"], "no such role")
            await b.send("vote", {"role": 103})
            await a.ws.close()
            reveal = await b.until("reveal")
            self.assertEqual((reveal["role"], reveal["votes"]), (103, {"103": 1}))
        self.run_game(body)


if __name__ == "__main__":
    unittest.main()
