// Performance statements and the anchor ranking. The order rows of a statement are read from
// the orders on every call; the sums come from commission_day, the figures kept per anchor and
// day, except for the days a write marked or that were priced with other terms than the anchor's
// in force today, which are summed from their orders. The answers only read: priceKeptDays
// prices the marked days again, outside any request.
#include "areas/commission/commission.h"

#include "areas/orders/orders.h"
#include "areas/stats/order_lines.h"
#include "base/text.h"
#include "common/paging.h"
#include "common/query_builder.h"
#include "storage/derived_tables.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <numeric>
#include <thread>
#include <tuple>
#include <vector>

namespace cv::commission {
namespace {

// The statement's order rows joined to their lines, in the order of the anchor index: the
// statement's order (newest first, lines in entry order) is restored by the program, which
// costs far less than a sort of every line by SQLite. The lines of one order are adjacent, as
// the join runs over the orders; an order without lines comes as one row with zero line values.
constexpr const char* kSelectOrderLines = R"(
SELECT o.id, o.order_no, o.created_at, o.buyer_nickname, o.goods_amount, o.freight,
       o.total_amount, o.refund_amount, o.status,
       COALESCE(i.product_id, 0) AS product_id, COALESCE(i.qty, 0) AS qty,
       COALESCE(i.amount, 0) AS amount, COALESCE(i.id, 0) AS line_id
FROM live_order o
LEFT JOIN live_order_item i ON i.order_id = o.id)";

// One order's statement columns, for the rows of a page.
constexpr const char* kSelectStatementOrder = R"(
SELECT o.id, o.order_no, o.created_at, o.buyer_nickname, o.goods_amount, o.freight,
       o.total_amount, o.refund_amount, o.status
FROM live_order o
WHERE o.id = ?)";

// Positions of the columns above.
enum : int {
  kId,
  kOrderNo,
  kCreatedAt,
  kBuyer,
  kGoods,
  kFreight,
  kTotal,
  kRefund,
  kStatus,
  kProductId,
  kQty,
  kAmount,
  kLineId,
};

// Anchors with at least one counted order, whatever its date, in name order. The names are
// walked along idx_order_anchor_statement one distinct name at a time, and each is kept when a
// counted order exists, so the list costs a few index seeks per anchor instead of a pass over
// every order.
constexpr const char* kSelectRankedAnchors = R"(
WITH RECURSIVE names(anchor_name) AS (
  SELECT MIN(anchor_name)
  FROM live_order
  WHERE anchor_name > ''
  UNION ALL
  SELECT (SELECT MIN(anchor_name) FROM live_order WHERE anchor_name > names.anchor_name)
  FROM names
  WHERE names.anchor_name IS NOT NULL
)
SELECT anchor_name
FROM names
WHERE anchor_name IS NOT NULL
  AND EXISTS (SELECT 1
              FROM live_order o
              WHERE o.anchor_name = names.anchor_name
                AND )" CV_COUNTED_ORDER R"()
ORDER BY anchor_name)";

// The figures of counted orders, read from idx_order_anchor_statement alone; the conditions are
// appended by the query builder.
constexpr const char* kSelectOrderFigures = R"(
SELECT o.id, o.goods_amount, o.total_amount, o.refund_amount
FROM live_order o)";

// The same with each order's session.
constexpr const char* kSelectSessionOrderFigures = R"(
SELECT o.id, o.goods_amount, o.total_amount, o.refund_amount, o.session_id
FROM live_order o)";

// The anchors of the counted orders of some sessions (a JSON array of ids).
constexpr const char* kSelectSessionAnchors = R"(
SELECT DISTINCT o.anchor_name
FROM live_order o
WHERE o.session_id IN (SELECT value FROM json_each(?))
  AND o.anchor_name > ''
  AND )" CV_COUNTED_ORDER;

// The ids of counted orders, for the page of a statement.
constexpr const char* kSelectOrderIds = R"(
SELECT o.id
FROM live_order o)";

// The lines of a range of orders, with their ids so that each order's lines can be put back
// in entry order (the index hands them over by product).
constexpr const char* kSelectLines = R"(
SELECT order_id, id, product_id, qty, amount
FROM live_order_item
WHERE order_id BETWEEN ? AND ?
ORDER BY order_id)";

// An anchor's kept days that a window holds in part or whole (?3 and ?4 are its bounds, empty
// for none), with whether each was priced with the terms ?2 and whether the window holds it
// whole. A regular day is held whole when both of its ends are inside; an irregular one (its
// day is the order time itself) is compared as the orders are.
constexpr const char* kSelectKeptDays = R"(
SELECT day, orders, sales, refund, base, commission, terms = ?2 AS priced,
       regular = 0
       OR ((?3 = '' OR day || ' 00:00:00' >= ?3) AND (?4 = '' OR day || ' 23:59:59' <= ?4))
         AS whole,
       regular
FROM commission_day
WHERE anchor_name = ?1
  AND NOT CASE WHEN regular = 1
               THEN (?3 <> '' AND day || ' 23:59:59' < ?3) OR (?4 <> '' AND day || ' 00:00:00' > ?4)
               ELSE (?3 <> '' AND day < ?3) OR (?4 <> '' AND day > ?4)
          END)";

constexpr const char* kSelectUnpricedDays = R"(
SELECT day, regular
FROM commission_day
WHERE anchor_name = ?
  AND terms <> ?)";

constexpr const char* kDeleteDay = R"(
DELETE FROM commission_day
WHERE anchor_name = ?
  AND day = ?
  AND regular = ?)";

constexpr const char* kInsertDay = R"(
INSERT INTO commission_day(anchor_name, day, regular, orders, sales, refund, base, commission,
                           terms)
VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?))";

// Pricing takes about this many orders to a transaction (some 10 ms on a desktop), starting
// with a few days, and pauses between two transactions so that waiting requests go first.
constexpr size_t kOrdersPerTransaction = 20000;
constexpr size_t kFirstDaysPriced = 8;
constexpr std::chrono::milliseconds kPauseBetweenTransactions{1};

// Rounds half away from zero to whole cents, saturating at the ends of the integer range so
// that an absurd rate cannot wrap into a negative commission.
int64_t roundCents(double v) {
  constexpr double kLimit = 9.2e18; // just inside the int64 range
  return static_cast<int64_t>(std::clamp(std::round(v), -kLimit, kLimit));
}

struct line {
  int64_t product_id = 0;
  int64_t amount = 0;
  int64_t id = 0; // the line's own id, by which an order's lines are put in order
};

// The commission of one order from its lines in entry order: each line's share of the refund
// is taken off its amount in proportion, each percent line is rounded on its own, and the
// first fixed term met pays once per order however many lines fixed terms cover.
int64_t orderCommission(int64_t goods, int64_t refund, const std::vector<line>& items,
                        const ruleSet& terms) {
  int64_t total = 0;
  bool fixedPaid = false;
  for (const line& l : items) {
    int64_t base = l.amount;
    if (goods > 0 && refund > 0) {
      const int64_t share = roundCents(static_cast<double>(refund) * static_cast<double>(l.amount) /
                                       static_cast<double>(goods));
      base = std::max<int64_t>(l.amount - share, 0);
    }
    const commissionRule& term = terms.resolve(l.product_id);
    if (term.RuleType == "fixed") {
      if (!fixedPaid) total += roundCents(term.Value * 100);
      fixedPaid = true;
    } else {
      total += roundCents(term.Value * static_cast<double>(base) / 100);
    }
  }
  return total;
}

struct figures {
  int64_t orders = 0, sales = 0, refunds = 0, bases = 0, commissions = 0;

  void add(const figures& f) {
    orders += f.orders;
    sales += f.sales;
    refunds += f.refunds;
    bases += f.bases;
    commissions += f.commissions;
  }
};

// Counted orders to sum: one anchor's, narrowed by further conditions.
struct pricing {
  const ruleSet* terms;
  queryBuilder qb;
  Result<void> read; // the failure when its orders could not be read

  pricing(const ruleSet& t, std::string_view anchor) : terms(&t) {
    qb.add(CV_COUNTED_ORDER);
    qb.add("o.anchor_name = ?", anchor);
  }
};

// A counted order waiting for its lines.
struct pricedOrder {
  uint32_t job, group;
  int64_t goods, refund;
};

// Sums the orders of every job into `sums`, the group of each order named by `groupOf` from
// its row (`select`'s columns), and prices each order from its lines by its job's terms. The
// orders of all jobs are read first, then their lines in one pass over the ranges of ids they
// span: an anchor's orders lie scattered among everyone's, and a join would search the line
// index once per order. A job whose orders cannot be read adds nothing and is marked unread;
// when the lines cannot be read, every job is.
void sumOrders(Conn& q, std::vector<pricing>& jobs, const char* select,
               const std::function<uint32_t(uint32_t job, const RowView& order)>& groupOf,
               std::vector<figures>& sums) {
  std::vector<pricedOrder> orders;
  std::vector<stats::PickedOrder> picked; // the group of an order is its place in `orders`
  for (uint32_t k = 0; k < jobs.size(); ++k) {
    const size_t before = orders.size(), groups = sums.size();
    jobs[k].read = q.eachRowView(
        std::string(select) + jobs[k].qb.where(), jobs[k].qb.params(), [&](const RowView& row) {
          const uint32_t group = groupOf(k, row);
          if (group >= sums.size()) sums.resize(group + 1);
          const int64_t goods = row.integer(1), refund = row.integer(3);
          picked.push_back({row.integer(0), static_cast<uint32_t>(orders.size())});
          orders.push_back({k, group, goods, refund});
          figures& f = sums[group];
          ++f.orders;
          f.sales += row.integer(2);
          f.refunds += refund;
          f.bases += std::max<int64_t>(goods - refund, 0);
        });
    if (!jobs[k].read) { // keep the other jobs' orders only
      orders.resize(before);
      picked.resize(before);
      sums.resize(groups);
    }
  }
  // The lines of one order come together; they are priced when the next order's lines begin.
  std::vector<line> lines;
  uint32_t current = 0;
  const auto price = [&] {
    if (lines.empty()) return;
    std::sort(lines.begin(), lines.end(), [](const line& x, const line& y) { return x.id < y.id; });
    const pricedOrder& o = orders[current];
    sums[o.group].commissions += orderCommission(o.goods, o.refund, lines, *jobs[o.job].terms);
    lines.clear();
  };
  auto read = stats::eachLineOf(q, picked, kSelectLines, [&](uint32_t order, const RowView& row) {
    if (order != current) {
      price();
      current = order;
    }
    if (row.integer(3) > 0) lines.push_back({row.integer(2), row.integer(4), row.integer(1)});
  });
  price();
  if (!read)
    for (pricing& job : jobs)
      job.read = read;
}

// One anchor's sums in a report.
struct anchorSums {
  std::string anchor;
  ruleSet terms;
  std::string fingerprint;
  figures sums;
  Result<void> read; // the failure when its orders could not be read: it is left out
};

std::vector<anchorSums> withTerms(Handler& h, std::vector<std::string> names) {
  std::vector<anchorSums> anchors;
  for (std::string& name : names) {
    anchorSums a;
    a.terms = loadRuleSet(h, name);
    a.fingerprint = fingerprint(a.terms);
    a.anchor = std::move(name);
    anchors.push_back(std::move(a));
  }
  return anchors;
}

// Each anchor's sums straight from its orders and lines in the window.
void freshSums(Conn& q, std::vector<anchorSums>& anchors, std::string_view start,
               std::string_view end) {
  std::vector<pricing> jobs;
  for (const anchorSums& a : anchors) {
    jobs.emplace_back(a.terms, a.anchor);
    jobs.back().qb.dateRange("o.created_at", start, end);
  }
  std::vector<figures> sums(anchors.size());
  sumOrders(
      q, jobs, kSelectOrderFigures, [](uint32_t job, const RowView&) { return job; }, sums);
  for (size_t k = 0; k < anchors.size(); ++k) {
    anchors[k].sums = sums[k];
    anchors[k].read = jobs[k].read;
  }
}

// The condition that holds exactly the orders of one key of commission_day.
void addDay(queryBuilder& qb, const std::string& day, bool regular) {
  if (regular)
    qb.add("o.created_at BETWEEN ? AND ?", day + " 00:00:00", day + " 23:59:59");
  else
    qb.add("o.created_at = ?", day);
}

// Prices again the days of the anchors whose kept rows were marked or priced with other terms,
// a few days to a transaction: the start-up upkeep prices every day of every anchor on a first
// start, and a login must not wait behind it for the one connection. Each day is read and
// written in one transaction, so a write between two of them marks its days again and the next
// upkeep prices them anew. The days go in date order across the anchors, as their orders'
// lines then lie close together.
Result<void> priceDays(Handler& h, const std::vector<anchorSums*>& anchors) {
  struct dayKey {
    size_t anchor;
    std::string day;
    int64_t regular;
  };
  std::vector<dayKey> unpriced;
  for (size_t k = 0; k < anchors.size(); ++k) {
    auto q = h.DB.DB();
    const Json days =
        CV_TRY(q.queryMaps(kSelectUnpricedDays, anchors[k]->anchor, anchors[k]->fingerprint));
    for (const Json& d : days)
      unpriced.push_back({k, toStr(d["day"]), toInt(d["regular"])});
  }
  std::sort(unpriced.begin(), unpriced.end(), [](const dayKey& x, const dayKey& y) {
    return std::tie(x.day, x.anchor, x.regular) < std::tie(y.day, y.anchor, y.regular);
  });
  size_t daysPerTransaction = kFirstDaysPriced;
  for (size_t first = 0; first < unpriced.size();) {
    const size_t last = std::min(unpriced.size(), first + daysPerTransaction);
    std::vector<pricing> jobs;
    for (size_t d = first; d < last; ++d) {
      const anchorSums& a = *anchors[unpriced[d].anchor];
      jobs.emplace_back(a.terms, a.anchor);
      addDay(jobs.back().qb, unpriced[d].day, unpriced[d].regular != 0);
    }
    std::vector<figures> sums(jobs.size());
    int64_t ordersRead = 0;
    {
      auto tx = CV_TRY(h.DB.begin());
      sumOrders(
          tx, jobs, kSelectOrderFigures, [](uint32_t job, const RowView&) { return job; }, sums);
      for (const pricing& job : jobs)
        CV_TRY(job.read);
      for (size_t j = 0; j < jobs.size(); ++j) {
        const dayKey& key = unpriced[first + j];
        const anchorSums& a = *anchors[key.anchor];
        const figures& f = sums[j];
        CV_TRY(tx.exec(kDeleteDay, a.anchor, key.day, key.regular));
        if (f.orders > 0)
          CV_TRY(tx.exec(kInsertDay, a.anchor, key.day, key.regular, f.orders, f.sales, f.refunds,
                         f.bases, f.commissions, a.fingerprint));
        ordersRead += f.orders;
      }
      CV_TRY(tx.commit());
    }
    // The next transaction takes about as many days as hold the wanted number of orders.
    const size_t days = last - first;
    daysPerTransaction =
        ordersRead == 0
            ? days * 2
            : std::clamp<size_t>(days * kOrdersPerTransaction / static_cast<size_t>(ordersRead), 1,
                                 days * 2);
    first = last;
    // Unlocking alone hands the connection straight back to this thread; a waiting request
    // needs a moment to take it.
    if (first < unpriced.size()) std::this_thread::sleep_for(kPauseBetweenTransactions);
  }
  return {};
}

// A day of commission_day (see CV_COMMISSION_DAY).
struct keptDay {
  std::string day;
  bool regular;
};

// Sums an anchor's kept days inside the window into `a.sums`, and lists the days to be summed
// from their orders instead: those the window cuts, and those not priced with the anchor's terms.
Result<void> readKeptDays(Conn& q, anchorSums& a, const std::string& from, const std::string& to,
                          std::vector<keptDay>& fromOrders) {
  a.sums = {};
  fromOrders.clear();
  return q.eachRowView(kSelectKeptDays, {a.anchor, a.fingerprint, from, to},
                       [&](const RowView& row) {
                         if (row.integer(6) == 0 || row.integer(7) == 0) {
                           fromOrders.push_back({std::string(row.text(0)), row.integer(8) != 0});
                           return;
                         }
                         a.sums.add({row.integer(1), row.integer(2), row.integer(3), row.integer(4),
                                     row.integer(5)});
                       });
}

// An anchor with more days than this to sum from their orders (after its terms changed, say) is
// summed over the whole window in one pass instead.
constexpr size_t kDaysSummedApart = 64;

// Each anchor's sums in the window from its kept days, and from the orders of the days that
// readKeptDays sets apart.
void keptSums(Conn& q, std::vector<anchorSums>& anchors, std::string_view start,
              std::string_view end) {
  const auto [from, to] = dateBounds(start, end);
  std::vector<pricing> jobs;
  std::vector<uint32_t> anchorOfJob;
  std::vector<keptDay> fromOrders;
  for (uint32_t k = 0; k < anchors.size(); ++k) {
    anchorSums& a = anchors[k];
    a.read = readKeptDays(q, a, from, to, fromOrders);
    if (!a.read) continue;
    const bool whole = fromOrders.size() > kDaysSummedApart;
    if (whole) {
      a.sums = {};
      fromOrders.assign(1, {"", false}); // one job over the whole window
    }
    for (const keptDay& d : fromOrders) {
      jobs.emplace_back(a.terms, a.anchor);
      jobs.back().qb.dateRange("o.created_at", start, end);
      if (!whole) addDay(jobs.back().qb, d.day, d.regular);
      anchorOfJob.push_back(k);
    }
  }
  if (jobs.empty()) return;
  std::vector<figures> sums(anchors.size());
  sumOrders(
      q, jobs, kSelectOrderFigures, [&](uint32_t job, const RowView&) { return anchorOfJob[job]; },
      sums);
  for (size_t j = 0; j < jobs.size(); ++j)
    if (!jobs[j].read) anchors[anchorOfJob[j]].read = jobs[j].read;
  for (size_t k = 0; k < anchors.size(); ++k)
    anchors[k].sums.add(sums[k]);
}

// The one way to the sums of statements: each anchor's over the window, from the kept days or
// from the orders and their lines as `source` says. Reads only, on `q`.
void statementSums(Conn& q, std::vector<anchorSums>& anchors, std::string_view start,
                   std::string_view end, Source source) {
  if (source == Source::kept) return keptSums(q, anchors, start, end);
  freshSums(q, anchors, start, end);
}

Json summaryJson(std::string_view anchor, const figures& f, std::string_view start,
                 std::string_view end) {
  return {{"anchor_name", anchor},   {"order_count", f.orders},
          {"sales_amount", f.sales}, {"refund_amount", f.refunds},
          {"base_amount", f.bases},  {"commission", f.commissions},
          {"start", start},          {"end", end}};
}

// One order of a statement with its priced figures.
struct statementOrder {
  int64_t id = 0, goods = 0, freight = 0, total = 0, refund = 0, base = 0, commission = 0;
  std::string order_no, created_at, buyer_nickname, status;
  std::vector<line> items;

  // Takes the order's columns (kId to kStatus) from a row.
  void readOrder(const RowView& row) {
    id = row.integer(kId);
    order_no = row.text(kOrderNo);
    created_at = row.text(kCreatedAt);
    buyer_nickname = row.text(kBuyer);
    goods = row.integer(kGoods);
    freight = row.integer(kFreight);
    total = row.integer(kTotal);
    refund = row.integer(kRefund);
    status = row.text(kStatus);
    items.clear();
  }
  void price(const ruleSet& terms) {
    base = std::max<int64_t>(goods - refund, 0);
    commission = orderCommission(goods, refund, items, terms);
  }
  Json detail() const {
    return {{"order_id", id},           {"order_no", order_no},
            {"created_at", created_at}, {"buyer_nickname", buyer_nickname},
            {"goods_amount", goods},    {"freight", freight},
            {"total_amount", total},    {"refund_amount", refund},
            {"status", status},         {"base_amount", base},
            {"commission", commission}};
  }
  // Appends detail() as its JSON text, without building it.
  void appendDetail(std::string& out) const {
    const auto number = [&](const char* key, int64_t v) {
      out += key;
      char buf[24];
      out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
    };
    const auto text = [&](const char* key, const std::string& v) {
      out += key;
      appendJsonString(out, v);
    };
    number(R"({"order_id":)", id);
    text(R"(,"order_no":)", order_no);
    text(R"(,"created_at":)", created_at);
    text(R"(,"buyer_nickname":)", buyer_nickname);
    number(R"(,"goods_amount":)", goods);
    number(R"(,"freight":)", freight);
    number(R"(,"total_amount":)", total);
    number(R"(,"refund_amount":)", refund);
    text(R"(,"status":)", status);
    number(R"(,"base_amount":)", base);
    number(R"(,"commission":)", commission);
    out += '}';
  }
};

// A whole statement: every counted order of an anchor in a window, priced, kept in a compact
// form (the texts of all orders side by side in one buffer) until they are handed out newest
// first.
class heldStatement {
public:
  // Reads the orders and their lines; each order is priced by `terms` as its rows end.
  static Result<heldStatement> read(Conn& q, std::string_view anchor, std::string_view start,
                                    std::string_view end, const ruleSet& terms) {
    queryBuilder qb;
    qb.add(CV_COUNTED_ORDER);
    qb.add("o.anchor_name = ?", anchor);
    qb.dateRange("o.created_at", start, end);
    heldStatement st;
    statementOrder o;
    bool open = false;
    const auto finish = [&] {
      if (!open) return;
      std::sort(o.items.begin(), o.items.end(),
                [](const line& x, const line& y) { return x.id < y.id; });
      o.price(terms);
      st.hold(o);
    };
    CV_TRY(q.eachRowView(std::string(kSelectOrderLines) + qb.where(), qb.params(),
                         [&](const RowView& row) {
                           if (!open || row.integer(kId) != o.id) {
                             finish();
                             o.readOrder(row);
                             open = true;
                           }
                           if (row.integer(kQty) > 0)
                             o.items.push_back({row.integer(kProductId), row.integer(kAmount),
                                                row.integer(kLineId)});
                         }));
    finish();
    std::sort(st.held_.begin(), st.held_.end(),
              [](const heldOrder& x, const heldOrder& y) { return x.id > y.id; });
    return st;
  }

  size_t size() const { return held_.size(); }
  size_t textBytes() const { return texts_.size(); }

  // Hands `onOrder` each order, newest first.
  void each(const std::function<void(const statementOrder&)>& onOrder) const {
    statementOrder o;
    std::string* const fields[] = {&o.order_no, &o.created_at, &o.buyer_nickname, &o.status};
    for (const heldOrder& h : held_) {
      std::tie(o.id, o.goods, o.freight, o.total, o.refund, o.base, o.commission) =
          std::tie(h.id, h.goods, h.freight, h.total, h.refund, h.base, h.commission);
      size_t at = h.text;
      for (size_t f = 0; f < 4; ++f) {
        fields[f]->assign(texts_, at, h.length[f]);
        at += h.length[f];
      }
      onOrder(o);
    }
  }

private:
  struct heldOrder {
    int64_t id, goods, freight, total, refund, base, commission;
    size_t text;        // where its texts begin in texts_
    uint32_t length[4]; // of the order number, time, buyer and status
  };

  void hold(const statementOrder& o) {
    heldOrder h{o.id,   o.goods,      o.freight,     o.total, o.refund,
                o.base, o.commission, texts_.size(), {}};
    size_t f = 0;
    for (const std::string* t : {&o.order_no, &o.created_at, &o.buyer_nickname, &o.status}) {
      h.length[f++] = static_cast<uint32_t>(t->size());
      texts_ += *t;
    }
    held_.push_back(h);
  }

  std::vector<heldOrder> held_;
  std::string texts_;
};

// The page's orders of `anchor` in the window, newest first, priced by `terms`, with the number
// of orders in the whole window. The ids come from the anchor index alone; only the page's
// orders and their lines are read.
Result<std::pair<Json, int64_t>> pageOrders(Conn& q, std::string_view anchor,
                                            std::string_view start, std::string_view end,
                                            const Page& page, const ruleSet& terms) {
  queryBuilder qb;
  qb.add(CV_COUNTED_ORDER);
  qb.add("o.anchor_name = ?", anchor);
  qb.dateRange("o.created_at", start, end);
  std::vector<int64_t> ids;
  CV_TRY(q.eachRowView(std::string(kSelectOrderIds) + qb.where(), qb.params(),
                       [&](const RowView& row) { ids.push_back(row.integer(0)); }));
  const auto total = static_cast<int64_t>(ids.size());
  const auto first = static_cast<size_t>(std::clamp<int64_t>(page.offset, 0, total));
  const auto last = static_cast<size_t>(std::clamp<int64_t>(page.offset + page.pageSize, 0, total));
  std::partial_sort(ids.begin(), ids.begin() + static_cast<ptrdiff_t>(last), ids.end(),
                    std::greater<>());
  std::vector<statementOrder> orders(last - first);
  std::vector<stats::PickedOrder> picked;
  for (size_t i = first; i < last; ++i) {
    statementOrder& o = orders[i - first];
    CV_TRY(q.eachRowView(kSelectStatementOrder, {ids[i]},
                         [&](const RowView& row) { o.readOrder(row); }));
    picked.push_back({ids[i], static_cast<uint32_t>(i - first)});
  }
  CV_TRY(stats::eachLineOf(q, picked, kSelectLines, [&](uint32_t order, const RowView& row) {
    if (row.integer(3) > 0)
      orders[order].items.push_back({row.integer(2), row.integer(4), row.integer(1)});
  }));
  Json rows = Json::array();
  for (statementOrder& o : orders) {
    std::sort(o.items.begin(), o.items.end(),
              [](const line& x, const line& y) { return x.id < y.id; });
    o.price(terms);
    rows.push_back(o.detail());
  }
  return std::make_pair(std::move(rows), total);
}

// A whole statement: its sums and every order, read on one connection so that the summary
// holds exactly the orders listed.
struct wholeStatement {
  figures sums;
  heldStatement orders;
};

Result<wholeStatement> readWholeStatement(Handler& h, std::string_view anchor,
                                          std::string_view start, std::string_view end,
                                          Source source) {
  std::vector<anchorSums> one = withTerms(h, {std::string(anchor)});
  auto q = h.DB.DB();
  statementSums(q, one, start, end, source);
  CV_TRY(one[0].read);
  return wholeStatement{one[0].sums,
                        CV_TRY(heldStatement::read(q, anchor, start, end, one[0].terms))};
}

} // namespace

Result<performance> computePerformance(Handler& h, std::string_view anchor, std::string_view start,
                                       std::string_view end, Source source) {
  const wholeStatement st = CV_TRY(readWholeStatement(h, anchor, start, end, source));
  Json details = Json::array();
  st.orders.each([&](const statementOrder& o) { details.push_back(o.detail()); });
  return performance{summaryJson(anchor, st.sums, start, end), std::move(details)};
}

Result<Json> statementPage(Handler& h, std::string_view anchor, std::string_view start,
                           std::string_view end, const Page& page, Source source) {
  std::vector<anchorSums> one = withTerms(h, {std::string(anchor)});
  auto q = h.DB.DB();
  statementSums(q, one, start, end, source);
  CV_TRY(one[0].read);
  auto [rows, total] = CV_TRY(pageOrders(q, anchor, start, end, page, one[0].terms));
  return Json{{"summary", summaryJson(anchor, one[0].sums, start, end)},
              {"details", std::move(rows)},
              {"total", total},
              {"page", page.page},
              {"pageSize", page.pageSize}};
}

Result<Json> anchorRanking(Handler& h, std::string_view start, std::string_view end,
                           Source source) {
  const Json list = CV_TRY(h.DB.DB().queryMaps(kSelectRankedAnchors));
  std::vector<std::string> names;
  for (const Json& a : list)
    names.push_back(toStr(a["anchor_name"]));
  std::vector<anchorSums> anchors = withTerms(h, std::move(names));
  {
    auto q = h.DB.DB();
    statementSums(q, anchors, start, end, source);
  }
  // Stable, so anchors with equal sales keep their name order.
  std::stable_sort(anchors.begin(), anchors.end(), [](const anchorSums& a, const anchorSums& b) {
    return a.sums.sales > b.sums.sales;
  });
  Json ranking = Json::array();
  for (const anchorSums& a : anchors)
    if (a.read) ranking.push_back(summaryJson(a.anchor, a.sums, start, end));
  return ranking;
}

// The kind (fixed or percent, as pricing tells them apart) and the exact number of the default,
// the anchor-wide term and each product term by product id.
std::string fingerprint(const ruleSet& terms) {
  const auto term = [](const commissionRule& t) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%c%a", t.RuleType == "fixed" ? 'f' : 'p', t.Value);
    return std::string(buf);
  };
  std::string text = term(terms.fallback) + ";";
  if (terms.anchorWide) text += term(*terms.anchorWide);
  std::map<int64_t, const commissionRule*> products;
  for (const auto& [id, rule] : terms.products)
    products.emplace(id, &rule);
  for (const auto& [id, rule] : products)
    text += ";" + std::to_string(id) + "=" + term(*rule);
  return text;
}

Result<std::vector<int64_t>> commissionOfBlocks(Conn& q, const std::vector<orderBlock>& blocks) {
  // Blocks that follow one another in one session and anchor are read by one query, each of
  // its orders summed into the block that holds its id.
  std::vector<size_t> byStart(blocks.size());
  std::iota(byStart.begin(), byStart.end(), size_t{0});
  std::sort(byStart.begin(), byStart.end(), [&](size_t x, size_t y) {
    return std::tie(blocks[x].session_id, blocks[x].anchor, blocks[x].first_id) <
           std::tie(blocks[y].session_id, blocks[y].anchor, blocks[y].first_id);
  });
  std::vector<std::vector<size_t>> runs;
  for (const size_t k : byStart) {
    const orderBlock& b = blocks[k];
    if (!runs.empty()) {
      const orderBlock& last = blocks[runs.back().back()];
      if (last.session_id == b.session_id && last.anchor == b.anchor && last.terms == b.terms &&
          last.last_id + 1 == b.first_id) {
        runs.back().push_back(k);
        continue;
      }
    }
    runs.push_back({k});
  }
  std::vector<pricing> jobs;
  for (const auto& run : runs) {
    const orderBlock& first = blocks[run.front()];
    jobs.emplace_back(*first.terms, first.anchor);
    jobs.back().qb.add("o.session_id = ?", first.session_id);
    jobs.back().qb.add("o.id BETWEEN ? AND ?", first.first_id, blocks[run.back()].last_id);
  }
  const auto blockOf = [&](uint32_t job, const RowView& row) {
    const auto& run = runs[job];
    const auto after =
        std::upper_bound(run.begin(), run.end(), row.integer(0),
                         [&](int64_t id, size_t k) { return id < blocks[k].first_id; });
    return static_cast<uint32_t>(*(after - 1));
  };
  std::vector<figures> sums(blocks.size());
  sumOrders(q, jobs, kSelectOrderFigures, blockOf, sums);
  for (const pricing& job : jobs)
    CV_TRY(job.read);
  std::vector<int64_t> out;
  for (const figures& f : sums)
    out.push_back(f.commissions);
  return out;
}

Result<std::unordered_map<int64_t, int64_t>>
commissionBySession(Handler& h, const std::vector<int64_t>& sessionIds) {
  const std::string ids = Json(sessionIds).dump();
  const Json list = CV_TRY(sessionIds.empty() ? h.DB.DB().queryMaps(kSelectRankedAnchors)
                                              : h.DB.DB().queryMaps(kSelectSessionAnchors, ids));
  std::vector<std::string> names;
  for (const Json& a : list)
    names.push_back(toStr(a["anchor_name"]));
  const std::vector<anchorSums> anchors = withTerms(h, std::move(names));
  std::vector<pricing> jobs;
  for (const anchorSums& a : anchors) {
    jobs.emplace_back(a.terms, a.anchor);
    // One session is found by its index; the anchor's index would read all of its orders.
    if (sessionIds.size() == 1)
      jobs.back().qb.add("o.session_id = ?", sessionIds[0]);
    else if (!sessionIds.empty())
      jobs.back().qb.add("o.session_id IN (SELECT value FROM json_each(?))", ids);
  }
  std::unordered_map<int64_t, uint32_t> groups;
  std::vector<int64_t> sessionOfGroup;
  std::vector<figures> sums;
  auto q = h.DB.DB();
  sumOrders(
      q, jobs, kSelectSessionOrderFigures,
      [&](uint32_t, const RowView& row) {
        const int64_t session = row.integer(4);
        auto [it, fresh] = groups.try_emplace(session, static_cast<uint32_t>(groups.size()));
        if (fresh) sessionOfGroup.push_back(session);
        return it->second;
      },
      sums);
  for (const pricing& job : jobs)
    CV_TRY(job.read);
  std::unordered_map<int64_t, int64_t> bySession;
  for (size_t g = 0; g < sessionOfGroup.size() && g < sums.size(); ++g)
    bySession[sessionOfGroup[g]] = sums[g].commissions;
  return bySession;
}

Result<void> priceKeptDays(Handler& h) {
  const Json list = CV_TRY(h.DB.DB().queryMaps(kSelectRankedAnchors));
  std::vector<std::string> names;
  for (const Json& a : list)
    names.push_back(toStr(a["anchor_name"]));
  std::vector<anchorSums> anchors = withTerms(h, std::move(names));
  std::vector<anchorSums*> each;
  for (anchorSums& a : anchors)
    each.push_back(&a);
  return priceDays(h, each);
}

Reply commissionPerformance(Handler& h, Request& r) {
  const std::string anchor = trimmed(r.queryValue("anchor"));
  if (anchor.empty()) return fail("请选择主播");
  const std::string start = r.queryValue("start"), end = r.queryValue("end");
  // Paged: the summary still covers the whole period; `details` holds one page of its orders.
  if (r.hasQuery("page") || r.hasQuery("pageSize"))
    return ok(CV_TRY(statementPage(h, anchor, start, end, pageParams(r), Source::kept)));
  // The whole statement can run to many thousand orders: the answer is written as text in one
  // buffer of about its size, never as objects.
  const wholeStatement whole = CV_TRY(readWholeStatement(h, anchor, start, end, Source::kept));
  const heldStatement& st = whole.orders;
  constexpr size_t kRowBytes = 240; // a row's keys and figures, besides its texts
  RawJsonBytes data;
  data.reserve(st.size() * kRowBytes + st.textBytes() + 512);
  std::string text = R"({"summary":)";
  appendJson(text, summaryJson(anchor, whole.sums, start, end));
  text += R"(,"details":[)";
  appendBytes(data, text);
  st.each([&](const statementOrder& o) {
    text.assign(data.back() == '[' ? "" : ",");
    o.appendDetail(text);
    appendBytes(data, text);
  });
  appendBytes(data, "]}");
  return ok(rawJson(std::move(data)));
}

Reply anchorRank(Handler& h, Request& r) {
  return ok(CV_TRY(anchorRanking(h, r.queryValue("start"), r.queryValue("end"), Source::kept)));
}

} // namespace cv::commission
