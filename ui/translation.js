// The page's texts: which language to show, loading its file, and filling
// a key's text with its values.

// The languages of lang/*.json, which the build writes into index.html's
// <meta name="orvane-languages"> from the files themselves. A page served
// unbuilt, straight from ui/, has no list and speaks English, the
// reference and the fall-back.
const LIST = (document.querySelector('meta[name="orvane-languages"]') || {}).content || '';
const LANGUAGES = LIST.split(/\s+/).filter((tag) => /^[a-z]{2,3}(-[A-Za-z0-9]+)*$/.test(tag));
// The package's folder on the NAS, fixed when the package was built
// (index.html's <meta name="orvane-package">): the sentences that send
// the owner to the check name it in full, as {check}.
// A page served unbuilt names no folder (only an absolute path counts)
// and says init/orvane.sh check.
const PACKAGE = (document.querySelector('meta[name="orvane-package"]') || {}).content || '';
const CHECK = (PACKAGE.startsWith('/') ? PACKAGE + '/' : '') + 'init/orvane.sh check';

let texts = {};

export function has(key) {
  return Object.hasOwn(texts, key);
}

// The pieces of a key's text: strings, and for each {name} that values
// (or the page itself: check) fills, its value.
export function pieces(key, values) {
  const all = Object.assign({ check: CHECK }, values);
  const text = has(key) ? texts[key] : key;
  return text.split(/(\{\w+\})/).map((part, i) => {
    const name = i % 2 ? part.slice(1, -1) : null;
    return name === null ? part : name in all ? { value: String(all[name]) } : part;
  });
}

// The text of a key, each {name} replaced by its value as it stands.
export function t(key, values) {
  return pieces(key, values).map((piece) => (typeof piece === 'string' ? piece : piece.value)).join('');
}

// The shipped language that a language tag asks for (de-AT gives de,
// zh-Hans-CN gives zh-CN), or '' when none fits.
function shipped(tag) {
  const lower = String(tag).toLowerCase();
  const exact = LANGUAGES.find((code) => code.toLowerCase() === lower);
  if (exact) return exact;
  const [primary, ...rest] = lower.split('-');
  if (primary === 'zh') {
    const traditional = rest.some((part) => ['hant', 'tw', 'hk', 'mo'].includes(part));
    return !traditional && LANGUAGES.includes('zh-CN') ? 'zh-CN' : '';
  }
  return LANGUAGES.includes(primary) ? primary : '';
}

// The language that the NAS names (named) wins, then the browser's, then
// English.
export function chooseLanguage(named) {
  const asked = [named || '', ...(navigator.languages || [navigator.language])];
  return asked.map(shipped).find(Boolean) || 'en';
}

export async function loadTexts(code) {
  const response = await fetch('lang/' + code + '.json', { cache: 'no-cache', credentials: 'same-origin' });
  if (!response.ok) throw new Error('HTTP ' + response.status);
  texts = await response.json();
}
