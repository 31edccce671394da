"""What every architecture's set-up does alike: the build's cache values,
the package archive unpacked as it ships, a session, and the folders that
the web server's user must reach."""
import glob
import grp
import os
import subprocess
import sys

WEB_USER = "www-data"


def cache_value(build, key):
    for line in open(os.path.join(build, "CMakeCache.txt")):
        if line.startswith(key + ":"):
            return line.rstrip("\n").split("=", 1)[1]
    sys.exit("bench: %s is not in the build's cache" % key)


def unpack_package(build, work):
    """The package archive that cpack makes of build, unpacked in work/pkg;
    returns the package's folder there."""
    subprocess.run(["cpack", "--config", os.path.join(build, "CPackConfig.cmake"), "-B",
                    os.path.join(work, "cpack")], check=True, stdout=subprocess.DEVNULL)
    archive = [a for a in glob.glob(os.path.join(work, "cpack", "orvane-*.tar.gz"))
               if not a.endswith("-debug.tar.gz")]
    if len(archive) != 1:
        sys.exit("bench: not one package archive: %s" % archive)
    os.mkdir(os.path.join(work, "pkg"))
    subprocess.run(["tar", "-xzf", archive[0], "-C", os.path.join(work, "pkg")], check=True)
    return os.path.join(work, "pkg") + cache_value(build, "CMAKE_INSTALL_PREFIX")


def new_session(build, env=None):
    """A session id for the user "bench", made by the build's own tool."""
    return subprocess.run([os.path.join(build, "platform", "cgi", "nas-session"), "create", "--user", "bench"],
                          check=True, capture_output=True, text=True, env=env).stdout.strip()


def open_to_web_user(settings, home, store):
    """As on a NAS, the web server's group may read the sessions, reach the
    client and rewrite the settings (as root only; else all is the caller's)."""
    if os.geteuid() != 0:
        return None
    os.mkdir(home)
    for folder, mode in ((settings, 0o2775), (home, 0o2770)):
        os.chown(folder, 0, grp.getgrnam(WEB_USER).gr_gid)
        os.chmod(folder, mode)
    subprocess.run(["chgrp", "-R", WEB_USER, store], check=True)
    return WEB_USER
