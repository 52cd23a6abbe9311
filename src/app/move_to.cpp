#include "app/move_to.h"

#include "base/paths.h"
#include "storage/move_to_postgres.h"
#include "storage/postgres/pg_session.h"

#include <chrono>
#include <cstdio>
#include <ostream>

namespace cv {
namespace {

std::string secondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", seconds);
  return text;
}

} // namespace

int runMoveTo(const std::string& file, const std::string& address, std::ostream& out,
              std::ostream& err) {
  if (!isPostgresAddress(address)) {
    err << "请给出 PostgreSQL 数据库地址（postgresql://用户名:密码@主机:端口/数据库名）"
        << std::endl;
    return 1;
  }
  std::string source = file;
  if (source.empty()) {
    auto paths = config::Load();
    if (!paths) {
      err << "找不到程序数据目录：" << paths.error().msg << std::endl;
      return 1;
    }
    source = paths->DBPath;
  }
  out << "正在把 " << source << " 迁移到 " << addressWithoutPassword(address) << " …" << std::endl;
  const auto started = std::chrono::steady_clock::now();
  auto moved = moveToPostgres(source, address);
  if (!moved) {
    err << moved.error().msg << std::endl;
    return 1;
  }
  bool allEqual = true;
  for (const MovedTable& t : *moved) {
    allEqual = allEqual && t.equal();
    out << t.name << "  行数 " << t.inFile[0];
    if (t.inDatabase[0] != t.inFile[0]) out << "/" << t.inDatabase[0];
    for (size_t i = 0; i < t.columns.size(); ++i) {
      out << "  " << t.columns[i] << " " << t.inFile[i + 1];
      if (t.inDatabase[i + 1] != t.inFile[i + 1]) out << "/" << t.inDatabase[i + 1];
    }
    out << "  用时 " << secondsText(t.seconds) << " 秒  " << (t.equal() ? "相等" : "不相等")
        << std::endl;
  }
  const double total =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (!allEqual) {
    err << "迁移后核对不一致（文件/数据库），请检查后重试" << std::endl;
    return 1;
  }
  out << "迁移完成：" << moved->size() << " 张表的行数与金额、库存合计全部相等，共用时 "
      << secondsText(total) << " 秒" << std::endl;
  return 0;
}

} // namespace cv
