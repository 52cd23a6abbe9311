// Account endpoints: the user list and its changes, the live logins (administrators), and the
// own password.
import { http } from './client'

export type Role = 'admin' | 'user' | 'finance' | 'entry' | 'packer'

export interface UserRow {
  id: number
  username: string
  role: Role | string
  status: number
  role_name: string
  status_name: string
}

/** A role with the rights it holds, as the server's table of roles lists it. */
export interface RoleRights {
  role: Role
  role_name: string
  rights: string[]
}

export interface LoginRow {
  key: string
  username: string
  role: string
  role_name: string
  station: string
  login_at: string
  last_seen: string
  /** The login this page is using. */
  current: boolean
}

export function listUsers() {
  return http.get<{ list: UserRow[]; roles: RoleRights[] }>('/users')
}

/** Changes the role of an account; its live logins end. */
export function setUserRole(id: number, role: Role) {
  return http.put<{ message: string }>(`/users/${id}/role`, { role })
}

export function listLogins() {
  return http.get<{ list: LoginRow[] }>('/logins')
}

export function endLogin(key: string) {
  return http.delete<{ message: string }>(`/logins/${key}`)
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
