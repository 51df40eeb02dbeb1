#!/usr/bin/env python3
"""A scripted stand-in for the model API that the Claude Code CLI talks to.

POST /v1/messages answers from a script of conversations, each chosen by its user's first
prompt. A conversation's n-th reply is its n-th turn, n being the number of assistant
messages the request already carries, so every session (and every retry) gets the reply its
history calls for, with no state kept here. Requests without tools are the CLI's small side
requests (the session title and the like): they get a short reply, the conversation's title
where a JSON object with a "title" is asked for. Replies stream as server-sent events, or
come as one JSON message when the request does not ask for a stream. Every request is logged
as one JSON line, with the API key left out.

Script: {"PROMPT": {"title": "...", "turns": [TURN, ...]}, ...}. A TURN is a list of blocks,
{"text": "..."} or {"tool_use": {"name": ..., "input": {...}}}, and stops with "tool_use"
when it holds one, else "end_turn"; or it is {"error": {"status": 400, "type": ..., "message":
...}}, answered as that API error.
"""

import argparse
import http.server
import itertools
import json
import os
import threading

FALLBACK_TURN = [{"text": "Done."}]
SECRET_HEADERS = {"x-api-key", "authorization"}


def user_texts(request):
    """Every text the user's side of the request holds, the prompt and its wrappers."""
    for message in request.get("messages", []):
        content = message.get("content")
        blocks = [{"type": "text", "text": content}] if isinstance(content, str) else content or []
        for block in blocks:
            if block.get("type") == "text" and message.get("role") == "user":
                yield block["text"]


class Script:
    def __init__(self, conversations):
        self.conversations = conversations
        self.message_ids = itertools.count(1)
        self.lock = threading.Lock()

    def conversation_of(self, request):
        texts = list(user_texts(request))
        matching = [prompt for prompt in self.conversations if any(prompt in text for text in texts)]
        return self.conversations[max(matching, key=len)] if matching else {}

    def next_message_id(self):
        with self.lock:
            return "msg_scripted_%04d" % next(self.message_ids)

    def reply_for(self, request):
        """The blocks, or the error, that answer one request."""
        conversation = self.conversation_of(request)
        if not request.get("tools"):
            return [{"text": side_reply(request, conversation)}]
        assistant_turns = sum(1 for message in request.get("messages", []) if message.get("role") == "assistant")
        turns = conversation.get("turns", [])
        return turns[assistant_turns] if assistant_turns < len(turns) else FALLBACK_TURN


def side_reply(request, conversation):
    """A short answer; a JSON object filling the asked-for string fields when one is asked for."""
    output_format = (request.get("output_config") or {}).get("format") or {}
    schema = output_format.get("schema") if output_format.get("type") == "json_schema" else None
    if not schema:
        return "OK"
    title = conversation.get("title", "A scripted session")
    fields = schema.get("properties", {})
    return json.dumps({name: title if name == "title" else "ok" for name in fields
                       if fields[name].get("type") == "string"})


def content_blocks(turn, message_id):
    blocks = []
    for position, item in enumerate(turn):
        if "text" in item:
            blocks.append({"type": "text", "text": item["text"]})
        else:
            use = item["tool_use"]
            tool_id = "toolu_%s_%d" % (message_id.rsplit("_", 1)[1], position)
            blocks.append({"type": "tool_use", "id": tool_id, "name": use["name"], "input": use["input"]})
    return blocks


def sse_events(message):
    """The server-sent events that deliver `message`, one text or JSON delta per block."""
    yield "message_start", {"type": "message_start", "message": dict(message, content=[], stop_reason=None)}
    for index, block in enumerate(message["content"]):
        if block["type"] == "text":
            start, delta = dict(block, text=""), {"type": "text_delta", "text": block["text"]}
        else:
            start, delta = dict(block, input={}), {"type": "input_json_delta", "partial_json": json.dumps(block["input"])}
        yield "content_block_start", {"type": "content_block_start", "index": index, "content_block": start}
        yield "content_block_delta", {"type": "content_block_delta", "index": index, "delta": delta}
        yield "content_block_stop", {"type": "content_block_stop", "index": index}
    yield "message_delta", {"type": "message_delta",
                            "delta": {"stop_reason": message["stop_reason"], "stop_sequence": None},
                            "usage": {"output_tokens": message["usage"]["output_tokens"]}}
    yield "message_stop", {"type": "message_stop"}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    script = None
    log_path = None
    log_lock = threading.Lock()

    def log_message(self, *args):
        pass

    def log_request_line(self, body):
        headers = {name: value for name, value in self.headers.items() if name.lower() not in SECRET_HEADERS}
        entry = {"method": self.command, "path": self.path, "headers": headers, "body": body}
        with self.log_lock, open(self.log_path, "a", encoding="utf-8") as log:
            log.write(json.dumps(entry, ensure_ascii=False) + "\n")

    def send_json(self, status, value):
        body = json.dumps(value).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def send_error_json(self, status, kind, text):
        self.send_json(status, {"type": "error", "error": {"type": kind, "message": text}})

    def do_GET(self):
        self.log_request_line(None)
        self.send_error_json(404, "not_found_error", "not scripted")

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        try:
            request = json.loads(self.rfile.read(length) or b"{}")
        except ValueError:
            request = {}
        self.log_request_line(request)
        route = self.path.split("?")[0]
        if route == "/v1/messages/count_tokens":
            self.send_json(200, {"input_tokens": 100})
        elif route != "/v1/messages":
            self.send_error_json(404, "not_found_error", "not scripted")
        else:
            self.answer(request)

    def answer(self, request):
        turn = self.script.reply_for(request)
        if isinstance(turn, dict):
            error = turn["error"]
            self.send_error_json(error.get("status", 500), error.get("type", "api_error"), error.get("message", "scripted"))
            return
        message_id = self.script.next_message_id()
        blocks = content_blocks(turn, message_id)
        uses_tool = any(block["type"] == "tool_use" for block in blocks)
        message = {"id": message_id, "type": "message", "role": "assistant", "model": request.get("model", ""),
                   "content": blocks, "stop_reason": "tool_use" if uses_tool else "end_turn", "stop_sequence": None,
                   "usage": {"input_tokens": 100, "output_tokens": 10}}
        if not request.get("stream"):
            self.send_json(200, message)
            return
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream")
        self.send_header("Cache-Control", "no-cache")
        self.send_header("Connection", "close")
        self.end_headers()
        for name, data in sse_events(message):
            self.wfile.write(("event: %s\ndata: %s\n\n" % (name, json.dumps(data))).encode())
        self.close_connection = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--script", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--port-file", required=True, help="written once the server listens")
    args = parser.parse_args()
    with open(args.script, encoding="utf-8") as script:
        Handler.script = Script(json.load(script))
    Handler.log_path = args.log
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    with open(args.port_file + ".partial", "w") as port_file:
        port_file.write(str(server.server_address[1]))
    os.replace(args.port_file + ".partial", args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
