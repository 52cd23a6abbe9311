import { afterEach, describe, expect, it, vi } from 'vitest'
import { bootApi, findApiBase, kProgressPollMs, watchStartupProgress } from './boot'
import { getVersion, openFileDialog } from './host/bridge'

type Answers = Record<string, () => Promise<string>>

function fakeHost(answers: Answers) {
  window.corvantaHost = {
    call: vi.fn((method: string) => (answers[method] ?? (() => Promise.resolve('')))()),
  }
}

afterEach(() => {
  delete window.corvantaHost
})

describe('findApiBase', () => {
  it.each([
    ['http://127.0.0.1:5000', 'http://127.0.0.1:5000/api'],
    ['http://127.0.0.1:5000/', 'http://127.0.0.1:5000/api'],
    ['http://127.0.0.1:5000///', 'http://127.0.0.1:5000/api'],
  ])('host base %s gives %s', async (base, api) => {
    fakeHost({ GetAPIBase: () => Promise.resolve(base) })
    await expect(findApiBase()).resolves.toBe(api)
  })

  it.each([
    ['the start-up error', '初始化数据库失败：disk I/O error', '初始化数据库失败：disk I/O error'],
    ['the fixed text without one', '', '本机服务未启动，请重启软件'],
  ])('an empty base fails with %s', async (_, startErr, shown) => {
    fakeHost({ GetStartupError: () => Promise.resolve(startErr) })
    await expect(findApiBase()).rejects.toThrow(shown)
  })

  it('counts failing bridge calls as empty answers', async () => {
    fakeHost({
      GetAPIBase: () => Promise.reject(new Error('bridge gone')),
      GetStartupError: () => Promise.reject(new Error('bridge gone')),
    })
    await expect(bootApi(() => {})).resolves.toBe('本机服务未启动，请重启软件')
  })

  it('uses the page origin without a desktop host', async () => {
    const base = vi.fn()
    await expect(bootApi(base)).resolves.toBe('')
    expect(base).toHaveBeenCalledExactlyOnceWith(window.location.origin + '/api')
  })
})

describe('watchStartupProgress', () => {
  it('shows the host progress while start-up takes long and the boot words otherwise', async () => {
    vi.useFakeTimers()
    const steps = ['正在建立数据索引（1/3），请稍候…', '']
    fakeHost({ GetStartupProgress: () => Promise.resolve(steps.shift() ?? '') })
    const text = document.createElement('div')
    text.textContent = '柯凡达 Corvanta 正在启动…'
    const stop = watchStartupProgress(text)
    await vi.advanceTimersByTimeAsync(kProgressPollMs)
    expect(text.textContent).toBe('正在建立数据索引（1/3），请稍候…')
    await vi.advanceTimersByTimeAsync(kProgressPollMs)
    expect(text.textContent).toBe('柯凡达 Corvanta 正在启动…')
    stop()
    steps.push('正在建立数据索引（2/3），请稍候…')
    await vi.advanceTimersByTimeAsync(kProgressPollMs * 3)
    expect(text.textContent).toBe('柯凡达 Corvanta 正在启动…')
    vi.useRealTimers()
  })
})

describe('bridge fallback', () => {
  it('answers the fixed version and refuses dialogs without a host', async () => {
    await expect(getVersion()).resolves.toBe('1.0.0')
    await expect(openFileDialog('SQLite 数据库备份', '*.db')).rejects.toThrow()
  })

  it('passes the host error text on as the rejection message', async () => {
    fakeHost({ OpenFileDialog: () => Promise.reject('窗口尚未就绪') })
    await expect(openFileDialog('x', '*.db')).rejects.toThrow('窗口尚未就绪')
  })
})
