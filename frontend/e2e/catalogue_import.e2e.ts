// The first day and the shelf count: a supplier's GBK .csv and a size-grid workbook brought into
// the catalogue with every bad row named and marked in a workbook, then a count by scanning
// that books its differences.
import { execFileSync } from 'node:child_process'
import { writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { readSheet } from 'read-excel-file/node'
import { dialog, expect, loginByApi, notice, test, type CorvantaServer } from './fixture'

interface SkuRow {
  id: number
  sku_code: string
  spec: string
  price: number
  stock: number
}

async function skus(server: CorvantaServer, token: string) {
  const page = await server.api<{ list: SkuRow[] }>('GET', '/skus?pageSize=100', undefined, token)
  return (page.data?.list ?? []).sort((a, b) => a.id - b.id)
}

test('a GBK csv imports its good products and the marked workbook names the bad row', async ({
  server,
  page,
}) => {
  const token = await loginByApi(page, server, undefined, undefined, '#/products')
  const text = [
    '春季上新,,,,,',
    '商品编码,商品名称,售价,颜色,尺码,期初库存',
    'T1,纯棉T恤,￥79.00,白,M,5',
    'T1,纯棉T恤,￥79.00,白,L,3',
    'B1,保温杯,七十,,,2',
  ].join('\r\n')
  const csv = join(server.dataRoot, '商品.csv')
  writeFileSync(csv, execFileSync('iconv', ['-f', 'UTF-8', '-t', 'GBK'], { input: text }))

  await page.getByRole('button', { name: '导入商品' }).click()
  const box = dialog(page, '导入商品')
  await box.locator('input[type=file]').setInputFiles(csv)
  // The bad row shows first ("只看错误" is on when there are errors), with its cell named.
  await expect.poll(() => box.locator('.el-table__row').count()).toBe(1)
  await expect
    .poll(() => box.locator('.el-table__row').first().innerText())
    .toContain('价格格式不正确（售价）')
  await box.getByText('只看错误').click()
  await expect.poll(() => box.locator('.el-table__row').count()).toBe(3)
  expect(await box.locator('.el-table__row').first().innerText()).toContain('新建商品')

  const [download] = await Promise.all([
    page.waitForEvent('download'),
    box.getByRole('button', { name: '下载错误标注表' }).click(),
  ])
  const marked = join(server.dataRoot, download.suggestedFilename())
  expect(download.suggestedFilename()).toMatch(/^商品导入错误标注_\d{8}_\d{6}\.xlsx$/)
  await download.saveAs(marked)
  const rows = await readSheet(marked)
  expect(rows[0]).toEqual(['商品编码', '商品名称', '售价', '颜色', '尺码', '期初库存', '错误原因'])
  expect(rows[3].slice(0, 3)).toEqual(['B1', '保温杯', '七十'])
  expect(rows[3][6]).toBe('价格格式不正确')
  expect(rows[1][6] ?? null).toBeNull()

  await box.getByRole('button', { name: '确认导入 1 个商品' }).click()
  expect(await notice(page, '已新建')).toBe('已新建 1 个商品、2 个SKU，跳过 1 个有错误的商品')
  const made = await skus(server, token)
  expect(made.map((s) => [s.spec, s.price, s.stock])).toEqual([
    ['白/M', 7900, 5],
    ['白/L', 7900, 3],
  ])
  for (const s of made) expect(s.sku_code).toMatch(/^T1-\d{12}$/)
})

test('a size-grid workbook imports a SKU per filled cell', async ({ server, page }) => {
  const token = await loginByApi(page, server, undefined, undefined, '#/products')
  // The program's own grid template: two products, a row per colour, sizes S to XL across.
  const xlsx = join(server.dataRoot, '尺码横排.xlsx')
  const made = await server.api(
    'POST',
    '/export',
    { type: 'product_import_template', layout: 'grid', path: xlsx },
    token,
  )
  expect(made.code).toBe(0)
  await page.getByRole('button', { name: '导入商品' }).click()
  const box = dialog(page, '导入商品')
  await box.locator('input[type=file]').setInputFiles(xlsx)
  await expect.poll(() => box.getByTestId('import-summary').innerText()).toContain('尺码横排')
  expect(await box.getByTestId('import-summary').innerText()).toContain('共 15 行')
  await box.getByRole('button', { name: '确认导入 2 个商品' }).click()
  expect(await notice(page, '已新建')).toBe('已新建 2 个商品、15 个SKU')
  const list = await skus(server, token)
  expect(list.length).toBe(15)
  expect(list.find((s) => s.spec === '黑色/L')?.stock).toBe(15)
  await expect.poll(() => page.locator('.cv-card .el-table__row').count()).toBe(2)
})

test('a count by scanning keeps the focus in the scan box and posts its differences', async ({
  server,
  page,
}) => {
  const token = await loginByApi(page, server)
  const product = await server.api<{ id: number }>(
    'POST',
    '/products',
    { name: '帆布包', code: 'BAG', stock: 5 },
    token,
  )
  const id = product.data!.id
  await server.api(
    'POST',
    `/products/${id}/skus`,
    { sku_code: 'BAG-R', spec: '红', stock: 2 },
    token,
  )
  await page.goto(server.url + '/#/products/stockcount')
  await page.getByRole('button', { name: '新建盘点' }).click()
  await dialog(page, '新建盘点').getByRole('button', { name: '开始盘点' }).click()
  await notice(page, /已新建盘点单 PD\d{12}，共 2 个SKU/)

  const scanBox = page.getByTestId('count-scan')
  await expect.poll(() => scanBox.evaluate((el) => el === document.activeElement)).toBe(true)
  // A scanner: the code and Enter, four times for the same bag, once in lower case.
  for (const code of ['BAG', 'BAG', 'bag', 'BAG', 'NOPE']) {
    await page.keyboard.type(code)
    await page.keyboard.press('Enter')
    await expect.poll(() => scanBox.inputValue()).toBe('')
  }
  await notice(page, '未找到SKU编码 NOPE')
  await expect.poll(() => page.getByTestId('last-scanned').innerText()).toContain('实盘 4')
  expect(await page.getByTestId('last-scanned').innerText()).toContain('-1')
  expect(await scanBox.evaluate((el) => el === document.activeElement)).toBe(true)
  const bagRow = page
    .getByTestId('count-lines')
    .locator('.el-table__row')
    .filter({ hasText: 'BAG' })
  await expect.poll(() => bagRow.first().innerText()).toContain('盘亏 -1')

  // The red bag counted on a filled-in count sheet.
  const sheet = join(server.dataRoot, '盘点表.csv')
  writeFileSync(
    sheet,
    '商品名称,SKU编码,账面库存,实盘数量\r\n帆布包,bag-r,2,1\r\n帆布包,BAG,5,\r\n',
  )
  await page.getByTestId('count-sheet-file').setInputFiles(sheet)
  expect(await notice(page, '已导入')).toBe('已导入 1 个SKU的实盘数量')
  const redRow = page
    .getByTestId('count-lines')
    .locator('.el-table__row')
    .filter({ hasText: 'BAG-R' })
  await expect.poll(() => redRow.first().innerText()).toContain('盘亏 -1')
  await expect.poll(() => scanBox.evaluate((el) => el === document.activeElement)).toBe(true)

  await page.getByRole('button', { name: '过账' }).click()
  const confirm = dialog(page, '盘点过账')
  expect(await confirm.getByTestId('post-summary').innerText()).toContain(
    '将调整 2 个SKU 的库存，差异合计 -2 件',
  )
  await confirm.getByRole('button', { name: '确认过账' }).click()
  expect(await notice(page, '已过账')).toBe('已过账：盘盈 0 件，盘亏 2 件')
  expect((await skus(server, token)).map((s) => s.stock)).toEqual([4, 1])
  await expect.poll(() => page.locator('.el-tag').filter({ hasText: '已过账' }).count()).toBe(1)
})
