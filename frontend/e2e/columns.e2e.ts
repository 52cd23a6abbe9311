// Every list with data at 1440 x 900: its money and status columns lie inside the visible part
// of the table (left of the fixed action column, with the table not scrolled sideways) and no
// cell of them is cut short, so a merchant reads them without scrolling. The data is long where
// real data is long: product names, session titles, buyers, addresses, tracking numbers.
import type { Page } from 'playwright-core'
import { expect, loginByApi, test, type CorvantaServer } from './fixture'

const kLong = '春季新款加厚保暖羊绒混纺高领毛衣女士宽松版型'

async function ok<T>(
  server: CorvantaServer,
  token: string,
  method: string,
  path: string,
  body?: unknown,
) {
  const answer = await server.api<T>(method, path, body, token)
  if (answer.code !== 0) throw new Error(`${method} ${path} refused: ${answer.msg}`)
  return answer.data as T
}

/** A catalogue, a live session with orders, a claim, a sample, a scheme and a settlement. */
async function seed(server: CorvantaServer, token: string) {
  await ok(server, token, 'POST', '/products', {
    name: kLong + '（零库存）',
    category: '女装',
    unit: '件',
    cost_price: 12345600,
    sale_price: 23456700,
    live_price: 19999900,
    warn_stock: 5,
    status: 1,
  })
  const product = await ok<{ id: number }>(server, token, 'POST', '/products', {
    name: kLong,
    category: '女装',
    unit: '件',
    cost_price: 4000,
    sale_price: 9900,
    live_price: 6900,
    warn_stock: 2,
    status: 1,
    stock: 500,
  })
  const skus = await ok<{ id: number }[]>(
    server,
    token,
    'GET',
    `/sku/options?product_id=${product.id}`,
  )
  const session = await ok<{ id: number }>(server, token, 'POST', '/sessions', {
    title: '周末狂欢专场·' + kLong,
    anchor_name: '林小雨',
    platform: '抖音',
    start_time: '',
    end_time: '',
    plan_end_time: '',
    main_product_ids: String(product.id),
    main_products: kLong,
    remark: '',
  })
  await ok(server, token, 'POST', `/sessions/${session.id}/start`)
  const orders: number[] = []
  for (let i = 0; i < 3; i++) {
    const order = await ok<{ id: number }>(server, token, 'POST', '/orders', {
      session_id: session.id,
      buyer_nickname: '热爱生活的小鹿' + i + '号买家',
      phone: '1380000000' + i,
      address: '浙江省杭州市西湖区文三路 478 号华星时代广场 A 座 1501 室',
      freight: 1200,
      remark: '',
      items: [{ sku_id: skus[0].id, qty: 40, price: 1999900 }],
    })
    orders.push(order.id)
  }
  await ok(server, token, 'POST', `/orders/${orders[2]}/ship`, {
    express_company: '顺丰速运',
    express_no: 'SF0004896254740',
    ship_time: '',
  })
  const refund = await ok<{ id: number }>(server, token, 'POST', '/aftersales', {
    order_id: orders[0],
    sku_id: skus[0].id,
    type: '退货退款',
    qty: 1,
    refund_amount: 1999900,
    reason: '尺码偏小，买家要求退货退款并已寄回',
    is_restock: true,
    remark: '',
  })
  await ok(server, token, 'PUT', `/aftersales/${refund.id}/status`, { status: '处理中' })
  // Two exchanges: one whose replacement left at once and shipped, one waiting for the return.
  const exchange = {
    sku_id: skus[0].id,
    type: '换货',
    qty: 2,
    refund_amount: 0,
    reason: '颜色与直播间展示不符，买家要求换货',
    is_restock: true,
    remark: '',
    replacement: { sku_id: skus[0].id, qty: 2 },
    price_difference: 0,
  }
  await ok(server, token, 'POST', '/aftersales', {
    ...exchange,
    order_id: orders[1],
    mode: '先换后退',
  })
  await ok(server, token, 'POST', '/aftersales', {
    ...exchange,
    order_id: orders[2],
    mode: '先退后换',
  })
  const claims = await ok<{ list: { replacement_id: number }[] }>(
    server,
    token,
    'GET',
    '/aftersales?page=1&pageSize=20',
  )
  const replacement = claims.list.find((c) => c.replacement_id > 0)!.replacement_id
  await ok(server, token, 'POST', `/orders/${replacement}/ship`, {
    express_company: '中通快递',
    express_no: '78901234567890123',
    ship_time: '',
  })
  await ok(server, token, 'POST', '/samples', {
    session_id: session.id,
    anchor_name: '林小雨',
    sku_id: skus[0].id,
    qty_borrow: 2,
    borrow_time: '2026-12-01 10:00:00',
    expected_return_time: '2026-12-02 10:00:00',
    remark: '',
  })
  await ok(server, token, 'POST', '/commission/rules', {
    anchor_name: '林小雨',
    product_id: product.id,
    rule_type: 'fixed',
    value: 12345.67,
    start_date: '',
    end_date: '',
    remark: '大促期间按单固定佣金',
  })
  await ok(server, token, 'POST', '/commission/settlements', {
    anchor_name: '林小雨',
    period_start: '2026-12-01',
    period_end: '2026-12-31',
    amount: 123456789,
    order_count: 3,
    remark: '按业绩自动生成',
  })
}

/** Headers of `columns` in the `index`-th visible table that are not fully in sight, or whose
 *  cells cut their content short (but for the `hovered` ones, whose text ends in an ellipsis
 *  and shows whole on hover). */
async function hiddenColumns(page: Page, index: number, columns: string[], hovered: string[] = []) {
  return page.evaluate(
    ([index, columns, hovered]) => {
      const tables = [...document.querySelectorAll<HTMLElement>('.el-table')].filter(
        (t) => t.offsetParent !== null,
      )
      const table = tables[index as number]
      if (!table) return ['no table']
      const box = table.getBoundingClientRect()
      const headers = [...table.querySelectorAll<HTMLElement>('.el-table__header th')]
      const fixed = headers
        .filter((th) => th.classList.contains('el-table-fixed-column--right'))
        .map((th) => th.getBoundingClientRect().left)
      const limit = Math.min(box.right, ...fixed)
      const hidden: string[] = []
      for (const label of columns as string[]) {
        const th = headers.find(
          (h) =>
            h.innerText.trim() === label && !h.classList.contains('el-table-fixed-column--right'),
        )
        const at = th?.getBoundingClientRect()
        if (!at) hidden.push('missing ' + label)
        else if (at.left < box.left - 1 || at.right > limit + 1) hidden.push(label)
        else if (!(hovered as string[]).includes(label)) {
          const column = headers.indexOf(th!)
          const cut = [...table.querySelectorAll('.el-table__body tbody tr')].some((tr) => {
            const cell = tr.children[column]?.querySelector<HTMLElement>('.cell')
            return !!cell && cell.scrollWidth > cell.clientWidth + 1
          })
          if (cut) hidden.push(label + ' (cut)')
        }
      }
      return hidden
    },
    [index, columns, hovered] as const,
  )
}

interface ListCase {
  route: string
  columns: string[]
  table?: number // which visible table of the screen, 0 when omitted
  hovered?: string[] // columns of `columns` that may end in an ellipsis
}

const kLists: ListCase[] = [
  { route: '/products', columns: ['成本价', '日常售价', '直播间售价', '库存', '状态'] },
  { route: '/products/sku', columns: ['成本价', '售价', '库存'] },
  { route: '/products/stock', columns: ['当前库存'] },
  { route: '/live/sessions', columns: ['状态', '订单数', '成交金额'] },
  { route: '/live/samples', columns: ['损耗金额', '状态'] },
  {
    route: '/orders/list',
    columns: ['订单号', '手机号', '实付金额', '运费', '状态', '样品单', '快递信息', '下单时间'],
  },
  // Every column of the after-sales list, exchanges among its rows.
  {
    route: '/orders/aftersale',
    columns: [
      '订单号',
      '买家',
      '商品/规格',
      '售后类型',
      '退回数量',
      '退款金额',
      '换货补发',
      '售后原因',
      '处理状态',
      '是否回库',
      '登记时间',
      '处理时间',
    ],
    hovered: ['买家', '商品/规格', '售后原因'],
  },
  { route: '/orders/ship', columns: ['实付'] },
  { route: '/performance/commission', columns: ['佣金类型', '数值'] },
  { route: '/performance/anchor', table: 1, columns: ['结算金额', '状态'] },
  { route: '/performance/report', columns: ['成交金额', '退款金额', '佣金基数', '应付佣金'] },
  { route: '/customers', columns: ['订单数', '累计成交'] },
  {
    route: '/stats/hot',
    columns: ['销量', '销售额', '成本', '毛利', '毛利率(%)'],
  },
  {
    route: '/stats/sessions',
    columns: ['状态', '成交额', '退款额', '净销售额', '成本', '毛利', '客单价', '毛利率(%)'],
  },
]

test('every list shows its money and status columns at 1440 x 900', async ({ server, page }) => {
  const token = await loginByApi(page, server)
  await seed(server, token)
  const failures: string[] = []
  for (const list of kLists) {
    await page.goto(server.url + '/#' + list.route)
    // The previous screen's table may still stand while the new one loads: wait for this
    // one's columns and rows.
    const table = page.locator('.el-table:visible').nth(list.table ?? 0)
    await expect
      .poll(async () =>
        (await hiddenColumns(page, list.table ?? 0, list.columns)).some((h) =>
          h.startsWith('missing'),
        ),
      )
      .toBe(false)
    await expect.poll(() => table.locator('.el-table__body tbody tr').count()).toBeGreaterThan(0)
    const hidden = await hiddenColumns(page, list.table ?? 0, list.columns, list.hovered)
    if (hidden.length) failures.push(`${list.route}: ${hidden.join(', ')}`)
  }
  expect(failures).toEqual([])
})
