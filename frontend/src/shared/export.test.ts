import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'

const notices = vi.hoisted(() => ({ error: vi.fn(), warning: vi.fn(), success: vi.fn() }))
vi.mock('element-plus', () => ({ ElMessage: notices }))

import { setApiBase } from '@/api/client'
import { exportFileName, exportReport } from './export'

let hostCall: ReturnType<typeof vi.fn>
let fetchMock: ReturnType<typeof vi.fn>

beforeEach(() => {
  hostCall = vi.fn()
  window.corvantaHost = { call: hostCall }
  fetchMock = vi.fn()
  vi.stubGlobal('fetch', fetchMock)
  setApiBase('http://127.0.0.1:4321/api')
  Object.values(notices).forEach((fn) => fn.mockReset())
})

afterEach(() => {
  delete window.corvantaHost
  vi.unstubAllGlobals()
  vi.useRealTimers()
})

describe('exportFileName', () => {
  it.each([
    ['orders', '订单列表_20261220_1530.xlsx'],
    ['stock_flows', '库存流水_20261220_1530.xlsx'],
    ['settlements', '佣金结算记录_20261220_1530.xlsx'],
    ['nonsense', '数据_20261220_1530.xlsx'],
  ])('%s is %s', (type, name) => {
    expect(exportFileName(type, new Date(2026, 11, 20, 15, 30, 59))).toBe(name)
  })
})

describe('exportReport', () => {
  it('asks the save dialog, posts type, path and filters, and reports the path', async () => {
    vi.useFakeTimers({ toFake: ['Date'] })
    vi.setSystemTime(new Date(2026, 0, 2, 9, 5))
    hostCall.mockResolvedValue('/home/u/订单列表.xlsx')
    fetchMock.mockResolvedValue(
      new Response(JSON.stringify({ code: 0, msg: 'ok', data: { path: '/home/u/订单列表.xlsx' } })),
    )

    await expect(
      exportReport('orders', {
        status: '待发货',
        start: '2026-01-01',
        session_id: 12,
        buyer: undefined,
      }),
    ).resolves.toBe(true)
    expect(hostCall).toHaveBeenCalledExactlyOnceWith('SaveFileDialog', [
      '订单列表_20260102_0905.xlsx',
      'Excel 文件',
      '*.xlsx',
    ])
    const [url, init] = fetchMock.mock.calls[0] as [string, RequestInit]
    expect(url).toBe('http://127.0.0.1:4321/api/export')
    expect(init.method).toBe('POST')
    expect(JSON.parse(init.body as string)).toEqual({
      type: 'orders',
      path: '/home/u/订单列表.xlsx',
      status: '待发货',
      start: '2026-01-01',
      session_id: '12',
      buyer: '',
    })
    expect(notices.success).toHaveBeenCalledExactlyOnceWith('导出成功：/home/u/订单列表.xlsx')
  })

  it('says when the workbook stops short of the rows the filters matched', async () => {
    hostCall.mockResolvedValue('/home/u/订单列表.xlsx')
    fetchMock.mockResolvedValue(
      new Response(
        JSON.stringify({
          code: 0,
          msg: 'ok',
          data: { path: '/home/u/订单列表.xlsx', truncated: true, total: 1000002 },
        }),
      ),
    )
    await expect(exportReport('orders')).resolves.toBe(true)
    expect(notices.warning).toHaveBeenCalledExactlyOnceWith(
      expect.objectContaining({
        message: '已导出前 50000 行（共 1000002 行），请缩小日期范围分批导出',
      }),
    )
    expect(notices.success).not.toHaveBeenCalled()
  })

  it('does nothing when the user cancels', async () => {
    hostCall.mockResolvedValue('')
    await expect(exportReport('orders')).resolves.toBe(false)
    expect(fetchMock).not.toHaveBeenCalled()
    expect(Object.values(notices).some((fn) => fn.mock.calls.length > 0)).toBe(false)
  })

  it('warns when the host refuses', async () => {
    hostCall.mockRejectedValue('窗口尚未就绪')
    await expect(exportReport('orders')).resolves.toBe(false)
    expect(notices.warning).toHaveBeenCalledExactlyOnceWith(
      '无法打开文件保存对话框，请在桌面客户端中操作',
    )
    expect(fetchMock).not.toHaveBeenCalled()
  })

  it('in a browser asks for a download and hands the workbook to the browser', async () => {
    delete window.corvantaHost
    const name = '订单列表_20260102_090500.xlsx'
    fetchMock.mockResolvedValue(
      new Response(new Blob(['PK']), {
        headers: {
          'Content-Type': 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
          'Content-Disposition': `attachment; filename="x.xlsx"; filename*=UTF-8''${encodeURIComponent(name)}`,
        },
      }),
    )
    const clicked: { name: string; href: string }[] = []
    const click = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (
      this: HTMLAnchorElement,
    ) {
      clicked.push({ name: this.download, href: this.href })
    })
    vi.stubGlobal(
      'URL',
      class extends URL {
        static createObjectURL = () => 'blob:workbook'
        static revokeObjectURL = () => undefined
      },
    )

    await expect(exportReport('orders', { session_id: 12 })).resolves.toBe(true)
    const [url, init] = fetchMock.mock.calls[0] as [string, RequestInit]
    expect(url).toBe('http://127.0.0.1:4321/api/export/download')
    expect(JSON.parse(init.body as string)).toEqual({ type: 'orders', session_id: '12' })
    expect(clicked).toEqual([{ name, href: 'blob:workbook' }])
    expect(notices.success).toHaveBeenCalledExactlyOnceWith('导出成功：' + name)
    expect(notices.warning).not.toHaveBeenCalled()
    click.mockRestore()
  })

  it('in a browser reads a cut workbook from the download headers', async () => {
    delete window.corvantaHost
    fetchMock.mockResolvedValue(
      new Response(new Blob(['PK']), {
        headers: {
          'Content-Type': 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
          'X-Export-Total': '60000',
          'X-Export-Truncated': '1',
        },
      }),
    )
    const click = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(() => {})
    vi.stubGlobal(
      'URL',
      class extends URL {
        static createObjectURL = () => 'blob:workbook'
        static revokeObjectURL = () => undefined
      },
    )
    await expect(exportReport('stock_flows')).resolves.toBe(true)
    expect(notices.warning).toHaveBeenCalledExactlyOnceWith(
      expect.objectContaining({
        message: '已导出前 50000 行（共 60000 行），请缩小日期范围分批导出',
      }),
    )
    click.mockRestore()
  })

  it('in a browser shows a refused download like any refusal', async () => {
    delete window.corvantaHost
    fetchMock.mockResolvedValue(
      new Response(JSON.stringify({ code: 1, msg: '不支持的导出类型' }), {
        headers: { 'Content-Type': 'application/json; charset=utf-8' },
      }),
    )
    await expect(exportReport('nonsense')).rejects.toThrow('不支持的导出类型')
    expect(notices.error).toHaveBeenCalledExactlyOnceWith({
      message: '不支持的导出类型',
      grouping: true,
    })
    expect(notices.success).not.toHaveBeenCalled()
  })

  it('passes a refused export on after the client showed it', async () => {
    hostCall.mockResolvedValue('/tmp/a.xlsx')
    fetchMock.mockResolvedValue(
      new Response(JSON.stringify({ code: 1, msg: '导出失败：磁盘已满' })),
    )
    await expect(exportReport('orders')).rejects.toThrow('导出失败：磁盘已满')
    expect(notices.error).toHaveBeenCalledExactlyOnceWith({
      message: '导出失败：磁盘已满',
      grouping: true,
    })
    expect(notices.success).not.toHaveBeenCalled()
  })
})
