// The registered sections of the program image and their loading.
#include "platform/program_image.hpp"

#include <vector>

namespace pc {

namespace {
// Built on first use, since the sections register during static initialisation.
std::vector<LoadProcedure>& Sections() {
  static std::vector<LoadProcedure> sections;
  return sections;
}
}  // namespace

ImageSection::ImageSection(LoadProcedure load) { Sections().push_back(load); }

void LoadProgramImage() {
  for (const LoadProcedure load : Sections()) load();
}

}  // namespace pc
