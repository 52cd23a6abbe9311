// Money is integer cents everywhere; only display divides and only input
// multiplies (and rounds).

export type CentsLike = number | string | null | undefined

/** A cent amount in yuan with exactly two decimals: 12345 gives "123.45". */
export function formatYuan(cents: CentsLike): string {
  const value = cents === '' || cents == null ? 0 : Number(cents)
  if (!Number.isFinite(value)) return '0.00'
  return (value / 100).toFixed(2)
}

/** "¥" followed by formatYuan. */
export function formatMoney(cents: CentsLike): string {
  return '¥' + formatYuan(cents)
}

/**
 * "¥" and the yuan with thousands separators, for the large sums of the boards and the
 * ranking: 7488879190 gives "¥74,888,791.90".
 */
export function formatMoneyGrouped(cents: CentsLike): string {
  const [whole, fraction] = formatYuan(cents).split('.')
  return '¥' + whole.replace(/\B(?=(\d{3})+$)/g, ',') + '.' + fraction
}

/** A yuan amount (as charts hold them) shown like formatMoneyGrouped. */
export function formatYuanGrouped(yuan: number): string {
  return formatMoneyGrouped(Math.round(yuan * 100))
}

/**
 * A typed yuan amount as whole cents. The product is rounded at twelve
 * significant digits first so that binary fractions such as 1.005 * 100 =
 * 100.49999999999999 round the way the user typed them.
 */
export function yuanToCents(yuan: number | null | undefined): number {
  if (yuan == null || !Number.isFinite(yuan)) return 0
  return Math.round(Number((yuan * 100).toPrecision(12)))
}
