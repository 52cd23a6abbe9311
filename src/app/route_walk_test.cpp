// Walks every write route of the route table with a hostile value in each member its body is
// read into: a text of 100,000 characters, a text holding NUL, 2^63 − 1 and −1 (or the ends of
// its declared range). Each must be refused and leave the database as it was. What a route reads is
// learnt from the decoder, so a route added later is walked too.
#include "app/route_table.h"
#include "http/decode.h"
#include "storage/direct_connection.h"
#include "testing/api_fixture.h"

#include <cstring>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <mutex>

namespace cv {
namespace {

using testing::okData;

class RouteWalk : public testing::ApiFixture {};

std::mutex seenMutex;
const decode::Shape* seenShape = nullptr;

void remember(const decode::Shape& shape) {
  std::lock_guard lock(seenMutex);
  seenShape = &shape;
}

std::string withIds(std::string path, const std::map<std::string, int64_t>& ids) {
  for (size_t at = path.find(':'); at != std::string::npos; at = path.find(':', at)) {
    const size_t end = std::min(path.find('/', at), path.size());
    auto it = ids.find(path.substr(at + 1, end - at - 1));
    path.replace(at, end - at, std::to_string(it == ids.end() ? 1 : it->second));
  }
  return path;
}

// One hostile value at a member of a record: at `base[name]`, or inside the first element when
// the member is a list.
struct Bad {
  std::string where;
  Json body;
};

void badValuesOf(const decode::Shape& shape, const Json& base, const std::string& prefix,
                 const std::function<void(Bad)>& each) {
  static const std::string kLong(100'000, 'a');
  static const std::string kNul("SF\0DROP", 7);
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  for (const decode::Member& m : shape.members) {
    const std::string where = prefix + m.name;
    auto place = [&](const Json& value) {
      Json body = base.is_object() ? base : Json::object();
      if (!m.list) {
        body[m.name] = value;
      } else {
        Json& list = body[m.name];
        if (!list.is_array() || list.empty()) list = Json::array({Json()});
        list[0] = value;
      }
      return body;
    };
    switch (m.kind) {
    case decode::Kind::text:
      each({where + " = 100,000 characters", place(kLong)});
      each({where + " = SF\\0DROP", place(kNul)});
      break;
    case decode::Kind::integer:
    case decode::Kind::real:
      // Past the ends of a declared range, else past the ends of every figure a screen sends.
      each({where + " = 2^63-1", place(kMax)});
      if (m.rule && m.rule->rangeText) {
        auto figure = [&](double v) {
          return m.kind == decode::Kind::integer ? Json(static_cast<int64_t>(v)) : Json(v);
        };
        each({where + " = its least - 1", place(figure(m.rule->min - 1))});
        each({where + " = its most + 1", place(figure(m.rule->max + 1))});
      } else {
        each({where + " = -1", place(-1)});
      }
      break;
    case decode::Kind::flag:
      break;
    case decode::Kind::record: {
      Json inner = Json::object();
      if (base.is_object() && base.contains(m.name))
        inner = m.list ? base[m.name][0] : base[m.name];
      badValuesOf(*m.record, inner, where + ".", [&](Bad bad) {
        each({bad.where, place(bad.body)});
      });
      break;
    }
    }
  }
}

TEST_F(RouteWalk, EveryWriteMemberRefusesWhatNoScreenSendsAndWritesNothing) {
  // A few rows for the routes' captures and the bodies below to name.
  const int64_t product = okData(post("/products", {{"name", "杯子"}, {"stock", 10}}))["id"];
  const int64_t sku =
      sqlInt("SELECT id FROM base_sku WHERE product_id = " + std::to_string(product));
  const int64_t session = okData(
      post("/sessions", {{"title", "专场"}, {"anchor_name", "小美"}, {"platform", "抖音"}}))["id"];
  const Json line = {{"sku_id", sku}, {"qty", 1}, {"price", 100}};
  const Json order = {{"session_id", session}, {"buyer_nickname", "买家"}, {"items", {line}}};
  const int64_t orderId = okData(post("/orders", order))["id"];
  const std::map<std::string, int64_t> ids = {{"id", 1}};

  // Bodies that would be accepted, so that a hostile member is what decides; a route not
  // listed is walked from an empty body.
  const std::map<std::string, Json> bases = {
      {"POST /orders", order},
      {"PUT /orders/:id", order},
      {"POST /products", {{"name", "杯子二"}}},
      {"PUT /products/:id", {{"name", "杯子"}}},
      {"POST /products/:id/skus", {{"spec", "蓝色"}, {"price", 100}}},
      {"PUT /skus/:id", {{"spec", "红色"}, {"price", 100}}},
      {"POST /stock/in", {{"sku_id", sku}, {"qty", 1}}},
      {"POST /stock/out", {{"sku_id", sku}, {"qty", 1}}},
      {"POST /suppliers", {{"name", "供应商"}}},
      {"POST /sessions", {{"title", "专场二"}, {"anchor_name", "小美"}, {"platform", "抖音"}}},
      {"PUT /sessions/:id/review", {{"note", "好"}}},
      {"POST /orders/:id/ship", {{"express_company", "顺丰"}, {"express_no", "SF1"}}},
      {"POST /ship/batch",
       {{"ids", {orderId}}, {"express_company", "顺丰"}, {"express_no", "SF1"}}},
      {"POST /parcels/ship",
       {{"ids", {orderId}}, {"express_company", "顺丰"}, {"express_no", "SF1"}}},
      {"POST /ship/each",
       {{"rows", {{{"id", orderId}, {"express_company", "顺丰"}, {"express_no", "SF1"}}}}}},
      {"POST /ship/import",
       {{"rows", {{{"id", orderId}, {"express_company", "顺丰"}, {"express_no", "SF1"}}}}}},
      {"POST /samples",
       {{"session_id", session}, {"anchor_name", "小美"}, {"sku_id", sku}, {"qty_borrow", 1}}},
      {"POST /customers", {{"nickname", "客户"}}},
      {"PUT /commission/config", {{"rule_type", "percent"}, {"value", 5}}},
      {"POST /commission/rules", {{"anchor_name", "小美"}, {"rule_type", "percent"}, {"value", 5}}},
      {"POST /commission/settlements",
       {{"anchor_name", "小美"},
        {"period_start", "2026-12-01"},
        {"period_end", "2026-12-31"},
        {"amount", 100},
        {"order_count", 1}}},
      {"POST /aftersales",
       {{"order_id", orderId},
        {"sku_id", sku},
        {"type", "仅退款"},
        {"qty", 1},
        {"refund_amount", 100}}},
  };

  // The whole database as text, read on one connection kept for the walk: a connection opened
  // per read leaves handles behind on Windows while the server holds the file.
  auto reader = DirectConnection::open(dbPath(), true);
  ASSERT_TRUE(reader) << reader.error().msg;
  auto dump = [&] {
    std::string all;
    Conn c = (*reader)->conn();
    std::vector<std::string> tables;
    const char* tablesSql =
        engine() == Engine::postgresql
            ? "SELECT table_name FROM information_schema.tables "
              "WHERE table_schema = 'public' ORDER BY table_name"
            : "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name";
    CV_IGNORE(c.eachRow(tablesSql, {}, [&](const Json& row) -> Result<void> {
      tables.push_back(row[0].get<std::string>());
      return {};
    }));
    for (const std::string& table : tables) {
      // The background upkeep prices these kept sums on its own every few seconds, whatever
      // the requests do; a refused write that touched the orders shows in the orders.
      if (table == "commission_day" || table == "session_sums") continue;
      all += table + ":";
      CV_IGNORE(
          c.eachRow("SELECT * FROM \"" + table + "\"", {}, [&](const Json& row) -> Result<void> {
            for (const Json& v : row)
              all.append(v.is_null()     ? "\x01null"
                         : v.is_string() ? v.get<std::string>()
                                         : v.dump())
                  .push_back('\x1f');
            all.push_back('\x1e');
            return {};
          }));
    }
    return all;
  };
  std::string token = login("admin", "580917");
  auto send = [&](const Route& route, const std::string& path, const std::string& body) {
    const std::string method = route.method;
    auto res = method == "PUT" ? client().Put(("/api" + path).c_str(), {{"X-Token", token}}, body,
                                              "application/json")
               : method == "DELETE" ? client().Delete(("/api" + path).c_str(), {{"X-Token", token}},
                                                      body, "application/json")
                                    : client().Post(("/api" + path).c_str(), {{"X-Token", token}},
                                                    body, "application/json");
    return res ? Json::parse(res->body, nullptr, false) : Json();
  };

  // What each write route reads, learnt from an unreadable body (which no route accepts).
  decode::observer = remember;
  std::vector<std::pair<const Route*, const decode::Shape*>> walked;
  std::vector<std::string> bodiless;
  for (const Route& route : routeTable()) {
    if (std::strcmp(route.method, "GET") == 0) continue;
    {
      std::lock_guard lock(seenMutex);
      seenShape = nullptr;
    }
    send(route, withIds(route.path, ids), "[]");
    {
      std::lock_guard lock(seenMutex);
      if (seenShape)
        walked.push_back({&route, seenShape});
      else
        bodiless.push_back(std::string(route.method) + " " + route.path);
    }
    token = login("admin", "580917"); // the route may have ended the login (a logout)
  }
  decode::observer = nullptr;
  EXPECT_GT(walked.size(), 30u);

  std::string before = dump();
  size_t tried = 0;
  for (const auto& [route, shape] : walked) {
    const std::string key = std::string(route->method) + " " + route->path;
    EXPECT_TRUE(shape->strayRules.empty())
        << key << " declares a rule for " << shape->strayRules[0];
    auto base = bases.find(key);
    badValuesOf(*shape, base == bases.end() ? Json::object() : base->second, "", [&](Bad bad) {
      ++tried;
      const Json answer = send(*route, withIds(route->path, ids), bad.body.dump());
      EXPECT_NE(answer.value("code", 0), 0) << key << " accepted " << bad.where;
      const std::string after = dump();
      EXPECT_TRUE(after == before) << key << " wrote with " << bad.where;
      before = after; // each write is told once
    });
  }
  EXPECT_GT(tried, 200u);
  std::string list;
  for (const auto& b : bodiless)
    list += b + "\n";
  std::cout << "write routes without a body:\n" << list;
}

} // namespace
} // namespace cv
