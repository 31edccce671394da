"""The summary: every figure is taken from what the run recorded."""
import bisect
import os

import load
import sampler

SETTLE_S = 2.0  # a fault's window reaches this far past its recovery
CLIENT_GROWTH_KIB = int(os.environ.get("SOAK_CLIENT_GROWTH_KIB", "1024"))


def merged(intervals):
    """Sorted, disjoint (start, end, [labels]) covering the intervals
    (start, end, label)."""
    out = []
    for start, end, label in sorted(intervals):
        if out and start <= out[-1][1]:
            out[-1][1] = max(out[-1][1], end)
            out[-1][2].append(label)
        else:
            out.append([start, end, [label]])
    return out


class Windows:
    def __init__(self, intervals):
        self.list = merged(intervals)
        self.starts = [w[0] for w in self.list]

    def find(self, start, end):
        """The labels of the windows that [start, end] overlaps, or None."""
        i = bisect.bisect_right(self.starts, end) - 1
        if i >= 0 and self.list[i][1] >= start:
            return self.list[i][2]
        return None


def percentile(sorted_values, p):
    if not sorted_values:
        return float("nan")
    return sorted_values[min(len(sorted_values) - 1, int(p / 100.0 * len(sorted_values)))]


def ms(seconds):
    return "%.1f" % (seconds * 1000)


def first_last_max(values):
    return (values[0], values[-1], max(values)) if values else (None, None, None)


def report(r):
    """Prints the summary of the run r (main.py's Soak); returns the list of
    failures."""
    failures = []
    out = print
    t0 = r.t_start
    out("Soak of scripts/run.sh's install in %s" % r.run.run)
    out("asked for %s; ran %.1f min (%.0f s measured from the first request to the last answer), seed %d" % (
        r.duration_text, (r.t_end - t0) / 60, r.t_end - t0, r.seed))
    out("load: %s, each connection pausing %d ms after each answer (SOAK_PAUSE_MS); the page-like poller" % (
        ", ".join("%d connections" % c for _, c in r.generators), r.pause_ms))
    out("upgrade: init/orvane.sh %s" % " ".join("ARCHIVE" if w == r.world.archive else w
                                              for w in (r.world.upgrade or ["(not run)"])))
    out()

    fault_windows = Windows([(f["start"], f["end"] + SETTLE_S, f["kind"]) for f in r.injector.faults])
    web_windows = Windows([(f["start"], f["end"] + SETTLE_S, "web server") for f in r.injector.faults
                           if f["kind"] == "web server"])
    unbind_windows = Windows([(s, e, act) for s, e, act, _ in r.injector.unbinds])

    # Requests.
    kinds = ["success", "expected", "error", "bad", "http", "lost", "refused", "slow"]
    out("Requests (expected: the error reply that is the right answer to an unknown act, no act or no session;")
    out("error: an error reply of the action's own; bad: not one line of json-c's JSON of a form the action answers")
    out("with; http: an HTTP status other than 200; lost: sent, and no whole answer came; refused: no connection;")
    out("slow: well-formed, after more than the page's 30 s)")
    out("%-12s %9s" % ("source", "sent") + "".join(" %9s" % k for k in kinds))
    totals = {}
    for t in r.tallies:
        sent = sum(t.sent.values())
        totals["sent"] = totals.get("sent", 0) + sent
        row = "%-12s %9d" % (t.source, sent)
        for k in kinds:
            n = t.outcomes.get(k, 0) if k != "slow" else sum(1 for e in t.events if e[4] == "slow")
            totals[k] = totals.get(k, 0) + n
            row += " %9d" % n
        out(row)
    out("%-12s %9d" % ("all", totals["sent"]) + "".join(" %9d" % totals[k] for k in kinds))
    out("by action: " + ", ".join("%s %d" % (name, sum(t.sent.get(name, 0) for t in r.tallies))
                                  for name in sorted({n for t in r.tallies for n in t.sent})))
    dropped = sum(t.events_dropped for t in r.tallies)
    if dropped:
        out("(%d events beyond the first %d of a source were counted but not kept)" % (dropped, load.EVENTS_KEPT))
    out()

    # Error replies and failed requests, by code, inside or outside a window.
    events = [e for t in r.tallies for e in t.events if e[4] != "slow"]
    by = {}
    for start, end, source, name, kind, detail in events:
        key = (kind, detail if kind in ("error", "http") else detail.split(":")[0])
        inside = fault_windows.find(start, end)
        row = by.setdefault(key, [0, 0, {}])
        if inside:
            row[0] += 1
            for label in inside:
                row[2][label] = row[2].get(label, 0) + 1
        else:
            row[1] += 1
    out("Error replies and failed requests, by code, and whether they fell inside a fault's window")
    out("(from its start to %g s after the system was whole again)" % SETTLE_S)
    if not by:
        out("  none")
    for (kind, detail), (inside, outside, labels) in sorted(by.items(), key=lambda kv: -sum(kv[1][:2])):
        out("  %-6s %-52s inside %6d  outside %6d   %s" % (kind, detail[:52], inside, outside,
                                                        ", ".join("%s %d" % kv for kv in sorted(labels.items()))))
    outside_examples = [e for e in events if not fault_windows.find(e[0], e[1])][:5]
    for start, end, source, name, kind, detail in outside_examples:
        out("  outside a window: at %.1f s, %s %s: %s %s" % (start - t0, source, name, kind, detail[:160]))
    for start, end, source, name, kind, detail in [e for e in events if e[4] in ("bad", "lost", "http")][:5]:
        out("  %s at %.1f s (%s, %s): %s" % (kind, start - t0, source, name, detail[:200]))
    out()

    # Latency.
    out("Latency of well-formed replies (ms), requests that overlapped no unbinding; and also outside every"
        " fault's window")
    out("%-12s %9s %8s %8s %9s   %9s %8s %8s %9s" % ("source", "replies", "p50", "p99", "max",
                                                   "replies", "p50", "p99", "max"))
    every_a, every_b = [], []
    for t in r.tallies:
        a, b = [], []
        for start, latency in zip(t.starts, t.latencies):
            end = start + latency
            if not unbind_windows.find(start, end):
                a.append(latency)
                if not fault_windows.find(start, end):
                    b.append(latency)
        a.sort()
        b.sort()
        every_a += a
        every_b += b
        out(latency_row(t.source, a, b))
    every_a.sort()
    every_b.sort()
    out(latency_row("all", every_a, every_b))
    out()

    # Unbindings.
    out("Unbindings (s)")
    groups = {}
    for start, end, act, got in r.injector.unbinds:
        groups.setdefault(got, []).append(end - start)
    if not groups:
        out("  none")
    for got, times in sorted(groups.items()):
        times.sort()
        out("  %-40s %4d   least %.2f  median %.2f  most %.2f" % (got, len(times), times[0],
                                                                   percentile(times, 50), times[-1]))
    out()

    # Faults.
    out("Faults (recovery: from undoing the fault until the system was whole again)")
    out("  %-14s %6s %10s %14s %14s" % ("kind", "count", "recovered", "recovery med", "recovery most"))
    by_kind = {}
    for f in r.injector.faults:
        by_kind.setdefault(f["kind"], []).append(f)
    for kind in sorted(by_kind):
        fs = by_kind[kind]
        times = sorted(f["end"] - f["undone"] for f in fs if f["recovered"] is None)
        out("  %-14s %6d %10d %14s %14s" % (kind, len(fs), len(times),
                                              "%.2f s" % percentile(times, 50) if times else "-",
                                              "%.2f s" % times[-1] if times else "-"))
    out("  all            %6d" % len(r.injector.faults))
    not_whole = [f for f in r.injector.faults if f["recovered"] is not None]
    for f in not_whole:
        out("  not recovered in %.0f s: %s at %.1f s: %s" % (r.recover_s, f["kind"], f["start"] - t0, f["recovered"]))
        failures.append("the system did not recover from a fault (%s at %.1f s): %s" % (
            f["kind"], f["start"] - t0, f["recovered"]))
    for (kind, rc), n in sorted(r.injector.commands.items(), key=str):
        out("  %s: exit status %s, %d times" % (kind, rc, n))
    for f in r.injector.faults:
        if f["detail"] and f["kind"] in ("restart", "upgrade", "check", "web server", "kill"):
            if f["kind"] != "kill" or not f["detail"].startswith("killed 1 "):
                out("  %s at %.1f s: %s" % (f["kind"], f["start"] - t0, f["detail"][:200]))
    for (rc, text), n in sorted(r.injector.checks.items(), key=str):
        out("  check, %d times, exit %s:" % (n, rc))
        for line in text.splitlines():
            out("    " + line)
    out()

    # Memory and processes.
    s = r.sampler
    out("Processes (sampled every %.2f s; memory every %.0f s)" % (sampler.FAST_S, sampler.FAST_S * sampler.SLOW_EVERY))
    rss = [x[2] for x in s.client]
    fds = [x[3] for x in s.client if x[3] is not None]
    out("  client RSS KiB    first %s  last %s  most %s" % first_last_max(rss))
    out("  client fds        first %s  last %s  most %s" % first_last_max(fds))
    longest = longest_lived(s.client)
    if longest:
        pid, first, last, span = longest
        out("  longest-lived client (pid %d, %.0f s sampled): RSS KiB %d -> %d" % (pid, span, first, last))
    wrss = [x[2] for x in s.web]
    wfds = [x[3] for x in s.web if x[3] is not None]
    out("  web server RSS KiB first %s  last %s  most %s" % first_last_max(wrss))
    out("  web server fds     first %s  last %s  most %s" % first_last_max(wfds))
    out("  web server processes: %d (pids %s)" % (len({x[1] for x in s.web}), sorted({x[1] for x in s.web})))
    out("  client processes over the run: %d; most at once: %d%s" % (
        len(s.client_pids), s.most_clients,
        " (at %.1f s)" % (s.most_clients_at - t0) if s.most_clients > 1 else ""))
    out("  orvane processes at once, most: %d" % s.most_orvane)
    ran = s.two_clients_ran()
    for (a, b), seconds in sorted(ran.items()):
        out("  two clients ran side by side: pids %d and %d, for %.1f s" % (a, b, seconds))
    if ran:
        failures.append("two clients ran side by side (%d times)" % len(ran))
    if rss and max(rss) - rss[0] > CLIENT_GROWTH_KIB:
        failures.append("the client's memory grew by %d KiB, past the bound of %d KiB over its first sample" % (
            max(rss) - rss[0], CLIENT_GROWTH_KIB))
    out("  bound: the client's RSS never more than %d KiB over its first sample (SOAK_CLIENT_GROWTH_KIB)" %
        CLIENT_GROWTH_KIB)
    out()

    # Leftovers.
    out("Leftovers")
    out("  processes of the run, once the load had stopped, beside the web server and one client: %s" % (
        "; ".join("%s pid %d: %s" % (k, pid, cmd) for k, pid, cmd in r.stray_processes) or "none"))
    out("  files in the run folder that were not there before the soak (logs and downloads aside): %s" % (
        ", ".join(r.new_files) or "none"))
    out("  processes of the run once run.sh had stopped: %s" % (
        "; ".join("%s pid %d: %s" % (k, pid, cmd) for k, pid, cmd in r.after_stop) or "none"))
    out("  run.sh's exit status when stopped: %s" % r.run_exit)
    out()

    if totals["lost"]:
        failures.append("%d requests were lost (sent, and no whole answer came)" % totals["lost"])
    if totals["http"]:
        failures.append("%d requests got an HTTP error instead of orvane's line" % totals["http"])
    if totals["bad"]:
        failures.append("%d replies were malformed or of a form the action does not answer with" % totals["bad"])
    refused_outside = [e for e in events if e[4] == "refused" and not web_windows.find(e[0], e[1])]
    if refused_outside:
        failures.append("%d requests found no web server listening outside its restarts" % len(refused_outside))
    return failures


def latency_row(source, a, b):
    def part(v):
        if not v:
            return "%9d %8s %8s %9s" % (0, "-", "-", "-")
        return "%9d %8s %8s %9s" % (len(v), ms(percentile(v, 50)), ms(percentile(v, 99)), ms(v[-1]))
    return "%-12s %s   %s" % (source, part(a), part(b))


def longest_lived(samples):
    spans = {}
    for t, pid, rss, _ in samples:
        if pid not in spans:
            spans[pid] = [t, t, rss, rss]
        spans[pid][1], spans[pid][3] = t, rss
    if not spans:
        return None
    pid, (t1, t2, first, last) = max(spans.items(), key=lambda kv: kv[1][1] - kv[1][0])
    return pid, first, last, t2 - t1

