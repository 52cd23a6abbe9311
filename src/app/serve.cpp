#include "app/serve.h"

#include <csignal>
#include <iostream>
#include <pthread.h>

namespace cv {

int runServe(App& app, PageLookup page) {
  // Block the stop signals in every thread (the server's threads inherit the mask), then wait
  // for one here.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  app.startup(nullptr, std::move(page));
  if (const std::string err = app.GetStartupError(); !err.empty()) {
    std::cerr << err << std::endl;
    app.shutdown();
    return 1;
  }
  int received = 0;
  sigwait(&stopSignals, &received);
  app.shutdown();
  return 0;
}

} // namespace cv
