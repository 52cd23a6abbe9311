// Keyboard and notices around dialogs and the login: a dialog focuses its first field and
// Enter saves it, but Enter in a number box only moves on to the next field; Tab through the ship dialog leaves 确认发货 uncovered; a refused login's
// notice is gone once the next login succeeds; the after-sale order choice finds an order
// older than the 200 it offers, by typing and Enter.
import type { Page } from 'playwright-core'
import { expect, kAdminPassword, loginByApi, nextFrame, test } from './fixture'
import { seedOrder } from './seed_orders'

function dialog(page: Page, title: string) {
  return page.locator('.el-dialog').filter({ has: page.getByText(title, { exact: true }) })
}

test('a dialog focuses its first field and Enter saves it', async ({ server, page }) => {
  const token = await loginByApi(page, server, 'admin', kAdminPassword, '#/products/suppliers')
  await page.getByRole('button', { name: '新增供应商' }).click()
  const form = dialog(page, '新增供应商')
  const name = form.locator('.el-form-item', { hasText: '供应商名称' }).locator('input')
  await expect.poll(() => name.evaluate((el) => el === document.activeElement)).toBe(true)
  await page.keyboard.type('杭州织造')
  await page.keyboard.press('Tab')
  await page.keyboard.type('王经理')
  await page.keyboard.press('Enter')
  await page.locator('.el-message__content', { hasText: '保存成功' }).waitFor()
  const list = await server.api<{ list: { name: string; contact: string }[] }>(
    'GET',
    '/suppliers',
    undefined,
    token,
  )
  expect(list.data?.list.map((s) => [s.name, s.contact])).toEqual([['杭州织造', '王经理']])
})

test('Enter in a quantity of the order edit dialog moves on instead of saving', async ({
  server,
  page,
}) => {
  const token = await loginByApi(page, server)
  const order = await seedOrder(server, token, { buyer: '小芳', qty: 1, price: 5000 })
  const saves: string[] = []
  page.on('request', (req) => {
    if (req.method() === 'PUT' && req.url().endsWith(`/api/orders/${order.id}`))
      saves.push(req.url())
  })
  await page.goto(server.url + '/#/orders/list')
  const row = page.locator('.el-table__row').filter({ hasText: order.order_no }).first()
  await row.getByRole('button', { name: '更多' }).click()
  await page.locator('.el-dropdown-menu__item:visible', { hasText: '编辑' }).click()
  const edit = dialog(page, '编辑订单')
  const line = edit.locator('.el-table__row').first()
  const qty = line.locator('.el-input-number input').first()
  const price = line.locator('.el-input-number input').nth(1)
  await expect.poll(() => qty.inputValue()).toBe('1')
  await qty.click()
  await page.keyboard.type('3')
  await page.keyboard.press('Enter')
  // The number is taken and the price is next; the dialog stays open and nothing is saved.
  await expect.poll(() => price.evaluate((el) => el === document.activeElement)).toBe(true)
  await expect.poll(() => edit.innerText()).toContain('¥150.00')
  // A save started by Enter would have been sent before a request the page sends after it.
  await page.evaluate(() => fetch('/api/health'))
  expect(saves).toEqual([])
  expect(await edit.isVisible()).toBe(true)
  expect(await page.locator('.el-message__content', { hasText: '订单已保存' }).count()).toBe(0)
  const before = await server.api<{ items: { qty: number }[] }>(
    'GET',
    `/orders/${order.id}`,
    undefined,
    token,
  )
  expect(before.data?.items.map((i) => i.qty)).toEqual([1])

  // Enter in a text field still saves, with the quantity typed.
  await edit.getByPlaceholder('请输入手机号').click()
  await page.keyboard.press('Enter')
  await page.locator('.el-message__content', { hasText: '订单已保存' }).waitFor()
  expect(saves).toHaveLength(1) // the one save, seen by the same watch
  const after = await server.api<{ items: { qty: number }[] }>(
    'GET',
    `/orders/${order.id}`,
    undefined,
    token,
  )
  expect(after.data?.items.map((i) => i.qty)).toEqual([3])
})

test('Tab from the tracking number leaves 确认发货 uncovered', async ({ server, page }) => {
  const token = await loginByApi(page, server)
  const order = await seedOrder(server, token, { buyer: '小芳', qty: 1, price: 5000 })
  await page.goto(server.url + '/#/orders/list')
  const row = page.locator('.el-table__row').filter({ hasText: order.order_no }).first()
  await row.getByRole('button', { name: '更多' }).click()
  await page.locator('.el-dropdown-menu__item:visible', { hasText: '发货' }).click()
  const ship = dialog(page, '订单发货')
  const trackingNo = ship.getByPlaceholder('请输入快递单号')
  await trackingNo.click()
  await page.keyboard.type('SF1234567890')
  await page.keyboard.press('Tab')
  await nextFrame(page) // a panel opening on focus would be shown by now
  expect(await page.locator('.el-picker__popper:visible').count()).toBe(0)
  await ship.getByRole('button', { name: '确认发货' }).click()
  await page.locator('.el-message__content', { hasText: '发货信息已登记' }).waitFor()
})

test('a refused login leaves no notice over the dashboard', async ({ server, page }) => {
  await page.goto(server.url + '/#/login')
  await page.getByPlaceholder('请输入用户名').fill('admin')
  await page.getByPlaceholder('请输入密码').fill('wrong-password')
  await page.getByRole('button', { name: /登\s*录/ }).click()
  await page.locator('.el-message--error').first().waitFor()
  await page.getByPlaceholder('请输入密码').fill(kAdminPassword)
  await page.getByRole('button', { name: /登\s*录/ }).click()
  await page.waitForURL(/#\/dashboard/)
  await expect.poll(() => page.locator('.el-message--error:visible').count()).toBe(0)
})

test('the after-sale order choice finds an older order by typing and Enter', async ({
  server,
  page,
}) => {
  const token = await loginByApi(page, server, 'admin', kAdminPassword, '#/orders/aftersale')
  const old = await seedOrder(server, token, { buyer: '老顾客', qty: 1, price: 5000 })
  // 200 newer orders push it out of the offered list.
  server.sql(
    `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200)
     INSERT INTO live_order(order_no, session_id, session_title, customer_id, buyer_nickname,
       phone, address, goods_amount, freight, total_amount, refund_amount, free_shipping,
       is_sample, order_type, status, anchor_name, platform, remark, deleted, created_at,
       updated_at)
     SELECT 'CVNEW' || i, session_id, session_title, customer_id, '新顾客', phone, address,
       goods_amount, freight, total_amount, 0, free_shipping, is_sample, order_type, status,
       anchor_name, platform, remark, 0, created_at, updated_at
     FROM live_order, n WHERE live_order.id = ${old.id};`,
  )
  await page.getByRole('button', { name: '新增售后' }).click()
  const form = dialog(page, '新增售后')
  await form.locator('[data-test="order-select"]').click()
  await page.keyboard.type(old.order_no)
  await page
    .locator('.el-select-dropdown__item:visible', { hasText: `${old.order_no}（老顾客）` })
    .waitFor()
  await page.keyboard.press('Enter')
  await expect.poll(() => form.innerText()).toContain('外套 黑色 L（已购 1 件）')
})
