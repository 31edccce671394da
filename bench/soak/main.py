"""soak.sh's work: starts scripts/run.sh, brings its install to a known
state (its own archive upgraded in, the client bound to the soak's user,
the set-up at its last step), runs the two load generators, the page-like
poller, the fault injector and the sampler for DURATION, stops it all,
prints the summary and exits 1 when anything failed.
    main.py ROOT DURATION [SEED]"""
import multiprocessing
import os
import pickle
import random
import re
import sys
import tempfile
import threading
import time

import faults
import load
import run_command
import sampler
import summary

GENERATORS = [("load c=8", 8), ("load c=32", 32)]
QUIET_S = 3.0  # after the load stops, before the leftovers are looked for


def seconds(text):
    m = re.fullmatch(r"(?:(\d+)h)?(?:(\d+)m)?(?:(\d+)s?)?", text)
    if not text or not m or not any(m.groups()):
        raise SystemExit("usage: bench/soak.sh DURATION [SEED]   (DURATION: 90, 90s, 3m, 1h30m)")
    h, mi, s = (int(g or 0) for g in m.groups())
    return h * 3600 + mi * 60 + s


class Soak:
    pass


def main():
    root, duration_text = sys.argv[1], sys.argv[2]
    duration = seconds(duration_text)
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else int(time.time()) % 1000000
    work = tempfile.mkdtemp(prefix="orvane-soak.")
    r = Soak()
    r.duration_text, r.seed, r.recover_s = duration_text, seed, faults.RECOVER_S
    r.generators, r.pause_ms = GENERATORS, load.PAUSE_S * 1000
    r.run = run_command.Run(root)
    print("soak: starting scripts/run.sh (its output: %s)" % os.path.join(work, "run.log"), flush=True)
    r.run.start(os.path.join(work, "run.log"))
    try:
        failures = soak(r, root, work, duration)
    finally:
        r.run.stop()
    sys.exit(1 if failures else 0)


def soak(r, root, work, duration):
    run = r.run
    target = (run.port, run.path, run.sid)
    layout = sampler.Layout(run.run, run.home, run.pkg, run.process.pid)
    archive_dir = os.path.join(work, "archive")
    os.mkdir(archive_dir)
    r.world = world = faults.World(target, run.run, run.pkg, run.platform, layout,
                                   run_command.make_archive(root, archive_dir))

    # The install as the run command will make it once it installs from
    # its archive: with INFO, so that check can compare the files.
    rc, out = world.upgrade_args()
    print("soak: upgraded the install from its own archive (exit %s): %s" % (rc, out.splitlines()[-1:]), flush=True)
    if rc != 0:
        raise SystemExit("soak: the first upgrade failed: " + out)
    setup = load.Tally("set-up")
    faults.repair(world)
    start = time.monotonic()
    while faults.whole(world, setup):
        if time.monotonic() - start > faults.RECOVER_S:
            raise SystemExit("soak: the install is not whole after the set-up: %s" % faults.whole(world, setup))
        time.sleep(0.5)
    files_before = sampler.files(run.run)

    stop = multiprocessing.Event()
    thread_stop = threading.Event()
    r.sampler = sampler.Sampler(layout, thread_stop)
    r.sampler.start()
    print("soak: running for %d s, seed %d, each load connection pausing %d ms between requests, from %s" % (
        duration, r.seed, load.PAUSE_S * 1000, time.strftime("%H:%M:%S UTC", time.gmtime())), flush=True)
    r.t_start = time.monotonic()
    generators = []
    for i, (source, concurrency) in enumerate(GENERATORS):
        path = os.path.join(work, "tally-%d.pickle" % i)
        p = multiprocessing.Process(target=load.generator, args=(source, concurrency, target, stop, path, r.seed))
        p.start()
        generators.append((p, path))
    page_tally = load.Tally("page")
    page = threading.Thread(target=load.page, args=(target, page_tally, thread_stop), daemon=True)
    page.start()
    injector_stop = threading.Event()
    kinds = [k.strip() for k in os.environ.get("SOAK_FAULTS", ",".join(faults.KINDS)).split(",")]
    unknown = set(kinds) - set(faults.KINDS)
    if unknown:
        raise SystemExit("soak: SOAK_FAULTS names no fault %s; the faults are %s" % (sorted(unknown), faults.KINDS))
    r.injector = faults.Injector(world, random.Random(r.seed), injector_stop, kinds)
    r.injector.start()

    deadline = r.t_start + duration
    while time.monotonic() < deadline:
        time.sleep(min(60, max(0, deadline - time.monotonic())))
        if time.monotonic() < deadline:
            print("soak: %.0f min in, %d faults" % ((time.monotonic() - r.t_start) / 60, len(r.injector.faults)),
                  flush=True)

    # The fault under way ends and is recovered from first, so that the
    # load runs for as long as any fault does.
    injector_stop.set()
    r.injector.join()
    stop.set()
    thread_stop.set()
    tallies = []
    for p, path in generators:
        p.join()
        with open(path, "rb") as f:
            tallies.append(pickle.load(f))
    page.join()
    r.t_end = time.monotonic()
    r.sampler.join()
    r.tallies = tallies + [page_tally, r.injector.tally]

    time.sleep(QUIET_S)
    found = layout.processes()
    clients = found.get("client", [])
    r.stray_processes = [(k, pid, cmd.replace(b"\0", b" ").decode(errors="replace").strip())
                         for k, procs in sorted(found.items()) for pid, cmd in procs
                         if k not in ("web server", "client")] + \
                        [("client", pid, "a second client") for pid, _ in clients[1:]]
    r.new_files = sampler.leftover_files(run.run, files_before)
    r.run_exit = run.stop()
    time.sleep(1)
    r.after_stop = [(k, pid, cmd.replace(b"\0", b" ").decode(errors="replace").strip())
                    for k, procs in sorted(layout.processes().items()) for pid, cmd in procs]

    failures = summary.report(r)
    if failures:
        print("FAILED:")
        for f in failures:
            print("  " + f)
    else:
        print("PASSED: nothing lost, every reply well-formed, never two clients, the client's memory within bound")
    return failures


if __name__ == "__main__":
    main()
