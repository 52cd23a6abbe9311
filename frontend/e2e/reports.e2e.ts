// The report centre in a browser against --serve: its sixteen cards, the warnings that stop an
// export before any request (no range, no anchor), a workbook that arrives as a download outside
// the desktop window, and an export through a stand-in for the desktop host that writes the
// workbook where its save dialog says.
import { existsSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import type { Page } from 'playwright-core'
import { expect, kAdminPassword, loginByApi, notices, test } from './fixture'

function card(page: Page, name: string) {
  return page.locator('.cv-report-card').filter({
    has: page.locator('.cv-card-title', { hasText: new RegExp(`^${name}$`) }),
  })
}

// Every POST /export the page sends, as its parsed body.
function exportBodies(page: Page) {
  const bodies: Record<string, string>[] = []
  page.on('request', (req) => {
    if (req.method() === 'POST' && req.url().endsWith('/api/export'))
      bodies.push(JSON.parse(req.postData() ?? '{}'))
  })
  return bodies
}

test('the report centre warns before exporting; in a browser a workbook downloads', async ({
  server,
  page,
}) => {
  const sent = exportBodies(page)
  await loginByApi(page, server, 'admin', kAdminPassword, '#/stats/export')
  await expect.poll(() => page.locator('.cv-report-card').count()).toBe(16)
  expect(await page.locator('.cv-report-card .cv-card-title').allInnerTexts()).toEqual([
    '商品档案',
    'SKU规格',
    '库存流水',
    '库存预警',
    '供应商',
    '直播场次',
    '订单列表',
    '样品领用',
    '退换货记录',
    '客户档案',
    '客户对账',
    '销售看板',
    '商品热销排行',
    '直播场次营收对比',
    '佣金结算记录',
    '主播业绩单',
  ])
  expect(await page.locator('.el-alert').innerText()).toContain(
    '导出文件由用户选择本地保存路径，Excel 含表头样式与冻结首行。',
  )

  // Performance with the pre-set range but no anchor.
  await card(page, '主播业绩单').getByRole('button', { name: '导出Excel' }).click()
  await expect
    .poll(() => notices(page, 'warning').allInnerTexts())
    .toContain('请选择主播后再导出业绩单')

  // Outside the desktop window the workbook arrives as a download with its name and type.
  const [download] = await Promise.all([
    page.waitForEvent('download'),
    card(page, '供应商').getByRole('button', { name: '导出Excel' }).click(),
  ])
  expect(download.suggestedFilename()).toMatch(/^供应商_\d{8}_\d{6}\.xlsx$/)
  await expect
    .poll(() => notices(page, 'success').allInnerTexts())
    .toContain('导出成功：' + download.suggestedFilename())
  const workbook = readFileSync((await download.path()) ?? '')
  expect(workbook.subarray(0, 2).toString('latin1')).toBe('PK')
  expect(workbook.includes(Buffer.from('xl/worksheets/sheet1.xml'))).toBe(true)

  // Without the global range a dated report stops; an undated one does not need it. The
  // notices above stand over the range picker until they fade, so wait for them first.
  await expect.poll(() => notices(page, 'warning').count(), { timeout: 15_000 }).toBe(0)
  await page.locator('.el-range-editor').hover()
  await page.locator('.el-range__close-icon').click()
  const before = await notices(page, 'warning').count()
  await card(page, '订单列表').getByRole('button', { name: '导出Excel' }).click()
  await expect.poll(() => notices(page, 'warning').allInnerTexts()).toContain('请选择全局日期范围')
  const [undated] = await Promise.all([
    page.waitForEvent('download'),
    card(page, '库存预警').getByRole('button', { name: '导出Excel' }).click(),
  ])
  expect(undated.suggestedFilename()).toMatch(/^库存预警_\d{8}_\d{6}\.xlsx$/)
  expect(await notices(page, 'warning').count()).toBe(before + 1)
  // Nothing went to the endpoint that writes into a path.
  expect(sent).toEqual([])
})

test('a card exports through the save dialog with its own parameters', async ({ server, page }) => {
  const target = join(server.dataRoot, 'exports', '商品档案.xlsx')
  // A stand-in for the desktop host: the API on the page's own origin, a save dialog that
  // answers with the target.
  await page.addInitScript(
    ([base, path]) => {
      window.corvantaHost = {
        call: async (method: string) =>
          ({ GetAPIBase: base, GetStartupError: '', GetVersion: '1.0.0', SaveFileDialog: path })[
            method
          ] ?? '',
      }
    },
    [server.url, target],
  )
  const sent = exportBodies(page)
  await loginByApi(page, server, 'admin', kAdminPassword, '#/stats/export')
  const products = card(page, '商品档案')
  await products.getByRole('textbox').fill('  T恤 ')
  await products.getByRole('button', { name: '导出Excel' }).click()
  await expect.poll(() => notices(page, 'success').allInnerTexts()).toContain('导出成功：' + target)
  expect(sent).toEqual([{ keyword: 'T恤', type: 'products', path: target }])
  expect(existsSync(target)).toBe(true)

  await card(page, '销售看板').locator('.el-select').click()
  await page.getByRole('option', { name: '按月' }).click()
  await card(page, '销售看板').getByRole('button', { name: '导出Excel' }).click()
  await expect.poll(() => sent.length).toBe(2)
  expect(sent[1]).toMatchObject({ type: 'sales', granularity: 'month', path: target })
  expect(sent[1].start).toMatch(/^\d{4}-\d\d-\d\d$/)
  expect(sent[1].end).toMatch(/^\d{4}-\d\d-\d\d$/)
})
