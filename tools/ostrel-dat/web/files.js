// Files: every file of the archive in a virtualised list, filtered by type
// and identifier prefix and sorted by identifier or size; the selected
// file's entry, its chain of blocks, its bytes in hex, page by page, and
// download links.
import {fileUrl, getBytes, getJson} from './api.js';
import {bytes, clear, el, hex8, idHex} from './dom.js';
import {VirtualList} from './list.js';

const HEX_PAGE = 4096;
let list = null;
let shownId = null;

function query() {
  const [sort, order] = document.getElementById('filter-sort').value.split(':');
  return {
    type: document.getElementById('filter-type').value,
    prefix: document.getElementById('filter-prefix').value.trim(),
    sort,
    order,
  };
}

function fileRow(f) {
  return el('a', {class: 'row', href: `#/files/${hex8(f.id)}`, dataset: {id: f.id_hex}},
            el('span', {class: 'mono'}, f.id_hex),
            el('span', {}, f.type),
            el('span', {class: 'num'}, bytes(f.size)),
            el('span', {class: 'muted'}, f.compressed ? 'compressed' : ''));
}

export function initFiles(info, showError) {
  const select = document.getElementById('filter-type');
  for (const t of info.types) select.append(el('option', {value: t.type}, `${t.type} (${bytes(t.files)})`));
  const count = document.getElementById('file-count');
  list = new VirtualList(document.getElementById('file-list'), {
    fetchPage: async (offset, limit) => {
      const page = await getJson('/api/files', {...query(), offset, limit});
      return {total: page.total, rows: page.files};
    },
    renderRow: fileRow,
    key: (f) => f.id,
    onCount: (total) => { count.textContent = `${bytes(total)} files`; },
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

async function showHex(container, id, offset, showError) {
  try {
    const {data, total} = await getBytes(id, offset, offset + HEX_PAGE);
    clear(container).append(
      el('div', {class: 'hex-head'}, el('h3', {}, 'Expanded bytes'),
         total > 0 ? el('span', {class: 'pager-wrap'},
                        pagerFor(offset, total, (o) => showHex(container, id, o, showError))) : ''),
      total === 0 ? el('p', {class: 'muted'}, 'The file is empty.')
                  : el('pre', {class: 'hex'}, hexDump(data, offset)));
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
  const items = entry.blocks.map((offset) => el('li', {class: 'mono'}, idHex(offset)));
  return el('div', {class: 'blocks'},
    el('h3', {}, `Chain of ${entry.blocks.length} block${entry.blocks.length === 1 ? '' : 's'}`),
    entry.blocks_problem ? el('p', {class: 'error-text'}, entry.blocks_problem) : '',
    el('ol', {class: 'block-list'}, items));
}

async function showDetail(idText, showError) {
  const pane = document.getElementById('file-detail');
  let entry;
  try {
    entry = await getJson(`/api/entry/${idText}`);
  } catch (error) {
    clear(pane).append(el('p', {class: 'error-text'}, error.message));
    return;
  }
  const id = hex8(entry.id);
  list.select(entry.id);
  const facts = [
    ['type', entry.type],
    ['bit_flags', idHex(entry.bit_flags) + (entry.compressed ? ' (compressed)' : '')],
    ['offset', idHex(entry.offset)],
    ['stored size', `${bytes(entry.size)} bytes`],
    ['expanded size', entry.expanded_size === null ? 'unknown' : `${bytes(entry.expanded_size)} bytes`],
    ['timestamp', String(entry.timestamp)],
    ['version', String(entry.version)],
  ];
  const hex = el('div', {class: 'hex-view'}, el('p', {class: 'muted'}, 'Reading…'));
  clear(pane).append(
    el('h2', {class: 'mono'}, entry.id_hex),
    el('table', {class: 'facts'}, facts.map(([k, v]) => el('tr', {}, el('th', {}, k), el('td', {}, v)))),
    el('p', {class: 'links'},
       el('a', {href: fileUrl(id, false), download: `${id}.bin`}, 'Download expanded'),
       el('a', {href: fileUrl(id, true), download: `${id}.stored.bin`}, 'Download stored'),
       entry.type === 'StringTable' ? el('a', {href: `#/texts/${id}`}, 'Open as texts') : ''),
    blocksView(entry),
    hex);
  showHex(hex, id, 0, showError);
}

export function showFiles(idText, showError) {
  if (idText && idText !== shownId) showDetail(idText, showError);
  shownId = idText;
  if (list) list.render();
}
