"""Samples the run's processes from /proc: the client's and the web
server's resident memory and descriptors every second, and the number of
clients four times a second; at the end, the leftovers (processes and
files of the run that should not be there)."""
import os
import threading
import time

FAST_S = 0.25
SLOW_EVERY = 4  # a memory sample every fourth pass
# Two clients seen together this long apart count as two that ran: a
# client that finds another one running exits at once.
TOGETHER_S = 1.0


def read(path, mode="rb"):
    try:
        with open(path, mode) as f:
            return f.read()
    except OSError:
        return None


def rss_kib(pid):
    status = read("/proc/%d/status" % pid, "r")
    for line in (status or "").splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return None


def parent(pid):
    stat = read("/proc/%d/stat" % pid)
    try:
        return int(stat[stat.rindex(b")") + 2:].split()[1])
    except (TypeError, ValueError, IndexError):
        return None


def descriptors(pid):
    try:
        return len(os.listdir("/proc/%d/fd" % pid))
    except OSError:
        return None


class Layout:
    """How the run's processes are told apart."""

    def __init__(self, run, home, pkg, run_pid):
        self.run = run
        self.run_pid = run_pid  # run.sh, the web server's parent
        self.client_cmdline = b"ondreld\0--home\0" + home.encode() + b"\0"
        self.web_cmdline = b"/usr/sbin/lighttpd\0-D\0-f\0" + os.path.join(run, "lighttpd.conf").encode() + b"\0"
        self.cgi = os.path.join(pkg, "web", "cgi-bin", "orvane").encode()

    def kind(self, pid):
        cmdline = read("/proc/%d/cmdline" % pid)
        if not cmdline:
            return None, None
        if cmdline == self.client_cmdline:
            return "client", cmdline
        if cmdline == self.web_cmdline:
            # The web server's own children have its command line until
            # they run the CGI.
            return ("web server", cmdline) if parent(pid) == self.run_pid else (None, None)
        argv0 = cmdline.split(b"\0")[0]
        if argv0 == self.cgi:
            return "orvane", cmdline
        try:
            exe = os.readlink("/proc/%d/exe" % pid)
        except OSError:
            exe = ""
        if argv0.startswith(self.run.encode() + b"/") or exe.startswith(self.run + "/"):
            return "other", cmdline
        return None, None

    def processes(self):
        """{kind: [(pid, cmdline)]} of the run's processes now."""
        found = {}
        for name in os.listdir("/proc"):
            if name.isdigit():
                kind, cmdline = self.kind(int(name))
                if kind:
                    found.setdefault(kind, []).append((int(name), cmdline))
        return found


class Sampler(threading.Thread):
    def __init__(self, layout, stop):
        super().__init__(daemon=True)
        self.layout, self.stop = layout, stop
        self.client = []  # (t, pid, rss KiB, descriptors) of every client seen at a memory sample
        self.web = []     # (t, pid, rss KiB, descriptors)
        self.most_clients = 0
        self.most_clients_at = None
        self.most_orvane = 0
        self.client_pids = set()
        self.together = {}  # (pid, pid): (first seen together, last seen together)
        self.passes = 0

    def run(self):
        while not self.stop.is_set():
            self.sample()
            self.stop.wait(FAST_S)

    def sample(self):
        now = time.monotonic()
        found = self.layout.processes()
        clients = sorted(pid for pid, _ in found.get("client", []))
        self.client_pids.update(clients)
        if len(clients) > self.most_clients:
            self.most_clients, self.most_clients_at = len(clients), now
        self.most_orvane = max(self.most_orvane, len(found.get("orvane", [])))
        for i, a in enumerate(clients):
            for b in clients[i + 1:]:
                first, _ = self.together.get((a, b), (now, now))
                self.together[(a, b)] = (first, now)
        if self.passes % SLOW_EVERY == 0:
            for pid in clients:
                rss, fds = rss_kib(pid), descriptors(pid)
                if rss is not None:
                    self.client.append((now, pid, rss, fds))
            for pid, _ in found.get("web server", []):
                rss, fds = rss_kib(pid), descriptors(pid)
                if rss is not None:
                    self.web.append((now, pid, rss, fds))
        self.passes += 1

    def two_clients_ran(self):
        """The pairs of clients that ran side by side, and for how long."""
        return {pair: last - first for pair, (first, last) in self.together.items() if last - first >= TOGETHER_S}


# Files that a run adds as it goes: the logs, and the client's downloads.
def expected_change(relative):
    return (relative.startswith("log/") or relative.startswith("ondrel/ondrel.log")
            or relative.startswith("ondrel/downloads/"))


def files(run):
    found = set()
    for folder, dirs, names in os.walk(run):
        for name in dirs + names:
            found.add(os.path.relpath(os.path.join(folder, name), run))
    return found


def leftover_files(run, before):
    now = files(run)
    return sorted(f for f in now - before if not expected_change(f))
