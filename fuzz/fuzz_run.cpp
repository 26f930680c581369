// One fuzzed launcher run over MemoryHost and the judge's verdict on it.
#include "fuzz_run.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "format/launch_options.h"
#include "format/sfx_record.h"
#include "launch_oracle.h"

namespace sfx::fuzz {

void JudgedRun(const std::vector<std::uint8_t>& record, const std::vector<std::uint8_t>& zipData,
               bool testMode, std::uint32_t optionFlags) {
  Text runFile;
  if (record.size() == kRecordSize) {
    TSfxRecord copy;
    std::memcpy(&copy, record.data(), kRecordSize);
    runFile = RecordText(copy.RunFile);
  }
  MemoryHost host;
  hostile::DressHost(host, testMode);
  host.SetResource(u"SFXRECORD", record);
  host.SetResource(u"SFXZIPDATA", zipData);
  if (optionFlags != 0) {
    LaunchOptions options;
    options.flags = optionFlags;
    host.SetResource(u"SFXOPTIONS", EncodeLaunchOptions(options));
  }
  const hostile::Verdict verdict = hostile::RunAndJudge(host, testMode, runFile);
  if (verdict.violations.empty()) return;
  std::fprintf(stderr, "%s\n%s\n", verdict.Describe().c_str(), host.Dump().c_str());
  std::abort();
}

}  // namespace sfx::fuzz
