// Order entry at broadcast speed: buyer lines pasted into the paste box, goods scanned into
// the scan box, orders sent with Ctrl+Enter, and the returning buyer's card.
import type { Page } from 'playwright-core'
import { expect, loginByApi, nextFrame, test, type CorvantaServer } from './fixture'

interface Sku {
  code: string
  price: number
  id: number
}

/** A product with one SKU of its own code, price and stock (100); returns the SKU id. */
async function seedSku(
  server: CorvantaServer,
  token: string,
  name: string,
  code: string,
  price: number,
  status = 1,
): Promise<number> {
  const product = await server.api<{ id: number }>(
    'POST',
    '/products',
    { name, code: 'P-' + code, cost_price: 1000, status },
    token,
  )
  expect(product.code).toBe(0)
  const sku = await server.api<{ id: number }>(
    'POST',
    `/products/${product.data!.id}/skus`,
    { sku_code: code, spec: '标准', cost_price: 1000, price, stock: 100 },
    token,
  )
  expect(sku.code).toBe(0)
  return sku.data!.id
}

async function runningSession(server: CorvantaServer, token: string, title: string) {
  const made = await server.api<{ id: number }>(
    'POST',
    '/sessions',
    { title, anchor_name: '小雅', platform: '抖音', start_time: '2026-12-21 19:00:00' },
    token,
  )
  expect(made.code).toBe(0)
  return made.data!.id
}

async function openEntry(page: Page, server: CorvantaServer, title: string) {
  await page.goto(server.url + '/#/live/orders')
  await expect
    .poll(() => page.locator('.entry-form .el-select').first().innerText())
    .toContain(title)
}

const byTest = (page: Page, name: string) => page.locator(`[data-test="${name}"]`)

const focused = (page: Page) =>
  page.evaluate(() => document.activeElement?.getAttribute('data-test') ?? '')

/** Scans each code as a scanner does: the characters at full speed, then Enter. */
async function scanCodes(page: Page, codes: string[]) {
  for (const code of codes) {
    await page.keyboard.type(code)
    await page.keyboard.press('Enter')
  }
}

const names = [
  '张三',
  '李四',
  '王五',
  '赵六',
  'Lily',
  '🌸小花',
  '陈七',
  '周八',
  '吴九',
  '郑十',
  'Amy Chen',
  '孙悟空',
  '猪八戒',
  '沙和尚',
  '唐僧',
  '白龙马',
  '小鱼儿',
  '花无缺',
  '燕南天',
  '路飞',
]

interface Planned {
  line: string
  nickname: string
  phone: string
  address: string
  scans: string[]
  lines: [code: string, qty: number][]
}

// Twenty buyers in the shapes buyers send, each with its own scans.
function plan(i: number): Planned {
  const name = names[i]
  const mobile = String(13800138000 + i)
  const spaced = `${mobile.slice(0, 3)} ${mobile.slice(3, 7)} ${mobile.slice(7)}`
  const hyphened = spaced.replaceAll(' ', '-')
  const address = `浙江省杭州市西湖区文三路${i + 1}号`
  const shapes: [string, string][] = [
    [`${name} ${mobile} ${address}`, mobile],
    [`${address}，${name}，${spaced}`, mobile],
    [
      `收货人：${name}\n手机号码：+86 ${mobile}\n所在地区：浙江省 杭州市 西湖区\n详细地址：文三路${i + 1}号`,
      mobile,
    ],
    [`${mobile}-${1000 + i}\t${name}\t${address}`, `${mobile}-${1000 + i}`],
    [`${name}|${hyphened}|浙江省杭州市西湖区\n文三路 ${i + 1} 号`, mobile],
  ]
  const [line, phone] = shapes[i % shapes.length]
  const scans: [string[], [string, number][]][] = [
    [['TS-WHITE-L'], [['TS-WHITE-L', 1]]],
    [
      ['ts-white-l*2', 'SCARF01'],
      [
        ['TS-WHITE-L', 2],
        ['SCARF01', 1],
      ],
    ],
    [
      ['  MUG-9  ', 'MUG-9', 'scarf01x3'],
      [
        ['MUG-9', 2],
        ['SCARF01', 3],
      ],
    ],
    [
      ['SCARF01×2', 'TS-WHITE-L', 'SCARF01'],
      [
        ['SCARF01', 3],
        ['TS-WHITE-L', 1],
      ],
    ],
  ]
  const [codes, lines] = scans[i % scans.length]
  return { line, nickname: name, phone, address, scans: codes, lines }
}

interface StoredOrder {
  order: { buyer_nickname: string; phone: string; address: string; session_id: number }
  items: { sku_id: number; qty: number; price: number }[]
}

test('twenty orders are entered with paste, scan and Ctrl+Enter only', async ({ server, page }) => {
  const token = await loginByApi(page, server)
  const skus: Sku[] = []
  for (const [name, code, price] of [
    ['T恤', 'TS-WHITE-L', 5900],
    ['丝巾', 'SCARF01', 3900],
    ['马克杯', 'MUG-9', 2500],
  ] as const) {
    skus.push({ code, price, id: await seedSku(server, token, name, code, price) })
  }
  const session = await runningSession(server, token, '周末上新专场')
  await openEntry(page, server, '周末上新专场')
  await expect.poll(() => focused(page)).toBe('paste-box')

  const planned = Array.from({ length: 20 }, (_, i) => plan(i))
  for (const [i, p] of planned.entries()) {
    await page.keyboard.insertText(p.line)
    await page.keyboard.press('Enter')
    await expect.poll(() => focused(page)).toBe('scan-box')
    await scanCodes(page, p.scans)
    await page.keyboard.press('Control+Enter')
    await expect
      .poll(
        async () =>
          (await server.api<{ total: number }>('GET', '/orders', undefined, token)).data?.total,
      )
      .toBe(i + 1)
    await expect.poll(() => focused(page)).toBe('paste-box')
    await expect.poll(() => page.getByPlaceholder('请输入买家昵称').inputValue()).toBe('')
  }

  const list = await server.api<{ list: { id: number }[] }>(
    'GET',
    '/orders?pageSize=50',
    undefined,
    token,
  )
  const ids = list.data!.list.map((o) => o.id).reverse() // oldest first
  expect(ids).toHaveLength(20)
  const sold = new Map<number, number>()
  for (const [i, id] of ids.entries()) {
    const p = planned[i]
    const stored = (await server.api<StoredOrder>('GET', `/orders/${id}`, undefined, token)).data!
    expect(stored.order, p.line).toMatchObject({
      buyer_nickname: p.nickname,
      phone: p.phone,
      address: p.address,
      session_id: session,
    })
    const expected = p.lines.map(([code, qty]) => {
      const sku = skus.find((s) => s.code === code)!
      sold.set(sku.id, (sold.get(sku.id) ?? 0) + qty)
      return { sku_id: sku.id, qty, price: sku.price }
    })
    expect(
      stored.items.map(({ sku_id, qty, price }) => ({ sku_id, qty, price })),
      p.line,
    ).toEqual(expected)
  }
  const options = (
    await server.api<{ id: number; stock: number }[]>('GET', '/sku/options', undefined, token)
  ).data!
  for (const sku of skus) {
    expect(options.find((o) => o.id === sku.id)?.stock, sku.code).toBe(
      100 - (sold.get(sku.id) ?? 0),
    )
  }
})

test('returning buyer, scan misses, keys and a broadcast that ends', async ({ server, page }) => {
  const token = await loginByApi(page, server)
  const shirt = await seedSku(server, token, 'T恤', 'TS-WHITE-L', 5900)
  await seedSku(server, token, '旧款帽子', 'OLD-HAT', 1500, 0)
  const session = await runningSession(server, token, '晚间专场')
  const made = await server.api(
    'POST',
    '/customers',
    {
      nickname: '老王',
      phone: '13911112222',
      address: '上海市浦东新区世纪大道100号',
      tag: '黑名单',
    },
    token,
  )
  expect(made.code).toBe(0)
  await openEntry(page, server, '晚间专场')
  await expect.poll(() => byTest(page, 'key-hint').innerText()).toContain('Ctrl+Enter')

  // Enter on the empty paste box starts the typed path at the nickname.
  await page.keyboard.press('Enter')
  await expect.poll(() => focused(page)).toBe('')
  await page.keyboard.type('打字')
  await page.keyboard.press('Enter')
  expect(await page.getByPlaceholder('请输入买家昵称').inputValue()).toBe('打字')
  await page.keyboard.type('13500000000')
  expect(await page.getByPlaceholder('请输入买家手机号').inputValue()).toBe('13500000000')
  await page.keyboard.press('F8')

  // A new buyer has no card; the returning one shows the risk and lends the address.
  const lookedUp = page.waitForResponse(
    (res) => res.url().includes('/api/customers/lookup') && res.url().includes('13700000000'),
  )
  await page.keyboard.insertText('新客 13700000000')
  await page.keyboard.press('Enter')
  await lookedUp
  await nextFrame(page) // the answer is shown by now
  expect(await byTest(page, 'buyer-card').count()).toBe(0)
  await page.keyboard.press('F8')
  await page.keyboard.press('Control+A')
  await page.keyboard.insertText('老王 139 1111 2222 备注周末送')
  await page.keyboard.press('Enter')
  const card = byTest(page, 'buyer-card')
  await expect.poll(() => card.innerText()).toContain('老客户')
  expect(await byTest(page, 'buyer-risk').innerText()).toBe('黑名单')
  expect(await byTest(page, 'unplaced').innerText()).toContain('备注周末送')
  await page.keyboard.press('Alt+A')
  expect(await page.getByPlaceholder('请输入收货地址').inputValue()).toBe(
    '上海市浦东新区世纪大道100号',
  )

  // Misses keep the focus in the scan box; a disabled product is added with a warning.
  await expect.poll(() => focused(page)).toBe('scan-box')
  await scanCodes(page, ['NOPE-1'])
  expect(await byTest(page, 'scan-note').innerText()).toBe('未找到编码为「NOPE-1」的商品')
  expect(await focused(page)).toBe('scan-box')
  await scanCodes(page, ['old-hat'])
  expect(await byTest(page, 'scan-note').innerText()).toContain('已停用')
  // Twenty scans in a row, as fast as the keyboard goes, all land.
  await scanCodes(page, Array(20).fill('TS-WHITE-L'))
  const lines = page.locator('.el-table__row').filter({ has: page.locator('.el-input-number') })
  await expect.poll(() => lines.count()).toBe(2)
  expect(await lines.nth(1).locator('.el-input-number input').first().inputValue()).toBe('20')

  // Esc closes an open choice and leaves the form as it was.
  await page.locator('.entry-form .el-select').first().click()
  await expect.poll(() => page.locator('.el-select-dropdown:visible').count()).toBe(1)
  await page.keyboard.press('Escape')
  await expect.poll(() => page.locator('.el-select-dropdown:visible').count()).toBe(0)
  expect(await page.getByPlaceholder('请输入买家昵称').inputValue()).toBe('老王')
  expect(await lines.count()).toBe(2)

  // F2 asks before it clears, then starts over in the paste box.
  await page.keyboard.press('F2')
  const box = page.locator('.el-message-box:visible')
  await box.getByRole('button', { name: '取消' }).click()
  await expect.poll(() => page.locator('.el-message-box:visible').count()).toBe(0)
  expect(await page.getByPlaceholder('请输入买家昵称').inputValue()).toBe('老王')
  await page.keyboard.press('F2')
  await box.getByRole('button', { name: '清空' }).click()
  await expect.poll(() => page.getByPlaceholder('请输入买家昵称').inputValue()).toBe('')
  await expect.poll(() => lines.count()).toBe(0)
  await expect.poll(() => focused(page)).toBe('paste-box')

  // The broadcast ends while the screen is open: the session stays chosen, with a warning,
  // and the next order is still booked to it.
  expect((await server.api('POST', `/sessions/${session}/end`, {}, token)).code).toBe(0)
  await page.evaluate(() => window.dispatchEvent(new Event('focus')))
  await expect.poll(() => byTest(page, 'session-ended').count()).toBe(1)
  expect(await byTest(page, 'session-ended').innerText()).toContain('已下播')
  expect(await page.locator('.entry-form .el-select').first().innerText()).toContain('晚间专场')
  await page.keyboard.press('F8')
  await page.keyboard.insertText('小李 13600000000 浙江省杭州市西湖区文三路1号')
  await page.keyboard.press('Enter')
  await scanCodes(page, ['TS-WHITE-L'])
  await page.keyboard.press('Control+Enter')
  await expect
    .poll(
      async () =>
        (
          await server.api<{ list: { session_id: number; buyer_nickname: string }[] }>(
            'GET',
            '/orders',
            undefined,
            token,
          )
        ).data?.list[0],
    )
    .toMatchObject({ session_id: session, buyer_nickname: '小李' })
  const stock = (
    await server.api<{ id: number; stock: number }[]>('GET', '/sku/options', undefined, token)
  ).data!
  expect(stock.find((s) => s.id === shirt)?.stock).toBe(99)
})

test('Ctrl+Enter submits from every box; a 黑名单 buyer is asked about', async ({
  server,
  page,
}) => {
  const token = await loginByApi(page, server)
  await seedSku(server, token, 'T恤', 'TS-WHITE-L', 5900)
  await runningSession(server, token, '晚间专场')
  const tagged = await server.api(
    'POST',
    '/customers',
    { nickname: '老王', phone: '13911112222', tag: '黑名单' },
    token,
  )
  expect(tagged.code).toBe(0)
  await openEntry(page, server, '晚间专场')
  const orderCount = async () =>
    (await server.api<{ total: number }>('GET', '/orders', undefined, token)).data!.total
  const warning = page.locator('.el-message--warning')

  // From each box, Ctrl+Enter reaches the submit: with no lines it warns so.
  const boxes = [
    byTest(page, 'paste-box'),
    page.getByPlaceholder('请输入买家昵称'),
    page.getByPlaceholder('请输入买家手机号'),
    page.getByPlaceholder('请输入收货地址'),
    page.getByPlaceholder('订单备注'),
    byTest(page, 'scan-box'),
  ]
  await page.getByPlaceholder('请输入买家昵称').fill('新客')
  for (const box of boxes) {
    await box.focus()
    await page.keyboard.press('Control+Enter')
    await expect.poll(() => warning.count()).toBeGreaterThan(0)
    expect(await warning.last().innerText()).toContain('请至少添加一条商品明细')
    await page.evaluate(() => document.querySelectorAll('.el-message').forEach((m) => m.remove()))
  }

  // A scan miss is cleared by the next scan's first key and by a paste.
  await byTest(page, 'scan-box').focus()
  await scanCodes(page, ['NOPE-1'])
  expect(await byTest(page, 'scan-note').innerText()).toBe('未找到编码为「NOPE-1」的商品')
  await page.keyboard.type('T')
  await expect.poll(() => byTest(page, 'scan-note').count()).toBe(0)
  await page.keyboard.press('Control+A')
  await scanCodes(page, ['NOPE-2'])
  expect(await byTest(page, 'scan-note').innerText()).toBe('未找到编码为「NOPE-2」的商品')
  await page.keyboard.press('F8')
  await page.keyboard.insertText('老王 13911112222')
  await page.evaluate(() =>
    document.activeElement!.dispatchEvent(new ClipboardEvent('paste', { bubbles: true })),
  )
  await expect.poll(() => byTest(page, 'scan-note').count()).toBe(0)
  await page.keyboard.press('Enter')
  await scanCodes(page, ['TS-WHITE-L'])

  // From the line's SKU choice, and for the 黑名单 buyer: the card is red and the submit asks.
  const card = byTest(page, 'buyer-card')
  await expect.poll(() => card.getAttribute('class')).toContain('blacklisted')
  expect(await card.evaluate((el) => getComputedStyle(el).backgroundColor)).not.toBe(
    'rgba(0, 0, 0, 0)',
  )
  await page.locator('.el-table__row .el-select').first().click()
  await page.keyboard.press('Control+Enter')
  const box = page.locator('.el-message-box:visible')
  await expect.poll(() => box.count()).toBe(1)
  expect(await box.innerText()).toContain('该买家已被标记为黑名单，确定继续下单吗？')
  await box.getByRole('button', { name: '取消' }).click()
  await expect.poll(() => box.count()).toBe(0)
  expect(await orderCount()).toBe(0)
  await page.getByPlaceholder('请输入买家手机号').focus()
  await page.keyboard.press('Control+Enter')
  await box.getByRole('button', { name: '继续下单' }).click()
  await expect.poll(orderCount).toBe(1)
})
