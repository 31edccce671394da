#!/usr/bin/env python3
"""Run as the web server's user while root starts the client: stops the
launched client the moment it becomes this user's, after the launch's drop
to it and before its execve, and writes its pid to STOPPED; makes READY
once it watches, and ends when DONE appears or after 120 s. Only
processes that descend from TEST (the test's own pid) count.
  launch_stopper.py STOPPED DONE READY TEST
"""
import os
import signal
import sys
import time

from proc_tree import descends_from, parent_of

stopped, done, ready, test = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])


# Each new orvaneservice of the test, and each child of one, is a
# candidate: one that has no child yet is signalled (SIGSTOP) again and
# again, refused while root owns it, until the first signal that goes
# through, right after its drop. A stop that landed after its execve had
# begun (it runs ondreld by then) is let go again, and counts for nothing.
def field(p, name):
    with open(f"/proc/{p}/status") as f:
        for line in f:
            if line.startswith(name + ":"):
                return line.split(":", 1)[1].split()
    raise KeyError(name)
def children_of(p):
    with open(f"/proc/{p}/task/{p}/children") as f:
        return f.read().split()
# The launched client is the child of the process in between of the
# launch, itself a child of an orvaneservice; the opener of the start
# lock, a child of orvaneservice itself, is left to run.
def launched(p):
    return field(parent_of(parent_of(p)), "Name")[0] == "orvaneservice"
def caught(p):
    while field(p, "State")[0] not in "TtZX":
        time.sleep(0.0001)
    if field(p, "Name")[0] == "orvaneservice" and launched(p):
        with open(stopped, "w") as f:
            f.write(p + "\n")
        sys.exit(0)
    os.kill(int(p), signal.SIGCONT)
seen = {p for p in os.listdir("/proc") if p.isdigit()}
candidates, parents = set(), set()
open(ready, "w").close()
end = time.monotonic() + 120
while time.monotonic() < end and not os.path.exists(done):
    for p in os.listdir("/proc"):
        if p.isdigit() and p not in seen:
            seen.add(p)
            try:
                if field(p, "Name")[0] == "orvaneservice" and descends_from(p, test):
                    candidates.add(p)
            except (OSError, KeyError, IndexError, ValueError):
                pass
    look_until = time.monotonic() + 0.005
    while candidates and time.monotonic() < look_until:
        for p in list(candidates):
            try:
                for child in children_of(p):
                    parents.add(p)
                    if child not in seen:
                        seen.add(child)
                        candidates.add(child)
            except OSError:
                candidates.discard(p)
        for _ in range(10):
            for p in list(candidates - parents):
                try:
                    os.kill(int(p), signal.SIGSTOP)
                except PermissionError:
                    continue
                except OSError:
                    candidates.discard(p)
                    continue
                candidates.discard(p)
                try:
                    caught(p)
                except (OSError, KeyError, IndexError):
                    pass
