// The roles of a team in a browser against --serve: the menu each role sees, a screen the role
// may not open, the quick switch by PIN at a shared station, and the administrator's account
// screen with roles, the table of rights and the live logins.
import type { Page } from 'playwright-core'
import { expect, loginByUi, notices, test, type CorvantaServer } from './fixture'
import { seedOrder } from './seed_orders'

async function menuLabels(page: Page) {
  const items = page.locator('.cv-sidebar .el-sub-menu__title span, .cv-sidebar .el-menu-item')
  return (await items.allInnerTexts()).map((t) => t.trim())
}

function hashOf(page: Page) {
  return decodeURIComponent(new URL(page.url()).hash)
}

async function createAccount(server: CorvantaServer, username: string, role: string) {
  const answer = await server.api(
    'POST',
    '/users',
    { username, password: 'team-pass-1', role },
    await server.token(),
  )
  if (answer.code !== 0) throw new Error('create user refused: ' + answer.msg)
}

const kMenus: Record<string, string[]> = {
  finance: [
    '首页工作台',
    '商品管理',
    '商品档案',
    'SKU规格管理',
    '库存管理',
    '库存盘点',
    '供应商管理',
    '直播管理',
    '样品领用归还',
    '订单售后',
    '订单列表',
    '退换货管理',
    '业绩核算',
    '主播业绩单',
    '佣金设置',
    '业绩统计报表',
    '客户管理',
    '客户对账查询',
    '统计分析',
    '销售看板',
    '商品热销排行',
    '直播场次营收对比',
    '场次利润',
    '报表导出Excel',
    '系统设置',
    '数据备份与恢复',
    '关于我们',
  ],
  entry: [
    '首页工作台',
    '直播管理',
    '直播场次登记',
    '直播订单录入',
    '直播复盘',
    '订单售后',
    '订单列表',
    '退换货管理',
    '快递发货登记',
    '客户管理',
    '客户档案',
    '统计分析',
    '报表导出Excel',
    '系统设置',
    '打印模板设置',
    '发货时限设置',
    '关于我们',
  ],
  packer: [
    '首页工作台',
    '订单售后',
    '订单列表',
    '快递发货登记',
    '统计分析',
    '报表导出Excel',
    '系统设置',
    '打印模板设置',
    '发货时限设置',
    '关于我们',
  ],
}

const kShortcuts: Record<string, string[]> = {
  finance: ['样品领用', '库存查询', '备份数据'],
  entry: ['新建直播场次', '录入订单'],
  packer: [],
}

for (const role of ['finance', 'entry', 'packer']) {
  test(`the ${role} sees the menu and the shortcuts of its work`, async ({ server, page }) => {
    await createAccount(server, 'u_' + role, role)
    await page.goto(server.url + '/#/login')
    await loginByUi(page, 'u_' + role, 'team-pass-1')
    await expect.poll(() => hashOf(page)).toBe('#/dashboard')
    await expect.poll(() => menuLabels(page)).toEqual(kMenus[role])
    const shortcuts = page.locator('.shortcut')
    await expect
      .poll(async () => (await shortcuts.allInnerTexts()).map((t) => t.trim()))
      .toEqual(kShortcuts[role])
  })
}

test('a packer asking for the sales board lands on the start screen and exports only lists', async ({
  server,
  page,
}) => {
  await createAccount(server, 'bao', 'packer')
  await page.goto(server.url + '/#/login')
  await loginByUi(page, 'bao', 'team-pass-1')
  await expect.poll(() => hashOf(page)).toBe('#/dashboard')
  await page.goto(server.url + '/#/stats/sales')
  await expect.poll(() => hashOf(page)).toBe('#/dashboard')
  // The report centre offers the lists it may read, not the money reports.
  await page.goto(server.url + '/#/stats/export')
  const cards = page.locator('.cv-report-card')
  await expect.poll(() => cards.count()).toBe(10)
  expect(await cards.filter({ hasText: '销售看板' }).count()).toBe(0)
  expect(await cards.filter({ hasText: '订单列表' }).count()).toBe(1)
})

test("a packer's order row offers shipping and printing, not editing or cancelling", async ({
  server,
  page,
}) => {
  const order = await seedOrder(server, await server.token(), {
    buyer: '阿花',
    qty: 1,
    price: 5000,
  })
  await createAccount(server, 'bao', 'packer')
  await page.goto(server.url + '/#/login')
  await loginByUi(page, 'bao', 'team-pass-1')
  await expect.poll(() => hashOf(page)).toBe('#/dashboard')
  await page.goto(server.url + '/#/orders/list')
  const row = page.locator('.el-table__row').filter({ hasText: order.order_no }).first()
  await row.waitFor()
  await row.getByRole('button', { name: '更多' }).click()
  const items = page.locator('.el-dropdown-menu:visible .el-dropdown-menu__item')
  await expect.poll(() => items.allInnerTexts()).toEqual(['发货', '小票', '出货单'])
})

test('each role is offered the write controls of its own rights only', async ({
  server,
  browser,
}) => {
  const order = await seedOrder(server, await server.token(), {
    buyer: '阿花',
    qty: 1,
    price: 5000,
  })
  async function signIn(username: string, role: string) {
    await createAccount(server, username, role)
    const context = await browser.newContext({ viewport: { width: 1440, height: 900 } })
    const page = await context.newPage()
    await page.goto(server.url + '/#/login')
    await loginByUi(page, username, 'team-pass-1')
    await expect.poll(() => hashOf(page)).toBe('#/dashboard')
    return page
  }
  async function landsOnStart(page: Page, hash: string) {
    await page.goto(server.url + '/' + hash)
    await expect.poll(() => hashOf(page)).toBe('#/dashboard')
  }
  const orderRow = (page: Page) =>
    page.locator('.el-table__row').filter({ hasText: order.order_no }).first()

  const packer = await signIn('bao', 'packer')
  await packer.goto(server.url + '/#/orders/ship')
  await orderRow(packer).getByRole('button', { name: '发货' }).waitFor()
  for (const name of ['导入运单号', '同单号批量发货', '逐单发货'])
    expect(await packer.getByRole('button', { name }).count()).toBe(1)
  await landsOnStart(packer, '#/products')
  expect(await packer.getByRole('button', { name: '新增商品' }).count()).toBe(0)

  const entry = await signIn('lu', 'entry')
  await entry.goto(server.url + '/#/live/orders')
  await entry.getByRole('button', { name: '提交订单' }).waitFor()
  await landsOnStart(entry, '#/products')
  await landsOnStart(entry, '#/products/stock')
  expect(await entry.getByText('出入库操作').count()).toBe(0)

  // The bookkeeper reads the orders but neither prints nor ships them; the catalogue is its own.
  const finance = await signIn('cai', 'finance')
  await finance.goto(server.url + '/#/orders/list')
  const row = orderRow(finance)
  await row.getByRole('button', { name: '详情' }).click()
  const detail = finance.locator('.el-dialog', { hasText: '订单详情' })
  await detail.getByText(order.order_no).first().waitFor()
  expect(await detail.getByRole('button', { name: /打印/ }).count()).toBe(0)
  await detail.getByRole('button', { name: '关闭', exact: true }).click()
  expect(await row.getByRole('button', { name: '更多' }).count()).toBe(0)
  const toolbar = finance.locator('.cv-toolbar-actions')
  await expect
    .poll(async () => (await toolbar.getByRole('button').allInnerTexts()).map((t) => t.trim()))
    .toEqual(['导出Excel'])
  await finance.goto(server.url + '/#/products')
  await finance.getByRole('button', { name: '新增商品' }).waitFor()
  await Promise.all([packer, entry, finance].map((p) => p.context().close()))
})

test('F12 switches the station to a colleague by PIN and stays on the screen', async ({
  server,
  page,
}) => {
  await createAccount(server, 'bao', 'packer')
  await createAccount(server, 'lu', 'entry')
  const lu = await server.api<{ token: string }>('POST', '/auth/login', {
    username: 'lu',
    password: 'team-pass-1',
  })
  expect((await server.api('PUT', '/auth/pin', { pin: '2468' }, lu.data!.token)).code).toBe(0)

  await page.goto(server.url + '/#/login')
  await loginByUi(page, 'bao', 'team-pass-1')
  await expect.poll(() => hashOf(page)).toBe('#/dashboard')
  await page.locator('.cv-sidebar .el-menu-item', { hasText: '快递发货登记' }).click()
  await expect.poll(() => hashOf(page)).toBe('#/orders/ship')

  await page.keyboard.press('F12')
  const dialog = page.locator('.el-dialog', { hasText: '切换用户' })
  await dialog.waitFor()
  await dialog.locator('.el-select').click()
  await page.locator('.el-select-dropdown__item', { hasText: 'lu（录单员）' }).click()
  await dialog.getByPlaceholder('4-6 位数字').fill('1111')
  await dialog.getByRole('button', { name: '切换' }).click()
  await expect.poll(() => notices(page, 'error').allInnerTexts()).toContain('用户名或PIN不正确')
  await dialog.getByPlaceholder('4-6 位数字').fill('2468')
  await dialog.getByRole('button', { name: '切换' }).click()
  await expect.poll(() => page.locator('.cv-header-username').innerText()).toBe('lu')
  expect(hashOf(page)).toBe('#/orders/ship')
  await expect.poll(() => menuLabels(page)).toEqual(kMenus.entry)
  expect(await page.evaluate(() => localStorage.getItem('cv_role'))).toBe('entry')
})

test('the administrator changes a role and sees the rights and the live logins', async ({
  server,
  page,
}) => {
  await createAccount(server, 'cai', 'user')
  await server.api('POST', '/auth/login', { username: 'cai', password: 'team-pass-1' })
  await page.goto(server.url + '/#/login')
  await loginByUi(page, 'admin', '580917')
  await page.goto(server.url + '/#/settings/users')
  const users = page.locator('.cv-card', { hasText: '系统用户' })
  const cai = users.locator('tbody tr', { hasText: 'cai' })
  await cai.locator('.el-select').click()
  await page.locator('.el-select-dropdown__item:visible', { hasText: '财务' }).click()
  const box = page.locator('.el-message-box', { hasText: '修改角色' })
  await box.getByRole('button', { name: '确定修改' }).click()
  await expect
    .poll(() => notices(page, 'success').allInnerTexts())
    .toContain('「cai」的角色已改为「财务」')
  await expect.poll(() => cai.locator('.el-select').innerText()).toBe('财务')

  const rights = page.locator('.cv-card', { hasText: '角色权限' })
  const costs = rights.locator('tbody tr', { hasText: '查看成本与毛利' })
  await expect
    .poll(async () => (await costs.locator('td').allInnerTexts()).map((t) => t.trim()))
    .toEqual(['查看成本与毛利', '✓', '✓', '✓', '—', '—'])

  // The role change ended cai's login: only the administrator's own remain (the seeding's
  // and this page's).
  const logins = page.locator('.cv-card', { hasText: '在线登录' })
  await expect
    .poll(async () => (await logins.locator('tbody tr td:first-child').allInnerTexts()).sort())
    .toEqual(['admin', 'admin'])
  expect(await logins.locator('tbody tr').first().innerText()).toContain('127.0.0.1')
  expect(await logins.getByText('当前登录').count()).toBe(1)
})
