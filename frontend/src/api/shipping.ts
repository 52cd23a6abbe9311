// Shipping: one order at a time, a batch with one courier, and the shipment records.
import { http, type Page } from './client'

export interface ShipmentRow {
  id: number
  order_id: number
  express_company: string
  express_no: string
  ship_time: string
  created_at: string
  order_no: string
  buyer_nickname: string
  phone: string
  address: string
  total_amount: number
  order_status: string
  session_title: string
}

export interface ShipmentFilters {
  express_company?: string
  keyword?: string
  start?: string
  end?: string
  page?: number
  pageSize?: number
}

export interface ShipInput {
  express_company: string
  express_no: string
  ship_time: string
}

export const kCouriers = [
  '顺丰速运',
  '中通快递',
  '圆通速递',
  '韵达快递',
  '申通快递',
  '极兔速递',
  '邮政EMS',
  '其他',
]
export const kDefaultCourier = '顺丰速运'

export function shipOrder(id: number, input: ShipInput) {
  return http.post<{ message: string }>(`/orders/${id}/ship`, input)
}

export function batchShip(ids: number[], express_company: string, express_no: string) {
  return http.post<{ message?: string; count: number }>('/ship/batch', {
    ids,
    express_company,
    express_no,
  })
}

export function listShipments(filters: ShipmentFilters) {
  return http.get<Page<ShipmentRow>>('/shipments', { ...filters })
}
