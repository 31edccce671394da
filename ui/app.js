// The app's page: a client of orvane and nothing more. Every request is a
// POST of sid and act, so the session never shows in a URL.
'use strict';
(() => {
  const POLL_MS = 3000;
  const TIMEOUT_MS = 20000;          // orvane answers within its own bounds well before this
  // The unbinding's own bounds: the call (3 s), the wait (8 s), then the
  // stop of a client that does not answer (1 s asked, 3 s waited, 2 s after
  // SIGTERM, 1 s after SIGKILL): about 18 s. The page waits far longer, so
  // it only ever reports an outcome that orvane gave.
  const UNBIND_TIMEOUT_MS = 45000;
  const UNBIND_SECONDS = 8;
  const RETRY_MS = [2000, 4000, 8000, 10000];
  const STEPS = ['initializing', 'checking_network', 'waiting_for_bind', 'ready'];
  // The languages of lang/*.json; English is the reference and the fall-back.
  const LANGUAGES = ['en', 'de', 'fr', 'es', 'zh-CN', 'ja'];
  // Client results (the number that ends error_msg) that have a sentence of
  // their own, in lang/*.json as "cause.N" and, for an unbinding, "unbind.cause.N".
  const CAUSES = [-3, -13, -110, -111, -113];
  const UNBIND_CAUSES = [-13, -110, -111, -113];
  // The package's folder on the NAS, fixed when the package was built
  // (index.html's <meta name="orvane-package">): the sentences that send
  // the owner to the check name it in full, as {check}.
  // A page served unbuilt, straight from ui/, names no folder (only an
  // absolute path counts) and says init/orvane.sh check.
  const PACKAGE = (document.querySelector('meta[name="orvane-package"]') || {}).content || '';
  const CHECK = (PACKAGE.startsWith('/') ? PACKAGE + '/' : '') + 'init/orvane.sh check';
  // Characters that are not seen but change what is: C0 and C1 controls,
  // format characters (bidi embeddings, overrides, isolates and marks,
  // zero-width characters, the byte order mark) and the line and paragraph
  // separators.
  const INVISIBLE = /[\p{Cc}\p{Cf}\p{Zl}\p{Zp}]/gu;

  const $ = (id) => document.getElementById(id);
  let texts = {};
  let sid = '';
  // What the page does: 'watching' (asks for the state, which starts the
  // client), 'stopped' (an unbinding stopped the client: asks only for the
  // step, until "Start the client"), 'unbinding', or 'signed-out'.
  let mode = 'watching';
  let round = null;                  // the polling round under way, a promise
  let timer = null;
  let failures = 0;
  let shownCode = null;

  function has(key) {
    return Object.prototype.hasOwnProperty.call(texts, key);
  }

  // A text from the client (or from orvane about it) as the page shows it:
  // each invisible character written out as <U+XXXX>. What is shown,
  // copied and put in the QR code is this one string.
  function plain(text) {
    return String(text).replace(INVISIBLE, (c) => '<U+' + c.codePointAt(0).toString(16).toUpperCase().padStart(4, '0') + '>');
  }

  // The pieces of a key's text: strings, and for each {name} that values
  // (or the page itself: check) fills, its value.
  function pieces(key, values) {
    const all = Object.assign({ check: CHECK }, values);
    const text = has(key) ? texts[key] : key;
    return text.split(/(\{\w+\})/).map((part, i) => {
      const name = i % 2 ? part.slice(1, -1) : null;
      return name === null ? part : name in all ? { value: String(all[name]) } : part;
    });
  }

  // The text of a key, each {name} replaced by its value as it stands.
  function t(key, values) {
    return pieces(key, values).map((piece) => (typeof piece === 'string' ? piece : piece.value)).join('');
  }

  function setText(id, text) {
    const el = $(id);
    if (el.textContent !== text || el.children.length) el.textContent = text;
    delete el.dataset.shown;
  }

  // Shows a key's text in an element, each value that fills it isolated in
  // a <bdi> of its own (direction from its own letters), so a value's
  // direction never reorders the sentence's own words.
  function fill(id, key, values) {
    const el = $(id);
    const made = pieces(key, values);
    const shown = JSON.stringify(made);
    if (el.dataset.shown === shown) return;
    el.replaceChildren(...made.map((piece) => {
      if (typeof piece === 'string') return piece;
      const bdi = document.createElement('bdi');
      bdi.textContent = piece.value;
      return bdi;
    }));
    el.dataset.shown = shown;
  }

  // The shipped language that a language tag asks for (de-AT gives de,
  // zh-Hans-CN gives zh-CN), or '' when none fits.
  function shipped(tag) {
    const lower = String(tag).toLowerCase();
    const exact = LANGUAGES.find((code) => code.toLowerCase() === lower);
    if (exact) return exact;
    const [primary, ...rest] = lower.split('-');
    if (primary === 'zh') return rest.some((part) => ['hant', 'tw', 'hk', 'mo'].includes(part)) ? '' : 'zh-CN';
    return LANGUAGES.includes(primary) ? primary : '';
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
    return sessionStorage.getItem('orvane.sid') || '';
  }

  // The language that the NAS names wins, then the browser's, then English.
  function chooseLanguage() {
    const asked = [sessionStorage.getItem('orvane.lang') || '', ...(navigator.languages || [navigator.language])];
    return asked.map(shipped).find(Boolean) || 'en';
  }

  async function loadTexts(code) {
    const response = await fetch('lang/' + code + '.json', { cache: 'no-cache', credentials: 'same-origin' });
    if (!response.ok) throw new Error('HTTP ' + response.status);
    texts = await response.json();
    document.documentElement.lang = code;
    document.title = t('title');
    for (const el of document.querySelectorAll('[data-t]')) el.textContent = t(el.dataset.t, { total: UNBIND_SECONDS });
    for (const el of document.querySelectorAll('[data-t-label]')) el.setAttribute('aria-label', t(el.dataset.tLabel));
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
      // The web server answered, but not with orvane's reply.
      if (!response.ok) throw Object.assign(new Error('HTTP ' + response.status), { status: response.status });
      const reply = await response.json();
      if (typeof reply !== 'object' || reply === null || typeof reply.success !== 'boolean') throw new Error('not a reply');
      return reply;
    } finally {
      clearTimeout(timeout);
    }
  }

  // text is a sentence: [key, values] for fill.
  function showProblem(text, details) {
    fill('problem-text', ...text);
    setText('problem-details', details || '');
    $('problem').querySelector('details').hidden = !details;
    $('problem').hidden = false;
  }

  function clearProblem() { $('problem').hidden = true; }

  function details(reply) {
    return 'error_code ' + reply.error_code + (reply.server ? ', server “' + plain(reply.server) + '”' : '') +
      (reply.error_msg ? ': ' + plain(reply.error_msg) : '');
  }

  // The client's result at the end of error_msg: "Permission denied (-13)" gives -13.
  function clientResult(reply) {
    const match = /\((-?\d+)\)$/.exec(reply.error_msg || '');
    return match ? Number(match[1]) : 0;
  }

  // The sentence of an error reply, as [key, values]: the client's result
  // names the cause where it can, else the error code does.
  function errorSentence(reply) {
    const result = clientResult(reply);
    if ((reply.error_code === 5401 || reply.error_code === 5010) && CAUSES.includes(result)) return ['cause.' + result];
    if (has('error.' + reply.error_code)) return ['error.' + reply.error_code];
    return ['error.other', { code: reply.error_code }];
  }

  // A failed unbinding: with "server", the unbinding call itself failed;
  // without, the client was unbound but did not stop.
  function unbindSentence(reply) {
    if (reply.error_code !== 5401) return errorSentence(reply);
    if (!reply.server) return ['unbind.not_stopped'];
    const result = clientResult(reply);
    return UNBIND_CAUSES.includes(result) ? ['unbind.cause.' + result] : ['unbind.failed'];
  }

  function stopTimer() {
    clearTimeout(timer);
    timer = null;
  }

  function signOut(text, reply) {
    mode = 'signed-out';
    stopTimer();
    setText('headline', t('headline.signed_out'));
    showProblem([text], reply ? details(reply) : '');
    forgetInfo();
    $('outcome-card').hidden = true;
  }

  function retryWait() {
    failures += 1;
    return RETRY_MS[Math.min(failures, RETRY_MS.length) - 1];
  }

  function connectionLost() {
    const wait = retryWait();
    setText('banner', t('banner.lost', { seconds: wait / 1000 }));
    $('banner').hidden = false;
    schedule(wait);
  }

  // The web server answered with an HTTP error: the NAS is reached, but
  // orvane did not run.
  function serverError(status) {
    $('banner').hidden = true;
    setText('headline', t('headline.server_error'));
    forgetInfo();
    showProblem(['error.http', { status }], 'HTTP ' + status);
    schedule(retryWait());
  }

  function connectionBack() {
    failures = 0;
    $('banner').hidden = true;
  }

  function drawQr(text) {
    const canvas = $('qr');
    if (typeof qrcode !== 'function') {
      canvas.hidden = true;
      return;
    }
    qrcode.stringToBytes = qrcode.stringToBytesFuncs['UTF-8'];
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

  // The client's state is no longer known: no facts or step from an earlier
  // answer, no binding code and nothing to unbind.
  function forgetInfo() {
    $('binding').hidden = true;
    $('steps-card').hidden = true;
    $('state-card').hidden = true;
    $('unbind-card').hidden = true;
    shownCode = null;
  }

  function showInfo(info) {
    const code = !info.bind_status && info.activate_key ? plain(info.activate_key) : '';
    let headline = ['headline.not_bound'];
    if (info.bind_status) headline = info.user ? ['headline.bound', { user: plain(info.user) }] : ['headline.bound_unnamed'];
    else if (!info.network_status) headline = ['headline.no_network'];
    else if (code) headline = ['headline.waiting'];
    fill('headline', ...headline);
    $('binding').hidden = !code;
    if (code && code !== shownCode) {
      setText('code', code);
      drawQr(code);
    }
    shownCode = code;
    const yesNo = (value) => t(value ? 'value.yes' : 'value.no');
    setText('f-version', info.ondrel_version ? plain(info.ondrel_version) : t('value.unknown'));
    setText('f-user', info.user ? plain(info.user) : t('value.none'));
    setText('f-folder', info.share_folder ? plain(info.share_folder) : t('value.unknown'));
    setText('f-disk', t(info.disk_status ? 'value.ready' : 'value.not_ready'));
    setText('f-network', t(info.network_status ? 'value.connected' : 'value.not_connected'));
    setText('f-registered', yesNo(info.register_status === 0));
    setText('f-bound', yesNo(info.bind_status));
    setText('f-ever', yesNo(info.ever_bind_status));
    $('state-card').hidden = false;
    // Only a bound client has something to unbind, and never twice at once.
    $('unbind-card').hidden = !info.bind_status || mode !== 'watching';
  }

  // The set-up step; a stopped client ("not running") has none to show.
  function showStep(step) {
    const list = $('steps');
    if (!list.children.length) {
      for (const name of STEPS) list.appendChild(document.createElement('li')).dataset.t = 'step.' + name;
    }
    const at = STEPS.indexOf(step.executing_step);
    [...list.children].forEach((item, i) => {
      item.textContent = t(item.dataset.t);
      item.className = at >= 0 && i < at ? 'done' : '';
      if (i === at) item.setAttribute('aria-current', 'step');
      else item.removeAttribute('aria-current');
    });
    $('step-other').hidden = at >= 0;
    if (at < 0) fill('step-other', 'step.other', { step: plain(step.executing_step) });
    setText('dhcp', t(step.is_dhcp ? 'dhcp.yes' : 'dhcp.no'));
    $('steps-card').hidden = step.executing_step === 'not running';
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
      setText('headline', t('headline.stopped'));
      clearProblem();
      forgetInfo();
    } else if (info.success) {
      clearProblem();
      showInfo(info);
    } else {
      setText('headline', t(info.error_code === 5802 ? 'headline.not_installed' : 'headline.problem'));
      forgetInfo();
      showProblem(errorSentence(info), details(info));
    }
    if (step.success) showStep(step);
    else $('steps-card').hidden = true;
    schedule(POLL_MS);
  }

  // text is a sentence: [key, values] for fill.
  function showOutcome(text, technical) {
    $('progress').hidden = true;
    fill('outcome-text', ...text);
    setText('outcome-details', technical);
    $('outcome-more').hidden = !technical;
    $('outcome').hidden = false;
    $('start').hidden = mode !== 'stopped';
  }

  async function unbind() {
    mode = 'unbinding';
    stopTimer();
    $('unbind-card').hidden = true;
    $('outcome').hidden = true;
    $('start').hidden = true;
    $('progress').hidden = false;
    $('outcome-card').hidden = false;
    const started = Date.now();
    const tick = () => {
      const seconds = (Date.now() - started) / 1000;
      $('progress-bar').value = Math.min(seconds, UNBIND_SECONDS);
      setText('progress-text', t('unbind.progress', { seconds: Math.floor(seconds), total: UNBIND_SECONDS }));
    };
    tick();
    const ticker = setInterval(tick, 250);
    await round;  // a round under way ends first, so that one request runs at a time
    if (mode === 'signed-out') return clearInterval(ticker);
    let reply = null;
    let status = 0;
    try {
      reply = await ask('unbind_activate_key', UNBIND_TIMEOUT_MS);
    } catch (error) {
      status = error.status || 0;
    }
    clearInterval(ticker);
    if (reply && !reply.success && reply.error_code === 5000) return signOut('error.5000', reply);
    mode = reply && reply.success ? 'stopped' : 'watching';
    // The headline says what the outcome says, never the state from before
    // the unbinding: unbound and stopped; unbound but still running; or,
    // when the outcome leaves the state open, that the page checks it.
    forgetInfo();
    if (reply && reply.success) setText('headline', t('headline.stopped'));
    else if (reply && reply.error_code === 5401 && !reply.server) setText('headline', t('headline.not_bound'));
    else setText('headline', t('checking'));
    if (!reply) {
      showOutcome(status ? ['unbind.http', { status }] : ['unbind.lost'], status ? 'HTTP ' + status : '');
    } else if (reply.success) {
      showOutcome(['unbind.done'], '');
      $('start').focus();
    } else {
      showOutcome(unbindSentence(reply), details(reply));
    }
    refresh();
  }

  function wire() {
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
      mode = 'watching';
      $('outcome-card').hidden = true;
      setText('headline', t('checking'));
      // After the round under way, which asked only for the step.
      Promise.resolve(round).then(refresh);
    });
    $('copy').addEventListener('click', async () => {
      try {
        await navigator.clipboard.writeText(shownCode);
        setText('copy', t('binding.copied'));
      } catch (error) {
        getSelection().selectAllChildren($('code'));
        setText('copy', t('binding.copy_by_hand'));
      }
      setTimeout(() => setText('copy', t('binding.copy')), 2000);
    });
    // The NAS may point an open page at another session or language.
    window.addEventListener('hashchange', () => {
      if (new URLSearchParams(location.hash.slice(1)).has('sid')) location.reload();
    });
    document.addEventListener('visibilitychange', () => {
      if (document.hidden) stopTimer();
      else if (!timer && !round) refresh();
    });
  }

  async function start() {
    sid = takeFragment();
    // The chosen language, else English; while neither loads, try again
    // on the retry schedule of a lost connection.
    for (const code of new Set([chooseLanguage(), 'en'])) {
      try {
        await loadTexts(code);
        break;
      } catch (error) {
        if (code === 'en') return setTimeout(start, retryWait());
      }
    }
    wire();
    if (!sid) return signOut('no_session');
    refresh();
  }

  start();
})();
