#!/usr/bin/env python3
"""Fakes of the download client, as the web server's user makes them: COUNT
processes of PROGRAM (the user's own copy of the client's program), each
run with the home's command line (ondreld --home HOME) in HOME and stopped
at its exec: traced and never let run on, so it holds no lock and a SIGTERM
does not end it. One that ends is started again while RESPAWN_FILE exists.
The pids of those that run are in PIDS_FILE, one a line, written anew (by
a rename) at each change. Once none runs and none is started again, it
ends; killed, its fakes end with it (PTRACE_O_EXITKILL). HOW says how
each runs PROGRAM:
  copy          as it is
  bind:PATH     bound over PATH (the installed client's program) in a user
                and mount namespace of its own, and run as PATH, so that
                /proc names PATH as its program; exits 77 where the kernel
                lets no user make one
  emulator:EMU  through EMU (a root's qemu-user), run by hand as
                "EMU PROGRAM ondreld --home HOME", as binfmt_misc runs one
  fake_clients.py PROGRAM HOME COUNT PIDS_FILE RESPAWN_FILE [HOW]
"""
import ctypes
import os
import sys

program, home, count, pids_file, respawn_file = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5]
how, _, how_path = (sys.argv[6] if len(sys.argv) > 6 else "copy").partition(":")
libc = ctypes.CDLL(None, use_errno=True)
libc.ptrace.restype = ctypes.c_long
libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]
PTRACE_TRACEME = 0
PTRACE_SETOPTIONS = 0x4200
PTRACE_O_EXITKILL = 0x100000
CLONE_NEWNS, CLONE_NEWUSER, MS_BIND = 0x20000, 0x10000000, 4096


def own_namespace_with_bind():
    """A user namespace that maps this user to itself, and a mount
    namespace in it, where PROGRAM is bound over how_path."""
    uid, gid = os.getuid(), os.getgid()
    if libc.unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0:
        return False
    for name, text in (("uid_map", f"{uid} {uid} 1"), ("setgroups", "deny"), ("gid_map", f"{gid} {gid} 1")):
        with open(f"/proc/self/{name}", "w") as f:
            f.write(text)
    return libc.mount(program.encode(), how_path.encode(), None, MS_BIND, None) == 0


def spawn():
    pid = os.fork()
    if pid == 0:
        try:
            os.chdir(home)
            if how == "bind" and not own_namespace_with_bind():
                os._exit(77)
            # Never let a fake run on: without a tracer, none is started.
            if libc.ptrace(PTRACE_TRACEME, 0, None, None) != 0:
                os._exit(126)
            if how == "bind":
                os.execv(how_path, ["ondreld", "--home", home])
            elif how == "emulator":
                os.execv(how_path, [how_path, program, "ondreld", "--home", home])
            else:
                os.execv(program, ["ondreld", "--home", home])
        finally:
            os._exit(127)
    # Its exec stops it (SIGTRAP): it stays so.
    _, status = os.waitpid(pid, 0)
    if os.WIFSTOPPED(status):
        libc.ptrace(PTRACE_SETOPTIONS, pid, None, ctypes.c_void_p(PTRACE_O_EXITKILL))
        return pid
    if os.WIFEXITED(status) and os.WEXITSTATUS(status) == 77:
        sys.exit(77)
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
