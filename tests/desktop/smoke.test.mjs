// The real window under Xvfb: it opens with its title and sizes, the page boots through the
// host bridge to the login page, a second start hands over and exits 0, and SIGTERM closes
// the window cleanly. Run with `node --test tests/desktop/`; the binary is $CORVANTA_BIN,
// else build/corvanta. Screenshots go to $CV_SHOTS_DIR when it is set.
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { spawn, execFileSync } from 'node:child_process'
import { mkdtempSync, mkdirSync, rmSync, existsSync, readFileSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { binary, desktopEnv, startXvfb, waitExit, waitFor } from './desktop_kit.mjs'

const kTitle = '柯凡达 Corvanta'

let xvfb
let display = ''
let dirs
let first
let firstOutput = ''
let windowId = ''

function appEnv() {
  return desktopEnv({
    DISPLAY: display,
    HOME: dirs.home,
    XDG_CONFIG_HOME: dirs.config,
    XDG_DATA_HOME: dirs.data,
    XDG_CACHE_HOME: dirs.cache,
    XDG_RUNTIME_DIR: dirs.runtime,
  })
}

function x11(tool, args) {
  return execFileSync(tool, args, { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' })
}

/** Counts the window's pixels in the colours that tell the login card and the failure screen apart. */
function screenPixels(id) {
  const geometry = x11('xwininfo', ['-id', id])
  const width = Number(/Width: (\d+)/.exec(geometry)[1])
  const height = Number(/Height: (\d+)/.exec(geometry)[1])
  const rgb = execFileSync('import', ['-display', display, '-window', id, '-depth', '8', 'rgb:-'], {
    maxBuffer: 64 * 1024 * 1024,
  })
  let brandBlue = 0
  let white = 0
  let warningOrange = 0
  for (let i = 0; i + 2 < rgb.length && i < width * height * 3; i += 3) {
    const [r, g, b] = [rgb[i], rgb[i + 1], rgb[i + 2]]
    // The brand panel runs from #2468e0 to #1746b3.
    if (r < 60 && g > 50 && g < 120 && b > 160 && b < 240) brandBlue++
    if (r === 255 && g === 255 && b === 255) white++
    // The failure screen's warning icon, #e6a23c.
    if (Math.abs(r - 0xe6) < 12 && Math.abs(g - 0xa2) < 12 && Math.abs(b - 0x3c) < 12) warningOrange++
  }
  return { brandBlue, white, warningOrange }
}

function screenshot(name) {
  if (!process.env.CV_SHOTS_DIR) return
  mkdirSync(process.env.CV_SHOTS_DIR, { recursive: true })
  execFileSync('import', ['-display', display, '-window', 'root', join(process.env.CV_SHOTS_DIR, name)])
}

before(async () => {
  assert.ok(existsSync(binary), `no program at ${binary}`)
  const base = mkdtempSync(join(tmpdir(), 'corvanta-desktop-'))
  dirs = {
    base,
    home: join(base, 'home'),
    config: join(base, 'config'),
    data: join(base, 'data'),
    cache: join(base, 'cache'),
    runtime: join(base, 'runtime'),
  }
  for (const d of Object.values(dirs)) mkdirSync(d, { recursive: true, mode: 0o700 })

  xvfb = await startXvfb()
  display = xvfb.display

  first = spawn(binary, [], { env: appEnv(), stdio: ['ignore', 'pipe', 'pipe'] })
  first.stdout.on('data', (c) => (firstOutput += c.toString()))
  first.stderr.on('data', (c) => (firstOutput += c.toString()))
})

after(async () => {
  if (first && first.exitCode === null) first.kill('SIGKILL')
  if (xvfb) xvfb.stop()
  if (dirs) rmSync(dirs.base, { recursive: true, force: true })
})

test('the window opens with its title and sizes', async () => {
  windowId = await waitFor('the window', () => {
    try {
      return x11('xdotool', ['search', '--onlyvisible', '--name', kTitle]).trim().split('\n')[0]
    } catch {
      return ''
    }
  })
  assert.equal(x11('xdotool', ['getwindowname', windowId]).trim(), kTitle)
  const info = x11('xwininfo', ['-id', windowId])
  assert.match(info, /Width: 1440\n/)
  assert.match(info, /Height: 900\n/)
  assert.match(x11('xprop', ['-id', windowId, 'WM_NORMAL_HINTS']), /minimum size: 1280 by 760/)
})

test('the page boots through the host bridge to the login page', async () => {
  await waitFor('the API', () => /Corvanta 本机服务已启动: http:\/\/127\.0\.0\.1:\d+/.test(firstOutput))
  // The boot screen and the failure screen have neither the blue brand panel nor the white
  // form panel; the login card has both.
  const pixels = await waitFor('the login card', () => {
    const p = screenPixels(windowId)
    return p.brandBlue > 100_000 && p.white > 100_000 ? p : null
  })
  assert.ok(pixels.brandBlue > 100_000, JSON.stringify(pixels))
  screenshot('desktop-login.png')
})

test('a second start hands over and exits 0 without a window', async () => {
  const second = spawn(binary, ['--from-second'], { env: appEnv(), stdio: 'ignore' })
  assert.equal(await waitExit(second, 15_000), 0)
  const windows = x11('xdotool', ['search', '--onlyvisible', '--name', kTitle]).trim().split('\n')
  assert.deepEqual(windows, [windowId])
  assert.equal(first.exitCode, null)
})

test('without a display the program says so and exits 1', async () => {
  const runtime = mkdtempSync(join(dirs.base, 'headless-'))
  const env = desktopEnv({ XDG_CONFIG_HOME: dirs.config, XDG_RUNTIME_DIR: runtime })
  delete env.DISPLAY
  const child = spawn(binary, [], { env, stdio: ['ignore', 'ignore', 'pipe'] })
  let stderr = ''
  child.stderr.on('data', (c) => (stderr += c.toString()))
  assert.equal(await waitExit(child, 15_000), 1)
  assert.match(stderr, /^Error: 无法打开窗口：没有可用的图形显示$/m)
})

test('SIGTERM closes the window, runs the shutdown and releases the lock', async () => {
  first.kill('SIGTERM')
  assert.equal(await waitExit(first, 15_000), 0)
  const socket = join(dirs.runtime, `corvanta-tamsel-software-single-instance-${process.getuid()}.sock`)
  assert.equal(existsSync(socket), false)
})

test('a failed start-up shows the failure screen in the window', async () => {
  // A file where the data folder should be makes the start-up hook fail.
  const config = join(dirs.base, 'broken-config')
  mkdirSync(config)
  writeFileSync(join(config, 'Corvanta'), 'not a folder')
  const child = spawn(binary, [], {
    env: { ...appEnv(), XDG_CONFIG_HOME: config },
    stdio: 'ignore',
  })
  try {
    const id = await waitFor('the window', () => {
      try {
        return x11('xdotool', ['search', '--onlyvisible', '--name', kTitle]).trim().split('\n')[0]
      } catch {
        return ''
      }
    })
    const pixels = await waitFor('the failure screen', () => {
      const p = screenPixels(id)
      return p.warningOrange > 300 ? p : null
    })
    assert.equal(pixels.brandBlue, 0, JSON.stringify(pixels))
    screenshot('desktop-startup-failure.png')
  } finally {
    child.kill('SIGTERM')
    assert.equal(await waitExit(child, 15_000), 0)
  }
})

test('the native dialogs open with their titles and answer the page', async () => {
  const work = join(dirs.base, 'work')
  mkdirSync(work)
  // Runs in the page once it has loaded (a test hook of the shell); the answers come back on
  // standard output.
  const script = `
    const host = window.corvantaHost
    const saved = await host.call('SaveFileDialog', ['报表.xlsx', 'Excel 文件', '*.xlsx'])
    const opened = await host.call('OpenFileDialog', ['全部文件', ''])
    return [saved, opened]`
  const child = spawn(binary, [], {
    cwd: work,
    env: { ...appEnv(), CORVANTA_TEST_SCRIPT: script },
    stdio: ['ignore', 'pipe', 'pipe'],
  })
  let output = ''
  child.stdout.on('data', (c) => (output += c.toString()))
  child.stderr.on('data', (c) => (output += c.toString()))
  const dialog = (title) =>
    waitFor(title, () => {
      try {
        return x11('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`]).trim().split('\n')[0]
      } catch {
        return ''
      }
    })
  try {
    const save = await dialog('选择保存位置')
    screenshot('desktop-save-dialog.png')
    x11('xdotool', ['windowfocus', '--sync', save])
    x11('xdotool', ['key', 'Return']) // accepts the proposed name
    const open = await dialog('选择文件')
    x11('xdotool', ['windowfocus', '--sync', open])
    x11('xdotool', ['key', 'Escape']) // cancels
    const line = await waitFor('the answers', () => /^test-script: (.*)$/m.exec(output)?.[1])
    const [saved, opened] = JSON.parse(line)
    assert.equal(saved, join(work, '报表.xlsx'))
    assert.equal(opened, '')
  } finally {
    child.kill('SIGTERM')
    assert.equal(await waitExit(child, 15_000), 0)
  }
})

test('a receipt prints from the window on its own paper size', async () => {
  // The page tells the host the receipt's paper, then prints a frame as the receipts do; the
  // dialog's "Print to File" writes output.pdf into the working folder.
  const script = `
    const frame = document.createElement('iframe')
    document.body.appendChild(frame)
    frame.contentDocument.write('<p>小票</p>')
    frame.contentDocument.close()
    await window.corvantaHost.call('SetPrintPage', ['80', '123', '3'])
    frame.contentWindow.print()
    return 'printed'`
  const work = join(dirs.base, 'print')
  mkdirSync(work)
  const child = spawn(binary, [], {
    cwd: work,
    env: { ...appEnv(), CORVANTA_TEST_SCRIPT: script },
    stdio: ['ignore', 'pipe', 'pipe'],
  })
  const pdf = join(work, 'output.pdf')
  const search = (title) => {
    try {
      return x11('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`]).trim().split('\n')[0]
    } catch {
      return ''
    }
  }
  try {
    const dialog = await waitFor('the print dialog', () => search('Print') || search('打印'))
    x11('xdotool', ['windowfocus', '--sync', dialog])
    x11('xdotool', ['key', 'Down']) // picks the only printer, "Print to File"
    screenshot('desktop-print-dialog.png')
    x11('xdotool', ['key', 'Return'])
    const text = await waitFor('the printed file', () => {
      const data = existsSync(pdf) ? readFileSync(pdf).toString('latin1') : ''
      return data.includes('%%EOF') ? data : ''
    })
    const box = /\/MediaBox\s*\[\s*0 0 ([\d.]+) ([\d.]+)\s*\]/.exec(text)
    assert.ok(box, 'no page size in the PDF')
    const mm = (pt) => (Number(pt) * 25.4) / 72
    assert.ok(Math.abs(mm(box[1]) - 80) < 1, `width ${mm(box[1])} mm`)
    assert.ok(Math.abs(mm(box[2]) - 123) < 1, `height ${mm(box[2])} mm`)
  } finally {
    child.kill('SIGTERM')
    assert.equal(await waitExit(child, 15_000), 0)
  }
})

test('the page keeps its local storage across a restart of the program', async () => {
  const runWith = async (script) => {
    const child = spawn(binary, [], {
      env: { ...appEnv(), CORVANTA_TEST_SCRIPT: script },
      stdio: ['ignore', 'pipe', 'ignore'],
    })
    let output = ''
    child.stdout.on('data', (c) => (output += c.toString()))
    try {
      return await waitFor('the script', () => /^test-script: (.*)$/m.exec(output)?.[1])
    } finally {
      child.kill('SIGTERM')
      assert.equal(await waitExit(child, 15_000), 0)
    }
  }
  assert.equal(await runWith(`localStorage.setItem('cv_token', 'kept'); return 'set'`), '"set"')
  assert.equal(await runWith(`return localStorage.getItem('cv_token')`), '"kept"')
})
