// The side menu, generated from the route table: one entry per route group in the order the
// groups first appear, each route a menu item with its title. A group of a single route is a
// single entry named after the route. Routes marked adminMenu are listed only for
// administrators (the routes themselves stay open to every logged-in user); a route that names
// a right is listed only for a role that holds it.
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
import { frameRoutes } from '@/router/routes'

export interface MenuItem {
  path: string
  label: string
  adminOnly?: boolean
  right?: string
}

export interface MenuEntry {
  label: string
  icon: Component
  /** A single entry has a path and no items. */
  path?: string
  items?: MenuItem[]
}

const kGroupIcons: Record<string, Component> = {
  工作台: HomeFilled,
  商品管理: Goods,
  直播管理: VideoCamera,
  订单售后: Tickets,
  业绩核算: TrendCharts,
  客户管理: User,
  统计分析: DataAnalysis,
  系统设置: Setting,
}

function groupedMenu(): MenuEntry[] {
  const groups = new Map<string, MenuItem[]>()
  for (const route of frameRoutes) {
    const group = route.meta?.group ?? ''
    const item: MenuItem = { path: '/' + route.path, label: route.meta?.title ?? '' }
    if (route.meta?.adminMenu) item.adminOnly = true
    if (route.meta?.right) item.right = route.meta.right
    groups.set(group, [...(groups.get(group) ?? []), item])
  }
  return [...groups].map(([group, items]) => ({
    label: group,
    icon: kGroupIcons[group] ?? Setting,
    items,
  }))
}

const menuGroups = groupedMenu()

/**
 * The entries a user with this role and these rights sees; a group none of whose screens the
 * role may open is left out. Rights not known yet (an older stored login) hide nothing.
 */
export function menuFor(role: string, rights: string[] = []): MenuEntry[] {
  const admin = role === 'admin'
  const mayOpen = (i: MenuItem) =>
    (admin || !i.adminOnly) && (!i.right || rights.length === 0 || rights.includes(i.right))
  return menuGroups.flatMap((group): MenuEntry[] => {
    const items = group.items!.filter(mayOpen)
    if (items.length === 0) return []
    const only = group.items!.length === 1 ? items[0] : undefined
    return [only ? { label: only.label, icon: group.icon, path: only.path } : { ...group, items }]
  })
}
