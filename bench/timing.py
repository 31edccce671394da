"""Start-up cost: every command in ONE hyperfine invocation, in interleaved
blocks, inside one private mount namespace for the settings folder.
Ratios are paired: a block runs every command within a fraction of a
second, so each block gives its own ratio, free of the machine's drift from
block to block; the tables give the median of the blocks' ratios."""
import json
import math
import os
import shlex
import statistics
import subprocess
import sys

from commands import FLOOR, FREE_FLOOR, STATIC, launched
from targets import EMULATED_TARGETS, TARGETS


def reply(s, command):
    """What command writes (standard output and error), run as it is timed."""
    done = subprocess.run([s.with_settings_dir, s.settings] + launched(s, command),
                          stdin=subprocess.DEVNULL, capture_output=True)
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

    def ratios(self, name, base):
        """Each block's ratio name / base (of the medians of its runs)."""
        return [self.net(name, statistics.median(runs) * 1000) /
                self.net(base, statistics.median(self.blocks[base][block]) * 1000)
                for block, runs in self.blocks[name].items()]

    def paired(self, name, base):
        """The median of the blocks' ratios name / base, and its quartiles."""
        ratios = self.ratios(name, base)
        quartiles = statistics.quantiles(ratios, n=4)
        return statistics.median(ratios), quartiles[0], quartiles[2]

    def interval(self, name, base):
        """A 95 % interval of that median, free of any assumed distribution:
        the order statistics n/2 ± 0.98 √n of the sorted ratios."""
        ratios = sorted(self.ratios(name, base))
        spread = 0.98 * math.sqrt(len(ratios))
        low = max(0, math.floor(len(ratios) / 2 - spread) - 1)
        high = min(len(ratios) - 1, math.ceil(len(ratios) / 2 + spread) - 1)
        return ratios[low], ratios[high]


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
    width = max(36, max(len(c.name) for c in commands))
    print("%-*s %9s %18s %9s %9s %8s" % (width, "command", "median", "× floor", "× static", "RSS KiB", "× floor"))
    for c in commands:
        if c.name == "static C line":
            continue
        print("%-*s %9.3f %7.2f (%.2f–%.2f) %9.2f %9s %8.2f" % (
            width, c.name, times.net(c.name, times.median[c.name]), *times.paired(c.name, c.floor),
            times.paired(c.name, STATIC)[0], rss[c.name], int(rss[c.name]) / int(rss[c.floor])))


def print_same_work_and_targets(times, commands, arches):
    """The native same-work ratios and targets, then each ARM architecture's
    (arches: their names), then every architecture's ratios side by side."""
    by_name = {c.name: c for c in commands}
    print("Same work (× a reference that makes the same platform calls)")
    for c in commands:
        if c.same_work and not any(c.name.startswith(arch + ": ") for arch in arches):
            print("%-22s %.3f × same work" % (c.name, times.paired(c.name, c.same_work)[0]))
    print()
    print_targets(times, by_name, TARGETS, "", "Targets")
    for arch in arches:
        print()
        print_targets(times, by_name, EMULATED_TARGETS, arch + ": ", arch + " under qemu-user: targets")
    print()
    print_architectures(times, by_name, arches)


def print_targets(times, by_name, targets, prefix, title):
    """targets (targets.py) over the commands whose names prefix leads."""
    def base_of(name, base):
        return by_name[name].same_work if base == "same work" else by_name[name].floor

    # The control is the floor itself, timed as a command of its own: how far
    # its ratio is from 1 is how far this run can be trusted.
    floor = prefix + FLOOR
    control = floor + " (control)"
    print("%s (the floor against itself gave %.3f (%.3f–%.3f) in this run)" %
          ((title, times.paired(control, floor)[0]) + times.interval(control, floor)))
    print("ratio, its 95 % interval, and whether the ratio is within the target")
    for label, names, base, limit in targets:
        ratio, worst = max((times.paired(prefix + name, base_of(prefix + name, base))[0], prefix + name)
                           for name in names)
        print("%-22s ≤ %.2f × %-10s %.3f (%.3f–%.3f) %s" % (label, limit, base + ":", ratio,
              *times.interval(worst, base_of(worst, base)), "met" if ratio <= limit else "missed"))


def print_architectures(times, by_name, arches):
    """Each architecture's ratios to its floor and to its same work, from
    this one run: the native build first, then the ARM ones."""
    prefixes = [("i386", "")] + [(arch, arch + ": ") for arch in arches]
    print("Every architecture in this run: medians of the blocks' ratios (%s)" %
          (" and ".join(arches) + " under qemu-user" if arches else "the native build alone"))
    print("%-34s" % "" + "".join("%22s" % label for label, _ in prefixes))
    print("%-34s" % "command" + "  × floor  × same work" * len(prefixes))
    rows = [(FLOOR + " (control)", FLOOR + " (control)"), ("no session",) * 2, ("executing_step",) * 2,
            ("get_information",) * 2, ("get_information (free platform)", "get_information, free platform")]
    for name, label in rows:
        line = "%-34s" % label
        for _, prefix in prefixes:
            c = by_name[prefix + name]
            line += "%9.3f" % times.paired(c.name, c.floor)[0]
            line += "%13s" % ("%.3f" % times.paired(c.name, c.same_work)[0] if c.same_work else "-")
        print(line)
    print("(the free platform's rows are over the floor on the same doubles, %s)" % FREE_FLOOR)
