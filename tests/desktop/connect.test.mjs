// A station's window under Xvfb: `corvanta --connect` opens the host's interface over HTTPS
// when the certificate has the paired fingerprint and refuses it otherwise. The host is
// `corvanta --serve` whose network listener stands on 127.0.0.2.
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { spawn } from 'node:child_process'
import { createServer } from 'node:net'
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { binary, desktopEnv, startXvfb, waitExit, waitFor } from './desktop_kit.mjs'

let stationPort = 0
let stationUrl = ''
const kRefusal = '服务器证书与配对指纹不符，已拒绝连接'

let base
let xvfb
let display = ''
let host
let fingerprint = ''

function env(extra = {}) {
  return desktopEnv({ HOME: join(base, 'home'), XDG_RUNTIME_DIR: join(base, 'runtime'), ...extra })
}

function run(args, extra) {
  const child = spawn(binary, args, { env: env(extra), stdio: ['ignore', 'pipe', 'pipe'] })
  child.output = ''
  child.stdout.on('data', (c) => (child.output += c.toString()))
  child.stderr.on('data', (c) => (child.output += c.toString()))
  return child
}

async function api(baseUrl, method, path, body, token) {
  const headers = { 'Content-Type': 'application/json' }
  if (token) headers['X-Token'] = token
  const res = await fetch(baseUrl + '/api' + path, { method, headers, body: body && JSON.stringify(body) })
  return res.json()
}

/** A station window on its own web storage, running `script` in each page it loads. */
function station(name, print, script) {
  const data = join(base, name)
  mkdirSync(data, { recursive: true })
  return run(['--connect', stationUrl, '--fingerprint', print], {
    DISPLAY: display,
    XDG_DATA_HOME: join(data, 'data'),
    XDG_CACHE_HOME: join(data, 'cache'),
    CORVANTA_TEST_SCRIPT: script,
    // The web process may outlive the window for a moment; its shader cache would then still be
    // written while the folder is removed.
    MESA_SHADER_CACHE_DISABLE: 'true',
  })
}

/** A port nothing listens on at 127.0.0.2 now (other copies of the suite may run beside). */
function unusedPort() {
  return new Promise((resolvePort, reject) => {
    const probe = createServer()
    probe.once('error', reject)
    probe.listen(0, '127.0.0.2', () => {
      const { port } = probe.address()
      probe.close(() => resolvePort(port))
    })
  })
}

before(async () => {
  stationPort = await unusedPort()
  stationUrl = `https://127.0.0.2:${stationPort}`
  base = mkdtempSync(join(tmpdir(), 'corvanta-connect-'))
  for (const d of ['home', 'runtime', 'config']) mkdirSync(join(base, d), { mode: 0o700 })
  xvfb = await startXvfb()
  display = xvfb.display

  host = run(['--serve'], { XDG_CONFIG_HOME: join(base, 'config'), CORVANTA_LAN_ADDRESSES: '127.0.0.2' })
  const url = await waitFor('the host', () => /本机服务已启动: (http:\S+)/.exec(host.output)?.[1])
  const login = await api(url, 'POST', '/auth/login', { username: 'admin', password: '580917' })
  const token = login.data.token
  await api(url, 'POST', '/auth/change-password', { old_password: '580917', new_password: 'owner-2027' }, token)
  const enabled = await api(url, 'PUT', '/lan', { enabled: true, port: stationPort }, token)
  assert.equal(enabled.code, 0, JSON.stringify(enabled))
  fingerprint = (await api(url, 'GET', '/lan', undefined, token)).data.fingerprint
})

after(async () => {
  if (host && host.exitCode === null) {
    host.kill('SIGTERM')
    await waitExit(host, 15_000)
  }
  if (xvfb) xvfb.stop()
  // A window's web process may still be writing its caches for a moment after the window ended.
  if (base) rmSync(base, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 })
})

test('the paired certificate opens the host interface, whose API answers through it', async () => {
  const script = `const r = await fetch('/api/health'); return [location.origin, await r.text()]`
  // Any separator and case of the fingerprint is the same fingerprint.
  const child = station('paired', fingerprint.toLowerCase().replaceAll(':', ''), script)
  try {
    const line = await waitFor('the page', () => /^test-script: (\[.*)$/m.exec(child.output)?.[1])
    const [origin, health] = JSON.parse(line)
    assert.equal(origin, stationUrl)
    assert.deepEqual(JSON.parse(health), { code: 0, msg: 'ok', data: { status: 'ok' } })
    assert.doesNotMatch(child.output, new RegExp(kRefusal))
  } finally {
    child.kill('SIGTERM')
    assert.equal(await waitExit(child, 15_000), 0)
  }
})

test('any other certificate is refused with the reason in the window', async () => {
  const other = fingerprint.replace(/^../, fingerprint.startsWith('00') ? '11' : '00')
  const child = station('other', other, 'return [document.title, document.body.innerText]')
  try {
    await waitFor('the refusal', () => child.output.includes(`test-script: ["${kRefusal}"`))
    assert.match(child.output, new RegExp(`^${kRefusal}$`, 'm'))
    assert.doesNotMatch(child.output, /127\.0\.0\.2.*status/)
  } finally {
    child.kill('SIGTERM')
    assert.equal(await waitExit(child, 15_000), 1)
  }
})

test('an address that is not https or a missing fingerprint is refused with the usage', async () => {
  for (const args of [
    ['--connect', `http://127.0.0.2:${stationPort}`, '--fingerprint', fingerprint],
    ['--connect', stationUrl],
  ]) {
    const child = run(args, { DISPLAY: display })
    assert.equal(await waitExit(child, 15_000), 1)
    assert.match(child.output, /^Error: 用法：corvanta --connect https:\/\/地址:端口 --fingerprint/m)
  }
})
