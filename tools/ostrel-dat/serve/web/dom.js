// Building the page. Texts from archives are attacker-controlled: they enter
// the document only as text nodes and attribute values set here, never as
// markup, so a text such as <img src=x onerror=...> shows as written.

const SVG_NS = 'http://www.w3.org/2000/svg';

function fill(node, attrs, children) {
  for (const [name, value] of Object.entries(attrs || {})) {
    if (value === undefined || value === null || value === false) continue;
    if (name === 'class') node.setAttribute('class', value);
    else if (name === 'dataset') Object.assign(node.dataset, value);
    else if (name.startsWith('on')) node.addEventListener(name.slice(2), value);
    else node.setAttribute(name, value === true ? '' : String(value));
  }
  for (const child of children.flat()) {
    if (child === undefined || child === null || child === false) continue;
    node.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return node;
}

// el('a', {href: '#/files', class: 'x'}, 'text', otherNode)
export function el(tag, attrs, ...children) {
  return fill(document.createElement(tag), attrs, children);
}

export function svg(tag, attrs, ...children) {
  return fill(document.createElementNS(SVG_NS, tag), attrs, children);
}

export function clear(node) {
  node.replaceChildren();
  return node;
}

export function hex8(n) {
  return (n >>> 0).toString(16).toUpperCase().padStart(8, '0');
}

export function idHex(n) {
  return '0x' + hex8(n);
}

export function bytes(n) {
  if (n === null || n === undefined) return '?';
  return Number(n).toLocaleString('en-US');
}

// "1 file", "2 files", "1,000 files".
export function count(n, one, many) {
  return `${bytes(n)} ${Number(n) === 1 ? one : many}`;
}

// 1.5 MB style sizes for labels where exact counts would not fit.
export function shortBytes(n) {
  const units = ['B', 'KB', 'MB', 'GB', 'TB'];
  let value = Number(n);
  let unit = 0;
  while (value >= 1000 && unit < units.length - 1) {
    value /= 1000;
    unit += 1;
  }
  return (unit === 0 ? String(value) : value.toFixed(value < 10 ? 1 : 0)) + ' ' + units[unit];
}

// A table with a header row; each row is a list of cells (text or nodes).
export function table(className, head, rows) {
  return el('table', {class: className},
    el('thead', {}, el('tr', {}, head.map((h) => el('th', {}, h)))),
    el('tbody', {}, rows.map((r) => el('tr', {}, r.map((c) => el('td', {}, c))))));
}

// Texts longer than this show cut, with a button for the rest.
const SHOWN_CHARS = 2000;
// A whole long text goes into the page as spans of this many characters:
// the browser shapes one text node of mixed scripts and emoji as a single
// run, which for hundreds of thousands of characters stalls the tab for
// seconds, while short runs lay out at once and read the same.
const RUN_CHARS = 1000;

// Where to cut `text` at most `length` units in, never inside a surrogate
// pair.
function cutAt(text, length) {
  const last = text.charCodeAt(length - 1);
  return last >= 0xD800 && last <= 0xDBFF ? length - 1 : length;
}

function runs(text) {
  const out = [];
  for (let start = 0; start < text.length;) {
    const end = start + RUN_CHARS >= text.length ? text.length : start + cutAt(text.slice(start), RUN_CHARS);
    out.push(el('span', {}, text.slice(start, end)));
    start = end;
  }
  return out;
}

// A text with spans of it marked: `marks` are [start, end) pairs of UTF-16
// units, in order and apart, as the search gives them.
export function markedText(text, marks, className = 'text') {
  const node = el('span', {class: className});
  let at = 0;
  for (const [start, end] of marks) {
    if (start < at || end < start || end > text.length) continue;
    node.append(text.slice(at, start), el('mark', {class: 'found'}, text.slice(start, end)));
    at = end;
  }
  node.append(text.slice(at));
  return node;
}

// A text as a node, cut to SHOWN_CHARS (never inside a surrogate pair) with
// a button that shows the whole of it.
export function longText(text, className = 'text') {
  if (text.length <= SHOWN_CHARS) return el('span', {class: className}, text);
  const node = el('span', {class: `${className} cut`}, text.slice(0, cutAt(text, SHOWN_CHARS)), '… ');
  node.append(el('button', {type: 'button', class: 'show-all', onclick: () => {
    node.replaceChildren(...runs(text));
    node.classList.remove('cut');
  }}, `show all ${bytes(text.length)} characters`));
  return node;
}

// A key's texts, each numbered when there are several; `empty` stands in for
// none.
export function variants(strings, empty) {
  if (strings.length === 0) return el('span', {class: 'muted'}, empty);
  return strings.map((s, n) => el('div', {class: 'variant'},
    strings.length > 1 ? el('span', {class: 'variant-index'}, String(n)) : '',
    longText(s)));
}

// Seconds since 1970 as an ISO 8601 date and time in UTC.
export function isoDate(seconds) {
  if (seconds === null || seconds === undefined) return '?';
  return new Date(Number(seconds) * 1000).toISOString().replace('.000Z', 'Z');
}

// Previous / next buttons and a "from-to of total" label for a paged list.
export function pager(offset, count, total, onPage) {
  const last = Math.min(offset + count, total);
  return el('div', {class: 'pager'},
    el('button', {type: 'button', class: 'prev', disabled: offset === 0,
                  onclick: () => onPage(Math.max(0, offset - count))}, '‹ previous'),
    el('span', {class: 'muted'},
       total === 0 ? 'none' : `${bytes(offset + 1)}–${bytes(last)} of ${bytes(total)}`),
    el('button', {type: 'button', class: 'next', disabled: last >= total,
                  onclick: () => onPage(offset + count)}, 'next ›'));
}
