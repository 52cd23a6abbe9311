// Order entry on PostgreSQL with two program servers on one database, beside SQLite's one
// server: POST /orders (three lines, a new buyer each) from 8 clients spread over the servers,
// each beside the same writes run directly from 8 threads on as many connections as servers
// (the floor).
//
//   shared_database_bench SUPERUSER-ADDRESS [orders per run]
//
// The PostgreSQL runs take a database of their own on the server at SUPERUSER-ADDRESS
// (postgresql://postgres@127.0.0.1:PORT/postgres), dropped at the end.
#include "bench_kit.h"
#include "order_entry.h"
#include "storage/direct_connection.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Both halves come from the same number of orders on the same engine, so they can be set side by
// side in the closing table.
struct Run {
  Summary api, floor;
};

// Orders through `servers` (one client thread per order stream, spread round the servers) and
// then the same writes on `connections` opened anew on `database`.
Run orderEntry(const std::string& engine, const std::string& database, int servers, int n) {
  // No database is passed to the servers: main chooses it through the environment and the data
  // root before calling. The database argument must name that same one, because the SKUs are read
  // from it and the direct orders are written to it. Pointers keep each App at a fixed address
  // while the vector grows.
  std::vector<std::unique_ptr<cv::App>> apps;
  std::vector<int> ports;
  for (int s = 0; s < servers; ++s) {
    apps.push_back(std::make_unique<cv::App>());
    ports.push_back(startProgram(*apps.back()));
  }
  std::vector<httplib::Headers> tokens;
  // Signs in at each server in turn, so tokens[i] belongs to ports[i].
  for (int port : ports) {
    httplib::Client c("127.0.0.1", port);
    tokens.push_back(adminHeaders(c));
  }
  // The session and the products are created through the first server alone; the others find them
  // in the shared database.
  httplib::Client admin("127.0.0.1", ports[0]);
  const int64_t session =
      check(admin.Post("/api/sessions", tokens[0],
                       R"({"title":"压测场","anchor_name":"压测主播","platform":"抖音"})",
                       "application/json"))["id"];
  // The stock is far above what the runs ask for at one piece per order, so no order should fail
  // for lack of it.
  for (int k = 0; k < 3; ++k)
    check(admin.Post(
        "/api/products", tokens[0],
        cv::Json{{"name", "压测商品" + std::to_string(k)}, {"stock", 100'000'000}}.dump(),
        "application/json"));
  std::vector<int64_t> skus;
  {
    // Each SKU found here becomes a line of each order, so the database has to start without
    // products for an order to have three lines. The block drops this connection before the
    // measuring starts.
    auto m = cv::Manager::Open(database);
    const cv::Json rows = *(*m)->DB().queryMaps("SELECT id FROM base_sku ORDER BY id");
    for (const cv::Json& row : rows)
      skus.push_back(row["id"]);
  }

  constexpr int kClients = 8;
  std::vector<std::unique_ptr<httplib::Client>> clients;
  for (int t = 0; t < kClients; ++t) {
    // Clients are dealt out by remainder: with two servers, clients 0, 2, 4 and 6 use the first
    // and 1, 3, 5 and 7 the second. The same remainder picks the token when posting.
    clients.push_back(std::make_unique<httplib::Client>("127.0.0.1", ports[t % servers]));
    clients.back()->set_keep_alive(true);
    // Without this, small writes on a kept connection could wait for an acknowledgement and add
    // delay that is not the server's.
    clients.back()->set_tcp_nodelay(true);
    clients.back()->set_read_timeout(std::chrono::seconds(120));
  }
  // Eight threads draw from this counter, so it is atomic; a number drawn twice would repeat a
  // buyer.
  std::atomic<int> serial{0};
  cv::clock::setFixedNow("2031-01-01 10:00:00");
  const Figures posted = measure(kClients, n, [&](int t, int) {
    // Taken once per order so that nickname and phone carry the same number. Adding it to 10000000
    // keeps eight digits: 7 gives 10000007.
    const int k = serial++;
    cv::Json body = {{"session_id", session},
                     {"buyer_nickname", "压测买家" + std::to_string(k)},
                     {"phone", "198" + std::to_string(10000000 + k)},
                     {"address", "上海市"},
                     {"free_shipping", true},
                     {"items", cv::Json::array()}};
    for (int64_t id : skus)
      body["items"].push_back({{"sku_id", id}, {"qty", 1}, {"price", 1000}});
    check(clients[t]->Post("/api/orders", tokens[t % servers], body.dump(), "application/json"));
  });
  print(
      (engine + ": POST /orders, 8 clients over " + std::to_string(servers) + " server(s)").c_str(),
      posted);
  // The clients go first, so that no idle kept connection is left on a server that is shutting
  // down. The servers are gone before the floor is measured, which leaves the direct writes alone
  // on the database.
  clients.clear();
  for (auto& app : apps)
    app->shutdown();
  apps.clear();

  std::vector<std::unique_ptr<cv::Manager>> connections;
  // The eight threads share these connections: all eight use one when there is one server, and
  // four use each when there are two.
  for (int s = 0; s < servers; ++s)
    connections.push_back(std::move(*cv::Manager::Open(database)));
  // A day later than the posted orders, so each run has a date of its own.
  cv::clock::setFixedNow("2031-01-02 10:00:00");
  std::atomic<int> directSerial{0};
  const Figures direct = measure(kClients, n, [&](int t, int) {
    directOrder(*connections[t % servers], session, skus, directSerial++, nullptr);
  });
  print((engine + ": floor, the same writes on " + std::to_string(servers) + " connection(s)")
            .c_str(),
        direct);
  for (auto& m : connections)
    CV_IGNORE(m->Close());
  // Gives the real clock back, so the fixed date does not reach into the next engine's start.
  cv::clock::setFixedNow(std::nullopt);
  return {summary(posted), summary(direct)};
}

} // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc < 2) {
    std::fprintf(stderr, "usage: shared_database_bench SUPERUSER-ADDRESS [orders per run]\n");
    return 2;
  }
  const std::string server = argv[1];
  const int n = argc > 2 ? std::atoi(argv[2]) : 4000;
  // The process id keeps two runs at the same time out of each other's folder; the PostgreSQL
  // database name uses it likewise.
  const fs::path root = fs::temp_directory_path() / ("shared-db-bench-" + std::to_string(getpid()));
  fs::create_directories(root / "Corvanta");
  useDataRoot(root.string());

  // A value inherited from the shell could send the SQLite run to another database, so it is
  // cleared before any server starts.
  unsetenv("CORVANTA_DATABASE");
  const Run sqlite = orderEntry("SQLite", (root / "Corvanta" / "corvanta.db").string(), 1, n);

  const std::string name = "cvbench_" + std::to_string(getpid());
  // Opens a connection for one statement and ends the process on failure, so the code after a call
  // can rely on the statement having worked.
  auto onServer = [&](const std::string& statement) {
    auto db = cv::DirectConnection::open(server, false);
    if (!db || !(*db)->conn().execScript(statement)) {
      std::fprintf(stderr, "%s failed\n", statement.c_str());
      std::exit(1);
    }
  };
  // PostgreSQL accepts an encoding that differs from the template's only when copying template0.
  onServer("CREATE DATABASE " + name + " TEMPLATE template0 ENCODING 'UTF8'");
  // Swaps the part after the last slash: an address ending in /postgres ends in /cvbench_812 for
  // process 812. The given address must therefore end in a database name.
  const std::string database = server.substr(0, server.rfind('/')) + "/" + name;
  // Must be set before orderEntry, which starts the servers.
  setenv("CORVANTA_DATABASE", database.c_str(), 1);
  const Run pg = orderEntry("PostgreSQL", database, 2, n);
  unsetenv("CORVANTA_DATABASE");
  // A database with open sessions cannot be dropped, and FORCE ends those that remain. The
  // statement goes through the server address, as a session cannot drop the database it is
  // connected to.
  onServer("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
  fs::remove_all(root);

  std::printf("\norder entry, 8 clients          POST /orders: /s  median    p99   direct SQL: /s "
              " median    p99   target\n");
  // The target is shown beside the PostgreSQL row alone; SQLite's row is there for comparison.
  for (const auto& [what, r] :
       {std::pair{"SQLite, one server", sqlite}, std::pair{"PostgreSQL, two servers", pg}})
    std::printf("%-32s %10.0f %7.2f %6.2f %15.0f %7.2f %6.2f   %s\n", what, r.api.perSecond,
                r.api.median, r.api.p99, r.floor.perSecond, r.floor.median, r.floor.p99,
                std::string(what).starts_with("PostgreSQL") ? ">= 1000 /s" : "");
  return 0;
}
