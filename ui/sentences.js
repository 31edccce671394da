// What the page says of orvane's replies: an error reply's sentence
// ([key, values] of lang/*.json) and its details; the client's texts.
import { has } from './translation.js';

// Characters that are not seen but change what is: controls, format
// characters (bidi, zero-width), line and paragraph separators, the
// default-ignorables, and a mark with no base.
const INVISIBLE = /[\p{Cc}\p{Cf}\p{Zl}\p{Zp}\p{DI}]|(?<![\p{L}\p{N}\p{P}\p{S}\p{M}])\p{M}/gu;

// A text from the client (or from orvane about it) as the page shows it:
// each invisible character written out as <U+XXXX>. What is shown,
// copied and put in the QR code is this one string.
export function plain(text) {
  return String(text).replace(INVISIBLE, (c) => '<U+' + c.codePointAt(0).toString(16).toUpperCase().padStart(4, '0') + '>');
}

export function details(reply) {
  return 'error_code ' + reply.error_code + (reply.server ? ', server “' + plain(reply.server) + '”' : '') +
    (reply.error_msg && reply.error_code != 5802 ? ': ' + plain(reply.error_msg) : '');
}

// The key of the client's own result at the end of error_msg
// ("Permission denied (-13)" gives prefix + "-13") when the texts have a
// sentence for it, else null: a cause is known by its key alone.
function causeKey(prefix, reply) {
  const match = /\((-\d+)\)$/.exec(reply.error_msg || '');
  return match && has(prefix + match[1]) ? prefix + match[1] : null;
}

// The sentence of an error reply: the client's result names the cause
// where it can ("cause.N"), else the error code does.
export function errorSentence(reply) {
  const cause = reply.error_code === 5401 || reply.error_code === 5010 ? causeKey('cause.', reply) : null;
  if (cause) return [cause];
  if (has('error.' + reply.error_code)) return ['error.' + reply.error_code];
  return ['error.other', { code: reply.error_code }];
}

// A failed unbinding: with "server", the unbinding call itself failed
// ("unbind.cause.N" where there is one); without, the client was unbound
// but did not stop.
export function unbindSentence(reply) {
  if (reply.error_code !== 5401) return errorSentence(reply);
  if (!reply.server) return ['unbind.not_stopped'];
  return [causeKey('unbind.cause.', reply) || 'unbind.failed'];
}
