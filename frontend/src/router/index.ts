// The hash-mode router and its login guard. The guard reads the token from
// storage (not from the store) so that a 401 that cleared storage takes effect
// on the very next navigation. A screen whose right the stored rights lack leads to the start
// screen; the server refuses its requests anyway.
import {
  createRouter,
  createWebHashHistory,
  type RouteLocationNormalized,
  type RouteLocationRaw,
} from 'vue-router'
import { kTokenKey } from '@/api/client'
import { storedRights } from '@/stores/auth'
import { routes } from './routes'

/** Where the guard sends a navigation, or true to let it through. */
export function guardTarget(to: RouteLocationNormalized): true | RouteLocationRaw {
  const hasToken = !!localStorage.getItem(kTokenKey)
  if (to.path === '/login' && hasToken) return '/dashboard'
  if (!to.meta.public && !hasToken) return { path: '/login', query: { redirect: to.fullPath } }
  const rights = storedRights()
  if (to.meta.right && rights.length > 0 && !rights.includes(to.meta.right)) return '/dashboard'
  return true
}

export function createAppRouter() {
  const router = createRouter({ history: createWebHashHistory(), routes })
  router.beforeEach((to) => guardTarget(to))
  return router
}
