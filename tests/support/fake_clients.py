#!/usr/bin/env python3
"""Fakes of the download client, as the web server's user makes them: COUNT
processes of PROGRAM (the user's own copy of the client's program), each
run with the home's command line (ondreld --home HOME) in HOME and stopped
at its exec: traced and never let run on, so it holds no lock and a SIGTERM
does not end it. One that ends is started again while RESPAWN_FILE exists.
The pids of those that run are in PIDS_FILE, one a line, written anew (by
a rename) at each change. Once none runs and none is started again, it
ends; killed, its fakes end with it (PTRACE_O_EXITKILL).
  fake_clients.py PROGRAM HOME COUNT PIDS_FILE RESPAWN_FILE
"""
import ctypes
import os
import sys

program, home, count, pids_file, respawn_file = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5]
libc = ctypes.CDLL(None, use_errno=True)
libc.ptrace.restype = ctypes.c_long
libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]
PTRACE_TRACEME = 0
PTRACE_SETOPTIONS = 0x4200
PTRACE_O_EXITKILL = 0x100000


def spawn():
    pid = os.fork()
    if pid == 0:
        try:
            os.chdir(home)
            # Never let a fake run on: without a tracer, none is started.
            if libc.ptrace(PTRACE_TRACEME, 0, None, None) != 0:
                os._exit(126)
            os.execv(program, ["ondreld", "--home", home])
        finally:
            os._exit(127)
    # Its exec stops it (SIGTRAP): it stays so.
    _, status = os.waitpid(pid, 0)
    if os.WIFSTOPPED(status):
        libc.ptrace(PTRACE_SETOPTIONS, pid, None, ctypes.c_void_p(PTRACE_O_EXITKILL))
        return pid
    return None


def write(fakes):
    with open(pids_file + ".new", "w") as out:
        out.write("".join(f"{pid}\n" for pid in sorted(fakes)))
    os.rename(pids_file + ".new", pids_file)


fakes = set()
first = True
while True:
    while len(fakes) < count and (first or os.path.exists(respawn_file)):
        pid = spawn()
        if pid is None:
            sys.exit(f"fake_clients.py: {program} did not stop at its exec")
        fakes.add(pid)
    first = False
    write(fakes)
    if not fakes:
        break
    pid, status = os.waitpid(-1, 0)
    if os.WIFEXITED(status) or os.WIFSIGNALED(status):
        fakes.discard(pid)
