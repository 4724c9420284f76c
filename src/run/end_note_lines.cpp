/*
 * Builds the text in one pass over the notes; a set only recognises repeats, so first occurrences
 * keep their order.
 */
#include "run/end_note_lines.h"

#include <set>
#include <utility>

#include "platform/process/std_output.h"

namespace nv {

std::string EndNoteLines(const EndNotes& notes) {
  std::string out;
  std::set<std::pair<std::string, std::string>> told;
  for (const EndNote& note : notes.Notes) {
    // The host path is not in the key: notes differing only there give one line.
    if (!told.insert({note.dosPath, note.text}).second) continue;
    out += "norvakel: ";
    if (!note.dosPath.empty()) {
      out += TextForOutput(note.dosPath);
      if (!note.hostPath.empty()) out += " (" + note.hostPath + ")";
      out += ": ";
    }
    out += TextForOutput(note.text);
    out += '\n';
  }
  return out;
}

}  // namespace nv
