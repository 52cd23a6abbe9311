// The keys of order entry that work wherever the focus is on the screen: F8 the paste box,
// F4 the scan box, F2 a new order, Alt+A the returning buyer's address.
import { onBeforeUnmount, onMounted } from 'vue'

export interface EntryKeys {
  pasteBox: () => void
  scanBox: () => void
  newOrder: () => void
  storedAddress: () => void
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
  onMounted(() => window.addEventListener('keydown', onKey))
  onBeforeUnmount(() => window.removeEventListener('keydown', onKey))
}
