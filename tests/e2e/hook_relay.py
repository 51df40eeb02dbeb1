#!/usr/bin/env python3
"""A recording relay between the Claude Code CLI's http hooks and Zindle.

Listens on 127.0.0.1, passes every request byte for byte to Zindle and every reply byte for
byte back, one hook at a time, and logs one JSON line per hook: the request line, the headers as sent, the body,
Zindle's reply and how long Zindle took. Optionally, before a reply goes back, it waits
--settle-ms and records the session's mood from GET /state (the mood that hook left), and
holds the reply while a file named after the hook's event exists in --gate-dir, so a test
can look at the screen while the CLI waits. What the relay adds is logged apart.
"""

import argparse
import http.client
import json
import os
import socket
import socketserver
import threading
import time

log_lock = threading.Lock()
forward_lock = threading.Lock()
options = None


def write_log(entry):
    with log_lock, open(options.log, "a", encoding="utf-8") as log:
        log.write(json.dumps(entry, ensure_ascii=False) + "\n")


class Stream:
    """Reads HTTP/1.1 messages off a socket, keeping the exact bytes."""

    def __init__(self, sock):
        self.sock = sock
        self.buffer = b""

    def fill(self):
        chunk = self.sock.recv(65536)
        if not chunk:
            raise EOFError
        self.buffer += chunk

    def take(self, count):
        while len(self.buffer) < count:
            self.fill()
        data, self.buffer = self.buffer[:count], self.buffer[count:]
        return data

    def take_line(self):
        while b"\r\n" not in self.buffer:
            self.fill()
        end = self.buffer.index(b"\r\n") + 2
        return self.take(end)

    def read_message(self):
        """(raw bytes, start line, headers as (name, value) pairs, body bytes, chunked)."""
        while b"\r\n\r\n" not in self.buffer:
            self.fill()
        end = self.buffer.index(b"\r\n\r\n") + 4
        head = self.take(end)
        lines = head.decode("latin-1").split("\r\n")
        headers = [tuple(part.strip() for part in line.split(":", 1)) for line in lines[1:] if ":" in line]
        fields = {name.lower(): value for name, value in headers}
        chunked = "chunked" in fields.get("transfer-encoding", "").lower()
        raw, body = head, b""
        if chunked:
            while True:
                size_line = self.take_line()
                size = int(size_line.split(b";")[0], 16)
                data = self.take(size + 2)
                raw += size_line + data
                body += data[:-2]
                if size == 0:
                    break
        else:
            body = self.take(int(fields.get("content-length", "0")))
            raw += body
        return raw, lines[0], headers, body, chunked


def mood_of(session_id):
    connection = http.client.HTTPConnection("127.0.0.1", options.target_port, timeout=5)
    connection.request("GET", "/state")
    states = json.loads(connection.getresponse().read()).get("states", {})
    connection.close()
    return states.get(session_id)


def parse_json(data):
    try:
        return json.loads(data.decode("utf-8"))
    except ValueError:
        return data.decode("utf-8", "replace")


class Relay(socketserver.BaseRequestHandler):
    def handle(self):
        self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        client = Stream(self.request)
        upstream = None
        try:
            while True:
                raw, request_line, headers, body, chunked = client.read_message()
                received = time.monotonic()
                if upstream is None:
                    upstream_socket = socket.create_connection(("127.0.0.1", options.target_port))
                    upstream_socket.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                    upstream = Stream(upstream_socket)
                hook = parse_json(body)
                event = hook.get("hook_event_name", "") if isinstance(hook, dict) else ""
                session_id = hook.get("session_id", "") if isinstance(hook, dict) else ""
                # One hook at a time, settled before the next goes on: the CLI does not wait
                # for every hook (StopFailure, for one) before it sends the next.
                with forward_lock:
                    started = time.monotonic()
                    upstream.sock.sendall(raw)
                    reply_raw, status_line, _, reply_body, _ = upstream.read_message()
                    answered = time.monotonic()
                    entry = {"request_line": request_line, "headers": headers, "chunked": chunked, "body": hook,
                             "status_line": status_line, "reply": parse_json(reply_body),
                             "zindle_ms": round((answered - started) * 1000, 3)}
                    if options.settle_ms > 0:
                        time.sleep(options.settle_ms / 1000)
                        entry["mood_after"] = mood_of(session_id)
                gate = os.path.join(options.gate_dir, event) if options.gate_dir and event else None
                if gate and os.path.exists(gate):
                    write_log({"held": event, "session_id": session_id})
                    while os.path.exists(gate):
                        time.sleep(0.02)
                self.request.sendall(reply_raw)
                # How much longer than Zindle the relay kept the hook: its turn, settling, a gate.
                entry["kept_ms"] = round((time.monotonic() - received - (answered - started)) * 1000, 3)
                write_log(entry)
        except (EOFError, ConnectionError):
            pass
        finally:
            if upstream is not None:
                upstream.sock.close()


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    global options
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--target-port", type=int, required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--settle-ms", type=int, default=0)
    parser.add_argument("--gate-dir")
    parser.add_argument("--ready-file", required=True)
    options = parser.parse_args()
    server = Server(("127.0.0.1", options.port), Relay)
    open(options.ready_file, "w").close()
    server.serve_forever()


if __name__ == "__main__":
    main()
