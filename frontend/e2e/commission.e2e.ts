// Commission in a browser against --serve: the default rate and a scheme on the settings
// screen, then an anchor's statement turned into a settlement that is marked settled.
import dayjs from 'dayjs'
import type { Page } from 'playwright-core'
import {
  chooseOption,
  type CorvantaServer,
  expect,
  kAdminPassword,
  loginByApi,
  notices,
  test,
} from './fixture'

// Orders are written straight into the program's database as order entry stores them; the
// commission screens only read them.
function seedOrder(server: CorvantaServer, anchor: string, createdAt: string, amount: number) {
  server.sql(`
    INSERT INTO live_order(order_no, session_id, buyer_nickname, goods_amount, total_amount,
                           status, anchor_name, created_at, updated_at)
    VALUES('CVE2E' || (SELECT COUNT(1) FROM live_order), 1, '买家甲', ${amount}, ${amount},
           '已发货', '${anchor}', '${createdAt}', '${createdAt}');
    INSERT INTO live_order_item(order_id, product_id, product_name, qty, price, amount)
    VALUES((SELECT MAX(id) FROM live_order), 1, '外套', 1, ${amount}, ${amount});`)
}

// Types a name into a filterable select that accepts typed names and picks it.
function chooseName(page: Page, placeholder: string, name: string) {
  return chooseOption(
    page,
    page.locator('.el-select:visible', { hasText: placeholder }),
    name,
    name,
  )
}

async function pickRange(page: Page, start: string, end: string) {
  await page.getByPlaceholder('开始日期').fill(start)
  await page.getByPlaceholder('结束日期').fill(end)
  await page.getByPlaceholder('结束日期').press('Enter')
  await page.keyboard.press('Escape')
}

test('default rate and a fixed scheme are saved from the settings screen', async ({
  server,
  page,
}) => {
  const token = await loginByApi(page, server, 'admin', kAdminPassword, '#/performance/commission')
  await page.getByText('佣金规则优先级').waitFor()
  await page.locator('[data-test="config-value"] input').fill('12.5')
  await page.getByRole('button', { name: '保存设置' }).click()
  await expect.poll(() => notices(page, 'success').allInnerTexts()).toContain('全局默认佣金已保存')
  const config = await server.api('GET', '/commission/config', undefined, token)
  expect(config.data).toEqual({ rule_type: 'percent', value: 12.5 })

  await page.getByRole('button', { name: '新增佣金方案' }).click()
  const dialog = page.locator('.el-dialog', { hasText: '新增佣金方案' })
  await chooseName(page, '选择或输入主播姓名', '小美')
  await dialog.getByText('固定金额/单').click()
  await dialog.getByText('每单金额').waitFor()
  const value = dialog.locator('[data-test="rule-value"] input')
  expect(await value.getAttribute('aria-valuemax')).toBe('99999999')
  await value.fill('3')
  await dialog.getByRole('button', { name: '保存' }).click()
  await expect.poll(() => notices(page, 'success').allInnerTexts()).toContain('保存成功')

  const row = page.locator('.el-table__body tr', { hasText: '小美' })
  await expect
    .poll(() => row.innerText())
    .toMatch(/全部商品\s+固定金额\s+¥3\.00 \/ 单\s+长期\s+长期/)
  const rules = await server.api<{ total: number }>('GET', '/commission/rules', undefined, token)
  expect(rules.data?.total).toBe(1)
})

test('a statement becomes a settlement that is then settled', async ({ server, page }) => {
  const token = await loginByApi(page, server, 'admin', kAdminPassword, '#/performance/anchor')
  const today = dayjs().format('YYYY-MM-DD')
  seedOrder(server, '阿强', today + ' 09:00:00', 10000)
  seedOrder(server, '阿强', today + ' 10:00:00', 2500)
  seedOrder(server, '阿强', '2020-01-01 10:00:00', 99900)

  await chooseName(page, '请选择或输入主播', '阿强')
  await page.getByRole('button', { name: '查询' }).first().click()
  await expect.poll(() => page.locator('.cv-stat-card').first().innerText()).toContain('3 单')
  // Without a period the statement cannot be settled.
  await page.getByRole('button', { name: '生成结算单' }).click()
  await expect
    .poll(() => notices(page, 'warning').allInnerTexts())
    .toContain('请先选择日期范围查询业绩后再生成结算单')

  await pickRange(page, today, today)
  await page.getByRole('button', { name: '查询' }).first().click()
  const cards = page.locator('.cv-stat-card')
  await expect.poll(() => cards.first().innerText()).toContain('2 单')
  expect(await cards.nth(1).innerText()).toContain('¥125.00')
  expect(await cards.nth(4).innerText()).toContain('¥12.50') // default percent 10
  expect(await page.getByText('共 2 笔成交订单').count()).toBe(1)

  await page.getByRole('button', { name: '生成结算单' }).click()
  const dialog = page.locator('.el-dialog', { hasText: '确认生成' })
  await expect.poll(() => dialog.innerText()).toContain(`${today} 至 ${today}`)
  await dialog.getByRole('button', { name: '确认生成' }).click()
  await expect.poll(() => notices(page, 'success').allInnerTexts()).toContain('结算单已生成')

  const row = page.locator('.el-table__body tr', { hasText: 'JS' })
  await expect.poll(() => row.innerText()).toContain('未结算')
  await row.getByRole('button', { name: '标记已结算' }).click()
  const confirm = page.locator('.el-message-box', { hasText: '结算确认' })
  await expect.poll(() => confirm.innerText()).toMatch(/确定将结算单「JS\d{12}」标记为已结算吗？/)
  await confirm.getByRole('button', { name: /确定|OK/ }).click()
  await expect.poll(() => notices(page, 'success').allInnerTexts()).toContain('已标记为已结算')
  await expect.poll(() => row.innerText()).toContain('已结算')
  expect(await row.getByRole('button', { name: '标记已结算' }).count()).toBe(0)
  expect(await row.getByRole('button', { name: '作废' }).count()).toBe(1)

  // Voiding asks for a reason; a voided row offers no action any more.
  await row.getByRole('button', { name: '作废' }).click()
  const voiding = page.locator('.el-dialog', { hasText: '确认作废' })
  await voiding.getByRole('button', { name: '确认作废' }).click()
  await expect.poll(() => voiding.innerText()).toContain('请填写作废原因')
  await voiding.getByPlaceholder('请填写作废原因（必填）').fill('金额有误')
  await voiding.getByRole('button', { name: '确认作废' }).click()
  await expect.poll(() => notices(page, 'success').allInnerTexts()).toContain('结算单已作废')
  await expect.poll(() => row.locator('button').count()).toBe(0)
  expect(await row.locator('.cv-muted').innerText()).toBe('已作废')

  const list = await server.api<{
    list: { amount: number; order_count: number; status: string; void_reason: string }[]
  }>('GET', '/commission/settlements', undefined, token)
  expect(list.data?.list).toMatchObject([
    { amount: 1250, order_count: 2, status: '已作废', void_reason: '金额有误' },
  ])
})

test('a long statement pages its orders under the figures of the whole period', async ({
  server,
  page,
}) => {
  await loginByApi(page, server, 'admin', kAdminPassword, '#/performance/anchor')
  for (let i = 1; i <= 25; i++) {
    seedOrder(server, '阿强', `2026-12-${String(i).padStart(2, '0')} 10:00:00`, i * 100)
  }
  await chooseName(page, '请选择或输入主播', '阿强')
  await page.getByRole('button', { name: '查询' }).first().click()
  const card = page.locator('.cv-card', { hasText: '业绩明细' })
  await expect.poll(() => card.innerText()).toContain('共 25 笔成交订单')
  const rows = card.locator('.el-table__body tbody tr')
  await expect.poll(() => rows.count()).toBe(20)
  // 1 + 2 + … + 25 yuan over all 25 orders.
  const figures = page.locator('.cv-stat-grid')
  await expect.poll(() => figures.innerText()).toContain('¥325.00')
  expect(await rows.first().innerText()).toContain('¥25.00')

  await card.locator('.el-pager li', { hasText: '2' }).click()
  await expect.poll(() => rows.count()).toBe(5)
  expect(await rows.first().innerText()).toContain('¥5.00')
  expect(await figures.innerText()).toContain('¥325.00')
  expect(await card.innerText()).toContain('共 25 笔成交订单')
})
