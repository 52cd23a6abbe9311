// 200 receipts in one print job: ticked over two pages of the shipping desk, kept while the
// pages change, printed as one document whose pages are each as long as their receipt.
import { expect, loginByApi, test, type CorvantaServer } from './fixture'

const kPtPerMm = 72 / 25.4

function pageHeights(pdf: Buffer): number[] {
  const boxes = [
    ...pdf.toString('latin1').matchAll(/\/MediaBox\s*\[\s*0 0 ([\d.]+) ([\d.]+)\s*\]/g),
  ]
  return boxes.map((m) => Number(m[2]) / kPtPerMm)
}

/** Three SKUs; returns their ids. */
async function seedSkus(server: CorvantaServer, token: string): Promise<number[]> {
  const ids: number[] = []
  for (const code of ['A', 'B', 'C']) {
    const product = await server.api<{ id: number }>(
      'POST',
      '/products',
      { name: '商品' + code, code: 'P-' + code, cost_price: 100 },
      token,
    )
    const sku = await server.api<{ id: number }>(
      'POST',
      `/products/${product.data!.id}/skus`,
      { sku_code: 'SKU-' + code, spec: '标准', cost_price: 100, price: 990, stock: 1000 },
      token,
    )
    ids.push(sku.data!.id)
  }
  return ids
}

test('200 ticked orders over two pages print as one job of 200 pages', async ({ server, page }) => {
  const token = await loginByApi(page, server)
  const skus = await seedSkus(server, token)
  // One to three lines each, so that the receipts differ in length.
  for (let i = 0; i < 200; i++) {
    const made = await server.api(
      'POST',
      '/orders',
      {
        session_id: 1,
        buyer_nickname: '买家' + i,
        phone: '13800000000',
        address: '浙江省杭州市西湖区文三路1号',
        items: skus.slice(0, (i % 3) + 1).map((sku_id) => ({ sku_id, qty: 1, price: 990 })),
      },
      token,
    )
    expect(made.code).toBe(0)
  }
  await page.goto(server.url + '/#/orders/ship')
  const rows = page.locator('.el-tab-pane:visible .el-table__body-wrapper .el-table__row')
  await expect.poll(() => rows.count()).toBe(20)
  const count = page.locator('[data-test="tick-count"]:visible')

  // 200 a page is offered; 100 a page makes two pages, ticked one after the other.
  await page.locator('.el-pagination:visible .el-select').click()
  const sizes = page.locator('.el-select-dropdown__item:visible')
  await expect.poll(() => sizes.allInnerTexts()).toContain('200条/页')
  await sizes.filter({ hasText: '100条/页' }).click()
  await expect.poll(() => rows.count()).toBe(100)
  const headerBox = page.locator('.el-tab-pane:visible .el-table__header .el-checkbox')
  await headerBox.click()
  await expect.poll(() => count.innerText()).toContain('已选 100 笔')
  await page.locator('.el-pagination:visible .btn-next').click()
  await expect.poll(() => rows.first().innerText()).toContain('买家100')
  expect(await rows.locator('.el-checkbox.is-checked').count()).toBe(0)
  await headerBox.click()
  await expect.poll(() => count.innerText()).toContain('已选 200 笔')
  await page.locator('.el-pagination:visible .btn-prev').click()
  await expect.poll(() => rows.first().innerText()).toContain('买家0')
  await expect.poll(() => rows.locator('.el-checkbox.is-checked').count()).toBe(100)

  await page.getByRole('button', { name: '批量打印小票' }).click()
  let html = ''
  await expect
    .poll(async () => {
      html = await page.evaluate(() => {
        const doc = document.querySelector('iframe')?.contentDocument
        const rule = doc?.getElementById('cv-page')?.textContent ?? ''
        return rule.includes('cv-roll-') ? '<!doctype html>' + doc!.documentElement.outerHTML : ''
      })
      return html !== ''
    })
    .toBe(true)
  expect(await page.locator('iframe').count()).toBe(1)

  const sheet = await page.context().newPage()
  await sheet.setContent(html)
  const sheets = await sheet.evaluate(() =>
    [...document.querySelectorAll<HTMLElement>('.sheet')].map((s) => ({
      text: s.innerText,
      mm: (s.getBoundingClientRect().height * 25.4) / 96,
    })),
  )
  const pdf = await sheet.pdf({ preferCSSPageSize: true, printBackground: true })
  await sheet.close()
  expect(sheets).toHaveLength(200)
  for (let i = 0; i < 200; i++) expect(sheets.some((s) => s.text.includes(`买家${i}\n`))).toBe(true)
  const heights = pageHeights(pdf)
  expect(heights).toHaveLength(200)
  // Each page holds its own receipt and its two 3 mm margins, with at most 2 mm to spare.
  heights.forEach((height, i) => {
    expect(height).toBeGreaterThanOrEqual(sheets[i].mm + 6)
    expect(height).toBeLessThanOrEqual(sheets[i].mm + 6 + 2)
  })
  expect(new Set(heights.map(Math.round)).size).toBeGreaterThan(1)

  // A filter keeps the ticks of the rows it still lists; 清空 drops the rest.
  await page.getByPlaceholder('昵称 / 手机 / 订单号').first().fill('买家1')
  await page.getByPlaceholder('昵称 / 手机 / 订单号').first().press('Enter')
  await expect.poll(() => count.innerText()).toContain('已选 111 笔')
  await count.getByRole('button', { name: '清空' }).click()
  await expect.poll(() => count.innerText()).toContain('已选 0 笔')
  await expect.poll(() => rows.locator('.el-checkbox.is-checked').count()).toBe(0)
})
