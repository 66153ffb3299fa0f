// Files: every file of the archive (or, compared, of either archive) in a
// virtualised list, filtered by type and identifier prefix and sorted by
// identifier or size; the selected file's entry, its chain of blocks, its
// bytes in hex, page by page, and downloads.
import {download, getBytes, getJson} from './api.js';
import {bytes, clear, count, el, hex8, idHex, isoDate} from './dom.js';
import {VirtualList} from './list.js';

const HEX_PAGE = 4096;
// Blocks listed before the list folds, so that a long chain does not push
// the hex view out of sight: four rows of four.
const SHOWN_BLOCKS = 16;
let list = null;
let info = null;
let side = 'main';
let shownId = null;

// The API's name for the archive browsed: nothing for the first.
function archive() {
  return side === 'other' ? 'other' : undefined;
}

function filesHash(id) {
  return `${side === 'other' ? '#/other' : '#'}/files/${hex8(id)}`;
}

function query() {
  const [sort, order] = document.getElementById('filter-sort').value.split(':');
  return {
    type: document.getElementById('filter-type').value,
    prefix: document.getElementById('filter-prefix').value.trim(),
    sort,
    order,
    archive: archive(),
  };
}

function fileRow(f) {
  return el('a', {class: 'row', href: filesHash(f.id), dataset: {id: f.id_hex}},
            el('span', {class: 'mono'}, f.id_hex),
            el('span', {}, f.type),
            el('span', {class: 'num'}, bytes(f.size)),
            el('span', {class: 'muted'}, f.compressed ? 'compressed' : ''));
}

function fillTypes() {
  const types = (side === 'other' ? info.other : info).types;
  const select = document.getElementById('filter-type');
  select.replaceChildren(el('option', {value: ''}, 'all'),
    ...types.map((t) => el('option', {value: t.type}, `${t.type} (${bytes(t.files)})`)));
}

export function initFiles(summary, showError) {
  info = summary;
  fillTypes();
  const counter = document.getElementById('file-count');
  list = new VirtualList(document.getElementById('file-list'), {
    fetchPage: async (offset, limit) => {
      const page = await getJson('/api/files', {...query(), offset, limit});
      return {total: page.total, rows: page.files};
    },
    renderRow: fileRow,
    key: (f) => f.id,
    onCount: (total) => { counter.textContent = count(total, 'file', 'files'); },
    onError: showError,
  });
  let typing = 0;
  document.getElementById('file-filter').addEventListener('submit', (e) => e.preventDefault());
  document.getElementById('filter-prefix').addEventListener('input', () => {
    clearTimeout(typing);
    typing = setTimeout(() => list.reset(), 200);
  });
  for (const id of ['filter-type', 'filter-sort']) {
    document.getElementById(id).addEventListener('change', () => list.reset());
  }
  list.reset();
}

function hexDump(data, base) {
  const lines = [];
  for (let i = 0; i < data.length; i += 16) {
    const chunk = data.subarray(i, i + 16);
    const hex = Array.from(chunk, (b) => b.toString(16).padStart(2, '0')).join(' ');
    const text = Array.from(chunk, (b) => (b >= 0x20 && b < 0x7f ? String.fromCharCode(b) : '.')).join('');
    lines.push(`${(base + i).toString(16).padStart(8, '0')}  ${hex.padEnd(47)}  ${text}`);
  }
  return lines.join('\n');
}

// `empty` when the entry says the file has no bytes: no range can be asked
// of it, and the server's 416 would only say so again.
async function showHex(container, id, offset, empty) {
  try {
    const {data, total} = empty ? {data: new Uint8Array(0), total: 0}
                                : await getBytes(id, offset, offset + HEX_PAGE, {archive: archive()});
    clear(container).append(
      el('div', {class: 'hex-head'}, el('h3', {}, 'Expanded bytes'),
         total > 0 ? el('span', {class: 'pager-wrap'},
                        pagerFor(offset, total, (o) => showHex(container, id, o, false))) : ''),
      total === 0 ? el('p', {class: 'muted'}, 'The file is empty.')
                  : el('pre', {class: 'hex', dataset: {offset: String(offset)}}, hexDump(data, offset)));
  } catch (error) {
    clear(container).append(el('p', {class: 'error-text'}, error.message));
  }
}

function pagerFor(offset, total, go) {
  const last = Math.min(offset + HEX_PAGE, total);
  return el('span', {class: 'pager'},
    el('button', {type: 'button', class: 'prev', disabled: offset === 0,
                  onclick: () => go(Math.max(0, offset - HEX_PAGE))}, '‹'),
    el('span', {class: 'muted'}, `bytes ${bytes(offset)}–${bytes(last - 1)} of ${bytes(total)}`),
    el('button', {type: 'button', class: 'next', disabled: last >= total,
                  onclick: () => go(offset + HEX_PAGE)}, '›'));
}

function blocksView(entry) {
  const item = (offset) => el('li', {class: 'mono'}, idHex(offset));
  const list = el('ol', {class: 'block-list'}, entry.blocks.slice(0, SHOWN_BLOCKS).map(item));
  const rest = entry.blocks.length - SHOWN_BLOCKS;
  const unfold = rest > 0
    ? el('button', {type: 'button', class: 'link show-blocks', onclick: () => {
        list.append(...entry.blocks.slice(SHOWN_BLOCKS).map(item));
        unfold.remove();
      }}, `show all ${count(entry.blocks.length, 'block', 'blocks')}`)
    : '';
  return el('div', {class: 'blocks'},
    el('h3', {}, `Chain of ${count(entry.blocks.length, 'block', 'blocks')}`),
    entry.blocks_problem ? el('p', {class: 'error-text'}, entry.blocks_problem) : '',
    list, unfold);
}

function downloadButton(id, raw, label, showError) {
  const name = `${id}${raw ? '.stored' : ''}.bin`;
  return el('button', {type: 'button', class: 'link', dataset: {download: name},
                       onclick: () => download(id, {raw, archive: archive(), name}).catch(showError)},
            label);
}

async function showDetail(idText, showError) {
  const pane = document.getElementById('file-detail');
  let entry;
  try {
    entry = await getJson(`/api/entry/${idText}`, {archive: archive()});
  } catch (error) {
    clear(pane).append(el('p', {class: 'error-text'}, error.message));
    return;
  }
  const id = hex8(entry.id);
  list.select(entry.id);
  const facts = [
    ['archive', side === 'other' ? info.other.archive : info.archive],
    ['type', entry.type],
    ['bit_flags', idHex(entry.bit_flags) + (entry.compressed ? ' (compressed)' : '')],
    ['offset', idHex(entry.offset)],
    ['stored size', `${bytes(entry.size)} bytes`],
    ['expanded size', entry.expanded_size === null ? 'unknown' : `${bytes(entry.expanded_size)} bytes`],
    ['timestamp', `${isoDate(entry.timestamp)} (${entry.timestamp})`],
    ['version', String(entry.version)],
  ];
  const hex = el('div', {class: 'hex-view'}, el('p', {class: 'muted'}, 'Reading…'));
  const texts = `${side === 'other' ? '#/other' : '#'}/texts/${id}`;
  clear(pane).append(
    el('h2', {class: 'mono'}, entry.id_hex),
    el('table', {class: 'facts'}, facts.map(([k, v]) => el('tr', {}, el('th', {}, k), el('td', {}, v)))),
    el('p', {class: 'links'},
       downloadButton(id, false, 'Download expanded', showError),
       downloadButton(id, true, 'Download stored', showError),
       entry.type === 'StringTable' ? el('a', {href: texts}, 'Open as texts') : ''),
    blocksView(entry),
    hex);
  showHex(hex, id, 0, entry.expanded_size === 0);
}

export function showFiles(newSide, idText, showError) {
  if (newSide !== side) {
    side = newSide;
    shownId = null;
    fillTypes();
    clear(document.getElementById('file-detail')).append(
      el('p', {class: 'muted'}, 'Select a file to see its entry, its blocks and its bytes.'));
    if (list) list.reset();
  }
  if (idText && idText !== shownId) showDetail(idText, showError);
  shownId = idText;
  if (list) list.render();
}
