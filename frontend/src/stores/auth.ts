// The login state. Only the token, user name and role survive a restart; they
// live in local storage under the three cv_ keys and are loaded from there
// when the page starts. Beside them, and kept after a logout, each account's
// mark of this station: a login that brings it is let in with the right
// password even while wrong ones tried elsewhere keep the name waiting.
import { defineStore } from 'pinia'
import * as authApi from '@/api/auth'
import { clearStoredLogin, kRoleKey, kTokenKey, kUsernameKey } from '@/api/client'

export function deviceKey(username: string) {
  return 'cv_device:' + username
}

export const useAuthStore = defineStore('auth', {
  state: () => ({
    token: localStorage.getItem(kTokenKey) ?? '',
    username: localStorage.getItem(kUsernameKey) ?? '',
    role: localStorage.getItem(kRoleKey) ?? '',
  }),
  getters: {
    loggedIn: (state) => state.token !== '',
    isAdmin: (state) => state.role === 'admin',
  },
  actions: {
    async login(username: string, password: string) {
      const name = username.trim()
      const device = localStorage.getItem(deviceKey(name)) ?? undefined
      const answer = await authApi.login(username, password, device)
      if (answer.device) localStorage.setItem(deviceKey(answer.username), answer.device)
      this.token = answer.token
      this.username = answer.username
      this.role = answer.role || 'user'
      localStorage.setItem(kTokenKey, this.token)
      localStorage.setItem(kUsernameKey, this.username)
      localStorage.setItem(kRoleKey, this.role)
    },
    async loadMe() {
      const answer = await authApi.me()
      if (answer.username) {
        this.username = answer.username
        localStorage.setItem(kUsernameKey, answer.username)
      }
      if (answer.role) {
        this.role = answer.role
        localStorage.setItem(kRoleKey, answer.role)
      }
    },
    async logout() {
      try {
        await authApi.logout()
      } catch {
        // Logging out ends the local state whatever the server says.
      }
      this.clear()
    },
    clear() {
      this.token = ''
      this.username = ''
      this.role = ''
      clearStoredLogin()
    },
  },
})
