// After-sales in a browser against --serve: a refund registered on an order through the
// dialog, completed from the list, leaves the order refunded; an exchange's replacement ships
// from the packing desk.
import { expect, kAdminPassword, loginByApi, notices, test } from './fixture'
import { seedOrder } from './seed_orders'

test('a refund registered and completed makes the order refunded', async ({ server, page }) => {
  const token = await loginByApi(page, server, 'admin', kAdminPassword, '#/orders/aftersale')
  const order = await seedOrder(server, token, { buyer: '小芳', qty: 2, price: 5000 })
  await page.getByText('暂无售后记录，点击右上角「新增售后」开始登记').waitFor()

  await page.getByRole('button', { name: '新增售后' }).click()
  const dialog = page.locator('.el-dialog', { hasText: '新增售后' })
  await dialog.locator('[data-test="order-select"]').click()
  await page.getByRole('option', { name: `${order.order_no}（小芳）` }).click()
  await expect
    .poll(() => dialog.innerText())
    .toContain('订单实付金额 ¥100.00，退款金额不可超过实付金额')
  await expect.poll(() => dialog.innerText()).toContain('外套 黑色 L（已购 2 件）')
  await dialog.getByText('仅退款').click()
  await dialog.locator('[data-test="refund-input"] input').fill('30')
  await dialog.getByPlaceholder('请填写售后原因').fill('少发一件')
  await dialog.getByRole('button', { name: '保存' }).click()
  await expect.poll(() => notices(page, 'success').allInnerTexts()).toContain('售后登记成功')

  const row = page.locator('.el-table__body tr', { hasText: order.order_no }).first()
  await expect
    .poll(() => row.innerText())
    .toMatch(/仅退款[\s\S]*¥30\.00[\s\S]*少发一件[\s\S]*待处理/)
  expect(
    (
      await server.api<{ order: { status: string } }>(
        'GET',
        `/orders/${order.id}`,
        undefined,
        token,
      )
    ).data?.order.status,
  ).toBe('退款中')

  await row.getByRole('button', { name: '已完成' }).click()
  const confirm = page.locator('.el-message-box', { hasText: '状态变更' })
  await expect
    .poll(() => confirm.innerText())
    .toContain(`确定将订单「${order.order_no}」的售后状态变更为「已完成」吗？`)
  await confirm.getByRole('button', { name: '确定' }).click()
  await expect.poll(() => notices(page, 'success').allInnerTexts()).toContain('售后状态已更新')
  await expect.poll(() => row.innerText()).toContain('已完成')

  const after = await server.api<{ order: { status: string; refund_amount: number } }>(
    'GET',
    `/orders/${order.id}`,
    undefined,
    token,
  )
  expect(after.data?.order).toMatchObject({ status: '已退款', refund_amount: 3000 })
})

test('an exchange shipped at once goes out from the packing desk with its own number', async ({
  server,
  page,
}) => {
  const token = await loginByApi(page, server, 'admin', kAdminPassword, '#/orders/aftersale')
  const order = await seedOrder(server, token, { buyer: '小芳', qty: 2, price: 5000 })
  await server.api(
    'POST',
    `/orders/${order.id}/ship`,
    { express_company: '顺丰速运', express_no: 'SF1000001' },
    token,
  )
  await page.getByText('暂无售后记录，点击右上角「新增售后」开始登记').waitFor()

  await page.getByRole('button', { name: '新增售后' }).click()
  const dialog = page.locator('.el-dialog', { hasText: '新增售后' })
  await dialog.locator('[data-test="order-select"]').click()
  await page.getByRole('option', { name: `${order.order_no}（小芳）` }).click()
  await expect.poll(() => dialog.innerText()).toContain('外套 黑色 L（已购 2 件）')
  await dialog.locator('label').filter({ hasText: '换货' }).click()
  await dialog.getByText('先换后退').click()
  await dialog.getByPlaceholder('请填写售后原因').fill('尺码偏小')
  await dialog.getByRole('button', { name: '保存' }).click()
  await expect.poll(() => notices(page, 'success').allInnerTexts()).toContain('售后登记成功')

  const replacementNo = `${order.order_no}-HH1`
  const row = page.locator('.el-table__body tr', { hasText: order.order_no }).first()
  await expect.poll(() => row.innerText()).toMatch(new RegExp(`${replacementNo}[\\s\\S]*待发货`))

  // The packing desk lists it as any order awaiting shipment and ships it with a scanned number.
  await page.goto(server.url + '/#/orders/ship')
  const waiting = page.locator('.el-table__row').filter({ hasText: replacementNo }).first()
  await waiting.waitFor()
  await waiting.locator('.el-checkbox').click()
  await page.getByRole('button', { name: '逐单发货' }).click()
  const grid = page.locator('.el-dialog').filter({ hasText: '逐单发货' })
  await expect.poll(() => grid.locator('tbody tr').count()).toBe(1)
  await expect
    .poll(() => page.evaluate(() => document.activeElement?.getAttribute('placeholder')))
    .toBe('扫描或输入快递单号')
  await page.keyboard.type('YT7000001')
  await page.keyboard.press('Enter')
  await page.keyboard.press('Enter')
  await expect.poll(() => notices(page, 'success').allInnerTexts()).toContain('已发货 1 单')

  await page.goto(server.url + '/#/orders/aftersale')
  const shipped = page.locator('.el-table__body tr', { hasText: order.order_no }).first()
  await expect
    .poll(() => shipped.innerText())
    .toMatch(new RegExp(`${replacementNo}[\\s\\S]*已发货[\\s\\S]*运单 YT7000001`))
  // Once shipped the claim can only complete.
  expect(await shipped.getByRole('button').allInnerTexts()).toEqual(['已完成'])

  // Stock is its ledger: 20 in, 2 sold, 1 sent as the replacement.
  const sku = server.sql(`SELECT sku_id FROM live_order_item WHERE order_id = ${order.id}`).trim()
  expect(server.sql(`SELECT stock FROM base_sku WHERE id = ${sku}`).trim()).toBe('17')
  expect(
    server.sql(
      `SELECT change_type, qty, source_no FROM stock_flow WHERE sku_id = ${sku} ORDER BY id`,
    ),
  ).toBe(`订单出库|2|${order.order_no}\n换货出库|1|${replacementNo}\n`)
  const detail = await server.api<{ replacements: { replacement_express_no: string }[] }>(
    'GET',
    `/orders/${order.id}`,
    undefined,
    token,
  )
  expect(detail.data?.replacements.map((r) => r.replacement_express_no)).toEqual(['YT7000001'])
})
