// Commission endpoints: the default rate, the schemes, performance statements, the ranking
// and settlements. Money is integer cents, except a scheme's `value`, which is a percentage
// or yuan per order.
import { http, type Page } from './client'

export type RuleType = 'percent' | 'fixed'

export interface CommissionConfig {
  rule_type: RuleType
  value: number
}

export interface CommissionRule {
  id: number
  anchor_name: string
  product_id: number
  product_name: string
  rule_type: RuleType
  value: number
  start_date: string
  end_date: string
  remark: string
  created_at: string
  updated_at: string
}

export interface RuleForm {
  anchor_name: string
  product_id: number
  rule_type: RuleType
  value: number
  start_date: string
  end_date: string
  remark: string
}

export interface PerformanceSummary {
  anchor_name: string
  order_count: number
  sales_amount: number
  refund_amount: number
  base_amount: number
  commission: number
  start: string
  end: string
}

export interface PerformanceDetail {
  order_id: number
  order_no: string
  created_at: string
  buyer_nickname: string
  goods_amount: number
  freight: number
  total_amount: number
  refund_amount: number
  status: string
  base_amount: number
  commission: number
}

export interface Performance {
  summary: PerformanceSummary
  details: PerformanceDetail[]
}

export type SettlementStatus = '未结算' | '已结算' | '已作废'

export interface Settlement {
  id: number
  settle_no: string
  anchor_name: string
  period_start: string
  period_end: string
  amount: number
  order_count: number
  status: SettlementStatus
  settle_time: string
  remark: string
  void_reason: string
  created_at: string
  updated_at: string
}

export interface SettlementForm {
  anchor_name: string
  period_start: string
  period_end: string
  amount: number
  order_count: number
  remark: string
}

export type PeriodQuery = {
  start?: string
  end?: string
}

export function getCommissionConfig() {
  return http.get<CommissionConfig>('/commission/config')
}

export function putCommissionConfig(config: CommissionConfig) {
  return http.put<{ message: string }>('/commission/config', config)
}

export function listCommissionRules(query: { anchor?: string; page: number; pageSize: number }) {
  return http.get<Page<CommissionRule>>('/commission/rules', query)
}

export function createCommissionRule(form: RuleForm) {
  return http.post<{ id: number }>('/commission/rules', form)
}

export function updateCommissionRule(id: number, form: RuleForm) {
  return http.put<{ message: string }>(`/commission/rules/${id}`, form)
}

export function deleteCommissionRule(id: number) {
  return http.delete<{ message: string }>(`/commission/rules/${id}`)
}

/** One page of the statement's orders; the summary still covers the whole period. */
export interface PerformancePage extends Performance {
  total: number
  page: number
  pageSize: number
}

export function commissionPerformancePage(
  query: PeriodQuery & { anchor: string; page: number; pageSize: number },
) {
  return http.get<PerformancePage>('/commission/performance', query)
}

export function anchorRank(query: PeriodQuery) {
  return http.get<PerformanceSummary[]>('/commission/rank', query)
}

export function listSettlements(
  query: PeriodQuery & { anchor?: string; status?: string; page: number; pageSize: number },
) {
  return http.get<Page<Settlement>>('/commission/settlements', query)
}

export function createSettlement(form: SettlementForm) {
  return http.post<{ id: number; settle_no: string }>('/commission/settlements', form)
}

export function settleSettlement(id: number) {
  return http.post<{ message: string }>(`/commission/settlements/${id}/settle`)
}

export function voidSettlement(id: number, reason: string) {
  return http.post<{ message: string }>(`/commission/settlements/${id}/void`, { reason })
}

// The commission screens pick anchors from the session module's list.
export { anchorOptions } from './sessions'
