// The session review: a session's figures and its review note, and the session choice the
// review screen starts from. Money is integer cents.
import { http } from './client'

export interface SessionOption {
  id: number
  session_no: string
  title: string
  status: string
  anchor_name: string
  platform: string
  start_time: string
}

export interface SessionStats {
  order_count: number
  sales_amount: number
  refund_amount: number
  net_sales: number
  cost_amount: number
  sample_loss: number
  gross_profit: number
  avg_amount: number
  qty_borrow: number
  qty_return: number
  loss_qty: number
}

export interface ReviewedSession {
  id: number
  session_no: string
  title: string
  anchor_name: string
  platform: string
  start_time: string
  end_time: string
  status: string
  review_note: string
  review_time: string
}

export function reviewSessionOptions() {
  return http.get<SessionOption[]>('/session/options')
}

export function getSessionReview(id: number) {
  return http.get<{ session: ReviewedSession; stats: SessionStats }>(`/sessions/${id}/review`)
}

export function saveSessionReview(id: number, note: string) {
  return http.put<{ message: string }>(`/sessions/${id}/review`, { note })
}
