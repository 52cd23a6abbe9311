// A printed receipt is one page 80 mm wide and as long as the receipt: the page size the
// print frame's document asks for is valid CSS, and Chromium's PDF output honours it.
import { expect, loginByApi, test } from './fixture'
import { seedOrder } from './seed_orders'

const kPtPerMm = 72 / 25.4

/** Width and height in millimetres of every page of a PDF that Chromium wrote. */
function pageSizes(pdf: Buffer): [number, number][] {
  const boxes = [
    ...pdf.toString('latin1').matchAll(/\/MediaBox\s*\[\s*0 0 ([\d.]+) ([\d.]+)\s*\]/g),
  ]
  return boxes.map((m) => [Number(m[1]) / kPtPerMm, Number(m[2]) / kPtPerMm])
}

test('a receipt prints on one 80 mm page as long as its content', async ({ server, page }) => {
  const token = await loginByApi(page, server)
  const order = await seedOrder(server, token, { buyer: '小芳', qty: 2, price: 5000 })
  await page.goto(server.url + '/#/orders/list')
  const row = page.locator('.el-table__row').filter({ hasText: order.order_no }).first()
  await row.getByRole('button', { name: '更多' }).click()
  await page.locator('.el-dropdown-menu__item:visible', { hasText: '小票' }).click()

  // The frame's document once its page has been fitted to the content.
  let html = ''
  await expect
    .poll(async () => {
      html = await page.evaluate(() => {
        const doc = document.querySelector('iframe')?.contentDocument
        return doc?.getElementById('cv-page')
          ? '<!doctype html>' + doc.documentElement.outerHTML
          : ''
      })
      return /size: 80mm (\d+)mm/.exec(html)?.[1] ?? ''
    })
    .not.toMatch(/^(|297)$/)
  const length = Number(/size: 80mm (\d+)mm/.exec(html)![1])

  const sheet = await page.context().newPage()
  await sheet.setContent(html)
  const contentMm = await sheet.evaluate(
    () => (document.querySelector('.sheet')!.getBoundingClientRect().height * 25.4) / 96,
  )
  const pdf = await sheet.pdf({ preferCSSPageSize: true, printBackground: true })
  await sheet.close()

  const pages = pageSizes(pdf)
  expect(pages).toHaveLength(1)
  const [width, height] = pages[0]
  expect(width).toBeCloseTo(80, 0)
  expect(height).toBeCloseTo(length, 0)
  // The page holds the content and its two 3 mm margins, with at most 2 mm to spare.
  expect(height).toBeGreaterThanOrEqual(contentMm + 6)
  expect(height).toBeLessThanOrEqual(contentMm + 6 + 2)
})
