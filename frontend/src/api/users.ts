// Account endpoints: the user list and its changes (administrators), and the own password.
import { http } from './client'

export type Role = 'admin' | 'user'

export interface UserRow {
  id: number
  username: string
  role: Role | string
  status: number
  role_name: string
  status_name: string
}

export function listUsers() {
  return http.get<{ list: UserRow[] }>('/users')
}

export function createUser(username: string, role: Role, password: string) {
  return http.post<{ message: string }>('/users', { username, role, password })
}

/** `status` 1 enables, 0 disables. */
export function setUserStatus(id: number, status: 0 | 1) {
  return http.post<{ message: string }>(`/users/${id}/status`, { status })
}

export function resetUserPassword(id: number, newPassword: string) {
  return http.post<{ message: string }>(`/users/${id}/reset-password`, {
    new_password: newPassword,
  })
}

export function changeOwnPassword(oldPassword: string, newPassword: string) {
  return http.post<{ message: string }>('/auth/change-password', {
    old_password: oldPassword,
    new_password: newPassword,
  })
}
