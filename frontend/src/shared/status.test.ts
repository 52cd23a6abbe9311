import { describe, expect, it } from 'vitest'
import { statusTagType } from './status'

describe('statusTagType', () => {
  const table: [string, string[]][] = [
    ['primary', ['已发货', '处理中', '换货']],
    ['success', ['已完成', '已下播', '已归还', '已结算', '正常', '启用']],
    ['warning', ['待发货', '退款中', '未归还', '部分归还', '待处理', '未结算', '仅退款']],
    ['danger', ['直播中', '已损耗', '退货退款']],
    ['info', ['已退款', '已关闭', '待开播', '已取消', '已拒绝', '已作废', '停用']],
  ]
  it.each(table)('%s words', (kind, words) => {
    for (const word of words) expect(statusTagType(word), word).toBe(kind)
  })

  it.each(['未知状态', '', ' 已完成', null, undefined])('unlisted %j is info', (word) => {
    expect(statusTagType(word)).toBe('info')
  })
})
