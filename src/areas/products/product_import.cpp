// The catalogue from a spreadsheet: rows keyed by the sheet's own headers, grouped into
// products by code (else name), checked as a whole product, and written one product per
// transaction. A product with any bad row is left out whole, so that no half of a style with
// its sizes reaches the shelves; a re-import updates names and prices but never stock.
#include "areas/products/products.h"

#include "areas/skus/skus.h"

#include "base/clock.h"
#include "base/text.h"
#include "common/limits.h"
#include "common/numbering.h"
#include "common/oplog.h"
#include "http/decode.h"

#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <unordered_map>

namespace cv::products {
namespace {

// Turns sheet rows into products and SKUs through one ImportRun. prepare maps the headers to the
// fields below, parses each row and groups the rows by product; run then plans each group against
// the stored data and, outside a dry run, writes the good ones. Faults found on the way stay on
// the rows in rows_, from which verdicts builds the answer, so prepare must come before run and
// run before verdicts. A field's value here is also its index into kHeaderNames and the found
// columns, so the order of the two lists must match.
enum Field : size_t {
  kName,
  kCode,
  kCategory,
  kUnit,
  kSupplier,
  kCost,
  kSale,
  kLive,
  kWarn,
  kSpec,
  kColor,
  kSize,
  kSkuCode,
  kBarcode,
  kSkuPrice,
  kSkuCost,
  kStock,
  kFieldCount
};

// The header texts each column goes by, compared without blanks, ASCII case or a "(元)".
const std::array<std::vector<std::string_view>, kFieldCount> kHeaderNames{{
    {"商品名称", "名称", "品名", "商品名"},
    {"商品编码", "款号", "货号", "商品货号"},
    {"分类", "类目", "商品分类"},
    {"单位"},
    {"供应商"},
    {"成本价", "成本", "进价", "采购价"},
    {"售价", "日常售价", "零售价", "吊牌价"},
    {"直播价", "直播间售价"},
    {"预警库存", "预警阈值", "库存预警"},
    {"规格", "规格名称"},
    {"颜色", "颜色分类"},
    {"尺码", "尺寸"},
    {"SKU编码", "规格编码"},
    {"条码", "条形码"},
    {"SKU售价", "规格售价"},
    {"SKU成本价", "规格成本价"},
    {"期初库存", "初始库存", "库存"},
}};

constexpr const char* kOpeningRemark = "商品导入期初库存";
constexpr const char* kSiblingBad = "同款有错误行，整款未导入";
constexpr const char* kStockKept = "已存在的SKU不修改库存，请通过盘点调整";

struct importReq {
  std::vector<sheetRow> rows;
  bool dry_run = false;
};
CV_REQUEST_FIELDS(importReq, rows, dry_run)

constexpr const char* kSelectSuppliers = R"(
SELECT id, name
FROM base_supplier
WHERE deleted = 0
ORDER BY id DESC)";

constexpr const char* kSelectProductNames = R"(
SELECT id, name
FROM base_product
WHERE deleted = 0
ORDER BY id DESC)";

// Lists the same columns as kSelectProductById: planGroup reads either result by these names, so a
// column added to one is needed in the other.
constexpr const char* kSelectProductByCode = R"(
SELECT id, code, name, category, unit, supplier_id, cost_price, sale_price, live_price, warn_stock
FROM base_product
WHERE code = ?
  AND deleted = 0)";

constexpr const char* kSelectProductById = R"(
SELECT id, code, name, category, unit, supplier_id, cost_price, sale_price, live_price, warn_stock
FROM base_product
WHERE id = ?
  AND deleted = 0)";

constexpr const char* kSelectSkusOf = R"(
SELECT id, sku_code, spec, cost_price, price, stock
FROM base_sku
WHERE product_id = ?
  AND deleted = 0
ORDER BY id)";

constexpr const char* kSkuCodeOwner = R"(
SELECT product_id
FROM base_sku
WHERE sku_code = ?
  AND deleted = 0)";

constexpr const char* kInsertProduct = R"(
INSERT INTO base_product(code, name, category, unit, cost_price, sale_price, live_price,
                         warn_stock, supplier_id, status, created_at, updated_at)
VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?, ?))";

// The code is not set: the product was found by the sheet's code, or the sheet gave none and the
// stored one is kept.
constexpr const char* kUpdateProduct = R"(
UPDATE base_product
SET name = ?, category = ?, unit = ?, supplier_id = ?, cost_price = ?, sale_price = ?,
    live_price = ?, warn_stock = ?, updated_at = ?
WHERE id = ?)";

constexpr const char* kUpdateSku = R"(
UPDATE base_sku
SET spec = ?, cost_price = ?, price = ?, updated_at = ?
WHERE id = ?)";

constexpr const char* kInsertImport = R"(
INSERT INTO product_import(import_no, row_count, created_at)
VALUES(?, ?, ?))";

constexpr const char* kUpdateImport = R"(
UPDATE product_import
SET products_created = ?, skus_created = ?, products_updated = ?, skus_updated = ?,
    products_skipped = ?
WHERE id = ?)";

// A header as compared: no blanks or BOM, ASCII upper case, no unit "(元)" after it.
std::string headerKey(std::string_view header) {
  std::string out;
  for (const char c : header)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
      out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  for (const std::string_view noise : {"\xEF\xBB\xBF", "\xE3\x80\x80"})
    for (size_t at; (at = out.find(noise)) != std::string::npos;)
      out.erase(at, noise.size());
  // The size test leaves a header that is nothing but the unit as it is. "成本价 (元)" has lost its
  // blank by now and becomes "成本价".
  for (const std::string_view unit : {"(元)", "（元）"})
    if (out.size() > unit.size() && out.ends_with(unit)) out.resize(out.size() - unit.size());
  return out;
}

// The sheet's header text of each field, "" for a field the sheet lacks. Headers are read from
// every row, as a row may leave out its empty cells.
std::array<std::string, kFieldCount> findColumns(const std::vector<sheetRow>& rows) {
  std::array<std::string, kFieldCount> columns;
  std::map<std::string, bool> seen;
  for (const auto& row : rows)
    for (const auto& [header, value] : row.cells.items()) {
      if (!seen.emplace(header, true).second) continue;
      const std::string key = headerKey(header);
      // The first header that fits a field keeps it, so a sheet with both 售价 and 零售价 uses the one
      // met first. The raw header is stored, since cells are looked up by it and not by the key.
      for (size_t f = 0; f < kFieldCount; ++f)
        for (const auto name : kHeaderNames[f])
          if (columns[f].empty() && key == headerKey(name)) columns[f] = header;
    }
  // Without an SKU code column the barcode serves as the SKU code, and faults then point at the
  // barcode column.
  if (columns[kSkuCode].empty()) columns[kSkuCode] = columns[kBarcode];
  return columns;
}

// "59.9", "¥59.90", "1,299.00", "59.900000000000006" (a spreadsheet's float) in cents;
// nullopt for anything else, a sign included.
std::optional<int64_t> parseYuan(std::string_view text) {
  std::string s;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.substr(i).starts_with("\xC2\xA5")) { // ¥
      ++i;
      continue;
    }
    if (text.substr(i).starts_with("\xEF\xBF\xA5") || text.substr(i).starts_with("元")) { // ￥
      i += 2;
      continue;
    }
    if (text[i] != ',' && text[i] != ' ') s += text[i];
  }
  const size_t dot = s.find('.');
  const std::string whole = s.substr(0, dot);
  const std::string fraction = dot == std::string::npos ? "" : s.substr(dot + 1);
  const auto digitsOnly = [](const std::string& d) {
    return d.find_first_not_of("0123456789") == std::string::npos;
  };
  // Twelve digits at most keep the amount times 100 well inside int64_t. A minus sign or a second
  // dot is no digit and fails here, and so does ".5", which has no whole part.
  if (whole.empty() || whole.size() > 12 || !digitsOnly(whole) || !digitsOnly(fraction))
    return std::nullopt;
  // Up to two decimals stay in integers: "59.9" has the fraction "9", padded to "90", which gives
  // 5900 + 90 = 5990 cents.
  if (fraction.size() <= 2)
    return std::stoll(whole) * 100 +
           (fraction.empty() ? 0 : std::stoll((fraction + "0").substr(0, 2)));
  // Longer fractions pass if they are whole cents but for float noise: 59.900000000000006 gives
  // 5990, while 59.905 gives 5990.5 and is refused.
  const double cents = std::stod(s) * 100;
  if (std::abs(cents - std::round(cents)) > 1e-6) return std::nullopt;
  return static_cast<int64_t>(std::llround(cents));
}

// A whole number of units as typed ("12", "1,000", "12.0"); nullopt for anything else.
std::optional<int64_t> parseUnits(std::string_view text) {
  std::string s;
  for (const char c : text)
    if (c != ',') s += c;
  // A fraction may hold nothing but zeros: "12.0" is cut to "12" and "1.5" is refused.
  if (const size_t dot = s.find('.'); dot != std::string::npos) {
    if (s.find_first_not_of('0', dot + 1) != std::string::npos) return std::nullopt;
    s.resize(dot);
  }
  if (s.empty() || s.size() > 12 || s.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return std::stoll(s);
}

// One row as read from its cells, with the first fault found in it.
struct parsedRow {
  int64_t line = 0;
  std::string name, code, category, unit, supplier, spec, skuCode;
  int64_t supplierId = 0;
  // nullopt means an empty cell or a missing column, so a warning level typed as 0 is told apart
  // from one left empty.
  std::optional<int64_t> cost, sale, live, warn, skuPrice, skuCost, stock;
  std::string reason; // the fault, or a note on a good row
  std::string column; // the header of the cell at fault
  std::string action;
  bool bad = false;
};

// Reads rows against the columns and suppliers ImportRun has found. Both are held by reference, so
// they must be filled before the first read and outlive the reader.
class RowReader {
public:
  RowReader(const std::array<std::string, kFieldCount>& columns,
            const std::unordered_map<std::string, int64_t>& suppliers)
      : columns_(columns), suppliers_(suppliers) {}

  // The checks stop at the first fault, so a row reports one at a time. Code, name and spec are
  // read before any check, as groupRows and markSheetDuplicates use them on bad rows too.
  parsedRow read(const sheetRow& row) const {
    parsedRow p;
    p.line = row.line;
    p.name = cell(row, kName);
    p.code = cell(row, kCode);
    p.category = cell(row, kCategory);
    p.unit = cell(row, kUnit);
    p.supplier = cell(row, kSupplier);
    p.skuCode = cell(row, kSkuCode);
    p.spec = cell(row, kSpec);
    // A spec cell wins over colour and size. Otherwise 白色 and M give "白色/M", and with one of them
    // missing the other stands alone, without a slash.
    if (p.spec.empty()) {
      const std::string color = cell(row, kColor), size = cell(row, kSize);
      p.spec = color.empty() || size.empty() ? color + size : color + "/" + size;
    }
    if (p.name.empty()) return faulty(std::move(p), kName, "商品名称不能为空");
    for (const auto& [field, label, max] : {std::tuple{kName, "商品名称", 80},
                                            {kCode, "商品编码", 40},
                                            {kUnit, "单位", 10},
                                            {kCategory, "分类", 40},
                                            {kSkuCode, "SKU编码", 50}})
      if (auto tooLong = checkLength(label, cell(row, field), max); !tooLong)
        return faulty(std::move(p), field, tooLong.error().msg);
    if (auto tooLong = checkLength("规格", p.spec, 60); !tooLong)
      return faulty(std::move(p), columns_[kSpec].empty() ? kColor : kSpec, tooLong.error().msg);
    for (const auto& [field, out] : {std::pair{kCost, &p.cost},
                                     {kSale, &p.sale},
                                     {kLive, &p.live},
                                     {kSkuPrice, &p.skuPrice},
                                     {kSkuCost, &p.skuCost}}) {
      const std::string text = cell(row, field);
      if (text.empty()) continue;
      *out = parseYuan(text);
      if (!*out) return faulty(std::move(p), field, "价格格式不正确");
      if (auto tooBig = checkAmount("价格", **out); !tooBig)
        return faulty(std::move(p), field, tooBig.error().msg);
    }
    for (const auto& [field, out, text] : {std::tuple{kWarn, &p.warn, "预警库存须为非负整数"},
                                           {kStock, &p.stock, "期初库存须为非负整数"}}) {
      const std::string value = cell(row, field);
      if (value.empty()) continue;
      *out = parseUnits(value);
      if (!*out) return faulty(std::move(p), field, text);
      if (**out > kMaxStock)
        return faulty(std::move(p), field, "库存不能超过 " + std::to_string(kMaxStock));
    }
    if (!p.supplier.empty()) {
      const auto found = suppliers_.find(p.supplier);
      if (found == suppliers_.end()) return faulty(std::move(p), kSupplier, "供应商不存在");
      p.supplierId = found->second;
    }
    return p;
  }

  // The header of a field's column ("" when the sheet lacks it).
  const std::string& header(Field f) const { return columns_[f]; }
  bool has(Field f) const { return !columns_[f].empty(); }

  parsedRow faulty(parsedRow p, Field f, std::string reason) const {
    p.reason = std::move(reason);
    p.column = columns_[f];
    p.bad = true;
    return p;
  }

private:
  std::string cell(const sheetRow& row, Field f) const {
    if (columns_[f].empty()) return "";
    const auto it = row.cells.find(columns_[f]);
    return it == row.cells.end() || !it->is_string() ? "" : trimmed(it->get<std::string>());
  }

  const std::array<std::string, kFieldCount>& columns_;
  const std::unordered_map<std::string, int64_t>& suppliers_;
};

// A product's fields as they will be after the import.
struct productValues {
  std::string code, name, category, unit;
  int64_t supplierId = 0, cost = 0, sale = 0, live = 0, warn = 0;
  bool operator==(const productValues&) const = default;
};

struct skuPlan {
  size_t row = 0;    // index of its sheet row
  int64_t skuId = 0; // once written or matched
  std::string code;  // "" for a new SKU: numbered when written
  std::string spec;
  int64_t cost = 0, price = 0, stock = 0;
  bool changed = false;
  bool takesProductCode = false; // a product's only SKU, coded as the product, as by hand
  // Asks matched and not skuId, since writePlan sets skuId on new SKUs too and tally runs after
  // it.
  bool fresh() const { return matched == 0; }
  int64_t matched = 0; // the existing SKU's id, 0 for a new one
};

// What one product's rows do, found on the connection that will write them.
struct productPlan {
  int64_t productId = 0; // 0: a new product, until it is written
  // Stays true once writePlan has set productId, so tally can still tell a created product from an
  // updated one.
  bool fresh = false;
  productValues values;
  bool productChanged = false;
  std::vector<skuPlan> skus;
};

struct importCounts {
  int64_t productsCreated = 0, skusCreated = 0, productsUpdated = 0, skusUpdated = 0,
          productsSkipped = 0;
};

// The products of the sheet in order of their first row: the row indexes of each.
std::vector<std::vector<size_t>> groupRows(const std::vector<parsedRow>& rows) {
  std::vector<std::vector<size_t>> groups;
  std::unordered_map<std::string, size_t> byKey;
  for (size_t i = 0; i < rows.size(); ++i) {
    // The prefixes keep a code from meeting an equal name. A row without a code does not join the
    // coded rows of the same name: codes T1, none, T1 at indexes 0 to 2 give the groups {0, 2} and
    // {1}.
    const std::string key = rows[i].code.empty() ? "N:" + rows[i].name : "C:" + rows[i].code;
    const auto [it, fresh] = byKey.emplace(key, groups.size());
    if (fresh) groups.emplace_back();
    groups[it->second].push_back(i);
  }
  return groups;
}

// Keeps references to the handler and the sheet, so both must outlive it. Groups hold indexes into
// rows_, which has one entry per sheet row in the same order, so rows_ must not be reordered after
// prepare. Call run once: a second run would add to the same counts and find its rows already
// marked.
class ImportRun {
public:
  // `actor` is who the written rows are booked to (none for a dry run).
  ImportRun(Handler& h, const std::vector<sheetRow>& sheet, std::string actor = "")
      : h_(h), sheet_(sheet), actor_(std::move(actor)) {}

  // The order matters: the reader needs suppliers and columns, the groups need parsed rows, and
  // the duplicate check needs the groups.
  Result<void> prepare() {
    {
      Conn c = h_.DB.DB();
      // Names come newest first and later ones overwrite, so of two suppliers with one name the
      // lower id is kept.
      for (const auto& s : CV_TRY(c.queryMaps(kSelectSuppliers)))
        suppliers_[toStr(s["name"])] = toInt(s["id"]);
    }
    columns_ = findColumns(sheet_);
    const RowReader reader(columns_, suppliers_);
    rows_.reserve(sheet_.size());
    for (const auto& row : sheet_)
      rows_.push_back(reader.read(row));
    groups_ = groupRows(rows_);
    markSheetDuplicates(reader);
    return {};
  }

  // Checks every product and, unless `dryRun`, writes each good one in its own transaction.
  Result<void> run(bool dryRun) {
    const RowReader reader(columns_, suppliers_);
    for (const auto& group : groups_) {
      if (dryRun) {
        Conn c = h_.DB.DB();
        CV_TRY(settle(c, reader, group, nullptr));
        continue;
      }
      // One transaction per product, so a refused product leaves the others standing. When settle
      // returns false the loop moves on with no commit, and tx goes out of scope.
      auto tx = CV_TRY(h_.DB.begin());
      const std::string at = clock::now();
      // Cleared per product, so that a rollback forgets the import number when this transaction
      // was the one that created it, and a later product numbers the import again.
      numberedHere_ = false;
      const bool good = CV_TRY(settle(tx, reader, group, &at));
      if (good && tx.commit()) continue;
      if (good) failGroup(group, "保存商品失败，请重试");
      if (numberedHere_) importId_ = 0, importNo_.clear(); // rolled back with the product
    }
    return {};
  }

  // The import's number and row id, once a product was written.
  const std::string& importNo() const { return importNo_; }
  int64_t importId() const { return importId_; }

  // A good row may still carry a reason, as a note such as kStockKept; the action is blanked on
  // bad rows and the column on good ones.
  std::vector<importVerdict> verdicts() const {
    std::vector<importVerdict> out;
    out.reserve(rows_.size());
    for (const auto& r : rows_)
      out.push_back({r.line, !r.bad, r.reason, r.bad ? "" : r.action, r.bad ? r.column : ""});
    return out;
  }
  const importCounts& counts() const { return counts_; }

private:
  // "SKU编码与第 N 行重复" for a code (given, or the product code of a product without specs)
  // that an earlier row of the sheet already names.
  void markSheetDuplicates(const RowReader& reader) {
    // Rows are taken group by group, not in sheet order, so the line named in the message can lie
    // below the one marked. A bad row still claims its code. planGroup's query sees stored SKUs
    // alone, so two new products sharing a code in a dry run are caught here.
    std::unordered_map<std::string, int64_t> firstLine;
    for (const auto& group : groups_) {
      const bool specified = groupNamesSpecs(group);
      for (const size_t i : group) {
        parsedRow& r = rows_[i];
        const std::string code = !r.skuCode.empty() ? r.skuCode : (specified ? "" : r.code);
        if (code.empty()) continue;
        const auto [it, fresh] = firstLine.emplace(code, r.line);
        if (!fresh && !r.bad)
          r = reader.faulty(std::move(r), reader.has(kSkuCode) ? kSkuCode : kCode,
                            "SKU编码与第 " + std::to_string(it->second) + " 行重复");
      }
    }
  }

  bool groupNamesSpecs(const std::vector<size_t>& group) const {
    for (const size_t i : group)
      if (!rows_[i].spec.empty()) return true;
    return false;
  }

  // The live product the group's rows name: by code, else by name. nullopt for a new one.
  Result<std::optional<Json>> findProduct(Conn& q, const parsedRow& first) {
    if (!first.code.empty()) return q.queryOne(kSelectProductByCode, first.code);
    // Loaded at the first product without a code and kept for the run, which saves a query per
    // product. The row itself is then read afresh by id, so its values are current.
    if (!productsByName_) {
      productsByName_.emplace();
      for (const auto& p : CV_TRY(q.queryMaps(kSelectProductNames)))
        (*productsByName_)[toStr(p["name"])] = toInt(p["id"]); // the oldest wins
    }
    const auto it = productsByName_->find(first.name);
    if (it == productsByName_->end()) return std::optional<Json>{};
    return q.queryOne(kSelectProductById, it->second);
  }

  // Plans the group on `q`, marks its rows, and writes it at the time `at` when that is given.
  // True when the whole product is good (and written).
  Result<bool> settle(Conn& q, const RowReader& reader, const std::vector<size_t>& group,
                      const std::string* at) {
    productPlan plan;
    CV_TRY(planGroup(q, reader, group, plan));
    if (!groupGood(group)) {
      for (const size_t i : group)
        if (!rows_[i].bad) rows_[i].reason = kSiblingBad, rows_[i].bad = true;
      ++counts_.productsSkipped;
      return false;
    }
    // A dry run skips the write but is tallied the same way. A failed write marks the group and
    // returns false instead of an error, so run goes on with the next product.
    if (at && writes(plan)) {
      if (auto written = writeNumbered(q, plan, *at); !written) {
        failGroup(group, written.error().msg);
        return false;
      }
    }
    tally(plan);
    return true;
  }

  bool groupGood(const std::vector<size_t>& group) const {
    for (const size_t i : group)
      if (rows_[i].bad) return false;
    return true;
  }

  void failGroup(const std::vector<size_t>& group, const std::string& reason) {
    for (const size_t i : group)
      rows_[i].reason = reason, rows_[i].column = "", rows_[i].bad = true;
    ++counts_.productsSkipped;
  }

  // Product fields come from the group's first row alone; later rows contribute their SKU. A fault
  // marks the row and skips it, and the loop goes on, so the remaining rows are checked too.
  Result<void> planGroup(Conn& q, const RowReader& reader, const std::vector<size_t>& group,
                         productPlan& plan) {
    const parsedRow& first = rows_[group.front()];
    const auto existing = CV_TRY(findProduct(q, first));
    const Json none = Json::object();
    const Json& cur = existing ? *existing : none;
    plan.productId = existing ? toInt(cur["id"]) : 0;
    plan.fresh = !existing;
    // A value in the sheet wins; an empty cell keeps the stored one, or 0 for a new product. With
    // live_price 5990 stored, an empty 直播价 leaves 5990, while "49" sets 4900.
    const auto keep = [&](const std::optional<int64_t>& v, const char* column) {
      return v ? *v : (existing ? toInt(cur[column]) : 0);
    };
    const auto keepText = [&](const std::string& v, const char* column, const char* fallback) {
      return !v.empty() ? v : (existing ? toStr(cur[column]) : std::string(fallback));
    };
    plan.values = {keepText(first.code, "code", ""),
                   first.name,
                   keepText(first.category, "category", ""),
                   keepText(first.unit, "unit", "件"),
                   first.supplier.empty() ? (existing ? toInt(cur["supplier_id"]) : 0)
                                          : first.supplierId,
                   keep(first.cost, "cost_price"),
                   keep(first.sale, "sale_price"),
                   keep(first.live, "live_price"),
                   keep(first.warn, "warn_stock")};
    if (existing) {
      const productValues before{
          toStr(cur["code"]),       toStr(cur["name"]),        toStr(cur["category"]),
          toStr(cur["unit"]),       toInt(cur["supplier_id"]), toInt(cur["cost_price"]),
          toInt(cur["sale_price"]), toInt(cur["live_price"]),  toInt(cur["warn_stock"])};
      plan.productChanged = !(before == plan.values);
    }
    const Json skus = existing ? CV_TRY(q.queryMaps(kSelectSkusOf, plan.productId)) : Json::array();
    const bool specified = groupNamesSpecs(group);
    std::unordered_map<std::string, int64_t> specLine;
    for (const size_t i : group) {
      parsedRow& r = rows_[i];
      if (r.bad) continue;
      if (specified && r.spec.empty()) {
        r = reader.faulty(std::move(r), reader.has(kSpec) ? kSpec : kColor,
                          "请填写规格名称（如颜色/尺寸）");
        continue;
      }
      skuPlan sku;
      sku.row = i;
      // Rows without specs share this name, so a product can have one such row: a second fails the
      // check below.
      sku.spec = specified ? r.spec : "默认";
      if (const auto [it, fresh] = specLine.emplace(sku.spec, r.line); !fresh) {
        r = reader.faulty(std::move(r), reader.has(kSpec) ? kSpec : kColor,
                          "规格与第 " + std::to_string(it->second) + " 行重复");
        continue;
      }
      const Json* match = matchSku(skus, r, sku.spec, specified);
      sku.code = !r.skuCode.empty() ? r.skuCode : (match ? toStr((*match)["sku_code"]) : "");
      // The product code may still be empty here, when the sheet gives none; writePlan then fills
      // in the product's code, stored or newly numbered.
      sku.takesProductCode = !match && sku.code.empty() && !specified;
      if (sku.takesProductCode) sku.code = first.code;
      // A matched SKU already exists, so ownership is asked for new ones alone. An empty code is
      // settled in writePlan and not looked up here.
      if (!sku.code.empty() && !match) {
        const auto owner = CV_TRY(q.queryOne(kSkuCodeOwner, sku.code));
        if (owner) {
          r = reader.faulty(std::move(r), reader.has(kSkuCode) ? kSkuCode : kCode,
                            "SKU编码已被其他商品使用");
          continue;
        }
      }
      // The SKU price when the row names none: the sale price for a product with specs, the live
      // price for one without, unless that is 0. With 售价 79 and 直播价 59.9 that is 7900 for a row
      // 白色/M and 5990 without specs.
      const int64_t defaultPrice = specified               ? plan.values.sale
                                   : plan.values.live != 0 ? plan.values.live
                                                           : plan.values.sale;
      // An existing SKU keeps its own price unless the sheet states one that would apply to it.
      // Product prices are looked for in the first row, where plan.values comes from.
      const bool priceGiven =
          r.skuPrice || (specified ? bool(first.sale) : first.sale || first.live);
      sku.price = r.skuPrice               ? *r.skuPrice
                  : (match && !priceGiven) ? toInt((*match)["price"])
                                           : defaultPrice;
      sku.cost = r.skuCost                ? *r.skuCost
                 : (match && !first.cost) ? toInt((*match)["cost_price"])
                                          : plan.values.cost;
      sku.stock = r.stock.value_or(0);
      if (match) {
        sku.skuId = sku.matched = toInt((*match)["id"]);
        // A sheet without specs says nothing about the SKU's name, so the stored spec is kept
        // rather than replaced by "默认".
        const std::string spec = specified ? sku.spec : toStr((*match)["spec"]);
        sku.spec = spec;
        sku.changed = spec != toStr((*match)["spec"]) || sku.price != toInt((*match)["price"]) ||
                      sku.cost != toInt((*match)["cost_price"]);
        r.action = sku.changed || plan.productChanged ? "更新价格" : "无变化";
        // The sheet's stock is not written to an existing SKU; the row stays good and says so when
        // the figure differs, as with 20 in the sheet and 12 stored.
        if (r.stock && *r.stock != toInt((*match)["stock"])) r.reason = kStockKept;
      } else {
        r.action = !existing && plan.skus.empty() ? "新建商品" : "新建SKU";
      }
      plan.skus.push_back(std::move(sku));
    }
    return {};
  }

  // The product's live SKU a row stands for: by its SKU code, else by spec; a product without
  // specs on the sheet is its single SKU.
  static const Json* matchSku(const Json& skus, const parsedRow& r, const std::string& spec,
                              bool specified) {
    // Holds even when the sheet's SKU code differs from the stored one. Below, a row with a code
    // is not tried by spec: an unknown code with a known spec returns nullptr, which planGroup
    // treats as a new SKU.
    if (!specified && skus.size() == 1) return &skus[0];
    for (const auto& s : skus)
      if (r.skuCode.empty() ? toStr(s["spec"]) == spec : toStr(s["sku_code"]) == r.skuCode)
        return &s;
    return nullptr;
  }

  // False when the product and its SKUs are all as stored; such a group is still good and its rows
  // read 无变化.
  static bool writes(const productPlan& plan) {
    if (plan.fresh || plan.productChanged) return true;
    for (const auto& sku : plan.skus)
      if (sku.fresh() || sku.changed) return true;
    return false;
  }

  // Writes the plan, numbering the import in the transaction of the first product it writes,
  // so that an import that writes nothing leaves nothing behind.
  Result<void> writeNumbered(Conn& tx, productPlan& plan, const std::string& at) {
    if (importId_ == 0) {
      importNo_ = nextNo(tx, "DR", "product_import", "import_no");
      importId_ = CV_TRY(tx.exec(kInsertImport, importNo_, static_cast<int64_t>(sheet_.size()), at))
                      .lastInsertId;
      numberedHere_ = true;
    }
    return writePlan(tx, plan, at);
  }

  // The product comes first: its id goes into each new SKU, and its code, numbered here if the
  // sheet gave none, is the base for SKU codes left empty.
  Result<void> writePlan(Conn& tx, productPlan& plan, const std::string& at) {
    productValues& v = plan.values;
    if (plan.fresh) {
      if (v.code.empty()) v.code = nextNo(tx, "P", "base_product", "code");
      const auto inserted = CV_TRY_PREFIX(
          "保存商品失败：", tx.exec(kInsertProduct, v.code, v.name, v.category, v.unit, v.cost,
                                    v.sale, v.live, v.warn, v.supplierId, at, at));
      plan.productId = inserted.lastInsertId;
    } else if (plan.productChanged) {
      CV_TRY_PREFIX("保存商品失败：",
                    tx.exec(kUpdateProduct, v.name, v.category, v.unit, v.supplierId, v.cost,
                            v.sale, v.live, v.warn, at, plan.productId));
    }
    for (auto& sku : plan.skus) {
      if (!sku.fresh()) {
        if (sku.changed)
          CV_TRY_PREFIX("保存 SKU 失败：",
                        tx.exec(kUpdateSku, sku.spec, sku.cost, sku.price, at, sku.skuId));
        continue;
      }
      // New SKUs without codes of a product T1001 with specs are numbered under the prefix
      // "T1001-"; the SKU of a product without specs takes the bare code.
      if (sku.code.empty())
        sku.code = sku.takesProductCode ? v.code : nextNo(tx, v.code + "-", "base_sku", "sku_code");
      sku.skuId =
          CV_TRY(skus::insertSku(tx, plan.productId, sku.code, sku.spec, sku.cost, sku.price,
                                 sku.stock, at, importNo_, kOpeningRemark, actor_));
    }
    return {};
  }

  // An existing product counts as updated when a SKU of it was added or changed, even if its own
  // fields are the same: one new size adds one to skusCreated and one to productsUpdated.
  void tally(const productPlan& plan) {
    bool touched = plan.productChanged;
    for (const auto& sku : plan.skus) {
      if (sku.fresh())
        ++counts_.skusCreated, touched = true;
      else if (sku.changed)
        ++counts_.skusUpdated, touched = true;
    }
    if (plan.fresh)
      ++counts_.productsCreated;
    else if (touched)
      ++counts_.productsUpdated;
  }

  Handler& h_;
  const std::vector<sheetRow>& sheet_;
  const std::string actor_;
  std::array<std::string, kFieldCount> columns_;
  std::unordered_map<std::string, int64_t> suppliers_;
  std::optional<std::unordered_map<std::string, int64_t>> productsByName_;
  std::vector<parsedRow> rows_;
  std::vector<std::vector<size_t>> groups_;
  importCounts counts_;
  std::string importNo_;
  int64_t importId_ = 0;
  bool numberedHere_ = false; // numbered in the product's transaction now open
};

Json verdictsJson(const std::vector<importVerdict>& verdicts) {
  Json rows = Json::array();
  for (const auto& v : verdicts)
    rows.push_back({{"line", v.line},
                    {"ok", v.ok},
                    {"reason", v.reason},
                    {"action", v.action},
                    {"column", v.column}});
  return rows;
}

} // namespace

// Reads one sheet row, whose keys are the sheet's headers and so not known beforehand. "line" is
// set aside for the line number; the other keys become cells, so a column with that very title
// would not reach them.
bool decodeFields(const decode::Tree& j, sheetRow& r, decode::Reading& reading) {
  static constexpr decode::Rule kCellRule = decode::lines("cell", "表格单元格内容", 1000);
  const auto rules = decode::rulesOf<sheetRow>();
  for (const auto& [key, value] : j.items()) {
    if (key == "line") {
      if (!decode::member(value, r.line, decode::ruleFor(rules, "line"), reading)) return false;
      continue;
    }
    std::string text;
    if (const std::string refusal = decode::check(key, &kCellRule); !refusal.empty()) {
      reading.refusal = refusal;
      return false;
    }
    // Number cells keep their JSON text, so 59.9 arrives as "59.9" and the parsers above deal with
    // text alone; null becomes an empty cell.
    if (value.is_number())
      text = value.dump();
    else if (!value.is_null() && !decode::member(value, text, &kCellRule, reading))
      return false;
    r.cells[key] = std::move(text);
  }
  return true;
}

void describeFields(const sheetRow*, decode::Shape& s) {
  decode::describe<int64_t>(s, "line", decode::rulesOf<sheetRow>());
}

Result<std::vector<importVerdict>> checkImport(Handler& h, const std::vector<sheetRow>& rows) {
  ImportRun run(h, rows);
  CV_TRY(run.prepare());
  CV_TRY(run.run(true));
  return run.verdicts();
}

// Refused products do not make the request fail: their rows come back with a reason. req must stay
// in place while run is used, since run refers to its rows.
Reply importProducts(Handler& h, Request& r) {
  auto req = CV_TRY(decodeBody<importReq>(r));
  if (req.rows.empty()) return fail("请选择要导入的数据");
  if (req.rows.size() > kMaxImportRows) return fail("一次最多导入 20000 行");

  ImportRun run(h, req.rows, r.cv_actor);
  CV_TRY(run.prepare());
  CV_TRY(run.run(req.dry_run));
  const importCounts& n = run.counts();
  const std::string& importNo = run.importNo();
  const int64_t importId = run.importId();
  // Still 0 after a dry run or when no product was written, and then there is no import to
  // complete or log.
  if (importId != 0) {
    {
      Conn c = h.DB.DB();
      // The products are committed by now, so a failure to store the totals is passed over and the
      // answer stays the same.
      CV_IGNORE(c.exec(kUpdateImport, n.productsCreated, n.skusCreated, n.productsUpdated,
                       n.skusUpdated, n.productsSkipped, importId));
    }
    logAction(h.DB, r.cv_actor, "商品", "导入商品", std::to_string(importId),
              importNo + " 新建商品 " + std::to_string(n.productsCreated) + " 个，新建SKU " +
                  std::to_string(n.skusCreated) + " 个，更新商品 " +
                  std::to_string(n.productsUpdated) + " 个，跳过 " +
                  std::to_string(n.productsSkipped) + " 个");
  }
  Json answer = {{"rows", verdictsJson(run.verdicts())}, {"products_created", n.productsCreated},
                 {"skus_created", n.skusCreated},        {"products_updated", n.productsUpdated},
                 {"skus_updated", n.skusUpdated},        {"products_skipped", n.productsSkipped}};
  if (!req.dry_run) answer["import_no"] = importNo;
  return ok(std::move(answer));
}

// Sample rows hold one text per heading, in the headings' order. The grid's S to XL match no name
// in kHeaderNames, so their figures are not read here until they are turned into 尺码 and 期初库存
// columns.
importTemplate importTemplateOf(std::string_view layout) {
  if (layout == "grid")
    return {
        {"商品编码", "商品名称", "分类", "成本价", "售价", "直播价", "颜色", "S", "M", "L", "XL"},
        Json::parse(R"([
              ["T1001", "纯棉圆领T恤", "上装", "25", "79", "59.9", "白色", "10", "20", "20", "10"],
              ["T1001", "纯棉圆领T恤", "上装", "25", "79", "59.9", "黑色", "8", "15", "15", "8"],
              ["K2001", "直筒牛仔裤", "下装", "60", "199", "149", "浅蓝", "5", "10", "10", "5"],
              ["K2001", "直筒牛仔裤", "下装", "60", "199", "149", "深蓝", "5", "10", "10", ""]
            ])")};
  // Any other layout name gets this one, a row per SKU. The last sample has no colour, size or SKU
  // code, so as a new product it gives one SKU 默认 coded B3001 at the live price, 4900 cents.
  return {{"商品编码", "商品名称", "分类", "单位", "供应商", "成本价", "售价", "直播价", "预警库存",
           "颜色", "尺码", "SKU编码", "SKU售价", "期初库存"},
          Json::parse(R"([
            ["T1001", "纯棉圆领T恤", "上装", "件", "", "25", "79", "59.9", "5", "白色", "M", "T1001-WM", "", "20"],
            ["T1001", "纯棉圆领T恤", "上装", "件", "", "25", "79", "59.9", "5", "白色", "L", "T1001-WL", "", "20"],
            ["T1001", "纯棉圆领T恤", "上装", "件", "", "25", "79", "59.9", "5", "黑色", "M", "T1001-BM", "", "15"],
            ["B3001", "保温杯 500ml", "家居", "个", "", "18", "69", "49", "10", "", "", "", "", "50"]
          ])")};
}

} // namespace cv::products
