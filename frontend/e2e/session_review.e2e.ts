// The session review in a browser against --serve: choosing a session shows its figures, and
// the review note is saved.
import { expect, kAdminPassword, loginByApi, test } from './fixture'
import { seedOrder } from './seed_orders'

test('a session review shows the figures and keeps the note', async ({ server, page }) => {
  const token = await loginByApi(page, server, 'admin', kAdminPassword, '#/live/review')
  await seedOrder(server, token, { buyer: '阿美', qty: 2, price: 5000 })
  await seedOrder(server, token, { buyer: '阿强', qty: 1, price: 2500 })
  await page.getByText('请先在上方选择直播场次，查看成交、成本、损耗与毛利复盘数据').waitFor()

  await page.locator('[data-test="session-select"]').click()
  await page.getByRole('option', { name: /^SYS0001 非直播订单（系统 \/ 已下播）$/ }).click()
  const stat = (label: string) => page.locator(`[data-test="stat-${label}"]`).innerText()
  await expect.poll(() => stat('成交单数')).toBe('2单')
  await expect.poll(() => stat('净销售额')).toBe('¥125.00')
  await expect.poll(() => stat('总成本')).toBe('¥60.00')
  await expect.poll(() => stat('毛利')).toBe('¥65.00')
  await expect.poll(() => stat('客单价')).toBe('¥62.50')
  await expect.poll(() => page.locator('.el-descriptions').innerText()).toContain('未复盘')

  await page.locator('textarea[data-test="review-note"]').fill('福利款带动转化')
  await page.getByRole('button', { name: '保存复盘' }).click()
  await expect
    .poll(() => page.locator('.el-message--success .el-message__content').allInnerTexts())
    .toContain('复盘记录已保存')
  await expect.poll(() => page.locator('.el-descriptions').innerText()).not.toContain('未复盘')
  const review = await server.api<{ session: { review_note: string } }>(
    'GET',
    '/sessions/1/review',
    undefined,
    token,
  )
  expect(review.data?.session.review_note).toBe('福利款带动转化')
})

test('the profit card follows a refund completed later and a cost added on the card', async ({
  server,
  page,
}) => {
  const token = await loginByApi(page, server, 'admin', kAdminPassword, '#/live/review')
  const order = await seedOrder(server, token, { buyer: '阿美', qty: 2, price: 5000 })
  await page.locator('[data-test="session-select"]').click()
  await page.getByRole('option', { name: /^SYS0001 非直播订单/ }).click()
  const card = page.locator('[data-test="profit-card"]')
  const profit = () => card.locator('[data-test="profit-value"]').innerText()
  // 100.00 of goods costing 40.00, the default 10 % commission, no platform fee or freight.
  await expect.poll(profit).toBe('¥50.00')
  expect((await card.locator('[data-test="profit-state"]').innerText()).trim()).toBe('预估')

  const claim = await server.api<{ id: number }>(
    'POST',
    '/aftersales',
    { order_id: order.id, type: '仅退款', qty: 1, refund_amount: 2000, reason: '少发' },
    token,
  )
  await server.api('PUT', `/aftersales/${claim.data?.id}/status`, { status: '已完成' }, token)
  await page.getByRole('button', { name: '刷新数据' }).click()
  // 80.00 net, the commission on 80.00 only: 80 − 40 − 8.
  await expect.poll(profit).toBe('¥32.00')

  await card.locator('[data-test="cost-amount"] input').fill('12')
  await card.locator('input[data-test="cost-remark"]').fill('千川')
  await card.locator('[data-test="cost-add"]').click()
  await expect.poll(profit).toBe('¥20.00')
  expect(await card.locator('[data-test="cost-table"]').innerText()).toContain('千川')
  await card.getByRole('button', { name: '删除' }).click()
  await page
    .locator('.el-message-box')
    .getByRole('button', { name: /确定|OK/ })
    .click()
  await expect.poll(profit).toBe('¥32.00')
})
