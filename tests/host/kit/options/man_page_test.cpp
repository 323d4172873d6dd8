// The manual pages come from the option and key tables: every option a program takes is on its
// page, none of the other program's, with the sections a manual page has; and the keys velmor's
// page and --help list are the keys its terminal reads.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "host/kit/options/man_page.hpp"
#include "host/kit/keys/velmor_keys.hpp"

namespace {

using host::Program;

// How the page writes an option's name: each '-' as a minus.
std::string Minus(std::string_view name) {
  std::string out = "\\-\\-";
  for (char c : name) out += c == '-' ? std::string("\\-") : std::string(1, c);
  return out;
}

TEST(ManPage, ListsEveryOptionOfItsProgramAndNoneOfTheOther) {
  for (const Program program : {Program::mirkalon, Program::velmor}) {
    const Program other = program == Program::mirkalon ? Program::velmor : Program::mirkalon;
    const std::string page = host::ManPage(program, "9.9", "/usr/share/mirkalon");
    SCOPED_TRACE(program == Program::mirkalon ? "mirkalon" : "velmor");
    std::set<std::string_view> own;
    for (const host::OptionHelp& option : host::OptionsOf(program)) {
      own.insert(option.name);
      EXPECT_NE(page.find("\\fB" + Minus(option.name) + "\\fR"), std::string::npos) << option.name;
    }
    for (const host::OptionHelp& option : host::OptionsOf(other))
      if (!own.contains(option.name)) {
        EXPECT_EQ(page.find("\\fB" + Minus(option.name) + "\\fR"), std::string::npos) << option.name;
      }
    for (const host::DosOptionHelp& option : host::DosOptions())
      EXPECT_NE(page.find("\\fB\\-" + std::string(option.name.substr(1)) + "\\fR"), std::string::npos) << option.name;
    for (const char* section : {".SH NAME\n", ".SH SYNOPSIS\n", ".SH DESCRIPTION\n", ".SH OPTIONS\n", ".SH KEYS\n",
                                ".SH FILES\n", ".SH \"EXIT STATUS\"\n", ".SH EXAMPLES\n", ".SH \"SEE ALSO\"\n"})
      EXPECT_NE(page.find(section), std::string::npos) << section;
    EXPECT_NE(page.find(program == Program::mirkalon ? "\"mirkalon 9.9\"" : "\"velmor 9.9\""), std::string::npos);
    // No line may start with a control character the text did not mean.
    for (std::size_t at = 0; (at = page.find('\n', at)) != std::string::npos; ++at)
      if (at + 1 < page.size()) {
        EXPECT_NE(page[at + 1], '\'') << page.substr(at + 1, 40);
      }
  }
}

TEST(ManPage, TheGroupsOfTheTableAreEachOneSubsection) {
  const std::string page = host::ManPage(Program::mirkalon, "9.9", "/usr/share/mirkalon");
  for (const char* heading : {".SS \"Capture\"", ".SS \"The emulated PC\"", ".SS \"Window\""})
    EXPECT_EQ(page.find(heading), page.rfind(heading)) << heading;
}

// The rows of velmor's key table name keys its terminal reads: each single character, as typed.
TEST(VelmorKeyHelp, NamesTheCharactersTheTerminalReads) {
  int characters = 0;
  for (const auto& row : host::velmor::kKeyHelp) {
    std::string_view keys = row.keys;
    while (!keys.empty()) {
      const std::size_t comma = keys.find(", ");
      const std::string_view key = keys.substr(0, comma);
      if (key.size() == 1) {
        EXPECT_TRUE(host::velmor::KeyForCharacter(static_cast<unsigned char>(key[0]))) << key;
        ++characters;
      }
      keys = comma == std::string_view::npos ? std::string_view{} : keys.substr(comma + 2);
    }
  }
  EXPECT_EQ(characters, 6);  // n p + - l q (space and the arrows are spelled out)
}

}  // namespace
