// The command tail and the options read from it.
//
// Options are plain substrings of the upper-cased tail, found anywhere in it,
// also inside another option's text; there is no tokenising.
#ifndef GRPSIFT_DRIVER_OPTIONS_H_
#define GRPSIFT_DRIVER_OPTIONS_H_

#include <string>
#include <string_view>
#include <vector>

namespace grpsift {

class Console;
class Presentation;
class Steps;
struct RunState;

// The tail as the program reads it: the arguments after the program name
// joined with single blanks (the shell has already split the command line),
// cut before the first carriage return, with its leading blanks removed and
// "a" to "z" turned into "A" to "Z"; every other byte, trailing blanks
// included, stays as it is. No length limit beyond the system's own.
std::string commandTailFrom(const std::vector<std::string>& arguments);

// Whether `text` occurs in the tail.
bool containsOption(std::string_view tail, std::string_view text);
bool containsHelp(std::string_view tail);

// The ten lines of the option list, at the cursor, each a step of its own.
void showHelp(Console& console, Steps& steps);

// The talk device named in the tail: "CONS:" without "TALK[" and "TALK{";
// else the text after the first "TALK[" up to the "]" after it, with a ":"
// appended when it holds none, or (only without "TALK[") the text after the
// first "TALK{" up to the "}" after it, as it is; upper-cased. A missing
// closing character fails (5) through `steps` and leaves the name empty
// (":" for the bracket form).
std::string talkDeviceName(std::string_view tail, Steps& steps);

// Takes the mail directory from "DIR[...]" as the run does: the path
// between the first "DIR[" and the first "]" after it, taken as it stands,
// with a "\" added unless it ends in one. Without "DIR[" `mailDirectory`
// stays as it is. A "DIR[" without a "]" after it gives two failures with
// code 5 (two steps) and leaves `mailDirectory` as it was.
void readMailDirectory(std::string_view tail, std::string& mailDirectory,
                       Steps& steps);

// Sets the five flags of state.options (the report place for "40COL"),
// opens the talk channel for "TALK" and takes state.mailDirectory from
// "DIR[...]". A "DIR[" without a "]" after it gives two failures with code 5
// and leaves the directory empty.
void readOptions(std::string_view tail, RunState& state, Steps& steps,
                 Presentation& presentation);

}  // namespace grpsift

#endif  // GRPSIFT_DRIVER_OPTIONS_H_
