import { describe, expect, it } from 'vitest'
import type { Dashboard } from '@/api/stats'
import { backupText, statCards, todoTotal } from './tiles'

const cards = {
  today_orders: 3,
  today_sales: 123456,
  pending_ship: 12,
  pending_after: 4,
  live_count: 1,
  stock_warn: 0,
}

function dashboardWith(part: Partial<Dashboard>): Dashboard {
  return {
    cards,
    trend7: [],
    trend30: [],
    pie: [],
    pending_ship_list: [],
    pending_sample_list: [],
    pending_after_list: [],
    live_sessions: [],
    overdue_ship: 0,
    last_backup_time: '',
    backup_due: true,
    backup_days: -1,
    ...part,
  }
}

describe('start screen tiles', () => {
  it('shows the six counters in order, money as grouped yuan, and links only the open work', () => {
    const shown = statCards(cards)
    expect(shown.map((c) => [c.label, c.value, c.unit, c.to])).toEqual([
      ['今日订单数', '3', '单', undefined],
      ['今日销售额', '¥1,234.56', '', undefined],
      ['待发货', '12', '单', '/orders/ship'],
      ['待售后', '4', '单', '/orders/aftersale'],
      ['进行中直播', '1', '场', '/live/sessions'],
      ['库存预警商品', '0', '个', '/products/stock'],
    ])
    expect(statCards(undefined).map((c) => c.value)).toEqual(['0', '¥0.00', '0', '0', '0', '0'])
  })

  it('counts every shipment and case but only the listed samples', () => {
    const samples = Array.from({ length: 5 }, (_, i) => ({
      id: i,
      anchor_name: '小美',
      qty_borrow: 1,
      qty_return: 0,
      expected_return_time: '',
      product_name: '口红',
      spec: '默认',
      overdue: 0,
    }))
    expect(todoTotal(dashboardWith({ pending_sample_list: samples }))).toBe(21)
    expect(todoTotal(dashboardWith({ pending_sample_list: null }))).toBe(16)
  })

  it('words the backup reminder after the last backup', () => {
    expect(backupText(dashboardWith({}))).toBe('尚未进行过数据备份，建议立即备份。')
    expect(backupText(dashboardWith({ last_backup_time: '2026-12-13 09:00:00' }))).toBe(
      '上次备份：2026-12-13 09:00:00，建议及时备份。',
    )
  })
})
