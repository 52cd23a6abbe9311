// After-sale endpoints: the claim list, registration and status changes, plus the two order
// reads the registration dialog picks an order and its lines from. Money is integer cents.
import { http, type Page, type QueryParams } from './client'

export const kAfterSaleTypes = ['仅退款', '退货退款', '换货'] as const
export const kAfterSaleStatuses = ['待处理', '处理中', '已完成', '已拒绝'] as const
/** 先退后换: the replacement ships once the return arrives; 先换后退: at once. */
export const kExchangeModes = ['先退后换', '先换后退'] as const

export interface AfterSale {
  id: number
  order_id: number
  order_no: string
  sku_id: number
  type: string
  qty: number
  refund_amount: number
  reason: string
  status: string
  is_restock: number
  handle_time: string
  remark: string
  created_at: string
  updated_at: string
  buyer_nickname: string
  phone: string
  total_amount: number
  order_status: string
  session_title: string
  sku_code: string
  spec: string
  product_name: string
  /** The exchange's terms and the replacement it ships ('' and 0 for other types). */
  exchange_mode: string
  price_difference: number
  replacement_sku_id: number
  replacement_qty: number
  replacement_id: number
  replacement_no: string
  replacement_status: string
  replacement_express_no: string
}

export interface AfterSaleForm {
  order_id: number | undefined
  sku_id: number | undefined
  type: string
  qty: number
  refund_amount: number
  reason: string
  is_restock: boolean
  remark: string
  /** Exchanges only: what ships instead (0: the claimed SKU and quantity), the difference. */
  replacement: { sku_id: number; qty: number }
  price_difference: number
  mode: string
}

/** An order as the registration dialog offers it. */
export interface OrderChoice {
  id: number
  order_no: string
  buyer_nickname: string
  total_amount: number
  status: string
}

export interface OrderLine {
  id: number
  sku_id: number
  product_name: string
  spec: string
  qty: number
}

export function listAfterSales(params: QueryParams) {
  return http.get<Page<AfterSale>>('/aftersales', params)
}

export function createAfterSale(body: AfterSaleForm) {
  return http.post<{ id: number }>('/aftersales', body)
}

export function updateAfterSaleStatus(id: number, status: string) {
  return http.put<{ message: string }>(`/aftersales/${id}/status`, { status })
}

/** The 200 newest orders of every status; silent, so a failure leaves the choice empty. */
export function recentOrders() {
  return http.get<Page<OrderChoice>>('/orders', { page: 1, pageSize: 200 }, { silent: true })
}

/** Up to 50 orders whose number, buyer or phone contains `keyword`, newest first. */
export function findOrders(keyword: string) {
  return http.get<Page<OrderChoice>>('/orders', { buyer: keyword, page: 1, pageSize: 50 })
}

export function orderWithLines(id: number) {
  return http.get<{ order: OrderChoice; items: OrderLine[] }>(`/orders/${id}`)
}
