// Stock: manual stock-in and stock-out, the ledger and the stock warnings.
import { http, type Page } from './client'

export const kStockInTypes = ['采购入库', '退货回库', '盘盈']
export const kStockOutTypes = ['发货出库', '样品领用', '盘亏']
export const kFlowTypes = [
  '采购入库',
  '退货回库',
  '盘盈',
  '期初入库',
  '发货出库',
  '样品领用',
  '盘亏',
]

export type Direction = 'in' | 'out'

export interface StockChange {
  sku_id: number
  qty: number
  type: string
  source_no: string
  remark: string
}

export interface FlowRow {
  id: number
  product_id: number
  sku_id: number
  change_type: string
  direction: Direction
  qty: number
  before_qty: number
  after_qty: number
  source_no: string
  operator: string
  remark: string
  create_time: string
  product_name: string
  product_code: string
  sku_code: string
  spec: string
}

export interface FlowFilters {
  keyword?: string
  change_type?: string
  direction?: string
  start?: string
  end?: string
  page?: number
  pageSize?: number
}

export interface WarnRow {
  id: number
  sku_code: string
  spec: string
  stock: number
  price: number
  cost_price: number
  product_name: string
  product_code: string
  warn_stock: number
  unit: string
  category: string
  supplier_name: string
  negative: number
  zero: number
}

export interface WarnPage extends Page<WarnRow> {
  warn_count: number
  zero_count: number
  negative_count: number
}

export interface WarnFilters {
  keyword?: string
  category?: string
  page?: number
  pageSize?: number
}

export function changeStock(direction: Direction, change: StockChange) {
  return http.post<{ message: string }>(direction === 'in' ? '/stock/in' : '/stock/out', change)
}

export function listStockFlows(filters: FlowFilters) {
  return http.get<Page<FlowRow>>('/stock/flows', { ...filters })
}

export function stockWarn(filters: WarnFilters) {
  return http.get<WarnPage>('/stock/warn', { ...filters })
}
