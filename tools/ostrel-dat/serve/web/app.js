// The viewer's entry: takes the token from the URL's fragment, reads the
// archives' summary once, then shows one view at a time after the location's
// hash: #/overview, #/files[/ID], #/texts[/TABLE[/KEY]], #/compare. With a
// second archive, #/other/files... and #/other/texts... browse that one.
import {adoptToken, getJson, hasToken} from './api.js';
import {el} from './dom.js';
import {showCompare} from './compare.js';
import {initFiles, showFiles} from './files.js';
import {renderOverview} from './overview.js';
import {initTexts, showTexts} from './texts.js';

const VIEWS = ['overview', 'files', 'texts', 'compare'];
// The views that browse one archive; Overview and Compare show both.
const BROWSING = ['files', 'texts'];
let info = null;

function showError(error) {
  const banner = document.getElementById('error');
  banner.replaceChildren(el('span', {}, error.message || String(error)),
    el('button', {type: 'button', onclick: () => { banner.hidden = true; }}, 'dismiss'));
  banner.hidden = false;
}

// The view, the archive it browses ('main' or 'other') and its arguments.
function parseHash() {
  const parts = location.hash.replace(/^#\/?/, '').split('/');
  const side = parts[0] === 'other' && info.other ? 'other' : 'main';
  if (parts[0] === 'other') parts.shift();
  const [view, ...rest] = parts;
  return {view: VIEWS.includes(view) ? view : 'overview', side, rest};
}

function route() {
  const {view, side, rest} = parseHash();
  const prefix = side === 'other' ? '#/other' : '#';
  for (const name of VIEWS) {
    document.getElementById(`view-${name}`).hidden = name !== view;
    const tab = document.querySelector(`#tabs a[data-view="${name}"]`);
    tab.classList.toggle('active', name === view);
    if (name === 'files' || name === 'texts') tab.href = `${prefix}/${name}`;
  }
  // Where both archives show, the picker names none and offers to browse one.
  document.getElementById('archive-side').value = BROWSING.includes(view) ? side : '';
  if (view === 'files') showFiles(side, rest[0], showError);
  else if (view === 'texts') showTexts(side, rest[0], rest[1]);
  else if (view === 'compare') showCompare(info);
}

function initSidePicker() {
  const picker = document.getElementById('archive-side');
  picker.replaceChildren(el('option', {value: '', disabled: true, hidden: true}, 'an archive…'),
                         el('option', {value: 'main'}, info.archive),
                         el('option', {value: 'other'}, info.other.archive));
  document.getElementById('archive-side-label').hidden = false;
  picker.addEventListener('change', () => {
    const {view} = parseHash();
    location.hash = `${picker.value === 'other' ? '#/other' : '#'}/` +
                    (BROWSING.includes(view) ? view : 'files');
  });
}

async function start() {
  // The token came in the fragment: keep it out of the address bar, the
  // history and bookmarks.
  if (adoptToken(location.hash)) history.replaceState(null, '', location.pathname + '#/overview');
  if (!hasToken()) {
    showError(new Error('No token: open the URL that `ostrel-dat serve` printed.'));
    return;
  }
  try {
    info = await getJson('/api/info');
  } catch (error) {
    showError(error);
    return;
  }
  document.getElementById('archive-name').textContent =
    info.other ? `${info.archive} → ${info.other.archive}` : info.archive;
  document.title = `${info.archive} · ostrel-dat`;
  document.querySelector('#tabs a[data-view="compare"]').hidden = !info.other;
  if (info.other) initSidePicker();
  renderOverview(info);
  initFiles(info, showError);
  initTexts(showError);
  window.addEventListener('hashchange', route);
  route();
  document.body.dataset.ready = 'true';
}

start();
