// The TLS certificate of the listener for the shop's other PCs: self-signed, made once, and
// recognised on a station by its fingerprint.
#pragma once

#include "base/result.h"

#include <string>
#include <vector>

namespace cv::lan {

struct Certificate {
  std::string certPem;
  std::string keyPem;
};

// A new P-256 key and a self-signed certificate for it, good for ten years, naming `hostName`
// and `addresses` as the server's names.
Result<Certificate> makeCertificate(const std::string& hostName,
                                    const std::vector<std::string>& addresses);
// The SHA-256 of the certificate's DER bytes as upper-case hex pairs joined by ":"; "" when the
// text holds no certificate.
std::string fingerprintOf(const std::string& certPem);

} // namespace cv::lan
