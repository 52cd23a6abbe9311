// What a scan does: a SKU code (from a scanner or typed) adds the SKU as a line with its
// price, or raises the quantity of the line that has it. "code*N", "codexN" and "code×N" add
// N. Everything happens in the Enter handler itself, without waiting for the server, so a
// scanner typing code after code never loses one.
import { computed, ref, type Ref } from 'vue'
import type { SkuOption } from '@/api/skus'
import type { EntryLine } from './useOrderEntry'

export type ScanOutcome =
  | { kind: 'empty' }
  | { kind: 'found'; sku: SkuOption; qty: number }
  | { kind: 'unknown'; code: string }

const kTimes = /^(.*?)\s*[*xX×]\s*(\d+)$/

/**
 * Reads one scan: the whole text as a code first (so a code ending in "x2" stays a code),
 * then a code with a quantity after *, x or ×. Codes match ignoring case and outer blanks.
 */
export function readScan(
  text: string,
  byCode: (code: string) => SkuOption | undefined,
): ScanOutcome {
  const whole = text.trim()
  if (!whole) return { kind: 'empty' }
  const sku = byCode(whole)
  if (sku) return { kind: 'found', sku, qty: 1 }
  const times = kTimes.exec(whole)
  if (!times) return { kind: 'unknown', code: whole }
  const code = times[1].trim()
  const counted = byCode(code)
  if (!counted) return { kind: 'unknown', code }
  const qty = Number(times[2])
  // "*0" adds nothing; no SKU has the whole text as its code either.
  return qty >= 1 ? { kind: 'found', sku: counted, qty } : { kind: 'unknown', code: whole }
}

export interface ScanNote {
  type: 'error' | 'warning'
  text: string
}

export function useScanBox(
  skus: Ref<SkuOption[]>,
  lines: Ref<EntryLine[]>,
  addLine: () => EntryLine,
) {
  const scanNote = ref<ScanNote | null>(null)
  const byCode = computed(() => {
    const map = new Map<string, SkuOption>()
    for (const s of skus.value) map.set(s.sku_code.trim().toLowerCase(), s)
    return map
  })

  /** Handles one scan: a new line or a raised quantity, or a note on what went wrong. */
  function scan(text: string) {
    const outcome = readScan(text, (code) => byCode.value.get(code.toLowerCase()))
    if (outcome.kind === 'empty') return
    if (outcome.kind === 'unknown') {
      scanNote.value = { type: 'error', text: `未找到编码为「${outcome.code}」的商品` }
      return
    }
    const { sku, qty } = outcome
    const line = lines.value.find((l) => l.sku_id === sku.id) ?? lines.value.find((l) => !l.sku_id)
    if (line?.sku_id === sku.id) {
      line.qty += qty
    } else {
      const target = line ?? addLine()
      Object.assign(target, { sku_id: sku.id, qty, price: sku.price })
    }
    scanNote.value =
      sku.product_status === 0
        ? { type: 'warning', text: `「${sku.product_name}」已停用，仍已加入本单` }
        : null
  }

  function clearScan() {
    scanNote.value = null
  }

  return { scanNote, scan, clearScan }
}
