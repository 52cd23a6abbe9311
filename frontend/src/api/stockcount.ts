// Stock counts: open a count over a scope, scan or type the counted quantities, post the
// differences to the ledger or cancel.
import { http, type Page } from './client'

export type CountScope = 'all' | 'category' | 'supplier'
export type CountStatus = '盘点中' | '已过账' | '已取消'

export const kScopeLabels: Record<CountScope, string> = {
  all: '全部商品',
  category: '分类',
  supplier: '供应商',
}

export interface StockCountRow {
  id: number
  count_no: string
  scope: CountScope
  scope_value: string
  status: CountStatus
  sku_count: number
  remark: string
  created_at: string
  posted_at: string
}

export interface CountLine {
  sku_id: number
  sku_code: string
  product_name: string
  product_code: string
  spec: string
  /** The book stock when the count opened. */
  book_qty: number
  /** The ledger's moves since then. */
  moved_qty: number
  counted_qty: number | null
  /** counted − (book + moved), null until counted. */
  difference: number | null
}

export interface StockCountDetail {
  count: StockCountRow & { updated_at: string }
  lines: CountLine[]
}

export function listStockCounts(filters: { status?: string; page?: number; pageSize?: number }) {
  return http.get<Page<StockCountRow>>('/stockcounts', { ...filters })
}

export function createStockCount(body: { scope: CountScope; value: string; remark: string }) {
  return http.post<{ id: number; count_no: string; sku_count: number }>('/stockcounts', body)
}

export function getStockCount(id: number) {
  return http.get<StockCountDetail>(`/stockcounts/${id}`)
}

export function scanStockCount(id: number, code: string, qty?: number) {
  return http.post<CountLine>(`/stockcounts/${id}/scan`, qty == null ? { code } : { code, qty })
}

export function setCountLines(id: number, lines: { sku_id: number; counted_qty: number | null }[]) {
  return http.put<{ message: string; updated: number }>(`/stockcounts/${id}/lines`, { lines })
}

export function postStockCount(id: number, uncounted: 'keep' | 'zero') {
  return http.post<{ message: string; gain_qty: number; loss_qty: number }>(
    `/stockcounts/${id}/post`,
    { uncounted },
  )
}

export function cancelStockCount(id: number) {
  return http.post<{ message: string }>(`/stockcounts/${id}/cancel`, {})
}
