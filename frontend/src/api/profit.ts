// What a live session really earned: its profit after every cost, the costs it carries beside
// its orders, and the board over many sessions. Money is integer cents.
import { http } from './client'

export const kSessionCostKinds = ['投流', '场地', '人工', '其他'] as const
export type SessionCostKind = (typeof kSessionCostKinds)[number]

export interface SessionProfit {
  id: number
  session_no: string
  title: string
  anchor_name: string
  platform: string
  start_time: string
  end_time: string
  status: string
  sales: number
  refunds: number
  net_sales: number
  goods_cost: number
  commission: number
  platform_fee_rate: number
  platform_fee: number
  freight_cost: number
  sample_loss: number
  session_costs: number
  session_cost_kinds: Record<SessionCostKind, number>
  profit: number
  /** Per cent, one decimal. */
  margin: number
  /** False while the after-sales window is open: the figure is an estimate. */
  settled: boolean
}

export interface SessionCost {
  id: number
  session_id: number
  kind: SessionCostKind
  amount: number
  remark: string
  created_at: string
}

export interface SessionProfitTotals {
  sessions: number
  sales: number
  refunds: number
  net_sales: number
  goods_cost: number
  commission: number
  platform_fee: number
  freight_cost: number
  sample_loss: number
  session_costs: number
  profit: number
  margin: number
}

export interface SessionProfitQuery {
  start?: string
  end?: string
  anchor?: string
  platform?: string
  sort?: '' | 'profit' | 'margin'
  order?: 'asc' | 'desc'
  page: number
  pageSize: number
}

export interface SessionProfitBoard {
  list: SessionProfit[]
  total: number
  page: number
  pageSize: number
  totals: SessionProfitTotals
}

export function getSessionProfit(id: number) {
  return http.get<SessionProfit>(`/sessions/${id}/profit`)
}

export function listSessionCosts(id: number) {
  return http.get<{ list: SessionCost[]; total_amount: number }>(`/sessions/${id}/costs`)
}

export function createSessionCost(
  id: number,
  body: { kind: SessionCostKind; amount: number; remark: string },
) {
  return http.post<{ id: number }>(`/sessions/${id}/costs`, body)
}

export function deleteSessionCost(id: number, costId: number) {
  return http.delete<{ message: string }>(`/sessions/${id}/costs/${costId}`)
}

export function sessionProfitBoard(query: SessionProfitQuery) {
  return http.get<SessionProfitBoard>('/stats/session-profit', { ...query })
}
