// Samples lent to anchors: the register, the open records, lending and returning.
import { http, type Page } from './client'

export const kSampleStatuses = ['未归还', '部分归还', '已归还', '已损耗']

export interface SampleRow {
  id: number
  session_id: number
  anchor_name: string
  product_id: number
  sku_id: number
  qty_borrow: number
  qty_return: number
  loss_qty: number
  loss_amount: number
  cost_price: number
  borrow_time: string
  expected_return_time: string
  return_time: string
  status: string
  remark: string
  created_at: string
  updated_at: string
  product_name: string
  product_code: string
  sku_code: string
  spec: string
  overdue: number
}

export interface SampleFilters {
  status?: string
  anchor?: string
  session_id?: number | string
  keyword?: string
  page?: number
  pageSize?: number
}

export interface SampleForm {
  session_id: number
  anchor_name: string
  sku_id: number
  qty_borrow: number
  borrow_time: string
  expected_return_time: string
  remark: string
}

export interface SampleReturn {
  qty_return: number
  return_time: string
  mark_loss: boolean
}

export interface SampleReturnResult {
  message: string
  status: string
  loss_qty: number
  loss_amount: number
}

export function listSamples(filters: SampleFilters) {
  return http.get<Page<SampleRow>>('/samples', { ...filters })
}

export function pendingSamples() {
  return http.get<SampleRow[]>('/sample/pending')
}

export function createSample(form: SampleForm) {
  return http.post<{ id: number }>('/samples', form)
}

export function returnSample(id: number, body: SampleReturn) {
  return http.post<SampleReturnResult>(`/samples/${id}/return`, body)
}
