// Every route of the program, one entry each, with its screen loaded on first
// use from `@/views/<group>/<RouteName>/index.vue`.
import type { RouteComponent, RouteRecordRaw } from 'vue-router'

declare module 'vue-router' {
  interface RouteMeta {
    title?: string
    group?: string
    public?: boolean
    /** Listed in the side menu for administrators only; the route stays open to everyone. */
    adminMenu?: boolean
    /** The right the screen's work needs: without it the screen is neither listed nor opened. */
    right?: string
  }
}

type Lazy = RouteComponent | (() => Promise<RouteComponent | { default: RouteComponent }>)

function page(
  path: string,
  name: string,
  title: string,
  group: string,
  component: Lazy,
  extra: { adminMenu?: boolean; right?: string } = {},
) {
  return { path, name, component, meta: { title, group, ...extra } } as RouteRecordRaw
}

export const frameRoutes: RouteRecordRaw[] = [
  page(
    'dashboard',
    'Dashboard',
    '首页工作台',
    '工作台',
    () => import('@/views/dashboard/Dashboard/index.vue'),
  ),
  page(
    'products',
    'ProductList',
    '商品档案',
    '商品管理',
    () => import('@/views/products/ProductList/index.vue'),
    { right: 'catalogue' },
  ),
  page(
    'products/sku',
    'SkuManage',
    'SKU规格管理',
    '商品管理',
    () => import('@/views/products/SkuManage/index.vue'),
    { right: 'catalogue' },
  ),
  page(
    'products/stock',
    'StockManage',
    '库存管理',
    '商品管理',
    () => import('@/views/products/StockManage/index.vue'),
    { right: 'catalogue' },
  ),
  page(
    'products/stockcount',
    'StockCount',
    '库存盘点',
    '商品管理',
    () => import('@/views/products/StockCount/index.vue'),
    { right: 'catalogue' },
  ),
  page(
    'products/suppliers',
    'SupplierList',
    '供应商管理',
    '商品管理',
    () => import('@/views/products/SupplierList/index.vue'),
    { right: 'catalogue' },
  ),
  page(
    'live/sessions',
    'SessionList',
    '直播场次登记',
    '直播管理',
    () => import('@/views/live/SessionList/index.vue'),
    { right: 'orders' },
  ),
  page(
    'live/orders',
    'OrderEntry',
    '直播订单录入',
    '直播管理',
    () => import('@/views/live/OrderEntry/index.vue'),
    { right: 'orders' },
  ),
  page(
    'live/samples',
    'SampleManage',
    '样品领用归还',
    '直播管理',
    () => import('@/views/live/SampleManage/index.vue'),
    { right: 'catalogue' },
  ),
  page(
    'live/review',
    'SessionReview',
    '直播复盘',
    '直播管理',
    () => import('@/views/live/SessionReview/index.vue'),
    { right: 'orders' },
  ),
  page(
    'orders/list',
    'OrderList',
    '订单列表',
    '订单售后',
    () => import('@/views/orders/OrderList/index.vue'),
  ),
  page(
    'orders/aftersale',
    'AfterSaleList',
    '退换货管理',
    '订单售后',
    () => import('@/views/orders/AfterSaleList/index.vue'),
    { right: 'aftersales' },
  ),
  page(
    'orders/ship',
    'ShipManage',
    '快递发货登记',
    '订单售后',
    () => import('@/views/orders/ShipManage/index.vue'),
    { right: 'ship' },
  ),
  page(
    'performance/anchor',
    'AnchorPerformance',
    '主播业绩单',
    '业绩核算',
    () => import('@/views/performance/AnchorPerformance/index.vue'),
    { right: 'money' },
  ),
  page(
    'performance/commission',
    'CommissionRule',
    '佣金设置',
    '业绩核算',
    () => import('@/views/performance/CommissionRule/index.vue'),
    { right: 'money' },
  ),
  page(
    'performance/report',
    'PerformanceReport',
    '业绩统计报表',
    '业绩核算',
    () => import('@/views/performance/PerformanceReport/index.vue'),
    { right: 'money' },
  ),
  page(
    'customers',
    'CustomerList',
    '客户档案',
    '客户管理',
    () => import('@/views/customers/CustomerList/index.vue'),
    { right: 'orders' },
  ),
  page(
    'customers/reconcile',
    'CustomerReconcile',
    '客户对账查询',
    '客户管理',
    () => import('@/views/customers/CustomerReconcile/index.vue'),
    { right: 'money' },
  ),
  page(
    'stats/sales',
    'SalesBoard',
    '销售看板',
    '统计分析',
    () => import('@/views/stats/SalesBoard/index.vue'),
    { right: 'money' },
  ),
  page(
    'stats/hot',
    'HotProducts',
    '商品热销排行',
    '统计分析',
    () => import('@/views/stats/HotProducts/index.vue'),
    { right: 'money' },
  ),
  page(
    'stats/sessions',
    'SessionCompare',
    '直播场次营收对比',
    '统计分析',
    () => import('@/views/stats/SessionCompare/index.vue'),
    { right: 'money' },
  ),
  page(
    'stats/profit',
    'SessionProfit',
    '场次利润',
    '统计分析',
    () => import('@/views/stats/SessionProfit/index.vue'),
    { right: 'costs' },
  ),
  page(
    'stats/export',
    'ReportExport',
    '报表导出Excel',
    '统计分析',
    () => import('@/views/stats/ReportExport/index.vue'),
    { right: 'export' },
  ),
  page(
    'settings/users',
    'UserManage',
    '用户管理',
    '系统设置',
    () => import('@/views/settings/UserManage/index.vue'),
    { adminMenu: true },
  ),
  page(
    'settings/backup',
    'BackupRestore',
    '数据备份与恢复',
    '系统设置',
    () => import('@/views/settings/BackupRestore/index.vue'),
    { right: 'backup' },
  ),
  page(
    'settings/print',
    'PrintTemplate',
    '打印模板设置',
    '系统设置',
    () => import('@/views/settings/PrintTemplate/index.vue'),
    { right: 'ship' },
  ),
  page(
    'settings/shipping',
    'ShipDeadline',
    '发货时限设置',
    '系统设置',
    () => import('@/views/settings/ShipDeadline/index.vue'),
    { right: 'ship' },
  ),
  page(
    'settings/lan',
    'LanAccess',
    '局域网访问',
    '系统设置',
    () => import('@/views/settings/LanAccess/index.vue'),
    { adminMenu: true, right: 'admin' },
  ),
  page(
    'settings/about',
    'About',
    '关于我们',
    '系统设置',
    () => import('@/views/settings/About/index.vue'),
  ),
]

export const routes: RouteRecordRaw[] = [
  {
    path: '/login',
    name: 'Login',
    component: () => import('@/views/auth/Login/index.vue'),
    meta: { title: '登录系统', public: true },
  },
  {
    path: '/',
    component: () => import('@/layout/MainLayout.vue'),
    redirect: '/dashboard',
    children: frameRoutes,
  },
  { path: '/:pathMatch(.*)*', redirect: '/dashboard' },
]
