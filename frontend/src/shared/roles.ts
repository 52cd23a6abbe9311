// The roles an account may have and the rights they hold, as the screens name them. Which role
// holds which right is the server's (GET /users answers the table).
import type { Role } from '@/api/users'

export const kRoleOptions: { value: Role; label: string }[] = [
  { value: 'admin', label: '管理员' },
  { value: 'user', label: '普通用户' },
  { value: 'finance', label: '财务' },
  { value: 'entry', label: '录单员' },
  { value: 'packer', label: '打包员' },
]

/** The rights in the order of the table of roles, with what each lets a role do. */
export const kRightLabels: { right: string; label: string }[] = [
  { right: 'read', label: '查看订单、商品与发货' },
  { right: 'catalogue', label: '商品、库存、供应商与样品' },
  { right: 'orders', label: '直播场次、订单录入与客户' },
  { right: 'ship', label: '发货与打印' },
  { right: 'aftersales', label: '售后登记与处理' },
  { right: 'money', label: '佣金、对账、统计与日志' },
  { right: 'costs', label: '查看成本与毛利' },
  { right: 'export', label: '导出报表' },
  { right: 'backup', label: '数据备份' },
  { right: 'admin', label: '用户、系统设置与恢复' },
]

export function roleLabel(role: string): string {
  return kRoleOptions.find((o) => o.value === role)?.label ?? '普通用户'
}
