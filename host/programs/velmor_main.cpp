// The velmor executable: the intro's module player on the emulated PC. It plays a module live
// through the speakers, or renders it into a WAV file as fast as the host computes, with a
// progress line on a terminal and an optional line per row.
//
//   velmor [options] MODULE... [DOS options]
//
// The options are rows of the host's option table; the list and each module's way onto the PC
// are the kit's (kit/run/velmor_playlist.hpp), the playing the front end's (front/velmor.hpp);
// several modules into files render at once (front/velmor_batch.hpp).
#include <iostream>
#include <string>
#include <vector>

#include "host/front/velmor.hpp"
#include "host/front/velmor_batch.hpp"
#include "host/kit/options/options.hpp"
#include "host/kit/run/velmor_batch.hpp"
#include "host/kit/run/velmor_playlist.hpp"
#include "host/native/native_sinks.hpp"
#include "mirkalon_version.hpp"

namespace {

constexpr const char* kProgramName = "velmor";

}  // namespace

int main(int argc, char** argv) {
  host::CommandLine line = host::ParseCommandLine(argc, argv, host::Program::velmor);
  line.host.programName = kProgramName;
  if (!line.ok()) {
    std::cerr << kProgramName << ": " << line.error << '\n';
    return 2;
  }
  if (line.host.help) {
    std::cout << host::HelpText(host::Program::velmor);
    return 0;
  }
  if (line.host.version) {
    std::cout << kProgramName << ' ' << kMirkalonVersion << '\n';
    return 0;
  }
  const std::vector<std::string> modules = host::velmor::TakeModules(line.dosArguments);
  for (const auto& problem : {host::velmor::PlaylistProblem(line.host, modules, host::NativeSinks::NativeOutputChecks()),
                              host::velmor::BatchProblem(line.host, modules)})
    if (problem) {
      std::cerr << kProgramName << ": " << *problem << '\n';
      return 2;
    }
  const unsigned jobs = host::velmor::BatchJobs(line.host, host::velmor::HostCores(), modules.size());
  if (host::velmor::RendersAsBatch(line.host, modules.size(), jobs))
    return host::velmor::RenderBatch(line, modules, jobs);
  return host::velmor::PlayList(line, modules);
}
