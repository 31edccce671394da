"""The floor programs, all built by CMake (bench/CMakeLists.txt): the C
ones, and the same-link floor and the same-work references, linked with
orvane's link line and placed beside the installed orvane, so that its run
path resolves for them as it does for orvane. Each must be linked exactly
as orvane is."""
import os
import shutil
import subprocess
import sys

import install

SAME_WORK = ["no_session", "executing_step", "get_information"]


def c_programs(build):
    """The C floors and the launcher, as the build made them."""
    return {name: os.path.join(build, "bench", name) for name in ("static_line", "cgi_env", "dynamic_line")}


def link_of(path):
    """The NEEDED entries and the run path of an ELF file, in order."""
    dynamic = subprocess.run(["readelf", "-d", path], check=True, capture_output=True, text=True).stdout
    return [line.split(None, 1)[1] for line in dynamic.splitlines() if "(NEEDED)" in line or "(RUNPATH)" in line
            or "(RPATH)" in line]


def place_linked(build, orvane):
    """Copies the same-link floor and the references beside orvane, checks
    that each is linked as orvane is, and returns (floor, {action: path})."""
    folder = os.path.dirname(orvane)
    wanted = link_of(orvane)
    strip = install.cache_value(build, "CMAKE_STRIP")  # the target's own: the host's cannot read ARM files
    placed = {}
    for name in ["same_link_floor"] + ["same_work_" + action for action in SAME_WORK]:
        placed[name] = os.path.join(folder, "bench_" + name)
        shutil.copy2(os.path.join(build, "bench", "same_link", name), placed[name])
        subprocess.run([strip, "--strip-all", placed[name]], check=True)  # as the package's programs are
        got = link_of(placed[name])
        if got != wanted:
            sys.exit("bench: %s is not linked like orvane:\n  %s\n  %s" % (name, got, wanted))
    return placed["same_link_floor"], {action: placed["same_work_" + action] for action in SAME_WORK}
