"""Peak resident memory of each command, the instructions that the
programs of interest execute (callgrind: the same count on every run,
whatever the machine does), and under qemu-user the guest instructions
that qemu translates for them (also the same on every run)."""
import os
import subprocess
import tempfile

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


def print_counts(title, counts, commands, widths=(36, 12)):
    """One table of instruction counts, each also × its command's floor."""
    floor = {c.name: c.floor for c in commands}
    print(title)
    for name, count in counts.items():
        print("%-*s %*s %9.3f" % (widths[0], name, widths[1], "{:,}".format(count), count / counts[floor[name]]))


def print_instructions(counts, commands):
    print_counts("Instructions (callgrind: the same count on every run, whatever the machine does), × floor",
                 counts, commands)


# The ARM commands whose translated instructions are counted, less their
# architecture's name.
TRANSLATED = [FLOOR, "no session", "same work: no session", "executing_step", "same work: executing_step",
              "get_information", "same work: get_information", FREE_FLOOR, "get_information (free platform)"]
QEMU_CPU = {"armhf": "arm", "aarch64": "aarch64"}


def translated(s, commands, arches):
    """{name: guest instructions that qemu translated} for each ARM
    command of TRANSLATED: qemu-user runs the program itself, with the
    request's variables, and logs every piece of code it translates (each
    once); under emulation that translation is most of what a program's
    code costs, the first run of each instruction."""
    counts = {}
    by_name = {c.name: c for c in commands}
    with tempfile.TemporaryDirectory() as work:
        log = os.path.join(work, "in_asm")
        for arch in arches:
            for name in TRANSLATED:
                c = by_name[arch + ": " + name]
                subprocess.run([s.with_settings_dir, s.settings, "/usr/bin/env"] +
                               ["%s=%s" % item for item in c.env.items()] +
                               ["/usr/bin/qemu-%s-static" % QEMU_CPU[arch], "-d", "in_asm", "-D", log] + c.argv,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True)
                with open(log) as f:
                    counts[c.name] = sum(1 for line in f if line.startswith("0x"))
    return counts


def print_translated(counts, commands):
    print_counts("Instructions that qemu-user translated (the same count on every run), × floor",
                 counts, commands, (45, 9))
