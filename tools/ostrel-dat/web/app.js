// The viewer's entry: reads the archive's summary once, then shows one view
// at a time after the location's hash: #/overview, #/files[/ID],
// #/texts[/TABLE[/KEY]], #/compare.
import {getJson} from './api.js';
import {el} from './dom.js';
import {showCompare} from './compare.js';
import {initFiles, showFiles} from './files.js';
import {renderOverview} from './overview.js';
import {initTexts, showTexts} from './texts.js';

const VIEWS = ['overview', 'files', 'texts', 'compare'];
let info = null;

function showError(error) {
  const banner = document.getElementById('error');
  banner.replaceChildren(el('span', {}, error.message || String(error)),
    el('button', {type: 'button', onclick: () => { banner.hidden = true; }}, 'dismiss'));
  banner.hidden = false;
}

function route() {
  const [view, ...rest] = location.hash.replace(/^#\/?/, '').split('/');
  const current = VIEWS.includes(view) ? view : 'overview';
  for (const name of VIEWS) {
    document.getElementById(`view-${name}`).hidden = name !== current;
    document.querySelector(`#tabs a[data-view="${name}"]`).classList.toggle('active', name === current);
  }
  if (current === 'files') showFiles(rest[0], showError);
  else if (current === 'texts') showTexts(rest[0], rest[1]);
  else if (current === 'compare') showCompare(info);
}

async function start() {
  // The token came in the URL and now lives in the session cookie: keep it
  // out of the address bar, history and bookmarks.
  if (new URLSearchParams(location.search).has('token')) {
    history.replaceState(null, '', location.pathname + location.hash);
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
  renderOverview(info);
  initFiles(info, showError);
  initTexts(showError);
  window.addEventListener('hashchange', route);
  route();
  document.body.dataset.ready = 'true';
}

start();
