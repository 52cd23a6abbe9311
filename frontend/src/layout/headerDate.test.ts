import { describe, expect, it } from 'vitest'
import { headerDateText } from './headerDate'

describe('headerDateText', () => {
  it.each([
    [new Date(2026, 0, 4), '2026年01月04日 星期日'],
    [new Date(2026, 0, 5, 23, 59), '2026年01月05日 星期一'],
    [new Date(2026, 11, 19), '2026年12月19日 星期六'],
  ])('%s is %s', (at, text) => {
    expect(headerDateText(at)).toBe(text)
  })
})
