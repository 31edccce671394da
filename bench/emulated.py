"""An ARM build's side of the run: its package unpacked as it ships, its
own floor and same-work references placed beside its orvane, its own
session, client and platform libraries. The benchmark runs inside
scripts/emulated.sh, so its programs run directly, under qemu-user, from
the same launcher and in the same hyperfine run as the native ones; the
settings folder is the one that the native programs use."""
import os
import subprocess

import floors
import install


class Arch:
    """Paths, the session and the environment of one ARM build's programs."""

    def __init__(self, name, build, work, settings):
        self.name, self.build = name, build
        self.work = os.path.join(work, name)
        os.mkdir(self.work)
        self.package = install.unpack_package(build, self.work)
        self.orvane = os.path.join(self.package, "web", "cgi-bin", "orvane")
        self.orvaneservice = os.path.join(self.package, "bin", "orvaneservice")
        self.floor, self.same_work = floors.place_linked(build, self.orvane)
        self.doubles = os.path.join(build, "bench", "doubles")
        store = os.path.join(self.work, "sessions")
        home = os.path.join(self.work, "client")
        # What every one of its commands gets from the launcher: its own
        # platform libraries, session store and client.
        self.env = {"LD_LIBRARY_PATH": ":".join(os.path.join(build, "platform", d)
                                                for d in ("cgi", "settings", "client")),
                    "NAS_SESSION_STORE": store, "ONDREL_HOME": home,
                    "ONDREL_PROGRAM": os.path.join(build, "platform", "client", "ondreld")}
        self.sid = install.new_session(build, self.run_env())
        install.open_to_web_user(settings, home, store)

    def run_env(self):
        return dict(os.environ, **self.env)

    def service(self, verb, check=True):
        subprocess.run([self.orvaneservice, verb], env=self.run_env(), check=check)
