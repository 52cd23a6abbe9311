// The hash-mode router and its login guard. The guard reads the token from
// storage (not from the store) so that a 401 that cleared storage takes effect
// on the very next navigation. It does not check roles.
import {
  createRouter,
  createWebHashHistory,
  type RouteLocationNormalized,
  type RouteLocationRaw,
} from 'vue-router'
import { kTokenKey } from '@/api/client'
import { routes } from './routes'

/** Where the guard sends a navigation, or true to let it through. */
export function guardTarget(to: RouteLocationNormalized): true | RouteLocationRaw {
  const hasToken = !!localStorage.getItem(kTokenKey)
  if (to.path === '/login' && hasToken) return '/dashboard'
  if (!to.meta.public && !hasToken) return { path: '/login', query: { redirect: to.fullPath } }
  return true
}

export function createAppRouter() {
  const router = createRouter({ history: createWebHashHistory(), routes })
  router.beforeEach((to) => guardTarget(to))
  return router
}
