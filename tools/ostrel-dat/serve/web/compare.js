// Compare: what `ostrel-dat diff ARCHIVE OTHER` reports, a page at a time:
// the files added, removed or changed, each opening in the archive that has
// it, and for string tables each changed key variant by variant: a variant
// that stayed shows once, one that changed shows old and new with the
// changed span marked.
import {getJson} from './api.js';
import {bytes, clear, el, hex8, longText} from './dom.js';

const ROWS_PER_PAGE = 100;
let summary = null;

function fileLink(side, id, label) {
  return el('a', {href: `${side === 'other' ? '#/other' : '#'}/files/${hex8(id)}`}, label);
}

function textsLink(side, table, key, label) {
  return el('a', {href: `${side === 'other' ? '#/other' : '#'}/texts/${hex8(table)}/${hex8(key)}`},
            label);
}

function fileRows(files) {
  return files.map((f) => el('tr', {class: `change-${f.change}`},
    el('td', {class: 'mono'}, f.id_hex),
    el('td', {}, f.type),
    el('td', {}, f.change + (f.fields.length ? ` (${f.fields.join(', ')})` : '')),
    el('td', {class: 'num'}, f.change === 'added' ? '' : bytes(f.old_size)),
    el('td', {class: 'num'}, f.change === 'removed' ? '' : bytes(f.new_size)),
    el('td', {class: 'open'},
       f.change === 'added' ? '' : fileLink('main', f.id, 'old'),
       f.change === 'removed' ? '' : fileLink('other', f.id, 'new'))));
}

// The span of `a` that differs from `b`: what is left between their common
// start and their common end, in UTF-16 units, never splitting a pair.
function changedSpan(a, b) {
  let start = 0;
  while (start < a.length && start < b.length && a[start] === b[start]) start += 1;
  let end = 0;
  while (end < a.length - start && end < b.length - start &&
         a[a.length - 1 - end] === b[b.length - 1 - end]) end += 1;
  const low = (c) => c >= 0xDC00 && c <= 0xDFFF;
  if (start > 0 && low(a.charCodeAt(start))) start -= 1;
  if (end > 0 && low(a.charCodeAt(a.length - end))) end -= 1;
  return [start, a.length - end];
}

function marked(text, other, className) {
  const [start, end] = changedSpan(text, other);
  if (text.length > 4000) return longText(text);
  return el('span', {class: 'text'}, text.slice(0, start),
            el('mark', {class: className}, text.slice(start, end)), text.slice(end));
}

// One line per variant index: unchanged once, else old and new side by side.
function variantRows(s) {
  const count = Math.max(s.old.length, s.new.length);
  const rows = [];
  for (let n = 0; n < count; n += 1) {
    const before = s.old[n];
    const after = s.new[n];
    const index = count > 1 ? el('span', {class: 'variant-index'}, String(n)) : '';
    if (before === after) {
      rows.push(el('div', {class: 'variant unchanged'}, index, longText(before), ' ',
                   el('span', {class: 'muted'}, '(unchanged)')));
    } else {
      rows.push(el('div', {class: 'variant'}, index,
        before === undefined ? '' : el('div', {class: 'old'}, marked(before, after ?? '', 'removed')),
        after === undefined ? '' : el('div', {class: 'new'}, marked(after, before ?? '', 'added'))));
    }
  }
  return rows;
}

function stringRows(strings) {
  return strings.map((s) => el('tr', {class: `change-${s.change}`},
    el('td', {class: 'mono'}, `${s.table_hex} / ${s.key_hex}`),
    el('td', {}, s.change),
    el('td', {class: 'variants'}, variantRows(s)),
    el('td', {class: 'open'},
       s.change === 'added' ? '' : textsLink('main', s.table, s.key, 'old'),
       s.change === 'removed' ? '' : textsLink('other', s.table, s.key, 'new'))));
}

function countsOf(names) {
  return names.map(([label, field]) => `${bytes(summary.summary[field])} ${label}`).join(', ');
}

// A card whose rows come from the server a page at a time.
function section(title, head, list, rowsFor, className) {
  const body = el('tbody');
  const pagerSlot = el('div', {class: 'pager'});
  const card = el('div', {class: 'card', dataset: {list}},
    el('h2', {}, title), pagerSlot,
    el('table', {class: `grid ${className}`},
       el('thead', {}, el('tr', {}, head.map((h) => el('th', {}, h)))), body));
  const show = async (offset) => {
    const params = {files_limit: 0, strings_limit: 0};
    params[`${list}_offset`] = offset;
    params[`${list}_limit`] = ROWS_PER_PAGE;
    let page;
    try {
      page = await getJson('/api/diff', params);
    } catch (error) {
      body.replaceChildren(el('tr', {}, el('td', {class: 'error-text'}, error.message)));
      return;
    }
    const total = page[`${list}_total`];
    body.replaceChildren(...rowsFor(page[list]));
    const last = Math.min(offset + ROWS_PER_PAGE, total);
    pagerSlot.replaceChildren(total === 0 ? el('span', {class: 'muted'}, 'No differences.') : '',
      total > ROWS_PER_PAGE ? el('span', {},
        el('button', {type: 'button', class: 'prev', disabled: offset === 0,
                      onclick: () => show(Math.max(0, offset - ROWS_PER_PAGE))}, '‹ previous'),
        el('span', {class: 'muted'}, ` ${bytes(offset + 1)}–${bytes(last)} of ${bytes(total)} `),
        el('button', {type: 'button', class: 'next', disabled: last >= total,
                      onclick: () => show(offset + ROWS_PER_PAGE)}, 'next ›')) : '');
  };
  show(0);
  return card;
}

export async function showCompare(info) {
  const pane = document.getElementById('compare');
  if (!info.other) {
    clear(pane).append(el('p', {class: 'muted'}, 'Start `ostrel-dat serve ARCHIVE OTHER` to compare two archives.'));
    return;
  }
  if (summary) return;
  clear(pane).append(el('p', {class: 'muted'}, 'Comparing…'));
  try {
    summary = await getJson('/api/diff', {files_limit: 0, strings_limit: 0});
  } catch (error) {
    clear(pane).append(el('p', {class: 'error-text'}, error.message));
    return;
  }
  clear(pane).append(
    el('p', {class: 'compare-title'}, el('span', {class: 'old'}, info.archive), ' → ',
       el('span', {class: 'new'}, info.other.archive)),
    summary.problems.length
      ? el('ul', {class: 'error-text'}, summary.problems.map((p) =>
          el('li', {}, `${p.id_hex} (${p.archive}): ${p.message}`)))
      : '',
    section(`Files: ${countsOf([['added', 'added'], ['removed', 'removed'], ['changed', 'changed'],
                                ['changed in their entry', 'metadata']])}`,
            ['id', 'type', 'change', 'old size', 'new size', 'open'], 'files', fileRows, 'numbers'),
    section(`Texts: ${countsOf([['added', 'keys_added'], ['removed', 'keys_removed'],
                                ['changed', 'keys_changed']])}`,
            ['table / key', 'change', 'texts', 'open'], 'strings', stringRows, 'side-by-side'));
}
