// Finding the local API at boot. The host answers with its address, or with
// the reason start-up failed; a failed bridge call counts as an empty answer.
import { getAPIBase, getStartupError, getStartupProgress } from '@/host/bridge'

export const kServiceNotStarted = '本机服务未启动，请重启软件'
export const kServiceStartFailed = '本机服务启动失败'

async function orEmpty(call: () => Promise<string>): Promise<string> {
  try {
    return (await call()) || ''
  } catch {
    return ''
  }
}

/**
 * The request client's base ("http://127.0.0.1:PORT/api"). Rejects with the
 * host's start-up error, or with kServiceNotStarted when the host has none.
 */
export async function findApiBase(): Promise<string> {
  const base = await orEmpty(getAPIBase)
  if (base) return base.replace(/\/+$/, '') + '/api'
  throw new Error((await orEmpty(getStartupError)) || kServiceNotStarted)
}

export const kProgressPollMs = 300

/**
 * Shows the host's start-up progress (a long index build on a large file) in
 * place of `text`'s words every kProgressPollMs until the returned stop is
 * called; `text` keeps its words while the host has nothing to say.
 */
export function watchStartupProgress(text: Element | null): () => void {
  if (!text) return () => {}
  const original = text.textContent
  const timer = setInterval(() => {
    void orEmpty(getStartupProgress).then((step) => {
      text.textContent = step || original
    })
  }, kProgressPollMs)
  return () => clearInterval(timer)
}

/** The boot error shown by the root view; "" when the API was found. */
export async function bootApi(setBase: (base: string) => void): Promise<string> {
  const stopWatching = watchStartupProgress(document.querySelector('.cv-boot-text'))
  try {
    setBase(await findApiBase())
    return ''
  } catch (err) {
    return (err instanceof Error && err.message) || kServiceStartFailed
  } finally {
    stopWatching()
  }
}
