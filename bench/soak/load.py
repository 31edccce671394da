"""The load generators (processes of their own, one thread per connection,
each sending its next request as soon as the last one is answered) and
the page-like poller; every reply is checked (replies.py) and tallied."""
import array
import os
import pickle
import random
import threading
import time

import http_post
import replies

# What the load generators send: the two actions that the page polls with,
# and now and then a request whose right answer is an error reply.
MIX = [("get_information", 48), ("executing_step", 48), ("unknown act", 2), ("no act", 1), ("no session", 1)]
TIMEOUT_S = 60
PAGE_TIMEOUT_S = 30  # the page gives up on a request after this long
PAGE_POLL_S = 3
PAGE_STEADY_POLL_S = 15
EVENTS_KEPT = 200000
# What each load connection waits after an answer before its next request:
# with none, 40 connections of CGI runs take most of a shared machine.
PAUSE_S = int(os.environ.get("SOAK_PAUSE_MS", "100")) / 1000.0


class Tally:
    """Every request of one source: how many of each name and outcome, the
    start and latency of every well-formed reply, and one event for each
    request that did not end in a success reply (or that was slower than
    the page waits)."""

    def __init__(self, source):
        self.source = source
        self.sent = {}
        self.outcomes = {}
        self.starts = array.array("d")
        self.latencies = array.array("d")
        self.events = []
        self.events_dropped = 0
        self.lock = threading.Lock()

    # A pickled tally leaves its lock behind and gets a new one.
    def __getstate__(self):
        state = dict(self.__dict__)
        del state["lock"]
        return state

    def __setstate__(self, state):
        self.__dict__.update(state)
        self.lock = threading.Lock()

    def event(self, answer, name, kind, detail):
        if len(self.events) < EVENTS_KEPT:
            self.events.append((answer.start, answer.end, self.source, name, kind, detail))
        else:
            self.events_dropped += 1

    def add(self, name, answer):
        """The reply's members when it was a well-formed reply, else None."""
        members = None
        with self.lock:
            self.sent[name] = self.sent.get(name, 0) + 1
            if answer.outcome != "reply":
                kind, detail = answer.outcome, answer.detail
            elif answer.status != 200:
                kind, detail = "http", str(answer.status)
            else:
                why, members = replies.check(name, answer.body)
                if why:
                    kind, detail = "bad", "%s: %r" % (why, answer.body[:300])
                else:
                    self.starts.append(answer.start)
                    self.latencies.append(answer.end - answer.start)
                    if answer.end - answer.start > PAGE_TIMEOUT_S:
                        self.event(answer, name, "slow", "%.1f s" % (answer.end - answer.start))
                    success = members[0][1]
                    if success or replies.REQUESTS[name][2] is None or name == "no session":
                        kind, detail = ("success" if success else "expected"), ""
                    else:
                        code = members[1][1]
                        kind = "error"
                        detail = str(code) + (" ondrel server" if len(members) == 4 else "")
                        if code in (5401, 5010):
                            detail += " " + members[-1][1]
            self.outcomes[kind] = self.outcomes.get(kind, 0) + 1
            if kind not in ("success", "expected"):
                self.event(answer, name, kind, detail)
        return members


def ask(target, tally, name, timeout=TIMEOUT_S):
    port, path, sid = target
    answer = http_post.post(port, path, replies.body_of(name, sid), timeout)
    return answer, tally.add(name, answer)


def generator(source, concurrency, target, stop, out_path, seed):
    """Runs in a process of its own until stop is set; writes its tally."""
    tally = Tally(source)
    names = [n for n, _ in MIX]
    weights = [w for _, w in MIX]

    def connection(i):
        rng = random.Random("%s-%d-%d" % (source, seed, i))
        while not stop.is_set():
            ask(target, tally, rng.choices(names, weights)[0])
            if PAUSE_S:
                stop.wait(PAUSE_S)

    threads = [threading.Thread(target=connection, args=(i,), daemon=True) for i in range(concurrency)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    with open(out_path, "wb") as f:
        pickle.dump(tally, f)


def page(target, tally, stop):
    """As the page polls: get_information then executing_step, one after
    the other, every 3 s, or every 15 s while all is bound, set up and
    well."""
    while not stop.is_set():
        _, info = ask(target, tally, "get_information", PAGE_TIMEOUT_S)
        _, step = ask(target, tally, "executing_step", PAGE_TIMEOUT_S)
        steady = (info and info[0][1] and dict(info)["bind_status"] and step and step[0][1]
                  and dict(step)["executing_step"] == "ready")
        stop.wait(PAGE_STEADY_POLL_S if steady else PAGE_POLL_S)
