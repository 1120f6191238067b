// The EXIF signature check lives with the EXIF block routines.
#pragma once

#include "imaging/metadata/vlexif.h"
