// After-sales in a browser against --serve: a refund registered on an order through the
// dialog, completed from the list, leaves the order refunded.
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
