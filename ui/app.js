// The app's page: a client of orvane and nothing more. Every request is a
// POST of sid and act, so the session never shows in a URL.
'use strict';
(() => {
  const POLL_MS = 3000;
  const TIMEOUT_MS = 20000;          // orvane answers within its own bounds well before this
  const UNBIND_TIMEOUT_MS = 45000;   // the unbinding waits 8 s, then stops the client
  const UNBIND_SECONDS = 8;
  const RETRY_MS = [2000, 4000, 8000, 10000];
  const STEPS = [
    ['initializing', 'Starting up'],
    ['checking_network', 'Checking the network'],
    ['waiting_for_bind', 'Waiting to be bound'],
    ['ready', 'Ready'],
  ];

  // Every error code of orvane, as a sentence a person understands; 5401
  // of an unbinding has two, by whether the client's server failed.
  const ERRORS = {
    5000: 'Your NAS sign-in has expired. Sign in to the NAS again, then open this app again.',
    5802: 'The download client is not installed on this NAS. Install it, then reload this page.',
    5401: 'The download client did not start or does not answer. The page keeps trying.',
    5010: 'The download client is running but did not report its state. The page keeps trying.',
    5402: 'The NAS could not put its answer together. The page keeps trying.',
    3202: 'This page asked the NAS for something it does not know. Update the app, then reload the page.',
    5301: 'The page sent an incomplete request. Reload the page.',
    '5401 unbinding, server': 'The client’s server could not be reached, so the client is still bound. ' +
                              'Check the NAS’s internet connection and try again.',
    '5401 unbinding': 'The client was unbound, but it did not stop. Try unbinding again, or restart the app on the NAS.',
  };
  const NO_SESSION = 'This page does not know who you are. Open the app from the NAS’s web interface.';

  const $ = (id) => document.getElementById(id);
  let sid = '';
  let timer = null;
  let inFlight = false;
  let failures = 0;
  let signedOut = false;
  let unbinding = false;
  let clientStopped = false;
  let shownCode = null;

  function setText(id, text) {
    const el = $(id);
    if (el.textContent !== text) el.textContent = text;
  }

  // The NAS opens the page as …/orvane/#sid=TOKEN: keep the token for this
  // tab only, and take it out of the address bar and the history.
  function takeSession() {
    const match = /(?:^#|&)sid=([^&]*)/.exec(location.hash);
    if (match) {
      sessionStorage.setItem('orvane.sid', decodeURIComponent(match[1]));
      history.replaceState(null, '', location.pathname + location.search);
    }
    return sessionStorage.getItem('orvane.sid') || '';
  }

  async function ask(act, timeoutMs) {
    const abort = new AbortController();
    const timeout = setTimeout(() => abort.abort(), timeoutMs || TIMEOUT_MS);
    try {
      const response = await fetch('cgi-bin/orvane', {
        method: 'POST',
        headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
        body: new URLSearchParams({ sid, act }),
        cache: 'no-store',
        credentials: 'same-origin',
        signal: abort.signal,
      });
      if (!response.ok) throw new Error('HTTP ' + response.status);
      const reply = await response.json();
      if (typeof reply !== 'object' || reply === null || typeof reply.success !== 'boolean') throw new Error('not a reply');
      return reply;
    } finally {
      clearTimeout(timeout);
    }
  }

  function showProblem(text, details) {
    setText('problem-text', text);
    setText('problem-details', details || '');
    $('problem').querySelector('details').hidden = !details;
    $('problem').hidden = false;
  }

  function clearProblem() { $('problem').hidden = true; }

  function details(reply) {
    return 'error_code ' + reply.error_code + (reply.server ? ', server “' + reply.server + '”' : '') +
      (reply.error_msg ? ': ' + reply.error_msg : '');
  }

  function errorSentence(reply) {
    return ERRORS[reply.error_code] || 'Something went wrong on the NAS (error ' + reply.error_code + ').';
  }

  function signOut(text, reply) {
    signedOut = true;
    clearTimeout(timer);
    timer = null;
    setText('headline', 'Signed out');
    showProblem(text, reply ? details(reply) : '');
    forgetInfo();
    $('unbind').disabled = true;
    $('start').disabled = true;
  }

  function connectionLost() {
    failures += 1;
    const wait = RETRY_MS[Math.min(failures, RETRY_MS.length) - 1];
    setText('banner', 'Connection to the NAS lost. Retrying in ' + wait / 1000 + ' s…');
    $('banner').hidden = false;
    schedule(wait);
  }

  function connectionBack() {
    failures = 0;
    $('banner').hidden = true;
  }

  function yesNo(value) { return value ? 'Yes' : 'No'; }

  function drawQr(text) {
    const canvas = $('qr');
    if (typeof qrcode !== 'function') {
      canvas.hidden = true;
      return;
    }
    const qr = qrcode(0, 'M');
    qr.addData(text);
    qr.make();
    const count = qr.getModuleCount();
    const quiet = 4;  // the white border that scanners need
    const cell = Math.max(1, Math.floor(canvas.width / (count + 2 * quiet)));
    const offset = Math.floor((canvas.width - count * cell) / 2);
    const ctx = canvas.getContext('2d');
    ctx.fillStyle = '#fff';
    ctx.fillRect(0, 0, canvas.width, canvas.height);
    ctx.fillStyle = '#000';
    for (let row = 0; row < count; row += 1) {
      for (let col = 0; col < count; col += 1) {
        if (qr.isDark(row, col)) ctx.fillRect(offset + col * cell, offset + row * cell, cell, cell);
      }
    }
    canvas.hidden = false;
  }

  // The client's state is no longer known: no facts from an earlier answer,
  // and no binding code.
  function forgetInfo() {
    $('binding').hidden = true;
    shownCode = null;
    for (const fact of document.querySelectorAll('.facts dd')) setText(fact.id, '–');
  }

  function showInfo(info) {
    const code = !info.bind_status && info.activate_key ? info.activate_key : '';
    let headline = 'Not bound';
    if (info.bind_status) headline = 'Bound to ' + (info.user || 'an account');
    else if (!info.network_status) headline = 'No network connection';
    else if (code) headline = 'Waiting to be bound';
    setText('headline', headline);
    $('binding').hidden = !code;
    if (code && code !== shownCode) {
      setText('code', code);
      drawQr(code);
    }
    shownCode = code;
    setText('f-version', info.ondrel_version || 'unknown');
    setText('f-user', info.user || 'none');
    setText('f-folder', info.share_folder || 'unknown');
    setText('f-disk', info.disk_status ? 'Ready' : 'Not ready');
    setText('f-network', info.network_status ? 'Connected' : 'Not connected');
    setText('f-registered', info.register_status === 0 ? 'Yes' : 'No');
    setText('f-bound', info.bind_status ? 'Yes' : 'No');
    setText('f-ever', yesNo(info.ever_bind_status));
  }

  function showStep(step) {
    const list = $('steps');
    if (!list.children.length) {
      for (const [, label] of STEPS) list.appendChild(document.createElement('li')).textContent = label;
    }
    const at = STEPS.findIndex(([text]) => text === step.executing_step);
    [...list.children].forEach((item, i) => {
      item.className = at >= 0 && i < at ? 'done' : '';
      if (i === at) item.setAttribute('aria-current', 'step');
      else item.removeAttribute('aria-current');
    });
    const other = $('step-other');
    other.hidden = at >= 0;
    if (at < 0) {
      setText('step-other', step.executing_step === 'not running'
        ? 'The download client is not running.'
        : 'Current step: ' + step.executing_step);
    }
    setText('dhcp', 'Network address: ' + (step.is_dhcp ? 'from DHCP' : 'fixed (no DHCP)'));
  }

  function schedule(ms) {
    clearTimeout(timer);
    timer = null;
    if (!signedOut && !unbinding && !document.hidden) timer = setTimeout(refresh, ms);
  }

  // One round: the client's state (which starts the client), then its step.
  async function refresh() {
    timer = null;
    if (signedOut || unbinding || inFlight) return;
    inFlight = true;
    let info = null;
    let step = null;
    try {
      if (!clientStopped) info = await ask('get_information');
      step = await ask('executing_step');
    } catch (error) {
      connectionLost();
      return;
    } finally {
      inFlight = false;
    }
    connectionBack();
    for (const reply of [info, step]) {
      if (reply && !reply.success && reply.error_code === 5000) return signOut(ERRORS[5000], reply);
    }
    if (clientStopped) {
      setText('headline', 'The download client is stopped');
      forgetInfo();
    } else if (info.success) {
      clearProblem();
      showInfo(info);
    } else {
      setText('headline', info.error_code === 5802 ? 'Not installed' : 'The download client has a problem');
      forgetInfo();
      showProblem(errorSentence(info), details(info));
    }
    if (step.success) showStep(step);
    $('unbind').disabled = Boolean(info && info.error_code === 5802);  // nothing to unbind
    schedule(POLL_MS);
  }

  async function unbind() {
    unbinding = true;
    clearTimeout(timer);
    timer = null;
    $('unbind').disabled = true;
    $('start').disabled = true;
    $('outcome').hidden = true;
    $('progress').hidden = false;
    const started = Date.now();
    const tick = () => {
      const seconds = (Date.now() - started) / 1000;
      $('progress-bar').value = Math.min(seconds, UNBIND_SECONDS);
      setText('progress-text', 'Unbinding… ' + Math.floor(seconds) + ' s of about ' + UNBIND_SECONDS + ' s');
    };
    tick();
    const ticker = setInterval(tick, 250);
    while (inFlight) await new Promise((resolve) => setTimeout(resolve, 50));
    let reply = null;
    try {
      reply = await ask('unbind_activate_key', UNBIND_TIMEOUT_MS);
    } catch (error) {
      reply = null;
    }
    clearInterval(ticker);
    $('progress').hidden = true;
    unbinding = false;
    let outcome;
    let technical = '';
    if (!reply) {
      outcome = 'The connection to the NAS was lost during the unbinding, so its outcome is not known. The page checks the state again.';
    } else if (reply.success) {
      outcome = 'Unbound. The download client has stopped.';
      clientStopped = true;
    } else if (reply.error_code === 5000) {
      return signOut(ERRORS[5000], reply);
    } else {
      outcome = reply.error_code === 5401 ? ERRORS['5401 unbinding' + (reply.server ? ', server' : '')] : errorSentence(reply);
      technical = details(reply);
    }
    setText('outcome-text', outcome);
    setText('outcome-details', technical);
    $('outcome-more').hidden = !technical;
    $('outcome').hidden = false;
    $('start').hidden = !clientStopped;
    $('unbind').disabled = false;
    $('start').disabled = false;
    refresh();
  }

  function start() {
    sid = takeSession();
    $('unbind').addEventListener('click', () => {
      $('confirm').returnValue = '';
      $('confirm').showModal();
    });
    // Tab and Shift+Tab go round the dialog's buttons, never out of it.
    $('confirm').addEventListener('keydown', (event) => {
      if (event.key !== 'Tab') return;
      const buttons = [...$('confirm').querySelectorAll('button')];
      const at = buttons.indexOf(document.activeElement);
      const next = (at + (event.shiftKey ? -1 : 1) + buttons.length) % buttons.length;
      buttons[next].focus();
      event.preventDefault();
    });
    $('confirm').addEventListener('close', () => {
      if ($('confirm').returnValue === 'unbind') unbind();
    });
    $('start').addEventListener('click', () => {
      clientStopped = false;
      $('start').hidden = true;
      $('outcome').hidden = true;
      refresh();
    });
    $('copy').addEventListener('click', async () => {
      try {
        await navigator.clipboard.writeText($('code').textContent);
        setText('copy', 'Copied');
      } catch (error) {
        getSelection().selectAllChildren($('code'));
        setText('copy', 'Press Ctrl+C to copy');
      }
      setTimeout(() => setText('copy', 'Copy code'), 2000);
    });
    document.addEventListener('visibilitychange', () => {
      if (document.hidden) {
        clearTimeout(timer);
        timer = null;
      } else if (!timer && !inFlight) {
        refresh();
      }
    });
    if (!sid) return signOut(NO_SESSION);
    refresh();
  }

  start();
})();
