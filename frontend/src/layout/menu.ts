// The side menu's entries, in display order. "用户管理" is listed only for
// administrators; the route itself stays open to every logged-in user.
import type { Component } from 'vue'
import {
  DataAnalysis,
  Goods,
  HomeFilled,
  Setting,
  Tickets,
  TrendCharts,
  User,
  VideoCamera,
} from '@element-plus/icons-vue'

export interface MenuItem {
  path: string
  label: string
  adminOnly?: boolean
}

export interface MenuEntry {
  label: string
  icon: Component
  /** A single entry has a path and no items. */
  path?: string
  items?: MenuItem[]
}

export const menuEntries: MenuEntry[] = [
  { label: '首页工作台', icon: HomeFilled, path: '/dashboard' },
  {
    label: '商品管理',
    icon: Goods,
    items: [
      { path: '/products', label: '商品档案' },
      { path: '/products/sku', label: 'SKU规格管理' },
      { path: '/products/stock', label: '库存管理' },
      { path: '/products/suppliers', label: '供应商管理' },
    ],
  },
  {
    label: '直播管理',
    icon: VideoCamera,
    items: [
      { path: '/live/sessions', label: '直播场次登记' },
      { path: '/live/orders', label: '直播订单录入' },
      { path: '/live/samples', label: '样品领用归还' },
      { path: '/live/review', label: '直播复盘' },
    ],
  },
  {
    label: '订单售后',
    icon: Tickets,
    items: [
      { path: '/orders/list', label: '订单列表' },
      { path: '/orders/aftersale', label: '退换货管理' },
      { path: '/orders/ship', label: '快递发货登记' },
    ],
  },
  {
    label: '业绩核算',
    icon: TrendCharts,
    items: [
      { path: '/performance/anchor', label: '主播业绩单' },
      { path: '/performance/commission', label: '佣金设置' },
      { path: '/performance/report', label: '业绩统计报表' },
    ],
  },
  {
    label: '客户管理',
    icon: User,
    items: [
      { path: '/customers', label: '客户档案' },
      { path: '/customers/reconcile', label: '客户对账查询' },
    ],
  },
  {
    label: '统计分析',
    icon: DataAnalysis,
    items: [
      { path: '/stats/sales', label: '销售看板' },
      { path: '/stats/hot', label: '商品热销排行' },
      { path: '/stats/sessions', label: '直播场次营收对比' },
      { path: '/stats/export', label: '报表导出Excel' },
    ],
  },
  {
    label: '系统设置',
    icon: Setting,
    items: [
      { path: '/settings/users', label: '用户管理', adminOnly: true },
      { path: '/settings/backup', label: '数据备份与恢复' },
      { path: '/settings/print', label: '打印模板设置' },
      { path: '/settings/shipping', label: '发货时限设置' },
      { path: '/settings/about', label: '关于我们' },
    ],
  },
]

/** The entries a user with this role sees. */
export function menuFor(role: string): MenuEntry[] {
  const admin = role === 'admin'
  return menuEntries.map((entry) =>
    entry.items ? { ...entry, items: entry.items.filter((i) => admin || !i.adminOnly) } : entry,
  )
}
