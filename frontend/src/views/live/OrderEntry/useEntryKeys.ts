// The keys of order entry that work wherever the focus is on the screen: F8 the paste box,
// F4 the scan box, F2 a new order, Alt+A the returning buyer's address, Ctrl+Enter submits.
import { onBeforeUnmount, onMounted } from 'vue'

export interface EntryKeys {
  pasteBox: () => void
  scanBox: () => void
  newOrder: () => void
  storedAddress: () => void
  submit: () => void
}

export const kKeyHint =
  'F8 粘贴买家信息 · F4 扫码 · Ctrl+Enter 提交订单 · F2 新订单 · Alt+A 使用此地址 · Esc 关闭下拉'

export function useEntryKeys(keys: EntryKeys) {
  const plain: Record<string, () => void> = {
    F8: keys.pasteBox,
    F4: keys.scanBox,
    F2: keys.newOrder,
  }
  function onKey(e: KeyboardEvent) {
    const action =
      e.altKey && e.code === 'KeyA'
        ? keys.storedAddress
        : e.altKey || e.ctrlKey || e.metaKey
          ? undefined
          : plain[e.key]
    if (!action) return
    e.preventDefault()
    action()
  }
  // Ctrl+Enter is caught on its way down: a choice or a number box that handles Enter itself
  // may stop it before it would bubble up to the screen. Its Enter is the submit's alone: the
  // fields that move on with Enter on keyup must not see its release either.
  let submitEnterDown = false
  function onSubmitKey(e: KeyboardEvent) {
    if (e.key !== 'Enter' || !(e.ctrlKey || e.metaKey) || e.altKey || e.shiftKey) return
    e.preventDefault()
    e.stopPropagation()
    submitEnterDown = true
    keys.submit()
  }
  function onSubmitKeyUp(e: KeyboardEvent) {
    if (e.key !== 'Enter' || !submitEnterDown) return
    submitEnterDown = false
    e.stopPropagation()
  }
  onMounted(() => {
    window.addEventListener('keydown', onKey)
    window.addEventListener('keydown', onSubmitKey, true)
    window.addEventListener('keyup', onSubmitKeyUp, true)
  })
  onBeforeUnmount(() => {
    window.removeEventListener('keydown', onKey)
    window.removeEventListener('keydown', onSubmitKey, true)
    window.removeEventListener('keyup', onSubmitKeyUp, true)
  })
}
