/*
 * Builds one program's whole manual page as a single roff string and returns it; nothing is
 * written to disk here. Fixed prose is mixed with rows drawn from the option, DOS option and key
 * tables, and small helpers turn a row into a tagged paragraph and escape its text on the way. The
 * page grows strictly from top to bottom, so the order of the appends is the order of the
 * sections. A request such as .PP counts only at the start of a line, so the text before it has to
 * end with a line break.
 */
#include "host/kit/options/man_page.hpp"

#include "host/kit/keys/velmor_keys.hpp"
#include "host/kit/keys/host_keys.hpp"

namespace host {

namespace {

// Text for roff: backslashes escaped, and a line that would start with a control character
// (. or ') protected. `literal` also makes every '-' a minus, as in option names and commands,
// so that they can be searched for and copied.
std::string Roff(std::string_view text, bool literal = false) {
  std::string out;
  // The first character counts as the start of a line even when the caller puts the text after
  // other markup. The guard \& has no width, so it changes nothing in print there. A text ".x"
  // becomes "\&.x".
  bool lineStart = true;
  for (char c : text) {
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    // A bare backslash would begin a roff escape and swallow what follows it; \e prints one. The
    // guard above goes straight to the output, so it is not escaped in turn.
    if (c == '\\')
      out += "\\e";
    else if (c == '-' && literal)
      out += "\\-";
    else
      out += c;
    lineStart = c == '\n';
  }
  return out;
}

// A tagged paragraph: the tag on its own line, the text indented below.
std::string Item(std::string_view tag, std::string_view text) {
  // The line after .TP is the tag, so a tag must hold no line break. It goes in as it is, with its
  // font changes and escapes already made by the caller, while the text is escaped here.
  return ".TP\n" + std::string(tag) + "\n" + Roff(text) + "\n";
}

std::string OptionTag(const OptionHelp& option) {
  // The row without a name is the lone --, shown as two bold dashes.
  if (option.name.empty()) return "\\fB\\-\\-\\fR";
  // The name wav with the value FILE becomes \fB\-\-wav\fR=\fIFILE\fR. Name and value go through
  // Roff on their own, since the font escapes around them must stay escapes.
  std::string tag = "\\fB\\-\\-" + Roff(option.name, true) + "\\fR";
  if (!option.value.empty()) tag += "=\\fI" + Roff(option.value, true) + "\\fR";
  return tag;
}

// Lines "$ command" as an indented, unfilled example.
std::string Example(std::string_view what, std::string_view command) {
  // Between .EX and .EE roff keeps the lines as they are instead of filling them, so a command is
  // not run together with its neighbours.
  return Roff(what) + "\n.PP\n.RS\n.EX\n" + Roff(command, true) + "\n.EE\n.RE\n.PP\n";
}

}  // namespace

std::string ManPage(Program program, std::string_view version, std::string_view dataDir) {
  const bool velmor = program == Program::velmor;
  const std::string name = velmor ? "velmor" : "mirkalon";
  const std::string data(dataDir);
  std::string page;
  page += ".\\\" Made by the build from the programs' option table; edit host/kit/options, not this file.\n";
  // The date, third argument of .TH, is left empty, so the day of the build does not show in the
  // page. The quotes keep the name and version together as one argument.
  page += ".TH " + std::string(velmor ? "VELMOR 1" : "MIRKALON 6") + " \"\" \"" + name + " " + std::string(version) +
          "\" \"" + (velmor ? "User Commands" : "Games Manual") + "\"\n";

  page += ".SH NAME\n";
  // The form "name \- description" on a single line is what whatis and apropos index.
  page += velmor ? "velmor \\- play MOD modules with MIRKALON's player on an emulated Sound Blaster\n"
                 : "mirkalon \\- the MIRKALON demo-scene intro on its own emulated MS-DOS PC\n";

  page += ".SH SYNOPSIS\n";
  // .B sets just its own line in bold, so the arguments follow on a second line that changes fonts
  // inside it.
  page += velmor ? ".B velmor\n[\\fIoptions\\fR] \\fIMODULE\\fR... [\\fIDOS options\\fR]\n"
                 : ".B mirkalon\n[\\fIhost options\\fR] [\\fIDOS options\\fR] [\\fB\\-\\-\\fR \\fIDOS arguments\\fR]\n";

  page += ".SH DESCRIPTION\n";
  if (velmor) {
    page += Roff(
        "velmor plays four- and eight-channel MOD modules with the intro's own module player and Sound Blaster "
        "driver, running on an emulated PC: live through the speakers, or into a WAV, FLAC or Ogg file as fast as "
        "the computer can.\n");
    page += ".PP\n";
    page += Roff(
        "Several modules play in turn, each on a PC of its own. Each file is read once and checked by its bytes "
        "before the PC starts; another tracker's format (XM, S3M, IT, ...) is named and refused.\n");
    page += ".PP\n";
    page += Roff(
        "Arguments that begin with -- are velmor's own options; the others name modules, and what remains is the "
        "player's DOS command line, where its sound card options are found.\n");
  } else {
    page += Roff(
        "mirkalon runs the MIRKALON intro, a demo-scene intro for MS-DOS, on a PC emulated for it: a VGA in mode "
        "13h (320x200 pixels, 256 colours), the timer, the keyboard and a Sound Blaster. A title picture fades in, "
        "then shaded balls turn and morph between shapes while a text scroller runs along turning cylinders, to a "
        "MOD tune played by the intro's own player; any key ends the show with a credits screen. It opens a window "
        "with sound where there is a display, and runs "
        "headless (without a window or speakers, as fast as the computer can) where there is none or when asked; "
        "it can record pictures, sound and video of the show.\n");
    page += ".PP\n";
    page += Roff(
        "Arguments that begin with -- are host options and never reach the emulated PC; everything else is the "
        "intro's DOS command line, and a lone -- passes all that follows to it unchanged. Emulated time is the "
        "PC's own clock: it follows the wall clock in a window and runs as fast as the host computes when "
        "headless; --until and --key-at count in it.\n");
    page += ".PP\n";
    // This piece ends in a space and not in a line break, so the folder's name appended below
    // continues the same sentence.
    page += Roff(
        "The intro reads its music from mirkalon.dat in its DOS directory, the current folder unless --dos-dir "
        "names another. When neither --dos-dir nor --music is given and the current folder holds no mirkalon.dat, "
        "it runs in the folder of its installed copy ");
    // \% keeps roff from hyphenating the path where a line ends. The closing \fR is followed
    // directly by the comma that opens the next piece.
    page += "\\%(\\fI" + Roff(data, true) + "\\fR";
    page += Roff(
        ", found as share/mirkalon beside the folder of the executable) and says so in one line on standard "
        "error.\n");
  }

  // The notes carry no line break of their own; one is added here so that the next request starts
  // a line.
  for (std::string_view note : OutputNotes(program)) page += ".PP\n" + Roff(std::string(note) + "\n");

  page += ".SH OPTIONS\n";
  std::string_view section;
  for (const OptionHelp& option : OptionsOf(program)) {
    // A group the other program's rows interrupt in the table continues under its heading.
    if (!option.section.empty() && option.section != section) {
      // For mirkalon, --video opens Capture and --wav, which names the same section, adds no
      // second heading. velmor has no --video row, so there --wav opens it.
      section = option.section;
      std::string_view heading = option.section;
      // The table's titles end in a colon for --help; here "Sound:" becomes "Sound".
      if (heading.ends_with(':')) heading.remove_suffix(1);
      page += ".SS \"" + Roff(heading) + "\"\n";
    }
    page += Item(OptionTag(option), option.help);
  }
  page += ".SS \"DOS options\"\n";
  page += Roff(velmor ? "The player's own, found anywhere inside an argument of its DOS command line:\n"
                      : "Read by the intro, found anywhere inside an argument of its DOS command line:\n");
  // These names are literal too, so the dash of -Ix comes out as a minus.
  for (const DosOptionHelp& option : DosOptions()) page += Item("\\fB" + Roff(option.name, true) + "\\fR", option.help);

  page += ".SH KEYS\n";
  if (velmor) {
    page += Roff("While a module plays live on a terminal (the keys are read without echo):\n");
    for (const auto& key : velmor::kKeyHelp) page += Item("\\fB" + Roff(key.keys) + "\\fR", key.what);
    for (std::string_view note : VelmorScreenNotes()) page += ".PP\n" + Roff(std::string(note) + "\n");
  } else {
    page += Roff("In the window; these never reach the emulated PC, except the last:\n");
    for (const auto& key : kHostKeyHelp) page += Item("\\fB" + Roff(key.keys) + "\\fR", key.what);
  }

  page += ".SH FILES\n";
  if (velmor) {
    page += Item("\\fI" + Roff(data, true) + "/mirkalon.dat\\fR", "the intro's own song, a MOD module");
  } else {
    page += Item("\\fBmirkalon.dat\\fR", "the intro's music, in its DOS directory");
    page += Item("\\fI" + Roff(data, true) + "/mirkalon.dat\\fR",
                 "the installed copy, played when the current folder holds none");
    page += Item("\\fBcapture/\\fR", "where the capture keys put their files, unless --capture-dir names another");
    page += Item("\\fI" + Roff(data, true) + "/web/\\fR",
                 "the intro and the player as a static web site for a browser (when it was built)");
  }

  page += ".SH \"EXIT STATUS\"\n";
  if (velmor) {
    page += Item("0", "every module played (or the list was left by a key)");
    page += Item("1",
                 "a module could not be read, is of another format, could not be loaded, its card played no block "
                 "(wrong -I, -D or -A for the card fitted), or its recording could not be written whole; each such "
                 "module is named on standard error and the others still play");
    page += Item("2",
                 "the command line was refused (one line on standard error says why), or an output could not be "
                 "made; nothing played");
  } else {
    page += Item("0", "the intro ended, or --until stopped the emulated PC first");
    page += Item("1", "a recording could not be written whole");
    page += Item("2",
                 "the command line was refused (one line on standard error says why), or an output could not "
                 "be made; nothing ran");
    page += ".PP\n";
    page += Roff("Any other status is the DOS program's own exit code.\n");
  }

  page += ".SH EXAMPLES\n";
  if (velmor) {
    page += Example("Play a module through the speakers:", "velmor song.mod");
    // The folder goes in raw, because Example escapes the whole command; escaping it here as well
    // would double its backslashes.
    page += Example("Render the intro's song to FLAC, as fast as the computer can:",
                    "velmor " + data + "/mirkalon.dat --audio=mirkalon.flac");
    page += Example("Render several modules into a folder, one WAV each, on a Sound Blaster Pro:",
                    "velmor --card=pro --wav=out/ *.mod");
  } else {
    page += Example("Watch the intro in a window:", "mirkalon");
    page += Example("Record the first twelve seconds as a video, pressing a key at ten to reach the credits:",
                    "mirkalon --headless --key-at=10 --until=12 --video=intro.mp4");
    page += Example("Save the frame shown at 12 seconds:", "mirkalon --headless --until=12 --screenshot=12:frame.png");
    page += Example("Run on a Sound Blaster Pro at interrupt 7, telling the intro by its DOS options:",
                    "mirkalon --card=pro --card-irq=7 -I7");
  }

  page += ".SH \"SEE ALSO\"\n";
  // .BR alternates bold and roman, so the name is bold while the section number and comma are
  // roman.
  page += velmor ? ".BR mirkalon (6),\n.BR xmp (1),\n.BR openmpt123 (1)\n" : ".BR velmor (1),\n.BR ffmpeg (1)\n";
  return page;
}

}  // namespace host
