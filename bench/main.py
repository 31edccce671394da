"""bench/run.sh's driver: sets up the installed package, the client and a
session in a temporary folder, then runs the parts (timing, memory, load,
settings scaling) and prints their tables, the targets last.
   main.py ROOT BUILD BLOCKS RUNS [ARCH=BUILD...]
Each ARCH=BUILD is an ARM build (armhf=/…/build/armhf) whose programs run
under qemu-user (main.py runs inside scripts/emulated.sh): its paired
comparison is timed in the same hyperfine run as the native one."""
import os
import shutil
import stat
import subprocess
import sys
import tempfile

import commands
import emulated
import floors
import install
import load
import memory
import settings_scaling
import timing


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
        self.package = install.unpack_package(build, work)
        self.orvane = os.path.join(self.package, "web", "cgi-bin", "orvane")
        self.orvaneservice = os.path.join(self.package, "bin", "orvaneservice")
        self.floor, self.same_work = floors.place_linked(build, self.orvane)
        os.mkdir(self.settings)
        shutil.copy(os.path.join(root, "packaging", "orvane.conf.default"), os.path.join(self.settings, "orvane.conf"))
        self.sid = install.new_session(build)
        # The load part serves as the web server's user.
        self.web_user = install.open_to_web_user(self.settings, os.environ["ONDREL_HOME"],
                                                 os.environ["NAS_SESSION_STORE"])
        self.bodies = {}
        for size in (1, 16, 64):
            text = "sid=%s&act=executing_step&pad=" % self.sid
            self.bodies[size] = os.path.join(work, "body-%d" % size)
            with open(self.bodies[size], "w") as f:
                f.write(text + "x" * (size * 1024 - len(text)))

    def body_size(self, size):
        return os.path.getsize(self.bodies[size])


def main(root, build, blocks, runs, emulated_builds):
    work = tempfile.mkdtemp()
    os.chmod(work, stat.S_IRWXU | stat.S_IRGRP | stat.S_IXGRP | stat.S_IROTH | stat.S_IXOTH)
    # Every program finds the platform libraries on the library path, as on
    # a NAS; the client and the session store are the bench's own.
    os.environ.update(LD_LIBRARY_PATH=":".join(os.path.join(build, "platform", d) for d in ("cgi", "settings", "client")),
                      NAS_SESSION_STORE=os.path.join(work, "sessions"), ONDREL_HOME=os.path.join(work, "client"),
                      ONDREL_PROGRAM=os.path.join(build, "platform", "client", "ondreld"))
    s = None
    arches = []
    try:
        print("bench: setting up in %s" % work, file=sys.stderr)
        s = Setup(root, build, work)
        subprocess.run([s.orvaneservice, "start"], check=True)
        table = commands.table(s)
        for name, arch_build in emulated_builds:
            print("bench: setting up %s, under qemu-user" % name, file=sys.stderr)
            arches.append(emulated.Arch(name, arch_build, work, s.settings))
            arches[-1].service("start")
            table += commands.emulated_table(arches[-1])
        timing.check(s, table)
        times = timing.run(s, table, blocks, runs)
        print("bench: peak RSS and instructions", file=sys.stderr)
        rss = memory.peak_rss(s, table)
        counts = memory.instructions(s, table)
        guest = memory.translated(s, table, [a.name for a in arches])
        print("bench: requests per second under lighttpd", file=sys.stderr)
        rows = load.run(s)
        print("bench: settings files", file=sys.stderr)
        conf = settings_scaling.run(s)

        timing.print_startup(times, table, rss)
        print()
        memory.print_instructions(counts, table)
        print()
        if guest:
            memory.print_translated(guest, table)
            print()
        load.print_table(rows)
        print()
        settings_scaling.print_table(conf)
        print()
        timing.print_same_work_and_targets(times, table, [a.name for a in arches])
    finally:
        for a in arches:
            a.service("stop", check=False)
        if s:
            subprocess.run([s.orvaneservice, "stop"])
        shutil.rmtree(work)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]),
         [tuple(pair.split("=", 1)) for pair in sys.argv[5:]])
