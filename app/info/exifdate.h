// The date rows of the Exif Info tab and the calendar: the day a cell opens the calendar on, and
// the cell text after the user picked a day. The EXIF date form is "YYYY:MM:DD HH:MM:SS", always
// with ':' whatever the locale's separators.
#pragma once

#include <string>

#include "platform/rtl/datetime.h"

namespace quillmark {

// The day of a date cell: digits at the positions of "YYYY:MM:DD" (any non-digit between them)
// making a real date, answered with its time of day 0. An empty cell and one the camera left
// blank or all zeros ("0000:00:00 00:00:00") give 0 (no date: the calendar opens on today).
// Any other text answers false with Error "'<text>' is not a valid date".
bool ExifDateDay(const std::string& Cell, plat::TDateTime& Day, std::string& Error);

// The cell's text once Day was picked: the picked year, month and day and the time of day the
// cell held ("HH:MM:SS" after the day, a valid time), or 00:00:00 when it held none.
std::string ExifDateWithDay(const std::string& Cell, plat::TDateTime Day);

}  // namespace quillmark
