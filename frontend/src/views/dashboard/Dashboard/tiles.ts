// The counters, shortcuts and backup text of the start screen, from the dashboard answer.
import type { Component } from 'vue'
import {
  Document,
  EditPen,
  FolderChecked,
  Money,
  Plus,
  Present,
  Search,
  Service,
  Van,
  VideoCamera,
  Warning,
} from '@element-plus/icons-vue'
import type { Dashboard, DashboardCards } from '@/api/stats'
import { formatMoneyGrouped } from '@/shared'

export interface StatCard {
  label: string
  value: string
  unit: string
  color: string
  icon: Component
  to?: string
}

/** The six counters in their fixed order; the two "today" cards lead nowhere. */
export function statCards(c: DashboardCards | undefined): StatCard[] {
  const count = (v: number | undefined) => String(v ?? 0)
  return [
    {
      label: '今日订单数',
      value: count(c?.today_orders),
      unit: '单',
      color: '#409eff',
      icon: Document,
    },
    {
      label: '今日销售额',
      value: formatMoneyGrouped(c?.today_sales),
      unit: '',
      color: '#f56c6c',
      icon: Money,
    },
    {
      label: '待发货',
      value: count(c?.pending_ship),
      unit: '单',
      color: '#e6a23c',
      icon: Van,
      to: '/orders/ship',
    },
    {
      label: '待售后',
      value: count(c?.pending_after),
      unit: '单',
      color: '#9254de',
      icon: Service,
      to: '/orders/aftersale',
    },
    {
      label: '进行中直播',
      value: count(c?.live_count),
      unit: '场',
      color: '#67c23a',
      icon: VideoCamera,
      to: '/live/sessions',
    },
    {
      label: '库存预警商品',
      value: count(c?.stock_warn),
      unit: '个',
      color: '#ff8f1f',
      icon: Warning,
      to: '/products/stock',
    },
  ]
}

export const kShortcuts = [
  { label: '新建直播场次', to: '/live/sessions', icon: Plus },
  { label: '录入订单', to: '/live/orders', icon: EditPen },
  { label: '样品领用', to: '/live/samples', icon: Present },
  { label: '库存查询', to: '/products/stock', icon: Search },
  { label: '备份数据', to: '/settings/backup', icon: FolderChecked },
]

export function backupText(d: Dashboard | undefined): string {
  return d?.last_backup_time
    ? '上次备份：' + d.last_backup_time + '，建议及时备份。'
    : '尚未进行过数据备份，建议立即备份。'
}

/** Every order to ship and open case counts, but samples only as far as they are listed. */
export function todoTotal(d: Dashboard | undefined): number {
  return (
    (d?.cards.pending_ship ?? 0) +
    (d?.cards.pending_after ?? 0) +
    (d?.pending_sample_list?.length ?? 0)
  )
}
