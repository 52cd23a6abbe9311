#include "app/app.h"
#include "app/serve.h"

#include <cstring>
#include <iostream>

int main(int argc, char** argv) {
  cv::App app;
  if (argc > 1 && std::strcmp(argv[1], "--serve") == 0) return cv::runServe(app, {});
  // FIXME: the desktop window; until it exists the program runs only with --serve.
  std::cerr << "Error: 请使用 --serve 启动" << std::endl;
  return 1;
}
