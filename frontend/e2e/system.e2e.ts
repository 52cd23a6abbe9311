// The administration screens in a browser against --serve: print templates with their live
// preview, user management for an administrator and for a plain user, and the about page.
import type { Page } from 'playwright-core'
import { expect, kAdminPassword, loginByApi, notices, test } from './fixture'

const preview = (page: Page) => page.locator('.cv-sheet')

async function previewRows(page: Page) {
  return page
    .locator('.cv-sheet [data-row]')
    .evaluateAll((rows) => rows.map((r) => r.getAttribute('data-row')))
}

test('the print preview follows the form, and saving stores both templates', async ({
  server,
  page,
}) => {
  const token = await loginByApi(page, server, 'admin', kAdminPassword, '#/settings/print')
  await expect
    .poll(() => preview(page).locator('.cv-sheet-title').innerText())
    .toBe('柯凡达 Corvanta 订单小票')
  // The receipt leaves the courier out; its footer comes from the stored defaults.
  expect(await previewRows(page)).toEqual(['phone', 'address', 'items', 'amount', 'remark'])
  expect(await preview(page).locator('.cv-sheet-footer').innerText()).toBe(
    '感谢您的支持，祝您购物愉快！',
  )
  expect(await preview(page).locator('.cv-sheet-meta').innerText()).toBe(
    'CV202601010001　2026-01-01 12:00',
  )
  // The same columns as the printed receipt.
  expect(await preview(page).locator('thead th').allInnerTexts()).toEqual([
    '#',
    '商品',
    '数量',
    '单价',
    '金额',
  ])
  expect(await preview(page).locator('tbody td.num').allInnerTexts()).toEqual([
    '2',
    '¥99.00',
    '¥198.00',
    '1',
    '¥89.00',
    '¥89.00',
  ])
  expect(await preview(page).locator('.is-total').innerText()).toContain('¥287.00')

  await page.getByRole('tab', { name: '出库单模板' }).click()
  await expect.poll(() => preview(page).locator('.cv-sheet-title').innerText()).toBe('出货单')
  expect(await previewRows(page)).toContain('express')
  expect(await preview(page).innerText()).toContain('顺丰速运 SF1234567890')

  // Unticking takes the rows away at once; an empty title shows the stand-in.
  await page.getByText('快递信息', { exact: true }).click()
  await page.getByText('商品明细', { exact: true }).click()
  await expect.poll(() => previewRows(page)).toEqual(['phone', 'address', 'amount', 'remark'])
  await page.getByPlaceholder('打印在单据顶部的标题').fill('')
  expect(await preview(page).locator('.cv-sheet-title').innerText()).toBe('单据标题')
  await page.getByPlaceholder('打印在单据底部的说明文字').fill('')
  expect(await preview(page).locator('.cv-sheet-footer').count()).toBe(0)

  await page.getByRole('button', { name: '保存模板' }).click()
  await expect.poll(() => notices(page, 'success').allInnerTexts()).toContain('打印模板已保存')
  const stored = await server.api<{
    receipt: Record<string, unknown>
    shipping: Record<string, unknown>
  }>('GET', '/print/templates', undefined, token)
  expect(stored.data?.shipping).toMatchObject({
    title: '',
    paper: 'A4',
    show_express: false,
    show_items: false,
    show_phone: true,
    footer: '',
  })
  expect(stored.data?.receipt).toMatchObject({
    title: '柯凡达 Corvanta 订单小票',
    show_express: false,
  })
})

test('an administrator manages accounts but cannot disable his own', async ({ server, page }) => {
  await loginByApi(page, server, 'admin', kAdminPassword, '#/settings/users')
  const table = page.locator('.cv-card', { hasText: '系统用户' }).locator('.el-table')
  await expect.poll(() => table.locator('tbody tr').count()).toBe(1)
  const own = table.locator('tbody tr', { hasText: 'admin' })
  expect(await own.innerText()).toContain('当前登录')
  expect(await own.getByRole('button', { name: '禁用' }).isDisabled()).toBe(true)

  await page.getByRole('button', { name: '新增用户' }).click()
  const dialog = page.locator('.el-dialog', { hasText: '新增登录账号' })
  await dialog.getByPlaceholder('1-32 位，不含空格').fill('li si')
  await dialog.getByPlaceholder('6-32 位，不含空格').fill('12345')
  await dialog.getByRole('button', { name: '确定新增' }).click()
  await expect
    .poll(() => dialog.locator('.el-form-item__error').allInnerTexts())
    .toEqual(['用户名不能包含空格', '密码长度需为 6-32 位', '请再次输入登录密码'])

  await dialog.getByPlaceholder('1-32 位，不含空格').fill(' clerk ')
  await dialog.getByPlaceholder('6-32 位，不含空格').fill('clerk-pass')
  await dialog.locator('input[type=password]').nth(1).fill('clerk-pass')
  await dialog.getByRole('button', { name: '确定新增' }).click()
  await expect.poll(() => notices(page, 'success').allInnerTexts()).toContain('账号「clerk」已创建')
  await expect.poll(() => table.locator('tbody tr').count()).toBe(2)

  const clerk = table.locator('tbody tr', { hasText: 'clerk' })
  await clerk.getByRole('button', { name: '禁用' }).click()
  const box = page.locator('.el-message-box', { hasText: '禁用账号' })
  expect(await box.innerText()).toContain(
    '禁用后「clerk」将无法登录，已登录的会话也会立即失效。确定禁用该账号吗？',
  )
  await box.getByRole('button', { name: '确定禁用' }).click()
  await expect.poll(() => notices(page, 'success').allInnerTexts()).toContain('账号「clerk」已禁用')
  await expect.poll(() => clerk.innerText()).toContain('停用')
  const refused = await server.api('POST', '/auth/login', {
    username: 'clerk',
    password: 'clerk-pass',
  })
  expect(refused.msg).toBe('账号已被禁用，请联系管理员')
})

test('a plain user sees only the own-password card and can change the password', async ({
  server,
  page,
}) => {
  await server.createUser('clerk', 'clerk-pass-1')
  await loginByApi(page, server, 'clerk', 'clerk-pass-1', '#/settings/users')
  await page.getByText('仅管理员可管理系统用户').waitFor()
  expect(await page.getByText('当前账号为普通用户，可在下方修改自己的登录密码。').count()).toBe(1)
  expect(await page.locator('.cv-card-title', { hasText: '系统用户' }).count()).toBe(0)
  expect(await page.locator('.el-table').count()).toBe(0)

  const card = page.locator('.cv-card', { hasText: '修改我的密码' })
  expect(await card.locator('input').first().inputValue()).toBe('clerk')
  const [old, fresh, confirm] = [1, 2, 3].map((i) => card.locator('input').nth(i))
  await old.fill('clerk-pass-1')
  await fresh.fill('new pass')
  await confirm.fill('other-pass')
  await card.getByRole('button', { name: '保存新密码' }).click()
  await expect
    .poll(() => card.locator('.el-form-item__error').allInnerTexts())
    .toEqual(['密码不能包含空格', '两次输入的密码不一致'])

  await fresh.fill('new-pass-2')
  await confirm.fill('new-pass-2')
  await card.getByRole('button', { name: '保存新密码' }).click()
  await expect
    .poll(() => notices(page, 'success').allInnerTexts())
    .toContain('密码修改成功，请牢记新密码')
  expect(await old.inputValue()).toBe('')
  await server.token('clerk', 'new-pass-2')
})

test('the about page shows the version from the page host', async ({ server, page }) => {
  await loginByApi(page, server, 'admin', kAdminPassword, '#/settings/about')
  await page.getByText('直播电商销售管理 · 单机桌面版').waitFor()
  expect(await page.locator('.cv-about-tags').innerText()).toContain('V1.0.0')
  expect(await page.locator('.cv-about-features li').count()).toBe(8)
})
