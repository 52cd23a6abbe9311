// Order entry in headless Chromium against `corvanta --serve`: twenty orders entered the fast
// way (paste the buyer line, Enter, scan the goods, Ctrl+Enter) and twenty typed field by
// field (nickname, phone and address, then each SKU searched by its code in the line's choice,
// quantity and price by Enter). Prints the seconds per order of each run and the key presses
// per order, with the share a person makes when a scanner types the codes. Typed Chinese
// counts one key per character (an input method needs more), so the typed figure is a floor.
// The seconds are the program's and the browser's: the time a person needs comes on top.
//
//   node bench/order_entry_bench.mjs [source.db]
//
// Needs build/corvanta and frontend/node_modules (playwright-core); Chromium is /usr/bin/chromium
// (or $CHROMIUM_BIN). Without a source database the program starts on an empty one and the
// three SKUs are created through the API; with one, it runs on a copy (never on the source)
// and uses three of its SKUs. Not part of the test run.
import { spawn } from 'node:child_process'
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs'
import { createRequire } from 'node:module'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'

const root = fileURLToPath(new URL('..', import.meta.url))
const { chromium } = createRequire(join(root, 'frontend', 'package.json'))('playwright-core')
const kOrders = 20

async function startServer(source) {
  const dataRoot = mkdtempSync(join(tmpdir(), 'corvanta-entry-bench-'))
  if (source) {
    mkdirSync(join(dataRoot, 'Corvanta'))
    copyFileSync(source, join(dataRoot, 'Corvanta', 'corvanta.db'))
    if (existsSync(source + '-wal'))
      copyFileSync(source + '-wal', join(dataRoot, 'Corvanta', 'corvanta.db-wal'))
  }
  const env = { ...process.env, XDG_CONFIG_HOME: dataRoot }
  delete env.CORVANTA_API_PORT
  const child = spawn(join(root, 'build', 'corvanta'), ['--serve'], {
    env,
    stdio: ['ignore', 'pipe', 'inherit'],
  })
  const url = await new Promise((resolve, reject) => {
    let text = ''
    child.stdout.on('data', (chunk) => {
      text += chunk
      const m = /(http:\/\/127\.0\.0\.1:\d+)\r?\n/.exec(text)
      if (m) resolve(m[1])
    })
    child.on('exit', (code) => reject(new Error(`corvanta exited with ${code}`)))
  })
  return { url, child, dataRoot }
}

async function api(server, token, method, path, body) {
  const res = await fetch(server.url + '/api' + path, {
    method,
    headers: { 'Content-Type': 'application/json', 'X-Token': token ?? '' },
    body: body === undefined ? undefined : JSON.stringify(body),
  })
  const answer = await res.json()
  if (answer.code !== 0) throw new Error(`${path}: ${answer.msg}`)
  return answer.data
}

/** Three SKUs with stock for 2 × 20 orders: made fresh, or taken from the copied database. */
async function skusFor(server, token, fromDatabase) {
  if (fromDatabase) {
    const options = await api(server, token, 'GET', '/sku/options')
    return options.filter((s) => s.stock >= 200 && s.sku_code).slice(0, 3)
  }
  const out = []
  for (const [name, code, price] of [
    ['T恤', 'TS-WHITE-L', 5900],
    ['丝巾', 'SCARF01', 3900],
    ['马克杯', 'MUG-9', 2500],
  ]) {
    // The product's own default SKU takes the product code, which must not match the search.
    const product = await api(server, token, 'POST', '/products', {
      name,
      code: `BENCH${out.length + 1}`,
      status: 1,
    })
    await api(server, token, 'POST', `/products/${product.id}/skus`, {
      sku_code: code,
      spec: '标准',
      price,
      stock: 500,
    })
    out.push({ sku_code: code })
  }
  return out
}

// The keyboard, counting what is pressed: each key or chord is one press; a paste is Ctrl+V.
function countingKeyboard(page) {
  const count = { person: 0, scanner: 0 }
  return {
    count,
    press: (key) => (count.person++, page.keyboard.press(key)),
    type: (text) => ((count.person += [...text].length), page.keyboard.type(text)),
    paste: (text) => (count.person++, page.keyboard.insertText(text)),
    scan: async (code) => {
      count.scanner += [...code].length + 1
      await page.keyboard.type(code)
      await page.keyboard.press('Enter')
    },
  }
}

function buyer(i) {
  const phone = String(13900000000 + i)
  return {
    nickname: `买家${i + 1}号`,
    phone,
    address: `浙江省杭州市西湖区文三路${i + 1}号`,
    line: `买家${i + 1}号 ${phone.slice(0, 3)} ${phone.slice(3, 7)} ${phone.slice(7)} 浙江省杭州市西湖区文三路${i + 1}号`,
  }
}

const focused = (page) =>
  page.evaluate(() => document.activeElement?.getAttribute('data-test') ?? '')

// After a stored order the form is cleared and the paste box has the focus again.
const readyForNext = (page) =>
  page.evaluate(
    () =>
      document.activeElement?.getAttribute('data-test') === 'paste-box' &&
      document.querySelector('input[placeholder="请输入买家昵称"]')?.value === '',
  )

async function waitFor(check) {
  for (let i = 0; i < 2000; i++) {
    if (await check()) return
    await new Promise((r) => setTimeout(r, 5))
  }
  throw new Error('timed out')
}

// The choice filters as the code is typed; Enter takes the first option once it is shown.
const optionShown = (page, code) =>
  page.locator('.el-select-dropdown__item:visible').filter({ hasText: code }).first().waitFor()

async function orderCount(server, token) {
  return (await api(server, token, 'GET', '/orders?pageSize=1')).total
}

async function run(name, page, server, token, enterOne) {
  const before = await orderCount(server, token)
  const keys = countingKeyboard(page)
  const t0 = performance.now()
  let submitting = 0
  for (let i = 0; i < kOrders; i++) {
    await enterOne(keys, i)
    const sent = performance.now()
    await keys.press('Control+Enter')
    await waitFor(() => readyForNext(page))
    submitting += performance.now() - sent
  }
  const seconds = (performance.now() - t0) / 1000 / kOrders
  const made = (await orderCount(server, token)) - before
  if (made !== kOrders) throw new Error(`${name}: ${made} orders stored, not ${kOrders}`)
  const { person, scanner } = keys.count
  console.log(
    `${name.padEnd(26)} ${seconds.toFixed(3)} s per order ` +
      `(${(submitting / 1000 / kOrders).toFixed(3)} s from Ctrl+Enter to the next order)   ` +
      `${((person + scanner) / kOrders).toFixed(1)} key presses per order ` +
      `(${(person / kOrders).toFixed(1)} by the person, ${(scanner / kOrders).toFixed(1)} by the scanner)`,
  )
}

const source = process.argv[2]
const server = await startServer(source)
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM_BIN ?? '/usr/bin/chromium',
  headless: true,
  args: ['--disable-gpu', ...(process.getuid?.() === 0 ? ['--no-sandbox'] : [])],
})
try {
  const login = await api(server, undefined, 'POST', '/auth/login', {
    username: 'admin',
    password: '580917',
  })
  const skus = await skusFor(server, login.token, Boolean(source))
  if (skus.length < 2) throw new Error('the database has too few SKUs with stock')
  const [first, second] = skus.map((s) => s.sku_code)
  const page = await (
    await browser.newContext({ viewport: { width: 1440, height: 900 }, locale: 'zh-CN' })
  ).newPage()
  await page.goto(server.url + '/logo.svg')
  await page.evaluate((t) => {
    localStorage.setItem('cv_token', t)
    localStorage.setItem('cv_username', 'admin')
    localStorage.setItem('cv_role', 'admin')
  }, login.token)
  await page.goto(server.url + '/#/live/orders')
  await page.locator('.cv-header').waitFor()
  await waitFor(async () => (await focused(page)) === 'paste-box')
  // The SKU choices are loaded once the scan box knows the codes.
  await page.waitForTimeout(1000)
  console.log(`${kOrders} orders each way, two lines an order (${first} ×2, ${second} ×1)`)

  await run('paste + scan + Ctrl+Enter', page, server, login.token, async (keys, i) => {
    await keys.paste(buyer(i).line)
    await keys.press('Enter')
    await keys.scan(`${first}*2`)
    await keys.scan(second)
  })

  await run('typed field by field', page, server, login.token, async (keys, i) => {
    const b = buyer(i)
    await keys.press('Enter') // the empty paste box leads to the nickname
    await keys.type(b.nickname)
    await keys.press('Enter')
    await keys.type(b.phone)
    await keys.press('Enter')
    await keys.type(b.address)
    await keys.press('Enter') // into the first line's SKU choice
    await keys.type(first)
    await optionShown(page, first)
    await keys.press('Enter') // chosen: on to the quantity
    await keys.press('Control+A')
    await keys.type('2')
    await keys.press('Enter') // on to the price, which the SKU filled
    await keys.press('Enter') // a second line
    await keys.type(second)
    await optionShown(page, second)
    await keys.press('Enter')
  })
} finally {
  await browser.close()
  server.child.kill('SIGTERM')
  await new Promise((r) => server.child.once('exit', r))
  rmSync(server.dataRoot, { recursive: true, force: true })
}
