// Overview: the archive, its header decoded, a table of files per type and a
// chart of stored against expanded bytes per type.
import {bytes, clear, count, el, idHex, shortBytes, svg, table} from './dom.js';

// A header field's value in the form the server's field list gives it:
// decimal, hexadecimal, or bytes (the version string, text when it is).
function headerValue(field, value) {
  if (field.form === 'bytes') return value.text !== null ? `"${value.text}"` : `hex ${value.hex}`;
  return field.form === 'hex' ? idHex(value) : String(value);
}

function facts(rows) {
  return rows.map(([name, value]) => el('tr', {}, el('th', {}, name), el('td', {}, value)));
}

function typeTable(types, total) {
  const row = (name, t) => [name, bytes(t.files), bytes(t.stored_bytes), bytes(t.expanded_bytes),
                            bytes(t.compressed)];
  const node = table('grid numbers', ['type', 'files', 'stored bytes', 'expanded bytes', 'compressed'],
                     types.map((t) => row(t.type, t)));
  node.append(el('tfoot', {}, el('tr', {}, row('total', total).map((c) => el('td', {}, c)))));
  return node;
}

// Horizontal bars, two per type, on one linear scale.
function chart(types) {
  const rowHeight = 30;
  const labelWidth = 150;
  const barWidth = 440;
  const valueWidth = 80;
  const top = 28;
  const max = Math.max(1, ...types.map((t) => Math.max(t.stored_bytes, t.expanded_bytes || 0)));
  const width = labelWidth + barWidth + valueWidth;
  const height = top + rowHeight * types.length + 4;
  const root = svg('svg', {viewBox: `0 0 ${width} ${height}`, width, height, role: 'img',
                           'aria-label': 'Stored and expanded bytes by type'});
  root.append(
    svg('rect', {x: labelWidth, y: 6, width: 12, height: 10, class: 'bar-stored'}),
    svg('text', {x: labelWidth + 16, y: 15, class: 'chart-label'}, 'stored'),
    svg('rect', {x: labelWidth + 80, y: 6, width: 12, height: 10, class: 'bar-expanded'}),
    svg('text', {x: labelWidth + 96, y: 15, class: 'chart-label'}, 'expanded'));
  types.forEach((t, i) => {
    const y = top + i * rowHeight;
    const scaled = (n) => Math.max(n > 0 ? 1 : 0, (n / max) * barWidth);
    root.append(
      svg('text', {x: labelWidth - 8, y: y + 16, class: 'chart-label', 'text-anchor': 'end'}, t.type),
      svg('rect', {x: labelWidth, y: y + 2, width: scaled(t.stored_bytes), height: 11, class: 'bar-stored'},
          svg('title', {}, `${t.type}: ${bytes(t.stored_bytes)} bytes stored`)),
      svg('rect', {x: labelWidth, y: y + 14, width: scaled(t.expanded_bytes || 0), height: 11,
                   class: 'bar-expanded'},
          svg('title', {}, `${t.type}: ${bytes(t.expanded_bytes)} bytes expanded`)),
      svg('text', {x: labelWidth + scaled(Math.max(t.stored_bytes, t.expanded_bytes || 0)) + 6, y: y + 17,
                   class: 'chart-value'}, shortBytes(t.expanded_bytes ?? t.stored_bytes)));
  });
  return root;
}

export function renderOverview(info) {
  const h = info.header;
  clear(document.getElementById('archive-facts')).append(...facts([
    ['archive', info.archive],
    ['kind', info.kind],
    ['files', bytes(info.files)],
    ['file size', `${bytes(info.file_size)} bytes` +
                  (h.file_size !== info.file_size ? ` (header says ${bytes(h.file_size)})` : '')],
    ['block size', `${bytes(h.block_size)} bytes`],
    ...(info.other ? [['compared with', `${info.other.archive} (${info.other.kind}, ` +
                                        `${count(info.other.files, 'file', 'files')})`]] : []),
  ]));
  clear(document.getElementById('header-problems')).append(
    ...info.header_problems.map((p) => el('li', {}, `${p.field} ${p.value}: ${p.reason}`)));
  clear(document.getElementById('header-fields')).append(
    ...facts(info.header_fields.map((f) => [f.name, headerValue(f, h[f.name])])));
  clear(document.getElementById('type-table')).replaceWith(
    Object.assign(typeTable(info.types, info.total), {id: 'type-table'}));
  clear(document.getElementById('type-chart')).append(chart(info.types));
}
