// Printing orders from the order screens: fetch the orders and the templates, then hand both
// to the shared print routine. Many orders go out as one print job, one order per page.
import { ElMessage } from 'element-plus'
import {
  getOrder,
  listOrders,
  printOrders as fetchPrintable,
  type OrderFilters,
  type PrintableOrder,
} from '@/api/orders'
import { getPrintTemplates, type PrintTemplates } from '@/api/system'
import { printOrder, printOrders, type PrintEntry, type PrintKind } from '@/shared'

// The order row carries no courier; the newest shipment record supplies it.
function entryOf(detail: Pick<PrintableOrder, 'order' | 'items' | 'ships'>): PrintEntry {
  const ship = detail.ships?.length ? detail.ships[detail.ships.length - 1] : undefined
  return {
    order: {
      ...detail.order,
      express_company: ship?.express_company,
      express_no: ship?.express_no,
    },
    lines: detail.items ?? [],
  }
}

/**
 * Prints order `id` as a receipt or a shipping note. `together` fetches the order and the
 * templates at once; otherwise one after the other.
 */
export async function printOrderById(kind: PrintKind, id: number, together = true) {
  let detail
  let templates: PrintTemplates
  if (together) {
    ;[detail, templates] = await Promise.all([getOrder(id), getPrintTemplates()])
  } else {
    detail = await getOrder(id)
    templates = await getPrintTemplates()
  }
  const entry = entryOf(detail)
  printOrder(kind, entry.order, entry.lines, templates?.[kind] ?? {})
}

/** The most orders one print job takes (the server's limit too). */
export const kPrintLimit = 200
const kTooMany = `一次最多打印 ${kPrintLimit} 单`

/** Prints the orders `ids` in one job, in the order given; warns instead beyond the limit. */
export async function printOrdersByIds(kind: PrintKind, ids: number[]) {
  if (ids.length === 0) return void ElMessage.warning('请先勾选要打印的订单')
  if (ids.length > kPrintLimit) return void ElMessage.warning(kTooMany)
  const [answer, templates] = await Promise.all([fetchPrintable(ids), getPrintTemplates()])
  const entries = (answer?.list ?? []).map(entryOf)
  if (entries.length > 0) printOrders(kind, entries, templates?.[kind] ?? {})
}

/** Prints every order the filters list, in the list's order, as one job of at most 200. */
export async function printFilteredOrders(kind: PrintKind, filters: OrderFilters) {
  const found = await listOrders({ ...filters, page: 1, pageSize: kPrintLimit })
  if (found.total > kPrintLimit) return void ElMessage.warning(kTooMany)
  if (found.list.length === 0) return void ElMessage.warning('当前筛选条件下没有订单')
  await printOrdersByIds(
    kind,
    found.list.map((r) => r.id),
  )
}
