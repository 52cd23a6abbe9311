// Browser benchmark of the interface: headless Chromium at 1440 x 900 against `corvanta --serve`,
// once on a copy of a large database and once on an empty one. For every screen of the menu it
// prints the time from navigation to a usable screen (no request under way, no loading mask)
// and the longest main-thread task; for every dialog with a data-backed choice, the time to open
// the dialog, to open the choice and to react to a typed key, with the longest task over them.
// Time spent waiting for an entry animation to end (a menu growing, a dialog sliding in) is
// left out of these and printed beside them: the browser driver clicks only an element at rest,
// while a user clicks what is already shown. On the large database only, the packing desk's
// heavy steps: the pick list three ways, a courier's sheet of 2,587 rows checked, one of 500
// rows shipped, and 逐单发货 of 100 orders opened and scanned into, each with its time and its
// longest task.
//
//   node bench/ui/screens.mjs /path/to/big.db [build/corvanta] [--packing-only]
//
// The database is copied into a temporary data folder (the program writes to its data folder).
// Targets: usable within 1000 ms, no task over 200 ms.
import { spawn } from 'node:child_process'
import { copyFileSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { createRequire } from 'node:module'
import { tmpdir } from 'node:os'
import { dirname, join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'

const here = dirname(fileURLToPath(import.meta.url))
const require = createRequire(join(here, '../../frontend/package.json'))
const { chromium } = require('playwright-core')
const { strToU8, zipSync } = require('fflate')

const packingOnly = process.argv.includes('--packing-only')
const [bigDb, binaryArg] = process.argv.slice(2).filter((a) => !a.startsWith('--'))
if (!bigDb) {
  console.error('usage: node bench/ui/screens.mjs <database.db> [corvanta binary] [--packing-only]')
  process.exit(2)
}
const binary = resolve(binaryArg ?? join(here, '../../build/corvanta'))

const kScreens = [
  ['/dashboard', '首页工作台'],
  ['/products', '商品档案'],
  ['/products/sku', 'SKU规格管理'],
  ['/products/stock', '库存管理'],
  ['/products/stockcount', '库存盘点'],
  ['/products/suppliers', '供应商管理'],
  ['/live/sessions', '直播场次登记'],
  ['/live/orders', '直播订单录入'],
  ['/live/samples', '样品领用归还'],
  ['/live/review', '直播复盘'],
  ['/orders/list', '订单列表'],
  ['/orders/aftersale', '退换货管理'],
  ['/orders/ship', '快递发货登记'],
  ['/performance/anchor', '主播业绩单'],
  ['/performance/commission', '佣金设置'],
  ['/performance/report', '业绩统计报表'],
  ['/customers', '客户档案'],
  ['/customers/reconcile', '客户对账查询'],
  ['/stats/sales', '销售看板'],
  ['/stats/hot', '商品热销排行'],
  ['/stats/sessions', '直播场次营收对比'],
  ['/stats/export', '报表导出Excel'],
  ['/settings/users', '用户管理'],
  ['/settings/backup', '数据备份与恢复'],
  ['/settings/print', '打印模板设置'],
  ['/settings/about', '关于我们'],
]

// A dialog (or a screen's own choice): how to open it, which choice to open, what to type.
const kChoices = [
  {
    name: '场次登记 · 主推商品',
    route: '/live/sessions',
    open: (p) => p.getByRole('button', { name: '新增场次' }).click(),
    choice: (p) => dialogItem(p, '主推商品'),
    key: '蜜',
  },
  {
    name: 'SKU规格 · 所属商品筛选',
    route: '/products/sku',
    choice: (p) =>
      p.locator('.cv-filter-card .el-form-item', { hasText: '所属商品' }).locator('.el-select'),
    key: '蜜',
  },
  {
    name: 'SKU规格 · 新增SKU 所属商品',
    route: '/products/sku',
    open: (p) => p.getByRole('button', { name: '新增SKU' }).click(),
    choice: (p) => dialogItem(p, '所属商品'),
    key: '蜜',
  },
  {
    name: '佣金设置 · 适用商品',
    route: '/performance/commission',
    open: (p) => p.getByRole('button', { name: '新增佣金方案' }).click(),
    choice: (p) => dialogItem(p, '适用商品'),
    key: '蜜',
  },
  {
    name: '商品档案 · 供应商',
    route: '/products',
    open: (p) => p.getByRole('button', { name: '新增商品' }).click(),
    choice: (p) => dialogItem(p, '供应商'),
    key: '州',
  },
  {
    name: '订单录入 · 商品 SKU',
    route: '/live/orders',
    open: (p) => p.getByRole('button', { name: '添加商品' }).click(),
    choice: (p) => p.locator('.el-table__row .el-select').first(),
    key: '蜜',
  },
  {
    name: '订单录入 · 直播场次',
    route: '/live/orders',
    choice: (p) => p.locator('.entry-form .el-select').first(),
    key: '专',
  },
  {
    name: '订单列表 · 编辑 商品SKU',
    route: '/orders/list',
    // Opening the row's 更多 menu is a step of its own: the dialog's time runs from the click
    // on 编辑.
    open: async (p, still, fromHere) => {
      if ((await p.locator('.el-table__row').count()) === 0) throw new NoData()
      await p.locator('.el-table__row').first().getByRole('button', { name: '更多' }).click()
      const edit = p.locator('.el-dropdown-menu__item:visible', {
        hasText: '编辑',
      })
      await edit.waitFor()
      await still()
      await fromHere()
      await edit.click()
    },
    choice: (p) => p.locator('.el-dialog:visible .el-table__row .el-select').first(),
    key: '蜜',
  },
  {
    name: '订单列表 · 场次筛选',
    route: '/orders/list',
    choice: (p) =>
      p.locator('.cv-filter-card .el-form-item', { hasText: '直播场次' }).locator('.el-select'),
    key: '专',
  },
  {
    name: '库存管理 · 出入库 商品规格',
    route: '/products/stock',
    open: (p) => p.getByRole('tab', { name: '出入库操作' }).click(),
    choice: (p) => p.locator('.el-form-item', { hasText: '商品规格' }).locator('.el-select'),
    key: '蜜',
  },
  {
    name: '样品领用 · 商品SKU',
    route: '/live/samples',
    open: (p) => p.getByRole('button', { name: '新增领用' }).click(),
    choice: (p) => dialogItem(p, '商品SKU'),
    key: '蜜',
  },
  {
    name: '退换货 · 关联订单',
    route: '/orders/aftersale',
    open: (p) => p.getByRole('button', { name: '新增售后' }).click(),
    choice: (p) => dialogItem(p, '关联订单'),
    key: 'CV2026',
  },
  {
    name: '直播复盘 · 场次',
    route: '/live/review',
    choice: (p) => p.locator('[data-test="session-select"]'),
    key: '专',
  },
  {
    name: '主播业绩单 · 主播',
    route: '/performance/anchor',
    choice: (p) => p.locator('.cv-filter-card .el-select').first(),
    key: '林',
  },
]

// A choice that needs rows the database does not have (an order to edit).
class NoData extends Error {}

function dialogItem(page, label) {
  return page
    .locator('.el-dialog:visible .el-form-item')
    .filter({ hasText: label })
    .first()
    .locator('.el-select')
}

// Counts requests under way and keeps the long tasks, from before the page's own scripts.
const kProbe = () => {
  window.__pending = 0
  window.__started = 0
  window.__tasks = []
  const original = window.fetch
  window.fetch = (...args) => {
    window.__pending++
    window.__started++
    return original(...args).finally(() => window.__pending--)
  }
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) window.__tasks.push(e.duration)
  }).observe({ type: 'longtask', buffered: true })
}

// Settled: the screen titled `title` (when given) is shown, no request is under way and no
// loading mask covers anything. The header shows the title once the route's lazily loaded
// screen has been resolved, which no request counter sees.
function settled(title) {
  const header = document.querySelector('.cv-header-title')
  if (title && header?.textContent?.trim() !== title) return false
  const masks = [...document.querySelectorAll('.el-loading-mask')].filter(
    (m) => m.offsetParent !== null && getComputedStyle(m).display !== 'none',
  )
  return window.__pending === 0 && masks.length === 0 ? performance.now() : false
}

async function resetTasks(page) {
  await page.evaluate(() => (window.__tasks = []))
}
async function longestTask(page) {
  return page.evaluate(() => Math.round(Math.max(0, ...window.__tasks)))
}
async function now(page) {
  return page.evaluate(() => performance.now())
}
/** Waits for the running entry animations to end; the time it took. */
async function animationsEnded(page) {
  return page.evaluate(async () => {
    const start = performance.now()
    // A transition starts on the frame after its element is inserted.
    for (let i = 0; i < 2; i++) await new Promise((r) => requestAnimationFrame(r))
    const finite = document
      .getAnimations()
      .filter((a) => a.effect?.getComputedTiming().endTime !== Infinity)
    await Promise.all(finite.map((a) => a.finished.catch(() => undefined)))
    return performance.now() - start
  })
}
async function whenSettled(page, title = '') {
  const handle = await page.waitForFunction(settled, title, {
    polling: 'raf',
    timeout: 120_000,
  })
  return handle.jsonValue()
}

async function startServer(dataRoot) {
  const env = { ...process.env, XDG_CONFIG_HOME: dataRoot }
  delete env.CORVANTA_API_PORT
  const child = spawn(binary, ['--serve'], {
    env,
    stdio: ['ignore', 'pipe', 'inherit'],
  })
  const url = await new Promise((done, fail) => {
    let buffer = ''
    child.stdout.on('data', (chunk) => {
      buffer += chunk
      const m = /(http:\/\/127\.0\.0\.1:\d+)\r?\n/.exec(buffer)
      if (m) done(m[1])
    })
    child.on('exit', (code) => fail(new Error('server exited with ' + code)))
  })
  // A server that ends during the run ends the run at once, instead of the page calls waiting
  // out their time-outs.
  let stopping = false
  child.on('exit', (code, signal) => {
    if (stopping) return
    console.error(`server exited during the run (${signal ?? code})`)
    removeCopies()
    process.exit(1)
  })
  return {
    url,
    stop: () =>
      new Promise((done) => {
        stopping = true
        child.once('exit', done)
        child.kill('SIGTERM')
      }),
  }
}

async function openApp(browser, url) {
  const context = await browser.newContext({
    viewport: { width: 1440, height: 900 },
    locale: 'zh-CN',
  })
  const page = await context.newPage()
  await page.addInitScript(kProbe)
  const answer = await fetch(url + '/api/auth/login', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ username: 'admin', password: '580917' }),
  }).then((r) => r.json())
  await page.goto(url + '/logo.svg')
  await page.evaluate((d) => {
    localStorage.setItem('cv_token', d.token)
    localStorage.setItem('cv_username', d.username)
    localStorage.setItem('cv_role', d.role)
  }, answer.data)
  await page.goto(url + '/#/settings/about')
  await whenSettled(page)
  return { context, page, token: answer.data.token }
}

/** Navigation to a usable screen and the longest task, for each screen. */
async function timeScreens(page) {
  const figures = {}
  for (const [route, title] of kScreens) {
    await page.evaluate(() => (location.hash = '#/settings/about'))
    await whenSettled(page, '关于我们')
    await page.waitForTimeout(200)
    await resetTasks(page)
    const start = await now(page)
    await page.evaluate((r) => (location.hash = '#' + r), route)
    await page.waitForTimeout(50) // the route's first requests have started
    const usable = (await whenSettled(page, title)) - start
    await page.waitForTimeout(300)
    figures[route] = {
      usable: Math.round(usable),
      task: await longestTask(page),
    }
  }
  return figures
}

/** Opening each dialog, its choice, and one typed key. */
async function timeChoices(page) {
  const figures = {}
  for (const c of kChoices) {
    try {
      // Each from a freshly loaded screen, whatever the one before left open.
      await page.evaluate((r) => (location.hash = '#' + r), c.route)
      await page.reload()
      await whenSettled(page, kScreens.find(([route]) => route === c.route)[1])
      await page.waitForTimeout(200)
      await resetTasks(page)
      let animation = 0
      const still = async () => (animation += await animationsEnded(page))
      let t = await now(page)
      const fromHere = async () => {
        t = await now(page)
        animation = 0
      }
      let open = 0
      if (c.open) {
        await c.open(page, still, fromHere)
        await page.waitForTimeout(50)
        open = (await whenSettled(page)) - t - animation
      }
      const select = c.choice(page)
      await select.waitFor({ timeout: 20_000 })
      await still()
      t = await now(page)
      await select.click()
      // A choice that searches the server shows no list before the first key when the
      // database holds nothing to offer.
      await page
        .locator('.el-select-dropdown:visible, .el-select__popper:visible')
        .first()
        .waitFor({ timeout: 10_000 })
        .catch(() => {
          throw new NoData('no options')
        })
      const choice =
        (await page.evaluate(
          () => new Promise((r) => requestAnimationFrame(() => r(performance.now()))),
        )) - t
      const started = await page.evaluate(() => window.__started)
      t = await now(page)
      await page.keyboard.type(c.key)
      // A server search starts once typing pauses: the figure runs until its answer.
      if (c.key.length > 2)
        await page
          .waitForFunction((n) => window.__started > n, started, {
            polling: 'raf',
            timeout: 1000,
          })
          .catch(() => undefined)
      const key = (await whenSettled(page)) - t
      await page.waitForTimeout(300)
      figures[c.name] = {
        open: Math.round(open),
        choice: Math.round(choice),
        key: Math.round(key),
        task: await longestTask(page),
        animation: Math.round(animation),
      }
      await page.keyboard.press('Escape')
      await page.keyboard.press('Escape')
    } catch (error) {
      figures[c.name] =
        error instanceof NoData
          ? { error: error.message || 'no data' }
          : { error: String(error.message ?? error).split('\n')[0] }
    }
  }
  return figures
}

async function api(url, token, path) {
  const answer = await fetch(url + '/api' + path, {
    headers: { 'X-Token': token },
  }).then((r) => r.json())
  if (answer.code !== 0) throw new Error(path + ': ' + answer.msg)
  return answer.data
}

/** A workbook of one sheet of texts, written as a spreadsheet program writes it. */
function writeXlsx(path, rows) {
  const esc = (t) => String(t).replace(/&/g, '&amp;').replace(/</g, '&lt;')
  const strings = new Map()
  const indexOf = (v) => {
    if (!strings.has(v)) strings.set(v, strings.size)
    return strings.get(v)
  }
  const cells = (row, r) =>
    row
      .map((v, c) => `<c r="${String.fromCharCode(65 + c)}${r}" t="s"><v>${indexOf(v)}</v></c>`)
      .join('')
  const sheet = rows.map((row, i) => `<row r="${i + 1}">${cells(row, i + 1)}</row>`).join('')
  const shared = [...strings.keys()].map((v) => `<si><t>${esc(v)}</t></si>`).join('')
  const ns = 'http://schemas.openxmlformats.org'
  const head = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
  const type = 'application/vnd.openxmlformats-officedocument.spreadsheetml'
  const rel = `${ns}/officeDocument/2006/relationships`
  const files = {
    '[Content_Types].xml': `${head}<Types xmlns="${ns}/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="${type}.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="${type}.worksheet+xml"/><Override PartName="/xl/sharedStrings.xml" ContentType="${type}.sharedStrings+xml"/></Types>`,
    '_rels/.rels': `${head}<Relationships xmlns="${ns}/package/2006/relationships"><Relationship Id="rId1" Type="${rel}/officeDocument" Target="xl/workbook.xml"/></Relationships>`,
    'xl/workbook.xml': `${head}<workbook xmlns="${ns}/spreadsheetml/2006/main" xmlns:r="${rel}"><sheets><sheet name="待发货面单" sheetId="1" r:id="rId1"/></sheets></workbook>`,
    'xl/_rels/workbook.xml.rels': `${head}<Relationships xmlns="${ns}/package/2006/relationships"><Relationship Id="rId1" Type="${rel}/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="${rel}/sharedStrings" Target="sharedStrings.xml"/></Relationships>`,
    'xl/worksheets/sheet1.xml': `${head}<worksheet xmlns="${ns}/spreadsheetml/2006/main"><sheetData>${sheet}</sheetData></worksheet>`,
    'xl/sharedStrings.xml': `${head}<sst xmlns="${ns}/spreadsheetml/2006/main" count="${strings.size}" uniqueCount="${strings.size}">${shared}</sst>`,
  }
  writeFileSync(
    path,
    zipSync(Object.fromEntries(Object.entries(files).map(([k, v]) => [k, strToU8(v)]))),
  )
}

/** The waiting orders, oldest first, as the packing desk lists them. */
async function waitingOrders(url, token) {
  const orders = []
  for (let page = 1; ; page++) {
    const data = await api(
      url,
      token,
      `/orders?status=待发货&sort=oldest&pageSize=500&page=${page}`,
    )
    orders.push(...data.list)
    if (orders.length >= data.total || data.list.length === 0) return orders
  }
}

/** Runs one step from a still screen: its time until the screen is usable, its longest task. */
async function timed(page, step) {
  await page.waitForTimeout(200)
  await resetTasks(page)
  const t = await now(page)
  await step()
  await page.waitForTimeout(50)
  const ms = (await whenSettled(page)) - t
  await page.waitForTimeout(300)
  return { ms: Math.round(ms), task: await longestTask(page) }
}

async function freshShipDesk(page) {
  await page.evaluate(() => (location.hash = '#/orders/ship'))
  await page.reload()
  await whenSettled(page, '快递发货登记')
}

function visibleDialog(page, title) {
  return page.locator('.el-dialog:visible').filter({ hasText: title }).first()
}

/** The packing desk's heavy steps, on the large database. */
async function timePacking(page, url, token, dataRoot) {
  const orders = await waitingOrders(url, token)
  const perSession = new Map()
  for (const o of orders) perSession.set(o.session_id, (perSession.get(o.session_id) ?? 0) + 1)
  const [busiest] = [...perSession].sort((a, b) => b[1] - a[1])[0]
  const busiestTitle = orders.find((o) => o.session_id === busiest).session_title
  const latest = (await api(url, token, '/orders?page=1&pageSize=1')).list[0].created_at.slice(
    0,
    10,
  )
  const weekStart = new Date(Date.parse(latest + 'T00:00:00Z') - 6 * 86_400_000)
    .toISOString()
    .slice(0, 10)
  const sheetOf = (list) => [
    ['订单号', '收件人', '快递公司', '快递单号'],
    ...list.map((o, i) => [
      o.order_no,
      o.buyer_nickname,
      '圆通速递',
      `YT${String(i).padStart(10, '0')}`,
    ]),
  ]
  const checkSheet = join(dataRoot, 'check-2587.xlsx')
  const shipSheet = join(dataRoot, 'ship-500.xlsx')
  writeXlsx(checkSheet, sheetOf(orders.slice(0, 2587)))
  writeXlsx(shipSheet, sheetOf(orders.slice(0, 500)))

  const figures = {}
  // A pick list's figures with the totals it shows, which tell that the filter took hold.
  const shown = async (f) => ({
    ...f,
    note: await visibleDialog(page, '拣货单').locator('.cv-toolbar .cv-muted').innerText(),
  })
  const run = async (name, body) => {
    try {
      figures[name] = await body()
    } catch (error) {
      figures[name] = { error: String(error.message ?? error).split('\n')[0] }
    }
  }
  await run(`拣货单 · 全部待发货 (${orders.length} 单)`, async () => {
    await freshShipDesk(page)
    return shown(await timed(page, () => page.getByRole('button', { name: '拣货单' }).click()))
  })
  await run(`拣货单 · 最忙场次 (${perSession.get(busiest)} 单)`, async () => {
    const dialog = visibleDialog(page, '拣货单')
    await dialog.locator('.el-select-v2, .el-select').first().click()
    await page.keyboard.type(busiestTitle)
    const option = page
      .locator('.el-select-dropdown__item:visible')
      .filter({ hasText: busiestTitle })
    await option.first().waitFor()
    return shown(await timed(page, () => option.first().click()))
  })
  await run(`拣货单 · 近 7 天 (${weekStart} 至 ${latest})`, async () => {
    await freshShipDesk(page)
    await page.getByRole('button', { name: '拣货单' }).click()
    await whenSettled(page)
    const dialog = visibleDialog(page, '拣货单')
    await dialog.getByPlaceholder('开始日期').click()
    await dialog.getByPlaceholder('开始日期').fill(weekStart)
    await dialog.getByPlaceholder('结束日期').fill(latest)
    return shown(await timed(page, () => dialog.getByPlaceholder('结束日期').press('Enter')))
  })
  const importSheet = async (file) => {
    const dialog = visibleDialog(page, '导入运单号')
    await dialog.locator('input[type=file]').setInputFiles(file)
    await dialog.locator('.summary').filter({ hasText: '可发货' }).waitFor({ timeout: 120_000 })
  }
  await run('导入运单号 · 校验 2587 行', async () => {
    await freshShipDesk(page)
    await page.getByRole('button', { name: '导入运单号' }).click()
    await whenSettled(page)
    return timed(page, () => importSheet(checkSheet))
  })
  await run('导入运单号 · 确认发货 500 单', async () => {
    await importSheet(shipSheet)
    await whenSettled(page)
    return timed(page, async () => {
      await visibleDialog(page, '导入运单号')
        .getByRole('button', { name: '确认发货 500 单' })
        .click()
      await page.locator('.el-message__content').filter({ hasText: '已发货 500 单' }).waitFor()
    })
  })
  await run('逐单发货 · 打开 100 单', async () => {
    await freshShipDesk(page)
    await page.locator('#pane-pending .el-pagination .el-select').click()
    await page.locator('.el-select-dropdown__item:visible').filter({ hasText: '100' }).click()
    await whenSettled(page)
    await page.locator('#pane-pending .el-table__header .el-checkbox').first().click()
    return timed(page, async () => {
      await page.getByRole('button', { name: '逐单发货' }).click()
      await page.waitForFunction(
        () => document.activeElement?.getAttribute('placeholder') === '扫描或输入快递单号',
      )
    })
  })
  await run('逐单发货 · 每次扫码 (5 次的平均)', async () => {
    await page.waitForTimeout(500)
    await resetTasks(page)
    let total = 0
    for (let i = 1; i <= 5; i++) {
      const before = await page.evaluate(() => document.activeElement)
      const t = await now(page)
      await page.keyboard.type(`ZT${String(i).padStart(10, '0')}`)
      await page.keyboard.press('Enter')
      // The scan is taken once the focus has moved on to the next order's box.
      await page.waitForFunction((el) => document.activeElement !== el, before, { polling: 'raf' })
      total +=
        (await page.evaluate(
          () => new Promise((r) => requestAnimationFrame(() => r(performance.now()))),
        )) - t
    }
    await page.waitForTimeout(300)
    return { ms: Math.round(total / 5), task: await longestTask(page) }
  })
  return figures
}

async function measure(browser, dataRoot, { packing = false } = {}) {
  const server = await startServer(dataRoot)
  try {
    const { context, page, token } = await openApp(browser, server.url)
    const screens = packingOnly ? {} : await timeScreens(page)
    const choices = packingOnly ? {} : await timeChoices(page)
    const desk = packing ? await timePacking(page, server.url, token, dataRoot) : {}
    await context.close()
    return { screens, choices, desk }
  } finally {
    await server.stop()
  }
}

function pad(text, width) {
  const s = String(text)
  // CJK characters take two columns.
  const w = [...s].reduce((n, ch) => n + (ch.charCodeAt(0) > 0x2e80 ? 2 : 1), 0)
  return s + ' '.repeat(Math.max(0, width - w))
}

function flag(ms, limit) {
  return ms > limit ? `${ms}!` : String(ms)
}

const bigRoot = mkdtempSync(join(tmpdir(), 'corvanta-ui-big-'))
const emptyRoot = mkdtempSync(join(tmpdir(), 'corvanta-ui-empty-'))
function removeCopies() {
  for (const root of [bigRoot, emptyRoot]) rmSync(root, { recursive: true, force: true })
}
mkdirSync(join(bigRoot, 'Corvanta'))
copyFileSync(bigDb, join(bigRoot, 'Corvanta', 'corvanta.db'))
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM_BIN ?? '/usr/bin/chromium',
  headless: true,
  args: process.getuid?.() === 0 ? ['--no-sandbox'] : [],
})
try {
  const big = await measure(browser, bigRoot, { packing: true })
  console.log('Packing desk, large database (ms: time / longest task; ! marks a task over 200)')
  for (const [name, f] of Object.entries(big.desk))
    console.log(
      pad(name, 46) +
        (f.error ? 'error: ' + f.error : `${f.ms} / ${flag(f.task, 200)}`) +
        (f.note ? `  (${f.note})` : ''),
    )
  if (!packingOnly) {
    const empty = await measure(browser, emptyRoot)

    console.log('Screens (ms; ! marks usable over 1000 or a task over 200)')
    console.log(
      pad('screen', 30) +
        pad('big: usable', 14) +
        pad('longest task', 14) +
        pad('empty: usable', 16) +
        'longest task',
    )
    for (const [route, title] of kScreens) {
      const b = big.screens[route]
      const e = empty.screens[route]
      console.log(
        pad(title, 30) +
          pad(flag(b.usable, 1000), 14) +
          pad(flag(b.task, 200), 14) +
          pad(flag(e.usable, 1000), 16) +
          flag(e.task, 200),
      )
    }
    console.log(
      '\nDialogs and choices (ms: open dialog / open choice / react to a key / longest task;' +
        ' ! marks over 300 or a task over 200; in brackets the entry animations waited for)',
    )
    console.log(pad('choice', 34) + pad('big', 36) + 'empty')
    const cell = (f) =>
      f.error
        ? 'error: ' + f.error
        : `${flag(f.open, 300)} / ${flag(f.choice, 300)} / ${flag(f.key, 300)} / ` +
          `${flag(f.task, 200)} (${f.animation})`
    for (const c of kChoices)
      console.log(
        pad(c.name, 34) + pad(cell(big.choices[c.name]), 36) + cell(empty.choices[c.name]),
      )
  }
} finally {
  await browser.close()
  removeCopies()
}
