import { beforeEach, describe, expect, it, vi } from 'vitest'

const notices = vi.hoisted(() => ({ error: vi.fn(), warning: vi.fn(), success: vi.fn() }))
vi.mock('element-plus', () => ({ ElMessage: notices }))

import type { FormInstance } from 'element-plus'
import type { Page } from '@/api/client'
import { usePageTable, type Paging } from './usePageTable'
import { useFormDialog } from './useFormDialog'
import { useReportBoard } from './useReportBoard'

/** A promise the test settles by hand. */
function deferred<T>() {
  let resolve!: (v: T) => void
  let reject!: (e: unknown) => void
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)))
  return { promise, resolve, reject }
}

function pageOf(list: string[], total = list.length): Page<string> {
  return { list, total, page: 1, pageSize: 20 }
}

beforeEach(() => Object.values(notices).forEach((fn) => fn.mockReset()))

describe('usePageTable', () => {
  it('loads the current page and search returns to page 1', async () => {
    const fetchPage = vi.fn(async (p: Paging) => pageOf([`p${p.page}`], 45))
    const table = usePageTable(fetchPage)
    table.page.value = 3
    await table.load()
    expect(fetchPage).toHaveBeenLastCalledWith({ page: 3, pageSize: 20 })
    expect([table.rows.value, table.total.value, table.loading.value]).toEqual([['p3'], 45, false])

    table.pageSize.value = 50
    await table.search()
    expect(fetchPage).toHaveBeenLastCalledWith({ page: 1, pageSize: 50 })
    expect(table.page.value).toBe(1)
  })

  it('goTo loads another page of the same size; resize starts again from page 1', async () => {
    const fetchPage = vi.fn(async (p: Paging) => pageOf([`p${p.page}`], 90))
    const table = usePageTable(fetchPage)
    await table.goTo(4)
    expect(fetchPage).toHaveBeenLastCalledWith({ page: 4, pageSize: 20 })
    await table.resize(50)
    expect(fetchPage).toHaveBeenLastCalledWith({ page: 1, pageSize: 50 })
    expect([table.page.value, table.pageSize.value]).toEqual([1, 50])
  })

  it('sends the filters with the paging, and reset puts the opening filters back', async () => {
    const fetchPage = vi.fn(async () => pageOf([]))
    const table = usePageTable(fetchPage, {
      initialParams: { keyword: '', range: null as [string, string] | null },
    })
    table.params.keyword = '外套'
    table.params.range = ['2026-12-01', '2026-12-20']
    await table.goTo(3)
    expect(fetchPage).toHaveBeenLastCalledWith({
      keyword: '外套',
      range: ['2026-12-01', '2026-12-20'],
      page: 3,
      pageSize: 20,
    })
    await table.reset()
    expect(fetchPage).toHaveBeenLastCalledWith({ keyword: '', range: null, page: 1, pageSize: 20 })
    table.params.keyword = '帽子'
    await table.reset()
    expect(table.params.keyword).toBe('')
  })

  it('keeps the previous rows when a load fails', async () => {
    const fetchPage = vi
      .fn()
      .mockResolvedValueOnce(pageOf(['a', 'b']))
      .mockRejectedValueOnce(new Error('x'))
    const table = usePageTable(fetchPage)
    await table.load()
    await table.load()
    expect(table.rows.value).toEqual(['a', 'b'])
    expect(table.loading.value).toBe(false)
  })

  it('drops an answer that a newer load overtook', async () => {
    const slow = deferred<Page<string>>()
    const fast = deferred<Page<string>>()
    const fetchPage = vi.fn().mockReturnValueOnce(slow.promise).mockReturnValueOnce(fast.promise)
    const table = usePageTable(fetchPage)
    const first = table.load()
    const second = table.search()
    fast.resolve(pageOf(['new']))
    await second
    expect(table.loading.value).toBe(false)
    slow.resolve(pageOf(['old']))
    await first
    expect(table.rows.value).toEqual(['new'])
  })

  it('runs afterSearch once page 1 of new filters is in, not after paging', async () => {
    const seen: string[][] = []
    const table = usePageTable(async (p: Paging) => pageOf([`p${p.page}`], 400), {
      pageSizes: [20, 200],
      afterSearch: (): number => seen.push(table.rows.value),
    })
    expect(table.pageSizes).toEqual([20, 200])
    await table.goTo(2)
    expect(seen).toEqual([])
    await table.search()
    expect(seen).toEqual([['p1']])
  })
})

describe('useFormDialog', () => {
  const blank = () => ({ name: '', unit: '件' })
  const validForm = { validate: () => Promise.resolve(true) } as unknown as FormInstance
  const invalidForm = {
    validate: () => Promise.reject(new Error('invalid')),
  } as unknown as FormInstance

  it('rebuilds the form on every opening', () => {
    const dialog = useFormDialog(blank)
    dialog.openEdit(7, { name: '旧名' })
    expect([dialog.visible.value, dialog.editingId.value, dialog.form.value]).toEqual([
      true,
      7,
      { name: '旧名', unit: '件' },
    ])
    dialog.form.value.unit = '套'
    dialog.openNew({ name: '预设' })
    expect([dialog.editingId.value, dialog.form.value]).toEqual([0, { name: '预设', unit: '件' }])
  })

  it('sends nothing while the form is invalid', async () => {
    const dialog = useFormDialog(blank)
    const send = vi.fn()
    dialog.openNew()
    await expect(dialog.save(invalidForm, send)).resolves.toBe(false)
    expect(send).not.toHaveBeenCalled()
    expect(dialog.visible.value).toBe(true)
  })

  it('closes with "保存成功" on success and stays open with its input on failure', async () => {
    const dialog = useFormDialog(blank)
    dialog.openEdit(3, { name: 'A' })
    const refused = vi.fn().mockRejectedValue(new Error('名称已存在'))
    await expect(dialog.save(validForm, refused)).resolves.toBe(false)
    expect([dialog.visible.value, dialog.saving.value, dialog.form.value.name]).toEqual([
      true,
      false,
      'A',
    ])
    expect(notices.success).not.toHaveBeenCalled()

    const accepted = vi.fn().mockResolvedValue({ message: 'ok' })
    await expect(dialog.save(validForm, accepted)).resolves.toBe(true)
    expect(accepted).toHaveBeenCalledWith({ name: 'A', unit: '件' }, 3)
    expect(notices.success).toHaveBeenCalledExactlyOnceWith('保存成功')
    expect(dialog.visible.value).toBe(false)
  })

  it('ignores a second save while one is running', async () => {
    const dialog = useFormDialog(blank)
    const pending = deferred<void>()
    const send = vi.fn().mockReturnValue(pending.promise)
    const first = dialog.save(undefined, send)
    await Promise.resolve()
    await expect(dialog.save(undefined, send)).resolves.toBe(false)
    pending.resolve()
    await expect(first).resolves.toBe(true)
    expect(send).toHaveBeenCalledOnce()
  })
})

describe('useReportBoard', () => {
  it('asks nothing before the filters are ready, and a failed fetch redraws the old figures', async () => {
    let ready = false
    const fetch = vi.fn().mockResolvedValueOnce(['a']).mockRejectedValueOnce(new Error('x'))
    const draw = vi.fn()
    const board = useReportBoard({ initial: [] as string[], ready: () => ready, fetch, draw })
    await board.load()
    expect([fetch.mock.calls.length, draw.mock.calls.length]).toEqual([0, 0])

    ready = true
    await board.load()
    await board.load()
    expect(draw.mock.calls).toEqual([[['a']], [['a']]])
    expect([board.data.value, board.loading.value]).toEqual([['a'], false])
  })
})
