"""A scratch NAS for the tests that drive the package through its web
server: the package and the platform's stand-ins installed from the build
into a folder under /tmp (which the web server's user reaches wherever the
checkout lies), a session store with one session, the stand-in client's
home and a lighttpd that serves the package's snippet through the one web
server set-up, scripts/web-server-conf.sh. Run as root, lighttpd drops to
www-data.

Paths come from the environment that CTest sets: ORVANE_BUILD (the build
folder), ORVANE_PREFIX and NAS_PLATFORM_PREFIX (the build's prefixes of the
package and the platform) and the test programs (WITH_SETTINGS_DIR,
NAS_SESSION_BIN, ONDRELCTL_BIN, ORVANESERVICE_BIN).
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
        self.dir = tempfile.mkdtemp(prefix="orvane-page-", dir="/tmp")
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
        self.port = free_port()
        conf = [WEB_SERVER_CONF, "--package", self.pkg, "--state", self.dir, "--port", str(self.port)]
        for name, value in (("NAS_SESSION_STORE", self.store), ("ONDREL_HOME", self.home),
                            ("ONDREL_PROGRAM", self.program), ("LD_LIBRARY_PATH", platform + "/lib")):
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
                              env={"NAS_SESSION_STORE": self.store}).stdout.strip()

    def revoke(self):
        subprocess.run([os.environ["NAS_SESSION_BIN"], "revoke", self.token], check=True,
                       env={"NAS_SESSION_STORE": self.store})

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
        os.killpg(self.server.pid, signal.SIGTERM)
        self.server.wait(10)

    def ctl(self, *args, check=True):
        return subprocess.run([os.environ["ONDRELCTL_BIN"], *args], env={"ONDREL_HOME": self.home},
                              capture_output=True, text=True, check=check)

    def client_state(self):
        shown = self.ctl("show", check=False)
        if shown.returncode != 0:
            return None
        return dict(line.split("=", 1) for line in shown.stdout.splitlines())

    def close(self):
        self.stop_server()
        subprocess.run([os.environ["ORVANESERVICE_BIN"], "stop"], env={"ONDREL_HOME": self.home})
        shutil.rmtree(self.dir, ignore_errors=True)

    def page_url(self):
        return "http://127.0.0.1:%d/orvane/#sid=%s" % (self.port, self.token)
