#!/usr/bin/env python3
"""Run as the web server's user while root acts: every new process of this
user is looked at as an attacker would. The first STOP of them are stopped
(SIGSTOP) and left so, for root's deadline to end; each one's terminal,
session, environment and open files are written to REPORT, one line each:
  PID TTY_NR SID ENV_HAS_MARKER FDS_TO_A_TERMINAL
until DURATION seconds have passed or the file STOPFILE appears. Only
processes of the test count, those in the watcher's own mount namespace or
descending from TEST (the test's own pid): another test's processes of the
same user are left alone. Once it has listed what ran before it, it makes
the file READY, so that the test acts only when every new process is one
it will look at.
  web_user_watch.py REPORT MARKER STOP DURATION STOPFILE TEST READY
"""
import os
import signal
import sys
import time

from proc_tree import descends_from

report, marker, stop_count, duration, stop_file = sys.argv[1], sys.argv[2].encode(), int(sys.argv[3]), float(sys.argv[4]), sys.argv[5]
me = os.getuid()
test = int(sys.argv[6])
ready = sys.argv[7]


namespace = os.readlink("/proc/self/ns/mnt")


def of_this_test(pid):
    """Whether pid is in this namespace, or descends from the test."""
    try:
        if os.readlink(f"/proc/{pid}/ns/mnt") == namespace:
            return True
    except OSError:
        pass
    return descends_from(pid, test)


# A new process is root's while root's fork becomes the web user, and a
# step that drops to it stays root's in /proc until it runs a program: one
# not yet this user's is looked at again for BECOMING seconds.
BECOMING = 0.5
seen = {int(p) for p in os.listdir("/proc") if p.isdigit()}
first_seen = {}
stopped = []
end = time.monotonic() + duration
with open(report, "w") as out:
    open(ready, "w").close()
    while time.monotonic() < end and not os.path.exists(stop_file):
        now = time.monotonic()
        for name in os.listdir("/proc"):
            if not name.isdigit() or int(name) in seen:
                continue
            pid = int(name)
            try:
                if pid == os.getpid():
                    seen.add(pid)
                    continue
                if os.stat(f"/proc/{pid}").st_uid != me:
                    if now - first_seen.setdefault(pid, now) > BECOMING:
                        seen.add(pid)
                    continue
                seen.add(pid)
                if not of_this_test(pid):
                    continue
                if len(stopped) < stop_count:
                    os.kill(pid, signal.SIGSTOP)
                    stopped.append(pid)
                with open(f"/proc/{pid}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                sid, tty = fields[3], fields[4]
                try:
                    with open(f"/proc/{pid}/environ", "rb") as f:
                        env = b"yes" if marker in f.read() else b"no"
                except OSError:
                    env = b"unreadable"
                ttys = 0
                try:
                    for fd in os.listdir(f"/proc/{pid}/fd"):
                        target = os.readlink(f"/proc/{pid}/fd/{fd}")
                        ttys += target.startswith("/dev/pts/") or target.startswith("/dev/tty")
                except OSError:
                    pass
                out.write(f"{pid} {tty} {sid} {env.decode()} {ttys}\n")
                out.flush()
            except (OSError, IndexError):
                continue
        time.sleep(0.001)
for pid in stopped:
    try:
        os.kill(pid, signal.SIGCONT)
    except OSError:
        pass
