// The login state. Only the token, user name, role and the role's rights survive a restart;
// they live in local storage under the cv_ keys and are loaded from there when the page
// starts. Beside them, and kept after a logout, each account's mark of this station: a login
// that brings it is let in with the right password even while wrong ones tried elsewhere keep
// the name waiting.
import { defineStore } from 'pinia'
import * as authApi from '@/api/auth'
import { clearStoredLogin, kRightsKey, kRoleKey, kTokenKey, kUsernameKey } from '@/api/client'

/** The rights kept in storage, or [] when none are known yet. */
export function storedRights(): string[] {
  try {
    const rights: unknown = JSON.parse(localStorage.getItem(kRightsKey) ?? '[]')
    return Array.isArray(rights) ? rights.filter((r): r is string => typeof r === 'string') : []
  } catch {
    return []
  }
}

export function deviceKey(username: string) {
  return 'cv_device:' + username
}

export const useAuthStore = defineStore('auth', {
  state: () => ({
    token: localStorage.getItem(kTokenKey) ?? '',
    username: localStorage.getItem(kUsernameKey) ?? '',
    role: localStorage.getItem(kRoleKey) ?? '',
    rights: storedRights(),
  }),
  getters: {
    loggedIn: (state) => state.token !== '',
    isAdmin: (state) => state.role === 'admin',
    /** Whether the login may see cost figures (the server leaves them out otherwise). */
    seesCosts: (state) => state.rights.includes('costs'),
    /** Whether the login's role holds `right`; rights not known yet refuse nothing. */
    may: (state) => (right: string) => state.rights.length === 0 || state.rights.includes(right),
  },
  actions: {
    async login(username: string, password: string) {
      const name = username.trim()
      const device = localStorage.getItem(deviceKey(name)) ?? undefined
      const answer = await authApi.login(username, password, device)
      if (answer.device) localStorage.setItem(deviceKey(answer.username), answer.device)
      this.keep(answer)
      await this.loadMe()
    },
    /** Logs `username` in by its PIN in place of the current login. */
    async switchTo(username: string, pin: string) {
      this.keep(await authApi.switchUser(username, pin))
      await this.loadMe()
    },
    keep(answer: authApi.LoginAnswer) {
      this.token = answer.token
      this.username = answer.username
      this.role = answer.role || 'user'
      this.rights = []
      localStorage.setItem(kTokenKey, this.token)
      localStorage.setItem(kUsernameKey, this.username)
      localStorage.setItem(kRoleKey, this.role)
      localStorage.removeItem(kRightsKey)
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
      if (Array.isArray(answer.rights)) {
        this.rights = answer.rights
        localStorage.setItem(kRightsKey, JSON.stringify(answer.rights))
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
      this.rights = []
      clearStoredLogin()
    },
  },
})
