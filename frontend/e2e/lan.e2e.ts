// A second PC on the shop's network: the owner turns on 局域网访问 at this PC, a packer logs in
// at another browser through the HTTPS address the card shows and ships, while the entry clerk
// keeps entering orders on this PC's own address. 127.0.0.2 stands in for the network address.
import { createServer, type AddressInfo } from 'node:net'
import type { Page } from 'playwright-core'
import { expect, loginByApi, loginByUi, notice, test, type CorvantaServer } from './fixture'
import { seedOrder, type SeededOrder } from './seed_orders'

process.env.CORVANTA_LAN_ADDRESSES = '127.0.0.2'
const kOwnerPassword = 'owner-2027'

/** A port nothing listens on at 127.0.0.2 now (other copies of the suite may run beside). */
function unusedPort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const probe = createServer()
    probe.once('error', reject)
    probe.listen(0, '127.0.0.2', () => {
      const { port } = probe.address() as AddressInfo
      probe.close(() => resolve(port))
    })
  })
}

async function enableOnTheCard(page: Page, port: number) {
  await page.goto(page.url().replace(/#.*$/, '#/settings/lan'))
  await page.getByTestId('lan-switch').click()
  await page.getByTestId('lan-port').locator('input').fill(String(port))
  await page.getByTestId('lan-save').click()
}

async function orderStatus(server: CorvantaServer, token: string, id: number) {
  const detail = await server.api<{ order: { status: string } }>(
    'GET',
    `/orders/${id}`,
    undefined,
    token,
  )
  return detail.data?.order.status
}

test('a packer at a station ships while the clerk enters orders on this PC', async ({
  server,
  page,
  browser,
}) => {
  const port = await unusedPort()
  const stationUrl = `https://127.0.0.2:${port}`
  await loginByApi(page, server)
  // Refused while the initial password is in use.
  await enableOnTheCard(page, port)
  await notice(page, '请先修改初始密码后再开启局域网访问')
  await expect.poll(() => page.getByTestId('lan-status').innerText()).toBe('未开启')

  const admin = await server.token()
  await server.api(
    'POST',
    '/auth/change-password',
    { old_password: '580917', new_password: kOwnerPassword },
    admin,
  )
  const owner = await server.token('admin', kOwnerPassword)
  for (const [username, role] of [
    ['packer', 'packer'],
    ['clerk', 'entry'],
  ])
    await server.api('POST', '/users', { username, password: `${username}-1`, role }, owner)

  await enableOnTheCard(page, port)
  await notice(page, '局域网访问已开启')
  await expect.poll(() => page.getByTestId('lan-status').innerText()).toBe('已开启')
  await expect.poll(() => page.getByTestId('lan-addresses').innerText()).toBe(stationUrl)
  const fingerprint = await page.getByTestId('lan-fingerprint').innerText()
  expect(fingerprint).toMatch(/^([0-9A-F]{2}:){31}[0-9A-F]{2}$/)

  // The clerk enters orders here while the packer works at the station.
  const clerk = await server.token('clerk', 'clerk-1')
  const first: SeededOrder[] = []
  for (let i = 0; i < 2; i++)
    first.push(await seedOrder(server, clerk, { buyer: `直播买家${i}`, qty: 1, price: 3900 }))

  const stationContext = await browser.newContext({
    viewport: { width: 1440, height: 900 },
    locale: 'zh-CN',
    ignoreHTTPSErrors: true, // the certificate is self-signed; its fingerprint is checked above
  })
  try {
    const station = await stationContext.newPage()
    await station.goto(stationUrl + '/')
    await loginByUi(station, 'packer', 'packer-1')
    await station.locator('.cv-header').waitFor()
    // The station's login is its own: its token is refused on this PC's address.
    const stationToken = await station.evaluate(() => localStorage.getItem('cv_token') ?? '')
    expect((await server.api('GET', '/auth/me', undefined, stationToken)).code).toBe(401)

    await station.goto(stationUrl + '/#/orders/ship')
    const entering = Promise.all(
      [0, 1].map((i) => seedOrder(server, clerk, { buyer: `追加买家${i}`, qty: 2, price: 2500 })),
    )
    await station.locator('.el-table__row').filter({ hasText: first[1].order_no }).waitFor()
    const rows = station.locator('.el-table__row').filter({ hasText: first[0].order_no })
    await rows.locator('.el-checkbox').first().click()
    await station
      .locator('.el-table__row')
      .filter({ hasText: first[1].order_no })
      .locator('.el-checkbox')
      .first()
      .click()
    await station.getByRole('button', { name: '逐单发货' }).click()
    await expect
      .poll(() => station.evaluate(() => document.activeElement?.getAttribute('placeholder')))
      .toBe('扫描或输入快递单号')
    for (const n of ['ZT7000001', 'ZT7000002']) {
      await station.keyboard.type(n)
      await station.keyboard.press('Enter')
    }
    await station.keyboard.press('Enter')
    await notice(station, '已发货 2 单')
    const later = await entering

    for (const o of first) expect(await orderStatus(server, owner, o.id)).toBe('已发货')
    for (const o of later) expect(await orderStatus(server, owner, o.id)).toBe('待发货')

    // Each record names who did it: the clerk's orders took the goods out of stock, the
    // packer's shipping is in the log.
    const flows = await server.api<{ list: { operator: string }[] }>(
      'GET',
      '/stock/flows',
      undefined,
      owner,
    )
    expect(new Set(flows.data?.list.map((f) => f.operator))).toContain('clerk')
    const logs = await server.api<{ list: { username: string; module: string }[] }>(
      'GET',
      '/logs?module=发货',
      undefined,
      owner,
    )
    expect(logs.data?.list.map((l) => l.username)).toEqual(['packer'])
    // The owner sees the station's login on the card.
    await page.reload()
    await expect
      .poll(() => page.locator('.el-table__row').filter({ hasText: 'packer' }).count())
      .toBe(1)
  } finally {
    await stationContext.close()
  }
})
