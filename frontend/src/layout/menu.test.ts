import { describe, expect, it } from 'vitest'
import { menuFor, type MenuEntry } from './menu'

function labels(entries: MenuEntry[]) {
  return entries.map((e) =>
    e.items ? `${e.label}: ${e.items.map((i) => i.label).join(' ')}` : e.label,
  )
}

const kAll = [
  'read',
  'catalogue',
  'orders',
  'ship',
  'aftersales',
  'money',
  'costs',
  'export',
  'backup',
]

describe('side menu', () => {
  it('shows a plain user everything but the accounts, as before the roles', () => {
    expect(labels(menuFor('user', kAll))).toEqual(labels(menuFor('user')))
    expect(labels(menuFor('admin', [...kAll, 'admin'])).join('|')).toContain('用户管理')
    expect(labels(menuFor('user', kAll)).join('|')).not.toContain('用户管理')
  })

  it('shows a packer only the screens of its work', () => {
    expect(labels(menuFor('packer', ['read', 'ship', 'export']))).toEqual([
      '首页工作台',
      '订单售后: 订单列表 快递发货登记',
      '统计分析: 报表导出Excel',
      '系统设置: 打印模板设置 发货时限设置 关于我们',
    ])
  })

  it('shows the bookkeeper the money but not the order entry', () => {
    const menu = labels(
      menuFor('finance', ['read', 'catalogue', 'aftersales', 'money', 'costs', 'export', 'backup']),
    ).join('|')
    expect(menu).toContain('业绩核算: 主播业绩单 佣金设置 业绩统计报表')
    expect(menu).toContain('数据备份与恢复')
    expect(menu).not.toContain('直播订单录入')
    expect(menu).not.toContain('快递发货登记')
  })
})
