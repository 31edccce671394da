"""The fault injector: one fault at a time, of a kind and after a pause
drawn from a seeded generator, each undone again, then the wait until the
system is whole: get_information answers with the client bound to the
soak's user on a working network, the step is the last one, and the
setting says TRUE. A fault's window runs from its start until then."""
import os
import signal
import socket
import subprocess
import threading
import time

import load
import replies

KINDS = ["unbind", "step", "network", "client server", "web server", "kill", "restart", "upgrade", "check"]
PAUSE_S = (3.0, 10.0)
HOLD_S = (2.0, 8.0)      # how long the network or the client's server stays down
RECOVER_S = 30.0         # a fault not recovered from by then is a failure
COMMAND_TIMEOUT_S = 120


class World:
    """What the injector acts on: the run's addresses, commands and files."""

    def __init__(self, target, run, pkg, platform, layout, archive):
        self.target = target
        self.ctl = os.path.join(platform, "bin", "ondrelctl")
        self.init = os.path.join(pkg, "init", "orvane.sh")
        self.conf = os.path.join(pkg, "etc", "orvane.conf")
        self.layout = layout
        self.archive = archive
        self.upgrade = None  # the upgrade's arguments, once known

    def command(self, *args):
        try:
            done = subprocess.run(list(args), capture_output=True, text=True, timeout=COMMAND_TIMEOUT_S)
            return done.returncode, (done.stdout + done.stderr).strip()
        except subprocess.TimeoutExpired:
            return None, "timed out after %d s" % COMMAND_TIMEOUT_S

    def ctl_do(self, *args):
        return self.command(self.ctl, *args)

    def setting(self):
        try:
            with open(self.conf) as f:
                for line in f:
                    key, sep, value = line.partition("=")
                    if sep and key.strip() == "register activate key":
                        return value.strip()
        except OSError:
            return None
        return None

    def pids(self, kind):
        return [pid for pid, _ in self.layout.processes().get(kind, [])]

    def upgrade_args(self):
        """The upgrade's command line: SOAK_UPGRADE (its words, ARCHIVE
        standing for the archive) when set; else `upgrade --unsigned
        ARCHIVE` while the package's program knows the option, and
        `upgrade ARCHIVE` when it does not (a usage error, 2)."""
        if self.upgrade is None:
            words = os.environ.get("SOAK_UPGRADE")
            if words:
                self.upgrade = [self.archive if w == "ARCHIVE" else w for w in words.split()]
            else:
                rc, out = self.command(self.init, "upgrade", "--unsigned", self.archive)
                self.upgrade = ["upgrade", "--unsigned", self.archive] if rc != 2 else ["upgrade", self.archive]
                if rc != 2:
                    return rc, out
        rc, out = self.command(self.init, *self.upgrade)
        return rc, out


def whole(world, tally):
    """None when the system is whole, else what is not."""
    _, info = load.ask(world.target, tally, "get_information", load.PAGE_TIMEOUT_S)
    if not info:
        return "get_information gave no well-formed reply"
    info = dict(info)
    if not info["success"]:
        return "get_information answered %d" % info["error_code"]
    if not info["bind_status"] or info["user"] != replies.BIND_USER:
        return "the client is not bound to %s (bind_status %d, user %r)" % (replies.BIND_USER, info["bind_status"],
                                                                           info["user"])
    if not info["network_status"]:
        return "the network is down"
    _, step = load.ask(world.target, tally, "executing_step", load.PAGE_TIMEOUT_S)
    if not step or dict(step)["executing_step"] != "ready":
        return "the step is %r" % (dict(step)["executing_step"] if step else None)
    setting = world.setting()
    if setting != "TRUE":
        return "the setting says %r" % setting
    return None


def repair(world):
    """Puts the world right after a fault the system did not recover from."""
    world.ctl_do("network", "up")
    world.ctl_do("server", "up")
    world.command(world.init, "start")
    world.ctl_do("bind", replies.BIND_USER)
    world.ctl_do("step", "ready")


def bind(world, deadline_s=RECOVER_S):
    """Binds the client to the soak's user; (exit status, seconds taken)."""
    start = time.monotonic()
    while True:
        rc, out = world.ctl_do("bind", replies.BIND_USER)
        if rc == 0 or time.monotonic() - start > deadline_s:
            return rc, out
        time.sleep(0.2)


def web_server_answers(port, deadline_s):
    start = time.monotonic()
    while time.monotonic() - start < deadline_s:
        with socket.socket() as probe:
            if probe.connect_ex(("127.0.0.1", port)) == 0:
                return True
        time.sleep(0.05)
    return False


class Injector(threading.Thread):
    def __init__(self, world, rng, stop, kinds=KINDS):
        super().__init__(daemon=True)
        self.world, self.rng, self.stop, self.kinds = world, rng, stop, kinds
        self.tally = load.Tally("faults")
        self.faults = []   # dicts: kind, start, end, detail, recovered (None or what was not whole)
        self.unbinds = []  # (start, end, act, what came back)
        self.checks = {}   # (exit status, output): how often
        self.commands = {}  # (kind, exit status): how often

    def run(self):
        while not self.stop.wait(self.rng.uniform(*PAUSE_S)):
            kind = self.rng.choice(self.kinds)
            fault = {"kind": kind, "start": time.monotonic(), "detail": ""}
            try:
                getattr(self, "do_" + kind.replace(" ", "_"))(fault)
            except OSError as e:  # a process that ended as it was signalled, say
                fault["detail"] = "the injector's own step failed: %s" % e
            fault["undone"] = time.monotonic()
            fault["recovered"] = self.recover()
            fault["end"] = time.monotonic()
            self.faults.append(fault)

    def recover(self):
        start = time.monotonic()
        while True:
            why = whole(self.world, self.tally)
            if why is None:
                return None
            if time.monotonic() - start > RECOVER_S:
                repair(self.world)
                return why
            time.sleep(0.2)

    def unbind(self, act):
        answer, members = load.ask(self.world.target, self.tally, act)
        if members:
            got = "success" if members[0][1] else "error %d%s" % (members[1][1],
                                                                " ondrel server" if len(members) == 4 else "")
        elif answer.outcome != "reply":
            got = answer.outcome
        else:
            got = "HTTP %d" % answer.status if answer.status != 200 else "malformed"
        self.unbinds.append((answer.start, answer.end, act, got))
        return got

    def do_unbind(self, fault):
        act = self.rng.choice(["unbind_activate_key", "reset_setting"])
        got = self.unbind(act)
        rc, out = bind(self.world)
        self.world.ctl_do("step", "ready")
        fault["detail"] = "%s: %s; bind %s" % (act, got, "done" if rc == 0 else "failed: " + out)

    def do_step(self, fault):
        self.world.ctl_do("step", "initializing")
        for _ in range(3):
            time.sleep(0.5)
            self.world.ctl_do("step", "next")

    def do_network(self, fault):
        self.world.ctl_do("network", "down")
        time.sleep(self.rng.uniform(*HOLD_S))
        self.world.ctl_do("network", "up")

    def do_client_server(self, fault):
        # An unbinding while the client's server cannot be reached must
        # fail at once as the server's, and leave the client running.
        self.world.ctl_do("server", "down")
        got = self.unbind(self.rng.choice(["unbind_activate_key", "reset_setting"]))
        fault["detail"] = "unbinding while it was down: " + got
        time.sleep(self.rng.uniform(*HOLD_S))
        self.world.ctl_do("server", "up")

    def do_web_server(self, fault):
        # lighttpd's graceful restart (SIGUSR1): it stops listening, lets
        # the requests under way end, reads its configuration again and
        # listens again, in the same process (which run.sh waits on).
        for pid in self.world.pids("web server"):
            os.kill(pid, signal.SIGUSR1)
        time.sleep(0.1)
        if not web_server_answers(self.world.target[0], RECOVER_S):
            fault["detail"] = "the web server did not listen again"

    def do_kill(self, fault):
        pids = self.world.pids("client")
        for pid in pids:
            os.kill(pid, signal.SIGKILL)
        fault["detail"] = "killed %d client(s)" % len(pids)

    def command_fault(self, fault, rc, out):
        key = (fault["kind"], rc)
        self.commands[key] = self.commands.get(key, 0) + 1
        if rc != 0:
            fault["detail"] = "exit %s: %s" % (rc, out.splitlines()[-1] if out else "")

    def do_restart(self, fault):
        self.command_fault(fault, *self.world.command(self.world.init, "restart"))

    def do_upgrade(self, fault):
        self.command_fault(fault, *self.world.upgrade_args())

    def do_check(self, fault):
        rc, out = self.world.command(self.world.init, "check")
        key = (rc, out)
        self.checks[key] = self.checks.get(key, 0) + 1
        self.command_fault(fault, rc, out)
