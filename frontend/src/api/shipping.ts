// Shipping: one order at a time, a batch with one courier, each order with its own tracking
// number (typed, scanned or from the courier's sheet), one parcel per buyer, the pick list and
// the shipment records.
import { http, type Page } from './client'

export interface ShipmentRow {
  id: number
  order_id: number
  express_company: string
  express_no: string
  ship_time: string
  created_at: string
  order_no: string
  buyer_nickname: string
  phone: string
  address: string
  total_amount: number
  order_status: string
  session_title: string
}

export interface ShipmentFilters {
  express_company?: string
  keyword?: string
  start?: string
  end?: string
  page?: number
  pageSize?: number
}

export interface ShipInput {
  express_company: string
  express_no: string
  ship_time: string
  /** Cents; the setting default_freight_cost when absent. */
  freight_cost?: number
}

export const kCouriers = [
  '顺丰速运',
  '中通快递',
  '圆通速递',
  '韵达快递',
  '申通快递',
  '极兔速递',
  '邮政EMS',
  '其他',
]
export const kDefaultCourier = '顺丰速运'

export function shipOrder(id: number, input: ShipInput) {
  return http.post<{ message: string }>(`/orders/${id}/ship`, input)
}

export function batchShip(ids: number[], express_company: string, express_no: string) {
  return http.post<{ message?: string; count: number }>('/ship/batch', {
    ids,
    express_company,
    express_no,
  })
}

export function listShipments(filters: ShipmentFilters) {
  return http.get<Page<ShipmentRow>>('/shipments', { ...filters })
}

/**
 * The known courier a typed or imported name stands for: the name itself when known, else the
 * known one that starts with it or whose first two characters it starts with ("圆通" and
 * "圆通快递" are 圆通速递). Anything else is kept as it is.
 */
export function knownCourier(name: string): string {
  const text = name.trim()
  if (!text || kCouriers.includes(text)) return text
  const match = kCouriers.find(
    (c) => c !== '其他' && (c.startsWith(text) || text.startsWith(c.slice(0, 2))),
  )
  return match ?? text
}

/**
 * Why a tracking number cannot be stored, or the empty text: as the server checks it, 6 to 40
 * letters, digits or "-" once trimmed, and a number turned into scientific notation by a
 * spreadsheet named as such.
 */
export function expressNoFault(expressNo: string): string {
  const text = expressNo.trim()
  if (/^\d+(\.\d+)?[eE][+-]\d+$/.test(text))
    return '快递单号格式不正确（疑似被 Excel 转成科学计数法）'
  return /^[A-Za-z0-9-]{6,40}$/.test(text) ? '' : '快递单号格式不正确'
}

/**
 * One row to ship: by order id (the desk) or by order number (a courier's sheet, with the
 * row's number on the sheet, which the verdicts name).
 */
export interface ShipRowInput {
  id?: number
  line?: number
  order_no?: string
  express_company: string
  express_no: string
  /** What the parcel cost the shop, in cents; the setting default_freight_cost when absent. */
  freight_cost?: number
}

export interface ShipVerdict {
  line: number
  id: number
  order_no: string
  ok: boolean
  reason: string
}

export interface ShipRowsAnswer {
  rows: ShipVerdict[]
  ok_count: number
  bad_count: number
  shipped: number
}

/** How a request of rows runs: a dry run writes nothing; `append` lets a shipped order gain a
 *  further number. */
export interface ShipRowsMode {
  dry_run?: boolean
  append?: boolean
}

export function shipEach(rows: ShipRowInput[], mode: ShipRowsMode = {}) {
  return http.post<ShipRowsAnswer>('/ship/each', { rows, ...mode })
}

export function shipImport(rows: ShipRowInput[], mode: ShipRowsMode = {}) {
  return http.post<ShipRowsAnswer>('/ship/import', { rows, ...mode })
}

/** The waiting orders of one buyer at one address. */
export interface ParcelRow {
  key: string
  buyer_nickname: string
  phone: string
  address: string
  order_ids: number[]
  order_nos: string[]
  orders: number
  qty: number
  total_amount: number
  oldest_at: string
}

export interface PackingFilters {
  session_id?: number | string
  buyer?: string
  start?: string
  end?: string
  page?: number
  pageSize?: number
}

export function listParcels(filters: PackingFilters) {
  return http.get<Page<ParcelRow>>('/parcels', { ...filters })
}

export function shipParcel(
  ids: number[],
  express_company: string,
  express_no: string,
  freight_cost?: number,
) {
  return http.post<{ message: string; count: number }>('/parcels/ship', {
    ids,
    express_company,
    express_no,
    freight_cost,
  })
}

export interface PickLine {
  sku_id: number
  sku_code: string
  product_name: string
  spec: string
  qty: number
  orders: number
  stock: number
}

export interface PickList {
  orders: number
  buyers: number
  qty: number
  lines: PickLine[]
}

export function pickList(filters: PackingFilters) {
  return http.get<PickList>('/picklist', { ...filters })
}
