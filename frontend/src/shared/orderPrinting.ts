// Printing an order from the order screens: fetch the order and the templates, then hand
// both to the shared print routine.
import { getOrder } from '@/api/orders'
import { getPrintTemplates, type PrintTemplates } from '@/api/system'
import { printOrder, type PrintKind } from '@/shared'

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
  // The order row carries no courier; the newest shipment record supplies it.
  const ship = detail.ships?.length ? detail.ships[detail.ships.length - 1] : undefined
  const order = {
    ...detail.order,
    express_company: ship?.express_company,
    express_no: ship?.express_no,
  }
  printOrder(kind, order, detail.items ?? [], templates?.[kind] ?? {})
}
