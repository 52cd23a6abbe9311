import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import ElementPlus from 'element-plus'
import StartupFailure from './StartupFailure.vue'

const kLost =
  '未找到数据库文件，发现 2 个备份（最新 corvanta_auto_20261201_090000.db，2026-12-01 09:00:03），请从备份恢复，或以 --new-database 新建'

function show(message: string) {
  return mount(StartupFailure, { props: { message }, global: { plugins: [ElementPlus] } })
}

afterEach(() => {
  delete window.corvantaHost
  vi.unstubAllGlobals()
})

describe('the start-up failure screen', () => {
  it('offers the window a restore of the newest backup or a new database', async () => {
    const call = vi.fn(() => Promise.resolve(''))
    window.corvantaHost = { call }
    const reload = vi.fn()
    vi.stubGlobal('location', { ...window.location, reload })
    const screen = show(kLost)
    expect(screen.text()).toContain(kLost)
    const buttons = screen.findAll('button').map((b) => b.text())
    expect(buttons).toEqual(['恢复最新备份', '新建数据库'])
    await screen.findAll('button')[0].trigger('click')
    await flushPromises()
    expect(call).toHaveBeenCalledWith('RecoverDatabase', ['restore'])
    expect(reload).toHaveBeenCalled()
  })

  it('shows why a recovery failed and lets the user choose again', async () => {
    window.corvantaHost = {
      call: vi.fn(() => Promise.reject(new Error('从备份恢复失败：备份文件已损坏'))),
    }
    const screen = show(kLost)
    await screen.findAll('button')[0].trigger('click')
    await flushPromises()
    expect(screen.text()).toContain('从备份恢复失败：备份文件已损坏')
    expect(screen.findAll('button').every((b) => b.attributes('disabled') === undefined)).toBe(true)
  })

  it.each([
    ['another failure in the window', '初始化数据库失败：disk I/O error', true],
    ['a lost file in a browser', kLost, false],
  ])('offers no choice for %s', (_, message, inWindow) => {
    if (inWindow) window.corvantaHost = { call: vi.fn(() => Promise.resolve('')) }
    const screen = show(message)
    expect(screen.findAll('button')).toHaveLength(0)
    expect(screen.text()).toContain('请关闭本软件后重新打开')
  })
})
