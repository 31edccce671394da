"""Start-up cost: every command in ONE hyperfine invocation, in interleaved
blocks, inside one private mount namespace for the settings folder.
Ratios are paired: a block runs every command within a fraction of a
second, so each block gives its own ratio, free of the machine's drift from
block to block; the tables give the median of the blocks' ratios."""
import json
import os
import shlex
import statistics
import subprocess
import sys

from commands import FLOOR, STATIC, launched
from targets import TARGETS


def reply(s, command):
    """What command writes (standard output and error), run as it is timed."""
    done = subprocess.run([s.with_settings_dir, s.settings] + launched(s, command),
                          stdin=open(command.stdin or os.devnull), capture_output=True)
    return (done.stdout + done.stderr).decode(errors="replace")


def check(s, commands):
    """Each command must answer as it should, and each same-work reference
    exactly as the action it stands for, before anything is timed."""
    replies = {command.name: reply(s, command) for command in commands}
    for command in commands:
        out = replies[command.name]
        if not (out == "" if command.expect is None else command.expect in out):
            sys.exit("bench: %s answered: %r" % (command.name, out))
        if command.same_work and replies[command.same_work] != out:
            sys.exit("bench: %s answered %r, its same-work reference %r" %
                     (command.name, out, replies[command.same_work]))


class Times:
    """The run times (s) of each command, by block."""

    def __init__(self, path):
        self.blocks = {}
        for result in json.load(open(path))["results"]:
            name, block = result["command"].rsplit("#", 1)
            self.blocks.setdefault(name, {})[block] = result["times"]
        every = {name: [t for runs in by_block.values() for t in runs] for name, by_block in self.blocks.items()}
        self.runs = len(every[FLOOR])
        self.median = {name: statistics.median(t) * 1000 for name, t in every.items()}
        self.launcher = self.median["static C line"] - self.median[STATIC]

    def net(self, name, ms):
        """ms less the launcher's own cost."""
        return ms - (0 if name == STATIC else self.launcher)

    def paired(self, name, base):
        """The median of the blocks' ratios name / base, and its quartiles."""
        ratios = [self.net(name, statistics.median(runs) * 1000) /
                  self.net(base, statistics.median(self.blocks[base][block]) * 1000)
                  for block, runs in self.blocks[name].items()]
        quartiles = statistics.quantiles(ratios, n=4)
        return statistics.median(ratios), quartiles[0], quartiles[2]


def run(s, commands, blocks, runs):
    print("bench: timing %d commands, %d interleaved blocks of %d runs each" % (len(commands), blocks, runs),
          file=sys.stderr)
    # Every other block runs the commands in the reverse order, so that no
    # command always follows the same one (a floor, say, or its own pair).
    args = []
    for block in range(1, blocks + 1):
        for command in commands if block % 2 else reversed(commands):
            args += ["-n", "%s#%d" % (command.name, block), shlex.join(launched(s, command))]
    out = os.path.join(s.work, "times.json")
    with open(os.path.join(s.work, "hyperfine.log"), "w") as log:
        subprocess.run([s.with_settings_dir, s.settings, "/usr/bin/hyperfine", "-N", "--style", "none",
                        "--warmup", "1", "--runs", str(runs), "--export-json", out] + args,
                       stdout=subprocess.DEVNULL, stderr=log, check=True)
    return Times(out)


def print_startup(times, commands, rss):
    print("Start-up cost: medians of %d runs each (%d blocks), in ms, less the launcher's %.3f ms" %
          (times.runs, len(times.blocks[FLOOR]), times.launcher))
    print("× floor and × static: median of the blocks' ratios (quartiles); the free platform's rows are over")
    print("the floor on the same doubles")
    print("%-36s %9s %18s %9s %9s %8s" % ("command", "median", "× floor", "× static", "RSS KiB", "× floor"))
    for c in commands:
        if c.name == "static C line":
            continue
        print("%-36s %9.3f %7.2f (%.2f–%.2f) %9.2f %9s %8.2f" % (
            c.name, times.net(c.name, times.median[c.name]), *times.paired(c.name, c.floor),
            times.paired(c.name, STATIC)[0], rss[c.name], int(rss[c.name]) / int(rss[c.floor])))


def print_same_work_and_targets(times, commands):
    by_name = {c.name: c for c in commands}
    same_work = {c.name: times.paired(c.name, c.same_work)[0] for c in commands if c.same_work}
    print("Same work (× a reference that makes the same platform calls)")
    for name, ratio in same_work.items():
        print("%-22s %.3f × same work" % (name, ratio))
    print()
    # The control is the floor itself, timed as a command of its own: how far
    # its ratio is from 1 is how far this run can be trusted.
    print("Targets (the floor against itself gave %.3f in this run)" % times.paired(FLOOR + " (control)", FLOOR)[0])
    for label, names, base, limit in TARGETS:
        worst = max(same_work[name] if base == "same work" else times.paired(name, by_name[name].floor)[0]
                    for name in names)
        print("%-22s ≤ %.2f × %-9s %.3f %s" % (label, limit, base + ":", worst, "met" if worst <= limit else "missed"))
