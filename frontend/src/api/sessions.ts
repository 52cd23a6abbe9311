// Live sessions: the register, its lifecycle and the session and anchor option lists.
import { http, type Page } from './client'

export interface SessionRow {
  id: number
  session_no: string
  title: string
  anchor_name: string
  platform: string
  start_time: string
  end_time: string
  plan_end_time: string
  main_product_ids: string
  main_products: string
  status: string
  is_system: number
  remark: string
  order_count: number
  revenue: number
}

export interface SessionOption {
  id: number
  session_no: string
  title: string
  status: string
  anchor_name: string
  platform: string
  start_time: string
}

export interface SessionFilters {
  keyword?: string
  status?: string
  anchor?: string
  platform?: string
  start?: string
  end?: string
  page?: number
  pageSize?: number
}

export interface SessionForm {
  title: string
  anchor_name: string
  platform: string
  start_time: string
  end_time: string
  plan_end_time: string
  main_product_ids: string
  main_products: string
  remark: string
}

export const kSessionStatuses = ['待开播', '直播中', '已下播', '已取消']
export const kPlatforms = ['抖音', '视频号', '快手', '其他']

export function listSessions(filters: SessionFilters) {
  return http.get<Page<SessionRow>>('/sessions', { ...filters })
}

export function sessionOptions() {
  return http.get<SessionOption[]>('/session/options')
}

export function anchorOptions() {
  return http.get<string[]>('/anchor/options')
}

export function createSession(form: SessionForm) {
  return http.post<{ id: number }>('/sessions', form)
}

export function updateSession(id: number, form: SessionForm) {
  return http.put<{ message: string }>(`/sessions/${id}`, form)
}

export function deleteSession(id: number) {
  return http.delete<{ message: string }>(`/sessions/${id}`)
}

export function startSession(id: number) {
  return http.post<{ message: string; start_time: string }>(`/sessions/${id}/start`)
}

export function endSession(id: number) {
  return http.post<{ message: string; end_time: string }>(`/sessions/${id}/end`)
}

export function cancelSession(id: number) {
  return http.post<{ message: string }>(`/sessions/${id}/cancel`)
}
