#!/usr/bin/python3
"""A small vault service for tests and benchmarks.

It listens on a loopback port it picks itself and prints that port as the first
line on standard output. Then it reads control commands from standard input,
one JSON object per line, and answers each with one JSON line on standard
output. When standard input ends, the server ends.

Normal paths behave like the real service: /api/ssh/challenge hands out
one-time nonces per key; /api/ssh/search, /api/ssh/get and /api/ssh/create
accept a call only with an unused nonce of that key and a valid SSHSIG
signature over it (namespace "tavro", hash sha512, Ed25519).

Scripted paths (control command "route") answer as told, for the transport's
fault cases. Every request is captured byte for byte.

State (--state FILE or control command "load"):
  {"keys": [{"public_key": "ssh-ed25519 AAAA... comment",
             "entries": [{"id": 1, "name": "...", "username": "...", "url": "...",
                          "password": "...", "updated_at": "..."}]}]}

Control commands:
  {"cmd": "route", "path": "/x", "action": {...}}   answer requests to /x as told
  {"cmd": "requests"}      captured requests: [{"connection": n, "hex": "..."}]
  {"cmd": "connections"}   number of accepted connections
  {"cmd": "wait_closed", "connection": n}   answers once the server has closed connection n
  {"cmd": "clear"}         forget routes, captures, the connection count, the delay and a hold
  {"cmd": "delay", "ms": n}   hold every vault reply (not scripted ones) n milliseconds
  {"cmd": "hold"}          hold every reply, scripted ones too, until "release" (or "clear")
  {"cmd": "release"}       send the held replies and stop holding
  {"cmd": "load", "state": {...}}   add keys and entries
  {"cmd": "entries", "fingerprint": "SHA256:..."}   the key's entries, passwords included

Route actions (one of):
  {"status": 200, "headers": [["Name", "value"]] or {"Name": "value"}, "body": "text"}
      Content-Length is added unless the headers name it or Transfer-Encoding,
      or "length": false (the body then ends when the connection closes);
      "close": true closes the connection after the reply;
      "dribble_ms": n sends the body one byte every n milliseconds.
  {"raw": "bytes as latin-1 text"}   sent as they are, then the connection is closed
  {"hang": true}    read the request and never answer
  {"drop": true}    read the request and close without answering
  {"status": 200, "endless": true, "headers": ...}   a body that never ends: the
      "body" text (64 KiB of "x" when absent) sent again and again, until the
      client closes the connection or ENDLESS_SECONDS have passed; with
      "chunked": true in chunked transfer coding, else without a length.
  {"status": 200, "masked_body": "hex"}   the body is these bytes, each XORed
      with 0x55: a test that looks for the body in its own memory then never
      holds it in plain form itself.
  {"status": 200, "json_string_of": n}   a body of exactly n bytes: one JSON
      string ('"', n - 2 times "a", '"'), made here rather than sent through
      the control channel.
"""

import argparse
import base64
import datetime
import hashlib
import json
import secrets
import socket
import ssl
import struct
import sys
import threading
import time

from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PublicKey

SSHSIG_MAGIC = b"SSHSIG"
SSHSIG_VERSION = 1
SSHSIG_NAMESPACE = b"tavro"
SSHSIG_HASH = b"sha512"
ARMOR_BEGIN = "-----BEGIN SSH SIGNATURE-----"
ARMOR_END = "-----END SSH SIGNATURE-----"
MAX_HEAD = 64 * 1024
ENDLESS_SECONDS = 60
REASONS = {200: "OK", 201: "Created", 301: "Moved Permanently", 302: "Found", 303: "See Other",
           307: "Temporary Redirect", 308: "Permanent Redirect", 400: "Bad Request",
           403: "Forbidden", 404: "Not Found", 405: "Method Not Allowed", 500: "Internal Server Error"}
ENTRY_FIELDS = ("id", "name", "username", "url", "updated_at")


class Refused(Exception):
    def __init__(self, status, message):
        super().__init__(message)
        self.status = status
        self.message = message


# ---- SSH wire format and SSHSIG

class WireReader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, n):
        if self.pos + n > len(self.data):
            raise Refused(403, "invalid signature")
        chunk = self.data[self.pos:self.pos + n]
        self.pos += n
        return chunk

    def u32(self):
        return struct.unpack(">I", self.take(4))[0]

    def string(self):
        return self.take(self.u32())

    def at_end(self):
        return self.pos == len(self.data)


def ssh_string(data):
    return struct.pack(">I", len(data)) + data


def fingerprint(blob):
    digest = hashlib.sha256(blob).digest()
    return "SHA256:" + base64.b64encode(digest).decode().rstrip("=")


def ed25519_key_of(blob):
    reader = WireReader(blob)
    if reader.string() != b"ssh-ed25519":
        raise ValueError("not an Ed25519 key")
    key = reader.string()
    if len(key) != 32 or not reader.at_end():
        raise ValueError("malformed Ed25519 key")
    return key


def unarmor(text):
    lines = text.strip("\n").split("\n")
    if len(lines) < 3 or lines[0] != ARMOR_BEGIN or lines[-1] != ARMOR_END:
        raise Refused(403, "invalid signature")
    try:
        return base64.b64decode("".join(lines[1:-1]), validate=True)
    except ValueError:
        raise Refused(403, "invalid signature")


def signed_data(nonce):
    digest = hashlib.sha512(nonce.encode()).digest()
    return (SSHSIG_MAGIC + ssh_string(SSHSIG_NAMESPACE) + ssh_string(b"") +
            ssh_string(SSHSIG_HASH) + ssh_string(digest))


def verify_sshsig(armored, nonce, public_blob):
    reader = WireReader(unarmor(armored))
    checks = [
        reader.take(6) == SSHSIG_MAGIC,
        reader.u32() == SSHSIG_VERSION,
        reader.string() == public_blob,
        reader.string() == SSHSIG_NAMESPACE,
        reader.string() == b"",
        reader.string() == SSHSIG_HASH,
    ]
    sig = WireReader(reader.string())
    checks += [reader.at_end(), sig.string() == b"ssh-ed25519"]
    raw = sig.string()
    checks += [len(raw) == 64, sig.at_end()]
    if not all(checks):
        raise Refused(403, "invalid signature")
    try:
        Ed25519PublicKey.from_public_bytes(ed25519_key_of(public_blob)).verify(raw, signed_data(nonce))
    except InvalidSignature:
        raise Refused(403, "invalid signature")


# ---- The vault

class Vault:
    def __init__(self):
        self.lock = threading.Lock()
        self.keys = {}     # fingerprint -> {"blob": bytes, "entries": [dict]}
        self.nonces = {}   # fingerprint -> set of unused nonces

    def load(self, state):
        with self.lock:
            for key in state.get("keys", []):
                blob = base64.b64decode(key["public_key"].split()[1])
                ed25519_key_of(blob)
                fp = fingerprint(blob)
                slot = self.keys.setdefault(fp, {"blob": blob, "entries": []})
                slot["entries"].extend(dict(e) for e in key.get("entries", []))
                self.nonces.setdefault(fp, set())

    def entries_of(self, fp):
        with self.lock:
            return [dict(e) for e in self.keys.get(fp, {"entries": []})["entries"]]

    def handle(self, call, request):
        if not isinstance(request, dict):
            raise Refused(400, "invalid request")
        fp = request.get("fingerprint")
        with self.lock:
            if not isinstance(fp, str) or fp not in self.keys:
                raise Refused(403, "unknown key")
            if call == "challenge":
                nonce = secrets.token_urlsafe(24)
                self.nonces[fp].add(nonce)
                return {"nonce": nonce}
            self.authenticate(fp, request)
            return getattr(self, "call_" + call)(self.keys[fp]["entries"], request)

    def authenticate(self, fp, request):
        nonce, signature = request.get("nonce"), request.get("signature")
        if not isinstance(nonce, str) or nonce not in self.nonces[fp]:
            raise Refused(403, "invalid or used nonce")
        self.nonces[fp].discard(nonce)
        if not isinstance(signature, str):
            raise Refused(403, "invalid signature")
        verify_sshsig(signature, nonce, self.keys[fp]["blob"])

    @staticmethod
    def meta(entry):
        return {k: entry.get(k, "") for k in ENTRY_FIELDS}

    def call_search(self, entries, request):
        q = request.get("q")
        if not isinstance(q, str):
            raise Refused(400, "invalid request")
        q = q.casefold()

        def hit(e):
            return any(q in str(e.get(k, "")).casefold() for k in ("name", "username", "url"))
        return {"entries": [self.meta(e) for e in entries if hit(e)]}

    def call_get(self, entries, request):
        if isinstance(request.get("id"), int) and not isinstance(request.get("id"), bool):
            found = [e for e in entries if e["id"] == request["id"]]
        elif isinstance(request.get("name"), str):
            found = [e for e in entries if e["name"] == request["name"]]
        else:
            raise Refused(400, "invalid request")
        if not found:
            raise Refused(404, "entry not found")
        return {"entry": {**self.meta(found[0]), "password": found[0].get("password", "")}}

    def call_create(self, entries, request):
        fields = {k: request.get(k, "") for k in ("name", "username", "url", "password")}
        if not all(isinstance(v, str) for v in fields.values()):
            raise Refused(400, "invalid request")
        if not fields["name"] or not fields["password"]:
            raise Refused(400, "name and password are required")
        now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
        entry = {"id": max([e["id"] for e in entries], default=0) + 1, **fields, "updated_at": now}
        entries.append(entry)
        return {"entry": self.meta(entry)}


# ---- HTTP

class Server:
    def __init__(self, vault, bind, tls):
        self.vault = vault
        self.tls = tls
        self.lock = threading.Lock()
        self.closed_changed = threading.Condition(self.lock)
        self.closed = set()
        self.routes = {}
        self.captured = []
        self.connections = 0
        self.delay_ms = 0
        self.released = threading.Event()
        self.released.set()
        family = socket.AF_INET6 if ":" in bind else socket.AF_INET
        self.listener = socket.socket(family, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind((bind, 0))
        self.listener.listen(64)
        self.port = self.listener.getsockname()[1]

    def serve_forever(self):
        while True:
            conn, _ = self.listener.accept()
            with self.lock:
                self.connections += 1
                number = self.connections
            threading.Thread(target=self.serve_connection, args=(conn, number), daemon=True).start()

    def serve_connection(self, conn, number):
        try:
            if self.tls:
                conn = self.tls.wrap_socket(conn, server_side=True)
            buffered = b""
            while True:
                request, buffered = read_request(conn, buffered)
                if request is None:
                    return
                with self.lock:
                    self.captured.append({"connection": number, "hex": request["raw"].hex()})
                if not self.answer(conn, request):
                    return
        except (OSError, ssl.SSLError, ValueError):
            pass
        finally:
            conn.close()
            with self.lock:
                self.closed.add(number)
                self.closed_changed.notify_all()

    def answer(self, conn, request):
        """Sends the reply; False when the connection is to be closed."""
        self.released.wait()
        with self.lock:
            action = self.routes.get(request["path"])
            delay_ms = self.delay_ms
        if action is None:
            time.sleep(delay_ms / 1000)
            status, body = self.vault_reply(request)
            conn.sendall(response_head(status, [["Content-Type", "application/json"]], len(body)) + body)
            return request["headers"].get("connection", "").lower() != "close"
        return run_action(conn, action)

    def vault_reply(self, request):
        calls = {"/api/ssh/" + c: c for c in ("challenge", "search", "get", "create")}
        try:
            if request["path"] not in calls:
                raise Refused(404, "not found")
            if request["method"] != "POST":
                raise Refused(405, "method not allowed")
            try:
                payload = json.loads(request["body"].decode("utf-8"))
            except ValueError:
                raise Refused(400, "invalid request")
            reply, status = self.vault.handle(calls[request["path"]], payload), 200
        except Refused as refusal:
            reply, status = {"error": refusal.message}, refusal.status
        return status, json.dumps(reply, ensure_ascii=False, separators=(",", ":")).encode()


def read_request(conn, buffered):
    """One request from the connection: (request, rest), or (None, b"") at its end."""
    while b"\r\n\r\n" not in buffered:
        chunk = conn.recv(65536)
        if not chunk:
            return None, b""
        buffered += chunk
        if len(buffered) > MAX_HEAD:
            raise ValueError("head too large")
    head, _, rest = buffered.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    method, target, _ = lines[0].split(" ", 2)
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    length = int(headers.get("content-length", "0"))
    while len(rest) < length:
        chunk = conn.recv(65536)
        if not chunk:
            return None, b""
        rest += chunk
    body, rest = rest[:length], rest[length:]
    request = {"method": method, "path": target.split("?")[0], "headers": headers, "body": body,
               "raw": head + b"\r\n\r\n" + body}
    return request, rest


def response_head(status, headers, length=None):
    if isinstance(headers, dict):
        headers = list(headers.items())
    lines = ["HTTP/1.1 %d %s" % (status, REASONS.get(status, "Status"))]
    lines += ["%s: %s" % (name, value) for name, value in headers]
    framed = any(n.lower() in ("content-length", "transfer-encoding") for n, _ in headers)
    if length is not None and not framed:
        lines.append("Content-Length: %d" % length)
    return ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1")


def run_action(conn, action):
    if "raw" in action:
        conn.sendall(action["raw"].encode("latin-1"))
        return False
    if action.get("drop"):
        return False
    if action.get("hang"):
        while conn.recv(65536):
            pass
        return False
    if action.get("endless"):
        send_endless(conn, action)
        return False
    if "masked_body" in action:
        body = bytes(b ^ 0x55 for b in bytes.fromhex(action["masked_body"]))
    elif "json_string_of" in action:
        body = b'"' + b"a" * (action["json_string_of"] - 2) + b'"'
    else:
        body = action.get("body", "").encode("utf-8")
    length = len(body) if action.get("length", True) else None
    conn.sendall(response_head(action.get("status", 200), action.get("headers", []), length))
    if action.get("dribble_ms"):
        for i in range(len(body)):
            time.sleep(action["dribble_ms"] / 1000)
            conn.sendall(body[i:i + 1])
    else:
        conn.sendall(body)
    return length is not None and not action.get("close", False)


def send_endless(conn, action):
    headers = action.get("headers", [])
    headers = list(headers.items()) if isinstance(headers, dict) else list(headers)
    chunked = action.get("chunked", False)
    if chunked:
        headers.append(["Transfer-Encoding", "chunked"])
    conn.sendall(response_head(action.get("status", 200), headers))
    piece = action.get("body", "x" * 65536).encode("utf-8")
    if chunked:
        piece = b"%x\r\n" % len(piece) + piece + b"\r\n"
    end = time.monotonic() + ENDLESS_SECONDS
    while time.monotonic() < end:
        conn.sendall(piece)  # raises once the client has gone


# ---- Control channel

def control(server, command):
    cmd = command.get("cmd")
    with server.lock:
        if cmd == "route":
            server.routes[command["path"]] = command["action"]
            return {"ok": True}
        if cmd == "requests":
            return {"requests": list(server.captured)}
        if cmd == "connections":
            return {"connections": server.connections}
        if cmd == "wait_closed":
            done = server.closed_changed.wait_for(lambda: command["connection"] in server.closed, timeout=10)
            return {"closed": done}
        if cmd == "clear":
            server.routes.clear()
            server.captured.clear()
            server.connections = 0
            server.closed.clear()
            server.delay_ms = 0
            server.released.set()
            return {"ok": True}
        if cmd == "delay":
            server.delay_ms = command["ms"]
            return {"ok": True}
        if cmd == "hold":
            server.released.clear()
            return {"ok": True}
        if cmd == "release":
            server.released.set()
            return {"ok": True}
    if cmd == "load":
        server.vault.load(command["state"])
        return {"ok": True}
    if cmd == "entries":
        return {"entries": server.vault.entries_of(command["fingerprint"])}
    return {"error": "unknown command"}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--state", help="JSON file with keys and entries")
    parser.add_argument("--bind", default="127.0.0.1", choices=["127.0.0.1", "127.0.0.2", "::1"])
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"), help="serve HTTPS")
    args = parser.parse_args()

    vault = Vault()
    if args.state:
        with open(args.state, encoding="utf-8") as f:
            vault.load(json.load(f))
    tls = None
    if args.tls:
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(*args.tls)
    server = Server(vault, args.bind, tls)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(server.port, flush=True)
    for line in sys.stdin:
        if line.strip():
            print(json.dumps(control(server, json.loads(line))), flush=True)


if __name__ == "__main__":
    main()
