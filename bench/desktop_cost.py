#!/usr/bin/env python3
"""What a running Zindle costs the whole desktop: our process, the compositor and the X server.

For every case it starts a private Xvfb with a compositor (picom, xcompmgr), starts the program
with an empty HOME (or one whose projects folder is --projects), posts one "working" hook per
pet (or one "Stop" for the case "done": a pet that follows the pointer), lets it settle and then
measures over a window of --seconds: CPU (% of one core) of zindle, the compositor and Xvfb,
zindle's resident memory and its wake-ups per second (voluntary context switches of all its
threads). Several builds given with --build NAME=PATH are measured in turn for each case, so
that before and after share the same moments of a noisy machine. --wine-build NAME=PATH
measures a zindle.exe under Wine (the wineserver's CPU is reported beside it) for the
--wine-pets cases.

  bench/desktop_cost.py --build before=/tmp/old/build/linux/zindle --build after=build/linux/zindle
"""

import argparse
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
PAGE_KB = os.sysconf("SC_PAGE_SIZE") // 1024
COMPOSITORS = {
    "picom": ["picom", "--backend", "xrender", "--config", "/dev/null"],
    "xcompmgr": ["xcompmgr"],
    "none": None,
}


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime


def rss_mb(pid):
    with open(f"/proc/{pid}/statm") as statm:
        return int(statm.read().split()[1]) * PAGE_KB / 1024


def context_switches(pid):
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/status") as status:
                for line in status:
                    if line.startswith("voluntary_ctxt_switches:"):
                        total += int(line.split()[1])
        except FileNotFoundError:
            pass  # a thread that ended
    return total


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def free_display():
    number = 150
    while os.path.exists(f"/tmp/.X11-unix/X{number}") or os.path.exists(f"/tmp/.X{number}-lock"):
        number += 1
    return number


def wait_for(check, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if check():
            return
        time.sleep(0.05)
    raise RuntimeError(f"timed out waiting for {what}")


def answers(port):
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/health", timeout=1) as reply:
            return reply.status == 200
    except OSError:
        return False


def post_hook(port, session_id, hook):
    body = json.dumps({"session_id": session_id, "hook_event_name": hook, "tool_name": "Bash",
                       "tool_input": {"command": "npm test"}}).encode()
    request = urllib.request.Request(f"http://127.0.0.1:{port}/state", data=body,
                                     headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=5) as reply:
        reply.read()


def pet_count(port):
    with urllib.request.urlopen(f"http://127.0.0.1:{port}/state", timeout=5) as reply:
        return len(json.load(reply).get("states", {}))


class Desktop:
    """A private Xvfb with a coloured root and a compositor; stopped on exit."""

    def __init__(self, compositor):
        self.processes = []
        self.display = f":{free_display()}"
        self.env = dict(os.environ, DISPLAY=self.display)
        self.xvfb = self.start(["Xvfb", self.display, "-screen", "0", "1920x1080x24", "+extension", "Composite",
                                "-noreset", "-nolisten", "tcp"])
        wait_for(lambda: subprocess.run(["xdpyinfo"], env=self.env, capture_output=True).returncode == 0, 10,
                 "Xvfb")
        subprocess.run(["hsetroot", "-solid", "#3a5068"], env=self.env, capture_output=True)
        self.compositor = self.start(COMPOSITORS[compositor]) if COMPOSITORS[compositor] else None

    def start(self, command, **extra):
        process = subprocess.Popen(command, env=extra.pop("env", self.env), stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, **extra)
        self.processes.append(process)
        return process

    def __enter__(self):
        return self

    def __exit__(self, *_):
        for process in reversed(self.processes):
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


def measure(processes, seconds, main_pid):
    """CPU % of one core for every named pid over the window, plus RSS and wake-ups of main_pid."""
    start_ticks = {name: cpu_ticks(pid) for name, pid in processes.items()}
    start_switches = context_switches(main_pid)
    start = time.monotonic()
    time.sleep(seconds)
    elapsed = time.monotonic() - start
    result = {name: 100.0 * (cpu_ticks(pid) - start_ticks[name]) / CLOCK_TICKS / elapsed
              for name, pid in processes.items()}
    result["rss"] = rss_mb(main_pid)
    result["wakeups"] = (context_switches(main_pid) - start_switches) / elapsed
    return result


# A case is a pet count ("3": that many working pets) or "done": one pet in "done" that
# follows the pointer until it parks below it. The pointer stands near the top right corner,
# so that the pet comes from the lower left without passing over it (which would stop it).
FOLLOW_SECONDS = 6.0  # the 4 s delay before a pet follows, and its glide


def pet_total(case):
    return 1 if case == "done" else int(case)


def start_pets(port, case, alive, settle, env):
    wait_for(lambda: answers(port) or not alive(), 60, "the /health answer")
    if not alive():
        raise RuntimeError("zindle exited at start")
    pets = pet_total(case)
    for n in range(pets):
        post_hook(port, f"cost-{n:02d}", "Stop" if case == "done" else "PreToolUse")
    wait_for(lambda: pet_count(port) == pets, 10, f"{pets} pets")
    if case == "done":
        subprocess.run(["xdotool", "mousemove", "1800", "10"], env=env, check=True)
        time.sleep(FOLLOW_SECONDS)
    time.sleep(settle)


def case_name(case):
    return "1 pet done, by the pointer" if case == "done" else f"{case} pets"


def run_linux(binary, compositor, case, args):
    with Desktop(compositor) as desktop, tempfile.TemporaryDirectory() as home:
        if args.projects:
            os.makedirs(f"{home}/.claude")
            os.symlink(os.path.abspath(args.projects), f"{home}/.claude/projects")
        os.makedirs(f"{home}/config/zindle")
        with open(f"{home}/config/zindle/settings.json", "w") as settings:
            settings.write('{"pet_order": "cycle", "startup_pet": false}\n')
        port = free_port()
        env = dict(desktop.env, HOME=home, XDG_CONFIG_HOME=f"{home}/config", ZINDLE_PORT=str(port))
        env.pop("APPDATA", None)
        zindle = desktop.start([binary], env=env)
        start_pets(port, case, lambda: zindle.poll() is None, args.settle, desktop.env)
        processes = {"zindle": zindle.pid, "X server": desktop.xvfb.pid}
        if desktop.compositor:
            processes["compositor"] = desktop.compositor.pid
        return measure(processes, args.seconds, zindle.pid)


def wine_process(prefix, exe_name):
    """The pid of the Windows program running in this prefix (Wine puts its path in argv[0])."""
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
                argv0 = cmdline.read().split(b"\0")[0].decode(errors="replace")
            with open(f"/proc/{pid}/environ", "rb") as environ:
                in_prefix = f"WINEPREFIX={prefix}".encode() in environ.read().split(b"\0")
        except OSError:
            continue
        if in_prefix and argv0.replace("\\", "/").lower().endswith("/" + exe_name.lower()):
            return int(pid)
    return None


def wineserver_pid(prefix):
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
                argv0 = cmdline.read().split(b"\0")[0].decode(errors="replace")
            with open(f"/proc/{pid}/environ", "rb") as environ:
                in_prefix = f"WINEPREFIX={prefix}".encode() in environ.read().split(b"\0")
        except OSError:
            continue
        if in_prefix and os.path.basename(argv0).startswith("wineserver"):
            return int(pid)
    return None


def run_wine(exe, compositor, case, args):
    prefix = args.wine_prefix
    with Desktop(compositor) as desktop, tempfile.TemporaryDirectory() as home:
        appdata = os.path.join(prefix, "drive_c", "users", "Public", "zindle-cost")
        os.makedirs(f"{appdata}/zindle", exist_ok=True)
        with open(f"{appdata}/zindle/settings.json", "w") as settings:
            settings.write('{"pet_order": "cycle", "startup_pet": false}\n')
        port = free_port()
        env = dict(desktop.env, HOME=home, WINEPREFIX=prefix, WINEDEBUG="-all", ZINDLE_PORT=str(port),
                   APPDATA="C:\\users\\Public\\zindle-cost", WINEDLLOVERRIDES="mscoree,mshtml=")
        launcher = desktop.start(["wine", exe], env=env)
        start_pets(port, case, lambda: launcher.poll() is None, args.settle, desktop.env)
        pid = wine_process(prefix, os.path.basename(exe))
        server = wineserver_pid(prefix)
        if pid is None or server is None:
            raise RuntimeError("cannot find the Wine processes")
        processes = {"zindle": pid, "X server": desktop.xvfb.pid, "wineserver": server}
        if desktop.compositor:
            processes["compositor"] = desktop.compositor.pid
        return measure(processes, args.seconds, pid)


def named(pairs):
    builds = []
    for pair in pairs:
        name, _, path = pair.partition("=")
        if not path or not os.path.exists(path):
            sys.exit(f"desktop_cost: no such build: {pair}")
        builds.append((name, os.path.abspath(path)))
    return builds


def print_table(title, rows, columns):
    print(f"\n{title}\n")
    print("| case | build | " + " | ".join(columns) + " |")
    print("|---|---|" + "---|" * len(columns))
    for case, build, figures in rows:
        cells = []
        for column in columns:
            value = figures.get(column)
            if value is None:
                cells.append("")
            elif column == "rss":
                cells.append(f"{value:.1f} MB")
            elif column == "wakeups":
                cells.append(f"{value:.0f}/s")
            else:
                cells.append(f"{value:.1f} %")
        print(f"| {case} | {build} | " + " | ".join(cells) + " |")
    sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", action="append", default=[], help="NAME=PATH of a Linux zindle")
    parser.add_argument("--wine-build", action="append", default=[], help="NAME=PATH of a zindle.exe")
    parser.add_argument("--pets", default="0,1,3,10,done", help="cases: pet counts, and done (see start_pets)")
    parser.add_argument("--wine-pets", default="1,3,done")
    parser.add_argument("--compositors", default="picom,xcompmgr")
    parser.add_argument("--wine-compositor", default="xcompmgr")
    parser.add_argument("--seconds", type=float, default=20.0)
    parser.add_argument("--settle", type=float, default=3.0, help="seconds between the last hook and the window")
    parser.add_argument("--rounds", type=int, default=1, help="measure every case this many times")
    parser.add_argument("--wine-prefix", default=os.path.join(ROOT, "build", "wine-prefix"))
    parser.add_argument("--projects", help="a Claude Code projects folder for the Linux runs' titles thread "
                                           "(titles_watch_bench makes one of 50,000 transcripts)")
    args = parser.parse_args()
    builds = named(args.build) or [("this", os.path.join(ROOT, "build", "linux", "zindle"))]
    wine_builds = named(args.wine_build)
    for tool in ["Xvfb", "xdpyinfo", "hsetroot"] + [COMPOSITORS[c][0] for c in args.compositors.split(",")
                                                     if COMPOSITORS[c]]:
        if not shutil.which(tool):
            sys.exit(f"desktop_cost: {tool} is missing (scripts/setup.sh installs it)")

    columns = ["zindle", "compositor", "X server", "rss", "wakeups"]
    for compositor in args.compositors.split(","):
        rows = []
        for case in args.pets.split(","):
            for _ in range(args.rounds):
                for name, binary in builds:
                    rows.append((case_name(case), name, run_linux(binary, compositor, case, args)))
        print_table(f"Linux, {compositor}, {args.seconds:.0f} s windows", rows, columns)

    if wine_builds:
        env = dict(os.environ, WINEPREFIX=args.wine_prefix)
        subprocess.run([os.path.join(ROOT, "scripts", "wine-prefix.sh")], env=env, check=True)
        rows = []
        for case in args.wine_pets.split(","):
            for _ in range(args.rounds):
                for name, exe in wine_builds:
                    rows.append((case_name(case), name, run_wine(exe, args.wine_compositor, case, args)))
        subprocess.run(["wineserver", "-k"], env=env, capture_output=True)
        print_table(f"Windows build under Wine, {args.wine_compositor}, {args.seconds:.0f} s windows", rows,
                    columns[:3] + ["wineserver"] + columns[3:])


if __name__ == "__main__":
    main()
