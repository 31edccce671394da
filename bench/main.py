"""bench/run.sh's driver: sets up the installed package, the client and a
session in a temporary folder, then runs the parts (timing, memory, load,
settings scaling) and prints their tables, the targets last.
   main.py ROOT BUILD BLOCKS RUNS"""
import glob
import grp
import os
import shutil
import stat
import subprocess
import sys
import tempfile

import commands
import floors
import load
import memory
import settings_scaling
import timing

WEB_USER = "www-data"

def cache_value(build, key):
    for line in open(os.path.join(build, "CMakeCache.txt")):
        if line.startswith(key + ":"):
            return line.rstrip("\n").split("=", 1)[1]
    sys.exit("bench: %s is not in the build's cache" % key)


class Setup:
    """Paths, the session and the request bodies that the commands use."""

    def __init__(self, root, build, work):
        self.root, self.build, self.work = root, build, work
        self.with_settings_dir = os.path.join(build, "tests", "with-settings-dir")
        self.settings = os.path.join(work, "settings")
        self.hello_py = os.path.join(root, "bench", "hello.py")
        self.doubles = os.path.join(build, "bench", "doubles")
        c = floors.c_programs(build)
        self.static_line, self.dynamic_line, self.cgi_env = c["static_line"], c["dynamic_line"], c["cgi_env"]
        # The programs as they ship: the package archive, unpacked.
        subprocess.run(["cpack", "--config", os.path.join(build, "CPackConfig.cmake"), "-B",
                        os.path.join(work, "cpack")], check=True, stdout=subprocess.DEVNULL)
        archive = [a for a in glob.glob(os.path.join(work, "cpack", "orvane-*.tar.gz"))
                   if not a.endswith("-debug.tar.gz")]
        if len(archive) != 1:
            sys.exit("bench: not one package archive: %s" % archive)
        os.mkdir(os.path.join(work, "pkg"))
        subprocess.run(["tar", "-xzf", archive[0], "-C", os.path.join(work, "pkg")], check=True)
        self.package = os.path.join(work, "pkg") + cache_value(build, "CMAKE_INSTALL_PREFIX")
        self.orvane = os.path.join(self.package, "web", "cgi-bin", "orvane")
        self.orvaneservice = os.path.join(self.package, "bin", "orvaneservice")
        self.floor, self.same_work = floors.place_linked(build, self.orvane)
        os.mkdir(self.settings)
        shutil.copy(os.path.join(root, "packaging", "orvane.conf.default"), os.path.join(self.settings, "orvane.conf"))
        self.sid = subprocess.run([os.path.join(build, "platform", "cgi", "nas-session"), "create", "--user", "bench"],
                                  check=True, capture_output=True, text=True).stdout.strip()
        # As on a NAS, the web server's group may read the sessions, reach the
        # client and rewrite the settings; the load part serves as that user.
        self.web_user = None
        if os.geteuid() == 0:
            self.web_user = WEB_USER
            home = os.environ["ONDREL_HOME"]
            os.mkdir(home)
            for folder, mode in ((self.settings, 0o2775), (home, 0o2770)):
                os.chown(folder, 0, grp.getgrnam(WEB_USER).gr_gid)
                os.chmod(folder, mode)
            subprocess.run(["chgrp", "-R", WEB_USER, os.environ["NAS_SESSION_STORE"]], check=True)
        self.bodies = {}
        for size in (1, 16, 64):
            text = "sid=%s&act=executing_step&pad=" % self.sid
            self.bodies[size] = os.path.join(work, "body-%d" % size)
            with open(self.bodies[size], "w") as f:
                f.write(text + "x" * (size * 1024 - len(text)))

    def body_size(self, size):
        return os.path.getsize(self.bodies[size])


def main(root, build, blocks, runs):
    work = tempfile.mkdtemp()
    os.chmod(work, stat.S_IRWXU | stat.S_IRGRP | stat.S_IXGRP | stat.S_IROTH | stat.S_IXOTH)
    # Every program finds the platform libraries on the library path, as on
    # a NAS; the client and the session store are the bench's own.
    os.environ.update(LD_LIBRARY_PATH=":".join(os.path.join(build, "platform", d) for d in ("cgi", "settings", "client")),
                      NAS_SESSION_STORE=os.path.join(work, "sessions"), ONDREL_HOME=os.path.join(work, "client"),
                      ONDREL_PROGRAM=os.path.join(build, "platform", "client", "ondreld"))
    s = None
    try:
        print("bench: setting up in %s" % work, file=sys.stderr)
        s = Setup(root, build, work)
        subprocess.run([s.orvaneservice, "start"], check=True)
        table = commands.table(s)
        timing.check(s, table)
        times = timing.run(s, table, blocks, runs)
        print("bench: peak RSS and instructions", file=sys.stderr)
        rss = memory.peak_rss(s, table)
        counts = memory.instructions(s, table)
        print("bench: requests per second under lighttpd", file=sys.stderr)
        rows = load.run(s)
        print("bench: settings files", file=sys.stderr)
        conf = settings_scaling.run(s)

        timing.print_startup(times, table, rss)
        print()
        memory.print_instructions(counts, table)
        print()
        load.print_table(rows)
        print()
        settings_scaling.print_table(conf)
        print()
        timing.print_same_work_and_targets(times, table)
    finally:
        if s:
            subprocess.run([s.orvaneservice, "stop"])
        shutil.rmtree(work)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
