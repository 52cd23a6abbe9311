// The packing desk after a broadcast: print ticked orders in one job, ship orders with scanned
// numbers, import a courier's sheet, and send one buyer's two orders as one parcel.
import { writeFileSync } from 'node:fs'
import { join } from 'node:path'
import type { Page } from 'playwright-core'
import { expect, loginByApi, test, type CorvantaServer } from './fixture'
import { seedOrder, type SeededOrder } from './seed_orders'

interface ShipRecordRow {
  express_company: string
  express_no: string
}

async function ships(server: CorvantaServer, token: string, id: number) {
  const detail = await server.api<{ ships: ShipRecordRow[]; order: { status: string } }>(
    'GET',
    `/orders/${id}`,
    undefined,
    token,
  )
  return { status: detail.data?.order.status, ships: detail.data?.ships ?? [] }
}

async function notice(page: Page, text: string | RegExp) {
  await page.locator('.el-message__content').filter({ hasText: text }).first().waitFor()
}

async function seedBuyers(server: CorvantaServer, token: string, n: number) {
  const orders: SeededOrder[] = []
  for (let i = 0; i < n; i++)
    orders.push(
      await seedOrder(server, token, {
        buyer: `买家${i}`,
        phone: `1390000000${i}`,
        qty: 1,
        price: 1000,
      }),
    )
  return orders
}

function rowOf(page: Page, orderNo: string) {
  return page.locator('.el-table__row').filter({ hasText: orderNo }).first()
}

test('three ticked orders print as one job of three pages', async ({ server, page }) => {
  const token = await loginByApi(page, server)
  const orders = await seedBuyers(server, token, 4)
  await page.goto(server.url + '/#/orders/list')
  // Every print frame the page adds, as the document written into it.
  await page.evaluate(() => {
    const seen: string[] = []
    ;(window as unknown as { printed: string[] }).printed = seen
    new MutationObserver((changes) => {
      for (const change of changes)
        for (const node of change.addedNodes)
          if (node instanceof HTMLIFrameElement)
            seen.push(node.contentDocument?.documentElement.outerHTML ?? '')
    }).observe(document.body, { childList: true })
  })
  for (const o of orders.slice(0, 3)) await rowOf(page, o.order_no).locator('.el-checkbox').click()
  await page.getByRole('button', { name: '批量打印小票' }).click()
  const printed = () => page.evaluate(() => (window as unknown as { printed: string[] }).printed)
  await expect.poll(async () => (await printed()).length).toBe(1)
  const [html] = await printed()
  for (const o of orders.slice(0, 3)) expect(html).toContain(o.order_no)
  expect(html).not.toContain(orders[3].order_no)

  // The same document as Chromium prints it: one page per order.
  const paper = await page.context().newPage()
  await paper.setContent(html)
  const pdf = (await paper.pdf({ preferCSSPageSize: true })).toString('latin1')
  expect(pdf.match(/\/Type\s*\/Page\b/g)?.length).toBe(3)
  await paper.close()
})

test('five orders ship with five scanned numbers', async ({ server, page }) => {
  const token = await loginByApi(page, server)
  const orders = await seedBuyers(server, token, 5)
  await page.goto(server.url + '/#/orders/ship')
  await rowOf(page, orders[4].order_no).waitFor()
  await page.locator('.el-table__header .el-checkbox').first().click()
  await page.getByRole('button', { name: '逐单发货' }).click()
  const grid = page.locator('.el-dialog').filter({ hasText: '逐单发货' })
  await expect.poll(() => grid.locator('tbody tr').count()).toBe(5)
  // A scanner types the number and Enter; the last Enter lands on the confirm button.
  await expect
    .poll(() => page.evaluate(() => document.activeElement?.getAttribute('placeholder')))
    .toBe('扫描或输入快递单号')
  for (let i = 1; i <= 5; i++) {
    await page.keyboard.type(`YT90000${i}`)
    await page.keyboard.press('Enter')
  }
  await page.keyboard.press('Enter')
  await notice(page, '已发货 5 单')
  // The list is oldest first: the first seeded order is the first row.
  for (const [i, o] of orders.entries()) {
    const shipped = await ships(server, token, o.id)
    expect(shipped.status).toBe('已发货')
    expect(shipped.ships.map((s) => s.express_no)).toEqual([`YT90000${i + 1}`])
  }
})

test('逐单发货 takes a scan typed as it opens, and a refused number is selected for the next scan', async ({
  server,
  page,
}) => {
  const token = await loginByApi(page, server)
  const orders = await seedBuyers(server, token, 5)
  await page.goto(server.url + '/#/orders/ship')
  await rowOf(page, orders[4].order_no).waitFor()
  await page.locator('.el-table__header .el-checkbox').first().click()
  await page.getByRole('button', { name: '逐单发货' }).click()
  // The scanner fires at once, before the dialog has finished opening; the third number is
  // read twice.
  const scan = async (numbers: string[]) => {
    for (const n of numbers) {
      await page.keyboard.type(n)
      await page.keyboard.press('Enter')
    }
  }
  await scan(['YT900001', 'YT900002'])
  // A click on the dialog's frame hands the focus back to the row awaiting a number.
  const grid = page.locator('.el-dialog').filter({ hasText: '逐单发货' })
  await grid.getByText('扫码枪扫入单号后自动跳到下一单').click()
  await scan(['YT900002', 'YT900004', 'YT900005'])
  const boxes = grid.locator('tbody input')
  await expect
    .poll(() => boxes.evaluateAll((all) => all.map((b) => (b as HTMLInputElement).value)))
    .toEqual(['YT900001', 'YT900002', 'YT900002', 'YT900004', 'YT900005'])
  await page.keyboard.press('Enter')
  await notice(page, '已发货 4 单')
  await expect.poll(() => grid.locator('tbody tr').count()).toBe(1)
  await expect.poll(() => grid.locator('tbody tr').innerText()).toContain('与第 2 行快递单号重复')
  // The refused box holds the focus with its number selected: the right scan replaces it.
  const selection = () =>
    page.evaluate(() => {
      const box = document.activeElement as HTMLInputElement
      return [box.value, box.selectionStart, box.selectionEnd]
    })
  await expect.poll(selection).toEqual(['YT900002', 0, 8])
  await page.keyboard.type('YT900003')
  await page.keyboard.press('Enter')
  await page.keyboard.press('Enter')
  await notice(page, '已发货 1 单')
  for (const [i, o] of orders.entries())
    expect((await ships(server, token, o.id)).ships.map((s) => s.express_no)).toEqual([
      `YT90000${i + 1}`,
    ])

  // A number the grid refuses itself stays selected in its row.
  const more = await seedBuyers(server, token, 1)
  await page.reload()
  await rowOf(page, more[0].order_no).locator('.el-checkbox').click()
  await page.getByRole('button', { name: '逐单发货' }).click()
  await page.keyboard.type('SF 12')
  await page.keyboard.press('Enter')
  await expect.poll(() => grid.locator('tbody tr').innerText()).toContain('快递单号格式不正确')
  await expect.poll(selection).toEqual(['SF 12', 0, 5])
})

test('the 操作 column of the waiting orders stays in sight at 1440 x 900', async ({
  server,
  page,
}) => {
  const token = await loginByApi(page, server)
  const [order] = await seedBuyers(server, token, 1)
  await page.goto(server.url + '/#/orders/ship')
  const button = rowOf(page, order.order_no).getByRole('button', { name: '发货' })
  await button.waitFor()
  const table = await page.locator('#pane-pending .el-table').boundingBox()
  const box = await button.boundingBox()
  expect(box!.x + box!.width).toBeLessThanOrEqual(table!.x + table!.width)
})

test('a courier sheet imports: a CSV ships its good rows, the exported sheet reads back', async ({
  server,
  page,
}) => {
  const token = await loginByApi(page, server)
  const [a, b, c, d, e] = await seedBuyers(server, token, 5)
  await server.api(
    'POST',
    `/orders/${d.id}/ship`,
    { express_company: '顺丰速运', express_no: 'SF000009', ship_time: '' },
    token,
  )
  const csv = join(server.dataRoot, '运单.csv')
  writeFileSync(
    csv,
    `订单编号,物流公司,运单号\n${a.order_no},圆通,YT000001\n${b.order_no},中通快递,ZT000002\n` +
      `CV000,顺丰速运,SF000003\n${c.order_no},,7.8E+12\n${d.order_no},,SF000005\n${e.order_no},,\n`,
  )
  await page.goto(server.url + '/#/orders/ship')
  await page.getByRole('button', { name: '导入运单号' }).click()
  const sheet = page.locator('.el-dialog').filter({ hasText: '导入运单号' })
  await sheet.locator('input[type=file]').setInputFiles(csv)
  const rows = sheet.locator('.el-table-v2__row')
  await expect.poll(() => rows.count()).toBe(5)
  // Rows by their number on the sheet; the courier an empty cell will use is shown.
  await expect
    .poll(() => rows.allInnerTexts())
    .toEqual([
      expect.stringMatching(/^第 2 行\s+\S+\s+圆通速递\s+YT000001\s+可发货$/),
      expect.stringMatching(/^第 3 行\s+\S+\s+中通快递\s+ZT000002\s+可发货$/),
      expect.stringMatching(/^第 4 行\s+CV000\s+顺丰速运\s+SF000003\s+订单不存在$/),
      expect.stringMatching(
        /第 5 行\s+\S+\s+顺丰速运\s+7.8E\+12\s+快递单号格式不正确（疑似被 Excel 转成科学计数法）$/,
      ),
      expect.stringMatching(/^第 6 行\s+\S+\s+顺丰速运\s+SF000005\s+订单已发货$/),
    ])
  await expect
    .poll(() => sheet.locator('.summary').innerText())
    .toContain('未填写运单号，已跳过 1 行')
  await sheet.getByText('允许追加运单').click()
  await expect.poll(() => rows.nth(4).innerText()).toContain('可发货')
  await sheet.getByRole('button', { name: '确认发货 3 单' }).click()
  await notice(page, '已发货 3 单')
  expect((await ships(server, token, a.id)).ships).toMatchObject([
    { express_company: '圆通速递', express_no: 'YT000001' },
  ])
  expect((await ships(server, token, b.id)).ships).toMatchObject([{ express_no: 'ZT000002' }])
  expect((await ships(server, token, c.id)).ships).toEqual([])
  expect((await ships(server, token, d.id)).ships.map((s) => s.express_no)).toEqual([
    'SF000009',
    'SF000005',
  ])

  // The courier's sheet as the program writes it: the two waiting orders, numbers still blank.
  const xlsx = join(server.dataRoot, '面单.xlsx')
  const exported = await server.api('POST', '/export', { type: 'ship_sheet', path: xlsx }, token)
  expect(exported.code).toBe(0)
  await sheet.locator('input[type=file]').setInputFiles(xlsx)
  await notice(page, '未填写运单号，已跳过 2 行')
})

test("one buyer's two orders ship as one parcel", async ({ server, page }) => {
  const token = await loginByApi(page, server)
  const first = await seedOrder(server, token, {
    buyer: '阿花',
    phone: '13811112222',
    qty: 1,
    price: 1000,
  })
  const second = await seedOrder(server, token, {
    buyer: '阿花',
    phone: '13811112222',
    qty: 2,
    price: 1000,
  })
  const other = await seedOrder(server, token, {
    buyer: '小B',
    phone: '13933334444',
    qty: 1,
    price: 1000,
  })
  await page.goto(server.url + '/#/orders/ship')
  await page.getByRole('tab', { name: '合并发货' }).click()
  const parcel = page
    .locator('#pane-parcels .el-table__row')
    .filter({ hasText: first.order_no })
    .first()
  await expect.poll(() => parcel.innerText()).toContain(second.order_no)
  await expect.poll(() => parcel.innerText()).toContain('2 单')
  await parcel.getByRole('button', { name: '合并发货' }).click()
  // The tracking number takes the focus, below the courier choice.
  await expect
    .poll(() => page.evaluate(() => document.activeElement?.getAttribute('placeholder')))
    .toBe('扫描或输入快递单号')
  await page.keyboard.type('SF-PARCEL-1')
  await page.keyboard.press('Enter')
  await notice(page, '已合并发货 2 单')
  for (const o of [first, second])
    expect((await ships(server, token, o.id)).ships).toMatchObject([{ express_no: 'SF-PARCEL-1' }])
  expect((await ships(server, token, other.id)).status).toBe('待发货')
})
