// Login endpoints: /auth/login, /auth/me, /auth/logout, and the PIN quick switch.
import { http, type RequestOptions } from './client'

export interface LoginAnswer {
  token: string
  username: string
  role?: string
  // The mark of this station for the account, to bring to its next login.
  device?: string
}

export interface MeAnswer {
  username: string
  role: string
  /** The names of the rights the role holds ("read", "ship", …). */
  rights: string[]
}

export interface PinUser {
  username: string
  role: string
  role_name: string
}

export function login(username: string, password: string, device?: string) {
  return http.post<LoginAnswer>(
    '/auth/login',
    device ? { username, password, device } : { username, password },
  )
}

export function me(options?: RequestOptions) {
  return http.get<MeAnswer>('/auth/me', undefined, options)
}

export function logout() {
  return http.post<{ message: string }>('/auth/logout', {}, { silent: true })
}

/** Sets the caller's own PIN (4 to 6 digits). */
export function setPin(pin: string) {
  return http.put<{ message: string }>('/auth/pin', { pin })
}

/** The enabled accounts that have a PIN. */
export function pinUsers() {
  return http.get<{ list: PinUser[] }>('/auth/pin-users')
}

/** A new login for `username` by its PIN; the caller's login ends. */
export function switchUser(username: string, pin: string) {
  return http.post<LoginAnswer>('/auth/switch', { username, pin })
}
