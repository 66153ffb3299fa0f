// Compare: what `ostrel-dat diff ARCHIVE OTHER` reports, the files that were
// added, removed or changed, and for string tables the old and the new
// texts of every changed key side by side.
import {getJson} from './api.js';
import {bytes, clear, el, hex8, pager, variants} from './dom.js';

const ROWS_PER_PAGE = 100;
let diff = null;

function counts(items) {
  const out = new Map();
  for (const item of items) out.set(item.change, (out.get(item.change) || 0) + 1);
  return [...out].map(([change, n]) => `${bytes(n)} ${change}`).join(', ') || 'none';
}

function fileRows(files, offset) {
  return files.slice(offset, offset + ROWS_PER_PAGE).map((f) => el('tr', {class: `change-${f.change}`},
    el('td', {class: 'mono'}, f.change === 'added' ? f.id_hex
                                                   : el('a', {href: `#/files/${hex8(f.id)}`}, f.id_hex)),
    el('td', {}, f.type),
    el('td', {}, f.change),
    el('td', {class: 'num'}, f.change === 'added' ? '' : bytes(f.old_size)),
    el('td', {class: 'num'}, f.change === 'removed' ? '' : bytes(f.new_size))));
}

function stringRows(strings, offset) {
  return strings.slice(offset, offset + ROWS_PER_PAGE).map((s) => el('tr', {class: `change-${s.change}`},
    el('td', {class: 'mono'}, el('a', {href: `#/texts/${hex8(s.table)}/${hex8(s.key)}`},
                                 `${s.table_hex} / ${s.key_hex}`)),
    el('td', {}, s.change),
    el('td', {class: 'old'}, variants(s.old, '—')),
    el('td', {class: 'new'}, variants(s.new, '—'))));
}

function section(title, head, items, rowsFor, className) {
  const body = el('tbody');
  const pagerSlot = el('div');
  const show = (offset) => {
    body.replaceChildren(...rowsFor(items, offset));
    pagerSlot.replaceChildren(items.length > ROWS_PER_PAGE ? pager(offset, ROWS_PER_PAGE, items.length, show) : '');
  };
  show(0);
  return el('div', {class: 'card'},
    el('h2', {}, `${title}: ${counts(items)}`),
    pagerSlot,
    items.length === 0 ? el('p', {class: 'muted'}, 'No differences.')
                       : el('table', {class: `grid ${className}`},
                            el('thead', {}, el('tr', {}, head.map((h) => el('th', {}, h)))), body));
}

export async function showCompare(info) {
  const pane = document.getElementById('compare');
  if (!info.other) {
    clear(pane).append(el('p', {class: 'muted'}, 'Start `ostrel-dat serve ARCHIVE OTHER` to compare two archives.'));
    return;
  }
  if (!diff) {
    clear(pane).append(el('p', {class: 'muted'}, 'Comparing…'));
    try {
      diff = await getJson('/api/diff');
    } catch (error) {
      clear(pane).append(el('p', {class: 'error-text'}, error.message));
      return;
    }
  }
  clear(pane).append(
    el('p', {class: 'compare-title'}, el('span', {class: 'old'}, info.archive), ' → ',
       el('span', {class: 'new'}, info.other.archive)),
    section('Files', ['id', 'type', 'change', 'old size', 'new size'], diff.files, fileRows, 'numbers'),
    section('Texts', ['table / key', 'change', 'old', 'new'], diff.strings, stringRows, 'side-by-side'));
}
