// Orders: entry, amendment, the list, the detail and cancellation.
import { http, type Page } from './client'

export interface OrderRow {
  id: number
  order_no: string
  session_id: number
  session_title: string
  customer_id: number
  buyer_nickname: string
  phone: string
  address: string
  goods_amount: number
  freight: number
  total_amount: number
  refund_amount: number
  free_shipping: number
  is_sample: number
  order_type: string
  status: string
  anchor_name: string
  platform: string
  remark: string
  created_at: string
  updated_at: string
  items_summary: string | null
  express_company?: string | null
  express_no?: string | null
  ship_time?: string | null
  /** When a waiting order is due to ship; empty for other orders. */
  ship_due_at?: string
  /** 2 past the ship-by deadline, 1 in its last 6 hours, else 0. */
  overdue?: number
}

export interface OrderItem {
  id: number
  order_id: number
  product_id: number
  sku_id: number
  product_name: string
  sku_code: string
  spec: string
  qty: number
  price: number
  cost_price: number
  amount: number
}

export interface ShipRecord {
  id: number
  order_id: number
  express_company: string
  express_no: string
  ship_time: string
  created_at: string
}

export interface OrderAfterSale {
  id: number
  type: string
  qty: number
  refund_amount: number
  reason: string
  status: string
  is_restock: number
  created_at: string
}

export interface OrderLog {
  id: number
  username: string
  action: string
  content: string
  create_time: string
}

export interface OrderDetail {
  order: OrderRow
  items: OrderItem[]
  ships: ShipRecord[]
  after_sales: OrderAfterSale[]
  logs: OrderLog[]
  /** The replacements this order's exchanges ship. */
  replacements: OrderReplacement[]
  /** For a replacement: its claim and the order it replaces. */
  replacement_of: {
    after_sale_id: number
    original_order_id: number
    original_order_no: string
  } | null
}

export interface OrderReplacement {
  after_sale_id: number
  replacement_id: number
  replacement_no: string
  replacement_status: string
  replacement_express_no: string
}

export interface OrderFilters {
  session_id?: number | string
  anchor?: string
  platform?: string
  buyer?: string
  status?: string
  is_sample?: string
  /** "1": in the deadline's last hours or past it; "2": past it. */
  overdue?: string
  /** "oldest": by entry time, oldest first; otherwise newest first. */
  sort?: string
  /** "3,8,12": only these orders. */
  ids?: string
  start?: string
  end?: string
  page?: number
  pageSize?: number
}

export interface OrderLineInput {
  sku_id: number
  qty: number
  price: number
}

export interface OrderInput {
  session_id: number
  buyer_nickname: string
  phone: string
  address: string
  freight: number
  free_shipping: boolean
  is_sample: boolean
  remark: string
  items: OrderLineInput[]
}

export const kOrderStatuses = ['待发货', '已发货', '已完成', '退款中', '已退款', '已关闭']

export function listOrders(filters: OrderFilters) {
  return http.get<Page<OrderRow>>('/orders', { ...filters })
}

export function getOrder(id: number) {
  return http.get<OrderDetail>(`/orders/${id}`)
}

export function createOrder(input: OrderInput) {
  return http.post<{ id: number; order_no: string }>('/orders', input)
}

export function updateOrder(id: number, input: OrderInput) {
  return http.put<{ message: string }>(`/orders/${id}`, input)
}

export function cancelOrder(id: number) {
  return http.post<{ message: string }>(`/orders/${id}/cancel`)
}

/** One order as printed: the members of the detail that a receipt or shipping note shows. */
export interface PrintableOrder {
  order: OrderRow
  items: OrderItem[]
  ships: ShipRecord[]
}

/** Up to 200 orders in the order given; unknown ids are left out. */
export function printOrders(ids: number[]) {
  return http.post<{ list: PrintableOrder[] }>('/orders/print', { ids })
}
