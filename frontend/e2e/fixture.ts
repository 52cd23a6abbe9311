// Shared fixture of the end-to-end tests: the real program in `--serve` mode with a fresh
// data folder, one headless Chromium per test file, and helpers to log in.
//
//   import { test, expect, loginByApi } from './fixture'
//   test('orders list shows a new order', async ({ server, page }) => {
//     const token = await loginByApi(page, server)          // admin / 580917, page on #/dashboard
//     await server.api('POST', '/orders', { ... }, token)    // seed through the API
//     await page.goto(server.url + '/#/orders/list')
//     await expect.poll(() => page.getByText('CV2026').count()).toBeGreaterThan(0)
//   })
//
// The binary is $CORVANTA_BIN, else ../build/corvanta (relative to frontend/). Every test gets
// its own server; the browser is shared by the tests of one file. With $CORVANTA_E2E_POSTGRES
// (the address of a PostgreSQL cluster's maintenance database, as scripts/test sets it) every
// server runs on a database of its own, made by psql and dropped when the test ends.
import { execFile, execFileSync, spawn, type ChildProcess } from 'node:child_process'
import { randomUUID } from 'node:crypto'
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { promisify } from 'node:util'
import { test as base, expect } from 'vitest'
import { chromium, type Browser, type Locator, type Page } from 'playwright-core'

export { expect }

export const kAdminUser = 'admin'
export const kAdminPassword = '580917'
// Matched only once the whole line is in, so a port split across two reads is not cut short.
const kReadyLine = /Corvanta 本机服务已启动: (http:\/\/127\.0\.0\.1:(\d+))\r?\n/

export const binaryPath = resolve(
  process.env.CORVANTA_BIN ?? fileURLToPath(new URL('../../build/corvanta', import.meta.url)),
)

const postgresCluster = process.env.CORVANTA_E2E_POSTGRES
/** True when the servers run on PostgreSQL, which keeps the logins across a restart. */
export const onPostgres = Boolean(postgresCluster)

/** Runs one statement on the cluster's maintenance database. */
async function clusterSql(statement: string): Promise<void> {
  await promisify(execFile)('psql', [
    '-X',
    '-q',
    '-v',
    'ON_ERROR_STOP=1',
    '-d',
    postgresCluster!,
    '-c',
    statement,
  ])
}

export interface Envelope<T = unknown> {
  code: number
  msg: string
  data?: T
}

export class CorvantaServer {
  url = ''
  port = 0
  private child?: ChildProcess
  private database?: string // on PostgreSQL: made on the first start, kept across restarts
  readonly output: string[] = []

  constructor(readonly dataRoot: string) {}

  /** Starts the program; `port` 0 lets it pick one (CORVANTA_API_PORT unset). */
  async start(port = 0): Promise<void> {
    const env: NodeJS.ProcessEnv = { ...process.env, XDG_CONFIG_HOME: this.dataRoot }
    delete env.CORVANTA_API_PORT
    if (port) env.CORVANTA_API_PORT = String(port)
    const args = ['--serve']
    if (postgresCluster) {
      if (!this.database) {
        const name = 'cv_e2e_' + randomUUID().replaceAll('-', '')
        await clusterSql(`CREATE DATABASE ${name}`)
        this.database = name
      }
      args.push('--database', this.databaseAddress())
    }
    const child = spawn(binaryPath, args, { env, stdio: ['ignore', 'pipe', 'pipe'] })
    this.child = child
    const ready = new Promise<void>((resolveReady, reject) => {
      let buffer = ''
      const timer = setTimeout(() => reject(new Error('server not ready: ' + buffer)), 20_000)
      child.stdout!.on('data', (chunk: Buffer) => {
        buffer += chunk.toString()
        this.output.push(chunk.toString())
        const m = kReadyLine.exec(buffer)
        if (m) {
          clearTimeout(timer)
          this.url = m[1]
          this.port = Number(m[2])
          resolveReady()
        }
      })
      child.stderr!.on('data', (chunk: Buffer) => this.output.push(chunk.toString()))
      child.on('exit', (code) => {
        clearTimeout(timer)
        reject(new Error(`server exited with ${code}: ${this.output.join('')}`))
      })
    })
    await ready
  }

  /** Stops with SIGTERM and waits for the process to end. */
  async stop(): Promise<void> {
    const child = this.child
    this.child = undefined
    if (!child || child.exitCode !== null) return
    await new Promise<void>((done) => {
      child.once('exit', () => done())
      child.kill('SIGTERM')
    })
  }

  private databaseAddress(): string {
    const address = new URL(postgresCluster!)
    address.pathname = '/' + this.database
    return address.toString()
  }

  /**
   * Runs SQL straight on the program's database (its file, or its PostgreSQL database) and
   * returns what the last statement printed: rows as `a|b|c` lines.
   */
  sql(statements: string): string {
    if (this.database)
      return execFileSync('psql', [
        '-X',
        '-q',
        '-A',
        '-t',
        '-v',
        'ON_ERROR_STOP=1',
        '-d',
        this.databaseAddress(),
        '-c',
        statements,
      ]).toString()
    const file = join(this.dataRoot, 'Corvanta', 'corvanta.db')
    return execFileSync('sqlite3', ['-cmd', '.timeout 5000', file, statements]).toString()
  }

  /** Stops the program and drops its PostgreSQL database, if it has one. */
  async dispose(): Promise<void> {
    await this.stop()
    if (this.database) await clusterSql(`DROP DATABASE ${this.database} WITH (FORCE)`)
    this.database = undefined
  }

  /** A new process on the same data folder and port: the login sessions are gone. */
  async restart(): Promise<void> {
    const port = this.port
    await this.stop()
    await this.start(port)
  }

  /** One API call (path below /api); resolves with the envelope. */
  async api<T = unknown>(
    method: string,
    path: string,
    body?: unknown,
    token?: string,
  ): Promise<Envelope<T>> {
    const headers: Record<string, string> = {}
    if (token) headers['X-Token'] = token
    if (body !== undefined) headers['Content-Type'] = 'application/json'
    const res = await fetch(this.url + '/api' + path, {
      method,
      headers,
      body: body === undefined ? undefined : JSON.stringify(body),
    })
    return (await res.json()) as Envelope<T>
  }

  /** Logs in through the API and returns the token; throws when refused. */
  async token(username = kAdminUser, password = kAdminPassword): Promise<string> {
    const answer = await this.api<{ token: string }>('POST', '/auth/login', { username, password })
    if (answer.code !== 0 || !answer.data) throw new Error('login refused: ' + answer.msg)
    return answer.data.token
  }

  /** Creates an account as the administrator. */
  async createUser(username: string, password: string, role: 'user' | 'admin' = 'user') {
    const answer = await this.api(
      'POST',
      '/users',
      { username, password, role },
      await this.token(),
    )
    if (answer.code !== 0) throw new Error('create user refused: ' + answer.msg)
  }
}

async function launchBrowser(): Promise<Browser> {
  const args = [
    '--disable-gpu',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--no-first-run',
    '--disable-quic',
  ]
  if (process.getuid?.() === 0) args.push('--no-sandbox')
  return chromium.launch({
    executablePath: process.env.CHROMIUM_BIN ?? '/usr/bin/chromium',
    headless: true,
    args,
  })
}

export const test = base.extend<{ browser: Browser; server: CorvantaServer; page: Page }>({
  browser: [
    async ({}, use) => {
      const browser = await launchBrowser()
      await use(browser)
      await browser.close()
    },
    { scope: 'worker' },
  ],
  server: async ({}, use) => {
    const dataRoot = mkdtempSync(join(tmpdir(), 'corvanta-e2e-'))
    const server = new CorvantaServer(dataRoot)
    await server.start()
    await use(server)
    await server.dispose()
    rmSync(dataRoot, { recursive: true, force: true })
  },
  page: async ({ browser }, use) => {
    const context = await browser.newContext({
      viewport: { width: 1440, height: 900 },
      locale: 'zh-CN',
    })
    const page = await context.newPage()
    await use(page)
    await context.close()
  },
})

/**
 * Logs in through the API, stores the login the way the login page does and opens `hash`
 * (default the dashboard). Returns the token.
 */
export async function loginByApi(
  page: Page,
  server: CorvantaServer,
  username = kAdminUser,
  password = kAdminPassword,
  hash = '#/dashboard',
): Promise<string> {
  const answer = await server.api<{ token: string; username: string; role: string }>(
    'POST',
    '/auth/login',
    { username, password },
  )
  if (answer.code !== 0 || !answer.data) throw new Error('login refused: ' + answer.msg)
  const { token, role } = answer.data
  // A plain file of the same origin, so the storage is written before the app boots.
  await page.goto(server.url + '/logo.svg')
  await page.evaluate(
    ([t, u, r]) => {
      localStorage.setItem('cv_token', t)
      localStorage.setItem('cv_username', u)
      localStorage.setItem('cv_role', r)
    },
    [token, answer.data.username, role],
  )
  await page.goto(server.url + '/' + hash)
  await page.locator('.cv-header').waitFor()
  return token
}

/** Types the credentials into the login page and submits with the button. */
export async function loginByUi(page: Page, username: string, password: string) {
  await page.getByPlaceholder('请输入用户名').fill(username)
  await page.getByPlaceholder('请输入密码').fill(password)
  await page.getByRole('button', { name: '登 录' }).click()
}

/** The notices of one kind (success, warning or error) currently shown. */
export function notices(page: Page, kind: 'success' | 'warning' | 'error') {
  return page.locator(`.el-message--${kind} .el-message__content`)
}

/** Resolves once the page has run the timers due now and drawn the next frame. */
export async function nextFrame(page: Page) {
  await page.evaluate(
    () => new Promise((done) => setTimeout(() => requestAnimationFrame(() => done(null)))),
  )
}

/** Waits for a notice of any kind containing `text` and returns its whole text. */
export async function notice(page: Page, text: string | RegExp) {
  const el = page.locator('.el-message__content').filter({ hasText: text }).first()
  await el.waitFor()
  return (await el.innerText()).trim()
}

/** The open dialog whose title is exactly `title`. */
export function dialog(page: Page, title: string) {
  return page.locator('.el-dialog').filter({ has: page.getByText(title, { exact: true }) })
}

/** The first form item inside `scope` whose label contains `label`. */
export function field(scope: Locator, label: string) {
  return scope.locator('.el-form-item').filter({ hasText: label }).first()
}

/** Opens the select `select`, types `typed` into it and picks the visible option `option`. */
export async function chooseOption(page: Page, select: Locator, typed: string, option: string) {
  await select.click()
  await page.keyboard.type(typed)
  await page
    .locator('.el-select-dropdown__item:visible')
    .filter({ hasText: option })
    .first()
    .click()
}
