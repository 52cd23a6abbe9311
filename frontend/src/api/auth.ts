// Login endpoints: /auth/login, /auth/me, /auth/logout.
import { http, type RequestOptions } from './client'

export interface LoginAnswer {
  token: string
  username: string
  role?: string
}

export interface MeAnswer {
  username: string
  role: string
}

export function login(username: string, password: string) {
  return http.post<LoginAnswer>('/auth/login', { username, password })
}

export function me(options?: RequestOptions) {
  return http.get<MeAnswer>('/auth/me', undefined, options)
}

export function logout() {
  return http.post<{ message: string }>('/auth/logout', {}, { silent: true })
}
