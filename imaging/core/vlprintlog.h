// The print log: a text file that printing appends its steps to, one dated line each.
#pragma once

#include <string>

namespace velbrin {

// The log file's name; empty (the default) switches the log off. The I/O component sets it and
// creates the file.
std::string VLPrintLogFile();
void VLSetPrintLogFile(const std::string& FileName);

// Appends "<date> <time> : <Message>" and a line end to the log and flushes it, date and time in
// the platform's text forms. Nothing while no log file is named; plat::EInOutError when the file
// cannot be opened or written. Safe to call from several threads.
void VLPrintLogWrite(const std::string& Message);

}  // namespace velbrin
