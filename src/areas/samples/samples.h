// Samples lent to anchors: lending takes the units out of stock, returns put them back, and
// what never comes back is written off as loss at the cost price of the day it was lent.
#pragma once

#include "http/envelope.h"
#include "http/handler.h"
#include "http/request.h"

namespace cv::samples {

Reply listSamples(Handler& h, Request& r);
Reply pendingSamples(Handler& h, Request& r);
Reply createSample(Handler& h, Request& r);
Reply returnSample(Handler& h, Request& r);

} // namespace cv::samples
