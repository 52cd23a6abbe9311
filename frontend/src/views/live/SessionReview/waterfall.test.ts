import { describe, expect, it } from 'vitest'
import { waterfallSeries } from './waterfall'

describe('waterfallSeries', () => {
  it('hangs each cost from the running total and draws totals from zero', () => {
    const s = waterfallSeries([
      { label: '销售额', value: 1000, total: true },
      { label: '成本', value: -300 },
      { label: '佣金', value: -100 },
      { label: '利润', value: 600, total: true },
    ])
    expect(s.labels).toEqual(['销售额', '成本', '佣金', '利润'])
    expect(s.base).toEqual([0, 700, 600, 0])
    expect(s.above).toEqual([1000, 300, 100, 600])
    expect(s.below).toEqual([0, 0, 0, 0])
  })

  it('splits a step that crosses zero and hangs steps below zero from their top', () => {
    const s = waterfallSeries([
      { label: '销售额', value: 200, total: true },
      { label: '成本', value: -500 },
      { label: '费用', value: -100 },
      { label: '利润', value: -400, total: true },
    ])
    expect(s.base).toEqual([0, 0, -300, 0])
    expect(s.above).toEqual([200, 200, 0, 0])
    expect(s.below).toEqual([0, -300, -100, -400])
  })
})
