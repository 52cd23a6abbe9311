-- Every statement is idempotent: running the whole script on an existing file changes nothing.

CREATE TABLE IF NOT EXISTS schema_version (
  version INTEGER NOT NULL,
  applied_at TEXT NOT NULL DEFAULT ''
);

CREATE TABLE IF NOT EXISTS sys_user (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  username TEXT NOT NULL DEFAULT '',
  password TEXT NOT NULL DEFAULT '',
  role TEXT NOT NULL DEFAULT 'admin',
  status INTEGER NOT NULL DEFAULT 1
);
CREATE UNIQUE INDEX IF NOT EXISTS uk_user_username ON sys_user(username);

CREATE TABLE IF NOT EXISTS sys_config (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL DEFAULT ''
);

CREATE TABLE IF NOT EXISTS sys_log (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  username TEXT NOT NULL DEFAULT '管理员',
  module TEXT NOT NULL DEFAULT '',
  action TEXT NOT NULL DEFAULT '',
  object_id TEXT NOT NULL DEFAULT '',
  content TEXT NOT NULL DEFAULT '',
  create_time TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_sys_log_time ON sys_log(create_time);
-- The log rows of one object (an order's detail lists its own) without a pass over the log.
CREATE INDEX IF NOT EXISTS idx_sys_log_object ON sys_log(object_id, module);

CREATE TABLE IF NOT EXISTS base_supplier (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL DEFAULT '',
  contact TEXT NOT NULL DEFAULT '',
  phone TEXT NOT NULL DEFAULT '',
  goods TEXT NOT NULL DEFAULT '',
  settle_type TEXT NOT NULL DEFAULT '现结',
  settle_remark TEXT NOT NULL DEFAULT '',
  deleted INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL DEFAULT ''
);

CREATE TABLE IF NOT EXISTS base_product (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  code TEXT NOT NULL DEFAULT '',
  name TEXT NOT NULL DEFAULT '',
  category TEXT NOT NULL DEFAULT '',
  unit TEXT NOT NULL DEFAULT '件',
  image TEXT NOT NULL DEFAULT '',
  cost_price INTEGER NOT NULL DEFAULT 0,
  sale_price INTEGER NOT NULL DEFAULT 0,
  live_price INTEGER NOT NULL DEFAULT 0,
  warn_stock INTEGER NOT NULL DEFAULT 0,
  supplier_id INTEGER NOT NULL DEFAULT 0,
  status INTEGER NOT NULL DEFAULT 1,
  remark TEXT NOT NULL DEFAULT '',
  deleted INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL DEFAULT ''
);
CREATE UNIQUE INDEX IF NOT EXISTS uk_product_code ON base_product(code) WHERE deleted = 0;
CREATE INDEX IF NOT EXISTS idx_product_category ON base_product(category);

CREATE TABLE IF NOT EXISTS base_sku (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  product_id INTEGER NOT NULL DEFAULT 0,
  sku_code TEXT NOT NULL DEFAULT '',
  spec TEXT NOT NULL DEFAULT '',
  cost_price INTEGER NOT NULL DEFAULT 0,
  price INTEGER NOT NULL DEFAULT 0,
  stock INTEGER NOT NULL DEFAULT 0,
  deleted INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL DEFAULT ''
);
CREATE UNIQUE INDEX IF NOT EXISTS uk_sku_code ON base_sku(sku_code) WHERE deleted = 0;
CREATE INDEX IF NOT EXISTS idx_sku_product ON base_sku(product_id);

CREATE TABLE IF NOT EXISTS stock_flow (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  product_id INTEGER NOT NULL DEFAULT 0,
  sku_id INTEGER NOT NULL DEFAULT 0,
  change_type TEXT NOT NULL DEFAULT '',
  direction TEXT NOT NULL DEFAULT 'in',
  qty INTEGER NOT NULL DEFAULT 0,
  before_qty INTEGER NOT NULL DEFAULT 0,
  after_qty INTEGER NOT NULL DEFAULT 0,
  source_no TEXT NOT NULL DEFAULT '',
  operator TEXT NOT NULL DEFAULT '管理员',
  remark TEXT NOT NULL DEFAULT '',
  create_time TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_flow_sku ON stock_flow(sku_id);
CREATE INDEX IF NOT EXISTS idx_flow_time ON stock_flow(create_time);
-- The ledger list always keeps rows with a product, and filters by product.
CREATE INDEX IF NOT EXISTS idx_flow_product ON stock_flow(product_id);

CREATE TABLE IF NOT EXISTS live_session (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  session_no TEXT NOT NULL DEFAULT '',
  title TEXT NOT NULL DEFAULT '',
  anchor_name TEXT NOT NULL DEFAULT '',
  platform TEXT NOT NULL DEFAULT '抖音',
  start_time TEXT NOT NULL DEFAULT '',
  end_time TEXT NOT NULL DEFAULT '',
  plan_end_time TEXT NOT NULL DEFAULT '',
  main_product_ids TEXT NOT NULL DEFAULT '',
  main_products TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT '待开播',
  is_system INTEGER NOT NULL DEFAULT 0,
  remark TEXT NOT NULL DEFAULT '',
  review_note TEXT NOT NULL DEFAULT '',
  review_time TEXT NOT NULL DEFAULT '',
  deleted INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_session_status ON live_session(status);

-- The costs a live session carries beside its orders: paid promotion, venue, staff, others.
CREATE TABLE IF NOT EXISTS session_cost (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  session_id INTEGER NOT NULL DEFAULT 0,
  kind TEXT NOT NULL DEFAULT '其他',
  amount INTEGER NOT NULL DEFAULT 0,
  remark TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_session_cost_session ON session_cost(session_id, kind, amount);

CREATE TABLE IF NOT EXISTS base_customer (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  nickname TEXT NOT NULL DEFAULT '',
  phone TEXT NOT NULL DEFAULT '',
  address TEXT NOT NULL DEFAULT '',
  platform_account TEXT NOT NULL DEFAULT '',
  tag TEXT NOT NULL DEFAULT '',
  remark TEXT NOT NULL DEFAULT '',
  deleted INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_customer_phone ON base_customer(phone);
CREATE INDEX IF NOT EXISTS idx_customer_nick ON base_customer(nickname);

CREATE TABLE IF NOT EXISTS live_order (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  order_no TEXT NOT NULL DEFAULT '',
  session_id INTEGER NOT NULL DEFAULT 0,
  session_title TEXT NOT NULL DEFAULT '',
  customer_id INTEGER NOT NULL DEFAULT 0,
  buyer_nickname TEXT NOT NULL DEFAULT '',
  phone TEXT NOT NULL DEFAULT '',
  address TEXT NOT NULL DEFAULT '',
  goods_amount INTEGER NOT NULL DEFAULT 0,
  freight INTEGER NOT NULL DEFAULT 0,
  total_amount INTEGER NOT NULL DEFAULT 0,
  refund_amount INTEGER NOT NULL DEFAULT 0,
  free_shipping INTEGER NOT NULL DEFAULT 0,
  is_sample INTEGER NOT NULL DEFAULT 0,
  order_type TEXT NOT NULL DEFAULT '直播订单',
  status TEXT NOT NULL DEFAULT '待发货',
  anchor_name TEXT NOT NULL DEFAULT '',
  platform TEXT NOT NULL DEFAULT '',
  remark TEXT NOT NULL DEFAULT '',
  deleted INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL DEFAULT ''
);
CREATE UNIQUE INDEX IF NOT EXISTS uk_order_no ON live_order(order_no) WHERE deleted = 0;
-- Every order number by its length, deleted rows included: the next number of the day is the
-- largest of each length within the day's range, one seek per length, which neither the
-- partial unique index above nor a plain index of the column can serve (a plain range holds
-- every number of the day). It replaces idx_order_no.
DROP INDEX IF EXISTS idx_order_no;
CREATE INDEX IF NOT EXISTS idx_order_no_length ON live_order(length(order_no), order_no);
-- A session's orders with the figures its profit sums, so that the profit of one session or of
-- all of them reads the orders from the index alone, and the commission of one anchor's orders
-- in a set of sessions seeks them by session and anchor. It replaces idx_order_session.
DROP INDEX IF EXISTS idx_order_session;
CREATE INDEX IF NOT EXISTS idx_order_session_figures
  ON live_order(session_id, anchor_name, deleted, status, goods_amount, total_amount, refund_amount);
CREATE INDEX IF NOT EXISTS idx_order_time ON live_order(created_at);
CREATE INDEX IF NOT EXISTS idx_order_status ON live_order(status);
-- The order list filtered by status alone counts from the index, without reading the rows.
CREATE INDEX IF NOT EXISTS idx_order_status_live ON live_order(status, deleted);
-- An anchor's orders by time with the figures the ranking sums and the other columns of the
-- performance statement: both read one anchor at a time from the index alone (a whole
-- statement would otherwise read a row from nearly every page of the table), and the ranking
-- walks the distinct anchor names along it. It replaces idx_order_anchor and
-- idx_order_anchor_figures, which lacked the statement's texts.
DROP INDEX IF EXISTS idx_order_anchor;
DROP INDEX IF EXISTS idx_order_anchor_figures;
CREATE INDEX IF NOT EXISTS idx_order_anchor_statement
  ON live_order(anchor_name, created_at, deleted, status, goods_amount, total_amount,
                refund_amount, freight, order_no, buyer_nickname);
-- Orders by time with the figures the dashboard, the report boards and the reconciliation sum
-- (the last by customer), so that a window of days is read from the index alone. It replaces
-- idx_order_time_figures, which lacked the customer.
DROP INDEX IF EXISTS idx_order_time_figures;
CREATE INDEX IF NOT EXISTS idx_order_time_sums
  ON live_order(created_at, deleted, status, platform, total_amount, refund_amount, customer_id);
-- A customer's orders with the figures the customer list, detail and reconciliation sum, so
-- that those reads never touch the order rows themselves.
CREATE INDEX IF NOT EXISTS idx_order_customer
  ON live_order(customer_id, deleted, status, created_at, total_amount, refund_amount);

CREATE TABLE IF NOT EXISTS live_order_item (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  order_id INTEGER NOT NULL DEFAULT 0,
  product_id INTEGER NOT NULL DEFAULT 0,
  sku_id INTEGER NOT NULL DEFAULT 0,
  product_name TEXT NOT NULL DEFAULT '',
  sku_code TEXT NOT NULL DEFAULT '',
  spec TEXT NOT NULL DEFAULT '',
  qty INTEGER NOT NULL DEFAULT 0,
  price INTEGER NOT NULL DEFAULT 0,
  cost_price INTEGER NOT NULL DEFAULT 0,
  amount INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_item_order ON live_order_item(order_id);
CREATE INDEX IF NOT EXISTS idx_item_sku ON live_order_item(sku_id);
-- An order's lines with what the product reports sum, for the same reason.
CREATE INDEX IF NOT EXISTS idx_item_order_figures
  ON live_order_item(order_id, product_id, product_name, qty, amount, cost_price);

CREATE TABLE IF NOT EXISTS sample_record (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  session_id INTEGER NOT NULL DEFAULT 0,
  anchor_name TEXT NOT NULL DEFAULT '',
  product_id INTEGER NOT NULL DEFAULT 0,
  sku_id INTEGER NOT NULL DEFAULT 0,
  qty_borrow INTEGER NOT NULL DEFAULT 0,
  qty_return INTEGER NOT NULL DEFAULT 0,
  loss_qty INTEGER NOT NULL DEFAULT 0,
  loss_amount INTEGER NOT NULL DEFAULT 0,
  cost_price INTEGER NOT NULL DEFAULT 0,
  borrow_time TEXT NOT NULL DEFAULT '',
  expected_return_time TEXT NOT NULL DEFAULT '',
  return_time TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT '未归还',
  remark TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_sample_status ON sample_record(status);
-- The samples an anchor returned or lost in a session's days, for the session's profit.
CREATE INDEX IF NOT EXISTS idx_sample_anchor_return
  ON sample_record(anchor_name, return_time, loss_amount);

CREATE TABLE IF NOT EXISTS after_sale (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  order_id INTEGER NOT NULL DEFAULT 0,
  order_no TEXT NOT NULL DEFAULT '',
  sku_id INTEGER NOT NULL DEFAULT 0,
  type TEXT NOT NULL DEFAULT '退货退款',
  qty INTEGER NOT NULL DEFAULT 0,
  refund_amount INTEGER NOT NULL DEFAULT 0,
  reason TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT '待处理',
  is_restock INTEGER NOT NULL DEFAULT 0,
  handle_time TEXT NOT NULL DEFAULT '',
  remark TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_after_order ON after_sale(order_id);
CREATE INDEX IF NOT EXISTS idx_after_status ON after_sale(status);

-- What an exchange claim sends the buyer in place of the goods claimed: the SKU and quantity of
-- the replacement, the price difference (cents; negative: money back, positive: the buyer pays
-- more) and whether the replacement waits for the return (先退后换) or ships at once (先换后退).
CREATE TABLE IF NOT EXISTS after_sale_exchange (
  after_sale_id INTEGER PRIMARY KEY,
  mode TEXT NOT NULL DEFAULT '先退后换',
  sku_id INTEGER NOT NULL DEFAULT 0,
  qty INTEGER NOT NULL DEFAULT 0,
  price_difference INTEGER NOT NULL DEFAULT 0
);

-- Orders that are the replacement of an exchange claim: parcels the packing desk ships like any
-- order, never a sale. `seq` numbers the replacements of one original order from 1.
CREATE TABLE IF NOT EXISTS order_replacement (
  order_id INTEGER PRIMARY KEY,
  after_sale_id INTEGER NOT NULL DEFAULT 0,
  original_order_id INTEGER NOT NULL DEFAULT 0,
  seq INTEGER NOT NULL DEFAULT 0
);
CREATE UNIQUE INDEX IF NOT EXISTS uk_replacement_claim ON order_replacement(after_sale_id);
CREATE INDEX IF NOT EXISTS idx_replacement_original ON order_replacement(original_order_id, seq);

CREATE TABLE IF NOT EXISTS ship_record (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  order_id INTEGER NOT NULL DEFAULT 0,
  express_company TEXT NOT NULL DEFAULT '',
  express_no TEXT NOT NULL DEFAULT '',
  ship_time TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_ship_order ON ship_record(order_id);
-- The shipment list's date filter.
CREATE INDEX IF NOT EXISTS idx_ship_time ON ship_record(ship_time);

-- What the shop paid the courier for a ship record: the parcel's cost, or the share of a merged
-- parcel's cost that falls on this order. Kept beside ship_record, keyed by its id.
CREATE TABLE IF NOT EXISTS ship_cost (
  ship_id INTEGER PRIMARY KEY,
  order_id INTEGER NOT NULL DEFAULT 0,
  cost INTEGER NOT NULL DEFAULT 0
);
-- A session's freight is summed per order from the index alone.
CREATE INDEX IF NOT EXISTS idx_ship_cost_order ON ship_cost(order_id, cost);

CREATE TABLE IF NOT EXISTS commission_rule (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  anchor_name TEXT NOT NULL DEFAULT '',
  product_id INTEGER NOT NULL DEFAULT 0,
  rule_type TEXT NOT NULL DEFAULT 'percent',
  value REAL NOT NULL DEFAULT 0,
  start_date TEXT NOT NULL DEFAULT '',
  end_date TEXT NOT NULL DEFAULT '',
  remark TEXT NOT NULL DEFAULT '',
  deleted INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_rule_anchor ON commission_rule(anchor_name);

CREATE TABLE IF NOT EXISTS commission_settle (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  settle_no TEXT NOT NULL DEFAULT '',
  anchor_name TEXT NOT NULL DEFAULT '',
  period_start TEXT NOT NULL DEFAULT '',
  period_end TEXT NOT NULL DEFAULT '',
  amount INTEGER NOT NULL DEFAULT 0,
  order_count INTEGER NOT NULL DEFAULT 0,
  status TEXT NOT NULL DEFAULT '未结算',
  settle_time TEXT NOT NULL DEFAULT '',
  remark TEXT NOT NULL DEFAULT '',
  void_reason TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_settle_anchor ON commission_settle(anchor_name);

CREATE TABLE IF NOT EXISTS backup_log (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  file_path TEXT NOT NULL DEFAULT '',
  file_size INTEGER NOT NULL DEFAULT 0,
  backup_time TEXT NOT NULL DEFAULT '',
  type TEXT NOT NULL DEFAULT 'backup',
  remark TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_backup_time ON backup_log(backup_time);

-- Imports of the catalogue from a spreadsheet: one row per import that wrote, its number being
-- the source number of the opening-stock rows it wrote.
CREATE TABLE IF NOT EXISTS product_import (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  import_no TEXT NOT NULL DEFAULT '',
  row_count INTEGER NOT NULL DEFAULT 0,
  products_created INTEGER NOT NULL DEFAULT 0,
  skus_created INTEGER NOT NULL DEFAULT 0,
  products_updated INTEGER NOT NULL DEFAULT 0,
  skus_updated INTEGER NOT NULL DEFAULT 0,
  products_skipped INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_import_no ON product_import(import_no);

-- Stock counts: the book stock of every SKU in scope frozen when the count opens, with the
-- ledger position of that moment, so that the moves made during the count are told apart.
CREATE TABLE IF NOT EXISTS stock_count (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  count_no TEXT NOT NULL DEFAULT '',
  scope TEXT NOT NULL DEFAULT 'all',
  scope_value TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT '盘点中',
  sku_count INTEGER NOT NULL DEFAULT 0,
  start_flow_id INTEGER NOT NULL DEFAULT 0,
  remark TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT '',
  posted_at TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_count_no ON stock_count(count_no);

-- One line per SKU in a count's scope. counted_qty is null until counted; moved_qty (the
-- ledger's moves since the count opened) is null until the count is posted, then frozen.
CREATE TABLE IF NOT EXISTS stock_count_line (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  count_id INTEGER NOT NULL DEFAULT 0,
  sku_id INTEGER NOT NULL DEFAULT 0,
  book_qty INTEGER NOT NULL DEFAULT 0,
  counted_qty INTEGER,
  moved_qty INTEGER,
  updated_at TEXT NOT NULL DEFAULT ''
);
CREATE UNIQUE INDEX IF NOT EXISTS uk_count_line ON stock_count_line(count_id, sku_id);

-- The quick-switch PIN of an account, as a password hash; cleared after too many wrong tries
-- in a row (failed_count).
CREATE TABLE IF NOT EXISTS sys_user_pin (
  user_id INTEGER PRIMARY KEY,
  pin TEXT NOT NULL DEFAULT '',
  failed_count INTEGER NOT NULL DEFAULT 0,
  updated_at TEXT NOT NULL DEFAULT ''
);

-- The marks of the stations each account has logged in from, kept as hashes only: a login
-- that brings one is not held up by wrong passwords tried elsewhere.
CREATE TABLE IF NOT EXISTS login_device (
  mark_hash TEXT PRIMARY KEY,
  username TEXT NOT NULL DEFAULT '',
  wrong_tries INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_login_device_user ON login_device(username);
