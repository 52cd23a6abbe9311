// The colour kind of a status or type tag. Words not listed are "info".

export type TagType = 'primary' | 'success' | 'warning' | 'danger' | 'info'

const kTagTypes: Record<TagType, string[]> = {
  primary: ['已发货', '处理中', '换货'],
  success: ['已完成', '已下播', '已归还', '已结算', '正常', '启用', '已过账'],
  warning: ['待发货', '退款中', '未归还', '部分归还', '待处理', '未结算', '仅退款', '盘点中'],
  danger: ['直播中', '已损耗', '退货退款'],
  info: ['已退款', '已关闭', '待开播', '已取消', '已拒绝', '已作废', '停用'],
}

const kByWord = new Map<string, TagType>(
  (Object.entries(kTagTypes) as [TagType, string[]][]).flatMap(([type, words]) =>
    words.map((word) => [word, type] as const),
  ),
)

export function statusTagType(word: string | null | undefined): TagType {
  return (word && kByWord.get(word)) || 'info'
}
