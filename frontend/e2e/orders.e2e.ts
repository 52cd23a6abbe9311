// A broadcast in the interface: register and start a session, enter an order with two lines,
// find it in the order list, ship it and print its receipt. Amending an order: the dialog
// shows the order before the SKU catalogue has come, and a line takes another SKU at its price.
import { chooseOption, dialog, expect, field, loginByApi, notice, test } from './fixture'
import { seedOrder } from './seed_orders'

test('a session runs from registration to a shipped and printed order', async ({
  server,
  page,
}) => {
  const token = await loginByApi(page, server)
  for (const [name, price] of [
    ['连衣裙', 12900],
    ['丝巾', 3900],
  ] as const) {
    const made = await server.api(
      'POST',
      '/products',
      { name, live_price: price, cost_price: 1000, stock: 20 },
      token,
    )
    expect(made.code).toBe(0)
  }

  // Register the session and start it.
  await page.goto(server.url + '/#/live/sessions')
  await page.getByRole('button', { name: '新增场次' }).click()
  const form = dialog(page, '新增直播场次')
  await field(form, '直播标题').locator('input').fill('周末上新专场')
  await field(form, '主播姓名').locator('input').fill('小雅')
  await form.getByRole('button', { name: '保存' }).click()
  await notice(page, '保存成功')
  const row = page.locator('.el-table__row').filter({ hasText: '周末上新专场' })
  await row.getByRole('button', { name: '开始直播' }).click()
  await page
    .locator('.el-message-box')
    .getByRole('button', { name: /确定|OK/ })
    .click()
  await notice(page, '已开始直播')
  await expect.poll(() => row.locator('.el-tag').first().innerText()).toBe('直播中')

  // Enter an order for it: the running session is preselected.
  await page.goto(server.url + '/#/live/orders')
  await expect
    .poll(() => page.locator('.entry-form .el-select').first().innerText())
    .toContain('周末上新专场')
  await page.getByPlaceholder('请输入买家昵称').fill('买家小美')
  await page.getByPlaceholder('请输入买家手机号').fill('13800001111')
  await page.getByPlaceholder('请输入收货地址').fill('杭州市西湖区文三路 1 号')
  await page.getByPlaceholder('请输入收货地址').press('Enter') // moves into a first line
  const lines = page.locator('.el-table__row').filter({ has: page.locator('.el-input-number') })
  await expect.poll(() => lines.count()).toBe(1)
  await chooseOption(page, lines.nth(0).locator('.el-select'), '连衣裙', '连衣裙')
  await lines.nth(0).locator('.el-input-number input').first().fill('2')
  await page.getByRole('button', { name: '添加商品' }).click()
  await chooseOption(page, lines.nth(1).locator('.el-select'), '丝巾', '丝巾')
  // The totals follow the lines: 2 × 129.00 + 39.00.
  await expect.poll(() => page.locator('.totals').innerText()).toContain('¥297.00')
  await page.getByRole('button', { name: '提交订单' }).click()
  const created = await notice(page, /^订单 .* 已创建$/)
  const orderNo = created.replace(/^订单 /, '').replace(/ 已创建$/, '')
  expect(orderNo).toMatch(/^CV\d{12}$/)

  // Find it in the order list and ship it.
  await page.goto(server.url + '/#/orders/list')
  const orderRow = page.locator('.el-table__row').filter({ hasText: orderNo }).first()
  await orderRow.waitFor()
  await expect.poll(() => orderRow.innerText()).toContain('连衣裙 默认 ×2')
  await orderRow.getByRole('button', { name: '更多' }).click()
  await page.locator('.el-dropdown-menu__item:visible', { hasText: '发货' }).click()
  const ship = dialog(page, '订单发货')
  await field(ship, '快递单号').locator('input').fill('SF1234567890')
  await ship.getByRole('button', { name: '确认发货' }).click()
  await notice(page, '发货信息已登记')
  await expect.poll(() => orderRow.innerText()).toMatch(/顺丰速运\s+SF1234567890/)
  await expect.poll(() => orderRow.locator('.el-tag').first().innerText()).toBe('已发货')

  // The receipt is written into a print frame.
  await orderRow.getByRole('button', { name: '更多' }).click()
  await page.locator('.el-dropdown-menu__item:visible', { hasText: '小票' }).click()
  await expect
    .poll(() =>
      page.evaluate(() =>
        [...document.querySelectorAll('iframe')]
          .map((f) => f.contentDocument?.body?.innerText ?? '')
          .join('\n'),
      ),
    )
    .toContain(orderNo)
  const stored = await server.api<{ list: { status: string }[] }>(
    'GET',
    '/orders?buyer=' + orderNo,
    undefined,
    token,
  )
  expect(stored.data?.list[0].status).toBe('已发货')
})

test('the edit dialog shows the order at once and takes another SKU once the catalogue is in', async ({
  server,
  page,
}) => {
  const token = await loginByApi(page, server)
  const order = await seedOrder(server, token, { buyer: '小芳', qty: 2, price: 5000 })
  const made = await server.api(
    'POST',
    '/products',
    { name: '丝巾', live_price: 3900, cost_price: 1000, stock: 20 },
    token,
  )
  expect(made.code).toBe(0)
  // The catalogue is held back until the order is on screen.
  let release = () => {}
  const held = new Promise<void>((done) => (release = done))
  await page.route('**/api/sku/options**', async (route) => {
    await held
    await route.continue()
  })

  await page.goto(server.url + '/#/orders/list')
  const row = page.locator('.el-table__row').filter({ hasText: order.order_no }).first()
  await row.getByRole('button', { name: '更多' }).click()
  await page.locator('.el-dropdown-menu__item:visible', { hasText: '编辑' }).click()
  const edit = dialog(page, '编辑订单')
  const line = edit.locator('.el-table__row').first()
  await expect.poll(() => edit.getByPlaceholder('请输入买家昵称').inputValue()).toBe('小芳')
  await expect
    .poll(() => line.locator('.el-select').innerText())
    .toMatch(/^外套 黑色 L（SKU-E2E\d+）$/)
  await expect.poll(() => edit.innerText()).toContain('¥100.00')

  release()
  await chooseOption(page, line.locator('.el-select'), '丝巾', '丝巾')
  await expect.poll(() => edit.innerText()).toContain('¥78.00')
  // Another line's pick keeps the chosen SKU's label once focus has moved on.
  await edit.getByRole('button', { name: '添加明细行' }).click()
  await edit.locator('.el-table__row').nth(1).locator('.el-select').click()
  await edit.getByPlaceholder('请输入手机号').click()
  await expect.poll(() => line.locator('.el-select').innerText()).toMatch(/^丝巾 默认（.+）$/)
  await edit.locator('.el-table__row').nth(1).getByRole('button', { name: '删除' }).click()
  await edit.getByRole('button', { name: '保存' }).click()
  await notice(page, '订单已保存')
  const saved = await server.api<{ items: { product_name: string; qty: number; price: number }[] }>(
    'GET',
    `/orders/${order.id}`,
    undefined,
    token,
  )
  expect(saved.data?.items.map((i) => [i.product_name, i.qty, i.price])).toEqual([
    ['丝巾', 2, 3900],
  ])
})
