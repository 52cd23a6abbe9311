// The dashboard and the three statistics boards. Money is in cents.
import { http } from './client'

export interface DashboardCards {
  today_orders: number
  today_sales: number
  pending_ship: number
  pending_after: number
  live_count: number
  stock_warn: number
}

export interface TrendPoint {
  label: string
  orders: number
  amount: number
}

export interface PieSlice {
  name: string
  value: number
}

export interface PendingShipRow {
  id: number
  order_no: string
  buyer_nickname: string
  total_amount: number
  created_at: string
}

export interface PendingSampleRow {
  id: number
  anchor_name: string
  qty_borrow: number
  qty_return: number
  expected_return_time: string
  product_name: string | null
  spec: string | null
  overdue: number
}

export interface PendingAfterRow {
  id: number
  order_no: string
  type: string
  status: string
  reason: string
  created_at: string
  buyer_nickname: string | null
}

export interface LiveSessionRow {
  id: number
  title: string
  anchor_name: string
  platform: string
  start_time: string
  order_count: number
  revenue: number
}

/** A to-do list is null when the server could not read it. */
export interface Dashboard {
  cards: DashboardCards
  trend7: TrendPoint[]
  trend30: TrendPoint[]
  pie: PieSlice[]
  pending_ship_list: PendingShipRow[] | null
  pending_sample_list: PendingSampleRow[] | null
  pending_after_list: PendingAfterRow[] | null
  live_sessions: LiveSessionRow[] | null
  /** Orders awaiting shipment past the ship-by deadline. */
  overdue_ship: number
  last_backup_time: string
  backup_due: boolean
  backup_days: number
}

export interface SalesBoard {
  labels: string[]
  sales: number[]
  orders: number[]
  refunds: number[]
  profits: number[]
  totals: { sales: number; orders: number; refund: number; profit: number }
  start: string
  end: string
}

export interface SalesQuery {
  start: string
  end: string
  granularity: string
  platform: string
}

export interface HotProductRow {
  product_id: number
  product_name: string
  qty: number
  amount: number
  cost: number
  gross: number
  gross_rate: number
  return_qty: number
  return_rate: number
}

export interface HotProductsQuery {
  start: string
  end: string
  sortBy: string
  limit: number
}

export interface SessionCompareRow {
  id: number
  session_no: string
  title: string
  anchor_name: string
  platform: string
  start_time: string
  end_time: string
  status: string
  order_count: number
  sales: number
  refund: number
  cost: number
  net_amount: number
  gross_profit: number
  avg_amount: number
  gross_rate: number
}

export interface SessionCompareQuery {
  start: string
  end: string
  platform: string
  limit: number
}

export interface RowsInWindow<T> {
  list: T[]
  start: string
  end: string
}

export function dashboard() {
  return http.get<Dashboard>('/stats/dashboard')
}

export function salesBoard(query: SalesQuery) {
  return http.get<SalesBoard>('/stats/sales', { ...query })
}

export function hotProducts(query: HotProductsQuery) {
  return http.get<RowsInWindow<HotProductRow>>('/stats/hot-products', { ...query })
}

export function sessionCompare(query: SessionCompareQuery) {
  return http.get<RowsInWindow<SessionCompareRow>>('/stats/session-compare', { ...query })
}
