// Talking to orvane: every request is a POST of sid and act, so the
// session never shows in a URL.

// orvane's longest answer to a request but the unbinding is about 22 s:
// get_information with a client that another request is starting (1 s to
// ask it, 5 s for the other start, 5 s for its own), then its status (3 s),
// the settings file's lock (5 s) and the download folder (3 s). The page
// waits longer, so it only ever reports an answer that orvane gave.
const TIMEOUT_MS = 30000;
// The unbinding's own bounds: the call (3 s), the wait (8 s), then the
// stop of a client that does not answer (1 s asked, 3 s waited, 2 s after
// SIGTERM, 1 s after SIGKILL): about 18 s. The page waits far longer.
const UNBIND_TIMEOUT_MS = 45000;

let sid = '';

export function useSession(token) {
  sid = token;
}

// orvane's reply to act; throws when none came (with status set on the
// web server's HTTP error).
export async function ask(act) {
  const abort = new AbortController();
  const timeout = setTimeout(() => abort.abort(), act === 'unbind_activate_key' ? UNBIND_TIMEOUT_MS : TIMEOUT_MS);
  try {
    const response = await fetch('cgi-bin/orvane', {
      method: 'POST',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: new URLSearchParams({ sid, act }),
      cache: 'no-store',
      credentials: 'same-origin',
      signal: abort.signal,
    });
    // The web server answered, but not with orvane's reply.
    if (!response.ok) throw Object.assign(new Error('HTTP ' + response.status), { status: response.status });
    const reply = await response.json();
    if (typeof reply !== 'object' || reply === null || typeof reply.success !== 'boolean') throw new Error('not a reply');
    return reply;
  } finally {
    clearTimeout(timeout);
  }
}
