import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'

const notices = vi.hoisted(() => ({ error: vi.fn(), warning: vi.fn(), success: vi.fn() }))
vi.mock('element-plus', () => ({ ElMessage: notices }))

import {
  ApiError,
  download,
  http,
  kTimeoutMs,
  kUploadPartBytes,
  setApiBase,
  upload,
} from './client'

type FetchArgs = [string, RequestInit]
let fetchMock: ReturnType<typeof vi.fn>

function answer(body: unknown, status = 200) {
  return new Response(JSON.stringify(body), {
    status,
    headers: { 'Content-Type': 'application/json' },
  })
}

function lastCall(): { url: string; init: RequestInit; headers: Record<string, string> } {
  const [url, init] = fetchMock.mock.calls.at(-1) as FetchArgs
  return { url, init, headers: (init.headers ?? {}) as Record<string, string> }
}

async function failureOf(promise: Promise<unknown>): Promise<ApiError> {
  const err = await promise.then(
    () => undefined,
    (e: unknown) => e,
  )
  expect(err).toBeInstanceOf(ApiError)
  return err as ApiError
}

beforeEach(() => {
  fetchMock = vi.fn()
  vi.stubGlobal('fetch', fetchMock)
  setApiBase('http://127.0.0.1:4321/api')
  localStorage.clear()
  window.location.hash = '#/orders/list'
  Object.values(notices).forEach((fn) => fn.mockReset())
})

afterEach(() => {
  vi.unstubAllGlobals()
  vi.useRealTimers()
})

describe('requests', () => {
  it('prefixes the base, encodes query parameters and skips empty ones', async () => {
    fetchMock.mockResolvedValue(answer({ code: 0, msg: 'ok', data: [] }))
    await http.get('/orders', { keyword: '红 色&', page: 2, status: undefined, x: null })
    expect(lastCall().url).toBe(
      'http://127.0.0.1:4321/api/orders?keyword=%E7%BA%A2+%E8%89%B2%26&page=2',
    )
    expect(lastCall().init.method).toBe('GET')
    expect(lastCall().init.body).toBeUndefined()
  })

  it('sends bodies as JSON and the stored token as X-Token', async () => {
    fetchMock.mockImplementation(async () => answer({ code: 0, msg: 'ok', data: { id: 7 } }))
    await http.post('/orders', { buyer: 'a' })
    expect(lastCall().headers['X-Token']).toBeUndefined()

    localStorage.setItem('cv_token', 'tok-1')
    await expect(http.put('/orders/7', { buyer: 'b' })).resolves.toEqual({ id: 7 })
    const { init, headers } = lastCall()
    expect(init.method).toBe('PUT')
    expect(init.body).toBe('{"buyer":"b"}')
    expect(headers['Content-Type']).toBe('application/json')
    expect(headers['X-Token']).toBe('tok-1')

    await http.delete('/orders/7', { force: 1 })
    expect(lastCall().url).toBe('http://127.0.0.1:4321/api/orders/7?force=1')
    expect(lastCall().init.method).toBe('DELETE')
  })
})

describe('envelope', () => {
  it.each([
    [{ code: 0, msg: 'ok', data: { a: 1 } }, { a: 1 }],
    [{ code: 0, msg: 'ok', data: [] }, []],
    [{ code: 0, msg: 'ok' }, undefined],
  ])('code 0 resolves with data: %j', async (body, data) => {
    fetchMock.mockResolvedValue(answer(body))
    await expect(http.get('/x')).resolves.toEqual(data)
    expect(notices.error).not.toHaveBeenCalled()
  })

  it.each([
    [{ code: 1, msg: '库存不足' }, '库存不足', 1],
    [{ code: 1 }, '操作失败，请重试', 1],
    [{ code: 1, msg: '' }, '操作失败，请重试', 1],
    [{ code: 7, msg: '别的错误' }, '别的错误', 7],
  ])('failure %j shows and rejects with %s', async (body, message, code) => {
    fetchMock.mockResolvedValue(answer(body))
    const err = await failureOf(http.post('/x', {}))
    expect(err.message).toBe(message)
    expect(err.code).toBe(code)
    expect(notices.error).toHaveBeenCalledExactlyOnceWith({ message: message, grouping: true })
  })

  it('silent requests fail the same way without a notice', async () => {
    fetchMock.mockResolvedValue(answer({ code: 1, msg: '库存不足' }))
    const err = await failureOf(http.get('/x', undefined, { silent: true }))
    expect(err.message).toBe('库存不足')
    expect(notices.error).not.toHaveBeenCalled()
  })
})

describe('401', () => {
  beforeEach(() => {
    localStorage.setItem('cv_token', 'old')
    localStorage.setItem('cv_username', 'admin')
    localStorage.setItem('cv_role', 'admin')
    localStorage.setItem('other', 'kept')
  })

  it('clears the login keys, shows the message and goes to the login page', async () => {
    fetchMock.mockResolvedValue(answer({ code: 401, msg: '登录状态已失效，请重新登录' }))
    const err = await failureOf(http.get('/orders'))
    expect(err.code).toBe(401)
    expect(err.message).toBe('登录状态已失效，请重新登录')
    expect(notices.error).toHaveBeenCalledExactlyOnceWith({
      message: '登录状态已失效，请重新登录',
      grouping: true,
    })
    expect(['cv_token', 'cv_username', 'cv_role'].map((k) => localStorage.getItem(k))).toEqual([
      null,
      null,
      null,
    ])
    expect(localStorage.getItem('other')).toBe('kept')
    expect(window.location.hash).toBe('#/login')
  })

  it('stays where it is when already on the login page, and honours silent', async () => {
    window.location.hash = '#/login?redirect=/orders/list'
    fetchMock.mockResolvedValue(answer({ code: 401, msg: '登录状态已失效，请重新登录' }))
    await failureOf(http.get('/auth/me', undefined, { silent: true }))
    expect(window.location.hash).toBe('#/login?redirect=/orders/list')
    expect(notices.error).not.toHaveBeenCalled()
    expect(localStorage.getItem('cv_token')).toBeNull()
  })
})

describe('transport', () => {
  const kNetwork = '网络请求失败，请检查本机服务是否正常'

  it.each([
    ['a refused connection', () => Promise.reject(new TypeError('Failed to fetch'))],
    ['HTTP 500', () => Promise.resolve(new Response('', { status: 500 }))],
    ['HTTP 404', () => Promise.resolve(answer({ code: 0, data: 1 }, 404))],
    ['a body that is not JSON', () => Promise.resolve(new Response('<html>', { status: 200 }))],
  ])('%s gives the network message', async (_, reply) => {
    fetchMock.mockImplementation(reply)
    const err = await failureOf(http.get('/x'))
    expect(err.message).toBe(kNetwork)
    expect(notices.error).toHaveBeenCalledExactlyOnceWith({ message: kNetwork, grouping: true })
  })

  it('gives up after 60 seconds with the time-out message', async () => {
    vi.useFakeTimers()
    fetchMock.mockImplementation(
      (_url: string, init: RequestInit) =>
        new Promise((_resolve, reject) => {
          init.signal!.addEventListener('abort', () => reject(new DOMException('', 'AbortError')))
        }),
    )
    const pending = failureOf(http.get('/slow'))
    await vi.advanceTimersByTimeAsync(kTimeoutMs - 1)
    expect(notices.error).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(1)
    const err = await pending
    expect(kTimeoutMs).toBe(60_000)
    expect(err.message).toBe('请求超时，请稍后重试')
    expect(notices.error).toHaveBeenCalledExactlyOnceWith({
      message: '请求超时，请稍后重试',
      grouping: true,
    })
  })
})

describe('files', () => {
  it('sends an upload in parts, the later ones naming the upload the first answer gave', async () => {
    fetchMock.mockImplementation(async (url: string) =>
      url.includes('last=1')
        ? answer({ code: 0, msg: 'ok', data: { path: '/b/upload.partial-Ab12' } })
        : answer({ code: 0, msg: 'ok', data: { received: 1, upload: 'Ab12' } }),
    )
    const data = await upload(
      '/backup/upload',
      new Blob([new Uint8Array(kUploadPartBytes * 2 + 5)]),
    )
    expect(data).toEqual({ path: '/b/upload.partial-Ab12' })
    const urls = fetchMock.mock.calls.map(([url]) => url as string)
    expect(urls).toEqual([
      'http://127.0.0.1:4321/api/backup/upload?offset=0',
      `http://127.0.0.1:4321/api/backup/upload?offset=${kUploadPartBytes}&upload=Ab12`,
      `http://127.0.0.1:4321/api/backup/upload?offset=${kUploadPartBytes * 2}&upload=Ab12&last=1`,
    ])
  })

  it('tells a download its progress against the size the answer gives', async () => {
    const bytes = new Uint8Array(300_000).fill(7)
    fetchMock.mockResolvedValue(
      new Response(bytes, {
        headers: {
          'Content-Type': 'application/vnd.sqlite3',
          'Content-Length': String(bytes.byteLength),
          'Content-Disposition': 'attachment; filename="b.db"',
        },
      }),
    )
    const seen: [number, number][] = []
    const { file, name } = await download('/backup/download', {}, undefined, (r, t) =>
      seen.push([r, t]),
    )
    expect(name).toBe('b.db')
    expect(file.size).toBe(bytes.byteLength)
    expect(seen[0]).toEqual([0, bytes.byteLength])
    expect(seen.at(-1)).toEqual([bytes.byteLength, bytes.byteLength])
    expect(seen.map(([r]) => r)).toEqual([...seen.map(([r]) => r)].sort((a, b) => a - b))
  })
})
