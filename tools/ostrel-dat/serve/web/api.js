// Calls to the server's JSON API. The token came in the URL's fragment and
// lives in this tab's sessionStorage, which belongs to this origin alone; it
// goes out in the Authorization header of every call and nowhere else (no
// cookie, no URL). Errors arrive as {"error": ...}; a 503 is retried after
// the wait the server asks for.
const TOKEN_KEY = 'ostrel-dat-token';
const BUSY_RETRIES = 30;

export class ApiError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

// Takes the token out of a location hash "#token=..." into storage; true
// when there was one.
export function adoptToken(hash) {
  const match = /^#token=([0-9a-f]+)$/.exec(hash);
  if (!match) return false;
  sessionStorage.setItem(TOKEN_KEY, match[1]);
  return true;
}

export function hasToken() {
  return Boolean(sessionStorage.getItem(TOKEN_KEY));
}

function url(path, params) {
  const query = new URLSearchParams();
  for (const [name, value] of Object.entries(params || {})) {
    if (value !== undefined && value !== null && value !== '') query.set(name, String(value));
  }
  const text = query.toString();
  return text ? `${path}?${text}` : path;
}

async function failure(response) {
  let message = `HTTP ${response.status}`;
  try {
    const body = await response.json();
    if (body && typeof body.error === 'string') message = body.error;
  } catch (_) {
    // The status alone then.
  }
  return new ApiError(response.status, message);
}

async function call(path, params, headers) {
  for (let attempt = 0; ; attempt += 1) {
    const response = await fetch(url(path, params), {
      credentials: 'omit',
      headers: {...headers, Authorization: `Bearer ${sessionStorage.getItem(TOKEN_KEY) || ''}`},
    });
    if (response.status !== 503 || attempt >= BUSY_RETRIES) return response;
    const seconds = Number(response.headers.get('Retry-After')) || 1;
    await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
  }
}

export async function getJson(path, params) {
  const response = await call(path, params);
  if (!response.ok) throw await failure(response);
  return response.json();
}

// Bytes [start, end) of a file's expanded (or, raw, stored) bytes and the
// file's whole length, through an HTTP range request. A range the file does
// not reach (an empty file) comes back as 416 with the length.
export async function getBytes(id, start, end, {raw, archive} = {}) {
  const response = await call(`/api/file/${id}`, {raw: raw ? 1 : '', archive},
                              {Range: `bytes=${start}-${end - 1}`});
  const range = response.headers.get('Content-Range');
  const total = (text) => Number(text.slice(text.lastIndexOf('/') + 1));
  if (response.status === 416 && range) return {data: new Uint8Array(0), total: total(range)};
  if (!response.ok) throw await failure(response);
  const data = new Uint8Array(await response.arrayBuffer());
  return {data, total: range ? total(range) : data.length};
}

// Saves a file's bytes: fetched with the token, handed to the browser as a
// Blob, so that no link ever carries the token.
export async function download(id, {raw, archive, name}) {
  const response = await call(`/api/file/${id}`, {raw: raw ? 1 : '', archive});
  if (!response.ok) throw await failure(response);
  const link = document.createElement('a');
  link.href = URL.createObjectURL(await response.blob());
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}
