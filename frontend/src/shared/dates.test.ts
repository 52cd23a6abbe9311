import { afterEach, describe, expect, it, vi } from 'vitest'
import { daysAgo, formatDate, formatDateTime, todayText } from './dates'

describe('formatDate / formatDateTime', () => {
  it.each([
    ['2026-01-05 08:09:10', 'YYYY-MM-DD', '2026-01-05'],
    ['2026-01-05', 'YYYY-MM-DD', '2026-01-05'],
    ['2026-01-05 08:09:10', 'MM/DD HH:mm', '01/05 08:09'],
    ['', 'YYYY-MM-DD', '-'],
    ['not a date', 'YYYY-MM-DD', 'not a date'],
  ])('formatDate(%j, %s) is %j', (text, pattern, expected) => {
    expect(formatDate(text, pattern)).toBe(expected)
  })

  it('uses year-month-day by default', () => {
    expect(formatDate('2026-12-20 15:30:00')).toBe('2026-12-20')
  })

  it.each([
    ['2026-01-05 08:09:10', '2026-01-05 08:09'],
    ['2026-01-05', '2026-01-05 00:00'],
    ['', '-'],
    [null, '-'],
  ])('formatDateTime(%j) is %j', (text, expected) => {
    expect(formatDateTime(text)).toBe(expected)
  })
})

describe('todayText / daysAgo', () => {
  afterEach(() => vi.useRealTimers())

  it('count back from the local date, across month and year ends', () => {
    vi.useFakeTimers()
    vi.setSystemTime(new Date(2026, 0, 2, 0, 30))
    expect(todayText()).toBe('2026-01-02')
    expect(daysAgo(0)).toBe('2026-01-02')
    expect(daysAgo(2)).toBe('2025-12-31')
    expect(daysAgo(30)).toBe('2025-12-03')
  })
})
