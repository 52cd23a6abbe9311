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
