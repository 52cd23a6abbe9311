// What the desktop tests share: the program under test, its environment, a virtual display of
// its own for each suite, and waiting on a probe or on a process's exit.
import { spawn } from 'node:child_process'
import { join, resolve, dirname } from 'node:path'
import { fileURLToPath } from 'node:url'
import { setTimeout as sleep } from 'node:timers/promises'

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..')
/** $CORVANTA_BIN, else build/corvanta. */
export const binary = resolve(process.env.CORVANTA_BIN ?? join(root, 'build/corvanta'))

/** This process's environment with `extra`, without what would lead the program to the
 *  caller's own port, Wayland session or session bus. */
export function desktopEnv(extra = {}) {
  const env = { ...process.env, ...extra }
  delete env.CORVANTA_API_PORT
  delete env.WAYLAND_DISPLAY
  delete env.DBUS_SESSION_BUS_ADDRESS
  return env
}

/** Starts Xvfb on a free display; resolves with the display (":N") and a stop function. */
export async function startXvfb() {
  // Xvfb picks a free display and writes its number to fd 3.
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  })
  const display = await new Promise((done, fail) => {
    let text = ''
    xvfb.stdio[3].on('data', (chunk) => {
      text += chunk.toString()
      if (text.includes('\n')) done(':' + text.trim())
    })
    xvfb.once('exit', (code) => fail(new Error('Xvfb exited with ' + code)))
  })
  return { display, stop: () => xvfb.kill('SIGTERM') }
}

/** Polls `probe` every 200 ms until it gives a truthy value, which it resolves with. */
export async function waitFor(what, probe, timeoutMs = 90_000) {
  const end = Date.now() + timeoutMs
  for (;;) {
    const value = await probe()
    if (value) return value
    if (Date.now() > end) throw new Error('timed out waiting for ' + what)
    await sleep(200)
  }
}

/** Resolves with the exit code (or signal) of `child`. */
export function waitExit(child, timeoutMs) {
  return new Promise((done, fail) => {
    if (child.exitCode !== null) return done(child.exitCode)
    const timer = setTimeout(() => fail(new Error('process did not exit')), timeoutMs)
    child.once('exit', (code, signal) => {
      clearTimeout(timer)
      done(code ?? signal)
    })
  })
}
