// Suppliers: the supplier file and its picker options.
import { http, type Page } from './client'

export const kSettleTypes = ['现结', '月结', '账期', '其他']

export interface SupplierRow {
  id: number
  name: string
  contact: string
  phone: string
  goods: string
  settle_type: string
  settle_remark: string
  deleted: number
  created_at: string
  updated_at: string
  product_count: number
}

export interface SupplierOption {
  id: number
  name: string
  contact: string
  phone: string
}

export interface SupplierForm {
  name: string
  contact: string
  phone: string
  goods: string
  settle_type: string
  settle_remark: string
}

export function listSuppliers(filters: { keyword?: string; page?: number; pageSize?: number }) {
  return http.get<Page<SupplierRow>>('/suppliers', { ...filters })
}

export function supplierOptions() {
  return http.get<SupplierOption[]>('/supplier/options')
}

export function createSupplier(form: SupplierForm) {
  return http.post<{ id: number }>('/suppliers', form)
}

export function updateSupplier(id: number, form: SupplierForm) {
  return http.put<{ message: string }>(`/suppliers/${id}`, form)
}

export function deleteSupplier(id: number) {
  return http.delete<{ message: string }>(`/suppliers/${id}`)
}
