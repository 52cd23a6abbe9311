#include "app/app.h"
#include "app/move_to.h"
#include "app/serve.h"
#include "desktop/desktop.h"
#include "page/page_lookup.h"
#include "platform/memory.h"

#include <cstring>
#include <iostream>

int main(int argc, char** argv) {
  cv::platform::boundAllocatorArenas();
  cv::App app;
  std::string database, moveTo;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--new-database") == 0) app.allowNewDatabase();
    if (std::strcmp(argv[i], "--database") == 0 && i + 1 < argc)
      app.useDatabase(database = argv[++i]);
    if (std::strcmp(argv[i], "--move-to") == 0 && i + 1 < argc) moveTo = argv[++i];
  }
  if (!moveTo.empty()) return cv::runMoveTo(database, moveTo, std::cout, std::cerr);
  if (argc > 1 && std::strcmp(argv[1], "--serve") == 0)
    return cv::runServe(app, cv::page::embeddedPage());
  const bool station = argc > 1 && std::strcmp(argv[1], "--connect") == 0;
  auto status =
      station ? cv::desktop::connectStation(argc, argv) : cv::desktop::run(app, argc, argv);
  if (!status) {
    std::cerr << "Error: " << status.error().msg << std::endl;
    return 1;
  }
  return *status;
}
