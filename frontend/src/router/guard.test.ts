import { beforeEach, describe, expect, it } from 'vitest'
import { createMemoryHistory, createRouter } from 'vue-router'
import { guardTarget } from './index'
import { routes } from './routes'

function router() {
  const r = createRouter({ history: createMemoryHistory(), routes })
  r.beforeEach((to) => guardTarget(to))
  return r
}

beforeEach(() => localStorage.clear())

describe('route guard', () => {
  it.each([
    ['/orders/list', '/login?redirect=/orders/list'],
    ['/stats/sales?x=1', '/login?redirect=/stats/sales?x=1'],
    ['/', '/login?redirect=/dashboard'],
    ['/login', '/login'],
  ])('without a token %s lands on %s', async (asked, landed) => {
    const r = router()
    await r.push(asked)
    expect(decodeURIComponent(r.currentRoute.value.fullPath)).toBe(landed)
  })

  it.each([
    ['/login', '/dashboard'],
    ['/', '/dashboard'],
    ['/no/such/page', '/dashboard'],
    ['/settings/users', '/settings/users'],
  ])('with a token %s lands on %s', async (asked, landed) => {
    localStorage.setItem('cv_token', 't')
    const r = router()
    await r.push(asked)
    expect(r.currentRoute.value.fullPath).toBe(landed)
  })

  it.each([
    ['/orders/ship', '/orders/ship'],
    ['/orders/list', '/orders/list'],
    ['/stats/sales', '/dashboard'],
    ['/products', '/dashboard'],
    ['/settings/backup', '/dashboard'],
  ])('a packer asking for %s lands on %s', async (asked, landed) => {
    localStorage.setItem('cv_token', 't')
    localStorage.setItem('cv_rights', JSON.stringify(['read', 'ship', 'export']))
    const r = router()
    await r.push(asked)
    expect(r.currentRoute.value.fullPath).toBe(landed)
  })
})
