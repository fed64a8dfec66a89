"""A DevTools protocol connection to one page of a Chromium run by chromedriver (its own
WebSocket beside the driver's, standard library only): commands go out in one batch and their
answers are read after, so that a tap's touch events cost one round trip, and page expressions
run without the driver's wait for the page to settle (tests/web/browser_test.py)."""
import base64
import json
import os
import socket
import struct
import urllib.request


class DevToolsError(RuntimeError):
    pass


class DevTools:
    """The page's DevTools target, reached through the driver's debugger address."""

    def __init__(self, driver):
        addr = driver.capabilities["goog:chromeOptions"]["debuggerAddress"]
        with urllib.request.urlopen("http://%s/json" % addr) as r:
            targets = json.load(r)
        url = next(t["webSocketDebuggerUrl"] for t in targets if t["type"] == "page")
        hostport, path = url[len("ws://"):].split("/", 1)
        host, port = hostport.rsplit(":", 1)
        self.sock = socket.create_connection((host, int(port)))
        self.sock.settimeout(300)  # no answer in that long: the browser is gone
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall(("GET /%s HTTP/1.1\r\nHost: %s\r\nUpgrade: websocket\r\n"
                           "Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\n"
                           "Sec-WebSocket-Version: 13\r\n\r\n" % (path, hostport, key)).encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise ConnectionError("DevTools closed the connection")
            head += chunk
        if b" 101 " not in head.split(b"\r\n", 1)[0]:
            raise ConnectionError("DevTools refused: %r" % head[:200])
        self.buf = head.split(b"\r\n\r\n", 1)[1]
        self.next_id = 0

    def _send(self, text):
        data = text.encode()
        mask = os.urandom(4)
        n = len(data)
        head = bytes([0x81]) + (bytes([0x80 | n]) if n < 126 else
                                bytes([0x80 | 126]) + struct.pack(">H", n) if n < 65536 else
                                bytes([0x80 | 127]) + struct.pack(">Q", n))
        self.sock.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))

    def _read(self, n):
        while len(self.buf) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise ConnectionError("DevTools closed the connection")
            self.buf += chunk
        out, self.buf = self.buf[:n], self.buf[n:]
        return out

    def _message(self):
        parts = b""
        while True:
            b0, b1 = self._read(2)
            n = b1 & 0x7F
            if n == 126:
                n = struct.unpack(">H", self._read(2))[0]
            elif n == 127:
                n = struct.unpack(">Q", self._read(8))[0]
            payload = self._read(n)
            op = b0 & 0x0F
            if op == 8:
                raise ConnectionError("DevTools closed the connection")
            if op in (9, 10):  # ping, pong
                continue
            parts += payload
            if b0 & 0x80:
                return json.loads(parts)

    def evaluate(self, expression):
        """The value of a page expression (a promise is awaited): None when the page has no
        running context (it is navigating); a page exception raises."""
        try:
            (r,) = self.batch([("Runtime.evaluate", {"expression": expression,
                                                      "returnByValue": True,
                                                      "awaitPromise": True})])
        except DevToolsError:
            return None  # no context: the page is between two documents
        if "exceptionDetails" in r:
            d = r["exceptionDetails"]
            text = (d.get("exception") or {}).get("description") or d.get("text", "")
            if "context" in text and ("destroyed" in text or "not find" in text):
                return None
            raise DevToolsError("page expression failed: %s" % text)
        return r["result"].get("value")

    def batch(self, commands):
        """Sends [(method, params)...] at once, then waits for all their answers (in order)."""
        ids = []
        for method, params in commands:
            self.next_id += 1
            ids.append(self.next_id)
            self._send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        answers = {}
        while len(answers) < len(ids):
            m = self._message()
            if m.get("id") in ids:
                if "error" in m:
                    raise DevToolsError("%s: %s" % (commands[ids.index(m["id"])][0], m["error"]))
                answers[m["id"]] = m.get("result", {})
        return [answers[i] for i in ids]

    def close(self):
        self.sock.close()
