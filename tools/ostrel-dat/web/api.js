// Calls to the server's JSON API. The session cookie set when the page was
// opened carries the token; errors arrive as {"error": ...}.

export class ApiError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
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

export async function getJson(path, params) {
  const response = await fetch(url(path, params), {credentials: 'same-origin'});
  if (!response.ok) throw await failure(response);
  return response.json();
}

// Bytes [start, end) of a file's expanded (or, raw, stored) bytes and the
// file's whole length, through an HTTP range request.
export async function getBytes(id, start, end, raw) {
  const response = await fetch(url(`/api/file/${id}`, {raw: raw ? 1 : ''}), {
    credentials: 'same-origin',
    headers: {Range: `bytes=${start}-${end - 1}`},
  });
  if (response.status === 416) return {data: new Uint8Array(0), total: 0};
  if (!response.ok) throw await failure(response);
  const data = new Uint8Array(await response.arrayBuffer());
  const range = response.headers.get('Content-Range');
  const total = range ? Number(range.slice(range.lastIndexOf('/') + 1)) : data.length;
  return {data, total};
}

export function fileUrl(id, raw) {
  return url(`/api/file/${id}`, {raw: raw ? 1 : ''});
}
