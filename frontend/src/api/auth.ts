// Login endpoints: /auth/login, /auth/me, /auth/logout.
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
