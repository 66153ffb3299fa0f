// Texts: the string tables (of either archive, when two are compared), one
// opened as a table of keys, variants and variables, and a search over every
// table with the engine of `ostrel-dat grep`, whose hits fill the main pane
// with their matches marked; each hit links to its table and key. Long texts
// show cut, with a button for the rest; a hit shows the start of its text.
import {getJson} from './api.js';
import {bytes, clear, count, el, hex8, idHex, markedText, pager, variants} from './dom.js';
import {VirtualList} from './list.js';

const ENTRIES_PER_PAGE = 200;
const HITS_PER_PAGE = 50;
let tables = null;
let opened = null;  // {id, table}
// {q, regex, i, starts: offsets of the pages seen, last first, result}
let search = null;
let side = 'main';

function archive() {
  return side === 'other' ? 'other' : undefined;
}

function textsHash(table, key) {
  return `${side === 'other' ? '#/other' : '#'}/texts/${hex8(table)}` +
         (key === undefined ? '' : `/${hex8(key)}`);
}


function entryRow(e, highlight) {
  return el('tr', {id: `key-${hex8(e.key)}`, class: highlight ? 'highlight' : ''},
    el('td', {class: 'mono'}, e.key_hex),
    el('td', {}, variants(e.strings, 'no text')),
    el('td', {class: 'mono'}, e.variables.map(idHex).join(' ')),
    el('td', {class: 'mono muted'}, e.data_id ? e.data_id_hex : ''));
}

function renderTablePage(pane, offset, key) {
  const {table} = opened;
  const rows = table.entries.slice(offset, offset + ENTRIES_PER_PAGE);
  const body = el('table', {class: 'grid strings'},
    el('thead', {}, el('tr', {}, ['key', 'text', 'variables', 'data id'].map((h) => el('th', {}, h)))),
    el('tbody', {}, rows.map((e) => entryRow(e, e.key === key))));
  clear(pane).append(
    el('div', {class: 'table-head'},
       el('h2', {class: 'mono'}, table.id_hex),
       el('span', {class: 'muted'},
          `language ${table.language} · ${count(table.entries.length, 'entry', 'entries')}`),
       table.entries.length > ENTRIES_PER_PAGE
         ? pager(offset, ENTRIES_PER_PAGE, table.entries.length, (o) => renderTablePage(pane, o, key))
         : ''),
    table.problem ? el('p', {class: 'error-text'}, table.problem) : '',
    body);
  if (key !== undefined) {
    const row = document.getElementById(`key-${hex8(key)}`);
    if (row) row.scrollIntoView({block: 'center'});
  }
}

async function openTable(idText, keyText) {
  const pane = document.getElementById('table-view');
  if (!opened || opened.side !== side || hex8(opened.table.id) !== idText.toUpperCase()) {
    clear(pane).append(el('p', {class: 'muted'}, 'Reading…'));
    try {
      opened = {side, table: await getJson(`/api/strings/${idText}`, {archive: archive()})};
    } catch (error) {
      opened = null;
      clear(pane).append(el('p', {class: 'error-text'}, error.message));
      return;
    }
  }
  tables.select(opened.table.id);
  const key = keyText ? parseInt(keyText, 16) : undefined;
  const index = key === undefined ? 0 : opened.table.entries.findIndex((e) => e.key === key);
  renderTablePage(pane, Math.max(0, Math.floor(index / ENTRIES_PER_PAGE) * ENTRIES_PER_PAGE), key);
}

function hitRow(hit) {
  return el('li', {},
    el('a', {href: textsHash(hit.table, hit.key), class: 'mono'},
       `${idHex(hit.table)} / ${idHex(hit.key)}` + (hit.variant > 0 ? ` [${hit.variant}]` : '')),
    el('div', {class: 'hit-text'}, markedText(hit.text, hit.marks),
       hit.truncated ? el('span', {class: 'muted'}, '… (the start of a longer text: open its table for the whole)')
                     : ''));
}

// Pages of hits go by offset; a page cut short to stay small holds fewer
// than asked, so the next starts where it ended and the previous is
// remembered.
function hitsPager(result) {
  const offset = result.offset;
  const last = offset + result.hits.length;
  return el('div', {class: 'pager'},
    el('button', {type: 'button', class: 'prev', disabled: search.starts.length < 2,
                  onclick: () => { search.starts.shift(); runSearch(search.starts.shift()); }},
       '‹ previous'),
    el('span', {class: 'muted'}, `${bytes(offset + 1)}–${bytes(last)} of ${bytes(result.total)}`),
    el('button', {type: 'button', class: 'next', disabled: last >= result.total,
                  onclick: () => runSearch(last)}, 'next ›'));
}

function searchTitle() {
  return `“${search.q}”` + (search.regex ? ' (regular expression)' : '');
}

// The hits of the search last run, in the main pane; a short line in the
// side column leads back to them once a hit's table is open.
function showHits() {
  const pane = document.getElementById('table-view');
  const {result} = search;
  const notes = [];
  if (result.partial) notes.push('the search ran out of time: these are the hits found so far');
  if (result.truncated) notes.push('this page holds fewer hits, to stay small');
  clear(pane).append(
    el('div', {class: 'table-head'},
       el('h2', {}, `${count(result.total, 'hit', 'hits')} for ${searchTitle()}`),
       result.total > result.hits.length ? hitsPager(result) : ''),
    notes.length ? el('p', {class: 'muted'}, `(${notes.join('; ')})`) : '',
    el('ol', {class: 'hits', start: result.offset + 1}, result.hits.map(hitRow)));
  clear(document.getElementById('search-results')).append(
    el('p', {class: 'muted'}, count(result.total, 'hit', 'hits'), ' · ',
       el('button', {type: 'button', class: 'link', onclick: backToHits}, 'show them')));
}

// From a hit's table back to the hits: the address leaves the table, so
// that the same hit opens it again.
function backToHits() {
  tables.select(null);
  location.hash = `${side === 'other' ? '#/other' : '#'}/texts`;
  showHits();
}

async function runSearch(offset) {
  const pane = document.getElementById('table-view');
  const side = document.getElementById('search-results');
  search.starts.unshift(offset);
  clear(side);
  clear(pane).append(el('p', {class: 'muted'}, `Searching for ${searchTitle()}…`));
  try {
    search.result = await getJson('/api/search', {q: search.q, regex: search.regex ? 1 : 0,
                                                  i: search.i ? 1 : 0, offset,
                                                  limit: HITS_PER_PAGE, archive: archive()});
  } catch (error) {
    clear(pane).append(el('p', {class: 'error-text'},
      search.regex && error.status === 400
        ? `${error.message}. Untick “regex” to search for the text as typed.`
        : error.message));
    return;
  }
  showHits();
}

export function initTexts(showError) {
  tables = new VirtualList(document.getElementById('table-list'), {
    rowHeight: 24,
    fetchPage: async (offset, limit) => {
      const page = await getJson('/api/files', {type: 'StringTable', offset, limit, archive: archive()});
      return {total: page.total, rows: page.files};
    },
    renderRow: (f) => el('a', {class: 'row', href: textsHash(f.id)},
                         el('span', {class: 'mono'}, f.id_hex),
                         el('span', {class: 'num muted'}, `${bytes(f.size)} B`)),
    key: (f) => f.id,
    onError: showError,
  });
  tables.reset();
  document.getElementById('search-form').addEventListener('submit', (e) => {
    e.preventDefault();
    const q = document.getElementById('search-query').value;
    if (q === '') return;
    search = {q, regex: document.getElementById('search-regex').checked,
              i: document.getElementById('search-case').checked, starts: [], result: null};
    opened = null;
    tables.select(null);
    location.hash = `${side === 'other' ? '#/other' : '#'}/texts`;
    runSearch(0);
  });
}

export function showTexts(newSide, idText, keyText) {
  if (newSide !== side) {
    side = newSide;
    search = null;
    clear(document.getElementById('search-results'));
    clear(document.getElementById('table-view')).append(
      el('p', {class: 'muted'}, 'Open a string table on the left, or search.'));
    if (tables) tables.reset();
  }
  if (tables) tables.render();
  if (idText) openTable(idText, keyText);
}
