import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'

const login = vi.hoisted(() => vi.fn())
// A login asks who is logged in next, for the rights of the role.
const me = vi.hoisted(() => vi.fn(async () => ({ username: '', role: '', rights: [] })))
vi.mock('@/api/auth', () => ({ login, me, logout: vi.fn() }))

import { deviceKey, useAuthStore } from './auth'

beforeEach(() => {
  setActivePinia(createPinia())
  localStorage.clear()
  login.mockReset()
})

describe('the station mark of a login', () => {
  it('is kept per account, brought to the next login of that account and outlives a logout', async () => {
    login.mockResolvedValueOnce({ token: 't1', username: 'admin', role: 'admin', device: 'm1' })
    const store = useAuthStore()
    await store.login(' admin ', 'secret')
    expect(login).toHaveBeenLastCalledWith(' admin ', 'secret', undefined)
    expect(localStorage.getItem(deviceKey('admin'))).toBe('m1')

    await store.logout()
    login.mockResolvedValueOnce({ token: 't2', username: 'admin', role: 'admin', device: 'm2' })
    await store.login('admin', 'secret')
    expect(login).toHaveBeenLastCalledWith('admin', 'secret', 'm1')
    expect(localStorage.getItem(deviceKey('admin'))).toBe('m2')

    login.mockResolvedValueOnce({ token: 't3', username: 'qian', role: 'user', device: 'q1' })
    await store.login('qian', 'secret')
    expect(login).toHaveBeenLastCalledWith('qian', 'secret', undefined)
    expect(localStorage.getItem(deviceKey('admin'))).toBe('m2')
  })
})
