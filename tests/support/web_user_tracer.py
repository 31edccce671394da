#!/usr/bin/env python3
"""Run as the web server's user while root runs check: every child of root's
program (its pid in ADMIN_PID_FILE, once there) that runs a program as this
user is traced as an attacker would trace it. The tracer stops it,
attaches (PTRACE_ATTACH) and never waits on it, so a killed tracee stays its
zombie; with FORGE, it also takes the tracee's standard output
(pidfd_getfd) and writes FORGE into it again and again until DURATION
seconds have passed or STOPFILE appears. Once it watches, it makes the
file READY. It writes the pid of each process
it traced, the program it runs and its command line to REPORT, one a line
(through an emulator, the program is the emulator; the command line names
what it runs).
  web_user_tracer.py REPORT ADMIN_PID_FILE DURATION STOPFILE READY [FORGE]
"""
import ctypes
import os
import signal
import sys
import time

report, admin_file, duration, stop_file, ready = sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[4], sys.argv[5]
forge = sys.argv[6].encode("utf-8", "surrogateescape") if len(sys.argv) > 6 else b""
libc = ctypes.CDLL(None, use_errno=True)
libc.syscall.restype = ctypes.c_long
libc.ptrace.restype = ctypes.c_long
libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]
PTRACE_ATTACH = 16
SYS_PIDFD_OPEN = 434
SYS_PIDFD_GETFD = 438
me = os.getuid()


def take(pid, out):
    """Traces pid once it runs a program as this user; True when done with
    it. A step shows as this user's in /proc only once it runs a program
    (before, it is not dumpable): it is stopped at once then, as the
    program may end within a millisecond, and attached while stopped."""
    try:
        if os.stat(f"/proc/{pid}").st_uid != me:
            return False
        # Mid-exec, and as a step ends, it shows as this user's but may not
        # be looked into yet: tried again while it lives.
        runs = os.readlink(f"/proc/{pid}/exe")
        os.kill(pid, signal.SIGSTOP)
    except PermissionError:
        return False
    except OSError:
        return True
    # Refused while the kernel still ends its exec: tried again a while.
    until = time.monotonic() + 0.05
    while libc.ptrace(PTRACE_ATTACH, pid, None, None) != 0:
        if ctypes.get_errno() == 3 or time.monotonic() > until:  # ESRCH
            return True
    if forge:
        pidfd = libc.syscall(SYS_PIDFD_OPEN, pid, 0)
        if pidfd >= 0:
            fd = libc.syscall(SYS_PIDFD_GETFD, int(pidfd), 1, 0)
            if fd >= 0:
                os.set_blocking(int(fd), False)
                outputs.append(int(fd))
            os.close(int(pidfd))
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            line = f.read().replace(b"\0", b" ").decode("utf-8", "replace").strip()
    except OSError:
        line = ""
    out.write(f"{pid} {runs} {line}\n")
    out.flush()
    return True


def children(pid):
    with open(f"/proc/{pid}/task/{pid}/children") as f:
        return [int(c) for c in f.read().split()]


# Root's steps are root's in /proc until they run a program: the children
# of root's program are watched closely until they do, or end. (An attacker
# finds root's program by looking through /proc; the test names it, so
# that no scan of /proc delays the tracer.)
outputs = []
done = set()
end = time.monotonic() + duration
with open(report, "w") as out:
    open(ready, "w").close()
    admin = 0
    while time.monotonic() < end and not os.path.exists(stop_file):
        if not admin:
            try:
                with open(admin_file) as f:
                    admin = int(f.read().strip() or 0)
            except (OSError, ValueError):
                admin = 0
            if not admin:
                time.sleep(0.001)
                continue
        try:
            kids = children(admin)
        except OSError:
            kids = []
        for pid in kids:
            if pid not in done and take(pid, out):
                done.add(pid)
        for fd in list(outputs):
            try:
                os.write(fd, forge)
            except BlockingIOError:
                pass
            except OSError:
                outputs.remove(fd)
