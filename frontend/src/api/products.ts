// Products: the product file with its computed stock columns, options and categories.
import { http, type Page } from './client'

export interface ProductRow {
  id: number
  code: string
  name: string
  category: string
  unit: string
  image: string
  cost_price: number
  sale_price: number
  live_price: number
  warn_stock: number
  supplier_id: number
  supplier_name: string
  status: number
  remark: string
  created_at: string
  updated_at: string
  stock: number
  sku_count: number
  warn: number
}

export interface ProductOption {
  id: number
  code: string
  name: string
  live_price: number
  sale_price: number
  cost_price: number
  warn_stock: number
}

export interface ProductFilters {
  keyword?: string
  category?: string
  status?: string | number
  warn?: string | number
  page?: number
  pageSize?: number
}

export interface ProductForm {
  code: string
  name: string
  category: string
  unit: string
  image: string
  cost_price: number
  sale_price: number
  live_price: number
  warn_stock: number
  supplier_id: number
  status: number
  remark: string
  stock: number
}

export function listProducts(filters: ProductFilters) {
  return http.get<Page<ProductRow>>('/products', { ...filters })
}

export function productOptions() {
  return http.get<ProductOption[]>('/product/options')
}

export function productCategories() {
  return http.get<string[]>('/product/categories')
}

export function createProduct(form: ProductForm) {
  return http.post<{ id: number }>('/products', form)
}

export function updateProduct(id: number, form: ProductForm) {
  return http.put<{ message: string }>(`/products/${id}`, form)
}

export function deleteProduct(id: number) {
  return http.delete<{ message: string }>(`/products/${id}`)
}

/** One sheet row for the import: its row number and its cells keyed by the sheet's headers. */
export type ImportRow = { line: number } & Record<string, string | number>

export interface ImportVerdict {
  line: number
  ok: boolean
  /** The fault of a bad row, or a note on a good one. */
  reason: string
  action: '' | '新建商品' | '新建SKU' | '更新价格' | '无变化'
  /** The header of the cell at fault. */
  column: string
}

export interface ImportAnswer {
  rows: ImportVerdict[]
  products_created: number
  skus_created: number
  products_updated: number
  skus_updated: number
  products_skipped: number
  import_no?: string
}

export function importProducts(rows: ImportRow[], dryRun: boolean) {
  return http.post<ImportAnswer>('/products/import', { rows, dry_run: dryRun })
}
