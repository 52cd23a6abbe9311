// The only module that talks to the desktop host. In the program's window the
// shell injects `window.corvantaHost` before any page script runs; every call
// goes through its `call` and answers with a promise that rejects with the
// host's error text. In a plain browser (the `--serve` mode, and on Windows for
// now) there is no host: the API lives on the page's own origin, the version is
// fixed and the native file dialogs are unavailable, so files travel the
// browser's way instead: a download the browser saves, a file the user picks.

export interface NativeHost {
  call(method: string, args: string[]): Promise<string>
}

declare global {
  interface Window {
    corvantaHost?: NativeHost
  }
}

/** The error a dialog call rejects with when no native host exists. */
export const kNoDesktopHost = '当前环境不支持本地文件对话框'

const kFallbackVersion = '1.0.0'

function nativeHost(): NativeHost | undefined {
  return typeof window === 'undefined' ? undefined : window.corvantaHost
}

/** True when the page runs inside the desktop window. */
export function hasNativeHost(): boolean {
  return nativeHost() !== undefined
}

/** 'window': the desktop window with its file dialogs; 'browser': any browser. */
export type HostMode = 'window' | 'browser'

export function hostMode(): HostMode {
  return hasNativeHost() ? 'window' : 'browser'
}

/** Hands a downloaded file to the browser, which saves it under `name`. */
export function saveDownload(file: Blob, name: string) {
  const url = URL.createObjectURL(file)
  const link = document.createElement('a')
  link.href = url
  link.download = name
  link.style.display = 'none'
  document.body.appendChild(link)
  link.click()
  link.remove()
  // The browser has taken the file once the click is handled; a minute is ample.
  setTimeout(() => URL.revokeObjectURL(url), 60_000)
}

/** The file the user picks in the browser's file chooser; null when cancelled. */
export function pickLocalFile(accept: string): Promise<File | null> {
  return new Promise((resolve) => {
    const input = document.createElement('input')
    input.type = 'file'
    input.accept = accept
    input.style.display = 'none'
    const done = (file: File | null) => {
      input.remove()
      resolve(file)
    }
    input.addEventListener('change', () => done(input.files?.[0] ?? null))
    input.addEventListener('cancel', () => done(null))
    document.body.appendChild(input)
    input.click()
  })
}

async function invoke(method: string, args: string[]): Promise<string> {
  const host = nativeHost()
  if (!host) throw new Error(kNoDesktopHost)
  try {
    const answer = await host.call(method, args)
    return typeof answer === 'string' ? answer : String(answer ?? '')
  } catch (err) {
    throw err instanceof Error ? err : new Error(String(err))
  }
}

/** The API's base address, e.g. "http://127.0.0.1:34567" (no "/api"). */
export function getAPIBase(): Promise<string> {
  if (!hasNativeHost()) return Promise.resolve(window.location.origin)
  return invoke('GetAPIBase', [])
}

/** The host's start-up failure text; empty when start-up succeeded. */
export function getStartupError(): Promise<string> {
  if (!hasNativeHost()) return Promise.resolve('')
  return invoke('GetStartupError', [])
}

/** What a long start-up is doing now (building indexes); empty otherwise. Answers at once. */
export function getStartupProgress(): Promise<string> {
  if (!hasNativeHost()) return Promise.resolve('')
  return invoke('GetStartupProgress', [])
}

/**
 * After start-up stopped at a missing database file: "restore" puts the newest
 * backup in its place, "new" creates a new database; the host then starts again.
 * Rejects with the reason, or outside the desktop window.
 */
export async function recoverDatabase(choice: 'restore' | 'new'): Promise<void> {
  await invoke('RecoverDatabase', [choice])
}

export function getVersion(): Promise<string> {
  if (!hasNativeHost()) return Promise.resolve(kFallbackVersion)
  return invoke('GetVersion', [])
}

/** The chosen path, or "" when the user cancelled. Rejects outside the desktop window. */
export function saveFileDialog(
  defaultName: string,
  filterName: string,
  pattern: string,
): Promise<string> {
  return invoke('SaveFileDialog', [defaultName, filterName, pattern])
}

/**
 * Tells the window the paper of the print job that follows, in millimetres; WebKitGTK prints
 * on the paper of its print dialog, not on the document's CSS page size. A browser prints on
 * the CSS page size: nothing to tell.
 */
export async function setPrintPage(width: number, height: number, margin: number): Promise<void> {
  if (!hasNativeHost()) return
  await invoke('SetPrintPage', [String(width), String(height), String(margin)])
}

/** The chosen path, or "" when the user cancelled. Rejects outside the desktop window. */
export function openFileDialog(filterName: string, pattern: string): Promise<string> {
  return invoke('OpenFileDialog', [filterName, pattern])
}
