#include "run/argument_stream.h"

#include "dos/ascii_case.h"
#include "textutil/text_helpers.h"

namespace nv {

namespace {

constexpr char kLineFeed = 10;
constexpr char kCarriageReturn = 13;
constexpr char kBlank = 32;

// A token longer than the texts hold is never cut down to their capacity:
// its first 255 characters could name a different file (the start of a
// longer path, or a shorter log file name). It is kept as it is, and the
// disk services refuse a name or path that long. From a parameter file a
// token is kept up to this length and the rest is read and dropped; what is
// kept is still far too long to name anything, even without the two
// characters of a switch or split into a directory part and a mask.
constexpr size_t kMaxTokenKept = 4 * kTextCapacity;

// A line feed separates tokens as a blank does, so a file written with LF
// line ends (as Linux editors write them) reads one token per line. The
// line feed of CR LF never gets here: it is dropped after its carriage
// return.
bool IsSeparator(char c) { return c == kCarriageReturn || c == kBlank || c == kLineFeed; }

// One token of the open parameter file: the characters up to the next
// blank, line feed or carriage return, or up to the end of the file. The
// character after a carriage return (the line feed of CR LF) is dropped
// unread. The file is closed as soon as its end follows the token.
std::string NextFileToken(Run& run) {
  DiskServices& disk = run.disk;
  TextFile& file = run.ParamFile;
  std::string token;
  char ch = 'A';  // anything that is not a separator
  while (!IsSeparator(ch)) {
    if (disk.TextAtEnd(file)) break;
    ch = disk.ReadTextChar(file);
    if (IsSeparator(ch)) break;
    if (token.size() < kMaxTokenKept) token.push_back(ch);
  }
  if (ch == kCarriageReturn) disk.ReadTextChar(file);
  if (disk.TextAtEnd(file)) disk.CloseTextFile(file);
  UpperAsciiInPlace(token);
  return token;
}

}  // namespace

bool MoreArguments(Run& run) {
  return run.ArgIndex < run.args.ArgumentCount() || run.ParamFile.IsOpenForReading();
}

std::string NextArgument(Run& run) {
  if (run.ParamFile.IsOpenForReading()) {
    run.ParamChain.LastTokenFromFile = true;
    return NextFileToken(run);
  }
  run.ParamChain.LastTokenFromFile = false;
  run.ArgIndex = run.ArgIndex + 1;
  std::string token = run.args.ArgumentText(run.ArgIndex);
  UpperAsciiInPlace(token);
  return token;
}

}  // namespace nv
