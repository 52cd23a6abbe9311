// The customer file in a browser against --serve: a buyer that order entry filed shows its
// figures in the list, and "查看" opens the detail with the order history.
import { expect, kAdminPassword, loginByApi, test } from './fixture'
import { seedOrder } from './seed_orders'

test("a customer's detail shows the figures and the orders", async ({ server, page }) => {
  const token = await loginByApi(page, server, 'admin', kAdminPassword, '#/dashboard')
  const first = await seedOrder(server, token, {
    buyer: '老顾客',
    phone: '13911112222',
    qty: 2,
    price: 5000,
  })
  const second = await seedOrder(server, token, {
    buyer: '老顾客',
    phone: '13911112222',
    qty: 1,
    price: 3000,
  })
  await page.goto(server.url + '/#/customers')

  const row = page.locator('.el-table__body tr', { hasText: '老顾客' }).first()
  await expect.poll(() => row.innerText()).toMatch(/13911112222[\s\S]*2[\s\S]*¥130\.00/)
  await row.getByRole('button', { name: '查看' }).click()

  const drawer = page.locator('.el-drawer', { hasText: '客户详情' })
  await expect.poll(() => drawer.locator('[data-test="stat-orders"]').innerText()).toBe('2单')
  await expect.poll(() => drawer.locator('[data-test="stat-total"]').innerText()).toBe('¥130.00')
  await expect.poll(() => drawer.locator('[data-test="stat-refund"]').innerText()).toBe('¥0.00')
  await expect.poll(() => drawer.innerText()).toContain('共 2 笔')
  const history = drawer.locator('.el-table__body tr')
  await expect.poll(() => history.count()).toBe(2)
  expect(await history.nth(0).innerText()).toContain(second.order_no)
  expect(await history.nth(1).innerText()).toMatch(
    new RegExp(`${first.order_no}[\\s\\S]*外套 黑色 L ×2`),
  )
})

test('Enter in the keyword box searches', async ({ server, page }) => {
  const token = await loginByApi(page, server, 'admin', kAdminPassword, '#/dashboard')
  await seedOrder(server, token, { buyer: '老顾客', phone: '13911112222', qty: 1, price: 100 })
  await seedOrder(server, token, { buyer: '新朋友', phone: '13733334444', qty: 1, price: 100 })
  await page.goto(server.url + '/#/customers')
  const rows = page.locator('.el-table__body tr')
  await expect.poll(() => rows.count()).toBe(2)
  await page.getByPlaceholder('客户昵称 / 联系电话 / 收货地址').fill('新朋友')
  await page.getByPlaceholder('客户昵称 / 联系电话 / 收货地址').press('Enter')
  await expect.poll(() => rows.count()).toBe(1)
  expect(await rows.first().innerText()).toContain('新朋友')
})
