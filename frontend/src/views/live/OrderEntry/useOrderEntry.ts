// The state of order entry: the form, its lines with their totals, the option lists and the
// newest orders. Kept apart from the screen so the template stays readable.
import { computed, reactive, ref } from 'vue'
import { ElMessage } from 'element-plus'
import { sessionOptions, type SessionOption } from '@/api/sessions'
import { createOrder, listOrders, type OrderRow } from '@/api/orders'
import { skuOptions, type SkuOption } from '@/api/skus'
import { nextTask } from '@/shared/tasks'

export interface EntryLine {
  key: number
  sku_id: number | undefined
  qty: number
  price: number
}

let nextKey = 1

export function useOrderEntry() {
  const sessions = ref<SessionOption[]>([])
  const skus = ref<SkuOption[]>([])
  const recent = ref<OrderRow[]>([])
  const recentLoading = ref(false)
  const submitting = ref(false)

  const form = reactive({
    session_id: undefined as number | undefined,
    buyer_nickname: '',
    phone: '',
    address: '',
    freight: 0,
    free_shipping: false,
    is_sample: false,
    remark: '',
  })
  const lines = ref<EntryLine[]>([])

  const goodsAmount = computed(() =>
    lines.value.reduce((sum, l) => sum + (l.qty || 0) * (l.price || 0), 0),
  )
  const freightShown = computed(() => (form.free_shipping ? 0 : form.freight || 0))
  const totalAmount = computed(() => goodsAmount.value + freightShown.value)

  async function loadSessions() {
    sessions.value = (await sessionOptions()) ?? []
    if (form.session_id === undefined && sessions.value.length > 0) {
      const live = sessions.value.find((s) => s.status === '直播中')
      form.session_id = (live ?? sessions.value[0]).id
    }
  }

  // The catalogue is a large answer: labelling it for the choice waits for a task of its own.
  async function loadSkus() {
    const list = (await skuOptions()) ?? []
    await nextTask()
    skus.value = list
  }

  async function loadRecent() {
    recentLoading.value = true
    try {
      recent.value = (await listOrders({ page: 1, pageSize: 10 }))?.list ?? []
    } finally {
      recentLoading.value = false
    }
  }

  function addLine(): EntryLine {
    const line: EntryLine = { key: nextKey++, sku_id: undefined, qty: 1, price: 0 }
    lines.value.push(line)
    return line
  }

  function removeLine(index: number) {
    lines.value.splice(index, 1)
  }

  /** Choosing a SKU sets the line's price to the SKU's own; the seller may change it after. */
  function pickSku(line: EntryLine) {
    line.price = skus.value.find((s) => s.id === line.sku_id)?.price ?? 0
  }

  /** The first reason not to send, or '' when the lines are complete. */
  function lineProblem(): string {
    if (lines.value.length === 0) return '请至少添加一条商品明细'
    const missing = lines.value.findIndex((l) => !l.sku_id)
    if (missing >= 0) return `第 ${missing + 1} 行未选择商品 SKU`
    if (lines.value.some((l) => !l.qty || l.qty < 1)) return '商品数量必须大于 0'
    return ''
  }

  function clearAfterSubmit() {
    Object.assign(form, {
      buyer_nickname: '',
      phone: '',
      address: '',
      freight: 0,
      free_shipping: false,
      is_sample: false,
      remark: '',
    })
    lines.value = []
  }

  /** Sends the order; true when it was created. */
  async function submit(): Promise<boolean> {
    const problem = lineProblem()
    if (problem) {
      ElMessage.warning(problem)
      return false
    }
    if (submitting.value) return false
    submitting.value = true
    try {
      const made = await createOrder({
        session_id: form.session_id ?? 0,
        buyer_nickname: form.buyer_nickname,
        phone: form.phone,
        address: form.address,
        freight: form.freight,
        free_shipping: form.free_shipping,
        is_sample: form.is_sample,
        remark: form.remark,
        items: lines.value.map((l) => ({ sku_id: l.sku_id ?? 0, qty: l.qty, price: l.price })),
      })
      ElMessage.success(`订单 ${made.order_no} 已创建`)
      clearAfterSubmit()
      loadRecent()
      loadSkus()
      return true
    } catch {
      return false
    } finally {
      submitting.value = false
    }
  }

  return {
    sessions,
    skus,
    recent,
    recentLoading,
    submitting,
    form,
    lines,
    goodsAmount,
    freightShown,
    totalAmount,
    loadSessions,
    loadSkus,
    loadRecent,
    addLine,
    removeLine,
    pickSku,
    submit,
    clearAfterSubmit,
  }
}
