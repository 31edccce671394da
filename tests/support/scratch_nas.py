"""A scratch NAS for the tests that drive the package through its web
server: the package and the platform's stand-ins installed from the build
into a folder under /tmp (which the web server's user reaches wherever the
checkout lies), a session store with one session, the stand-in client's
home and a lighttpd that serves the package's snippet through the one web
server set-up, scripts/web-server-conf.sh. Run as root, lighttpd drops to
www-data.

Paths come from the environment that CTest sets: ORVANE_BUILD (the build
folder), ORVANE_TEST_TAG (its mark on the scratch folders' names, by which
the suite's last test finds what this tree's tests left running),
ORVANE_PREFIX and NAS_PLATFORM_PREFIX (the build's prefixes of the package
and the platform) and the test programs (WITH_SETTINGS_DIR,
NAS_SESSION_BIN, ONDRELCTL_BIN, ORVANESERVICE_BIN).

Every program gets the settings that a NAS gives it (settings()), never a
compiled-in default, which names what this machine may have installed.
close() ends what the NAS started, whatever the test did: the web server,
then the client; one that does not end by itself is killed by its pid, and
close() fails naming it.
"""
import os
import pwd
import shutil
import signal
import socket
import subprocess
import tempfile
import time

WEB_USER = "www-data"
WEB_SERVER_CONF = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "web-server-conf.sh")
AS_ROOT = hasattr(os, "geteuid") and os.geteuid() == 0


def unreachable_by(user, paths):
    """None when user may open every path (search a folder, run a program);
    else one sentence that names the user, the first path that it cannot
    reach and the folder on the way that stops it."""
    def opens(path):
        return subprocess.run(["setpriv", "--reuid=" + user, "--regid=" + user, "--init-groups",
                               "test", "-x", path]).returncode == 0
    for path in paths:
        if not opens(path):
            closed = path
            while closed != "/" and not opens(os.path.dirname(closed)):
                closed = os.path.dirname(closed)
            return "%s cannot reach %s%s." % (user, path, "" if closed == path else ": it may not open " + closed)
    return None


def scratch_prefix(kind):
    """The name that a scratch folder of this build tree's tests starts with."""
    return "orvane-%s-%s-" % (kind, os.environ["ORVANE_TEST_TAG"])


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (OSError, IndexError):
        return False


def processes_naming(text):
    """The live processes whose command line has text in one of its words."""
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % name, "rb") as f:
                words = f.read().decode(errors="replace").split("\0")
        except OSError:
            continue
        if any(text in word for word in words) and int(name) != os.getpid() and alive(int(name)):
            found.append(int(name))
    return found


def end_processes(pids, what):
    """Kills each pid that still runs, waits for it, and returns a sentence
    naming them ("" when none ran)."""
    left = [pid for pid in pids if alive(pid)]
    for pid in left:
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and any(alive(pid) for pid in left):
        time.sleep(0.05)
    return "%s still ran and was killed: pids %s" % (what, " ".join(map(str, left))) if left else ""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Nas:
    """The package and the platform's stand-ins installed into a scratch
    folder under /tmp (which the web server's user reaches wherever the
    checkout lies), its session store, the stand-in client's home and a
    lighttpd that serves the package's snippet (scripts/web-server-conf.sh)."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix=scratch_prefix("page"), dir="/tmp")
        os.chmod(self.dir, 0o755)
        root = os.path.join(self.dir, "root")
        for component in ("app", "dev"):
            subprocess.run(["cmake", "--install", os.environ["ORVANE_BUILD"], "--component", component], check=True,
                           env=dict(os.environ, DESTDIR=root), stdout=subprocess.DEVNULL)
        self.pkg = root + os.environ["ORVANE_PREFIX"]
        platform = root + os.environ["NAS_PLATFORM_PREFIX"]
        self.store = self.path("sessions", 0o750)
        self.home = self.path("client", 0o2770)
        self.settings = self.path("settings", 0o2775)
        shutil.copy(self.pkg + "/conf/orvane.conf.default", self.settings + "/orvane.conf")
        # The scratch folder's own copy of the client program, so that a test can uninstall it.
        self.program = platform + "/libexec/ondrel/ondreld"
        self.platform_lib = platform + "/lib"
        # The scratch NAS's network: a fixed address, whatever this machine's says.
        self.interfaces = self.path_of("interfaces")
        with open(self.interfaces, "w") as f:
            f.write("auto eth0\niface eth0 inet static\n")
        self.port = free_port()
        conf = [WEB_SERVER_CONF, "--package", self.pkg, "--state", self.dir, "--port", str(self.port)]
        for name, value in self.settings_env().items():
            conf += ["--env", "%s=%s" % (name, value)]
        if AS_ROOT:
            web = pwd.getpwnam(WEB_USER)
            for folder in (self.store, self.home, self.settings):
                os.chown(folder, 0, web.pw_gid)
            unreachable = unreachable_by(WEB_USER, [self.pkg + "/web/cgi-bin/orvane", platform + "/lib",
                                                    self.program, self.store, self.home, self.settings])
            if unreachable:
                raise RuntimeError(unreachable)
            conf += ["--user", WEB_USER, "--group", WEB_USER]
        self.token = self.session()
        with open(self.path_of("lighttpd.conf"), "w") as out:
            subprocess.run(conf, check=True, stdout=out)
        self.server = None
        self.start_server()

    def settings_env(self):
        """What the NAS gives the platform's programs: the web server's CGI,
        root's orvaneservice and the stand-ins' commands alike."""
        return {"NAS_SESSION_STORE": self.store, "ONDREL_HOME": self.home, "ONDREL_PROGRAM": self.program,
                "ONDREL_INTERFACES": self.interfaces, "LD_LIBRARY_PATH": self.platform_lib}

    def path_of(self, name):
        return os.path.join(self.dir, name)

    def path(self, name, mode):
        p = self.path_of(name)
        os.mkdir(p)
        os.chmod(p, mode)
        return p

    def session(self):
        return subprocess.run([os.environ["NAS_SESSION_BIN"], "create", "--user", "admin"], check=True,
                              capture_output=True, text=True,
                              env=self.settings_env()).stdout.strip()

    def revoke(self):
        subprocess.run([os.environ["NAS_SESSION_BIN"], "revoke", self.token], check=True, env=self.settings_env())

    def start_server(self):
        self.server = subprocess.Popen([os.environ["WITH_SETTINGS_DIR"], self.settings, "/usr/sbin/lighttpd", "-D",
                                        "-f", self.path_of("lighttpd.conf")], start_new_session=True)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                time.sleep(0.05)
        raise RuntimeError("lighttpd did not come up")

    def stop_server(self):
        """Ends the web server's process group; "" when it ended on its
        SIGTERM, else a sentence that says it had to be killed."""
        server, self.server = self.server, None
        if server is None or server.poll() is not None:
            return ""
        os.killpg(server.pid, signal.SIGTERM)
        try:
            server.wait(10)
            return ""
        except subprocess.TimeoutExpired:
            os.killpg(server.pid, signal.SIGKILL)
            server.wait(10)
            return "the web server (pid %d) did not end on its SIGTERM and was killed" % server.pid

    def ctl(self, *args, check=True):
        """ondrelctl ARGS...; with check, a failure raises with what it said."""
        done = subprocess.run([os.environ["ONDRELCTL_BIN"], *args], env=self.settings_env(),
                              capture_output=True, text=True)
        if check and done.returncode != 0:
            raise AssertionError("ondrelctl %s exited %d: %s" % (" ".join(args), done.returncode, done.stderr.strip()))
        return done

    def client_state(self):
        shown = self.ctl("show", check=False)
        if shown.returncode != 0:
            return None
        return dict(line.split("=", 1) for line in shown.stdout.splitlines())

    def close(self):
        """Ends the web server and the client, whatever the test did, then
        removes the scratch NAS; fails naming what had to be killed."""
        faults = []
        try:
            faults.append(self.stop_server())
            subprocess.run([os.environ["ORVANESERVICE_BIN"], "stop"], env=self.settings_env(), timeout=60)
        finally:
            faults.append(end_processes(processes_naming(self.home), "a process of the client's home " + self.home))
            shutil.rmtree(self.dir, ignore_errors=True)
        faults = [fault for fault in faults if fault]
        if faults:
            raise AssertionError("; ".join(faults))

    def page_url(self):
        return "http://127.0.0.1:%d/orvane/#sid=%s" % (self.port, self.token)
