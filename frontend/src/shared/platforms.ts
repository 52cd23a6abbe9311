// Filter choices the statistics boards share.
export const kPlatformOptions = [
  { label: '全部', value: '' },
  { label: '抖音', value: '抖音' },
  { label: '视频号', value: '视频号' },
  { label: '快手', value: '快手' },
  { label: '其他', value: '其他' },
]

/** A date range is complete when both ends are picked. */
export function rangeComplete(
  range: [string, string] | null | undefined,
): range is [string, string] {
  return !!range && !!range[0] && !!range[1]
}
