// The catalogue screens in a browser against --serve: a product with opening stock shows in
// the product file with its prices; a stock-in is booked and a stock-out beyond the stock is
// refused; a sample is lent and returned.
import { expect, kAdminPassword, loginByApi, test } from './fixture'
import type { Page } from 'playwright-core'

/** Picks `option` in the Element Plus select of the form item labelled `label`. */
async function choose(page: Page, scope: string, label: string, search: string, option: string) {
  const item = page.locator(`${scope} .el-form-item`, { hasText: label }).first()
  await item.locator('.el-select').click()
  await item.locator('input').first().fill(search)
  await page.locator('.el-select-dropdown__item:visible', { hasText: option }).first().click()
}

test('a new product with opening stock shows in the list with its prices', async ({
  server,
  page,
}) => {
  await loginByApi(page, server, 'admin', kAdminPassword, '#/products')
  await expect.poll(() => page.getByText('暂无商品数据').count()).toBe(1)
  await page.getByRole('button', { name: '新增商品' }).click()
  const dialog = page.locator('.el-dialog', { hasText: '新增商品' })
  await dialog.locator('.el-form-item', { hasText: '商品名称' }).locator('input').fill('保温杯')
  await dialog.locator('.el-form-item', { hasText: '日常售价' }).locator('input').fill('29.9')
  await dialog.locator('.el-form-item', { hasText: '直播间售价' }).locator('input').fill('19.9')
  await dialog.locator('.el-form-item', { hasText: '预警阈值' }).locator('input').fill('10')
  await dialog.locator('.el-form-item', { hasText: '初始库存' }).locator('input').fill('12')
  await dialog.getByRole('button', { name: '保存' }).click()

  const row = page.locator('.el-table__body tr', { hasText: '保温杯' }).first()
  await expect.poll(() => row.innerText()).toMatch(/P\d{12}[\s\S]*¥29\.90[\s\S]*¥19\.90[\s\S]*12/)
  expect(await page.locator('.cv-toolbar').first().innerText()).toContain('共 1 个商品')
  const stored = await server.api<{ list: { sale_price: number; stock: number }[] }>(
    'GET',
    '/products',
    undefined,
    await server.token(),
  )
  expect(stored.data?.list[0]).toMatchObject({ sale_price: 2990, stock: 12 })
})

test('a stock-in is booked and a stock-out beyond the stock is refused', async ({
  server,
  page,
}) => {
  const token = await loginByApi(page, server, 'admin', kAdminPassword, '#/dashboard')
  await server.api('POST', '/products', { name: '茶盘', code: 'T1', stock: 3 }, token)
  await page.goto(server.url + '/#/products/stock')
  await page.getByRole('tab', { name: '出入库操作' }).click()

  await choose(page, '.operate', '商品规格', '茶盘', '茶盘')
  await expect.poll(() => page.locator('.operate').innerText()).toContain('当前库存：3 件')
  await page.locator('.operate .el-form-item', { hasText: '数量' }).locator('input').fill('5')
  await page.getByRole('button', { name: '确认入库' }).click()
  await expect.poll(() => page.getByText('入库成功').count()).toBeGreaterThan(0)
  await expect.poll(() => page.locator('.operate').innerText()).toContain('当前库存：8 件')

  await page.locator('.operate').getByText('出库', { exact: true }).click()
  await expect
    .poll(() => page.locator('.operate .el-form-item', { hasText: '变动类型' }).innerText())
    .toContain('发货出库')
  await page.locator('.operate .el-form-item', { hasText: '数量' }).locator('input').fill('9')
  await page.getByRole('button', { name: '确认出库' }).click()
  await expect
    .poll(() => page.getByText('库存不足：茶盘 默认 当前库存 8，本次需要 9').count())
    .toBeGreaterThan(0)

  await page.getByRole('tab', { name: '库存流水' }).click()
  const flows = page.locator('#pane-flows .el-table__body tr')
  await expect.poll(() => flows.count()).toBe(2)
  expect(await flows.nth(0).innerText()).toMatch(/采购入库[\s\S]*入库[\s\S]*\+5[\s\S]*3[\s\S]*8/)
})

test('a sample is lent and returned', async ({ server, page }) => {
  const token = await loginByApi(page, server, 'admin', kAdminPassword, '#/dashboard')
  await server.api('POST', '/products', { name: '口红', code: 'L1', stock: 10 }, token)
  await page.goto(server.url + '/#/live/samples')
  await page.getByRole('button', { name: '新增领用' }).click()
  const dialog = page.locator('.el-dialog', { hasText: '新增样品领用' })
  await dialog.locator('.el-form-item', { hasText: '领用主播' }).locator('input').fill('小美')
  await choose(page, '.el-dialog', '商品SKU', '口红', '口红')
  await dialog.locator('.el-form-item', { hasText: '领用数量' }).locator('input').fill('5')
  await dialog.getByRole('button', { name: '保存' }).click()
  await expect.poll(() => page.getByText('样品领用登记成功').count()).toBeGreaterThan(0)

  const row = page.locator('.el-table__body tr', { hasText: '小美' }).first()
  await expect.poll(() => row.innerText()).toContain('未归还')
  await row.getByRole('button', { name: '归还' }).click()
  const back = page.locator('.el-dialog', { hasText: '样品归还登记' })
  await expect.poll(() => back.innerText()).toMatch(/剩余数量\s*5/)
  await back.locator('.el-form-item', { hasText: '归还数量' }).locator('input').fill('2')
  await back.getByRole('button', { name: '确认归还' }).click()
  await expect.poll(() => row.innerText()).toContain('部分归还')

  const sku = await server.api<{ stock: number }[]>('GET', '/sku/options', undefined, token)
  expect(sku.data?.[0].stock).toBe(7)
})
