// The request client: the only way screens reach the API. It prefixes the base
// found at boot, sends the login token, unwraps the {code, msg, data} envelope
// and shows the failure as an error notice, so a screen writes only its
// success path. Every call resolves with `data` or rejects with an Error whose
// message is the text that was (or, with `silent`, would have been) shown.

import { ElMessage } from 'element-plus'

export interface RequestOptions {
  /** Suppress the error notice; the failure is still passed on. */
  silent?: boolean
}

export type QueryParams = Record<string, string | number | boolean | null | undefined>

export const kTokenKey = 'cv_token'
export const kUsernameKey = 'cv_username'
export const kRoleKey = 'cv_role'
/** The rights of the login's role as a JSON list, for the menu and the route guard. */
export const kRightsKey = 'cv_rights'

export const kTimeoutMs = 60_000
export const kNetworkFailed = '网络请求失败，请检查本机服务是否正常'
export const kTimedOut = '请求超时，请稍后重试'
export const kDefaultFailure = '操作失败，请重试'

/**
 * An API failure; `code` is the envelope's code, or 0 for a transport failure. `shown` tells
 * whether the client showed the message (not with `silent`): the error policy of main.ts lets
 * a shown failure end quietly when no screen handles it.
 */
export class ApiError extends Error {
  constructor(
    message: string,
    readonly code: number,
    readonly shown = true,
  ) {
    super(message)
    this.name = 'ApiError'
  }
}

let apiBase = ''

/** Set once by the boot sequence: the host's address plus "/api". */
export function setApiBase(base: string) {
  apiBase = base
}

export function getApiBase(): string {
  return apiBase
}

/** Removes the three login keys; used on a 401 and by the auth store. */
export function clearStoredLogin() {
  localStorage.removeItem(kTokenKey)
  localStorage.removeItem(kUsernameKey)
  localStorage.removeItem(kRoleKey)
  localStorage.removeItem(kRightsKey)
}

function buildUrl(path: string, params?: QueryParams): string {
  let url = apiBase + path
  if (params) {
    const query = new URLSearchParams()
    for (const [key, value] of Object.entries(params)) {
      if (value === undefined || value === null) continue
      query.append(key, String(value))
    }
    const text = query.toString()
    if (text) url += (url.includes('?') ? '&' : '?') + text
  }
  return url
}

/** One notice per text: the same failure of several requests at once shows once, counted. */
function notify(message: string) {
  ElMessage.error({ message, grouping: true })
}

function fail(message: string, code: number, options?: RequestOptions): never {
  if (!options?.silent) notify(message)
  throw new ApiError(message, code, !options?.silent)
}

interface Envelope<T> {
  code?: number
  msg?: string
  data?: T
}

async function request<T>(
  method: string,
  path: string,
  params: QueryParams | undefined,
  body: unknown,
  options?: RequestOptions,
): Promise<T> {
  const headers: Record<string, string> = {}
  const token = localStorage.getItem(kTokenKey)
  if (token) headers['X-Token'] = token
  const init: RequestInit = { method, headers }
  if (body !== undefined) {
    headers['Content-Type'] = 'application/json'
    init.body = JSON.stringify(body)
  }

  const controller = new AbortController()
  let timedOut = false
  const timer = setTimeout(() => {
    timedOut = true
    controller.abort()
  }, kTimeoutMs)
  init.signal = controller.signal

  let envelope: Envelope<T>
  try {
    const response = await fetch(buildUrl(path, params), init)
    if (!response.ok) throw new Error(`HTTP ${response.status}`)
    envelope = (await response.json()) as Envelope<T>
  } catch {
    return fail(timedOut ? kTimedOut : kNetworkFailed, 0, options)
  } finally {
    clearTimeout(timer)
  }
  return unwrap(envelope, options)
}

function unwrap<T>(envelope: Envelope<T>, options?: RequestOptions): T {
  if (envelope?.code === 0) return envelope.data as T
  const message = envelope?.msg || kDefaultFailure
  const code = typeof envelope?.code === 'number' ? envelope.code : 1
  if (code === 401) {
    clearStoredLogin()
    if (!options?.silent) notify(message)
    if (!window.location.hash.startsWith('#/login')) window.location.hash = '#/login'
    throw new ApiError(message, code, !options?.silent)
  }
  return fail(message, code, options)
}

/** Writing a workbook or a backup of a large database takes a while. */
export const kFileTimeoutMs = 10 * 60_000
/** An upload travels in parts below the server's request size cap. */
export const kUploadPartBytes = 8 * 1024 * 1024

/** The file name a download answer carries in its Content-Disposition header. */
export function downloadName(disposition: string | null, fallback: string): string {
  const encoded = /filename\*=UTF-8''([^;]+)/i.exec(disposition ?? '')
  if (encoded) {
    try {
      return decodeURIComponent(encoded[1].trim())
    } catch {
      // A malformed name falls through to the plain one.
    }
  }
  const plain = /filename="([^"]*)"/i.exec(disposition ?? '')
  return plain?.[1] || fallback
}

async function send(
  path: string,
  body: BodyInit,
  contentType: string,
  options?: RequestOptions,
): Promise<Response> {
  const headers: Record<string, string> = { 'Content-Type': contentType }
  const token = localStorage.getItem(kTokenKey)
  if (token) headers['X-Token'] = token
  const controller = new AbortController()
  let timedOut = false
  const timer = setTimeout(() => {
    timedOut = true
    controller.abort()
  }, kFileTimeoutMs)
  try {
    const response = await fetch(apiBase + path, {
      method: 'POST',
      headers,
      body,
      signal: controller.signal,
    })
    if (!response.ok) throw new Error(`HTTP ${response.status}`)
    return response
  } catch {
    return fail(timedOut ? kTimedOut : kNetworkFailed, 0, options)
  } finally {
    clearTimeout(timer)
  }
}

/**
 * Posts `body` to an endpoint that answers a file; resolves with the file and
 * its name. A refusal comes as an envelope and is shown like any other.
 */
export async function download(
  path: string,
  body: unknown,
  options?: RequestOptions,
  onProgress?: DownloadProgress,
): Promise<{ file: Blob; name: string; headers: Headers }> {
  const response = await send(path, JSON.stringify(body ?? {}), 'application/json', options)
  if ((response.headers.get('Content-Type') ?? '').startsWith('application/json'))
    return unwrap(await response.json(), options)
  const name = downloadName(response.headers.get('Content-Disposition'), 'download')
  try {
    return { file: await readBody(response, onProgress), name, headers: response.headers }
  } catch {
    return fail(kNetworkFailed, 0, options)
  }
}

/** Told the bytes received so far and the whole size (0 when the answer does not say). */
export type DownloadProgress = (received: number, total: number) => void

async function readBody(response: Response, onProgress?: DownloadProgress): Promise<Blob> {
  const reader = onProgress && response.body?.getReader()
  if (!reader) return response.blob()
  const total = Number(response.headers.get('Content-Length')) || 0
  const parts: Uint8Array[] = []
  let received = 0
  onProgress(0, total)
  for (;;) {
    const { done, value } = await reader.read()
    if (done) break
    parts.push(value)
    received += value.byteLength
    onProgress(received, total)
  }
  return new Blob(parts as BlobPart[], {
    type: response.headers.get('Content-Type') ?? 'application/octet-stream',
  })
}

/**
 * Sends a local file in parts ("?offset=N", the last with "&last=1"); every
 * part after the first names the upload the first part's answer gave
 * ("&upload=ID"). Resolves with the `data` of the last part's answer.
 */
export async function upload<T>(path: string, file: Blob, options?: RequestOptions): Promise<T> {
  let offset = 0
  let id = ''
  for (;;) {
    const part = file.slice(offset, offset + kUploadPartBytes)
    const last = offset + part.size >= file.size
    const query =
      `?offset=${offset}` +
      (id ? `&upload=${encodeURIComponent(id)}` : '') +
      (last ? '&last=1' : '')
    const response = await send(path + query, part, 'application/octet-stream', options)
    let envelope: Envelope<T>
    try {
      envelope = (await response.json()) as Envelope<T>
    } catch {
      return fail(kNetworkFailed, 0, options)
    }
    const data = unwrap(envelope, options)
    if (last) return data
    id = (data as { upload?: string } | null)?.upload ?? id
    offset += part.size
  }
}

export const http = {
  get<T = unknown>(path: string, params?: QueryParams, options?: RequestOptions) {
    return request<T>('GET', path, params, undefined, options)
  },
  post<T = unknown>(path: string, body?: unknown, options?: RequestOptions) {
    return request<T>('POST', path, undefined, body ?? {}, options)
  },
  put<T = unknown>(path: string, body?: unknown, options?: RequestOptions) {
    return request<T>('PUT', path, undefined, body ?? {}, options)
  },
  delete<T = unknown>(path: string, params?: QueryParams, options?: RequestOptions) {
    return request<T>('DELETE', path, params, undefined, options)
  },
}

/** A page of rows as every paged list endpoint answers it. */
export interface Page<T> {
  list: T[]
  total: number
  page: number
  pageSize: number
}
