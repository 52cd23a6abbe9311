// The interface shell in a browser against --serve: boot, login, the guard, the frame and
// its menu, the 401 path and the start-up failure screen.
import type { Page } from 'playwright-core'
import { expect, kAdminPassword, loginByApi, loginByUi, notices, onPostgres, test } from './fixture'

const kAdminMenu = [
  '首页工作台',
  '商品管理',
  '商品档案',
  'SKU规格管理',
  '库存管理',
  '库存盘点',
  '供应商管理',
  '直播管理',
  '直播场次登记',
  '直播订单录入',
  '样品领用归还',
  '直播复盘',
  '订单售后',
  '订单列表',
  '退换货管理',
  '快递发货登记',
  '业绩核算',
  '主播业绩单',
  '佣金设置',
  '业绩统计报表',
  '客户管理',
  '客户档案',
  '客户对账查询',
  '统计分析',
  '销售看板',
  '商品热销排行',
  '直播场次营收对比',
  '场次利润',
  '报表导出Excel',
  '系统设置',
  '用户管理',
  '数据备份与恢复',
  '打印模板设置',
  '发货时限设置',
  '局域网访问',
  '关于我们',
]
// The pages only administrators find in the menu.
const kAdminPages = ['用户管理', '局域网访问']

function hashOf(page: Page) {
  return decodeURIComponent(new URL(page.url()).hash)
}

async function menuLabels(page: Page) {
  const items = page.locator('.cv-sidebar .el-sub-menu__title span, .cv-sidebar .el-menu-item')
  return (await items.allInnerTexts()).map((t) => t.trim())
}

async function headerText(page: Page) {
  return (await page.locator('.cv-header-left').innerText()).replace(/\s+/g, ' ').trim()
}

async function storedLogin(page: Page) {
  return page.evaluate(() =>
    ['cv_token', 'cv_username', 'cv_role'].map((k) => localStorage.getItem(k)),
  )
}

test('the page boots from the program to the login page', async ({ server, page }) => {
  // The static boot screen is the served index page itself.
  const html = await (await fetch(server.url + '/')).text()
  expect(html).toContain('<html lang="zh-CN">')
  expect(html).toContain('<title>柯凡达 Corvanta</title>')
  expect(html).toContain('柯凡达 Corvanta 正在启动…')

  await page.goto(server.url + '/')
  await page.getByRole('heading', { name: '登录系统' }).waitFor()
  expect(hashOf(page)).toBe('#/login?redirect=/dashboard')
  expect(await page.title()).toBe('柯凡达 Corvanta')
  await expect.poll(() => page.locator('.cv-boot').count()).toBe(0)
  const card = await page.locator('.cv-login-card').boundingBox()
  expect(card?.width).toBe(860)
})

test('a refused login shows the server message and keeps the form', async ({ server, page }) => {
  await page.goto(server.url + '/#/login')
  await page.getByRole('button', { name: '登 录' }).click()
  await expect
    .poll(() => page.locator('.el-form-item__error').allInnerTexts())
    .toEqual(['请输入用户名', '请输入密码'])

  await loginByUi(page, 'admin', 'wrong-password')
  await expect.poll(() => notices(page, 'error').allInnerTexts()).toEqual(['用户名或密码不正确'])
  expect(hashOf(page)).toBe('#/login')
  expect(await page.getByPlaceholder('请输入用户名').inputValue()).toBe('admin')
  expect(await storedLogin(page)).toEqual([null, null, null])
})

test('logging in opens the dashboard inside the frame', async ({ server, page }) => {
  await page.goto(server.url + '/#/login')
  await loginByUi(page, '  admin ', kAdminPassword)
  await page.getByText('登录成功').waitFor()
  await expect.poll(() => hashOf(page)).toBe('#/dashboard')
  expect(await headerText(page)).toBe('工作台 / 首页工作台')
  expect(await page.locator('.cv-header-username').innerText()).toBe('admin')
  expect(await page.locator('.cv-header-date').innerText()).toMatch(
    /^\d{4}年\d{2}月\d{2}日 星期[日一二三四五六]$/,
  )
  const [token, username, role] = await storedLogin(page)
  expect(token).toMatch(/.{16,}/)
  expect([username, role]).toEqual(['admin', 'admin'])

  // With a stored token the login route leads back to the dashboard.
  await page.goto(server.url + '/#/login')
  await expect.poll(() => hashOf(page)).toBe('#/dashboard')
})

test('the guard sends a visitor to the login page and back after login', async ({
  server,
  page,
}) => {
  await page.goto(server.url + '/#/orders/list')
  await page.getByRole('heading', { name: '登录系统' }).waitFor()
  expect(hashOf(page)).toBe('#/login?redirect=/orders/list')
  await loginByUi(page, 'admin', kAdminPassword)
  await expect.poll(() => hashOf(page)).toBe('#/orders/list')
  expect(await headerText(page)).toBe('订单售后 / 订单列表')
  expect(await page.locator('.cv-card-title').innerText()).toBe('订单列表')
  expect(await page.locator('.el-menu-item.is-active').innerText()).toBe('订单列表')
})

test('an administrator sees the whole menu and can navigate with it', async ({ server, page }) => {
  await loginByApi(page, server)
  expect(await menuLabels(page)).toEqual(kAdminMenu)
  await page.locator('.cv-sidebar .el-menu-item', { hasText: '直播场次营收对比' }).click()
  await expect.poll(() => hashOf(page)).toBe('#/stats/sessions')
  expect(await headerText(page)).toBe('统计分析 / 直播场次营收对比')
})

test('a plain user misses only the administrators pages, whose routes still open', async ({
  server,
  page,
}) => {
  await server.createUser('clerk', 'clerk-pass-1')
  await page.goto(server.url + '/#/login')
  await loginByUi(page, 'clerk', 'clerk-pass-1')
  await expect.poll(() => hashOf(page)).toBe('#/dashboard')
  expect(await storedLogin(page).then((s) => s[2])).toBe('user')
  expect(await menuLabels(page)).toEqual(kAdminMenu.filter((l) => !kAdminPages.includes(l)))

  await page.goto(server.url + '/#/settings/users')
  await expect.poll(() => headerText(page)).toBe('系统设置 / 用户管理')
})

test('the frame asks the server who is logged in when the role is unknown', async ({
  server,
  page,
}) => {
  await loginByApi(page, server)
  await page.evaluate(() => localStorage.removeItem('cv_role'))
  await page.reload()
  await expect.poll(() => storedLogin(page).then((s) => s[2])).toBe('admin')
  expect(await menuLabels(page)).toContain('用户管理')
})

test('after a restart of the program the first request leads back to login', async ({
  server,
  page,
}) => {
  await loginByApi(page, server, 'admin', kAdminPassword, '#/products')
  await server.restart()
  // The placeholder screens send nothing yet; without a role the frame asks /auth/me.
  await page.evaluate(() => localStorage.removeItem('cv_role'))
  await page.reload()
  if (onPostgres) {
    // The logins live in the database there, so that every server knows them: a restart
    // keeps them, and the frame learns the role again.
    await expect.poll(() => storedLogin(page).then((s) => s[2])).toBe('admin')
    expect(await hashOf(page)).toBe('#/products')
    return
  }
  await expect
    .poll(() => notices(page, 'error').allInnerTexts())
    .toEqual(['登录状态已失效，请重新登录'])
  await expect.poll(() => hashOf(page)).toBe('#/login')
  expect(await storedLogin(page)).toEqual([null, null, null])
})

test('logging out from the user menu ends the login', async ({ server, page }) => {
  const token = await loginByApi(page, server)
  await page.locator('.cv-header-user').click()
  await page.getByText('退出登录').click()
  await page.getByText('已退出登录').waitFor()
  await expect.poll(() => hashOf(page)).toBe('#/login')
  expect(await storedLogin(page)).toEqual([null, null, null])
  const me = await server.api('GET', '/auth/me', undefined, token)
  expect(me.code).toBe(401)
})

test.for([
  ['', '本机服务未启动，请重启软件'],
  ['初始化数据库失败：database is locked', '初始化数据库失败：database is locked'],
])(
  'a host without an API address (error %j) shows the failure screen',
  async ([startErr, shown], { server, page }) => {
    // A stand-in for the desktop host that has no API address.
    await page.addInitScript((err: string) => {
      const answers: Record<string, string> = { GetAPIBase: '', GetStartupError: err }
      Object.defineProperty(window, 'corvantaHost', {
        value: { call: (method: string) => Promise.resolve(answers[method] ?? '') },
      })
    }, startErr)
    await page.goto(server.url + '/#/dashboard')
    await page.getByText('软件启动失败').waitFor()
    expect(await page.locator('.cv-startup-failure-message').innerText()).toBe(shown)
    expect(await page.locator('.cv-login, .cv-frame').count()).toBe(0)
  },
)

test('the mark kept from an earlier login lets the owner in while wrong passwords lock the name', async ({
  server,
  page,
}) => {
  await page.goto(server.url + '/#/login')
  await loginByUi(page, 'admin', kAdminPassword)
  await expect.poll(() => hashOf(page)).toBe('#/dashboard')
  expect(await page.evaluate(() => localStorage.getItem('cv_device:admin'))).toMatch(
    /^[0-9a-f]{64}$/,
  )
  await page.evaluate(() =>
    ['cv_token', 'cv_username', 'cv_role'].forEach((k) => localStorage.removeItem(k)),
  )

  // Someone else guesses until the name must wait.
  for (let i = 0; i < 5; i++)
    await server.api('POST', '/auth/login', { username: 'admin', password: 'wrong1' })
  const locked = await server.api('POST', '/auth/login', {
    username: 'admin',
    password: kAdminPassword,
  })
  expect(locked.msg).toMatch(/^登录失败次数过多/)

  await page.goto(server.url + '/#/login')
  await loginByUi(page, 'admin', kAdminPassword)
  await expect.poll(() => hashOf(page)).toBe('#/dashboard')
})
