// Talking to orvane: a POST of sid and act, so no URL shows the session.

// orvane answers within about 22 s (get_information while another request
// starts the client: 1 + 5 + 5 s, its status 3 s, the settings lock 5 s,
// the download folder 3 s); the page waits longer, so it reports only
// orvane's answers.
const TIMEOUT_MS = 30000;
// The unbinding: the call 3 s, the wait 8 s, the stop of a client that
// does not answer 1 + 3 + 2 + 1 s; about 18 s.
const UNBIND_TIMEOUT_MS = 45000;

let sid = '';

// web/release.txt, or ''.
export const readRelease = () => fetch('release.txt', { cache: 'no-store' }).then((r) => (r.ok ? r.text() : ''), () => '');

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
