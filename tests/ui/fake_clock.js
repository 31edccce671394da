// A clock for the page that the test moves, put in before the page's own
// scripts run: setTimeout, setInterval, their clears and Date.now run on
// it. It follows the real clock until the test stops it; from then on time
// moves only when the test advances it, and the timers due fire in order,
// each at its own time. It also follows the page's fetches, so the test
// knows when the page has nothing under way.
//
//   orvaneClock.stop()        time stands still
//   orvaneClock.advance(ms)   time moves on by ms (stopped clock only)
//   orvaneClock.next()        ms until the next timer is due, or null
//   orvaneClock.settled()     no fetch is under way, and the page has set
//                             a timer since the last one ended, or has none
//                             (a timer set before is a fetch's own time bound)
(() => {
  const realSetTimeout = window.setTimeout.bind(window);
  const realClearTimeout = window.clearTimeout.bind(window);
  const realNow = Date.now.bind(Date);
  const realFetch = window.fetch.bind(window);
  const timers = new Map();  // id: { due, every, run, made }
  let stoppedAt = null;
  let lastId = 0;
  let events = 0;            // timers made and fetches ended, in order
  let fetching = 0;
  let fetchEnded = 0;
  let wake = null;

  const now = () => (stoppedAt === null ? realNow() : stoppedAt);
  const earliest = () => [...timers.entries()].reduce((a, b) => (a && a[1].due <= b[1].due ? a : b), null);

  function fire(id, timer) {
    if (timer.every === null) timers.delete(id);
    else timer.due += timer.every;
    try {
      timer.run();
    } catch (error) {
      realSetTimeout(() => { throw error; });
    }
  }

  // While the clock follows the real one, one real timer wakes it for the
  // earliest of its timers.
  function arm() {
    realClearTimeout(wake);
    wake = null;
    const first = earliest();
    if (stoppedAt !== null || !first) return;
    wake = realSetTimeout(() => {
      wake = null;
      for (let due = earliest(); due && due[1].due <= realNow(); due = earliest()) fire(...due);
      arm();
    }, Math.max(0, first[1].due - realNow()));
  }

  function make(run, ms, args, repeat) {
    const delay = Math.max(0, Number(ms) || 0);
    lastId += 1;
    events += 1;
    timers.set(lastId, { due: now() + delay, every: repeat ? Math.max(1, delay) : null, run: () => run(...args), made: events });
    arm();
    return lastId;
  }

  function clear(id) {
    timers.delete(id);
    arm();
  }

  window.setTimeout = (run, ms, ...args) => make(run, ms, args, false);
  window.setInterval = (run, ms, ...args) => make(run, ms, args, true);
  window.clearTimeout = clear;
  window.clearInterval = clear;
  Date.now = now;
  window.fetch = (...args) => {
    fetching += 1;
    const ended = () => {
      fetching -= 1;
      events += 1;
      fetchEnded = events;
    };
    return realFetch(...args).then((response) => { ended(); return response; }, (error) => { ended(); throw error; });
  };

  window.orvaneClock = {
    stop() {
      if (stoppedAt === null) stoppedAt = realNow();
      arm();
    },
    advance(ms) {
      if (stoppedAt === null) throw new Error('advance needs a stopped clock');
      const until = stoppedAt + ms;
      for (let due = earliest(); due && due[1].due <= until; due = earliest()) {
        stoppedAt = Math.max(stoppedAt, due[1].due);
        fire(...due);
      }
      stoppedAt = until;
    },
    next() {
      const first = earliest();
      return first ? Math.max(0, first[1].due - now()) : null;
    },
    settled() {
      if (fetching) return false;
      const made = [...timers.values()].map((timer) => timer.made);
      return made.length === 0 || Math.max(...made) > fetchEnded;
    },
  };
})();
