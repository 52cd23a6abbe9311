// Typing over the proposed quantity and price of an order line replaces them: the boxes select
// their content when they get the focus, by mouse or by keyboard, so the stored lines hold
// exactly what was typed (not 12 for a typed 2 over 1, nor 69.01 for 79 over 69.00).
import { expect, loginByApi, test } from './fixture'

test('typed quantities and prices replace the proposed ones', async ({ server, page }) => {
  const token = await loginByApi(page, server)
  for (const [name, price] of [
    ['连衣裙', 6900],
    ['丝巾', 3900],
  ] as const) {
    const made = await server.api(
      'POST',
      '/products',
      { name, live_price: price, cost_price: 1000, stock: 50 },
      token,
    )
    expect(made.code).toBe(0)
  }

  await page.goto(server.url + '/#/live/orders')
  await page.getByPlaceholder('请输入买家昵称').fill('买家小美')
  await page.getByPlaceholder('请输入收货地址').fill('杭州市西湖区文三路 1 号')
  await page.getByPlaceholder('请输入收货地址').press('Enter') // moves into a first line
  const lines = page.locator('.el-table__row').filter({ has: page.locator('.el-input-number') })
  await expect.poll(() => lines.count()).toBe(1)

  // Line 1, by keyboard: choosing the SKU moves the focus to the quantity, Enter to the price.
  await page.keyboard.type('连衣裙')
  await page.locator('.el-select-dropdown__item:visible', { hasText: '连衣裙' }).first().waitFor()
  await page.keyboard.press('Enter')
  const qty1 = lines.nth(0).locator('.el-input-number input').first()
  const price1 = lines.nth(0).locator('.el-input-number input').nth(1)
  await expect.poll(() => price1.inputValue()).toBe('69.00')
  await expect.poll(() => qty1.evaluate((el) => el === document.activeElement)).toBe(true)
  await page.keyboard.type('2')
  await page.keyboard.press('Enter')
  await expect.poll(() => price1.evaluate((el) => el === document.activeElement)).toBe(true)
  await page.keyboard.type('79')

  // Line 2, by mouse: a click into each box, then the typed value.
  await page.getByRole('button', { name: '添加商品' }).click()
  await expect.poll(() => lines.count()).toBe(2)
  await lines.nth(1).locator('.el-select').click()
  await page.keyboard.type('丝巾')
  await page.locator('.el-select-dropdown__item:visible', { hasText: '丝巾' }).first().click()
  const qty2 = lines.nth(1).locator('.el-input-number input').first()
  const price2 = lines.nth(1).locator('.el-input-number input').nth(1)
  await expect.poll(() => price2.inputValue()).toBe('39.00')
  await qty2.click()
  await page.keyboard.type('3')
  await price2.click()
  await page.keyboard.type('45.5')
  await qty2.click() // leaves the price box, which takes the typed value

  // 2 × 79.00 + 3 × 45.50
  await expect.poll(() => page.locator('.totals').innerText()).toContain('¥294.50')
  await page.getByRole('button', { name: '提交订单' }).click()
  await page.locator('.el-message__content', { hasText: '已创建' }).waitFor()

  const list = await server.api<{ list: { id: number }[] }>(
    'GET',
    '/orders?buyer=' + encodeURIComponent('买家小美'),
    undefined,
    token,
  )
  const order = await server.api<{
    items: { product_name: string; qty: number; price: number; amount: number }[]
  }>('GET', `/orders/${list.data?.list[0].id}`, undefined, token)
  expect(
    order.data?.items.map(({ product_name, qty, price, amount }) => ({
      product_name,
      qty,
      price,
      amount,
    })),
  ).toEqual([
    { product_name: '连衣裙', qty: 2, price: 7900, amount: 15800 },
    { product_name: '丝巾', qty: 3, price: 4550, amount: 13650 },
  ])
})
