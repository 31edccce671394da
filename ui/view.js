// Drawing the page: every change of what it shows goes through here.
import { pieces, t } from './translation.js';
import { plain } from './sentences.js';

const STEPS = ['initializing', 'checking_network', 'waiting_for_bind', 'ready'];
export const LAST_STEP = STEPS[STEPS.length - 1];
const UNBIND_SECONDS = 8;  // orvane's wait between unbinding and stopping the client

export const $ = (id) => document.getElementById(id);
let shownCode = null;

export function setText(id, text) {
  const el = $(id);
  if (el.textContent !== text || el.children.length) el.textContent = text;
  delete el.dataset.shown;
}

// A key's text in an element, each value in a <bdi> of its own, so that
// a value's direction never reorders the sentence's words.
export function fill(id, key, values) {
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

// The page's fixed texts in the language loaded (code).
export function translatePage(code) {
  document.documentElement.lang = code;
  document.title = t('title');
  for (const el of document.querySelectorAll('[data-t]')) el.textContent = t(el.dataset.t, { total: UNBIND_SECONDS });
  for (const el of document.querySelectorAll('[data-t-label]')) el.setAttribute('aria-label', t(el.dataset.tLabel));
}

export function showHeadline(key, values) { fill('headline', key, values); }

// sentence is [key, values] for fill.
export function showProblem(sentence, details) {
  fill('problem-text', ...sentence);
  setText('problem-details', details || '');
  $('problem').querySelector('details').hidden = !details;
  $('problem').hidden = false;
}

export function clearProblem() { $('problem').hidden = true; }

export function showBanner(seconds) {
  setText('banner', t('banner.lost', { seconds }));
  $('banner').hidden = false;
}

export function hideBanner() { $('banner').hidden = true; }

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

// The client's state is unknown: no facts, step, binding code or unbinding.
export function forgetInfo() {
  $('binding').hidden = true;
  $('steps-card').hidden = true;
  $('state-card').hidden = true;
  $('unbind-card').hidden = true;
  shownCode = null;
}

// get_information's answer; canUnbind is false while the page may not
// offer an unbinding (one is under way).
export function showInfo(info, canUnbind) {
  const code = !info.bind_status && info.activate_key ? plain(info.activate_key) : '';
  let headline = ['headline.not_bound'];
  if (info.bind_status) headline = info.user ? ['headline.bound', { user: plain(info.user) }] : ['headline.bound_unnamed'];
  else if (!info.network_status) headline = ['headline.no_network'];
  else if (code) headline = ['headline.waiting'];
  showHeadline(...headline);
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
  // Only a bound client has something to unbind.
  $('unbind-card').hidden = !info.bind_status || !canUnbind;
}

// The key that signed the install, as root judged it.
export function showRelease(text) {
  const key = /\njudged: key (\w+)\n$/.exec(text);
  setText('f-release', key ? t('value.signed', { key: key[1] }) : t('value.unsigned'));
}

// The set-up step; a stopped client ("not running") has none to show.
export function showStep(step) {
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

export function hideStep() { $('steps-card').hidden = true; }

// The unbinding under way, from the moment it started (a Date.now()):
// the progress, updated until the returned function is called.
export function showUnbinding(started) {
  $('unbind-card').hidden = true;
  $('outcome').hidden = true;
  $('start').hidden = true;
  $('progress').hidden = false;
  $('outcome-card').hidden = false;
  const tick = () => {
    const seconds = (Date.now() - started) / 1000;
    $('progress-bar').value = Math.min(seconds, UNBIND_SECONDS);
    setText('progress-text', t('unbind.progress', { seconds: Math.floor(seconds), total: UNBIND_SECONDS }));
  };
  tick();
  const ticker = setInterval(tick, 250);
  return () => clearInterval(ticker);
}

// sentence is [key, values] for fill; offerStart shows "Start the client"
// (and gives it the focus).
export function showOutcome(sentence, technical, offerStart) {
  $('progress').hidden = true;
  fill('outcome-text', ...sentence);
  setText('outcome-details', technical);
  $('outcome-more').hidden = !technical;
  $('outcome').hidden = false;
  $('start').hidden = !offerStart;
  if (offerStart) $('start').focus();
}

export function hideOutcome() { $('outcome-card').hidden = true; }

// The confirmation dialog of an unbinding; confirmed runs once it is
// answered "Unbind", cancelled once it is closed any other way.
export function wireConfirm(confirmed, cancelled) {
  const dialog = $('confirm');
  $('unbind').addEventListener('click', () => {
    dialog.returnValue = '';
    dialog.showModal();
  });
  // Tab and Shift+Tab go round the dialog's buttons, never out of it.
  dialog.addEventListener('keydown', (event) => {
    if (event.key !== 'Tab') return;
    const buttons = [...dialog.querySelectorAll('button')];
    const at = buttons.indexOf(document.activeElement);
    const next = (at + (event.shiftKey ? -1 : 1) + buttons.length) % buttons.length;
    buttons[next].focus();
    event.preventDefault();
  });
  dialog.addEventListener('close', () => (dialog.returnValue === 'unbind' ? confirmed : cancelled)());
}

// Copies the binding code shown; copied runs after each press.
export function wireCopy(copied) {
  $('copy').addEventListener('click', async () => {
    try {
      await navigator.clipboard.writeText(shownCode);
      setText('copy', t('binding.copied'));
    } catch (error) {
      getSelection().selectAllChildren($('code'));
      setText('copy', t('binding.copy_by_hand'));
    }
    setTimeout(() => setText('copy', t('binding.copy')), 2000);
    copied();
  });
}
