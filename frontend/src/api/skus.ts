// SKUs: the sellable variants that hold the stock, their list and picker options.
import { http, type Page } from './client'

export interface SkuRow {
  id: number
  product_id: number
  sku_code: string
  spec: string
  cost_price: number
  price: number
  stock: number
  created_at: string
  updated_at: string
  product_name: string
  product_code: string
  category: string
  warn_stock: number
  unit: string
  image: string
  warn: number
}

export interface SkuOption {
  id: number
  product_id: number
  sku_code: string
  spec: string
  cost_price: number
  price: number
  stock: number
  product_name: string
  product_code: string
  warn_stock: number
  unit: string
  /** The product's status: 1 enabled, 0 disabled (still sellable). */
  product_status: number
}

export interface SkuFilters {
  keyword?: string
  product_id?: number | string
  warn?: string | number
  page?: number
  pageSize?: number
}

export interface SkuForm {
  sku_code: string
  spec: string
  cost_price: number
  price: number
  stock: number
}

export function listSkus(filters: SkuFilters) {
  return http.get<Page<SkuRow>>('/skus', { ...filters })
}

export function skuOptions(productId = 0) {
  return http.get<SkuOption[]>('/sku/options', productId > 0 ? { product_id: productId } : {})
}

export function createSku(productId: number, form: SkuForm) {
  return http.post<{ id: number }>(`/products/${productId}/skus`, form)
}

export function updateSku(id: number, form: Omit<SkuForm, 'stock'>) {
  return http.put<{ message: string }>(`/skus/${id}`, form)
}

export function deleteSku(id: number) {
  return http.delete<{ message: string }>(`/skus/${id}`)
}
