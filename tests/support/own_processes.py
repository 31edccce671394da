#!/usr/bin/env python3
"""The suite's last test: no process that this build tree's tests started
still runs. Other trees run the same programs at the same time, so a
process counts only when it is this tree's: it runs, works in, or names on
its command line a scratch folder of this tree's tests (their names carry
TAG, made from the build folder), or it is one of the package's or the
stand-ins' programs run from BUILD_DIR. Each one found is named, then ended
by its pid; the test fails when there was one.
  own_processes.py BUILD_DIR TAG
"""
import os
import signal
import sys
import time

build, tag = os.path.realpath(sys.argv[1]), sys.argv[2]
SCRATCH = tuple("/orvane-%s-%s-" % (kind, tag) for kind in ("test", "page", "chrome", "nas"))
PROGRAMS = {"ondreld", "ondrelctl", "orvane", "orvaneservice", "orvaneadmin", "nas-session", "with-settings-dir"}


def link(pid, name):
    try:
        return os.readlink("/proc/%d/%s" % (pid, name))
    except OSError:
        return ""


def ours(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            words = f.read().decode(errors="replace").split("\0")
        with open("/proc/%d/stat" % pid) as f:
            if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                return None
    except (OSError, IndexError):
        return None
    exe, cwd = link(pid, "exe"), link(pid, "cwd")
    if any(mark in text for text in [exe, cwd, *words] for mark in SCRATCH):
        return " ".join(words).strip()
    if exe.startswith(build + "/") and os.path.basename(exe.replace(" (deleted)", "")) in PROGRAMS:
        return " ".join(words).strip()
    return None


def ancestors():
    pid, found = os.getpid(), set()
    while pid > 1:
        found.add(pid)
        try:
            with open("/proc/%d/stat" % pid) as f:
                pid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            break
    return found


mine = ancestors()
left = {}
for name in os.listdir("/proc"):
    if name.isdigit() and int(name) not in mine:
        what = ours(int(name))
        if what is not None:
            left[int(name)] = what
for pid, what in sorted(left.items()):
    print("still runs: pid %d: %s" % (pid, what))
    try:
        os.kill(pid, signal.SIGKILL)
    except OSError:
        pass
deadline = time.monotonic() + 10
while time.monotonic() < deadline and any(ours(pid) is not None for pid in left):
    time.sleep(0.05)
if left:
    print("%d processes of this tree's tests outlived them; each was ended by its pid" % len(left))
    sys.exit(1)
print("no process of this tree's tests runs")
