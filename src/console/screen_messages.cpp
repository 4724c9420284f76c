#include "console/screen_messages.h"

#include <string>

#include "dos/ascii_case.h"
#include "platform/process/program_exit.h"
#include "textutil/number_format.h"
#include "textutil/text_helpers.h"

namespace nv {

namespace {

constexpr std::string_view kYesNoMark = "[Y,N]";
constexpr std::string_view kProceedPrompt = "  Proceed [Y,N]? : ";

}  // namespace

void ShowStatus(Run& run, std::string_view text, bool clearRest) {
  TextConsole& console = run.console;
  console.ConsoleGoTo(1, screen::kStatusRow);
  if (clearRest) console.ConsoleClearToLineEnd();
  console.ConsoleWrite(BoundedView(text));
}

void ShowMessage(Run& run, std::string_view text) {
  TextConsole& console = run.console;
  MessageArea& area = run.Messages;
  const std::string_view line = BoundedView(text);

  // The row advances before the write, so a new message always replaces the
  // oldest one and nothing scrolls.
  area.CurrentMessageRow = area.CurrentMessageRow >= area.LastMessageRow
                               ? area.FirstMessageRow
                               : area.CurrentMessageRow + 1;

  console.ConsoleNormalIntensity();
  console.ConsoleGoTo(1, area.CurrentMessageRow);
  console.ConsoleClearToLineEnd();
  if (line.find(kYesNoMark) != std::string_view::npos) console.ConsoleHighIntensity();
  console.ConsoleWrite(line);
  console.ConsoleNormalIntensity();

  if (run.LogFile.IsOpenForWriting()) {
    run.disk.WriteTextLine(run.LogFile, line);
    run.disk.FlushTextFile(run.LogFile);
  }
}

LineText TotalsStatus(std::string_view state, const RunTotals& totals) {
  LineText line;
  line.AppendField(state, screen::kStatusTotalsColumn - 1);
  line.Append("Files deleted ");
  line.AppendCount(totals.FilesDeleted);
  line.Append("     bytes deleted ");
  line.AppendCount(totals.BytesDeleted);
  return line;
}

void ShowTotalsStatus(Run& run, std::string_view state, bool clearRest) {
  ShowStatus(run, TotalsStatus(state, run.Totals), clearRest);
  if (run.recorder) run.recorder->NoteTotalsShown(run.Totals.FilesDeleted, run.Totals.BytesDeleted);
}

char ReadYesNoKey(Run& run) {
  for (;;) {
    int key = run.console.ConsoleReadKey();
    if (key == 0) {
      // A key without a character code: its scan code follows and is no
      // answer, whatever its value.
      run.console.ConsoleReadKey();
      continue;
    }
    char answer = UpperAscii(static_cast<char>(key));
    if (answer == 'Y' || answer == 'N') return answer;
  }
}

char ReadYesNoAnswer(Run& run, std::string_view question, const std::string& subject) {
  try {
    return ReadYesNoKey(run);
  } catch (const ProgramExit&) {
    if (run.console.ConsoleInputEnded()) {
      run.Ended.Add(subject, "no answer to \"" + std::string(question) +
                                 "\": the key input ended; run stopped there");
    }
    throw;
  }
}

char AskYesNo(Run& run, std::string_view question, const std::string& subject) {
  ShowStatus(run, "Press Y or N", false);
  ShowMessage(run, Bounded(std::string(question) + std::string(kProceedPrompt)));
  char answer = ReadYesNoAnswer(run, question, subject);
  run.console.ConsoleWriteChar(answer);
  return answer;
}

}  // namespace nv
