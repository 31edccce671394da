"""Peak resident memory of each command, and the instructions that the
programs of interest execute (callgrind: the same count on every run,
whatever the machine does)."""
import subprocess

from commands import FLOOR, FREE_FLOOR, launched

COUNTED = [FLOOR, "no session", "unknown act", "executing_step", "get_information",
           "same work: executing_step", "same work: get_information", "orvaneservice start (running)",
           FREE_FLOOR, "get_information (free platform)"]


def peak_rss(s, commands):
    """{name: peak RSS in KiB}, as /usr/bin/time reports it."""
    rss = {}
    for c in commands:
        done = subprocess.run([s.with_settings_dir, s.settings, "/usr/bin/time", "-f", "%M"] + launched(s, c),
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, text=True)
        rss[c.name] = done.stderr.splitlines()[-1]
    return rss


def instructions(s, commands):
    """{name: instructions} for the commands in COUNTED. Callgrind runs the
    program itself, with the request's variables that the launcher sets."""
    counts = {}
    for c in commands:
        if c.name not in COUNTED:
            continue
        done = subprocess.run([s.with_settings_dir, s.settings, "/usr/bin/env"] +
                              ["%s=%s" % item for item in c.env.items()] +
                              ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + c.argv,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        counts[c.name] = int(done.stderr.split("Collected : ")[1].split()[0])
    return counts


def print_instructions(counts, commands):
    floor = {c.name: c.floor for c in commands}
    print("Instructions (callgrind: the same count on every run, whatever the machine does), × floor")
    for name, count in counts.items():
        print("%-36s %12s %9.3f" % (name, "{:,}".format(count), count / counts[floor[name]]))
