// Customer endpoints: the customer file with its figures, the detail with the order history,
// hand maintenance and the reconciliation. Money is integer cents.
import { http, type Page, type QueryParams } from './client'

export interface CustomerForm {
  nickname: string
  phone: string
  address: string
  platform_account: string
  tag: string
  remark: string
}

export interface Customer extends CustomerForm {
  id: number
  deleted: number
  created_at: string
  updated_at: string
}

/** A list row: net sales of the counted orders, last order time over every order. */
export interface CustomerRow extends Customer {
  order_count: number
  total_amount: number
  last_order_time: string | null
}

export interface CustomerOrder {
  id: number
  order_no: string
  session_title: string
  total_amount: number
  refund_amount: number
  status: string
  created_at: string
  items_summary: string | null
}

/** The detail: gross sales beside the refunds, over counted orders. */
export interface CustomerDetail {
  customer: Customer
  orders: CustomerOrder[]
  stats: {
    order_count: number
    total_amount: number
    refund_amount: number
    last_order_time: string
  }
}

export interface ReconcileRow {
  id: number
  nickname: string
  phone: string
  address: string
  tag: string
  order_count: number
  sales_amount: number
  refund_amount: number
  actual_amount: number
  last_order_time: string
}

/**
 * The customer an order for this buyer would be booked to, with the list's figures (net sales
 * of the counted orders; last order time over every order) and the risk word ("黑名单",
 * "退款较多" or "").
 */
export type CustomerLookup =
  | { found: false }
  | {
      found: true
      id: number
      nickname: string
      phone: string
      address: string
      tag: string
      order_count: number
      total_amount: number
      refund_count: number
      refund_amount: number
      last_order_at: string | null
      risk: string
    }

export function lookupCustomer(params: { phone: string; nickname: string }) {
  return http.get<CustomerLookup>('/customers/lookup', params)
}

export function listCustomers(params: QueryParams) {
  return http.get<Page<CustomerRow>>('/customers', params)
}

export function getCustomer(id: number) {
  return http.get<CustomerDetail>(`/customers/${id}`)
}

export function createCustomer(body: CustomerForm) {
  return http.post<{ id: number }>('/customers', body)
}

export function updateCustomer(id: number, body: CustomerForm) {
  return http.put<{ message: string }>(`/customers/${id}`, body)
}

export function deleteCustomer(id: number) {
  return http.delete<{ message: string }>(`/customers/${id}`)
}

export function customerReconcile(params: QueryParams) {
  return http.get<Page<ReconcileRow>>('/customer/reconcile', params)
}
