#!/usr/bin/env python3
"""Reads the log of hook_relay.py: what the Claude Code CLI sent and what it cost.

  hook_log.py moods LOG SESSION
      the session's hooks in order, each as EVENT:MOOD, the mood /state showed once the hook
      had settled ("-" once the session had no pet)
  hook_log.py replies DEBUG_LOG
      every hook reply the CLI's debug log shows, as EVENT REPLY, one a line
  hook_log.py report LOG --fixtures DIR --port PORT [--debug-log SESSION=FILE ...]
      prints the events, headers and body keys the CLI sent and the time each hook took;
      fails when a request was not what the endpoint expects of Claude Code (a Host other
      than 127.0.0.1 and the port, an Origin header, a chunked body, a reply other than 200)
      or when the CLI sent a top-level key that no fixture of that event in DIR holds
"""

import argparse
import collections
import datetime
import glob
import json
import os
import re
import statistics
import sys


def read_hooks(path):
    with open(path, encoding="utf-8") as log:
        return [entry for entry in map(json.loads, log) if "held" not in entry]


def print_moods(args):
    moods = []
    for entry in read_hooks(args.log):
        if entry["body"].get("session_id") == args.session:
            moods.append("%s:%s" % (entry["body"].get("hook_event_name"), entry.get("mood_after") or "-"))
    print(" ".join(moods))


REPLY_LINE = re.compile(r'\[DEBUG\] "Hook \S+ \((\w+)\) success:\\n(.*)"$')


def print_replies(args):
    with open(args.debug_log, encoding="utf-8", errors="replace") as log:
        for line in log:
            match = REPLY_LINE.search(line.rstrip("\n"))
            if match:
                print(match.group(1), json.loads('"%s"' % match.group(2)))


def fixture_keys(folder):
    keys = collections.defaultdict(set)
    for path in glob.glob(os.path.join(folder, "*.json")):
        with open(path, encoding="utf-8") as fixture:
            body = json.load(fixture)
        keys[body.get("hook_event_name", "")].update(body)
    return keys


DEBUG_LINE = re.compile(r"^(\S+) \[DEBUG\] Hooks: HTTP hook (POST to|response status)")


def cli_round_trips(path):
    """Milliseconds from each hook's POST to its reply, as the CLI's debug log tells them."""
    trips, sent = [], None
    with open(path, encoding="utf-8", errors="replace") as log:
        for line in log:
            match = DEBUG_LINE.match(line)
            if not match:
                continue
            at = datetime.datetime.fromisoformat(match.group(1).replace("Z", "+00:00"))
            if match.group(2) == "POST to":
                sent = at
            elif sent is not None:
                trips.append((at - sent).total_seconds() * 1000)
                sent = None
    return trips


def summary(values):
    if not values:
        return "none"
    return "median %.1f ms, max %.1f ms over %d hooks" % (statistics.median(values), max(values), len(values))


def report(args):
    hooks = read_hooks(args.log)
    problems = []
    events = collections.Counter(entry["body"].get("hook_event_name") for entry in hooks)
    print("hooks the CLI sent: %d (%s)" % (len(hooks), ", ".join("%s %d" % item for item in sorted(events.items()))))

    header_values = collections.defaultdict(set)
    for entry in hooks:
        for name, value in entry["headers"]:
            header_values[name].add(value if name.lower() not in ("content-length", "host") else "<%s>" % name)
        fields = {name.lower(): value for name, value in entry["headers"]}
        where = "%s of %s" % (entry["body"].get("hook_event_name"), entry["body"].get("session_id"))
        if fields.get("host") != "127.0.0.1:%d" % args.port:
            problems.append("%s: Host %r" % (where, fields.get("host")))
        if "origin" in fields:
            problems.append("%s: Origin %r" % (where, fields["origin"]))
        if entry["chunked"]:
            problems.append("%s: chunked body" % where)
        if not entry["status_line"].startswith("HTTP/1.1 200"):
            problems.append("%s: reply %s %s" % (where, entry["status_line"], json.dumps(entry["reply"])))
    print("request lines: %s" % ", ".join(sorted({entry["request_line"] for entry in hooks})))
    print("headers: %s" % "; ".join("%s: %s" % (name, " | ".join(sorted(values)))
                                    for name, values in header_values.items()))
    print("replies: %s" % ", ".join("%s %s" % pair for pair in sorted(
        {(entry["status_line"], json.dumps(entry["reply"], separators=(",", ":"))) for entry in hooks})))

    known = fixture_keys(args.fixtures)
    sent = collections.defaultdict(set)
    for entry in hooks:
        sent[entry["body"].get("hook_event_name", "")].update(entry["body"])
    for event in sorted(sent):
        print("body keys of %s: %s" % (event, " ".join(sorted(sent[event]))))
        missing = sent[event] - known.get(event, set())
        if missing:
            problems.append("the fixtures of %s lack %s" % (event, " ".join(sorted(missing))))

    print("Zindle's answer, at the relay: %s" % summary([entry["zindle_ms"] for entry in hooks]))
    trips = []
    for pair in args.debug_log:
        session, path = pair.split("=", 1)
        kept = [entry["kept_ms"] for entry in hooks if entry["body"].get("session_id") == session]
        logged = cli_round_trips(path)
        if len(logged) != len(kept):
            print("note: %s logs %d hook round trips, the relay saw %d" % (os.path.basename(path), len(logged), len(kept)))
            continue
        trips += [trip - extra for trip, extra in zip(logged, kept)]
    print("the CLI's hook round trip, less what the relay kept: %s" % summary(trips))

    for problem in problems:
        print("FAIL: " + problem, file=sys.stderr)
    return 1 if problems else 0


def main():
    parser = argparse.ArgumentParser()
    commands = parser.add_subparsers(dest="command", required=True)
    moods = commands.add_parser("moods")
    moods.add_argument("log")
    moods.add_argument("session")
    replies = commands.add_parser("replies")
    replies.add_argument("debug_log")
    reporting = commands.add_parser("report")
    reporting.add_argument("log")
    reporting.add_argument("--fixtures", required=True)
    reporting.add_argument("--port", type=int, required=True)
    reporting.add_argument("--debug-log", action="append", default=[])
    args = parser.parse_args()
    if args.command in ("moods", "replies"):
        (print_moods if args.command == "moods" else print_replies)(args)
        return 0
    return report(args)


if __name__ == "__main__":
    sys.exit(main())
