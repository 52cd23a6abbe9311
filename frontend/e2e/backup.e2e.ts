// The backup screen in a browser against --serve: the stored locations and history, a backup
// that arrives as a download and a restore from an uploaded file, and the restore from a listed
// file with its second confirmation.
import { readFileSync, readdirSync, renameSync } from 'node:fs'
import { join } from 'node:path'
import { expect, kAdminPassword, loginByApi, notices, test } from './fixture'

test('outside the desktop window a backup downloads and a restore uploads its file', async ({
  server,
  page,
}) => {
  const token = await server.token()
  const company = async () =>
    (await server.api<{ company: string }>('GET', '/system/info', undefined, token)).data?.company
  await server.api('PUT', '/config', { company_name: '备份时' }, token)
  await loginByApi(page, server, 'admin', kAdminPassword, '#/settings/backup')
  const dataDir = join(server.dataRoot, 'Corvanta')
  await expect.poll(() => page.locator('.cv-desc-grid').innerText()).toContain(dataDir)
  expect(await page.locator('.cv-desc-grid').innerText()).toContain('尚未备份')

  // On a slow line the download shows how far it has come.
  const cdp = await page.context().newCDPSession(page)
  await cdp.send('Network.enable')
  await cdp.send('Network.emulateNetworkConditions', {
    offline: false,
    latency: 0,
    downloadThroughput: 64 * 1024,
    uploadThroughput: -1,
  })
  const progress = page.getByTestId('backup-download-progress')
  const [download] = await Promise.all([
    page.waitForEvent('download'),
    page.getByRole('button', { name: '立即备份' }).click(),
    expect.poll(() => progress.innerText()).toMatch(/正在下载 \d+(\.\d)? (B|KB) \/ \d+\.\d KB/),
  ])
  await cdp.send('Network.emulateNetworkConditions', {
    offline: false,
    latency: 0,
    downloadThroughput: -1,
    uploadThroughput: -1,
  })
  const name = download.suggestedFilename()
  expect(name).toMatch(/^corvanta_backup_\d{8}_\d{4}\.db$/)
  await expect.poll(() => notices(page, 'success').allInnerTexts()).toContain('备份成功：' + name)
  const saved = join(server.dataRoot, name)
  await download.saveAs(saved)
  expect(readFileSync(saved).subarray(0, 16).toString('latin1')).toBe('SQLite format 3\0')
  await expect.poll(() => page.locator('.cv-desc-grid .el-tag--success').count()).toBe(1)
  expect(await page.locator('.el-message--warning').count()).toBe(0)
  // The history names the download; where the browser put it is not known.
  const downloadRow = page.locator('.el-table tbody tr', { hasText: name })
  await expect.poll(() => downloadRow.innerText()).toContain('下载')
  expect(await downloadRow.innerText()).toContain('已下载')

  await server.api('PUT', '/config', { company_name: '现在' }, token)
  const [chooser] = await Promise.all([
    page.waitForEvent('filechooser'),
    page.getByRole('button', { name: '选择备份文件' }).click(),
  ])
  await chooser.setFiles(saved)
  const confirm = page.locator('.el-message-box', { hasText: '恢复备份二次确认' })
  await expect.poll(() => confirm.isVisible()).toBe(true)
  // The upload went into a file of its own in the backup folder.
  const uploaded = join(dataDir, 'backups', 'upload.partial-')
  expect(await confirm.innerText()).toMatch(/备份文件：\S+upload\.partial-[A-Za-z0-9]+\n/)
  expect(await confirm.innerText()).toContain('备份文件：' + uploaded)
  expect(await company()).toBe('现在')
  await confirm.getByRole('button', { name: '确认恢复' }).click()
  const done = page.locator('.el-message-box', { hasText: '恢复完成' })
  await expect.poll(() => done.isVisible()).toBe(true)
  expect(await company()).toBe('备份时')
  expect(readdirSync(join(dataDir, 'backups')).filter((f) => f.startsWith('upload.'))).toEqual([])
})

test('a listed backup is restored after the second confirmation', async ({ server, page }) => {
  const token = await server.token()
  const setCompany = (name: string) => server.api('PUT', '/config', { company_name: name }, token)
  await setCompany('备份时')
  const kept = join(server.dataRoot, 'kept.db')
  const moved = join(server.dataRoot, 'moved.db')
  await server.api('POST', '/backup', { path: moved }, token)
  await server.api('POST', '/backup', { path: kept }, token)
  renameSync(moved, join(server.dataRoot, 'elsewhere.db'))
  await setCompany('现在')

  await loginByApi(page, server, 'admin', kAdminPassword, '#/settings/backup')
  const rows = page.locator('.el-table tbody tr')
  await expect.poll(() => rows.count()).toBe(2)
  const movedRow = rows.filter({ hasText: 'moved.db' })
  expect(await movedRow.innerText()).toContain('已移走')
  expect(await movedRow.getByRole('button', { name: '恢复' }).isDisabled()).toBe(true)
  expect(await movedRow.getByRole('button', { name: '打开位置' }).isDisabled()).toBe(true)
  const keptRow = rows.filter({ hasText: 'kept.db' })
  expect(await keptRow.innerText()).toMatch(/\d+\.\d KB/)
  expect(await page.locator('.cv-desc-grid .el-tag--success').innerText()).toMatch(
    /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/,
  )

  // Cancelling the confirmation changes nothing.
  await keptRow.getByRole('button', { name: '恢复' }).click()
  const box = page.locator('.el-message-box', { hasText: '恢复备份二次确认' })
  await box.waitFor()
  const text = await box.innerText()
  expect(text).toContain('备份文件：' + kept)
  expect(text).toContain('商品 0 个 · 订单 0 单 · 客户 0 个 · 场次 1 个')
  expect(text).toContain(
    '恢复将覆盖当前全部业务数据，且无法撤销（系统会先自动生成安全备份）。确定继续吗？',
  )
  await box.getByRole('button', { name: '取消' }).click()
  await box.waitFor({ state: 'hidden' })
  const info = () => server.api<{ company: string }>('GET', '/system/info', undefined, token)
  expect((await info()).data?.company).toBe('现在')

  await keptRow.getByRole('button', { name: '恢复' }).click()
  await box.getByRole('button', { name: '确认恢复' }).click()
  const done = page.locator('.el-message-box', { hasText: '恢复完成' })
  await done.waitFor()
  expect(await done.innerText()).toContain('数据恢复成功，请重启软件使全部数据生效')
  expect(await done.innerText()).toContain('建议立即重启软件，确保所有页面加载最新数据。')
  await done.getByRole('button', { name: '我知道了' }).click()
  expect((await info()).data?.company).toBe('备份时')
  // The restored history (the file held the first backup's row), the safety copy made before
  // the restore, and the restore.
  await expect.poll(() => rows.count()).toBe(3)
  expect(await rows.first().innerText()).toContain('恢复')
  expect(await rows.nth(1).innerText()).toContain('恢复前安全备份')
  expect(await rows.nth(1).innerText()).toContain('存在')
})

test('a plain user backs up but is told that restoring and the daily settings are for administrators', async ({
  server,
  page,
}) => {
  const token = await server.token()
  await server.api(
    'POST',
    '/users',
    { username: 'clerk', password: 'secret1', role: 'user' },
    token,
  )
  await server.api('POST', '/backup', { path: join(server.dataRoot, 'kept.db') }, token)

  await loginByApi(page, server, 'clerk', 'secret1', '#/settings/backup')
  await expect.poll(() => page.locator('.el-table tbody tr').count()).toBe(1)
  expect(await page.getByRole('button', { name: '选择备份文件' }).isDisabled()).toBe(true)
  expect(await page.getByRole('button', { name: '恢复' }).isDisabled()).toBe(true)
  expect(await page.getByRole('button', { name: '立即备份' }).isDisabled()).toBe(false)
  expect(await page.locator('.cv-page').innerText()).toContain('仅管理员可恢复数据')
  expect(await page.locator('.cv-page').innerText()).toContain('仅管理员可修改系统设置')
  expect(await page.getByRole('button', { name: '保存设置' }).isDisabled()).toBe(true)
})

test('an administrator changes the daily backup settings on the backup screen', async ({
  server,
  page,
}) => {
  await loginByApi(page, server, 'admin', kAdminPassword, '#/settings/backup')
  const card = page.locator('.cv-card', { hasText: '每日自动备份' })
  await expect.poll(() => card.locator('.el-switch').getAttribute('class')).toContain('is-checked')
  await card.locator('.el-switch').click()
  await card.locator('.el-input-number input').fill('3')
  await card.getByRole('button', { name: '保存设置' }).click()
  await expect.poll(() => notices(page, 'success').allInnerTexts()).toContain('自动备份设置已保存')
  const token = await server.token()
  const configs = await server.api<{ list: { key: string; value: string }[] }>(
    'GET',
    '/config',
    undefined,
    token,
  )
  const value = (key: string) => configs.data?.list.find((row) => row.key === key)?.value
  expect(value('auto_backup_enabled')).toBe('0')
  expect(value('auto_backup_keep')).toBe('3')
})
