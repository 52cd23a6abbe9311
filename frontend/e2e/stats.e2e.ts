// The start screen and the three statistics boards in a browser against --serve: what an empty
// database shows, and after a few orders typed in through the API that the cards, tabs, panels
// and charts show the figures the API answers. Charts are checked through the description the
// chart library writes onto its element.
import type { Page } from 'playwright-core'
import { expect, loginByApi, test, type CorvantaServer } from './fixture'

interface DashboardData {
  cards: Record<string, number>
  trend7: { label: string }[]
  pie: { name: string; value: number }[]
  pending_ship_list: { order_no: string }[]
}

function yuan(cents: number) {
  return '¥' + (cents / 100).toFixed(2)
}

function statValue(page: Page, label: string) {
  return page.locator(`[data-card="${label}"] .stat-number, [data-stat="${label}"] .stat-number`)
}

function chartText(page: Page, name: string) {
  return page.locator(`[data-chart="${name}"]`).getAttribute('aria-label')
}

// Every GET below /api/stats the page sends, as its query parameters.
function statsQueries(page: Page) {
  const queries: URLSearchParams[] = []
  page.on('request', (req) => {
    if (req.url().includes('/api/stats/')) queries.push(new URL(req.url()).searchParams)
  })
  return queries
}

async function call<T>(
  server: CorvantaServer,
  token: string,
  method: string,
  path: string,
  body?: unknown,
) {
  const answer = await server.api<T>(method, path, body, token)
  if (answer.code !== 0) throw new Error(`${method} ${path}: ${answer.msg}`)
  return answer.data as T
}

// A live session on 快手 with two orders of one product and one order without a session.
async function seedOrders(server: CorvantaServer, token: string) {
  const product = await call<{ id: number }>(server, token, 'POST', '/products', {
    name: '统计测试卫衣',
    cost_price: 3000,
    sale_price: 9900,
    stock: 50,
  })
  const skus = await call<{ id: number }[]>(
    server,
    token,
    'GET',
    `/sku/options?product_id=${product.id}`,
  )
  const session = await call<{ id: number }>(server, token, 'POST', '/sessions', {
    title: '周末快手专场',
    anchor_name: '小美',
    platform: '快手',
  })
  await call(server, token, 'POST', `/sessions/${session.id}/start`, {})
  const line = (qty: number) => ({ sku_id: skus[0].id, qty, price: 9900 })
  for (const [sessionId, qty] of [
    [session.id, 2],
    [session.id, 1],
    [1, 3],
  ])
    await call(server, token, 'POST', '/orders', {
      session_id: sessionId,
      buyer_nickname: '阿花',
      items: [line(qty)],
    })
}

test('the dashboard of an empty database', async ({ server, page }) => {
  await loginByApi(page, server)
  await expect.poll(() => chartText(page, 'trend')).toBeTruthy()
  for (const label of ['今日订单数', '待发货', '待售后', '进行中直播', '库存预警商品'])
    expect(await statValue(page, label).innerText()).toBe('0')
  expect(await statValue(page, '今日销售额').innerText()).toBe('¥0.00')
  expect(await page.locator('.el-alert').innerText()).toContain('数据备份提醒')
  expect(await page.locator('.el-alert').innerText()).toContain(
    '尚未进行过数据备份，建议立即备份。',
  )
  expect(await page.getByText('当前没有进行中的直播场次').count()).toBe(1)
  expect(await page.locator('[data-test="todo-total"]').innerText()).toBe('共 0 项待处理')
  expect(await page.getByText('暂无待发货订单').count()).toBe(1)

  // Seven zero days on the trend; the toggle switches to thirty.
  const week = await call<DashboardData>(server, await server.token(), 'GET', '/stats/dashboard')
  const trend = (await chartText(page, 'trend')) ?? ''
  for (const point of week.trend7) expect(trend).toContain(point.label)
  await page.getByText('查看近30天').click()
  await expect.poll(() => page.getByText('查看近7天').count()).toBe(1)
  await expect.poll(async () => (await chartText(page, 'trend')) ?? '').not.toBe(trend)
  expect(await page.locator('[data-chart="pie"] canvas').count()).toBe(1)
})

test('the dashboard after some orders matches the API', async ({ server, page }) => {
  const token = await server.token()
  await seedOrders(server, token)
  const api = await call<DashboardData>(server, token, 'GET', '/stats/dashboard')
  expect(api.cards.today_orders).toBe(3)

  await loginByApi(page, server)
  await expect.poll(() => statValue(page, '今日订单数').innerText()).toBe('3')
  expect(await statValue(page, '今日销售额').innerText()).toBe(yuan(api.cards.today_sales))
  expect(await statValue(page, '待发货').innerText()).toBe(String(api.cards.pending_ship))
  expect(await statValue(page, '进行中直播').innerText()).toBe('1')
  expect(await page.locator('[data-test="todo-total"]').innerText()).toBe(
    `共 ${api.cards.pending_ship + api.cards.pending_after} 项待处理`,
  )
  expect(await page.getByText(`待发货订单 (${api.pending_ship_list.length})`).count()).toBe(1)
  expect(await page.getByText(api.pending_ship_list[0].order_no).count()).toBe(1)

  const panel = page.locator('[data-test="live-panel"]')
  expect(await panel.innerText()).toContain('周末快手专场')
  expect(await panel.innerText()).toContain('小美 · 快手')
  expect(await panel.innerText()).toContain(yuan(3 * 9900))

  await expect.poll(async () => (await chartText(page, 'pie')) ?? '').toContain('统计测试卫衣')
  expect(api.pie).toEqual([{ name: '统计测试卫衣', value: 6 }])
  expect(await chartText(page, 'trend')).toContain(String((6 * 9900) / 100))

  await page.locator('[data-card="待发货"]').click()
  await expect.poll(() => page.url()).toContain('#/orders/ship')
})

test('the sales board draws the totals and follows its filters', async ({ server, page }) => {
  const token = await server.token()
  await seedOrders(server, token)
  const queries = statsQueries(page)
  await loginByApi(page, server, undefined, undefined, '#/stats/sales')
  await expect.poll(() => statValue(page, '订单量').innerText()).toBe('3')
  expect(await statValue(page, '销售额').innerText()).toBe(yuan(6 * 9900))
  expect(await statValue(page, '毛利').innerText()).toBe(yuan(6 * (9900 - 3000)))
  const first = queries.at(-1)!
  expect(first.get('granularity')).toBe('day')
  expect(first.get('start')).toMatch(/^\d{4}-\d{2}-\d{2}$/)
  const today = first.get('end')!
  await expect.poll(async () => (await chartText(page, 'sales')) ?? '').toContain(today)
  expect(await chartText(page, 'orders')).toContain(today)

  await page.locator('.el-form-item', { hasText: '统计粒度' }).locator('.el-select').click()
  await page.locator('.el-select-dropdown__item', { hasText: '按月' }).click()
  await page.locator('.el-form-item', { hasText: '平台' }).locator('.el-select').click()
  await page.locator('.el-select-dropdown__item:visible', { hasText: '快手' }).click()
  await page.getByRole('button', { name: '查询' }).click()
  await expect.poll(() => queries.at(-1)?.get('granularity')).toBe('month')
  expect(queries.at(-1)?.get('platform')).toBe('快手')
  await expect.poll(() => statValue(page, '订单量').innerText()).toBe('2')
  await expect.poll(async () => (await chartText(page, 'sales')) ?? '').toContain(today.slice(0, 7))
})

test('the hot products and the session comparison list what the API answers', async ({
  server,
  page,
}) => {
  const token = await server.token()
  await seedOrders(server, token)
  const queries = statsQueries(page)
  await loginByApi(page, server, undefined, undefined, '#/stats/hot')
  await expect.poll(() => page.locator('.el-table__row').count()).toBe(1)
  const row = await page.locator('.el-table__row').innerText()
  expect(row).toContain('统计测试卫衣')
  expect(row).toContain(yuan(6 * 9900))
  expect(row).toContain('69.70') // (9900 - 3000) / 9900
  expect(await page.getByText('共 1 个商品').count()).toBe(1)
  await expect.poll(async () => (await chartText(page, 'hot')) ?? '').toContain('统计测试卫衣')
  await page.locator('.el-form-item', { hasText: '排序方式' }).locator('.el-select').click()
  await page.locator('.el-select-dropdown__item', { hasText: '按销售额' }).click()
  await page.getByRole('button', { name: '查询' }).click()
  await expect.poll(() => queries.at(-1)?.get('sortBy')).toBe('amount')
  expect(queries.at(-1)?.get('limit')).toBe('20')

  await page.goto(server.url + '/#/stats/sessions')
  await expect.poll(() => page.getByText('共 1 场直播').count()).toBe(1)
  const session = await page.locator('.el-table__row').innerText()
  expect(session).toContain('周末快手专场')
  expect(session).toContain(yuan(3 * 9900))
  await expect.poll(async () => (await chartText(page, 'sessions')) ?? '').toContain('周末快手专场')
  await page.locator('.el-form-item', { hasText: '平台' }).locator('.el-select').click()
  await page.locator('.el-select-dropdown__item:visible', { hasText: '抖音' }).click()
  await page.getByRole('button', { name: '查询' }).click()
  await expect.poll(() => page.getByText('暂无直播场次数据').count()).toBe(1)
  expect(queries.at(-1)?.get('platform')).toBe('抖音')
})
