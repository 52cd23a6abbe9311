// How the order forms label a SKU option.
import type { SkuOption } from '@/api/skus'

/** 商品名 / 规格（编码，库存 n）: what the order-entry choice shows. */
export function entryLabel(s: SkuOption): string {
  const spec = s.spec ? ' / ' + s.spec : ''
  return `${s.product_name}${spec}（${s.sku_code || '-'}，库存 ${s.stock ?? 0}）`
}

/** 商品名 规格（编码）: what the amendment choice shows, for a SKU or an order's line of it. */
export function editLabel(s: Pick<SkuOption, 'product_name' | 'spec' | 'sku_code'>): string {
  return `${s.product_name} ${s.spec}（${s.sku_code}）`
}
