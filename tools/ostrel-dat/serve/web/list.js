// A virtualised list: only the rows in view exist in the document, and rows
// are fetched from the server a page at a time as they scroll into view, so
// that a list of 30,000 files or more stays as quick as a list of thirty.
import {el} from './dom.js';

export class VirtualList {
  // fetchPage(offset, limit) resolves to {total, rows}; renderRow(row) gives
  // the row's element; key(row) identifies a row for selection.
  constructor(container, {rowHeight = 26, pageSize = 200, fetchPage, renderRow, key, onCount,
                          onError}) {
    Object.assign(this, {container, rowHeight, pageSize, fetchPage, renderRow, key, onCount,
                         onError});
    this.pages = new Map();  // page number -> rows, or a pending promise
    this.total = 0;
    this.generation = 0;
    this.selected = null;
    this.spacer = container.querySelector('.list-spacer') ||
                  container.appendChild(el('div', {class: 'list-spacer'}));
    this.frame = 0;
    container.addEventListener('scroll', () => this.schedule());
    new ResizeObserver(() => this.schedule()).observe(container);
  }

  // Starts over, for a new filter or order.
  reset() {
    this.generation += 1;
    this.pages.clear();
    this.total = 0;
    this.container.scrollTop = 0;
    return this.load(0);
  }

  select(key) {
    this.selected = key;
    this.render();
  }

  schedule() {
    if (this.frame) return;
    this.frame = requestAnimationFrame(() => {
      this.frame = 0;
      this.render();
    });
  }

  load(page) {
    if (this.pages.has(page)) return Promise.resolve();
    const generation = this.generation;
    const pending = this.fetchPage(page * this.pageSize, this.pageSize).then((result) => {
      if (generation !== this.generation) return;
      this.total = result.total;
      this.pages.set(page, result.rows);
      if (this.onCount) this.onCount(result.total);
      this.render();
    }, (error) => {
      if (generation !== this.generation) return;
      this.pages.delete(page);
      if (this.onError) this.onError(error);
    });
    this.pages.set(page, pending);
    return pending;
  }

  rowAt(index) {
    const rows = this.pages.get(Math.floor(index / this.pageSize));
    return Array.isArray(rows) ? rows[index % this.pageSize] : undefined;
  }

  render() {
    const h = this.rowHeight;
    this.spacer.style.height = `${this.total * h}px`;
    const first = Math.floor(this.container.scrollTop / h);
    const last = Math.min(this.total, first + Math.ceil(this.container.clientHeight / h) + 1);
    for (let p = Math.floor(first / this.pageSize); p * this.pageSize < last; p += 1) this.load(p);
    const nodes = [];
    for (let i = first; i < last; i += 1) {
      const row = this.rowAt(i);
      const node = row ? this.renderRow(row) : el('div', {class: 'muted'}, '…');
      node.classList.add('list-row');
      if (row && this.key(row) === this.selected) node.classList.add('selected');
      node.style.top = `${i * h}px`;
      node.style.height = `${h}px`;
      nodes.push(node);
    }
    this.container.replaceChildren(this.spacer, ...nodes);
  }
}
