// Orders for the after-sale, review and customer tests: the SKU is written straight into the
// program's database as the catalogue stores it, the order goes through the order endpoint
// (which takes the goods out of stock and binds the buyer to a customer).
import type { CorvantaServer } from './fixture'

export interface SeededOrder {
  id: number
  order_no: string
}

function seedSku(server: CorvantaServer): number {
  const sql = `
    INSERT INTO base_product(code, name, cost_price, created_at, updated_at)
    VALUES('PE2E' || (SELECT COUNT(1) FROM base_product), '外套', 2000, '2026-01-01 00:00:00',
           '2026-01-01 00:00:00');
    INSERT INTO base_sku(product_id, sku_code, spec, cost_price, price, stock, created_at,
                         updated_at)
    VALUES((SELECT MAX(id) FROM base_product), 'SKU-E2E' || (SELECT COUNT(1) FROM base_sku), '黑色 L', 2000,
           5000, 20, '2026-01-01 00:00:00', '2026-01-01 00:00:00');
    SELECT MAX(id) FROM base_sku;`
  return Number(server.sql(sql).trim())
}

/** One order of the system session with one line of a new SKU. */
export async function seedOrder(
  server: CorvantaServer,
  token: string,
  o: { buyer: string; phone?: string; qty: number; price: number; session_id?: number },
): Promise<SeededOrder> {
  const sku = seedSku(server)
  const created = await server.api<{ id: number; order_no: string }>(
    'POST',
    '/orders',
    {
      session_id: o.session_id ?? 1,
      buyer_nickname: o.buyer,
      phone: o.phone ?? '13800000000',
      address: '杭州市西湖区',
      items: [{ sku_id: sku, qty: o.qty, price: o.price }],
    },
    token,
  )
  if (created.code !== 0 || !created.data) throw new Error('order refused: ' + created.msg)
  const detail = await server.api<{ order: { order_no: string } }>(
    'GET',
    `/orders/${created.data.id}`,
    undefined,
    token,
  )
  return { id: created.data.id, order_no: detail.data?.order.order_no ?? '' }
}
