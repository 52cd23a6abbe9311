// The App methods as the page calls them (the five bound ones, the start-up progress and the
// recovery of a missing database file from the boot screen): a method
// name and text arguments in, a text or an error text out. Kept free of GTK so it can be tested on
// its own.
#pragma once

#include "app/app.h"
#include "base/result.h"

#include <string>
#include <vector>

namespace cv::desktop {

struct HostCall {
  std::string method;
  std::vector<std::string> args;
};

enum class CallKind {
  Immediate,   // answers at once (GetVersion, GetStartupProgress, a malformed call)
  WaitStartup, // GetAPIBase, GetStartupError: block until the start-up hook has finished
  Dialog,      // opens a modal dialog: run on the GTK thread outside the message handler
  PrintPage,   // SetPrintPage: the shell keeps the paper of the next print job
};

CallKind kindOf(const HostCall& call);

// The paper of the next print job, in millimetres: the receipt's roll width and length or a
// sheet's size, with one margin all round.
struct PrintPage {
  double width = 0;
  double height = 0;
  double margin = 0;
};

// SetPrintPage [width, height, margin] as the page sends it: three numbers in millimetres, the
// sizes above 0 and at most 2000, the margin at least 0 and under half of each size.
Result<PrintPage> readPrintPage(const HostCall& call);

// Runs the call against the App. Unknown methods and wrong argument counts fail with a text
// that names the call; a dialog before the start-up hook fails with "窗口尚未就绪".
Result<std::string> callHost(App& app, const HostCall& call);

} // namespace cv::desktop
