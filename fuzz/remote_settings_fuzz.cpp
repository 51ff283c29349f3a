// Fuzz target: the remote-settings document the metrics server sends (any bytes), read for its
// "disablepostmetrics" rule on a fixed date and on the dates around its "until".
#include <string_view>

#include "core/services/metrics_upload.h"
#include "fuzz/fuzz_target.h"

std::vector<std::string> FuzzSeeds() {
  return {"<?xml version=\"1.0\"?>\n<settings><disablepostmetrics until=\"-1\"/></settings>\n",
          "<s><disablepostmetrics until=\"20261216\"/></s>",
          "<s><disablepostmetrics until=\"  +0099999999999999999\"/><disablepostmetrics until=\"-1\"/></s>",
          "<s><disablepostmetrics until=\"-1\"></s>",
          "<s><!-- <a> --><![CDATA[<b>]]><disablepostmetrics until='x'/></s>",
          "\xEF\xBB\xBF<s><disablepostmetrics until=\"1\"/></s>",
          std::string(200, '<'),
          ""};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view document(reinterpret_cast<const char*>(data), size);
  for (int today : {0, 20261215, 99991231}) QB50::IsPostingDisabledBy(document, today);
  return 0;
}
