// The app's page, a client of orvane and nothing more: what it does when,
// from opening to signing out.
import { chooseLanguage, loadTexts } from './translation.js';
import { ask, readRelease, useSession } from './requests.js';
import { details, errorSentence, unbindSentence } from './sentences.js';
import * as view from './view.js';

// How often the page asks: every 3 s while it expects a change (the
// client not bound, a set-up step under way, a problem or an unbinding's
// outcome shown), every 15 s while the client is bound, set up and well.
// Never while the tab is hidden; at once on an action or the tab's return.
const POLL_MS = 3000;
const STEADY_POLL_MS = 15000;
const RETRY_MS = [2000, 4000, 8000, 10000];

// What the page does: 'watching' (asks for the state, which starts the
// client), 'stopped' (an unbinding stopped the client: asks only for the
// step, until "Start the client"), 'unbinding', or 'signed-out'.
let mode = 'watching';
let round = null;                  // the polling round under way, a promise
let timer = null;
let failures = 0;
let outcomeShown = false;          // an unbinding's outcome, until "Start the client"

function stopTimer() {
  clearTimeout(timer);
  timer = null;
}

function signOut(key, reply) {
  mode = 'signed-out';
  stopTimer();
  view.showHeadline('headline.signed_out');
  view.showProblem([key], reply ? details(reply) : '');
  view.forgetInfo();
  view.hideOutcome();
  outcomeShown = false;
}

function retryWait() {
  failures += 1;
  return RETRY_MS[Math.min(failures, RETRY_MS.length) - 1];
}

function connectionLost() {
  const wait = retryWait();
  view.showBanner(wait / 1000);
  schedule(wait);
}

// The web server answered with an HTTP error: the NAS is reached, but
// orvane did not run. Uninstalled, the app's address says so: shown then.
function serverError(status) {
  view.hideBanner();
  view.showHeadline('headline.server_error');
  view.forgetInfo();
  view.showProblem(['error.http', { status }], 'HTTP ' + status);
  fetch('./', { cache: 'no-store' }).then((r) => r.ok ? r.text() : view.showProblem(['gone.text'])).then((p) => p?.includes('orvane-uninstalled') && location.reload(), () => {});
  schedule(retryWait());
}

function connectionBack() {
  failures = 0;
  view.hideBanner();
}

function schedule(ms) {
  stopTimer();
  if ((mode === 'watching' || mode === 'stopped') && !document.hidden) timer = setTimeout(refresh, ms);
}

// One round: the client's state (which starts the client), then its step.
function refresh() {
  stopTimer();
  if (!round && (mode === 'watching' || mode === 'stopped')) round = poll().finally(() => { round = null; });
  return round;
}

// A round at once, for an action or the tab's return: after the round
// under way, whose answers may be from before.
function refreshNow() {
  Promise.resolve(round).then(refresh);
}

async function poll() {
  let info = null;
  let step = null;
  try {
    if (mode === 'watching') info = await ask('get_information');
    step = await ask('executing_step');
  } catch (error) {
    if (error.status) serverError(error.status);
    else connectionLost();
    return;
  }
  connectionBack();
  for (const reply of [info, step]) {
    if (reply && !reply.success && reply.error_code === 5000) return signOut('error.5000', reply);
  }
  if (!info) {
    // "Start the client" was pressed during this round: its own round
    // follows at once, so this one shows nothing.
    if (mode !== 'stopped') return;
    view.showHeadline('headline.stopped');
    view.clearProblem();
    view.forgetInfo();
  } else if (info.success) {
    view.clearProblem();
    view.showInfo(info, mode === 'watching');
  } else {
    view.showHeadline(info.error_code === 5802 ? 'headline.not_installed' : 'headline.problem');
    view.forgetInfo();
    view.showProblem(errorSentence(info), details(info));
  }
  if (step.success) view.showStep(step);
  else view.hideStep();
  const steady = info && info.success && info.bind_status && step.success && step.executing_step === view.LAST_STEP;
  schedule(steady && !outcomeShown ? STEADY_POLL_MS : POLL_MS);
}

async function unbind() {
  mode = 'unbinding';
  stopTimer();
  const endProgress = view.showUnbinding(Date.now());
  await round;  // a round under way ends first, so that one request runs at a time
  if (mode === 'signed-out') return endProgress();
  let reply = null;
  let status = 0;
  try {
    reply = await ask('unbind_activate_key');
  } catch (error) {
    status = error.status || 0;
  }
  endProgress();
  if (reply && !reply.success && reply.error_code === 5000) return signOut('error.5000', reply);
  mode = reply && reply.success ? 'stopped' : 'watching';
  // The headline says what the outcome says, never the state from before
  // the unbinding: unbound and stopped; unbound but still running; or,
  // when the outcome leaves the state open, that the page checks it.
  view.forgetInfo();
  if (reply && reply.success) view.showHeadline('headline.stopped');
  else if (reply && reply.error_code === 5401 && !reply.server) view.showHeadline('headline.not_bound');
  else view.showHeadline('checking');
  if (!reply) view.showOutcome(status ? ['unbind.http', { status }] : ['unbind.lost'], status ? 'HTTP ' + status : '', false);
  else if (reply.success) view.showOutcome(['unbind.done'], '', true);
  else view.showOutcome(unbindSentence(reply), details(reply), false);
  outcomeShown = true;
  refresh();
}

// "Start the client", after an unbinding stopped it.
function startClient() {
  mode = 'watching';
  view.hideOutcome();
  outcomeShown = false;
  view.showHeadline('checking');
  refreshNow();  // after the round under way, which asked only for the step
}

function wire() {
  view.wireConfirm(unbind, refreshNow);
  view.wireCopy(refreshNow);
  view.$('start').addEventListener('click', startClient);
  // The NAS may point an open page at another session or language.
  window.addEventListener('hashchange', () => {
    if (new URLSearchParams(location.hash.slice(1)).has('sid')) location.reload();
  });
  document.addEventListener('visibilitychange', () => {
    if (document.hidden) stopTimer();
    else refreshNow();
  });
}

// The NAS opens the page as …/orvane/#sid=TOKEN, maybe with &lang=TAG:
// keep both for this tab only, and take them out of the address bar and
// the history.
function takeFragment() {
  const fragment = new URLSearchParams(location.hash.slice(1));
  if (fragment.has('sid')) {
    sessionStorage.setItem('orvane.sid', fragment.get('sid'));
    if (fragment.has('lang')) sessionStorage.setItem('orvane.lang', fragment.get('lang'));
    else sessionStorage.removeItem('orvane.lang');
    history.replaceState(null, '', location.pathname + location.search);
  }
  return { sid: sessionStorage.getItem('orvane.sid') || '', lang: sessionStorage.getItem('orvane.lang') || '' };
}

// Opens the page: the session, the texts in the chosen language (else
// English; while neither loads, retried as a lost connection), then the
// first round of polling.
async function openPage() {
  const { sid, lang } = takeFragment();
  useSession(sid);
  let loaded = null;
  for (const code of new Set([chooseLanguage(lang), 'en'])) {
    try {
      await loadTexts(code);
      loaded = code;
      break;
    } catch (error) {
      // the next one, English
    }
  }
  if (!loaded) return setTimeout(openPage, retryWait());
  view.translatePage(loaded);
  readRelease().then(view.showRelease);
  wire();
  if (!sid) return signOut('no_session');
  refresh();
}

openPage();
